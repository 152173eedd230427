#include "primitives/ZKIPPSLoader.h"

#include "primitives/LibraryLoader.h"
#include "primitives/UnitGuard.h"

namespace {

using kv::primitives::CurrentLibraryLoader;

std::uint8_t BuiltinGetCpuType() { return 0; }

kv::primitives::UnitGuard guard;
void* signalLibrary = nullptr;
void* coreLibrary = nullptr;

void* Lookup(void* library, const char* name) {
    return library ? CurrentLibraryLoader().Symbol(library, name) : nullptr;
}

}  // namespace

TIppGetCpuType ippGetCpuType = BuiltinGetCpuType;

void LoadIPPSLibraries() {
    if (!guard.Start()) return;
    signalLibrary = CurrentLibraryLoader().Open(kSignalLibraryName);
    coreLibrary = CurrentLibraryLoader().Open(kCoreLibraryName);
    void* address = GetIPPCoreProcAddress("ippGetCpuType");
    ippGetCpuType = address ? reinterpret_cast<TIppGetCpuType>(address) : BuiltinGetCpuType;
}

void UnloadIPPSLibraries() {
    if (!guard.Stop()) return;
    if (signalLibrary) CurrentLibraryLoader().Close(signalLibrary);
    signalLibrary = nullptr;
}

void* GetIPPSProcAddress(const char* name) { return Lookup(signalLibrary, name); }

void* GetIPPCoreProcAddress(const char* name) { return Lookup(coreLibrary, name); }

void ResetIPPSLoaderForTesting() {
    if (signalLibrary) CurrentLibraryLoader().Close(signalLibrary);
    if (coreLibrary) CurrentLibraryLoader().Close(coreLibrary);
    signalLibrary = coreLibrary = nullptr;
    ippGetCpuType = BuiltinGetCpuType;
    guard.Reset();
}
