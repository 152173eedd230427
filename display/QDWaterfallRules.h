#pragma once
// Rules of the waterfall control that need no window: the hover label's
// format, the frequency unit of the sample rate and the wheel zoom step.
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
TQDZoomWindow QDWaterfallWheelZoom(TQDZoomWindow AWindow, double AOffset, double AExtent, double AFactor,
                                   bool AMinStep, bool ASubtractShift);
