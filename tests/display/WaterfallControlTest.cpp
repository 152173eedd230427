/*
 * Tests the waterfall display: a control fed rows of real values through its input pin, kept in a
 * history as long as the X axis' Samples and painted as a picture with rows along X, bins along Y
 * and each value coloured by the level view. The WaterfallControl fixture installs a Qt
 * main-thread dispatcher, builds a 400 × 300 control, connects a source pin and starts a 44100
 * spectrum, so the Y axis spans 0 .. 22.05 kHz; SendRows feeds rows whose values come from a
 * running counter. Rows are stored when submitted, while notices such as the row length reach the
 * axes through the dispatcher, so tests pump events before reading them. WaterfallMarkers narrows
 * the history to 16 rows for the marker tests; later tests cover refresh, hold, zoom and pan,
 * printing, threads, levels, stored settings and stored events.
 */
#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <future>
#include <limits>
#include <optional>
#include <thread>

#include "Display2TestSupport.h"
#include "DisplayTestSupport.h"
#include "display/axes/QDAxisScale.h"
#include "display/common/QDComponentCollection.h"
#include "display/waterfall/QDWaterfall.h"
#include "platform/FormDescription.h"
#include "platform/Reflection.h"
#include "platform/gui/Printer.h"
#include "platform/qt/QtMainThreadDispatcher.h"

namespace kv::display::test {
namespace {

class WaterfallControl : public ::testing::Test {
protected:
    // The dispatcher is installed before the control exists; TearDown removes it only after the
    // source and the control are gone, in the reverse order of their creation.
    void SetUp() override
    {
        dispatcher = std::make_unique<QtMainThreadDispatcher>();
        SetMainThreadDispatcher(dispatcher.get());
        waterfall.reset(Construct<TQDWaterfall>());
        waterfall->SetBounds(0, 0, 400, 300);
        // A source pin with no owner, connected straight to the control's input; the ASSERT ends
        // the test if the connection is refused.
        source.reset(Construct<TQDKNRealSourcePin>(nullptr, nullptr, nullptr));
        ASSERT_TRUE(source->Connect(waterfall->GetInputPin()));
        // A spectrum start at 44100: the Y axis then reads kHz up to 44100 / 2 = 22050 Hz, that is
        // 22.05.
        source->Notify(KNMakeOperation<TKNStartSpectrumOperation>(44100.0).get());
    }
    void TearDown() override
    {
        source.reset();
        waterfall.reset();
        SetMainThreadDispatcher(nullptr);
    }
    // Every bin of a row holds the same value, the counter modulo 20; next is shared across calls,
    // so the first 20 rows hold 0 .. 19 and the values then repeat.
    void SendRows(int ACount, int ALength = 64)
    {
        for (int i = 0; i < ACount; ++i)
            source->SubmitBuffer(*TQDRealBuffer::CreateValue(ALength, double(next++ % 20)));
    }
    // Pixels of the data view that differ from the display colour.
    int PaintedPixels()
    {
        TBitmap bitmap;
        // A full draw into a fresh bitmap, which also gives the views their rectangles:
        // GetDrawRect, here and in the tests, is read after it.
        waterfall->CopyToBitmap(bitmap);
        const TRect r = waterfall->DataView()->GetDrawRect();
        int painted = 0;
        for (int y = r.Top; y < r.Bottom; ++y)
            for (int x = r.Left; x < r.Right; ++x)
                painted += PixelAt(bitmap.Image(), x, y) != waterfall->GetColor();
        return painted;
    }

    std::unique_ptr<QtMainThreadDispatcher> dispatcher;
    Owned<TQDWaterfall> waterfall;
    Owned<TQDKNRealSourcePin> source;
    // The value of the next row sent; a test may set it to choose the values of its rows.
    int next = 0;
};

TEST_F(WaterfallControl, ViewsEndInDrawingOrderAndFormPropertiesAreRegistered)
{
    TQDDisplayViews& views = waterfall->Views();
    const int n = views.Count();
    // More views may come first; only the last six are checked, in the order they are drawn.
    ASSERT_GE(n, 6);
    const std::vector<TQDDisplayView*> expected{waterfall->GetTitle(), waterfall->GetLegend(), waterfall->GetLevels(),
                                                waterfall->GetXAxis(), waterfall->GetYAxis(),  waterfall->DataView()};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(views.Items(n - 6 + i), expected[static_cast<std::size_t>(i)]) << i;
    EXPECT_EQ(waterfall->GetTitle()->GetText(), "Waterfall");
    EXPECT_EQ(waterfall->GetRefreshInterval(), 100u);
    // The X axis' Samples and the buffers' history length agree at 512.
    EXPECT_EQ(waterfall->GetXAxis()->GetSamples(), 512);
    EXPECT_EQ(waterfall->Buffers().GetSamples(), 512);

    // Registration makes the class findable by name with a factory, and each listed entry a
    // published property.
    QDWaterfallRegisterClasses();
    const ClassInfo* info = FindClass("TQDWaterfall");
    ASSERT_NE(info, nullptr);
    EXPECT_NE(info->CreateComponent, nullptr);
    for (const char* name : {"Title", "XAxis", "YAxis", "Legend", "Levels", "Zooming", "NavigateMode", "InputPin"})
        EXPECT_NE(info->FindProperty(name), nullptr) << name;
}

TEST_F(WaterfallControl, RowsThroughTheInputPinArePaintedAndHoldStopsRepainting)
{
    // Only the ticks below may refresh: the control's own timer could fire while events are pumped.
    waterfall->SetRefreshInterval(3600000);
    // No rows yet: the data view shows only the display colour.
    EXPECT_EQ(PaintedPixels(), 0);
    SendRows(40);
    // Rows are stored synchronously by SubmitBuffer, before any event is pumped.
    EXPECT_EQ(waterfall->Buffers().GetRowCount(), 40);
    // The row length reaches the Y axis on the main thread.
    ASSERT_TRUE(PumpUntil([&] { return waterfall->GetYAxis()->GetRowLength() == 64; }));
    std::string label;
    waterfall->GetYAxis()->GetAxisLabelText(label);
    EXPECT_EQ(label, "kHz");
    EXPECT_DOUBLE_EQ(waterfall->GetYAxis()->TickMax(), 22.05);

    // The tick is called directly; with new rows waiting it repaints once.
    waterfall->RefreshTimerTick();
    EXPECT_EQ(waterfall->RefreshCount(), 1);
    const int painted = PaintedPixels();
    EXPECT_GT(painted, 0);
    waterfall->RefreshTimerTick();
    EXPECT_EQ(waterfall->RefreshCount(), 1) << "no new rows, no repaint";

    // While held, new rows wait outside the history: the count stays 40 and the picture does not
    // change.
    waterfall->SetHold(true);
    SendRows(30);
    waterfall->RefreshTimerTick();
    EXPECT_EQ(waterfall->RefreshCount(), 1) << "held rows do not repaint";
    EXPECT_EQ(waterfall->Buffers().GetRowCount(), 40);
    EXPECT_EQ(PaintedPixels(), painted);

    // Releasing Hold adds the 30 waiting rows at once, before any tick: 40 + 30 = 70.
    waterfall->SetHold(false);
    EXPECT_EQ(waterfall->Buffers().GetRowCount(), 70);
    waterfall->RefreshTimerTick();
    // The tick after the release repaints with the new rows.
    EXPECT_EQ(waterfall->RefreshCount(), 2);
    EXPECT_GT(PaintedPixels(), painted);
}

}  // namespace
}  // namespace kv::display::test

namespace kv::display::test {
namespace {

TEST_F(WaterfallControl, ZoomDragHoldsRowsAndZoomsOnlyPastFivePixels)
{
    SendRows(10);
    TQDWaterfallControlDataView& view = *waterfall->DataView();
    (void)PaintedPixels();  // lays the views out
    TRect r = view.GetDrawRect();
    // A press, rows arriving while the button is down, and a release.
    const auto drag = [&, this](TPoint from, TPoint to, int rowsDuring) {
        bool handled = false;
        view.MouseDown(mbLeft, ssLeft, from.X, from.Y, true, handled);
        ASSERT_TRUE(handled);
        SendRows(rowsDuring);
        view.MouseUp(mbLeft, 0, to.X, to.Y, true);
    };

    // Rows wait while the button is down and follow when a small drag ends.
    bool handled = false;
    // A 4 pixel drag, 10 to 14 on both axes, stays below the 5 pixel threshold.
    view.MouseDown(mbLeft, ssLeft, r.Left + 10, r.Top + 10, true, handled);
    SendRows(3);
    // Rows sent during the press wait, as under Hold.
    EXPECT_EQ(waterfall->Buffers().GetRowCount(), 10);
    view.MouseUp(mbLeft, 0, r.Left + 14, r.Top + 14, true);
    // Releasing after a small drag lets the 3 waiting rows in: 13, with no zoom and no Hold.
    EXPECT_EQ(waterfall->Buffers().GetRowCount(), 13);
    EXPECT_FALSE(waterfall->GetXAxis()->IsZoomed());
    EXPECT_FALSE(waterfall->GetYAxis()->IsZoomed());
    EXPECT_FALSE(waterfall->GetHold());

    // A real drag zooms both axes to the rectangle and holds (HoldOnZoom).
    (void)PaintedPixels();
    r = view.GetDrawRect();
    const int w = r.Width(), h = r.Height();
    // From a quarter to just short of half of the view, with 2 rows sent during the drag.
    drag({r.Left + w / 4, r.Top + h / 4}, {r.Left + w / 2 - 1, r.Top + h / 2 - 1}, 2);
    EXPECT_TRUE(waterfall->GetXAxis()->IsZoomed());
    EXPECT_TRUE(waterfall->GetYAxis()->IsZoomed());
    // The last dragged pixel counts: the window ends at its far edge.
    EXPECT_DOUBLE_EQ(waterfall->GetXMin(), 512.0 * (w / 4) / w);
    // For a width of 300: XMin = 512 × 75 / 300 = 128 and XMax = 512 × 150 / 300 = 256.
    EXPECT_DOUBLE_EQ(waterfall->GetXMax(), 512.0 * (w / 2) / w);
    EXPECT_TRUE(waterfall->GetHold());
    EXPECT_EQ(waterfall->Buffers().GetRowCount(), 13) << "Hold keeps the rows of the drag";
    EXPECT_TRUE(waterfall->CanUndoZoom());
    waterfall->SetHold(false);
    // Releasing the zoom's Hold lets the 2 rows of the drag in: 15.
    EXPECT_EQ(waterfall->Buffers().GetRowCount(), 15);
}

}  // namespace
}  // namespace kv::display::test

namespace kv::display::test {
namespace {

TEST_F(WaterfallControl, TheRefreshTimerRepaintsWhileNewRowsWait)
{
    // A short interval lets the control's own timer repaint while PumpUntil pumps events.
    waterfall->SetRefreshInterval(5);
    SendRows(3);
    ASSERT_TRUE(PumpUntil([&] { return waterfall->RefreshCount() > 0; }));
}

TEST_F(WaterfallControl, PanDragMovesTheZoomedWindowWithinTheFullRange)
{
    (void)PaintedPixels();
    waterfall->ZoomTo(100.0, 200.0, 0.0, 500.0);
    // The zoom sets Hold (HoldOnZoom), so it is released here for the pan to be seen setting it
    // again.
    waterfall->SetHold(false);
    waterfall->SetNavigateMode(TQDDisplayNavigateMode::nmPan);
    waterfall->GetZooming()->HoldOnPan = true;
    int changes = 0;
    waterfall->OnZoomChanged = [&](Persistent*, TQDZoomOperation, TQDRealRanges) { ++changes; };
    TQDWaterfallControlDataView& view = *waterfall->DataView();
    const TRect r = view.GetDrawRect();
    const TPoint press{r.Left + 10, r.Top + 10};
    bool handled = false;
    view.MouseDown(mbLeft, ssLeft, press.X, press.Y, true, handled);
    // 20 pixels right moves the 100 row window by 100 × 20 / width rows: for a width of 300, about
    // 6.67 rows earlier.
    view.MouseMove(ssLeft, press.X + 20, press.Y, handled);
    // The content follows the mouse: dragging right shows earlier rows.
    EXPECT_DOUBLE_EQ(waterfall->GetXMin(), 100.0 - 100.0 * 20 / r.Width());
    EXPECT_DOUBLE_EQ(waterfall->GetXMax() - waterfall->GetXMin(), 100.0);
    EXPECT_TRUE(waterfall->GetHold()) << "HoldOnPan";
    // A drag far past the data stops at the start of the full range, keeping the window's 100
    // rows.
    view.MouseMove(ssLeft, press.X + 5 * r.Width(), press.Y, handled);
    EXPECT_DOUBLE_EQ(waterfall->GetXMin(), 0.0);
    EXPECT_DOUBLE_EQ(waterfall->GetXMax(), 100.0);
    EXPECT_FALSE(waterfall->GetYAxis()->IsZoomed() && waterfall->GetYMin() != 0.0) << "Y was not moved";
    view.MouseUp(mbLeft, 0, press.X + 5 * r.Width(), press.Y, true);
    // A single report for the whole pan, not one per move.
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(waterfall->CanUndoZoom());
}

TEST_F(WaterfallControl, PrintKeepsHoldAndLabelsExpandTheDefault)
{
    QTemporaryDir dir;
    Printer().SetOutputPdf(dir.filePath("print.pdf").toStdString(), 300);
    for (bool hold : {false, true}) {
        waterfall->SetHold(hold);
        // Print leaves Hold as it found it, in either state.
        waterfall->Print();
        EXPECT_EQ(waterfall->GetHold(), hold);
        EXPECT_FALSE(waterfall->Printing());
    }
    waterfall->SetHold(false);

    // The four rows sent next hold 5, 6, 7 and 8.
    next = 5;
    SendRows(4);
    ASSERT_TRUE(PumpUntil([&] { return waterfall->GetYAxis()->GetRowLength() == 64; }));
    (void)PaintedPixels();
    const TRect r = waterfall->DataView()->GetDrawRect();
    // Until the history is full the rows fill the picture from its start:
    // hovering over the first column reads the oldest row.
    const TPoint inside{r.Left, r.Top + 2};
    bool handled = false;
    waterfall->DataView()->MouseMove(0, inside.X, inside.Y, handled);
    EXPECT_DOUBLE_EQ(waterfall->ToolTipZValue(), 5.0);
    // The last two arguments feed the placeholders: the first of them %Y, the second %X, which
    // shows 12.0 as 12.
    const std::string x = waterfall->FormatPointLabel(inside, "%X", "", 0.0, 12.0);
    const std::string y = waterfall->FormatPointLabel(inside, "%Y", "", 3.5, 0.0);
    const std::string z = waterfall->FormatPointLabel(inside, "%Z", "", 0.0, 0.0);
    EXPECT_EQ(x, "12");
    EXPECT_FALSE(y.empty());
    EXPECT_FALSE(z.empty());
    // An empty first format falls back to the second.
    EXPECT_EQ(waterfall->FormatPointLabel(inside, "", "%X : %Y : %Z", 3.5, 12.0), x + " : " + y + " : " + z);
    // %d inserts the second format expanded, %% gives one percent sign and a lone % at the end
    // adds nothing.
    EXPECT_EQ(waterfall->FormatPointLabel(inside, "%d!%%%", "%X", 3.5, 12.0), x + "!%");
}

// A wait of the main thread for the display's lock ends the other thread's
// stop section, so that a print that waits goes on instead of hanging.
thread_local std::promise<void>* tEndStopOnWait = nullptr;

// The lock wait hook: on the first wait of the thread that armed tEndStopOnWait it releases the
// stopper's section and disarms itself, then waits on the mutex as usual with the given timeout.
bool EndStopOnWait(TKNMutex& AMutex, std::uint32_t AMilliseconds)
{
    if (tEndStopOnWait) {
        tEndStopOnWait->set_value();
        tEndStopOnWait = nullptr;
    }
    return AMutex.Acquire(AMilliseconds);
}

TEST_F(WaterfallControl, APrintWhileAnotherThreadStopsFailsAtOnceAndKeepsHold)
{
    QTemporaryDir dir;
    const std::string pdf = dir.filePath("busy.pdf").toStdString();
    Printer().SetOutputPdf(pdf, 300);
    std::promise<void> held, done;
    std::thread stopper([&] {
        auto section = waterfall->Lock()->StopLock();
        held.set_value();
        done.get_future().wait();
    });
    held.get_future().wait();
    // The previous hook is kept to be put back once the stopper has joined.
    const TKNLockWaitFunc previous = KNSetLockWaitFunc(&EndStopOnWait);
    // Armed only on the main thread, since tEndStopOnWait is thread_local.
    tEndStopOnWait = &done;
    try {
        waterfall->Print();
        ADD_FAILURE() << "printed";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), SQDDisplayBusy);
    }
    // A cleared pointer means the print did wait on the display's lock.
    const bool waited = tEndStopOnWait == nullptr;
    EXPECT_FALSE(waited) << "the print waited for the stop section";
    // Without a wait the stopper is still in its section and is released here, so that join can
    // return.
    if (!waited)
        done.set_value();
    tEndStopOnWait = nullptr;
    stopper.join();
    KNSetLockWaitFunc(previous);
    // The failed print leaves Hold as it found it, ends no job and writes no PDF.
    EXPECT_FALSE(waterfall->GetHold());
    EXPECT_FALSE(Printer().Printing());
    EXPECT_FALSE(QFile::exists(QString::fromStdString(pdf)));
}

TEST_F(WaterfallControl, ZoomOffReportsTheFullRanges)
{
    std::vector<std::pair<TQDZoomOperation, TQDRealRanges>> reports;
    waterfall->OnZoomChanged = [&](Persistent*, TQDZoomOperation AOperation, TQDRealRanges ARanges) {
        reports.emplace_back(AOperation, ARanges);
    };
    (void)PaintedPixels();
    TQDDisplayZoom& settings = *waterfall->GetZooming();
    const TQDRealRanges full{0.0, 0.0, 512.0, 22.05};  // XMin, YMin, XMax, YMax
    const std::vector<std::function<void()>> zoomOffs{
        [&] { waterfall->ZoomOff(); },
        [&] { waterfall->GetToolBar()->FZoomOffButton->Click(*waterfall); },
    };
    for (std::size_t i = 0; i < zoomOffs.size(); ++i) {
        // The same report whether ZoomOff is called or the toolbar's button is clicked.
        SCOPED_TRACE(i == 0 ? "call" : "toolbar");
        // A zoom inside the full range before each ZoomOff.
        waterfall->ZoomTo(100.0, 110.0, 2.0, 4.0);
        reports.clear();
        zoomOffs[i]();
        // ZoomOff sends exactly one report, with the full ranges rather than the zoomed ones.
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0].first, TQDZoomOperation::zoZoomOff);
        const TQDRealRanges& r = reports[0].second;
        EXPECT_DOUBLE_EQ(r.XMin, full.XMin);
        EXPECT_DOUBLE_EQ(r.XMax, full.XMax);
        EXPECT_DOUBLE_EQ(r.YMin, full.YMin);
        EXPECT_DOUBLE_EQ(r.YMax, full.YMax);
        // The zoom settings hold the full ranges too.
        EXPECT_DOUBLE_EQ(settings.XMin(), full.XMin);
        EXPECT_DOUBLE_EQ(settings.XMax(), full.XMax);
        EXPECT_DOUBLE_EQ(settings.YMin(), full.YMin);
        EXPECT_DOUBLE_EQ(settings.YMax(), full.YMax);
    }
}

TEST_F(WaterfallControl, WheelChangesTheRowWindowByAtLeastOneRow)
{
    (void)PaintedPixels();
    waterfall->ZoomTo(100.0, 110.0, 0.0, 64.0);
    const TRect r = waterfall->DataView()->GetDrawRect();
    // A factor of 1.01 about the middle of the view.
    waterfall->ZoomAtPoint({(r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2}, 1.01, 1.0);
    // 10 rows × 0.01 would be 0.1 row: one row on each side instead.
    EXPECT_NEAR(waterfall->GetXMin(), 99.0, 0.01);
    // From 100 .. 110 to 99 .. 111: 12 rows wide.
    EXPECT_DOUBLE_EQ(waterfall->GetXMax() - waterfall->GetXMin(), 12.0);

    // Over the Y axis the window is one of its labels (kHz here, not bins):
    // about the middle, half as wide.
    waterfall->ResetAxisZoom();
    (void)PaintedPixels();
    // Five pixels left of the data view lies on the Y axis; a factor of 0.5 about the middle gives
    // about 5.51 .. 16.54.
    waterfall->GetYAxis()->ZoomAtPoint({r.Left - 5, r.Top + r.Height() / 2}, 0.5);
    EXPECT_NEAR(waterfall->GetYMin(), 22.05 / 4, 0.1);
    EXPECT_NEAR(waterfall->GetYMax(), 22.05 * 3 / 4, 0.1);

    // ZoomBy: both windows about their middles.
    waterfall->ResetAxisZoom();
    // Halving 0 .. 512 about 256 gives 128 .. 384; halving 0 .. 22.05 gives a quarter to three
    // quarters of it.
    waterfall->ZoomBy(0.5, 0.5);
    EXPECT_DOUBLE_EQ(waterfall->GetXMin(), 128.0);
    EXPECT_DOUBLE_EQ(waterfall->GetXMax(), 384.0);
    EXPECT_DOUBLE_EQ(waterfall->GetYMin(), 22.05 / 4);
    EXPECT_DOUBLE_EQ(waterfall->GetYMax(), 22.05 * 3 / 4);
}

TEST_F(WaterfallControl, RowsFromAWorkerWhileTheMainThreadPaintsHoldsZoomsAndGoes)
{
    std::atomic<int> sent{0};
    // Stopped and joined however the test ends: it sends into the fixture's source.
    std::jthread worker([&](std::stop_token stop) {
        // Row lengths cycle through 32, 33 and 34, so the row length changes while the main thread
        // draws.
        for (int i = 0; !stop.stop_requested(); ++i) {
            source->SubmitBuffer(*TQDRealBuffer::CreateValue(32 + i % 3, double(i % 50)));
            ++sent;
        }
    });
    // More than 100 rows in before the main thread starts its rounds.
    ASSERT_TRUE(PumpUntil([&] { return sent.load() > 100; }));
    for (int round = 0; round < 20; ++round) {
        // Hold is on in rounds 1, 4, 7 and so on; zoom in rounds 2, 6, 10 and so on; reset in
        // rounds 3, 7, 11 and so on.
        waterfall->SetHold(round % 3 == 1);
        if (round % 4 == 2)
            waterfall->ZoomBy(0.5, 0.5);
        if (round % 4 == 3)
            waterfall->ResetAxisZoom();
        waterfall->RefreshTimerTick();
        (void)PaintedPixels();
        QCoreApplication::processEvents();
        // The history never holds more rows than Samples, whatever arrives meanwhile.
        EXPECT_LE(waterfall->Buffers().GetRowCount(), waterfall->GetXAxis()->GetSamples());
    }
    // The control goes while rows are still arriving: they are dropped.
    waterfall.reset();
    const int before = sent.load();
    // The worker must get 100 more rows through the source after the control is gone.
    EXPECT_TRUE(PumpUntil([&] { return sent.load() > before + 100; }));
}

TEST(WaterfallSettings, FormEntriesReadBack)
{
    Owned<TQDWaterfall> source(Construct<TQDWaterfall>());
    source->SetName("QDWaterfall1");
    source->GetTitle()->SetText("Spectrum");
    // Values away from the defaults, so that reading them back shows each was stored.
    source->GetXAxis()->SetSamples(4096);
    source->GetXAxis()->GetMaxTick()->SetValue(2048.0);
    source->GetYAxis()->SetTicksMode(atmManual);
    source->GetYAxis()->SetMaxTick(250.0);
    source->GetLevels()->GetLevelAxis()->SetAutoscale(false);
    source->GetLevels()->GetButton()->SetEnabled(false);
    source->GetHighlighting()->GetMouseHitPoint()->SetColor(clYellow);
    source->GetLegend()->GetMarkerGroups()->GetCaption()->SetText("Groups");
    // WriteComponent gives the text form of the control's published settings.
    const std::string text = WriteComponent(*source);
    EXPECT_NE(text.find("MinMax = ("), std::string::npos) << text;
    EXPECT_EQ(text.find("MaxTick = 250"), std::string::npos) << "the Y ticks are stored as MinMax only";
    EXPECT_EQ(text.find("Anchors"), std::string::npos) << "[akLeft, akTop] is the default";

    Owned<TQDWaterfall> target(Construct<TQDWaterfall>());
    // Classes are registered before reading, so the control's entries can be resolved by name.
    QDWaterfallRegisterClasses();
    ReadComponent(text, *target);
    EXPECT_EQ(target->GetTitle()->GetText(), "Spectrum");
    EXPECT_EQ(target->GetXAxis()->GetSamples(), 4096);
    // Reading the X axis' Samples also resizes the buffers' history.
    EXPECT_EQ(target->Buffers().GetSamples(), 4096);
    EXPECT_DOUBLE_EQ(target->GetXAxis()->GetMaxTick()->GetValue(), 2048.0);
    EXPECT_EQ(target->GetYAxis()->GetTicksMode(), atmManual);
    // The Y ticks come back from MinMax as 0 and 250.
    EXPECT_DOUBLE_EQ(target->GetYAxis()->GetMinTick(), 0.0);
    EXPECT_DOUBLE_EQ(target->GetYAxis()->GetMaxTick(), 250.0);
    EXPECT_FALSE(target->GetLevels()->GetLevelAxis()->GetAutoscale());
    EXPECT_FALSE(target->GetLevels()->GetButton()->GetEnabled());
    EXPECT_EQ(target->GetHighlighting()->GetMouseHitPoint()->GetColor(), clYellow);
    EXPECT_EQ(target->GetLegend()->GetMarkerGroups()->GetCaption()->GetText(), "Groups");
}

}  // namespace
}  // namespace kv::display::test

// ---- Markers ------------------------------------------------------------------------------------

namespace kv::display::test {
namespace {

using kv::display::test2::TImageCanvas;

// 16 rows across the data view; the Y axis shows 0 .. 22.05 kHz.
class WaterfallMarkers : public WaterfallControl {
protected:
    // The WaterfallControl setup first, then a history of 16 rows.
    void SetUp() override
    {
        WaterfallControl::SetUp();
        waterfall->GetXAxis()->SetSamples(16);
        groups = waterfall->GetMarkerGroups();
    }
    // The window's paint onto an image of the control's size.
    QImage Paint()
    {
        // The cache is invalidated so that PaintCached draws afresh rather than reusing an earlier
        // picture.
        waterfall->InvalidateRefresh();
        TImageCanvas ic(400, 300);
        waterfall->PaintCached(ic.Canvas(), TRect{0, 0, 400, 300}, QRegion(0, 0, 400, 300));
        // A copy, taken before the canvas goes out of scope.
        return ic.Image().copy();
    }
    // Rows in, and their notices handled, so that the picture holds them all.
    void FillHistory()
    {
        // 16 rows fill the history exactly.
        SendRows(16);
        ASSERT_TRUE(PumpUntil([&] { return waterfall->GetYAxis()->GetRowLength() == 64; }));
        (void)Paint();
    }
    TQDWaterfallMarkerGroup* NewGroup(TColor AColor, TQDDisplayMarkerShape AShape = TQDDisplayMarkerShape::msSquare)
    {
        // Pen and brush share one colour; size 2 and hidden labels keep the drawing to the shape
        // alone.
        TQDWaterfallMarkerGroup* g = groups->Add();
        g->GetPenSetting()->SetColor(AColor);
        g->GetBrushSetting()->SetColor(AColor);
        g->SetShape(AShape);
        g->SetSize(2);
        g->GetLabels()->SetVisible(false);
        return g;
    }
    // X is a row index, Y a value on the Y axis' scale.
    static TQDWaterfallMarker* AddMarker(TQDWaterfallMarkerGroup* AGroup, int X, double Y)
    {
        TQDWaterfallMarker* m = AGroup->GetMarkers()->Add();
        m->GetPosition()->SetX(X);
        m->GetPosition()->SetY(Y);
        return m;
    }
    // The row of each marker in the group, in collection order.
    static std::vector<int> Rows(TQDWaterfallMarkerGroup* AGroup)
    {
        std::vector<int> rows;
        for (int i = 0; i < AGroup->GetMarkers()->Count(); ++i)
            rows.push_back(AGroup->GetMarkers()->Items(i)->GetPosition()->GetX());
        return rows;
    }

    // The control's marker groups, taken from it in SetUp.
    TQDWaterfallMarkerGroups* groups = nullptr;
};

TEST_F(WaterfallMarkers, RelativeMarkersFollowScrolledRowsAndAbsoluteOnesStay)
{
    FillHistory();
    TQDWaterfallMarkerGroup* relative = NewGroup(clRed);
    TQDWaterfallMarkerGroup* absolute = NewGroup(clBlue);
    absolute->SetMode(TQDWaterfallMarkerMode::mmAbsolute);
    // Relative markers at rows 2, 10 and 15, an absolute one at row 2.
    for (int x : {2, 10, 15})
        AddMarker(relative, x, 5.0);
    AddMarker(absolute, 2, 5.0);

    // Three new rows move each relative marker three rows down: 10 becomes 7, 15 becomes 12 and 2
    // would be -1.
    SendRows(3);
    (void)Paint();
    EXPECT_EQ(Rows(relative), (std::vector<int>{7, 12})) << "the marker at row 2 scrolled out";
    EXPECT_EQ(Rows(absolute), (std::vector<int>{2}));

    // A replaced row recolours the whole picture and scrolls nothing.
    waterfall->Buffers().SetBufferChecked(0, *TQDRealBuffer::CreateValue(64, 1.0));
    QCoreApplication::processEvents();  // its notice too
    (void)Paint();
    EXPECT_EQ(Rows(relative), (std::vector<int>{7, 12}));

    SendRows(20);  // more than the history: everything relative goes
    (void)Paint();
    EXPECT_TRUE(Rows(relative).empty());
    // Absolute markers keep their row however many rows arrive.
    EXPECT_EQ(Rows(absolute), (std::vector<int>{2}));
}

TEST_F(WaterfallMarkers, NewGroupsTakeTheLeastUsedColourOfTheList)
{
    // The list holds $FFFF00 twice: its second place never wins, so the
    // eleventh group skips to the next colour; the fifteenth starts over.
    const std::vector<TColor> expected{0xFFFFFF, 0xC0C0C0, 0x00FF00, 0xFF0000, 0x00FFFF, 0xFFFF00, 0xF0FBFF, 0x008080,
                                       0x800080, 0xFF00FF, 0x808000, 0x800000, 0x0000FF, 0xFFFFFF, 0xC0C0C0};
    // Each new group takes the list colour used least by earlier groups, for pen and brush alike.
    for (std::size_t i = 0; i < expected.size(); ++i) {
        TQDWaterfallMarkerGroup* g = groups->Add();
        EXPECT_EQ(g->GetPenSetting()->GetColor(), expected[i]) << i;
        EXPECT_EQ(g->GetBrushSetting()->GetColor(), expected[i]) << i;
    }
    // Only pens count: a group repainted in the first colour makes it used twice.
    groups->Clear();
    // The first group's pen is set to the list's second colour, so the first colour is free again.
    groups->Add()->GetPenSetting()->SetColor(0xC0C0C0);
    EXPECT_EQ(groups->Add()->GetPenSetting()->GetColor(), TColor(0xFFFFFF));
    // A brush in the third colour does not count: the two used pens leave the third colour the
    // least used.
    groups->Items(1)->GetBrushSetting()->SetColor(0x00FF00);
    EXPECT_EQ(groups->Add()->GetPenSetting()->GetColor(), TColor(0x00FF00));
}

TEST_F(WaterfallMarkers, GroupLineDefaultsAndWidthLimits)
{
    TQDWaterfallMarkerGroupLine* line = groups->Add()->GetLine();
    EXPECT_FALSE(line->GetVisible());
    EXPECT_EQ(line->GetColor(), TColor(255));
    EXPECT_EQ(line->GetWidth(), 1);
    EXPECT_TRUE(line->GetUsePointsColor());
    EXPECT_EQ(groups->Items(0)->GetMode(), TQDWaterfallMarkerMode::mmRelative);
    // Widths are kept within 1 .. 2000: 0 and -7 become 1, 5000 becomes 2000.
    for (auto [set, stored] : {std::pair{0, 1}, {5000, 2000}, {-7, 1}, {2000, 2000}, {12, 12}}) {
        line->SetWidth(set);
        EXPECT_EQ(line->GetWidth(), stored) << set;
    }
}

TEST_F(WaterfallMarkers, HitTestMeasuresShapesThenSegments)
{
    TQDWaterfallMarkerGroup* g = NewGroup(clRed, TQDDisplayMarkerShape::msCircle);
    // Marker positions do not matter here: hits use where Draw put the marker.
    TQDWaterfallMarker* a = AddMarker(g, 0, 0);
    TImageCanvas ic(100, 100);
    // Drawn at (20, 50); the circle's hit box has a half size of at least 3.
    a->Draw(ic.Canvas(), 20, 50, 0, 0);
    TQDWaterfallMarker* hit = nullptr;
    EXPECT_EQ(g->HitTest(60, 50, hit), 10000.0) << "one marker, not hit";
    EXPECT_EQ(hit, nullptr);
    // (22, 52) is inside the box: distance 0, and the marker is reported.
    EXPECT_EQ(g->HitTest(22, 52, hit), 0.0);
    EXPECT_EQ(hit, a);

    TQDWaterfallMarker* b = AddMarker(g, 0, 0);
    EXPECT_EQ(g->HitTest(60, 53, hit), 10000.0) << "a marker never drawn makes no segment";
    b->Draw(ic.Canvas(), 80, 50, 0, 0);
    // Drawn at (80, 50), the two markers make a segment along y = 50: (60, 53) is 3 pixels from it
    // and on no marker.
    EXPECT_DOUBLE_EQ(g->HitTest(60, 53, hit), 3.0);
    EXPECT_EQ(hit, nullptr);
    EXPECT_DOUBLE_EQ(g->HitTest(90, 50, hit), 10.0) << "past the end: the distance to the end point";
}

TEST_F(WaterfallMarkers, TheNearestGroupUnderThreePixelsIsHighlighted)
{
    FillHistory();
    const TRect v = waterfall->DataView()->GetDrawRect();
    TImageCanvas ic(400, 300);
    TQDWaterfallMarkerGroup* first = NewGroup(clRed);
    TQDWaterfallMarkerGroup* second = NewGroup(clBlue);
    for (TQDWaterfallMarkerGroup* group : {first, second}) {
        AddMarker(group, 0, 0);
        AddMarker(group, 0, 0);
    }
    // Each group a horizontal segment, the mouse at its middle, the given
    // distances above and below it.
    const TPoint mouse{v.Left + 60, v.Top + 40};
    const auto place = [&](TQDWaterfallMarkerGroup* AGroup, int AY) {
        // The group's two markers 50 pixels either side of the mouse, on row AY.
        AGroup->GetMarkers()->Items(0)->Draw(ic.Canvas(), mouse.X - 50, AY, 0, 0);
        AGroup->GetMarkers()->Items(1)->Draw(ic.Canvas(), mouse.X + 50, AY, 0, 0);
    };
    struct Case {
        int First, Second;
        TQDWaterfallMarkerGroup* Expected;
    };
    // The later group is tested first and keeps a tie; 3 pixels is too far.
    for (const Case& c :
         {Case{2, 1, second}, Case{1, 2, first}, Case{2, 2, second}, Case{0, 0, second}, Case{3, 4, nullptr}}) {
        place(first, mouse.Y - c.First);
        place(second, mouse.Y + c.Second);
        // The mouse point is set directly and RecalcDataView evaluates it as a hover would.
        waterfall->DataView()->FCurrentMousePoint = mouse;
        waterfall->RecalcDataView();
        EXPECT_EQ(waterfall->HighlightedItem(), c.Expected) << c.First << " " << c.Second;
        // The mouse is 50 pixels from every marker, so only a group is found.
        EXPECT_EQ(waterfall->HighlightedMarker(), nullptr);
    }
    // Now the first group's segment lies 5 above the mouse and the second's 5 below.
    const int y0 = mouse.Y - 5;
    place(first, mouse.Y - 5);
    place(second, mouse.Y + 5);

    // On a marker: the group and that marker; without HiglightFromMouse only the group.
    waterfall->DataView()->FCurrentMousePoint = {mouse.X + 50, y0 + 10};
    waterfall->RecalcDataView();
    EXPECT_EQ(waterfall->HighlightedItem(), second);
    EXPECT_EQ(waterfall->HighlightedMarker(), second->GetMarkers()->Items(1));
    EXPECT_TRUE(second->IsHighlighted());
    EXPECT_TRUE(second->GetMarkers()->Items(1)->IsHighlighted());
    EXPECT_FALSE(second->GetMarkers()->Items(0)->IsHighlighted());
    waterfall->GetHighlighting()->GetMarkers()->SetHiglightFromMouse(false);
    waterfall->RecalcDataView();
    EXPECT_EQ(waterfall->HighlightedItem(), second);
    EXPECT_EQ(waterfall->HighlightedMarker(), nullptr);

    // A group that goes is highlighted no more; leaving clears the rest.
    second->GetMarkers()->Delete(1);
    // Deleting the highlighted group clears the highlight at once, before any recalculation.
    groups->Delete(1);
    EXPECT_EQ(waterfall->HighlightedItem(), nullptr);
    // One pixel below the first group's segment and nine above the second's.
    waterfall->DataView()->FCurrentMousePoint = {mouse.X, y0 + 1};
    waterfall->RecalcDataView();
    EXPECT_EQ(waterfall->HighlightedItem(), first);
    waterfall->MouseLeave();
    EXPECT_EQ(waterfall->HighlightedItem(), nullptr);
}

TEST_F(WaterfallMarkers, TheLegendHighlightsAGroupFromOutside)
{
    TQDWaterfallMarkerGroup* g = NewGroup(clRed);
    TQDWaterfallMarker* m = AddMarker(g, 1, 1.0);
    TQDLegendGroup* legend = waterfall->GetLegend()->GetMarkerGroups();
    // Highlighting legend item 0 selects the first group from outside the data view.
    legend->SetItemHighlighted(0, true);
    EXPECT_EQ(waterfall->ExtHighlightMarkerGroup(), g);
    EXPECT_TRUE(g->IsHighlighted());
    EXPECT_TRUE(m->IsHighlighted());
    legend->SetItemHighlighted(0, false);
    EXPECT_EQ(waterfall->ExtHighlightMarkerGroup(), nullptr);

    // With HiglightFromLegend off, the legend's highlight does not reach the control.
    waterfall->GetHighlighting()->GetMarkers()->SetHiglightFromLegend(false);
    legend->SetItemHighlighted(0, true);
    EXPECT_EQ(waterfall->ExtHighlightMarkerGroup(), nullptr);
    waterfall->GetHighlighting()->GetMarkers()->SetHiglightFromLegend(true);
    legend->SetItemHighlighted(0, true);
    groups->Clear();  // no dangling highlight
    EXPECT_EQ(waterfall->ExtHighlightMarkerGroup(), nullptr);
}

TEST_F(WaterfallMarkers, MarkersAreDrawnOnTheirRowAndValueWithLinesOnlyAcross)
{
    FillHistory();
    TQDWaterfallMarkerGroup* g = NewGroup(clFuchsia);
    g->GetLine()->SetVisible(true);
    g->GetLine()->SetUsePointsColor(false);
    g->GetLine()->SetColor(clYellow);
    // A yellow line of its own colour between the two markers.
    g->GetLine()->SetWidth(1);
    const double top = waterfall->GetYAxis()->TickMax();
    AddMarker(g, 4, top / 4);
    AddMarker(g, 12, top / 4);

    for (bool vertical : {false, true}) {
        SCOPED_TRACE(vertical);
        waterfall->SetVertical(vertical);
        const QImage image = Paint();
        const TRect v = waterfall->DataView()->GetDrawRect();
        // Rows 4 and 12 of 16, at the middle of their row; a quarter of the
        // Y range up from the bottom (across from the left when vertical).
        const int along = vertical ? v.Height() : v.Width();
        const int half = along / 16 / 2;
        // For a length of 320 pixels: half = 320 / 16 / 2 = 10, so row 4 lands at 80 + 10 = 90.
        const auto rowPixel = [&](int row) { return int(std::nearbyint(row * along / 16.0)) + half; };
        // A quarter of the value extent, since the markers sit at top / 4.
        const int valuePixel = int(std::nearbyint((vertical ? v.Width() : v.Height()) * (top / 4) / top));
        std::vector<TPoint> points;
        for (int row : {4, 12})
            points.push_back(vertical ? TPoint{v.Left + valuePixel, v.Top + rowPixel(row)}
                                      : TPoint{v.Left + rowPixel(row), v.Top + v.Height() - valuePixel});
        for (const TPoint& p : points)  // just off the line, which crosses the first marker
            EXPECT_EQ(PixelAt(image, p.X + 1, p.Y - 1), clFuchsia) << p.X << "," << p.Y;
        // Halfway between the markers, on the line when it is drawn.
        const TPoint mid{(points[0].X + points[1].X) / 2, (points[0].Y + points[1].Y) / 2};
        // The mouse on a marker as shown finds it.
        waterfall->DataView()->FCurrentMousePoint = points[1];
        waterfall->RecalcDataView();
        EXPECT_EQ(waterfall->HighlightedMarker(), g->GetMarkers()->Items(1));
        if (vertical)
            EXPECT_NE(PixelAt(image, mid.X, mid.Y), clYellow) << "no line when vertical";
        else
            EXPECT_EQ(PixelAt(image, mid.X, mid.Y), clYellow);
    }

    // Highlighted: a three pixel wide line in the highlight colour under the line.
    waterfall->SetVertical(false);
    g->GetLine()->SetUsePointsColor(true);
    // SetExtHighlighted highlights the group as the legend would.
    g->SetExtHighlighted(true);
    const QImage image = Paint();
    const TRect v = waterfall->DataView()->GetDrawRect();
    // Halfway across the view, at a quarter of the height up from the bottom: on the line.
    const int x = v.Left + v.Width() / 2, y = v.Top + v.Height() - int(std::nearbyint(v.Height() * (top / 4) / top));
    EXPECT_EQ(PixelAt(image, x, y), clFuchsia) << "the line in the group's pen colour";
    // The highlight shows one pixel above and below the one pixel line.
    EXPECT_EQ(PixelAt(image, x, y - 1), clLime);
    EXPECT_EQ(PixelAt(image, x, y + 1), clLime);
}

TEST_F(WaterfallMarkers, MarkerLabelsFormatTheirOwnPoint)
{
    FillHistory();
    TQDWaterfallMarkerGroup* g = NewGroup(clRed);
    g->GetLabels()->SetVisible(true);
    // %x is the marker's row, %Y its value with one decimal, %% a percent sign.
    g->GetLabels()->SetText("row %x at %Y%%");
    AddMarker(g, 4, 5.5);
    AddMarker(g, 12, 11.0);
    TImageCanvas ic(400, 300);
    waterfall->PaintCached(ic.Canvas(), TRect{0, 0, 400, 300}, QRegion(0, 0, 400, 300));
    std::vector<std::string> texts;
    // Only texts starting with "row " are this group's labels; axis and title texts are skipped.
    for (const auto& call : ic.Canvas().TextCalls())
        if (call.Text.starts_with("row "))
            texts.push_back(call.Text);
    // In marker order: row 4 at 5.5, then row 12 at 11.0.
    EXPECT_EQ(texts, (std::vector<std::string>{"row 4 at 5.5%", "row 12 at 11.0%"}));
}

TEST_F(WaterfallMarkers, HoverFindsTheDataPointUnderTheMouse)
{
    FillHistory();
    waterfall->SetBounds(0, 0, 400, 300);
    struct Case {
        bool Vertical, Reversed;
        double X, Y;  // rows and kHz at a quarter across and a quarter down the view
    };
    const double top = waterfall->GetYAxis()->TickMax();
    // Horizontal: a quarter across is row 4 of 16, or 12 when reversed, and a quarter down is
    // three quarters of the Y range; vertical: a quarter down gives the row and a quarter across
    // the value.
    for (const Case& c : {Case{false, false, 4, top * 3 / 4}, Case{false, true, 12, top * 3 / 4},
                          Case{true, false, 4, top / 4}, Case{true, true, 12, top / 4}}) {
        SCOPED_TRACE(testing::Message() << c.Vertical << c.Reversed);
        waterfall->SetVertical(c.Vertical);
        waterfall->GetXAxis()->SetReversed(c.Reversed);
        (void)Paint();
        const TRect v = waterfall->DataView()->GetDrawRect();
        // The point is taken when the mouse moved since the last evaluation.
        waterfall->DataView()->FCurrentMousePoint = {v.Left + v.Width() / 2, v.Top + v.Height() / 2};
        waterfall->RecalcDataView();
        waterfall->DataView()->FCurrentMousePoint = {v.Left + v.Width() / 4, v.Top + v.Height() / 4};
        waterfall->RecalcDataView();
        ASSERT_TRUE(waterfall->HoverFound());
        // The highlighted point is the mouse point itself.
        EXPECT_EQ(waterfall->HighlightedPoint(), waterfall->DataView()->FCurrentMousePoint);
        const TQDRealPoint value = waterfall->DataView()->FValuePoint;
        // Within a pixel of the exact quarter.
        EXPECT_NEAR(value.X, c.X, 16.0 / (c.Vertical ? v.Height() : v.Width()));
        EXPECT_NEAR(value.Y, c.Y, top / (c.Vertical ? v.Width() : v.Height()));
        // Row r holds the value r: the value shown is that of the row there.
        EXPECT_EQ(waterfall->ToolTipZValue(), std::floor(value.X));
    }
    waterfall->DataView()->FCurrentMousePoint = {0, 0};  // outside the data view
    waterfall->RecalcDataView();
    EXPECT_FALSE(waterfall->HoverFound());
}

TEST_F(WaterfallMarkers, TheYAxisRunsWithTheBinsWhenVertical)
{
    FillHistory();
    // Where the labels of the lowest and a higher frequency go, per orientation.
    for (auto [vertical, reversed] : {std::pair{false, false}, {false, true}, {true, false}, {true, true}}) {
        SCOPED_TRACE(testing::Message() << vertical << reversed);
        waterfall->SetVertical(vertical);
        waterfall->GetYAxis()->SetReversed(reversed);
        // The layout is invalidated so that DrawAll lays out the new orientation and direction.
        waterfall->InvalidateLayout();
        TImageCanvas ic(400, 300);
        waterfall->DrawAll(ic.Canvas(), TRect{0, 0, 400, 300}, false, QRegion(0, 0, 400, 300));
        std::optional<TPoint> low, high;
        for (const auto& call : ic.Canvas().TextCalls()) {
            if (call.Text == "0.0")
                low = TPoint{call.X, call.Y};
            else if (call.Text == "20.0")
                high = TPoint{call.X, call.Y};
        }
        ASSERT_TRUE(low && high);
        // Horizontal: up the view (down when reversed); vertical: like the
        // picture's bins, left to right (right to left when reversed).
        if (vertical)
            EXPECT_EQ(low->X < high->X, !reversed);
        else
            EXPECT_EQ(low->Y > high->Y, !reversed);
    }
}

TEST_F(WaterfallMarkers, GroupsAndMarkersAreStoredAndReadBack)
{
    TQDWaterfallMarkerGroup* g = groups->Add();
    g->SetName("Peaks");
    g->SetMode(TQDWaterfallMarkerMode::mmAbsolute);
    g->SetShape(TQDDisplayMarkerShape::msDiamond);
    g->GetLine()->SetVisible(true);
    g->GetLine()->SetWidth(4);
    g->GetLabels()->SetText("%Y Hz");
    // A named first marker and an unnamed second; both are checked on reading.
    AddMarker(g, 3, 1.5)->SetName("First");
    AddMarker(g, 9, 2.25);
    TQDWaterfallMarkerGroup* plain = groups->Add();  // the default brush, left out when stored
    plain->GetBrushSetting()->SetColor(clWhite);
    plain->GetPenSetting()->SetColor(clBlack);
    waterfall->GetInputPin()->Disconnect();  // the test's source has no owner to name
    const std::string text = WriteComponent(*waterfall);

    Owned<TQDWaterfall> target(Construct<TQDWaterfall>());
    QDWaterfallRegisterClasses();
    ReadComponent(text, *target);
    TQDWaterfallMarkerGroups* read = target->GetMarkerGroups();
    ASSERT_EQ(read->Count(), 2) << text;
    TQDWaterfallMarkerGroup* r = read->Items(0);
    EXPECT_EQ(r->GetName(), "Peaks");
    EXPECT_EQ(r->GetMode(), TQDWaterfallMarkerMode::mmAbsolute);
    EXPECT_EQ(r->GetShape(), TQDDisplayMarkerShape::msDiamond);
    EXPECT_TRUE(r->GetLine()->GetVisible());
    EXPECT_EQ(r->GetLine()->GetWidth(), 4);
    EXPECT_EQ(r->GetLabels()->GetText(), "%Y Hz");
    // The group's pen keeps the list colour it got when it was added.
    EXPECT_EQ(r->GetPenSetting()->GetColor(), TColor(0xFFFFFF));
    // Stored colours and defaults, not the next colours of the list.
    EXPECT_EQ(read->Items(1)->GetPenSetting()->GetColor(), clBlack);
    EXPECT_EQ(read->Items(1)->GetBrushSetting()->GetColor(), clWhite);
    ASSERT_EQ(r->GetMarkers()->Count(), 2);
    EXPECT_EQ(r->GetMarkers()->Items(0)->GetName(), "First");
    EXPECT_EQ(r->GetMarkers()->Items(0)->GetPosition()->GetX(), 3);
    EXPECT_DOUBLE_EQ(r->GetMarkers()->Items(1)->GetPosition()->GetY(), 2.25);
    // Writing the read copy gives the same text, entry for entry.
    EXPECT_EQ(WriteComponent(*target), text);
}

TEST_F(WaterfallMarkers, ClearAllMarkersEmptiesEveryGroup)
{
    TQDWaterfallMarkerGroup* a = NewGroup(clRed);
    TQDWaterfallMarkerGroup* b = NewGroup(clBlue);
    AddMarker(a, 1, 1);
    AddMarker(b, 2, 2);
    AddMarker(b, 3, 3);
    // Markers go; the groups themselves stay.
    groups->ClearAllMarkers();
    EXPECT_EQ(a->GetMarkers()->Count(), 0);
    EXPECT_EQ(b->GetMarkers()->Count(), 0);
    EXPECT_EQ(groups->Count(), 2);
}

// A layer that records how the waterfall asks it to draw.
class TRecordingLayer : public TZKControlDrawLayer {
public:
    using TZKControlDrawLayer::TZKControlDrawLayer;
    KV_DECLARE_CLASS()
    const ClassInfo& GetOwnerListClass() const override { return TQDComponentItems::StaticClassInfo(); }
    // Records the size and scale each draw asks for, then fills a 4 × 4 fuchsia square at the
    // origin so the output shows the layer was drawn.
    void DoDraw(TCanvas& ACanvas, uint32_t AWidth, uint32_t AHeight, float AXCoeff, float AYCoeff, bool) override
    {
        Calls.push_back({AWidth, AHeight, AXCoeff, AYCoeff});
        ACanvas.Brush().SetColor(clFuchsia);
        ACanvas.FillRect(TRect{0, 0, 4, 4});
    }
    struct Call {
        uint32_t Width, Height;
        float XCoeff, YCoeff;
    };
    std::vector<Call> Calls;
};
// The class's registration: its name and its base's class info.
const ClassInfo& TRecordingLayer::StaticClassInfo()
{
    static const ClassInfo info =
        ClassBuilder<TRecordingLayer>("TRecordingLayer", TZKControlDrawLayer::StaticClassInfo()).Build();
    return info;
}

TEST_F(WaterfallControl, AttachedLayersDrawUnderTheViewsAtUnitScale)
{
    // Startup and Shutdown bracket the test; the control, and with it the layer, goes before
    // Shutdown.
    QDComponentCollectionStartup();
    {
        // The layer's owner is the control.
        TRecordingLayer* layer = Construct<TRecordingLayer>(waterfall.get());
        waterfall->GetElements()->Add(layer);
        TBitmap bitmap;
        waterfall->CopyToBitmap(bitmap);
        // A single draw at the control's size, 400 × 300, with both coefficients 1.
        ASSERT_EQ(layer->Calls.size(), 1u);
        EXPECT_EQ(layer->Calls[0].Width, 400u);
        EXPECT_EQ(layer->Calls[0].Height, 300u);
        EXPECT_EQ(layer->Calls[0].XCoeff, 1.0f);
        EXPECT_EQ(layer->Calls[0].YCoeff, 1.0f);
        // The layer's square shows at (1, 1) of the copied picture.
        EXPECT_EQ(PixelAt(bitmap.Image(), 1, 1), clFuchsia);
    }
    waterfall.reset();
    QDComponentCollectionShutdown();
}

// Destroying the display hands its attached layers over to it: they go with
// it, whoever owned them; a layer whose name the display already uses stays
// with its owner, detached.
TEST_F(WaterfallControl, AttachedLayersGoWithTheDisplay)
{
    QDComponentCollectionStartup();
    Owned<Component> owner(Construct<Component>(nullptr));
    TRecordingLayer* going = Construct<TRecordingLayer>(owner.get());
    going->SetName("Layer1");
    TRecordingLayer* staying = Construct<TRecordingLayer>(owner.get());
    staying->SetName("Clash");
    // A component of the control already holds the name Clash.
    Construct<Component>(waterfall.get())->SetName("Clash");
    waterfall->GetElements()->Add(going);
    waterfall->GetElements()->Add(staying);
    ASSERT_EQ(waterfall->GetElements()->Count(), 2);
    waterfall.reset();
    EXPECT_EQ(owner->FindComponent("Layer1"), nullptr);
    EXPECT_EQ(owner->FindComponent("Clash"), staying);
    EXPECT_EQ(staying->GetOwnerList(), nullptr);
    owner.reset();
    QDComponentCollectionShutdown();
}

TEST_F(WaterfallControl, DetachingFromItsOwnerDisconnectsTheInput)
{
    ASSERT_TRUE(waterfall->GetInputPin()->IsConnected());
    // Taking the owner away disconnects the pin from the fixture's source.
    waterfall->SetOwnerComponent(nullptr);
    EXPECT_FALSE(waterfall->GetInputPin()->IsConnected());
}

}  // namespace
}  // namespace kv::display::test
namespace kv::display::test {
namespace {

// A refresh for new rows repaints the data view alone: the cached picture must
// stay what a whole redraw gives, also when the level scale follows the rows.
TEST_F(WaterfallControl, RowRefreshLeavesTheCacheEqualToAWholeRedraw)
{
    // Away from the pointer: under it the hover read-out repaints everything.
    waterfall->SetBounds(200, 200, 400, 300);
    // Shown so that real paints run; pumped until the background bitmap has the control's width.
    waterfall->Show();
    ASSERT_TRUE(PumpUntil([&] { return waterfall->BkgBitmap().Width() == waterfall->Width(); }));
    waterfall->MouseLeave();
    QWidget* widget = waterfall->Widget();
    // PostRefresh asks for a whole redraw and repaint runs it at once; the cached picture is
    // copied so later paints cannot change the returned image.
    const auto wholeRedraw = [&] {
        waterfall->PostRefresh();
        widget->repaint();
        return waterfall->BkgBitmap().Image().copy();
    };
    struct Step {
        const char* what;
        bool autoscale;
        double value;
    };
    // Rows at fixed levels twice, then autoscaled rows that first raise the maximum and then stay
    // within it.
    const Step steps[] = {{"rows only", false, 5.0},
                          {"more rows", false, 7.0},
                          {"autoscaled, a new maximum", true, 300.0},
                          {"autoscaled, within the range", true, 100.0}};
    for (const Step& step : steps) {
        waterfall->GetLevels()->GetLevelAxis()->SetAutoscale(step.autoscale);
        // A whole redraw first, so each step starts from a cache that matches one.
        wholeRedraw();
        for (int i = 0; i < 12; ++i)
            source->SubmitBuffer(*TQDRealBuffer::CreateValue(64, step.value + i));
        // The store's notices (row length, levels) reach the main thread first.
        QCoreApplication::processEvents();
        // The tick repaints only the data view for the 12 new rows.
        waterfall->RefreshTimerTick();
        QCoreApplication::processEvents();
        const QImage refreshed = waterfall->BkgBitmap().Image().copy();
        EXPECT_TRUE(refreshed == wholeRedraw()) << step.what;
    }
}

}  // namespace
}  // namespace kv::display::test

namespace kv::display::test {
namespace {

// Autoscale follows the rows' extremes; without rows, or without
// Autoscale, the level axis' own range holds.
TEST_F(WaterfallControl, LevelRangeFollowsTheRowsOnlyWithAutoscale)
{
    TQDLevelAxis* axis = waterfall->GetLevels()->GetLevelAxis();
    axis->SetMin(-80);
    axis->SetMax(10);
    ASSERT_TRUE(axis->GetAutoscale());
    EXPECT_EQ(waterfall->GetLevelMin(), -80.0);
    EXPECT_EQ(waterfall->GetLevelMax(), 10.0);
    const double row[] = {3.0, 7.0};
    // Rows are stored, and their extremes taken, when submitted: no event is pumped before the
    // checks.
    source->SubmitBuffer(*TQDRealBuffer::CreateData(row, 2));
    EXPECT_EQ(waterfall->GetLevelMin(), 3.0);
    EXPECT_EQ(waterfall->GetLevelMax(), 7.0);
    axis->SetAutoscale(false);
    // Without Autoscale the axis' own -80 .. 10 holds again.
    EXPECT_EQ(waterfall->GetLevelMin(), -80.0);
    EXPECT_EQ(waterfall->GetLevelMax(), 10.0);
}

// A row that leaves the history with an extreme the others share leaves the
// levels as they were: nothing is repainted for it, autoscaled or not. A new
// extreme repaints.
TEST_F(WaterfallControl, LevelNoticesRepaintOnlyWhenTheExtremesChange)
{
    waterfall->SetRefreshInterval(3600000);  // no row refresh of its own
    waterfall->GetXAxis()->SetSamples(16);
    waterfall->SetBounds(200, 200, 400, 300);
    waterfall->Show();
    ASSERT_TRUE(PumpUntil([&] { return waterfall->BkgBitmap().Width() == waterfall->Width(); }));
    waterfall->MouseLeave();
    struct PaintCounter : QObject {
        int paints = 0;
        bool eventFilter(QObject*, QEvent* e) override
        {
            paints += e->type() == QEvent::Paint;
            // The filter only counts; returning false lets each paint go on.
            return false;
        }
    } counter;
    // Paint events of the shown widget are counted from here on.
    waterfall->Widget()->installEventFilter(&counter);
    const auto sendAndPump = [&](int ACount, double AValue) {
        for (int i = 0; i < ACount; ++i)
            source->SubmitBuffer(*TQDRealBuffer::CreateValue(64, AValue));
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    };
    for (bool autoscale : {false, true}) {
        SCOPED_TRACE(autoscale ? "autoscaled" : "fixed levels");
        waterfall->GetLevels()->GetLevelAxis()->SetAutoscale(autoscale);
        sendAndPump(20, 5.0);  // the history is full: every further row drops one
        counter.paints = 0;
        // Eight more rows of the same value: the extremes stay 5 and 5, so nothing is painted.
        sendAndPump(8, 5.0);
        EXPECT_EQ(counter.paints, 0);
        // A row of 9 raises the maximum from 5.
        sendAndPump(1, 9.0);
        EXPECT_GT(counter.paints, 0) << "a new maximum";
    }
}

// Rows already drawn are coloured again when they move (Reversed) or when
// the level colours change (GrayScale), not only the rows that come next.
TEST_F(WaterfallControl, ReversedAndGrayScaleRecolourTheRowsAlreadyDrawn)
{
    waterfall->GetXAxis()->SetSamples(16);
    SendRows(16);  // row i holds the value i
    (void)PaintedPixels();
    const TQDWaterfallPicture& picture = waterfall->DataView()->Picture();
    // Pixel AColumn of the picture's first line: one column per row, so column i shows row i.
    const auto bottom = [&](int AColumn) { return picture.Pixels()[AColumn]; };
    const uint32_t oldest = bottom(0), newest = bottom(15);
    // Different values must map to different colours for the swap to show.
    ASSERT_NE(oldest, newest);

    // Reversed puts the oldest row at the last column and the newest at the first.
    waterfall->GetXAxis()->SetReversed(true);
    (void)PaintedPixels();
    EXPECT_EQ(bottom(15), oldest);
    EXPECT_EQ(bottom(0), newest);

    waterfall->GetLevels()->SetGrayScale(true);
    (void)PaintedPixels();
    for (int column : {0, 7, 15}) {
        const uint32_t p = bottom(column);
        // Grey: the three low bytes are equal.
        EXPECT_EQ(p & 0xFF, (p >> 8) & 0xFF) << column;
        EXPECT_EQ(p & 0xFF, (p >> 16) & 0xFF) << column;
    }
}

// Every pixel of the picture is the level view's colour of its value after
// each change of what the mapping reads: grey, the colour list and its
// items, the level range and the scale mode; rows coloured before a change
// and rows that arrive after it alike.
TEST_F(WaterfallControl, PicturePixelsTakeTheLevelColoursAfterEveryChange)
{
    waterfall->SetRefreshInterval(3600000);
    waterfall->GetXAxis()->SetSamples(6);
    TQDWaterfallDisplayLevelView* levels = waterfall->GetLevels();
    TQDLevelAxis* axis = levels->GetLevelAxis();
    // Fixed levels 0 .. 40, so the expected colours follow the axis settings alone.
    axis->SetAutoscale(false);
    axis->SetMin(0);
    axis->SetMax(40);
    std::vector<double> row(64);
    for (int k = 0; k < 64; ++k)
        row[static_cast<size_t>(k)] = k % 2 ? k * 0.7 - 3 : k - 10;  // reals and whole numbers
    // A NaN and both infinities, to check their mapping too.
    row[5] = std::numeric_limits<double>::quiet_NaN();
    row[7] = HUGE_VAL;
    row[9] = -HUGE_VAL;
    const auto send = [&](int ACount) {
        for (int i = 0; i < ACount; ++i)
            source->SubmitBuffer(*TQDRealBuffer::CreateData(row.data(), 64));
    };
    // The expected pixel: value and bounds go through SymLog10 when the scale is not linear, NaN
    // maps to the low end, the rest is clamped to the range, and the colour is taken at the
    // value's offset from the low end. Linear 0 .. 40: bin 41 holds 41 × 0.7 - 3 = 25.7, an offset
    // of 25.7 of 40; bin 4 holds -6 and clamps to offset 0; the infinities clamp to the two ends.
    const auto expected = [&](double AValue) {
        const bool log = axis->GetScaleMode() != TQDScaleMode::smLinear;
        const auto f = [log](double v) { return log ? SymLog10(v) : v; };
        const double lo = f(axis->GetMin()), hi = f(axis->GetMax());
        // A zero range is replaced by 1, so the colour lookup never gets a zero range.
        const double range = hi == lo ? 1.0 : hi - lo;
        const double v = std::isnan(f(AValue)) ? lo : std::clamp(f(AValue), lo, hi);
        return static_cast<uint32_t>(ColorToRGB(levels->ValueToColorGBR(v - lo, range)));
    };
    struct Change {
        const char* Name;
        std::function<void()> Apply;
    };
    TQDLevelDisplayColors* colors = levels->GetColors();
    const Change changes[] = {
        {"default palette", [] {}},
        {"grey", [&] { levels->SetGrayScale(true); }},
        {"two colours",
         [&] {
             levels->SetGrayScale(false);
             colors->Add();
             colors->Add()->SetColor(clYellow);
         }},
        {"an item's colour", [&] { colors->Items(0)->SetColor(clBtnFace); }},
        {"three colours", [&] { colors->Add()->SetColor(clRed); }},
        {"level range",
         [&] {
             axis->SetMin(-5);
             axis->SetMax(25);
         }},
        {"logarithmic", [&] { axis->SetScaleMode(TQDScaleMode::smLogarithmic); }},
        {"one colour",
         [&] {
             axis->SetScaleMode(TQDScaleMode::smLinear);
             colors->Delete(2);
             colors->Delete(1);
             colors->Items(0)->SetColor(0x3264C8);
         }},
    };
    // Six rows fill the history of 6 before the first change.
    send(6);
    for (const Change& change : changes) {
        SCOPED_TRACE(change.Name);
        change.Apply();
        (void)PaintedPixels();  // recolours the rows already drawn
        send(1);                // then one that arrives after the change
        (void)PaintedPixels();
        const TQDWaterfallPicture& picture = waterfall->DataView()->Picture();
        // 64 bins: one picture line per bin.
        ASSERT_EQ(picture.Height(), 64);
        for (int32_t k = 0; k < 64; ++k)
            for (int32_t column = 0; column < picture.Width(); ++column)
                ASSERT_EQ(picture.Pixels()[k * picture.Stride() + column], expected(row[static_cast<size_t>(k)]))
                    << "bin " << k << " column " << column;
    }
}

// The value at label values: a row position on X, a frequency on Y; the
// value at a point relative to the view.
TEST_F(WaterfallControl, ValuesAtLabelValuesAndAtViewPoints)
{
    // Row r holds r × 100 + k in bin k, so a value names its row and bin.
    for (int r = 0; r < 4; ++r) {
        std::vector<double> v(64);
        for (int k = 0; k < 64; ++k)
            v[static_cast<size_t>(k)] = r * 100 + k;
        source->SubmitBuffer(*TQDRealBuffer::CreateData(v.data(), 64));
    }
    ASSERT_TRUE(PumpUntil([&] { return waterfall->GetYAxis()->GetRowLength() == 64; }));
    (void)PaintedPixels();
    TQDLevelAxis* levels = waterfall->GetLevels()->GetLevelAxis();
    levels->SetAutoscale(false);
    // Level minimum -80, which the case past the stored rows returns.
    levels->SetMin(-80);
    TQDWaterfallControlDataView& view = *waterfall->DataView();
    const double bin = 22.05 / 64;  // kHz
    struct Case {
        double X, Y, Expected;
    };
    // Row 2, bin 10 gives 210; row 1.4 and bin 10.4 round down to row 1, bin 10: 110; row 100 lies
    // within the 512 row history but holds no row yet and gives the level minimum; row -1, row 600
    // and bin 64 lie outside and give kQDWaterfallNoValue.
    for (const Case& c :
         {Case{2, 10 * bin, 210.0}, Case{1.4, 10.4 * bin, 110.0}, Case{100, 5 * bin, -80.0},
          Case{-1, 0, kQDWaterfallNoValue}, Case{600, 0, kQDWaterfallNoValue}, Case{0, 64 * bin, kQDWaterfallNoValue}})
        EXPECT_EQ(view.GetValueAtScale(c.X, c.Y), c.Expected) << c.X << " " << c.Y;
    const TRect r = view.GetDrawRect();
    EXPECT_EQ(view.GetValueAt(0, r.Height() - 1), 0.0);  // row 0, bin 0 at the bottom left
}

// The hover point is outlined in its own colour, or in the level colour of
// the value under it (through the logarithm on a logarithmic scale).
TEST_F(WaterfallControl, TheHitPointTakesTheLevelColourOfItsValue)
{
    waterfall->GetXAxis()->SetSamples(4);
    SendRows(4);  // row i holds the value i: levels 0 .. 3
    ASSERT_TRUE(PumpUntil([&] { return waterfall->GetYAxis()->GetRowLength() == 64; }));
    (void)PaintedPixels();
    TQDChannelMouseHitPoint* hit = waterfall->GetHighlighting()->GetMouseHitPoint();
    // The label is hidden so that only the outline is drawn.
    hit->GetPointLabel()->SetVisible(false);
    hit->SetColor(clFuchsia);
    waterfall->MouseEnter();
    const TRect r = waterfall->DataView()->GetDrawRect();
    bool handled = false;
    // 3/8 across four rows lies in the second quarter: row 1.
    waterfall->DataView()->MouseMove(0, r.Left + r.Width() * 3 / 8, r.Top + 2, handled);  // row 1
    ASSERT_TRUE(waterfall->HoverFound());
    ASSERT_EQ(waterfall->ToolTipZValue(), 1.0);
    const TPoint p = waterfall->HighlightedPoint();
    TQDWaterfallDisplayLevelView* levels = waterfall->GetLevels();
    // The linear and logarithmic colours must differ for the cases to tell them apart.
    ASSERT_NE(levels->ValueToColor(1.0, 3.0), levels->ValueToColor(std::log10(2.0), std::log10(4.0)));
    struct Case {
        bool UseValueColour;
        TQDScaleMode Mode;
        TColor Expected;
    };
    // Logarithmic: value 1 of 0 .. 3 is looked up as log10(2) of log10(4).
    for (const Case& c :
         {Case{false, TQDScaleMode::smLinear, clFuchsia},
          Case{true, TQDScaleMode::smLinear, levels->ValueToColor(1.0, 3.0)},
          Case{true, TQDScaleMode::smLogarithmic, levels->ValueToColor(std::log10(2.0), std::log10(4.0))}}) {
        hit->SetUseChannelColor(c.UseValueColour);
        levels->GetLevelAxis()->SetScaleMode(c.Mode);
        kv::display::test2::TImageCanvas ic(400, 300);
        waterfall->DrawHitPoint(ic.Canvas());
        // Two pixels left of the point lies on its outline.
        EXPECT_EQ(PixelAt(ic.Image(), p.X - 2, p.Y), c.Expected) << c.UseValueColour << " " << int(c.Mode);
    }
}

// The Y axis' label and range follow the stream that arrived (a spectrum's
// rate, or bins) or its manual ticks; the X labels follow MaxTick only
// without its AutoScale.
TEST_F(WaterfallControl, AxesRangesFollowTheStreamAndTheTicks)
{
    struct Case {
        double Rate;  // 0: a start without a spectrum
        TQDDisplayAxisTicksMode Mode;
        const char* Label;
        double Max;
    };
    TQDWaterfallYAxis* y = waterfall->GetYAxis();
    // A rate of 500 gives Hz up to 250 and 2e6 gives 1.0 in the unit spelled Mhz; without a
    // spectrum the automatic axis counts bins up to the row length, 64.
    for (const Case& c :
         {Case{500.0, atmAuto, "Hz", 250.0}, Case{2e6, atmAuto, "Mhz", 1.0}, Case{0.0, atmAuto, "Samples", 64.0},
          Case{44100.0, atmManual, "Samples", 500.0}, Case{0.0, atmFrequency, "kHz", 5.0}}) {
        SCOPED_TRACE(c.Label);
        y->SetTicksMode(c.Mode);
        // A new start notice, with a rate or without one, before each case's row.
        if (c.Rate > 0)
            source->Notify(KNMakeOperation<TKNStartSpectrumOperation>(c.Rate).get());
        else
            source->Notify(KNMakeOperation<TKNStartOperation>().get());
        SendRows(1, 64);
        ASSERT_TRUE(PumpUntil([&] { return y->GetRowLength() == 64; }));
        std::string label;
        y->GetAxisLabelText(label);
        EXPECT_EQ(label, c.Label);
        EXPECT_DOUBLE_EQ(y->TickMin(), 0.0);
        EXPECT_DOUBLE_EQ(y->TickMax(), c.Max);
        // A row length of 0 falls back to 512.
        y->SetRowLength(0);
        EXPECT_EQ(y->GetRowLength(), 512);
    }

    TQDWaterfallXAxis* x = waterfall->GetXAxis();
    x->GetMaxTick()->SetValue(2048.0);
    // MaxTick's value is ignored while its AutoScale is on: the labels end at Samples, 512.
    EXPECT_DOUBLE_EQ(x->TickMax(), 512.0);
    x->GetMaxTick()->SetAutoScale(false);
    EXPECT_DOUBLE_EQ(x->TickMax(), 2048.0);

    // Zoomed in to a few rows, the labels still step by whole rows.
    x->GetMaxTick()->SetAutoScale(true);
    waterfall->ZoomTo(10.0, 13.0, 0.0, 5.0);
    (void)PaintedPixels();
    const double step = x->GetStep();
    EXPECT_GE(step, 1.0);
    EXPECT_EQ(step, std::nearbyint(step));
}

}  // namespace
}  // namespace kv::display::test

namespace kv::display::test {
namespace {

// The Y axis writes "kHz" upright where it lies along the bottom (a vertical
// waterfall) and rotated where it runs up the side; its tracking mark
// follows the mouse over the data view, across the axis at the mouse.
TEST_F(WaterfallControl, TheYAxisLabelAndMarkFollowItsSideAndTheMouse)
{
    SendRows(4);
    ASSERT_TRUE(PumpUntil([&] { return waterfall->GetYAxis()->GetRowLength() == 64; }));
    TQDWaterfallYAxis* y = waterfall->GetYAxis();
    TPoint cursor;
    // The cursor source reports the test's cursor, in screen coordinates.
    SetCursorPosSource([&](TPoint& p) {
        p = waterfall->ClientToScreen(cursor);
        return true;
    });
    waterfall->MouseEnter();
    for (bool vertical : {false, true}) {
        SCOPED_TRACE(vertical);
        waterfall->SetVertical(vertical);
        (void)PaintedPixels();  // lays the views out
        const TRect axis = y->GetDrawRect();
        const TRect dv = waterfall->DataView()->GetDrawRect();
        // A third into the data view, one pixel further.
        cursor = {dv.Left + dv.Width() / 3 + 1, dv.Top + dv.Height() / 3 + 1};
        kv::display::test2::TImageCanvas ic(400, 300);
        // Only the features part is drawn, onto a fresh canvas.
        y->Draw(TQDDisplayDrawPart::ddpFeatures, ic.Canvas(), vertical, false);

        bool found = false;
        for (const auto& c : ic.Canvas().TextCalls()) {
            if (c.Text != "kHz")
                continue;
            found = true;
            // Orientation 0 is upright and 900 rotated.
            EXPECT_EQ(c.Orientation, vertical ? 0 : 900);
            if (vertical) {  // the whole word inside the axis, clear of its sides
                EXPECT_GE(c.X, axis.Left);
                EXPECT_LE(c.X + c.Extent.cx, axis.Right);
                EXPECT_GE(c.Y, axis.Top);
                EXPECT_LE(c.Y + c.Extent.cy, axis.Bottom);
            }
        }
        EXPECT_TRUE(found);

        // The mark: track-coloured pixels across the axis at the mouse.
        int marked = 0;
        const QImage& image = ic.Image();
        if (vertical) {
            for (int yy = axis.Top; yy < axis.Bottom; ++yy)
                marked += PixelAt(image, cursor.X, yy) == y->GetTrackColor();
        } else {
            for (int x = axis.Left; x < axis.Right; ++x)
                marked += PixelAt(image, x, cursor.Y) == y->GetTrackColor();
        }
        // More than 3 track-coloured pixels along that crossing.
        EXPECT_GT(marked, 3);
    }
    SetCursorPosSource(nullptr);
}

}  // namespace
}  // namespace kv::display::test

namespace kv::display::test {
namespace {

// Windows that a description or a program can set but no real-number
// arithmetic survives (a manual Y range of ±1e308, a zoom to NaN) still
// draw, hover and wheel-zoom, and give whole row and bin windows within the
// picture.
TEST_F(WaterfallControl, UndefinedAndHugeWindowsStillDraw)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    SendRows(8);
    ASSERT_TRUE(PumpUntil([&] { return waterfall->GetYAxis()->GetRowLength() == 64; }));
    TQDWaterfallXAxis* x = waterfall->GetXAxis();
    TQDWaterfallYAxis* y = waterfall->GetYAxis();
    // Row window within 0 .. Samples and bin window within 0 .. row length, first never after
    // last.
    const auto windowsWithin = [&] {
        EXPECT_GE(x->FirstRow(), 0);
        EXPECT_LE(x->FirstRow(), x->LastRow());
        EXPECT_LE(x->LastRow(), x->GetSamples());
        EXPECT_GE(y->FirstBin(), 0);
        EXPECT_LE(y->FirstBin(), y->LastBin());
        EXPECT_LE(y->LastBin(), y->GetRowLength());
    };
    // Draw, hover near the top left corner, wheel-zoom there, draw again, then check the windows.
    const auto exercise = [&] {
        (void)PaintedPixels();
        const TRect r = waterfall->DataView()->GetDrawRect();
        bool handled = false;
        waterfall->DataView()->MouseMove(0, r.Left + 3, r.Top + 3, handled);
        waterfall->ZoomAtPoint({r.Left + 3, r.Top + 3}, 0.9, 0.9);
        (void)PaintedPixels();
        windowsWithin();
    };

    y->SetTicksMode(atmManual);
    y->SetMinTick(-1e308);
    y->SetMaxTick(1e308);
    exercise();
    y->SetTicksMode(atmAuto);

    // Checked before any draw, and again after the exercise.
    waterfall->ZoomTo(nan, nan, nan, nan);
    windowsWithin();
    exercise();
    // Only some bounds undefined.
    waterfall->ZoomTo(2.0, nan, nan, 3.0);
    exercise();
}

}  // namespace
}  // namespace kv::display::test

// ---- Stored events --------------------------------------------------------------------------------

namespace kv::display::test {
namespace {

// A root whose methods a description can name as handlers; each counts its calls.
class TEventRoot : public Component {
public:
    explicit TEventRoot(Component* AOwner) : Component(AOwner) {}
    KV_DECLARE_CLASS()
    void Step(Persistent*, double, double&, bool&) { ++steps; }
    // Label fills the text and KeyPress clears the key, so the test sees which handler ran.
    void Label(Persistent*, double, std::string& AText) { AText = "label"; }
    void ItemClick(Persistent*, int, bool& AHandled) { AHandled = true; }
    void Expand(TZKPersistent*, TZKPersistent*) {}
    void Click(Persistent*) { ++clicks; }
    void MouseDown(Persistent*, TMouseButton, TShiftState, int, int) {}
    void KeyPress(Persistent*, char16_t& AKey) { AKey = 0; }
    void ContextPopup(Persistent*, TPoint, bool&) {}
    void DragOver(Persistent*, Persistent*, int, int, int, bool&) {}
    void StartDrag(Persistent*, Persistent*&) {}
    // Calls of Step, across all three axes.
    int steps = 0;
    int clicks = 0;
};

// Each Method entry names a member with its exact signature, which is how a description's handler
// name is resolved.
const ClassInfo& TEventRoot::StaticClassInfo()
{
    static const ClassInfo info =
        ClassBuilder<TEventRoot>("TEventRoot", Component::StaticClassInfo())
            .Method<void(Persistent*, double, double&, bool&)>("Step", &TEventRoot::Step)
            .Method<void(Persistent*, double, std::string&)>("Label", &TEventRoot::Label)
            .Method<void(Persistent*, int, bool&)>("ItemClick", &TEventRoot::ItemClick)
            .Method<void(TZKPersistent*, TZKPersistent*)>("Expand", &TEventRoot::Expand)
            .Method<void(Persistent*)>("Click", &TEventRoot::Click)
            .Method<void(Persistent*, TMouseButton, TShiftState, int, int)>("MouseDown", &TEventRoot::MouseDown)
            .Method<void(Persistent*, char16_t&)>("KeyPress", &TEventRoot::KeyPress)
            .Method<void(Persistent*, TPoint, bool&)>("ContextPopup", &TEventRoot::ContextPopup)
            .Method<void(Persistent*, Persistent*, int, int, int, bool&)>("DragOver", &TEventRoot::DragOver)
            .Method<void(Persistent*, Persistent*&)>("StartDrag", &TEventRoot::StartDrag)
            .Build();
    return info;
}

// Every event the display's parts publish, and the grouping entries, is
// read from a description by name, calls the root's method, and is written
// back by that name.
TEST(WaterfallSettings, EventsAndGroupingEntriesAreStoredByName)
{
    QDWaterfallRegisterClasses();
    // TEventRoot is registered as well, so the description's root class is known.
    RegisterClass(TEventRoot::StaticClassInfo());
    const std::vector<std::string> entries{"XAxis.OnCustomStep = Step",
                                           "XAxis.OnCustomLabel = Label",
                                           "XAxis._ToolBar = Expand",
                                           "YAxis.OnCustomStep = Step",
                                           "YAxis.OnCustomLabel = Label",
                                           "YAxis._ToolBar = Expand",
                                           "Levels.OnCustomStep = Step",
                                           "Levels.Axis.OnCustomLabel = Label",
                                           "Levels._Axis = Expand",
                                           "Legend.MarkerGroups.OnItemClick = ItemClick",
                                           "_ToolBar = Expand",
                                           "_XAxis = Expand",
                                           "_YAxis = Expand",
                                           "_Levels = Expand",
                                           "OnClick = Click",
                                           "OnDblClick = Click",
                                           "OnMouseDown = MouseDown",
                                           "OnMouseUp = MouseDown",
                                           "OnKeyPress = KeyPress",
                                           "OnContextPopup = ContextPopup",
                                           "OnDragOver = DragOver",
                                           "OnStartDrag = StartDrag",
                                           "OnStartDock = StartDrag",
                                           "Anchors = [akLeft, akBottom]",
                                           "PopupMenu = Menu1",
                                           "Constraints.MaxHeight = 250",
                                           "Constraints.MinWidth = 300"};
    // The waterfall inside the root with the entries indented under it, and a sibling Menu1 for
    // PopupMenu to name.
    std::string text = "object Root: TEventRoot\n  object QDWaterfall1: TQDWaterfall\n";
    for (const std::string& e : entries)
        text += "    " + e + "\n";
    text += "  end\n  object Menu1: TEventRoot\n  end\nend\n";

    Owned<TEventRoot> root(Construct<TEventRoot>(nullptr));
    ReadComponent(text, *root);
    auto* w = dynamic_cast<TQDWaterfall*>(root->FindComponent("QDWaterfall1"));
    ASSERT_NE(w, nullptr);
    double step = 1.0;
    bool draw = true;
    for (TQDTrackingOptionalAxis* axis :
         std::initializer_list<TQDTrackingOptionalAxis*>{w->GetXAxis(), w->GetYAxis(), w->GetLevels()}) {
        // The three axes share one step handler type; each calls the root's Step.
        ASSERT_TRUE(axis->GetOnCustomStep());
        axis->GetOnCustomStep()(axis, 0.0, step, draw);
    }
    EXPECT_EQ(root->steps, 3);
    std::string label;
    w->GetXAxis()->GetOnCustomLabel()(w->GetXAxis(), 1.0, label);
    EXPECT_EQ(label, "label");
    EXPECT_EQ(w->GetLevels()->TickText(5.0), "label") << "the level axis's handler names the tick";
    bool handled = false;
    w->GetLegend()->GetMarkerGroups()->OnItemClick(w, 0, handled);
    EXPECT_TRUE(handled);
    ASSERT_TRUE(w->OnClick);
    w->OnClick(w);
    EXPECT_EQ(root->clicks, 1);
    char16_t key = u'+';
    w->OnKeyPress(w, key);
    EXPECT_EQ(key, 0);
    // The anchor set as bits: akLeft the lowest, akBottom the fourth, 0b1001.
    EXPECT_EQ(w->GetAnchors(), 0b1001);
    EXPECT_EQ(w->GetPopupMenu(), root->FindComponent("Menu1"));
    // Constraints win over SetBounds: the width is raised to MinWidth 300, the height cut to
    // MaxHeight 250.
    w->SetBounds(0, 0, 100, 400);
    EXPECT_EQ(w->Width(), 300);
    EXPECT_EQ(w->Height(), 250);

    const std::string written = WriteComponent(*root);
    // Each entry appears back verbatim in the written text.
    for (const std::string& e : entries)
        EXPECT_NE(written.find(e), std::string::npos) << e << "\n" << written;
}

}  // namespace
}  // namespace kv::display::test
