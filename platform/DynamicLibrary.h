#pragma once
// Owning handle to a shared object opened with the system's loader.
// Bare file names are found by the normal search (LD_LIBRARY_PATH, the
// loader cache, the default directories); never the current directory.
#include <string>

namespace kv::platform {

class DynamicLibrary {
public:
    DynamicLibrary() = default;
    // Opens `fileName`; an object that failed to open is simply not loaded (IsLoaded).
    explicit DynamicLibrary(const std::string& fileName);
    ~DynamicLibrary();

    DynamicLibrary(DynamicLibrary&& other) noexcept;
    DynamicLibrary& operator=(DynamicLibrary&& other) noexcept;
    DynamicLibrary(const DynamicLibrary&) = delete;
    DynamicLibrary& operator=(const DynamicLibrary&) = delete;

    bool IsLoaded() const { return handle_ != nullptr; }
    // Address of an exported symbol, or nullptr (also when not loaded).
    void* Symbol(const char* name) const;
    // Closes now; safe on an unloaded object.
    void Close();

private:
    void* handle_ = nullptr;
};

}  // namespace kv::platform
