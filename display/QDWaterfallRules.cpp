/*
 * Implements the waterfall's window-free rules: expanding a hover label format macro by macro,
 * taking a frequency unit from the sample rate, and computing the wheel zoom window. The label
 * expander scans the format once and, on %D, splices the default in front of the unread rest and
 * rescans from there. Both frequency helpers share the rule that a rate of 0 means 10000. The zoom
 * is plain arithmetic on the window and the pointer's position.
 */
#include "display/QDWaterfallRules.h"

#include <cctype>
#include <cmath>

std::string QDWaterfallFormatLabel(const std::string& AFormat, const std::string& ADefault,
                                   const std::function<std::string(char)>& AText)
{
    std::string f = AFormat.empty() ? ADefault : AFormat;
    // True while the default is the text being scanned, so a %D met inside it adds nothing.
    bool defaultExpanded = AFormat.empty();
    std::string text;
    size_t pos = 0;
    for (;;) {
        const size_t percent = f.find('%', pos);
        if (percent == std::string::npos)
            break;
        text.append(f, pos, percent - pos);
        pos = percent + 1;
        // A lone % at the very end: the text built so far is returned and the % dropped.
        if (pos >= f.size())
            return text;
        const char macro = static_cast<char>(std::toupper(static_cast<unsigned char>(f[pos])));
        ++pos;
        switch (macro) {
        case 'X':
        case 'Y':
        case 'Z':
            text += AText(macro);
            break;
        case '%':
            text += '%';
            break;
        case 'D':
            // Expanding the default inside itself would never end.
            if (!defaultExpanded) {
                defaultExpanded = true;
                // E.g. "a%Db" with default "%X": after "a" is kept, f becomes "%Xb" and the scan
                // restarts at 0.
                f = ADefault + f.substr(pos);
                pos = 0;
            }
            break;
        default:
            break;
        }
    }
    text.append(f, pos, std::string::npos);
    return text;
}

double QDWaterfallSampleRate(double ARate) { return ARate == 0.0 ? 10000.0 : ARate; }

double QDWaterfallMaxFrequency(double ARate)
{
    const double rate = QDWaterfallSampleRate(ARate);
    // Scales by 1000 per whole group of three digits: 44100 gives log10 of about 4.64,
    // trunc(4.64/3) = 1, so 22050 / 1000 = 22.05.
    return (rate / 2) / std::pow(10.0, 3 * std::trunc(std::log10(rate) / 3));
}

TQDZoomWindow QDWaterfallWheelZoom(TQDZoomWindow AWindow, double AOffset, double AExtent, double AFactor,
                                   bool AMinStep, bool ASubtractShift)
{
    if (AExtent <= 0)
        return AWindow;
    // The pointer's place about the extent's centre: -1 at offset 0, 0 at the centre, +1 at
    // AExtent.
    const double r = (AOffset - AExtent / 2) / (AExtent / 2);
    const double s = AWindow.Max - AWindow.Min;
    // E.g. window 0..100, AFactor 2: at the centre r = 0, shift = 0 and d = 50, giving -50..150;
    // at offset AExtent r = 1 and shift = -50, so the added shift gives -100..100.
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
