// Known-answer probes of the AVX512 operation set (see FFTOpsProbeImpl.h).
#include "fft/FFTOpsAVX512.h"
#include "tests/fft/FFTOpsProbeImpl.h"

fft_test::TFFTOpsProbe fft_test::FFTOpsProbeAVX512() { return Probes<OpsAVX512>::Make(FFTPath::AVX512); }
