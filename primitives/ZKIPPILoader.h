#pragma once
// Loads the optional outside image and colour-conversion libraries. Same
// threading rules as the signal loader.

inline constexpr const char* kImageLibraryName = "libippi-5.1.so";
inline constexpr const char* kColourLibraryName = "libippcc-5.1.so";

void LoadIPPILibraries();
// Frees the colour-conversion library, then the image library.
void UnloadIPPILibraries();

// The image library first, then the colour-conversion library; nullptr when neither has it.
void* GetIPPIProcAddress(const char* name);

// Test support: forgets every handle (closing the loaded ones) and the guard.
void ResetIPPILoaderForTesting();
