/*
 * Draws and measures the axis-like views: a framed label button, the automatic and fitted tick
 * steps built from the view's own measures, the standard tick, the track cursor and the tick
 * walks. CalcAutoStep records the scale mode, range and size it used, and StepStillValid compares
 * the current values against them. Both step paths set the display canvas to the axis font before
 * reading the label spacing. WalkTicks gathers the axis settings and the major and minor tick
 * options into one TQDTickWalk and hands it to one of two walkers.
 */
#include "display/axes/QDAxis.h"

#include "platform/gui/Canvas.h"

using namespace kv::platform;

void QDDrawLabelButton(TCanvas& ACanvas, const TRect& ARect, TColor AFill, TColor ABorder)
{
    const TRect& r = ARect;
    ACanvas.Brush().SetStyle(bsSolid);
    ACanvas.Brush().SetColor(AFill);
    ACanvas.FillRect(r);
    ACanvas.Pen().SetStyle(psSolid);
    ACanvas.Pen().SetColor(ABorder);
    const auto line = [&ACanvas](int x0, int y0, int x1, int y1) {
        ACanvas.MoveTo(x0, y0);
        ACanvas.LineTo(x1, y1);
    };
    // Each frame line sits one pixel beyond the fill: the top and left lines at Top-1 and Left-1,
    // the bottom and right ones at Bottom and Right.
    line(r.Left, r.Top - 1, r.Right, r.Top - 1);
    line(r.Left, r.Bottom, r.Right, r.Bottom);
    line(r.Left - 1, r.Top, r.Left - 1, r.Bottom);
    line(r.Right, r.Top, r.Right, r.Bottom);
    ACanvas.SetPixel(r.Left, r.Top, ABorder);
    // Right-1 and Bottom-1 are the last pixels inside the filled area.
    ACanvas.SetPixel(r.Right - 1, r.Top, ABorder);
    ACanvas.SetPixel(r.Left, r.Bottom - 1, ABorder);
    ACanvas.SetPixel(r.Right - 1, r.Bottom - 1, ABorder);
}

// ---- TQDOptionalAxis ----------------------------------------------------------------

const ClassInfo& TQDOptionalAxis::StaticClassInfo()
{
    static const ClassInfo info =
        ClassBuilder<TQDOptionalAxis>("TQDOptionalAxis", TQDOptionalView::StaticClassInfo()).Build();
    return info;
}

TCanvas& TQDOptionalAxis::MeasureCanvas()
{
    TCanvas& canvas = FDisplay->Canvas();
    // This changes the font of the display's shared canvas, which later measurements then use.
    canvas.Font().Assign(GetAxisFont());
    return canvas;
}

// Reads whatever font the canvas holds, so callers call MeasureCanvas first.
int TQDOptionalAxis::GetLabelSpacing() { return FDisplay->Canvas().TextExtent("Xg").cy; }

double TQDOptionalAxis::CalcAutoStep(double AOldStep)
{
    // With a zero-width view or, below, a zero range, the result is 1.0, not AOldStep.
    if (GetWidth() == 0)
        return 1.0;
    // Recorded before the range check, so StepStillValid compares against these even when 1.0 was
    // returned.
    FOldRangeWidth = GetRangeWidth(false);
    FOldSizeWidth = GetSizeWidth();
    FOldScaleMode = GetScaleMode();
    if (FOldRangeWidth == 0.0)
        return 1.0;
    TQDAutoStepInputs in;
    in.ViewWidth = GetWidth();
    in.SizeWidth = FOldSizeWidth;
    in.RangeWidth = FOldRangeWidth;
    in.Mode = FOldScaleMode;
    // Any non-linear mode passes the range in log units; RangeWidth keeps the linear one.
    in.ScaledRangeWidth = GetRangeWidth(FOldScaleMode != TQDScaleMode::smLinear);
    in.LabelExtent = GetLabelExtent();
    // Its return value is not needed: it only sets the axis font before GetLabelSpacing.
    MeasureCanvas();
    in.LabelSpacing = GetLabelSpacing();
    return QDCalcAutoStep(in, AOldStep);
}

bool TQDOptionalAxis::StepStillValid()
{
    // Needs FValidStep and no change in any of the three measures CalcAutoStep recorded; the range
    // is compared with exact floating-point equality.
    return FValidStep && GetScaleMode() == FOldScaleMode && GetRangeWidth(false) == FOldRangeWidth &&
           GetSizeWidth() == FOldSizeWidth;
}

double TQDOptionalAxis::FitStep(TQDMajorTicksMode AMode, bool ACheck, double AStep)
{
    const TQDScaleMode mode = GetScaleMode();
    if (ACheck && mode == TQDScaleMode::smLogDecascale)
        return AStep;
    const double range = GetRangeWidth(mode != TQDScaleMode::smLinear);
    const int pixels = GetSizeWidth();
    MeasureCanvas();
    // E.g. a label spacing of 14 needs 16 pixels between labels; mtmOverride needs only 1.
    const int minGap = AMode == TQDMajorTicksMode::mtmOverride ? 1 : GetLabelSpacing() + 2;
    return QDFitStep(AStep, pixels, range, minGap);
}

// ---- TQDTrackingOptionalAxis ---------------------------------------------------------------

TQDTrackingOptionalAxis::TQDTrackingOptionalAxis(TQDDataDisplay* ADisplay)
    : TQDOptionalAxis(ADisplay),
      FMajorTicks(Construct<TQDMajorTicks>(this, [this](Persistent*) { TicksChanged(); })),
      FMinorTicks(Construct<TQDMinorTicks>(this, [this](Persistent*) { TicksChanged(); }))
{
}

TQDTrackingOptionalAxis::~TQDTrackingOptionalAxis() = default;

const ClassInfo& TQDTrackingOptionalAxis::StaticClassInfo()
{
    static const ClassInfo info = [] {
        // The colour property defaults to clRed and is registered under the type name "TColor".
        PropOptions color = DefaultValue(clRed);
        color.TypeName = "TColor";
        return ClassBuilder<TQDTrackingOptionalAxis>("TQDTrackingOptionalAxis", TQDOptionalAxis::StaticClassInfo())
            .Property("TrackCursor", &TQDTrackingOptionalAxis::GetTrackCursor, &TQDTrackingOptionalAxis::SetTrackCursor,
                      DefaultValue(1))
            .Property("TrackColor", &TQDTrackingOptionalAxis::GetTrackColor, &TQDTrackingOptionalAxis::SetTrackColor,
                      color)
            .Property("MinorTicks", &TQDTrackingOptionalAxis::GetMinorTicks, &TQDTrackingOptionalAxis::SetMinorTicks)
            .Property("MajorTicks", &TQDTrackingOptionalAxis::GetMajorTicks, &TQDTrackingOptionalAxis::SetMajorTicks)
            // Read into the field: the display lays out again when loading ends.
            .Event("OnCustomStep", &TQDTrackingOptionalAxis::FOnCustomStep, "TQDCustomStepEvent")
            .Build();
    }();
    return info;
}

void TQDTrackingOptionalAxis::SetOnCustomStep(TQDCustomStepEvent AValue)
{
    {
        // The handler is replaced inside the write section; the layout is invalidated once the
        // section has closed.
        auto section = FLock->WriteLock();
        FOnCustomStep = std::move(AValue);
    }
    FDisplay->InvalidateLayout();
}

// Any change of this axis' settings makes the whole display lay out again.
void TQDTrackingOptionalAxis::DoChange() { FDisplay->InvalidateLayout(); }

void TQDTrackingOptionalAxis::DisplayMouseEnter()
{
    FMouseIsIn = true;
    InvalidateView();
}

void TQDTrackingOptionalAxis::DisplayMouseLeave()
{
    // The base handler runs first, then the flag clears and the view repaints.
    TQDOptionalAxis::DisplayMouseLeave();
    FMouseIsIn = false;
    InvalidateView();
}

void TQDTrackingOptionalAxis::DrawTick(TCanvas& ACanvas, bool, int ALabelOffset, bool AMinor, double AValue, int APixel)
{
    std::string text;
    GetTickText(text, AValue);
    // The text comes from the derived class's GetTickText; the drawing uses this axis' alignment,
    // rect and tick length.
    QDDrawTick(ACanvas, GetAlign(), GetDrawRect(), GetTickLength(), text, AMinor, ALabelOffset, APixel);
}

void TQDTrackingOptionalAxis::DataViewExtent(int& ALo, int& AHi)
{
    const TRect dv = FDisplay->GetDataView()->GetDrawRect();
    // A vertical axis takes the data view's Top..Bottom, a horizontal one its Left..Right.
    if (IsVertical()) {
        ALo = dv.Top;
        AHi = dv.Bottom;
    } else {
        ALo = dv.Left;
        AHi = dv.Right;
    }
}

void TQDTrackingOptionalAxis::DrawTrackCursor(TCanvas& ACanvas, int ALength)
{
    ACanvas.Pen().SetStyle(psSolid);
    // The point stays at (-100, -100) when the cursor position cannot be read.
    TPoint p{-100, -100};
    TPoint screen;
    if (GetCursorPos(screen))
        p = FDisplay->ScreenToClient(screen);
    const TRect dv = FDisplay->GetDataView()->GetDrawRect();
    if (!dv.Contains(p))
        return;
    const TRect r = GetDrawRect();
    ACanvas.Pen().SetColor(FTrackColor);
    const auto line = [&ACanvas](int x0, int y0, int x1, int y1) {
        ACanvas.MoveTo(x0, y0);
        ACanvas.LineTo(x1, y1);
    };
    // The mark runs at the pointer's X or Y, between 5 (top, bottom) or 4 (left, right) pixels and
    // ALength pixels from the axis edge that faces the data view.
    switch (static_cast<TQDViewAlign>(GetAlign())) {
        case TQDViewAlign::vaTop: line(p.X, r.Bottom - 5, p.X, r.Bottom - ALength); break;
        case TQDViewAlign::vaBottom: line(p.X, r.Top + 5, p.X, r.Top + ALength); break;
        case TQDViewAlign::vaLeft: line(r.Right - ALength, p.Y, r.Right - 4, p.Y); break;
        case TQDViewAlign::vaRight: line(r.Left + ALength, p.Y, r.Left + 4, p.Y); break;
    }
}

void TQDTrackingOptionalAxis::WalkTicks(const TQDTickProc& AProc, bool AWalkerB, bool AFromFar, int ASpacing,
                                        bool AWalkAll, double AMin, double AMax, double AOffset, double AScale,
                                        bool ALimitDecades)
{
    TQDTickWalk w;
    w.Min = AMin;
    w.Max = AMax;
    w.Offset = AOffset;
    w.Scale = AScale;
    w.Step = GetStep();
    w.Spacing = ASpacing;
    w.WalkAll = AWalkAll;
    w.FromFar = AFromFar;
    w.LimitDecades = ALimitDecades;
    w.ScaleMode = GetScaleMode();
    w.TicksMode = FMajorTicks->GetMode();
    // StartFrom takes effect for any start mode other than mtmAuto.
    w.StartFromSet = FMajorTicks->GetStartFrom()->GetMode() != TQDMajorTicksMode::mtmAuto;
    w.StartFrom = FMajorTicks->GetStartFrom()->GetStartFrom();
    w.MinorCount = FMinorTicks->GetCount();
    DataViewExtent(w.Lo, w.Hi);
    // Both callbacks are set only when a custom step handler exists; the fit callback reads the
    // major tick mode at walk time and passes ALimitDecades as FitStep's check.
    if (FOnCustomStep) {
        w.OnCustomStep = [this](double AValue, double& AStep, bool& ADraw) {
            FOnCustomStep(this, AValue, AStep, ADraw);
        };
        w.FitStep = [this, ALimitDecades](double AStep) {
            return FitStep(FMajorTicks->GetMode(), ALimitDecades, AStep);
        };
    }
    // Walker B is for axes whose pixel grows with the value; walker A is for the rest.
    AWalkerB ? QDWalkTicksB(w, AProc) : QDWalkTicksA(w, AProc);
}
