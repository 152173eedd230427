// The waterfall's data view on a real canvas: the picture drawn bottom-up
// into the view, nothing for an empty window, the value under a point.
#include "DisplayTestSupport.h"

#include "display/waterfall/QDWaterfallDataView.h"
#include "platform/gui/Bitmap.h"

namespace kv::display::test {
namespace {

struct WaterfallViewFixture : ::testing::Test {
    TTestDisplay* display = Construct<TTestDisplay>();
    TQDWaterfallBuffers store;
    TQDWaterfallWindows windows{0, 8, 0, 4};
    int scrolled = 0;
    TQDWaterfallDataView* view = nullptr;

    WaterfallViewFixture()
    {
        store.SetSamples(8);
        display->SetColor(clGreen);
        TQDWaterfallViewSource source;
        source.Geometry = [] { return TQDWaterfallGeometry{8, false, false}; };
        source.Windows = [this] { return windows; };
        source.Levels = [] { return TQDWaterfallLevels{0.0, 15.0, false}; };
        // Blue in the pixel's low byte: 16 × value.
        source.Color = [](double, double v) { return static_cast<uint32_t>(v * 16); };
        source.Scrolled = [this](int32_t shift) { scrolled += shift; };
        view = Construct<TQDWaterfallDataView>(display, store, source);
        view->SetDrawRect({0, 0, 8, 4});
    }
    ~WaterfallViewFixture() override
    {
        view->Free();
        display->Free();
    }
    void Add(double first)
    {
        const double v[] = {first, first + 1, first + 2, first + 3};
        store.AddBuffer(*TQDRealBuffer::CreateData(v, 4));
    }
    QImage Draw()
    {
        TBitmap bitmap(8, 4, pf32bit);
        bitmap.Canvas().Brush().SetColor(clWhite);
        bitmap.Canvas().FillRect({0, 0, 8, 4});
        view->DirectDraw(bitmap.Canvas());
        return bitmap.Image().copy();
    }
    static TColor Blue(int v) { return static_cast<TColor>((v * 16) << 16); }
};

// The stretch is smoothed: a channel may differ by a few steps.
::testing::AssertionResult Near(TColor a, TColor b)
{
    for (int shift : {0, 8, 16})
        if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > 4)
            return ::testing::AssertionFailure() << std::hex << a << " vs " << b;
    return ::testing::AssertionSuccess();
}

}  // namespace

TEST_F(WaterfallViewFixture, DrawsRowsBottomUpAndFillsTheRest)
{
    EXPECT_EQ(PixelAt(Draw(), 0, 0), clWhite);  // empty store: nothing drawn
    Add(0.0);
    Add(4.0);
    const QImage image = Draw();
    EXPECT_TRUE(Near(PixelAt(image, 0, 3), Blue(0)));  // row 0, bin 0 at the bottom
    EXPECT_TRUE(Near(PixelAt(image, 0, 0), Blue(3)));
    EXPECT_TRUE(Near(PixelAt(image, 1, 3), Blue(4)));
    EXPECT_TRUE(Near(PixelAt(image, 1, 0), Blue(7)));
    EXPECT_TRUE(Near(PixelAt(image, 5, 2), clGreen));
}

TEST_F(WaterfallViewFixture, EmptyWindowDrawsAndFindsNothing)
{
    Add(0.0);
    windows = {3, 3, 0, 4};
    EXPECT_EQ(PixelAt(Draw(), 0, 0), clWhite);
    windows = {0, 8, 0, 4};
    Draw();
    bool found = true;
    EXPECT_EQ(view->GetIntValueAt(0, 2, found), 1.0);  // row 0, bin 1
    EXPECT_TRUE(found);
    EXPECT_EQ(view->GetIntValueAt(5, 2, found), 0.0);  // past the last row: the level minimum
    EXPECT_FALSE(found);
    EXPECT_TRUE(view->FMouseAfterLastBuffer);
    view->SetDrawRect({0, 0, 0, 4});
    EXPECT_EQ(view->GetIntValueAt(0, 2, found), kQDWaterfallNoValue);
}

TEST_F(WaterfallViewFixture, FullHistoryScrollsTheMarkers)
{
    for (int i = 0; i < 8; ++i)
        Add(i);
    Draw();
    Add(8.0);
    Add(9.0);
    const QImage image = Draw();
    EXPECT_EQ(scrolled, 2);
    EXPECT_TRUE(Near(PixelAt(image, 7, 3), Blue(9)));
    EXPECT_TRUE(Near(PixelAt(image, 0, 3), Blue(2)));
}

}  // namespace kv::display::test
