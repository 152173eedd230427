#include "primitives/ZKIPPSLoader.h"

#include "primitives/LibraryLoader.h"
#include "primitives/UnitGuard.h"

namespace {

using kv::primitives::LibraryHandle;

std::uint8_t BuiltinGetCpuType() { return 0; }

struct Unit {
    kv::primitives::UnitGuard guard;
    LibraryHandle signalLibrary;
    LibraryHandle coreLibrary;  // closed only by the test reset
};

// Never destroyed: the core library stays loaded until the process ends, and
// nothing may be closed at exit through a loader that is gone by then.
Unit& State()
{
    static Unit* unit = new Unit;
    return *unit;
}

}  // namespace

TIppGetCpuType ippGetCpuType = BuiltinGetCpuType;

void LoadIPPSLibraries()
{
    Unit& unit = State();
    if (!unit.guard.Start())
        return;
    unit.signalLibrary = kv::primitives::OpenLibrary(kSignalLibraryName);
    unit.coreLibrary = kv::primitives::OpenLibrary(kCoreLibraryName);
    void* address = GetIPPCoreProcAddress("ippGetCpuType");
    ippGetCpuType = address ? reinterpret_cast<TIppGetCpuType>(address) : BuiltinGetCpuType;
}

void UnloadIPPSLibraries()
{
    Unit& unit = State();
    if (unit.guard.Stop())
        unit.signalLibrary.reset();
}

void* GetIPPSProcAddress(const char* name) { return kv::primitives::LibrarySymbol(State().signalLibrary, name); }

void* GetIPPCoreProcAddress(const char* name) { return kv::primitives::LibrarySymbol(State().coreLibrary, name); }

void ResetIPPSLoaderForTesting()
{
    Unit& unit = State();
    unit.signalLibrary.reset();
    unit.coreLibrary.reset();
    ippGetCpuType = BuiltinGetCpuType;
    unit.guard.Reset();
}
