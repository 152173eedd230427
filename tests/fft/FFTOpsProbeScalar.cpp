// Known-answer probes of the Scalar operation set (see FFTOpsProbeImpl.h).
#include "fft/FFTOpsScalar.h"
#include "tests/fft/FFTOpsProbeImpl.h"

fft_test::TFFTOpsProbe fft_test::FFTOpsProbeScalar() { return Probes<OpsScalar>::Make(FFTPath::Scalar); }
