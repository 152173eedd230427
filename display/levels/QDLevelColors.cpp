/*
 * Supplies the colours of the default palette's steps, the entry point of the shared level mapping
 * for a list of RGB colours, and the table's preparation. Prepare rebuilds the step cache and the
 * whole-number cache only when the palette or the range differs from the last call.
 */
#include "display/levels/QDLevelColors.h"

#include <bit>

using kv::platform::TColor;
using qd_detail::ColorRGB;

TColor QDDefaultPaletteColor(int AStep)
{
    // t is the position within one 256-step ramp; step 300 gives t 44 on the second ramp,
    // ColorRGB(0, 44, 255), and the top step 1408 gives ColorRGB(255, 0, 128).
    const int t = AStep & 255;
    if (AStep < 256)
        return ColorRGB(0, 0, t);
    if (AStep < 512)
        return ColorRGB(0, t, 255);
    if (AStep < 768)
        return ColorRGB(0, 255, 255 - t);
    if (AStep < 1024)
        return ColorRGB(t, 255, 0);
    if (AStep < 1280)
        return ColorRGB(255, 255 - t, 0);
    return ColorRGB(255, 0, t);
}

TColor QDValueToColor(bool AGrayScale, std::span<const TColor> ARGBColors, double AValue, double AMaxValue)
{
    return QDLevelColor(
        AGrayScale, static_cast<int>(ARGBColors.size()),
        [ARGBColors](int i) { return ARGBColors[static_cast<std::size_t>(i)]; }, QDDefaultValueToColor, AValue,
        AMaxValue);
}

void TQDLevelColorTable::Prepare(const TQDLevelPalette& APalette, double ARange)
{
    // Bit for bit: a NaN range is the same range as the last NaN range.
    if (FPrepared && APalette == FPalette &&
        std::bit_cast<std::uint64_t>(ARange) == std::bit_cast<std::uint64_t>(FRange))
        return;
    FPrepared = true;
    FPalette = APalette;
    FRange = ARange;
    FDefault.clear();
    // The steps are cached only when RulePixel will read them: not grey and no colour list.
    if (!FPalette.GrayScale && FPalette.RGBColors.empty())
        for (int i = 0; i <= kQDDefaultPaletteTop; ++i)
            FDefault.push_back(static_cast<std::uint32_t>(QDSwapRedBlue(QDDefaultPaletteColor(i))));
    FDirect.clear();
    FDirectEnd = 0.0;
    // FDefault is filled first because RulePixel reads it here. A range of 10 gives 11 entries for
    // 0..10 and FDirectEnd 11. NaN, zero, negative or above-4096 ranges leave the direct table
    // empty.
    if (ARange > 0.0 && ARange <= kMaxDirect) {
        const auto count = static_cast<std::int32_t>(ARange) + 1;
        for (std::int32_t j = 0; j < count; ++j)
            FDirect.push_back(RulePixel(j));
        FDirectEnd = count;
    }
}
