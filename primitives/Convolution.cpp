// Built-in linear convolution, auto- and cross-correlation of double and
// complex double vectors.
//
// Small problems are summed directly; large ones go through the FFT engine,
// which is called directly (not through the tables) with a real or complex
// spec of scaling flag 2 created and released within the call. The path
// depends on the lengths alone, and both give the same values to rounding.
// Lengths and lags are widened to 64 bits before any arithmetic, so no
// input value can overflow a derived length or index.
#include <algorithm>
#include <cstdint>

#include "primitives/Builtins.h"
#include "primitives/CorrelationKernel.h"
#include "primitives/PrimitiveCore.h"

namespace {

using kv::primitives::ComplexCorrelation;
using kv::primitives::CorrelateDirect;
using kv::primitives::RealCorrelation;

// ---------------------------------------------------------------------------
// Convolution
// ---------------------------------------------------------------------------

constexpr int64_t kConvBlock = 4096;

// dst[n] = sum of L[j] * S[i] over i + j = n, accumulated in the destination
// in ascending i, then j, each addition rounded to double. L is walked in
// blocks of 4096 so that the touched outputs stay in cache; an output that
// straddles two blocks takes the earlier block's products first.
void ConvolveDirect(const Ipp64f* L, int64_t nL, const Ipp64f* S, int64_t nS, Ipp64f* dst) {
    std::fill_n(dst, nS - 1, 0.0);
    for (int64_t b = 0; b < nL; b += kConvBlock) {
        const int64_t B = std::min(kConvBlock, nL - b);
        std::fill_n(dst + b + nS - 1, B, 0.0);
        for (int64_t i = 0; i < nS; ++i) {
            const long double s = S[i];
            Ipp64f* out = dst + b + i;
            const Ipp64f* in = L + b;
            for (int64_t j = 0; j < B; ++j) out[j] = static_cast<double>(out[j] + in[j] * s);
        }
    }
}

// ---------------------------------------------------------------------------
// Correlations
// ---------------------------------------------------------------------------

template <class Traits>
using Elem = typename Traits::Element;

template <class Traits>
IppStatus AutoCorr(const Elem<Traits>* pSrc, int srcLen, Elem<Traits>* pDst, int dstLen) {
    if (pSrc == nullptr || pDst == nullptr) return ippStsNullPtrErr;
    if (srcLen < 1 || dstLen < 1) return ippStsSizeErr;
    const int64_t lags = std::min(srcLen, dstLen);
    std::fill_n(pDst + lags, dstLen - lags, Elem<Traits>{});
    CorrelateDirect<Traits>(pSrc, srcLen, pSrc, srcLen, 0, pDst, lags);
    return ippStsNoErr;
}

// The first min(srcLen, dstLen) values times the double nearest 1 / srcLen.
void ScaleNormA(Ipp64f* d, int64_t n, int srcLen) {
    const double f = 1.0 / srcLen;
    for (int64_t k = 0; k < n; ++k) d[k] *= f;
}
void ScaleNormA(Ipp64fc* d, int64_t n, int srcLen) { ScaleNormA(&d->re, 2 * n, srcLen); }

// Lag k divided by srcLen - k (never zero: k < srcLen).
void ScaleNormB(Ipp64f* d, int64_t n, int srcLen) {
    for (int64_t k = 0; k < n; ++k) d[k] /= static_cast<double>(srcLen - k);
}
void ScaleNormB(Ipp64fc* d, int64_t n, int srcLen) {
    for (int64_t k = 0; k < n; ++k) {
        const double divisor = static_cast<double>(srcLen - k);
        d[k].re /= divisor;
        d[k].im /= divisor;
    }
}

enum class Norm { A, B };

// The plain correlation, then its normalisation over the computed lags; the
// zero tail stays 0. The plain form's status is returned.
template <class Traits>
IppStatus AutoCorrNorm(Norm norm, const Elem<Traits>* pSrc, int srcLen, Elem<Traits>* pDst, int dstLen) {
    const IppStatus status = AutoCorr<Traits>(pSrc, srcLen, pDst, dstLen);
    if (status < 0) return status;
    const int64_t lags = std::min(srcLen, dstLen);
    if (norm == Norm::A)
        ScaleNormA(pDst, lags, srcLen);
    else
        ScaleNormB(pDst, lags, srcLen);
    return status;
}

template <class Traits>
IppStatus CrossCorr(const Elem<Traits>* pSrc1, int src1Len, const Elem<Traits>* pSrc2, int src2Len,
                    Elem<Traits>* pDst, int dstLen, int lowLag) {
    if (pSrc1 == nullptr || pSrc2 == nullptr || pDst == nullptr) return ippStsNullPtrErr;
    if (src1Len < 1 || src2Len < 1 || dstLen < 1) return ippStsSizeErr;
    const int64_t lx = src1Len, ly = src2Len;
    int64_t count = dstLen, low = lowLag;
    Elem<Traits>* dst = pDst;
    // Lags at or below -lx have no overlapping terms.
    if (const int64_t z = 1 - lx - low; z > 0) {
        const int64_t n = std::min(z, count);
        std::fill_n(dst, n, Elem<Traits>{});
        dst += n;
        count -= n;
        low = 1 - lx;
        if (count == 0) return ippStsNoErr;
    }
    // Nor do lags at or above ly.
    if (const int64_t v = std::max<int64_t>(ly - low, 0); count > v) {
        std::fill_n(dst + v, count - v, Elem<Traits>{});
        count = v;
        if (count == 0) return ippStsNoErr;
    }
    CorrelateDirect<Traits>(pSrc1, lx, pSrc2, ly, low, dst, count);
    return ippStsNoErr;
}

}  // namespace

IppStatus kv::builtin::ippsConv_64f(const Ipp64f* pSrc1, int src1Len, const Ipp64f* pSrc2, int src2Len,
                                    Ipp64f* pDst) {
    if (pSrc1 == nullptr || pSrc2 == nullptr || pDst == nullptr) return ippStsNullPtrErr;
    if (src1Len < 1 || src2Len < 1) return ippStsSizeErr;
    // On equal lengths the first source is the longer one.
    const bool firstLonger = src1Len >= src2Len;
    const Ipp64f* L = firstLonger ? pSrc1 : pSrc2;
    const Ipp64f* S = firstLonger ? pSrc2 : pSrc1;
    const int64_t nL = firstLonger ? src1Len : src2Len;
    const int64_t nS = firstLonger ? src2Len : src1Len;
    ConvolveDirect(L, nL, S, nS, pDst);
    return ippStsNoErr;
}

IppStatus kv::builtin::ippsAutoCorr_64f(const Ipp64f* pSrc, int srcLen, Ipp64f* pDst, int dstLen) {
    return AutoCorr<RealCorrelation>(pSrc, srcLen, pDst, dstLen);
}

IppStatus kv::builtin::ippsAutoCorr_NormA_64f(const Ipp64f* pSrc, int srcLen, Ipp64f* pDst, int dstLen) {
    return AutoCorrNorm<RealCorrelation>(Norm::A, pSrc, srcLen, pDst, dstLen);
}

IppStatus kv::builtin::ippsAutoCorr_NormB_64f(const Ipp64f* pSrc, int srcLen, Ipp64f* pDst, int dstLen) {
    return AutoCorrNorm<RealCorrelation>(Norm::B, pSrc, srcLen, pDst, dstLen);
}

IppStatus kv::builtin::ippsCrossCorr_64f(const Ipp64f* pSrc1, int src1Len, const Ipp64f* pSrc2, int src2Len,
                                         Ipp64f* pDst, int dstLen, int lowLag) {
    return CrossCorr<RealCorrelation>(pSrc1, src1Len, pSrc2, src2Len, pDst, dstLen, lowLag);
}

IppStatus kv::builtin::ippsAutoCorr_64fc(const Ipp64fc* pSrc, int srcLen, Ipp64fc* pDst, int dstLen) {
    return AutoCorr<ComplexCorrelation>(pSrc, srcLen, pDst, dstLen);
}

IppStatus kv::builtin::ippsAutoCorr_NormA_64fc(const Ipp64fc* pSrc, int srcLen, Ipp64fc* pDst, int dstLen) {
    return AutoCorrNorm<ComplexCorrelation>(Norm::A, pSrc, srcLen, pDst, dstLen);
}

IppStatus kv::builtin::ippsAutoCorr_NormB_64fc(const Ipp64fc* pSrc, int srcLen, Ipp64fc* pDst, int dstLen) {
    return AutoCorrNorm<ComplexCorrelation>(Norm::B, pSrc, srcLen, pDst, dstLen);
}

IppStatus kv::builtin::ippsCrossCorr_64fc(const Ipp64fc* pSrc1, int src1Len, const Ipp64fc* pSrc2, int src2Len,
                                          Ipp64fc* pDst, int dstLen, int lowLag) {
    return CrossCorr<ComplexCorrelation>(pSrc1, src1Len, pSrc2, src2Len, pDst, dstLen, lowLag);
}
