/*
 * The packed transforms pick a layout for the shared real transform, which does all checks and
 * work; the products multiply spectra in place, element 0 and, for even len, the Nyquist term as
 * reals, the other doubles as complex pairs.
 */
#include "fft/FFTPacked.h"

#include "fft/FFTReal.h"

IppStatus FFTFwd_RToPerm(const Ipp64f* pSrc, Ipp64f* pDst, const IppsFFTSpec_R_64f* pSpec, Ipp8u* pBuffer)
{
    return FFTRealForward(pSrc, pDst, pSpec, pBuffer, FFTRealLayout::Perm);
}

IppStatus FFTFwd_RToPackCorr(const Ipp64f* pSrc, Ipp64f* pDst, const IppsFFTSpec_R_64f* pSpec, Ipp8u* pBuffer)
{
    return FFTRealForward(pSrc, pDst, pSpec, pBuffer, FFTRealLayout::Pack);
}

IppStatus FFTInv_PermToR(const Ipp64f* pSrc, Ipp64f* pDst, const IppsFFTSpec_R_64f* pSpec, Ipp8u* pBuffer)
{
    return FFTRealInverse(pSrc, pDst, pSpec, pBuffer, FFTRealLayout::Perm);
}

IppStatus FFTInv_PackToRCorr(const Ipp64f* pSrc, Ipp64f* pDst, const IppsFFTSpec_R_64f* pSpec, Ipp8u* pBuffer)
{
    return FFTRealInverse(pSrc, pDst, pSpec, pBuffer, FFTRealLayout::Pack);
}

namespace {

// Null pointers are reported before the length, so a null array with len 0 gives the null-pointer
// status.
IppStatus CheckProduct(const Ipp64f* src, const Ipp64f* srcDst, int len)
{
    if (src == nullptr || srcDst == nullptr)
        return ippStsNullPtrErr;
    if (len < 1)
        return ippStsSizeErr;
    return ippStsNoErr;
}

}  // namespace

IppStatus MulPerm(const Ipp64f* s, Ipp64f* d, int len)
{
    if (const IppStatus status = CheckProduct(s, d, len); status != ippStsNoErr)
        return status;
    const bool even = len % 2 == 0;
    d[0] = d[0] * s[0];
    if (even)
        d[1] = d[1] * s[1];
    // Even len keeps X[N/2] in d[1], so its pairs start at 2; for len 8 they are (2,3), (4,5),
    // (6,7).
    for (int64_t i = even ? 2 : 1; i + 1 < len; i += 2) {
        const double dr = d[i], di = d[i + 1], sr = s[i], si = s[i + 1];
        d[i] = sr * dr - si * di;
        d[i + 1] = si * dr + sr * di;
    }
    return ippStsNoErr;
}

IppStatus MulPackConj(const Ipp64f* s, Ipp64f* d, int len)
{
    if (const IppStatus status = CheckProduct(s, d, len); status != ippStsNoErr)
        return status;
    const bool even = len % 2 == 0;
    d[0] = d[0] * s[0];
    if (even)
        d[len - 1] = d[len - 1] * s[len - 1];
    // For even len the last double is X[N/2] and stays out of the pairs: len 8 gives pairs (1,2),
    // (3,4), (5,6).
    const int64_t pairsEnd = even ? len - 1 : len;
    for (int64_t i = 1; i + 1 < pairsEnd; i += 2) {
        const double dr = d[i], di = d[i + 1], sr = s[i], si = s[i + 1];
        // s times conj(d): (sr + i si)(dr - i di).
        d[i] = sr * dr + si * di;
        d[i + 1] = si * dr - sr * di;
    }
    return ippStsNoErr;
}
