#pragma once
// How the loader units open the optional outside libraries. The program uses
// the system loader; tests put a fake in its place before start-up.
#include <memory>

namespace kv::primitives {

class LibraryLoader;

// Closes a library through the loader that opened it.
struct LibraryCloser {
    LibraryLoader* loader = nullptr;
    void operator()(void* library) const;
};
// An open library; empty when it could not be loaded.
using LibraryHandle = std::unique_ptr<void, LibraryCloser>;

class LibraryLoader {
public:
    virtual ~LibraryLoader() = default;
    // A bare file name; nullptr when it cannot be loaded. The caller owns
    // what it gets and gives it back through Close (OpenLibrary does both).
    virtual void* Open(const char* fileName) = 0;
    // nullptr when the library does not export `name`.
    virtual void* Symbol(void* library, const char* name) = 0;
    virtual void Close(void* library) = 0;
};

LibraryLoader& SystemLibraryLoader();
LibraryLoader& CurrentLibraryLoader();
// nullptr restores the system loader. Only before start-up or after a reset.
void SetLibraryLoader(LibraryLoader* loader);

// Opens `fileName` through the current loader; the handle closes it through
// that same loader.
LibraryHandle OpenLibrary(const char* fileName);
// nullptr when `library` is empty or does not export `name`.
void* LibrarySymbol(const LibraryHandle& library, const char* name);

}  // namespace kv::primitives
