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
#include <optional>
#include <type_traits>

#include "primitives/Builtins.h"
#include "primitives/CorrelationKernel.h"
#include "core/PrimitiveCore.h"
#include "primitives/FilterFFTPlan.h"

namespace {

using kv::primitives::AlignedBlock;
using kv::primitives::ComplexCorrelation;
using kv::primitives::ComplexSpecOps;
using kv::primitives::CorrelateDirect;
using kv::primitives::FFTPlan;
using kv::primitives::OrderAtLeast;
using kv::primitives::RealCorrelation;
using kv::primitives::RealSpecOps;

// ---------------------------------------------------------------------------
// Convolution
// ---------------------------------------------------------------------------

constexpr int64_t kConvBlock = 4096;

// dst[n] = sum of L[j] * S[i] over i + j = n, accumulated in the destination
// in ascending i, then j, each addition rounded to double. L is walked in
// blocks of 4096 so that the touched outputs stay in cache; an output that
// straddles two blocks takes the earlier block's products first.
void ConvolveDirect(const Ipp64f* L, int64_t nL, const Ipp64f* S, int64_t nS, Ipp64f* dst)
{
    std::fill_n(dst, nS - 1, 0.0);
    for (int64_t b = 0; b < nL; b += kConvBlock) {
        const int64_t B = std::min(kConvBlock, nL - b);
        std::fill_n(dst + b + nS - 1, B, 0.0);
        for (int64_t i = 0; i < nS; ++i) {
            const long double s = S[i];
            Ipp64f* out = dst + b + i;
            const Ipp64f* in = L + b;
            for (int64_t j = 0; j < B; ++j)
                out[j] = static_cast<double>(out[j] + in[j] * s);
        }
    }
}

// Copies n values of src to the start of dst and zeros the rest of its N.
template <class T>
void LoadPadded(const T* src, int64_t n, T* dst, int64_t N)
{
    std::copy_n(src, n, dst);
    std::fill(dst + n, dst + N, T{});
}

// The FFT record of one route and one block of `arrays` arrays of N elements.
// The transforms' work area either follows the arrays in that block
// (convolution) or is allocated apart (correlations), where failing to get
// it is no error: the transforms then provide their own.
template <class Traits>
class TransformSpace {
public:
    using Element = typename Traits::Element;
    enum class Work { InBlock, Apart };

    IppStatus Create(int order, int64_t arrays, Work where)
    {
        if (IppStatus st = plan_.Create(order); st != ippStsNoErr)
            return st;
        N_ = plan_.Length();
        const int64_t arrayBytes = arrays * N_ * int64_t{sizeof(Element)};
        if (where == Work::InBlock) {
            block_.emplace(arrayBytes + plan_.WorkBytes());
            if (plan_.WorkBytes() > 0 && block_->As<void>() != nullptr)
                work_ = block_->As<Ipp8u>() + arrayBytes;
        } else {
            block_.emplace(arrayBytes);
            workApart_.emplace(plan_.WorkBytes());
            work_ = workApart_->As<Ipp8u>();
        }
        return block_->As<void>() == nullptr ? ippStsMemAllocErr : ippStsNoErr;
    }
    int64_t Length() const { return N_; }
    Element* Array(int64_t i) const { return block_->template As<Element>() + i * N_; }
    IppStatus Forward(Element* a) const { return Traits::Forward(a, a, plan_.Get(), work_); }
    IppStatus Inverse(const Element* src, Element* dst) const { return Traits::Inverse(src, dst, plan_.Get(), work_); }

private:
    FFTPlan<Traits> plan_;
    std::optional<AlignedBlock> block_;
    std::optional<AlignedBlock> workApart_;
    int64_t N_ = 0;
    Ipp8u* work_ = nullptr;
};

// The convolution family's packed real transforms.
struct ConvolutionFFT : RealSpecOps {
    using Element = Ipp64f;
    static IppStatus Forward(const Ipp64f* src, Ipp64f* dst, const Spec* spec, Ipp8u* work)
    {
        return FFTFwd_RToPerm(src, dst, spec, work);
    }
    static IppStatus Inverse(const Ipp64f* src, Ipp64f* dst, const Spec* spec, Ipp8u* work)
    {
        return FFTInv_PermToR(src, dst, spec, work);
    }
};
using ConvolutionSpace = TransformSpace<ConvolutionFFT>;

// b := the circular convolution of the signals whose spectra are a and b.
IppStatus MultiplyInverse(const ConvolutionSpace& space, const Ipp64f* a, Ipp64f* b)
{
    MulPerm(a, b, static_cast<int32_t>(space.Length()));
    return space.Inverse(b, b);
}

// One transform covering the whole output (the longer source is shorter
// than three times the shorter one).
IppStatus ConvolveSingleFFT(const Ipp64f* L, int64_t nL, const Ipp64f* S, int64_t nS, Ipp64f* dst)
{
    const int64_t dstLen = nL + nS - 1;
    ConvolutionSpace space;
    if (IppStatus st = space.Create(OrderAtLeast(dstLen, 2), 2, ConvolutionSpace::Work::InBlock); st != ippStsNoErr)
        return st;
    Ipp64f* A = space.Array(0);
    Ipp64f* B = space.Array(1);
    LoadPadded(L, nL, A, space.Length());
    LoadPadded(S, nS, B, space.Length());
    IppStatus st = space.Forward(A);
    if (st == ippStsNoErr)
        st = space.Forward(B);
    if (st == ippStsNoErr)
        st = MultiplyInverse(space, A, B);
    if (st == ippStsNoErr)
        std::copy_n(B, dstLen, dst);
    return st;
}

// Overlap-save: the shorter source's spectrum once, then sections of the
// longer one of N = 2 * (smallest power of two >= 2 nS) points, each giving
// N - nS + 1 new outputs after an overlap of nS - 1 samples.
IppStatus ConvolveSectioned(const Ipp64f* L, int64_t nL, const Ipp64f* S, int64_t nS, Ipp64f* dst)
{
    const int64_t dstLen = nL + nS - 1;
    ConvolutionSpace space;
    if (IppStatus st = space.Create(OrderAtLeast(2 * nS, 2) + 1, 2, ConvolutionSpace::Work::InBlock); st != ippStsNoErr)
        return st;
    const int64_t N = space.Length();
    const int64_t sectionLen = N - nS + 1;
    Ipp64f* H = space.Array(0);
    Ipp64f* X = space.Array(1);
    LoadPadded(S, nS, H, N);
    IppStatus st = space.Forward(H);
    for (int64_t pos = 0; st == ippStsNoErr && pos < dstLen; pos += sectionLen) {
        const int64_t overlap = pos == 0 ? 0 : nS - 1;
        const int64_t c = std::min(nL - pos + overlap, overlap + sectionLen);
        LoadPadded(L + pos - overlap, c, X, N);
        st = space.Forward(X);
        if (st == ippStsNoErr)
            st = MultiplyInverse(space, H, X);
        if (st == ippStsNoErr)
            std::copy_n(X + overlap, std::min(sectionLen, dstLen - pos), dst + pos);
    }
    return st;
}

// ---------------------------------------------------------------------------
// Correlations
// ---------------------------------------------------------------------------

// The FFT route of one element type: the correlation family's packed real
// transforms, or the complex transforms.
struct RealCorrelationFFT : RealCorrelation, RealSpecOps {
    static constexpr int kAutoFFTBelow = 600;  // lags
    static IppStatus Forward(const Ipp64f* src, Ipp64f* dst, const Spec* spec, Ipp8u* work)
    {
        return FFTFwd_RToPackCorr(src, dst, spec, work);
    }
    static IppStatus Inverse(const Ipp64f* src, Ipp64f* dst, const Spec* spec, Ipp8u* work)
    {
        return FFTInv_PackToRCorr(src, dst, spec, work);
    }
    // a := |A|^2 (the scratch of N elements is not needed).
    static void SquareMagnitude(Ipp64f* a, Ipp64f*, int32_t n) { MulPackConj(a, a, n); }
    // p := conj(P) * Q
    static void ConjTimes(Ipp64f* p, const Ipp64f* q, int32_t n) { MulPackConj(q, p, n); }
};

struct ComplexCorrelationFFT : ComplexCorrelation, ComplexSpecOps {
    static constexpr int kAutoFFTBelow = 96;
    static IppStatus Forward(const Ipp64fc* src, Ipp64fc* dst, const Spec* spec, Ipp8u* work)
    {
        return kv::builtin::ippsFFTFwd_CToC_64fc(src, dst, spec, work);
    }
    static IppStatus Inverse(const Ipp64fc* src, Ipp64fc* dst, const Spec* spec, Ipp8u* work)
    {
        return kv::builtin::ippsFFTInv_CToC_64fc(src, dst, spec, work);
    }
    static void SquareMagnitude(Ipp64fc* a, Ipp64fc* scratch, int32_t n)
    {
        ConjugateCopyComplexVector(a, scratch, n);
        kv::builtin::ippsMul_64fc_I(scratch, a, n);
    }
    static void ConjTimes(Ipp64fc* p, const Ipp64fc* q, int32_t n)
    {
        ConjugateComplexVector(p, n);
        kv::builtin::ippsMul_64fc_I(q, p, n);
    }
};

template <class Traits>
using Elem = typename Traits::Element;

// Lags 0 .. lags-1 of src's auto-correlation from one transform of
// N >= 2 srcLen points, so that no lag wraps around.
template <class Traits>
IppStatus AutoCorrFFT(const Elem<Traits>* src, int64_t srcLen, Elem<Traits>* dst, int64_t lags)
{
    // The complex product needs a second array for the conjugate.
    constexpr int64_t arrays = std::is_same_v<Elem<Traits>, Ipp64f> ? 1 : 2;
    TransformSpace<Traits> space;
    if (IppStatus st = space.Create(OrderAtLeast(2 * srcLen, 2), arrays, TransformSpace<Traits>::Work::Apart);
        st != ippStsNoErr)
        return st;
    const int64_t N = space.Length();
    Elem<Traits>* A = space.Array(0);
    LoadPadded(src, srcLen, A, N);
    IppStatus st = space.Forward(A);
    if (st != ippStsNoErr)
        return st;
    Traits::SquareMagnitude(A, space.Array(arrays - 1), static_cast<int32_t>(N));
    st = space.Inverse(A, A);
    if (st == ippStsNoErr)
        std::copy_n(A, lags, dst);
    return st;
}

template <class Traits>
IppStatus AutoCorr(const Elem<Traits>* pSrc, int srcLen, Elem<Traits>* pDst, int dstLen)
{
    if (pSrc == nullptr || pDst == nullptr)
        return ippStsNullPtrErr;
    if (srcLen < 1 || dstLen < 1)
        return ippStsSizeErr;
    const int64_t lags = std::min(srcLen, dstLen);
    if (lags < Traits::kAutoFFTBelow) {
        std::fill_n(pDst + lags, dstLen - lags, Elem<Traits>{});
        CorrelateDirect<Traits>(pSrc, srcLen, pSrc, srcLen, 0, pDst, lags);
        return ippStsNoErr;
    }
    const IppStatus st = AutoCorrFFT<Traits>(pSrc, srcLen, pDst, lags);
    if (st == ippStsNoErr)
        std::fill_n(pDst + lags, dstLen - lags, Elem<Traits>{});
    return st;
}

// The first min(srcLen, dstLen) values times the double nearest 1 / srcLen.
void ScaleNormA(Ipp64f* d, int64_t n, int srcLen)
{
    const double f = 1.0 / srcLen;
    for (int64_t k = 0; k < n; ++k)
        d[k] *= f;
}
void ScaleNormA(Ipp64fc* d, int64_t n, int srcLen) { ScaleNormA(&d->re, 2 * n, srcLen); }

// Lag k divided by srcLen - k (never zero: k < srcLen).
void ScaleNormB(Ipp64f* d, int64_t n, int srcLen)
{
    for (int64_t k = 0; k < n; ++k)
        d[k] /= static_cast<double>(srcLen - k);
}
void ScaleNormB(Ipp64fc* d, int64_t n, int srcLen)
{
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
IppStatus AutoCorrNorm(Norm norm, const Elem<Traits>* pSrc, int srcLen, Elem<Traits>* pDst, int dstLen)
{
    const IppStatus status = AutoCorr<Traits>(pSrc, srcLen, pDst, dstLen);
    if (status < 0)
        return status;
    const int64_t lags = std::min(srcLen, dstLen);
    if (norm == Norm::A)
        ScaleNormA(pDst, lags, srcLen);
    else
        ScaleNormB(pDst, lags, srcLen);
    return status;
}

// One transform over all lx + ly - 1 lags, whatever range was asked for;
// the range [low, low + count) lies within them.
template <class Traits>
IppStatus CrossCorrFFT(const Elem<Traits>* x, int64_t lx, const Elem<Traits>* y, int64_t ly, Elem<Traits>* dst,
                       int64_t count, int64_t low)
{
    TransformSpace<Traits> space;
    if (IppStatus st = space.Create(OrderAtLeast(lx + ly - 1, 2), 2, TransformSpace<Traits>::Work::Apart);
        st != ippStsNoErr)
        return st;
    const int64_t N = space.Length();
    Elem<Traits>* P = space.Array(0);
    Elem<Traits>* Q = space.Array(1);
    LoadPadded(x, lx, P, N);
    // y shifted by lx - 1, so that Q[j] becomes the lag j - (lx - 1).
    std::fill_n(Q, lx - 1, Elem<Traits>{});
    LoadPadded(y, ly, Q + lx - 1, N - (lx - 1));
    IppStatus st = space.Forward(P);
    if (st == ippStsNoErr)
        st = space.Forward(Q);
    if (st != ippStsNoErr)
        return st;
    Traits::ConjTimes(P, Q, static_cast<int32_t>(N));
    st = space.Inverse(P, Q);
    if (st == ippStsNoErr)
        std::copy_n(Q + lx - 1 + low, count, dst);
    return st;
}

template <class Traits>
IppStatus CrossCorr(const Elem<Traits>* pSrc1, int src1Len, const Elem<Traits>* pSrc2, int src2Len, Elem<Traits>* pDst,
                    int dstLen, int lowLag)
{
    if (pSrc1 == nullptr || pSrc2 == nullptr || pDst == nullptr)
        return ippStsNullPtrErr;
    if (src1Len < 1 || src2Len < 1 || dstLen < 1)
        return ippStsSizeErr;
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
        if (count == 0)
            return ippStsNoErr;
    }
    // Nor do lags at or above ly.
    if (const int64_t v = std::max<int64_t>(ly - low, 0); count > v) {
        std::fill_n(dst + v, count - v, Elem<Traits>{});
        count = v;
        if (count == 0)
            return ippStsNoErr;
    }
    // Estimated work of the direct sums: lags times shorter over longer.
    if (count * std::min(lx, ly) / std::max(lx, ly) > 511)
        return CrossCorrFFT<Traits>(pSrc1, lx, pSrc2, ly, dst, count, low);
    CorrelateDirect<Traits>(pSrc1, lx, pSrc2, ly, low, dst, count);
    return ippStsNoErr;
}

}  // namespace

IppStatus kv::builtin::ippsConv_64f(const Ipp64f* pSrc1, int src1Len, const Ipp64f* pSrc2, int src2Len, Ipp64f* pDst)
{
    if (pSrc1 == nullptr || pSrc2 == nullptr || pDst == nullptr)
        return ippStsNullPtrErr;
    if (src1Len < 1 || src2Len < 1)
        return ippStsSizeErr;
    // On equal lengths the first source is the longer one.
    const bool firstLonger = src1Len >= src2Len;
    const Ipp64f* L = firstLonger ? pSrc1 : pSrc2;
    const Ipp64f* S = firstLonger ? pSrc2 : pSrc1;
    const int64_t nL = firstLonger ? src1Len : src2Len;
    const int64_t nS = firstLonger ? src2Len : src1Len;
    const int64_t dstLen = nL + nS - 1;
    if (dstLen < 150 || nS < 32) {
        ConvolveDirect(L, nL, S, nS, pDst);
        return ippStsNoErr;
    }
    if (nL < 3 * nS)
        return ConvolveSingleFFT(L, nL, S, nS, pDst);
    return ConvolveSectioned(L, nL, S, nS, pDst);
}

IppStatus kv::builtin::ippsAutoCorr_64f(const Ipp64f* pSrc, int srcLen, Ipp64f* pDst, int dstLen)
{
    return AutoCorr<RealCorrelationFFT>(pSrc, srcLen, pDst, dstLen);
}

IppStatus kv::builtin::ippsAutoCorr_NormA_64f(const Ipp64f* pSrc, int srcLen, Ipp64f* pDst, int dstLen)
{
    return AutoCorrNorm<RealCorrelationFFT>(Norm::A, pSrc, srcLen, pDst, dstLen);
}

IppStatus kv::builtin::ippsAutoCorr_NormB_64f(const Ipp64f* pSrc, int srcLen, Ipp64f* pDst, int dstLen)
{
    return AutoCorrNorm<RealCorrelationFFT>(Norm::B, pSrc, srcLen, pDst, dstLen);
}

IppStatus kv::builtin::ippsCrossCorr_64f(const Ipp64f* pSrc1, int src1Len, const Ipp64f* pSrc2, int src2Len,
                                         Ipp64f* pDst, int dstLen, int lowLag)
{
    return CrossCorr<RealCorrelationFFT>(pSrc1, src1Len, pSrc2, src2Len, pDst, dstLen, lowLag);
}

IppStatus kv::builtin::ippsAutoCorr_64fc(const Ipp64fc* pSrc, int srcLen, Ipp64fc* pDst, int dstLen)
{
    return AutoCorr<ComplexCorrelationFFT>(pSrc, srcLen, pDst, dstLen);
}

IppStatus kv::builtin::ippsAutoCorr_NormA_64fc(const Ipp64fc* pSrc, int srcLen, Ipp64fc* pDst, int dstLen)
{
    return AutoCorrNorm<ComplexCorrelationFFT>(Norm::A, pSrc, srcLen, pDst, dstLen);
}

IppStatus kv::builtin::ippsAutoCorr_NormB_64fc(const Ipp64fc* pSrc, int srcLen, Ipp64fc* pDst, int dstLen)
{
    return AutoCorrNorm<ComplexCorrelationFFT>(Norm::B, pSrc, srcLen, pDst, dstLen);
}

IppStatus kv::builtin::ippsCrossCorr_64fc(const Ipp64fc* pSrc1, int src1Len, const Ipp64fc* pSrc2, int src2Len,
                                          Ipp64fc* pDst, int dstLen, int lowLag)
{
    return CrossCorr<ComplexCorrelationFFT>(pSrc1, src1Len, pSrc2, src2Len, pDst, dstLen, lowLag);
}
