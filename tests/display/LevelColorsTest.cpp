// The level colour mapping: the palette's landmarks, the modes, inputs
// outside the range, and the byte swap of the image form.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "display/levels/QDLevelColors.h"

namespace kv::display::test2 {
namespace {

using namespace kv::platform;

// NaN and infinity serve as inputs and as ranges for the clamping checks.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Packs red into the low byte, green into the next byte and blue into the third, the layout the
// expected colours use.
TColor RGBOf(int r, int g, int b) { return r | (g << 8) | (b << 16); }

// The mapping written out directly, for inputs within 0..M (M > 0).
TColor Reference(bool grey, const std::vector<TColor>& colors, double v, double m)
{
    // Extracts channel k: 0 is red, 1 is green and 2 is blue.
    const auto ch = [](TColor c, int k) { return (c >> (8 * k)) & 255; };
    if (grey) {
        // Grey scales the ratio to 0..255 and rounds ties to even; for example, 0.5 gives 127.5,
        // which rounds to 128, so the result is 0x808080.
        const int g = static_cast<int>(std::nearbyint(v / m * 255)) & 255;
        return RGBOf(g, g, g);
    }
    if (colors.empty()) {
        // The default palette indexes 0..1408 across six ramps of 256 values. Index 704 falls in
        // the third ramp with t = 192, giving (0, 255, 63). The last ramp stops at 1408, where t
        // is 128, giving 0x8000FF.
        int i = std::min(1408, static_cast<int>(std::nearbyint(v / m * 1408)));
        const int t = i & 255;
        if (i < 256)
            return RGBOf(0, 0, t);
        if (i < 512)
            return RGBOf(0, t, 255);
        if (i < 768)
            return RGBOf(0, 255, 255 - t);
        if (i < 1024)
            return RGBOf(t, 255, 0);
        if (i < 1280)
            return RGBOf(255, 255 - t, 0);
        return RGBOf(255, 0, t);
    }
    const double ratio = v / m;
    // A single colour is scaled by the ratio. For one quarter, (200, 100, 50) becomes (50, 25,
    // 12.5), and 12.5 rounds to 12.
    if (colors.size() == 1) {
        int c[3];
        for (int k = 0; k < 3; ++k)
            c[k] = static_cast<int>(std::nearbyint(ch(colors[0], k) * ratio)) & 255;
        return RGBOf(c[0], c[1], c[2]);
    }
    const int n = static_cast<int>(colors.size()) - 1;
    // Segment i is trunc(ratio * n). A ratio of exactly 1.0 is placed in the last segment so that
    // colors[i + 1] stays in range.
    const int i = ratio == 1.0 ? n - 1 : static_cast<int>(std::trunc(ratio * n));
    // f is the position inside segment i. With three colours over m = 3 and v = 1.5: n = 2, i = 1
    // and f = 0, so the result is the middle colour.
    const double f = (v - i * m / n) / (m / n);
    int c[3];
    for (int k = 0; k < 3; ++k)
        c[k] =
            (static_cast<int>(std::nearbyint((ch(colors[i + 1], k) - ch(colors[i], k)) * f)) + ch(colors[i], k)) & 255;
    return RGBOf(c[0], c[1], c[2]);
}

// Name used for the failure trace, the grey flag, and the palette list.
struct TMode {
    const char* Name;
    bool Grey;
    std::vector<TColor> Colors;
};

// Grey, the default ramps, and palettes of one, two and five colours, so that every branch of
// Reference is covered.
const std::vector<TMode>& Modes()
{
    static const std::vector<TMode> modes{
        {"grey", true, {}},
        {"default", false, {}},
        {"one", false, {RGBOf(200, 100, 50)}},
        {"two", false, {clBlack, clWhite}},
        {"five", false, {clBlack, clBlue, clLime, RGBOf(10, 20, 30), clWhite}},
    };
    return modes;
}

TEST(LevelColorsTest, Landmarks)
{
    const std::vector<TColor> none;
    // 0 of 10 gives index 0, which is black; 10 of 10 gives index 1408, which is 0x8000FF.
    EXPECT_EQ(QDValueToColor(false, none, 0, 10), 0x000000);
    EXPECT_EQ(QDValueToColor(false, none, 10, 10), 0x8000FF);
    // A range of 0 maps any input to the middle colour, index 704.
    EXPECT_EQ(QDValueToColor(false, none, 3, 0), RGBOf(0, 255, 63));  // index 704
    // 256 of 1408 is index 256, the start of the second ramp, which is pure blue.
    EXPECT_EQ(QDValueToColor(false, none, 256, 1408), RGBOf(0, 0, 255));
    // Index 1280 starts the last ramp at t = 0, which is pure red.
    EXPECT_EQ(QDValueToColor(false, none, 1280, 1408), RGBOf(255, 0, 0));
    EXPECT_EQ(QDValueToColor(true, none, 0.5, 1), 0x808080);  // 127.5 rounds to even
    const std::vector<TColor> bw{clBlack, clWhite};
    EXPECT_EQ(QDValueToColor(false, bw, 8, 8), clWhite);
    // Halfway from black to white gives 127.5 per channel, which rounds to 128.
    EXPECT_EQ(QDValueToColor(false, bw, 4, 8), 0x808080);
    const std::vector<TColor> three{clRed, clLime, clBlue};
    EXPECT_EQ(QDValueToColor(false, three, 3, 3), clBlue);  // segment 1 at ratio 1.0
    EXPECT_EQ(QDValueToColor(false, three, 1.5, 3), clLime);
    const std::vector<TColor> one{RGBOf(200, 100, 50)};
    EXPECT_EQ(QDValueToColor(false, one, 1, 4), RGBOf(50, 25, 12));  // 12.5 rounds to even
}

TEST(LevelColorsTest, InputsOutsideTheRangeInEveryMode)
{
    const double m = 10;
    for (const TMode& mode : Modes()) {
        SCOPED_TRACE(mode.Name);
        const auto map = [&](double v, double max) { return QDValueToColor(mode.Grey, mode.Colors, v, max); };
        // Colours at 0, at the top of the range and at the middle, against which the inputs
        // outside the range are compared.
        const TColor lowest = map(0, m), highest = map(m, m), middle = map(5, m);
        // NaN and values below zero clamp to the lowest colour, and values above the range clamp
        // to the highest.
        EXPECT_EQ(map(kNaN, m), lowest);
        EXPECT_EQ(map(-1, m), lowest);
        EXPECT_EQ(map(-kInf, m), lowest);
        EXPECT_EQ(map(m + 1, m), highest);
        EXPECT_EQ(map(kInf, m), highest);
        // A range that is zero, negative, infinite or NaN gives the middle colour for every input,
        // NaN included.
        for (double max : {0.0, -1.0, kInf, kNaN})
            for (double v : {0.0, 3.0, kNaN})
                EXPECT_EQ(map(v, max), middle) << v << " of " << max;
    }
}

TEST(LevelColorsTest, WithinTheRangeExactlyAsWrittenAndSwappedForImages)
{
    // A fixed seed makes the random samples repeat from run to run.
    std::mt19937 rng(17);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (const TMode& mode : Modes()) {
        SCOPED_TRACE(mode.Name);
        for (int n = 0; n < 2000; ++n) {
            // Ranges from about 1e-8 to about 5e5: a mantissa in 0.01..1.01 scaled by a power of
            // two from -20 to 19.
            const double m = std::ldexp(unit(rng) + 0.01, static_cast<int>(unit(rng) * 40) - 20);
            double v = unit(rng) * m;
            // Every seventh sample is a multiple of m/8, so it lands on segment edges and halfway
            // points.
            if (n % 7 == 0)
                v = std::nearbyint(unit(rng) * 8) / 8 * m;  // segment edges and halves
            const TColor c = QDValueToColor(mode.Grey, mode.Colors, v, m);
            // ASSERT ends the test at the first mismatch instead of reporting up to 2000 failures
            // per mode.
            ASSERT_EQ(c, Reference(mode.Grey, mode.Colors, v, m)) << v << " of " << m;
            const TColor g = QDValueToColorGBR(mode.Grey, mode.Colors, v, m);
            // The image form swaps the red and blue bytes and keeps green where it is.
            ASSERT_EQ(g, ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF));
        }
        // The swap also holds for inputs that were clamped.
        for (double v : {kNaN, -1.0, 11.0}) {
            const TColor c = QDValueToColor(mode.Grey, mode.Colors, v, 10);
            EXPECT_EQ(QDValueToColorGBR(mode.Grey, mode.Colors, v, 10), QDSwapRedBlue(c));
        }
    }
    // For example, 0x123456 becomes 0x563412.
    EXPECT_EQ(QDSwapRedBlue(0x123456), 0x563412);
}

// The mapping's rounding is std::nearbyint's: ties to even on both sides of
// zero, the sign of a zero kept, large, infinite and NaN values unchanged.
TEST(LevelColorsTest, RoundingIsNearbyint)
{
    // The cases cover ties, signed zeros and a value just below a tie. They also cover 2^52, where
    // every double is a whole number, plus huge and infinite values.
    for (double x : {0.0,    -0.0,         0.3,
                     -0.3,   0.5,          1.5,
                     2.5,    -0.5,         -2.5,
                     127.5,  254.5,        255.49999999999997,
                     1408.5, 0x1p52 - 0.5, -(0x1p52 - 0.5),
                     0x1p52, 0x1p52 + 1,   1e300,
                     kInf,   -kInf}) {
        const double want = std::nearbyint(x);
        EXPECT_EQ(qd_detail::RoundEven(x), want) << x;
        // -0.0 compares equal to 0.0, so the sign is checked separately.
        EXPECT_EQ(std::signbit(qd_detail::RoundEven(x)), std::signbit(want)) << x;
    }
    // NaN never compares equal, so it is checked with isnan.
    EXPECT_TRUE(std::isnan(qd_detail::RoundEven(kNaN)));
}

// One table prepared over modes and ranges in turn gives, for every input,
// the mapping's own pixel: whole numbers (indexed directly), reals, the
// segment edges, NaN, infinities and values outside the range, and ranges
// that the mapping does not accept (zero, negative, infinite, NaN).
TEST(LevelColorsTest, TablePixelsEqualTheMappingForEveryInput)
{
    std::mt19937 rng(35);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    // One table is reused throughout. Each Prepare runs over another mode's preparation, and the
    // second pass returns to the first mode.
    TQDLevelColorTable table;
    for (int pass = 0; pass < 2; ++pass)
        for (const TMode& mode : Modes())
            for (double m : {100.0, 1.0, 3.0, 0.37, 1000.5, 4096.0, 4097.0, 1e12, 1e-300, 0.0, -4.0, kInf, kNaN}) {
                SCOPED_TRACE(testing::Message() << mode.Name << " over " << m);
                const TQDLevelPalette palette{mode.Grey, mode.Colors};
                table.Prepare(palette, m);
                // Edge inputs: both zeros and both NaNs, both infinities, values past both ends,
                // and the middle and a third of the range.
                std::vector<double> values{0.0,   -0.0,  0.5,   1.0,    2.0,  m,     m / 2, m / 3, -1.0,
                                           m + 1, 2 * m, 1e300, -1e300, kNaN, -kNaN, kInf,  -kInf};
                // The whole numbers 0..300 are checked one by one.
                for (int j = 0; j <= 300; ++j)
                    values.push_back(j);
                for (int n = 0; n < 2000; ++n)
                    values.push_back(n % 2 ? unit(rng) * m : std::nearbyint(unit(rng) * 64) / 64 * m);
                for (double v : values)
                    ASSERT_EQ(table.Pixel(v),
                              static_cast<std::uint32_t>(QDValueToColorGBR(mode.Grey, mode.Colors, v, m)))
                        << v;
            }
}

}  // namespace
}  // namespace kv::display::test2
