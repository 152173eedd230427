// Known-answer probes of the AVX2 operation set (see FFTOpsProbeImpl.h).
#include "fft/FFTOpsAVX2.h"
#include "tests/fft/FFTOpsProbeImpl.h"

fft_test::TFFTOpsProbe fft_test::FFTOpsProbeAVX2() { return Probes<OpsAVX2>::Make(FFTPath::AVX2); }
