/*
 * Implements the complex core's permutations, its dispatch to radix passes or the blocked
 * transform, and the per-call work area, with every inner loop taken from the active kernel table.
 * The bit-reversal routines walk a list of pair entries that end in a 0, then handle the
 * self-reversed entries that follow it. Orders of 10 and above go to the blocked transform, and
 * out of place they use the permutation fused into the first stages. The work area either aligns a
 * caller's buffer or allocates a block that its owner releases.
 */
#include "fft/FFTCore.h"

#include <utility>

#include "fft/FFTBlocked.h"
#include "fft/FFTKernels.h"

namespace {

inline void CopyElement(const double* src, int64_t from, double* dst, int64_t to)
{
    dst[2 * to] = src[2 * from];
    dst[2 * to + 1] = src[2 * from + 1];
}

inline void SwapElements(double* data, int64_t i, int64_t j)
{
    std::swap(data[2 * i], data[2 * j]);
    std::swap(data[2 * i + 1], data[2 * j + 1]);
}

}  // namespace

// One list entry 4i stands for the even element e = 2i and drives four index
// pairs: rev(e) = f, rev(e + H) = f + 1, rev(e + 1) = f + H, rev(e + H + 1) =
// f + H + 1.
void FFTBitRevCopy(const double* src, double* dst, int64_t n, const int32_t* list)
{
    // Below 8 points no list is read: for n = 1 and 2 each index is its own reverse, and n = 4
    // adds the exchange of 1 and 2 (binary 01 and 10).
    if (n < 8) {
        CopyElement(src, 0, dst, 0);
        CopyElement(src, n - 1, dst, n - 1);
        if (n == 4) {
            CopyElement(src, 1, dst, 2);
            CopyElement(src, 2, dst, 1);
        }
        return;
    }
    // Adding h sets the top bit and adding 1 sets the bottom bit, so one even pair e, f with
    // rev(e) = f yields four reversed pairs.
    const int64_t h = n / 2;
    const int32_t* p = list;
    // Entries are read halved, as the element index; the first entry whose half is 0 ends the
    // pairs. Each pass writes eight destinations, covering both directions of the four pairs.
    for (int64_t e = *p / 2; e > 0; e = *p / 2) {
        const int64_t f = p[1] / 2;
        p += 2;
        CopyElement(src, e, dst, f);
        CopyElement(src, e + h, dst, f + 1);
        CopyElement(src, e + 1, dst, f + h);
        CopyElement(src, e + h + 1, dst, f + h + 1);
        CopyElement(src, f, dst, e);
        CopyElement(src, f + h, dst, e + 1);
        CopyElement(src, f + 1, dst, e + h);
        CopyElement(src, f + h + 1, dst, e + h + 1);
    }
    // The 0 that ended the pairs is the self-reversed index 0.
    int64_t e = 0;
    // Runs at least once for index 0 and continues through the self-reversed entries after the 0
    // until an entry below 2 ends the list.
    do {
        CopyElement(src, e, dst, e);
        CopyElement(src, e + h, dst, e + 1);
        CopyElement(src, e + 1, dst, e + h);
        CopyElement(src, e + h + 1, dst, e + h + 1);
        e = *++p / 2;
    } while (e > 0);
}

void FFTBitRevInPlace(double* data, int64_t n, const int32_t* list)
{
    // One and two points are already in bit-reversed order.
    if (n < 4)
        return;
    if (n < 8)
        FFTBitRevInPlaceScalar(data, n, list);
    else
        FFTActiveKernels().BitRevInPlace(data, n, list);
}

void FFTBitRevInPlaceScalar(double* data, int64_t n, const int32_t* list)
{
    const int64_t h = n / 2;
    const int32_t* p = list;
    for (int64_t e = *p / 2; e > 0; e = *p / 2) {
        const int64_t f = p[1] / 2;
        p += 2;
        SwapElements(data, e, f);
        SwapElements(data, e + 1, f + h);
        SwapElements(data, e + h, f + 1);
        SwapElements(data, e + h + 1, f + h + 1);
    }
    int64_t e = 0;
    do {
        // For a self-reversed even e, e and e + h + 1 map to themselves, so only e + 1 and e + h
        // exchange.
        SwapElements(data, e + 1, e + h);
        e = *++p / 2;
    } while (e > 0);
}

void FFTFwdRadixPasses(double* data, int64_t n, const double* twiddles)
{
    FFTActiveKernels().RadixPasses[0](data, n, twiddles, nullptr, nullptr);
}

void FFTInvRadixPasses(double* data, int64_t n, const double* twiddles)
{
    FFTActiveKernels().RadixPasses[1](data, n, twiddles, nullptr, nullptr);
}

void FFTScaleDoubles(double factor, double* data, int64_t count)
{
    if (count > 0)
        FFTActiveKernels().Scale(factor, data, count);
}

void FFTRunComplexPasses(const TFFTSpec* spec, double* data, int c, bool inverse, double* work)
{
    // Orders 10 and above always take the blocked transform, which applies the scaling itself.
    if (c >= 10) {
        if (inverse)
            FFTInvBlocked(spec, data, c, work);
        else
            FFTFwdBlocked(spec, data, c, work);
        return;
    }
    const bool scaled = (inverse ? spec->ScaleInverse : spec->ScaleForward) != 0;
    FFTActiveKernels().RadixPasses[inverse ? 1 : 0](data, int64_t{1} << c, spec->Twiddles,
                                                    scaled ? &spec->ScaleFactor : nullptr, spec->LastStageSplit);
}

void FFTTransformComplexRest(const TFFTSpec* spec, const double* src, double* dst, int c, bool inverse, double* work)
{
    // Out of place, the copy permutation runs fused into the first stages:
    // the same values as the two steps one after another.
    if (src == dst) {
        FFTBitRevInPlace(dst, int64_t{1} << c, spec->BitReversalList);
        FFTRunComplexPasses(spec, dst, c, inverse, work);
        return;
    }
    // Blocked orders out of place fuse the copy with the first stages of each innermost block.
    if (c >= 10) {
        FFTBlockedFromSource(spec, src, dst, c, work, inverse);
        return;
    }
    const bool scaled = (inverse ? spec->ScaleInverse : spec->ScaleForward) != 0;
    FFTActiveKernels().PermutedPasses[inverse ? 1 : 0](src, dst, int64_t{1} << c, spec->Twiddles,
                                                       scaled ? &spec->ScaleFactor : nullptr, spec->LastStageSplit);
}

bool TFFTWorkArea::AcquireArea(const TFFTSpec* spec, Ipp8u* buffer)
{
    if (buffer != nullptr) {
        const auto a = reinterpret_cast<std::uintptr_t>(buffer);
        // Rounds up to the next multiple of 16, e.g. address 0x1009 becomes 0x1010; nothing is
        // allocated.
        Area = reinterpret_cast<double*>((a + 15) & ~std::uintptr_t{15});
        return true;
    }
    // The allocated block is freed by the destructor; a null result makes Acquire report failure.
    Owned = FFTAllocateBlock(spec->WorkBufferBytes);
    Area = static_cast<double*>(Owned);
    return Owned != nullptr;
}
