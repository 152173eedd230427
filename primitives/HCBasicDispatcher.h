#pragma once
// The HCBasicPrimitives table: one entry per primitive, bound at start-up.
#define KV_TABLE HCBasic
#define KV_TABLE_DEF "primitives/HCBasicPrimitives.def"
#include "primitives/DispatcherDecl.inc"
#undef KV_TABLE_DEF
#undef KV_TABLE
