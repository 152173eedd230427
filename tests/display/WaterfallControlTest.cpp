#include <QTemporaryDir>

#include <atomic>
#include <thread>

#include "DisplayTestSupport.h"
#include "display/QDWaterfall.h"
#include "platform/FormDescription.h"
#include "platform/Reflection.h"
#include "platform/gui/Printer.h"
#include "platform/qt/QtMainThreadDispatcher.h"

namespace kv::display::test {
namespace {

class WaterfallControl : public ::testing::Test {
protected:
    void SetUp() override
    {
        dispatcher = std::make_unique<QtMainThreadDispatcher>();
        SetMainThreadDispatcher(dispatcher.get());
        waterfall.reset(Construct<TQDWaterfall>());
        waterfall->SetBounds(0, 0, 400, 300);
        source.reset(Construct<TQDKNRealSourcePin>(nullptr, nullptr, nullptr));
        ASSERT_TRUE(source->Connect(waterfall->GetInputPin()));
        source->Notify(KNMakeOperation<TKNStartSpectrumOperation>(44100.0).get());
    }
    void TearDown() override
    {
        source.reset();
        waterfall.reset();
        SetMainThreadDispatcher(nullptr);
    }
    void SendRows(int ACount, int ALength = 64)
    {
        for (int i = 0; i < ACount; ++i)
            source->SubmitBuffer(*TQDRealBuffer::CreateValue(ALength, double(next++ % 20)));
    }
    // Pixels of the data view that differ from the display colour.
    int PaintedPixels()
    {
        TBitmap bitmap;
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
    int next = 0;
};

TEST_F(WaterfallControl, ViewsEndInDrawingOrderAndFormPropertiesAreRegistered)
{
    TQDDisplayViews& views = waterfall->Views();
    const int n = views.Count();
    ASSERT_GE(n, 6);
    const std::vector<TQDDisplayView*> expected{waterfall->GetTitle(), waterfall->GetLegend(), waterfall->GetLevels(),
                                                waterfall->GetXAxis(), waterfall->GetYAxis(),  waterfall->DataView()};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(views.Items(n - 6 + i), expected[static_cast<std::size_t>(i)]) << i;
    EXPECT_EQ(waterfall->GetTitle()->GetText(), "Waterfall");
    EXPECT_EQ(waterfall->GetRefreshInterval(), 100u);
    EXPECT_EQ(waterfall->GetXAxis()->GetSamples(), 512);
    EXPECT_EQ(waterfall->Data().GetSamples(), 512);

    QDWaterfallRegisterClasses();
    const ClassInfo* info = FindClass("TQDWaterfall");
    ASSERT_NE(info, nullptr);
    EXPECT_NE(info->CreateComponent, nullptr);
    for (const char* name : {"Title", "XAxis", "YAxis", "Legend", "Levels", "Zooming", "NavigateMode", "InputPin"})
        EXPECT_NE(info->FindProperty(name), nullptr) << name;
}

TEST_F(WaterfallControl, RowsThroughTheInputPinArePaintedAndHoldStopsRepainting)
{
    EXPECT_EQ(PaintedPixels(), 0);
    SendRows(40);
    EXPECT_EQ(waterfall->Data().GetRowCount(), 40);
    // The row length reaches the Y axis on the main thread.
    ASSERT_TRUE(PumpUntil([&] { return waterfall->GetYAxis()->GetRowLength() == 64; }));
    std::string label;
    waterfall->GetYAxis()->GetAxisLabelText(label);
    EXPECT_EQ(label, "kHz");
    EXPECT_DOUBLE_EQ(waterfall->GetYAxis()->TickMax(), 22.05);

    waterfall->RefreshTimerTick();
    EXPECT_EQ(waterfall->RefreshCount(), 1);
    const int painted = PaintedPixels();
    EXPECT_GT(painted, 0);
    waterfall->RefreshTimerTick();
    EXPECT_EQ(waterfall->RefreshCount(), 1) << "no new rows, no repaint";

    waterfall->SetHold(true);
    SendRows(30);
    waterfall->RefreshTimerTick();
    EXPECT_EQ(waterfall->RefreshCount(), 1) << "held rows do not repaint";
    EXPECT_EQ(waterfall->Data().GetRowCount(), 40);
    EXPECT_EQ(PaintedPixels(), painted);

    waterfall->SetHold(false);
    EXPECT_EQ(waterfall->Data().GetRowCount(), 70);
    waterfall->RefreshTimerTick();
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
    const auto drag = [&, this](TPoint from, TPoint to, int rowsDuring) {
        bool handled = false;
        view.MouseDown(mbLeft, ssLeft, from.X, from.Y, true, handled);
        ASSERT_TRUE(handled);
        SendRows(rowsDuring);
        view.MouseUp(mbLeft, 0, to.X, to.Y, true);
    };

    // Rows wait while the button is down and follow when a small drag ends.
    bool handled = false;
    view.MouseDown(mbLeft, ssLeft, r.Left + 10, r.Top + 10, true, handled);
    SendRows(3);
    EXPECT_EQ(waterfall->Data().GetRowCount(), 10);
    view.MouseUp(mbLeft, 0, r.Left + 14, r.Top + 14, true);
    EXPECT_EQ(waterfall->Data().GetRowCount(), 13);
    EXPECT_FALSE(waterfall->GetXAxis()->IsZoomed());
    EXPECT_FALSE(waterfall->GetYAxis()->IsZoomed());
    EXPECT_FALSE(waterfall->GetHold());

    // A real drag zooms both axes to the rectangle and holds (HoldOnZoom).
    (void)PaintedPixels();
    r = view.GetDrawRect();
    const int w = r.Width(), h = r.Height();
    drag({r.Left + w / 4, r.Top + h / 4}, {r.Left + w / 2 - 1, r.Top + h / 2 - 1}, 2);
    EXPECT_TRUE(waterfall->GetXAxis()->IsZoomed());
    EXPECT_TRUE(waterfall->GetYAxis()->IsZoomed());
    // The last dragged pixel counts: the window ends at its far edge.
    EXPECT_DOUBLE_EQ(waterfall->GetXMin(), 512.0 * (w / 4) / w);
    EXPECT_DOUBLE_EQ(waterfall->GetXMax(), 512.0 * (w / 2) / w);
    EXPECT_TRUE(waterfall->GetHold());
    EXPECT_EQ(waterfall->Data().GetRowCount(), 13) << "Hold keeps the rows of the drag";
    EXPECT_TRUE(waterfall->CanUndoZoom());
    waterfall->SetHold(false);
    EXPECT_EQ(waterfall->Data().GetRowCount(), 15);
}

}  // namespace
}  // namespace kv::display::test

namespace kv::display::test {
namespace {

TEST_F(WaterfallControl, TheRefreshTimerRepaintsWhileNewRowsWait)
{
    waterfall->SetRefreshInterval(5);
    SendRows(3);
    ASSERT_TRUE(PumpUntil([&] { return waterfall->RefreshCount() > 0; }));
}

TEST_F(WaterfallControl, PanDragMovesTheZoomedWindowWithinTheFullRange)
{
    (void)PaintedPixels();
    waterfall->ZoomTo(100.0, 200.0, 0.0, 500.0);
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
    view.MouseMove(ssLeft, press.X + 20, press.Y, handled);
    // The content follows the mouse: dragging right shows earlier rows.
    EXPECT_DOUBLE_EQ(waterfall->GetXMin(), 100.0 - 100.0 * 20 / r.Width());
    EXPECT_DOUBLE_EQ(waterfall->GetXMax() - waterfall->GetXMin(), 100.0);
    EXPECT_TRUE(waterfall->GetHold()) << "HoldOnPan";
    view.MouseMove(ssLeft, press.X + 5 * r.Width(), press.Y, handled);
    EXPECT_DOUBLE_EQ(waterfall->GetXMin(), 0.0);
    EXPECT_DOUBLE_EQ(waterfall->GetXMax(), 100.0);
    EXPECT_FALSE(waterfall->GetYAxis()->IsZoomed() && waterfall->GetYMin() != 0.0) << "Y was not moved";
    view.MouseUp(mbLeft, 0, press.X + 5 * r.Width(), press.Y, true);
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(waterfall->CanUndoZoom());
}

TEST_F(WaterfallControl, PrintKeepsHoldAndLabelsExpandTheDefault)
{
    QTemporaryDir dir;
    Printer().SetOutputPdf(dir.filePath("print.pdf").toStdString(), 300);
    for (bool hold : {false, true}) {
        waterfall->SetHold(hold);
        waterfall->Print();
        EXPECT_EQ(waterfall->GetHold(), hold);
        EXPECT_FALSE(waterfall->Printing());
    }
    waterfall->SetHold(false);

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
    const std::string x = waterfall->FormatPointLabel(inside, "%X", "", 0.0, 12.0);
    const std::string y = waterfall->FormatPointLabel(inside, "%Y", "", 3.5, 0.0);
    const std::string z = waterfall->FormatPointLabel(inside, "%Z", "", 0.0, 0.0);
    EXPECT_EQ(x, "12");
    EXPECT_FALSE(y.empty());
    EXPECT_FALSE(z.empty());
    EXPECT_EQ(waterfall->FormatPointLabel(inside, "", "%X : %Y : %Z", 3.5, 12.0), x + " : " + y + " : " + z);
    EXPECT_EQ(waterfall->FormatPointLabel(inside, "%d!%%%", "%X", 3.5, 12.0), x + "!%");
}

TEST_F(WaterfallControl, WheelChangesTheRowWindowByAtLeastOneRow)
{
    (void)PaintedPixels();
    waterfall->ZoomTo(100.0, 110.0, 0.0, 64.0);
    const TRect r = waterfall->DataView()->GetDrawRect();
    waterfall->ZoomAtPoint({(r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2}, 1.01, 1.0);
    // 10 rows × 0.01 would be 0.1 row: one row on each side instead.
    EXPECT_NEAR(waterfall->GetXMin(), 99.0, 0.01);
    EXPECT_DOUBLE_EQ(waterfall->GetXMax() - waterfall->GetXMin(), 12.0);
}

TEST_F(WaterfallControl, RowsFromAWorkerWhileTheMainThreadPaintsHoldsZoomsAndGoes)
{
    std::atomic<bool> stop{false};
    std::atomic<int> sent{0};
    std::thread worker([&] {
        for (int i = 0; !stop.load(); ++i) {
            source->SubmitBuffer(*TQDRealBuffer::CreateValue(32 + i % 3, double(i % 50)));
            ++sent;
        }
    });
    ASSERT_TRUE(PumpUntil([&] { return sent.load() > 100; }));
    for (int round = 0; round < 20; ++round) {
        waterfall->SetHold(round % 3 == 1);
        if (round % 4 == 2)
            waterfall->ZoomBy(0.5, 0.5);
        if (round % 4 == 3)
            waterfall->ResetAxisZoom();
        waterfall->RefreshTimerTick();
        (void)PaintedPixels();
        QCoreApplication::processEvents();
        EXPECT_LE(waterfall->Data().GetRowCount(), waterfall->GetXAxis()->GetSamples());
    }
    // The control goes while rows are still arriving: they are dropped.
    waterfall.reset();
    const int before = sent.load();
    ASSERT_TRUE(PumpUntil([&] { return sent.load() > before + 100; }));
    stop = true;
    worker.join();
}

TEST(WaterfallSettings, FormEntriesReadBack)
{
    Owned<TQDWaterfall> source(Construct<TQDWaterfall>());
    source->SetName("QDWaterfall1");
    source->GetTitle()->SetText("Spectrum");
    source->GetXAxis()->SetSamples(4096);
    source->GetXAxis()->GetMaxTick()->SetValue(2048.0);
    source->GetYAxis()->SetTicksMode(atmManual);
    source->GetYAxis()->SetMaxTick(250.0);
    source->GetLevels()->GetLevelAxis()->SetAutoscale(false);
    source->GetLevels()->GetButton()->SetEnabled(false);
    source->GetHighlighting()->GetMouseHitPoint()->SetColor(clYellow);
    source->GetLegend()->GetMarkerGroups()->GetCaption()->SetText("Groups");
    const std::string text = WriteComponent(*source);
    EXPECT_NE(text.find("MinMax = ("), std::string::npos) << text;
    EXPECT_EQ(text.find("MaxTick = 250"), std::string::npos) << "the Y ticks are stored as MinMax only";

    Owned<TQDWaterfall> target(Construct<TQDWaterfall>());
    QDWaterfallRegisterClasses();
    ReadComponent(text, *target);
    EXPECT_EQ(target->GetTitle()->GetText(), "Spectrum");
    EXPECT_EQ(target->GetXAxis()->GetSamples(), 4096);
    EXPECT_EQ(target->Data().GetSamples(), 4096);
    EXPECT_DOUBLE_EQ(target->GetXAxis()->GetMaxTick()->GetValue(), 2048.0);
    EXPECT_EQ(target->GetYAxis()->GetTicksMode(), atmManual);
    EXPECT_DOUBLE_EQ(target->GetYAxis()->GetMinTick(), 0.0);
    EXPECT_DOUBLE_EQ(target->GetYAxis()->GetMaxTick(), 250.0);
    EXPECT_FALSE(target->GetLevels()->GetLevelAxis()->GetAutoscale());
    EXPECT_FALSE(target->GetLevels()->GetButton()->GetEnabled());
    EXPECT_EQ(target->GetHighlighting()->GetMouseHitPoint()->GetColor(), clYellow);
    EXPECT_EQ(target->GetLegend()->GetMarkerGroups()->GetCaption()->GetText(), "Groups");
}

}  // namespace
}  // namespace kv::display::test
