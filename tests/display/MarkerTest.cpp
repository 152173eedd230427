// Marker groups and markers: names, drawing with label placement, hit
// rectangles and the legend symbol on a vertical display.
#include <gtest/gtest.h>

#include "Display2TestSupport.h"
#include "DisplayTestSupport.h"
#include "display/markers/QDMarkers.h"

namespace kv::display::test2 {
namespace {

using kv::display::test::TTestDisplay;

// A test display whose orientation the test sets through the public Vertical field, and whose
// point labels come back as the text given, so text calls can be compared with the text the group
// was told to show.
class TMarkerDisplay : public TTestDisplay {
public:
    bool Vertical = false;
    bool GetIsVertical() override { return Vertical; }
    std::string FormatPointLabel(const std::string& AText) override { return AText; }
};

// A marker whose highlight state the test sets directly; the highlight colour is fixed to yellow
// so highlight pixels stand apart from the blue shape drawn over them.
class TTestMarker : public TQDDisplayMarker {
public:
    using TQDDisplayMarker::TQDDisplayMarker;
    bool Highlighted = false;
    bool IsHighlighted() override { return Highlighted; }
    TColor GetHighlightColor() override { return clYellow; }
};

// Members are initialised in declaration order: display first, since both collections hang on its
// data view, then groups, so that group can be added from it; markers holds TTestMarker items.
struct MarkerTest : ::testing::Test {
    Owned<TMarkerDisplay> display{Construct<TMarkerDisplay>()};
    Owned<TQDDisplayCollection> groups{Construct<TQDDisplayCollection>(
        static_cast<TZKPersistent*>(display->DataView), TQDDisplayMarkerGroup::StaticClassInfo(), display.get())};
    Owned<TQDDisplayCollection> markers{Construct<TQDDisplayCollection>(static_cast<TZKPersistent*>(display->DataView),
                                                                        TTestMarker::StaticClassInfo(), display.get())};
    TQDDisplayMarkerGroup* group = static_cast<TQDDisplayMarkerGroup*>(groups->Add());
    // Each marker built here joins the fixture's group, and so draws with that group's shape,
    // size, colours and labels.
    TTestMarker* NewMarker()
    {
        auto* m = Construct<TTestMarker>(markers.get());
        m->SetGroup(group);
        return m;
    }
};

TEST_F(MarkerTest, NamesAndDefaults)
{
    // Group names count up with the collection: the first added is MarkerGroup1, the next
    // MarkerGroup2.
    EXPECT_EQ(group->GetName(), "MarkerGroup1");
    EXPECT_EQ(static_cast<TQDDisplayMarkerGroup*>(groups->Add())->GetName(), "MarkerGroup2");
    EXPECT_EQ(group->GetShape(), TQDDisplayMarkerShape::msPlus);
    EXPECT_EQ(group->GetSize(), 3u);
    EXPECT_EQ(group->GetLabels()->GetPosition()->GetCX(), 4);
    EXPECT_EQ(group->GetLabels()->GetPosition()->GetCoordinateMode(), TQDCoordinateMode::cmRightTop);
    // The first marker takes Marker1, so the second is Marker2.
    NewMarker();
    EXPECT_EQ(NewMarker()->GetName(), "Marker2");
    EXPECT_EQ(group->GetColor(), clRed);  // the collection item default
}

TEST_F(MarkerTest, HitRectangleHasHalfSizeAtLeastThree)
{
    TTestMarker* m = NewMarker();
    group->SetShape(TQDDisplayMarkerShape::msCircle);
    // A size of 1 is raised to a half size of 3 for hits: drawn at (20, 30), the hit box runs from
    // 17 to 23 on both axes.
    group->SetSize(1);
    EXPECT_FALSE(m->ContainsPoint(0, 0));  // never drawn: never hit
    EXPECT_FALSE(m->ContainsPoint(-10000, 0));
    TImageCanvas ic(60, 60);
    group->GetLabels()->SetVisible(false);
    m->Draw(ic.Canvas(), 20, 30, 0, 0);
    EXPECT_TRUE(m->ContainsPoint(23, 33));  // edges included
    EXPECT_TRUE(m->ContainsPoint(17, 27));
    EXPECT_FALSE(m->ContainsPoint(24, 30));
    // The box follows the current shape without a new draw: for a triangle pointing up it starts
    // at the point and reaches 2 × 3 = 6 pixels down, so y 36 is inside and y 29, above the point,
    // is not.
    group->SetShape(TQDDisplayMarkerShape::msTriangleUp);
    EXPECT_TRUE(m->ContainsPoint(20, 36));
    EXPECT_FALSE(m->ContainsPoint(20, 29));
    display->Vertical = true;  // the tested point's coordinates are exchanged
    // (36, 20) exchanged is (20, 36), on the triangle's lowest row.
    EXPECT_TRUE(m->ContainsPoint(36, 20));
    // Without the stored draw position nothing is hit again until the next Draw.
    m->ClearDrawData();
    EXPECT_FALSE(m->ContainsPoint(36, 20));
}

TEST_F(MarkerTest, DrawsHighlightShapeAndLabel)
{
    TTestMarker* m = NewMarker();
    group->SetShape(TQDDisplayMarkerShape::msSquare);
    group->GetBrushSetting()->SetColor(clBlue);
    group->GetPenSetting()->SetColor(clBlue);
    group->GetLabels()->SetText("peak");
    group->GetLabels()->GetPosition()->SetCoordinateMode(TQDCoordinateMode::cmCenter);
    // Centre mode with no offset puts the label's middle on the marker point.
    group->GetLabels()->GetPosition()->SetCX(0);
    m->Highlighted = true;
    TImageCanvas ic(60, 60);
    m->Draw(ic.Canvas(), 20, 30, 0, 0);
    const auto calls = ic.Canvas().TextCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].Text, "peak");
    EXPECT_EQ(calls[0].X, 20 - calls[0].Extent.cx / 2);  // centred on the point
    EXPECT_EQ(calls[0].Y, 30 - calls[0].Extent.cy / 2);
    const QImage& img = ic.Image();
    EXPECT_EQ(PixelOf(img, 16, 26), clYellow);  // the highlight, one pixel larger
    // A size 3 square covers 17 .. 23 around (20, 30), so its corner pixel shows the blue fill on
    // top of the highlight.
    EXPECT_EQ(PixelOf(img, 17, 27), clBlue);
    // DrawPoint reports the position Draw was given.
    EXPECT_EQ(m->DrawPoint(), (TPoint{20, 30}));
}

TEST_F(MarkerTest, LegendSymbolTrianglesTurnOnAVerticalDisplay)
{
    group->SetShape(TQDDisplayMarkerShape::msTriangleUp);
    group->GetBrushSetting()->SetColor(clBlack);
    group->GetPenSetting()->SetColor(clBlack);
    for (bool vertical : {false, true}) {
        SCOPED_TRACE(vertical);
        display->Vertical = vertical;
        // A fresh canvas per orientation, so pixels of the first pass cannot satisfy the second.
        TImageCanvas ic(30, 30);
        EXPECT_TRUE(group->DrawLegendSymbol(ic.Canvas(), 5, 10));
        const QImage& img = ic.Image();
        // Centre (11, 10): the tip 3 pixels up, or 3 pixels left when vertical.
        EXPECT_EQ(PixelOf(img, vertical ? 8 : 11, vertical ? 10 : 7), clBlack);
        EXPECT_EQ(PixelOf(img, vertical ? 14 : 11, vertical ? 10 : 13), clBlack);  // on the base
        EXPECT_EQ(PixelOf(img, 8, 7), clWhite);                                    // off the triangle either way
    }
    // A shape value with no drawing: the call still reports true but leaves the canvas without
    // ink.
    group->SetShape(static_cast<TQDDisplayMarkerShape>(20));
    TImageCanvas none(30, 30);
    EXPECT_TRUE(group->DrawLegendSymbol(none.Canvas(), 5, 10));
    EXPECT_EQ(CountInk(none.Image()), 0);
}

}  // namespace
}  // namespace kv::display::test2
