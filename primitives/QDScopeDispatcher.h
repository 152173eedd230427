#pragma once
// The QDScopePrimitives table: one entry per primitive, bound at start-up.
#define KV_TABLE QDScope
#define KV_TABLE_DEF "primitives/QDScopePrimitives.def"
#include "primitives/DispatcherDecl.inc"
#undef KV_TABLE_DEF
#undef KV_TABLE
