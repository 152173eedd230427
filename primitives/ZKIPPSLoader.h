#pragma once
// Loads the optional outside signal and core libraries and looks entry
// points up in them by name. Start-up and shut-down run on the main thread
// before any component exists and after every one is gone.
#include <cstdint>

// Processor type from the core library, or the built-in that returns 0.
using TIppGetCpuType = std::uint8_t (*)();
extern TIppGetCpuType ippGetCpuType;

inline constexpr const char* kSignalLibraryName = "libipps-5.1.so";
inline constexpr const char* kCoreLibraryName = "libippcore-5.1.so";

void LoadIPPSLibraries();
// Frees the signal library; the core library stays loaded until the process ends.
void UnloadIPPSLibraries();

// nullptr when the library is not loaded or does not export `name`.
void* GetIPPSProcAddress(const char* name);
void* GetIPPCoreProcAddress(const char* name);

// Test support: forgets every handle (closing the loaded ones) and the guard.
void ResetIPPSLoaderForTesting();
