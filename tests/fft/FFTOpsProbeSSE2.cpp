// Known-answer probes of the SSE2 operation set (see FFTOpsProbeImpl.h).
#include "fft/FFTOpsSSE2.h"
#include "tests/fft/FFTOpsProbeImpl.h"

fft_test::TFFTOpsProbe fft_test::FFTOpsProbeSSE2() { return Probes<OpsSSE2>::Make(FFTPath::SSE2); }
