/*
 * Implements the waterfall display. Rows arriving on the input pin go into the shared buffers
 * under the write lock, and a refresh timer notices new rows. The timer either invalidates the
 * data view alone, whose rows DrawPendingRows then paints straight into the cached picture, or it
 * invalidates the whole control. Buffer notices (row length, levels, invalidate) arrive through
 * the notice pump in HandleNotices. Zoom, pan and drag map pixels of the data view onto the X axis
 * (rows) and the Y axis (bins), with the two pixel directions swapped when Vertical is set.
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

// ---- The control --------------------------------------------------------------------------------

TQDWaterfall::TQDWaterfall(Component* AOwner)
    : TQDDataDisplay(AOwner),
      FBuffers(std::make_unique<TQDWaterfallBuffers>()),
      FData(std::make_unique<TQDWaterfallData>(*FBuffers))
{
    // The timer starts at the stored interval and never runs at design time.
    FRefreshTimer = std::make_unique<TTimer>();
    FRefreshTimer->SetInterval(static_cast<int>(FRefreshInterval));
    FRefreshTimer->OnTimer = [this] { RefreshTimerTick(); };
    FRefreshTimer->SetEnabled(!IsDesigning());
    // The marker groups are built before the legend, which receives them.
    FMarkerGroups.reset(Construct<TQDWaterfallMarkerGroups>(this));
    FTitle.reset(Construct<TQDDisplayTitle>(this));
    FTitle->SetText("Waterfall");
    FLegend.reset(Construct<TQDWaterfallLegendView>(this, FMarkerGroups.get()));
    FXAxis.reset(Construct<TQDWaterfallXAxis>(this));
    FYAxis.reset(Construct<TQDWaterfallYAxis>(this));
    FHighlighting.reset(Construct<TQDWaterfallHighlighting>(this));
    // The buffers take the X axis' sample count before the data view is built on them.
    FBuffers->SetSamples(FXAxis->GetSamples());
    {
        auto section = FLock->WriteLock();
        FInputPin.reset(Construct<TQDKNComboRealIntMatrixSinkPin>(
            this, FLock.get(), [this](TKNBasicPin*, PDataTypeID AType, IKNNotifyOperation* AOperation, TKNNotifyState) {
                return InputOperation(AType, AOperation);
            }));
    }
    // The data view reads geometry, windows, levels and colours through the ViewSource closures on
    // each use, so it always sees the current axis settings.
    FDataView.reset(Construct<TQDWaterfallControlDataView>(this, *FBuffers, ViewSource()));
    // The level view reads the level bounds and the value under a point lazily, through the
    // control.
    FLevels.reset(Construct<TQDWaterfallDisplayLevelView>(
        this, [this] { return GetLevelMin(); }, [this] { return GetLevelMax(); },
        [this](int X, int Y) { return FDataView->GetIntValueAt(X, Y); }));
    // Views draw in list order: title, legend, level view, X axis, Y axis, data view.
    FViews.Reassign(FXAxis.get());
    FViews.Reassign(FYAxis.get());
    FViews.Reassign(FDataView.get());
    // The notice pump comes last: HandleNotices uses the Y axis, the levels and the data view,
    // which all exist by now.
    FNoticePump =
        std::make_unique<TQDWaterfallNoticePump>(*FBuffers, [this](uint32_t ANotices) { HandleNotices(ANotices); });
}

// The pin is disconnected under the stop lock, so no input operation runs while the base class
// tears down.
void TQDWaterfall::BeforeDestruction()
{
    {
        auto stop = FLock->StopLock();
        FInputPin->Disconnect();
    }
    TQDDataDisplay::BeforeDestruction();
}

// The timer, pump and pin go first, so no tick, notice or incoming row reaches half-destroyed
// members. FData and FBuffers go last, because the views and the pump refer to the buffers and
// FData was built on them.
TQDWaterfall::~TQDWaterfall()
{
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

// The waterfall's own class is registered before the marker classes.
void QDWaterfallRegisterClasses()
{
    RegisterClass(TQDWaterfall::StaticClassInfo());
    QDWaterfallMarkersRegisterClasses();
}

TQDWaterfallViewSource TQDWaterfall::ViewSource()
{
    TQDWaterfallViewSource source;
    source.Geometry = [this] {
        return TQDWaterfallGeometry{FXAxis->GetSamples(), FVertical, FXAxis->GetReversedValue()};
    };
    source.Windows = [this] {
        return TQDWaterfallWindows{FXAxis->FirstRow(), FXAxis->LastRow(), FYAxis->FirstBin(), FYAxis->LastBin()};
    };
    source.Levels = [this] {
        // Any scale mode other than smLinear counts as logarithmic here.
        return TQDWaterfallLevels{GetLevelMin(), GetLevelMax(), FLevels->GetScaleMode() != TQDScaleMode::smLinear};
    };
    source.Color = [this](double ARange, double AValue) {
        return static_cast<uint32_t>(ColorToRGB(FLevels->ValueToColorGBR(AValue, ARange)));
    };
    source.Palette = [this](TQDLevelPalette& APalette) { return FLevels->GetPalette(APalette); };
    // Markers move by the same number of rows the picture scrolled.
    source.Scrolled = [this](int32_t AShift) { FMarkerGroups->ScrollMarkers(AShift); };
    source.LevelsScrolled = [this] { FLevels->MainViewScrolled(false); };
    return source;
}

// The answer is always 0. When the write section is refused, the operation is simply not passed to
// the buffers.
TKNNotifyResult TQDWaterfall::InputOperation(PDataTypeID AType, IKNNotifyOperation* AOperation)
{
    // A row that meets a stopping control (teardown, Hold) is dropped.
    auto section = FLock->WriteLock();
    if (section)
        FBuffers->ReceiveOperation(AType, AOperation);
    return TKNNotifyResult(0);
}

// Several notice bits can arrive at once; they are handled in the order row length, levels,
// invalidate.
void TQDWaterfall::HandleNotices(uint32_t ANotices)
{
    if (ANotices & wnRowLength)
        FYAxis->SetRowLength(FBuffers->GetNoticedRowLength());
    if (ANotices & wnLevels) {
        // A row that leaves the history with an extreme that others share
        // (spectra share their minimum, bin 0) notices the levels though
        // they stay: then nothing drawn changes, and only the level under a
        // resting pointer is read again.
        const bool changed = TakeExtremesChange();
        FLevels->MainViewScrolled(changed);
        // Autoscaled, the level scale and every colour follow the data's
        // extremes: the whole picture is drawn afresh.
        if (changed && FLevels->GetLevelAxis()->GetAutoscale())
            InvalidateRefresh();
    }
    if (ANotices & wnInvalidate) {
        FBuffersChanged = true;
        FDataView->ResetFill();
        InvalidateRefresh();
    }
}

// The first call always reports a change, since nothing has been noticed before. NaN counts as
// equal to NaN. When neither the old nor the new state holds extremes, Min and Max are not
// compared. For example, a held 0..5 followed by a held 0..5 reports no change.
bool TQDWaterfall::TakeExtremesChange()
{
    TExtremes now{};
    now.Held = FBuffers->GetExtremes(now.Min, now.Max);
    const auto same = [](double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); };
    const bool changed = !FNoticedExtremes || FNoticedExtremes->Held != now.Held ||
                         (now.Held && !(same(FNoticedExtremes->Min, now.Min) && same(FNoticedExtremes->Max, now.Max)));
    FNoticedExtremes = now;
    return changed;
}

// For example, with autoscale on and buffered extremes -3..7 the answer is -3. With no rows, or
// with autoscale off, it is the axis' own Min.
double TQDWaterfall::GetLevelMin()
{
    TQDLevelAxis* axis = FLevels->GetLevelAxis();
    double min = 0.0, max = 0.0;
    // Without rows to follow, autoscale keeps the axis' own range.
    return axis->GetAutoscale() && FBuffers->GetExtremes(min, max) ? min : axis->GetMin();
}

double TQDWaterfall::GetLevelMax()
{
    TQDLevelAxis* axis = FLevels->GetLevelAxis();
    double min = 0.0, max = 0.0;
    return axis->GetAutoscale() && FBuffers->GetExtremes(min, max) ? max : axis->GetMax();
}

// The argument's settings are copied into the owned object; the pointer is not kept.
void TQDWaterfall::SetHighlighting(TQDWaterfallHighlighting* AValue)
{
    FHighlighting->Assign(AValue);
    HighlightingChanged();
}

// An unchanged value returns before any refresh. The geometry change runs after the stop section
// is released.
void TQDWaterfall::SetVertical(bool AValue)
{
    {
        auto stop = FLock->StopLock();
        if (AValue == FVertical)
            return;
        FVertical = AValue;
        FNeedsRecalc = true;
    }
    ImageGeometryChanged();
}

// The timer takes the new interval at once, even when the value is unchanged.
void TQDWaterfall::SetRefreshInterval(uint32_t AValue)
{
    auto stop = FLock->StopLock();
    FRefreshInterval = AValue;
    FRefreshTimer->SetInterval(static_cast<int>(AValue));
}

// Nothing happens on a tick without new rows. Otherwise either the whole control is invalidated,
// or only the data view with FRowsPending set for DrawPendingRows.
void TQDWaterfall::RefreshTimerTick()
{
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

// Runs at the start of a paint. Rows are drawn into the cached picture only when the data view
// alone needs them; otherwise the work falls back to a full refresh.
void TQDWaterfall::DrawPendingRows(const QRegion& APaintRegion)
{
    if (!FRowsPending)
        return;
    // The flag is cleared first, so every fallback path below still consumes the pending rows
    // exactly once.
    FRowsPending = false;
    // A full image refresh is due anyway and will include the rows.
    if (FRefreshImage)
        return;
    // Rows change the data view alone. Under the mouse the hover read-out and
    // the toolbar change with them, and a new layout moves every view: all of
    // the picture is shown afresh.
    const TRect d = FDataView->GetDrawRect();
    TBJBasicBitmap& cache = BkgBitmap();
    // A cache whose size differs from the control no longer matches the layout, so drawing rows
    // into it would misplace them.
    if (FNeedsRecalc || MouseIsIn() || d.IsEmpty() || Width() != cache.Width() || Height() != cache.Height()) {
        InvalidateRefresh();
        return;
    }
    // Another view waits to be repainted too: draw the whole picture, of
    // which this paint shows what was invalidated.
    const QRect dataRect(d.Left, d.Top, d.Width(), d.Height());
    // The paint also covers pixels outside the data view, so a whole refresh is posted instead.
    if (!dataRect.contains(APaintRegion.boundingRect())) {
        PostRefresh();
        return;
    }
    TCanvas& canvas = cache.Canvas();
    canvas.SetClipRect(d);
    // FDrawingRows tells DrawAll that only rows are wanted. It is reset on every exit, exceptions
    // included, so a failed draw never leaves later paints stuck in rows-only mode.
    FDrawingRows = true;
    try {
        DrawAll(canvas, d, false, QRegion(dataRect));
    } catch (...) {
        FDrawingRows = false;
        throw;
    }
    FDrawingRows = false;
    canvas.ResetClip();
}

// Rows are held while Hold is on, or while a drag runs with mouse zoom, so the picture stays still
// under the rubber band.
void TQDWaterfall::ApplyHeld()
{
    const TQDDisplayZoom* zoom = GetZooming();
    FBuffers->SetHeld(GetHold() || (FDragging && zoom->MouseZoom));
}

// Answers whether new rows wait to be drawn. It answers false without touching the buffers when
// the write section is refused.
bool TQDWaterfall::UpdateData()
{
    // A stop wanted or held on another thread: nothing is applied now.
    auto section = FLock->WriteLock();
    if (!section)
        return false;
    ApplyHeld();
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

// The layout is recalculated lazily, once per pending FNeedsRecalc, before anything reads view
// rectangles.
void TQDWaterfall::DrawAll(TCanvas& ACanvas, const TRect&, bool APrinting, const QRegion& ARegion)
{
    if (FNeedsRecalc) {
        RecalcLayout();
        FNeedsRecalc = false;
    }
    const auto meets = [&](const TRect& r) {
        // An empty rectangle never meets the region.
        return !r.IsEmpty() && ARegion.intersects(QRect(r.Left, r.Top, r.Width(), r.Height()));
    };
    // For new rows alone the picture covers all that is drawn: what lies
    // under it is drawn only when the picture could not be.
    const bool rows = FBuffers->GetRowCount() > 0 && meets(FDataView->GetDrawRect());
    // Rows drawn directly cover the data view, so the background is skipped only then. If
    // DirectDraw fails during a rows-only draw, the background is drawn and DirectDraw is not
    // tried a second time.
    const bool covered = FDrawingRows && rows && FDataView->DirectDraw(ACanvas);
    if (!covered) {
        DrawBackground(ACanvas, APrinting, meets);
        if (rows && !FDrawingRows)
            FDataView->DirectDraw(ACanvas);
    }
    // FBuffersChanged is cleared before RecalcDataView, so a change that arrives during the
    // recalculation stays noticed.
    if (FBuffersChanged) {
        // New rows may have moved the value under a resting mouse.
        FBuffersChanged = false;
        RecalcDataView();
    }
    if (!APrinting && FHighlighting->GetMouseHitPoint()->GetEnabled())
        DrawHitPoint(ACanvas);
    // The toolbar shows at design time, when auto-hide is off, or while the mouse is over the
    // control.
    if (!APrinting && GetToolBar()->GetVisible() && (IsDesigning() || !GetToolBar()->GetAutoHide() || MouseIsIn()))
        GetToolBar()->Draw(ACanvas);
    if (!APrinting && Focused())
        ACanvas.DrawFocusRect(TRect{0, 0, PlotWidth(), PlotHeight()});
}

// Views that the region does not meet go through DrawEx rather than Draw. The clip is put back
// after each view, so one view resetting it cannot widen what the next one draws.
void TQDWaterfall::DrawBackground(TCanvas& ACanvas, bool APrinting, const std::function<bool(const TRect&)>& AMeets)
{
    ACanvas.Brush().SetColor(GetColor());
    ACanvas.Brush().SetStyle(bsSolid);
    ACanvas.Pen().SetStyle(psSolid);
    ACanvas.Pen().SetColor(clWhite);
    ACanvas.Font().SetColor(clWhite);
    ACanvas.FillRect(TRect{0, 0, PlotWidth(), PlotHeight()});
    DrawLayers(ACanvas);
    // A view may reset the clip (the legend does); a redraw of part of the
    // picture keeps to its region.
    const bool clipped = ACanvas.HasClip();
    const QRegion clip = clipped ? ACanvas.ClipRegion() : QRegion();
    for (int i = 0; i < Views().Count(); ++i) {
        TQDDisplayView* view = Views().Items(i);
        if (!view->IsVisible())
            continue;
        if (AMeets(view->GetDrawRect()))
            view->Draw(TQDDisplayDrawPart::ddpBackground, ACanvas, FVertical, APrinting);
        else
            view->DrawEx(TQDDisplayDrawPart::ddpBackground, ACanvas, FVertical);
        if (clipped)
            ACanvas.SetClipRegion(clip);
    }
}

void TQDWaterfall::DrawLayers(TCanvas& ACanvas)
{
    TZKComponentElements* elements = GetElements();
    for (int i = 0; i < elements->Count(); ++i) {
        auto* layer = dynamic_cast<TZKControlDrawLayer*>(elements->Items(i));
        if (!layer)
            continue;
        // A negative plot size is clamped to 0 before the unsigned cast; for example, -3 becomes 0
        // rather than wrapping round.
        const auto w = static_cast<uint32_t>(std::max(PlotWidth(), 0));
        const auto h = static_cast<uint32_t>(std::max(PlotHeight(), 0));
        layer->DoBegin(ACanvas, w, h, 1.0f, 1.0f);
        layer->DoDraw(ACanvas, w, h, 1.0f, 1.0f, false);
        layer->DoEnd();
    }
}

void TQDWaterfall::PaintCached(TCanvas& ACanvas, const TRect& APaintRect, const QRegion& ARegion)
{
    // Pending rows are drawn into the cache before the base class shows the cached picture.
    // Printing skips this step.
    if (!FPrinting)
        DrawPendingRows(ARegion);
    TQDDataDisplay::PaintCached(ACanvas, APaintRect, ARegion);
    if (FPrinting)
        return;
    // Markers and the rubber band of a zoom drag go over the cached picture,
    // inside the data view.
    const bool clipped = ACanvas.HasClip();
    // The clip is saved before it is narrowed to the data view, and afterwards it is either
    // restored or reset.
    const QRegion clip = ACanvas.ClipRegion();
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

void TQDWaterfall::SetOwnerComponent(Component* AComponent)
{
    // Losing the owner disconnects the input pin under the stop lock, so no rows arrive for a
    // detached control.
    if (!AComponent && FInputPin) {
        auto stop = FLock->StopLock();
        FInputPin->Disconnect();
    }
    TQDDataDisplay::SetOwnerComponent(AComponent);
}

void TQDWaterfall::ZoomAtPoint(TPoint APoint, double AFactorX, double AFactorY)
{
    TQDDisplayZoom* zoom = GetZooming();
    if (!zoom->MouseWheelEnabled)
        return;
    // The zoom mode fixes one factor at 1. For example, zmXAxis leaves the bins untouched.
    if (zoom->GetMode() == TQDDisplayZoomMode::zmXAxis)
        AFactorY = 1.0;
    else if (zoom->GetMode() == TQDDisplayZoomMode::zmYAxis)
        AFactorX = 1.0;
    // The undo entry is pushed before either axis changes.
    PushZoomUndo(true);
    const TRect r = FDataView->GetDrawRect();
    const double across = APoint.X - r.Left, down = APoint.Y - r.Top;
    const double width = r.Width(), height = r.Height();
    // When Vertical is set, rows run down the view, so the Y pixel offset drives the X axis and
    // the X offset drives the Y axis.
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
    // Maps tick values linearly onto the data range. For example, ticks 0..10 over data 0..100 map
    // AXMin 2 to 20. Zero-width ticks leave the values as given, and the Y values are never
    // mapped.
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

std::unique_ptr<TQDAxisZoomList> TQDWaterfall::GetZoomState()
{
    auto state = std::make_unique<TQDAxisZoomList>();
    state->Add(FXAxis.get(), FXAxis->ZoomMin(), FXAxis->ZoomMax(), FXAxis->IsZoomed());
    state->Add(FYAxis.get(), FYAxis->ZoomMin(), FYAxis->ZoomMax(), FYAxis->IsZoomed());
    return state;
}

// Entries for any other axis are skipped. An entry that is not zoomed resets its axis.
void TQDWaterfall::SetZoomState(TQDAxisZoomList& AState, bool)
{
    for (int i = 0; i < AState.Count(); ++i) {
        const TQDAxisZoomListItem& item = AState.Items(i);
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
    // Fails at once, as the other outputs do, while another thread's stop
    // section is pending: setting Hold would wait for that section.
    auto section = FLock->WriteLock();
    // A refused section makes Print throw SQDDisplayBusy instead of waiting.
    if (!section)
        throw Exception(SQDDisplayBusy);
    // The current Hold value is captured before SetHold(true).
    const TQDHoldRestorer restore(*this, GetHold());
    SetHold(true);
    TQDDataDisplay::Print();
}

void TQDWaterfall::ZoomBy(double AXValue, double AYValue, bool ASaveHistory)
{
    {
        auto stop = FLock->StopLock();
        if (ASaveHistory)
            PushZoomUndo(false);
        // Both axes change inside one stop section, so no row is applied between the two changes.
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
        // With HoldOnZoom, Hold is set before the axis ranges change.
        if (GetZooming()->HoldOnZoom)
            SetHold(true);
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

// The zoom ranges remembered here are the base that DragPan shifts. ApplyHeld runs after FDragging
// is set, so a mouse-zoom drag holds rows from its start.
void TQDWaterfall::BeginDrag()
{
    auto section = FLock->WriteLock();
    FDragging = true;
    FXAxis->RememberZoomRange();
    FYAxis->RememberZoomRange();
    ApplyHeld();
}

// The offsets are measured from the drag's start, not from the last move, and applied to the
// window remembered in BeginDrag. The undo entry and HoldOnPan apply only to the first move.
void TQDWaterfall::DragPan(TPoint AFrom, TPoint ATo, bool AFirst)
{
    if (AFirst) {
        PushZoomUndo(false);
        if (GetZooming()->HoldOnPan)
            SetHold(true);
    }
    const TRect r = FDataView->GetDrawRect();
    const double across = ATo.X - AFrom.X, down = ATo.Y - AFrom.Y;
    const double rows = FVertical ? down : across;
    // Reversed flips the row direction. Horizontally, bins count up the view, so a downward drag
    // moves the Y window by -down.
    FXAxis->PanRememberedWindow(FXAxis->GetReversedValue() ? -rows : rows, FVertical ? r.Height() : r.Width());
    FYAxis->PanRememberedWindow(FVertical ? across : -down, FVertical ? r.Width() : r.Height());
    InvalidateRefresh();
}

void TQDWaterfall::EndDrag(TPoint AFrom, TPoint ATo, bool AMoved)
{
    {
        auto section = FLock->WriteLock();
        FDragging = false;
    }
    TQDDisplayZoom* zoom = GetZooming();
    if (GetNavigateMode() == TQDDisplayNavigateMode::nmZoom && zoom->MouseZoom) {
        const int dx = std::abs(ATo.X - AFrom.X), dy = std::abs(ATo.Y - AFrom.Y);
        // Drags shorter than 5 pixels in both directions do not zoom.
        if (dx >= 5 || dy >= 5) {
            // The dragged pixels, the last one included, as windows of the axes.
            const TRect r = FDataView->GetDrawRect();
            // For example, a drag from (10,20) to (40,60) in a horizontal 200 × 100 view at the
            // origin gives rows 10..41 and bins 39..80. Over an X window 0..1000 that is 50..205.
            const double left = std::min(AFrom.X, ATo.X) - r.Left, right = std::max(AFrom.X, ATo.X) + 1 - r.Left;
            const double top = std::min(AFrom.Y, ATo.Y) - r.Top, bottom = std::max(AFrom.Y, ATo.Y) + 1 - r.Top;
            const double rowsFrom = FVertical ? top : left, rowsTo = FVertical ? bottom : right;
            const double rowsExtent = FVertical ? r.Height() : r.Width();
            const double binsExtent = FVertical ? r.Width() : r.Height();
            // Bins count up the view when horizontal, across it when vertical.
            const double binsFrom = FVertical ? left : binsExtent - bottom;
            const double binsTo = FVertical ? right : binsExtent - top;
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
            // ZoomToData then maps these tick values onto rows.
            ZoomToData(x0, x1, y0, y1, true);
        }
    } else if (GetNavigateMode() == TQDDisplayNavigateMode::nmPan && AMoved) {
        // A pan has already moved the axes during the drag; only the change notification is still
        // due.
        DoZoomChanged(TQDZoomOperation::zoZoom);
    }
    // Rows that waited for the drag follow now, unless Hold keeps them.
    UpdateData();
    InvalidateRefresh();
}
