// AVX2 kernels: two complex doubles per register where consecutive values
// share an operation; single values through the SSE2 set (VEX-encoded).
// This file alone is compiled with -mavx2 -mfma; it runs only after the CPU
// was found to support AVX2 and FMA.
#include "fft/FFTKernelsImpl.h"
#include "fft/FFTOpsAVX2.h"
#include "fft/FFTOpsSSE2.h"

constinit const TFFTKernels kFFTKernelsAVX2 = MakeKernels<OpsSSE2, OpsAVX2>(FFTPath::AVX2, "avx2");
