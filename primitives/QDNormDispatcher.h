#pragma once
// The QDNormPrimitives table: one entry per primitive, bound at start-up.
#define KV_TABLE QDNorm
#define KV_TABLE_DEF "primitives/QDNormPrimitives.def"
#include "primitives/DispatcherDecl.inc"
#undef KV_TABLE_DEF
#undef KV_TABLE
