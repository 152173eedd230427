#pragma once
// Declarations of every built-in primitive, one per table entry name, in
// namespace kv::builtin. A family of built-ins defines its members against
// these declarations, so a definition whose signature differs from its table
// entry does not compile. An entry whose built-in is not written yet has
// nullptr in its list and its declaration is never used. The FFT engine
// declares its own entry points (fft/FFTEntryPoints.h); they are declared
// here again from the lists and checked to be the same functions.
#include <type_traits>

#include "core/IPPPTypes.h"
#include "fft/FFTEntryPoints.h"

namespace kv::builtin {

#define KV_PRIMITIVE(name, params, builtin) IppStatus name params;
#include "primitives/QDBasicPrimitives.def"
#include "primitives/QDNormPrimitives.def"
#include "primitives/HCBasicPrimitives.def"
#include "primitives/HCPrimitives.def"
#include "primitives/QDScopePrimitives.def"
#undef KV_PRIMITIVE

// A declaration elsewhere with other parameters than the entry's would have
// added an overload, which decltype refuses.
#define KV_PRIMITIVE(name, params, builtin) \
    static_assert(std::is_same_v<decltype(name), IppStatus params>, #name " differs from its table entry");
#include "primitives/QDBasicPrimitives.def"
#include "primitives/QDNormPrimitives.def"
#include "primitives/HCBasicPrimitives.def"
#include "primitives/HCPrimitives.def"
#include "primitives/QDScopePrimitives.def"
#undef KV_PRIMITIVE

}  // namespace kv::builtin
