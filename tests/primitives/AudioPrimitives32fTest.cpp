// Single-precision and 16-bit primitives of the audio table.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "primitives/Builtins.h"

namespace {

using namespace kv::builtin;

// Quiet NaN used as the constant of the multiply and divide calls and as a conversion input.
constexpr float kNaNf = std::numeric_limits<float>::quiet_NaN();

// Each sum is formed wide, then clamped to the 16-bit range: 30000 + 30000 = 60000 gives 32767,
// -30000 - 30000 gives -32768, 5 - 7 = -2 fits, and -32768 - 1 clamps to -32768. A null pointer is
// reported even at length zero, so pointers are checked before the length.
TEST(Add16sI, SaturatesTheWideSum)
{
    const std::vector<Ipp16s> src{30000, -30000, 5, -32768};
    std::vector<Ipp16s> dst{30000, -30000, -7, -1};
    ASSERT_EQ(ippsAdd_16s_I(src.data(), dst.data(), 4), ippStsNoErr);
    EXPECT_EQ(dst, (std::vector<Ipp16s>{32767, -32768, -2, -32768}));
    EXPECT_EQ(ippsAdd_16s_I(nullptr, dst.data(), 0), ippStsNullPtrErr);
    EXPECT_EQ(ippsAdd_16s_I(src.data(), dst.data(), 0), ippStsSizeErr);
}

// Only values strictly below the low level or strictly above the high level are replaced; -10 and
// 10 equal the levels and stay. A low level above the high level fails with the threshold error
// and writes nothing, but a zero length is reported first as the size error.
TEST(ThresholdLTValGTVal16sI, ReplacesBelowAndAboveAndChecksTheLevels)
{
    std::vector<Ipp16s> v{-11, -10, 0, 10, 11};
    ASSERT_EQ(ippsThreshold_LTValGTVal_16s_I(v.data(), 5, -10, -100, 10, 100), ippStsNoErr);
    EXPECT_EQ(v, (std::vector<Ipp16s>{-100, -10, 0, 10, 100}));
    std::vector<Ipp16s> w{-11, 11};
    EXPECT_EQ(ippsThreshold_LTValGTVal_16s_I(w.data(), 2, 10, -100, -10, 100), ippStsThresholdErr);
    EXPECT_EQ(w, (std::vector<Ipp16s>{-11, 11}));
    EXPECT_EQ(ippsThreshold_LTValGTVal_16s_I(w.data(), 0, 10, -100, -10, 100), ippStsSizeErr);
}

TEST(Float32Vectors, SubtractSquareAndSumRoundToSingle)
{
    const std::vector<float> a{1.0f, 0.1f, -3.0f};
    std::vector<float> b{2.0f, 0.3f, 3.0f};
    ASSERT_EQ(ippsSub_32f_I(a.data(), b.data(), 3), ippStsNoErr);
    // The middle element is the single-precision difference 0.3f - 0.1f, compared exactly, not a
    // rounded 0.2f.
    EXPECT_EQ(b, (std::vector<float>{1.0f, 0.3f - 0.1f, 6.0f}));
    ASSERT_EQ(ippsSqr_32f_I(b.data(), 3), ippStsNoErr);
    EXPECT_EQ(b[2], 36.0f);

    // The sum is carried wider than single: 2^24 + 1 + 1 is exact there.
    const std::vector<float> big{16777216.0f, 1.0f, 1.0f, 0.0f, 1.0f, -1.0f, 0.5f};
    // The exact total of the seven values is 16777218.5, which rounds to the single 16777218
    // because singles are 2 apart at that size; a single running sum would already lose each added
    // 1 after 2^24.
    float sum = 0;
    ASSERT_EQ(ippsSum_32f(big.data(), 7, &sum, ippAlgHintNone), ippStsNoErr);
    EXPECT_EQ(sum, 16777218.0f);
    // The last three values 1, -1, 0.5 give 0.5 under the fast hint as well.
    ASSERT_EQ(ippsSum_32f(big.data() + 4, 3, &sum, ippAlgHintFast), ippStsNoErr);
    EXPECT_EQ(sum, 0.5f);
    EXPECT_EQ(ippsSum_32f(big.data(), 7, nullptr, ippAlgHintNone), ippStsNullPtrErr);
    EXPECT_EQ(ippsSum_32f(big.data(), 0, &sum, ippAlgHintNone), ippStsSizeErr);
}

// A constant of 2 multiplies normally, a constant of -0.0 fills with positive zeros, and a NaN
// constant copies the source unchanged.
TEST(MulC32f, MultipliesCopiesForOneOrNaNAndZeroFills)
{
    const std::vector<float> src{1.5f, -2.0f, 3.0f};
    std::vector<float> dst(3, 9.0f);
    ASSERT_EQ(ippsMulC_32f(src.data(), 2.0f, dst.data(), 3), ippStsNoErr);
    EXPECT_EQ(dst, (std::vector<float>{3.0f, -4.0f, 6.0f}));
    // Ordinary multiplication would give -0.0 for 1.5 * -0.0 and 3.0 * -0.0; every element must
    // instead have the all-zero bit pattern.
    ASSERT_EQ(ippsMulC_32f(src.data(), -0.0f, dst.data(), 3), ippStsNoErr);
    for (float v : dst)
        EXPECT_EQ(std::bit_cast<uint32_t>(v), 0u);  // +0.0, not -0.0
    ASSERT_EQ(ippsMulC_32f(src.data(), kNaNf, dst.data(), 3), ippStsNoErr);
    EXPECT_EQ(dst, src);

    std::vector<float> v{1.5f, -2.0f, std::numeric_limits<float>::infinity()};
    // In place, a NaN constant leaves the infinite element infinite instead of turning it into
    // NaN.
    ASSERT_EQ(ippsMulC_32f_I(kNaNf, v.data(), 3), ippStsNoErr);
    EXPECT_EQ(v[2], std::numeric_limits<float>::infinity());
    // A zero constant writes +0.0 everywhere, where infinity times zero would otherwise be NaN.
    ASSERT_EQ(ippsMulC_32f_I(0.0f, v.data(), 3), ippStsNoErr);
    EXPECT_EQ(v, std::vector<float>(3, 0.0f));  // even the infinite element
    EXPECT_EQ(ippsMulC_32f(nullptr, 2.0f, dst.data(), 3), ippStsNullPtrErr);
    EXPECT_EQ(ippsMulC_32f_I(2.0f, v.data(), 0), ippStsSizeErr);
}

// Dividing by 4 is exact because its reciprocal 0.25 is exact, so these quotients cannot tell the
// two methods apart.
TEST(DivC32fI, MultipliesByTheRoundedReciprocal)
{
    std::vector<float> v{1.0f, -2.0f, 3.0f};
    ASSERT_EQ(ippsDivC_32f_I(4.0f, v.data(), 3), ippStsNoErr);
    EXPECT_EQ(v, (std::vector<float>{0.25f, -0.5f, 0.75f}));

    // 5 / 3 through the single reciprocal of 3 is one unit above the quotient.
    std::vector<float> five{5.0f};
    ASSERT_EQ(ippsDivC_32f_I(3.0f, five.data(), 1), ippStsNoErr);
    EXPECT_EQ(five[0], 1.66666675f);
    // The ordinary single quotient differs from the stored value, so the result proves the
    // reciprocal path was taken.
    EXPECT_NE(five[0], 5.0f / 3.0f);

    std::vector<float> w{1.0f, -2.0f, 3.0f};
    // Zero and NaN divisors both give the divide-by-zero error, yet a null vector is reported
    // first and a zero length before the divisor; none of the failed calls changes the vector.
    EXPECT_EQ(ippsDivC_32f_I(0.0f, w.data(), 3), ippStsDivByZeroErr);
    EXPECT_EQ(ippsDivC_32f_I(kNaNf, w.data(), 3), ippStsDivByZeroErr);
    EXPECT_EQ(ippsDivC_32f_I(0.0f, nullptr, 3), ippStsNullPtrErr);
    EXPECT_EQ(ippsDivC_32f_I(0.0f, w.data(), 0), ippStsSizeErr);
    EXPECT_EQ(w, (std::vector<float>{1.0f, -2.0f, 3.0f}));

    // A reciprocal of 1 copies the vector onto itself, NaN elements included.
    w[1] = kNaNf;
    ASSERT_EQ(ippsDivC_32f_I(1.0f, w.data(), 3), ippStsNoErr);
    EXPECT_EQ(w[0], 1.0f);
    EXPECT_TRUE(std::isnan(w[1]));
    EXPECT_EQ(w[2], 3.0f);
}

// One float-to-integer case; expected16 also serves the 8-bit table below.
struct FloatToIntCase {
    float in;
    IppRoundMode mode;
    int expected16;
};

TEST(ConvertImage32f16s, SaturatesAndRoundsPerMode)
{
    // Near rounds halves to even (2.5 to 2, 3.5 to 4, -2.5 to -2), while any other mode, including
    // the value 5, truncates. Out-of-range inputs saturate and NaN gives -32768; -32767.5 rounds
    // to even -32768 under near but truncates to -32767.
    const FloatToIntCase cases[] = {
        {2.5f, ippRndNear, 2},           {3.5f, ippRndNear, 4},           {-2.5f, ippRndNear, -2},
        {32766.5f, ippRndNear, 32766},   {-32767.5f, ippRndNear, -32768}, {40000.0f, ippRndNear, 32767},
        {kNaNf, ippRndNear, -32768},     {2.7f, ippRndZero, 2},           {-2.7f, ippRndZero, -2},
        {-32767.5f, ippRndZero, -32767}, {2.7f, IppRoundMode{5}, 2},      {-40000.0f, ippRndZero, -32768},
    };
    for (const auto& c : cases) {
        Ipp16s out = 0;
        // Steps are in bytes: 4 is one float per source row and 2 one short per destination row of
        // the 1 x 1 region.
        ASSERT_EQ(ippiConvert_32f16s_C1R(&c.in, 4, &out, 2, {1, 1}, c.mode), ippStsNoErr);
        EXPECT_EQ(out, c.expected16) << c.in << " mode " << c.mode;
    }
}

TEST(ConvertImage32f8s, SaturatesAndRounds)
{
    // 127.5 rounds to even 128, which saturates to 127; -127.5 rounds to -128 under near but
    // truncates to -127; 126.5 rounds down to even 126.
    const FloatToIntCase cases[] = {
        {127.5f, ippRndNear, 127},   {-129.0f, ippRndNear, -128}, {200.0f, ippRndNear, 127},
        {-127.5f, ippRndNear, -128}, {-127.5f, ippRndZero, -127}, {126.5f, ippRndNear, 126},
    };
    for (const auto& c : cases) {
        Ipp8s out = 0;
        ASSERT_EQ(ippiConvert_32f8s_C1R(&c.in, 4, &out, 1, {1, 1}, c.mode), ippStsNoErr);
        EXPECT_EQ(out, c.expected16) << c.in;
    }
}

TEST(ConvertImage, StepsSelectTheRowsOfTheRegion)
{
    // 2 x 2 region; source rows 16 bytes apart (4 floats), destination rows
    // 8 bytes apart (4 shorts): only the first two pixels of each row move.
    const std::vector<float> src{1, 2, 3, 4, 5, 6, 7, 8};
    std::vector<Ipp16s> dst(8, -1);
    ASSERT_EQ(ippiConvert_32f16s_C1R(src.data(), 16, dst.data(), 8, {2, 2}, ippRndNear), ippStsNoErr);
    EXPECT_EQ(dst, (std::vector<Ipp16s>{1, 2, -1, -1, 5, 6, -1, -1}));

    const std::vector<Ipp16s> s16{-32768, 32767, 7, 8, -5, 3};
    std::vector<float> f(6, -1.0f);
    // A source step of 6 bytes is three shorts, so the rows start at elements 0 and 3 and read
    // -32768, 32767 and 8, -5; a destination step of 12 bytes is three floats, leaving elements 2
    // and 5 at -1.
    ASSERT_EQ(ippiConvert_16s32f_C1R(s16.data(), 6, f.data(), 12, {2, 2}), ippStsNoErr);
    EXPECT_EQ(f, (std::vector<float>{-32768, 32767, -1, 8, -5, -1}));

    const std::vector<Ipp8s> s8{-128, 127, 0, 1};
    // Here the rows are packed: 2 source bytes and 8 destination bytes per row, so the four values
    // land at elements 0 to 3 and elements 4 and 5 keep the previous call's output.
    ASSERT_EQ(ippiConvert_8s32f_C1R(s8.data(), 2, f.data(), 8, {2, 2}), ippStsNoErr);
    EXPECT_EQ(f, (std::vector<float>{-128, 127, 0, 1, -5, -1}));
}

TEST(ConvertImage, ChecksPointersThenSizeThenSteps)
{
    float f = 1;
    Ipp16s s = 0;
    Ipp8s b = 0;
    // A null pointer wins even with zero size and steps; a zero width or height is reported before
    // the steps are looked at; only a valid size lets a zero step give the step error. None of
    // these calls writes to s or f.
    EXPECT_EQ(ippiConvert_32f16s_C1R(nullptr, 0, &s, 0, {0, 0}, ippRndNear), ippStsNullPtrErr);
    EXPECT_EQ(ippiConvert_32f16s_C1R(&f, 0, &s, 0, {0, 1}, ippRndNear), ippStsSizeErr);
    EXPECT_EQ(ippiConvert_32f16s_C1R(&f, 4, &s, 2, {1, 0}, ippRndNear), ippStsSizeErr);
    EXPECT_EQ(ippiConvert_32f16s_C1R(&f, 0, &s, 2, {1, 1}, ippRndNear), ippStsStepErr);
    EXPECT_EQ(ippiConvert_32f16s_C1R(&f, 4, &s, 0, {1, 1}, ippRndNear), ippStsStepErr);
    EXPECT_EQ(ippiConvert_32f8s_C1R(&f, 4, nullptr, 1, {1, 1}, ippRndNear), ippStsNullPtrErr);
    EXPECT_EQ(ippiConvert_16s32f_C1R(&s, 2, &f, 0, {1, 1}), ippStsStepErr);
    EXPECT_EQ(ippiConvert_8s32f_C1R(&b, 1, &f, 4, {0, 1}), ippStsSizeErr);
    EXPECT_EQ(s, 0);
    EXPECT_EQ(f, 1.0f);
}

}  // namespace
