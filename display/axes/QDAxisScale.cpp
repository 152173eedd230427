/*
 * Maps axis values to pixels and chooses and draws ticks, all as free functions over measures the
 * axes pass in. QDCalcScale turns a range and a pixel extent into Offset and Scale, which
 * QDValueToPixel applies to each value, through the symmetric logarithm when the scale is
 * logarithmic. QDCalcAutoStep and QDFitStep choose the major step. The walkers then step through
 * the range from a start value and hand each major and minor tick, with its pixel, to a callback;
 * QDDrawTick is the painting such a callback can use. Both walk directions of one call share one
 * TWalkState, so its counters cap them together.
 */
#include "display/axes/QDAxisScale.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/gui/Canvas.h"
#include "primitives/QDBasicDispatcher.h"
#include "primitives/QDScopeDispatcher.h"

using namespace kv::platform;

// Adding 1 before the logarithm keeps it finite at 0 and odd in x: SymLog10(9) = 1, SymLog10(-9) =
// -1 and SymLog10(0) = 0.
double SymLog10(double x) { return x >= 0.0 ? std::log10(x + 1.0) : -std::log10(-x + 1.0); }

// SymPow10(1) = 10 and SymPow10(-1) = -10, so SymPow10(SymLog10(9)) is 10, not 9; the walkers use
// it only to size a decade.
double SymPow10(double y) { return y >= 0.0 ? std::pow(10.0, y) : -std::pow(10.0, -y); }

// Example: x = 3.3 gives n = 3, so the result is 2^0.3 × 8; x - n always lies within [-0.5, 0.5].
double Power2(double x)
{
    const double n = std::nearbyint(x);
    return std::exp2(x - n) * std::exp2(n);
}

// Example: Min 2, Max 12 and AExtent 101 give range 10, size 100, Offset -20 and Scale 10.
// Reversed, the limits become -12 and -2, which gives Offset 120 and Scale -10.
void QDCalcScale(double& Offset, double& Scale, double Min, double Max, bool AReversed, bool ALog, int AExtent)
{
    if (AReversed) {
        const double min = Min;
        Min = -Max;
        Max = -min;
    }
    const auto f = [ALog](double v) { return ALog ? SymLog10(v) : v; };
    const double range = f(Max) - f(Min);
    const double size = static_cast<double>(AExtent) - 1.0;
    // A zero range would divide by zero below, so the offset goes to mid-extent: AExtent 101 gives
    // Offset 50.
    if (range == 0.0) {
        Offset = std::nearbyint(size * 0.5);
        Scale = 1.0;
    } else {
        // Offset is rounded to a whole pixel; Scale is not.
        Offset = -std::nearbyint(size * f(Min) / range);
        Scale = size / range;
    }
    if (AReversed)
        Scale = -Scale;
}

std::int32_t QDValueToPixel(double AValue, bool ALog, double AScale, double ABase)
{
    // The product is narrowed to float before the primitives run, so digits beyond float precision
    // are lost here.
    float v = static_cast<float>((ALog ? SymLog10(AValue) : AValue) * AScale);
    // ippsSubCRev_32f_I subtracts the element from the constant in place, so v becomes ABase - v:
    // ABase 100, value 5 and scale 10 give 50.
    QDScopePrimitives.ippsSubCRev_32f_I(static_cast<float>(ABase), &v, 1);
    Ipp32s pixel = 0;
    // Scale factor 0 rounds the value without rescaling it.
    QDBasicPrimitives.ippsConvert_32f32s_Sfs(&v, &pixel, 1, ippRndNear, 0);
    return pixel;
}

// ---- Automatic step -----------------------------------------------------------------

namespace {

// Candidates 1, 2, 2.5, 5 × 10^E in order: index 4E + k.
double Candidate(int AExponent, int AKind)
{
    // Candidate(-1, 2) = 0.25 and Candidate(2, 3) = 500; AKind must lie in 0..3.
    static constexpr double kMantissa[4] = {1.0, 2.0, 2.5, 5.0};
    return kMantissa[AKind] * std::pow(10.0, AExponent);
}

// Every candidate from 1e-330 to 1e310 (beyond them, infinity or 0).
constexpr int kMaxCandidates = 4 * 640;

}  // namespace

// x is the number of range units that one label covers. The mantissa tests pick the smallest
// candidate not below x, and the loop then climbs the candidates until one step spans enough
// pixels. Example: LabelExtent 20, RangeWidth 100 and SizeWidth 400 give x = 5, kind 3 and
// candidate 5. With LabelSpacing 14 that step spans 5 / 100 × 400 = 20 ≥ 16 pixels, so the answer
// is 5.
double QDCalcAutoStep(const TQDAutoStepInputs& AIn, double AOldStep)
{
    if (AIn.ViewWidth == 0)
        return 1.0;
    if (AIn.RangeWidth == 0.0)
        return 1.0;
    // A zero SizeWidth counts as 1 pixel, so x stays finite.
    const double size = AIn.SizeWidth == 0 ? 1.0 : static_cast<double>(AIn.SizeWidth);
    const bool log = AIn.Mode != TQDScaleMode::smLinear;
    double x = static_cast<double>(AIn.LabelExtent) * AIn.RangeWidth / size;
    if (log)
        x = SymLog10(x);
    // A range below zero or not finite has no candidate that ever fits.
    if (!std::isfinite(x) || x < 0.0 || !std::isfinite(AIn.ScaledRangeWidth))
        return AOldStep;
    // A zero x would send the logarithm to minus infinity; 0.00001 starts the ladder at 1e-5
    // instead.
    const double l = std::log10(x == 0.0 ? 0.00001 : x);
    int e = static_cast<int>(std::floor(l));
    const double f = l - e;
    // The first candidate at or above x: 1 gives 1, 1.5 gives 2, 2.2 gives 2.5, 3 gives 5, and 6
    // gives 10 (the next exponent with kind 0).
    int kind = 0;
    if (f > std::log10(5.0)) {
        e += 1;
        kind = 0;
    } else if (f > std::log10(2.5)) {
        kind = 3;
    } else if (f > std::log10(2.0)) {
        kind = 2;
    } else if (f > 0.0) {
        kind = 1;
    }
    // In log modes the pixel gap becomes its rounded SymLog10: spacing 16 turns into
    // round(log10(17)) = 1.
    int spacing = AIn.LabelSpacing + 2;
    if (log)
        spacing = static_cast<int>(std::nearbyint(SymLog10(spacing)));
    // The decascale mode answers 1 only after the checks above, so a range that is not finite
    // still answers AOldStep.
    if (AIn.Mode == TQDScaleMode::smLogDecascale)
        return 1.0;
    const double r = AIn.ScaledRangeWidth == 0.0 ? 0.000001 : AIn.ScaledRangeWidth;
    // Candidates rise as 1, 2, 2.5, 5 and then move to the next power of ten; kMaxCandidates
    // bounds the climb.
    for (int n = 0; n < kMaxCandidates; ++n) {
        const double step = Candidate(e, kind);
        if (std::fabs(step / r * size) >= spacing)
            return step;
        if (++kind == 4) {
            kind = 0;
            ++e;
        }
    }
    return AOldStep;
}

// Each round multiplies the original step by the next power of two. Example: step 1 over 500
// pixels of range 1000 with AMinGap 10 gives gaps of trunc(0.5 × 2^k) pixels. The first gap above
// 10 comes at factor 32 (16 pixels), so the answer is 32.
double QDFitStep(double AStep, int APixels, double ARange, int AMinGap)
{
    if (AStep == 0.0 || !std::isfinite(AStep) || APixels == 0 || ARange == 0.0 || !std::isfinite(ARange))
        return AStep;
    double current = AStep;
    double factor = 1.0;
    // 2^2100 takes any finite nonzero step past any finite gap, or to infinity.
    for (int n = 0; n < 2100; ++n) {
        // trunc drops fractional pixels and the test is strict, so a gap of exactly AMinGap pixels
        // does not fit.
        if (std::fabs(std::trunc(APixels * current / ARange)) > AMinGap)
            return current;
        factor *= 2.0;
        current = AStep * factor;
        // Once the multiplied step overflows, the original step is answered.
        if (!std::isfinite(current))
            break;
    }
    return AStep;
}

// ---- Tick walkers ---------------------------------------------------------------------

namespace {

// One walk in one direction. ADir: +1 ascends, -1 descends. APixelRises:
// the pixel grows as this walk proceeds. AMaxTest: 0 none, +1 only pixels
// at or past the pixel of Max (walker A's descent), -1 only pixels up to it
// (walker B's ascent). ABStyleBound: the walk goes on while the value lies
// within |Step| of the limit (walker B) rather than the current step.
struct TWalkState {
    const TQDTickWalk& W;
    const TQDTickProc& Proc;
    // A new major tick must lie more than this many pixels from the last accepted one.
    int Spacing;
    // The label offset passed with each major tick, taken before any override of Spacing.
    int HalfSpacing;
    // 1 in decascale mode; each step moves the value this far towards the walk's start before its
    // decade is found.
    double DecadeShift;
    // The ABase of every QDValueToPixel call.
    double Base;
    bool Log;
    // Values strictly inside ±ZeroBand are reported as zero.
    double ZeroBand;
    // Counts value steps over every walk of this state, so both directions share the
    // QDMaxTickValues cap.
    int Counter = 0;
    int MinorCounter = 0;

    std::int32_t Pixel(double v) const { return QDValueToPixel(v, Log, W.Scale, Base); }

    // The minor ticks from ALast towards AP: each steps the remaining
    // distance divided by the remaining intervals. More ticks than pixels
    // between them only repeat pixels: beyond |AP - ALast| the steps are 0
    // at the start, so that count gives the same pixels. All walks together
    // draw at most QDMaxTickValues minor ticks.
    void Minors(std::int64_t ALast, std::int64_t AP, double AValue)
    {
        const std::int64_t count = std::min<std::int64_t>(W.MinorCount, AP > ALast ? AP - ALast : ALast - AP);
        const std::int64_t lo = W.Lo, hi = W.Hi;
        std::int64_t pos = ALast;
        for (std::int64_t i = 0; i < count && MinorCounter < QDMaxTickValues; ++i, ++MinorCounter) {
            // Each step takes an equal share of what remains, so the ticks spread evenly: ALast 0,
            // AP 30 and count 2 give 10 and then 20. Integer division truncates towards zero in
            // both directions.
            pos += (AP - pos) / (count - i + 1);
            // Ticks outside [Lo, Hi) are skipped but still counted.
            if (lo <= pos && pos < hi)
                Proc(false, 0, true, AValue, static_cast<int>(pos));
        }
    }

    void Walk(double AStart, int ADir, bool APixelRises, int AMaxTest, bool ABStyleBound)
    {
        const std::int64_t lo = W.Lo, hi = W.Hi;
        // The first last pixel lies 100 pixels beyond the side the walk comes from, so the first
        // tick is measured against a point off the view.
        std::int64_t last = APixelRises ? -100 : hi + 100;
        bool haveLast = false;
        // The pixel of Max is computed once, and only for walks that test against it.
        const std::int64_t maxPixel = AMaxTest != 0 ? Pixel(W.Max) : 0;
        double value = AStart;
        double curStep = W.Step;
        const auto inRange = [&] {
            // The range is widened by one step, so the tick at or just past a limit is still
            // reached.
            const double bound = ABStyleBound ? std::fabs(W.Step) : curStep;
            return ADir < 0 ? W.Min - bound <= value : value <= W.Max + bound;
        };
        while (inRange()) {
            // curStep is reset to the axis step for every value, so a handler's change applies
            // only to the move away from the value it was given.
            curStep = W.Step;
            bool draw = true;
            if (W.OnCustomStep) {
                const double before = curStep;
                W.OnCustomStep(value, curStep, draw);
                if (curStep != before && W.FitStep)
                    curStep = W.FitStep(curStep);
            }
            const std::int64_t p = Pixel(value);
            // A tick within Spacing pixels of the last accepted one is neither drawn nor
            // remembered, so the next tick is measured from the same pixel.
            if ((APixelRises ? p - last : last - p) > Spacing) {
                // With a Max test, ticks on the wrong side of Max's pixel are not drawn but still
                // become the last pixel below.
                if (AMaxTest == 0 || (AMaxTest > 0 ? p >= maxPixel : p <= maxPixel)) {
                    if (draw && lo <= p && p < hi)
                        Proc(-ZeroBand < value && value < ZeroBand, HalfSpacing, false, value, static_cast<int>(p));
                    // Minor ticks fill the gap back to the previous major tick only when there is
                    // one, the two pixels differ and the gap touches [Lo, Hi).
                    if (haveLast && p != last && std::max(last, p) >= lo && std::min(last, p) < hi)
                        Minors(last, p, value);
                    // WalkAll false ends the walk at the first tick that passes the spacing and
                    // Max tests, whether that tick is drawn or hidden.
                    if (!W.WalkAll) {
                        last = p;
                        return;
                    }
                }
                last = p;
                haveLast = true;
            }
            double next;
            if (Log) {
                // In log modes the step scales with the value's decade. With DecadeShift 0 and
                // step 1, value 50 ascends by 10 to 60, and value 100 ascends by 100 to 200.
                const double k = std::trunc(SymLog10(value - ADir * DecadeShift));
                next = value + ADir * std::fabs(SymPow10(k)) * curStep;
            } else {
                next = value + ADir * curStep;
            }
            // A value that no longer moves (or turned NaN) ends the walk.
            if (!(next != value) || ++Counter > QDMaxTickValues)
                return;
            value = next;
        }
    }
};

void WalkTicks(const TQDTickWalk& AWalk, const TQDTickProc& AProc, bool AWalkerB)
{
    int spacing = AWalk.Spacing;
    // Half of the caller's spacing, taken before the overrides below change spacing.
    const int halfSpacing = spacing / 2;
    // Override mode and limited decades set spacing to 1, so any two ticks more than one pixel
    // apart are both drawn.
    if (AWalk.TicksMode == TQDMajorTicksMode::mtmOverride)
        spacing = 1;
    double decadeShift = 0.0;
    if (AWalk.ScaleMode == TQDScaleMode::smLogDecascale) {
        decadeShift = 1.0;
        if (AWalk.LimitDecades)
            spacing = 1;
    }
    // FromFar counts pixels from the far end of the view: Hi 400 and Offset 20 give base 379.
    const double base = AWalk.FromFar ? static_cast<double>(AWalk.Hi) - AWalk.Offset - 1.0 : AWalk.Offset;
    // The band is half a step at most and never exceeds the fixed bound.
    const double zeroBand = std::min(AWalk.Step / 2.0, 1.5e-45);
    TWalkState state{AWalk,   AProc, spacing, halfSpacing, decadeShift, base, AWalk.ScaleMode != TQDScaleMode::smLinear,
                     zeroBand};

    double down, up;
    // A set StartFrom starts the descending walk at -StartFrom and the ascending walk at
    // StartFrom.
    if (AWalk.StartFromSet) {
        down = -AWalk.StartFrom;
        up = AWalk.StartFrom;
    } else {
        double start;
        // A range that crosses zero starts both walks at 0. Otherwise they start at the step
        // multiple that trunc gives for the limit nearer zero: Min 3.7 with Step 1 starts at 3,
        // and Min -10, Max -3.7 starts at -3.
        if (AWalk.Min < 0.0 && 0.0 < AWalk.Max)
            start = 0.0;
        else if (AWalk.Min >= 0.0)
            start = std::trunc(AWalk.Min / AWalk.Step) * AWalk.Step;
        else
            start = std::trunc(AWalk.Max / AWalk.Step) * AWalk.Step;
        down = up = start;
    }
    // Each walk runs only on a side of zero that the range reaches: Min 3, Max 10 walks only
    // upwards, and Min = Max = 0 walks nowhere. Walker A descends first and tests that walk
    // against Max; walker B ascends first and tests that one.
    if (!AWalkerB) {
        if (AWalk.Min < 0.0)
            state.Walk(down, -1, true, +1, false);
        if (AWalk.Max > 0.0)
            state.Walk(up, +1, false, 0, false);
    } else {
        if (AWalk.Max > 0.0)
            state.Walk(up, +1, true, -1, true);
        if (AWalk.Min < 0.0)
            state.Walk(down, -1, false, 0, true);
    }
}

}  // namespace

void QDWalkTicksA(const TQDTickWalk& AWalk, const TQDTickProc& AProc) { WalkTicks(AWalk, AProc, false); }

void QDWalkTicksB(const TQDTickWalk& AWalk, const TQDTickProc& AProc) { WalkTicks(AWalk, AProc, true); }

// ---- Standard tick --------------------------------------------------------------------

void QDDrawTick(TCanvas& ACanvas, std::uint8_t AAlign, const TRect& ARect, int ATickLength, std::string_view AText,
                bool AMinor, int ALabelOffset, int APixel)
{
    // Every mark starts 2 pixels off the tick base, which lies ATickLength inside ARect. On the
    // left and right, majors span 6 pixels and minors 4; on the top and bottom, 7 and 5. Labels
    // sit 10 pixels beyond the base, or 11 on the bottom.
    const int p = APixel;
    const auto line = [&ACanvas](int x0, int y0, int x1, int y1) {
        ACanvas.MoveTo(x0, y0);
        ACanvas.LineTo(x1, y1);
    };
    switch (AAlign) {
        case 2: {  // left
            const int x0 = ARect.Right - ATickLength;
            if (AMinor) {
                line(x0 - 6, p, x0 - 2, p);
            } else {
                // The label's right edge ends 10 pixels before x0, and its top is raised by
                // ALabelOffset.
                ACanvas.TextOut(x0 - ACanvas.TextExtent(AText).cx - 10, p - ALabelOffset, AText);
                line(x0 - 8, p, x0 - 2, p);
            }
            break;
        }
        case 3: {  // right
            const int x0 = ARect.Left + ATickLength;
            if (AMinor) {
                line(x0 + 2, p, x0 + 6, p);
            } else {
                ACanvas.TextOut(x0 + 10, p - ALabelOffset, AText);
                line(x0 + 2, p, x0 + 8, p);
            }
            break;
        }
        case 0: {  // top
            const int y0 = ARect.Bottom - ATickLength;
            if (AMinor) {
                line(p, y0 - 2, p, y0 - 7);
            } else {
                const TSize extent = ACanvas.TextExtent(AText);
                // Top labels are centred on the pixel, and their bottom lies 10 pixels above y0.
                ACanvas.TextOut(p - extent.cx / 2, y0 - extent.cy - 10, AText);
                line(p, y0 - 2, p, y0 - 9);
            }
            break;
        }
        case 1: {  // bottom
            const int y0 = ARect.Top + ATickLength;
            if (AMinor) {
                line(p, y0 + 2, p, y0 + 7);
            } else {
                ACanvas.TextOut(p - ACanvas.TextExtent(AText).cx / 2, y0 + 11, AText);
                line(p, y0 + 2, p, y0 + 9);
            }
            break;
        }
        // Any other AAlign draws nothing.
        default: break;
    }
}
