// FIR filter: against a brute-force filter over the whole history, in pieces
// and sample by sample, across the direct/block thresholds.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <ostream>
#include <utility>
#include <vector>

#include "fft/FFTSpec.h"
#include "primitives/Builtins.h"
#include "primitives/HCDispatcher.h"
#include "primitives/PrimitiveLibrary.h"
#include "primitives/QDBasicDispatcher.h"
#include "tests/primitives/RandomSignals.h"
#include "primitives/FIRFilter.h"

namespace {

using namespace kv::builtin;
using kv::test::RandomReals;

constexpr double kSentinel = -777.25;

struct StateDeleter {
    void operator()(IppsFIRState_64f* s) const { EXPECT_EQ(ippsFIRFree_64f(s), ippStsNoErr); }
};
using State = std::unique_ptr<IppsFIRState_64f, StateDeleter>;

State MakeState(const std::vector<double>& taps, const double* dly = nullptr)
{
    IppsFIRState_64f* s = nullptr;
    EXPECT_EQ(ippsFIRInitAlloc_64f(&s, taps.data(), static_cast<int>(taps.size()), dly), ippStsNoErr);
    return State(s);
}

// y[n] = sum h[m] x[n - m], with the delay line (most recent first) before x.
std::vector<long double> Reference(const std::vector<double>& h, const std::vector<double>& dly,
                                   const std::vector<double>& x)
{
    const int64_t T = static_cast<int64_t>(h.size());
    std::vector<long double> y(x.size());
    for (int64_t n = 0; n < static_cast<int64_t>(x.size()); ++n)
        for (int64_t m = 0; m < T; ++m) {
            const int64_t k = n - m;
            const double v = k >= 0 ? x[k] : (dly.empty() ? 0.0 : dly[-k - 1]);
            y[n] += static_cast<long double>(h[m]) * v;
        }
    return y;
}

void ExpectNear(const std::vector<double>& got, const std::vector<long double>& want)
{
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t n = 0; n < got.size(); ++n)
        ASSERT_NEAR(got[n], static_cast<double>(want[n]), 1e-12) << "at " << n;
}

// Runs x through the state in pieces of the given sizes (the last piece
// takes the rest), checking that no output is written past its piece.
std::vector<double> FilterInPieces(IppsFIRState_64f* st, const std::vector<double>& x, std::vector<int> pieces)
{
    std::vector<double> y;
    std::size_t pos = 0;
    for (std::size_t p = 0; pos < x.size(); ++p) {
        const int n = p < pieces.size() ? std::min<int>(pieces[p], static_cast<int>(x.size() - pos))
                                        : static_cast<int>(x.size() - pos);
        std::vector<double> out(static_cast<std::size_t>(n) + 1, kSentinel);
        EXPECT_EQ(ippsFIR_64f(x.data() + pos, out.data(), n, st), ippStsNoErr);
        EXPECT_EQ(out.back(), kSentinel);
        y.insert(y.end(), out.begin(), out.end() - 1);
        pos += static_cast<std::size_t>(n);
    }
    return y;
}

struct PieceCase {
    int taps;
    std::vector<int> pieces;  // the rest of 1,000 samples follows
};
void PrintTo(const PieceCase& c, std::ostream* os)
{
    *os << c.taps << "taps";
    for (int p : c.pieces)
        *os << "_" << p;
}

class FIRPieces : public ::testing::TestWithParam<PieceCase> {};

TEST_P(FIRPieces, PiecesEqualTheWholeSignal)
{
    const auto& c = GetParam();
    const auto h = RandomReals(c.taps, 11), dly = RandomReals(c.taps, 12), x = RandomReals(1000, 13);
    const auto want = Reference(h, dly, x);
    State whole = MakeState(h, dly.data());
    ExpectNear(FilterInPieces(whole.get(), x, {1000}), want);
    State pieces = MakeState(h, dly.data());
    ExpectNear(FilterInPieces(pieces.get(), x, c.pieces), want);
}

// R = taps rounded up to 4: R + 1 samples take the short direct case, R + 2
// the split one; 511 run directly, 512 by blocks from 32 taps on.
INSTANTIATE_TEST_SUITE_P(Thresholds, FIRPieces,
                         ::testing::Values(PieceCase{1, {1, 7, 512}}, PieceCase{5, {1, 7, 512}},
                                           PieceCase{5, {9, 10, 3}}, PieceCase{31, {1, 7, 512}},
                                           PieceCase{31, {511, 33}}, PieceCase{32, {1, 7, 512}},
                                           PieceCase{32, {33, 34, 511}}, PieceCase{40, {512, 7, 1}},
                                           PieceCase{64, {511, 1, 300}}, PieceCase{100, {1, 7, 512}},
                                           PieceCase{200, {600}}, PieceCase{300, {1, 600}}));

TEST(FIR, OneSampleCallsEqualBlockCallsAndContinueThem)
{
    for (int taps : {1, 3, 33}) {
        const auto h = RandomReals(taps, 21), x = RandomReals(700, 22);
        State block = MakeState(h), single = MakeState(h);
        const auto want = FilterInPieces(block.get(), x, {700});
        std::vector<double> got(x.size());
        for (std::size_t n = 0; n < 50; ++n)
            ASSERT_EQ(ippsFIROne_64f(x[n], &got[n], single.get()), ippStsNoErr);
        // Block calls pick up the delay line that single samples left, and back.
        ASSERT_EQ(ippsFIR_64f(x.data() + 50, got.data() + 50, 600, single.get()), ippStsNoErr);
        for (std::size_t n = 650; n < x.size(); ++n)
            ASSERT_EQ(ippsFIROne_64f(x[n], &got[n], single.get()), ippStsNoErr);
        for (std::size_t n = 0; n < x.size(); ++n)
            ASSERT_NEAR(got[n], want[n], 1e-12) << taps << " at " << n;
    }
}

TEST(FIR, OneTapScalesAnImpulseGivesTheTapsAndTheDelayLineFeedsTheFirstOutput)
{
    // One tap scales; an impulse returns the taps in order.
    const std::vector<double> one = {2.5}, h = {1, -2, 3, 0.5};
    State s1 = MakeState(one);
    double y[4];
    const double x[4] = {1, -3, 0.5, 8};
    ASSERT_EQ(ippsFIR_64f(x, y, 4, s1.get()), ippStsNoErr);
    EXPECT_EQ(std::vector<double>(y, y + 4), (std::vector<double>{2.5, -7.5, 1.25, 20}));
    State s2 = MakeState(h);
    const double impulse[4] = {1, 0, 0, 0};
    ASSERT_EQ(ippsFIR_64f(impulse, y, 4, s2.get()), ippStsNoErr);
    EXPECT_EQ(std::vector<double>(y, y + 4), h);
    // A delay line d (most recent first): y[0] = h0 x0 + h1 d0 + h2 d1 + h3 d2;
    // d3 never enters an output.
    const double d[4] = {10, 20, 30, 1e300};
    State s3 = MakeState(h, d);
    ASSERT_EQ(ippsFIROne_64f(2.0, y, s3.get()), ippStsNoErr);
    EXPECT_EQ(y[0], 2.0 - 20 + 60 + 15);
}

// N = 2^(k+1) with 2^k the smallest power of two above the tap count: 128
// for 32 to 63 taps, 256 for 64 to 127; fewer than 32 taps have no block path.
TEST(FIR, BlockLengthFollowsTheTapCount)
{
    for (auto [taps, n] : {std::pair{1, -1}, {31, -1}, {32, 128}, {63, 128}, {64, 256}, {127, 256}, {128, 512}}) {
        State s = MakeState(RandomReals(taps, 51));
        EXPECT_EQ(s->FFTLength, n) << taps;
        EXPECT_EQ(s->BlockLimit, (taps + 3) / 4 * 4 + 1) << taps;
    }
}

// Each output is summed oldest sample first in extended precision and
// rounded once: 1e16 + 1 - 1e16 gives 1, not the 0 of double sums.
TEST(FIR, DirectSumsInExtendedPrecision)
{
    State s = MakeState({1, 1, 1});
    const double x[3] = {1e16, 1, -1e16};
    double y[3];
    ASSERT_EQ(ippsFIR_64f(x, y, 3, s.get()), ippStsNoErr);
    EXPECT_EQ(y[2], 1.0);
}

// A filter whose FFT spec cannot be made still works, filtering directly;
// its release leaves nothing of the engine allocated.
TEST(FIR, WithoutSpecFiltersDirectly)
{
    const int64_t live = kv::fft::testing::LivePlanBlocks();
    const auto h = RandomReals(40, 41), x = RandomReals(600, 42);
    kv::fft::testing::FailAllocationAfter(0);
    State s = MakeState(h);
    kv::fft::testing::FailAllocationAfter(-1);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->FFTLength, -1);
    ExpectNear(FilterInPieces(s.get(), x, {600}), Reference(h, {}, x));
    s.reset();
    State withBlocks = MakeState(h);
    EXPECT_EQ(withBlocks->FFTLength, 128);
    withBlocks.reset();
    EXPECT_EQ(kv::fft::testing::LivePlanBlocks(), live);
}

// The entries of both tables take these built-ins: a filter made through one
// table runs through the other.
TEST(FIR, TableEntriesHoldTheBuiltins)
{
    StartPrimitiveLibrary();
    EXPECT_EQ(QDBasicPrimitives.ippsFIR_64f, &ippsFIR_64f);
    EXPECT_EQ(QDBasicPrimitives.ippsFIRInitAlloc_64f, &ippsFIRInitAlloc_64f);
    EXPECT_EQ(QDBasicPrimitives.ippsFIRFree_64f, &ippsFIRFree_64f);
    EXPECT_EQ(HCPrimitives.ippsFIRInitAlloc_64f, &ippsFIRInitAlloc_64f);
    EXPECT_EQ(HCPrimitives.ippsFIRFree_64f, &ippsFIRFree_64f);
    EXPECT_EQ(HCPrimitives.ippsFIROne_64f, &ippsFIROne_64f);
    StopPrimitiveLibrary();
}

TEST(FIR, ArgumentChecks)
{
    const double h[2] = {1, 2};
    double y = kSentinel;
    IppsFIRState_64f* st = reinterpret_cast<IppsFIRState_64f*>(0x1);
    EXPECT_EQ(ippsFIRInitAlloc_64f(nullptr, h, 2, nullptr), ippStsNullPtrErr);
    EXPECT_EQ(ippsFIRInitAlloc_64f(&st, nullptr, 0, nullptr), ippStsNullPtrErr);
    EXPECT_EQ(ippsFIRInitAlloc_64f(&st, h, 0, nullptr), ippStsFIRLenErr);
    EXPECT_EQ(st, reinterpret_cast<IppsFIRState_64f*>(0x1));  // written only on success

    State s = MakeState({1, 2});
    EXPECT_EQ(ippsFIR_64f(h, &y, 1, nullptr), ippStsNullPtrErr);
    EXPECT_EQ(ippsFIR_64f(nullptr, &y, 0, s.get()), ippStsNullPtrErr);
    EXPECT_EQ(ippsFIR_64f(h, nullptr, 1, s.get()), ippStsNullPtrErr);
    EXPECT_EQ(ippsFIR_64f(h, &y, 0, s.get()), ippStsSizeErr);
    EXPECT_EQ(ippsFIROne_64f(1.0, &y, nullptr), ippStsNullPtrErr);
    EXPECT_EQ(ippsFIROne_64f(1.0, nullptr, s.get()), ippStsNullPtrErr);
    EXPECT_EQ(ippsFIRFree_64f(nullptr), ippStsNullPtrErr);
    EXPECT_EQ(y, kSentinel);

    // Records of another kind (the multi-rate tag included) are refused.
    for (uint32_t tag : {0u, kFIRMultiRateStateTag}) {
        IppsFIRState_64f foreign{};
        foreign.Tag = tag;
        EXPECT_EQ(ippsFIR_64f(h, &y, 1, &foreign), ippStsContextMatchErr);
        EXPECT_EQ(ippsFIROne_64f(1.0, &y, &foreign), ippStsContextMatchErr);
        EXPECT_EQ(ippsFIRFree_64f(&foreign), ippStsContextMatchErr);
    }
    EXPECT_EQ(y, kSentinel);
}

}  // namespace
