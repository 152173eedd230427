#pragma once
// The HCPrimitives table: one entry per primitive, bound at start-up.
#define KV_TABLE HC
#define KV_TABLE_DEF "primitives/HCPrimitives.def"
#include "primitives/DispatcherDecl.inc"
#undef KV_TABLE_DEF
#undef KV_TABLE
