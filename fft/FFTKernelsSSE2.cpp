// SSE2 kernels: one complex double per register.
#include "fft/FFTKernelsImpl.h"
#include "fft/FFTOpsSSE2.h"

constinit const TFFTKernels kFFTKernelsSSE2 = MakeKernels<OpsSSE2, OpsSSE2>(FFTPath::SSE2, "sse2");
