#include "display/waterfall/QDWaterfallPicture.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace {

double SymLog(double x) { return std::copysign(std::log10(std::fabs(x) + 1.0), x); }

}  // namespace

bool TQDWaterfallPicture::NeedsFullRedraw(TQDWaterfallBuffers& AStore, const TQDWaterfallLevels& ALevels, bool& AForced)
{
    const bool forced = AStore.TakeForcedFullRedraw();
    AForced = forced;
    if (!forced && ALevels.Logarithmic == AStore.FWasLogarithmic && ALevels.Max == AStore.FBufferMax &&
        ALevels.Min == AStore.FBufferMin)
        return false;
    AStore.FBufferMax = ALevels.Max;
    AStore.FBufferMin = ALevels.Min;
    AStore.FWasLogarithmic = ALevels.Logarithmic;
    return true;
}

bool TQDWaterfallPicture::Update(TQDWaterfallBuffers& AStore, const TQDWaterfallGeometry& AGeometry,
                                 const TQDWaterfallLevels& ALevels, const TQDWaterfallColorFunc& AColor,
                                 uint32_t AFillPixel, int32_t& AShift, const TQDLevelPalette* APalette)
{
    AShift = 0;
    std::lock_guard<std::recursive_mutex> lock(AStore.Section());
    const TQDRealBufferRows& rows = AStore.Rows();
    if (rows.empty())
        return false;
    const int32_t samples = std::max(AGeometry.Samples, 1);
    const auto binCount = static_cast<int32_t>(std::min<uint32_t>(rows.front()->GetSize(), INT32_MAX / 4));
    const int32_t width = AGeometry.Vertical ? binCount : samples;
    const int32_t height = AGeometry.Vertical ? samples : binCount;
    const int64_t stride = StrideFor(width);
    if (stride * 4 > INT32_MAX)
        return false;
    const int64_t size = stride * 4 * height;

    bool rebuilt = false;
    if (!FPixels || size != FBufferSize || width != FWidth) {
        // A quarter more room to scroll in: a horizontal picture then moves
        // its pixels once in thousands of scrolls, a vertical one once in
        // tens (its rows are whole lines).
        const int64_t slack = (size / 4 + 63) & ~int64_t{63};
        auto block = std::make_unique<kv::primitives::AlignedBlock>(size + slack);
        if (!block->As<void>())
            return false;
        std::memset(block->As<void>(), 0, static_cast<size_t>(size + slack));
        FPixels = std::move(block);
        FStart = 0;
        FSlack = slack;
        FWidth = width;
        FHeight = height;
        FStride = static_cast<int32_t>(stride);
        FBufferSize = size;
        FEmptyFrom = INT32_MAX;
        rebuilt = true;
    }

    bool forced = false;
    bool full = NeedsFullRedraw(AStore, ALevels, forced);
    if (std::exchange(FRecolour, false))
        full = true;
    const auto count = static_cast<int32_t>(std::min<size_t>(rows.size(), static_cast<size_t>(samples)));
    const int32_t newRows = AStore.GetNewRowCount();
    int32_t firstRow = 0;
    // Rows that scrolled out move the relative markers also when a new level
    // range recolours everything: they follow their rows either way.
    if (!forced && !rebuilt && int64_t{newRows} + FOldBufferFill > samples)
        AShift = static_cast<int32_t>(std::min<int64_t>(int64_t{newRows} + FOldBufferFill - samples, INT32_MAX));
    if (!full && !rebuilt && newRows < samples) {
        firstRow = std::max(0, count - newRows);
        if (AShift > 0) {
            // One flat move over the whole picture; pixels that cross a line
            // boundary are overwritten by the new rows.
            const int64_t step = AGeometry.Vertical ? int64_t{AShift} * stride * 4 : int64_t{AShift} * 4;
            Scroll(step, AGeometry.Vertical == AGeometry.Reversed);
            FEmptyFrom = INT32_MAX;
        }
    }
    AStore.ResetNewRowCount();
    FOldBufferFill = count;
    RenderRows(rows, firstRow, AGeometry, ALevels, AColor, APalette, AFillPixel);
    if (FEmptyFrom != INT32_MAX)
        FEmptyFrom = std::max(FEmptyFrom, count);
    FillEmpty(count, AGeometry, AFillPixel);
    return true;
}

void TQDWaterfallPicture::Scroll(int64_t AStep, bool ATowardsStart)
{
    // The picture's start moves within the block while there is room.
    if (ATowardsStart ? FStart + AStep <= FSlack : FStart >= AStep) {
        FStart += ATowardsStart ? AStep : -AStep;
        return;
    }
    // Otherwise the kept bytes move to the block's far end, leaving the most
    // room for the next scrolls.
    auto* block = FPixels->As<uint8_t>();
    const auto length = static_cast<size_t>(FBufferSize - AStep);
    if (ATowardsStart) {
        std::memmove(block, block + FStart + AStep, length);
        FStart = 0;
    } else {
        std::memmove(block + FSlack + AStep, block + FStart, length);
        FStart = FSlack;
    }
}

namespace {

// Colours one row's bins: ABins values at AValues into every AStep-th pixel
// from APixels, each clamped to [ALo, AHi] (NaN takes the minimum) and
// mapped by AColorOf(value - ALo).
template <class ColorOf>
void ColourBins(const double* AValues, int32_t ABins, bool ALogarithmic, double ALo, double AHi, uint32_t* APixels,
                int64_t AStep, const ColorOf& AColorOf)
{
    for (int32_t k = 0; k < ABins; ++k) {
        double v = ALogarithmic ? SymLog(AValues[k]) : AValues[k];
        if (!(v >= ALo))
            v = ALo;
        else if (v > AHi)
            v = AHi;
        APixels[k * AStep] = AColorOf(v - ALo);
    }
}

}  // namespace

void TQDWaterfallPicture::RenderRows(const TQDRealBufferRows& ARows, int32_t AFirstRow,
                                     const TQDWaterfallGeometry& AGeometry, const TQDWaterfallLevels& ALevels,
                                     const TQDWaterfallColorFunc& AColor, const TQDLevelPalette* APalette,
                                     uint32_t AFillPixel)
{
    double lo = ALevels.Min;
    double hi = ALevels.Max;
    if (ALevels.Logarithmic) {
        lo = SymLog(lo);
        hi = SymLog(hi);
    }
    double range = hi - lo;
    if (range == 0.0)
        range = 1.0;
    if (APalette)
        FColors.Prepare(*APalette, range);
    const int32_t samples = std::max(AGeometry.Samples, 1);
    const int32_t bins = AGeometry.Vertical ? FWidth : FHeight;
    uint32_t* pixels = Start();
    const auto count = static_cast<int32_t>(std::min<size_t>(ARows.size(), static_cast<size_t>(samples)));
    for (int32_t r = AFirstRow; r < count; ++r) {
        // Column (horizontal) or line (vertical) of this row, and the step
        // between bins in pixels.
        int64_t origin;
        int64_t binStep;
        if (AGeometry.Vertical) {
            const int32_t line = AGeometry.Reversed ? r : samples - 1 - r;
            origin = int64_t{line} * FStride;
            binStep = 1;
        } else {
            origin = AGeometry.Reversed ? samples - 1 - r : r;
            binStep = FStride;
        }
        IQDRealBuffer& row = *ARows[static_cast<size_t>(r)];
        const double* values = row.Read();
        const int32_t have = static_cast<int32_t>(std::min<uint32_t>(row.GetSize(), static_cast<uint32_t>(bins)));
        if (APalette)
            ColourBins(values, have, ALevels.Logarithmic, lo, hi, pixels + origin, binStep,
                       [this](double AValue) { return FColors.Pixel(AValue); });
        else
            ColourBins(values, have, ALevels.Logarithmic, lo, hi, pixels + origin, binStep,
                       [&AColor, range](double AValue) { return AColor(range, AValue); });
        for (int32_t k = have; k < bins; ++k)
            pixels[origin + k * binStep] = AFillPixel;
    }
}

void TQDWaterfallPicture::FillRect(int32_t AX, int32_t AY, int32_t AWidth, int32_t AHeight, uint32_t APixel)
{
    uint32_t* pixels = Start();
    for (int32_t y = AY; y < AY + AHeight; ++y)
        BlockFill32(APixel, pixels + int64_t{y} * FStride + AX, AWidth);
}

void TQDWaterfallPicture::FillEmpty(int32_t ARowCount, const TQDWaterfallGeometry& AGeometry, uint32_t AFillPixel)
{
    const int32_t samples = std::max(AGeometry.Samples, 1);
    const int32_t empty = samples - std::min(ARowCount, samples);
    if (empty == 0)
        return;
    // Filled before, with this pixel and layout, from at most this row on.
    if (FEmptyFrom <= ARowCount && FEmptyPixel == AFillPixel && FEmptyGeometry.Samples == AGeometry.Samples &&
        FEmptyGeometry.Vertical == AGeometry.Vertical && FEmptyGeometry.Reversed == AGeometry.Reversed)
        return;
    FEmptyFrom = ARowCount;
    FEmptyPixel = AFillPixel;
    FEmptyGeometry = AGeometry;
    if (!AGeometry.Vertical)
        FillRect(AGeometry.Reversed ? 0 : samples - empty, 0, empty, FHeight, AFillPixel);
    else
        FillRect(0, AGeometry.Reversed ? samples - empty : 0, FWidth, empty, AFillPixel);
}

TQDPictureRect QDWaterfallSourceRect(const TQDWaterfallGeometry& AGeometry, int32_t ARowLength,
                                     const TQDWaterfallWindows& AWindows)
{
    const int32_t rowX = AGeometry.Reversed ? AGeometry.Samples - AWindows.LastRow : AWindows.FirstRow;
    const int32_t rows = AWindows.LastRow - AWindows.FirstRow;
    const int32_t bins = AWindows.LastBin - AWindows.FirstBin;
    if (!AGeometry.Vertical)
        return {rowX, ARowLength - AWindows.LastBin, rows, bins};
    return {AWindows.FirstBin, rowX, bins, rows};
}

namespace {

// Index of a position along a window: first + (last - first) × offset /
// extent, truncated; mirrored when AMirror. The window's last position is
// its end, so the mirror counts back from the one before it (counting from
// the end itself would put every pixel one row off and the first past the
// newest row).
int64_t WindowIndex(int32_t AFirst, int32_t ALast, int32_t AOffset, int32_t AExtent, bool AMirror)
{
    const int64_t step = (int64_t{ALast} - AFirst) * AOffset / AExtent;
    return AMirror ? ALast - 1 - step : AFirst + step;
}

}  // namespace

double QDWaterfallValueAt(TQDWaterfallBuffers& AStore, const TQDWaterfallGeometry& AGeometry,
                          const TQDWaterfallWindows& AWindows, int32_t ARowOffset, int32_t ARowExtent,
                          int32_t ABinOffset, int32_t ABinExtent, double ALevelMin, bool& AFound, bool& AAfterLast)
{
    AFound = false;
    AAfterLast = false;
    if (ARowExtent <= 0 || ABinExtent <= 0)
        return kQDWaterfallNoValue;
    const int64_t row = WindowIndex(AWindows.FirstRow, AWindows.LastRow, ARowOffset, ARowExtent, AGeometry.Reversed);
    const int64_t bin = WindowIndex(AWindows.FirstBin, AWindows.LastBin, ABinOffset, ABinExtent, false);
    return QDWaterfallValueAtIndex(AStore, AWindows, row, bin, ALevelMin, AFound, AAfterLast);
}

double QDWaterfallValueAtIndex(TQDWaterfallBuffers& AStore, const TQDWaterfallWindows& AWindows, int64_t ARow,
                               int64_t ABin, double ALevelMin, bool& AFound, bool& AAfterLast)
{
    AFound = false;
    AAfterLast = false;
    std::lock_guard<std::recursive_mutex> lock(AStore.Section());
    const TQDRealBufferRows& rows = AStore.Rows();
    if (rows.empty())
        return kQDWaterfallNoValue;
    AFound = true;
    if (ARow < AWindows.FirstRow || ARow > AWindows.LastRow || ARow < 0)
        return kQDWaterfallNoValue;
    if (ARow >= static_cast<int64_t>(rows.size())) {
        AAfterLast = true;
        AFound = false;
        return ALevelMin;
    }
    IQDRealBuffer& values = *rows[static_cast<size_t>(ARow)];
    if (ABin < AWindows.FirstBin || ABin > AWindows.LastBin || ABin < 0 || ABin >= int64_t{values.GetSize()})
        return kQDWaterfallNoValue;
    return values.Read()[ABin];
}
