/*
 * Tests single-precision IIR filters of arbitrary order and biquad cascades. ArbitraryFilter owns
 * an allocated state and frees it on scope exit; BiQuadFilter places its state inside a
 * caller-owned buffer that starts off its alignment. FilterInPieces feeds either kind through
 * consecutive ippsIIR_32f calls. The tests compare hand-traced impulse responses and whole-signal
 * runs with piecewise ones, then check sizes, refused coefficients and argument, status and tag
 * handling.
 */
#include "primitives/IIRFilter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "primitives/Builtins.h"

namespace {

using namespace kv::builtin;

// Owns an arbitrary-order state for the length of a test.
struct ArbitraryFilter {
    // Stays null if creation fails, and the destructor frees only a non-null state.
    IppsIIRState_32f* state = nullptr;
    ArbitraryFilter(const std::vector<Ipp32f>& taps, int order, const Ipp32f* delay = nullptr)
    {
        EXPECT_EQ(ippsIIRInitAlloc_32f(&state, taps.data(), order, delay), ippStsNoErr);
    }
    ~ArbitraryFilter()
    {
        if (state != nullptr) {
            EXPECT_EQ(ippsIIRFree_32f(state), ippStsNoErr);
        }
    }
};

// A cascade in its own buffer, started one byte past an aligned address so
// that the state has to find its 16-byte boundary.
struct BiQuadFilter {
    // Holds the state itself, so it must outlive every use of state. It is one byte longer than
    // reported because the state begins at data() + 1.
    std::vector<Ipp8u> buffer;
    IppsIIRState_32f* state = nullptr;
    BiQuadFilter(const std::vector<Ipp32f>& taps, const Ipp32f* delay = nullptr)
    {
        // Six taps per section; any remainder is ignored.
        const int sections = static_cast<int>(taps.size() / 6);
        int size = 0;
        EXPECT_EQ(ippsIIRGetStateSize_BiQuad_32f(sections, &size), ippStsNoErr);
        buffer.assign(static_cast<std::size_t>(size) + 1, 0xCD);
        EXPECT_EQ(ippsIIRInit_BiQuad_32f(&state, taps.data(), sections, delay, buffer.data() + 1), ippStsNoErr);
    }
};

std::vector<Ipp32f> TestSignal(int n)
{
    std::vector<Ipp32f> x(n);
    for (int i = 0; i < n; ++i)
        x[i] = static_cast<Ipp32f>(std::sin(0.37 * i) + 0.25 * (i % 5));
    return x;
}

// Filters x through state in consecutive calls of the given piece lengths.
std::vector<Ipp32f> FilterInPieces(IppsIIRState_32f* state, const std::vector<Ipp32f>& x,
                                   const std::vector<int>& pieces)
{
    std::vector<Ipp32f> y(x.size());
    std::size_t at = 0;
    for (std::size_t p = 0; at < x.size(); ++p) {
        // Piece lengths repeat cyclically and the last one is clipped. For 41 samples and {1, 2,
        // 3}, six rounds cover 36, then 1, 2 and a clipped 2.
        const int len = std::min<int>(pieces[p % pieces.size()], static_cast<int>(x.size() - at));
        EXPECT_EQ(ippsIIR_32f(x.data() + at, y.data() + at, len, state), ippStsNoErr);
        at += static_cast<std::size_t>(len);
    }
    return y;
}

// Order 0 takes b0 and a0, so y = x b0 / a0 = x x 2 / 4.
TEST(IIRFilter, OrderZeroScalesByTheNormalisedGain)
{
    ArbitraryFilter f({2.0f, 4.0f}, 0);
    std::vector<Ipp32f> x{1.0f, -3.0f, 7.5f}, y(3);
    ASSERT_EQ(ippsIIR_32f(x.data(), y.data(), 3, f.state), ippStsNoErr);
    EXPECT_EQ(y, (std::vector<Ipp32f>{0.5f, -1.5f, 3.75f}));
}

// Taps (1, 0 | 1, -0.5) give y[n] = x[n] + 0.5 y[n-1]; the in-place call overwrites x.
TEST(IIRFilter, FirstOrderImpulseResponseHalvesEachSample)
{
    ArbitraryFilter f({1.0f, 0.0f, 1.0f, -0.5f}, 1);
    std::vector<Ipp32f> x(6, 0.0f);
    x[0] = 1.0f;
    ASSERT_EQ(ippsIIR_32f_I(x.data(), 6, f.state), ippStsNoErr);
    EXPECT_EQ(x, (std::vector<Ipp32f>{1.0f, 0.5f, 0.25f, 0.125f, 0.0625f, 0.03125f}));
}

// Whole-signal output against the same signal in pieces. Order 1 and
// cascades match to the bit whatever the pieces; higher orders pair their
// samples, so pieces of even length keep the pairs and match to the bit.
struct PiecesCase {
    const char* name;
    std::vector<Ipp32f> taps;
    int order;  // -1: biquad cascade of taps.size() / 6 sections
    std::vector<int> pieces;
};

TEST(IIRFilter, PiecesGiveTheSameOutputAsTheWhole)
{
    const std::vector<Ipp32f> third{0.2f, 0.3f, -0.1f, 0.05f, 1.0f, -0.6f, 0.2f, -0.05f};
    const std::vector<Ipp32f> cascade{1.0f, 0.5f, 0.25f, 1.0f, -0.3f, 0.1f, 0.5f, -0.2f, 0.1f, 2.0f, 0.4f, 0.2f};
    const std::vector<PiecesCase> cases{
        {"order 1", {1.0f, 0.0f, 1.0f, -0.5f}, 1, {1, 2, 3}},
        {"order 3, even pieces", third, 3, {2, 4, 6}},
        {"cascade", cascade, -1, {1, 2, 3}},
    };
    const std::vector<Ipp32f> x = TestSignal(41);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each run builds a new filter at rest, so both runs start from the same state.
        auto run = [&](const std::vector<int>& pieces) {
            if (c.order >= 0) {
                ArbitraryFilter f(c.taps, c.order);
                return FilterInPieces(f.state, x, pieces);
            }
            BiQuadFilter f(c.taps);
            return FilterInPieces(f.state, x, pieces);
        };
        EXPECT_EQ(run({static_cast<int>(x.size())}), run(c.pieces));
    }
}

// Pairing changes the rounding, so paired and single-sample outputs agree only to 1e-6.
TEST(IIRFilter, PairedPassesMatchSingleSamplesToRounding)
{
    const std::vector<Ipp32f> taps{0.2f, 0.3f, -0.1f, 0.05f, 1.0f, -0.6f, 0.2f, -0.05f};
    const std::vector<Ipp32f> x = TestSignal(33);  // odd: the last sample is filtered alone
    ArbitraryFilter whole(taps, 3), single(taps, 3);
    const std::vector<Ipp32f> a = FilterInPieces(whole.state, x, {33});
    const std::vector<Ipp32f> b = FilterInPieces(single.state, x, {1});
    for (std::size_t i = 0; i < x.size(); ++i)
        EXPECT_NEAR(a[i], b[i], 1e-6) << i;
}

// Dividing each tap of the first filter by its a0 of 2 gives the second, and outputs must agree
// exactly.
TEST(IIRFilter, LeadingDenominatorIsDividedOut)
{
    const std::vector<Ipp32f> x = TestSignal(20);
    ArbitraryFilter scaled({1.0f, 0.6f, -0.2f, 2.0f, -0.5f, 0.25f}, 2);
    ArbitraryFilter unit({0.5f, 0.3f, -0.1f, 1.0f, -0.25f, 0.125f}, 2);
    EXPECT_EQ(FilterInPieces(scaled.state, x, {20}), FilterInPieces(unit.state, x, {20}));
}

// A delay value of 3 is added to the first output: 1 + 3 = 4. The passthrough biquad likewise
// gives 1 + 2 = 3.
TEST(IIRFilter, DelayLineStartsAtRestOrAsGiven)
{
    const std::vector<Ipp32f> taps{1.0f, 0.0f, 1.0f, -0.5f};
    ArbitraryFilter rest(taps, 1);
    const Ipp32f delay = 3.0f;
    ArbitraryFilter primed(taps, 1, &delay);
    std::vector<Ipp32f> y0{1.0f}, y1{1.0f};
    ippsIIR_32f_I(y0.data(), 1, rest.state);
    ippsIIR_32f_I(y1.data(), 1, primed.state);
    EXPECT_EQ(y0[0], 1.0f);
    EXPECT_EQ(y1[0], 4.0f);

    const Ipp32f bqDelay[2] = {2.0f, 0.0f};
    BiQuadFilter bq({1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f}, bqDelay);
    Ipp32f v = 1.0f;
    ippsIIR_32f_I(&v, 1, bq.state);
    EXPECT_EQ(v, 3.0f);
}

// Impulse through the second section: 1, 0.5 + 0.25 = 0.75, 0.75 x 0.25 = 0.1875, then 0.046875.
// The modulo check shows the state moved up from the offset buffer start.
TEST(IIRFilter, BiQuadSectionsFilterInOrder)
{
    // (1, 0, 0 | 1, 0, 0) passes its input through; (1, 0.5, 0 | 1, -0.25, 0)
    // is y[n] = x[n] + 0.5 x[n-1] + 0.25 y[n-1].
    BiQuadFilter f({1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 1.0f, 0.5f, 0.0f, 1.0f, -0.25f, 0.0f});
    std::vector<Ipp32f> x{1.0f, 0.0f, 0.0f, 0.0f}, y(4);
    ASSERT_EQ(ippsIIR_32f(x.data(), y.data(), 4, f.state), ippStsNoErr);
    EXPECT_EQ(y, (std::vector<Ipp32f>{1.0f, 0.75f, 0.1875f, 0.046875f}));
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(f.state) % 16, 0u);
}

TEST(IIRFilter, BiQuadStateSizes)
{
    int size = -1;
    EXPECT_EQ(ippsIIRGetStateSize_BiQuad_32f(1, &size), ippStsNoErr);
    EXPECT_EQ(size, 112);
    EXPECT_EQ(ippsIIRGetStateSize_BiQuad_32f(2, &size), ippStsNoErr);
    EXPECT_EQ(size, 128);
    EXPECT_EQ(ippsIIRGetStateSize_BiQuad_32f(0, &size), ippStsIIROrderErr);
    EXPECT_EQ(ippsIIRGetStateSize_BiQuad_32f(1, nullptr), ippStsNullPtrErr);
    // 28 bytes a section: a size past the int range cannot be reported.
    EXPECT_EQ(ippsIIRGetStateSize_BiQuad_32f(100000000, &size), ippStsSizeErr);
    EXPECT_EQ(size, 128);
}

// A failed creation hands out no state: the caller's pointer keeps its value.
TEST(IIRFilter, RefusedCreationWritesNoState)
{
    // A leading denominator of 0, -0 or NaN is refused in each case.
    IppsIIRState_32f* const sentinel = reinterpret_cast<IppsIIRState_32f*>(std::uintptr_t{0x40});
    const float nan = std::nanf("");
    for (const std::vector<Ipp32f>& taps :
         {std::vector<Ipp32f>{1.0f, 0.5f, 0.0f, 0.3f}, std::vector<Ipp32f>{1.0f, 0.5f, -0.0f, 0.3f},
          std::vector<Ipp32f>{1.0f, 0.5f, nan, 0.3f}}) {
        IppsIIRState_32f* state = sentinel;
        EXPECT_EQ(ippsIIRInitAlloc_32f(&state, taps.data(), 1, nullptr), ippStsDivByZeroErr);
        EXPECT_EQ(state, sentinel);
    }
    std::vector<Ipp8u> buf(200);
    for (const std::vector<Ipp32f>& taps : {std::vector<Ipp32f>{1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f},     // a0 = 0
                                            std::vector<Ipp32f>{0.0f, 1.0f, 0.0f, 1.0f, 0.0f, 0.0f}}) {  // b0 = 0
        IppsIIRState_32f* state = sentinel;
        EXPECT_EQ(ippsIIRInit_BiQuad_32f(&state, taps.data(), 1, nullptr, buf.data()), ippStsDivByZeroErr);
        EXPECT_EQ(state, sentinel);
    }
}

// The second section's zero leading tap fails the new init, yet the earlier state in that buffer
// now reports ContextMatchErr and leaves v unchanged.
TEST(IIRFilter, RefusedCascadeInvalidatesAnEarlierStateInTheSameBuffer)
{
    BiQuadFilter f({1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f});
    const std::vector<Ipp32f> bad{1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 1.0f, 0.0f, 0.0f};
    IppsIIRState_32f* again = nullptr;
    EXPECT_EQ(ippsIIRInit_BiQuad_32f(&again, bad.data(), 2, nullptr, f.buffer.data() + 1), ippStsDivByZeroErr);
    EXPECT_EQ(again, nullptr);
    Ipp32f v = 1.0f;
    EXPECT_EQ(ippsIIR_32f_I(&v, 1, f.state), ippStsContextMatchErr);
    EXPECT_EQ(v, 1.0f);
}

// With a null tap pointer and order -1 the null pointer is reported first; state stays null
// through every refusal.
TEST(IIRFilter, ArgumentChecks)
{
    const std::vector<Ipp32f> taps{1.0f, 0.0f, 1.0f, -0.5f};
    IppsIIRState_32f* state = nullptr;
    Ipp8u buf[128];
    Ipp32f v = 1.0f;
    EXPECT_EQ(ippsIIRInitAlloc_32f(nullptr, taps.data(), 1, nullptr), ippStsNullPtrErr);
    EXPECT_EQ(ippsIIRInitAlloc_32f(&state, nullptr, -1, nullptr), ippStsNullPtrErr);
    EXPECT_EQ(ippsIIRInitAlloc_32f(&state, taps.data(), -1, nullptr), ippStsIIROrderErr);
    EXPECT_EQ(ippsIIRInit_BiQuad_32f(&state, taps.data(), 1, nullptr, nullptr), ippStsNullPtrErr);
    EXPECT_EQ(ippsIIRInit_BiQuad_32f(&state, taps.data(), 0, nullptr, buf), ippStsIIROrderErr);
    EXPECT_EQ(state, nullptr);

    ArbitraryFilter f(taps, 1);
    EXPECT_EQ(ippsIIR_32f(&v, &v, 1, nullptr), ippStsNullPtrErr);
    EXPECT_EQ(ippsIIR_32f(nullptr, &v, 0, f.state), ippStsNullPtrErr);
    EXPECT_EQ(ippsIIR_32f(&v, &v, 0, f.state), ippStsSizeErr);
    EXPECT_EQ(ippsIIR_32f_I(nullptr, 1, f.state), ippStsNullPtrErr);
    EXPECT_EQ(ippsIIR_32f_I(&v, 0, f.state), ippStsSizeErr);
    EXPECT_EQ(ippsIIRFree_32f(nullptr), ippStsNullPtrErr);
    EXPECT_EQ(v, 1.0f);
}

// A zeroed record with a foreign tag is refused by all three calls. Freeing a biquad state
// succeeds and leaves it usable, because its memory belongs to the caller.
TEST(IIRFilter, RecordOfAnotherKindIsRefusedAndLeftAlone)
{
    IppsIIRState_32f other{};
    other.tag = 0x46495230;
    Ipp32f v = 1.0f;
    EXPECT_EQ(ippsIIR_32f(&v, &v, 1, &other), ippStsContextMatchErr);
    EXPECT_EQ(ippsIIR_32f_I(&v, 1, &other), ippStsContextMatchErr);
    EXPECT_EQ(ippsIIRFree_32f(&other), ippStsContextMatchErr);
    EXPECT_EQ(v, 1.0f);

    BiQuadFilter bq({1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f});
    EXPECT_EQ(ippsIIRFree_32f(bq.state), ippStsNoErr);  // the buffer stays its owner's
    EXPECT_EQ(ippsIIR_32f_I(&v, 1, bq.state), ippStsNoErr);
}

}  // namespace
