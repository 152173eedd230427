#pragma once
// The instruction set that the hand-vectorised loops of this library use:
// the FFT engine's kernel path. One switch for every vector branch: chosen
// once from the CPU, and forced only by tests and benchmarks (FFTForcePath),
// so that a test can run each branch this machine has.
#include "fft/FFTKernels.h"

namespace kv::primitives {
inline FFTPath VectorPath() { return FFTActiveKernels().Path; }
// AVX2 (and AVX-512, which implies it) may run the AVX2 loops.
inline bool VectorPathHasAvx2() { return VectorPath() >= FFTPath::AVX2; }
inline bool VectorPathHasSse2() { return VectorPath() >= FFTPath::SSE2; }
}  // namespace kv::primitives
