/*
 * Implements the axis views of a data display. A shared base keeps format, font, label, tool bar
 * and label-button settings, three range caches (data, real and tick) fed by getter lambdas, and
 * the conversions between data and tick units. The base also handles zooming, mouse handling for
 * the label button, and painting of the axis line, label and ticks through the shared scale
 * functions. Zoom paths write the zoom window, set FZoomed and then invalidate caches and layout,
 * so the next layout recomputes scale and step. The X and Y subclasses register in the display's
 * own lists, restrict the stored side and turn it in a vertical display; they differ in scale,
 * walker choice, margins and zoom direction. Constructors add each axis to the display's lists,
 * and destructors remove it through FDisplay.
 */
#include "display/axes/QDDisplayAxis.h"

#include <algorithm>
#include <cmath>

#include "framework/streams/QDStreamTypes.h"
#include "platform/FormDescription.h"
#include "platform/gui/Canvas.h"

using namespace kv::platform;

// ---- TQDDisplayAxis --------------------------------------------------------------------------

TQDDisplayAxis::TQDDisplayAxis(TQDDataDisplay* ADisplay)
    : TQDTrackingOptionalAxis(ADisplay),
      FFormat(Construct<TQDAxisFormat>(this, FLock.get(), [this] { FDisplay->InvalidateLayout(); })),
      FFont(Construct<TFont>()),
      FAxisLabel(Construct<TQDDisplayTitleLabel>(this, FLock.get(),
                                                 [this](Persistent*) {
                                                     // A changed label alters the axis' size, so layout
                                                     // and the zoomed caches are invalidated.
                                                     FDisplay->InvalidateLayout();
                                                     InvalidateCaches(false);
                                                 })),
      FDataTotal([this] { return GetDataMin(); }, [this] { return GetDataMax(); },
                 [this] { return GetZoomedDataMin(); }, [this] { return GetZoomedDataMax(); }),
      FScaleTotalReal([this] { return GetRealMin(); }, [this] { return GetRealMax(); },
                      [this] { return GetZoomedRealMin(); }, [this] { return GetZoomedRealMax(); }),
      FScaleTick([this] { return GetTickMin(); }, [this] { return GetTickMax(); },
                 [this] { return GetZoomedTickMin(); }, [this] { return GetZoomedTickMax(); }),
      FButton(
          Construct<TQDViewButtonSettings>(this, FLock.get(), [this](Persistent*) { FDisplay->InvalidateRefresh(); }))
{
    // The tool bar reaches the axis only through these callbacks; ZoomIn passes factor 0.5 and
    // ZoomOut passes 2.0.
    TQDAxisToolBarHost host;
    host.AxisView = this;
    host.IsAxisVisible = [this] { return IsVisible(); };
    host.IsVertical = [this] { return IsVertical(); };
    // An axis counts as an X axis when the display's X list holds it.
    host.IsXAxis = [this] {
        const auto& xs = FDisplay->XAxes();
        return std::find(xs.begin(), xs.end(), this) != xs.end();
    };
    host.CanZoomIn = [this] { return CanZoomIn(); };
    host.CanZoomOut = [this] { return CanZoomOut(); };
    host.IsZoomed = [this] { return FZoomed; };
    host.ZoomIn = [this] { ToolBarZoom(0.5); };
    host.ZoomOut = [this] { ToolBarZoom(2.0); };
    host.ZoomOff = [this] { ToolBarZoomOff(); };
    FToolBar.reset(Construct<TQDAxisToolBar>(FDisplay, std::move(host)));
    FFont->SetColor(clWhite);
    FFont->SetName("Arial");
    FFont->SetSize(8);
    // A font change alters label sizes, so TicksChanged drops the valid step.
    FFont->OnChange = [this](TGraphicsObject*) { TicksChanged(); };
    FScaleTick.Full().Min().OnChange = [this](double) { TickMinChanged(); };
    FScaleTick.Full().Max().OnChange = [this](double) { TickMaxChanged(); };
    // Paired with the erase in the destructor.
    FDisplay->Axes().push_back(this);
}

TQDDisplayAxis::~TQDDisplayAxis() { std::erase(FDisplay->Axes(), this); }

const ClassInfo& TQDDisplayAxis::StaticClassInfo()
{
    // Built once, on the first call; the Color property declares white as its default.
    static const ClassInfo info = [] {
        PropOptions color = DefaultValue(clWhite);
        color.TypeName = "TColor";
        return ClassBuilder<TQDDisplayAxis>("TQDDisplayAxis", TQDTrackingOptionalAxis::StaticClassInfo())
            .Property("Format", &TQDDisplayAxis::GetFormat, &TQDDisplayAxis::SetFormat)
            .Property("Font", &TQDDisplayAxis::GetFont, &TQDDisplayAxis::SetFont)
            .Property("ToolBar", &TQDDisplayAxis::GetToolBar, &TQDDisplayAxis::SetToolBar)
            .Property("Button", &TQDDisplayAxis::GetButton, &TQDDisplayAxis::SetButton)
            .Property("AxisLabel", &TQDDisplayAxis::GetAxisLabel, &TQDDisplayAxis::SetAxisLabel)
            .Property("Color", &TQDDisplayAxis::GetColor, &TQDDisplayAxis::SetColor, color)
            .Event("OnCustomLabel", &TQDDisplayAxis::FOnCustomLabel, "TQDCustomAxisLabelEvent")
            .Event("_ToolBar", &TQDDisplayAxis::FPropertyExpand, "TZKPropertyExpandEvent")
            .Build();
    }();
    return info;
}

void TQDDisplayAxis::SetOnCustomLabel(TQDCustomAxisLabelEvent AValue)
{
    {
        // The handler is swapped under the write lock, and layout is invalidated after the lock is
        // released.
        auto section = FLock->WriteLock();
        FOnCustomLabel = std::move(AValue);
    }
    FDisplay->InvalidateLayout();
}

// A linear map from the data range onto the tick range, with a zero data range counted as 1.
// Example: data 0..1000 and ticks 0..10 map 250 to 2.5.
double TQDDisplayAxis::MapToTicks(double AZoomedData)
{
    const double dmin = DataMin();
    double drange = DataMax() - dmin;
    if (drange == 0.0)
        drange = 1.0;
    return TickMin() + (AZoomedData - dmin) * ((TickMax() - TickMin()) / drange);
}

// Real units per data unit over the full real range: real 0..5 over data 0..1000 gives 0.005.
double TQDDisplayAxis::RealPerData()
{
    const double drange = DataMax() - DataMin();
    // An empty data range counts as 1, as for the ticks.
    return (FScaleTotalReal.Full().Max().Value() - FScaleTotalReal.Full().Min().Value()) /
           (drange == 0.0 ? 1.0 : drange);
}

// The inverse of MapToTicks: ticks 0..10 and data 0..1000 map 2.5 to 250. A zero tick range
// answers the value unchanged.
double TQDDisplayAxis::TickToData(double AValue)
{
    const double trange = TickMax() - TickMin();
    if (trange == 0.0)
        return AValue;
    return DataMin() + (AValue - TickMin()) * ((DataMax() - DataMin()) / trange);
}

// The zoomed data, real and tick caches are always dropped; the full data cache is dropped only
// when AAll is set, as on a change of sample count or zoom window.
void TQDDisplayAxis::InvalidateCaches(bool AAll)
{
    if (AAll)
        FDataTotal.Full().Invalidate();
    FDataTotal.Zoomed().Invalidate();
    FScaleTotalReal.Invalidate();
    FScaleTick.Invalidate();
}

// The OnCustomLabel handler replaces the formatted text by calling SetTickText during the call.
// FNewText is cleared first, so text set during an earlier call is not reused.
void TQDDisplayAxis::GetTickText(std::string& AText, double AValue)
{
    FloatToDisplayText(FFormat->GetFixedPrecision(), FFormat->GetPrecision(),
                       FFormat->GetPrecisionMode() == TQDPrecisionMode::dpmScientific, AValue, ZoomedTickMin(),
                       ZoomedTickMax(), AText);
    if (FOnCustomLabel) {
        FNewText = false;
        FOnCustomLabel(this, AValue, AText);
        if (FNewText)
            AText = FNewTickText;
    }
}

void TQDDisplayAxis::SetTickText(const std::string& AText)
{
    auto section = FLock->WriteLock();
    FNewText = true;
    FNewTickText = AText;
}

void TQDDisplayAxis::TicksChanged()
{
    FValidStep = false;
    FDisplay->InvalidateLayout();
}

// Scales the visible tick window about its centre by AValue: 0..10 with 0.5 gives 2.5..7.5, and
// with 2.0 gives -5..15. The operation argument is unused.
void TQDDisplayAxis::IntZoom(double AValue, TQDZoomOperation)
{
    const double min = ZoomedTickMin(), max = ZoomedTickMax();
    const double r = max - min;
    const double d = (r * AValue - r) / 2;
    FZoomMax = max + d;
    FZoomMin = min - d;
    BeforeZoom();
    FZoomed = true;
    FValidStep = false;
    InvalidateCaches(false);
    FDisplay->InvalidateLayout();
}

void TQDDisplayAxis::ResetZoom()
{
    FZoomed = false;
    InvalidateCaches(false);
    FDisplay->InvalidateLayout();
}

// The undo entry is pushed before ZoomBy changes the window.
void TQDDisplayAxis::ToolBarZoom(double AFactor)
{
    FDisplay->PushZoomUndo(false);
    ZoomBy(AFactor);
    FDisplay->DoZoomChanged(TQDZoomOperation::zoZoom);
}

void TQDDisplayAxis::ToolBarZoomOff()
{
    FDisplay->PushZoomUndo(false);
    ResetZoom();
}

// Only an unhandled left press inside AInRect starts a mouse zoom; it marks the event handled and
// remembers the window. While FDialogShown is set, as MouseDown does when the label button opens
// the properties page, no zoom starts. Any unhandled left press that reaches the end clears the
// flag.
void TQDDisplayAxis::StartMouseZoom(TMouseButton AButton, bool& AHandled, bool AInRect, int X, int Y)
{
    if (AHandled || AButton != mbLeft)
        return;
    if (!FDialogShown && AInRect) {
        AHandled = true;
        FLeftMouseButtonDown = true;
        FMouseDownPoint = {X, Y};
        RememberZoomRange();
    }
    FDialogShown = false;
}

// PanRememberedWindow shifts the window remembered here.
void TQDDisplayAxis::RememberZoomRange()
{
    FMouseZoomMin = ZoomedTickMin();
    FMouseZoomMax = ZoomedTickMax();
}

// The extent is the data view's height in a horizontal display and its width in a vertical one.
void TQDDisplayAxis::CalcScale(double& AOffset, double& AScale, double AMin, double AMax)
{
    TQDDisplayView* dv = FDisplay->GetDataView();
    const int extent = FDisplay->GetIsVertical() ? dv->GetWidth() : dv->GetHeight();
    QDCalcScale(AOffset, AScale, AMin, AMax, GetReversed(), GetScaleMode() != TQDScaleMode::smLinear, extent);
}

// Pen, font and brush are set even when no line is drawn, so ticks painted after this call use the
// axis colour and font. The line runs the length of the data view, tick length plus 2 pixels in
// from the axis' inner edge.
void TQDDisplayAxis::DrawAxis(TCanvas& ACanvas, bool ADrawLine, bool)
{
    ACanvas.Pen().SetStyle(psSolid);
    ACanvas.Pen().SetColor(FColor);
    ACanvas.Font().Assign(FFont.get());
    ACanvas.Brush().SetStyle(bsClear);
    if (!ADrawLine)
        return;
    const TRect d = FDisplay->GetDataView()->GetDrawRect();
    const TRect r = FDrawRect;
    const int tl = GetTickLength();
    switch (ScreenAlign()) {
        case TQDViewAlign::vaTop:
            ACanvas.MoveTo(d.Left, r.Bottom - tl - 2);
            ACanvas.LineTo(d.Right, r.Bottom - tl - 2);
            break;
        case TQDViewAlign::vaBottom:
            ACanvas.MoveTo(d.Left, r.Top + tl + 2);
            ACanvas.LineTo(d.Right, r.Top + tl + 2);
            break;
        case TQDViewAlign::vaLeft:
            ACanvas.MoveTo(r.Right - tl - 2, d.Top);
            ACanvas.LineTo(r.Right - tl - 2, d.Bottom);
            break;
        case TQDViewAlign::vaRight:
            ACanvas.MoveTo(r.Left + tl + 2, d.Top);
            ACanvas.LineTo(r.Left + tl + 2, d.Bottom);
            break;
    }
}

// Centres the label along the data view: a 60-pixel text over a data view at Left 100 with width
// 400 starts at 270. On the left and right sides the text is turned, so its width runs vertically.
// An invisible label gives an empty rectangle. Measuring assigns the label font to the display
// canvas.
TRect TQDDisplayAxis::LabelRect()
{
    if (!FAxisLabel->GetVisible())
        return {};
    TCanvas& canvas = FDisplay->Canvas();
    canvas.Font().Assign(FAxisLabel->GetFont());
    std::string text = FAxisLabel->GetText();
    if (text.empty())
        GetAxisLabelText(text);
    const int w = canvas.TextExtent(text).cx;
    const int h = canvas.TextExtent("Xg").cy;
    TQDDisplayView* dv = FDisplay->GetDataView();
    const TRect d = dv->GetDrawRect();
    const TRect r = FDrawRect;
    switch (ScreenAlign()) {
        case TQDViewAlign::vaTop:
        case TQDViewAlign::vaBottom: {
            const int left = d.Left + dv->GetWidth() / 2 - w / 2;
            const int top = ScreenAlign() == TQDViewAlign::vaTop ? r.Top + 2 : r.Bottom - h - 2;
            return {left, top, left + w + 1, top + h};
        }
        case TQDViewAlign::vaLeft:
        case TQDViewAlign::vaRight: {
            const int top = d.Top + dv->GetHeight() / 2 - w / 2;
            const int left = ScreenAlign() == TQDViewAlign::vaLeft ? r.Left + 2 : r.Right - 2 - h;
            return {left, top, left + h, top + w + 1};
        }
    }
    return {};
}

void TQDDisplayAxis::DrawLabel(TCanvas& ACanvas)
{
    const TRect lr = LabelRect();
    if (lr.IsEmpty())
        return;
    // The button is painted under the text only while the pointer is over it, in the down colours
    // while it is pressed.
    if (FLabelButtonShown)
        QDDrawLabelButton(ACanvas, lr, FLabelButtonDown ? FButton->GetMouseDownColor() : FButton->GetMouseOverColor(),
                          FLabelButtonDown ? FButton->GetMouseDownBorderColor() : FButton->GetMouseOverBorderColor());
    ACanvas.Brush().SetStyle(bsClear);
    ACanvas.Font().Assign(FAxisLabel->GetFont());
    std::string text = FAxisLabel->GetText();
    if (text.empty())
        GetAxisLabelText(text);
    // Rotated only where the axis runs vertically on the screen: a turned
    // axis in a vertical display may lie along the bottom or the top.
    const TQDViewAlign align = ScreenAlign();
    if (align == TQDViewAlign::vaLeft || align == TQDViewAlign::vaRight) {
        const bool left = align == TQDViewAlign::vaLeft;
        // Orientation is given in tenths of a degree. Left labels read upwards from the
        // rectangle's bottom-left corner, and right labels read downwards from its top-right
        // corner.
        ACanvas.Font().SetOrientation(left ? 900 : 2700);
        ACanvas.TextOut(left ? lr.Left : lr.Right, left ? lr.Bottom : lr.Top, text);
        ACanvas.Font().SetOrientation(0);
    } else {
        ACanvas.TextOut(lr.Left, lr.Top, text);
    }
}

// Recomputes whether the pointer is over the label and repaints only on a change, unless
// AForceInvalidate is set. A disabled button leaves all state alone.
void TQDDisplayAxis::ButtonHitTest(int X, int Y, bool AForceInvalidate)
{
    if (!FButton->GetEnabled())
        return;
    const bool old = FLabelButtonShown;
    FLabelButtonShown = false;
    TRect lr;
    if (FDrawRect.Contains({X, Y}) && FAxisLabel->GetVisible()) {
        lr = LabelRect();
        FLabelButtonShown = lr.Contains({X, Y});
    }
    if (old == FLabelButtonShown && !AForceInvalidate)
        return;
    if (FLabelButtonShown)
        FDisplay->SetToolCursor(FButton->GetCursor());
    else
        FDisplay->RestoreCursor();
    // When the pointer lies outside the axis, lr is empty; the label rectangle is measured anyway
    // so the old highlight is erased. The repainted area extends one pixel beyond it on each side.
    if (lr.IsEmpty())
        lr = LabelRect();
    FDisplay->InvalidateRect({lr.Left - 1, lr.Top - 1, lr.Right + 1, lr.Bottom + 1});
}

// Paints only the tool bar. With auto-hide, the tool bar appears only while the pointer is over
// the axis or the tool bar, or at design time.
void TQDDisplayAxis::Draw(TQDDisplayDrawPart, TCanvas& ACanvas, bool, bool APrinting)
{
    if (APrinting || !FToolBar->GetVisible())
        return;
    if (FToolBar->GetAutoHide() && !FMouseIsInView && !FToolBar->MouseIsInView() && !FDisplay->IsDesigning())
        return;
    FToolBar->Draw(ACanvas);
}

void TQDDisplayAxis::MouseMove(TShiftState Shift, int X, int Y, bool& Handled)
{
    TQDTrackingOptionalAxis::MouseMove(Shift, X, Y, Handled);
    ButtonHitTest(X, Y, false);
}

// A press on the label button marks it down and opens the axis' properties page.
void TQDDisplayAxis::MouseDown(TMouseButton Button, TShiftState, int X, int Y, bool, bool& Handled)
{
    if (Handled || Button != mbLeft)
        return;
    ButtonHitTest(X, Y, true);
    FLabelButtonDown = FLabelButtonShown;
    if (FLabelButtonDown) {
        Handled = true;
        FDialogShown = true;
        FDisplay->ShowPropertiesPage(FDisplay->GetAxisPageIndex(this));
    }
}

// Any left release ends both the label press and the left-button drag.
void TQDDisplayAxis::MouseUp(TMouseButton Button, TShiftState, int X, int Y, bool)
{
    if (Button != mbLeft)
        return;
    ButtonHitTest(X, Y, true);
    FLabelButtonDown = false;
    FLeftMouseButtonDown = false;
}

void TQDDisplayAxis::MouseEnterView()
{
    if (FToolBar->GetVisible() && FToolBar->GetAutoHide())
        FDisplay->InvalidateRefresh();
}

// Leaving the view repaints for a tool bar that is auto-hidden or highlighted, and drops the label
// button state.
void TQDDisplayAxis::MouseLeaveView()
{
    if (FToolBar->GetVisible() && (FToolBar->GetAutoHide() || FToolBar->HasHighlighted()))
        FDisplay->InvalidateRefresh();
    if (FLabelButtonShown) {
        FLabelButtonShown = false;
        FLabelButtonDown = false;
        FDisplay->InvalidateRefresh();
    }
}

// The factor multiplies the visible range, so wheel down widens it by 10% and wheel up narrows it
// by 10%. Nothing happens when wheel zooming is disabled.
void TQDDisplayAxis::WheelZoom(TPoint APoint, double AFactor)
{
    if (!FDisplay->GetZooming()->MouseWheelEnabled)
        return;
    FDisplay->PushZoomUndo(true);
    ZoomAtPoint(APoint, AFactor);
    FDisplay->InvalidateRefresh();
    FDisplay->DoZoomChanged(TQDZoomOperation::zoMouseWheel);
}

void TQDDisplayAxis::MouseWheelDown(TShiftState, TPoint& APoint) { WheelZoom(APoint, 1.1); }

void TQDDisplayAxis::MouseWheelUp(TShiftState, TPoint& APoint) { WheelZoom(APoint, 0.9); }

// With AWide, the gap is the width of the wider label at the two visible tick limits; otherwise it
// is the text height of "Xg".
int TQDDisplayAxis::LabelSpacingFor(bool AWide)
{
    TCanvas& canvas = MeasureCanvas();
    if (!AWide)
        return canvas.TextExtent("Xg").cy;
    std::string a, b;
    GetTickText(a, ZoomedTickMin());
    GetTickText(b, ZoomedTickMax());
    return std::max(canvas.TextExtent(a).cx, canvas.TextExtent(b).cx);
}

// Decascale mode needs 1 pixel. Otherwise the extent is the width of the label at the zoomed data
// maximum plus 8, or the "Xg" height plus 4, and never less than 20: a 13-pixel height gives 17,
// raised to 20.
int TQDDisplayAxis::LabelExtentFor(bool AWide)
{
    if (GetScaleMode() == TQDScaleMode::smLogDecascale)
        return 1;
    TCanvas& canvas = MeasureCanvas();
    int extent;
    if (AWide) {
        std::string text;
        GetTickText(text, ZoomedDataMax());
        extent = canvas.TextExtent(text).cx + 8;
    } else {
        extent = canvas.TextExtent("Xg").cy + 4;
    }
    return std::max(extent, 20);
}

// The scale comes from the visible tick window, and each tick of the walk goes to DrawTick.
void TQDDisplayAxis::DrawTicksWith(bool AWalkerB, bool AFromFar, TCanvas& ACanvas, bool ALimitDecades, bool AWalkAll)
{
    double offset = 0, scale = 1;
    const double min = ZoomedTickMin(), max = ZoomedTickMax();
    CalcScale(offset, scale, min, max);
    const TQDTickProc proc = [this, &ACanvas](bool AIsZero, int ALabelOffset, bool AMinor, double AValue, int APixel) {
        DrawTick(ACanvas, AIsZero, ALabelOffset, AMinor, AValue, APixel);
    };
    WalkTicks(proc, AWalkerB, AFromFar, GetLabelSpacing(), AWalkAll, min, max, offset, scale, ALimitDecades);
}

// r places the point within the view from -1 to 1. grow moves each end by half the change in
// range, and shift keeps the value under the point fixed. Example: a 400-pixel view, a point at
// 300 (r = 0.5), range 0..10 and factor 0.5 give grow -2.5 and shift 1.25. The X axis then gets
// 3.75..8.75, where 7.5 still lies three quarters of the way along.
void TQDDisplayAxis::ZoomWindowAt(TPoint APoint, double AFactor, double A, double B, double& AGrow, double& AShift)
{
    TQDDisplayView* dv = FDisplay->GetDataView();
    const bool vertical = IsVertical();
    const double extent = vertical ? dv->GetHeight() : dv->GetWidth();
    const double offset = vertical ? APoint.Y - dv->GetTop() : APoint.X - dv->GetLeft();
    const double half = extent / 2;
    // -1 at the start of the data view, 1 at its end.
    const double r = half == 0.0 ? 0.0 : (offset - half) / half;
    const double range = B - A;
    AGrow = (range * AFactor - range) / 2;
    AShift = range * r / 2 - range * r * AFactor / 2;
}

// ---- Orientation -------------------------------------------------------------------------------

namespace {

// The side a stored side takes in a vertical display.
std::uint8_t TurnedAlign(TQDViewAlign AStored, bool AVerticalDisplay)
{
    if (!AVerticalDisplay)
        return static_cast<std::uint8_t>(AStored);
    switch (AStored) {
        case TQDViewAlign::vaTop: return static_cast<std::uint8_t>(TQDViewAlign::vaRight);
        case TQDViewAlign::vaBottom: return static_cast<std::uint8_t>(TQDViewAlign::vaLeft);
        case TQDViewAlign::vaLeft: return static_cast<std::uint8_t>(TQDViewAlign::vaBottom);
        case TQDViewAlign::vaRight: return static_cast<std::uint8_t>(TQDViewAlign::vaTop);
    }
    return static_cast<std::uint8_t>(AStored);
}

}  // namespace

// ---- TQDBasicDisplayXAxis ------------------------------------------------------------------------

TQDBasicDisplayXAxis::TQDBasicDisplayXAxis(TQDDataDisplay* ADisplay) : TQDDisplayAxis(ADisplay)
{
    // New X axes default to the bottom side.
    FAlign = TQDViewAlign::vaBottom;
    FDisplay->XAxes().push_back(this);
}

TQDBasicDisplayXAxis::~TQDBasicDisplayXAxis() { std::erase(FDisplay->XAxes(), this); }

const ClassInfo& TQDBasicDisplayXAxis::StaticClassInfo()
{
    static const ClassInfo info =
        ClassBuilder<TQDBasicDisplayXAxis>("TQDBasicDisplayXAxis", TQDDisplayAxis::StaticClassInfo()).Build();
    return info;
}

// A zero sample count becomes 1024. Only a real change drops the step and every cache, the full
// data range included.
void TQDBasicDisplayXAxis::SetSamples(int AValue)
{
    if (AValue == 0)
        AValue = 1024;
    bool changed;
    {
        auto section = FLock->WriteLock();
        changed = FSamples != AValue;
        FSamples = AValue;
    }
    if (changed) {
        FValidStep = false;
        InvalidateCaches(true);
        FDisplay->InvalidateLayout();
    }
}

// An X axis stores only top or bottom: left becomes top and right becomes bottom.
void TQDBasicDisplayXAxis::SetAlign(TQDViewAlign AValue)
{
    if (AValue == TQDViewAlign::vaLeft)
        AValue = TQDViewAlign::vaTop;
    else if (AValue == TQDViewAlign::vaRight)
        AValue = TQDViewAlign::vaBottom;
    TQDDisplayAxis::SetAlign(AValue);
}

std::uint8_t TQDBasicDisplayXAxis::GetAlign() const { return TurnedAlign(FAlign, FDisplay->GetIsVertical()); }

// The length along the axis: the data view's width in a horizontal display and its height in a
// vertical one.
int TQDBasicDisplayXAxis::GetSizeWidth()
{
    TQDDisplayView* dv = FDisplay->GetDataView();
    return FDisplay->GetIsVertical() ? dv->GetHeight() : dv->GetWidth();
}

// In log modes the width is in SymLog10 units, so 0..99 gives 2.
double TQDDisplayAxis::GetRangeWidth(bool ALog)
{
    const double min = ZoomedTickMin(), max = ZoomedTickMax();
    return ALog ? SymLog10(max) - SymLog10(min) : max - min;
}

int TQDBasicDisplayXAxis::GetLabelSpacing() { return LabelSpacingFor(!FDisplay->GetIsVertical()); }

int TQDBasicDisplayXAxis::GetLabelExtent() { return LabelExtentFor(!FDisplay->GetIsVertical()); }

// Half the width of the label at the tick minimum, plus 4 pixels.
int TQDBasicDisplayXAxis::GetStartMargin()
{
    std::string text;
    GetTickText(text, ZoomedTickMin());
    return MeasureCanvas().TextExtent(text).cx / 2 + 4;
}

int TQDBasicDisplayXAxis::GetEndMargin()
{
    std::string text;
    GetTickText(text, ZoomedTickMax());
    return MeasureCanvas().TextExtent(text).cx / 2 + 4;
}

// A fixed size is clamped to 2^30 and used for both sides, labelled or not. Auto size takes the
// "Xg" height plus 16 and the wider end label plus 16. ABare receives that size before a visible
// axis label adds its own height plus 4 to both sides.
TSize TQDDisplayAxis::LabelledDefaultRect(TSize& ABare)
{
    TQDDisplayViewSize* size = GetViewSize();
    if (!size->GetAutoSize()) {
        const int s = static_cast<int>(std::min<std::uint32_t>(size->GetSize(), 1u << 30));
        ABare = {s, s};
        return ABare;
    }
    TCanvas& canvas = MeasureCanvas();
    const int h = canvas.TextExtent("Xg").cy;
    TSize result;
    result.cy = h + 16;
    std::string a, b;
    GetTickText(a, ZoomedTickMax());
    GetTickText(b, ZoomedTickMin());
    canvas.Font().Assign(FFont.get());
    result.cx = std::max(canvas.TextExtent(a).cx, canvas.TextExtent(b).cx) + 16;
    ABare = result;
    if (FAxisLabel->GetVisible()) {
        canvas.Font().Assign(FAxisLabel->GetFont());
        const int lh = canvas.TextExtent("Xg").cy + 4;
        result.cy += lh;
        result.cx += lh;
    }
    return result;
}

// In auto size the X axis also sets FStep to 16 and sizes the track cursor one pixel less than the
// bare size across the axis.
TSize TQDBasicDisplayXAxis::GetDefaultRect()
{
    TSize bare;
    const TSize result = LabelledDefaultRect(bare);
    if (GetViewSize()->GetAutoSize()) {
        FStep = 16.0;
        FTrackSize = FDisplay->GetIsVertical() ? bare.cx - 1 : bare.cy - 1;
    }
    return result;
}

// The background is filled unless the control colour is used. The track cursor is drawn before the
// axis, so the line and ticks paint over it.
void TQDDisplayAxis::DrawAxisView(TCanvas& ACanvas, bool AVertical, bool ATrack, int ATrackSize)
{
    TQDDisplayViewBackground* background = GetBackground();
    if (!background->GetUseControlColor()) {
        ACanvas.Brush().SetStyle(bsSolid);
        ACanvas.Brush().SetColor(background->GetColor());
        ACanvas.FillRect(FDrawRect);
    }
    ACanvas.Pen().SetStyle(psSolid);
    if (ATrack)
        DrawTrackCursor(ACanvas, ATrackSize);
    DrawAxis(ACanvas, true, AVertical);
    if (FAxisLabel->GetVisible())
        DrawLabel(ACanvas);
}

// Shifts the remembered window by the pixel move's share of it, clamped to the full tick range.
// Example: remembered 2..4, AExtent 400 and APixels 100 give delta 0.5 and window 1.5..3.5. With
// tick minimum 0 and APixels 1200, delta 3 is cut to 2, which gives 0..2. Nothing happens unless
// the axis is zoomed and the extent is positive.
void TQDDisplayAxis::PanRememberedWindow(double APixels, double AExtent)
{
    if (!FZoomed || AExtent <= 0.0)
        return;
    ChangeZoomWindow([&](double& AMin, double& AMax) {
        double delta = (FMouseZoomMax - FMouseZoomMin) * APixels / AExtent;
        if (FMouseZoomMin - delta < TickMin())
            delta = FMouseZoomMin - TickMin();
        // The maximum clamp runs last, so it wins when the window is wider than the full range.
        if (FMouseZoomMax - delta > TickMax())
            delta = FMouseZoomMax - TickMax();
        AMin = FMouseZoomMin - delta;
        AMax = FMouseZoomMax - delta;
        return true;
    });
}

// The callback edits copies of the window under the lock and may refuse by returning false, which
// leaves everything as it was. Caches and layout are invalidated after the lock is released.
void TQDDisplayAxis::ChangeZoomWindow(const std::function<bool(double& AMin, double& AMax)>& AWindow)
{
    {
        auto section = FLock->StopLock();
        double min = FZoomMin, max = FZoomMax;
        if (!AWindow(min, max))
            return;
        FZoomMin = min;
        FZoomMax = max;
        FZoomed = true;
        FValidStep = false;
    }
    InvalidateCaches(true);
    FDisplay->InvalidateLayout();
}

// Any mode other than auto fits the set step through FitStep on every call. Auto mode computes the
// step from AStep and marks it valid. The result is both stored in AStep and returned.
double TQDDisplayAxis::MajorTicksStep(double& AStep)
{
    if (FMajorTicks->GetMode() != TQDMajorTicksMode::mtmAuto) {
        AStep = FitStep(FMajorTicks->GetMode(), false, FMajorTicks->GetStep());
    } else {
        AStep = CalcAutoStep(AStep);
        FValidStep = true;
    }
    return AStep;
}

double TQDBasicDisplayXAxis::GetStep() { return MajorTicksStep(FStep); }

// Works like QDCalcScale with the sign test turned over: limits and scale are negated when the
// axis is not reversed. Offset is not rounded, and the size is the full axis length. Example:
// 0..10 over 400 pixels, not reversed, gives Offset 400 and Scale -40.
void TQDBasicDisplayXAxis::CalcScale(double& AOffset, double& AScale, double AMin, double AMax)
{
    const bool reversed = GetReversed();
    if (!reversed) {
        const double min = AMin;
        AMin = -AMax;
        AMax = -min;
    }
    const bool log = GetScaleMode() != TQDScaleMode::smLinear;
    const auto f = [log](double v) { return log ? SymLog10(v) : v; };
    const double range = f(AMax) - f(AMin);
    const double size = GetSizeWidth();
    if (range == 0.0) {
        AOffset = size * 0.5;
        AScale = 1.0;
    } else {
        AOffset = -(size * f(AMin)) / range;
        AScale = size / range;
    }
    if (!reversed)
        AScale = -AScale;
}

// The X axis walks with walker B unless it is reversed.
void TQDBasicDisplayXAxis::DrawTicks(bool AFromFar, TCanvas& ACanvas, bool ALimitDecades, bool AWalkAll)
{
    DrawTicksWith(!GetReversed(), AFromFar, ACanvas, ALimitDecades, AWalkAll);
}

// Ticks always walk from the far end and draw every tick.
void TQDBasicDisplayXAxis::DrawAxis(TCanvas& ACanvas, bool ADrawLine, bool AVertical)
{
    TQDDisplayAxis::DrawAxis(ACanvas, ADrawLine, AVertical);
    DrawTicks(true, ACanvas, false, true);
}

// The track cursor shows only when it is enabled, outside design time and printing, and while the
// pointer is in the display.
void TQDBasicDisplayXAxis::Draw(TQDDisplayDrawPart APart, TCanvas& ACanvas, bool AVertical, bool APrinting)
{
    DrawAxisView(ACanvas, AVertical, FTrackCursor && !FDisplay->IsDesigning() && !APrinting && FDisplay->MouseIsIn(),
                 FTrackSize);
    TQDDisplayAxis::Draw(APart, ACanvas, AVertical, APrinting);
}

// Passes no line, but DrawAxis still sets the pens and draws the ticks.
void TQDBasicDisplayXAxis::DrawEx(TQDDisplayDrawPart, TCanvas& ACanvas, bool AVertical)
{
    DrawAxis(ACanvas, false, AVertical);
}

// The axis repaints when the pointer crosses the data view's edge.
void TQDBasicDisplayXAxis::MouseMove(TShiftState Shift, int X, int Y, bool& Handled)
{
    TQDDisplayAxis::MouseMove(Shift, X, Y, Handled);
    const TRect d = FDisplay->GetDataView()->GetDrawRect();
    if (d.Contains({X, Y}) != d.Contains(FOldMousePos))
        InvalidateView();
    FOldMousePos = {X, Y};
}

// Zooms the visible tick window about the point, adding the shift where the Y axis subtracts it.
void TQDBasicDisplayXAxis::ZoomAtPoint(TPoint APoint, double AFactor)
{
    const double a = ZoomedTickMin(), b = ZoomedTickMax();
    double grow, shift;
    ZoomWindowAt(APoint, AFactor, a, b, grow, shift);
    SetZoomRange(a - grow + shift, b + grow + shift);
    FZoomed = true;
}

// ---- TQDBasicDisplayYAxis ------------------------------------------------------------------------

TQDBasicDisplayYAxis::TQDBasicDisplayYAxis(TQDDataDisplay* ADisplay) : TQDDisplayAxis(ADisplay)
{
    // New Y axes default to the left side.
    FAlign = TQDViewAlign::vaLeft;
    FDisplay->YAxes().push_back(this);
}

TQDBasicDisplayYAxis::~TQDBasicDisplayYAxis() { std::erase(FDisplay->YAxes(), this); }

const ClassInfo& TQDBasicDisplayYAxis::StaticClassInfo()
{
    static const ClassInfo info =
        ClassBuilder<TQDBasicDisplayYAxis>("TQDBasicDisplayYAxis", TQDDisplayAxis::StaticClassInfo()).Build();
    return info;
}

void TQDBasicDisplayYAxis::DefineProperties(Filer& AFiler)
{
    TQDDisplayAxis::DefineProperties(AFiler);
    // Obsolete entries, now in Format: read, never written.
    AFiler.DefineProperty(
        "FixedPrecision", [this](Reader& AReader) { FFormat->SetFixedPrecision(AReader.ReadBoolean()); },
        [](Writer&) {}, false);
    AFiler.DefineProperty(
        "Precision", [this](Reader& AReader) { FFormat->SetPrecision(AReader.ReadInteger()); }, [](Writer&) {}, false);
}

// A Y axis stores only left or right: top becomes left and bottom becomes right.
void TQDBasicDisplayYAxis::SetAlign(TQDViewAlign AValue)
{
    if (AValue == TQDViewAlign::vaTop)
        AValue = TQDViewAlign::vaLeft;
    else if (AValue == TQDViewAlign::vaBottom)
        AValue = TQDViewAlign::vaRight;
    TQDDisplayAxis::SetAlign(AValue);
}

std::uint8_t TQDBasicDisplayYAxis::GetAlign() const { return TurnedAlign(FAlign, FDisplay->GetIsVertical()); }

// Unlike the X axis, the length comes from the axis view's own width or height, not from the data
// view.
int TQDBasicDisplayYAxis::GetSizeWidth() { return FDisplay->GetIsVertical() ? GetWidth() : GetHeight(); }

int TQDBasicDisplayYAxis::GetLabelSpacing() { return LabelSpacingFor(FDisplay->GetIsVertical()); }

int TQDBasicDisplayYAxis::GetLabelExtent() { return LabelExtentFor(FDisplay->GetIsVertical()); }

// Both margins are half the "Xg" height plus 4 pixels.
int TQDBasicDisplayYAxis::GetStartMargin() { return MeasureCanvas().TextExtent("Xg").cy / 2 + 4; }

int TQDBasicDisplayYAxis::GetEndMargin() { return GetStartMargin(); }

void TQDBasicDisplayYAxis::DrawTicks(bool AFromFar, TCanvas& ACanvas, bool ALimitDecades, bool AWalkAll)
{
    // The Y axis walks with walker B only when it is reversed.
    DrawTicksWith(GetReversed(), AFromFar, ACanvas, ALimitDecades, AWalkAll);
}

void TQDBasicDisplayYAxis::DrawAxis(TCanvas& ACanvas, bool ADrawLine, bool AVertical)
{
    TQDDisplayAxis::DrawAxis(ACanvas, ADrawLine, AVertical);
    DrawTicks(true, ACanvas, false, true);
}

void TQDBasicDisplayYAxis::MouseMove(TShiftState Shift, int X, int Y, bool& Handled)
{
    TQDDisplayAxis::MouseMove(Shift, X, Y, Handled);
    const TRect d = FDisplay->GetDataView()->GetDrawRect();
    const bool inNow = d.Contains({X, Y}), inBefore = d.Contains(FOldMousePos);
    // With a track cursor, the view also repaints on any vertical move while the pointer is, or
    // was, in the data view.
    if (inNow != inBefore || (FTrackCursor && Y != FOldMousePos.Y && (inNow || inBefore)))
        InvalidateView();
    FOldMousePos = {X, Y};
}

// Works on the zoomed data window, where the X axis uses the tick window.
void TQDBasicDisplayYAxis::ZoomAtPoint(TPoint APoint, double AFactor)
{
    // The Y axis runs upwards: the shift goes the other way.
    const double a = ZoomedDataMin(), b = ZoomedDataMax();
    double grow, shift;
    ZoomWindowAt(APoint, AFactor, a, b, grow, shift);
    SetZoomRange(a - grow - shift, b + grow - shift);
    FZoomed = true;
}
