// Built-in single-rate FIR filter on doubles: state creation and release,
// block filtering (direct, or by FFT blocks with overlap-save for blocks of
// 512 samples or more through 32 taps or more) and single-sample filtering.
// One implementation serves both tables that carry these entries.
#include "primitives/FIRFilter.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <new>
#include <utility>

#include "primitives/Builtins.h"
#include "primitives/CorrelationKernel.h"
#include "core/PrimitiveCore.h"
#include "primitives/FilterFFTPlan.h"

namespace {

using kv::primitives::CorrelateDirect;
using kv::primitives::FFTPlan;
using kv::primitives::RealCorrelation;
using kv::primitives::RealSpecOps;

// Blocks of this many samples or more through this many taps or more are
// filtered by FFT blocks.
constexpr int64_t kBlockPathMinIters = 512;
constexpr int64_t kBlockPathMinTaps = 32;

constexpr std::size_t RoundUp16(std::size_t bytes) { return (bytes + 15) & ~static_cast<std::size_t>(15); }

// y[n] = sum for j = 0 .. T-1 of taps[j] * s[n + j], n = 0 .. count-1: the
// oldest sample first, in extended precision, four outputs per pass.
void FilterDirect(const TFIRState& st, const Ipp64f* s, Ipp64f* y, int64_t count)
{
    CorrelateDirect<RealCorrelation>(st.Taps, st.TapCount, s, count + st.TapCount - 1, 0, y, count);
}

// Order of the block path's transform for T >= 32 taps: k + 1 with 2^k the
// smallest power of two above T (k >= 2), so N lies between 2T and 4T.
int BlockOrder(int64_t T)
{
    int k = 2;
    while ((int64_t{1} << k) <= T)
        ++k;
    return k + 1;
}

// Builds a state of T taps; *ppState is written only on success, and a
// failure leaves nothing allocated.
IppStatus FIRSetupState(IppsFIRState_64f** ppState, const Ipp64f* pTaps, int tapsLen, const Ipp64f* pDlyLine,
                        uint32_t tag)
{
    const int64_t T = tapsLen;
    FFTPlan<RealSpecOps> plan;
    // A filter whose spec cannot be made (order beyond the engine's, or no
    // memory) gets a state without block path: it always filters directly.
    if (T >= kBlockPathMinTaps)
        plan.Create(BlockOrder(T));
    const int64_t N = plan.Get() != nullptr ? plan.Length() : 0;
    const std::size_t headerBytes = RoundUp16(sizeof(IppsFIRState_64f));
    const std::size_t tapsBytes = RoundUp16(static_cast<std::size_t>(T) * sizeof(Ipp64f));
    const std::size_t delayBytes = RoundUp16(static_cast<std::size_t>(3 * T + 4) * sizeof(Ipp64f));
    const std::size_t arrayBytes = static_cast<std::size_t>(N) * sizeof(Ipp64f);
    const std::size_t workBytes = RoundUp16(static_cast<std::size_t>(plan.WorkBytes()));
    auto* block = static_cast<unsigned char*>(
        AlignedMallocBytes(headerBytes + tapsBytes + delayBytes + 2 * arrayBytes + workBytes));
    if (block == nullptr)
        return ippStsMemAllocErr;

    auto* st = new (block) IppsFIRState_64f{};
    unsigned char* next = block + headerBytes;
    auto carve = [&next](std::size_t bytes) { return std::exchange(next, next + bytes); };
    st->Tag = tag;
    st->Taps = reinterpret_cast<Ipp64f*>(carve(tapsBytes));
    st->DelayLine = reinterpret_cast<Ipp64f*>(carve(delayBytes));
    st->TapCount = tapsLen;
    st->BlockLimit = (T + 3) / 4 * 4 + 1;
    st->FFTLength = -1;
    st->DelayIndex = 0;
    st->Owned = 1;

    std::reverse_copy(pTaps, pTaps + T, st->Taps);
    // The caller's delay line lists the most recent sample first; ours keeps
    // time order with the most recent at the end of the window.
    if (pDlyLine != nullptr)
        std::reverse_copy(pDlyLine, pDlyLine + T, st->DelayLine);
    else
        std::fill_n(st->DelayLine, T, 0.0);

    if (N > 0) {
        st->TapsSpectrum = reinterpret_cast<Ipp64f*>(carve(arrayBytes));
        st->WorkArea = workBytes > 0 ? carve(workBytes) : nullptr;
        st->BlockArray = reinterpret_cast<Ipp64f*>(carve(arrayBytes));
        st->FFTLength = static_cast<int32_t>(N);
        std::copy_n(pTaps, T, st->TapsSpectrum);
        std::fill(st->TapsSpectrum + T, st->TapsSpectrum + N, 0.0);
        if (const IppStatus status = FFTFwd_RToPerm(st->TapsSpectrum, st->TapsSpectrum, plan.Get(), st->WorkArea);
            status != ippStsNoErr) {
            AlignedFree(block);
            return status;
        }
        st->FFTSpec = plan.Release();
    }
    *ppState = st;
    return ippStsNoErr;
}

IppsFIRState_64f* SingleRateState(IppsFIRState_64f* pState) { return pState->Tag == kFIRStateTag ? pState : nullptr; }

// Direct block filtering from the delay window at w.
void FIRBlockDirect(TFIRState& st, const Ipp64f* x, Ipp64f* y, int64_t numIters)
{
    const int64_t T = st.TapCount;
    const int64_t limit = st.BlockLimit;  // R + 1
    Ipp64f* dly = st.DelayLine;
    Ipp64f* line = dly + st.DelayIndex;
    st.DelayIndex = 0;
    if (numIters <= limit) {
        std::copy_n(x, numIters, line + T);
        FilterDirect(st, line + 1, y, numIters);
        std::memmove(dly, line + numIters, static_cast<std::size_t>(T) * sizeof(Ipp64f));
        return;
    }
    // Only the first R outputs need the window; the rest read the source.
    const int64_t R = limit - 1;
    std::copy_n(x, limit, line + T);
    FilterDirect(st, line + 1, y, R);
    std::copy_n(x + numIters - T, T, dly);
    FilterDirect(st, x + R + 1 - T, y + R, numIters - R);
}

// y := X circularly convolved with the taps, in place: forward transform
// from src (X itself, or N samples of the caller's source), product with the
// taps spectrum, inverse.
IppStatus ConvolveBlock(const TFIRState& st, const Ipp64f* src)
{
    const int32_t N = st.FFTLength;
    Ipp64f* X = st.BlockArray;
    if (IppStatus status = FFTFwd_RToPerm(src, X, st.FFTSpec, st.WorkArea); status != ippStsNoErr)
        return status;
    MulPerm(st.TapsSpectrum, X, N);
    return FFTInv_PermToR(X, X, st.FFTSpec, st.WorkArea);
}

// Overlap-save with an overlap of T - 1 samples: each block of N points
// gives Lb = N - T + 1 outputs, read from X[T - 1 ..]. The delay line is
// updated before the first transform, so a failing transform leaves it
// already advanced.
IppStatus FIRBlockFFT(TFIRState& st, const Ipp64f* x, Ipp64f* y, int64_t numIters)
{
    const int64_t T = st.TapCount;
    const int64_t N = st.FFTLength;
    const int64_t Lb = N - T + 1;
    Ipp64f* X = st.BlockArray;
    Ipp64f* dly = st.DelayLine;
    std::copy_n(dly + st.DelayIndex + 1, T - 1, X);
    st.DelayIndex = 0;
    if (numIters <= Lb) {
        std::copy_n(x, numIters, X + T - 1);
        std::copy_n(X + numIters - 1, T, dly);
        std::fill(X + T - 1 + numIters, X + N, 0.0);
        const IppStatus status = ConvolveBlock(st, X);
        if (status == ippStsNoErr)
            std::copy_n(X + T - 1, numIters, y);
        return status;
    }
    std::copy_n(x, Lb, X + T - 1);
    std::copy_n(x + numIters - T, T, dly);
    IppStatus status = ConvolveBlock(st, X);
    if (status != ippStsNoErr)
        return status;
    std::copy_n(X + T - 1, Lb, y);
    // Later blocks start T - 1 samples before their first output.
    const int64_t rem = numIters - Lb;
    for (int64_t pos = 0; pos < rem; pos += Lb) {
        const Ipp64f* s = x + Lb - T + 1 + pos;
        if (rem - pos >= N) {
            status = ConvolveBlock(st, s);  // a whole block straight from the source
        } else {
            const int64_t c = std::min(rem + T - 1 - pos, N);
            std::copy_n(s, c, X);
            std::fill(X + c, X + N, 0.0);
            status = ConvolveBlock(st, X);
        }
        if (status != ippStsNoErr)
            return status;
        std::copy_n(X + T - 1, std::min(rem - pos, Lb), y + Lb + pos);
    }
    return ippStsNoErr;
}

}  // namespace

IppStatus kv::builtin::ippsFIRInitAlloc_64f(IppsFIRState_64f** ppState, const Ipp64f* pTaps, int tapsLen,
                                            const Ipp64f* pDlyLine)
{
    if (ppState == nullptr || pTaps == nullptr)
        return ippStsNullPtrErr;
    if (tapsLen < 1)
        return ippStsFIRLenErr;
    return FIRSetupState(ppState, pTaps, tapsLen, pDlyLine, kFIRStateTag);
}

IppStatus kv::builtin::ippsFIRFree_64f(IppsFIRState_64f* pState)
{
    if (pState == nullptr)
        return ippStsNullPtrErr;
    if (SingleRateState(pState) == nullptr)
        return ippStsContextMatchErr;
    if (pState->Owned == 0)
        return ippStsNoErr;
    if (pState->FFTSpec != nullptr)
        kv::builtin::ippsFFTFree_R_64f(pState->FFTSpec);
    AlignedFree(pState);
    return ippStsNoErr;
}

IppStatus kv::builtin::ippsFIR_64f(const Ipp64f* pSrc, Ipp64f* pDst, int numIters, IppsFIRState_64f* pState)
{
    if (pState == nullptr || pSrc == nullptr || pDst == nullptr)
        return ippStsNullPtrErr;
    if (numIters < 1)
        return ippStsSizeErr;
    IppsFIRState_64f* st = SingleRateState(pState);
    if (st == nullptr)
        return ippStsContextMatchErr;
    if (numIters >= kBlockPathMinIters && st->FFTLength > 0)
        return FIRBlockFFT(*st, pSrc, pDst, numIters);
    FIRBlockDirect(*st, pSrc, pDst, numIters);
    return ippStsNoErr;
}

IppStatus kv::builtin::ippsFIROne_64f(Ipp64f src, Ipp64f* pDstVal, IppsFIRState_64f* pState)
{
    if (pState == nullptr || pDstVal == nullptr)
        return ippStsNullPtrErr;
    IppsFIRState_64f* st = SingleRateState(pState);
    if (st == nullptr)
        return ippStsContextMatchErr;
    // A mirrored circular buffer: each sample at i and i + T, so the window
    // dly[i .. i+T-1] is always contiguous and in time order.
    const int64_t T = st->TapCount;
    int64_t i = st->DelayIndex;
    st->DelayLine[i + T] = src;
    st->DelayLine[i] = src;
    if (++i == T)
        i = 0;
    st->DelayIndex = static_cast<int32_t>(i);
    FilterDirect(*st, st->DelayLine + i, pDstVal, 1);
    return ippStsNoErr;
}
