#include "primitives/LibraryLoader.h"

#include "platform/DynamicLibrary.h"

namespace kv::primitives {

namespace {

class SystemLoader final : public LibraryLoader {
public:
    void* Open(const char* fileName) override {
        auto* library = new platform::DynamicLibrary(fileName);
        if (library->loaded()) return library;
        delete library;
        return nullptr;
    }
    void* Symbol(void* library, const char* name) override {
        return static_cast<platform::DynamicLibrary*>(library)->symbol(name);
    }
    void Close(void* library) override { delete static_cast<platform::DynamicLibrary*>(library); }
};

LibraryLoader* current = nullptr;

}  // namespace

LibraryLoader& SystemLibraryLoader() {
    static SystemLoader loader;
    return loader;
}

LibraryLoader& CurrentLibraryLoader() { return current ? *current : SystemLibraryLoader(); }

void SetLibraryLoader(LibraryLoader* loader) { current = loader; }

}  // namespace kv::primitives
