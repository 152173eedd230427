// The level scale view: tick texts and precision, the colour items, the
// bar's line colours, the caption button and the obsolete entry.
#include <gtest/gtest.h>

#include "Display2TestSupport.h"
#include "DisplayTestSupport.h"
#include "display/levels/QDLevelDisplay.h"
#include "platform/FormText.h"

namespace kv::display::test2 {
namespace {

using kv::display::test::ShownDisplay;
using kv::display::test::TTestDisplay;

class TTestLevelView : public TQDDisplayLevelView {
public:
    // The range callbacks read through the pointers on every call, so a test that changes min or
    // max changes the range the view sees next. Position X maps to the value X.
    TTestLevelView(TQDDataDisplay* ADisplay, double* AMin, double* AMax)
        : TQDDisplayLevelView(
              ADisplay, [AMin] { return *AMin; }, [AMax] { return *AMax; }, [](int X, int) { return double(X); }),
          FButtons(Construct<TQDViewButtonSettings>(nullptr, FLock.get(), nullptr))
    {
    }
    // The view takes its button settings from an object it owns itself.
    TQDViewButtonSettings* GetButtonSettings() override { return FButtons.get(); }

private:
    Owned<TQDViewButtonSettings> FButtons;
};

// A 300 x 200 shown display and a level range of 0..1000 that tests can change.
struct LevelViewTest : ::testing::Test {
    double min = 0, max = 1000;
    Owned<TTestDisplay> display = ShownDisplay(300, 200);
    Owned<TTestLevelView> view{Construct<TTestLevelView>(display.get(), &min, &max)};
    void Layout() { display->RecalcLayout(); }
};

TEST_F(LevelViewTest, DefaultsAndTickTextDigits)
{
    // Default layout values of a new view.
    EXPECT_EQ(view->GetAlignValue(), TQDViewAlign::vaRight);
    EXPECT_EQ(view->GetBarWidth(), 14);
    EXPECT_EQ(view->GetLabelText(), "Levels");
    // The current level starts at -10000000, well below the range.
    EXPECT_EQ(view->GetCurrentLevelValue(), -10000000.0);
    TQDLevelAxis* axis = view->GetLevelAxis();
    EXPECT_EQ(axis->GetFont()->GetName(), "Arial");
    EXPECT_EQ(axis->GetFont()->GetSize(), 8);
    // A 0..1000 range gives no decimals, and after max becomes 0.5 the next call gives three.
    EXPECT_EQ(view->TickText(500), "500");  // 0..1000: no decimals
    max = 0.5;
    EXPECT_EQ(view->TickText(0.25), "0.250");  // 0..0.5: 3 decimals
    // Precision clamps into 0..18: 25 becomes 18 and -2 becomes 0.
    axis->SetPrecision(25);
    EXPECT_EQ(axis->GetPrecision(), 18);
    axis->SetPrecision(-2);
    EXPECT_EQ(axis->GetPrecision(), 0);
    // A custom label handler replaces the text through TickText.
    axis->SetOnCustomLabel([axis](Persistent*, double v, std::string&) {
        if (v > 0.2)
            axis->SetTickText("high");
    });
    EXPECT_EQ(view->TickText(0.25), "high");
    EXPECT_EQ(view->TickText(0.1), "0");
}

TEST_F(LevelViewTest, NewColourItemsTakeTheLeastUsed)
{
    TQDLevelDisplayColors* colors = view->GetColors();
    // New items take the least used colour: black, then blue, then lime. After blue is deleted,
    // the next Add takes blue again.
    EXPECT_EQ(colors->Add()->GetColor(), clBlack);
    EXPECT_EQ(colors->Add()->GetColor(), clBlue);
    EXPECT_EQ(colors->Add()->GetColor(), clLime);
    colors->Delete(1);
    EXPECT_EQ(colors->Add()->GetColor(), clBlue);
    // The mapping reads the list: black to lime to blue.
    EXPECT_EQ(view->ValueToColor(10, 10), clBlue);
    EXPECT_EQ(view->ValueToColor(5, 10), clLime);
    EXPECT_EQ(view->ValueToColorGBR(5, 10), QDSwapRedBlue(clLime));
    // A system colour is converted through ColorToRGB before mapping.
    colors->Items(0)->SetColor(clBtnFace);  // a system colour is resolved first
    EXPECT_EQ(view->ValueToColor(0, 10), ColorToRGB(clBtnFace));
}

TEST_F(LevelViewTest, BarLinesInTheirLevelColours)
{
    // With the axis, the label and cursor tracking turned off, only the bar is drawn.
    view->GetLevelAxis()->SetVisible(false);
    view->GetLevelLabel()->SetVisible(false);
    view->SetTrackCursor(false);
    Layout();
    const TRect dv = display->DataView->GetDrawRect();
    const TRect r = view->GetDrawRect();
    ASSERT_FALSE(r.IsEmpty());
    // l is the last row of the data view. Row i shows level l - i, so the top row shows the
    // highest level.
    const int l = display->DataView->GetHeight() - 1;
    TImageCanvas ic(300, 200);
    view->Draw(TQDDisplayDrawPart::ddpFeatures, ic.Canvas(), false, false);
    const QImage& img = ic.Image();
    for (int i : {0, 1, l / 3, l / 2, l - 1, l}) {
        SCOPED_TRACE(i);
        const TColor want = view->ValueToColor(l - i, l);
        EXPECT_EQ(PixelOf(img, r.Left + 2, dv.Top + i), want);
        // The bar fills the columns from Left + 2 to Left + BarWidth + 1.
        EXPECT_EQ(PixelOf(img, r.Left + view->GetBarWidth() + 1, dv.Top + i), want);
        EXPECT_NE(PixelOf(img, r.Left + view->GetBarWidth() + 2, dv.Top + i), want == clWhite ? 0 : want);
    }
    // The top is the highest level of the default palette.
    EXPECT_EQ(PixelOf(img, r.Left + 5, dv.Top), 0x8000FF);
}

TEST_F(LevelViewTest, TicksLineUpWithTheBar)
{
    view->GetLevelLabel()->SetVisible(false);
    Layout();
    const TRect dv = display->DataView->GetDrawRect();
    const TRect r = view->GetDrawRect();
    const int l = display->DataView->GetHeight() - 1;
    TImageCanvas ic(300, 200);
    // The black background makes the white tick mark measurable.
    ic.Canvas().Brush().SetColor(clBlack);
    ic.Canvas().FillRect({0, 0, 300, 200});
    view->Draw(TQDDisplayDrawPart::ddpFeatures, ic.Canvas(), false, false);
    std::vector<std::string> texts;
    for (const auto& c : ic.Canvas().TextCalls())
        texts.push_back(c.Text);
    ASSERT_FALSE(texts.empty());
    // The first text drawn is the label of level 0.
    EXPECT_EQ(texts.front(), "0");
    const QImage& img = ic.Image();
    // Level 0 (the bar's last line) carries the tick of 0, in the axis colour.
    const int x = r.Left + view->GetBarWidth() + 5;
    // The tick of 0 is one pixel thick, on the bar's last row.
    EXPECT_EQ(PixelOf(img, x, dv.Top + l), clWhite);
    EXPECT_EQ(PixelOf(img, x, dv.Top + l + 1), clBlack);
    EXPECT_EQ(PixelOf(img, x, dv.Top + l - 1), clBlack);
}

TEST_F(LevelViewTest, CaptionButtonShowsAndRestoresTheCursor)
{
    Layout();
    // Layout must have placed a caption before any hit test.
    const TRect cr = view->CaptionRect();
    ASSERT_FALSE(cr.IsEmpty());
    // The display's own cursor, which must come back once the pointer leaves the caption.
    const TCursor own = display->GetCursor();
    // Over the caption the button shows and the cursor becomes a hand; off it, both are undone.
    view->ButtonHitTest(cr.Left + 1, cr.Top + 1, false);
    EXPECT_TRUE(view->LabelButtonShown());
    EXPECT_EQ(display->Cursor(), crHandPoint);
    view->ButtonHitTest(cr.Left - 5, cr.Top - 5, false);
    EXPECT_FALSE(view->LabelButtonShown());
    EXPECT_EQ(display->Cursor(), own);
}

TEST_F(LevelViewTest, PreferredSize)
{
    TCanvas& canvas = display->Canvas();
    canvas.Font().Assign(view->GetLevelAxis()->GetFont());
    // Width of the wider range label at 0..1000.
    const int labels = std::max(canvas.TextExtent("0").cx, canvas.TextExtent("1000").cx);
    canvas.Font().Assign(view->GetLevelLabel()->GetFont());
    const int caption = canvas.TextExtent("Xg").cy + 2;
    // Width is the bar's 14, plus 4, plus 9, plus the widest label, plus the caption height plus
    // 2. With both hidden only 14 + 4 + 2 = 20 remains.
    EXPECT_EQ(view->GetDefaultRect(), (TSize{14 + 4 + 9 + labels + caption, -1}));
    view->GetLevelAxis()->SetVisible(false);
    view->GetLevelLabel()->SetVisible(false);
    EXPECT_EQ(view->GetDefaultRect(), (TSize{14 + 4 + 2, -1}));
    view->SetAlign(TQDViewAlign::vaBottom);
    // Along the bottom the same 20 becomes a height, and -1 marks the free dimension.
    EXPECT_EQ(view->GetDefaultRect(), (TSize{-1, 14 + 4 + 2}));
}

// On every side the caption and the tick labels keep apart across the bar,
// and the labels stay inside the view.
TEST_F(LevelViewTest, CaptionAndLabelsNeverOverlap)
{
    display->Views().Reassign(display->DataView);  // the data view takes the remainder
    for (TQDViewAlign align :
         {TQDViewAlign::vaTop, TQDViewAlign::vaBottom, TQDViewAlign::vaLeft, TQDViewAlign::vaRight}) {
        // The trace shows which side failed.
        SCOPED_TRACE(static_cast<int>(align));
        view->SetAlign(align);
        Layout();
        const TRect r = view->GetDrawRect();
        const TRect caption = view->CaptionRect();
        ASSERT_FALSE(caption.IsEmpty());
        TImageCanvas ic(300, 200);
        view->Draw(TQDDisplayDrawPart::ddpFeatures, ic.Canvas(), false, false);
        int labels = 0;
        for (const auto& c : ic.Canvas().TextCalls()) {
            // The caption's own text is not a tick label.
            if (c.Text == "Levels")
                continue;
            ++labels;
            SCOPED_TRACE(c.Text);
            // A label's rect is built from the text call's position and extent.
            const TRect label{c.X, c.Y, c.X + c.Extent.cx, c.Y + c.Extent.cy};
            // Apart across the bar, wherever the label lies along it.
            if (align == TQDViewAlign::vaTop || align == TQDViewAlign::vaBottom) {
                EXPECT_TRUE(label.Bottom <= caption.Top || caption.Bottom <= label.Top)
                    << label.Top << "-" << label.Bottom << " caption " << caption.Top << "-" << caption.Bottom;
                EXPECT_GE(label.Top, r.Top);
                EXPECT_LE(label.Bottom, r.Bottom);
            } else {
                EXPECT_TRUE(label.Right <= caption.Left || caption.Right <= label.Left)
                    << label.Left << "-" << label.Right << " caption " << caption.Left << "-" << caption.Right;
                EXPECT_GE(label.Left, r.Left);
                EXPECT_LE(label.Right, r.Right);
            }
        }
        // More than one tick label must be drawn, or the checks above prove little.
        EXPECT_GT(labels, 1);
    }
}

// A huge level range writes its labels in exponent notation once they no
// longer fit, and the view never takes more than half the control's width.
TEST_F(LevelViewTest, HugeLevelsTurnToExponentsAndLeaveHalfTheWidth)
{
    display->Views().Reassign(display->DataView);
    max = 1e100;
    // At 1e100 labels use exponent form with two decimals, and 0 stays "0".
    EXPECT_EQ(view->TickText(5e99), "5.00e+99");
    EXPECT_EQ(view->TickText(0), "0");
    max = 1e60;
    EXPECT_EQ(view->TickText(1e60), "1.00e+60");
    view->GetLevelAxis()->SetPrecision(1);
    // Precision 1 gives "1e+60".
    EXPECT_EQ(view->TickText(1e60), "1e+60");
    max = 1000;
    EXPECT_EQ(view->TickText(1000), "1000") << "short labels stay fixed";
    max = 1e100;
    Layout();
    // At 1e100 the view takes at most 150 of the 300 pixels, and the data view keeps more than
    // 100.
    EXPECT_LE(view->GetDrawRect().Width(), 150);
    EXPECT_GT(display->DataView->GetWidth(), 100);

    // A text of the caller's own is kept as it is: the width alone is bounded.
    view->GetLevelAxis()->SetOnCustomLabel(
        [this](Persistent*, double, std::string&) { view->GetLevelAxis()->SetTickText(std::string(300, '8')); });
    EXPECT_EQ(view->GetDefaultRect(), (TSize{150, -1}));
    Layout();
    EXPECT_GE(display->DataView->GetWidth(), 140);
}

TEST_F(LevelViewTest, ObsoleteLogarithmicEntry)
{
    // Keeps only the Logarithmic read procedure and checks that the entry never claims data to
    // write.
    struct TCapture : Filer {
        ReadProc Read;
        void DefineProperty(const std::string& name, const ReadProc& read, const WriteProc&, bool hasData) override
        {
            if (name == "Logarithmic") {
                Read = read;
                EXPECT_FALSE(hasData);
            }
        }
    } filer;
    view->GetLevelAxis()->DefineProperties(filer);
    ASSERT_TRUE(filer.Read);
    // A stored false selects the linear scale and a stored true the logarithmic one.
    for (bool stored : {false, true}) {
        Writer writer(nullptr);
        writer.WriteBoolean(stored);
        Reader reader(writer.Result(), nullptr);
        filer.Read(reader);
        EXPECT_EQ(view->GetLevelAxis()->GetScaleMode(), stored ? TQDScaleMode::smLogarithmic : TQDScaleMode::smLinear);
    }
}

}  // namespace
}  // namespace kv::display::test2
