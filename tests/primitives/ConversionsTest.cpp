// Conversion, byte-order, bitwise and shift built-ins.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "primitives/Builtins.h"
#include "tests/primitives/BuiltinTestSupport.h"

namespace {

using namespace kv::builtin;
using namespace kv::test;

// Largest finite single; double-to-single conversion clamps to it.
constexpr float kFloatMax = std::numeric_limits<float>::max();

struct ToIntCase {
    double x;
    IppRoundMode mode;
    // Scale factor: the value is multiplied by 2 to the power -sf before rounding.
    int sf;
    Ipp32s expected;
};

TEST(Conversions, FloatToInt32SaturatesBeforeRoundingHalfToEven)
{
    // Scaling: 5 with sf 1 is 2.5, rounded to even 2; 7 gives 3.5 and 4; 6 with sf -2 gives 24.
    // Ties go to even (2147483646.5 to 2147483646, -2147483647.5 to -2147483648), other modes
    // truncate, and out-of-range values saturate, NaN to the minimum. Extreme factors still
    // saturate or vanish: 1 with sf kMin32 gives kMax32, and 1e300 with sf kMax32 gives 0.
    const ToIntCase cases[] = {
        {2.5, ippRndNear, 0, 2},
        {3.5, ippRndNear, 0, 4},
        {-2.5, ippRndNear, 0, -2},
        {-3.5, ippRndNear, 0, -4},
        {1e10, ippRndNear, 0, kMax32},
        {-1e10, ippRndNear, 0, kMin32},
        {kNaN, ippRndNear, 0, kMin32},
        {kNaN, ippRndZero, 0, kMin32},
        {2.7, ippRndZero, 0, 2},
        {-2.7, ippRndZero, 0, -2},
        {-2.7, static_cast<IppRoundMode>(5), 0, -2},  // any mode but 1 truncates
        {5, ippRndNear, 1, 2},
        {7, ippRndNear, 1, 4},
        {6, ippRndNear, -2, 24},
        {2147483646.5, ippRndNear, 0, 2147483646},
        {2147483646.7, ippRndNear, 0, kMax32},
        {2147483647.0, ippRndZero, 0, kMax32},
        {-2147483648.0, ippRndNear, 0, kMin32},
        {-2147483647.5, ippRndNear, 0, -2147483648},
        {1, ippRndNear, kMin32, kMax32},  // every scale factor has a meaning
        {-1, ippRndNear, kMin32, kMin32},
        {1e300, ippRndNear, kMax32, 0},
        {0.75, ippRndNear, -1, 2},  // 1.5: the product is formed exactly
    };
    for (const auto& c : cases) {
        Ipp32s out = 99;
        EXPECT_EQ(ippsConvert_64f32s_Sfs(&c.x, &out, 1, c.mode, c.sf), ippStsNoErr);
        EXPECT_EQ(out, c.expected) << c.x << " mode " << c.mode << " sf " << c.sf;
        // The single version is checked only where narrowing keeps the input unchanged or it is
        // NaN; 2147483646.5, for one, has no single and is skipped.
        const auto f = static_cast<float>(c.x);
        if (static_cast<double>(f) == c.x || std::isnan(c.x)) {
            out = 99;
            EXPECT_EQ(ippsConvert_32f32s_Sfs(&f, &out, 1, c.mode, c.sf), ippStsNoErr);
            EXPECT_EQ(out, c.expected) << "single " << c.x << " mode " << c.mode << " sf " << c.sf;
        }
    }
}

TEST(Conversions, DoubleToSingleSaturatesToTheLargestFiniteSingle)
{
    // 1e39 and infinity beyond the single range give the largest single, -1e39 gives its negative,
    // NaN also gives the negative maximum, and 1e-50 becomes zero.
    const double src[6] = {1e39, -1e39, kNaN, 0.1, kInf, 1e-50};
    float dst[6];
    EXPECT_EQ(ippsConvert_64f32f(src, dst, 6), ippStsNoErr);
    EXPECT_EQ(dst[0], kFloatMax);
    EXPECT_EQ(dst[1], -kFloatMax);
    EXPECT_EQ(dst[2], -kFloatMax);
    EXPECT_EQ(dst[3], 0.1f);
    EXPECT_EQ(dst[4], kFloatMax);
    EXPECT_EQ(dst[5], 0.0f);
}

TEST(Conversions, WideningsAreExactAndScaled)
{
    const Ipp16s s[3] = {-32768, 1, 32767};
    double d[3];
    EXPECT_EQ(ippsConvert_16s64f_Sfs(s, d, 3, 0), ippStsNoErr);
    EXPECT_EQ(d[0], -32768);
    EXPECT_EQ(d[2], 32767);
    // -32768 divided by 2^15 is exactly -1.
    EXPECT_EQ(ippsConvert_16s64f_Sfs(s, d, 1, 15), ippStsNoErr);
    EXPECT_EQ(d[0], -1.0);
    // A factor of 2000 gives 2^-1022 and -5000 gives 2^1008, not the zero and infinity that exact
    // scaling of 1 would give.
    EXPECT_EQ(ippsConvert_16s64f_Sfs(s + 1, d, 1, 2000), ippStsNoErr);
    EXPECT_EQ(d[0], std::ldexp(1.0, -1022));
    EXPECT_EQ(ippsConvert_16s64f_Sfs(s + 1, d, 1, -5000), ippStsNoErr);
    EXPECT_EQ(d[0], std::ldexp(1.0, 1008));

    const Ipp32s i[2] = {kMin32, 16777217};
    EXPECT_EQ(ippsConvert_32s64f(i, d, 2), ippStsNoErr);
    EXPECT_EQ(d[0], -2147483648.0);
    float f[2];
    EXPECT_EQ(ippsConvert_32s32f(i, f, 2), ippStsNoErr);
    EXPECT_EQ(f[1], 16777216.0f);  // nearest single, tie to even
    // Widening the single back gives 16777216 exactly, so the rounding happened in the
    // integer-to-single step.
    EXPECT_EQ(ippsConvert_32f64f(f, d, 2), ippStsNoErr);
    EXPECT_EQ(d[1], 16777216.0);
}

TEST(Conversions, ComplexPartsAndRealToComplex)
{
    const Ipp64fc c[2] = {{1, 2}, {3, 4}};
    double d[2];
    EXPECT_EQ(ippsReal_64fc(c, d, 2), ippStsNoErr);
    EXPECT_EQ(d[1], 3);
    EXPECT_EQ(ippsImag_64fc(c, d, 2), ippStsNoErr);
    EXPECT_EQ(d[1], 4);

    const double re[2] = {5, 6};
    Ipp64fc out[2];
    // A null real or imaginary source fills that part with zero; only both null is the pointer
    // error, and a null destination is reported even at length zero.
    EXPECT_EQ(ippsRealToCplx_64f(re, nullptr, out, 2), ippStsNoErr);
    EXPECT_EQ(out[1].re, 6);
    EXPECT_EQ(out[1].im, 0);
    EXPECT_EQ(ippsRealToCplx_64f(nullptr, re, out, 2), ippStsNoErr);
    EXPECT_EQ(out[0].re, 0);
    EXPECT_EQ(out[0].im, 5);
    EXPECT_EQ(ippsRealToCplx_64f(nullptr, nullptr, out, 2), ippStsNullPtrErr);
    EXPECT_EQ(ippsRealToCplx_64f(nullptr, nullptr, out, 0), ippStsSizeErr);  // length before sources
    EXPECT_EQ(ippsRealToCplx_64f(re, re, nullptr, 0), ippStsNullPtrErr);
}

TEST(Conversions, SwapBytesReversesEachElementInPlaceToo)
{
    Ipp8u b[7] = {1, 2, 3, 4, 5, 6, 7};
    // Two three-byte elements are reversed in place; the seventh byte lies beyond the length and
    // stays 7.
    EXPECT_EQ(ippsSwapBytes_24u(b, b, 2), ippStsNoErr);
    EXPECT_EQ(std::vector<Ipp8u>(b, b + 7), (std::vector<Ipp8u>{3, 2, 1, 6, 5, 4, 7}));
    Ipp16u h = 0x1234;
    EXPECT_EQ(ippsSwapBytes_16u(&h, &h, 1), ippStsNoErr);
    EXPECT_EQ(h, 0x3412);
    Ipp32u w = 0x11223344u, out;
    EXPECT_EQ(ippsSwapBytes_32u(&w, &out, 1), ippStsNoErr);
    EXPECT_EQ(out, 0x44332211u);
    EXPECT_EQ(ippsSwapBytes_32u_I(&out, 1), ippStsNoErr);
    EXPECT_EQ(out, w);
    // A null vector is reported even at length zero.
    EXPECT_EQ(ippsSwapBytes_32u_I(nullptr, 0), ippStsNullPtrErr);
}

TEST(Conversions, BitwiseOperationsAndTheirZeroConstants)
{
    Ipp32u v[2] = {0xF0F0F0F0u, 0x0000FFFFu};
    const Ipp32u m[2] = {0xFF00FF00u, 0x00FF00FFu};
    // 0xF0F0F0F0 & 0xFF00FF00 = 0xF000F000; Or with the mask then gives the mask itself, and Xor
    // with the mask gives zero.
    EXPECT_EQ(ippsAnd_32u_I(m, v, 2), ippStsNoErr);
    EXPECT_EQ(v[0], 0xF000F000u);
    EXPECT_EQ(ippsOr_32u_I(m, v, 2), ippStsNoErr);
    EXPECT_EQ(v[1], 0x00FF00FFu);
    EXPECT_EQ(v[0], 0xFF00FF00u);
    EXPECT_EQ(ippsXor_32u_I(m, v, 2), ippStsNoErr);
    EXPECT_EQ(v[0], 0u);
    EXPECT_EQ(ippsXorC_32u_I(0xF0F0F0F0u, v, 1), ippStsNoErr);
    EXPECT_EQ(v[0], 0xF0F0F0F0u);

    Ipp32u out[2] = {7, 7};
    // With a zero constant OrC and XorC copy the source, and AndC_I below clears both elements.
    EXPECT_EQ(ippsOrC_32u(m, 0, out, 2), ippStsNoErr);
    EXPECT_EQ(out[1], m[1]);
    EXPECT_EQ(ippsXorC_32u(m, 0, out, 2), ippStsNoErr);
    EXPECT_EQ(out[0], m[0]);
    EXPECT_EQ(ippsOrC_32u_I(0, v, 2), ippStsNoErr);
    EXPECT_EQ(v[0], 0xF0F0F0F0u);
    EXPECT_EQ(ippsAndC_32u(m, 0x0F0F0F0Fu, out, 2), ippStsNoErr);
    EXPECT_EQ(out[0], 0x0F000F00u);
    EXPECT_EQ(ippsAndC_32u_I(0, v, 2), ippStsNoErr);
    EXPECT_EQ(v[0], 0u);
    EXPECT_EQ(v[1], 0u);
    EXPECT_EQ(ippsAndC_32u_I(0, nullptr, 2), ippStsNullPtrErr);
    // A null vector is reported even at length zero.
    EXPECT_EQ(ippsAndC_32u_I(5, nullptr, 0), ippStsNullPtrErr);
}

TEST(Conversions, ShiftsByConstantCounts)
{
    struct Case {
        bool left;
        int count;
        Ipp32s x, expected;
    };
    // Right shifts keep the sign, so counts of 32 or more give -1 or 0; left shifts drop bits past
    // bit 31, so 0x40000000 << 1 and 3 << 31 both give kMin32, and counts of 32 or more give 0.
    const Case cases[] = {
        {false, 40, -5, -1},           {false, 40, 5, 0},       {false, 1, -5, -3},
        {false, 31, kMin32, -1},       {false, 0, -5, -5},      {true, 32, -5, 0},
        {true, 1, 0x40000000, kMin32}, {true, 31, 3, kMin32},   {true, 4, -1, -16},
        {true, 0, 123, 123},           {true, 1000, kMax32, 0},
    };
    for (const auto& c : cases) {
        Ipp32s inPlace = c.x, out = 77;
        EXPECT_EQ(c.left ? ippsLShiftC_32s_I(c.count, &inPlace, 1) : ippsRShiftC_32s_I(c.count, &inPlace, 1),
                  ippStsNoErr);
        EXPECT_EQ(c.left ? ippsLShiftC_32s(&c.x, c.count, &out, 1) : ippsRShiftC_32s(&c.x, c.count, &out, 1),
                  ippStsNoErr);
        EXPECT_EQ(inPlace, c.expected) << c.left << " " << c.count << " " << c.x;
        EXPECT_EQ(out, c.expected) << c.left << " " << c.count << " " << c.x;
    }
    Ipp32s v = 9;
    // A negative count gives the shift error, though a zero length is reported before it and a
    // null source before a valid count; v keeps 9 through every failed call.
    EXPECT_EQ(ippsLShiftC_32s_I(-1, &v, 1), ippStsShiftErr);
    EXPECT_EQ(ippsRShiftC_32s(&v, -1, &v, 1), ippStsShiftErr);
    EXPECT_EQ(ippsRShiftC_32s_I(-1, &v, 0), ippStsSizeErr);
    EXPECT_EQ(ippsLShiftC_32s(nullptr, 40, &v, 1), ippStsNullPtrErr);
    EXPECT_EQ(v, 9);
}

}  // namespace
