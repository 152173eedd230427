/*
 * Draws and drives the chart legend: a view docked in a data display that lists groups of items,
 * each group with an optional caption and one row per visible item with a symbol and a name. The
 * view hands a running y position through its groups in list order for measuring (Height), drawing
 * (Draw) and hit testing (ButtonHitTest), so these three must step y alike for hover and clicks to
 * match what is drawn. Moving the mouse highlights an item and sets the cursor; a left click on an
 * item runs OnItemClick or opens a properties dialog. Up and down buttons, a repeat timer and the
 * wheel scroll the list in steps of 10 pixels.
 */
#include "display/legend/QDLegend.h"

#include <algorithm>
#include <cctype>

#include "platform/FormDescription.h"
#include "platform/gui/Canvas.h"

using namespace kv::platform;

// ---- TQDBasicLegendGroup ------------------------------------------------------------------

TQDBasicLegendGroup::TQDBasicLegendGroup(TQDLegendView* AOwner, std::string ADefaultLabel)
    : TZKPersistent(AOwner),
      FOwner(AOwner),
      FLegendLabel(Construct<TQDDisplayLabel>(this, FLock.get(),
                                              [this](Persistent*) {
                                                  // Any change to the caption label re-lays out the
                                                  // display.
                                                  if (FOwner)
                                                      FOwner->Display()->InvalidateLayout();
                                              })),
      FDefaultLabel(std::move(ADefaultLabel))
{
}

TQDBasicLegendGroup::~TQDBasicLegendGroup() = default;

const ClassInfo& TQDBasicLegendGroup::StaticClassInfo()
{
    // Built once on first use: the streamed properties and the OnItemClick event. Cursor is stored
    // as a TCursor with crHandPoint as its default, Visible with default 1.
    static const ClassInfo info = [] {
        PropOptions cursor = DefaultValue(crHandPoint);
        cursor.TypeName = "TCursor";
        return ClassBuilder<TQDBasicLegendGroup>("TQDBasicLegendGroup", TZKPersistent::StaticClassInfo())
            .Property("Caption", &TQDBasicLegendGroup::GetCaption, &TQDBasicLegendGroup::SetCaption)
            .Property("Visible", &TQDBasicLegendGroup::GetVisible, &TQDBasicLegendGroup::SetVisible, DefaultValue(1))
            .Property("Cursor", &TQDBasicLegendGroup::GetCursor, &TQDBasicLegendGroup::SetCursor, cursor)
            .Event("OnItemClick", &TQDBasicLegendGroup::OnItemClick, "TQDChartItemClickEvent")
            .Build();
    }();
    return info;
}

void TQDBasicLegendGroup::SetVisible(bool AValue)
{
    // Goes through the lock's Setter with a layout invalidation, as a hidden group takes no space.
    FLock->Setter(FVisible, AValue, [this] { FOwner->Display()->InvalidateLayout(); });
}

void TQDBasicLegendGroup::SetCursor(TCursor AValue)
{
    // Only stored under the write lock; the cursor is applied when the pointer next enters an item
    // in ButtonHitTest.
    auto section = FLock->WriteLock();
    FCursor = AValue;
}

std::string TQDBasicLegendGroup::CaptionText() const
{
    const std::string& text = FLegendLabel->GetText();
    // An empty label text falls back to the default label given at construction.
    return text.empty() ? FDefaultLabel : text;
}

// A hidden or empty group is skipped by every measure, draw and hit test.
bool TQDBasicLegendGroup::Shows() { return FVisible && GetCount() > 0; }

void TQDBasicLegendGroup::Measures(TCanvas& ACanvas, int& ALh, int& ACh, int& AHalf)
{
    // ch comes from the caption font and lh from the legend font, each text height + 1 and at
    // least 6; half is half the legend text height, used to centre text on a row's line. For a
    // 13-pixel legend font, lh is 14 and half is 6. The canvas ends with the legend font.
    ACanvas.Font().Assign(FLegendLabel->GetFont());
    ACh = std::max(ACanvas.TextExtent("Xg").cy + 1, 6);
    ACanvas.Font().Assign(FOwner->GetFont());
    const int xg = ACanvas.TextExtent("Xg").cy;
    ALh = std::max(xg + 1, 6);
    AHalf = xg / 2;
}

TSize TQDBasicLegendGroup::GetDefaultSize()
{
    // {0, -1} for a group that does not show.
    if (!Shows())
        return {0, -1};
    TCanvas& canvas = FOwner->Display()->Canvas();
    int width = 0;
    if (FLegendLabel->GetVisible()) {
        canvas.Font().Assign(FLegendLabel->GetFont());
        // Caption width plus 23; each visible item name plus 30, as names are drawn from l + 23.
        // The widest wins.
        width = canvas.TextExtent(CaptionText()).cx + 23;
    }
    canvas.Font().Assign(FOwner->GetFont());
    std::string name;
    for (int i = 0; i < GetCount(); ++i)
        if (IsItemVisible(i)) {
            GetItemName(i, name);
            width = std::max(width, canvas.TextExtent(name).cx + 30);
        }
    return {width, -1};
}

int TQDBasicLegendGroup::Height(TCanvas& ACanvas, bool& AFirst)
{
    if (!Shows())
        return 0;
    int lh, ch, half;
    Measures(ACanvas, lh, ch, half);
    // The caption adds ch - 6, each visible item lh, and a group after one that has shown adds a
    // further lh of gap. With ch 15 and lh 14, a captioned group of three items is 9 + 42 = 51, or
    // 65 when not first.
    int h = FLegendLabel->GetVisible() ? ch - 6 : 0;
    for (int i = 0; i < GetCount(); ++i)
        if (IsItemVisible(i))
            h += lh;
    if (AFirst)
        h += lh;
    AFirst = true;
    return h;
}

void TQDBasicLegendGroup::Draw(TCanvas& ACanvas, bool, bool APrinting, int& AYPos, int& ALastYPos)
{
    if (!Shows())
        return;
    int lh, ch, half;
    Measures(ACanvas, lh, ch, half);
    // AYPos is the centre line of the next row and is advanced in place; ALastYPos gets the latest
    // row's line.
    const TRect r = FOwner->GetDrawRect();
    const int l = r.Left, right = r.Right;
    int& y = AYPos;
    ACanvas.Pen().SetStyle(psSolid);
    ALastYPos = y;
    if (FLegendLabel->GetVisible()) {
        ACanvas.Font().Assign(FLegendLabel->GetFont());
        ACanvas.Brush().SetStyle(bsClear);
        // The caption is centred 6 pixels above the running line, which then moves down by ch, a
        // net ch - 6 as in Height and ButtonHitTest.
        y -= 6;
        ACanvas.TextOut(l + 4, y - ACanvas.TextExtent("Xg").cy / 2, CaptionText());
        y += ch;
        ACanvas.Font().Assign(FOwner->GetFont());
        ACanvas.Brush().SetStyle(bsSolid);
    }
    TQDLegendViewButtonSettings* buttons = FOwner->GetButtons();
    std::string name;
    for (int i = 0; i < GetCount(); ++i) {
        if (!IsItemVisible(i))
            continue;
        // Hover and press boxes appear only on screen, never when printing; an item is down when
        // it is the pressed one or the item reports itself down.
        if (!APrinting && (i == FHighlightedItemIndex || IsItemHighlighted(i))) {
            const bool down = i == FMuseDownItemIndex || IsItemDown(i);
            const TColor fill = down ? buttons->GetMouseDownColor() : buttons->GetMouseOverColor();
            const TColor border = down ? buttons->GetMouseDownBorderColor() : buttons->GetMouseOverBorderColor();
            // The box is drawn around a line one pixel higher, from half above it to lh below that
            // top; its border is four lines with a pixel set inside each corner.
            y -= 1;
            const int t0 = y - half, t1 = y - half + lh;
            ACanvas.Brush().SetStyle(bsSolid);
            ACanvas.Brush().SetColor(fill);
            ACanvas.FillRect({l + 5, t0, right - 5, t1});
            ACanvas.Pen().SetColor(border);
            const auto line = [&ACanvas](int x0, int y0, int x1, int y1) {
                ACanvas.MoveTo(x0, y0);
                ACanvas.LineTo(x1, y1);
            };
            line(l + 5, t0, right - 5, t0);
            line(l + 4, t0 + 1, l + 4, t1);
            line(l + 5, t1, right - 5, t1);
            line(right - 5, t0 + 1, right - 5, t1);
            ACanvas.SetPixel(l + 5, t0 + 1, border);
            ACanvas.SetPixel(l + 5, t1 - 1, border);
            ACanvas.SetPixel(right - 6, t0 + 1, border);
            ACanvas.SetPixel(right - 6, t1 - 1, border);
            ALastYPos = y;
            y += 1;
        }
        // If DrawItemSymbol draws nothing, a 13 x 3 bar from l + 6 to l + 19 is drawn with the
        // item's pen and brush, or its colour where it has none.
        if (!DrawItemSymbol(i, ACanvas, l + 6, y)) {
            if (ItemHasPen(i))
                ACanvas.Pen().Assign(&GetItemPen(i));
            else
                ACanvas.Pen().SetColor(GetItemColor(i));
            if (ItemHasBrush(i)) {
                ACanvas.Brush().Assign(&GetItemBrush(i));
            } else {
                ACanvas.Brush().SetStyle(bsSolid);
                ACanvas.Brush().SetColor(GetItemColor(i));
            }
            ACanvas.Rectangle(l + 6, y - 1, l + 19, y + 2);
        }
        // The name is drawn with a clear brush so a highlight box stays visible under it.
        ACanvas.Brush().SetStyle(bsClear);
        ACanvas.Font().Assign(FOwner->GetFont());
        GetItemName(i, name);
        ACanvas.TextOut(l + 23, y - half, name);
        ALastYPos = y;
        y += lh;
    }
    // After the items the line moves on by lh, the gap before the next group.
    ALastYPos = y;
    y += lh;
}

void TQDBasicLegendGroup::ButtonHitTest(int X, int Y, int& AYPos)
{
    // Repeats Draw's stepping without drawing: caption ch - 6, lh per visible item, one lh after,
    // so rows here match the drawn rows.
    if (!Shows())
        return;
    TQDDataDisplay* display = FOwner->Display();
    int lh, ch, half;
    Measures(display->Canvas(), lh, ch, half);
    const TRect r = FOwner->GetDrawRect();
    if (FLegendLabel->GetVisible())
        AYPos += ch - 6;
    const int old = FHighlightedItemIndex;
    int hit = -1;
    const auto invalidate = [display](const TRect& rect) {
        display->InvalidateRect({rect.Left, rect.Top - 1, rect.Right, rect.Bottom + 1});
    };
    // Kept per item index so the old highlight's row can be repainted after the loop; rows of
    // hidden items stay empty.
    std::vector<TRect> rects(static_cast<std::size_t>(GetCount()));
    for (int i = 0; i < GetCount(); ++i) {
        if (!IsItemVisible(i))
            continue;
        // Each row spans l + 4 to right - 2 around its line; a row whose line is above the view's
        // top is scrolled out and cannot be hit. A hit row is repainted on every move, one pixel
        // taller on each side.
        const TRect item{r.Left + 4, AYPos - half, r.Right - 2, AYPos - half + lh};
        rects[static_cast<std::size_t>(i)] = item;
        if (AYPos >= r.Top && item.Contains({X, Y})) {
            hit = i;
            invalidate(item);
        }
        AYPos += lh;
    }
    // The previous row is repainted only when it is no longer hit and still visible.
    if (old >= 0 && old < GetCount() && old != hit && IsItemVisible(old))
        invalidate(rects[static_cast<std::size_t>(old)]);
    // The cursor changes only on entering or leaving the items, not between two items.
    if (old == -1 && hit != -1)
        display->SetToolCursor(FCursor);
    else if (old != -1 && hit == -1)
        display->RestoreCursor();
    FHighlightedItemIndex = hit;
    if (hit >= 0)
        SetItemHighlighted(hit, true);
    else
        SetItemHighlighted(0, false);
    AYPos += lh;
}

// ---- TQDLegendGroup -------------------------------------------------------------------------------

TQDLegendGroup::TQDLegendGroup(TQDLegendView* AOwner, TQDDisplayCollection* ALegendCollection,
                               std::string ADefaultLabel)
    : TQDBasicLegendGroup(AOwner, std::move(ADefaultLabel)), FLegendCollection(ALegendCollection)
{
}

const ClassInfo& TQDLegendGroup::StaticClassInfo()
{
    // Adds no properties to the base's.
    static const ClassInfo info =
        ClassBuilder<TQDLegendGroup>("TQDLegendGroup", TQDBasicLegendGroup::StaticClassInfo()).Build();
    return info;
}

void TQDLegendGroup::SetItemHighlighted(int AIndex, bool AValue)
{
    // Out-of-range indices are ignored, so clearing with index 0 on an empty group does nothing.
    if (AIndex >= 0 && AIndex < GetCount())
        Item(AIndex)->SetHighlighted(AValue);
}

// ---- TQDLegendView -------------------------------------------------------------------------------

TQDLegendView::TQDLegendView(TQDDataDisplay* ADisplay)
    : TQDOptionalView(ADisplay),
      FFont(Construct<TFont>()),
      FButtons(Construct<TQDLegendViewButtonSettings>(this, FLock.get(), [this](Persistent*) { BuildImages(); })),
      FRepeatTimer(std::make_unique<TTimer>())
{
    // Default legend font: white Arial 8; any later font change re-lays out the display.
    FFont->SetColor(clWhite);
    FFont->SetName("Arial");
    FFont->SetSize(8);
    FFont->OnChange = [this](TGraphicsObject*) { FDisplay->InvalidateLayout(); };
    FAlign = TQDViewAlign::vaRight;
    // The repeat timer starts off and runs only while a scroll button is held.
    FRepeatTimer->SetEnabled(false);
    FRepeatTimer->OnTimer = [this] { RepeatTick(); };
    BuildImages();
}

TQDLegendView::~TQDLegendView() = default;

const ClassInfo& TQDLegendView::StaticClassInfo()
{
    static const ClassInfo info = ClassBuilder<TQDLegendView>("TQDLegendView", TQDOptionalView::StaticClassInfo())
                                      .Property("Font", &TQDLegendView::GetFont, &TQDLegendView::SetFont)
                                      .Property("Buttons", &TQDLegendView::GetButtons, &TQDLegendView::SetButtons)
                                      .Build();
    return info;
}

void TQDLegendView::DefineProperties(Filer& AFiler)
{
    TQDOptionalView::DefineProperties(AFiler);
    // Obsolete entries of the button colours and switch: read, never written.
    const auto readColor = [](Reader& AReader) -> TColor {
        // A colour is an identifier, matched case-insensitively against ColorIdents, or an
        // integer; an unknown identifier raises a reader error.
        if (AReader.NextValue() == FormValue::Kind::Ident) {
            const std::string ident = AReader.ReadIdent();
            for (const auto& [name, value] : ColorIdents())
                if (name.size() == ident.size() &&
                    std::equal(name.begin(), name.end(), ident.begin(), [](char a, char b) {
                        return std::tolower(static_cast<unsigned char>(a)) ==
                               std::tolower(static_cast<unsigned char>(b));
                    }))
                    return static_cast<TColor>(value);
            AReader.Error("unknown colour " + ident);
        }
        return AReader.ReadInteger();
    };
    // Each old colour entry is read into the button settings through the given setter; its writer
    // is empty.
    const auto colorEntry = [&](const char* AName, void (TQDViewButtonSettings::*ASet)(TColor)) {
        AFiler.DefineProperty(
            AName, [this, ASet, readColor](Reader& AReader) { (FButtons.get()->*ASet)(readColor(AReader)); },
            [](Writer&) {}, false);
    };
    colorEntry("MouseOverBorderColor", &TQDViewButtonSettings::SetMouseOverBorderColor);
    colorEntry("MouseOverButtonColor", &TQDViewButtonSettings::SetMouseOverColor);
    colorEntry("MouseDownBorderColor", &TQDViewButtonSettings::SetMouseDownBorderColor);
    colorEntry("MouseDownButtonColor", &TQDViewButtonSettings::SetMouseDownColor);
    AFiler.DefineProperty(
        "ButtonsEnabled", [this](Reader& AReader) { FButtons->SetEnabled(AReader.ReadBoolean()); }, [](Writer&) {},
        false);
}

void TQDLegendView::BuildImages()
{
    // The images take every button colour plus the display colour, so any button setting change
    // rebuilds them; the refresh then shows them.
    QDBuildButtonImages(FButtonImages, FButtons->GetGlyphColor(), FButtons->GetButtonColor(),
                        FButtons->GetBorderColor(), FButtons->GetMouseOverColor(), FButtons->GetMouseOverBorderColor(),
                        FButtons->GetMouseDownColor(), FButtons->GetMouseDownBorderColor(),
                        FButtons->GetDisabledColor(), FDisplay->GetColor());
    FDisplay->InvalidateRefresh();
}

void TQDLegendView::AddGroup(TQDBasicLegendGroup* AGroup)
{
    // Groups are measured, drawn and hit-tested in the order they are added.
    FGroupsList.push_back(AGroup);
    FDisplay->InvalidateLayout();
}

void TQDLegendView::RemoveGroup(TQDBasicLegendGroup* AGroup)
{
    // std::erase removes every occurrence of the group.
    std::erase(FGroupsList, AGroup);
    FDisplay->InvalidateLayout();
}

int TQDLegendView::LineHeight(TCanvas& ACanvas)
{
    // The same formula as a group's lh, with the legend font.
    ACanvas.Font().Assign(FFont.get());
    return std::max(ACanvas.TextExtent("Xg").cy + 1, 6);
}

int TQDLegendView::ContentHeight()
{
    TCanvas& canvas = FDisplay->Canvas();
    // first is shared, so only groups after the first shown one add their gap.
    bool first = false;
    int h = 0;
    for (TQDBasicLegendGroup* group : FGroupsList) {
        canvas.Font().Assign(FFont.get());
        h += group->Height(canvas, first);
    }
    return h;
}

// True when the content's bottom, shifted by the scroll, passes the display bottom: 300 pixels of
// content at top 20 with scroll 0 in a 280-pixel display gives 320 > 280.
bool TQDLegendView::Overflows() { return ContentHeight() - FScrollPos + GetTop() > FDisplay->Height(); }

bool TQDLegendView::CanScroll() { return FScrollPos > 0 || Overflows(); }

TRect TQDLegendView::UpButtonRect()
{
    const TRect r = FDrawRect;
    // Sized by the up image, 3 pixels in from the right, at the top of the draw rect.
    const int w = FButtonImages.FButtonsUp.Width(), h = FButtonImages.FButtonsUp.Height();
    return {r.Right - 3 - w, r.Top, r.Right - 3, r.Top + h};
}

TRect TQDLegendView::DownButtonRect()
{
    const TRect r = FDrawRect;
    // Same size, 3 pixels in from the right and up from the bottom.
    const int w = FButtonImages.FButtonsUp.Width(), h = FButtonImages.FButtonsUp.Height();
    return {r.Right - 3 - w, r.Bottom - h - 3, r.Right - 3, r.Bottom - 3};
}

void TQDLegendView::UpdateHover(int X, int Y)
{
    if (!FButtons->GetEnabled()) {
        // No button is highlighted (nor pressed) while they are switched off.
        FHighlightButtonID = 0;
        return;
    }
    const int old = FHighlightButtonID;
    // ID 1 is the up button, 2 the down button, 0 none.
    FHighlightButtonID = 0;
    const bool overflows = Overflows();
    // The buttons are hit-tested only while scrolling is possible; a button is repainted only when
    // its hover state flips.
    if (overflows || FScrollPos != 0) {
        const TRect up = UpButtonRect(), down = DownButtonRect();
        if (up.Contains({X, Y}))
            FHighlightButtonID = 1;
        else if (down.Contains({X, Y}))
            FHighlightButtonID = 2;
        if ((old == 1) != (FHighlightButtonID == 1))
            FDisplay->InvalidateRect(up);
        if ((old == 2) != (FHighlightButtonID == 2))
            FDisplay->InvalidateRect(down);
    }
    // Over a button, items are tested with X = -100 so none hits and any item highlight is
    // cleared.
    if (FHighlightButtonID != 0)
        X = -100;
    int y0 = LineHeight(FDisplay->Canvas()) / 2 + GetTop() + 1 - FScrollPos;
    for (TQDBasicLegendGroup* group : FGroupsList)
        group->ButtonHitTest(X, Y, y0);
    // A button that cannot scroll, down at the end or up at the top, is dropped after its repaint,
    // so a click on it does nothing.
    if ((FHighlightButtonID == 2 && !overflows) || (FHighlightButtonID == 1 && FScrollPos == 0))
        FHighlightButtonID = 0;
}

TSize TQDLegendView::GetDefaultRect()
{
    TQDDisplayViewSize* size = GetViewSize();
    // A fixed size is capped at 2^30 so it fits an int; auto size takes the widest group.
    if (!size->GetAutoSize())
        return {static_cast<int>(std::min<std::uint32_t>(size->GetSize(), 1u << 30)), -1};
    int width = 0;
    for (TQDBasicLegendGroup* group : FGroupsList)
        width = std::max(width, group->GetDefaultSize().cx);
    return {width, -1};
}

void TQDLegendView::Draw(TQDDisplayDrawPart, TCanvas& ACanvas, bool AVertical, bool APrinting)
{
    ACanvas.Font().Assign(FFont.get());
    TQDDisplayViewBackground* background = GetBackground();
    // The background is filled unless the control colour is used.
    if (!background->GetUseControlColor()) {
        ACanvas.Brush().SetStyle(bsSolid);
        ACanvas.Brush().SetColor(background->GetColor());
        ACanvas.FillRect(FDrawRect);
    }
    const int h = LineHeight(ACanvas);
    int y = h / 2 + GetTop() + 2 - FScrollPos;
    // Everything above GetTop() - 2 is clipped, so rows scrolled upward do not draw there.
    ACanvas.ExcludeClipRect({-(1 << 20), -(1 << 20), 1 << 20, GetTop() - 2});
    int last = y;
    // A group starts only while the running line is still inside the display height.
    for (TQDBasicLegendGroup* group : FGroupsList)
        if (FDisplay->Height() > y)
            group->Draw(ACanvas, AVertical, APrinting, y, last);
    ACanvas.ResetClip();
    // The scroll buttons show only while the pointer is in the view and scrolling is possible.
    if (!FMouseIsInView || !CanScroll())
        return;
    const TRect up = UpButtonRect(), down = DownButtonRect();
    // Disabled when that direction cannot scroll, pressed while hovered with the repeat timer
    // running, hover while hovered, else normal. Image 1 is up, 0 down.
    const auto list = [this](bool ADisabled, bool AHighlighted) -> const TImageList& {
        if (ADisabled)
            return FButtonImages.FButtonsDisabled;
        if (AHighlighted)
            return FRepeatTimer->Enabled() ? FButtonImages.FButtonsDown : FButtonImages.FButtonsMouse;
        return FButtonImages.FButtonsUp;
    };
    list(FScrollPos == 0, FHighlightButtonID == 1).Draw(ACanvas, up.Left, up.Top, 1);
    list(!Overflows(), FHighlightButtonID == 2).Draw(ACanvas, down.Left, down.Top, 0);
}

void TQDLegendView::MouseMove(TShiftState Shift, int X, int Y, bool& Handled)
{
    TQDOptionalView::MouseMove(Shift, X, Y, Handled);
    UpdateHover(X, Y);
}

void TQDLegendView::MouseDown(TMouseButton Button, TShiftState, int X, int Y, bool, bool& Handled)
{
    if (Button != mbLeft)
        return;
    // Hover is recomputed first, so a click on a button that cannot scroll finds ID 0 and falls
    // through to the items.
    UpdateHover(X, Y);
    if (FHighlightButtonID == 1 || FHighlightButtonID == 2) {
        // One step at once, then the timer repeats after 400 ms; down steps here without a check,
        // as UpdateHover already dropped it when nothing overflows.
        if (FHighlightButtonID == 1) {
            if (FScrollPos > 0)
                FScrollPos -= 10;
        } else {
            FScrollPos += 10;
        }
        InvalidateView();
        FRepeatTimer->SetInterval(400);
        FRepeatTimer->SetEnabled(true);
        return;
    }
    // Each group with a hovered item gets the click: FMuseDownItemIndex marks it for OnItemClick,
    // whose flag can stop the properties dialog, and is reset after. Handled tells the display the
    // click was used.
    for (TQDBasicLegendGroup* group : FGroupsList) {
        group->FMuseDownItemIndex = group->FHighlightedItemIndex;
        if (group->FMuseDownItemIndex < 0)
            continue;
        Handled = true;
        bool handled = false;
        if (group->OnItemClick)
            group->OnItemClick(group, group->FMuseDownItemIndex, handled);
        if (!handled && group->ItemClickOpensDialog())
            FDisplay->ShowPropertiesDialog(group->PropertiesPage, group->FMuseDownItemIndex);
        group->FMuseDownItemIndex = -1;
    }
}

void TQDLegendView::RepeatTick()
{
    // After the first 400 ms the repeat runs every 50 ms; each tick checks the bounds again.
    FRepeatTimer->SetInterval(50);
    if (FHighlightButtonID == 1) {
        if (FScrollPos > 0)
            FScrollPos -= 10;
    } else if (FHighlightButtonID == 2) {
        if (Overflows())
            FScrollPos += 10;
    }
    InvalidateView();
}

void TQDLegendView::MouseUp(TMouseButton Button, TShiftState, int, int, bool)
{
    if (Button != mbLeft)
        return;
    // Releasing stops the repeat and repaints so the button leaves its pressed image.
    if (FRepeatTimer->Enabled()) {
        FRepeatTimer->SetEnabled(false);
        InvalidateView();
    }
    for (TQDBasicLegendGroup* group : FGroupsList)
        group->FMuseDownItemIndex = -1;
}

void TQDLegendView::MouseWheelDown(TShiftState, TPoint& APoint)
{
    // Scrolls only while content overflows; hover is recomputed as the rows moved under the
    // pointer.
    if (!Overflows())
        return;
    FScrollPos += 10;
    InvalidateView();
    UpdateHover(APoint.X, APoint.Y);
}

void TQDLegendView::MouseWheelUp(TShiftState, TPoint& APoint)
{
    // Scrolls up only while scrolled down.
    if (FScrollPos <= 0)
        return;
    FScrollPos -= 10;
    InvalidateView();
    UpdateHover(APoint.X, APoint.Y);
}

void TQDLegendView::DisplayMouseLeave()
{
    TQDOptionalView::DisplayMouseLeave();
    // Each group that had a hovered item loses it and the cursor is restored.
    for (TQDBasicLegendGroup* group : FGroupsList) {
        if (group->FHighlightedItemIndex != -1) {
            group->FHighlightedItemIndex = -1;
            FDisplay->RestoreCursor();
        }
    }
    InvalidateView();
}

void TQDLegendView::InvalidateView()
{
    // From 2 pixels above the draw rect down to the display's bottom.
    FDisplay->InvalidateRect({FDrawRect.Left, FDrawRect.Top - 2, FDrawRect.Right, FDisplay->Height()});
}
