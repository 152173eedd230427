// AVX-512 kernels: four complex doubles per register (FFTOpsAVX512.h) in
// every loop of the table but the in-place bit reversal, which moves pairs
// of values with the AVX2 set. This file alone is compiled with AVX-512F on
// top of AVX2 and FMA; it runs only after the CPU was found to support all
// three.
#include "fft/FFTKernelsImpl.h"
#include "fft/FFTOpsAVX512.h"
#include "fft/FFTOpsSSE2.h"

static_assert(PairTransposable<decltype(PairSetOf<OpsAVX512>())>);

constinit const TFFTKernels kFFTKernelsAVX512 = MakeKernels<OpsSSE2, OpsAVX512>(FFTPath::AVX512, "avx512");
