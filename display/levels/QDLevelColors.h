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
// The functions are pure (no allocation, no lock) and callable from any
// thread; TQDLevelColorTable below allocates and has a single owner thread.
#include <cmath>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/gui/GuiTypes.h"

namespace qd_detail {

// The ratio AValue / AMaxValue within 0..1 (0.5 when the range is not
// usable) and AValue clamped into the range (the ratio itself then).
inline double LevelRatio(double AValue, double AMaxValue, double& AClamped, double& AMax)
{
    if (!(AMaxValue > 0.0) || !std::isfinite(AMaxValue)) {
        // Every value maps to the middle, on a range of 1.
        AMax = 1.0;
        AClamped = 0.5;
        return 0.5;
    }
    double v = AValue;
    if (!(v > 0.0))  // NaN and below the minimum
        v = 0.0;
    else if (v > AMaxValue)
        v = AMaxValue;
    AMax = AMaxValue;
    AClamped = v;
    return v / AMaxValue;
}

inline double LevelRatio(double AValue, double AMaxValue)
{
    double v, max;
    return LevelRatio(AValue, AMaxValue, v, max);
}

// std::nearbyint in the default rounding mode (to nearest, ties to even),
// without a library call: below 2^52, adding 2^52 leaves no fraction bits,
// so the sum is rounded to a whole number, and taking 2^52 away is exact.
inline double RoundEven(double x)
{
    const double a = std::fabs(x);
    if (!(a < 0x1p52))  // already whole, infinite or NaN
        return x;
    return std::copysign((a + 0x1p52) - 0x1p52, x);
}

// Rounding to the nearest integer, ties to even; ratio in 0..1 and channel
// values in 0..255 keep every result in 0..255.
inline int RoundByte(double x) { return static_cast<int>(RoundEven(x)) & 255; }

inline kv::platform::TColor ColorRGB(int r, int g, int b)
{
    return static_cast<kv::platform::TColor>(r | (g << 8) | (b << 16));
}

inline int Channel(kv::platform::TColor c, int k) { return (static_cast<std::uint32_t>(c) >> (8 * k)) & 0xFF; }

inline kv::platform::TColor ScaleColor(kv::platform::TColor AColor, double ARatio)
{
    return ColorRGB(RoundByte(Channel(AColor, 0) * ARatio), RoundByte(Channel(AColor, 1) * ARatio),
                    RoundByte(Channel(AColor, 2) * ARatio));
}

inline kv::platform::TColor BlendColors(kv::platform::TColor A, kv::platform::TColor B, double AFraction)
{
    int rgb[3];
    for (int k = 0; k < 3; ++k)
        rgb[k] = (static_cast<int>(RoundEven((Channel(B, k) - Channel(A, k)) * AFraction)) + Channel(A, k)) & 255;
    return ColorRGB(rgb[0], rgb[1], rgb[2]);
}

}  // namespace qd_detail

// The default palette: black, blue, cyan, green, yellow, red, and red with
// half blue at the top (1409 steps). The step of a level, and the colour of
// a step (0 .. kQDDefaultPaletteTop).
inline constexpr int kQDDefaultPaletteTop = 1408;
inline int QDDefaultPaletteStep(double AValue, double AMaxValue)
{
    // An unusable range gives the ratio 0.5: step 704.
    const int i =
        static_cast<int>(qd_detail::RoundEven(qd_detail::LevelRatio(AValue, AMaxValue) * kQDDefaultPaletteTop));
    return i > kQDDefaultPaletteTop ? kQDDefaultPaletteTop : i;
}
kv::platform::TColor QDDefaultPaletteColor(int AStep);
inline kv::platform::TColor QDDefaultValueToColor(double AValue, double AMaxValue)
{
    return QDDefaultPaletteColor(QDDefaultPaletteStep(AValue, AMaxValue));
}

// Grey: the level (0..255) of red, green and blue alike.
inline int QDGrayLevel(double AValue, double AMaxValue)
{
    return qd_detail::RoundByte(qd_detail::LevelRatio(AValue, AMaxValue) * 255.0);
}
inline kv::platform::TColor QDGrayValueToColor(double AValue, double AMaxValue)
{
    const int g = QDGrayLevel(AValue, AMaxValue);
    return qd_detail::ColorRGB(g, g, g);
}

// The one- and multi-colour mappings with the colours read through
// AColorAt(index) (an RGB colour): two look-ups per call for a list.
// ACount must be at least 1.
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

// The choice of mapping, in one place for every caller: grey (AGrayScale),
// else by the number of colours: none, ADefault (the default palette, or
// what replaces it); one, that colour scaled by the ratio; two or more,
// linear between neighbours over ACount - 1 equal segments. AColorAt(index)
// gives a colour of the list resolved to RGB.
template <class ColorAt, class DefaultColor>
kv::platform::TColor QDLevelColor(bool AGrayScale, int ACount, const ColorAt& AColorAt, const DefaultColor& ADefault,
                                  double AValue, double AMaxValue)
{
    if (AGrayScale)
        return QDGrayValueToColor(AValue, AMaxValue);
    if (ACount == 0)
        return ADefault(AValue, AMaxValue);
    return QDColorsValueToColor(ACount, AColorAt, AValue, AMaxValue);
}

// QDLevelColor over colours already resolved to RGB, with the default palette.
kv::platform::TColor QDValueToColor(bool AGrayScale, std::span<const kv::platform::TColor> ARGBColors, double AValue,
                                    double AMaxValue);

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

// What the mapping reads: grey, and the colour list resolved to RGB (left
// empty in grey, which does not read it).
struct TQDLevelPalette {
    bool GrayScale = false;
    std::vector<kv::platform::TColor> RGBColors;
    friend bool operator==(const TQDLevelPalette&, const TQDLevelPalette&) = default;
};

// One palette over one range, prepared once for many values: Pixel(AValue)
// is QDValueToColorGBR(palette, AValue, range) bit for bit, for every
// AValue (NaN and values outside the range included). A whole number
// within the range (ranges up to kMaxDirect) indexes the colours of whole
// numbers directly; other values go through the mapping's own rule, with
// the default palette's steps and the colour list read from the table.
// Not thread-safe: its owner prepares and reads it on one thread.
class TQDLevelColorTable {
public:
    static constexpr double kMaxDirect = 4096.0;

    // Ready for APalette over 0..ARange; built again only when either differs
    // from the last call's.
    void Prepare(const TQDLevelPalette& APalette, double ARange);

    std::uint32_t Pixel(double AValue) const
    {
        if (AValue >= 0.0 && AValue < FDirectEnd) {
            const auto j = static_cast<std::int32_t>(AValue);
            if (j == AValue)
                return FDirect[static_cast<std::size_t>(j)];
        }
        return RulePixel(AValue);
    }

private:
    std::uint32_t RulePixel(double AValue) const
    {
        if (FPalette.GrayScale)
            return static_cast<std::uint32_t>(QDGrayLevel(AValue, FRange)) * 0x010101u;
        if (FPalette.RGBColors.empty())
            return FDefault[static_cast<std::size_t>(QDDefaultPaletteStep(AValue, FRange))];
        return static_cast<std::uint32_t>(QDSwapRedBlue(QDColorsValueToColor(
            static_cast<int>(FPalette.RGBColors.size()),
            [this](int i) { return FPalette.RGBColors[static_cast<std::size_t>(i)]; }, AValue, FRange)));
    }

    bool FPrepared = false;
    TQDLevelPalette FPalette;
    double FRange = 0.0;
    // The default palette's steps (only for it), image byte order.
    std::vector<std::uint32_t> FDefault;
    // The colours of 0, 1, 2 .. below FDirectEnd (0: none).
    std::vector<std::uint32_t> FDirect;
    double FDirectEnd = 0.0;
};
