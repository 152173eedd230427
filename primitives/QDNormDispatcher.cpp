/*
 * Instantiates the shared dispatcher implementation for the QDNorm table's definition list.
 */
#include "primitives/QDNormDispatcher.h"

#define KV_TABLE QDNorm
#define KV_TABLE_DEF "primitives/QDNormPrimitives.def"
#include "primitives/DispatcherImpl.inc"
