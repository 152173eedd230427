/*
 * Draws the waterfall's markers and the lines that join them, tracks what lies under the mouse,
 * and draws the hit-point label. UpdateHighlight, run through RecalcDataView, maps the mouse pixel
 * back to axis values and stores them in the data view's value point. It also picks the marker
 * group nearest the mouse. DrawMarkers, DrawHitPoint and the label formatters then read those
 * fields. FHighlightedItem, FHighlightedMarker and FExtHighlightMarkerGroup are raw pointers, so
 * ForgetHighlight must run when a group or marker goes, and MouseLeave clears them all.
 */
#include "display/waterfall/QDWaterfall.h"

#include <algorithm>
#include <cmath>

#include "display/axes/QDAxisScale.h"
#include "display/common/QDComponentCollection.h"
#include "display/waterfall/QDWaterfallForms.h"
#include "platform/FormDescription.h"
#include "platform/Reflection.h"
#include "platform/gui/Canvas.h"

using namespace kv::platform;

namespace {

// A pixel coordinate from a real one, rounded; far-off or undefined values
// land far outside any view.
int32_t PixelOf(double AValue)
{
    // The negated test also catches NaN and sends it to the low bound; the ±1e7 limits keep the
    // int32 cast defined.
    if (!(AValue > -1e7))
        return -10000000;
    if (AValue > 1e7)
        return 10000000;
    return static_cast<int32_t>(std::nearbyint(AValue));
}

}  // namespace

void TQDWaterfall::DrawMarkers(TCanvas& ACanvas)
{
    const TRect v = FDataView->GetDrawRect();
    const int32_t first = FXAxis->FirstRow();
    // At least one row, so the divisions below never divide by zero when LastRow is not past
    // FirstRow.
    const int32_t n = std::max(FXAxis->LastRow() - first, 1);
    const double yMin = FYAxis->ZoomedTickMin();
    double range = FYAxis->ZoomedTickMax() - yMin;
    // A flat, inverted or NaN Y window falls back to 1 so the value-to-pixel division stays
    // finite.
    if (!(range > 0.0))
        range = 1.0;
    const int32_t along = FVertical ? v.Height() : v.Width();
    // Half a row in pixels, truncated; it centres each marker in its row. Example: along 400, rows
    // 10..20, n 10 gives half 20.
    const auto half = static_cast<int32_t>(double(along) / n / 2);
    const bool reversed = FXAxis->GetReversedValue();
    const TColor highlight = FHighlighting->GetMarkers()->GetColor();

    // Pen and brush are saved here and restored at the end, since marker and line drawing change
    // them.
    TPen pen;
    pen.Assign(&ACanvas.Pen());
    TBrush brush;
    brush.Assign(&ACanvas.Brush());
    for (int g = 0; g < FMarkerGroups->Count(); ++g) {
        TQDWaterfallMarkerGroup* group = FMarkerGroups->Items(g);
        TQDWaterfallMarkers* markers = group->GetMarkers();
        if (!group->IsVisible()) {
            // Not shown, not hit.
            for (int i = 0; i < markers->Count(); ++i)
                markers->Items(i)->ClearDrawData();
            continue;
        }
        TQDWaterfallMarkerGroupLine* line = group->GetLine();
        // Joining lines are drawn only in horizontal orientation; a vertical display never draws
        // them.
        const bool lines = !FVertical && line->GetVisible();
        const bool highlighted = group->IsHighlighted();
        TPoint previous{0, 0};
        for (int i = 0; i < markers->Count(); ++i) {
            TQDWaterfallMarker* marker = markers->Items(i);
            const int32_t x = marker->GetPosition()->GetX();
            const double y = marker->GetPosition()->GetY();
            // int64 keeps the subtraction from overflowing for far-off rows. Example with first
            // 10, n 10, along 400: x 13 gives d 3 and pixel 140; reversed gives d 10-4 = 6 and
            // pixel 260.
            const int64_t d = reversed ? int64_t{n} - (int64_t{x} - first + 1) : int64_t{x} - first;
            const int32_t rowPixel = PixelOf(double(d) * along / n) + half;
            TPoint p;
            if (!FVertical) {
                // Y grows upward: yMin sits on the bottom edge. Example: height 200, yMin 0, range
                // 100, y 25 lands 50 pixels above the bottom.
                p = {v.Left + rowPixel, v.Top + v.Height() - PixelOf(v.Height() * (y - yMin) / range)};
                // Each segment runs from the previous marker to this one. The highlight is drawn 3
                // wide first, then the normal line on top, so it shows as an outline.
                if (lines && i > 0) {
                    ACanvas.Pen().SetStyle(psSolid);
                    if (highlighted) {
                        ACanvas.Pen().SetColor(highlight);
                        ACanvas.Pen().SetWidth(3);
                        ACanvas.MoveTo(previous.X, previous.Y);
                        ACanvas.LineTo(p.X, p.Y);
                    }
                    ACanvas.Pen().SetColor(line->GetUsePointsColor() ? group->GetPenSetting()->GetColor()
                                                                     : line->GetColor());
                    ACanvas.Pen().SetWidth(line->GetWidth());
                    ACanvas.MoveTo(previous.X, previous.Y);
                    ACanvas.LineTo(p.X, p.Y);
                }
            } else {
                // Vertical: Y values run left to right and rows run top to bottom.
                p = {v.Left + PixelOf(v.Width() * (y - yMin) / range), v.Top + rowPixel};
            }
            // The shared marker drawing exchanges a vertical display's X and Y.
            if (FVertical)
                marker->Draw(ACanvas, p.Y, p.X, double(x), y);
            else
                marker->Draw(ACanvas, p.X, p.Y, double(x), y);
            previous = p;
        }
    }
    ACanvas.Pen().Assign(&pen);
    ACanvas.Brush().Assign(&brush);
}

// Remembers the old highlight and repaints the data view only when the group or the marker
// changed, so mouse moves within one highlight cause no repaint.
void TQDWaterfall::RecalcDataView()
{
    TQDWaterfallMarkerGroup* item = FHighlightedItem;
    TQDWaterfallMarker* marker = FHighlightedMarker;
    UpdateHighlight();
    if (item != FHighlightedItem || marker != FHighlightedMarker)
        FDataView->InvalidateView();
}

void TQDWaterfall::UpdateHighlight()
{
    // Cleared first, so a mouse outside the draw rect, or highlighting switched off, leaves
    // nothing highlighted.
    FHighlightedItem = nullptr;
    FHighlightedMarker = nullptr;
    const TRect v = FDataView->GetDrawRect();
    const TPoint p = FDataView->FCurrentMousePoint;
    const bool hitPoint = FHighlighting->GetMouseHitPoint()->GetEnabled();
    bool found = false;
    if (v.Contains(p)) {
        if (hitPoint) {
            FDataView->FCurrentMouseValue = FDataView->GetIntValueAt(p.X, p.Y, found);
            // The value point is recomputed only when the pointer reaches a new pixel.
            if (found && p != FHighlightedPoint) {
                FHighlightedPoint = p;
                // The data point under the mouse, from the axes' visible windows.
                const double yMin = FYAxis->ZoomedTickMin(), xMin = FXAxis->ZoomedTickMin();
                double range = FYAxis->ZoomedTickMax() - yMin;
                if (!(range > 0.0))
                    range = 1.0;
                const double xWidth = FXAxis->ZoomedTickMax() - xMin;
                const bool reversed = FXAxis->GetReversedValue();
                const double w = v.Width(), h = v.Height();
                TQDRealPoint& value = FDataView->FValuePoint;
                if (!FVertical) {
                    // This inverts the DrawMarkers Y mapping. Example: Top 0, height 200, p.Y 150,
                    // yMin 0, range 100 gives 25.
                    value.Y = yMin + range * (v.Top + h - p.Y) / h;
                    value.X = xMin + xWidth * (reversed ? v.Right - p.X : p.X - v.Left) / w;
                } else {
                    value.Y = yMin + range * (p.X - v.Left) / w;
                    value.X = xMin + xWidth * (reversed ? v.Bottom - p.Y : p.Y - v.Top) / h;
                }
                InvalidateRefresh();
            }
        }
        TQDDisplayItemHighlighting* settings = FHighlighting->GetMarkers();
        if (settings->IsHighlightingEnabled()) {
            double best = 0.0;
            TQDWaterfallMarkerGroup* bestGroup = nullptr;
            TQDWaterfallMarker* bestMarker = nullptr;
            // The last group comes first and only a strictly smaller distance replaces it, so on a
            // tie the later group wins. The first group tested is always taken.
            for (int g = FMarkerGroups->Count() - 1; g >= 0; --g) {
                TQDWaterfallMarkerGroup* group = FMarkerGroups->Items(g);
                TQDWaterfallMarker* hit = nullptr;
                const double d = group->HitTest(p.X, p.Y, hit);
                if (!bestGroup || d < best) {
                    best = d;
                    bestGroup = group;
                    bestMarker = hit;
                }
            }
            // The group wins only within 3 pixels. Its marker is kept only with
            // highlight-from-mouse on, and it is null when the mouse is near a line rather than a
            // marker.
            if (bestGroup && best < 3.0) {
                FHighlightedItem = bestGroup;
                if (settings->GetHiglightFromMouse())
                    FHighlightedMarker = bestMarker;
            }
        }
    }
    // The hit-point label appears or disappears only when found changes, so the repaint is tied to
    // that change.
    if (found != FHoverFound) {
        FHoverFound = found;
        if (hitPoint)
            InvalidateRefresh();
    }
}

// A full invalidate follows, because a settings change alters drawing even when the highlighted
// items stay the same.
void TQDWaterfall::HighlightingChanged()
{
    RecalcDataView();
    Invalidate();
}

// One item pointer is compared with each field, so either a group or a marker can be passed.
void TQDWaterfall::ForgetHighlight(const CollectionItem* AItem)
{
    if (FHighlightedItem == AItem)
        FHighlightedItem = nullptr;
    if (FHighlightedMarker == AItem)
        FHighlightedMarker = nullptr;
    if (FExtHighlightMarkerGroup == AItem)
        FExtHighlightMarkerGroup = nullptr;
}

void TQDWaterfall::DrawHitPoint(TCanvas& ACanvas)
{
    TQDChannelMouseHitPoint& hit = *FHighlighting->GetMouseHitPoint();
    if (!FHoverFound || !hit.GetEnabled() || !MouseIsIn())
        return;
    ACanvas.Brush().SetColor(GetColor());
    ACanvas.Brush().SetStyle(bsSolid);
    TColor color = hit.GetColor();
    // The Z value is clamped into the level range, whichever way round it runs, then placed as an
    // offset within that range. Both are passed through SymLog10 when logarithmic. Example, linear
    // 0..100: value 150 clamps to 100 and gives ValueToColor(100, 100).
    if (hit.GetUseChannelColor()) {
        const TQDWaterfallLevels levels{GetLevelMin(), GetLevelMax(),
                                        FLevels->GetScaleMode() != TQDScaleMode::smLinear};
        const auto f = [&](double v) { return levels.Logarithmic ? SymLog10(v) : v; };
        const double value =
            std::clamp(ToolTipZValue(), std::min(levels.Min, levels.Max), std::max(levels.Min, levels.Max));
        color = FLevels->ValueToColor(f(value) - f(levels.Min), f(levels.Max) - f(levels.Min));
    }
    ACanvas.Pen().SetColor(color);
    DrawHitPointLabel(ACanvas, FHighlightedPoint, hit);
}

std::string TQDWaterfall::FormatPointLabel(const std::string& AFormat)
{
    // The stored value point gives the Y and X arguments in that order, with a default format used
    // when AFormat yields none.
    return FormatPointLabel(FHighlightedPoint, AFormat, "%X : %Y : %Z", FDataView->FValuePoint.Y,
                            FDataView->FValuePoint.X);
}

std::string TQDWaterfall::FormatPointLabel(TPoint APoint, const std::string& AFormat, const std::string& ADefault,
                                           double AY, double AX)
{
    // Side effect: the Z value at APoint overwrites the data view's shared FCurrentMouseValue,
    // which the macro callback then reads.
    FDataView->FCurrentMouseValue = FDataView->GetIntValueAt(APoint.X, APoint.Y);
    // The formatter calls back per macro: X and Y use the axes' tick text, and any other letter
    // uses the level scale's text for the Z value.
    return QDWaterfallFormatLabel(AFormat, ADefault, [&](char AMacro) {
        std::string text;
        if (AMacro == 'X')
            FXAxis->GetTickText(text, AX);
        else if (AMacro == 'Y')
            FYAxis->GetTickText(text, AY);
        else
            text = FLevels->TickText(FDataView->FCurrentMouseValue);
        return text;
    });
}

void TQDWaterfall::GetHitPointText(std::string& AText)
{
    AText = FormatPointLabel(FHighlighting->GetMouseHitPoint()->GetPointLabel()->GetText());
}

void TQDWaterfall::MouseLeave()
{
    TQDDataDisplay::MouseLeave();
    FHighlightedItem = nullptr;
    FHighlightedMarker = nullptr;
    FExtHighlightMarkerGroup = nullptr;
    // An X of -10000 puts the stored mouse point outside any draw rect, so a later UpdateHighlight
    // finds nothing.
    FDataView->FCurrentMousePoint.X = -10000;
    FHoverFound = false;
}
