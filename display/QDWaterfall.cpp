/*
 * Implements a waterfall display control that stacks incoming rows of values and colours each
 * value by level. Rows arrive through the input pin into shared buffers under the write lock. A
 * refresh timer then marks the new rows, and painting either adds them to the cached picture
 * inside the data view or redraws the whole control. The X axis counts rows, set by Samples, and
 * the Y axis counts bins within a row, set by the noticed row length; zooms, pans and marker
 * positions all map between these positions and pixels of the data view. Setters change shared
 * state under a stop lock and invalidate after releasing it, while a drag keeps the buffers held
 * for a mouse zoom.
 */
#include "display/QDWaterfall.h"

#include <algorithm>
#include <cmath>

#include "display/QDAxisScale.h"
#include "display/QDComponentCollection.h"
#include "display/QDWaterfallForms.h"
#include "platform/FormDescription.h"
#include "platform/Reflection.h"
#include "platform/gui/Canvas.h"

using namespace kv::platform;

namespace {

// Property options for the Y axis TicksMode: the default atmAuto, plus the type name and
// enumerator names the reflection layer publishes for it.
PropOptions TicksModeOptions()
{
    PropOptions o = DefaultValue(atmAuto);
    o.TypeName = "TQDDisplayAxisTicksMode";
    o.Names = {"atmAuto", "atmAxis", "atmBufferSamples", "atmFrequency", "atmIntensity", "atmTime", "atmManual"};
    return o;
}

// Read from a form, written only inside another entry.
PropOptions NotStored()
{
    PropOptions o;
    // With Stored false, MinTick and MaxTick are left out of normal streaming; DefineProperties
    // writes both as the one "MinMax" list.
    o.Stored = false;
    return o;
}

// Position = count × (value − tick minimum) / tick width + data minimum.
double TickToPosition(TQDDisplayAxis& AAxis, double AValue, double ACount)
{
    // Example: ticks 0 to 1000, count 512, data minimum 0 and value 250 give 512 × 250 / 1000 =
    // 128. A zero tick width returns 0 rather than dividing by zero.
    const double width = AAxis.TickMax() - AAxis.TickMin();
    if (width == 0.0)
        return 0.0;
    return ACount * (AValue - AAxis.TickMin()) / width + AAxis.DataMin();
}

// AValue rounded and kept within 0 .. AMax; an undefined window end (NaN,
// from a zoom to NaN or a range beyond the doubles) gives AUndefined.
int32_t RoundedWithin(double AValue, int32_t AMax, int32_t AUndefined)
{
    // The NaN test must come first, because a NaN cannot be clamped or rounded into a defined
    // integer. Examples with AMax 512: 3.6 gives 4, -2 gives 0 and 600 gives 512.
    if (std::isnan(AValue))
        return AUndefined;
    return std::clamp(static_cast<int32_t>(std::nearbyint(std::clamp(AValue, 0.0, double(AMax)))), 0, AMax);
}

// The window (A, B) by the set-window rule, for ChangeZoomWindow.
auto SetWindowTo(TQDDisplayAxis& AAxis, double A, double B, double AUnit)
{
    // The lambda holds the axis by reference, so it must be used while the axis lives; both
    // callers pass it straight to ChangeZoomWindow. It always accepts the window it computes.
    return [&AAxis, A, B, AUnit](double& AMin, double& AMax) {
        const TQDZoomWindow w = QDWaterfallSetWindow(A, B, AUnit, AAxis.TickMax());
        AMin = w.Min;
        AMax = w.Max;
        return true;
    };
}

// The visible window zoomed about its centre, for ChangeZoomWindow.
auto ZoomWindowBy(TQDDisplayAxis& AAxis, double AFactor, double AUnit, bool ARows)
{
    // Returns false, leaving AMin and AMax untouched, when QDWaterfallZoomBy refuses the zoom.
    // ARows is true for the X (row) axis and false for the Y (bin) axis.
    return [&AAxis, AFactor, AUnit, ARows](double& AMin, double& AMax) {
        TQDZoomWindow w;
        if (!QDWaterfallZoomBy({AAxis.ZoomedTickMin(), AAxis.ZoomedTickMax()}, AFactor, AUnit, AAxis.TickMax(), ARows,
                               w))
            return false;
        AMin = w.Min;
        AMax = w.Max;
        return true;
    };
}

}  // namespace

// ---- X axis -------------------------------------------------------------------------------------

TQDWaterfallXAxis::TQDWaterfallXAxis(TQDWaterfall* AWaterfall)
    : TQDBasicDisplayXAxis(AWaterfall), FWaterfall(AWaterfall)
{
    // Zoom bounds start at -1 to 1. GetZoomedDataMin/Max and FirstRow/LastRow read them only once
    // FZoomed is set.
    FZoomMin = -1.0;
    FZoomMax = 1.0;
    // 512 rows matches the Samples property default. Precision 0 prints row ticks without
    // decimals.
    FSamples = 512;
    FFormat->SetPrecision(0);
    // Any change to either tick value clears cached scale data and forces a new layout.
    const auto changed = [this](Persistent*) {
        InvalidateCaches(true);
        FDisplay->InvalidateLayout();
    };
    FMinTick.reset(Construct<TQDBasicAxisValue>(this, FLock.get(), changed));
    FMaxTick.reset(Construct<TQDBasicAxisValue>(this, FLock.get(), changed));
    // The 1024 only counts while MaxTick is not autoscaled; otherwise GetTickMax uses DataMax.
    FMaxTick->SetValue(1024.0);
}

// With autoscale the tick ends follow the data range, so ticks and rows coincide.
double TQDWaterfallXAxis::GetTickMin() { return FMinTick->GetAutoScale() ? DataMin() : FMinTick->GetValue(); }

double TQDWaterfallXAxis::GetTickMax() { return FMaxTick->GetAutoScale() ? DataMax() : FMaxTick->GetValue(); }

const ClassInfo& TQDWaterfallXAxis::StaticClassInfo()
{
    static const ClassInfo info =
        ClassBuilder<TQDWaterfallXAxis>("TQDWaterfallXAxis", TQDBasicDisplayXAxis::StaticClassInfo())
            .Property("Samples", &TQDWaterfallXAxis::GetSamples, &TQDWaterfallXAxis::SetSamples, DefaultValue(512))
            .Property("Reversed", &TQDWaterfallXAxis::GetReversedValue, &TQDWaterfallXAxis::SetReversed,
                      DefaultValue(0))
            .Property("MinTick", &TQDWaterfallXAxis::GetMinTick, &TQDWaterfallXAxis::SetMinTick)
            .Property("MaxTick", &TQDWaterfallXAxis::GetMaxTick, &TQDWaterfallXAxis::SetMaxTick)
            .Build();
    return info;
}

void TQDWaterfallXAxis::SetSamples(int AValue)
{
    // The buffers get the stored FSamples rather than AValue, so they hold the row count the axis
    // actually kept.
    TQDBasicDisplayXAxis::SetSamples(AValue);
    FWaterfall->Buffers().SetSamples(FSamples);
}

void TQDWaterfallXAxis::SetReversed(bool AValue)
{
    {
        // The scoped stop lock covers only the compare and store. ImageGeometryChanged runs after
        // it is released, and an unchanged value skips the recolouring entirely.
        auto section = FLock->StopLock();
        if (AValue == FReversed)
            return;
        FReversed = AValue;
    }
    FWaterfall->ImageGeometryChanged();
}

// Unzoomed, the window is all rows, 0 to FSamples; zoomed, it is clamped into that range.
double TQDWaterfallXAxis::GetZoomedDataMin() { return FZoomed ? std::clamp(FZoomMin, 0.0, double(FSamples)) : 0.0; }

double TQDWaterfallXAxis::GetZoomedDataMax()
{
    return FZoomed ? std::clamp(FZoomMax, 0.0, double(FSamples)) : double(FSamples);
}

// A unit of 1.0 means the window is set in whole rows.
void TQDWaterfallXAxis::SetZoomRange(double A, double B) { ChangeZoomWindow(SetWindowTo(*this, A, B, 1.0)); }

void TQDWaterfallXAxis::ZoomBy(double AFactor) { ChangeZoomWindow(ZoomWindowBy(*this, AFactor, 1.0, true)); }

// Zooming out is possible only while the visible rows do not already cover 0 to FSamples.
bool TQDWaterfallXAxis::CanZoomOut() { return FirstRow() > 0 || LastRow() < FSamples; }

double TQDWaterfallXAxis::GetStep()
{
    // In automatic major-tick mode the step is rounded to whole rows, with a minimum of one. For
    // example, 2.4 becomes 2 and 0.3 becomes 1, and the result is kept in FStep. Other modes
    // return the base step unchanged.
    const double step = TQDBasicDisplayXAxis::GetStep();
    if (GetMajorTicks()->GetMode() != TQDMajorTicksMode::mtmAuto)
        return step;
    FStep = std::max(std::nearbyint(step), 1.0);
    return FStep;
}

// Maps an X tick value onto a row position, with the row count as the scale.
double TQDWaterfallXAxis::ValueToRow(double AValue) { return TickToPosition(*this, AValue, FSamples); }

// An undefined zoomed start gives row 0, and an undefined end gives FSamples, so a NaN window
// shows every row.
int32_t TQDWaterfallXAxis::FirstRow() { return FZoomed ? RoundedWithin(FZoomMin, FSamples, 0) : 0; }

int32_t TQDWaterfallXAxis::LastRow() { return FZoomed ? RoundedWithin(FZoomMax, FSamples, FSamples) : FSamples; }

// ---- Y axis -------------------------------------------------------------------------------------

TQDWaterfallYAxis::TQDWaterfallYAxis(TQDWaterfall* AWaterfall)
    : TQDBasicDisplayYAxis(AWaterfall), FWaterfall(AWaterfall)
{
    // Y zoom bounds start at -1 to 1 and are read only while FZoomed is set.
    FZoomMin = -1.0;
    FZoomMax = 1.0;
}

const ClassInfo& TQDWaterfallYAxis::StaticClassInfo()
{
    static const ClassInfo info =
        ClassBuilder<TQDWaterfallYAxis>("TQDWaterfallYAxis", TQDBasicDisplayYAxis::StaticClassInfo())
            .Property("TicksMode", &TQDWaterfallYAxis::GetTicksMode, &TQDWaterfallYAxis::SetTicksMode,
                      TicksModeOptions())
            .Property("MinTick", &TQDWaterfallYAxis::GetMinTick, &TQDWaterfallYAxis::SetMinTick, NotStored())
            .Property("MaxTick", &TQDWaterfallYAxis::GetMaxTick, &TQDWaterfallYAxis::SetMaxTick, NotStored())
            .Build();
    return info;
}

// Shared by every Y axis setter. An equal value returns with no invalidation. A change clears
// AValidStep so the tick step is recomputed, and the cache and layout invalidations run after the
// lock is released.
template <class T>
static void SetAndRescale(TQDWaterfallYAxis& AAxis, IZKLock& ALock, T& AField, T AValue, bool& AValidStep)
{
    {
        auto section = ALock.StopLock();
        if (AField == AValue)
            return;
        AField = AValue;
        AValidStep = false;
    }
    AAxis.InvalidateCaches(true);
    AAxis.Display()->InvalidateLayout();
}

void TQDWaterfallYAxis::SetTicksMode(TQDDisplayAxisTicksMode AValue)
{
    SetAndRescale(*this, *FLock, FTicksMode, AValue, FValidStep);
}
void TQDWaterfallYAxis::SetMinTick(double AValue) { SetAndRescale(*this, *FLock, FMinTick, AValue, FValidStep); }
void TQDWaterfallYAxis::SetMaxTick(double AValue) { SetAndRescale(*this, *FLock, FMaxTick, AValue, FValidStep); }
void TQDWaterfallYAxis::SetRowLength(int32_t ACount)
{
    // A row length of zero falls back to 512 bins.
    SetAndRescale(*this, *FLock, FSamples, ACount == 0 ? 512 : ACount, FValidStep);
}

// Maps a Y tick value onto a bin position, with the bin count as the scale.
double TQDWaterfallYAxis::ValueToBin(double AValue) { return TickToPosition(*this, AValue, FSamples); }

bool TQDWaterfallYAxis::ShowsFrequency()
{
    return QDWaterfallShowsFrequency(FTicksMode, FWaterfall->GetFrequencyDomain());
}

// Only atmManual uses the stored MinTick; every other mode starts at 0.
double TQDWaterfallYAxis::GetTickMin() { return FTicksMode == atmManual ? FMinTick : 0.0; }

double TQDWaterfallYAxis::GetTickMax()
{
    if (FTicksMode == atmManual)
        return FMaxTick;
    // In the automatic modes the top is the waterfall's maximum frequency while frequencies are
    // shown, and the bin count otherwise. For example, 512 bins without frequency give ticks 0 to
    // 512.
    return ShowsFrequency() ? FWaterfall->GetMaxFrequency() : double(FSamples);
}

// The tick span of one bin. For example, a maximum frequency of 24000 over 512 bins gives 46.875.
// A non-positive bin count gives 1.0 instead of dividing by it.
double TQDWaterfallYAxis::BinWidth() { return FSamples > 0 ? (TickMax() - TickMin()) / FSamples : 1.0; }

double TQDWaterfallYAxis::GetZoomedDataMin()
{
    // Y zoom bounds are kept in tick units and converted to bin positions with TickToData before
    // clamping. This differs from the X axis, whose bounds are already rows.
    return FZoomed ? std::clamp(TickToData(FZoomMin), 0.0, double(FSamples)) : 0.0;
}

double TQDWaterfallYAxis::GetZoomedDataMax()
{
    return FZoomed ? std::clamp(TickToData(FZoomMax), 0.0, double(FSamples)) : double(FSamples);
}

// The unit passed is the tick span of one bin, from BinWidth.
void TQDWaterfallYAxis::SetZoomRange(double A, double B) { ChangeZoomWindow(SetWindowTo(*this, A, B, BinWidth())); }

void TQDWaterfallYAxis::ZoomBy(double AFactor) { ChangeZoomWindow(ZoomWindowBy(*this, AFactor, BinWidth(), false)); }

void TQDWaterfallYAxis::ZoomAtPoint(TPoint APoint, double AFactor)
{
    // ZoomWindowAt gives a growth for each side and a shift, and the new window applies both. For
    // example, window 0 to 100 with grow 10 and shift 5 becomes -15 to 105.
    const double a = ZoomedTickMin(), b = ZoomedTickMax();
    double grow = 0.0, shift = 0.0;
    ZoomWindowAt(APoint, AFactor, a, b, grow, shift);
    SetZoomRange(a - grow - shift, b + grow - shift);
}

// Zooming out is possible only while the visible bins do not already cover 0 to FSamples.
bool TQDWaterfallYAxis::CanZoomOut() { return FirstBin() > 0 || LastBin() < FSamples; }

void TQDWaterfallYAxis::GetAxisLabelText(std::string& AText)
{
    // The label depends on the user text, design mode, tick mode, the frequency and intensity
    // domains, and the sample rate; the helper combines them.
    AText = QDWaterfallYAxisLabel(FAxisLabel->GetText(), FDisplay->IsDesigning(), FTicksMode,
                                  FWaterfall->GetFrequencyDomain(), FWaterfall->GetIntensityDomain(),
                                  FWaterfall->GetSampleRate());
}

void TQDWaterfallYAxis::DefineProperties(Filer& AFiler)
{
    TQDBasicDisplayYAxis::DefineProperties(AFiler);
    // MinMax is streamed as a list of exactly two doubles, minimum first. Reading applies them
    // through the setters, so each one that changes also invalidates the scale and layout.
    AFiler.DefineProperty(
        "MinMax",
        [this](Reader& AReader) {
            AReader.ReadListBegin();
            const double min = AReader.ReadDouble();
            const double max = AReader.ReadDouble();
            AReader.ReadListEnd();
            SetMinTick(min);
            SetMaxTick(max);
        },
        [this](Writer& AWriter) {
            AWriter.WriteListBegin();
            AWriter.WriteDouble(FMinTick);
            AWriter.WriteDouble(FMaxTick);
            AWriter.WriteListEnd();
        },
        true);
}

TSize TQDWaterfallYAxis::GetDefaultRect()
{
    // LabelledDefaultRect also fills bare with the size without labels. With auto size, the track
    // size is one pixel less than that size along the display's direction: height when vertical,
    // width otherwise.
    TSize bare;
    const TSize result = LabelledDefaultRect(bare);
    if (GetViewSize()->GetAutoSize())
        FTrackSize = FDisplay->GetIsVertical() ? bare.cy - 1 : bare.cx - 1;
    return result;
}

void TQDWaterfallYAxis::Draw(TQDDisplayDrawPart APart, TCanvas& ACanvas, bool AVertical, bool APrinting)
{
    // The mark follows the mouse over the data view, as the X axis's does.
    DrawAxisView(ACanvas, AVertical, FTrackCursor && FDisplay->MouseIsIn() && !FDisplay->IsDesigning() && !APrinting,
                 FTrackSize);
    TQDBasicDisplayYAxis::Draw(APart, ACanvas, AVertical, APrinting);
}

void TQDWaterfallYAxis::DrawEx(TQDDisplayDrawPart, TCanvas& ACanvas, bool AVertical)
{
    // DrawAll calls DrawEx for views outside its redraw region; here that draws the bare axis
    // without the tracking mark.
    DrawAxis(ACanvas, false, AVertical);
}

// The stored flag is inverted on a vertical display. For example, Reversed false on a vertical
// display reports true.
bool TQDWaterfallYAxis::GetReversed() { return FReversed != FDisplay->GetIsVertical(); }

// FirstBin and LastBin round the zoomed bin window into 0 to FSamples; NaN gives 0 and FSamples
// respectively.
int32_t TQDWaterfallYAxis::FirstBin() { return RoundedWithin(ZoomedDataMin(), FSamples, 0); }

int32_t TQDWaterfallYAxis::LastBin() { return RoundedWithin(ZoomedDataMax(), FSamples, FSamples); }

// ---- Legend and level view ----------------------------------------------------------------------

TQDWaterfallLegendView::TQDWaterfallLegendView(TQDDataDisplay* ADisplay, TQDWaterfallMarkerGroups* AMarkerGroups)
    : TQDLegendView(ADisplay), FMarkerGroups(Construct<TQDLegendGroup>(this, AMarkerGroups, "Marker Groups"))
{
    // The marker-groups entry is added here and removed in the destructor, while the group object
    // is still alive.
    AddGroup(FMarkerGroups.get());
}

TQDWaterfallLegendView::~TQDWaterfallLegendView() { RemoveGroup(FMarkerGroups.get()); }

const ClassInfo& TQDWaterfallLegendView::StaticClassInfo()
{
    static const ClassInfo info =
        ClassBuilder<TQDWaterfallLegendView>("TQDWaterfallLegendView", TQDLegendView::StaticClassInfo())
            .Property("MarkerGroups", &TQDWaterfallLegendView::GetMarkerGroups,
                      &TQDWaterfallLegendView::SetMarkerGroups)
            .Build();
    return info;
}

// Any change to the button settings repaints the level view.
TQDWaterfallDisplayLevelView::TQDWaterfallDisplayLevelView(TQDDataDisplay* ADataDisplay, TQDLevelFunc AMinFunc,
                                                           TQDLevelFunc AMaxFunc, TQDGetValueAtFunc AGetValueAtFunc)
    : TQDDisplayLevelView(ADataDisplay, std::move(AMinFunc), std::move(AMaxFunc), std::move(AGetValueAtFunc)),
      FButton(Construct<TQDViewButtonSettings>(this, FLock.get(), [this](Persistent*) { InvalidateView(); }))
{
}

const ClassInfo& TQDWaterfallDisplayLevelView::StaticClassInfo()
{
    static const ClassInfo info =
        ClassBuilder<TQDWaterfallDisplayLevelView>("TQDWaterfallDisplayLevelView",
                                                   TQDDisplayLevelView::StaticClassInfo())
            .Property("Button", &TQDWaterfallDisplayLevelView::GetButton, &TQDWaterfallDisplayLevelView::SetButton)
            .Build();
    return info;
}

TQDWaterfallHighlighting::TQDWaterfallHighlighting(TQDDataDisplay* ADisplay)
    : TQDDisplayPersistent(ADisplay),
      FMarkers(Construct<TQDDisplayItemHighlighting>(ADisplay)),
      FMouseHitPoint(Construct<TQDChannelMouseHitPoint>(ADisplay))
{
}

const ClassInfo& TQDWaterfallHighlighting::StaticClassInfo()
{
    static const ClassInfo info =
        ClassBuilder<TQDWaterfallHighlighting>("TQDWaterfallHighlighting", TQDDisplayPersistent::StaticClassInfo())
            .Property("Markers", &TQDWaterfallHighlighting::GetMarkers, &TQDWaterfallHighlighting::SetMarkers)
            .Property("MouseHitPoint", &TQDWaterfallHighlighting::GetMouseHitPoint,
                      &TQDWaterfallHighlighting::SetMouseHitPoint)
            .Build();
    return info;
}

void TQDWaterfallHighlighting::SetMarkers(TQDDisplayItemHighlighting* AValue)
{
    // The settings are copied into the existing object, then the display re-evaluates its
    // highlight and repaints.
    FMarkers->Assign(AValue);
    Display()->HighlightingChanged();
}

void TQDWaterfallHighlighting::SetMouseHitPoint(TQDChannelMouseHitPoint* AValue)
{
    // Copied like Markers, with the same re-evaluation of the highlight.
    FMouseHitPoint->Assign(AValue);
    Display()->HighlightingChanged();
}

// ---- Data view mouse ----------------------------------------------------------------------------

TQDWaterfallControlDataView::TQDWaterfallControlDataView(TQDWaterfall* AWaterfall, TQDWaterfallBuffers& AStore,
                                                         TQDWaterfallViewSource ASource)
    : TQDWaterfallDataView(AWaterfall, AStore, std::move(ASource)), FWaterfall(AWaterfall)
{
}

void TQDWaterfallControlDataView::MouseDown(TMouseButton Button, TShiftState, int X, int Y, bool InRect, bool& Handled)
{
    // Only an unhandled left press inside the view starts a drag.
    if (Handled || Button != mbLeft || !InRect)
        return;
    Handled = true;
    // Clearing the moved flag makes the first following move the one that pushes zoom undo and may
    // set Hold, in DragPan.
    FViewMouseMoved = false;
    FLeftMouseDown = true;
    FLeftMouseDownPoint = {X, Y};
    FCurrentMousePoint = {X, Y};
    FWaterfall->BeginDrag();
}

void TQDWaterfallControlDataView::MouseMove(TShiftState Shift, int X, int Y, bool& Handled)
{
    // The base handling runs first; then the point is recorded for UpdateHighlight and the drag.
    TQDWaterfallDataView::MouseMove(Shift, X, Y, Handled);
    FCurrentMousePoint = {X, Y};
    if (FLeftMouseDown && FDisplay->GetNavigateMode() == TQDDisplayNavigateMode::nmPan) {
        // Panning always measures from the press point against the remembered window. The third
        // argument is true only on the first move of a drag.
        FWaterfall->DragPan(FLeftMouseDownPoint, {X, Y}, !FViewMouseMoved);
        FViewMouseMoved = true;
    }
    // Every move re-evaluates the highlight and hover value and requests a full repaint.
    FWaterfall->RecalcDataView();
    FWaterfall->InvalidateRefresh();
}

void TQDWaterfallControlDataView::MouseUp(TMouseButton Button, TShiftState, int X, int Y, bool)
{
    // A release is ignored unless it is the left button and a left press started a drag.
    if (Button != mbLeft || !FLeftMouseDown)
        return;
    FLeftMouseDown = false;
    FCurrentMousePoint = {X, Y};
    FWaterfall->EndDrag(FLeftMouseDownPoint, {X, Y}, FViewMouseMoved);
}

double TQDWaterfallControlDataView::GetValueAtScale(double AXValue, double AYValue)
{
    const auto position = [](double AValue) {
        // Non-finite values become index -1. Others are clamped to ±1e15 before rounding so the
        // int64 conversion stays defined.
        return std::isfinite(AValue) ? static_cast<int64_t>(std::nearbyint(std::clamp(AValue, -1e15, 1e15))) : -1;
    };
    // The X value becomes a row index and the Y value a bin index.
    return GetValueAtIndex(position(FWaterfall->GetXAxis()->ValueToRow(AXValue)),
                           position(FWaterfall->GetYAxis()->ValueToBin(AYValue)));
}

// ---- The control --------------------------------------------------------------------------------

TQDWaterfall::TQDWaterfall(Component* AOwner)
    : TQDDataDisplay(AOwner),
      FBuffers(std::make_unique<TQDWaterfallBuffers>()),
      FData(std::make_unique<TQDWaterfallData>(*FBuffers))
{
    // The timer interval follows RefreshInterval, and the timer runs only outside design time.
    FRefreshTimer = std::make_unique<TTimer>();
    FRefreshTimer->SetInterval(static_cast<int>(FRefreshInterval));
    FRefreshTimer->OnTimer = [this] { RefreshTimerTick(); };
    FRefreshTimer->SetEnabled(!IsDesigning());
    FMarkerGroups.reset(Construct<TQDWaterfallMarkerGroups>(this));
    FTitle.reset(Construct<TQDDisplayTitle>(this));
    FTitle->SetText("Waterfall");
    FLegend.reset(Construct<TQDWaterfallLegendView>(this, FMarkerGroups.get()));
    FXAxis.reset(Construct<TQDWaterfallXAxis>(this));
    FYAxis.reset(Construct<TQDWaterfallYAxis>(this));
    FHighlighting.reset(Construct<TQDWaterfallHighlighting>(this));
    // The buffers start with the X axis row count, 512 by default.
    FBuffers->SetSamples(FXAxis->GetSamples());
    {
        // The pin is created under the write lock; every operation it receives goes to
        // InputOperation.
        auto section = FLock->WriteLock();
        FInputPin.reset(Construct<TQDKNComboRealIntMatrixSinkPin>(
            this, FLock.get(), [this](TKNBasicPin*, PDataTypeID AType, IKNNotifyOperation* AOperation, TKNNotifyState) {
                return InputOperation(AType, AOperation);
            }));
    }
    // The data view reads geometry, windows, levels and colours through the ViewSource callbacks
    // each time it uses them.
    FDataView.reset(Construct<TQDWaterfallControlDataView>(this, *FBuffers, ViewSource()));
    FLevels.reset(Construct<TQDWaterfallDisplayLevelView>(
        this, [this] { return GetLevelMin(); }, [this] { return GetLevelMax(); },
        [this](int X, int Y) { return FDataView->GetIntValueAt(X, Y); }));
    // Views draw in list order: title, legend, level view, X axis, Y axis, data view.
    FViews.Reassign(FXAxis.get());
    FViews.Reassign(FYAxis.get());
    FViews.Reassign(FDataView.get());
    // Buffer notices reach HandleNotices as a bit set through the pump.
    FNoticePump =
        std::make_unique<TQDWaterfallNoticePump>(*FBuffers, [this](uint32_t ANotices) { HandleNotices(ANotices); });
}

void TQDWaterfall::BeforeDestruction()
{
    {
        // Disconnecting under a stop lock cuts the pin off from the buffers before the base class
        // starts its teardown.
        auto stop = FLock->StopLock();
        FInputPin->Disconnect();
    }
    TQDDataDisplay::BeforeDestruction();
}

TQDWaterfall::~TQDWaterfall()
{
    // The timer and notice pump go first so their callbacks cannot reach members being destroyed.
    // The views go under a stop lock. FData is reset before FBuffers because it was built on a
    // reference to *FBuffers, and the data view also keeps one.
    FRefreshTimer.reset();
    FNoticePump.reset();
    FInputPin.reset();
    {
        auto stop = FLock->StopLock();
        FLevels.reset();
        FDataView.reset();
        FYAxis.reset();
        FXAxis.reset();
        FHighlighting.reset();
        FLegend.reset();
        FTitle.reset();
        FMarkerGroups.reset();
    }
    FData.reset();
    FBuffers.reset();
}

const ClassInfo& TQDWaterfall::StaticClassInfo()
{
    static const ClassInfo info =
        ClassBuilder<TQDWaterfall>("TQDWaterfall", TQDDataDisplay::StaticClassInfo())
            .Property("Title", &TQDWaterfall::GetTitle, &TQDWaterfall::SetTitle)
            .Property("XAxis", &TQDWaterfall::GetXAxis, &TQDWaterfall::SetXAxis)
            .Property("YAxis", &TQDWaterfall::GetYAxis, &TQDWaterfall::SetYAxis)
            .Property("Legend", &TQDWaterfall::GetLegend, &TQDWaterfall::SetLegend)
            .Property("MarkerGroups", &TQDWaterfall::GetMarkerGroups, &TQDWaterfall::SetMarkerGroups)
            .Property("Highlighting", &TQDWaterfall::GetHighlighting, &TQDWaterfall::SetHighlighting)
            .Property("Vertical", &TQDWaterfall::GetVertical, &TQDWaterfall::SetVertical, DefaultValue(0))
            .Property("RefreshInterval", &TQDWaterfall::GetRefreshInterval, &TQDWaterfall::SetRefreshInterval,
                      DefaultValue(100))
            .Property("Levels", &TQDWaterfall::GetLevels, &TQDWaterfall::SetLevels)
            // Grouping slots for a property editor, over the display's "_ToolBar" slot; no behaviour.
            .Event("_XAxis", static_cast<TZKPropertyExpandEvent TQDWaterfall::*>(&TQDWaterfall::FPropertyExpand),
                   "TZKPropertyExpandEvent")
            .Event("_YAxis", static_cast<TZKPropertyExpandEvent TQDWaterfall::*>(&TQDWaterfall::FPropertyExpand),
                   "TZKPropertyExpandEvent")
            .Event("_Levels", static_cast<TZKPropertyExpandEvent TQDWaterfall::*>(&TQDWaterfall::FPropertyExpand),
                   "TZKPropertyExpandEvent")
            .Property("InputPin", &TQDWaterfall::GetInputPin, nullptr)
            .Build();
    return info;
}

void QDWaterfallRegisterClasses()
{
    // Registers the control class and then the marker classes from the helper.
    RegisterClass(TQDWaterfall::StaticClassInfo());
    QDWaterfallMarkersRegisterClasses();
}

TQDWaterfallViewSource TQDWaterfall::ViewSource()
{
    TQDWaterfallViewSource source;
    // Each callback captures this and reads the axes when called, so later axis changes are seen
    // without rebuilding the source.
    source.Geometry = [this] {
        return TQDWaterfallGeometry{FXAxis->GetSamples(), FVertical, FXAxis->GetReversedValue()};
    };
    source.Windows = [this] {
        return TQDWaterfallWindows{FXAxis->FirstRow(), FXAxis->LastRow(), FYAxis->FirstBin(), FYAxis->LastBin()};
    };
    source.Levels = [this] {
        // Any scale mode other than smLinear counts as logarithmic.
        return TQDWaterfallLevels{GetLevelMin(), GetLevelMax(), FLevels->GetScaleMode() != TQDScaleMode::smLinear};
    };
    source.Color = [this](double ARange, double AValue) {
        // Converts the level view's colour for a value within a range into an RGB value.
        return static_cast<uint32_t>(ColorToRGB(FLevels->ValueToColorGBR(AValue, ARange)));
    };
    // When the picture scrolls by AShift rows, the markers move with it.
    source.Scrolled = [this](int32_t AShift) { FMarkerGroups->ScrollMarkers(AShift); };
    source.LevelsScrolled = [this] { FLevels->MainViewScrolled(false); };
    return source;
}

TKNNotifyResult TQDWaterfall::InputOperation(PDataTypeID AType, IKNNotifyOperation* AOperation)
{
    // A row that meets a stopping control (teardown, Hold) is dropped.
    auto section = FLock->WriteLock();
    // The result is 0 whether the row was taken or dropped.
    if (section)
        FBuffers->ReceiveOperation(AType, AOperation);
    return TKNNotifyResult(0);
}

void TQDWaterfall::HandleNotices(uint32_t ANotices)
{
    // A row-length notice resizes the Y axis to the buffers' noticed length, with zero becoming
    // 512 in SetRowLength.
    if (ANotices & wnRowLength)
        FYAxis->SetRowLength(FBuffers->GetNoticedRowLength());
    if (ANotices & wnLevels) {
        FLevels->MainViewScrolled(true);
        // Autoscaled, the level scale and every colour follow the data's
        // extremes: the whole picture is drawn afresh.
        if (FLevels->GetLevelAxis()->GetAutoscale())
            InvalidateRefresh();
    }
    // An invalidate notice restarts the data view's fill and requests a full repaint.
    // FBuffersChanged makes the next DrawAll re-evaluate the hover value.
    if (ANotices & wnInvalidate) {
        FBuffersChanged = true;
        FDataView->ResetFill();
        InvalidateRefresh();
    }
}

double TQDWaterfall::GetLevelMin()
{
    // GetExtremes is called only under autoscale; when it reports no extremes, the axis' own
    // minimum is used.
    TQDLevelAxis* axis = FLevels->GetLevelAxis();
    double min = 0.0, max = 0.0;
    // Without rows to follow, autoscale keeps the axis' own range.
    return axis->GetAutoscale() && FBuffers->GetExtremes(min, max) ? min : axis->GetMin();
}

double TQDWaterfall::GetLevelMax()
{
    TQDLevelAxis* axis = FLevels->GetLevelAxis();
    double min = 0.0, max = 0.0;
    // Mirrors GetLevelMin: the buffers' maximum under autoscale while extremes exist, and the axis
    // maximum otherwise.
    return axis->GetAutoscale() && FBuffers->GetExtremes(min, max) ? max : axis->GetMax();
}

void TQDWaterfall::SetHighlighting(TQDWaterfallHighlighting* AValue)
{
    // The settings are copied into the existing object, then the highlight is re-evaluated and the
    // control repainted.
    FHighlighting->Assign(AValue);
    HighlightingChanged();
}

void TQDWaterfall::SetVertical(bool AValue)
{
    {
        auto stop = FLock->StopLock();
        if (AValue == FVertical)
            return;
        FVertical = AValue;
        // FNeedsRecalc makes the next DrawAll recompute the layout before drawing. It also forces
        // full repaints in the timer and in DrawPendingRows until then.
        FNeedsRecalc = true;
    }
    ImageGeometryChanged();
}

void TQDWaterfall::SetRefreshInterval(uint32_t AValue)
{
    // The new interval applies to the running timer immediately.
    auto stop = FLock->StopLock();
    FRefreshInterval = AValue;
    FRefreshTimer->SetInterval(static_cast<int>(AValue));
}

void TQDWaterfall::RefreshTimerTick()
{
    // Ticks without new rows do nothing. With new rows, a pending full repaint, a pending layout
    // or the mouse over the control asks for a full refresh. Otherwise only the data view is
    // invalidated, with FRowsPending set so painting can draw just the rows.
    if (FBuffers->GetNewRowCount() > 0) {
        ++FRefreshCount;
        FBuffersChanged = true;
        // Under the mouse the hover read-out and the toolbar may change too.
        if (FRefreshImage || FNeedsRecalc || MouseIsIn()) {
            InvalidateRefresh();
            return;
        }
        FRowsPending = true;
        InvalidateRect(FDataView->GetDrawRect());
    }
}

void TQDWaterfall::DrawPendingRows(const QRegion& APaintRegion)
{
    if (!FRowsPending)
        return;
    // The flag is consumed first. While a full image refresh is pending, the base paint redraws
    // everything anyway.
    FRowsPending = false;
    if (FRefreshImage)
        return;
    // Rows change the data view alone. Under the mouse the hover read-out and
    // the toolbar change with them, and a new layout moves every view: all of
    // the picture is shown afresh.
    const TRect d = FDataView->GetDrawRect();
    TBJBasicBitmap& cache = BkgBitmap();
    // A cache whose size differs from the control, or an empty data view, cannot take an
    // incremental draw, so a full refresh is requested.
    if (FNeedsRecalc || MouseIsIn() || d.IsEmpty() || Width() != cache.Width() || Height() != cache.Height()) {
        InvalidateRefresh();
        return;
    }
    // Another view waits to be repainted too: draw the whole picture, of
    // which this paint shows what was invalidated.
    const QRect dataRect(d.Left, d.Top, d.Width(), d.Height());
    // If the paint region reaches beyond the data view, a full refresh is posted instead of
    // drawing only the rows.
    if (!dataRect.contains(APaintRegion.boundingRect())) {
        PostRefresh();
        return;
    }
    // Rows are drawn straight into the cached bitmap, clipped to the data view. With the data rect
    // as the region, DrawAll fully redraws only the views that overlap it.
    TCanvas& canvas = cache.Canvas();
    canvas.SetClipRect(d);
    DrawAll(canvas, d, false, QRegion(dataRect));
    canvas.ResetClip();
}

void TQDWaterfall::ApplyHeld()
{
    const TQDDisplayZoom* zoom = GetZooming();
    // The buffers are held while Hold is set, or while a drag is in progress with mouse zoom on,
    // so the rows stay put under the rubber band.
    FBuffers->SetHeld(GetHold() || (FDragging && zoom->MouseZoom));
}

bool TQDWaterfall::UpdateData()
{
    // A stop wanted or held on another thread: nothing is applied now.
    auto section = FLock->WriteLock();
    if (!section)
        return false;
    ApplyHeld();
    // While held, no new rows are applied. The result still reports any rows already waiting.
    if (!FBuffers->IsHeld())
        FBuffers->UpdateData();
    return FBuffers->GetNewRowCount() > 0;
}

void TQDWaterfall::ForceRedraw()
{
    // The next draw recolours the whole picture.
    FDataView->RecolourAll();
    InvalidateRefresh();
}

void TQDWaterfall::ImageGeometryChanged()
{
    // Rows already drawn move (Reversed) or the picture is rebuilt (Vertical).
    FDataView->RecolourAll();
    InvalidateLayout();
    InvalidateRefresh();
}

void TQDWaterfall::DrawAll(TCanvas& ACanvas, const TRect&, bool APrinting, const QRegion& ARegion)
{
    // A pending layout is applied before anything is drawn, so every view's draw rect is current.
    if (FNeedsRecalc) {
        RecalcLayout();
        FNeedsRecalc = false;
    }
    ACanvas.Brush().SetColor(GetColor());
    ACanvas.Brush().SetStyle(bsSolid);
    ACanvas.Pen().SetStyle(psSolid);
    ACanvas.Pen().SetColor(clWhite);
    ACanvas.Font().SetColor(clWhite);
    // The whole plot is filled with the control colour before layers and views draw over it.
    ACanvas.FillRect(TRect{0, 0, PlotWidth(), PlotHeight()});
    DrawLayers(ACanvas);
    // A view may reset the clip (the legend does); a redraw of part of the
    // picture keeps to its region.
    const bool clipped = ACanvas.HasClip();
    // The clip present on entry is restored after each view, so a view that resets it cannot spill
    // outside a partial redraw.
    const QRegion clip = clipped ? ACanvas.ClipRegion() : QRegion();
    const auto reclip = [&] {
        if (clipped)
            ACanvas.SetClipRegion(clip);
    };
    // An empty rect never meets the region.
    const auto meets = [&](const TRect& r) {
        return !r.IsEmpty() && ARegion.intersects(QRect(r.Left, r.Top, r.Width(), r.Height()));
    };
    for (int i = 0; i < Views().Count(); ++i) {
        TQDDisplayView* view = Views().Items(i);
        if (!view->IsVisible())
            continue;
        if (meets(view->GetDrawRect()))
            view->Draw(TQDDisplayDrawPart::ddpBackground, ACanvas, FVertical, APrinting);
        else
            view->DrawEx(TQDDisplayDrawPart::ddpBackground, ACanvas, FVertical);
        reclip();
    }
    // The data view's rows are drawn only when the buffers hold at least one row and the view
    // meets the region.
    if (FBuffers->GetRowCount() > 0 && meets(FDataView->GetDrawRect()))
        FDataView->DirectDraw(ACanvas);
    if (FBuffersChanged) {
        // New rows may have moved the value under a resting mouse.
        FBuffersChanged = false;
        RecalcDataView();
    }
    if (!APrinting && FHighlighting->GetMouseHitPoint()->GetEnabled())
        DrawHitPoint(ACanvas);
    // The toolbar is drawn when visible and either designing, not auto-hidden, or under the mouse.
    if (!APrinting && GetToolBar()->GetVisible() && (IsDesigning() || !GetToolBar()->GetAutoHide() || MouseIsIn()))
        GetToolBar()->Draw(ACanvas);
    if (!APrinting && Focused())
        ACanvas.DrawFocusRect(TRect{0, 0, PlotWidth(), PlotHeight()});
}

void TQDWaterfall::DrawLayers(TCanvas& ACanvas)
{
    TZKComponentElements* elements = GetElements();
    for (int i = 0; i < elements->Count(); ++i) {
        auto* layer = dynamic_cast<TZKControlDrawLayer*>(elements->Items(i));
        if (!layer)
            continue;
        // Negative plot sizes become 0 before the unsigned conversion.
        const auto w = static_cast<uint32_t>(std::max(PlotWidth(), 0));
        const auto h = static_cast<uint32_t>(std::max(PlotHeight(), 0));
        // Each layer gets its begin, draw and end calls in that order, at scale 1.
        layer->DoBegin(ACanvas, w, h, 1.0f, 1.0f);
        layer->DoDraw(ACanvas, w, h, 1.0f, 1.0f, false);
        layer->DoEnd();
    }
}

void TQDWaterfall::PaintCached(TCanvas& ACanvas, const TRect& APaintRect, const QRegion& ARegion)
{
    // Pending rows go into the cache before the base paints from it, so this paint already shows
    // them.
    if (!FPrinting)
        DrawPendingRows(ARegion);
    TQDDataDisplay::PaintCached(ACanvas, APaintRect, ARegion);
    if (FPrinting)
        return;
    // Markers and the rubber band of a zoom drag go over the cached picture,
    // inside the data view.
    const bool clipped = ACanvas.HasClip();
    // The clip on entry is saved and then restored, or reset if there was none, after the
    // overlays.
    const QRegion clip = ACanvas.ClipRegion();
    // Markers and mouse selections are confined to the data view.
    ACanvas.IntersectClipRect(FDataView->GetDrawRect());
    if (FMarkerGroups->Count() > 0)
        DrawMarkers(ACanvas);
    for (int i = 0; i < Views().Count(); ++i) {
        TQDDisplayView* view = Views().Items(i);
        if (view->IsVisible())
            view->DrawMouseSelction(ACanvas);
    }
    if (clipped)
        ACanvas.SetClipRegion(clip);
    else
        ACanvas.ResetClip();
}

namespace {

// A pixel coordinate from a real one, rounded; far-off or undefined values
// land far outside any view.
int32_t PixelOf(double AValue)
{
    // The negated comparison also catches NaN, which lands at -10000000. Both limits keep the
    // int32 conversion defined.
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
    // At least one row is assumed, so the divisions below cannot divide by zero.
    const int32_t n = std::max(FXAxis->LastRow() - first, 1);
    const double yMin = FYAxis->ZoomedTickMin();
    double range = FYAxis->ZoomedTickMax() - yMin;
    // A zero, negative or NaN bin range is replaced by 1 to keep the division defined.
    if (!(range > 0.0))
        range = 1.0;
    const int32_t along = FVertical ? v.Height() : v.Width();
    // Half the pixel span of one row centres a marker within its row. For example, 1024 pixels
    // over 512 rows give 1.
    const auto half = static_cast<int32_t>(double(along) / n / 2);
    const bool reversed = FXAxis->GetReversedValue();
    const TColor highlight = FHighlighting->GetMarkers()->GetColor();

    TPen pen;
    // The canvas pen and brush are copied here and restored after the loop, because the line
    // drawing changes them.
    pen.Assign(&ACanvas.Pen());
    TBrush brush;
    brush.Assign(&ACanvas.Brush());
    for (int g = 0; g < FMarkerGroups->Count(); ++g) {
        TQDWaterfallMarkerGroup* group = FMarkerGroups->Items(g);
        TQDWaterfallMarkers* markers = group->GetMarkers();
        // A hidden group's markers drop their draw data so nothing from an earlier paint is
        // hit-tested.
        if (!group->IsVisible()) {
            // Not shown, not hit.
            for (int i = 0; i < markers->Count(); ++i)
                markers->Items(i)->ClearDrawData();
            continue;
        }
        TQDWaterfallMarkerGroupLine* line = group->GetLine();
        // Connecting lines are drawn only on a horizontal display.
        const bool lines = !FVertical && line->GetVisible();
        const bool highlighted = group->IsHighlighted();
        TPoint previous{0, 0};
        for (int i = 0; i < markers->Count(); ++i) {
            TQDWaterfallMarker* marker = markers->Items(i);
            const int32_t x = marker->GetPosition()->GetX();
            const double y = marker->GetPosition()->GetY();
            // Reversed rows count from the far end. For example, with first 0 and n 512, row 0
            // reversed gives d = 511, and unreversed gives 0.
            const int64_t d = reversed ? int64_t{n} - (int64_t{x} - first + 1) : int64_t{x} - first;
            const int32_t rowPixel = PixelOf(double(d) * along / n) + half;
            TPoint p;
            if (!FVertical) {
                // Bins count up from the bottom edge. For example, height 200, yMin 0, range 1000
                // and y 250 give the pixel 50 above the bottom.
                p = {v.Left + rowPixel, v.Top + v.Height() - PixelOf(v.Height() * (y - yMin) / range)};
                if (lines && i > 0) {
                    ACanvas.Pen().SetStyle(psSolid);
                    // A highlighted group first gets a width-3 line in the highlight colour, with
                    // the normal line then drawn over it.
                    if (highlighted) {
                        ACanvas.Pen().SetColor(highlight);
                        ACanvas.Pen().SetWidth(3);
                        ACanvas.MoveTo(previous.X, previous.Y);
                        ACanvas.LineTo(p.X, p.Y);
                    }
                    // The line takes the group's pen colour when set to use the points' colour,
                    // and its own colour otherwise.
                    ACanvas.Pen().SetColor(line->GetUsePointsColor() ? group->GetPenSetting()->GetColor()
                                                                     : line->GetColor());
                    ACanvas.Pen().SetWidth(line->GetWidth());
                    ACanvas.MoveTo(previous.X, previous.Y);
                    ACanvas.LineTo(p.X, p.Y);
                }
            } else {
                // On a vertical display the bin value runs across the width and rows run down.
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

void TQDWaterfall::RecalcDataView()
{
    // The previous highlight is kept so the view is invalidated only when the highlighted group or
    // marker actually changed.
    TQDWaterfallMarkerGroup* item = FHighlightedItem;
    TQDWaterfallMarker* marker = FHighlightedMarker;
    UpdateHighlight();
    if (item != FHighlightedItem || marker != FHighlightedMarker)
        FDataView->InvalidateView();
}

void TQDWaterfall::UpdateHighlight()
{
    // Both highlights are cleared first, so a mouse outside the data view leaves nothing
    // highlighted.
    FHighlightedItem = nullptr;
    FHighlightedMarker = nullptr;
    const TRect v = FDataView->GetDrawRect();
    const TPoint p = FDataView->FCurrentMousePoint;
    const bool hitPoint = FHighlighting->GetMouseHitPoint()->GetEnabled();
    bool found = false;
    if (v.Contains(p)) {
        if (hitPoint) {
            FDataView->FCurrentMouseValue = FDataView->GetIntValueAt(p.X, p.Y, found);
            // The value point is recomputed only when a value was found and the mouse has moved to
            // a new pixel.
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
                    // For example, yMin 0, range 1000, top 0, height 200 and mouse Y 50 give Y =
                    // 1000 × 150 / 200 = 750. X counts from the right edge when reversed.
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
            // Groups are scanned from last to first. Because only a strictly smaller distance
            // replaces the best, ties keep the group scanned first.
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
            // A group is highlighted only when its nearest distance is under 3.0. Its marker is
            // highlighted too only with GetHiglightFromMouse.
            if (bestGroup && best < 3.0) {
                FHighlightedItem = bestGroup;
                if (settings->GetHiglightFromMouse())
                    FHighlightedMarker = bestMarker;
            }
        }
    }
    // A change in hover state repaints only when the hit point is enabled.
    if (found != FHoverFound) {
        FHoverFound = found;
        if (hitPoint)
            InvalidateRefresh();
    }
}

void TQDWaterfall::HighlightingChanged()
{
    RecalcDataView();
    Invalidate();
}

void TQDWaterfall::ForgetHighlight(const CollectionItem* AItem)
{
    // Each stored highlight pointer equal to the item is cleared, whether the item is a group or a
    // marker.
    if (FHighlightedItem == AItem)
        FHighlightedItem = nullptr;
    if (FHighlightedMarker == AItem)
        FHighlightedMarker = nullptr;
    if (FExtHighlightMarkerGroup == AItem)
        FExtHighlightMarkerGroup = nullptr;
}

void TQDWaterfall::SetOwnerComponent(Component* AComponent)
{
    // Losing the owner disconnects the pin under a stop lock before the base class handles the
    // change.
    if (!AComponent && FInputPin) {
        auto stop = FLock->StopLock();
        FInputPin->Disconnect();
    }
    TQDDataDisplay::SetOwnerComponent(AComponent);
}

void TQDWaterfall::DrawHitPoint(TCanvas& ACanvas)
{
    TQDChannelMouseHitPoint& hit = *FHighlighting->GetMouseHitPoint();
    // Nothing is drawn unless a value is under the mouse, the hit point is enabled and the mouse
    // is in the control.
    if (!FHoverFound || !hit.GetEnabled() || !MouseIsIn())
        return;
    ACanvas.Brush().SetColor(GetColor());
    ACanvas.Brush().SetStyle(bsSolid);
    TColor color = hit.GetColor();
    // With the channel colour, the value is clamped into the level range and measured from its
    // minimum. Both the value and the bounds go through SymLog10 when logarithmic. For example,
    // linear levels 0 to 100 and value 25 give ValueToColor(25, 100).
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
    // The default format is "%X : %Y : %Z". Y is passed before X, matching the overload's
    // parameter order.
    return FormatPointLabel(FHighlightedPoint, AFormat, "%X : %Y : %Z", FDataView->FValuePoint.Y,
                            FDataView->FValuePoint.X);
}

std::string TQDWaterfall::FormatPointLabel(TPoint APoint, const std::string& AFormat, const std::string& ADefault,
                                           double AY, double AX)
{
    // The value under APoint is read again, so the Z text matches the point being labelled.
    FDataView->FCurrentMouseValue = FDataView->GetIntValueAt(APoint.X, APoint.Y);
    // 'X' and 'Y' give those axes' tick texts; any other macro gets the level text of the value
    // under the point.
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

void TQDWaterfall::ZoomAtPoint(TPoint APoint, double AFactorX, double AFactorY)
{
    TQDDisplayZoom* zoom = GetZooming();
    if (!zoom->MouseWheelEnabled)
        return;
    // The zoom mode restricts the wheel: zmXAxis keeps the Y factor at 1 and zmYAxis keeps the X
    // factor at 1.
    if (zoom->GetMode() == TQDDisplayZoomMode::zmXAxis)
        AFactorY = 1.0;
    else if (zoom->GetMode() == TQDDisplayZoomMode::zmYAxis)
        AFactorX = 1.0;
    PushZoomUndo(true);
    const TRect r = FDataView->GetDrawRect();
    // Rows run across on a horizontal display and down on a vertical one, so the offsets and
    // extents passed are swapped to match.
    const double across = APoint.X - r.Left, down = APoint.Y - r.Top;
    const double width = r.Width(), height = r.Height();
    const TQDZoomWindow x =
        QDWaterfallWheelZoom({FXAxis->ZoomedTickMin(), FXAxis->ZoomedTickMax()}, FVertical ? down : across,
                             FVertical ? height : width, AFactorX, true, false);
    FXAxis->SetZoomRange(x.Min, x.Max);
    const TQDZoomWindow y =
        QDWaterfallWheelZoom({FYAxis->ZoomedTickMin(), FYAxis->ZoomedTickMax()}, FVertical ? across : down,
                             FVertical ? width : height, AFactorY, false, true);
    FYAxis->SetZoomRange(y.Min, y.Max);
    InvalidateRefresh();
    DoZoomChanged(TQDZoomOperation::zoMouseWheel);
}

void TQDWaterfall::ZoomToRanges(TQDZoomOperation, bool AData, double AXMin, double AXMax, double AYMin, double AYMax)
{
    if (AData) {
        // Tick values onto rows (the identity while the ticks are automatic).
        const double ticks = FXAxis->TickMax() - FXAxis->TickMin();
        const double data = FXAxis->DataMax() - FXAxis->DataMin();
        if (ticks != 0.0) {
            AXMin = FXAxis->DataMin() + (AXMin - FXAxis->TickMin()) * data / ticks;
            AXMax = FXAxis->DataMin() + (AXMax - FXAxis->TickMin()) * data / ticks;
        }
    }
    FXAxis->SetZoomRange(AXMin, AXMax);
    FYAxis->SetZoomRange(AYMin, AYMax);
    InvalidateRefresh();
}

void TQDWaterfall::ResetAxisZoom()
{
    // Both axes return to their full ranges, then the control repaints.
    FXAxis->ResetZoom();
    FYAxis->ResetZoom();
    InvalidateRefresh();
}

void TQDWaterfall::ShowPropertiesDialog(int APage, int AItemIndex)
{
    QDShowWaterfallProperties(this, AItemIndex, static_cast<TQDWaterfallPropertiesStartPage>(APage));
}

void TQDWaterfall::ShowPropertiesPage(int AIndex) { ShowPropertiesDialog(wpspAxis, AIndex); }

void TQDWaterfall::DoColorChannelClick(int AIndex) { ShowPropertiesDialog(wpspLevels, AIndex); }

void TQDWaterfall::MouseLeave()
{
    TQDDataDisplay::MouseLeave();
    FHighlightedItem = nullptr;
    FHighlightedMarker = nullptr;
    FExtHighlightMarkerGroup = nullptr;
    FDataView->FCurrentMousePoint.X = -10000;
    FHoverFound = false;
}

std::unique_ptr<TQDAxisZoomList> TQDWaterfall::GetZoomState()
{
    auto state = std::make_unique<TQDAxisZoomList>();
    // Each axis is saved with its raw zoom bounds and zoomed flag, which SetZoomState restores.
    state->Add(FXAxis.get(), FXAxis->ZoomMin(), FXAxis->ZoomMax(), FXAxis->IsZoomed());
    state->Add(FYAxis.get(), FYAxis->ZoomMin(), FYAxis->ZoomMax(), FYAxis->IsZoomed());
    return state;
}

void TQDWaterfall::SetZoomState(TQDAxisZoomList& AState, bool)
{
    for (int i = 0; i < AState.Count(); ++i) {
        const TQDAxisZoomListItem& item = AState.Items(i);
        // Entries for axes other than this control's two are skipped.
        if (item.Axis != FXAxis.get() && item.Axis != FYAxis.get())
            continue;
        if (item.Zoomed)
            item.Axis->SetZoomRange(item.Min, item.Max);
        else
            item.Axis->ResetZoom();
    }
    InvalidateRefresh();
}

void TQDWaterfall::Print()
{
    const bool hold = GetHold();
    SetHold(true);
    // The destructor restores the earlier Hold even if printing throws, and swallows any exception
    // from that restore.
    struct TRestore {
        TQDWaterfall* Self;
        bool Hold;
        ~TRestore()
        {
            try {
                Self->SetHold(Hold);
            } catch (...) {
            }
        }
    } restore{this, hold};
    TQDDataDisplay::Print();
}

void TQDWaterfall::ZoomBy(double AXValue, double AYValue, bool ASaveHistory)
{
    {
        // Both axes zoom under one stop lock, Y before X, with undo pushed first when asked.
        auto stop = FLock->StopLock();
        if (ASaveHistory)
            PushZoomUndo(false);
        FYAxis->ZoomBy(AYValue);
        FXAxis->ZoomBy(AXValue);
    }
    InvalidateRefresh();
}

void TQDWaterfall::IntZoomTo(double AXMin, double AXMax, double AYMin, double AYMax, bool ASaveHistory, bool AData)
{
    {
        auto stop = FLock->StopLock();
        if (ASaveHistory)
            PushZoomUndo(false);
        // With HoldOnZoom, Hold is switched on before the new window applies.
        if (GetZooming()->HoldOnZoom)
            SetHold(true);
        // The ranges apply inside the lock; DoZoomChanged is called only after it is released.
        ZoomToRanges(TQDZoomOperation::zoZoom, AData, AXMin, AXMax, AYMin, AYMax);
    }
    DoZoomChanged(TQDZoomOperation::zoZoom);
}

void TQDWaterfall::ZoomTo(double AXMin, double AXMax, double AYMin, double AYMax, bool ASaveHistory)
{
    IntZoomTo(AXMin, AXMax, AYMin, AYMax, ASaveHistory, false);
}

void TQDWaterfall::ZoomToData(double AXMin, double AXMax, double AYMin, double AYMax, bool ASaveHistory)
{
    IntZoomTo(AXMin, AXMax, AYMin, AYMax, ASaveHistory, true);
}

void TQDWaterfall::BeginDrag()
{
    auto section = FLock->WriteLock();
    // The zoom windows are remembered so pan offsets always apply to the window at the press.
    // ApplyHeld then holds the buffers for a mouse zoom.
    FDragging = true;
    FXAxis->RememberZoomRange();
    FYAxis->RememberZoomRange();
    ApplyHeld();
}

void TQDWaterfall::DragPan(TPoint AFrom, TPoint ATo, bool AFirst)
{
    // Only the first move of a drag pushes undo and, with HoldOnPan, sets Hold.
    if (AFirst) {
        PushZoomUndo(false);
        if (GetZooming()->HoldOnPan)
            SetHold(true);
    }
    const TRect r = FDataView->GetDrawRect();
    const double across = ATo.X - AFrom.X, down = ATo.Y - AFrom.Y;
    const double rows = FVertical ? down : across;
    // Reversed rows pan the other way. Bins pan by -down on a horizontal display because they
    // count up the view.
    FXAxis->PanRememberedWindow(FXAxis->GetReversedValue() ? -rows : rows, FVertical ? r.Height() : r.Width());
    FYAxis->PanRememberedWindow(FVertical ? across : -down, FVertical ? r.Width() : r.Height());
    InvalidateRefresh();
}

void TQDWaterfall::EndDrag(TPoint AFrom, TPoint ATo, bool AMoved)
{
    {
        auto section = FLock->WriteLock();
        // The drag flag is cleared under the write lock so the later UpdateData no longer holds
        // for the drag.
        FDragging = false;
    }
    TQDDisplayZoom* zoom = GetZooming();
    if (GetNavigateMode() == TQDDisplayNavigateMode::nmZoom && zoom->MouseZoom) {
        const int dx = std::abs(ATo.X - AFrom.X), dy = std::abs(ATo.Y - AFrom.Y);
        // Moves under 5 pixels on both axes count as a click and do not zoom.
        if (dx >= 5 || dy >= 5) {
            // The dragged pixels, the last one included, as windows of the axes.
            const TRect r = FDataView->GetDrawRect();
            // For example, a drag from X 10 to 20 with r.Left 0 gives left 10 and right 21, so
            // pixel 20 is included.
            const double left = std::min(AFrom.X, ATo.X) - r.Left, right = std::max(AFrom.X, ATo.X) + 1 - r.Left;
            const double top = std::min(AFrom.Y, ATo.Y) - r.Top, bottom = std::max(AFrom.Y, ATo.Y) + 1 - r.Top;
            const double rowsFrom = FVertical ? top : left, rowsTo = FVertical ? bottom : right;
            const double rowsExtent = FVertical ? r.Height() : r.Width();
            const double binsExtent = FVertical ? r.Width() : r.Height();
            // Bins count up the view when horizontal, across it when vertical.
            const double binsFrom = FVertical ? left : binsExtent - bottom;
            const double binsTo = FVertical ? right : binsExtent - top;
            // For example, window 0 to 512, pixel 256 and extent 1024 give 128, or 384 mirrored. A
            // non-positive extent maps to the window start.
            const auto map = [](double AMin, double AMax, double APixel, double AExtent, bool AMirror) {
                const double f = AExtent > 0 ? APixel / AExtent : 0.0;
                return AMirror ? AMax - f * (AMax - AMin) : AMin + f * (AMax - AMin);
            };
            const double xMin = FXAxis->ZoomedTickMin(), xMax = FXAxis->ZoomedTickMax();
            const double yMin = FYAxis->ZoomedTickMin(), yMax = FYAxis->ZoomedTickMax();
            double x0 = xMin, x1 = xMax, y0 = yMin, y1 = yMax;
            if (zoom->GetMode() != TQDDisplayZoomMode::zmYAxis) {
                x0 = map(xMin, xMax, rowsFrom, rowsExtent, FXAxis->GetReversedValue());
                x1 = map(xMin, xMax, rowsTo, rowsExtent, FXAxis->GetReversedValue());
            }
            if (zoom->GetMode() != TQDDisplayZoomMode::zmXAxis) {
                y0 = map(yMin, yMax, binsFrom, binsExtent, false);
                y1 = map(yMin, yMax, binsTo, binsExtent, false);
            }
            // The drag window is in tick values, so ZoomToData converts the X values to rows;
            // history is saved.
            ZoomToData(x0, x1, y0, y1, true);
        }
    } else if (GetNavigateMode() == TQDDisplayNavigateMode::nmPan && AMoved) {
        DoZoomChanged(TQDZoomOperation::zoZoom);
    }
    // Rows that waited for the drag follow now, unless Hold keeps them.
    UpdateData();
    InvalidateRefresh();
}
