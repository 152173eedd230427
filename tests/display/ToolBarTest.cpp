/*
 * Tests the display toolbar: where its buttons sit and how they close up when one is hidden, where
 * the bar goes for each coordinate mode, how glyph images are recoloured and drawn, how mouse
 * presses reach Hold, Run and OnClick handlers, and how Print and Save go through the dialog
 * service and the Qt file dialog. RectOf finds a button's cell in ButtonRects, the list of drawn
 * buttons with their rectangles in row order. AnsweringDialogs answers the dialogs in the Print
 * and Save tests and is unset at their end. The axis toolbar test drives its one-direction zoom
 * button through the callbacks of a TQDAxisToolBarHost.
 */
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QTemporaryDir>

#include <string>
#include <vector>

#include "DisplayTestSupport.h"
#include "platform/gui/Dialogs.h"
#include "platform/gui/Printer.h"

namespace kv::display::test {
namespace {

// A linear search; a button that was not drawn, such as a hidden one, gives an empty rectangle.
TRect RectOf(TQDBasicDisplayToolBar& bar, TQDDisplayIntToolBarButton* button)
{
    for (const auto& [b, r] : bar.ButtonRects())
        if (b == button)
            return r;
    return {};
}

TEST(ToolBar, DefaultLayoutIsTwoRowsOfSixInTheTopRightCorner)
{
    Owned<TTestDisplay> d = ShownDisplay(300, 200);
    TQDDisplayToolBar& bar = *d->GetToolBar();
    bar.UpdateStates();
    EXPECT_EQ(bar.ButtonRects().size(), 12u);
    // Cells are 16 pixels square on a 17 pixel pitch: the bar's left is 300 - 104 = 196 and its
    // first row starts 3 from the top.
    EXPECT_EQ(bar.GetRect(), (TRect{300 - 104, 3, 300 - 104 + 102, 3 + 35}));
    EXPECT_EQ(RectOf(bar, bar.FHoldButton), (TRect{196, 3, 212, 19}));
    // ZoomIn opens the second row at 3 + 17 = 20.
    EXPECT_EQ(RectOf(bar, bar.FZoomInButton), (TRect{196, 20, 212, 36}));
    // The sixth cell of the first row.
    EXPECT_EQ(RectOf(bar, bar.FXYZoomOnButton).Left, 196 + 5 * 17);

    // A hidden Copy keeps the rectangle; the others close up, six to a row.
    bar.GetButtons()->Button(TQDDisplayToolBarButtons::Copy)->SetVisible(false);
    EXPECT_EQ(bar.GetRect(), (TRect{196, 3, 298, 38}));
    const auto rects = bar.ButtonRects();
    ASSERT_EQ(rects.size(), 11u);
    EXPECT_EQ(rects[2].second.Left, 196 + 2 * 17) << "Print moves into Copy's cell";
    // With Copy gone ZoomIn moves up to the sixth drawn place, the end of the first row, and the
    // button after it opens the second row in ZoomIn's old cell.
    EXPECT_EQ(rects[5].first, bar.FZoomInButton);
    EXPECT_EQ(rects[6].second, (TRect{196, 20, 212, 36})) << "the row breaks after six drawn buttons";
}

TEST(ToolBar, PositionTable)
{
    Owned<TTestDisplay> d = ShownDisplay(300, 200);
    TQDDisplayToolBar& bar = *d->GetToolBar();
    TQDToolBarPosition& pos = *bar.GetPosition();
    struct Case {
        TQDCoordinateMode Mode;
        TPoint TopLeft;
    };
    // W = 102, Hn = 34, CX = CY = 3.
    const Case cases[] = {
        {TQDCoordinateMode::cmLeftTop, {3, 3}},
        {TQDCoordinateMode::cmRightBottom, {300 - 2 - 102, 200 - 2 - 34}},
        {TQDCoordinateMode::cmCenter, {(300 - 102) / 2 - 2, (200 - 34) / 2 - 2}},
    };
    // Worked: LeftTop gives (3, 3); RightBottom 300 - 2 - 102 = 196 and 200 - 2 - 34 = 164; Center
    // (198 / 2 - 2, 166 / 2 - 2) = (97, 81).
    for (const Case& c : cases) {
        pos.SetCoordinateMode(c.Mode);
        EXPECT_EQ(bar.GetLeft(), c.TopLeft.X);
        EXPECT_EQ(bar.GetTop(), c.TopLeft.Y);
    }
}

TEST(ToolBar, RecolouringFollowsThePixelRoles)
{
    // One pixel per colour role, read back one by one after recolouring.
    QImage image(7, 1, QImage::Format_RGB32);
    const QRgb roles[] = {0xFFFFFFFF, 0xFF808080, 0xFF0000FF, 0xFFC0C0C0, 0xFF000000, 0xFFFF0000, 0xFF123456};
    for (int x = 0; x < 7; ++x)
        image.setPixel(x, 0, roles[x]);
    QImage on = image.copy();
    // Recolouring works in place on the image and returns the transparent colour as a TColor.
    const TColor mask = QDRecolorGlyph(on, clYellow, true, RGB(0x10, 0x20, 0x30), clGreen, clBlack);
    EXPECT_EQ(mask, 0xFEFFFF);  // $FFFFFE converted back
    // Pixel 0 takes the second argument, pixel 1 and, with the flag, pixel 2 the fifth, pixel 4
    // the fourth, and pixels 5 and 6 the transparent colour.
    const std::vector<QRgb> expected = {0xFFFFFF00, 0xFF008000, 0xFF008000, 0xFF878F18,
                                        0xFF102030, 0xFFFFFFFE, 0xFFFFFFFE};
    for (int x = 0; x < 7; ++x)
        EXPECT_EQ(on.pixel(x, 0), expected[x]) << x;
    QImage off = image.copy();
    QDRecolorGlyph(off, clGreen, false, clBlack, clGreen, clBlack);
    EXPECT_EQ(off.pixel(2, 0), 0xFFFFFFFEu) << "blue is transparent without the flag";
    QImage taken = image.copy();
    // When the fourth argument equals the transparent colour, the function reports another one,
    // 0xFFFFFF.
    EXPECT_EQ(QDRecolorGlyph(taken, clYellow, true, 0xFEFFFF, clGreen, clBlack), 0xFFFFFF);
}

TEST(ToolBar, DrawnButtonsShowTheRecolouredGlyph)
{
    Owned<TTestDisplay> d = ShownDisplay(300, 200);
    TQDDisplayToolBar& bar = *d->GetToolBar();
    // The cursor source reports no position, so no button is under the mouse and none is drawn
    // highlighted.
    SetCursorPosSource([](TPoint&) { return false; });
    QImage image(300, 200, QImage::Format_RGB32);
    image.fill(Qt::white);
    TCanvas canvas;
    // The canvas draws into the image only between BeginDevice and EndDevice.
    canvas.BeginDevice(&image);
    bar.Draw(canvas);
    canvas.EndDevice();
    SetCursorPosSource(nullptr);
    const TRect hold = RectOf(bar, bar.FHoldButton);
    EXPECT_EQ(PixelAt(image, hold.Left, hold.Top), clBlack) << "red corners are transparent over the fill";
    EXPECT_EQ(PixelAt(image, hold.Left + 5, hold.Top), clGreen) << "the ring takes BorderColor";
    EXPECT_EQ(PixelAt(image, hold.Left + 4, hold.Top + 4), clYellow) << "the symbol takes GlyphColor";
    const TRect prev = RectOf(bar, bar.FZoomPrevButton);
    // ZoomPrev's ring takes the same border colour.
    EXPECT_EQ(PixelAt(image, prev.Left + 5, prev.Top), clGreen);
    EXPECT_FALSE(bar.HasHighlighted());
}

TEST(ToolBar, HoldAndRunShareACellAndHandledSuppressesTheAction)
{
    Owned<TTestDisplay> d = ShownDisplay(300, 200);
    TQDDisplayToolBar& bar = *d->GetToolBar();
    bar.UpdateStates();
    const TRect cell = RectOf(bar, bar.FHoldButton);
    // A press inside the Hold cell sets Hold at once.
    d->SimMouseDown(cell.Left + 3, cell.Top + 3);
    EXPECT_TRUE(d->GetHold());
    bar.UpdateStates();
    // With Hold set, the Run button is laid out in the Hold cell.
    EXPECT_EQ(RectOf(bar, bar.FRunButton), cell);
    EXPECT_TRUE(bar.FRunButton->FClicked) << "Run is drawn pressed while the button is down";
    d->SimMouseUp(cell.Left + 3, cell.Top + 3);
    EXPECT_FALSE(bar.FRunButton->FClicked);
    // A second press and release in the same cell is a click on Run, which releases Hold.
    d->SimMouseDown(cell.Left + 3, cell.Top + 3);
    bar.UpdateStates();  // the paint between press and release
    d->SimMouseUp(cell.Left + 3, cell.Top + 3);
    EXPECT_FALSE(d->GetHold());
    bar.UpdateStates();
    EXPECT_FALSE(bar.FHoldButton->FClicked);

    int clicks = 0;
    // The handler runs on mouse down; setting handled stops the zoom the button would do, while
    // the button still shows pressed until release.
    bar.GetButtons()->Button(TQDDisplayToolBarButtons::ZoomIn)->OnClick = [&](Persistent*, bool& handled) {
        ++clicks;
        handled = true;
    };
    const TRect zoomIn = RectOf(bar, bar.FZoomInButton);
    d->SimMouseDown(zoomIn.Left + 1, zoomIn.Top + 1);
    EXPECT_EQ(clicks, 1);
    EXPECT_TRUE(d->ZoomByFactors.empty());
    EXPECT_TRUE(bar.FZoomInButton->FClicked);
    d->SimMouseUp(zoomIn.Left + 1, zoomIn.Top + 1);
    EXPECT_FALSE(bar.FZoomInButton->FClicked);
}

TEST(ToolBar, CancelledPrintAndSaveLeaveTheDisplayHeld)
{
    Owned<TTestDisplay> d = ShownDisplay(300, 200);
    // AnsweringDialogs refuses unless Accept is set, so Print and Save are cancelled here.
    AnsweringDialogs dialogs;
    SetDialogService(&dialogs);
    d->GetToolBar()->PrintClick();
    EXPECT_EQ(dialogs.Prints, 1);
    // The display is held after the cancelled print and stays so.
    EXPECT_TRUE(d->GetHold());
    // Hold is cleared between the two so that Save is seen to set it again.
    d->SetHold(false);
    d->GetToolBar()->SaveClick();
    EXPECT_TRUE(d->GetHold());
    // Pairs of description and pattern separated by |, bitmap first.
    EXPECT_EQ(dialogs.LastSave.Filter, "Bitmap (*.bmp)|*.bmp|JPEG File Interchange Format (*.jpg)|*.jpg");
    EXPECT_EQ(dialogs.LastSave.DefaultExt, "bmp");
    SetDialogService(nullptr);
}

TEST(ToolBar, AcceptedPrintAndSavePutHoldBackWhetherTheySucceedOrFail)
{
    QTemporaryDir dir;
    Printer().SetOutputPdf(dir.filePath("print.pdf").toStdString(), 300);
    AnsweringDialogs dialogs;
    dialogs.Accept = true;
    SetDialogService(&dialogs);
    struct Case {
        const char* Name;
        bool Print;
        std::string FileName;  // for a save
        bool Fails;
    };
    // A failing print comes from a throwing draw; a failing save from a folder that does not
    // exist.
    const std::vector<Case> cases{
        {"print", true, "", false},
        {"failed print", true, "", true},
        {"bitmap", false, dir.filePath("out.bmp").toStdString(), false},
        {"unwritable bitmap", false, dir.filePath("missing/out.bmp").toStdString(), true},
        {"unwritable jpeg", false, dir.filePath("missing/out.jpg").toStdString(), true},
    };
    for (const Case& c : cases) {
        for (bool hold : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.Name << ", hold " << hold);
            Owned<TTestDisplay> d = ShownDisplay(300, 200);
            // Each case starts from both hold states on a new display.
            d->SetHold(hold);
            d->ThrowInDrawAll = c.Print && c.Fails;
            dialogs.FileName = c.FileName;
            bool failed = false;
            try {
                if (c.Print)
                    d->GetToolBar()->PrintClick();
                else
                    d->GetToolBar()->SaveClick();
            } catch (const Exception&) {
                failed = true;
            }
            EXPECT_EQ(failed, c.Fails);
            EXPECT_EQ(d->GetHold(), hold);
        }
    }
    SetDialogService(nullptr);
}

TEST(ToolBar, SavingThroughTheDialogWritesWhatTheNameSays)
{
    QTemporaryDir dir;
    struct Case {
        int filter;  // as chosen in the dialog
        const char* typed;
        const char* written;
        const char* magic;  // the file's first bytes
    };
    const Case cases[] = {
        {2, "out2", "out2.jpg", "\xFF\xD8"},
        {1, "out1", "out1.bmp", "BM"},
        {2, "typed.bmp", "typed.bmp", "BM"},
        {1, "typed.jpeg", "typed.jpeg", "\xFF\xD8"},
        // Any other extension is part of the name: the chosen filter's follows it.
        {2, "shot.v2", "shot.v2.jpg", "\xFF\xD8"},
        {2, "pic3.png", "pic3.png.jpg", "\xFF\xD8"},
        {1, "pic4.jpe", "pic4.jpe.bmp", "BM"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        Owned<TTestDisplay> d = ShownDisplay(300, 200);
        // AnswerFileDialog runs this script on the Qt file dialog that SaveClick opens.
        kv::platform::test::AnswerFileDialog([&](QFileDialog& dialog) {
            // Filter numbers are 1-based: 1 is the bitmap filter, 2 the JPEG one.
            dialog.selectNameFilter(dialog.nameFilters().at(c.filter - 1));
            kv::platform::test::TypeFileName(dialog, dir.filePath(c.typed));
            kv::platform::test::PressAccept(dialog);
        });
        d->GetToolBar()->SaveClick();
        QFile file(dir.filePath(c.written));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << c.written;
        // The first two bytes show which writer ran.
        EXPECT_EQ(file.read(2), QByteArray(c.magic));
    }
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), std::size(cases)) << "no other file";
}

TEST(ToolBar, JpegIsChosenByExtensionInAnyCase)
{
    for (const char* name : {"a.jpg", "b.JPEG", "c.JpG", "dir.x/e.jpeg"})
        EXPECT_TRUE(QDIsJpegFileName(name)) << name;
    for (const char* name : {"a.jpe", "b", "c.bmp", "dir.jpg/f", "g.jpgx"})
        EXPECT_FALSE(QDIsJpegFileName(name)) << name;
}

TEST(ToolBar, AxisZoomOneDirSelectsTheAxisDirection)
{
    Owned<TTestDisplay> d = ShownDisplay(300, 200);
    Owned<TTestView> axisView(Construct<TTestView>(d.get(), TQDViewAlign::vaLeft, 30));
    d->Views().Reassign(d->DataView);
    d->RecalcLayout();
    for (bool xAxis : {true, false}) {
        // The host's callbacks tell the toolbar which axis it serves and whether that axis is
        // vertical.
        TQDAxisToolBarHost host;
        host.AxisView = axisView.get();
        host.IsXAxis = [xAxis] { return xAxis; };
        host.IsVertical = [xAxis] { return !xAxis; };
        Owned<TQDAxisToolBar> bar(Construct<TQDAxisToolBar>(d.get(), host));
        // Under zoom mode Both the one-direction button is enabled when drawn.
        d->GetZooming()->SetMode(TQDDisplayZoomMode::zmBoth);
        QImage image(300, 200, QImage::Format_RGB32);
        TCanvas canvas;
        canvas.BeginDevice(&image);
        bar->Draw(canvas);
        EXPECT_TRUE(bar->FZoomOneDirButton->FEnabled);
        // Drawing updates the button: image 16 for the X axis, 17 for the Y axis.
        EXPECT_EQ(bar->FZoomOneDirButton->FImageIndex, xAxis ? 16 : 17);
        bar->FZoomOneDirButton->Click(*d);
        const TQDDisplayZoomMode want = xAxis ? TQDDisplayZoomMode::zmXAxis : TQDDisplayZoomMode::zmYAxis;
        // A click narrows zooming to the toolbar's own axis; drawn again, the button is disabled.
        EXPECT_EQ(d->GetZooming()->GetMode(), want);
        bar->Draw(canvas);
        canvas.EndDevice();
        EXPECT_FALSE(bar->FZoomOneDirButton->FEnabled);
        if (!xAxis) {
            // The bar of a left axis stacks its buttons in 4 rows.
            EXPECT_EQ(bar->GetRowCount(), 4);
            EXPECT_EQ(bar->GetLeft(), 3);  // left axis: its left + 3
        }
    }
}

}  // namespace
}  // namespace kv::display::test
