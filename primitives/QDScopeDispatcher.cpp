/*
 * Instantiates the shared dispatcher implementation for the QDScope table's definition list.
 */
#include "primitives/QDScopeDispatcher.h"

#define KV_TABLE QDScope
#define KV_TABLE_DEF "primitives/QDScopePrimitives.def"
#include "primitives/DispatcherImpl.inc"
