/*
 * Routes each primitive name to the image or the signal library lookup.
 */
#include "primitives/PrimitiveTable.h"

#include <cstring>

#include "primitives/ZKIPPILoader.h"
#include "primitives/ZKIPPSLoader.h"

namespace kv::primitives {

void* LookupPrimitive(const char* name)
{
    // Reported missing, so BindPrimitive always keeps the built-in.
    if (std::strcmp(name, "HCBasicDivC8uEntry") == 0)
        return nullptr;
    if (std::strncmp(name, "ippi", 4) == 0 || std::strcmp(name, "ippsSVD_64f_D2L") == 0)
        return GetIPPIProcAddress(name);
    return GetIPPSProcAddress(name);
}

}  // namespace kv::primitives
