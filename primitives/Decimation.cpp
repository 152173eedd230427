// Down-sampling with a carried phase, the least-squares periodicity
// estimate, and offset (DC) removal with a carried last sample.
//
// Samples are single precision; intermediates are long double and rounded
// to single only when stored. Whatever continues from one block to the next
// (phase, last source sample) is the caller's, passed by pointer.
#include <cstdint>
#include <cstring>

#include "primitives/Builtins.h"
#include "core/PrimitiveCore.h"

namespace {

// Indexed by the number of samples of one phase, 1 to 16; entry 0 unused.
// These are the decimals as the estimate has always used them (0.166666 and
// 0.066666, not the rounded reciprocals), so the ratio can pass 1 slightly.
constexpr float kPeriodicityRootTable[17] = {0.0f,      1.0f,      0.707107f, 0.57735f,  0.5f,      0.447214f,
                                             0.408248f, 0.377965f, 0.353553f, 0.333333f, 0.316228f, 0.301511f,
                                             0.288675f, 0.27735f,  0.267261f, 0.258199f, 0.25f};
constexpr float kPeriodicityReciprocalTable[17] = {0.0f,      1.0f,       0.5f,      0.333333f, 0.25f,  0.2f,
                                                   0.166666f, 0.142857f,  0.125f,    0.111111f, 0.1f,   0.090909f,
                                                   0.083333f, 0.0769231f, 0.071429f, 0.066666f, 0.0625f};

constexpr int kPeriodicityMaxLen = 1024;
constexpr int kPeriodicityMinPeriod = 6;
constexpr int kPeriodicityMaxPerPhase = 16;

}  // namespace

IppStatus kv::builtin::ippsSampleDown_32f(const Ipp32f* pSrc, int srcLen, Ipp32f* pDst, int* pDstLen, int factor,
                                          int* pPhase)
{
    if (pSrc == nullptr || pDst == nullptr || pDstLen == nullptr || pPhase == nullptr)
        return ippStsNullPtrErr;
    if (srcLen < 1)
        return ippStsSizeErr;
    if (factor < 1)
        return ippStsSampleFactorErr;
    if (*pPhase < 0 || *pPhase >= factor)
        return ippStsSamplePhaseErr;

    if (factor == 1) {
        *pDstLen = srcLen;
        return CopyInt32Vector(reinterpret_cast<const Ipp32s*>(pSrc), reinterpret_cast<Ipp32s*>(pDst), srcLen);
    }
    // 64-bit index: phase + k * factor may pass the 32-bit range near the end.
    int64_t i = *pPhase;
    int k = 0;
    for (; i < srcLen; i += factor, ++k)
        std::memcpy(&pDst[k], &pSrc[i], sizeof(Ipp32f));
    *pPhase = static_cast<int>(i - srcLen);
    *pDstLen = k;
    return ippStsNoErr;
}

IppStatus kv::builtin::ippsPeriodicityLSPE_32f(const Ipp32f* pSrc, int len, Ipp32f* pPeriodicity, int* pPeriod,
                                               int maxPeriod, int minPeriod)
{
    if (pSrc == nullptr || pPeriodicity == nullptr || pPeriod == nullptr)
        return ippStsNullPtrErr;
    if (minPeriod < kPeriodicityMinPeriod || maxPeriod <= minPeriod)
        return ippStsRangeErr;
    // Keeps every phase's sample count within the 16-entry tables.
    if (len <= maxPeriod || len > kPeriodicityMaxLen || len > int64_t{kPeriodicityMaxPerPhase} * minPeriod)
        return kvStsPeriodLengthErr;

    long double energy = 0;
    for (int i = 0; i < len; ++i)
        energy += static_cast<long double>(pSrc[i]) * pSrc[i];

    *pPeriodicity = 0.0f;
    *pPeriod = 0;
    for (int period = minPeriod; period <= maxPeriod; ++period) {
        long double m = 0, p = 0;
        for (int phase = 0; phase < period; ++phase) {
            long double sum = 0, squares = 0;
            int count = 0;
            for (int i = phase; i < len; i += period, ++count) {
                sum += pSrc[i];
                squares += static_cast<long double>(pSrc[i]) * pSrc[i];
            }
            const long double rooted = sum * kPeriodicityRootTable[count];
            m += rooted * rooted;
            p += squares * kPeriodicityReciprocalTable[count];
        }
        const long double num = m - p;
        const long double den = energy - p;
        // Ties keep the smaller period: a later one must exceed the stored value.
        if (den > 0 && num > 0) {
            const long double ratio = num / den;
            if (ratio > *pPeriodicity) {
                *pPeriodicity = static_cast<Ipp32f>(ratio);
                *pPeriod = period;
            }
        }
    }
    return ippStsNoErr;
}

IppStatus kv::builtin::ippsCompensateOffset_32f_I(Ipp32f* pSrcDst, int len, Ipp32f* pLastSrc, Ipp32f dstPrev,
                                                  Ipp32f val)
{
    if (pSrcDst == nullptr || pLastSrc == nullptr)
        return ippStsNullPtrErr;
    if (len < 1)
        return ippStsSizeErr;
    // y[n] = x[n] - x[n-1] + val * y[n-1], in place; x[n-1] is the source
    // sample as it was on entry.
    const Ipp32f previousSrc = *pLastSrc;
    std::memcpy(pLastSrc, &pSrcDst[len - 1], sizeof(Ipp32f));
    Ipp32f x = pSrcDst[0];
    Ipp32f y = static_cast<Ipp32f>((static_cast<long double>(dstPrev) * val + x) - previousSrc);
    pSrcDst[0] = y;
    for (int n = 1; n < len; ++n) {
        const Ipp32f xn = pSrcDst[n];
        y = static_cast<Ipp32f>((static_cast<long double>(xn) - x) + static_cast<long double>(y) * val);
        pSrcDst[n] = y;
        x = xn;
    }
    return ippStsNoErr;
}
