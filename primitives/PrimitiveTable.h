#pragma once
// What the five dispatcher units share: binding one entry and describing a
// table. A table is bound once at start-up and only read afterwards, by any
// thread, without locks.
#include <type_traits>
#include <vector>

#include "core/IPPPTypes.h"

namespace kv::primitives {

// The entry point of that name in the outside libraries, or nullptr: signal
// names in the signal library, image names (and the SVD entry) through the
// image lookup. `HCBasicDivC8uEntry` is never looked up.
void* LookupPrimitive(const char* name);

template <class F>
void BindPrimitive(F& entry, const char* name, std::type_identity_t<F> builtin)
{
    void* address = LookupPrimitive(name);
    entry = address ? reinterpret_cast<F>(address) : builtin;
}

// One entry as bound, beside the built-in it would fall back to.
struct PrimitiveEntryInfo {
    const char* name;
    const void* bound;
    const void* builtin;
};

template <class F>
const void* AsAddress(F f)
{
    return reinterpret_cast<const void*>(f);
}

}  // namespace kv::primitives
