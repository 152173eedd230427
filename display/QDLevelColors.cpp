#include "display/QDLevelColors.h"

#include <cmath>

using kv::platform::TColor;

namespace {

// The ratio AValue / AMaxValue within 0..1; 0.5 when the range is unusable.
// (AValue / AMaxValue itself for every value within 0..AMaxValue.)
double Ratio(double AValue, double AMaxValue, double& AClamped)
{
    if (!(AMaxValue > 0.0) || !std::isfinite(AMaxValue)) {
        AClamped = 0.0;
        return 0.5;
    }
    double v = AValue;
    if (!(v > 0.0))  // NaN and below the minimum
        v = 0.0;
    else if (v > AMaxValue)
        v = AMaxValue;
    AClamped = v;
    return v / AMaxValue;
}

// ratio in 0..1 and channel values in 0..255 keep every result in 0..255.
int RoundByte(double x)
{
    return static_cast<int>(std::nearbyint(x)) & 255;
}

TColor RGB(int r, int g, int b)
{
    return static_cast<TColor>(r | (g << 8) | (b << 16));
}

int Channel(TColor c, int k)
{
    return (static_cast<std::uint32_t>(c) >> (8 * k)) & 0xFF;
}

}  // namespace

TColor QDDefaultValueToColor(double AValue, double AMaxValue)
{
    double v;
    // An unusable range gives the ratio 0.5: index 704.
    int i = static_cast<int>(std::nearbyint(Ratio(AValue, AMaxValue, v) * 1408.0));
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
    double v;
    const double ratio = Ratio(AValue, AMaxValue, v);
    if (AGrayScale) {
        const int g = RoundByte(ratio * 255.0);
        return RGB(g, g, g);
    }
    const std::size_t count = ARGBColors.size();
    if (count == 0)
        return QDDefaultValueToColor(AValue, AMaxValue);
    if (count == 1) {
        const TColor c = ARGBColors[0];
        return RGB(RoundByte(Channel(c, 0) * ratio), RoundByte(Channel(c, 1) * ratio),
                   RoundByte(Channel(c, 2) * ratio));
    }
    const int n = static_cast<int>(count - 1);
    // Segment width and position on the ratio scale when the range is unusable.
    const double max = (AMaxValue > 0.0 && std::isfinite(AMaxValue)) ? AMaxValue : 1.0;
    if (max != AMaxValue)
        v = ratio;
    int i = ratio == 1.0 ? n - 1 : static_cast<int>(std::trunc(ratio * n));
    if (i > n - 1)
        i = n - 1;
    const double width = max / n;
    const double f = (v - i * width) / width;
    const TColor a = ARGBColors[static_cast<std::size_t>(i)];
    const TColor b = ARGBColors[static_cast<std::size_t>(i) + 1];
    int rgb[3];
    for (int k = 0; k < 3; ++k)
        rgb[k] = (static_cast<int>(std::nearbyint((Channel(b, k) - Channel(a, k)) * f)) + Channel(a, k)) & 255;
    return RGB(rgb[0], rgb[1], rgb[2]);
}
