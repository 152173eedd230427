// Signal generators: the uniform stream and seed words bit for bit, the
// normal generator's pair consumption, tone and triangle waves, Jaehne.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>
#include <vector>

#include "primitives/Builtins.h"
#include "primitives/HCDispatcher.h"
#include "primitives/PrimitiveLibrary.h"
#include "primitives/QDBasicDispatcher.h"

namespace {

using namespace kv::builtin;

// Quiet NaN used as the asymmetry and as the phase in the check table; the generators are expected
// to refuse it, since NaN fails every range comparison.
constexpr float kNaNf = std::numeric_limits<float>::quiet_NaN();

// Values are compared by bit pattern, so a one-ulp drift fails. A ten-sample call from the same
// seed repeats these four values but writes back a different seed word, so the word returned
// depends on the length.
TEST(RandUniform64f, FixedSeedGivesBitExactValuesAndTheNextSeedWord)
{
    unsigned int seed = 31192;
    std::vector<double> v(4);
    ASSERT_EQ(ippsRandUniform_Direct_64f(v.data(), 4, -20000, 20000, &seed), ippStsNoErr);
    const std::vector<double> expected{10963.824372738616, 5142.248338088401, 19393.534939736157, -14862.659405916953};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(std::bit_cast<uint64_t>(v[i]), std::bit_cast<uint64_t>(expected[i])) << i;
    EXPECT_EQ(seed, 2011451445u);

    seed = 31192;
    std::vector<double> ten(10);
    ASSERT_EQ(ippsRandUniform_Direct_64f(ten.data(), 10, -20000, 20000, &seed), ippStsNoErr);
    EXPECT_EQ(seed, 340722288u);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(ten[i], expected[i]);
}

// Two calls of 4 and 6 do not continue one stream. The second call sets up afresh from the word
// the first wrote back, so its six samples differ from samples 4 to 9 of the single call, and its
// final word differs from the ten-sample one.
TEST(RandUniform64f, EachCallStartsAFreshSetUpFromTheSeedWord)
{
    unsigned int seed = 31192;
    std::vector<double> whole(10), parts(10);
    ippsRandUniform_Direct_64f(whole.data(), 10, -20000, 20000, &seed);
    seed = 31192;
    ippsRandUniform_Direct_64f(parts.data(), 4, -20000, 20000, &seed);
    ippsRandUniform_Direct_64f(parts.data() + 4, 6, -20000, 20000, &seed);
    EXPECT_TRUE(std::equal(whole.begin(), whole.begin() + 4, parts.begin()));
    EXPECT_FALSE(std::equal(whole.begin() + 4, whole.end(), parts.begin() + 4));
    EXPECT_NE(seed, 340722288u);
}

TEST(RandUniform64f, MostNegativeIntegerLandsJustBelowLow)
{
    // This seed's first integer of the stream is -2^31; the scale exceeds
    // 2^-32, so the value falls a few units in the last place below low.
    unsigned int seed = 1351363748u;
    double v = 0;
    ASSERT_EQ(ippsRandUniform_Direct_64f(&v, 1, -20000, 20000, &seed), ippStsNoErr);
    EXPECT_LT(v, -20000.0);
    EXPECT_GT(v, -20000.000001);
}

// The table entry is read after StartPrimitiveLibrary; seed 31192 gives the same first value as
// the direct call, so the entry leads to this generator.
TEST(RandUniform64f, IsTheBuiltInOfItsTableEntry)
{
    StartPrimitiveLibrary();
    unsigned int seed = 31192;
    double v = 0;
    ASSERT_EQ(QDBasicPrimitives.ippsRandUniform_Direct_64f(&v, 1, -20000, 20000, &seed), ippStsNoErr);
    EXPECT_EQ(v, 10963.824372738616);
}

TEST(RandUniform16s, TruncatesTheSameStream)
{
    unsigned int seed = 31192, seed64 = 31192;
    std::vector<Ipp16s> v(5);
    std::vector<double> d(5);
    ASSERT_EQ(ippsRandUniform_Direct_16s(v.data(), 5, -20000, 20000, &seed), ippStsNoErr);
    ippsRandUniform_Direct_64f(d.data(), 5, -20000, 20000, &seed64);
    EXPECT_EQ(v, (std::vector<Ipp16s>{10963, 5142, 19393, -14862, 5107}));
    EXPECT_EQ(seed, seed64);
}

// With low -32768 and high 32767, 2000 draws must reach past -30000 and past 30000, so the range
// is not folded into a narrower one.
TEST(RandUniform16s, SpanIsFormedAsA32BitInteger)
{
    // high - low = 65535 does not fit 16 bits; samples still cover the range.
    unsigned int seed = 7;
    std::vector<Ipp16s> v(2000);
    ASSERT_EQ(ippsRandUniform_Direct_16s(v.data(), 2000, -32768, 32767, &seed), ippStsNoErr);
    EXPECT_LT(*std::min_element(v.begin(), v.end()), -30000);
    EXPECT_GT(*std::max_element(v.begin(), v.end()), 30000);
}

TEST(RandGauss16s, DrawsOnePairMoreThanItUsesForEvenLengths)
{
    // The seed is taken by reference so each run's final word can be compared.
    auto run = [](int len, unsigned int& seed) {
        std::vector<Ipp16s> v(static_cast<std::size_t>(len));
        EXPECT_EQ(ippsRandGauss_Direct_16s(v.data(), len, 100, 1000, &seed), ippStsNoErr);
        return v;
    };
    unsigned int s1 = 31192, s2 = 31192, s3 = 31192;
    const auto one = run(1, s1);
    const auto two = run(2, s2);
    const auto three = run(3, s3);
    // floor(len / 2) + 1 pairs: 1, 2 and 2.
    EXPECT_NE(s1, s2);
    // Lengths 2 and 3 both draw two pairs; length 3 uses the z2 of the second pair, which length 2
    // drew and left unused.
    EXPECT_EQ(s2, s3);
    // Samples come z2 first, then z1, of each pair.
    EXPECT_EQ(one[0], two[0]);
    // Shorter runs are prefixes of longer ones, because the first pair is drawn and read the same
    // way whatever the length.
    EXPECT_EQ(two[0], three[0]);
    EXPECT_EQ(two[1], three[1]);
}

// With 20000 samples the sample mean and deviation must land within 30 of 100 and 1000.
TEST(RandGauss16s, HasTheRequestedMeanAndSpreadAndClamps)
{
    unsigned int seed = 31192;
    std::vector<Ipp16s> v(20000);
    ASSERT_EQ(ippsRandGauss_Direct_16s(v.data(), 20000, 100, 1000, &seed), ippStsNoErr);
    double sum = 0, sq = 0;
    for (Ipp16s x : v) {
        sum += x;
        sq += static_cast<double>(x) * x;
    }
    const double mean = sum / v.size();
    const double sd = std::sqrt(sq / v.size() - mean * mean);
    EXPECT_NEAR(mean, 100, 30);
    EXPECT_NEAR(sd, 1000, 30);

    // The seed word carries on from the first call. With a spread of 32767 about zero, roughly a
    // third of the draws lie beyond one spread, so each end value must appear over 100 times:
    // results saturate at the 16-bit limits.
    ASSERT_EQ(ippsRandGauss_Direct_16s(v.data(), 20000, 0, 32767, &seed), ippStsNoErr);
    EXPECT_GT(std::count(v.begin(), v.end(), 32767), 100);
    EXPECT_GT(std::count(v.begin(), v.end(), -32768), 100);
}

// Each refused call returns before the seed is touched. A null destination with length 0 reports
// the null pointer, so the pointer is checked before the size.
TEST(RandomGenerators, FailedChecksLeaveTheSeedWord)
{
    unsigned int seed = 5;
    double d;
    Ipp16s s;
    EXPECT_EQ(ippsRandUniform_Direct_64f(nullptr, 0, 0, 1, &seed), ippStsNullPtrErr);
    EXPECT_EQ(ippsRandUniform_Direct_64f(&d, 1, 0, 1, nullptr), ippStsNullPtrErr);
    EXPECT_EQ(ippsRandUniform_Direct_64f(&d, 0, 0, 1, &seed), ippStsSizeErr);
    EXPECT_EQ(ippsRandUniform_Direct_16s(nullptr, 1, 0, 1, &seed), ippStsNullPtrErr);
    EXPECT_EQ(ippsRandUniform_Direct_16s(&s, -1, 0, 1, &seed), ippStsSizeErr);
    EXPECT_EQ(ippsRandGauss_Direct_16s(&s, 1, 0, 1, nullptr), ippStsNullPtrErr);
    EXPECT_EQ(ippsRandGauss_Direct_16s(&s, 0, 0, 1, &seed), ippStsSizeErr);
    EXPECT_EQ(seed, 5u);
}

// Sample n is trunc(1000 cos(2 pi 0.1 n)). cos(0.2 pi) = 0.809 gives 809; at n = 5 the product
// lies just above -1000, and truncation gives -999.
TEST(Tone16s, SamplesTruncateTowardZeroAndThePhaseAdvances)
{
    std::vector<Ipp16s> v(10);
    float phase = 0;
    ASSERT_EQ(ippsTone_Direct_16s(v.data(), 10, 1000, 0.1f, &phase, ippAlgHintNone), ippStsNoErr);
    EXPECT_EQ(v, (std::vector<Ipp16s>{1000, 809, 309, -309, -809, -999, -809, -309, 309, 809}));
    // The single-precision 0.1 is slightly above one tenth.
    EXPECT_GT(phase, 0.0f);
    // Ten steps of 0.1f (0.10000000149) make 1.0000000149 turns; the 1.49e-8 turn left over is
    // 9.4e-8 radians.
    EXPECT_NEAR(phase, 9.4e-8, 0.1e-8);
}

// The sentinel 12345 past len shows that each short length writes exactly len samples.
TEST(Tone16s, ShortLengthsStopAfterTheirSamples)
{
    for (int len : {1, 2, 3, 4, 5}) {
        std::vector<Ipp16s> v(6, 12345);
        float phase = 0;
        ASSERT_EQ(ippsTone_Direct_16s(v.data(), len, 1000, 0.1f, &phase, ippAlgHintNone), ippStsNoErr);
        const std::vector<Ipp16s> expected{1000, 809, 309, -309, -809};
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(v[i], i < len ? expected[i] : 12345) << len << " " << i;
    }
}

// With asym 0 and magn 1000 the wave steps 4 magn rFreq = 400 per sample, from the peak of 1000 at
// phase 0 down to the trough at pi. Truncation turns values just under 600 into 599.
TEST(Triangle16s, SamplesStepLinearlyAndThePhaseWrapsPastATurn)
{
    std::vector<Ipp16s> v(12);
    float phase = 0;
    ASSERT_EQ(ippsTriangle_Direct_16s(v.data(), 12, 1000, 0.1f, 0.0f, &phase), ippStsNoErr);
    EXPECT_EQ(v, (std::vector<Ipp16s>{1000, 599, 199, -200, -600, -999, -599, -199, 200, 600, 999, 599}));
    // 12 samples of 0.1 cycle: 0.2 of a turn past a whole one.
    EXPECT_NEAR(phase, 0.2 * 6.283185307179586, 1e-5);
}

// The value is magn (1 - 2 phase / pi) = 100 x 0.3634, truncated to 36. Each step adds 0, so the
// phase comes back unchanged.
TEST(Triangle16s, ZeroFrequencyRepeatsTheStartValue)
{
    std::vector<Ipp16s> v(7);
    float phase = 1.0f;
    ASSERT_EQ(ippsTriangle_Direct_16s(v.data(), 7, 100, 0.0f, 0.0f, &phase), ippStsNoErr);
    EXPECT_EQ(v, std::vector<Ipp16s>(7, 36));
    EXPECT_EQ(phase, 1.0f);
}

// -999 rather than -1000 because the product lies just above -1000 and is truncated toward zero.
TEST(Triangle16s, PhaseAtTheBottomStartsRising)
{
    // The single nearest pi lies just above A = pi: the wave starts at -magn.
    std::vector<Ipp16s> v(4);
    float phase = 3.14159274f;
    ASSERT_EQ(ippsTriangle_Direct_16s(v.data(), 4, 1000, 0.1f, 0.0f, &phase), ippStsNoErr);
    EXPECT_EQ(v[0], -999);
    EXPECT_LT(v[0], v[1]);
    EXPECT_LT(v[1], v[2]);
    EXPECT_LT(v[2], v[3]);
}

// Here A = pi + asym. The ASSERT keeps asym inside the accepted range, above -pi. The rising span
// is nearly a whole turn, so each step is about 2000 x 0.07 = 140. 40 samples of 0.07 turn cross
// two whole turns, near n = 15 and n = 29, which gives two drops. The loop starts at 2, which
// skips the step down from the peak at v[0].
TEST(Triangle16s, TinyFallingSpanMakesARisingSawtooth)
{
    const float asym = std::nextafter(-3.14159265f, 0.0f);  // A about 1.5e-7 radians
    ASSERT_GE(asym, -3.141592653589793);
    std::vector<Ipp16s> v(40);
    float phase = 0;
    ASSERT_EQ(ippsTriangle_Direct_16s(v.data(), 40, 1000, 0.07f, asym, &phase), ippStsNoErr);
    int drops = 0;
    for (std::size_t i = 2; i < v.size(); ++i) {
        const int diff = v[i] - v[i - 1];
        if (diff < 0) {
            ++drops;
            EXPECT_NEAR(diff, 140 - 2000, 2) << i;
        } else {
            EXPECT_NEAR(diff, 140, 2) << i;
        }
    }
    EXPECT_EQ(drops, 2);
    for (Ipp16s x : v)
        EXPECT_LE(std::abs(x), 1000);
}

TEST(ToneAndTriangle16s, CheckInOrderAndLeaveThePhase)
{
    // The values are checked before the destination; the asymmetry only
    // exists for the triangle.
    Ipp16s d;
    struct Case {
        Ipp16s* dst;
        int len;
        Ipp16s magn;
        float rFreq;
        float asym;
        float phase;
        IppStatus tone;
        IppStatus triangle;
    } cases[] = {
        {nullptr, 0, 0, -1, 9, -1, ippStsToneMagnErr, ippStsTrnglMagnErr},
        {&d, 1, 1, -0.01f, 9, 0, ippStsToneFreqErr, ippStsTrnglFreqErr},
        {&d, 1, 1, 0.5f, 9, 0, ippStsToneFreqErr, ippStsTrnglFreqErr},
        {&d, 1, 1, 0.1f, 3.1415927f, 1, ippStsNoErr, ippStsTrnglAsymErr},
        {&d, 1, 1, 0.1f, -3.1415927f, 1, ippStsNoErr, ippStsTrnglAsymErr},
        {&d, 1, 1, 0.1f, kNaNf, 1, ippStsNoErr, ippStsTrnglAsymErr},
        {&d, 1, 1, 0.25f, 0, -0.1f, ippStsTonePhaseErr, ippStsTrnglPhaseErr},
        {&d, 1, 1, 0.25f, 0, 6.2831855f, ippStsTonePhaseErr, ippStsTrnglPhaseErr},
        {&d, 1, 1, 0.25f, 0, kNaNf, ippStsTonePhaseErr, ippStsTrnglPhaseErr},
        {nullptr, 1, 1, 0.25f, 0, 1, ippStsNullPtrErr, ippStsNullPtrErr},
        {&d, 0, 1, 0.25f, 0, 1, ippStsSizeErr, ippStsSizeErr},
        {&d, 1, 1, 0.25f, 0, 6.2831850f, ippStsNoErr, ippStsNoErr},  // largest single below 2 pi
    };
    for (const auto& c : cases) {
        float phase = c.phase;
        EXPECT_EQ(ippsTone_Direct_16s(c.dst, c.len, c.magn, c.rFreq, &phase, ippAlgHintNone), c.tone);
        if (c.tone != ippStsNoErr) {
            // Compared bit for bit so that a NaN phase left in place still matches; == would fail
            // on it.
            EXPECT_EQ(std::bit_cast<uint32_t>(phase), std::bit_cast<uint32_t>(c.phase));
        }
        phase = c.phase;
        EXPECT_EQ(ippsTriangle_Direct_16s(c.dst, c.len, c.magn, c.rFreq, c.asym, &phase), c.triangle);
        if (c.triangle != ippStsNoErr) {
            EXPECT_EQ(std::bit_cast<uint32_t>(phase), std::bit_cast<uint32_t>(c.phase));
        }
    }
    // A null phase pointer is refused even when every value is valid.
    EXPECT_EQ(ippsTone_Direct_16s(&d, 1, 1, 0.1f, nullptr, ippAlgHintNone), ippStsNullPtrErr);
    EXPECT_EQ(ippsTriangle_Direct_16s(&d, 1, 1, 0.1f, 0, nullptr), ippStsNullPtrErr);
}

// v[n] = magn sin(pi n^2 / (2 len)): with len 4, n = 1 gives sin(pi/8) = 0.3827, n = 2 gives
// sin(pi/2) = 1 and n = 3 gives sin(9 pi/8).
TEST(VectorJaehne64f, SamplesAChirpAndChecksItsMagnitude)
{
    std::vector<double> v(4);
    ASSERT_EQ(ippsVectorJaehne_64f(v.data(), 4, 2.0), ippStsNoErr);
    EXPECT_EQ(v[0], 0.0);
    EXPECT_NEAR(v[1], 2 * 0.38268343236508984, 1e-15);
    EXPECT_NEAR(v[2], 2.0, 1e-15);
    EXPECT_NEAR(v[3], -2 * 0.38268343236508984, 1e-15);

    v.assign(4, 7.0);
    EXPECT_EQ(ippsVectorJaehne_64f(v.data(), 4, 0.0), ippStsNoErr);
    EXPECT_EQ(v, std::vector<double>(4, 0.0));
    v.assign(4, 7.0);
    EXPECT_EQ(ippsVectorJaehne_64f(v.data(), 1, 5.0), ippStsNoErr);
    EXPECT_EQ(v[0], 0.0);
    EXPECT_EQ(v[1], 7.0);

    // v[1] still holds 7 at the end, so none of the refused calls wrote. The null pointer is
    // reported before the size, and the size before the magnitude.
    EXPECT_EQ(ippsVectorJaehne_64f(v.data(), 4, -1.0), ippStsJaehneErr);
    EXPECT_EQ(ippsVectorJaehne_64f(nullptr, 0, -1.0), ippStsNullPtrErr);
    EXPECT_EQ(ippsVectorJaehne_64f(v.data(), 0, -1.0), ippStsSizeErr);
    EXPECT_EQ(v[1], 7.0);
}

}  // namespace
