#include "fft/FFTKernels.h"

#include <atomic>

namespace {

const TFFTKernels* TableOf(FFTPath path) {
    switch (path) {
        case FFTPath::AVX512: return &kFFTKernelsAVX512;
        case FFTPath::AVX2: return &kFFTKernelsAVX2;
        case FFTPath::SSE2: return &kFFTKernelsSSE2;
        default: return &kFFTKernelsScalar;
    }
}

std::atomic<const TFFTKernels*> gActive{nullptr};

}  // namespace

bool FFTPathSupported(FFTPath path) {
    switch (path) {
        case FFTPath::AVX512: return FFTPathSupported(FFTPath::AVX2) && __builtin_cpu_supports("avx512f") != 0;
        case FFTPath::AVX2: return __builtin_cpu_supports("avx2") != 0 && __builtin_cpu_supports("fma") != 0;
        case FFTPath::SSE2: return __builtin_cpu_supports("sse2") != 0;
        default: return true;
    }
}

FFTPath FFTBestPath() {
    if (FFTPathSupported(FFTPath::AVX512)) return FFTPath::AVX512;
    if (FFTPathSupported(FFTPath::AVX2)) return FFTPath::AVX2;
    if (FFTPathSupported(FFTPath::SSE2)) return FFTPath::SSE2;
    return FFTPath::Scalar;
}

const TFFTKernels& FFTActiveKernels() {
    const TFFTKernels* k = gActive.load(std::memory_order_acquire);
    if (k == nullptr) {
        k = TableOf(FFTBestPath());
        gActive.store(k, std::memory_order_release);
    }
    return *k;
}

bool FFTForcePath(FFTPath path) {
    if (!FFTPathSupported(path)) return false;
    gActive.store(TableOf(path), std::memory_order_release);
    return true;
}
