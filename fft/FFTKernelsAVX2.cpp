// AVX2 kernels: two complex doubles per register where consecutive values
// share an operation; single values through the SSE2 set (VEX-encoded).
// This file alone is compiled with -mavx2 -mfma; it runs only after the CPU
// was found to support AVX2 and FMA.
#include "fft/FFTKernelsImpl.h"
#include "fft/FFTOpsAVX2.h"
#include "fft/FFTOpsSSE2.h"

// The 8- and 16-point transforms run whole in these registers.
static_assert(PairTransposable<decltype(PairSetOf<OpsAVX2>())>);

constinit const TFFTKernels kFFTKernelsAVX2 = MakeKernels<OpsSSE2, OpsAVX2>(FFTPath::AVX2, "avx2");
