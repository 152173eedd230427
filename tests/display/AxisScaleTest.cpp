// The scale machinery of the axes: the symmetric logarithm, the scale,
// the automatic step and its fitting, the tick walkers and the tick drawing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "Display2TestSupport.h"
#include "display/axes/QDAxisScale.h"

namespace kv::display::test2 {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(SymLogTest, ValuesAndCompanion)
{
    EXPECT_EQ(SymLog10(0.0), 0.0);
    EXPECT_DOUBLE_EQ(SymLog10(9.0), 1.0);
    EXPECT_DOUBLE_EQ(SymLog10(-9.0), -1.0);
    // The companion sizes a decade: it is not the inverse.
    EXPECT_DOUBLE_EQ(SymPow10(1.0), 10.0);
    EXPECT_DOUBLE_EQ(SymPow10(-2.0), -100.0);
    EXPECT_DOUBLE_EQ(SymPow10(0.0), 1.0);
    EXPECT_DOUBLE_EQ(Power2(2.5), std::sqrt(2.0) * 4.0);
}

TEST(CalcScaleTest, EndsOnTheFirstAndLastPixel)
{
    double offset = 0, scale = 0;
    QDCalcScale(offset, scale, -3, 7, false, false, 401);
    EXPECT_EQ(offset, 120.0);
    EXPECT_EQ(scale, 40.0);
    QDCalcScale(offset, scale, -3, 7, true, false, 401);  // reversed: limits swapped and negated
    EXPECT_EQ(offset, 280.0);
    EXPECT_EQ(scale, -40.0);
    QDCalcScale(offset, scale, 5, 5, false, false, 100);  // zero range: the middle, scale 1
    EXPECT_EQ(offset, 50.0);                              // round(49.5) ties to even
    EXPECT_EQ(scale, 1.0);
    QDCalcScale(offset, scale, 0, 99, false, true, 3);
    EXPECT_EQ(offset, 0.0);
    EXPECT_DOUBLE_EQ(scale, 1.0);
}

TEST(ValueToPixelTest, ThroughAFloatRoundedToEven)
{
    EXPECT_EQ(QDValueToPixel(2.5, false, 1.0, 0.0), -2);
    EXPECT_EQ(QDValueToPixel(3.5, false, 1.0, 10.0), 6);
    EXPECT_EQ(QDValueToPixel(9.0, true, 10.0, 100.0), 90);
    // Saturates instead of overflowing.
    EXPECT_EQ(QDValueToPixel(1e300, false, 1.0, 0.0), std::numeric_limits<std::int32_t>::min());
    EXPECT_EQ(QDValueToPixel(-1e300, false, 1.0, 0.0), std::numeric_limits<std::int32_t>::max());
}

TQDAutoStepInputs StepInputs(double ARange, int ASize, int AExtent, int ASpacing)
{
    TQDAutoStepInputs in;
    in.ViewWidth = 30;
    in.SizeWidth = ASize;
    in.RangeWidth = ARange;
    in.ScaledRangeWidth = ARange;
    in.LabelExtent = AExtent;
    in.LabelSpacing = ASpacing;
    return in;
}

TEST(AutoStepTest, SmallestCandidateWhoseLabelsFit)
{
    // One label covers 6; the first candidate not below it is 10, 40 pixels >= 16.
    EXPECT_EQ(QDCalcAutoStep(StepInputs(100, 400, 24, 14)), 10.0);
    // Covers 2.4 -> 2.5 (25 pixels); over 200 pixels 2.5 units are 5 pixels: 10 (20) fits.
    EXPECT_EQ(QDCalcAutoStep(StepInputs(100, 1000, 24, 14)), 2.5);
    TQDAutoStepInputs narrow = StepInputs(100, 1000, 24, 14);
    narrow.SizeWidth = 200;
    narrow.LabelExtent = 4;
    EXPECT_EQ(QDCalcAutoStep(narrow), 10.0);
    EXPECT_EQ(QDCalcAutoStep(StepInputs(0.001, 100, 10, 10)), 0.0002);
    TQDAutoStepInputs none = StepInputs(100, 400, 24, 14);
    none.ViewWidth = 0;
    EXPECT_EQ(QDCalcAutoStep(none, 7.0), 1.0);
    EXPECT_EQ(QDCalcAutoStep(StepInputs(0, 400, 24, 14), 7.0), 1.0);
    TQDAutoStepInputs decades = StepInputs(100, 400, 24, 14);
    decades.Mode = TQDScaleMode::smLogDecascale;
    EXPECT_EQ(QDCalcAutoStep(decades), 1.0);
}

TEST(AutoStepTest, InputsThatNeverFitKeepTheOldStep)
{
    // Zoom maximum under the minimum, infinite and NaN ranges.
    for (double range : {-100.0, kInf, -kInf, kNaN}) {
        SCOPED_TRACE(range);
        EXPECT_EQ(QDCalcAutoStep(StepInputs(range, 400, 24, 14), 7.0), 7.0);
    }
    TQDAutoStepInputs scaled = StepInputs(100, 400, 24, 14);
    scaled.ScaledRangeWidth = kInf;
    EXPECT_EQ(QDCalcAutoStep(scaled, 7.0), 7.0);
}

TEST(FitStepTest, DoublesUntilTheGapIsExceeded)
{
    // 1 unit over 100 px of 100 units is 1 px: 16 units are the first above 14.
    EXPECT_EQ(QDFitStep(1.0, 100, 100.0, 14), 16.0);
    EXPECT_EQ(QDFitStep(1.0, 100, 100.0, 1), 2.0);
    EXPECT_EQ(QDFitStep(-1.0, 100, 100.0, 14), -16.0);     // magnitudes compared
    EXPECT_EQ(QDFitStep(1e-300, 100, 1e300, 14), 1e-300);  // never fits: kept
    for (auto [step, pixels, range] :
         {std::tuple{0.0, 100, 100.0}, std::tuple{1.0, 0, 100.0}, std::tuple{1.0, 100, kInf},
          std::tuple{1.0, 100, kNaN}, std::tuple{kNaN, 100, 100.0}, std::tuple{kInf, 100, 100.0}}) {
        SCOPED_TRACE(testing::Message() << step << " " << pixels << " " << range);
        const double r = QDFitStep(step, pixels, range, 14);
        EXPECT_TRUE(r == step || (std::isnan(r) && std::isnan(step)));
    }
}

struct TTick {
    bool Minor;
    double Value;
    int Pixel;
};

std::vector<TTick> Walk(const TQDTickWalk& AWalk, bool AWalkerB)
{
    std::vector<TTick> ticks;
    const TQDTickProc proc = [&](bool, int, bool Minor, double Value, int Pixel) {
        ticks.push_back({Minor, Value, Pixel});
    };
    AWalkerB ? QDWalkTicksB(AWalk, proc) : QDWalkTicksA(AWalk, proc);
    return ticks;
}

std::vector<double> Majors(const std::vector<TTick>& ATicks)
{
    std::vector<double> v;
    for (const TTick& t : ATicks)
        if (!t.Minor)
            v.push_back(t.Value);
    return v;
}

// A vertical axis over 401 pixels (walker A, counted from the far end).
TQDTickWalk VerticalWalk(double AMin, double AMax, double AStep)
{
    TQDTickWalk w;
    w.Min = AMin;
    w.Max = AMax;
    w.Step = AStep;
    w.Spacing = 14;
    w.FromFar = true;
    w.Lo = 0;
    w.Hi = 401;
    QDCalcScale(w.Offset, w.Scale, AMin, AMax, false, false, 401);
    return w;
}

// A horizontal axis with the pixel 10 × value + 250 over 0..500 (walker B).
TQDTickWalk HorizontalWalk(double AMin, double AMax, double AStep, double AScale = -10.0, double AOffset = 0.0)
{
    TQDTickWalk w;
    w.Min = AMin;
    w.Max = AMax;
    w.Step = AStep;
    w.Spacing = 14;
    w.Lo = 0;
    w.Hi = 501;
    w.Scale = AScale;
    w.Offset = AOffset;
    return w;
}

TEST(TickWalkerTest, StartValues)
{
    // Across zero both walks start at 0, each drawing it.
    EXPECT_EQ(Majors(Walk(VerticalWalk(-3, 7, 1), false)),
              (std::vector<double>{0, -1, -2, -3, 0, 1, 2, 3, 4, 5, 6, 7}));
    // 3.5..7 by 2 starts at 2, below the view: the first drawn is 4.
    const auto ticks = Walk(VerticalWalk(3.5, 7, 2), false);
    EXPECT_EQ(Majors(ticks), (std::vector<double>{4, 6}));
    EXPECT_EQ(ticks[0].Pixel, 343);
}

TEST(TickWalkerTest, SpacingAndOverride)
{
    // Ticks 2 pixels apart: every eighth passes the spacing test of 14 ...
    TQDTickWalk w = VerticalWalk(0, 100, 0.5);
    EXPECT_EQ(Majors(Walk(w, false)).size(), 26u);
    // ... mtmOverride admits ticks 1 pixel apart: all 201.
    w.TicksMode = TQDMajorTicksMode::mtmOverride;
    EXPECT_EQ(Majors(Walk(w, false)).size(), 201u);
}

TEST(TickWalkerTest, MinorTicksDivideTheRemainingDistance)
{
    TQDTickWalk w = HorizontalWalk(0, 100, 10, -5.2);
    w.MinorCount = 4;
    std::vector<int> minors;
    for (const TTick& t : Walk(w, true))
        if (t.Minor && t.Value == 10.0)
            minors.push_back(t.Pixel);
    EXPECT_EQ(minors, (std::vector<int>{10, 20, 30, 41}));
    // Walker A descends in pixels: the same distances, from the far end.
    TQDTickWalk a = VerticalWalk(0, 100, 10);
    a.Hi = 521;
    QDCalcScale(a.Offset, a.Scale, 0, 100, false, false, 521);
    a.MinorCount = 4;
    minors.clear();
    for (const TTick& t : Walk(a, false))
        if (t.Minor && t.Value == 10.0)
            minors.push_back(t.Pixel);
    EXPECT_EQ(minors, (std::vector<int>{510, 500, 490, 479}));
}

// More minor ticks than pixels between two majors repeat pixels: a huge
// count draws the same pixels as the pixel distance does, each once, and a
// walk over a zoomed-in range draws at most the value limit.
TEST(TickWalkerTest, MinorTicksBeyondThePixelsAreBounded)
{
    const auto minorPixels = [](const std::vector<TTick>& ATicks) {
        std::vector<int> v;
        for (const TTick& t : ATicks)
            if (t.Minor)
                v.push_back(t.Pixel);
        return v;
    };
    TQDTickWalk w = HorizontalWalk(0, 50, 10, -4.0);  // majors 40 pixels apart
    w.MinorCount = 40;
    const std::vector<int> atDistance = minorPixels(Walk(w, true));
    ASSERT_FALSE(atDistance.empty());
    w.MinorCount = 60;
    std::vector<int> beyond = minorPixels(Walk(w, true));
    std::sort(beyond.begin(), beyond.end());
    beyond.erase(std::unique(beyond.begin(), beyond.end()), beyond.end());
    std::vector<int> expected = atDistance;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(beyond, expected);
    w.MinorCount = 100000;
    EXPECT_EQ(minorPixels(Walk(w, true)), atDistance);

    // Majors two million pixels apart around a 500-pixel view.
    TQDTickWalk zoomed = HorizontalWalk(0, 20, 10, -2e5, -1e6);
    zoomed.MinorCount = 10000000;
    const std::vector<int> minors = minorPixels(Walk(zoomed, true));
    EXPECT_LE(minors.size(), static_cast<std::size_t>(QDMaxTickValues));
}

TEST(TickWalkerTest, StartFromWalksBothWays)
{
    TQDTickWalk w = HorizontalWalk(-2.5, 2.5, 1, -100, 250);
    w.StartFromSet = true;
    w.StartFrom = 0.3;
    const std::vector<double> v = Majors(Walk(w, true));
    const std::vector<double> want{0.3, 1.3, 2.3, -0.3, -1.3, -2.3};
    ASSERT_EQ(v.size(), want.size());
    for (std::size_t i = 0; i < v.size(); ++i)
        EXPECT_NEAR(v[i], want[i], 1e-12) << i;
}

TEST(TickWalkerTest, HiddenTickStillCountsForSpacing)
{
    TQDTickWalk w = HorizontalWalk(0, 10, 1);  // 10 px per unit, spacing 14
    EXPECT_EQ(Majors(Walk(w, true)), (std::vector<double>{0, 2, 4, 6, 8, 10}));
    w.OnCustomStep = [](double Value, double&, bool& Draw) { Draw = Value != 0.0; };
    EXPECT_EQ(Majors(Walk(w, true)), (std::vector<double>{2, 4, 6, 8, 10}));
}

TEST(TickWalkerTest, CustomStepRefittedAndWalkAll)
{
    TQDTickWalk w = HorizontalWalk(0, 10, 1);
    int fits = 0;
    w.OnCustomStep = [](double, double& Step, bool&) { Step = 2.0; };
    w.FitStep = [&fits](double Step) {
        ++fits;
        return Step * 2;
    };
    EXPECT_EQ(Majors(Walk(w, true)), (std::vector<double>{0, 4, 8}));
    EXPECT_GT(fits, 0);
    w.OnCustomStep = nullptr;
    w.WalkAll = false;
    EXPECT_EQ(Majors(Walk(w, true)), (std::vector<double>{0}));
}

TEST(TickWalkerTest, WalksThatCannotProgressEndPromptly)
{
    // A handler's zero step (which the fitting keeps): the value stops moving.
    TQDTickWalk zero = HorizontalWalk(-10, 10, 1);
    zero.OnCustomStep = [](double, double& Step, bool&) { Step = 0.0; };
    zero.FitStep = [](double Step) { return QDFitStep(Step, 500, 20.0, 14); };
    EXPECT_LE(Walk(zero, true).size(), 2u);
    // A negative step walks away from the limit: bounded by the value count.
    TQDTickWalk back = HorizontalWalk(0, 10, 1);
    back.OnCustomStep = [](double, double& Step, bool& Draw) {
        Step = -1.0;
        Draw = false;
    };
    EXPECT_TRUE(Walk(back, true).empty());
    // A range far beyond the step: at most the value limit.
    TQDTickWalk huge = HorizontalWalk(0, 1e9, 1, -1e-6);
    huge.TicksMode = TQDMajorTicksMode::mtmOverride;
    EXPECT_LE(Walk(huge, true).size(), static_cast<std::size_t>(QDMaxTickValues) + 1);
    // Infinite and NaN limits.
    for (double limit : {kInf, kNaN}) {
        EXPECT_LE(Walk(HorizontalWalk(-limit, limit, 1), true).size(), 60u);
        EXPECT_LE(Walk(VerticalWalk(-1, limit, 1), false).size(), static_cast<std::size_t>(QDMaxTickValues) + 1);
    }
    TQDTickWalk log = HorizontalWalk(-1e300, 1e300, 1, -1e-298);
    log.ScaleMode = TQDScaleMode::smLogarithmic;
    EXPECT_LE(Walk(log, true).size(), static_cast<std::size_t>(QDMaxTickValues) + 1);
}

TEST(TickWalkerTest, LogarithmicStepGrowsPerDecade)
{
    TQDTickWalk w = HorizontalWalk(0, 1000, 1, -100, 0);
    w.ScaleMode = TQDScaleMode::smLogarithmic;
    w.TicksMode = TQDMajorTicksMode::mtmOverride;
    const std::vector<double> v = Majors(Walk(w, true));
    ASSERT_GE(v.size(), 12u);
    // 0..8 by 1 (k = 0), then 9 turns k to 1: steps of 10.
    EXPECT_EQ(v[8], 8.0);
    EXPECT_EQ(v[9], 9.0);
    EXPECT_EQ(v[10], 19.0);
}

// ---- Tick drawing -------------------------------------------------------------------

struct TTickCase {
    std::uint8_t Align;
    bool Minor;
    TPoint LineFrom, LineTo;  // drawn from, up to but not including
};

TEST(DrawTickTest, FourSidesPixelExact)
{
    const TRect view{20, 20, 80, 80};
    const int p = 50, tl = 3, labelOffset = 7;
    // X0/Y0: right - 3 = 77 (left), left + 3 = 23 (right), bottom - 3 = 77 (top), top + 3 = 23 (bottom).
    const TTickCase cases[] = {
        {2, true, {71, p}, {75, p}},  {2, false, {69, p}, {75, p}}, {3, true, {25, p}, {29, p}},
        {3, false, {25, p}, {31, p}}, {0, true, {p, 75}, {p, 70}},  {0, false, {p, 75}, {p, 68}},
        {1, true, {p, 25}, {p, 30}},  {1, false, {p, 25}, {p, 32}},
    };
    for (const TTickCase& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.Align) << (c.Minor ? " minor" : " major"));
        TImageCanvas ic(100, 100);
        ic.Canvas().Brush().SetStyle(bsClear);
        // The label is measured, then drawn outside the tested line.
        QDDrawTick(ic.Canvas(), c.Align, view, tl, "12", c.Minor, labelOffset, p);
        const auto calls = ic.Canvas().TextCalls();
        const QImage& img = ic.Image();
        const int dx = (c.LineTo.X > c.LineFrom.X) - (c.LineTo.X < c.LineFrom.X);
        const int dy = (c.LineTo.Y > c.LineFrom.Y) - (c.LineTo.Y < c.LineFrom.Y);
        for (TPoint q = c.LineFrom; q != c.LineTo; q = {q.X + dx, q.Y + dy})
            EXPECT_EQ(PixelOf(img, q.X, q.Y), clBlack) << q.X << "," << q.Y;
        EXPECT_EQ(PixelOf(img, c.LineTo.X, c.LineTo.Y), clWhite);
        EXPECT_EQ(PixelOf(img, c.LineFrom.X - dx, c.LineFrom.Y - dy), clWhite);
        if (c.Minor) {
            EXPECT_TRUE(calls.empty());
            continue;
        }
        ASSERT_EQ(calls.size(), 1u);
        const TSize e = calls[0].Extent;
        const TPoint want = c.Align == 2   ? TPoint{77 - e.cx - 10, p - labelOffset}
                            : c.Align == 3 ? TPoint{23 + 10, p - labelOffset}
                            : c.Align == 0 ? TPoint{p - e.cx / 2, 77 - e.cy - 10}
                                           : TPoint{p - e.cx / 2, 23 + 11};
        EXPECT_EQ(calls[0].X, want.X);
        EXPECT_EQ(calls[0].Y, want.Y);
        EXPECT_EQ(calls[0].Text, "12");
    }
}

}  // namespace
}  // namespace kv::display::test2
