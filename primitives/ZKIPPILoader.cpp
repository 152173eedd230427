#include "primitives/ZKIPPILoader.h"

#include "primitives/LibraryLoader.h"
#include "primitives/UnitGuard.h"

namespace {

using kv::primitives::CurrentLibraryLoader;

kv::primitives::UnitGuard guard;
void* imageLibrary = nullptr;
void* colourLibrary = nullptr;

void CloseLibraries() {
    if (colourLibrary) CurrentLibraryLoader().Close(colourLibrary);
    if (imageLibrary) CurrentLibraryLoader().Close(imageLibrary);
    colourLibrary = imageLibrary = nullptr;
}

}  // namespace

void LoadIPPILibraries() {
    if (!guard.Start()) return;
    imageLibrary = CurrentLibraryLoader().Open(kImageLibraryName);
    colourLibrary = CurrentLibraryLoader().Open(kColourLibraryName);
}

void UnloadIPPILibraries() {
    if (guard.Stop()) CloseLibraries();
}

void* GetIPPIProcAddress(const char* name) {
    void* address = imageLibrary ? CurrentLibraryLoader().Symbol(imageLibrary, name) : nullptr;
    if (address == nullptr && colourLibrary)
        address = CurrentLibraryLoader().Symbol(colourLibrary, name);
    return address;
}

void ResetIPPILoaderForTesting() {
    CloseLibraries();
    guard.Reset();
}
