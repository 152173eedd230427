#pragma once
// How the loader units open the optional outside libraries. The program uses
// the system loader; tests put a fake in its place before start-up.
namespace kv::primitives {

class LibraryLoader {
public:
    virtual ~LibraryLoader() = default;
    // A bare file name; nullptr when it cannot be loaded.
    virtual void* Open(const char* fileName) = 0;
    // nullptr when the library does not export `name`.
    virtual void* Symbol(void* library, const char* name) = 0;
    virtual void Close(void* library) = 0;
};

LibraryLoader& SystemLibraryLoader();
LibraryLoader& CurrentLibraryLoader();
// nullptr restores the system loader. Only before start-up or after a reset.
void SetLibraryLoader(LibraryLoader* loader);

}  // namespace kv::primitives
