#include "display/levels/QDLevelColors.h"

#include <cmath>

using kv::platform::TColor;

namespace {

// ratio in 0..1 and channel values in 0..255 keep every result in 0..255.
int RoundByte(double x) { return static_cast<int>(std::nearbyint(x)) & 255; }

TColor RGB(int r, int g, int b) { return static_cast<TColor>(r | (g << 8) | (b << 16)); }

int Channel(TColor c, int k) { return (static_cast<std::uint32_t>(c) >> (8 * k)) & 0xFF; }

}  // namespace

namespace qd_detail {

double LevelRatio(double AValue, double AMaxValue, double& AClamped, double& AMax)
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

TColor ScaleColor(TColor AColor, double ARatio)
{
    return RGB(RoundByte(Channel(AColor, 0) * ARatio), RoundByte(Channel(AColor, 1) * ARatio),
               RoundByte(Channel(AColor, 2) * ARatio));
}

TColor BlendColors(TColor A, TColor B, double AFraction)
{
    int rgb[3];
    for (int k = 0; k < 3; ++k)
        rgb[k] = (static_cast<int>(std::nearbyint((Channel(B, k) - Channel(A, k)) * AFraction)) + Channel(A, k)) & 255;
    return RGB(rgb[0], rgb[1], rgb[2]);
}

}  // namespace qd_detail

TColor QDDefaultValueToColor(double AValue, double AMaxValue)
{
    double v, max;
    // An unusable range gives the ratio 0.5: index 704.
    int i = static_cast<int>(std::nearbyint(qd_detail::LevelRatio(AValue, AMaxValue, v, max) * 1408.0));
    if (i > 1408)
        i = 1408;
    const int t = i & 255;
    if (i < 256)
        return RGB(0, 0, t);
    if (i < 512)
        return RGB(0, t, 255);
    if (i < 768)
        return RGB(0, 255, 255 - t);
    if (i < 1024)
        return RGB(t, 255, 0);
    if (i < 1280)
        return RGB(255, 255 - t, 0);
    return RGB(255, 0, t);
}

TColor QDValueToColor(bool AGrayScale, std::span<const TColor> ARGBColors, double AValue, double AMaxValue)
{
    if (AGrayScale) {
        double v, max;
        const int g = RoundByte(qd_detail::LevelRatio(AValue, AMaxValue, v, max) * 255.0);
        return RGB(g, g, g);
    }
    if (ARGBColors.empty())
        return QDDefaultValueToColor(AValue, AMaxValue);
    return QDColorsValueToColor(
        static_cast<int>(ARGBColors.size()), [ARGBColors](int i) { return ARGBColors[static_cast<std::size_t>(i)]; },
        AValue, AMaxValue);
}
