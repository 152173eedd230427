// The display axes: zoom windows, wheel zoom about the pointer, the side
// restriction, samples, label measures, custom labels, the label button
// and the obsolete Y axis entries.
#include <gtest/gtest.h>

#include "Display2TestSupport.h"
#include "DisplayTestSupport.h"
#include "display/axes/QDDisplayAxis.h"
#include "platform/FormText.h"

namespace kv::display::test2 {
namespace {

using kv::display::test::TTestDisplay;

// `Vertical` drives `GetIsVertical()`, and `Pages` records every properties page index the axes
// ask the display to show.
class TAxisDisplay : public TTestDisplay {
public:
    bool Vertical = false;
    bool GetIsVertical() override { return Vertical; }
    std::vector<int> Pages;
    void ShowPropertiesPage(int AIndex) override { Pages.push_back(AIndex); }
};

// An axis over the data 0..100 whose zoom window is its zoomed tick range.
template <class Base>
class TWindowAxis : public Base {
public:
    using Base::Base;
    // The data range is fixed at 0..100. While zoomed, the zoomed data and tick ranges are the
    // stored window; otherwise they fall back to the full data range.
    double GetDataMin() override { return 0; }
    double GetDataMax() override { return 100; }
    double GetZoomedDataMin() override { return this->FZoomed ? this->FZoomMin : 0; }
    double GetZoomedDataMax() override { return this->FZoomed ? this->FZoomMax : 100; }
    double GetZoomedTickMin() override { return GetZoomedDataMin(); }
    double GetZoomedTickMax() override { return GetZoomedDataMax(); }
    // The window is stored first, then the axis caches are invalidated so that later reads see the
    // new limits.
    void SetZoomRange(double AMin, double AMax) override
    {
        this->FZoomMin = AMin;
        this->FZoomMax = AMax;
        this->FZoomed = true;
        this->InvalidateCaches(false);
    }
};
using TTestXAxis = TWindowAxis<TQDBasicDisplayXAxis>;
// The Y axis leaves its size, range width and step to its descendant.
class TTestYAxis : public TWindowAxis<TQDBasicDisplayYAxis> {
public:
    using TWindowAxis::TWindowAxis;
    // The Y axis base leaves its size, range width and step undefined, so this type supplies a
    // 40×40 rectangle, the window width and a fixed step of 10.
    TSize GetDefaultRect() override { return {40, 40}; }
    double GetRangeWidth(bool) override { return GetZoomedDataMax() - GetZoomedDataMin(); }
    double GetStep() override { return 10; }
};

struct AxisTest : ::testing::Test {
    Owned<TAxisDisplay> display{Construct<TAxisDisplay>()};
    Owned<TTestXAxis> x{Construct<TTestXAxis>(display.get())};
    Owned<TTestYAxis> y{Construct<TTestYAxis>(display.get())};
    // The display gets a 300×200 area and a layout before each test, so the data view and the axes
    // have real sizes.
    void SetUp() override
    {
        display->SetBounds(0, 0, 300, 200);
        display->RecalcLayout();
    }
};

TEST_F(AxisTest, IntZoomAboutTheCentre)
{
    // Zooming by 0.5 about the centre 15 of 10..20 halves the half-width from 5 to 2.5, giving
    // 12.5..17.5. A factor of 2 gives 5..25. After `ResetZoom()` the window is 0..100 again, so
    // tick 50 maps to 50.
    x->SetZoomRange(10, 20);
    x->IntZoom(0.5, TQDZoomOperation::zoZoom);
    EXPECT_EQ(x->ZoomMin(), 12.5);
    EXPECT_EQ(x->ZoomMax(), 17.5);
    x->SetZoomRange(10, 20);
    x->IntZoom(2.0, TQDZoomOperation::zoZoom);
    EXPECT_EQ(x->ZoomMin(), 5.0);
    EXPECT_EQ(x->ZoomMax(), 25.0);
    x->ResetZoom();
    EXPECT_FALSE(x->IsZoomed());
    EXPECT_EQ(x->TickToData(50), 50.0);
}

TEST_F(AxisTest, WheelZoomKeepsTheValueUnderThePointer)
{
    TQDDisplayView* dv = display->DataView;
    const int w = dv->GetWidth(), h = dv->GetHeight();
    ASSERT_GT(w, 10);
    // The value under the pointer stays under it, at any point.
    for (int px : {w / 4, w / 2, w - 3}) {
        x->SetZoomRange(0, 100);
        // The value under pixel `px` of 0..100 is `100·px/w`, and it must sit at the same fraction
        // of the halved window. For example, with w = 200 and px = 50 the value is 25, and the new
        // window is 12.5..62.5.
        const double under = 100.0 * px / w;
        x->ZoomAtPoint({dv->GetLeft() + px, 0}, 0.5);
        EXPECT_NEAR(x->ZoomMin() + (x->ZoomMax() - x->ZoomMin()) * px / w, under, 1e-9) << px;
        EXPECT_NEAR(x->ZoomMax() - x->ZoomMin(), 50, 1e-9);
    }
    // Only an even width puts a pixel exactly in the middle, so only then is the zoom symmetric.
    if (w % 2 == 0) {  // r = 0: symmetric
        x->SetZoomRange(0, 100);
        x->ZoomAtPoint({dv->GetLeft() + w / 2, 0}, 0.5);
        EXPECT_DOUBLE_EQ(x->ZoomMin(), 25);
        EXPECT_DOUBLE_EQ(x->ZoomMax(), 75);
    }
    x->SetZoomRange(0, 100);
    x->ZoomAtPoint({dv->GetLeft() + w, 0}, 0.5);  // r = 1: the right end stays
    EXPECT_DOUBLE_EQ(x->ZoomMin(), 50);
    EXPECT_DOUBLE_EQ(x->ZoomMax(), 100);
    // The Y axis runs upwards: r = 1 at the bottom keeps its lower end.
    y->SetZoomRange(0, 100);
    y->ZoomAtPoint({0, dv->GetTop() + h}, 0.5);
    EXPECT_DOUBLE_EQ(y->ZoomMin(), 0);
    EXPECT_DOUBLE_EQ(y->ZoomMax(), 50);
}

TEST_F(AxisTest, SidesAreRestrictedAndTurnInAVerticalDisplay)
{
    EXPECT_EQ(x->GetAlignValue(), TQDViewAlign::vaBottom);
    EXPECT_EQ(y->GetAlignValue(), TQDViewAlign::vaLeft);
    // The X axis accepts only top or bottom, so left becomes top and right becomes bottom. The Y
    // axis accepts only left or right, so bottom becomes right and top becomes left.
    x->SetAlign(TQDViewAlign::vaLeft);
    EXPECT_EQ(x->GetAlignValue(), TQDViewAlign::vaTop);
    x->SetAlign(TQDViewAlign::vaRight);
    EXPECT_EQ(x->GetAlignValue(), TQDViewAlign::vaBottom);
    y->SetAlign(TQDViewAlign::vaBottom);
    EXPECT_EQ(y->GetAlignValue(), TQDViewAlign::vaRight);
    y->SetAlign(TQDViewAlign::vaTop);
    EXPECT_EQ(y->GetAlignValue(), TQDViewAlign::vaLeft);
    // Once the display is vertical, the reported sides turn: X stands on the left and Y at the
    // bottom, and `IsVertical()` swaps between the two axes.
    display->Vertical = true;
    EXPECT_EQ(x->GetAlign(), static_cast<std::uint8_t>(TQDViewAlign::vaLeft));
    EXPECT_EQ(y->GetAlign(), static_cast<std::uint8_t>(TQDViewAlign::vaBottom));
    EXPECT_TRUE(x->IsVertical());
    EXPECT_FALSE(y->IsVertical());
}

TEST_F(AxisTest, SamplesLabelExtentAndCustomLabels)
{
    // A sample count of 0 becomes 1024, and 64 also sets the maximum to 64.
    x->SetSamples(0);
    EXPECT_EQ(x->GetSamples(), 1024);
    x->SetSamples(64);
    EXPECT_EQ(x->GetSamplesMax(), 64);
    // Even a negative font height leaves both axes' label extent at 20 or more pixels.
    x->GetFont()->SetHeight(-2);
    EXPECT_GE(x->GetLabelExtent(), 20);
    EXPECT_GE(y->GetLabelExtent(), 20);
    std::string text;
    x->GetTickText(text, 42);
    EXPECT_EQ(text, "42");
    // The handler replaces the text only for 42, through `SetTickText`. Every other value keeps
    // its default text.
    x->SetOnCustomLabel([this](Persistent*, double v, std::string&) {
        if (v == 42)
            x->SetTickText("answer");
    });
    x->GetTickText(text, 42);
    EXPECT_EQ(text, "answer");
    x->GetTickText(text, 7);
    EXPECT_EQ(text, "7");
}

TEST_F(AxisTest, LabelButtonCursorAndClick)
{
    x->GetAxisLabel()->SetText("Frequency");
    display->RecalcLayout();
    const TRect lr = x->LabelRect();
    ASSERT_FALSE(lr.IsEmpty());
    ASSERT_TRUE(x->GetDrawRect().Contains({lr.Left + 1, lr.Top + 1}));
    const TCursor own = display->Cursor();
    bool handled = false;
    // Hovering over the label rectangle shows the button and the hand cursor. A left press there
    // is handled and opens exactly one properties page. Moving off the rectangle hides the button
    // and restores the display's own cursor.
    x->MouseMove(0, lr.Left + 1, lr.Top + 1, handled);
    EXPECT_TRUE(x->LabelButtonShown());
    EXPECT_EQ(display->Cursor(), crHandPoint);
    handled = false;
    x->MouseDown(mbLeft, ssLeft, lr.Left + 1, lr.Top + 1, true, handled);
    EXPECT_TRUE(handled);
    EXPECT_EQ(display->Pages.size(), 1u);
    x->MouseUp(mbLeft, 0, lr.Left + 1, lr.Top + 1, true);
    handled = false;
    x->MouseMove(0, lr.Right + 5, lr.Top + 1, handled);
    EXPECT_FALSE(x->LabelButtonShown());
    EXPECT_EQ(display->Cursor(), own);
    // The frame: the outer corners open, the inner corners in the border colour.
    x->MouseMove(0, lr.Left + 1, lr.Top + 1, handled);
    TImageCanvas ic(300, 200);
    x->DrawLabel(ic.Canvas());
    const QImage& img = ic.Image();
    const TColor border = x->GetButton()->GetMouseOverBorderColor();
    EXPECT_EQ(PixelOf(img, lr.Left, lr.Top - 1), border);
    EXPECT_EQ(PixelOf(img, lr.Left - 1, lr.Top - 1), clWhite);
    EXPECT_EQ(PixelOf(img, lr.Right, lr.Bottom), clWhite);
    EXPECT_EQ(PixelOf(img, lr.Left, lr.Top), border);
    EXPECT_EQ(PixelOf(img, lr.Right - 1, lr.Bottom - 1), border);
}

TEST_F(AxisTest, ObsoleteYAxisPrecisionEntries)
{
    // The filer keeps each entry's read procedure by name, so the old "FixedPrecision" and
    // "Precision" entries can be fed values directly. Both values must land on the axis format.
    struct TCapture : Filer {
        std::map<std::string, ReadProc> Reads;
        void DefineProperty(const std::string& name, const ReadProc& read, const WriteProc&, bool) override
        {
            Reads[name] = read;
        }
    } filer;
    y->DefineProperties(filer);
    Writer fixed(nullptr);
    fixed.WriteBoolean(true);
    Reader r1(fixed.Result(), nullptr);
    filer.Reads.at("FixedPrecision")(r1);
    Writer precision(nullptr);
    precision.WriteInteger(7);
    Reader r2(precision.Result(), nullptr);
    filer.Reads.at("Precision")(r2);
    EXPECT_TRUE(y->GetFormat()->GetFixedPrecision());
    EXPECT_EQ(y->GetFormat()->GetPrecision(), 7);
}

TEST_F(AxisTest, DrawsTicksAlongTheAxis)
{
    TImageCanvas ic(300, 200);
    x->Draw(TQDDisplayDrawPart::ddpFeatures, ic.Canvas(), false, false);
    std::vector<TRecordingCanvas::TextCall> calls;
    // The axis label is drawn even when its text is empty, so empty texts are dropped before the
    // order check.
    for (const auto& c : ic.Canvas().TextCalls())
        if (!c.Text.empty())  // the (empty) axis label is drawn too
            calls.push_back(c);
    ASSERT_GE(calls.size(), 3u);
    EXPECT_EQ(calls.front().Text, "0");
    // The labels stand in order along the data view, below the axis line.
    for (std::size_t i = 1; i < calls.size(); ++i)
        EXPECT_GT(calls[i].X, calls[i - 1].X) << calls[i].Text;
    const TRect d = display->DataView->GetDrawRect();
    // The first label, "0", is centred on the data view's left edge: its X is the left edge minus
    // half its width. Its Y lies 3 pixels of tick plus 11 more below the axis rectangle's top.
    EXPECT_EQ(calls.front().X, d.Left - calls.front().Extent.cx / 2);
    EXPECT_EQ(calls.front().Y, x->GetDrawRect().Top + 3 + 11);
}

}  // namespace
}  // namespace kv::display::test2
