/*
 * Instantiates the shared dispatcher implementation for the QDBasic table's definition list.
 */
#include "primitives/QDBasicDispatcher.h"

#define KV_TABLE QDBasic
#define KV_TABLE_DEF "primitives/QDBasicPrimitives.def"
#include "primitives/DispatcherImpl.inc"
