#pragma once
// The QDBasicPrimitives table: one entry per primitive, bound at start-up.
#define KV_TABLE QDBasic
#define KV_TABLE_DEF "primitives/QDBasicPrimitives.def"
#include "primitives/DispatcherDecl.inc"
#undef KV_TABLE_DEF
#undef KV_TABLE
