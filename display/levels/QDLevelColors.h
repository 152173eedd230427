#pragma once
// The mapping from a level to a colour that the level scale's bar and the
// waterfall's image share, so that both agree for every input.
//
// AValue is the level above the current minimum, AMaxValue the width of
// the level range. The mapping is defined for every input: NaN counts as
// the minimum, AValue is clamped into 0..AMaxValue, and an AMaxValue that
// is not above 0 or not finite maps every value to the middle of the range.
// Inputs within 0..AMaxValue keep their exact colours.
//
// Pure functions: no allocation, no lock; callable from any thread.
#include <cstdint>
#include <span>

#include "platform/gui/GuiTypes.h"

// The default palette: black, blue, cyan, green, yellow, red, and red with
// half blue at the top (1409 steps).
kv::platform::TColor QDDefaultValueToColor(double AValue, double AMaxValue);

// Grey (AGrayScale), else by the number of colours (already resolved to
// RGB): none, the default palette; one, that colour scaled by the ratio;
// two or more, linear between neighbours over Count - 1 equal segments.
kv::platform::TColor QDValueToColor(bool AGrayScale, std::span<const kv::platform::TColor> ARGBColors, double AValue,
                                    double AMaxValue);

// The one- and multi-colour mappings with the colours read through
// AColorAt(index) (an RGB colour): two look-ups per call for a list.
// ACount must be at least 1.
template <class ColorAt>
kv::platform::TColor QDColorsValueToColor(int ACount, const ColorAt& AColorAt, double AValue, double AMaxValue);

namespace qd_detail {
// The ratio AValue / AMaxValue within 0..1 (0.5 when the range is not
// usable) and AValue clamped into the range (the ratio itself then).
double LevelRatio(double AValue, double AMaxValue, double& AClamped, double& AMax);
kv::platform::TColor ScaleColor(kv::platform::TColor AColor, double ARatio);
kv::platform::TColor BlendColors(kv::platform::TColor A, kv::platform::TColor B, double AFraction);
}  // namespace qd_detail

template <class ColorAt>
kv::platform::TColor QDColorsValueToColor(int ACount, const ColorAt& AColorAt, double AValue, double AMaxValue)
{
    double v, max;
    const double ratio = qd_detail::LevelRatio(AValue, AMaxValue, v, max);
    if (ACount == 1)
        return qd_detail::ScaleColor(AColorAt(0), ratio);
    const int n = ACount - 1;
    int i = ratio == 1.0 ? n - 1 : static_cast<int>(ratio * n);  // ratio * n lies in 0..n
    if (i > n - 1)
        i = n - 1;
    const double width = max / n;
    return qd_detail::BlendColors(AColorAt(i), AColorAt(i + 1), (v - i * width) / width);
}

// The same colour with its first and third bytes exchanged (the byte order
// of 32-bit image pixels).
inline kv::platform::TColor QDSwapRedBlue(kv::platform::TColor AColor)
{
    const auto c = static_cast<std::uint32_t>(AColor);
    return static_cast<kv::platform::TColor>((c & 0xFF00FF00u) | ((c & 0xFFu) << 16) | ((c >> 16) & 0xFFu));
}

// QDValueToColor in the byte order of 32-bit image pixels.
inline kv::platform::TColor QDValueToColorGBR(bool AGrayScale, std::span<const kv::platform::TColor> ARGBColors,
                                              double AValue, double AMaxValue)
{
    return QDSwapRedBlue(QDValueToColor(AGrayScale, ARGBColors, AValue, AMaxValue));
}
