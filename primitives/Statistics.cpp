// Built-ins that reduce one or two vectors to a single value: norms, mean,
// standard deviation, extremes, sum and dot products.
//
// Checks: every input and result pointer (-8; the index pointer of MinIndx
// and MaxIndx is not among them), then len below 1 (-6; below 2 for the
// standard deviation); nothing is written on an error. Sums are carried in
// extended precision and rounded once, when stored; the order of the partial
// sums below fixes the last bits of the results.
#include <algorithm>
#include <cmath>

#include "primitives/BuiltinSupport.h"
#include "primitives/Builtins.h"

namespace {

using namespace kv::primitives;

using Extended = long double;

// Whole blocks of four: elements 0 and 2 into the first running sum, 1 and 3
// into the second, one by one. Returns where the remaining elements start.
template <class T>
int SumBlocksOfFour(const T* x, int len, Extended& first, Extended& second)
{
    const int blocked = len - len % 4;
    for (int i = 0; i < blocked; i += 4) {
        first += x[i];
        second += x[i + 1];
        first += x[i + 2];
        second += x[i + 3];
    }
    return blocked;
}

// The remaining elements join the first sum before the two are added.
Extended Total(const Ipp64f* x, int len)
{
    Extended first = 0, second = 0;
    for (int i = SumBlocksOfFour(x, len, first, second); i < len; ++i)
        first += x[i];
    return first + second;
}

// Adds f(pSrc1[i], pSrc2[i]) in index order and stores finish(sum).
template <class F, class Finish>
IppStatus SumOfDifferences(const Ipp64f* pSrc1, const Ipp64f* pSrc2, int len, Ipp64f* pNorm, F f, Finish finish)
{
    if (IppStatus s = CheckVectors(len, pSrc1, pSrc2, pNorm); s != ippStsNoErr)
        return s;
    Extended sum = 0;
    for (int i = 0; i < len; ++i)
        sum += f(static_cast<Extended>(pSrc1[i]) - pSrc2[i]);
    *pNorm = static_cast<double>(finish(sum));
    return ippStsNoErr;
}

// The current extreme starts at element 0; takes(x, current) decides whether
// an element replaces it. pIndx may be null.
template <class Takes>
IppStatus Extreme(const Ipp64f* pSrc, int len, Ipp64f* pValue, int* pIndx, Takes takes)
{
    if (IppStatus s = CheckVectors(len, pSrc, pValue); s != ippStsNoErr)
        return s;
    double value = pSrc[0];
    int index = 0;
    for (int i = 1; i < len; ++i) {
        if (takes(pSrc[i], value)) {
            value = pSrc[i];
            index = i;
        }
    }
    *pValue = value;
    if (pIndx != nullptr)
        *pIndx = index;
    return ippStsNoErr;
}

// Max takes only a strictly greater element, so NaNs are passed over (a NaN
// at index 0 stays). Min takes a strictly smaller element or any comparison
// with a NaN, so a NaN is kept only when it is the last element.
bool TakesMax(double x, double current) { return x > current; }
bool TakesMin(double x, double current) { return !(x >= current); }

}  // namespace

namespace kv::builtin {

IppStatus ippsNorm_L2_64fc64f(const Ipp64fc* pSrc, int len, Ipp64f* pNorm)
{
    if (IppStatus s = CheckVectors(len, pSrc, pNorm); s != ippStsNoErr)
        return s;
    Extended even = 0, odd = 0;
    for (int i = 0; i < len; ++i) {
        const Extended re = pSrc[i].re, im = pSrc[i].im;
        (i % 2 == 0 ? even : odd) += re * re + im * im;
    }
    *pNorm = static_cast<double>(std::sqrt(even + odd));
    return ippStsNoErr;
}

IppStatus ippsNormDiff_L1_64f(const Ipp64f* pSrc1, const Ipp64f* pSrc2, int len, Ipp64f* pNorm)
{
    return SumOfDifferences(
        pSrc1, pSrc2, len, pNorm, [](Extended d) { return std::fabs(d); }, [](Extended sum) { return sum; });
}

IppStatus ippsNormDiff_L2_64f(const Ipp64f* pSrc1, const Ipp64f* pSrc2, int len, Ipp64f* pNorm)
{
    return SumOfDifferences(
        pSrc1, pSrc2, len, pNorm, [](Extended d) { return d * d; }, [](Extended sum) { return std::sqrt(sum); });
}

// Starts from 0 and takes |d| only when strictly greater: NaN differences
// are passed over and the result is never negative.
IppStatus ippsNormDiff_Inf_64f(const Ipp64f* pSrc1, const Ipp64f* pSrc2, int len, Ipp64f* pNorm)
{
    if (IppStatus s = CheckVectors(len, pSrc1, pSrc2, pNorm); s != ippStsNoErr)
        return s;
    Extended largest = 0;
    for (int i = 0; i < len; ++i) {
        const Extended d = std::fabs(static_cast<Extended>(pSrc1[i]) - pSrc2[i]);
        if (d > largest)
            largest = d;
    }
    *pNorm = static_cast<double>(largest);
    return ippStsNoErr;
}

IppStatus ippsSum_64f(const Ipp64f* pSrc, int len, Ipp64f* pSum)
{
    if (IppStatus s = CheckVectors(len, pSrc, pSum); s != ippStsNoErr)
        return s;
    *pSum = static_cast<double>(Total(pSrc, len));
    return ippStsNoErr;
}

IppStatus ippsMean_64f(const Ipp64f* pSrc, int len, Ipp64f* pMean)
{
    if (IppStatus s = CheckVectors(len, pSrc, pMean); s != ippStsNoErr)
        return s;
    *pMean = static_cast<double>(Total(pSrc, len) / len);
    return ippStsNoErr;
}

// The two block sums are combined before the remaining elements are added;
// the hint is ignored.
IppStatus ippsMean_32f(const Ipp32f* pSrc, int len, Ipp32f* pMean, IppHintAlgorithm /*hint*/)
{
    if (IppStatus s = CheckVectors(len, pSrc, pMean); s != ippStsNoErr)
        return s;
    Extended first = 0, second = 0;
    int i = SumBlocksOfFour(pSrc, len, first, second);
    Extended total = first + second;
    for (; i < len; ++i)
        total += pSrc[i];
    *pMean = static_cast<float>(total / len);
    return ippStsNoErr;
}

// One pass: S and Q (sum of squares) in two partial sums each, then
// sqrt((len Q - S^2) / (len (len - 1))), or 0 when the numerator is not
// positive. Loses precision when the mean is large against the spread.
IppStatus ippsStdDev_64f(const Ipp64f* pSrc, int len, Ipp64f* pStdDev)
{
    if (IppStatus s = CheckVectorsAtLeast(2, len, pSrc, pStdDev); s != ippStsNoErr)
        return s;
    Extended s1 = 0, s2 = 0, q1 = 0, q2 = 0;
    const int blocked = len - len % 4;
    for (int i = 0; i < blocked; i += 4) {
        const Extended x0 = pSrc[i], x1 = pSrc[i + 1], x2 = pSrc[i + 2], x3 = pSrc[i + 3];
        s1 += x0;
        s2 += x1;
        s1 += x2;
        s2 += x3;
        q1 += x0 * x0 + x2 * x2;
        q2 += x1 * x1 + x3 * x3;
    }
    for (int i = blocked; i < len; ++i) {
        const Extended x = pSrc[i];
        s1 += x;
        q1 += x * x;
    }
    const Extended sum = s2 + s1, squares = q2 + q1;
    const Extended n = static_cast<Extended>(len);
    const Extended numerator = n * squares - sum * sum;
    *pStdDev = numerator > 0 ? static_cast<double>(std::sqrt(numerator / (n * (n - 1)))) : 0.0;
    return ippStsNoErr;
}

IppStatus ippsMax_64f(const Ipp64f* pSrc, int len, Ipp64f* pMax) { return Extreme(pSrc, len, pMax, nullptr, TakesMax); }
IppStatus ippsMin_64f(const Ipp64f* pSrc, int len, Ipp64f* pMin) { return Extreme(pSrc, len, pMin, nullptr, TakesMin); }
IppStatus ippsMaxIndx_64f(const Ipp64f* pSrc, int len, Ipp64f* pMax, int* pIndx)
{
    return Extreme(pSrc, len, pMax, pIndx, TakesMax);
}
IppStatus ippsMinIndx_64f(const Ipp64f* pSrc, int len, Ipp64f* pMin, int* pIndx)
{
    return Extreme(pSrc, len, pMin, pIndx, TakesMin);
}

IppStatus ippsDotProd_64f(const Ipp64f* pSrc1, const Ipp64f* pSrc2, int len, Ipp64f* pDp)
{
    if (IppStatus s = CheckVectors(len, pSrc1, pSrc2, pDp); s != ippStsNoErr)
        return s;
    Extended sum = 0;
    for (int i = 0; i < len; ++i)
        sum += static_cast<Extended>(pSrc1[i]) * pSrc2[i];
    *pDp = static_cast<double>(sum);
    return ippStsNoErr;
}

// Sum of x y without conjugation.
IppStatus ippsDotProd_64fc(const Ipp64fc* pSrc1, const Ipp64fc* pSrc2, int len, Ipp64fc* pDp)
{
    if (IppStatus s = CheckVectors(len, pSrc1, pSrc2, pDp); s != ippStsNoErr)
        return s;
    Extended re = 0, im = 0;
    for (int i = 0; i < len; ++i) {
        const Extended a = pSrc1[i].re, b = pSrc1[i].im, c = pSrc2[i].re, d = pSrc2[i].im;
        re += a * c - b * d;
        im += a * d + b * c;
    }
    *pDp = {static_cast<double>(re), static_cast<double>(im)};
    return ippStsNoErr;
}

// The exact 62-bit products summed in extended precision, times
// 2^(-scaleFactor) with the factor limited to [-31, 93], saturated, then
// rounded to nearest with ties to even.
IppStatus ippsDotProd_32s_Sfs(const Ipp32s* pSrc1, const Ipp32s* pSrc2, int len, Ipp32s* pDp, int scaleFactor)
{
    if (IppStatus s = CheckVectors(len, pSrc1, pSrc2, pDp); s != ippStsNoErr)
        return s;
    Extended sum = 0;
    for (int i = 0; i < len; ++i)
        sum += static_cast<Extended>(std::int64_t{pSrc1[i]} * pSrc2[i]);
    const Extended multiplier = std::ldexp(Extended{1}, -std::clamp(scaleFactor, -31, 93));
    *pDp = RoundSaturateInt32(sum * multiplier, true);
    return ippStsNoErr;
}

}  // namespace kv::builtin
