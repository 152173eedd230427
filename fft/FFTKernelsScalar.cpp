// Scalar kernels: the reference path, built for every CPU.
#include "fft/FFTKernelsImpl.h"
#include "fft/FFTOpsScalar.h"

constinit const TFFTKernels kFFTKernelsScalar = MakeKernels<OpsScalar, OpsScalar>(FFTPath::Scalar, "scalar");
