#include "platform/DynamicLibrary.h"

#include <dlfcn.h>

#include <utility>

namespace kv::platform {

DynamicLibrary::DynamicLibrary(const std::string& fileName)
{
    // A name with a slash would be taken as a path; only bare names go through the search.
    if (!fileName.empty() && fileName.find('/') == std::string::npos)
        handle_ = ::dlopen(fileName.c_str(), RTLD_NOW | RTLD_LOCAL);
}

DynamicLibrary::~DynamicLibrary() { Close(); }

DynamicLibrary::DynamicLibrary(DynamicLibrary&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}

DynamicLibrary& DynamicLibrary::operator=(DynamicLibrary&& other) noexcept
{
    if (this != &other) {
        Close();
        handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
}

void* DynamicLibrary::Symbol(const char* name) const
{
    if (handle_ == nullptr || name == nullptr)
        return nullptr;
    return ::dlsym(handle_, name);
}

void DynamicLibrary::Close()
{
    if (handle_ != nullptr)
        ::dlclose(std::exchange(handle_, nullptr));
}

}  // namespace kv::platform
