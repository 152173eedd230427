// Statistics, norm and dot-product built-ins.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "primitives/Builtins.h"
#include "tests/primitives/BuiltinTestSupport.h"

namespace {

using namespace kv::builtin;
using namespace kv::test;

// Status order: a null pointer is reported before a bad length, even at length 0, and a failing
// call writes neither out nor index.
TEST(Statistics, ChecksPointersThenLength)
{
    const double x[2] = {1, 2};
    double out = 42;
    int index = 7;
    EXPECT_EQ(ippsMean_64f(nullptr, 0, &out), ippStsNullPtrErr);
    EXPECT_EQ(ippsMean_64f(x, 2, nullptr), ippStsNullPtrErr);
    EXPECT_EQ(ippsNormDiff_L2_64f(x, nullptr, 2, &out), ippStsNullPtrErr);
    EXPECT_EQ(ippsSum_64f(x, 0, &out), ippStsSizeErr);
    // StdDev needs at least two elements, so length 1 is a size error; with a null source the
    // pointer error comes first.
    EXPECT_EQ(ippsStdDev_64f(x, 1, &out), ippStsSizeErr);
    EXPECT_EQ(ippsStdDev_64f(nullptr, 1, &out), ippStsNullPtrErr);
    EXPECT_EQ(ippsMaxIndx_64f(x, 0, &out, &index), ippStsSizeErr);
    EXPECT_EQ(ippsMinIndx_64f(x, 2, nullptr, &index), ippStsNullPtrErr);
    EXPECT_EQ(out, 42);
    EXPECT_EQ(index, 7);
    // Without an index pointer MinIndx is Min.
    EXPECT_EQ(ippsMinIndx_64f(x, 2, &out, nullptr), ippStsNoErr);
    EXPECT_EQ(out, 1);
    EXPECT_EQ(ippsMaxIndx_64f(nullptr, 2, &out, nullptr), ippStsNullPtrErr);
}

struct ExtremeCase {
    std::vector<double> x;
    double min;
    int minIndex;
    double max;
    int maxIndex;
};

TEST(Statistics, ExtremesKeepFirstOccurrencesAndFollowTheNaNRules)
{
    // Rows are {input, min, its index, max, its index}; ties keep the first index, as {3, 1, 1, 2}
    // gives 1. The NaN rows fix results a plain comparison would not give: {3, NaN, 5, 4, 6} has
    // min 4 at index 3. The zeros of {-0.0, 0.0} compare equal, so both extremes are the -0 at
    // index 0.
    const ExtremeCase cases[] = {
        {{3, 1, 1, 2}, 1, 1, 3, 0},    {{3, kNaN, 5, 4, 6}, 4, 3, 6, 4}, {{kNaN, 2, 1, 3}, 1, 2, kNaN, 0},
        {{1, 2, kNaN}, kNaN, 2, 2, 1}, {{kNaN}, kNaN, 0, kNaN, 0},       {{-0.0, 0.0}, -0.0, 0, -0.0, 0},
    };
    for (const auto& c : cases) {
        const int len = static_cast<int>(c.x.size());
        double v;
        int i;
        EXPECT_EQ(ippsMinIndx_64f(c.x.data(), len, &v, &i), ippStsNoErr);
        // Compared through Bits rather than ==, since an expected NaN could never be equal under
        // ==.
        EXPECT_EQ(Bits(v), Bits(c.min));
        EXPECT_EQ(i, c.minIndex);
        EXPECT_EQ(ippsMin_64f(c.x.data(), len, &v), ippStsNoErr);
        EXPECT_EQ(Bits(v), Bits(c.min));
        EXPECT_EQ(ippsMaxIndx_64f(c.x.data(), len, &v, &i), ippStsNoErr);
        EXPECT_EQ(Bits(v), Bits(c.max));
        EXPECT_EQ(i, c.maxIndex);
        EXPECT_EQ(ippsMax_64f(c.x.data(), len, &v), ippStsNoErr);
        EXPECT_EQ(Bits(v), Bits(c.max));
    }
}

TEST(Statistics, StdDevUsesTheOnePassFormula)
{
    struct Case {
        std::vector<double> x;
        double expected;
    };
    // The divisor is n - 1: for {1, 2, 3, 4} the sum of squares 30 less 4 x 2.5^2 leaves 5, over 3
    // is 5/3, whose root is 1.2909944487358056.
    const Case cases[] = {
        {{1, 2, 3, 4}, 1.2909944487358056}, {{2, 2, 2}, 0},
        {{1e10, 1e10 + 1, 1e10 + 2}, 0},  // the one-pass formula cancels
        {{1, 3}, std::sqrt(2.0)},           {{1, 2, 3, 4, 5, 6}, std::sqrt(3.5)},
    };
    for (const auto& c : cases) {
        double out = -1;
        EXPECT_EQ(ippsStdDev_64f(c.x.data(), static_cast<int>(c.x.size()), &out), ippStsNoErr);
        EXPECT_EQ(out, c.expected) << c.x.size();
    }
}

// The partial sums' order shows in the last bits: a sum whose terms cancel
// only within the fixed pairing.
TEST(Statistics, SumsFollowTheirFixedPartialSums)
{
    // At 2^64 doubles are 4096 apart, so adding 1 to big is lost entirely.
    const double big = 0x1p64, x[5] = {big, 1, -big, 1, 0.5};
    double sum, mean;
    EXPECT_EQ(ippsSum_64f(x, 5, &sum), ippStsNoErr);
    EXPECT_EQ(sum, 2.5);  // (big - big + 0.5) + (1 + 1); in index order the first 1 is lost
    EXPECT_EQ(ippsMean_64f(x, 5, &mean), ippStsNoErr);
    EXPECT_EQ(mean, 0.5);

    const float f[5] = {1, 2, 3, 4, 5};
    float fm;
    EXPECT_EQ(ippsMean_32f(f, 5, &fm, ippAlgHintNone), ippStsNoErr);
    EXPECT_EQ(fm, 3.0f);
}

TEST(Statistics, NormsOfDifferencesAndOfComplexVectors)
{
    const double a[3] = {1, 5, -2}, b[3] = {4, 1, -2};
    double n;
    // The differences are -3, 4 and 0: L1 is 3 + 4 = 7, L2 is sqrt(9 + 16) = 5 and Inf is 4.
    EXPECT_EQ(ippsNormDiff_L1_64f(a, b, 3, &n), ippStsNoErr);
    EXPECT_EQ(n, 7);
    EXPECT_EQ(ippsNormDiff_L2_64f(a, b, 3, &n), ippStsNoErr);
    EXPECT_EQ(n, 5);
    EXPECT_EQ(ippsNormDiff_Inf_64f(a, b, 3, &n), ippStsNoErr);
    EXPECT_EQ(n, 4);
    EXPECT_EQ(ippsNormDiff_Inf_64f(a, a, 3, &n), ippStsNoErr);
    EXPECT_EQ(Bits(n), 0u);
    const double nans[2] = {kNaN, kNaN};
    EXPECT_EQ(ippsNormDiff_Inf_64f(nans, a, 2, &n), ippStsNoErr);
    // Differences with NaN do not carry through: the result is +0 rather than NaN.
    EXPECT_EQ(Bits(n), 0u);

    const Ipp64fc c[3] = {{3, 4}, {0, 0}, {12, 5}};
    // Squared magnitudes 25 + 0 + 169 add to 194.
    EXPECT_EQ(ippsNorm_L2_64fc64f(c, 3, &n), ippStsNoErr);
    EXPECT_EQ(n, std::sqrt(194.0));
}

TEST(Statistics, DotProducts)
{
    const double a[3] = {1, 2, 3}, b[3] = {4, -5, 6};
    double d;
    EXPECT_EQ(ippsDotProd_64f(a, b, 3, &d), ippStsNoErr);
    EXPECT_EQ(d, 12);
    // Extended accumulation keeps a small term that double arithmetic loses.
    const double p[3] = {1e17, 1, -1e17}, q[3] = {1, 1, 1};
    EXPECT_EQ(ippsDotProd_64f(p, q, 3, &d), ippStsNoErr);
    EXPECT_EQ(d, 1);

    const Ipp64fc x[2] = {{1, 2}, {5, 0}}, y[2] = {{3, 4}, {0, 1}};
    Ipp64fc dc;
    // No conjugation: (1 + 2i)(3 + 4i) = -5 + 10i, and 5 x i adds 5i, giving -5 + 15i.
    EXPECT_EQ(ippsDotProd_64fc(x, y, 2, &dc), ippStsNoErr);
    EXPECT_EQ(dc.re, -5);
    EXPECT_EQ(dc.im, 15);
}

TEST(Statistics, IntegerDotProductScalesSaturatesAndRoundsHalfToEven)
{
    struct Case {
        Ipp32s a, b;
        int sf;
        Ipp32s expected;
    };
    // Rows are round(a x b / 2^sf), ties to even, clamped to 32 bits: at sf 1, 5 is 2.5 giving 2
    // and 7 is 3.5 giving 4; 2^30 x 8 = 2^33 saturates; kMin32 squared is 2^62 exactly, which sf
    // 32 takes to 2^30.
    const Case cases[] = {
        {5, 1, 1, 2},
        {7, 1, 1, 4},
        {3, 1, 1, 2},
        {-5, 1, 1, -2},
        {-7, 1, 1, -4},
        {1073741824, 8, 0, kMax32},
        {-1073741824, 8, 0, kMin32},
        {6, 1, -2, 24},
        {1, 1, 100, 0},
        {1, 1, -40, kMax32},
        {kMin32, kMin32, 32, 1 << 30},  // 2^62 exactly, scaled
        {kMin32, kMin32, 93, 0},
    };
    for (const auto& c : cases) {
        Ipp32s out = 99;
        EXPECT_EQ(ippsDotProd_32s_Sfs(&c.a, &c.b, 1, &out, c.sf), ippStsNoErr);
        EXPECT_EQ(out, c.expected) << c.a << " * " << c.b << " sf " << c.sf;
    }
    // Products of a long vector that pass 2^63 together still saturate.
    const std::vector<Ipp32s> big(8, kMin32);
    Ipp32s out;
    EXPECT_EQ(ippsDotProd_32s_Sfs(big.data(), big.data(), 8, &out, 31), ippStsNoErr);
    EXPECT_EQ(out, kMax32);
}

}  // namespace
