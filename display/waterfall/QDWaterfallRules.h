#pragma once
// Rules of the waterfall control that need no window: the hover label's
// format, the frequency unit of the sample rate and the wheel zoom step.
#include <cstdint>
#include <functional>
#include <string>

// Expands a label format: "%X", "%Y", "%Z" (case-insensitive) append the
// texts of AText('X'|'Y'|'Z'), "%%" a percent sign, "%D" the default format
// in place; other macros expand to nothing and a trailing "%" is dropped.
// An empty format means the default. The default is expanded once: a "%D"
// met inside it expands to nothing.
std::string QDWaterfallFormatLabel(const std::string& AFormat, const std::string& ADefault,
                                   const std::function<std::string(char)>& AText);

// The rate, with 0 read as 10000.
double QDWaterfallSampleRate(double ARate);
// Half the rate in the engineering unit of the rate (44100 gives 22.05).
double QDWaterfallMaxFrequency(double ARate);

struct TQDZoomWindow {
    double Min;
    double Max;
};
// The wheel's new window about a point at AOffset of an extent AExtent
// (pixels) for AFactor. AMinStep makes the change at least one unit (the X
// axis: one row); ASubtractShift is the Y axis's direction.
TQDZoomWindow QDWaterfallWheelZoom(TQDZoomWindow AWindow, double AOffset, double AExtent, double AFactor, bool AMinStep,
                                   bool ASubtractShift);

// What the Y axis's labels show.
enum TQDDisplayAxisTicksMode : uint8_t {
    atmAuto,
    atmAxis,
    atmBufferSamples,
    atmFrequency,
    atmIntensity,
    atmTime,
    atmManual
};

// The Y axis's label: its own text when not empty; else "Y Axis" at design
// time in atmAuto, the frequency unit of the rate, "Intensity" or "Samples".
std::string QDWaterfallYAxisLabel(const std::string& AOwnText, bool ADesigning, TQDDisplayAxisTicksMode AMode,
                                  bool AFrequencyDomain, bool AIntensityDomain, double ASampleRate);
// Whether the Y axis shows frequencies (or intensities) for AMode.
bool QDWaterfallShowsFrequency(TQDDisplayAxisTicksMode AMode, bool AFrequencyDomain);
bool QDWaterfallShowsIntensity(TQDDisplayAxisTicksMode AMode, bool AIntensityDomain);

// A zoom window set to (a, b): ordered, at least 0.0001 wide, and 2 units
// wide when at most one unit (AUnit) wide, kept below AFullMax.
TQDZoomWindow QDWaterfallSetWindow(double A, double B, double AUnit, double AFullMax);
// Zoom about the centre of the visible window by AFactor. On the X axis
// (ARows) a window at most 2 rows wide zooms in no further (False, nothing
// changes) and a change of exactly 0 becomes one row.
bool QDWaterfallZoomBy(TQDZoomWindow AVisible, double AFactor, double AUnit, double AFullMax, bool ARows,
                       TQDZoomWindow& AResult);

// The marker size edit: removes every non-digit from AText and answers the
// number, or 1 when the text is then empty or not a valid 32-bit number.
int32_t QDWaterfallSizeFromText(std::string& AText);
