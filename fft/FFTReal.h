#pragma once
// Real FFT of N = 2^m doubles. Orders 4 and up read the N values as N/2
// complex values z[n] = x[2n] + i x[2n+1], run the complex core of order m-1
// and recombine in one pass; orders 0 to 3 use the small kernels.
//
// Spectrum layouts (X[k] = sum x[n] e^(-2 pi i nk/N); X[0], X[N/2] real):
// - CCS: N + 2 doubles, (Re X[k], Im X[k]) for k = 0..N/2; the forward
//   transform writes exactly 0.0 into doubles 1 and N+1, the inverse never
//   reads them. N = 1: X[0], 0.0.
// - Perm: N doubles, X[0], X[N/2], Re X[1], Im X[1], ..., Im X[N/2-1].
// - Pack: N doubles, X[0], Re X[1], Im X[1], ..., Im X[N/2-1], X[N/2].
// Source and destination may be the same array (an in-place CCS forward
// transform needs N + 2 doubles there); otherwise they must not overlap.
// The published entry points ippsFFTFwd_RToCCS_64f, ippsFFTInv_CCSToR_64f
// and ippsConjCcs_64fc_I are declared in fft/FFTEntryPoints.h; the packed
// layouts' routines are in fft/FFTPacked.h.
#include <cstdint>

#include "fft/FFTKernels.h"
#include "fft/FFTSpec.h"

enum class FFTRealLayout { CCS, Perm, Pack };

// The real transforms with the argument checks and statuses of the entry
// points: null spec -8, spec not real -17, null data -8, work area -9.
// The inverse gives N x[n] unscaled.
IppStatus FFTRealForward(const double* src, double* dst, const IppsFFTSpec_R_64f* spec, Ipp8u* buffer,
                         FFTRealLayout layout);
IppStatus FFTRealInverse(const double* src, double* dst, const IppsFFTSpec_R_64f* spec, Ipp8u* buffer,
                         FFTRealLayout layout);

// Forward recombination in place: data holds Z[0..h-1], the DFT of z, with
// Z[0] already replaced by (X[0], X[N/2]); leaves Perm layout. Reads table
// entries 1..h/2-1 of RecombineForward.
inline void FFTFwdRecombine(double* data, int64_t h, const double* recombineForward)
{
    FFTActiveKernels().FwdRecombine(data, h, recombineForward);
}
// Inverse recombination from src (X[k] at doubles 2k, 2k+1) into dst, twice
// the half-length coefficients; doubles 0 and 1 are neither read nor
// written. src and dst may be the same array.
inline void FFTInvRecombine(const double* src, double* dst, int64_t h, const double* recombineInverse)
{
    FFTActiveKernels().InvRecombine(src, dst, h, recombineInverse);
}
