// Vector arithmetic, fill, zero, copy and move built-ins.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

#include "primitives/BuiltinSupport.h"
#include "primitives/Builtins.h"
#include "tests/primitives/BuiltinTestSupport.h"

namespace {

using namespace kv::builtin;
using namespace kv::test;

// One status check: a label printed on failure, the call wrapped so every row runs in the same
// loop, and the status it must return.
struct StatusCase {
    const char* what;
    std::function<IppStatus()> call;
    IppStatus expected;
};

TEST(VectorArithmetic, ChecksPointersThenLengthThenDivisor)
{
    Ipp64f d[2] = {5, 7};
    Ipp64fc c[1] = {{1, 2}};
    Ipp32s s[1] = {3};
    // The rows pin which check fires first for each member, and members differ: Add_64f_I and
    // Mul_64fc_I report a null pointer even at length 0, while the complex Add and Sub members
    // report length 0 before looking at pointers. For DivC the order is null pointer, then length,
    // then a zero divisor, and -0 counts as zero.
    const StatusCase cases[] = {
        {"Add_64f_I null, len 0", [] { return ippsAdd_64f_I(nullptr, nullptr, 0); }, ippStsNullPtrErr},
        {"Add_64fc_I null, len 0", [] { return ippsAdd_64fc_I(nullptr, nullptr, 0); }, ippStsSizeErr},
        {"Add_64fc null, len 0", [] { return ippsAdd_64fc(nullptr, nullptr, nullptr, 0); }, ippStsSizeErr},
        {"Sub_64fc_I null, len 0", [] { return ippsSub_64fc_I(nullptr, nullptr, 0); }, ippStsSizeErr},
        {"Add_64fc_I null, len 1", [&] { return ippsAdd_64fc_I(nullptr, c, 1); }, ippStsNullPtrErr},
        {"Mul_64fc_I null, len 0", [&] { return ippsMul_64fc_I(nullptr, c, 0); }, ippStsNullPtrErr},
        {"Copy_64f len 0", [&] { return ippsCopy_64f(d, d + 1, 0); }, ippStsSizeErr},
        {"Move_8u null", [] { return ippsMove_8u(nullptr, nullptr, 5); }, ippStsNullPtrErr},
        {"Zero_16s len -1", [&] { return ippsZero_16s(reinterpret_cast<Ipp16s*>(d), -1); }, ippStsSizeErr},
        {"DivC_64f_I 0, null, len 0", [] { return ippsDivC_64f_I(0.0, nullptr, 0); }, ippStsNullPtrErr},
        {"DivC_64f_I 0, len 0", [&] { return ippsDivC_64f_I(0.0, d, 0); }, ippStsSizeErr},
        {"DivC_64f_I 0", [&] { return ippsDivC_64f_I(0.0, d, 2); }, ippStsDivByZeroErr},
        {"DivC_64f -0", [&] { return ippsDivC_64f(d, -0.0, d, 2); }, ippStsDivByZeroErr},
        {"DivC_64fc_I (0, 0)",
         [&] {
             // A complex divisor is zero when both parts are zero; the next row shows a -0 real
             // part still counts.
             return ippsDivC_64fc_I({0, 0}, c, 1);
         },
         ippStsDivByZeroErr},
        {"DivC_64fc (-0, 0)",
         [&] {
             return ippsDivC_64fc(c, {-0.0, 0}, c, 1);
         },
         ippStsDivByZeroErr},
        {"MulC_32s_ISfs null", [] { return ippsMulC_32s_ISfs(0, nullptr, 1, 0); }, ippStsNullPtrErr},
        {"AddC_32s_Sfs len 0", [&] { return ippsAddC_32s_Sfs(s, 0, s, 0, 0); }, ippStsSizeErr},
        {"Set_64fc len 0",
         [&] {
             // Set, like Copy, rejects length 0 even with valid pointers.
             return ippsSet_64fc({1, 1}, c, 0);
         },
         ippStsSizeErr},
    };
    for (const auto& tc : cases)
        EXPECT_EQ(tc.call(), tc.expected) << tc.what;
    // Nothing was written by the failing calls.
    EXPECT_EQ(d[0], 5);
    EXPECT_EQ(d[1], 7);
    EXPECT_EQ(c[0].re, 1);
    EXPECT_EQ(c[0].im, 2);
    EXPECT_EQ(s[0], 3);
}

TEST(VectorArithmetic, DoubleMembersAreExactForReciprocalsSignedZerosInfinitiesAndOperandOrder)
{
    Ipp64f x[3] = {5, -4, 1};
    // DivC multiplies by the rounded reciprocal of 3, so 5 gives 1.6666666666666665 rather than
    // the correctly rounded 5/3 of 1.6666666666666667.
    EXPECT_EQ(ippsDivC_64f_I(3.0, x, 1), ippStsNoErr);
    EXPECT_EQ(x[0], 1.6666666666666665);  // times the rounded reciprocal

    Ipp64f y[3] = {kInf, -3, kNaN};
    // A zero constant writes +0 instead of multiplying: inf x 0 would be NaN and -3 x 0 would be
    // -0.
    EXPECT_EQ(ippsMulC_64f_I(0.0, y, 3), ippStsNoErr);
    for (double v : y)
        EXPECT_EQ(Bits(v), 0u);  // +0 for infinite, negative and NaN elements

    Ipp64f src[2] = {-0.0, kInf}, dst[2];
    EXPECT_EQ(ippsMulC_64f(src, 0.0, dst, 2), ippStsNoErr);
    // -0 x 0 would be -0 and inf x 0 NaN; both come out +0.
    EXPECT_EQ(Bits(dst[0]), 0u);
    EXPECT_EQ(Bits(dst[1]), 0u);
    // Adding 0 copies: -0 stays -0, where plain -0 + 0 would give +0.
    EXPECT_EQ(ippsAddC_64f(src, 0.0, dst, 2), ippStsNoErr);
    EXPECT_EQ(Bits(dst[0]), Bits(-0.0));
    // Dividing by infinity multiplies by 0.
    EXPECT_EQ(ippsDivC_64f(src, kInf, dst, 2), ippStsNoErr);
    // inf / inf would be NaN; the result is +0, the same as inf times the zero reciprocal under
    // MulC's rule.
    EXPECT_EQ(Bits(dst[1]), 0u);

    Ipp64f a[2] = {1, 2}, b[2] = {10, 20}, sum[2];
    EXPECT_EQ(ippsAdd_64f(a, b, sum, 2), ippStsNoErr);
    EXPECT_EQ(sum[1], 22);
    EXPECT_EQ(ippsSub_64f_I(a, b, 2), ippStsNoErr);  // in-place vector on the left
    // The in-place form computes b - a, 10 - 1 = 9, and SubCRev below computes the constant minus
    // the vector, 10 - 2 = 8.
    EXPECT_EQ(b[0], 9);
    EXPECT_EQ(ippsSubCRev_64f(a, 10.0, sum, 2), ippStsNoErr);
    EXPECT_EQ(sum[1], 8);

    Ipp32f f = 3.0f;
    // Reversed in place too: 10 - 3 = 7.
    EXPECT_EQ(ippsSubCRev_32f_I(10.0f, &f, 1), ippStsNoErr);
    EXPECT_EQ(f, 7.0f);
}

TEST(VectorArithmetic, ComplexMembersAreExactAndDivisionByZeroGivesTheDefaultNaN)
{
    Ipp64fc v = {4, 0};
    // 4 / 2i is -2i exactly, with re exactly 0.
    EXPECT_EQ(ippsDivC_64fc_I({0, 2}, &v, 1), ippStsNoErr);
    EXPECT_EQ(v.re, 0);
    EXPECT_EQ(v.im, -2);

    Ipp64fc i = {0, 1}, j = {0, 1};
    EXPECT_EQ(ippsMul_64fc_I(&i, &j, 1), ippStsNoErr);
    EXPECT_EQ(j.re, -1);
    EXPECT_EQ(j.im, 0);

    const Ipp64fc src[2] = {{1, 2}, {3, -4}};
    Ipp64fc dst[2];
    EXPECT_EQ(ippsMulC_64fc(src, {2, 1}, dst, 2), ippStsNoErr);  // (3-4i)(2+i) = 10-5i
    EXPECT_EQ(dst[1].re, 10);
    EXPECT_EQ(dst[1].im, -5);
    // Constant minus vector: (10 + 10i) - (1 + 2i) = 9 + 8i.
    EXPECT_EQ(ippsSubCRev_64fc(src, {10, 10}, dst, 2), ippStsNoErr);
    EXPECT_EQ(dst[0].re, 9);
    EXPECT_EQ(dst[0].im, 8);
    // A value divided by itself gives exactly 1 + 0i here.
    EXPECT_EQ(ippsDivC_64fc(src, {3, -4}, dst, 2), ippStsNoErr);
    EXPECT_EQ(dst[1].re, 1);
    EXPECT_EQ(dst[1].im, 0);

    Ipp64fc z[2] = {{1, 1}, {0, 0}};
    const Ipp64fc divisors[2] = {{0, 0}, {1, 0}};
    // Unlike a zero constant, which fails with ippStsDivByZeroErr, a zero element returns
    // ippStsDivByZero and that element becomes the default NaN.
    EXPECT_EQ(ippsDiv_64fc_I(divisors, z, 2), ippStsDivByZero);
    EXPECT_TRUE(IsDefaultNaN(z[0].re));
}

// One element through a scaled integer member: apply takes the element and scale factor and
// returns what the member stores.
struct ScaledCase {
    const char* what;
    std::function<Ipp32s(Ipp32s x, int sf)> apply;  // one element through a member
    Ipp32s x;
    int sf;
    Ipp32s expected;
};

// Runs an in-place constant member on a one-element vector holding x; a status other than
// ippStsNoErr fails the test, and the value is returned either way.
Ipp32s OneElement(IppStatus (*f)(Ipp32s, Ipp32s*, int, int), Ipp32s val, Ipp32s x, int sf)
{
    EXPECT_EQ(f(val, &x, 1, sf), ippStsNoErr);
    return x;
}

// The same for the 8u vector members: src is the source element and x the in-place one, narrowed
// to Ipp8u, with the result widened to Ipp32s.
Ipp32s Bytes(IppStatus (*f)(const Ipp8u*, Ipp8u*, int, int), Ipp8u src, Ipp8u x, int sf)
{
    EXPECT_EQ(f(&src, &x, 1, sf), ippStsNoErr);
    return x;
}

TEST(VectorArithmetic, IntegerMembersScaleRoundHalfToEvenAndSaturate)
{
    // Each maker binds the constant or source element and returns an apply for one row.
    auto addC = [](Ipp32s val) {
        return [val](Ipp32s x, int sf) { return OneElement(ippsAddC_32s_ISfs, val, x, sf); };
    };
    auto subC = [](Ipp32s val) {
        return [val](Ipp32s x, int sf) { return OneElement(ippsSubC_32s_ISfs, val, x, sf); };
    };
    auto mulC = [](Ipp32s val) {
        return [val](Ipp32s x, int sf) { return OneElement(ippsMulC_32s_ISfs, val, x, sf); };
    };
    auto subCRev = [](Ipp32s val) {
        return [val](Ipp32s x, int sf) { return OneElement(ippsSubCRev_32s_ISfs, val, x, sf); };
    };
    auto mulV = [](Ipp32s src) {
        return [src](Ipp32s x, int sf) {
            EXPECT_EQ(ippsMul_32s_ISfs(&src, &x, 1, sf), ippStsNoErr);
            return x;
        };
    };
    auto addCTo = [](Ipp32s val) {
        return [val](Ipp32s x, int sf) {
            // Out starts at 77, so a row expecting the input back shows the member wrote it.
            Ipp32s out = 77;
            EXPECT_EQ(ippsAddC_32s_Sfs(&x, val, &out, 1, sf), ippStsNoErr);
            return out;
        };
    };
    // Ipp8u(x) keeps the low byte; every 8u row uses inputs that fit.
    auto add8 = [](Ipp8u src) { return [src](Ipp32s x, int sf) { return Bytes(ippsAdd_8u_ISfs, src, Ipp8u(x), sf); }; };
    auto sub8 = [](Ipp8u src) { return [src](Ipp32s x, int sf) { return Bytes(ippsSub_8u_ISfs, src, Ipp8u(x), sf); }; };
    auto mul8 = [](Ipp8u src) { return [src](Ipp32s x, int sf) { return Bytes(ippsMul_8u_ISfs, src, Ipp8u(x), sf); }; };

    // Each result is the exact value times 2^-sf, rounded to nearest with ties to even, then
    // clamped to the type. At sf 1, 5 becomes 2.5 and 2; -1 becomes -0.5 and 0. Negative sf scales
    // up: 1 at sf -30 is 2^30, but 3 passes the maximum. At sf 32, kMax32 + kMax32 = 2^32 - 2 is
    // just under 1 and rounds to 1, while 1 + kMax32 = 2^31 is exactly a half and goes to 0. For
    // 8u, 255 + 255 = 510 at sf 9 is about 0.996, giving 1, and a negative difference clamps to 0.
    const ScaledCase cases[] = {
        {"AddC max+1 saturates", addC(kMax32), 1, 0, kMax32},
        {"SubC min-1 saturates", subC(1), kMin32, 0, kMin32},
        {"MulC 65536^2 saturates", mulC(65536), 65536, 0, kMax32},
        {"MulC 3*1 sf1 (1.5 to even)", mulC(3), 1, 1, 2},
        {"MulC 3*-1 sf1 (-1.5 to even)", mulC(3), -1, 1, -2},
        {"sf1: 3 -> 2", addC(0), 3, 1, 2},
        {"sf1: 5 -> 2", addC(0), 5, 1, 2},
        {"sf1: -3 -> -2", addC(0), -3, 1, -2},
        {"sf1: -1 -> 0", addC(0), -1, 1, 0},
        {"sf2: 6 -> 2", addC(0), 6, 2, 2},
        {"sf2: 10 -> 2", addC(0), 10, 2, 2},
        {"sf2: -6 -> -2", subC(0), -6, 2, -2},
        {"sf-30: 3 saturates", addC(0), 3, -30, kMax32},
        {"sf-30: 1 fits", addC(0), 1, -30, 1 << 30},
        {"sf-31: -1 is the minimum", addC(0), -1, -31, kMin32},
        {"sf-31: 1 saturates", subC(0), 1, -31, kMax32},
        {"sf min int", addC(0), -5, kMin32, kMin32},
        {"sf max int", addC(kMax32), kMax32, kMax32, 0},
        {"sf31: 2^31 / 2^31", addC(kMax32), 1, 31, 1},
        {"sf32: a half ties to 0", addC(kMax32), 1, 32, 0},
        {"sf32: (2^32 - 2) / 2^32", addC(kMax32), kMax32, 32, 1},
        {"sf33: below a half", addC(kMax32), kMax32, 33, 0},
        {"MulC 0 whatever sf", mulC(0), 123, -40, 0},
        {"min*min sf62", mulV(kMin32), kMin32, 62, 1},
        {"min*min sf63 (a half)", mulV(kMin32), kMin32, 63, 0},
        {"min*max sf0", mulV(kMax32), kMin32, 0, kMin32},
        {"min*max sf31", mulV(kMax32), kMin32, 31, -kMax32},
        {"mul sf-32 sign only", mulV(-1), 1, -32, kMin32},
        {"CRev 10-3", subCRev(10), 3, 0, 7},
        {"CRev max-min saturates", subCRev(kMax32), kMin32, 0, kMax32},
        {"AddC_32s_Sfs 0 copies", addCTo(0), -9, 0, -9},
        {"AddC_32s_Sfs sf1", addCTo(2), 1, 1, 2},
        {"8u 255+255 sf1", add8(255), 255, 1, 255},
        {"8u 255+255 sf9", add8(255), 255, 9, 1},
        {"8u 255+255 sf10", add8(255), 255, 10, 0},
        {"8u 1+0 sf-7", add8(0), 1, -7, 128},
        {"8u 1+0 sf-8", add8(0), 1, -8, 255},
        {"8u 100-200 sf0", sub8(200), 100, 0, 0},
        {"8u 100-200 sf-3", sub8(200), 100, -3, 0},
        {"8u 100-200 sf3", sub8(200), 100, 3, 0},
        {"8u 200-100 sf1", sub8(100), 200, 1, 50},
        {"8u 16*16 sf0", mul8(16), 16, 0, 255},
        {"8u 16*16 sf1", mul8(16), 16, 1, 128},
        {"8u 3*1 sf1 (1.5 to even)", mul8(3), 1, 1, 2},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.apply(c.x, c.sf), c.expected) << c.what;
}

TEST(VectorArithmetic, ScaleRoundSaturateMatchesExactRounding)
{
    std::mt19937_64 rng(7);
    for (int n = 0; n < 20000; ++n) {
        const auto a = static_cast<std::int32_t>(rng()), b = static_cast<std::int32_t>(rng());
        const std::int64_t r = (n % 2) ? std::int64_t{a} * b : std::int64_t{a} + b;
        // r is a product on odd rounds and a sum on even ones, and sf runs from -40 to 69, past
        // both ends of the 32-bit range.
        const int sf = static_cast<int>(rng() % 110) - 40;
        // r x 2^-sf is exact in the 64-bit significand; nearbyint ties to even.
        const long double exact = std::nearbyint(std::ldexp(static_cast<long double>(r), -sf));
        const long double expected = std::clamp<long double>(exact, kMin32, kMax32);
        ASSERT_EQ(kv::primitives::ScaleRoundSaturate(r, sf, kMin32, kMax32), static_cast<std::int64_t>(expected))
            << r << " sf " << sf;
    }
}

// Each call writes its len elements from the start given and nothing beyond, so the elements on
// either side keep their values.
TEST(VectorArithmetic, FillAndZeroWriteExactlyTheirElements)
{
    Ipp16s shorts[5] = {1, 2, 3, 4, 5};
    EXPECT_EQ(ippsZero_16s(shorts + 1, 3), ippStsNoErr);
    EXPECT_EQ(shorts[0], 1);
    EXPECT_EQ(shorts[3], 0);
    EXPECT_EQ(shorts[4], 5);

    Ipp64fc c[4] = {};
    EXPECT_EQ(ippsSet_64fc({1.5, -2.5}, c, 3), ippStsNoErr);
    EXPECT_EQ(c[2].re, 1.5);
    EXPECT_EQ(c[2].im, -2.5);
    EXPECT_EQ(c[3].re, 0);

    Ipp64f d[3] = {};
    EXPECT_EQ(ippsSet_64f(-0.25, d, 2), ippStsNoErr);
    EXPECT_EQ(d[1], -0.25);
    EXPECT_EQ(d[2], 0);

    Ipp32f f[3] = {};
    EXPECT_EQ(ippsSet_32f(3.5f, f, 2), ippStsNoErr);
    EXPECT_EQ(f[1], 3.5f);
    EXPECT_EQ(f[2], 0.0f);

    Ipp32s s[3] = {};
    EXPECT_EQ(ippsSet_32s(-7, s, 2), ippStsNoErr);
    EXPECT_EQ(s[1], -7);
    EXPECT_EQ(s[2], 0);

    Ipp8u b[6] = {};
    // 0xA5 fills b[1] to b[4] only; b[0] and b[5] stay 0.
    EXPECT_EQ(ippsSet_8u(0xA5, b + 1, 4), ippStsNoErr);
    EXPECT_EQ(b[0], 0);
    EXPECT_EQ(b[4], 0xA5);
    EXPECT_EQ(b[5], 0);
    // Zeroing b[0] to b[2] clears b[1] and b[2] of the fill and leaves b[3].
    EXPECT_EQ(ippsZero_8u(b, 3), ippStsNoErr);
    EXPECT_EQ(b[2], 0);
    EXPECT_EQ(b[3], 0xA5);
}

TEST(VectorArithmetic, MoveHandlesOverlapInBothDirections)
{
    Ipp64f v[5] = {1, 2, 3, 4, 5};
    EXPECT_EQ(ippsMove_64f(v + 1, v, 4), ippStsNoErr);  // down by one
    EXPECT_EQ(std::vector<Ipp64f>(v, v + 5), (std::vector<Ipp64f>{2, 3, 4, 5, 5}));
    EXPECT_EQ(ippsMove_64f(v, v + 1, 4), ippStsNoErr);  // up by one, nothing lost
    EXPECT_EQ(std::vector<Ipp64f>(v, v + 5), (std::vector<Ipp64f>{2, 2, 3, 4, 5}));
    // Source and destination the same is allowed and changes nothing.
    EXPECT_EQ(ippsMove_64f(v, v, 5), ippStsNoErr);
    EXPECT_EQ(v[4], 5);

    Ipp8u bytes[40];
    for (int i = 0; i < 40; ++i)
        bytes[i] = static_cast<Ipp8u>(i);
    // Destination 3 bytes above the source with 34 bytes shared: each byte must be read before it
    // is overwritten, so bytes[i] ends as i - 3.
    EXPECT_EQ(ippsMove_8u(bytes, bytes + 3, 37), ippStsNoErr);
    for (int i = 3; i < 40; ++i)
        EXPECT_EQ(bytes[i], i - 3);

    Ipp8u copy[40] = {};
    // Copies bytes[1] to bytes[33]; copy[33] stays 0.
    EXPECT_EQ(ippsCopy_8u(bytes + 1, copy, 33), ippStsNoErr);
    EXPECT_EQ(copy[32], bytes[33]);
    EXPECT_EQ(copy[33], 0);
    Ipp64f dcopy[5] = {};
    // v is {2, 2, 3, 4, 5} after the moves, so the fourth copied element is 4.
    EXPECT_EQ(ippsCopy_64f(v, dcopy, 4), ippStsNoErr);
    EXPECT_EQ(dcopy[3], 4);
    EXPECT_EQ(dcopy[4], 0);
}

}  // namespace
