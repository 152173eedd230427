#pragma once
// The scale machinery that every axis-like view shares (the X and Y axes
// and the level scale): the symmetric logarithm, the scale of an axis, the
// pixel of a tick value, the automatic step, the fitting of a step to the
// label spacing, the two tick walkers and the standard tick drawing.
//
// The pieces here take the axis' measures as values, so that the axes (and
// the tests) feed them from whatever view they are; the axes record the
// inputs of the last automatic step themselves.
//
// Main thread only (the walkers and the tick drawing paint; the rest is
// pure arithmetic and may run anywhere).
#include <cstdint>
#include <functional>
#include <string_view>

#include "display/axes/QDAxisParams.h"
#include "platform/gui/GuiTypes.h"

namespace kv::platform {
class TCanvas;
}

enum class TQDScaleMode : std::uint8_t { smLinear, smLogarithmic, smLogDecascale };

// sign(x) × log10(|x| + 1): defined for every real, 0 at 0.
double SymLog10(double x);
// 10^y for y >= 0, -(10^-y) below: sizes a decade; not the inverse of SymLog10.
double SymPow10(double y);
// 2^x as 2^f × 2^n, n = x rounded to nearest (ties to even), f = x - n.
double Power2(double x);

// Offset and Scale that put f(Min) on pixel 0 and f(Max) on pixel
// AExtent - 1 (AExtent: the data view's Width or Height along the axis);
// f is SymLog10 when ALog. A zero range puts everything in the middle with
// scale 1. AReversed swaps and negates the limits and negates the scale.
void QDCalcScale(double& Offset, double& Scale, double Min, double Max, bool AReversed, bool ALog, int AExtent);

// The pixel of a tick value: ABase - f(AValue) × AScale, computed as a
// 32-bit float and rounded to nearest (ties to even) by the primitives;
// beyond the integer range it saturates, and NaN gives the lowest integer.
std::int32_t QDValueToPixel(double AValue, bool ALog, double AScale, double ABase);

// The inputs of the automatic step, measured by the axis.
struct TQDAutoStepInputs {
    int ViewWidth = 0;              // the axis view's width: 0 answers 1.0
    int SizeWidth = 0;              // the length of the axis in pixels
    double RangeWidth = 0.0;        // the visible range in tick units (linear)
    double ScaledRangeWidth = 0.0;  // the same, after SymLog10 when the mode is logarithmic
    int LabelExtent = 0;            // the pixels one label needs along the axis
    int LabelSpacing = 0;           // the height of "Xg" in the axis font
    TQDScaleMode Mode = TQDScaleMode::smLinear;
};
// The smallest of 1, 2, 2.5, 5 × 10^E whose ticks lie at least
// LabelSpacing + 2 pixels apart. A range that is not finite, a covered
// range below zero (zoom maximum under the minimum) or no fitting
// candidate among the doubles answers AOldStep.
double QDCalcAutoStep(const TQDAutoStepInputs& AIn, double AOldStep = 1.0);

// Doubles AStep until its ticks lie more than AMinGap pixels apart over
// APixels pixels of ARange. A step of 0 or not finite, an axis of 0 pixels,
// a range of 0 or not finite, or no fit within the doubles answers AStep.
double QDFitStep(double AStep, int APixels, double ARange, int AMinGap);

// One tick: IsZero (the value lies in the zero band), LabelOffset (half the
// label spacing for a major tick, 0 for a minor one), Minor, the value and
// its pixel.
using TQDTickProc = std::function<void(bool IsZero, int LabelOffset, bool Minor, double Value, int Pixel)>;
// An OnCustomStep handler: may change the step from this value on and hide it.
using TQDCustomStepProc = std::function<void(double SampleValue, double& Step, bool& Draw)>;

// What a tick walk needs of its axis.
struct TQDTickWalk {
    double Min = 0.0, Max = 0.0;       // the range in tick units
    double Offset = 0.0, Scale = 1.0;  // from QDCalcScale (or the X axis' variant)
    double Step = 1.0;                 // the axis' major step
    int Spacing = 0;                   // pixels two labels need between them
    bool WalkAll = true;               // False: each walk ends after its first major tick
    bool FromFar = false;              // the pixel base is Hi - Offset - 1
    bool LimitDecades = false;
    TQDScaleMode ScaleMode = TQDScaleMode::smLinear;
    TQDMajorTicksMode TicksMode = TQDMajorTicksMode::mtmAuto;
    bool StartFromSet = false;  // the ticks start from StartFrom
    double StartFrom = 0.0;
    int MinorCount = 0;
    int Lo = 0, Hi = 0;              // the data view's extent along the axis
    TQDCustomStepProc OnCustomStep;  // may be empty
    // Fits a step that OnCustomStep changed (the axis' FitStep with its
    // major ticks' Mode and LimitDecades); empty keeps the handler's step.
    std::function<double(double Step)> FitStep;
};
// At most this many values in all, so that a huge range cannot hang a walk.
constexpr int QDMaxTickValues = 100000;

// Walker A: the pixel grows as the value falls (the Y axis; a reversed X axis).
void QDWalkTicksA(const TQDTickWalk& AWalk, const TQDTickProc& AProc);
// Walker B: the pixel grows with the value (the X axis; a reversed Y axis).
void QDWalkTicksB(const TQDTickWalk& AWalk, const TQDTickProc& AProc);

// The standard tick of the X and Y axes on the side AAlign (a TQDViewAlign
// value: 0 top, 1 bottom, 2 left, 3 right) of the view rectangle ARect:
// a line (major: with AText beside it) at APixel. Lines end before their
// second point.
void QDDrawTick(kv::platform::TCanvas& ACanvas, std::uint8_t AAlign, const kv::platform::TRect& ARect, int ATickLength,
                std::string_view AText, bool AMinor, int ALabelOffset, int APixel);
