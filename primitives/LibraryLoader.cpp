/*
 * Opens outside libraries through a swappable loader, by default one wrapping
 * platform::DynamicLibrary. OpenLibrary keeps the loader it used in the handle's deleter, so
 * lookups and closing go back to that loader even if the current one changes later.
 */
#include "primitives/LibraryLoader.h"

#include "platform/DynamicLibrary.h"

namespace kv::primitives {

namespace {

class SystemLoader final : public LibraryLoader {
public:
    void* Open(const char* fileName) override
    {
        auto library = std::make_unique<platform::DynamicLibrary>(fileName);
        // A library that failed to load is destroyed here when the unique_ptr goes out of scope.
        return library->IsLoaded() ? library.release() : nullptr;  // the caller's handle owns it now
    }
    void* Symbol(void* library, const char* name) override
    {
        return static_cast<platform::DynamicLibrary*>(library)->Symbol(name);
    }
    void Close(void* library) override { delete static_cast<platform::DynamicLibrary*>(library); }
};

LibraryLoader* current = nullptr;

}  // namespace

void LibraryCloser::operator()(void* library) const { loader->Close(library); }

LibraryLoader& SystemLibraryLoader()
{
    static SystemLoader loader;
    return loader;
}

LibraryLoader& CurrentLibraryLoader() { return current ? *current : SystemLibraryLoader(); }

void SetLibraryLoader(LibraryLoader* loader) { current = loader; }

LibraryHandle OpenLibrary(const char* fileName)
{
    LibraryLoader& loader = CurrentLibraryLoader();
    return LibraryHandle(loader.Open(fileName), LibraryCloser{&loader});
}

void* LibrarySymbol(const LibraryHandle& library, const char* name)
{
    // An empty handle gives nullptr without asking any loader.
    return library ? library.get_deleter().loader->Symbol(library.get(), name) : nullptr;
}

}  // namespace kv::primitives
