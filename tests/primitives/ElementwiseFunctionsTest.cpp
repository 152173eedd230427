// Element-wise function and threshold built-ins.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "primitives/Builtins.h"
#include "tests/primitives/BuiltinTestSupport.h"
#include "tests/primitives/VectorPathSupport.h"

namespace {

using namespace kv::builtin;
using namespace kv::test;

// NaN with the sign bit set. Several functions below treat it as a negative argument.
const double kNegNaN = -kNaN;

// Units in the last place between a double and the exact value.
double UlpError(double got, long double exact)
{
    const double rounded = static_cast<double>(exact);
    const double ulp = std::nextafter(rounded, kInf) - rounded;
    return static_cast<double>(std::fabs(static_cast<long double>(got) - exact) / ulp);
}

// Pointer, then length, then the function's own argument rule: the negative complex threshold
// level is reported only once the pointers and length pass. The inputs must be untouched.
TEST(ElementwiseFunctions, ChecksPointerThenLengthThenOwnValue)
{
    Ipp64f x[1] = {3};
    Ipp64fc c[1] = {{3, 4}};
    EXPECT_EQ(ippsLn_64f_I(nullptr, 0), ippStsNullPtrErr);
    EXPECT_EQ(ippsExp_64f(x, nullptr, 1), ippStsNullPtrErr);
    EXPECT_EQ(ippsMagnitude_64fc(c, x, 0), ippStsSizeErr);
    EXPECT_EQ(ippsNormalize_64f(x, x, 0, 0, 0), ippStsSizeErr);
    EXPECT_EQ(ippsThreshold_64fc_I(nullptr, 1, -1, ippCmpLess), ippStsNullPtrErr);
    EXPECT_EQ(ippsThreshold_64fc(c, c, 0, -1, ippCmpLess), ippStsSizeErr);
    EXPECT_EQ(ippsThreshold_64fc(c, c, 1, -1, ippCmpLess), ippStsThreshNegLevelErr);
    EXPECT_EQ(ippsThreshold_LT_32s_I(nullptr, 0, 1), ippStsNullPtrErr);
    EXPECT_EQ(x[0], 3);
    EXPECT_EQ(c[0].re, 3);
}

struct LnCase {
    std::vector<double> in;
    std::vector<std::uint64_t> outBits;
    IppStatus status;
};

// Every element is written, and the status names the first special element: {8, 0, -1} reports the
// zero argument, while {8, -1, 0} reports the negative one. -0.0 and the negative NaN count as
// negative; a positive NaN with other bits set comes out as kPositiveNaNBits with no error.
TEST(ElementwiseFunctions, LnWritesSpecialValuesAndReportsTheFirstSpecialElement)
{
    const std::uint64_t minusInf = 0xFFF0000000000000ull;
    const LnCase cases[] = {
        {{8, 0, -1}, {Bits(std::log(8.0)), minusInf, kDefaultNaNBits}, ippStsLnZeroArg},
        {{8, -1, 0}, {Bits(std::log(8.0)), kDefaultNaNBits, minusInf}, ippStsLnNegArg},
        {{-0.0}, {kDefaultNaNBits}, ippStsLnNegArg},
        {{-kInf, kNaN}, {kDefaultNaNBits, kPositiveNaNBits}, ippStsLnNegArg},
        {{kNaN}, {kPositiveNaNBits}, ippStsNoErr},
        {{std::bit_cast<double>(0x7FF80000DEADBEEFull)}, {kPositiveNaNBits}, ippStsNoErr},
        {{kNegNaN}, {kDefaultNaNBits}, ippStsLnNegArg},
        {{kInf, 1}, {Bits(kInf), 0}, ippStsNoErr},
    };
    for (const auto& c : cases) {
        std::vector<double> out(c.in.size());
        EXPECT_EQ(ippsLn_64f(c.in.data(), out.data(), static_cast<int>(c.in.size())), c.status);
        for (std::size_t i = 0; i < out.size(); ++i)
            EXPECT_EQ(Bits(out[i]), c.outBits[i]) << c.in[i];
        // In place must give the same bits and the same status as out of place.
        std::vector<double> inPlace = c.in;
        EXPECT_EQ(ippsLn_64f_I(inPlace.data(), static_cast<int>(inPlace.size())), c.status);
        for (std::size_t i = 0; i < out.size(); ++i)
            EXPECT_EQ(Bits(inPlace[i]), c.outBits[i]) << "in place";
    }
}

// Out of place, -4 gives the default NaN, -0.0 keeps its sign, and a NaN alone is reported as a
// negative argument. In place, a NaN passes through with no error, while -1 still gives the
// default NaN and the error.
TEST(ElementwiseFunctions, SqrtNegativeAndNaNRulesDifferInPlace)
{
    const double src[4] = {4, -4, -0.0, kNaN};
    double dst[4];
    EXPECT_EQ(ippsSqrt_64f(src, dst, 3), ippStsSqrtNegArg);
    EXPECT_EQ(dst[0], 2);
    EXPECT_TRUE(IsDefaultNaN(dst[1]));
    EXPECT_EQ(Bits(dst[2]), Bits(-0.0));
    EXPECT_EQ(ippsSqrt_64f(src + 3, dst, 1), ippStsSqrtNegArg);  // a NaN counts as negative here
    EXPECT_TRUE(IsDefaultNaN(dst[0]));

    double v[3] = {kNaN, 4, -0.0};
    EXPECT_EQ(ippsSqrt_64f_I(v, 3), ippStsNoErr);
    EXPECT_TRUE(std::isnan(v[0]));
    EXPECT_EQ(v[1], 2);
    EXPECT_EQ(Bits(v[2]), Bits(-0.0));
    double neg = -1;
    EXPECT_EQ(ippsSqrt_64f_I(&neg, 1), ippStsSqrtNegArg);
    EXPECT_TRUE(IsDefaultNaN(neg));
}

// A three-element vector must match std::exp bit for bit.
TEST(ElementwiseFunctions, ExpShortVectorsUseThePlatformExponential)
{
    double v[3] = {1, 1, 1};
    EXPECT_EQ(ippsExp_64f_I(v, 3), ippStsNoErr);
    for (double y : v)
        EXPECT_EQ(y, std::exp(1.0));
}

// 800 and 710 go to infinity, and so does 709.79, which lies above the log of the largest double.
// -750 and -708.5 give 0: -708.5 would give a subnormal, and it is expected as 0. 709.78 stays
// finite, near 1.7928e308, within one ulp.
TEST(ElementwiseFunctions, ExpGivesBandValuesAndAccurateGroups)
{
    const double src[10] = {800, -800, 710, -750, -708.5, 709.79, 709.78, 1, 2, 3};
    double dst[10];
    EXPECT_EQ(ippsExp_64f(src, dst, 10), ippStsNoErr);
    const double expected[6] = {kInf, 0, kInf, 0, 0, kInf};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(Bits(dst[i]), Bits(expected[i])) << src[i];
    for (int i = 6; i < 10; ++i)
        EXPECT_LT(UlpError(dst[i], std::exp(static_cast<long double>(src[i]))), 1.0);
    EXPECT_NEAR(dst[6], 1.7928e308, 0.0001e308);

    // -inf gives +0, with all bits clear; a positive NaN comes out with the positive NaN bits; a
    // negative NaN gives the default NaN.
    const double specials[4] = {-kInf, kInf, kNaN, kNegNaN};
    double out[4];
    EXPECT_EQ(ippsExp_64f(specials, out, 4), ippStsNoErr);
    EXPECT_EQ(Bits(out[0]), 0u);
    EXPECT_EQ(out[1], kInf);
    EXPECT_EQ(Bits(out[2]), kPositiveNaNBits);
    EXPECT_TRUE(IsDefaultNaN(out[3]));

    // Nine ones: the lowest index is the one left over for the platform routine.
    double nine[9] = {1, 1, 1, 1, 1, 1, 1, 1, 1};
    EXPECT_EQ(ippsExp_64f_I(nine, 9), ippStsNoErr);
    // Index 0 must equal the platform result exactly; the other eight only need to be within one
    // ulp.
    EXPECT_EQ(nine[0], std::exp(1.0));
    for (double y : nine)
        EXPECT_LT(UlpError(y, std::exp(1.0L)), 1.0);
}

TEST(ElementwiseFunctions, ExpStaysWithinOneAndAHalfUlpAcrossTheBand)
{
    // Every third value is drawn from [-2, 2) and the rest from the whole band. Indices 5 and 6
    // are then set to its two edges, and no result may be subnormal or infinite.
    std::mt19937_64 rng(11);
    std::uniform_real_distribution<double> wide(-708.39, 709.78), narrow(-2, 2);
    std::vector<double> x(4003);
    for (std::size_t i = 0; i < x.size(); ++i)
        x[i] = (i % 3 == 0) ? narrow(rng) : wide(rng);
    x[5] = -708.3959;  // nearest the underflow limit: still normal
    x[6] = 709.78222;
    std::vector<double> y(x.size());
    ASSERT_EQ(ippsExp_64f(x.data(), y.data(), static_cast<int>(x.size())), ippStsNoErr);
    double worst = 0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        ASSERT_TRUE(std::isnormal(y[i])) << x[i];
        worst = std::max(worst, UlpError(y[i], std::exp(static_cast<long double>(x[i]))));
    }
    EXPECT_LT(worst, 1.5);
}

// Divisors whose magnitude is below the smallest normal double, about 2.2e-308, are refused, as
// are 0 and NaN; -2.5e-308 passes, so the sign does not matter. dst[1] = (5 - 1) / 2 = 2, and the
// complex case gives ({3, 5} - {1, 3}) / 4 = {0.5, 0.5}.
TEST(ElementwiseFunctions, NormalizeRejectsDivisorsBelowTheSmallestNormal)
{
    const double src[2] = {3, 5};
    double dst[2] = {-1, -1};
    EXPECT_EQ(ippsNormalize_64f(src, dst, 2, 1, 1e-308), ippStsDivByZeroErr);
    EXPECT_EQ(ippsNormalize_64f(src, dst, 2, 1, 0), ippStsDivByZeroErr);
    EXPECT_EQ(ippsNormalize_64f(src, dst, 2, 1, kNaN), ippStsDivByZeroErr);
    EXPECT_EQ(dst[0], -1);
    EXPECT_EQ(ippsNormalize_64f(src, dst, 2, 1, -2.5e-308), ippStsNoErr);
    EXPECT_EQ(ippsNormalize_64f(src, dst, 2, 1, 2), ippStsNoErr);
    EXPECT_EQ(dst[1], 2);
    const Ipp64fc c[1] = {{3, 5}};
    Ipp64fc cd[1];
    EXPECT_EQ(ippsNormalize_64fc(c, cd, 1, {1, 3}, 4), ippStsNoErr);
    EXPECT_EQ(cd[0].re, 0.5);
    EXPECT_EQ(cd[0].im, 0.5);
}

TEST(ElementwiseFunctions, RealThresholdRelationsAndNaNRules)
{
    struct Case {
        int relOp;
        bool inPlace;
        std::vector<double> expected;
    };
    const std::vector<double> src = {0.5, 1, 2, kNaN};
    // The relations are raw integers cast to IppCmpOp. Each row pins the output bits, including
    // whether the NaN element is replaced by the level 1, which differs between the in-place and
    // out-of-place calls for the same relation.
    const Case cases[] = {
        {4, false, {0.5, 1, 1, kNaN}}, {4, true, {0.5, 1, 1, 1}}, {0, false, {1, 1, 2, 1}},
        {0, true, {1, 1, 2, kNaN}},    {7, false, {1, 1, 2, 1}},  {3, true, {1, 1, 2, kNaN}},
    };
    for (const auto& c : cases) {
        std::vector<double> out = src;
        const auto op = static_cast<IppCmpOp>(c.relOp);
        EXPECT_EQ(c.inPlace ? ippsThreshold_64f_I(out.data(), 4, 1.0, op)
                            : ippsThreshold_64f(src.data(), out.data(), 4, 1.0, op),
                  ippStsNoErr);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(Bits(out[i]), Bits(c.expected[i])) << c.relOp << " " << c.inPlace << " " << i;
    }
}

TEST(ElementwiseFunctions, ComplexThresholdScalesMagnitudes)
{
    struct Case {
        IppCmpOp relOp;
        bool inPlace;
        Ipp64fc in, out;
    };
    // A magnitude that passes the relation is scaled to the level 2 with its direction kept: {3,
    // 4} of magnitude 5 becomes {1.2, 1.6}, and 0 becomes {2, 0} with the zero's sign kept.
    // {1e-200, 1e-200} must come out as sqrt(2) for each part, so the magnitude is found without
    // squaring to zero.
    const Case cases[] = {
        {ippCmpLess, false, {0, 0}, {2, 0}},
        {ippCmpLess, false, {1, 0}, {2, 0}},
        {ippCmpLess, false, {3, 4}, {3, 4}},
        {ippCmpLess, false, {0, 2}, {0, 2}},  // equal magnitude: unchanged
        {ippCmpLess, true, {0, -0.0}, {2, -0.0}},
        {ippCmpLess, true, {1e-200, 1e-200}, {std::sqrt(2.0), std::sqrt(2.0)}},  // no underflow to zero
        {ippCmpGreater, false, {3, 4}, {1.2, 1.6}},
        {ippCmpGreater, true, {3, 4}, {1.2, 1.6}},
        {ippCmpGreater, false, {1, 1}, {1, 1}},
        {ippCmpLess, false, {kNaN, 1}, {kNaN, 1}},
        {ippCmpLess, true, {kNaN, 1}, {2, 1}},
        {ippCmpGreater, true, {kNaN, 1}, {kNaN, 1}},
    };
    for (const auto& c : cases) {
        Ipp64fc v = c.in;
        EXPECT_EQ(c.inPlace ? ippsThreshold_64fc_I(&v, 1, 2, c.relOp) : ippsThreshold_64fc(&c.in, &v, 1, 2, c.relOp),
                  ippStsNoErr);
        EXPECT_EQ(Bits(v.re), Bits(c.out.re)) << c.in.re << "," << c.in.im << " op " << c.relOp << " " << c.inPlace;
        EXPECT_EQ(Bits(v.im), Bits(c.out.im)) << c.in.re << "," << c.in.im << " op " << c.relOp << " " << c.inPlace;
    }
    // Out of place, Greater on a NaN real part gives NaN in both parts.
    Ipp64fc nan = {kNaN, 1}, out;
    EXPECT_EQ(ippsThreshold_64fc(&nan, &out, 1, 2, ippCmpGreater), ippStsNoErr);
    EXPECT_TRUE(std::isnan(out.re) && std::isnan(out.im));
}

// The vector lanes (two and four bins a step, and the tail) give the bits
// of the one-at-a-time formula, for every length and bin position.
// Every branch (AVX2, SSE2, one at a time) on every path this CPU has.
using MagnitudePaths = VectorPathTest;

TEST_P(MagnitudePaths, LanesMatchTheScalarFormula)
{
    // The special values sit at indices 5 to 8, so as len grows from 1 to 19 they land in
    // different lane and tail positions.
    std::mt19937_64 gen(7);
    std::uniform_real_distribution<double> value(-1e3, 1e3);
    std::vector<Ipp64fc> src(19);
    for (auto& v : src)
        v = {value(gen), value(gen)};
    src[5] = {1e200, 1e200};
    src[6] = {1e-170, -1e-170};
    src[7] = {kNaN, 1};
    src[8] = {-kInf, 0};
    for (int len = 1; len <= 19; ++len) {
        std::vector<double> d(static_cast<std::size_t>(len) + 1, -1.0);
        ASSERT_EQ(ippsMagnitude_64fc(src.data(), d.data(), len), ippStsNoErr);
        for (int i = 0; i < len; ++i) {
            const Ipp64fc v = src[static_cast<std::size_t>(i)];
            // The reference is the unscaled formula, so 1e200 must overflow to infinity and 1e-170
            // must give 0, exactly as in the naive sum.
            EXPECT_EQ(Bits(d[static_cast<std::size_t>(i)]), Bits(std::sqrt(v.re * v.re + v.im * v.im)))
                << "len " << len << " bin " << i;
        }
        // The slot after len must stay -1, so no lane writes past the end.
        EXPECT_EQ(d[static_cast<std::size_t>(len)], -1.0) << "len " << len;
    }
}

KV_INSTANTIATE_ON_EVERY_VECTOR_PATH(MagnitudePaths);

// Magnitude uses no scaling here, unlike the complex threshold: {1e200, 0} gives infinity and
// {1e-170, 0} gives 0. (1 + 2i)^2 = -3 + 4i.
TEST(ElementwiseFunctions, ComplexMagnitudePhaseSquareAndRoot)
{
    const Ipp64fc src[3] = {{3, 4}, {1e200, 0}, {1e-170, 0}};
    double d[3];
    EXPECT_EQ(ippsMagnitude_64fc(src, d, 3), ippStsNoErr);
    EXPECT_EQ(d[0], 5);
    EXPECT_EQ(d[1], kInf);
    EXPECT_EQ(d[2], 0);
    EXPECT_EQ(ippsPowerSpectr_64fc(src, d, 1), ippStsNoErr);
    EXPECT_EQ(d[0], 25);
    EXPECT_EQ(ippsPhase_64fc(src, d, 1), ippStsNoErr);
    EXPECT_EQ(d[0], std::atan2(4.0, 3.0));

    Ipp64fc sq[1] = {{1, 2}};
    EXPECT_EQ(ippsSqr_64fc_I(sq, 1), ippStsNoErr);
    EXPECT_EQ(sq[0].re, -3);
    EXPECT_EQ(sq[0].im, 4);

    struct Case {
        Ipp64fc in, out;
    };
    const double r2 = std::sqrt(2.0);
    const Case roots[] = {
        {{-4, 0}, {0, 2}},   {{-4, -0.0}, {-0.0, 2}}, {{0, -4}, {r2, -r2}}, {{0, 4}, {r2, r2}},
        {{-3, -4}, {1, -2}}, {{3, 4}, {2, 1}},        {{4, 0}, {2, 0}},
    };
    // Each root is pinned bit for bit, signed zeros included, and the in-place result must match
    // the out-of-place one.
    for (const auto& c : roots) {
        Ipp64fc out, inPlace = c.in;
        EXPECT_EQ(ippsSqrt_64fc(&c.in, &out, 1), ippStsNoErr);
        EXPECT_EQ(ippsSqrt_64fc_I(&inPlace, 1), ippStsNoErr);
        EXPECT_EQ(Bits(out.re), Bits(c.out.re)) << c.in.re << "," << c.in.im;
        EXPECT_EQ(Bits(out.im), Bits(c.out.im)) << c.in.re << "," << c.in.im;
        EXPECT_EQ(Bits(inPlace.re), Bits(out.re));
        EXPECT_EQ(Bits(inPlace.im), Bits(out.im));
    }
}

// Abs clears only the sign bit: -0.0 becomes +0 and the negative NaN becomes the positive NaN
// bits. Threshold_LT raises -7 to -5; Threshold_GT then lowers 3 to -5, leaving all three at -5.
TEST(ElementwiseFunctions, AbsClearsTheSignBitAndIntegerThresholdsClamp)
{
    double v[3] = {-0.0, -2, kNegNaN};
    EXPECT_EQ(ippsAbs_64f_I(v, 3), ippStsNoErr);
    EXPECT_EQ(Bits(v[0]), 0u);
    EXPECT_EQ(v[1], 2);
    EXPECT_EQ(Bits(v[2]), kPositiveNaNBits);
    EXPECT_EQ(ippsSqr_64f_I(v + 1, 1), ippStsNoErr);
    EXPECT_EQ(v[1], 4);

    Ipp32s s[3] = {-7, -5, 3};
    EXPECT_EQ(ippsThreshold_LT_32s_I(s, 3, -5), ippStsNoErr);
    EXPECT_EQ(std::vector<Ipp32s>(s, s + 3), (std::vector<Ipp32s>{-5, -5, 3}));
    EXPECT_EQ(ippsThreshold_GT_32s_I(s, 3, -5), ippStsNoErr);
    EXPECT_EQ(std::vector<Ipp32s>(s, s + 3), (std::vector<Ipp32s>{-5, -5, -5}));
}

}  // namespace
