// Down-sampling phases, periodicity estimates and offset compensation.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numeric>
#include <vector>

#include "primitives/Builtins.h"

namespace {

using namespace kv::builtin;

// Each row gives srcLen, factor, phase in, the kept samples and phase out. Phase out is the index
// of the next sample to keep minus srcLen. Example: 10, 3, 0 keeps 0, 3, 6 and 9; the next would
// be 12, so the phase becomes 2. With 10, 20, 15 index 15 is past the end, so nothing is kept and
// the phase becomes 5.
TEST(SampleDown32f, KeepsEveryFactorthSampleAndCarriesThePhase)
{
    struct Case {
        int srcLen, factor, phase;
        std::vector<float> kept;
        int phaseOut;
    } cases[] = {
        {10, 3, 0, {0, 3, 6, 9}, 2},
        {10, 3, 2, {2, 5, 8}, 1},
        {10, 20, 7, {7}, 17},
        {10, 20, 15, {}, 5},  // phase past the block keeps nothing
        {10, 1, 0, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, 0},
        {1, 2, 1, {}, 0},
    };
    std::vector<float> src(10);
    std::iota(src.begin(), src.end(), 0.0f);
    for (const auto& c : cases) {
        // Eleven slots preset to -1: the slot just after the kept samples must stay -1, which
        // shows that exactly dstLen values are written.
        std::vector<float> dst(11, -1.0f);
        int dstLen = -1, phase = c.phase;
        ASSERT_EQ(ippsSampleDown_32f(src.data(), c.srcLen, dst.data(), &dstLen, c.factor, &phase), ippStsNoErr);
        ASSERT_EQ(dstLen, static_cast<int>(c.kept.size())) << c.factor << "/" << c.phase;
        EXPECT_TRUE(std::equal(c.kept.begin(), c.kept.end(), dst.begin()));
        EXPECT_EQ(dst[c.kept.size()], -1.0f);
        EXPECT_EQ(phase, c.phaseOut) << c.factor << "/" << c.phase;
    }
}

// Blocks of 7, 1, 9 and 6 with factor 4 and the carried phase. The first block keeps 0 and 4 and
// leaves phase 1. The block of one keeps nothing and leaves phase 0. The next keeps 8, 12 and 16
// and leaves phase 3. The last keeps 20. The total matches one pass over all 23 samples.
TEST(SampleDown32f, BlocksInSequenceKeepTheSamplesOfOneLongBlock)
{
    std::vector<float> src(23);
    std::iota(src.begin(), src.end(), 0.0f);
    std::vector<float> dst(23);
    int phase = 0, total = 0;
    const int bounds[] = {0, 7, 8, 17, 23};
    for (int b = 0; b + 1 < 5; ++b) {
        int n = 0;
        ASSERT_EQ(
            ippsSampleDown_32f(src.data() + bounds[b], bounds[b + 1] - bounds[b], dst.data() + total, &n, 4, &phase),
            ippStsNoErr);
        total += n;
    }
    EXPECT_EQ(total, 6);
    EXPECT_EQ(std::vector<float>(dst.begin(), dst.begin() + 6), (std::vector<float>{0, 4, 8, 12, 16, 20}));
}

// The checks run in order: null length pointer, then size, then factor, then phase. A phase equal
// to the factor or negative is refused, and a failing call changes neither n nor phase.
TEST(SampleDown32f, ChecksInOrder)
{
    float s[4] = {}, d[4];
    int n = 9, phase = 0;
    EXPECT_EQ(ippsSampleDown_32f(s, 0, d, nullptr, 0, &phase), ippStsNullPtrErr);
    EXPECT_EQ(ippsSampleDown_32f(s, 0, d, &n, 0, &phase), ippStsSizeErr);
    phase = 5;
    EXPECT_EQ(ippsSampleDown_32f(s, 4, d, &n, 0, &phase), ippStsSampleFactorErr);
    EXPECT_EQ(ippsSampleDown_32f(s, 4, d, &n, 5, &phase), ippStsSamplePhaseErr);
    phase = -1;
    EXPECT_EQ(ippsSampleDown_32f(s, 4, d, &n, 5, &phase), ippStsSamplePhaseErr);
    EXPECT_EQ(n, 9);
    EXPECT_EQ(phase, -1);
}

struct PeriodicityResult {
    IppStatus status;
    float periodicity;
    int period;
};

// The outputs start at -1 so a test can see whether the call wrote them.
PeriodicityResult Estimate(const std::vector<float>& x, int maxPeriod, int minPeriod)
{
    PeriodicityResult r{0, -1.0f, -1};
    r.status =
        ippsPeriodicityLSPE_32f(x.data(), static_cast<int>(x.size()), &r.periodicity, &r.period, maxPeriod, minPeriod);
    return r;
}

// Pulses every 9 samples with the search limited to 6 to 12 must give period 9. The periodicity is
// pinned bit for bit.
TEST(PeriodicityLSPE32f, FindsThePeriodOfPulsesAndSines)
{
    std::vector<float> pulses(50, 0.0f);
    for (std::size_t i = 0; i < pulses.size(); i += 9)
        pulses[i] = 1.0f;
    auto r = Estimate(pulses, 12, 6);
    EXPECT_EQ(r.status, ippStsNoErr);
    EXPECT_EQ(r.period, 9);
    EXPECT_EQ(r.periodicity, 0.99999833f);

    std::vector<float> sine(96);
    for (std::size_t i = 0; i < sine.size(); ++i)
        sine[i] = static_cast<float>(std::sin(2 * 3.141592653589793 * static_cast<double>(i) / 13));
    r = Estimate(sine, 20, 6);
    EXPECT_EQ(r.period, 13);
    // Slightly above 1 through the decimals of the tables.
    EXPECT_GT(r.periodicity, 1.0f);
    EXPECT_EQ(r.periodicity, 1.0000006f);
}

// An all-zero input is not an error; both outputs are set to zero.
TEST(PeriodicityLSPE32f, SilenceQualifiesNoPeriod)
{
    const auto r = Estimate(std::vector<float>(40, 0.0f), 12, 6);
    EXPECT_EQ(r.status, ippStsNoErr);
    EXPECT_EQ(r.periodicity, 0.0f);
    EXPECT_EQ(r.period, 0);
}

TEST(PeriodicityLSPE32f, ChecksRangeThenLength)
{
    const std::vector<float> x(1025, 1.0f);
    // Every failing call must leave both outputs at -1.
    auto est = [&](int len, int maxP, int minP) {
        float p = -1;
        int t = -1;
        const IppStatus st = ippsPeriodicityLSPE_32f(x.data(), len, &p, &t, maxP, minP);
        EXPECT_EQ(p, -1.0f);
        EXPECT_EQ(t, -1);
        return st;
    };
    // A minimum of 5, and a minimum equal to the maximum, are both refused as range errors.
    EXPECT_EQ(est(50, 12, 5), ippStsRangeErr);
    EXPECT_EQ(est(50, 6, 6), ippStsRangeErr);
    EXPECT_EQ(est(0, 6, 6), ippStsRangeErr);  // the range is checked before the length
    EXPECT_EQ(est(12, 12, 6), kvStsPeriodLengthErr);
    EXPECT_EQ(est(97, 12, 6), kvStsPeriodLengthErr);
    EXPECT_EQ(est(1025, 100, 70), kvStsPeriodLengthErr);
    EXPECT_EQ(est(50, 2000000000, 200000000), kvStsPeriodLengthErr);
    float p;
    int t;
    // The pointer check comes before the range check: these pairs use the rejected range 12, 5 and
    // still report the null pointer.
    EXPECT_EQ(ippsPeriodicityLSPE_32f(x.data(), 50, &p, nullptr, 12, 5), ippStsNullPtrErr);
    EXPECT_EQ(ippsPeriodicityLSPE_32f(x.data(), 50, nullptr, &t, 12, 5), ippStsNullPtrErr);
}

// Each output is x[i] - previous source + 0.95 * previous output. Starting from 0: 0.1, then 0.2 -
// 0.1 + 0.095 = 0.195, then 0.1 + 0.18525 = 0.28525. *last ends at the last source, 0.6.
TEST(CompensateOffset32fI, RemovesTheOffsetAndCarriesTheLastSource)
{
    std::vector<float> x{0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f};
    float last = 0.0f;
    ASSERT_EQ(ippsCompensateOffset_32f_I(x.data(), 6, &last, 0.0f, 0.95f), ippStsNoErr);
    EXPECT_EQ(x, (std::vector<float>{0.1f, 0.19500001f, 0.28525f, 0.3709875f, 0.45243812f, 0.5298162f}));
    EXPECT_EQ(last, 0.6f);

    // Two blocks give the same as one when the caller passes the last output.
    std::vector<float> whole{0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f};
    std::vector<float> parts = whole;
    last = 0.0f;
    ippsCompensateOffset_32f_I(whole.data(), 6, &last, 0.0f, 0.95f);
    last = 0.0f;
    ippsCompensateOffset_32f_I(parts.data(), 1, &last, 0.0f, 0.95f);
    EXPECT_EQ(last, 0.1f);
    // The first block leaves last = 0.1 as the previous source, and parts[0] holds its output.
    ippsCompensateOffset_32f_I(parts.data() + 1, 5, &last, parts[0], 0.95f);
    EXPECT_EQ(parts, whole);

    EXPECT_EQ(ippsCompensateOffset_32f_I(x.data(), 6, nullptr, 0, 1), ippStsNullPtrErr);
    EXPECT_EQ(ippsCompensateOffset_32f_I(x.data(), 0, &last, 0, 1), ippStsSizeErr);
    // The failing calls leave last unchanged.
    EXPECT_EQ(last, 0.6f);
}

}  // namespace
