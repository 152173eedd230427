/*
 * Sets up the waterfall's legend, level view and highlighting persistents with their reflected
 * properties, and turns left-button input on the data view into waterfall drags. MouseDown starts
 * a drag, MouseMove pans in pan mode and refreshes the view on every move, and MouseUp ends the
 * drag, passing whether the mouse moved.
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

// ---- Legend and level view ----------------------------------------------------------------------

TQDWaterfallLegendView::TQDWaterfallLegendView(TQDDataDisplay* ADisplay, TQDWaterfallMarkerGroups* AMarkerGroups)
    : TQDLegendView(ADisplay), FMarkerGroups(Construct<TQDLegendGroup>(this, AMarkerGroups, "Marker Groups"))
{
    // The marker group is added on construction and removed in the destructor, so the legend does
    // not keep it once this view is gone.
    AddGroup(FMarkerGroups.get());
}

TQDWaterfallLegendView::~TQDWaterfallLegendView() { RemoveGroup(FMarkerGroups.get()); }

const ClassInfo& TQDWaterfallLegendView::StaticClassInfo()
{
    // The function-local static builds the class info once, on first call, adding MarkerGroups to
    // the base legend's properties.
    static const ClassInfo info =
        ClassBuilder<TQDWaterfallLegendView>("TQDWaterfallLegendView", TQDLegendView::StaticClassInfo())
            .Property("MarkerGroups", &TQDWaterfallLegendView::GetMarkerGroups,
                      &TQDWaterfallLegendView::SetMarkerGroups)
            .Build();
    return info;
}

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
    // The owned object takes AValue's settings through Assign, then the display is told its
    // highlighting changed.
    FMarkers->Assign(AValue);
    Display()->HighlightingChanged();
}

void TQDWaterfallHighlighting::SetMouseHitPoint(TQDChannelMouseHitPoint* AValue)
{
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
    // Only a left press inside the data rect that no earlier handler took starts a drag; setting
    // Handled keeps later handlers out.
    if (Handled || Button != mbLeft || !InRect)
        return;
    Handled = true;
    // Cleared here so the first pan move is flagged as the drag's first step and MouseUp can tell
    // a click from a drag.
    FViewMouseMoved = false;
    FLeftMouseDown = true;
    FLeftMouseDownPoint = {X, Y};
    FCurrentMousePoint = {X, Y};
    FWaterfall->BeginDrag();
}

void TQDWaterfallControlDataView::MouseMove(TShiftState Shift, int X, int Y, bool& Handled)
{
    TQDWaterfallDataView::MouseMove(Shift, X, Y, Handled);
    FCurrentMousePoint = {X, Y};
    // The pan is measured from the press point each time, not step by step; the third argument is
    // true only on a drag's first move.
    if (FLeftMouseDown && FDisplay->GetNavigateMode() == TQDDisplayNavigateMode::nmPan) {
        FWaterfall->DragPan(FLeftMouseDownPoint, {X, Y}, !FViewMouseMoved);
        FViewMouseMoved = true;
    }
    // Recalculated and repainted on every move, with or without a pressed button.
    FWaterfall->RecalcDataView();
    FWaterfall->InvalidateRefresh();
}

void TQDWaterfallControlDataView::MouseUp(TMouseButton Button, TShiftState, int X, int Y, bool)
{
    // A release with no press in this view, for example one pressed elsewhere, is ignored.
    if (Button != mbLeft || !FLeftMouseDown)
        return;
    FLeftMouseDown = false;
    FCurrentMousePoint = {X, Y};
    FWaterfall->EndDrag(FLeftMouseDownPoint, {X, Y}, FViewMouseMoved);
}

double TQDWaterfallControlDataView::GetValueAtScale(double AXValue, double AYValue)
{
    const auto position = [](double AValue) {
        // Non-finite axis values become -1, a negative index. Finite ones are clamped to ±1e15 so
        // the int64_t conversion cannot overflow, then rounded to the nearest index, so 3.6 gives
        // 4.
        return std::isfinite(AValue) ? static_cast<int64_t>(std::nearbyint(std::clamp(AValue, -1e15, 1e15))) : -1;
    };
    return GetValueAtIndex(position(FWaterfall->GetXAxis()->ValueToRow(AXValue)),
                           position(FWaterfall->GetYAxis()->ValueToBin(AYValue)));
}
