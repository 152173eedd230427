/*
 * Instantiates the shared dispatcher implementation for the HC table and its primitive list.
 */
#include "primitives/HCDispatcher.h"

#define KV_TABLE HC
#define KV_TABLE_DEF "primitives/HCPrimitives.def"
#include "primitives/DispatcherImpl.inc"
