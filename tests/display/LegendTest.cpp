// The legend view and its groups: measures, scrolling by buttons, wheel
// and repeat, clicks on entries, and the obsolete button entries.
#include <gtest/gtest.h>

#include "Display2TestSupport.h"
#include "DisplayTestSupport.h"
#include "display/legend/QDLegend.h"
#include "platform/FormText.h"

namespace kv::display::test2 {
namespace {

using kv::display::test::TTestDisplay;

// Instead of showing a dialog, each properties request is recorded as a (page, item index) pair,
// so tests can check exactly which requests a click made.
class TLegendDisplay : public TTestDisplay {
public:
    std::vector<std::pair<int, int>> Dialogs;
    void ShowPropertiesDialog(int APage, int AItemIndex) override { Dialogs.emplace_back(APage, AItemIndex); }
};

// Members are built in declaration order: the display first, then the legend on it, then a
// marker-group collection owned by the display's DataView, then a group captioned "Markers" that
// lists that collection.
struct LegendTest : ::testing::Test {
    Owned<TLegendDisplay> display{Construct<TLegendDisplay>()};
    Owned<TQDLegendView> legend{Construct<TQDLegendView>(display.get())};
    Owned<TQDDisplayCollection> items{Construct<TQDDisplayCollection>(
        static_cast<TZKPersistent*>(display->DataView), TQDDisplayMarkerGroup::StaticClassInfo(), display.get())};
    Owned<TQDLegendGroup> group{Construct<TQDLegendGroup>(legend.get(), items.get(), "Markers")};

    // The bounds give the legend a 200-pixel-high area to measure against, and the group is added
    // before any test adds items.
    void SetUp() override
    {
        display->SetBounds(0, 0, 300, 200);
        legend->AddGroup(group.get());
    }
    // Layout is recalculated after the items are added, so the legend's draw rect and overflow
    // reflect the new count.
    void AddItems(int n)
    {
        for (int i = 0; i < n; ++i)
            items->Add();
        display->RecalcLayout();
    }
    TPoint Centre(const TRect& r) { return {(r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2}; }
};

TEST_F(LegendTest, MeasuresAndDefaultLabel)
{
    AddItems(2);
    TCanvas& canvas = display->Canvas();
    canvas.Font().Assign(legend->GetFont());
    // Text height of "Xg" in the legend font, from which the entry line height is derived.
    const int xg = canvas.TextExtent("Xg").cy;
    canvas.Font().Assign(group->GetCaption()->GetFont());
    // Caption height is the caption font's "Xg" height plus one, but never below 6.
    const int ch = std::max(canvas.TextExtent("Xg").cy + 1, 6);
    bool first = false;
    // Entry line height follows the same rule in the legend font; for example, an xg of 13 gives
    // 14.
    const int lh = std::max(xg + 1, 6);
    // For a first group, the caption adds ch - 6 and each of the two items adds one line: with ch
    // 15 and lh 14 that is 9 + 28 = 37. The call also sets first to true.
    EXPECT_EQ(group->Height(canvas, first), ch - 6 + 2 * lh);
    EXPECT_TRUE(first);
    // With first already true, the same group measures one extra line, so 37 becomes 51 in that
    // example.
    EXPECT_EQ(group->Height(canvas, first), ch - 6 + 3 * lh);  // later groups add a line
    // A tiny legend font: "Xg" of 3 pixels still gives lines of 6.
    legend->GetFont()->SetHeight(3);
    canvas.Font().Assign(legend->GetFont());
    ASSERT_LE(canvas.TextExtent("Xg").cy, 5);
    group->GetCaption()->SetVisible(false);
    first = false;
    // With the caption hidden and lines clamped up to 6, two items give 12.
    EXPECT_EQ(group->Height(canvas, first), 2 * 6);
    // The caption's default label is drawn while its text is empty.
    group->GetCaption()->SetVisible(true);
    TImageCanvas ic(300, 200);
    int y = 20, last = 0;
    // Draws from y = 20. The first text call is the caption and the second is the first entry,
    // shown under its default item name.
    group->Draw(ic.Canvas(), false, false, y, last);
    ASSERT_GE(ic.Canvas().TextCalls().size(), 3u);
    EXPECT_EQ(ic.Canvas().TextCalls()[0].Text, "Markers");
    EXPECT_EQ(ic.Canvas().TextCalls()[1].Text, "MarkerGroup1");
    // Entry text starts 23 pixels right of the legend's draw rect.
    EXPECT_EQ(ic.Canvas().TextCalls()[1].X, legend->GetDrawRect().Left + 23);
}

TEST_F(LegendTest, ShortContentNeverScrolls)
{
    AddItems(2);
    // Two entries fit in the height, so there is nothing to scroll and the wheel leaves the
    // position at 0.
    EXPECT_FALSE(legend->CanScroll());
    TPoint p{legend->GetDrawRect().Left + 5, 100};
    legend->MouseWheelDown(0, p);
    EXPECT_EQ(legend->ScrollPos(), 0);
}

TEST_F(LegendTest, HeldDownButtonScrollsAtOnceThenRepeats)
{
    // Forty entries overflow the 200-pixel display.
    AddItems(40);
    ASSERT_TRUE(legend->Overflows());
    const TRect r = legend->GetDrawRect();
    const int w = legend->ButtonImages().FButtonsUp.Width(), h = legend->ButtonImages().FButtonsUp.Height();
    // Centres of the two scroll buttons: down sits at the bottom right inset by 3, and up sits at
    // the top right.
    const TPoint down{r.Right - 3 - w / 2, r.Bottom - 3 - h / 2};
    const TPoint up{r.Right - 3 - w / 2, r.Top + h / 2};
    bool handled = false;
    // At scroll position 0 the up button is off, so a press there highlights nothing.
    legend->MouseDown(mbLeft, ssLeft, up.X, up.Y, true, handled);  // the up button is off at the top
    EXPECT_EQ(legend->HighlightButtonID(), 0);
    // A press on the down button scrolls 10 at once and starts the repeat timer at 400 ms. The
    // first tick drops the interval to 50 and scrolls another 10.
    legend->MouseDown(mbLeft, ssLeft, down.X, down.Y, true, handled);
    EXPECT_EQ(legend->ScrollPos(), 10);
    EXPECT_TRUE(legend->RepeatTimer().Enabled());
    EXPECT_EQ(legend->RepeatTimer().Interval(), 400);
    legend->RepeatTimer().OnTimer();
    EXPECT_EQ(legend->RepeatTimer().Interval(), 50);
    EXPECT_EQ(legend->ScrollPos(), 20);
    // Ticks run until the content no longer overflows, capped at 1000 so that a stuck scroll
    // cannot hang the test.
    for (int i = 0; i < 1000 && legend->Overflows(); ++i)
        legend->RepeatTimer().OnTimer();
    const int end = legend->ScrollPos();
    EXPECT_FALSE(legend->Overflows());
    legend->RepeatTimer().OnTimer();  // the end: no further
    EXPECT_EQ(legend->ScrollPos(), end);
    // Releasing the button stops the repeat timer.
    legend->MouseUp(mbLeft, 0, down.X, down.Y, true);
    EXPECT_FALSE(legend->RepeatTimer().Enabled());
    TPoint p = up;
    // One wheel step up scrolls back by 10.
    legend->MouseWheelUp(0, p);
    EXPECT_EQ(legend->ScrollPos(), end - 10);
    // Disabled buttons: never highlighted, a press does nothing, the wheel still scrolls.
    legend->GetButtons()->SetEnabled(false);
    // With the buttons disabled, a press on the down button leaves the position unchanged.
    legend->MouseDown(mbLeft, ssLeft, down.X, down.Y, true, handled);
    EXPECT_EQ(legend->ScrollPos(), end - 10);
    // The wheel ignores the disabled buttons and scrolls the 10 back down.
    legend->MouseWheelDown(0, p);
    EXPECT_EQ(legend->ScrollPos(), end);
}

TEST_F(LegendTest, ClickOpensPropertiesUnlessHandled)
{
    AddItems(3);
    // This page number becomes the first member of the dialog request.
    group->PropertiesPage = 4;
    const TRect r = legend->GetDrawRect();
    TCanvas& canvas = display->Canvas();
    canvas.Font().Assign(legend->GetFont());
    const int xg = canvas.TextExtent("Xg").cy, lh = std::max(xg + 1, 6);
    canvas.Font().Assign(group->GetCaption()->GetFont());
    const int ch = std::max(canvas.TextExtent("Xg").cy + 1, 6);
    // The second entry's line, as the hover walk places it.
    const int y0 = lh / 2 + r.Top + 1 + ch - 6 + lh;
    // y0 is the centre of the second entry's line: half a line, the top plus one, the caption term
    // and one full line. The point sits xg/2 - 1 above it.
    const TPoint second{r.Left + 10, y0 - xg / 2 + 1};
    bool handled = false;
    // Hovering the entry highlights index 1 and switches to the hand cursor.
    legend->MouseMove(0, second.X, second.Y, handled);
    EXPECT_EQ(group->FHighlightedItemIndex, 1);
    EXPECT_EQ(display->Cursor(), crHandPoint);
    handled = false;
    // With no OnItemClick handler, the click is marked handled, requests dialog page 4 for item 1,
    // and resets the pressed index to -1.
    legend->MouseDown(mbLeft, ssLeft, second.X, second.Y, true, handled);
    EXPECT_TRUE(handled);
    EXPECT_EQ(display->Dialogs, (std::vector<std::pair<int, int>>{{4, 1}}));
    EXPECT_EQ(group->FMuseDownItemIndex, -1);
    int clicked = -1;
    // A handler that sets AHandled receives the index, and the dialog is not requested again.
    group->OnItemClick = [&](Persistent*, int AIndex, bool& AHandled) {
        clicked = AIndex;
        AHandled = true;
    };
    legend->MouseDown(mbLeft, ssLeft, second.X, second.Y, true, handled);
    EXPECT_EQ(clicked, 1);
    EXPECT_EQ(display->Dialogs.size(), 1u);
    // Leaving the display clears the highlight and gives up the hand cursor.
    legend->DisplayMouseLeave();
    EXPECT_EQ(group->FHighlightedItemIndex, -1);
    EXPECT_NE(display->Cursor(), crHandPoint);
}

TEST_F(LegendTest, ObsoleteButtonEntriesReachTheButtonSettings)
{
    // The filer stores the read procedure of each property the legend defines and fails if any
    // "Mouse" entry claims to have data to write.
    struct TCapture : Filer {
        std::map<std::string, ReadProc> Reads;
        void DefineProperty(const std::string& name, const ReadProc& read, const WriteProc&, bool hasData) override
        {
            EXPECT_FALSE(hasData && name.starts_with("Mouse")) << name;
            Reads[name] = read;
        }
    } filer;
    legend->DefineProperties(filer);
    // Writes one value with a Writer, then feeds it to the stored read procedure of the named
    // entry, as loading old stream text would.
    const auto read = [&](const std::string& AName, auto AWrite) {
        Writer writer(nullptr);
        AWrite(writer);
        Reader reader(writer.Result(), nullptr);
        ASSERT_TRUE(filer.Reads.count(AName)) << AName;
        filer.Reads[AName](reader);
    };
    read("MouseOverBorderColor", [](Writer& w) { w.WriteIdent("clRed"); });
    // A plain integer is taken directly as the colour value.
    read("MouseOverButtonColor", [](Writer& w) { w.WriteInteger(0x123456); });
    read("MouseDownBorderColor", [](Writer& w) { w.WriteIdent("clAqua"); });
    read("MouseDownButtonColor", [](Writer& w) { w.WriteInteger(7); });
    read("ButtonsEnabled", [](Writer& w) { w.WriteBoolean(false); });
    // All five obsolete entries end up on the legend's button settings object.
    TQDLegendViewButtonSettings* b = legend->GetButtons();
    EXPECT_EQ(b->GetMouseOverBorderColor(), clRed);
    EXPECT_EQ(b->GetMouseOverColor(), 0x123456);
    EXPECT_EQ(b->GetMouseDownBorderColor(), clAqua);
    EXPECT_EQ(b->GetMouseDownColor(), 7);
    EXPECT_FALSE(b->GetEnabled());
}

}  // namespace
}  // namespace kv::display::test2
