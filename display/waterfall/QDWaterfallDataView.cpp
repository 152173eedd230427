/*
 * Turns the shared row store into a picture, paints it and reads values back for the hover
 * read-out. DirectDraw pulls geometry, levels and palette from the source callbacks, lets the
 * picture catch up with new rows, reports scrolling, then stretches the visible window onto the
 * view. The lookups map a point to store offsets and flag points past the last row, which the next
 * draw with new rows acts on.
 */
#include "display/waterfall/QDWaterfallDataView.h"

#include "platform/gui/Canvas.h"

using kv::platform::TRect;

namespace {

// A colour (red in the low byte) as a picture pixel (blue in the low byte).
uint32_t ToPixel(kv::platform::TColor AColor)
{
    const auto c = static_cast<uint32_t>(kv::platform::ColorToRGB(AColor));
    // Swaps the low and high bytes and keeps green: for example 0x00CCBBAA becomes 0x00AABBCC.
    return ((c & 0xFFu) << 16) | (c & 0xFF00u) | ((c >> 16) & 0xFFu);
}

}  // namespace

TQDWaterfallDataView::TQDWaterfallDataView(TQDDataDisplay* ADisplay, TQDWaterfallBuffers& AStore,
                                           TQDWaterfallViewSource ASource)
    : TQDDisplayView(ADisplay), FStore(AStore), FSource(std::move(ASource))
{
}

bool TQDWaterfallDataView::DirectDraw(kv::platform::TCanvas& ACanvas)
{
    const TQDWaterfallGeometry geometry = FSource.Geometry();
    const bool newRows = FStore.GetNewRowCount() > 0;
    int32_t shift = 0;
    const bool palette = FSource.Palette && FSource.Palette(FPalette);
    // When the palette callback is empty or returns false, the null pointer makes every level go
    // through Color. Update reports the row shift through the shift argument, and a false return
    // skips the whole paint.
    if (!FPicture.Update(FStore, geometry, FSource.Levels(), FSource.Color, ToPixel(Display()->GetColor()), shift,
                         palette ? &FPalette : nullptr))
        return false;
    if (shift > 0 && FSource.Scrolled)
        FSource.Scrolled(shift);
    // The flag is cleared before the callback, so the level read-out is refreshed once per batch
    // of new rows that follows a hover past the last row.
    if (FMouseAfterLastBuffer && newRows) {
        FMouseAfterLastBuffer = false;
        if (FSource.LevelsScrolled)
            FSource.LevelsScrolled();
    }
    // The row runs along the picture's width in vertical geometry and along its height otherwise.
    const int32_t rowLength = geometry.Vertical ? FPicture.Width() : FPicture.Height();
    const TQDPictureRect source = QDWaterfallSourceRect(geometry, rowLength, FSource.Windows());
    const TRect from{source.X, source.Y, source.X + source.Width, source.Y + source.Height};
    // The stride is counted in 32-bit pixels, so it is multiplied by 4 to give bytes per row.
    return ACanvas.StretchPixels(GetDrawRect(), reinterpret_cast<const uint8_t*>(FPicture.Pixels()), FPicture.Width(),
                                 FPicture.Height(), FPicture.Stride() * 4, true, from, true);
}

double TQDWaterfallDataView::GetIntValueAt(int X, int Y)
{
    bool found = false;
    return GetIntValueAt(X, Y, found);
}

double TQDWaterfallDataView::GetIntValueAt(int X, int Y, bool& AFound)
{
    AFound = false;
    if (!FPicture.Pixels())
        return kQDWaterfallNoValue;
    const TQDWaterfallGeometry geometry = FSource.Geometry();
    const TRect r = GetDrawRect();
    bool afterLast = false;
    double value;
    // Horizontal geometry counts the second offset up from the bottom edge, so Y = r.Bottom-1
    // gives 0. Vertical geometry swaps the axes, counting Y from r.Top and X from r.Left.
    if (!geometry.Vertical)
        value = QDWaterfallValueAt(FStore, geometry, FSource.Windows(), X - r.Left, r.Width(), r.Bottom - 1 - Y,
                                   r.Height(), GetMinValue(), AFound, afterLast);
    else
        value = QDWaterfallValueAt(FStore, geometry, FSource.Windows(), Y - r.Top, r.Height(), X - r.Left, r.Width(),
                                   GetMinValue(), AFound, afterLast);
    // The flag stays set until a draw sees new rows; a later hover inside the data does not clear
    // it.
    if (afterLast)
        FMouseAfterLastBuffer = true;
    return value;
}

double TQDWaterfallDataView::GetValueAtIndex(int64_t ARow, int64_t ABin)
{
    if (!FPicture.Pixels())
        return kQDWaterfallNoValue;
    bool found = false, afterLast = false;
    return QDWaterfallValueAtIndex(FStore, FSource.Windows(), ARow, ABin, GetMinValue(), found, afterLast);
}

double TQDWaterfallDataView::GetMinValue() { return FSource.Levels().Min; }

double TQDWaterfallDataView::GetMaxValue() { return FSource.Levels().Max; }
