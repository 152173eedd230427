// Built-in single-rate FIR filter on doubles: state creation and release,
// block filtering (direct, or by FFT blocks with overlap-save for blocks of
// 512 samples or more through 32 taps or more) and single-sample filtering.
// One implementation serves both tables that carry these entries.
#include "primitives/FIRFilter.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <new>

#include "primitives/Builtins.h"
#include "primitives/CorrelationKernel.h"
#include "primitives/PrimitiveCore.h"

namespace {

using kv::primitives::CorrelateDirect;
using kv::primitives::RealCorrelation;

constexpr std::size_t RoundUp16(std::size_t bytes) { return (bytes + 15) & ~static_cast<std::size_t>(15); }

// y[n] = sum for j = 0 .. T-1 of taps[j] * s[n + j], n = 0 .. count-1: the
// oldest sample first, in extended precision, four outputs per pass.
void FilterDirect(const TFIRState& st, const Ipp64f* s, Ipp64f* y, int64_t count) {
    CorrelateDirect<RealCorrelation>(st.Taps, st.TapCount, s, count + st.TapCount - 1, 0, y, count);
}

// Builds a state of T taps; *ppState is written only on success.
IppStatus FIRSetupState(IppsFIRState_64f** ppState, const Ipp64f* pTaps, int tapsLen, const Ipp64f* pDlyLine,
                        uint32_t tag) {
    const int64_t T = tapsLen;
    const std::size_t headerBytes = RoundUp16(sizeof(IppsFIRState_64f));
    const std::size_t tapsBytes = RoundUp16(static_cast<std::size_t>(T) * sizeof(Ipp64f));
    const std::size_t delayBytes = RoundUp16(static_cast<std::size_t>(3 * T + 4) * sizeof(Ipp64f));
    auto* block = static_cast<unsigned char*>(AlignedMallocBytes(headerBytes + tapsBytes + delayBytes));
    if (block == nullptr) return ippStsMemAllocErr;

    auto* st = new (block) IppsFIRState_64f{};
    st->Tag = tag;
    st->Taps = reinterpret_cast<Ipp64f*>(block + headerBytes);
    st->DelayLine = reinterpret_cast<Ipp64f*>(block + headerBytes + tapsBytes);
    st->TapCount = tapsLen;
    st->BlockLimit = (T + 3) / 4 * 4 + 1;
    st->FFTSpec = nullptr;
    st->TapsSpectrum = nullptr;
    st->FFTLength = -1;
    st->DelayIndex = 0;
    st->BlockArray = nullptr;
    st->WorkArea = nullptr;
    st->Owned = 1;

    std::reverse_copy(pTaps, pTaps + T, st->Taps);
    // The caller's delay line lists the most recent sample first; ours keeps
    // time order with the most recent at the end of the window.
    if (pDlyLine != nullptr)
        std::reverse_copy(pDlyLine, pDlyLine + T, st->DelayLine);
    else
        std::fill_n(st->DelayLine, T, 0.0);
    *ppState = st;
    return ippStsNoErr;
}

IppsFIRState_64f* SingleRateState(IppsFIRState_64f* pState) { return pState->Tag == kFIRStateTag ? pState : nullptr; }

// Direct block filtering from the delay window at w.
void FIRBlockDirect(TFIRState& st, const Ipp64f* x, Ipp64f* y, int64_t numIters) {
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

}  // namespace

IppStatus kv::builtin::ippsFIRInitAlloc_64f(IppsFIRState_64f** ppState, const Ipp64f* pTaps, int tapsLen,
                                            const Ipp64f* pDlyLine) {
    if (ppState == nullptr || pTaps == nullptr) return ippStsNullPtrErr;
    if (tapsLen < 1) return ippStsFIRLenErr;
    return FIRSetupState(ppState, pTaps, tapsLen, pDlyLine, kFIRStateTag);
}

IppStatus kv::builtin::ippsFIRFree_64f(IppsFIRState_64f* pState) {
    if (pState == nullptr) return ippStsNullPtrErr;
    if (SingleRateState(pState) == nullptr) return ippStsContextMatchErr;
    if (pState->Owned == 0) return ippStsNoErr;
    AlignedFree(pState);
    return ippStsNoErr;
}

IppStatus kv::builtin::ippsFIR_64f(const Ipp64f* pSrc, Ipp64f* pDst, int numIters, IppsFIRState_64f* pState) {
    if (pState == nullptr || pSrc == nullptr || pDst == nullptr) return ippStsNullPtrErr;
    if (numIters < 1) return ippStsSizeErr;
    IppsFIRState_64f* st = SingleRateState(pState);
    if (st == nullptr) return ippStsContextMatchErr;
    FIRBlockDirect(*st, pSrc, pDst, numIters);
    return ippStsNoErr;
}

IppStatus kv::builtin::ippsFIROne_64f(Ipp64f src, Ipp64f* pDstVal, IppsFIRState_64f* pState) {
    if (pState == nullptr || pDstVal == nullptr) return ippStsNullPtrErr;
    IppsFIRState_64f* st = SingleRateState(pState);
    if (st == nullptr) return ippStsContextMatchErr;
    // A mirrored circular buffer: each sample at i and i + T, so the window
    // dly[i .. i+T-1] is always contiguous and in time order.
    const int32_t T = st->TapCount;
    int32_t i = st->DelayIndex;
    st->DelayLine[i + T] = src;
    st->DelayLine[i] = src;
    if (++i == T) i = 0;
    st->DelayIndex = i;
    FilterDirect(*st, st->DelayLine + i, pDstVal, 1);
    return ippStsNoErr;
}
