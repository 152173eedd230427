/*
 * Keeps one process-wide record of the image and colour-conversion library handles behind a
 * start/stop guard: loading opens both only when the guard's Start succeeds, unloading closes them
 * when Stop agrees, and lookups try the image library before the colour one.
 */
#include "primitives/ZKIPPILoader.h"

#include "primitives/LibraryLoader.h"
#include "primitives/UnitGuard.h"

namespace {

using kv::primitives::LibraryHandle;

struct Unit {
    kv::primitives::UnitGuard guard;
    LibraryHandle imageLibrary;
    LibraryHandle colourLibrary;

    void CloseLibraries()
    {
        colourLibrary.reset();
        imageLibrary.reset();
    }
};

// Never destroyed: nothing may be closed at exit through a loader that is gone by then.
Unit& State()
{
    static Unit* unit = new Unit;
    return *unit;
}

}  // namespace

void LoadIPPILibraries()
{
    Unit& unit = State();
    if (!unit.guard.Start())
        return;
    unit.imageLibrary = kv::primitives::OpenLibrary(kImageLibraryName);
    unit.colourLibrary = kv::primitives::OpenLibrary(kColourLibraryName);
}

void UnloadIPPILibraries()
{
    Unit& unit = State();
    if (unit.guard.Stop())
        unit.CloseLibraries();
}

void* GetIPPIProcAddress(const char* name)
{
    const Unit& unit = State();
    void* address = kv::primitives::LibrarySymbol(unit.imageLibrary, name);
    // A null from the image library falls through to the colour library.
    return address ? address : kv::primitives::LibrarySymbol(unit.colourLibrary, name);
}

void ResetIPPILoaderForTesting()
{
    State().CloseLibraries();
    State().guard.Reset();
}
