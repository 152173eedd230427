#include "fft/FFTReal.h"

#include <cstring>

#include "fft/FFTBlocked.h"
#include "fft/FFTCore.h"
#include "fft/FFTKernels.h"
#include "fft/SmallFFTKernels.h"

namespace {

// Complex orders up to this run without the blocked transform; their 8 KB of
// values fit a scratch copy on the stack.
constexpr int kFusedMaxOrder = 9;
// Up to this complex order the inverse recombination runs inside the first
// stages' loads (6 to 11 % faster than a separate pass at real order 18).
// Past it the many streams those loads read at once evict each other: a
// separate recombination pass is faster there (5 % at real order 20).
constexpr int kRecombinedLoadsMaxOrder = 17;

IppStatus CheckReal(const void* src, const void* dst, const TFFTSpec* spec)
{
    if (spec == nullptr)
        return ippStsNullPtrErr;
    if (spec->Kind != FFTSpecKindReal)
        return ippStsContextMatchErr;
    if (src == nullptr || dst == nullptr)
        return ippStsNullPtrErr;
    return ippStsNoErr;
}

// Perm (as the kernels and the recombination leave it) to the caller's layout.
void PermToLayout(double* d, int64_t n, FFTRealLayout layout)
{
    if (layout == FFTRealLayout::CCS) {
        if (n == 1) {
            d[1] = 0.0;
        } else {
            d[n] = d[1];
            d[n + 1] = 0.0;
            d[1] = 0.0;
        }
    } else if (layout == FFTRealLayout::Pack && n > 2) {
        const double t = d[1];
        std::memmove(d + 1, d + 2, static_cast<std::size_t>(n - 2) * sizeof(double));
        d[n - 1] = t;
    }
}

}  // namespace

IppStatus FFTRealForward(const double* src, double* dst, const IppsFFTSpec_R_64f* pSpec, Ipp8u* buffer,
                         FFTRealLayout layout)
{
    const TFFTSpec* spec = pSpec;
    if (const IppStatus status = CheckReal(src, dst, spec); status != ippStsNoErr)
        return status;
    const int m = spec->Order;
    const int64_t n = int64_t{1} << m;
    if (m <= 3) {
        RunSmallFFTKernel(kSmallRealForward, m, src, dst, spec->ScaleForward != 0, spec->ScaleFactor);
        PermToLayout(dst, n, layout);
        return ippStsNoErr;
    }
    TFFTWorkArea work;
    if (!work.Acquire(spec, buffer))
        return ippStsMemAllocErr;
    const int64_t h = n / 2;
    FFTTransformComplex(spec, src, dst, m - 1, false, work.Data());
    const double a = dst[0], b = dst[1];
    dst[0] = a + b;
    dst[1] = a - b;
    FFTFwdRecombine(dst, h, spec->RecombineForward);
    PermToLayout(dst, n, layout);
    return ippStsNoErr;
}

IppStatus FFTRealInverse(const double* src, double* dst, const IppsFFTSpec_R_64f* pSpec, Ipp8u* buffer,
                         FFTRealLayout layout)
{
    const TFFTSpec* spec = pSpec;
    if (const IppStatus status = CheckReal(src, dst, spec); status != ippStsNoErr)
        return status;
    const int m = spec->Order;
    const int64_t n = int64_t{1} << m;
    const bool scaled = spec->ScaleInverse != 0;

    // Where X[N/2] stands in the source layout.
    const int64_t nyquist = layout == FFTRealLayout::CCS ? n : layout == FFTRealLayout::Perm ? 1 : n - 1;
    TFFTWorkArea work;
    if (m >= 4 && !work.Acquire(spec, buffer))
        return ippStsMemAllocErr;
    // Both inputs of the first element are read before anything is written:
    // in place, dst[0] is src[0].
    const double x0 = src[0];
    const double xHalf = n >= 2 ? src[nyquist] : 0.0;

    // Bring the pairs X[1..N/2-1] to the Perm positions 2k, 2k+1 of the
    // array the recombination reads (CCS and Perm hold them there already).
    const double* pairs = src;
    if (layout == FFTRealLayout::Pack && n > 2) {
        std::memmove(dst + 2, src + 1, static_cast<std::size_t>(n - 2) * sizeof(double));
        pairs = dst;
    }

    if (m <= 3) {
        if (layout != FFTRealLayout::Perm || src != dst) {
            dst[0] = x0;
            if (n >= 2)
                dst[1] = xHalf;
            if (pairs != dst && n > 2)
                std::memcpy(dst + 2, src + 2, static_cast<std::size_t>(n - 2) * sizeof(double));
        }
        RunSmallFFTKernel(kSmallRealInverse, m, dst, dst, scaled, spec->ScaleFactor);
        return ippStsNoErr;
    }

    const int64_t h = n / 2;
    if (const auto whole = FFTActiveKernels().InvRecombinedWhole8; m == 4 && whole != nullptr) {
        whole(pairs, x0, xHalf, spec->RecombineInverse, dst, spec->Twiddles, scaled ? &spec->ScaleFactor : nullptr);
        return ippStsNoErr;
    }
    if (m - 1 <= kFusedMaxOrder) {
        // Recombined into a scratch copy, so that the permutation can run
        // fused into the first stages on the way to dst: the same values as
        // recombining in dst and permuting there.
        alignas(32) double scratch[2 << kFusedMaxOrder];
        scratch[0] = x0 + xHalf;
        scratch[1] = x0 - xHalf;
        FFTInvRecombine(pairs, scratch, h, spec->RecombineInverse);
        FFTTransformComplex(spec, scratch, dst, m - 1, true, nullptr);
        return ippStsNoErr;
    }
    if (pairs != dst && m - 1 <= kRecombinedLoadsMaxOrder &&
        FFTInvBlockedFromRecombined(spec, pairs, x0, xHalf, dst, m - 1, work.Data()))
        return ippStsNoErr;
    dst[0] = x0 + xHalf;
    dst[1] = x0 - xHalf;
    FFTInvRecombine(pairs, dst, h, spec->RecombineInverse);
    FFTBitRevInPlace(dst, h, spec->BitReversalList);
    FFTRunComplexPasses(spec, dst, m - 1, true, work.Data());
    return ippStsNoErr;
}

IppStatus kv::builtin::ippsFFTFwd_RToCCS_64f(const Ipp64f* pSrc, Ipp64f* pDst, const IppsFFTSpec_R_64f* pSpec,
                                             Ipp8u* pBuffer)
{
    return FFTRealForward(pSrc, pDst, pSpec, pBuffer, FFTRealLayout::CCS);
}

IppStatus kv::builtin::ippsFFTInv_CCSToR_64f(const Ipp64f* pSrc, Ipp64f* pDst, const IppsFFTSpec_R_64f* pSpec,
                                             Ipp8u* pBuffer)
{
    return FFTRealInverse(pSrc, pDst, pSpec, pBuffer, FFTRealLayout::CCS);
}

IppStatus kv::builtin::ippsConjCcs_64fc_I(Ipp64fc* pSrcDst, int len)
{
    if (pSrcDst == nullptr)
        return ippStsNullPtrErr;
    if (len < 1)
        return ippStsSizeErr;
    for (int64_t k = 1; k <= (static_cast<int64_t>(len) - 1) / 2; ++k)
        pSrcDst[len - k] = Ipp64fc{pSrcDst[k].re, -pSrcDst[k].im};
    return ippStsNoErr;
}
