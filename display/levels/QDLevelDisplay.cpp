/*
 * Implements the level scale: a colour bar beside the data view, an axis with tick labels, a
 * caption that acts as a button, and a track line at the level under the pointer. The minimum,
 * maximum and value-at-point come from functions given to the constructor. The colour items feed
 * the palette, which Draw resolves through the shared level mapping and caches in FBarColors.
 * Edits to colours, font, scale mode or bar width end in layout invalidation, and palette edits
 * also force a redraw. Each class registers its stored properties in a static ClassInfo built
 * once.
 */
#include "display/levels/QDLevelDisplay.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

#include "framework/streams/QDStreamTypes.h"
#include "platform/FormDescription.h"
#include "platform/gui/Canvas.h"

using namespace kv::platform;

namespace {

// Default colours of new items, in order of preference (clAqua twice, as listed).
constexpr std::array<TColor, 15> kDefaultLevelColors{clBlack,  clBlue,    clLime,  clYellow, clRed,
                                                     clAqua,   clCream,   clOlive, clWhite,  clSilver,
                                                     clPurple, clFuchsia, clAqua,  clTeal,   clNavy};

// A TColor property stored as a number: unlike ColorOptions, no colour names.
PropOptions NumberColorOptions(TColor ADefault)
{
    // Starts from the plain default value, so the colour is stored as a number, and only the type
    // name is changed.
    PropOptions o = DefaultValue(ADefault);
    o.TypeName = "TColor";
    return o;
}

// Only the space character is stripped; " 1.5 " gives "1.5", and an empty or all-space text gives
// an empty string.
std::string Trimmed(const char* AText)
{
    std::string s(AText);
    const auto b = s.find_first_not_of(' ');
    const auto e = s.find_last_not_of(' ');
    return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

}  // namespace

// ---- Colours ------------------------------------------------------------------------------

const ClassInfo& TQDLevelDisplayColor::StaticClassInfo()
{
    // No default value is given for an item's colour, unlike the axis colour.
    static const ClassInfo info =
        ClassBuilder<TQDLevelDisplayColor>("TQDLevelDisplayColor", TZKCollectionItem::StaticClassInfo())
            .Property("Color", &TQDLevelDisplayColor::GetColor, &TQDLevelDisplayColor::SetColor,
                      [] {
                          PropOptions o;
                          o.TypeName = "TColor";
                          return o;
                      }())
            .Build();
    return info;
}

void TQDLevelDisplayColor::SetColor(TColor AValue)
{
    // The change callback goes through the owning collection, so editing any single colour redraws
    // the bar; the cast assumes the item lives in a TQDLevelDisplayColors.
    FLock->Setter(FColor, AValue, [this] { static_cast<TQDLevelDisplayColors*>(GetCollection())->ColorsChanged(); });
}

TQDLevelDisplayColors::TQDLevelDisplayColors(TQDBasicLevelDisplayLevelView* AOwner)
    : TZKCollection(AOwner, TQDLevelDisplayColor::StaticClassInfo()), FOwner(AOwner)
{
}

const ClassInfo& TQDLevelDisplayColors::StaticClassInfo()
{
    static const ClassInfo info =
        ClassBuilder<TQDLevelDisplayColors>("TQDLevelDisplayColors", TZKCollection::StaticClassInfo()).Build();
    return info;
}

void TQDLevelDisplayColors::ItemAdded(CollectionItem* AItem)
{
    auto* item = static_cast<TQDLevelDisplayColor*>(AItem);
    // The counter tells, for a candidate colour, how many other items already use it; the new item
    // is skipped so its own initial colour does not count against the candidate.
    item->FColor = QDLeastUsedColor(kDefaultLevelColors, [&](TColor AColor) {
        int used = 0;
        for (int i = 0; i < Count(); ++i)
            used += Items(i) != item && Items(i)->FColor == AColor;
        return used;
    });
    FOwner->Display()->InvalidateLayout();
}

void TQDLevelDisplayColors::ColorsChanged()
{
    // The bar's pixels change without any size change, so a full redraw is forced besides the
    // layout.
    FOwner->Display()->ForceRedraw();
    FOwner->Display()->InvalidateLayout();
}

// ---- Level axis ------------------------------------------------------------------------------

TQDBasicLevelAxis::TQDBasicLevelAxis(TQDBasicLevelDisplayLevelView* ALevelView)
    : TZKPersistent(ALevelView), FLevelView(ALevelView), FFont(Construct<TFont>())
{
    // The axis font defaults to white 8-point Arial; its OnChange hook runs DoChange, so font
    // edits recompute ticks and layout like any other axis change.
    FFont->SetName("Arial");
    FFont->SetSize(8);
    FFont->SetColor(clWhite);
    FFont->OnChange = [this](TGraphicsObject*) { DoChange(); };
}

const ClassInfo& TQDBasicLevelAxis::StaticClassInfo()
{
    static const ClassInfo info = [] {
        // The names follow TQDScaleMode's order; index 0, linear, is the default.
        const PropOptions mode = EnumValues({"smLinear", "smLogarithmic", "smLogDecascale"}, 0, "TQDScaleMode");
        return ClassBuilder<TQDBasicLevelAxis>("TQDBasicLevelAxis", TZKPersistent::StaticClassInfo())
            .Property("Color", &TQDBasicLevelAxis::GetColor, &TQDBasicLevelAxis::SetColor, NumberColorOptions(clWhite))
            .Property("Font", &TQDBasicLevelAxis::GetFont, &TQDBasicLevelAxis::SetFont)
            .Property("Precision", &TQDBasicLevelAxis::GetPrecision, &TQDBasicLevelAxis::SetPrecision, DefaultValue(3))
            .Property("FixedPrecision", &TQDBasicLevelAxis::GetFixedPrecision, &TQDBasicLevelAxis::SetFixedPrecision,
                      DefaultValue(0))
            .Property("Visible", &TQDBasicLevelAxis::GetVisible, &TQDBasicLevelAxis::SetVisible, DefaultValue(1))
            .Property("ScaleMode", &TQDBasicLevelAxis::GetScaleMode, &TQDBasicLevelAxis::SetScaleMode, mode)
            .Build();
    }();
    return info;
}

void TQDBasicLevelAxis::DoChange()
{
    // Ticks are marked changed before the layout is invalidated, since colour, font and scale mode
    // all alter label sizes and tick placement.
    FLevelView->TicksChanged();
    FLevelView->Display()->InvalidateLayout();
}

void TQDBasicLevelAxis::SetScaleMode(TQDScaleMode AValue)
{
    bool changed = false;
    {
        auto section = FLock->WriteLock();
        changed = FScaleMode != AValue;
        FScaleMode = AValue;
    }
    // DoChange runs after the write lock's scope closes, and only when the mode really changed.
    if (changed)
        DoChange();
}

void TQDBasicLevelAxis::DefineProperties(Filer& AFiler)
{
    TZKPersistent::DefineProperties(AFiler);
    // Obsolete: read only; True meant the logarithmic scale.
    AFiler.DefineProperty(
        "Logarithmic",
        [this](Reader& AReader) {
            // Only True acts; a stored False leaves the mode as it is, and the writer writes
            // nothing.
            if (AReader.ReadBoolean())
                SetScaleMode(TQDScaleMode::smLogarithmic);
        },
        [](Writer&) {}, false);
}

const ClassInfo& TQDLevelAxis::StaticClassInfo()
{
    static const ClassInfo info =
        ClassBuilder<TQDLevelAxis>("TQDLevelAxis", TQDBasicLevelAxis::StaticClassInfo())
            .Property("Autoscale", &TQDLevelAxis::GetAutoscale, &TQDLevelAxis::SetAutoscale, DefaultValue(1))
            .Property("Min", &TQDLevelAxis::GetMin, &TQDLevelAxis::SetMin, DefaultValue(0))
            .Property("Max", &TQDLevelAxis::GetMax, &TQDLevelAxis::SetMax, DefaultValue(1000))
            .Event("OnCustomLabel", &TQDLevelAxis::FOnCustomLabel, "TQDCustomAxisLabelEvent")
            .Build();
    return info;
}

void TQDLevelAxis::SetOnCustomLabel(TQDCustomAxisLabelEvent AValue)
{
    {
        auto section = FLock->WriteLock();
        FOnCustomLabel = std::move(AValue);
    }
    // A custom label handler can change label widths, hence the layout invalidation.
    FLevelView->Display()->InvalidateLayout();
}

void TQDLevelAxis::SetTickText(const std::string& AValue)
{
    // Meant to be called from inside an OnCustomLabel handler: FNewText tells
    // TQDAxisDisplayLevelView::TickText that the handler supplied a replacement text.
    auto section = FLock->WriteLock();
    FNewTickText = AValue;
    FNewText = true;
}

// ---- Labels ----------------------------------------------------------------------------------

const ClassInfo& TQDBasicLevelDisplayLabel::StaticClassInfo()
{
    static const ClassInfo info =
        ClassBuilder<TQDBasicLevelDisplayLabel>("TQDBasicLevelDisplayLabel", TQDBasicOptionalLabel::StaticClassInfo())
            .Build();
    return info;
}

TQDLevelDisplayLabel::TQDLevelDisplayLabel(Persistent* AOwnerProperty, IKNLock* ALock, TNotifyEvent AOnChange)
    : TQDBasicLevelDisplayLabel(AOwnerProperty, ALock, std::move(AOnChange))
{
    // The caption defaults to bold 10 point.
    FFont->SetStyle(fsBold);
    FFont->SetSize(10);
}

const ClassInfo& TQDLevelDisplayLabel::StaticClassInfo()
{
    static const ClassInfo info =
        ClassBuilder<TQDLevelDisplayLabel>("TQDLevelDisplayLabel", TQDBasicLevelDisplayLabel::StaticClassInfo())
            .Property("Text", &TQDLevelDisplayLabel::GetText, &TQDLevelDisplayLabel::SetText)
            .Build();
    return info;
}

// ---- TQDBasicLevelDisplayLevelView -------------------------------------------------------------

TQDBasicLevelDisplayLevelView::TQDBasicLevelDisplayLevelView(TQDDataDisplay* ADataDisplay, TQDLevelFunc AMinFunc,
                                                             TQDLevelFunc AMaxFunc, TQDGetValueAtFunc AGetValueAtFunc)
    : TQDTrackingOptionalAxis(ADataDisplay),
      FMinFunc(std::move(AMinFunc)),
      FMaxFunc(std::move(AMaxFunc)),
      FGetValueAtFunc(std::move(AGetValueAtFunc)),
      FColors(Construct<TQDLevelDisplayColors>(this))
{
    // The scale starts on the right of the data view, a vertical bar.
    FAlign = TQDViewAlign::vaRight;
}

TQDBasicLevelDisplayLevelView::~TQDBasicLevelDisplayLevelView() = default;

const ClassInfo& TQDBasicLevelDisplayLevelView::StaticClassInfo()
{
    static const ClassInfo info =
        ClassBuilder<TQDBasicLevelDisplayLevelView>("TQDBasicLevelDisplayLevelView",
                                                    TQDTrackingOptionalAxis::StaticClassInfo())
            .Property("BarWidth", &TQDBasicLevelDisplayLevelView::GetBarWidth,
                      &TQDBasicLevelDisplayLevelView::SetBarWidth, DefaultValue(14))
            .Property("GrayScale", &TQDBasicLevelDisplayLevelView::GetGrayScale,
                      &TQDBasicLevelDisplayLevelView::SetGrayScale, DefaultValue(0))
            .Property("Colors", &TQDBasicLevelDisplayLevelView::GetColors, &TQDBasicLevelDisplayLevelView::SetColors)
            .Build();
    return info;
}

void TQDBasicLevelDisplayLevelView::SetBarWidth(int AValue)
{
    // The bar width is part of the view's depth, so a change needs a new layout.
    FLock->Setter(FBarWidth, AValue, [this] { FDisplay->InvalidateLayout(); });
}

void TQDBasicLevelDisplayLevelView::SetGrayScale(bool AValue)
{
    FLock->Setter(FGrayScale, AValue, [this] {
        FDisplay->ForceRedraw();
        FDisplay->InvalidateLayout();
    });
}

TColor TQDBasicLevelDisplayLevelView::ValueToColor(double AValue, double AMaxValue)
{
    // The same choice as the waterfall's, with each item colour resolved to RGB and
    // DefaultValueToColor standing in for the default palette.
    return QDLevelColor(
        FGrayScale, FColors->Count(), [this](int i) { return ColorToRGB(FColors->Items(i)->GetColor()); },
        [this](double v, double max) { return DefaultValueToColor(v, max); }, AValue, AMaxValue);
}

bool TQDBasicLevelDisplayLevelView::GetPalette(TQDLevelPalette& APalette)
{
    // In grey the list stays empty, as TQDLevelPalette expects; this version always returns true,
    // so Draw always goes through the colour table.
    APalette.GrayScale = FGrayScale;
    APalette.RGBColors.clear();
    if (!FGrayScale)
        for (int i = 0; i < FColors->Count(); ++i)
            APalette.RGBColors.push_back(ColorToRGB(FColors->Items(i)->GetColor()));
    return true;
}

bool TQDBasicLevelDisplayLevelView::IsVertical()
{
    return FAlign == TQDViewAlign::vaLeft || FAlign == TQDViewAlign::vaRight;
}

int TQDBasicLevelDisplayLevelView::BarLength()
{
    TQDDisplayView* dv = FDisplay->GetDataView();
    // The bar covers l + 1 pixels, levels 0..l; a data view 201 pixels high gives l = 200.
    return (IsVertical() ? dv->GetHeight() : dv->GetWidth()) - 1;
}

int TQDBasicLevelDisplayLevelView::LabelWidthLimit()
{
    // Labels may take half the plot width less the bar, its 4-pixel gap and the 9-pixel label
    // offset, and the caption's line when vertical; plot 400 and bar 14 give 173, a 16-pixel
    // caption then 155.
    int limit = FDisplay->PlotWidth() / 2;
    if (IsVertical()) {
        limit -= FBarWidth + 4 + 9;
        if (FLevelLabel && FLevelLabel->GetVisible()) {
            TCanvas& canvas = FDisplay->Canvas();
            canvas.Font().Assign(FLevelLabel->GetFont());
            limit -= canvas.TextExtent("Xg").cy + 2;
        }
    }
    return limit;
}

std::string TQDBasicLevelDisplayLevelView::TickText(double AValue)
{
    TQDBasicLevelAxis* axis = GetAxis();
    // The decimal count depends on the axis precision settings and the current min..max.
    const int digits = GetDisplayDigits(axis->GetPrecision(), axis->GetFixedPrecision(), FMinFunc(), FMaxFunc());
    // Fixed notation of a huge value runs to hundreds of digits.
    char buffer[400];
    std::snprintf(buffer, sizeof buffer, "%.*f", digits, AValue);
    std::string fixed = Trimmed(buffer);
    // Exponent text keeps Precision significant digits: precision 3 turns 12345.678 into
    // "1.23e+04".
    std::snprintf(buffer, sizeof buffer, "%.*e", std::max(axis->GetPrecision() - 1, 0), AValue);
    std::string exponent = Trimmed(buffer);
    // Exponent notation only where the fixed text does not fit and is the longer.
    if (fixed.size() <= exponent.size())
        return fixed;
    const int limit = LabelWidthLimit();
    TCanvas& canvas = MeasureCanvas();
    const int fixedWidth = canvas.TextExtent(fixed).cx;
    // The fixed text also stays when it fits the limit or when the exponent text is not actually
    // narrower on screen.
    if (fixedWidth <= limit || canvas.TextExtent(exponent).cx >= fixedWidth)
        return fixed;
    return exponent;
}

void TQDBasicLevelDisplayLevelView::GetTickText(std::string& AText, double AValue) { AText = TickText(AValue); }

int TQDBasicLevelDisplayLevelView::GetSizeWidth() { return IsVertical() ? GetHeight() : GetWidth(); }

double TQDBasicLevelDisplayLevelView::GetRangeWidth(bool ALog)
{
    const double min = FMinFunc(), max = FMaxFunc();
    // On a logarithmic scale the width is taken between SymLog10 of the ends.
    return ALog ? SymLog10(max) - SymLog10(min) : max - min;
}

int TQDBasicLevelDisplayLevelView::GetLabelExtent()
{
    TCanvas& canvas = MeasureCanvas();
    if (IsVertical())
        return canvas.TextExtent("Xg").cy;
    // Horizontally the labels sit side by side along the bar, so the wider of the two end labels
    // counts; vertically only the line height does.
    return std::max(canvas.TextExtent(TickText(FMinFunc())).cx, canvas.TextExtent(TickText(FMaxFunc())).cx);
}

// Spacing is the label extent plus 4, at least 20: extent 13 gives 20, extent 30 gives 34.
int TQDBasicLevelDisplayLevelView::GetLabelSpacing() { return std::max(GetLabelExtent() + 4, 20); }

double TQDBasicLevelDisplayLevelView::GetStep()
{
    // The step is recalculated, starting from the previous one, only when StepStillValid says it
    // no longer holds.
    if (!StepStillValid()) {
        FStep = CalcAutoStep(FStep);
        FValidStep = true;
    }
    return FStep;
}

TSize TQDBasicLevelDisplayLevelView::GetDefaultRect()
{
    TCanvas& canvas = FDisplay->Canvas();
    const bool across = !IsVertical();
    // The bar itself plus 4 pixels of margin; axis labels and caption add to this below.
    int s = FBarWidth + 4;
    TQDBasicLevelAxis* axis = GetAxis();
    const bool axisVisible = axis->GetVisible();
    if (axisVisible) {
        canvas.Font().Assign(axis->GetFont());
        // The labels stand 11 pixels past the bar's tick (see QDDrawTick).
        if (across)
            s += canvas.TextExtent("Xg").cy + 10;
        else
            s += 9 + std::max(canvas.TextExtent(TickText(FMinFunc())).cx, canvas.TextExtent(TickText(FMaxFunc())).cx);
    }
    // FTrackSize is where the track line starts, so it reaches over the labels; bar 14 with a
    // 30-pixel-wide widest label gives s = 57 and FTrackSize 55.
    FTrackSize = s - 2;
    const bool captionVisible = FLevelLabel && FLevelLabel->GetVisible();
    if (captionVisible) {
        canvas.Font().Assign(FLevelLabel->GetFont());
        s += canvas.TextExtent("Xg").cy + 2;
    }
    // With neither axis nor caption a 2-pixel margin is added.
    if (!axisVisible && !captionVisible)
        s += 2;
    if (across)
        return {-1, s};
    // The data view keeps at least half the control.
    return {std::min(s, std::max(FDisplay->PlotWidth() / 2, 0)), -1};
}

void TQDBasicLevelDisplayLevelView::DrawAcross(TCanvas& ACanvas, int AAlongPos, int AFromDepth, int AToDepth)
{
    // Depths count from the edge touching the data view (Left for a right-aligned scale, Right for
    // a left-aligned one, and so on), so one call draws every alignment.
    const TRect r = FDrawRect;
    switch (FAlign) {
        case TQDViewAlign::vaRight:
            ACanvas.MoveTo(r.Left + AFromDepth, AAlongPos);
            ACanvas.LineTo(r.Left + AToDepth, AAlongPos);
            break;
        case TQDViewAlign::vaLeft:
            ACanvas.MoveTo(r.Right - AFromDepth, AAlongPos);
            ACanvas.LineTo(r.Right - AToDepth, AAlongPos);
            break;
        case TQDViewAlign::vaBottom:
            ACanvas.MoveTo(AAlongPos, r.Top + AFromDepth);
            ACanvas.LineTo(AAlongPos, r.Top + AToDepth);
            break;
        case TQDViewAlign::vaTop:
            ACanvas.MoveTo(AAlongPos, r.Bottom - AFromDepth);
            ACanvas.LineTo(AAlongPos, r.Bottom - AToDepth);
            break;
    }
}

TRect TQDBasicLevelDisplayLevelView::CaptionRect()
{
    if (!FLevelLabel || !FLevelLabel->GetVisible())
        return {};
    TCanvas& canvas = FDisplay->Canvas();
    canvas.Font().Assign(FLevelLabel->GetFont());
    const std::string text = GetLabelText();
    const int w = canvas.TextExtent(text).cx;
    const int h = canvas.TextExtent("Xg").cy;
    TQDDisplayView* dvView = FDisplay->GetDataView();
    const TRect dv = dvView->GetDrawRect();
    const int l = BarLength();
    const TRect r = FDrawRect;
    switch (FAlign) {
        case TQDViewAlign::vaTop: {
            // Horizontal captions are centred on the data view's width; the right edge gets one
            // extra pixel.
            const int left = dv.Left + (dvView->GetWidth() - w) / 2;
            return {left, r.Top + 2, left + w + 1, r.Top + 2 + h};
        }
        case TQDViewAlign::vaBottom: {
            const int left = dv.Left + (dvView->GetWidth() - w) / 2;
            return {left, r.Bottom - h - 2, left + w + 1, r.Bottom - 2};
        }
        case TQDViewAlign::vaLeft: {
            // Vertical captions are rotated, so the rectangle is h wide and w + 1 tall, centred on
            // the middle of the bar.
            const int top = dv.Top + l / 2 - w / 2;
            return {r.Left + 2, top, r.Left + 2 + h, top + w + 1};
        }
        case TQDViewAlign::vaRight: {
            const int top = dv.Top + l / 2 - w / 2;
            return {r.Right - 2 - h, top, r.Right - 2, top + w + 1};
        }
    }
    return {};
}

void TQDBasicLevelDisplayLevelView::DrawTicks(TCanvas& ACanvas)
{
    TQDBasicLevelAxis* axis = GetAxis();
    ACanvas.Font().Assign(axis->GetFont());
    ACanvas.Brush().SetStyle(bsClear);
    ACanvas.Pen().SetColor(axis->GetColor());
    const double min = FMinFunc(), max = FMaxFunc();
    const int l = BarLength();
    const bool log = GetScaleMode() != TQDScaleMode::smLinear;
    double offset = 0, scale = 1;
    // The scale spans the bar's l + 1 pixels.
    QDCalcScale(offset, scale, min, max, false, log, l + 1);
    const int spacing = GetLabelSpacing();
    const TQDTickProc proc = [this, &ACanvas](bool AIsZero, int ALabelOffset, bool AMinor, double AValue, int APixel) {
        DrawTick(ACanvas, AIsZero, ALabelOffset, AMinor, AValue, APixel);
    };
    if (IsVertical()) {
        // The walk counts from the data view's Bottom; the bar's lowest level lies one pixel above it.
        WalkTicks(proc, false, true, spacing, true, min, max, offset + 1, scale, false);
    } else {
        // Horizontally the walk starts at the data view's Left with the scale negated, the
        // opposite direction to the vertical walk from Bottom.
        const int left = FDisplay->GetDataView()->GetLeft();
        WalkTicks(proc, true, false, spacing, true, min, max, left + offset, -scale, false);
    }
}

void TQDBasicLevelDisplayLevelView::Draw(TQDDisplayDrawPart, TCanvas& ACanvas, bool, bool APrinting)
{
    TQDDisplayViewBackground* background = GetBackground();
    // The background is painted only when the view has its own colour; otherwise the control's
    // colour shows through.
    if (!background->GetUseControlColor()) {
        ACanvas.Brush().SetStyle(bsSolid);
        ACanvas.Brush().SetColor(background->GetColor());
        ACanvas.FillRect(FDrawRect);
    }
    TQDDisplayView* dvView = FDisplay->GetDataView();
    const TRect dv = dvView->GetDrawRect();
    const int l = BarLength();
    const bool vertical = IsVertical();
    ACanvas.Pen().SetStyle(psSolid);
    ACanvas.Pen().SetWidth(1);

    // The track line at the level under the pointer.
    TPoint screen;
    // The track line shows only while tracking is on, at run time, on screen, and with the pointer
    // both in the view and over the data view.
    if (FTrackCursor && !FDisplay->IsDesigning() && !APrinting && FMouseIsIn && GetCursorPos(screen) &&
        dv.Contains(FDisplay->ScreenToClient(screen))) {
        const double min = FMinFunc(), max = FMaxFunc();
        const auto f = [this](double v) { return GetScaleMode() != TQDScaleMode::smLinear ? SymLog10(v) : v; };
        double range = f(max) - f(min);
        // Equal min and max would divide by zero; a range of 1 is used then.
        if (range == 0.0)
            range = 1.0;
        // Min 0, max 100, value 25 and l = 200 give pos 50; vertically p is then 150 pixels below
        // the data view's top.
        const double pos = std::nearbyint((f(FCurrentLevelValue) - f(min)) / range * l);
        // Off the bar (or no number) draws nothing; no conversion out of range.
        if (pos >= -1.0 && pos <= l + 1.0) {
            int p = static_cast<int>(pos);
            bool inside;
            if (vertical) {
                p = l - p + dv.Top;
                inside = p >= dv.Top && p <= dv.Top + dvView->GetHeight();
            } else {
                p += dv.Left;
                inside = p >= dv.Left && p <= dv.Left + dvView->GetWidth();
            }
            if (inside) {
                ACanvas.Pen().SetColor(FTrackColor);
                // The line runs from FTrackSize back to depth 4, over the labels up to the bar's
                // margin.
                DrawAcross(ACanvas, p, FTrackSize, 4);
            }
        }
    }

    // The bar: the highest level at the top and at the right.
    if (l > 0) {
        // Preparing with range l lets whole levels 0..l read the direct table (for l up to 4096),
        // and Prepare does nothing while palette and l are unchanged; Pixel's image byte order is
        // swapped back for the pen.
        const bool table = GetPalette(FBarPalette);
        if (table)
            FBarColors.Prepare(FBarPalette, l);
        for (int i = 0; i <= l; ++i) {
            // Vertically pixel 0 is at the top and gets the highest level, l.
            const int level = vertical ? l - i : i;
            ACanvas.Pen().SetColor(table ? QDSwapRedBlue(static_cast<TColor>(FBarColors.Pixel(level)))
                                         : ValueToColor(level, l));
            // Each level is a line across the bar, from depth 2 to FBarWidth + 2.
            DrawAcross(ACanvas, (vertical ? dv.Top : dv.Left) + i, 2, FBarWidth + 2);
        }
    }

    TQDBasicLevelAxis* axis = GetAxis();
    if (axis->GetVisible()) {
        ACanvas.Pen().SetColor(axis->GetColor());
        // The axis line runs along the bar's far edge, over the same l + 1 pixels.
        const int depth = FBarWidth + 2;
        const TRect r = FDrawRect;
        switch (FAlign) {
            case TQDViewAlign::vaRight:
                ACanvas.MoveTo(r.Left + depth, dv.Top);
                ACanvas.LineTo(r.Left + depth, dv.Top + l + 1);
                break;
            case TQDViewAlign::vaLeft:
                ACanvas.MoveTo(r.Right - depth, dv.Top);
                ACanvas.LineTo(r.Right - depth, dv.Top + l + 1);
                break;
            case TQDViewAlign::vaBottom:
                ACanvas.MoveTo(dv.Left, r.Top + depth);
                ACanvas.LineTo(dv.Left + l + 1, r.Top + depth);
                break;
            case TQDViewAlign::vaTop:
                ACanvas.MoveTo(dv.Left, r.Bottom - depth);
                ACanvas.LineTo(dv.Left + l + 1, r.Bottom - depth);
                break;
        }
        DrawTicks(ACanvas);
    }

    // The caption and its button.
    const TRect cr = CaptionRect();
    // CaptionRect is empty when there is no caption or it is hidden.
    if (!cr.IsEmpty()) {
        if (FLabelButtonShown) {
            const TColor fill = FLabelButtonDown ? FMouseDownButtonColor : FMouseOverButtonColor;
            const TColor border = FLabelButtonDown ? FMouseDownBorderColor : FMouseOverBorderColor;
            QDDrawLabelButton(ACanvas, cr, fill, border);
        }
        ACanvas.Font().Assign(FLevelLabel->GetFont());
        ACanvas.Brush().SetStyle(bsClear);
        const std::string text = GetLabelText();
        switch (FAlign) {
            case TQDViewAlign::vaLeft:
                // Orientation is in tenths of a degree: 900 writes upwards from the rectangle's
                // bottom-left, 2700 downwards from its top-right.
                ACanvas.Font().SetOrientation(900);
                ACanvas.TextOut(cr.Left, cr.Bottom, text);
                break;
            case TQDViewAlign::vaRight:
                ACanvas.Font().SetOrientation(2700);
                ACanvas.TextOut(cr.Right, cr.Top, text);
                break;
            default: ACanvas.TextOut(cr.Left, cr.Top, text); break;
        }
        // The orientation is reset so later text on the shared canvas is not rotated.
        ACanvas.Font().SetOrientation(0);
    }
}

void TQDBasicLevelDisplayLevelView::DrawEx(TQDDisplayDrawPart, TCanvas& ACanvas, bool)
{
    // This pass draws only the tick labels, and only when the axis is visible.
    if (GetAxis()->GetVisible())
        DrawTicks(ACanvas);
}

void TQDBasicLevelDisplayLevelView::ButtonHitTest(int X, int Y, bool AForceInvalidate)
{
    TQDViewButtonSettings* settings = GetButtonSettings();
    // With the button disabled the caption never reacts or changes the cursor.
    if (!settings->GetEnabled())
        return;
    const TRect cr = CaptionRect();
    const bool shown = cr.Contains({X, Y});
    // Nothing changes when the hover state is the same, unless the caller forces a repaint.
    if (shown == FLabelButtonShown && !AForceInvalidate)
        return;
    FLabelButtonShown = shown;
    if (shown)
        FDisplay->SetToolCursor(settings->GetCursor());
    else
        FDisplay->RestoreCursor();
    // One pixel of margin around the caption covers the button's border.
    FDisplay->InvalidateRect({cr.Left - 1, cr.Top - 1, cr.Right + 1, cr.Bottom + 1});
}

void TQDBasicLevelDisplayLevelView::MouseMove(TShiftState Shift, int X, int Y, bool& Handled)
{
    // Any move reaching this view counts as the pointer being in it, which Draw needs for the
    // track line.
    TQDTrackingOptionalAxis::MouseMove(Shift, X, Y, Handled);
    FMouseIsIn = true;
    if (FVisible)
        ButtonHitTest(X, Y, false);
    const TRect dv = FDisplay->GetDataView()->GetDrawRect();
    // Leaving the data view repaints once to remove the track line.
    if (!dv.Contains({X, Y}) && dv.Contains(FOldMousePos)) {
        InvalidateView();
        return;
    }
    if (FTrackCursor && dv.Contains({X, Y})) {
        const double v = FGetValueAtFunc(X, Y);
        // Only a changed level repaints the view.
        if (v != FCurrentLevelValue) {
            FCurrentLevelValue = v;
            InvalidateView();
        }
    }
    FOldMousePos = {X, Y};
}

void TQDBasicLevelDisplayLevelView::MouseDown(TMouseButton Button, TShiftState, int X, int Y, bool, bool& Handled)
{
    if (Button != mbLeft)
        return;
    ButtonHitTest(X, Y, true);
    // The down state follows whether the press landed on the caption.
    FLabelButtonDown = FLabelButtonShown;
    if (FLabelButtonShown) {
        // The dialog flag is set before the click handler runs, which receives this view's colour
        // channel index.
        FDialogShown = true;
        FDisplay->DoColorChannelClick(FDisplay->GetColorChannelIndex(this));
        Handled = true;
    }
}

void TQDBasicLevelDisplayLevelView::MouseUp(TMouseButton Button, TShiftState, int X, int Y, bool)
{
    if (Button != mbLeft)
        return;
    // A forced hit test repaints the caption without its down state.
    ButtonHitTest(X, Y, true);
    FLabelButtonDown = false;
}

void TQDBasicLevelDisplayLevelView::DisplayMouseLeave()
{
    TQDTrackingOptionalAxis::DisplayMouseLeave();
    // Leaving the display drops both button states and repaints.
    if (FLabelButtonShown) {
        FLabelButtonShown = false;
        FLabelButtonDown = false;
        FDisplay->InvalidateRefresh();
    }
}

void TQDBasicLevelDisplayLevelView::MainViewScrolled(bool AForceInvalidate)
{
    // Nothing is done while the display is being destroyed.
    if (FDisplay->ComponentState() & Component::csDestroying)
        return;
    if (AForceInvalidate)
        InvalidateView();
    const TRect dv = FDisplay->GetDataView()->GetDrawRect();
    // Scrolling moves the data under a still pointer, so the level is read again at the last
    // pointer position; the view repaints only when forced.
    if (FMouseIsIn && IsVisible() && FTrackCursor && dv.Contains(FOldMousePos)) {
        const double v = FGetValueAtFunc(FOldMousePos.X, FOldMousePos.Y);
        if (v != FCurrentLevelValue)
            FCurrentLevelValue = v;
    }
}

// ---- TQDAxisDisplayLevelView, TQDDisplayLevelView ------------------------------------------------

TQDAxisDisplayLevelView::TQDAxisDisplayLevelView(TQDDataDisplay* ADataDisplay, TQDLevelFunc AMinFunc,
                                                 TQDLevelFunc AMaxFunc, TQDGetValueAtFunc AGetValueAtFunc)
    : TQDBasicLevelDisplayLevelView(ADataDisplay, std::move(AMinFunc), std::move(AMaxFunc), std::move(AGetValueAtFunc)),
      FAxis(Construct<TQDLevelAxis>(this))
{
}

TQDAxisDisplayLevelView::~TQDAxisDisplayLevelView() = default;

const ClassInfo& TQDAxisDisplayLevelView::StaticClassInfo()
{
    static const ClassInfo info =
        ClassBuilder<TQDAxisDisplayLevelView>("TQDAxisDisplayLevelView",
                                              TQDBasicLevelDisplayLevelView::StaticClassInfo())
            .Property("Axis", &TQDAxisDisplayLevelView::GetLevelAxis, &TQDAxisDisplayLevelView::SetLevelAxis)
            .Event("_Axis", &TQDAxisDisplayLevelView::FPropertyExpand, "TZKPropertyExpandEvent")
            .Build();
    return info;
}

std::string TQDAxisDisplayLevelView::TickText(double AValue)
{
    std::string text = TQDBasicLevelDisplayLevelView::TickText(AValue);
    // FNewText is cleared first, so only a SetTickText made during this call replaces the text; a
    // handler that calls SetTickText("off") shows "off".
    if (const TQDCustomAxisLabelEvent handler = FAxis->GetOnCustomLabel()) {
        FAxis->FNewText = false;
        handler(this, AValue, text);
        if (FAxis->FNewText)
            text = FAxis->FNewTickText;
    }
    return text;
}

TQDDisplayLevelView::TQDDisplayLevelView(TQDDataDisplay* ADataDisplay, TQDLevelFunc AMinFunc, TQDLevelFunc AMaxFunc,
                                         TQDGetValueAtFunc AGetValueAtFunc)
    : TQDAxisDisplayLevelView(ADataDisplay, std::move(AMinFunc), std::move(AMaxFunc), std::move(AGetValueAtFunc))
{
    // The caption shares the view's lock and invalidates the layout on any change; its default
    // text is "Levels".
    FLevelLabel.reset(
        Construct<TQDLevelDisplayLabel>(this, FLock.get(), [this](Persistent*) { FDisplay->InvalidateLayout(); }));
    FLevelLabel->SetText("Levels");
}

const ClassInfo& TQDDisplayLevelView::StaticClassInfo()
{
    static const ClassInfo info =
        ClassBuilder<TQDDisplayLevelView>("TQDDisplayLevelView", TQDAxisDisplayLevelView::StaticClassInfo())
            .Property("LevelLabel", &TQDDisplayLevelView::GetLevelLabel, &TQDDisplayLevelView::SetLevelLabel)
            .Build();
    return info;
}
