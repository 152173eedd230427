/*
 * Implements the test display. DrawAll paints the background, the backgrounds of the visible
 * views, the optional extra drawing and the toolbar, counting each call. The zoom overrides scale
 * the two fake axes' windows and save their states keyed by two fixed addresses. ShownDisplay
 * hands back a display that has been painted once with its counters zeroed.
 */
#include "DisplayTestSupport.h"

#include <QWidget>

namespace kv::display::test {

namespace {
// Distinct addresses that stand for the two axes in saved zoom states.
char gAxisIds[2];
}  // namespace

// Each id is the address of one static char. These pointers only serve as keys compared in
// SetZoomState and are not dereferenced here.
TQDDisplayAxis* TTestDisplay::AxisId(int i) { return reinterpret_cast<TQDDisplayAxis*>(&gAxisIds[i]); }

TTestDisplay::TTestDisplay(Component* AOwner) : TQDDataDisplay(AOwner) { DataView = Construct<TTestDataView>(this); }

TTestDisplay::~TTestDisplay() { DataView->Free(); }

void TTestDisplay::DrawAll(TCanvas& ACanvas, const TRect&, bool APrinting, const QRegion&)
{
    // The call is counted before the throw, so a failed attempt counts too.
    ++DrawAllCount;
    if (ThrowInDrawAll)
        throw Exception("drawing failed");
    if (FNeedsRecalc) {
        RecalcLayout();
        FNeedsRecalc = false;
    }
    LastDrawSize = {PlotWidth(), PlotHeight()};
    LastDrawPrinting = APrinting;
    ACanvas.Brush().SetColor(GetColor());
    ACanvas.Brush().SetStyle(bsSolid);
    ACanvas.FillRect(TRect{0, 0, PlotWidth(), PlotHeight()});
    for (int i = 0; i < Views().Count(); ++i)
        if (Views().Items(i)->IsVisible())
            Views().Items(i)->Draw(TQDDisplayDrawPart::ddpBackground, ACanvas, false, APrinting);
    if (ExtraDraw)
        ExtraDraw(ACanvas);
    // The toolbar is drawn only on screen, and with auto-hide on only while the mouse is in.
    if (!APrinting && GetToolBar()->GetVisible() && (!GetToolBar()->GetAutoHide() || MouseIsIn()))
        GetToolBar()->Draw(ACanvas);
}

void TTestDisplay::ZoomAtPoint(TPoint APoint, double AFactorX, double AFactorY)
{
    // The point and factor are recorded before the enabled check, so wheel calls are logged even
    // when the wheel zoom is off.
    WheelPoints.push_back(APoint);
    WheelFactors.push_back(AFactorX);
    if (!GetZooming()->MouseWheelEnabled)
        return;
    PushZoomUndo(true);
    // Min stays put and the window's length is scaled: Min 0, Max 100 and factor 1.1 give Max 110.
    XAxis.Max = XAxis.Min + (XAxis.Max - XAxis.Min) * AFactorX;
    YAxis.Max = YAxis.Min + (YAxis.Max - YAxis.Min) * AFactorY;
    XAxis.Zoomed = YAxis.Zoomed = true;
    DoZoomChanged(TQDZoomOperation::zoMouseWheel);
}

void TTestDisplay::ZoomBy(double AX, double AY, bool ASaveHistory)
{
    // The returned section is held until the method returns.
    auto section = FLock->StopLock();
    ZoomByFactors.push_back(AX);
    if (ASaveHistory)
        PushZoomUndo(false);
    XAxis.Max = XAxis.Min + (XAxis.Max - XAxis.Min) * AX;
    YAxis.Max = YAxis.Min + (YAxis.Max - YAxis.Min) * AY;
    XAxis.Zoomed = YAxis.Zoomed = true;
    Invalidate();
}

std::unique_ptr<TQDAxisZoomList> TTestDisplay::GetZoomState()
{
    auto state = std::make_unique<TQDAxisZoomList>();
    state->Add(AxisId(0), XAxis.Min, XAxis.Max, XAxis.Zoomed);
    state->Add(AxisId(1), YAxis.Min, YAxis.Max, YAxis.Zoomed);
    return state;
}

void TTestDisplay::SetZoomState(TQDAxisZoomList& AState, bool)
{
    for (int i = 0; i < AState.Count(); ++i) {
        const TQDAxisZoomListItem& item = AState.Items(i);
        // Any item whose key is not the X id is applied to the Y axis.
        TFakeAxis& axis = item.Axis == AxisId(0) ? XAxis : YAxis;
        axis.Min = item.Min;
        axis.Max = item.Max;
        axis.Zoomed = item.Zoomed;
    }
}

Owned<TTestDisplay> ShownDisplay(int width, int height)
{
    Owned<TTestDisplay> d(Construct<TTestDisplay>());
    d->SetBounds(0, 0, width, height);
    d->Show();
    TTestDisplay* shown = d.get();
    // Waits for the first real paint before anything is counted.
    EXPECT_TRUE(PumpUntil([shown] { return shown->DrawAllCount > 0; })) << "the display was never painted";
    // What the window system sent on showing (enter, focus) is handled; count from here.
    QCoreApplication::processEvents();
    d->Update();
    // The counters are zeroed after the settling Update, so tests count only their own paints.
    d->DrawAllCount = 0;
    d->UpdateDataCount = 0;
    return d;
}

}  // namespace kv::display::test
