// Built-in single-precision IIR filters: an arbitrary-order filter in its own
// block and a biquad cascade in the caller's buffer, both in transposed
// direct form II. Arithmetic is in extended precision; delay values and
// outputs are rounded to single precision only where they are stored, so a
// signal filtered in pieces matches the whole (exactly for order 1 and for
// cascades, to rounding for the paired passes of order 2 and more).
#include "primitives/IIRFilter.h"

#include <cstddef>
#include <cstdint>
#include <limits>

#include "primitives/Builtins.h"
#include "core/PrimitiveCore.h"

namespace {

constexpr std::int64_t RoundUp16(std::int64_t bytes) { return (bytes + 15) & ~std::int64_t{15}; }

// Both arrays start 16-byte aligned after the header; header and slack (up
// to 15 bytes before a caller's buffer reaches a 16-byte boundary) fit the
// 64 bytes that the size rules add.
constexpr std::int64_t kHeaderBytes = RoundUp16(sizeof(TIIRState));
static_assert(kHeaderBytes + 15 <= 64, "IIR state header must fit the 64-byte allowance");

// Sizes in 64 bits: large orders and section counts pass the 32-bit range.
std::int64_t ArbitraryStateBytes(std::int64_t order)
{
    return RoundUp16(4 * (order + 1)) + RoundUp16(4 * (2 * order + 1)) + 64;
}
std::int64_t BiQuadStateBytes(std::int64_t sections) { return RoundUp16(8 * sections) + RoundUp16(20 * sections) + 64; }

// A leading coefficient of either zero, or a NaN, cannot be divided out.
bool IsUnusableDivisor(Ipp32f v) { return !(v < 0.0f || v > 0.0f); }

// Header, then the delay line, then the coefficients, from a 16-byte
// aligned start. The delay line is copied in its own order or zeroed.
TIIRState* LayOutState(void* start, std::uint32_t tag, std::int32_t delayCount, std::int32_t sectionCount,
                       std::int64_t delayFloats, const Ipp32f* pDlyLine)
{
    auto* state = static_cast<IppsIIRState_32f*>(start);
    auto* bytes = static_cast<unsigned char*>(start);
    state->tag = tag;
    state->delayLine = reinterpret_cast<Ipp32f*>(bytes + kHeaderBytes);
    state->coefficients = reinterpret_cast<Ipp32f*>(bytes + kHeaderBytes + RoundUp16(4 * delayFloats));
    state->delayCount = delayCount;
    state->sectionCount = sectionCount;
    state->owned = 0;
    if (delayCount > 0) {
        if (pDlyLine != nullptr)
            BlockCopy(pDlyLine, state->delayLine, delayCount * 4);
        else
            BlockZero(state->delayLine, delayCount * 4);
    }
    return state;
}

// Scales taps[0 .. count-1] by r = 1 / a0 (reciprocal formed once in
// extended precision), each product rounded to single when stored.
void StoreNormalised(const Ipp32f* taps, Ipp32f a0, Ipp32f* out, std::int64_t count)
{
    const long double r = 1.0L / static_cast<long double>(a0);
    for (std::int64_t k = 0; k < count; ++k)
        out[k] = static_cast<Ipp32f>(static_cast<long double>(taps[k]) * r);
}

// One sample through an arbitrary-order filter of order n >= 1.
Ipp32f FilterOneSample(const Ipp32f* b, const Ipp32f* a, Ipp32f* d, int n, long double x)
{
    const long double y = b[0] * x + d[0];
    for (int k = 0; k < n; ++k)
        d[k] = static_cast<Ipp32f>((b[k + 1] * x - a[k + 1] * y) + d[k + 1]);
    return static_cast<Ipp32f>(y);
}

// Two samples in one pass over the delay line (order n >= 2); the delay
// values between the two samples are neither stored nor rounded.
void FilterTwoSamples(const Ipp32f* b, const Ipp32f* a, Ipp32f* d, int n, long double x0, long double x1, Ipp32f& out0,
                      Ipp32f& out1)
{
    const long double y0 = b[0] * x0 + d[0];
    const long double y1 = b[0] * x1 + ((b[1] * x0 + d[1]) - a[1] * y0);
    for (int k = 0; k + 2 <= n; ++k)
        d[k] = static_cast<Ipp32f>((((b[k + 1] * x1 - a[k + 1] * y1) + b[k + 2] * x0) - a[k + 2] * y0) + d[k + 2]);
    d[n - 1] = static_cast<Ipp32f>(b[n] * x1 - a[n] * y1);
    out0 = static_cast<Ipp32f>(y0);
    out1 = static_cast<Ipp32f>(y1);
}

// pSrc and pDst may be the same vector: each input is read before its
// output is written.
void FilterArbitrary(TIIRState& state, const Ipp32f* src, Ipp32f* dst, int len)
{
    const int n = state.delayCount;
    const Ipp32f* b = state.coefficients;      // b[0 .. n]
    const Ipp32f* a = state.coefficients + n;  // a[1 .. n]; a[0] is not stored
    Ipp32f* d = state.delayLine;
    if (n == 0) {
        for (int i = 0; i < len; ++i)
            dst[i] = static_cast<Ipp32f>(static_cast<long double>(b[0]) * src[i]);
        return;
    }
    int i = 0;
    if (n >= 2) {
        for (; i + 1 < len; i += 2) {
            const long double x0 = src[i];
            const long double x1 = src[i + 1];
            FilterTwoSamples(b, a, d, n, x0, x1, dst[i], dst[i + 1]);
        }
    }
    for (; i < len; ++i)
        dst[i] = FilterOneSample(b, a, d, n, src[i]);
}

void FilterBiQuad(TIIRState& state, const Ipp32f* src, Ipp32f* dst, int len)
{
    const int sections = state.sectionCount;
    for (int i = 0; i < len; ++i) {
        long double x = src[i];  // passed from section to section unrounded
        for (int s = 0; s < sections; ++s) {
            const Ipp32f* c = state.coefficients + 5 * static_cast<std::ptrdiff_t>(s);
            Ipp32f* dl = state.delayLine + 2 * static_cast<std::ptrdiff_t>(s);
            const long double y = c[0] * x + dl[0];
            dl[0] = static_cast<Ipp32f>((c[1] * x + dl[1]) - c[3] * y);
            dl[1] = static_cast<Ipp32f>(c[2] * x + (-(c[4] * y)));
            x = y;
        }
        dst[i] = static_cast<Ipp32f>(x);
    }
}

IppStatus Filter(const Ipp32f* src, Ipp32f* dst, int len, IppsIIRState_32f* pState)
{
    if (len < 1)
        return ippStsSizeErr;
    switch (pState->tag) {
        case kIIRArbitraryTag: FilterArbitrary(*pState, src, dst, len); return ippStsNoErr;
        case kIIRBiQuadTag: FilterBiQuad(*pState, src, dst, len); return ippStsNoErr;
        default: return ippStsContextMatchErr;
    }
}

}  // namespace

IppStatus kv::builtin::ippsIIRInitAlloc_32f(IppsIIRState_32f** ppState, const Ipp32f* pTaps, int order,
                                            const Ipp32f* pDlyLine)
{
    if (pTaps == nullptr || ppState == nullptr)
        return ippStsNullPtrErr;
    if (order < 0)
        return ippStsIIROrderErr;
    const std::int64_t bytes = ArbitraryStateBytes(order);
    if (bytes > std::numeric_limits<std::int32_t>::max())
        return ippStsMemAllocErr;
    void* block = AlignedMalloc(static_cast<std::int32_t>(bytes));
    if (block == nullptr)
        return ippStsMemAllocErr;

    TIIRState* state = LayOutState(block, kIIRArbitraryTag, order, 0, order + 1, pDlyLine);
    state->delayLine[order] = 0.0f;
    const Ipp32f a0 = pTaps[static_cast<std::int64_t>(order) + 1];
    if (IsUnusableDivisor(a0)) {
        // The caller's pointer is written only on success; the block goes back.
        AlignedFree(block);
        return ippStsDivByZeroErr;
    }
    StoreNormalised(pTaps, a0, state->coefficients, static_cast<std::int64_t>(order) + 1);
    StoreNormalised(pTaps + static_cast<std::int64_t>(order) + 2, a0,
                    state->coefficients + static_cast<std::int64_t>(order) + 1, order);
    state->owned = 1;
    *ppState = static_cast<IppsIIRState_32f*>(state);
    return ippStsNoErr;
}

IppStatus kv::builtin::ippsIIRGetStateSize_BiQuad_32f(int numBq, int* pBufferSize)
{
    if (pBufferSize == nullptr)
        return ippStsNullPtrErr;
    if (numBq < 1)
        return ippStsIIROrderErr;
    const std::int64_t bytes = BiQuadStateBytes(numBq);
    // A size that an int cannot report would make the caller's buffer too small.
    if (bytes > std::numeric_limits<int>::max())
        return ippStsSizeErr;
    *pBufferSize = static_cast<int>(bytes);
    return ippStsNoErr;
}

IppStatus kv::builtin::ippsIIRInit_BiQuad_32f(IppsIIRState_32f** ppState, const Ipp32f* pTaps, int numBq,
                                              const Ipp32f* pDlyLine, Ipp8u* pBuf)
{
    if (ppState == nullptr || pTaps == nullptr || pBuf == nullptr)
        return ippStsNullPtrErr;
    if (numBq < 1)
        return ippStsIIROrderErr;
    if (BiQuadStateBytes(numBq) > std::numeric_limits<int>::max())
        return ippStsSizeErr;
    const auto address = reinterpret_cast<std::uintptr_t>(pBuf);
    void* start = pBuf + ((16 - address % 16) % 16);
    const std::int64_t delayFloats = 2 * static_cast<std::int64_t>(numBq);
    TIIRState* state =
        LayOutState(start, kIIRBiQuadTag, static_cast<std::int32_t>(delayFloats), numBq, delayFloats, pDlyLine);
    for (std::int64_t s = 0; s < numBq; ++s) {
        const Ipp32f* taps = pTaps + 6 * s;
        // A section whose leading numerator coefficient is 0 is refused as well.
        if (IsUnusableDivisor(taps[3]) || IsUnusableDivisor(taps[0])) {
            // The half-written buffer must not pass for a state, even through
            // a pointer kept from an earlier creation in the same buffer.
            state->tag = 0;
            return ippStsDivByZeroErr;
        }
        Ipp32f* out = state->coefficients + 5 * s;
        StoreNormalised(taps, taps[3], out, 3);
        StoreNormalised(taps + 4, taps[3], out + 3, 2);
    }
    *ppState = static_cast<IppsIIRState_32f*>(state);
    return ippStsNoErr;
}

IppStatus kv::builtin::ippsIIR_32f(const Ipp32f* pSrc, Ipp32f* pDst, int len, IppsIIRState_32f* pState)
{
    if (pState == nullptr || pSrc == nullptr || pDst == nullptr)
        return ippStsNullPtrErr;
    return Filter(pSrc, pDst, len, pState);
}

IppStatus kv::builtin::ippsIIR_32f_I(Ipp32f* pSrcDst, int len, IppsIIRState_32f* pState)
{
    if (pState == nullptr || pSrcDst == nullptr)
        return ippStsNullPtrErr;
    return Filter(pSrcDst, pSrcDst, len, pState);
}

IppStatus kv::builtin::ippsIIRFree_32f(IppsIIRState_32f* pState)
{
    if (pState == nullptr)
        return ippStsNullPtrErr;
    if (pState->tag != kIIRArbitraryTag && pState->tag != kIIRBiQuadTag)
        return ippStsContextMatchErr;
    if (pState->owned == 1)
        AlignedFree(pState);
    return ippStsNoErr;
}
