/*
 * Instantiates the shared dispatcher implementation for the HCBasic table and its primitive list.
 */
#include "primitives/HCBasicDispatcher.h"

#define KV_TABLE HCBasic
#define KV_TABLE_DEF "primitives/HCBasicPrimitives.def"
#include "primitives/DispatcherImpl.inc"
