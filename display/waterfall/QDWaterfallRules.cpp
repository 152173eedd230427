/*
 * Helpers for the waterfall's texts and zoom windows. Label formats are expanded by scanning for
 * '%' macros. The sample rate is turned into a maximum frequency and a unit name. Wheel and button
 * zooms become new windows, and QDWaterfallZoomBy passes its window through QDWaterfallSetWindow
 * to keep it ordered and wide enough.
 */
#include "display/waterfall/QDWaterfallRules.h"

#include <cctype>
#include <algorithm>
#include <cmath>

std::string QDWaterfallFormatLabel(const std::string& AFormat, const std::string& ADefault,
                                   const std::function<std::string(char)>& AText)
{
    std::string f = AFormat.empty() ? ADefault : AFormat;
    bool defaultExpanded = AFormat.empty();
    std::string text;
    size_t pos = 0;
    for (;;) {
        const size_t percent = f.find('%', pos);
        if (percent == std::string::npos)
            break;
        text.append(f, pos, percent - pos);
        pos = percent + 1;
        // A lone '%' at the end is dropped and the text so far is the result.
        if (pos >= f.size())
            return text;
        const char macro = static_cast<char>(std::toupper(static_cast<unsigned char>(f[pos])));
        ++pos;
        switch (macro) {
            case 'X':
            case 'Y':
            case 'Z': text += AText(macro); break;
            case '%': text += '%'; break;
            case 'D':
                // Expanding the default inside itself would never end.
                if (!defaultExpanded) {
                    defaultExpanded = true;
                    // The default is spliced in front of the unread rest and the scan restarts at
                    // its first character, so macros inside the default expand too;
                    // defaultExpanded makes any later %D expand to nothing.
                    f = ADefault + f.substr(pos);
                    pos = 0;
                }
                break;
            default: break;
        }
    }
    text.append(f, pos, std::string::npos);
    return text;
}

double QDWaterfallSampleRate(double ARate) { return ARate == 0.0 ? 10000.0 : ARate; }

double QDWaterfallMaxFrequency(double ARate)
{
    const double rate = QDWaterfallSampleRate(ARate);
    // Example: a rate of 2000000 gives log10 6.3, /3 2.1, truncated 2, so the unit is 10^6 and the
    // result is 1000000 / 1000000 = 1.
    return (rate / 2) / std::pow(10.0, 3 * std::trunc(std::log10(rate) / 3));
}

TQDZoomWindow QDWaterfallWheelZoom(TQDZoomWindow AWindow, double AOffset, double AExtent, double AFactor, bool AMinStep,
                                   bool ASubtractShift)
{
    if (AExtent <= 0)
        return AWindow;
    // r runs from -1 at the extent's start to 1 at its end. The shift keeps the point under the
    // cursor fixed: window [0, 10], r = 1, factor 0.5 give d = -2.5 and shift 2.5, so the window
    // becomes [5, 10].
    const double r = (AOffset - AExtent / 2) / (AExtent / 2);
    const double s = AWindow.Max - AWindow.Min;
    const double shift = s * r / 2 - s * r * AFactor / 2;
    double d = (s * AFactor - s) / 2;
    if (AMinStep) {
        if (d > 0 && d < 1.0)
            d = 1.0;
        else if (d < 0 && d > -1.0)
            d = -1.0;
    }
    if (ASubtractShift)
        return {AWindow.Min - d - shift, AWindow.Max + d - shift};
    return {AWindow.Min - d + shift, AWindow.Max + d + shift};
}

bool QDWaterfallShowsFrequency(TQDDisplayAxisTicksMode AMode, bool AFrequencyDomain)
{
    return AMode == atmFrequency || (AMode == atmAuto && AFrequencyDomain);
}

bool QDWaterfallShowsIntensity(TQDDisplayAxisTicksMode AMode, bool AIntensityDomain)
{
    return AMode == atmIntensity || (AMode == atmAuto && AIntensityDomain);
}

std::string QDWaterfallYAxisLabel(const std::string& AOwnText, bool ADesigning, TQDDisplayAxisTicksMode AMode,
                                  bool AFrequencyDomain, bool AIntensityDomain, double ASampleRate)
{
    if (!AOwnText.empty())
        return AOwnText;
    if (ADesigning && AMode == atmAuto)
        return "Y Axis";
    if (QDWaterfallShowsFrequency(AMode, AFrequencyDomain)) {
        // A rate of 0 reads as 10000 (e = 3, kHz); a negative rate makes log10 NaN, which e = 0
        // turns into Hz.
        double e = 3 * std::trunc(std::log10(QDWaterfallSampleRate(ASampleRate)) / 3);
        if (!std::isfinite(e))
            e = 0;
        if (e == -3)
            return "mHz";
        if (e == 0)
            return "Hz";
        if (e == 3)
            return "kHz";
        if (e == 6)
            return "Mhz";
        // Other exponents: a rate of 2e9 gives e = 9 and "Hz (E-9)".
        return "Hz (E" + std::to_string(static_cast<long long>(-e)) + ")";
    }
    if (QDWaterfallShowsIntensity(AMode, AIntensityDomain))
        return "Intensity";
    return "Samples";
}

TQDZoomWindow QDWaterfallSetWindow(double A, double B, double AUnit, double AFullMax)
{
    TQDZoomWindow w{std::min(A, B), std::max(A, B)};
    if (w.Max < w.Min + 0.0001)
        w.Max = w.Min + 0.0001;
    // Example: A = 5, B = 5.5 and unit 1 make Max 7; with AFullMax 6, Max becomes 6 and Min 4.
    if (w.Max <= w.Min + AUnit) {
        w.Max = w.Min + 2 * AUnit;
        if (w.Max > AFullMax) {
            w.Max = AFullMax;
            w.Min = w.Max - 2 * AUnit;
        }
    }
    return w;
}

bool QDWaterfallZoomBy(TQDZoomWindow AVisible, double AFactor, double AUnit, double AFullMax, bool ARows,
                       TQDZoomWindow& AResult)
{
    const double s = AVisible.Max - AVisible.Min;
    if (ARows && s <= 2 && AFactor <= 1.0)
        return false;
    double d = (s * AFactor - s) / 2;
    if (ARows && d == 0)
        d = 1.0;
    AResult = QDWaterfallSetWindow(AVisible.Min - d, AVisible.Max + d, AUnit, AFullMax);
    return true;
}

int32_t QDWaterfallSizeFromText(std::string& AText)
{
    std::erase_if(AText, [](char c) { return c < '0' || c > '9'; });
    if (AText.empty())
        return 1;
    int64_t value = 0;
    for (char c : AText) {
        // Overflow is caught digit by digit in 64 bits before it could wrap, so "99999999999"
        // gives 1.
        value = value * 10 + (c - '0');
        if (value > INT32_MAX)
            return 1;
    }
    return static_cast<int32_t>(value);
}
