// Built-ins that apply one function to every element of a double or complex
// double vector (absolute value, square, root, exponential, logarithm,
// normalisation, power spectrum, magnitude, phase) or clamp the elements
// against a level (thresholds).
//
// Checks: a null vector pointer (-8), then len below 1 (-6), then the
// member's own value (the normalising divisor -10, the complex threshold
// level -19); nothing is written when a check fails. Warnings (3, 7, 8) come
// after every element was written. Elements are independent: the source and
// the destination may be the same vector.
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "primitives/BuiltinSupport.h"
#include "primitives/Builtins.h"
#include "primitives/VectorPath.h"
#include "core/PrimitiveCore.h"

namespace {

using namespace kv::primitives;

constexpr std::uint64_t kPositiveQuietNaNBits = 0x7FF8000000000000ull;

double PositiveQuietNaN() { return std::bit_cast<double>(kPositiveQuietNaNBits); }

std::uint32_t UpperWord(double x) { return static_cast<std::uint32_t>(std::bit_cast<std::uint64_t>(x) >> 32); }

bool SignBit(double x) { return (UpperWord(x) & 0x80000000u) != 0; }

// Exponent all ones and the top fraction bit set.
bool IsQuietNaN(double x) { return (UpperWord(x) & 0x7FF80000u) == 0x7FF80000u; }

// ---- exponential ----
//
// Constants of the classic freely licensed double exponential: ln 2 split so
// that k x kLn2Hi is exact, 1 / ln 2, and the minimax coefficients of the
// rational approximation on [-ln2/2, ln2/2].
const double kLn2Hi = std::bit_cast<double>(0x3FE62E42FEE00000ull);   // 6.93147180369123816490e-01
const double kLn2Lo = std::bit_cast<double>(0x3DEA39EF35793C76ull);   // 1.90821492927058770002e-10
const double kInvLn2 = std::bit_cast<double>(0x3FF71547652B82FEull);  // 1.44269504088896338700e+00
const double kP1 = std::bit_cast<double>(0x3FC555555555553Eull);      // 1.66666666666666019037e-01
const double kP2 = std::bit_cast<double>(0xBF66C16C16BEBD93ull);      // -2.77777777770155933842e-03
const double kP3 = std::bit_cast<double>(0x3F11566AAF25DE2Cull);      // 6.61375632143793436117e-05
const double kP4 = std::bit_cast<double>(0xBEBBBD41C5D26BF1ull);      // -1.65339022054652515390e-06
const double kP5 = std::bit_cast<double>(0x3E66376972BEA4D0ull);      // 4.13813679705723846039e-08

// Below this magnitude (upper word, sign cleared) a negative argument is in
// range; at or above it the result is +0 (never a subnormal).
constexpr std::uint32_t kExpUnderflowWord = 0x4086232Bu;  // 708.39599609375
// At or above this upper word a positive argument overflows to +infinity.
constexpr std::uint32_t kExpOverflowWord = 0x40862E42u;  // 709.7822265625

// The result of an argument outside the evaluated band, or false.
bool ExpSpecial(double x, double& result)
{
    const std::uint32_t magnitude = UpperWord(x) & 0x7FFFFFFFu;
    if (IsQuietNaN(x)) {
        result = SignBit(x) ? DefaultNaN() : PositiveQuietNaN();
    } else if (SignBit(x) && magnitude >= kExpUnderflowWord) {
        result = 0.0;
    } else if (!SignBit(x) && magnitude >= kExpOverflowWord) {
        result = std::numeric_limits<double>::infinity();
    } else {
        return false;
    }
    return true;
}

// x = k ln2 + r with |r| <= ln2 / 2; c is the rational approximation's
// correction term, d = 2 - c its divisor.
struct ExpReduced {
    double hi, lo, r, c, d;
    std::int64_t k;
};

ExpReduced ReduceExp(double x)
{
    ExpReduced e;
    e.k = static_cast<std::int64_t>(std::nearbyint(x * kInvLn2));
    const auto k = static_cast<double>(e.k);
    e.hi = x - k * kLn2Hi;
    e.lo = k * kLn2Lo;
    e.r = e.hi - e.lo;
    const double t = e.r * e.r;
    e.c = e.r - t * (kP1 + t * (kP2 + t * (kP3 + t * (kP4 + t * kP5))));
    e.d = 2.0 - e.c;
    return e;
}

// e^r from its reduction and 1 / d, then k added to the exponent field
// (exact: the band keeps the result normal).
double FinishExp(const ExpReduced& e, double reciprocalD)
{
    const double y = ((e.hi + 1.0) - e.lo) + (e.r * e.c) * reciprocalD;
    const std::uint64_t bits = std::bit_cast<std::uint64_t>(y) + (static_cast<std::uint64_t>(e.k) << 52);
    return std::bit_cast<double>(bits);
}

// Four in-range arguments share one division: q = 1 / (d0 d1 d2 d3), and
// each 1 / di is q times the other three.
void ExpGroup(const double (&x)[4], double (&y)[4])
{
    ExpReduced e[4];
    for (int j = 0; j < 4; ++j)
        e[j] = ReduceExp(x[j]);
    const double d01 = e[0].d * e[1].d, d23 = e[2].d * e[3].d;
    const double q = 1.0 / (d01 * d23);
    y[0] = FinishExp(e[0], q * (e[1].d * d23));
    y[1] = FinishExp(e[1], q * (e[0].d * d23));
    y[2] = FinishExp(e[2], q * (e[3].d * d01));
    y[3] = FinishExp(e[3], q * (e[2].d * d01));
}

// Scans from the last element to the first; out-of-band elements get their
// value at once, in-range ones are evaluated in groups of four in the order
// met, and the one to three left at the end (those of lowest index) take the
// platform exponential. Shorter vectors take the platform exponential
// throughout.
IppStatus Exp(const Ipp64f* pSrc, Ipp64f* pDst, int len)
{
    if (IppStatus s = CheckVectors(len, pSrc, pDst); s != ippStsNoErr)
        return s;
    if (len < 4) {
        for (int i = 0; i < len; ++i)
            pDst[i] = std::exp(pSrc[i]);
        return ippStsNoErr;
    }
    double args[4], results[4];
    int where[4];
    int pending = 0;
    for (int i = len - 1; i >= 0; --i) {
        const double x = pSrc[i];
        if (ExpSpecial(x, pDst[i]))
            continue;
        args[pending] = x;
        where[pending] = i;
        if (++pending == 4) {
            ExpGroup(args, results);
            for (int j = 0; j < 4; ++j)
                pDst[where[j]] = results[j];
            pending = 0;
        }
    }
    for (int j = 0; j < pending; ++j)
        pDst[where[j]] = std::exp(args[j]);
    return ippStsNoErr;
}

// ---- logarithm and square root ----

// Sign bit set: default NaN and "negative"; a positive quiet NaN passes as
// the positive quiet NaN; zero gives -infinity and "zero". The first special
// element met decides the warning.
IppStatus Ln(const Ipp64f* pSrc, Ipp64f* pDst, int len)
{
    if (IppStatus s = CheckVectors(len, pSrc, pDst); s != ippStsNoErr)
        return s;
    IppStatus status = ippStsNoErr;
    for (int i = 0; i < len; ++i) {
        const double x = pSrc[i];
        if (SignBit(x)) {
            pDst[i] = DefaultNaN();
            if (status == ippStsNoErr)
                status = ippStsLnNegArg;
        } else if (IsQuietNaN(x)) {
            pDst[i] = PositiveQuietNaN();
        } else if (x == 0) {
            pDst[i] = -std::numeric_limits<double>::infinity();
            if (status == ippStsNoErr)
                status = ippStsLnZeroArg;
        } else {
            pDst[i] = std::log(x);
        }
    }
    return status;
}

// Threshold relation: 4 selects "greater", every other value "less".
bool Greater(IppCmpOp relOp) { return relOp == ippCmpGreater; }

// Complex threshold. Squared magnitudes are compared in extended precision,
// so that tiny and huge elements are neither rounded to 0 nor overflow.
// inPlace selects the in-place rules for NaN and all-zero elements.
IppStatus ThresholdComplex(const Ipp64fc* pSrc, Ipp64fc* pDst, int len, Ipp64f level, IppCmpOp relOp, bool inPlace)
{
    if (IppStatus s = CheckVectors(len, pSrc, pDst); s != ippStsNoErr)
        return s;
    if (level < 0)
        return ippStsThreshNegLevelErr;
    const long double limit = static_cast<long double>(level) * level;
    const bool greater = Greater(relOp);
    for (int i = 0; i < len; ++i) {
        const Ipp64fc v = pSrc[i];
        const long double re = v.re, im = v.im;
        const long double m = re * re + im * im;
        Ipp64fc out = v;
        if (greater ? (inPlace ? m > limit : !(m <= limit)) : (m < limit && m != 0)) {
            const long double s = std::sqrt(limit / m);
            out = {static_cast<double>(re * s), static_cast<double>(im * s)};
        } else if (!greater && (m == 0 || std::isnan(m))) {
            // All-zero elements take the level; NaN ones do so in place only.
            if (inPlace)
                out.re = level;
            else if (m == 0)
                out = {level, 0.0};
        }
        pDst[i] = out;
    }
    return ippStsNoErr;
}

// Principal square root; the sum of squares is not rescaled.
Ipp64fc ComplexSqrt(Ipp64fc v)
{
    const double a = v.re / 2, b = v.im / 2;
    const double s = std::sqrt(a * a + b * b);
    if (v.re > 0 || std::isnan(v.re)) {
        const double w = std::sqrt(s + a);
        return {w, b / w};
    }
    if (v.re == 0) {
        const double t = std::sqrt(v.im < 0 ? -b : b);
        return {t, v.im < 0 ? -t : t};
    }
    double u = std::sqrt(s - a);
    if (v.im < 0)
        u = -u;
    return {b / u, u};
}

double SquaredMagnitude(Ipp64fc v) { return v.re * v.re + v.im * v.im; }

}  // namespace

namespace kv::builtin {

IppStatus ippsAbs_64f_I(Ipp64f* pSrcDst, int len) { return ippsAbs_64f(pSrcDst, pSrcDst, len); }
IppStatus ippsAbs_64f(const Ipp64f* pSrc, Ipp64f* pDst, int len)
{
    return Map(pSrc, pDst, len, [](double x) { return std::fabs(x); });
}

IppStatus ippsSqr_64f_I(Ipp64f* pSrcDst, int len) { return ippsSqr_64f(pSrcDst, pSrcDst, len); }
IppStatus ippsSqr_64f(const Ipp64f* pSrc, Ipp64f* pDst, int len)
{
    return Map(pSrc, pDst, len, [](double x) { return x * x; });
}

// Not in place: elements not >= 0 (negative or NaN) give the default NaN and
// the warning 3.
IppStatus ippsSqrt_64f(const Ipp64f* pSrc, Ipp64f* pDst, int len)
{
    bool negative = false;
    const IppStatus s = Map(pSrc, pDst, len, [&](double x) {
        if (x >= 0)
            return std::sqrt(x);
        negative = true;
        return DefaultNaN();
    });
    return s == ippStsNoErr && negative ? ippStsSqrtNegArg : s;
}

// In place: zeros (either sign) and NaNs stay as they are; only a negative
// element gives the default NaN and the warning 3.
IppStatus ippsSqrt_64f_I(Ipp64f* pSrcDst, int len)
{
    bool negative = false;
    const IppStatus s = Map(pSrcDst, pSrcDst, len, [&](double x) {
        if (x < 0) {
            negative = true;
            return DefaultNaN();
        }
        return x == 0 ? x : std::sqrt(x);
    });
    return s == ippStsNoErr && negative ? ippStsSqrtNegArg : s;
}

IppStatus ippsExp_64f_I(Ipp64f* pSrcDst, int len) { return Exp(pSrcDst, pSrcDst, len); }
IppStatus ippsExp_64f(const Ipp64f* pSrc, Ipp64f* pDst, int len) { return Exp(pSrc, pDst, len); }

IppStatus ippsLn_64f_I(Ipp64f* pSrcDst, int len) { return Ln(pSrcDst, pSrcDst, len); }
IppStatus ippsLn_64f(const Ipp64f* pSrc, Ipp64f* pDst, int len) { return Ln(pSrc, pDst, len); }

// (x - vSub) times 1 / vDiv; a divisor below the smallest normal double in
// magnitude, or NaN, gives -10.
IppStatus ippsNormalize_64f(const Ipp64f* pSrc, Ipp64f* pDst, int len, Ipp64f vSub, Ipp64f vDiv)
{
    if (IppStatus s = CheckVectors(len, pSrc, pDst); s != ippStsNoErr)
        return s;
    if (!(std::fabs(vDiv) >= std::numeric_limits<double>::min()))
        return ippStsDivByZeroErr;
    const double r = 1.0 / vDiv;
    return Map(pSrc, pDst, len, [=](double x) { return (x - vSub) * r; });
}

IppStatus ippsNormalize_64fc(const Ipp64fc* pSrc, Ipp64fc* pDst, int len, Ipp64fc vSub, Ipp64f vDiv)
{
    if (IppStatus s = CheckVectors(len, pSrc, pDst); s != ippStsNoErr)
        return s;
    if (!(std::fabs(vDiv) >= std::numeric_limits<double>::min()))
        return ippStsDivByZeroErr;
    const double r = 1.0 / vDiv;
    return Map(pSrc, pDst, len, [=](Ipp64fc x) { return Ipp64fc{(x.re - vSub.re) * r, (x.im - vSub.im) * r}; });
}

// Real thresholds compare strictly. A NaN element takes the level in place
// under "greater" and not in place under "less", and is kept otherwise.
IppStatus ippsThreshold_64f_I(Ipp64f* pSrcDst, int len, Ipp64f level, IppCmpOp relOp)
{
    if (Greater(relOp))
        return Map(pSrcDst, pSrcDst, len, [=](double x) { return x <= level ? x : level; });
    return Map(pSrcDst, pSrcDst, len, [=](double x) { return x < level ? level : x; });
}

IppStatus ippsThreshold_64f(const Ipp64f* pSrc, Ipp64f* pDst, int len, Ipp64f level, IppCmpOp relOp)
{
    if (Greater(relOp))
        return Map(pSrc, pDst, len, [=](double x) { return x > level ? level : x; });
    return Map(pSrc, pDst, len, [=](double x) { return x >= level ? x : level; });
}

IppStatus ippsThreshold_64fc_I(Ipp64fc* pSrcDst, int len, Ipp64f level, IppCmpOp relOp)
{
    return ThresholdComplex(pSrcDst, pSrcDst, len, level, relOp, true);
}
IppStatus ippsThreshold_64fc(const Ipp64fc* pSrc, Ipp64fc* pDst, int len, Ipp64f level, IppCmpOp relOp)
{
    return ThresholdComplex(pSrc, pDst, len, level, relOp, false);
}

IppStatus ippsPowerSpectr_64fc(const Ipp64fc* pSrc, Ipp64f* pDst, int len)
{
    return Map(pSrc, pDst, len, [](Ipp64fc v) { return SquaredMagnitude(v); });
}

// The square root of the squared magnitude rounded to double, unscaled: it
// overflows to +infinity and underflows to 0 with the squares.
#if defined(__x86_64__)
namespace {
// Four at a time where the processor has AVX2: the lanes come out as bins
// 0, 2, 1, 3 and are put back in order. The same operations as below.
__attribute__((target("avx2"))) int MagnitudeAvx2(const Ipp64fc* pSrc, Ipp64f* pDst, int len)
{
    int i = 0;
    for (; i + 4 <= len; i += 4) {
        const __m256d a = _mm256_loadu_pd(&pSrc[i].re);
        const __m256d b = _mm256_loadu_pd(&pSrc[i + 2].re);
        const __m256d a2 = _mm256_mul_pd(a, a);
        const __m256d b2 = _mm256_mul_pd(b, b);
        const __m256d sum = _mm256_add_pd(_mm256_unpacklo_pd(a2, b2), _mm256_unpackhi_pd(a2, b2));
        _mm256_storeu_pd(pDst + i, _mm256_permute4x64_pd(_mm256_sqrt_pd(sum), 0xD8));
    }
    return i;
}
}  // namespace
#endif

IppStatus ippsMagnitude_64fc(const Ipp64fc* pSrc, Ipp64f* pDst, int len)
{
    if (IppStatus s = CheckVectors(len, pSrc, pDst); s != ippStsNoErr)
        return s;
    int i = 0;
#if defined(__x86_64__)
    if (kv::primitives::VectorPathHasAvx2())
        i = MagnitudeAvx2(pSrc, pDst, len);
#endif
#if defined(__SSE2__)
    // Two at a time: the same products, the same sum and a correctly rounded
    // square root in each lane, so every bit equals the one-at-a-time loop.
    for (; kv::primitives::VectorPathHasSse2() && i + 2 <= len; i += 2) {
        const __m128d a = _mm_loadu_pd(&pSrc[i].re);
        const __m128d b = _mm_loadu_pd(&pSrc[i + 1].re);
        const __m128d a2 = _mm_mul_pd(a, a);
        const __m128d b2 = _mm_mul_pd(b, b);
        const __m128d sum = _mm_add_pd(_mm_unpacklo_pd(a2, b2), _mm_unpackhi_pd(a2, b2));
        _mm_storeu_pd(pDst + i, _mm_sqrt_pd(sum));
    }
#endif
    for (; i < len; ++i)
        pDst[i] = std::sqrt(SquaredMagnitude(pSrc[i]));
    return ippStsNoErr;
}

IppStatus ippsPhase_64fc(const Ipp64fc* pSrc, Ipp64f* pDst, int len)
{
    return Map(pSrc, pDst, len, [](Ipp64fc v) { return std::atan2(v.im, v.re); });
}

IppStatus ippsSqr_64fc_I(Ipp64fc* pSrcDst, int len) { return ippsSqr_64fc(pSrcDst, pSrcDst, len); }
IppStatus ippsSqr_64fc(const Ipp64fc* pSrc, Ipp64fc* pDst, int len)
{
    return Map(pSrc, pDst, len, [](Ipp64fc v) { return Ipp64fc{(v.re + v.im) * (v.re - v.im), (v.re * v.im) * 2}; });
}

IppStatus ippsSqrt_64fc_I(Ipp64fc* pSrcDst, int len) { return ippsSqrt_64fc(pSrcDst, pSrcDst, len); }
IppStatus ippsSqrt_64fc(const Ipp64fc* pSrc, Ipp64fc* pDst, int len)
{
    return Map(pSrc, pDst, len, [](Ipp64fc v) { return ComplexSqrt(v); });
}

IppStatus ippsThreshold_LT_32s_I(Ipp32s* pSrcDst, int len, Ipp32s level)
{
    return Map(pSrcDst, pSrcDst, len, [=](Ipp32s x) { return x < level ? level : x; });
}
IppStatus ippsThreshold_GT_32s_I(Ipp32s* pSrcDst, int len, Ipp32s level)
{
    return Map(pSrcDst, pSrcDst, len, [=](Ipp32s x) { return x > level ? level : x; });
}

}  // namespace kv::builtin
