// Single-precision and 16-bit vector primitives of the audio table, and the
// single-channel image conversions between 32f and 16s or 8s pixels.
//
// Vectors: pointer and element count. Image regions: first pixel, row step in
// bytes, width and height in pixels; row r starts r * step bytes after the
// first pixel. Steps are not checked against the row width.
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "primitives/BuiltinSupport.h"
#include "primitives/Builtins.h"
#include "core/PrimitiveCore.h"
#include "primitives/SaturateRound.h"

namespace {

using kv::primitives::CheckVectors;
using kv::primitives::Saturate;
using kv::primitives::SaturateFromFloat;

// The constant 1.0 copies, 0.0 of either sign zero-fills; a NaN constant
// compares equal to 1.0 and copies as well. Source and destination may be
// the same vector.
IppStatus MultiplyFloatVectorByConstant(const Ipp32f* pSrc, Ipp32f val, Ipp32f* pDst, int len)
{
    if (val == 1.0f || std::isnan(val)) {
        if (pSrc == pDst)
            return ippStsNoErr;
        return CopyInt32Vector(reinterpret_cast<const Ipp32s*>(pSrc), reinterpret_cast<Ipp32s*>(pDst), len);
    }
    if (val == 0.0f)
        return ZeroInt32Vector(reinterpret_cast<Ipp32s*>(pDst), len);
    for (int i = 0; i < len; ++i)
        pDst[i] = pSrc[i] * val;
    return ippStsNoErr;
}

// Not in place: pDst = pSrc times the single-precision reciprocal of val, so
// the results are products with the rounded reciprocal, not true quotients.
// A zero or NaN divisor gives -10.
IppStatus DivideFloatVectorByConstant(const Ipp32f* pSrc, Ipp32f val, Ipp32f* pDst, int len)
{
    if (const IppStatus st = CheckVectors(len, pSrc, pDst); st != ippStsNoErr)
        return st;
    if (val == 0.0f || std::isnan(val))
        return ippStsDivByZeroErr;
    return MultiplyFloatVectorByConstant(pSrc, 1.0f / val, pDst, len);
}

// Row-by-row conversion of a single-channel region; row offsets are formed
// in pointer-sized arithmetic.
template <typename Src, typename Dst, typename Convert>
IppStatus ConvertRegion(const Src* pSrc, int srcStep, Dst* pDst, int dstStep, IppiSize roi, Convert convert)
{
    if (pSrc == nullptr || pDst == nullptr)
        return ippStsNullPtrErr;
    if (roi.width < 1 || roi.height < 1)
        return ippStsSizeErr;
    if (srcStep < 1 || dstStep < 1)
        return ippStsStepErr;
    const auto* srcBytes = reinterpret_cast<const unsigned char*>(pSrc);
    auto* dstBytes = reinterpret_cast<unsigned char*>(pDst);
    for (int y = 0; y < roi.height; ++y) {
        const auto* s = reinterpret_cast<const Src*>(srcBytes + static_cast<std::ptrdiff_t>(y) * srcStep);
        auto* d = reinterpret_cast<Dst*>(dstBytes + static_cast<std::ptrdiff_t>(y) * dstStep);
        for (int x = 0; x < roi.width; ++x)
            d[x] = convert(s[x]);
    }
    return ippStsNoErr;
}

template <typename Dst>
IppStatus ConvertFromFloat(const Ipp32f* pSrc, int srcStep, Dst* pDst, int dstStep, IppiSize roi,
                           IppRoundMode roundMode)
{
    const bool roundNear = roundMode == ippRndNear;
    return ConvertRegion(pSrc, srcStep, pDst, dstStep, roi,
                         [roundNear](Ipp32f v) { return SaturateFromFloat<Dst>(v, roundNear); });
}

template <typename Src>
IppStatus ConvertToFloat(const Src* pSrc, int srcStep, Ipp32f* pDst, int dstStep, IppiSize roi)
{
    return ConvertRegion(pSrc, srcStep, pDst, dstStep, roi, [](Src v) { return static_cast<Ipp32f>(v); });
}

}  // namespace

IppStatus kv::builtin::ippsAdd_16s_I(const Ipp16s* pSrc, Ipp16s* pSrcDst, int len)
{
    if (const IppStatus st = CheckVectors(len, pSrc, pSrcDst); st != ippStsNoErr)
        return st;
    for (int i = 0; i < len; ++i)
        pSrcDst[i] = Saturate<Ipp16s>(int64_t{pSrcDst[i]} + pSrc[i]);
    return ippStsNoErr;
}

IppStatus kv::builtin::ippsThreshold_LTValGTVal_16s_I(Ipp16s* pSrcDst, int len, Ipp16s thresholdLT, Ipp16s valueLT,
                                                      Ipp16s thresholdGT, Ipp16s valueGT)
{
    if (const IppStatus st = CheckVectors(len, pSrcDst); st != ippStsNoErr)
        return st;
    if (thresholdGT < thresholdLT)
        return ippStsThresholdErr;
    for (int i = 0; i < len; ++i) {
        if (pSrcDst[i] < thresholdLT)
            pSrcDst[i] = valueLT;
        else if (pSrcDst[i] > thresholdGT)
            pSrcDst[i] = valueGT;
    }
    return ippStsNoErr;
}

IppStatus kv::builtin::ippsSub_32f_I(const Ipp32f* pSrc, Ipp32f* pSrcDst, int len)
{
    if (const IppStatus st = CheckVectors(len, pSrc, pSrcDst); st != ippStsNoErr)
        return st;
    for (int i = 0; i < len; ++i)
        pSrcDst[i] = pSrcDst[i] - pSrc[i];
    return ippStsNoErr;
}

IppStatus kv::builtin::ippsSum_32f(const Ipp32f* pSrc, int len, Ipp32f* pSum, IppHintAlgorithm /*hint*/)
{
    if (const IppStatus st = CheckVectors(len, pSrc, pSum); st != ippStsNoErr)
        return st;
    // Two running sums over blocks of four: elements 0 and 2 to the first,
    // 1 and 3 to the second; then the tail element by element.
    long double even = 0, odd = 0;
    const int blocked = len - len % 4;
    for (int i = 0; i < blocked; i += 4) {
        even += pSrc[i];
        odd += pSrc[i + 1];
        even += pSrc[i + 2];
        odd += pSrc[i + 3];
    }
    long double total = even + odd;
    for (int i = blocked; i < len; ++i)
        total += pSrc[i];
    *pSum = static_cast<Ipp32f>(total);
    return ippStsNoErr;
}

IppStatus kv::builtin::ippsSqr_32f_I(Ipp32f* pSrcDst, int len)
{
    if (const IppStatus st = CheckVectors(len, pSrcDst); st != ippStsNoErr)
        return st;
    for (int i = 0; i < len; ++i)
        pSrcDst[i] = pSrcDst[i] * pSrcDst[i];
    return ippStsNoErr;
}

IppStatus kv::builtin::ippsMulC_32f(const Ipp32f* pSrc, Ipp32f val, Ipp32f* pDst, int len)
{
    if (const IppStatus st = CheckVectors(len, pSrc, pDst); st != ippStsNoErr)
        return st;
    return MultiplyFloatVectorByConstant(pSrc, val, pDst, len);
}

IppStatus kv::builtin::ippsMulC_32f_I(Ipp32f val, Ipp32f* pSrcDst, int len)
{
    if (const IppStatus st = CheckVectors(len, pSrcDst); st != ippStsNoErr)
        return st;
    return MultiplyFloatVectorByConstant(pSrcDst, val, pSrcDst, len);
}

IppStatus kv::builtin::ippsDivC_32f_I(Ipp32f val, Ipp32f* pSrcDst, int len)
{
    return DivideFloatVectorByConstant(pSrcDst, val, pSrcDst, len);
}

IppStatus kv::builtin::ippiConvert_16s32f_C1R(const Ipp16s* pSrc, int srcStep, Ipp32f* pDst, int dstStep,
                                              IppiSize roiSize)
{
    return ConvertToFloat(pSrc, srcStep, pDst, dstStep, roiSize);
}

IppStatus kv::builtin::ippiConvert_8s32f_C1R(const Ipp8s* pSrc, int srcStep, Ipp32f* pDst, int dstStep,
                                             IppiSize roiSize)
{
    return ConvertToFloat(pSrc, srcStep, pDst, dstStep, roiSize);
}

IppStatus kv::builtin::ippiConvert_32f16s_C1R(const Ipp32f* pSrc, int srcStep, Ipp16s* pDst, int dstStep,
                                              IppiSize roiSize, IppRoundMode roundMode)
{
    return ConvertFromFloat(pSrc, srcStep, pDst, dstStep, roiSize, roundMode);
}

IppStatus kv::builtin::ippiConvert_32f8s_C1R(const Ipp32f* pSrc, int srcStep, Ipp8s* pDst, int dstStep,
                                             IppiSize roiSize, IppRoundMode roundMode)
{
    return ConvertFromFloat(pSrc, srcStep, pDst, dstStep, roiSize, roundMode);
}
