/*
 * Chooses which kernel table the transforms use by testing CPU features from the widest
 * instruction set down. It stores the chosen table in the atomic pointer that FFTActiveKernels
 * reads. The choice is made lazily, on the first read that finds the pointer null. FFTForcePath
 * overwrites that pointer, but only with a path the CPU supports.
 */
#include "fft/FFTKernels.h"

#include <atomic>

namespace {

const TFFTKernels* TableOf(FFTPath path)
{
    switch (path) {
        case FFTPath::AVX512: return &kFFTKernelsAVX512;
        case FFTPath::AVX2: return &kFFTKernelsAVX2;
        case FFTPath::SSE2: return &kFFTKernelsSSE2;
        // Scalar and any unlisted value map to the scalar reference table.
        default: return &kFFTKernelsScalar;
    }
}

}  // namespace

std::atomic<const TFFTKernels*> kv::fft::detail::gActiveKernels{nullptr};

bool FFTPathSupported(FFTPath path)
{
    switch (path) {
        // AVX-512 also requires the AVX2 and FMA test, since that table is built on top of them.
        case FFTPath::AVX512: return FFTPathSupported(FFTPath::AVX2) && __builtin_cpu_supports("avx512f") != 0;
        case FFTPath::AVX2: return __builtin_cpu_supports("avx2") != 0 && __builtin_cpu_supports("fma") != 0;
        case FFTPath::SSE2: return __builtin_cpu_supports("sse2") != 0;
        default: return true;
    }
}

FFTPath FFTBestPath()
{
    if (FFTPathSupported(FFTPath::AVX512))
        return FFTPath::AVX512;
    if (FFTPathSupported(FFTPath::AVX2))
        return FFTPath::AVX2;
    if (FFTPathSupported(FFTPath::SSE2))
        return FFTPath::SSE2;
    return FFTPath::Scalar;
}

// Threads that race here all store the same table.
const TFFTKernels& kv::fft::detail::ChooseKernels()
{
    const TFFTKernels* k = TableOf(FFTBestPath());
    // The release store pairs with the acquire load in FFTActiveKernels.
    gActiveKernels.store(k, std::memory_order_release);
    return *k;
}

bool FFTForcePath(FFTPath path)
{
    // An unsupported path leaves the current table in place.
    if (!FFTPathSupported(path))
        return false;
    kv::fft::detail::gActiveKernels.store(TableOf(path), std::memory_order_release);
    return true;
}
