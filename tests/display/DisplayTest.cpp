/*
 * Exercises the data display through TTestDisplay and its test views. Layout cases trace how
 * aligned views take strips from a 300 × 200 display and how their margins pull the data view in.
 * Painting tests count DrawAll calls to tell copies of the cache from real redraws. Input tests
 * drive the protected window events and log which handlers and views see them. Zoom tests follow
 * the undo and redo lists through the two fake axes. The rest check the drawing helpers, the
 * defaults and a write-then-read of stored settings.
 */
#include <QWidget>

#include <string>
#include <vector>

#include "DisplayTestSupport.h"
#include "platform/FormDescription.h"

namespace kv::display::test {
namespace {

// ---- Layout ---------------------------------------------------------------------------------

TEST(DisplayLayout, ViewsTakeTheirStripsInListOrderAndTheDataViewTheRest)
{
    // One layout case: Build creates the views on the given display, ViewRects holds the strip
    // each view should get, and Data holds the data view's draw rectangle, all as left, top,
    // right, bottom with right and bottom exclusive.
    struct Case {
        const char* Name;
        std::function<void(TTestDisplay&, std::vector<Owned<TTestView>>&)> Build;
        std::vector<TRect> ViewRects;  // of the test views, in creation order
        TRect Data;
    };
    const Case cases[] = {
        {"two top views: the first lies above the second",
         [](TTestDisplay& d, auto& v) {
             // Two top strips stack: depth 20 takes y 0..20 and the next, depth 30, takes 20..50,
             // so the data view starts at 50.
             v.emplace_back(Construct<TTestView>(&d, TQDViewAlign::vaTop, 20));
             v.emplace_back(Construct<TTestView>(&d, TQDViewAlign::vaTop, 30));
         },
         {{0, 0, 300, 20}, {0, 20, 300, 50}},
         {0, 50, 300, 200}},
        {"an invisible view gets the remaining rectangle and takes no strip",
         [](TTestDisplay& d, auto& v) {
             v.emplace_back(Construct<TTestView>(&d, TQDViewAlign::vaLeft, 40));
             v.emplace_back(Construct<TTestView>(&d, TQDViewAlign::vaBottom, 25));
             // Hidden after it is built, the bottom view still receives the remaining rectangle
             // 40..300, but the right strip and the data view's bottom edge at 200 ignore it.
             v.back()->SetVisible(false);
             v.emplace_back(Construct<TTestView>(&d, TQDViewAlign::vaRight, 10));
         },
         {{0, 0, 40, 200}, {40, 0, 300, 200}, {290, 0, 300, 200}},
         {40, 0, 290, 200}},
        {"margins of a bottom axis pull the data view in without a left view",
         [](TTestDisplay& d, auto& v) {
             v.emplace_back(Construct<TTestView>(&d, TQDViewAlign::vaBottom, 30));
             // The bottom strip is y 170..200. Its margins set the data view's left edge to 20,
             // which is more than the 5-pixel left strip, and its right edge to 300 - 15 = 285.
             // The left view's start margin moves the data view's top to 12.
             v.back()->StartMargin = 20;
             v.back()->EndMargin = 15;
             v.emplace_back(Construct<TTestView>(&d, TQDViewAlign::vaLeft, 5));
             v.back()->StartMargin = 12;
         },
         {{0, 170, 300, 200}, {0, 0, 5, 170}},
         {20, 12, 285, 170}},
        {"below a top strip a side view's start margin counts from the strip (its top label stays out of it)",
         [](TTestDisplay& d, auto& v) {
             v.emplace_back(Construct<TTestView>(&d, TQDViewAlign::vaTop, 40));
             v.emplace_back(Construct<TTestView>(&d, TQDViewAlign::vaRight, 10));
             // The right strip starts below the top strip at 40, so its start margin puts the data
             // view's top at 40 + 11 = 51 and its end margin puts the bottom at 200 - 6 = 194.
             v.back()->StartMargin = 11;
             v.back()->EndMargin = 6;
         },
         {{0, 0, 300, 40}, {290, 40, 300, 200}},
         {0, 51, 290, 194}},
    };
    for (const Case& c : cases) {
        Owned<TTestDisplay> d(Construct<TTestDisplay>());
        d->SetBounds(0, 0, 300, 200);
        std::vector<Owned<TTestView>> views;
        c.Build(*d, views);
        // Views are appended as they are constructed, after the data view. Reassigning moves the
        // data view to the end, so it takes what the aligned views leave.
        d->Views().Reassign(d->DataView);  // the data view after every aligned view
        d->RecalcLayout();
        for (std::size_t i = 0; i < views.size(); ++i) {
            TQDDisplayView* v = views[i].get();
            // GetDrawRect is empty for an invisible view: compare the stored rectangle.
            EXPECT_EQ(
                (TRect{v->GetLeft(), v->GetTop(), v->GetLeft() + v->GetWidth() + 1, v->GetTop() + v->GetHeight() + 1}),
                c.ViewRects[i])
                << c.Name << " view " << i;
        }
        EXPECT_EQ(d->DataView->GetDrawRect(), c.Data) << c.Name;
        EXPECT_EQ(d->DataView->GetWidth(), c.Data.Width() - 1);
    }
}

TEST(DisplayLayout, ListOperationsKeepTheirOrder)
{
    Owned<TTestDisplay> d(Construct<TTestDisplay>());
    TQDDisplayViews& views = d->Views();
    Owned<TTestView> a(Construct<TTestView>(d.get(), TQDViewAlign::vaTop, 1));
    Owned<TTestView> b(Construct<TTestView>(d.get(), TQDViewAlign::vaTop, 1));
    // [data, a, b]
    views.Reassign(b.get());
    EXPECT_EQ(views.IndexOf(b.get()), 2);
    Owned<TTestView> c(Construct<TTestView>(d.get(), TQDViewAlign::vaTop, 1));  // appended: [data, a, b, c]
    views.Remove(c.get());
    EXPECT_EQ(views.AddAfter(b.get(), c.get()), 3);  // b is last: appended
    views.Remove(c.get());
    // c goes in right after a, which sits at index 1, so c takes index 2 and b moves to 3.
    EXPECT_EQ(views.AddAfter(a.get(), c.get()), 1);
    EXPECT_EQ(views.IndexOf(c.get()), 2);
    views.Remove(c.get());
    // Inserting before a gives c a's old index 1 and pushes a to 2.
    views.AddBefore(a.get(), c.get());
    EXPECT_EQ(views.IndexOf(c.get()), 1);
    EXPECT_EQ(views.IndexOf(a.get()), 2);
}

// ---- Painting ---------------------------------------------------------------------------------

TEST(DisplayPaint, PaintsFromTheCacheAndRedrawsOnlyWhenAsked)
{
    Owned<TTestDisplay> d = ShownDisplay();
    d->Invalidate();
    d->Update();
    EXPECT_EQ(d->DrawAllCount, 0) << "a paint with nothing changed copies the cache";
    // InvalidateRefresh asks for the picture itself to be redrawn, which costs one DrawAll.
    d->InvalidateRefresh();
    d->Update();
    EXPECT_EQ(d->DrawAllCount, 1);
    d->SetBounds(10, 10, 300, 200);  // a move
    // The same size at a new position keeps the layout, so the Update below only copies the cache.
    EXPECT_FALSE(d->NeedsRecalc());
    d->Update();
    EXPECT_EQ(d->DrawAllCount, 1);
    d->SetBounds(10, 10, 320, 210);  // a resize
    // A changed size marks the layout stale. The next DrawAll recalculates it, clears the flag and
    // redraws the background bitmap at the new width of 320.
    EXPECT_TRUE(d->NeedsRecalc());
    d->Update();
    EXPECT_EQ(d->DrawAllCount, 2);
    EXPECT_EQ(d->LastDrawSize, (TSize{320, 210}));
    EXPECT_FALSE(d->NeedsRecalc());
    EXPECT_EQ(d->BkgBitmap().Width(), 320);
}

TEST(DisplayPaint, AnErrorWhilePaintingStaysInsideAndThePictureIsRetried)
{
    Owned<TTestDisplay> d = ShownDisplay();
    // DrawAll counts the attempt before it throws, so the failed picture is the first of the two
    // counted calls.
    d->ThrowInDrawAll = true;
    d->SetColor(clBlue);
    // Update must swallow the exception, and the blue colour set before it has not reached the
    // bitmap yet.
    EXPECT_NO_THROW(d->Update());
    d->ThrowInDrawAll = false;
    // A plain Invalidate would normally copy the cache. The second DrawAll shows the failed
    // picture stayed marked for redraw, and the blue at (5, 5) comes from DrawAll filling with
    // GetColor.
    d->Invalidate();
    d->Update();
    EXPECT_EQ(d->DrawAllCount, 2) << "the failed picture is drawn again";
    EXPECT_EQ(PixelToColor(d->BkgBitmap().Image().pixel(5, 5)), clBlue);
}

TEST(DisplayPaint, HoldChangesOnlyOnANewValue)
{
    Owned<TTestDisplay> d = ShownDisplay();
    // Hold is already false, so nothing changes and UpdateData is not called.
    d->SetHold(false);
    EXPECT_EQ(d->UpdateDataCount, 0);
    // A new value calls UpdateData once, and the next Update redraws once.
    d->SetHold(true);
    EXPECT_EQ(d->UpdateDataCount, 1);
    d->Update();
    EXPECT_EQ(d->DrawAllCount, 1);
}

// ---- Mouse and keyboard ------------------------------------------------------------------------

TEST(DisplayInput, MovesReachToolbarsFirstThenTheOtherComponentsLastToFirst)
{
    Owned<TTestDisplay> d = ShownDisplay();
    std::vector<std::string> log;
    // Both are 20-pixel top strips placed before the data view: a covers y 0..20 and b covers y
    // 20..40.
    Owned<TTestView> a(Construct<TTestView>(d.get(), TQDViewAlign::vaTop, 20, &log, "a"));
    Owned<TTestView> b(Construct<TTestView>(d.get(), TQDViewAlign::vaTop, 20, &log, "b"));
    d->Views().Reassign(d->DataView);
    d->InvalidateLayout();
    d->Update();
    // Every test view logs its MouseMove whether or not it is hit. b, created later, is asked
    // first, and only a, which lies under y 5, counts the mouse as inside.
    d->SimMouseMove(150, 5);
    EXPECT_EQ(log, (std::vector<std::string>{"b", "a"}));
    EXPECT_TRUE(a->MouseIsInView());
    EXPECT_FALSE(b->MouseIsInView());
    d->SimMouseMove(150, 25);
    EXPECT_FALSE(a->MouseIsInView());
    EXPECT_TRUE(b->MouseIsInView());
    // Leaving the window clears the inside state of the view that was hit last.
    d->SimLeave();
    EXPECT_FALSE(b->MouseIsInView());
}

TEST(DisplayInput, TheMouseLeaveTimerEndsTheMouseOverState)
{
    Owned<TTestDisplay> d = ShownDisplay();
    // Replaces the cursor reader: it answers this screen point and whether the read worked.
    TPoint inside = d->ClientToScreen({10, 10});
    bool readable = true;
    SetCursorPosSource([&](TPoint& p) {
        p = inside;
        return readable;
    });
    d->SimLeave();
    d->SimMouseMove(10, 10);
    ASSERT_TRUE(d->MouseIsIn());
    readable = false;  // a failed read changes nothing
    // The cursor is now outside on screen, but the read fails, so one pass over the events must
    // leave the state as it was.
    inside = d->ClientToScreen({-50, 10});
    QCoreApplication::processEvents();
    EXPECT_TRUE(d->MouseIsIn());
    readable = true;
    // Once the read works again, the leave timer sees the outside point and clears the state
    // within PumpUntil's few seconds.
    EXPECT_TRUE(PumpUntil([&] { return !d->MouseIsIn(); }));
    // Restores the real cursor reader for later tests.
    SetCursorPosSource(nullptr);
}

// The window's own events reach a program's handlers before the display
// acts: a left release inside is a click, a right one asks for the popup.
TEST(DisplayInput, WindowEventsReachTheirHandlers)
{
    Owned<TTestDisplay> d = ShownDisplay();
    std::vector<std::string> log;
    d->OnMouseDown = [&](Persistent*, TMouseButton, TShiftState, int x, int y) {
        log.push_back("down " + std::to_string(x) + "," + std::to_string(y));
    };
    d->OnMouseMove = [&](Persistent*, TShiftState, int, int) { log.push_back("move"); };
    d->OnMouseUp = [&](Persistent*, TMouseButton b, TShiftState, int, int) {
        log.push_back("up " + std::to_string(b));
    };
    d->OnClick = [&](Persistent*) { log.push_back("click"); };
    d->OnDblClick = [&](Persistent*) { log.push_back("dblclick"); };
    d->OnContextPopup = [&](Persistent*, TPoint p, bool&) { log.push_back("popup " + std::to_string(p.X)); };
    d->OnKeyDown = [&](Persistent*, int& key, TShiftState) { log.push_back("key " + std::to_string(key)); };
    d->OnKeyPress = [&](Persistent*, char16_t& key) {
        log.push_back("press");
        key = 0;  // swallowed: no zoom
    };
    d->SimMouseDown(10, 12);
    d->SimMouseMove(11, 12);
    d->SimMouseUp(11, 12);
    d->SimMouseUp(-5, 12);  // released outside: no click
    d->SimMouseUp(20, 12, mbRight);
    d->SimDblClick();
    d->SimKeyDown(65);
    d->SimKey(u'+');
    // A left release inside after the press gives "up 0" and then "click". The release at x -5
    // gives only "up 0". A right release at x 20 gives "up 1" and then the popup at 20.
    EXPECT_EQ(log, (std::vector<std::string>{"down 10,12", "move", "up 0", "click", "up 0", "up 1", "popup 20",
                                             "dblclick", "key 65", "press"}));
    // OnKeyPress zeroed the key, so the '+' never reached the zoom.
    EXPECT_TRUE(d->ZoomByFactors.empty());
}

TEST(DisplayInput, WheelOverTheDataViewZoomsAtThePoint)
{
    Owned<TTestDisplay> d = ShownDisplay();
    // With a 20-pixel top strip, y 5 lies over that strip, and y 100 and 101 lie over the data
    // view.
    Owned<TTestView> top(Construct<TTestView>(d.get(), TQDViewAlign::vaTop, 20));
    d->Views().Reassign(d->DataView);
    d->InvalidateLayout();
    d->Update();
    d->SimWheelDown({100, 100});
    d->SimWheelUp({100, 101});
    d->SimWheelDown({100, 5});  // over the top view: no zoom
    // ZoomAtPoint records before anything else, so two entries prove the third wheel step never
    // reached it. Wheel down gives the factor 1.1 and wheel up gives 0.9.
    ASSERT_EQ(d->WheelFactors, (std::vector<double>{1.1, 0.9}));
    EXPECT_EQ(d->WheelPoints[1], (TPoint{100, 101}));
}

TEST(DisplayInput, PlusAndMinusZoomOnlyWithKeyboardZoom)
{
    Owned<TTestDisplay> d = ShownDisplay();
    // '+' zooms by 0.5 and '-' by 2.0, while 'x' and '=' are ignored.
    for (char16_t c : {u'+', u'-', u'x', u'='})
        d->SimKey(c);
    EXPECT_EQ(d->ZoomByFactors, (std::vector<double>{0.5, 2.0}));
    d->GetZooming()->KeyboardZoom = false;
    d->SimKey(u'+');
    EXPECT_EQ(d->ZoomByFactors.size(), 2u);
}

// ---- Zoom history ------------------------------------------------------------------------------

TEST(ZoomHistory, AWheelBurstIsOneUndoEntryAndOtherZoomsEndIt)
{
    Owned<TTestDisplay> d = ShownDisplay();
    // Ten wheel steps in a row push a single undo entry. Each step scales the fake axes by 1.1, so
    // 100 becomes 110 after the first.
    for (int i = 0; i < 10; ++i)
        d->SimWheelDown({100, 100});
    EXPECT_EQ(d->UndoList().Count(), 1);
    // Undo restores the state saved before the burst: unzoomed, 0 .. 100.
    d->UndoZoom();
    EXPECT_FALSE(d->XAxis.Zoomed);
    EXPECT_DOUBLE_EQ(d->XAxis.Max, 100);
    EXPECT_TRUE(d->CanRedoZoom());
    d->RedoZoom();
    EXPECT_TRUE(d->XAxis.Zoomed);

    d->ClearZoomUndo();
    d->ResetAxisZoom();
    d->SimWheelDown({100, 100});
    // The single-factor ZoomBy pushes its own entry and ends the wheel burst, so the next wheel
    // step starts a third entry.
    d->ZoomBy(0.5);
    d->SimWheelDown({100, 100});
    EXPECT_EQ(d->UndoList().Count(), 3);
    EXPECT_FALSE(d->CanRedoZoom()) << "a new zoom clears the redo list";
}

TEST(ZoomHistory, UndoOnAnEmptyListMovesTheStateToRedoAndReportsNothing)
{
    Owned<TTestDisplay> d = ShownDisplay();
    int reports = 0;
    d->OnZoomChanged = [&](Persistent*, TQDZoomOperation, TQDRealRanges) { ++reports; };
    d->UndoZoom();
    EXPECT_EQ(reports, 0);
    EXPECT_EQ(d->RedoList().Count(), 1);
}

TEST(ZoomHistory, ZoomOffReportsTheFullRangesAfterRelayout)
{
    Owned<TTestDisplay> d = ShownDisplay();
    // Update paints, so any pending relayout is done before ZoomOff. NeedsRecalc inside the
    // handler then shows that ZoomOff asked for a new layout before it reported.
    d->ZoomBy(0.5);
    d->Update();
    std::vector<TQDZoomOperation> ops;
    bool relaidOut = false;
    TQDRealRanges ranges;
    d->OnZoomChanged = [&](Persistent*, TQDZoomOperation op, TQDRealRanges r) {
        ops.push_back(op);
        ranges = r;
        relaidOut = d->NeedsRecalc();
    };
    d->ZoomOff();
    EXPECT_EQ(ops, (std::vector<TQDZoomOperation>{TQDZoomOperation::zoZoomOff}));
    EXPECT_TRUE(relaidOut);
    // These are the full ranges of the fake axes: X 0 .. 100 and Y 0 .. 100.
    EXPECT_DOUBLE_EQ(ranges.XMax, 100);
    EXPECT_DOUBLE_EQ(ranges.YMin, 0);
}

TEST(ZoomHistory, ListsKeepAHundredDistinctStates)
{
    // Builds a state of two axes: X with the given window and flag, and Y fixed at 0 .. 5 and
    // zoomed. swap adds Y first.
    auto state = [](double max, bool zoomed, bool swap = false) {
        auto s = std::make_unique<TQDAxisZoomList>();
        if (swap)
            s->Add(TTestDisplay::AxisId(1), 0, 5, true);
        s->Add(TTestDisplay::AxisId(0), 0, max, zoomed);
        if (!swap)
            s->Add(TTestDisplay::AxisId(1), 0, 5, true);
        return s;
    };
    // The order of the axes does not matter to IsEqual, but the zoomed flag does.
    EXPECT_TRUE(state(7, true)->IsEqual(*state(7, true, true)));
    EXPECT_FALSE(state(7, true)->IsEqual(*state(7, false)));
    EXPECT_TRUE(state(7, false)->IsEqual(*state(8, false))) << "windows of unzoomed axes are not compared";
    EXPECT_TRUE(TQDAxisZoomList().IsEqual(TQDAxisZoomList()));

    TQDDisplayZoomList list;
    // An equal state added right after the last one is dropped, so the count stays 1.
    list.Add(state(1, true));
    list.Add(state(1, true));
    EXPECT_EQ(list.Count(), 1);
    // States 2 .. 101 bring the total to 101 distinct entries. The list keeps 100 by dropping the
    // oldest one, whose max is 1.
    for (int i = 2; i <= 101; ++i)
        list.Add(state(i, true));
    EXPECT_EQ(list.Count(), 100);
    EXPECT_DOUBLE_EQ(list.Items(0).Items(0).Max, 2) << "the first state is gone";
    std::unique_ptr<TQDAxisZoomList> got;
    TQDDisplayZoomList empty;
    // Get on an empty list answers false and leaves the pointer empty.
    EXPECT_FALSE(empty.Get(got));
    EXPECT_EQ(got, nullptr);
}

// ---- Drawing helpers -----------------------------------------------------------------------------

TEST(DisplayDrawing, HitPointLabelMovesBelowNearTheTopAndLeftNearTheRightEdge)
{
    Owned<TTestDisplay> d = ShownDisplay();
    d->RecalcLayout();  // data view = whole display 300 × 200
    TQDChannelMouseHitPoint hit(d.get());
    QImage image(300, 200, QImage::Format_RGB32);
    TRecordingCanvas canvas;
    ASSERT_TRUE(canvas.BeginDevice(&image));
    // The expected positions below are written in terms of this measured text size.
    const TSize extent = canvas.TextExtent("12.5 Hz");
    struct Case {
        TPoint Point;
        TPoint Text;
    };
    // Text extent (cx, cy); the label rectangle starts 2, 1 before the text.
    const Case cases[] = {
        {{100, 100}, {106, 100 - extent.cy + 1}},
        {{100, 2}, {100 + 4 - (extent.cx + 11) + 2, 3}},
        {{295, 100}, {295 + 4 - (extent.cx + 11) + 2, 100 - extent.cy + 1}},
    };
    for (const Case& c : cases) {
        canvas.ClearCalls();
        d->DrawHitPointLabel(canvas, c.Point, hit);
        ASSERT_EQ(canvas.TextCalls().size(), 1u);
        EXPECT_EQ(canvas.TextCalls()[0].X, c.Text.X) << c.Point.X << "," << c.Point.Y;
        EXPECT_EQ(canvas.TextCalls()[0].Y, c.Text.Y) << c.Point.X << "," << c.Point.Y;
        EXPECT_EQ(canvas.TextCalls()[0].FontName, "Arial");
    }
    // The handler receives the display's hit text and may replace it; the replacement is what gets
    // drawn.
    d->OnDataToolTip = [&](Persistent*, TPoint, TQDRealPoint, std::string& text) {
        EXPECT_EQ(text, "12.5 Hz");
        d->SetToolTipText("changed");
    };
    canvas.ClearCalls();
    d->DrawHitPointLabel(canvas, {100, 100}, hit);
    EXPECT_EQ(canvas.TextCalls()[0].Text, "changed");
    canvas.EndDevice();
}

TEST(DisplayDrawing, RubberBandIsTheSameWhicheverWayItIsDragged)
{
    Owned<TTestDisplay> d = ShownDisplay();
    d->RecalcLayout();
    // Draws the selection for a drag between the two points with the left button held, on a black
    // image, and returns the picture.
    auto band = [&](TPoint from, TPoint to, TQDDisplayZoomMode mode) {
        d->GetZooming()->SetMode(mode);
        d->DataView->FLeftMouseDown = true;
        d->DataView->FLeftMouseDownPoint = from;
        d->DataView->FCurrentMousePoint = to;
        QImage image(300, 200, QImage::Format_RGB32);
        image.fill(Qt::black);
        TCanvas canvas;
        canvas.BeginDevice(&image);
        d->DataView->DrawMouseSelction(canvas);
        canvas.EndDevice();
        return image;
    };
    const QImage down = band({10, 20}, {50, 60}, TQDDisplayZoomMode::zmBoth);
    // Dragging up-left gives the same picture as dragging down-right. The band includes its end
    // point (50, 60) but not x 51.
    EXPECT_EQ(down, band({50, 60}, {10, 20}, TQDDisplayZoomMode::zmBoth));
    EXPECT_EQ(PixelAt(down, 50, 60), clWhite) << "the end point is inside the band";
    EXPECT_EQ(PixelAt(down, 51, 60), clBlack);
    // In X-axis mode the band becomes two full-height lines at the drag's x positions 10 and 50,
    // with nothing drawn between them.
    const QImage lines = band({10, 20}, {50, 60}, TQDDisplayZoomMode::zmXAxis);
    EXPECT_EQ(PixelAt(lines, 10, 0), clWhite);
    EXPECT_EQ(PixelAt(lines, 50, 150), clWhite);
    EXPECT_EQ(PixelAt(lines, 30, 150), clBlack);
    d->SetNavigateMode(TQDDisplayNavigateMode::nmPan);
    // In pan mode nothing is drawn, not even at the start point.
    EXPECT_EQ(PixelAt(band({10, 20}, {50, 60}, TQDDisplayZoomMode::zmBoth), 10, 20), clBlack);
}

// ---- Settings ---------------------------------------------------------------------------------------

TEST(DisplaySettings, DefaultsAndReactions)
{
    Owned<TTestDisplay> d = ShownDisplay();
    EXPECT_EQ(d->GetColor(), clBlack);
    TQDLegendViewButtonSettings legend(d.get(), d->Lock().get(), nullptr);
    EXPECT_EQ(legend.GetGlyphColor(), 0x00FFFF);
    EXPECT_EQ(legend.GetButtonColor(), 0x000000);
    EXPECT_EQ(legend.GetCursor(), crHandPoint);

    TQDOptionalLabel label(nullptr, d->Lock().get(), nullptr);
    EXPECT_TRUE(label.GetVisible());
    EXPECT_EQ(label.GetFont()->GetName(), "Arial");
    EXPECT_EQ(label.GetFont()->GetSize(), 8);
    EXPECT_EQ(label.GetFont()->GetColor(), 0xFFFFFF);
    TQDDisplayTitleLabel title(nullptr, d->Lock().get(), nullptr);
    EXPECT_EQ(title.GetFont()->GetSize(), 10);

    TQDDisplayBrush brush;
    brush.SetColor(clRed);
    // A clear brush still reports the colour it keeps, and switching back to solid hands that
    // colour to the TBrush again.
    brush.SetStyle(bsClear);
    EXPECT_EQ(brush.GetColor(), clRed);
    brush.SetStyle(bsSolid);
    EXPECT_EQ(brush.TBrush::GetColor(), clRed) << "paints with the kept colour again";

    Owned<TTestView> v(Construct<TTestView>(d.get(), TQDViewAlign::vaTop, 10));
    d->Update();
    v->SetAlignValue(TQDViewAlign::vaTop);
    EXPECT_FALSE(d->NeedsRecalc()) << "the same alignment leaves the layout alone";
    v->GetViewSize()->SetSize(40);
    EXPECT_TRUE(d->NeedsRecalc());
}

TEST(DisplaySettings, TitleSizeAndPlacement)
{
    Owned<TTestDisplay> d = ShownDisplay(400, 300);
    Owned<TQDDisplayTitle> title(Construct<TQDDisplayTitle>(d.get()));
    title->SetText("Waterfall");
    d->Views().Reassign(d->DataView);
    TRecordingCanvas canvas;
    // The canvas takes the title's font, so h and w measure what the title draws.
    canvas.Font().Assign(title->GetFont());
    const int h = canvas.TextHeight("Xg");
    const int w = canvas.TextWidth("Waterfall");
    // A top title is h + 16 deep; when aligned left, that same h + 16 becomes its width.
    EXPECT_EQ(title->GetDefaultRect().cy, h + 16);
    title->SetAlignValue(TQDViewAlign::vaLeft);
    EXPECT_EQ(title->GetDefaultRect(), (TSize{h + 16, -1}));
    d->RecalcLayout();
    QImage image(400, 300, QImage::Format_RGB32);
    canvas.BeginDevice(&image);
    title->Draw(TQDDisplayDrawPart::ddpText, canvas, false, false);
    title->SetAlignValue(TQDViewAlign::vaTop);
    d->RecalcLayout();
    title->Draw(TQDDisplayDrawPart::ddpText, canvas, false, false);
    canvas.EndDevice();
    ASSERT_EQ(canvas.TextCalls().size(), 2u);
    // Aligned left, the text is rotated (orientation 900), sits 4 from the left edge and is
    // centred on the 300-pixel height: it starts w - w / 2 below 150. Aligned top, it is centred
    // on the 400-pixel width at 200 - w / 2 and sits 4 from the top.
    EXPECT_EQ(canvas.TextCalls()[0].Orientation, 900);
    EXPECT_EQ(canvas.TextCalls()[0].X, 4);
    EXPECT_EQ(canvas.TextCalls()[0].Y, 150 + (w - w / 2));
    EXPECT_EQ(canvas.TextCalls()[1].X, 200 - w / 2);
    EXPECT_EQ(canvas.TextCalls()[1].Y, 4);
}

}  // namespace
}  // namespace kv::display::test

namespace kv::display::test {
namespace {

TEST(DisplaySettings, StoredSettingsReadBack)
{
    Owned<TTestDisplay> source(Construct<TTestDisplay>());
    source->SetName("Display1");
    source->SetColor(clNavy);
    source->GetToolBar()->SetGlyphColor(clRed);
    source->GetToolBar()->GetPosition()->SetCX(7);
    source->GetToolBar()->GetButtons()->Button(TQDDisplayToolBarButtons::Copy)->SetVisible(false);
    source->GetZooming()->SetMode(TQDDisplayZoomMode::zmXAxis);
    source->GetZooming()->HoldOnPan = true;
    // The source changes its colour, toolbar, button visibility and zoom settings away from their
    // defaults, then writes itself as text.
    const std::string text = WriteComponent(*source);
    EXPECT_NE(text.find("NavigateMode = nmZoom"), std::string::npos) << text;
    EXPECT_EQ(text.find("MouseZoom"), std::string::npos) << "defaults are not written";

    Owned<TTestDisplay> target(Construct<TTestDisplay>());
    RegisterClass(TQDDataDisplay::StaticClassInfo());
    ReadComponent(text, *target);
    EXPECT_EQ(target->GetColor(), clNavy);
    EXPECT_EQ(target->GetToolBar()->GetGlyphColor(), clRed);
    EXPECT_EQ(target->GetToolBar()->GetPosition()->GetCX(), 7);
    // CY was never set on the source, and after the read it stands at 3.
    EXPECT_EQ(target->GetToolBar()->GetPosition()->GetCY(), 3);
    EXPECT_FALSE(target->GetToolBar()->GetButtons()->Button(TQDDisplayToolBarButtons::Copy)->GetVisible());
    EXPECT_EQ(target->GetZooming()->GetMode(), TQDDisplayZoomMode::zmXAxis);
    EXPECT_TRUE(target->GetZooming()->HoldOnPan);
    // Reading the settings leaves the layout marked as stale.
    EXPECT_TRUE(target->NeedsRecalc());
}

}  // namespace
}  // namespace kv::display::test
