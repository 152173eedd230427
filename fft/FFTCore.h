#pragma once
// Complex transform core: the bit-reversal permutation into the destination,
// radix passes that turn the bit-reversed sequence into its DFT in natural
// order, and scaling. Forward: X[k] = sum x[n] e^(-2 pi i nk/N); inverse:
// the same with e^(+2 pi i nk/N); neither divides by N.
//
// Complex data are interleaved doubles, real part first. The routines check
// no arguments, allocate nothing and keep no state; only TFFTWorkArea
// allocates, the per-call work area of a split plan given no buffer. A spec
// is only read, so several threads may transform with one spec at once, each
// with its own data and work area. Counts are complex elements (64-bit)
// unless named otherwise.
#include <cstdint>

#include "fft/FFTKernels.h"
#include "fft/FFTSpec.h"

// dst[rev(n)] := src[n] for every n; the arrays must not overlap. N = 1, 2
// and 4 are done without the list.
void FFTBitRevCopy(const double* src, double* dst, int64_t n, const int32_t* bitReversalList);
// Exchanges data[n] and data[rev(n)] for n < rev(n); nothing for N < 4.
void FFTBitRevInPlace(double* data, int64_t n, const int32_t* bitReversalList);
// In place, bit-reversed input to the natural-order DFT, unscaled, for
// n = 4..512 with the radix table built for n. The inverse uses the
// conjugated twiddles of the same table.
void FFTFwdRadixPasses(double* data, int64_t n, const double* twiddles);
void FFTInvRadixPasses(double* data, int64_t n, const double* twiddles);
// data[i] *= factor for count doubles (nothing when count <= 0).
void FFTScaleDoubles(double factor, double* data, int64_t count);

// Everything after the bit-reversal permutation, on bit-reversed data: the
// radix passes (complex order c = 2..9) with the direction's scaling, or the
// blocked transform (c = 10..30).
// `work` is the 16-byte aligned work area of split plans (else unused).
void FFTRunComplexPasses(const TFFTSpec* spec, double* data, int c, bool inverse, double* work);

// The whole calling sequence from src into dst (the same array: in place):
// permutation, radix passes or blocked transform, scaling. Out of place the
// copy permutation runs fused into the first stages, with the same values.
// Inline for 8 and 16 points and for the unsplit orders out of place, one
// kernel call each; the rest is FFTTransformComplexRest.
void FFTTransformComplexRest(const TFFTSpec* spec, const double* src, double* dst, int c, bool inverse, double* work);
inline void FFTTransformComplex(const TFFTSpec* spec, const double* src, double* dst, int c, bool inverse, double* work)
{
    const TFFTKernels& k = FFTActiveKernels();
    const bool scaled = (inverse ? spec->ScaleInverse : spec->ScaleForward) != 0;
    const double* scale = scaled ? &spec->ScaleFactor : nullptr;
    if (c == 3 || c == 4) {
        if (const auto whole = k.WholeSmall[c - 3][inverse ? 1 : 0]; whole != nullptr) {
            whole(src, dst, spec->Twiddles, scale);
            return;
        }
    }
    if (src != dst && c < 10) {
        k.PermutedPasses[inverse ? 1 : 0](src, dst, int64_t{1} << c, spec->Twiddles, scale, spec->LastStageSplit);
        return;
    }
    FFTTransformComplexRest(spec, src, dst, c, inverse, work);
}

// The work area of one transform call: the caller's buffer aligned up to 16
// bytes, or a block allocated for the call and released with this object.
class TFFTWorkArea {
public:
    TFFTWorkArea() = default;
    TFFTWorkArea(const TFFTWorkArea&) = delete;
    TFFTWorkArea& operator=(const TFFTWorkArea&) = delete;
    ~TFFTWorkArea()
    {
        if (Owned != nullptr)
            FFTReleaseBlock(Owned);
    }
    // False when the record needs an area, none was given and the allocation
    // failed (the caller returns ippStsMemAllocErr, its data untouched).
    // Inline for the records that need none (orders up to 11).
    bool Acquire(const TFFTSpec* spec, Ipp8u* buffer)
    {
        return spec->WorkBufferBytes <= 0 || AcquireArea(spec, buffer);
    }
    double* Data() const { return Area; }

private:
    bool AcquireArea(const TFFTSpec* spec, Ipp8u* buffer);
    double* Area = nullptr;
    void* Owned = nullptr;
};
