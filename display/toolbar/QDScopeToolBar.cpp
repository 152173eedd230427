/*
 * Builds the display's drawn toolbars: the published per-button settings grouped into sets, the
 * toolbar position, one toolbar for the whole display and one for an axis. Each toolbar owns a
 * list of internal buttons, each tied to a settings object, a glyph index and an action. Draw lays
 * the visible buttons out in rows and picks an image list by enabled, hover and pressed state.
 * MouseDown clicks a button and MouseUp releases it. MouseEnterView freezes the toolbar's
 * rectangle until MouseLeaveView, so the buttons stay put under the pointer. Print and save hold
 * the display while their dialogs are open.
 */
#include "display/toolbar/QDScopeToolBar.h"

#include <QPainter>

#include <algorithm>

#include "display/scope/QDScopeSettings.h"
#include "platform/gui/Dialogs.h"
#include "platform/gui/Printer.h"

using namespace kv::platform;

// ---- Button settings ---------------------------------------------------------------------------

TQDDisplayToolBarButton::TQDDisplayToolBarButton(TQDDataDisplay* AOwner)
    : TZKPersistent(static_cast<TZKCustomControl*>(AOwner)), FOwner(AOwner)
{
}

// Publishes Visible (stored default true) and the OnClick event, which
// TQDDisplayIntToolBarButton::Click calls before the built-in action.
const ClassInfo& TQDDisplayToolBarButton::StaticClassInfo()
{
    static const ClassInfo info =
        ClassBuilder<TQDDisplayToolBarButton>("TQDDisplayToolBarButton", TZKPersistent::StaticClassInfo())
            .Property("Visible", &TQDDisplayToolBarButton::GetVisible, &TQDDisplayToolBarButton::SetVisible,
                      DefaultValue(1))
            .Event("OnClick", &TQDDisplayToolBarButton::OnClick, "TQDToolBarButtonClickEvent")
            .Build();
    return info;
}

void TQDDisplayToolBarButton::SetVisible(bool AValue)
{
    // The repaint runs only when the value really changes, and it only refreshes; no layout is
    // invalidated.
    FLock->Setter(FVisible, AValue, [this] { FOwner->InvalidateRefresh(); });
}

TQDToolBarButtonSet::TQDToolBarButtonSet(TQDDataDisplay* AOwner, int ACount)
    : TZKPersistent(static_cast<TZKCustomControl*>(AOwner))
{
    // One settings object per button, owned by the display. Its index in FButtons is its position
    // in the name list that PublishButtons receives.
    for (int i = 0; i < ACount; ++i)
        FButtons.emplace_back(Construct<TQDDisplayToolBarButton>(AOwner));
}

const ClassInfo& TQDToolBarButtonSet::StaticClassInfo()
{
    static const ClassInfo info =
        ClassBuilder<TQDToolBarButtonSet>("TQDToolBarButtonSet", TZKPersistent::StaticClassInfo()).Build();
    return info;
}

void TQDToolBarButtonSet::SetButtonAt(int AIndex, TQDDisplayToolBarButton* AValue)
{
    // The owned object is kept and only takes over the incoming values, so toolbar buttons that
    // point at it stay valid. A null value or the object itself leaves everything as it is.
    TQDDisplayToolBarButton* own = ButtonAt(AIndex);
    if (AValue && AValue != own)
        own->Assign(AValue);
}

void TQDToolBarButtonSet::PublishButtons(ClassInfo& AInfo, std::initializer_list<const char*> ANames)
{
    // The running index gives each published name a fixed slot. For the display set, "Setup" is 0,
    // "Hold" is 1 and "Save" is 11.
    int i = 0;
    for (const char* name : ANames) {
        PropInfo p;
        p.Name = name;
        p.Kind = TypeKind::Class;
        p.TypeName = "TQDDisplayToolBarButton";
        p.ObjectClass = &TQDDisplayToolBarButton::StaticClassInfo;
        // Captures the index by value, so each property reads its own slot long after this loop
        // has ended.
        p.GetObject = [i](const Persistent& o) -> Persistent* {
            return static_cast<const TQDToolBarButtonSet&>(o).ButtonAt(i);
        };
        p.SetObject = [i](Persistent& o, Persistent* v) {
            // dynamic_cast yields null for an object of another class, and SetButtonAt ignores
            // null.
            static_cast<TQDToolBarButtonSet&>(o).SetButtonAt(i, dynamic_cast<TQDDisplayToolBarButton*>(v));
        };
        detail::Publish(AInfo, std::move(p));
        ++i;
    }
    // Finish runs once, after every name has been added.
    detail::Finish(AInfo);
}

const ClassInfo& TQDDisplayToolBarButtons::StaticClassInfo()
{
    // The function-local static builds this once: the base set's class info, then one object
    // property per button name.
    static const ClassInfo info = [] {
        ClassInfo info =
            ClassBuilder<TQDDisplayToolBarButtons>("TQDDisplayToolBarButtons", TQDToolBarButtonSet::StaticClassInfo())
                .Build();
        PublishButtons(info, {"Setup", "Hold", "ZoomOff", "ZoomPrevious", "ZoomNext", "ZoomIn", "ZoomOut", "ZoomMode",
                              "XYZoomOn", "Copy", "Print", "Save"});
        return info;
    }();
    return info;
}

const ClassInfo& TQDAxisToolBarButtons::StaticClassInfo()
{
    static const ClassInfo info = [] {
        ClassInfo info =
            ClassBuilder<TQDAxisToolBarButtons>("TQDAxisToolBarButtons", TQDToolBarButtonSet::StaticClassInfo())
                .Build();
        PublishButtons(info, {"ZoomIn", "ZoomOut", "ZoomOff", "ZoomOneDir"});
        return info;
    }();
    return info;
}

TQDToolBarPosition::TQDToolBarPosition(Persistent* AOwnerProperty, IKNLock* ALock, TNotifyEvent AOnChange)
    : TQDCoordinateOffset(AOwnerProperty, ALock, std::move(AOnChange))
{
    // The toolbar starts 3 pixels in from the right top corner. StaticClassInfo records the same
    // values as defaults.
    FCX = 3;
    FCY = 3;
    FCoordinateMode = TQDCoordinateMode::cmRightTop;
}

const ClassInfo& TQDToolBarPosition::StaticClassInfo()
{
    static const ClassInfo info = [] {
        // HostView defaults to the whole display rather than the data view.
        const PropOptions h = QDEnumOptions(TQDToolBarHostView::thvDisplay);
        return ClassBuilder<TQDToolBarPosition>("TQDToolBarPosition", TQDCoordinateOffset::StaticClassInfo())
            .Default("CX", 3)
            .Default("CY", 3)
            .Default("CoordinateMode", static_cast<std::int64_t>(TQDCoordinateMode::cmRightTop))
            .Property("HostView", &TQDToolBarPosition::GetHostView, &TQDToolBarPosition::SetHostView, h)
            .Build();
    }();
    return info;
}

// ---- Drawn buttons ---------------------------------------------------------------------------------

void TQDDisplayIntToolBarButton::Click(TQDDataDisplay& ADisplay)
{
    // Set first, so the button draws pressed until a MouseUp or a press elsewhere clears it.
    FClicked = true;
    bool handled = false;
    // The published OnClick goes first and can set handled to stop the built-in action. Without a
    // published handler, the built-in FOnClick always runs.
    if (FButtonSettings->OnClick) {
        ADisplay.InvalidateRefresh();
        FButtonSettings->OnClick(FButtonSettings, handled);
    }
    if (!handled && FOnClick)
        FOnClick();
}

// ---- TQDBasicDisplayToolBar -------------------------------------------------------------------------

TQDBasicDisplayToolBar::TQDBasicDisplayToolBar(TQDDataDisplay* AOwner) : TQDDisplayComponent(AOwner) { BuildImages(); }

TQDBasicDisplayToolBar::~TQDBasicDisplayToolBar() = default;

const ClassInfo& TQDBasicDisplayToolBar::StaticClassInfo()
{
    static const ClassInfo info = [] {
        // Gives Cursor a type name and idents so it is stored by cursor name, with crHandPoint as
        // its default.
        PropOptions cursor = DefaultValue(crHandPoint);
        cursor.TypeName = "TCursor";
        cursor.Idents = CursorIdents();
        using T = TQDBasicDisplayToolBar;
        return ClassBuilder<T>("TQDBasicDisplayToolBar", TQDDisplayComponent::StaticClassInfo())
            .Property("Visible", &T::GetVisible, &T::SetVisible, DefaultValue(1))
            .Property("AutoHide", &T::GetAutoHide, &T::SetAutoHide, DefaultValue(1))
            .Property("GlyphColor", &T::GetGlyphColor, &T::SetGlyphColor, ColorOptions(clYellow))
            .Property("BorderColor", &T::GetBorderColor, &T::SetBorderColor, ColorOptions(clGreen))
            .Property("ButtonColor", &T::GetButtonColor, &T::SetButtonColor, ColorOptions(clBlack))
            .Property("MouseOverBorderColor", &T::GetMouseOverBorderColor, &T::SetMouseOverBorderColor,
                      ColorOptions(clLime))
            .Property("MouseOverButtonColor", &T::GetMouseOverButtonColor, &T::SetMouseOverButtonColor,
                      ColorOptions(clGreen))
            .Property("MouseDownBorderColor", &T::GetMouseDownBorderColor, &T::SetMouseDownBorderColor,
                      ColorOptions(clYellow))
            .Property("MouseDownButtonColor", &T::GetMouseDownButtonColor, &T::SetMouseDownButtonColor,
                      ColorOptions(clOlive))
            .Property("DisabledColor", &T::GetDisabledColor, &T::SetDisabledColor, ColorOptions(clGreen))
            .Property("Cursor", &T::GetCursor, &T::SetCursor, cursor)
            .Build();
    }();
    return info;
}

void TQDBasicDisplayToolBar::SetCursor(TCursor AValue)
{
    // Only stores the value under the write section. MouseMove hands FCursor to the display the
    // next time the pointer is over the toolbar.
    auto section = FLock->WriteLock();
    FCursor = AValue;
}

// Fills four image lists (up, mouse over, pressed, disabled) from the same glyph strip, each
// recoloured with its own glyph, face and border colours, against the display colour.
void QDBuildButtonImages(TQDDisplayButtonImages& AImages, TColor AGlyph, TColor AButton, TColor ABorder,
                         TColor AMouseOver, TColor AMouseOverBorder, TColor AMouseDown, TColor AMouseDownBorder,
                         TColor ADisabled, TColor ADisplayColor)
{
    struct Role {
        TImageList* List;
        TColor Glyph;
        bool UseBlue;
        TColor Button, Border;
    };
    // The disabled role draws glyph and border in ADisabled over the normal face, and passes false
    // for UseBlue.
    const Role roles[] = {
        {&AImages.FButtonsUp, AGlyph, true, AButton, ABorder},
        {&AImages.FButtonsMouse, AGlyph, true, AMouseOver, AMouseOverBorder},
        {&AImages.FButtonsDown, AGlyph, true, AMouseDown, AMouseDownBorder},
        {&AImages.FButtonsDisabled, ADisabled, false, AButton, ADisabled},
    };
    for (const Role& role : roles) {
        role.List->Clear();
        // Black is the mask colour of the strip, so the list holds as many images as the strip has
        // glyphs.
        role.List->AddMasked(QDScopeButtonsGlyphStrip(), clBlack);
        for (int i = 0; i < role.List->Count(); ++i) {
            // The image over black: its transparent pixels count as face.
            QImage image(role.List->Width(), role.List->Height(), QImage::Format_RGB32);
            image.fill(Qt::black);
            {
                // The painter lives in its own braces so it has finished with the image before the
                // recolouring reads it.
                QPainter p(&image);
                p.drawImage(0, 0, role.List->Image(i));
            }
            // The recolouring returns the colour to treat as transparent, and ReplaceMasked uses
            // it for image i.
            const TColor mask =
                QDRecolorGlyph(image, role.Glyph, role.UseBlue, role.Button, role.Border, ADisplayColor);
            role.List->ReplaceMasked(i, image, mask);
        }
    }
}

// Uses the current colour fields and the display colour. It has to run again after any of them
// changes; it ends with a repaint.
void TQDBasicDisplayToolBar::BuildImages()
{
    QDBuildButtonImages(FButtonImages, FGlyphColor, FButtonColor, FBorderColor, FMouseOverButtonColor,
                        FMouseOverBorderColor, FMouseDownButtonColor, FMouseDownBorderColor, FDisabledColor,
                        FDisplay->GetColor());
    FDisplay->InvalidateRefresh();
}

// Counts buttons with FVisible set. On the display toolbar this is 12 of its 14 buttons, because
// UpdateStates always shows exactly one of run/hold and one of zoom/pan.
int TQDBasicDisplayToolBar::LayoutCount() const
{
    return static_cast<int>(
        std::count_if(FButtonList.begin(), FButtonList.end(), [](const auto& b) { return b->FVisible; }));
}

TRect TQDBasicDisplayToolBar::GetRect() const
{
    // While the pointer is inside, the rectangle frozen by MouseEnterView is returned.
    if (FViewLocked)
        return FViewRect;
    const int rows = GetRowCount();
    const int n = LayoutCount();
    const int left = GetLeft(), top = GetTop();
    // Width is the step times the button count, divided by the rows; height is one step per row
    // plus 1. With 12 buttons in 2 rows that is 6 steps wide and 2 steps plus 1 high.
    return TRect{left, top, left + (n * QDButtonStep) / rows, top + QDButtonStep * rows + 1};
}

int TQDBasicDisplayToolBar::GetLeft() const
{
    if (FViewLocked)
        return FViewRect.Left;
    // This base placement sits 2 pixels from the plot's right edge, at top 3 (see GetTop).
    return FDisplay->PlotWidth() - 2 - (LayoutCount() * QDButtonStep) / GetRowCount();
}

int TQDBasicDisplayToolBar::GetTop() const { return FViewLocked ? FViewRect.Top : 3; }

std::vector<std::pair<TQDDisplayIntToolBarButton*, TRect>> TQDBasicDisplayToolBar::ButtonRects() const
{
    std::vector<std::pair<TQDDisplayIntToolBarButton*, TRect>> rects;
    // At least one per row, so the modulo below never divides by zero. With 12 buttons and 2 rows
    // the row wraps after the 6th; with 3 buttons and 4 rows, 3/4 is 0 and becomes 1.
    const int perRow = std::max(1, LayoutCount() / GetRowCount());
    const int left = GetLeft();
    int x = left, y = GetTop(), drawn = 0;
    for (const auto& b : FButtonList) {
        if (!b->IsVisible())
            continue;
        // Each rect is one image in size; buttons sit a step apart, so any extra width of the step
        // is a gap.
        rects.emplace_back(b.get(), TRect{x, y, x + QDButtonImageSize, y + QDButtonImageSize});
        x += QDButtonStep;
        if (++drawn % perRow == 0) {
            x = left;
            y += QDButtonStep;
        }
    }
    return rects;
}

void TQDBasicDisplayToolBar::Draw(TCanvas& ACanvas)
{
    // Starts far off the toolbar, so no button shows hover when the cursor position can't be read.
    TPoint mouse{-100, -100};
    TPoint screen;
    if (GetCursorPos(screen))
        mouse = FDisplay->ScreenToClient(screen);
    // Cleared here and set again only if a button is under the mouse. MouseLeaveView reads it to
    // decide on a repaint.
    FHasHighlighted = false;
    // Every button cell is first filled with the display colour, so the previous state's image is
    // erased.
    ACanvas.Brush().SetColor(FDisplay->GetColor());
    ACanvas.Brush().SetStyle(bsSolid);
    ACanvas.Pen().SetColor(FDisplay->GetColor());
    ACanvas.Pen().SetStyle(psSolid);
    for (const auto& [button, rect] : ButtonRects()) {
        ACanvas.FillRect(rect);
        const TImageList* list = &FButtonImages.FButtonsUp;
        // Disabled wins over hover. The pressed image shows only while the mouse is still over a
        // clicked button.
        if (!button->FEnabled) {
            list = &FButtonImages.FButtonsDisabled;
        } else if (rect.Contains(mouse)) {
            list = button->FClicked ? &FButtonImages.FButtonsDown : &FButtonImages.FButtonsMouse;
            FHasHighlighted = true;
        }
        list->Draw(ACanvas, rect.Left, rect.Top, button->FImageIndex);
    }
}

void TQDBasicDisplayToolBar::Hide()
{
    // Drops any pressed state, so a later display of the toolbar starts with all buttons up.
    for (auto& b : FButtonList)
        b->FClicked = false;
}

void TQDBasicDisplayToolBar::InvalidateButton(const TRect& ARect) { FDisplay->InvalidateRect(ARect); }

void TQDBasicDisplayToolBar::MouseMove(TShiftState AShift, int X, int Y, bool& Handled)
{
    // Repaints the whole toolbar on each move over it so the hover images follow the pointer, then
    // lets the base class handle the move.
    if (IsVisible() && GetRect().Contains({X, Y})) {
        FDisplay->SetToolCursor(FCursor);
        InvalidateButton(GetRect());
    }
    TQDDisplayComponent::MouseMove(AShift, X, Y, Handled);
}

void TQDBasicDisplayToolBar::MouseDown(TMouseButton AButton, TShiftState, int X, int Y, bool, bool& Handled)
{
    // Only the left button counts, and only when no earlier handler took the event.
    if (AButton != mbLeft || Handled)
        return;
    for (const auto& [button, rect] : ButtonRects()) {
        if (!button->FEnabled)
            continue;
        // The button under the pointer is clicked; any other button still pressed is released and
        // repainted. Disabled buttons are skipped in both cases.
        if (rect.Contains({X, Y})) {
            Handled = true;
            button->Click(*FDisplay);
            InvalidateButton(rect);
        } else if (button->FClicked) {
            button->FClicked = false;
            InvalidateButton(rect);
        }
    }
}

void TQDBasicDisplayToolBar::MouseUp(TMouseButton AButton, TShiftState, int, int, bool)
{
    if (AButton != mbLeft)
        return;
    // Any left release ends every pressed state, wherever the pointer is.
    for (const auto& [button, rect] : ButtonRects())
        if (button->FClicked) {
            button->FClicked = false;
            InvalidateButton(rect);
        }
}

void TQDBasicDisplayToolBar::MouseEnterView()
{
    // Freezes the place while the pointer is inside, so GetRect, GetLeft and GetTop keep answering
    // the same even if the count or the view sizes change meanwhile.
    FViewRect = GetRect();
    FViewLocked = true;
    if (IsVisible())
        InvalidateButton(FViewRect);
}

void TQDBasicDisplayToolBar::MouseLeaveView()
{
    // Unlocks first so the repaint covers the recomputed place. It repaints only when a hover
    // image was drawn, then gives the display its cursor back.
    FViewLocked = false;
    if (FHasHighlighted)
        InvalidateButton(GetRect());
    FDisplay->RestoreCursor();
}

// ---- TQDDisplayToolBar ----------------------------------------------------------------------------

TQDDisplayToolBar::TQDDisplayToolBar(TQDDataDisplay* AOwner)
    : TQDBasicDisplayToolBar(AOwner),
      FPosition(
          Construct<TQDToolBarPosition>(this, FLock.get(), [AOwner](Persistent*) { AOwner->InvalidateRefresh(); })),
      FButtons(Construct<TQDDisplayToolBarButtons>(AOwner))
{
    using B = TQDDisplayToolBarButtons;
    // Binds settings, glyph and action into an internal button. The returned pointer stays valid
    // because FButtonList owns the button through a unique_ptr.
    TQDDataDisplay* d = AOwner;
    auto add = [this](B::Index settings, int glyph, std::function<void()> action) {
        FButtonList.push_back(
            std::make_unique<TQDDisplayIntToolBarButton>(FButtons->Button(settings), glyph, std::move(action)));
        return FButtonList.back().get();
    };
    // Run and Hold share the Hold settings, as Zoom mode and Pan mode share ZoomMode. UpdateStates
    // shows one of each pair.
    FRunButton = add(B::Hold, 2, [d] { d->SetHold(false); });
    FHoldButton = add(B::Hold, 3, [this, d] {
        d->SetHold(true);
        // Run sits right before Hold in the list, so after the swap it takes Hold's place. Marking
        // both pressed keeps that place drawn pressed until the mouse is released.
        FRunButton->FClicked = true;
        FHoldButton->FClicked = true;
    });
    FZoomModeButton = add(B::ZoomMode, 14, [d] { d->SetNavigateMode(TQDDisplayNavigateMode::nmZoom); });
    FPanModeButton = add(B::ZoomMode, 15, [d] { d->SetNavigateMode(TQDDisplayNavigateMode::nmPan); });
    add(B::Copy, 9, [d] { d->CopyToClipboard(); });
    add(B::Print, 7, [this] { PrintClick(); });
    add(B::Save, 8, [this] { SaveClick(); });
    FSetupButton = add(B::Setup, 10, [d] { d->ShowSetupDialog(); });
    // Zoom in and zoom out pass 0.5 and 2.0 to ZoomBy.
    FZoomInButton = add(B::ZoomIn, 4, [d] { d->ZoomBy(0.5); });
    FZoomOutButton = add(B::ZoomOut, 5, [d] { d->ZoomBy(2.0); });
    FZoomOffButton = add(B::ZoomOff, 6, [d] { d->ZoomOff(); });
    FZoomPrevButton = add(B::ZoomPrevious, 11, [d] { d->UndoZoom(); });
    FZoomNextButton = add(B::ZoomNext, 12, [d] { d->RedoZoom(); });
    FXYZoomOnButton = add(B::XYZoomOn, 13, [d] { d->GetZooming()->SetMode(TQDDisplayZoomMode::zmBoth); });
    // Starts as if running in zoom mode; UpdateStates sets both pairs again on every Draw.
    FRunButton->FVisible = false;
    FZoomModeButton->FVisible = false;
}

TQDDisplayToolBar::~TQDDisplayToolBar() = default;

const ClassInfo& TQDDisplayToolBar::StaticClassInfo()
{
    static const ClassInfo info =
        ClassBuilder<TQDDisplayToolBar>("TQDDisplayToolBar", TQDBasicDisplayToolBar::StaticClassInfo())
            .Property("Position", &TQDDisplayToolBar::GetPosition, &TQDDisplayToolBar::SetPosition)
            .Property("Buttons", &TQDDisplayToolBar::GetButtons, &TQDDisplayToolBar::SetButtons)
            .Event("_Buttons",
                   static_cast<TZKPropertyExpandEvent TQDDisplayToolBar::*>(&TQDDisplayToolBar::FPropertyExpand),
                   "TZKPropertyExpandEvent")
            .Build();
    return info;
}

void TQDDisplayToolBar::SetPosition(TQDToolBarPosition* AValue)
{
    // Same copy-into-owned rule as SetButtonAt: null or the owned object itself is ignored.
    if (AValue && AValue != FPosition.get())
        FPosition->Assign(AValue);
}

void TQDDisplayToolBar::SetButtons(TQDDisplayToolBarButtons* AValue)
{
    if (AValue && AValue != FButtons.get())
        FButtons->Assign(AValue);
}

int TQDDisplayToolBar::GetLeft() const
{
    if (FViewLocked)
        return FViewRect.Left;
    // w is the toolbar width and cx is the gap from the chosen edge. For right modes on the
    // display, x = PlotWidth - (cx - 1) - w; with width 400, w 120 and cx 3, that is 278.
    const int w = (LayoutCount() * QDButtonStep) / GetRowCount();
    const int cx = FPosition->GetCX();
    const bool onData = FPosition->GetHostView() == TQDToolBarHostView::thvDataView;
    TRect dv;
    int dvWidth = 0;
    if (onData) {
        TQDDisplayView* view = FDisplay->GetDataView();
        dv = view->GetDrawRect();
        dvWidth = view->GetWidth();
    }
    switch (FPosition->GetCoordinateMode()) {
        case TQDCoordinateMode::cmLeftTop:
        case TQDCoordinateMode::cmLeftBottom:
        // Left modes measure cx from the left of the plot, or from the data view's draw rect.
        case TQDCoordinateMode::cmLeftCenter: return onData ? dv.Left + cx : cx;
        case TQDCoordinateMode::cmRightTop:
        case TQDCoordinateMode::cmRightBottom:
        case TQDCoordinateMode::cmRightCenter:
            return onData ? dv.Left + dvWidth + (1 - cx) - w : FDisplay->PlotWidth() - (cx - 1) - w;
        // Centre modes centre on the plot or data view, shifted left by cx - 1.
        default: return onData ? dv.Left + (dvWidth - w) / 2 - (cx - 1) : (FDisplay->PlotWidth() - w) / 2 + (1 - cx);
    }
}

int TQDDisplayToolBar::GetTop() const
{
    if (FViewLocked)
        return FViewRect.Top;
    const int n = LayoutCount();
    // Height of min(n, rows) rows, so a toolbar with fewer buttons than rows is only as tall as
    // the buttons it has.
    const int hn = QDButtonStep * std::min(n, GetRowCount());
    const int cy = FPosition->GetCY();
    const bool onData = FPosition->GetHostView() == TQDToolBarHostView::thvDataView;
    TRect dv;
    int dvHeight = 0;
    if (onData) {
        TQDDisplayView* view = FDisplay->GetDataView();
        dv = view->GetDrawRect();
        dvHeight = view->GetHeight();
    }
    switch (FPosition->GetCoordinateMode()) {
        case TQDCoordinateMode::cmLeftTop:
        case TQDCoordinateMode::cmRightTop:
        // Top modes put the toolbar cy below the top; bottom modes end it cy - 1 above the bottom
        // edge.
        case TQDCoordinateMode::cmTopCenter: return onData ? dv.Top + cy : cy;
        case TQDCoordinateMode::cmLeftBottom:
        case TQDCoordinateMode::cmRightBottom:
        case TQDCoordinateMode::cmBottomCenter:
            return onData ? dv.Top + dvHeight + (1 - cy) - hn : FDisplay->PlotHeight() + (1 - cy) - hn;
        default: return onData ? dv.Top + (dvHeight - hn) / 2 - (cy - 1) : (FDisplay->PlotHeight() - hn) / 2 + (1 - cy);
    }
}

void TQDDisplayToolBar::UpdateStates()
{
    // Runs on every Draw: swaps the run/hold and zoom/pan pairs and enables the zoom buttons from
    // the display's current state.
    const bool hold = FDisplay->GetHold();
    FRunButton->FVisible = hold;
    FHoldButton->FVisible = !hold;
    const bool pan = FDisplay->GetNavigateMode() == TQDDisplayNavigateMode::nmPan;
    FZoomModeButton->FVisible = pan;
    FPanModeButton->FVisible = !pan;
    FZoomInButton->FEnabled = FDisplay->CanZoomIn();
    FZoomOutButton->FEnabled = FDisplay->CanZoomOut();
    FZoomOffButton->FEnabled = FDisplay->IsZoomed();
    FZoomPrevButton->FEnabled = FDisplay->CanUndoZoom();
    FZoomNextButton->FEnabled = FDisplay->CanRedoZoom();
    // XY zoom is offered only when zooming is limited to one axis.
    FXYZoomOnButton->FEnabled = FDisplay->GetZooming()->GetMode() != TQDDisplayZoomMode::zmBoth;
}

void TQDDisplayToolBar::Draw(TCanvas& ACanvas)
{
    UpdateStates();
    TQDBasicDisplayToolBar::Draw(ACanvas);
}

void TQDDisplayToolBar::PrintClick()
{
    // Holds the display so the picture stays still while the dialog is open.
    const bool hold = FDisplay->GetHold();
    FDisplay->SetHold(true);
    if (!Dialogs().Print(FDisplay->Widget(), Printer()))
        return;  // Cancelled: the display stays held.
    // The restorer is created only after the dialog is accepted and gets the hold state from
    // before the click.
    const TQDHoldRestorer restore(*FDisplay, hold);
    FDisplay->Print();
}

void TQDDisplayToolBar::SaveClick()
{
    const bool hold = FDisplay->GetHold();
    FDisplay->SetHold(true);
    FileDialogRequest request;
    // Two filters, Bitmap and JPEG. The file name alone decides the format below.
    request.Filter = "Bitmap (*.bmp)|*.bmp|JPEG File Interchange Format (*.jpg)|*.jpg";
    request.DefaultExt = "bmp";
    request.OtherExts = {"jpeg"};  // saved as JPEG too: the name keeps it
    if (!Dialogs().SaveFile(FDisplay->Widget(), request))
        return;  // Cancelled: the display stays held.
    const TQDHoldRestorer restore(*FDisplay, hold);
    // Names ending in .jpg or .jpeg in any case save as JPEG; every other name saves as a bitmap.
    if (QDIsJpegFileName(request.FileName))
        FDisplay->SaveToJpeg(request.FileName);
    else
        FDisplay->SaveToBitmap(request.FileName);
}

bool QDIsJpegFileName(const std::string& AFileName)
{
    // Only a dot after the last slash counts. "/a.jpg/pic" gives false, "shot.JpEg" becomes
    // ".JPEG" and gives true, and "x.bmp" gives false.
    const auto slash = AFileName.find_last_of('/');
    const auto dot = AFileName.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return false;
    std::string ext = AFileName.substr(dot);
    for (char& c : ext)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return ext == ".JPG" || ext == ".JPEG";
}

// ---- TQDAxisToolBar -------------------------------------------------------------------------------

TQDAxisToolBar::TQDAxisToolBar(TQDDataDisplay* ADisplay, TQDAxisToolBarHost AHost)
    : TQDBasicDisplayToolBar(ADisplay), FHost(std::move(AHost)), FButtons(Construct<TQDAxisToolBarButtons>(ADisplay))
{
    using B = TQDAxisToolBarButtons;
    // The host's callbacks are optional; each action checks its callback before calling it.
    TQDDataDisplay* d = ADisplay;
    auto add = [this](B::Index settings, int glyph, std::function<void()> action) {
        FButtonList.push_back(
            std::make_unique<TQDDisplayIntToolBarButton>(FButtons->Button(settings), glyph, std::move(action)));
        return FButtonList.back().get();
    };
    FZoomInButton = add(B::ZoomIn, 4, [this] {
        if (FHost.ZoomIn)
            FHost.ZoomIn();
    });
    FZoomOutButton = add(B::ZoomOut, 5, [this] {
        if (FHost.ZoomOut)
            FHost.ZoomOut();
    });
    FZoomOffButton = add(B::ZoomOff, 6, [this] {
        if (FHost.ZoomOff)
            FHost.ZoomOff();
    });
    FZoomOneDirButton = add(B::ZoomOneDir, 16, [this, d] {
        // A host without IsXAxis counts as an X axis. The button limits zooming to this axis.
        d->GetZooming()->SetMode(!FHost.IsXAxis || FHost.IsXAxis() ? TQDDisplayZoomMode::zmXAxis
                                                                   : TQDDisplayZoomMode::zmYAxis);
    });
}

const ClassInfo& TQDAxisToolBar::StaticClassInfo()
{
    static const ClassInfo info =
        ClassBuilder<TQDAxisToolBar>("TQDAxisToolBar", TQDBasicDisplayToolBar::StaticClassInfo())
            .Property("Buttons", &TQDAxisToolBar::GetButtons, &TQDAxisToolBar::SetButtons)
            .Event("_Buttons", static_cast<TZKPropertyExpandEvent TQDAxisToolBar::*>(&TQDAxisToolBar::FPropertyExpand),
                   "TZKPropertyExpandEvent")
            .Build();
    return info;
}

void TQDAxisToolBar::SetButtons(TQDAxisToolBarButtons* AValue)
{
    if (AValue && AValue != FButtons.get())
        FButtons->Assign(AValue);
}

int TQDAxisToolBar::GetLeft() const
{
    if (FViewLocked)
        return FViewRect.Left;
    // Left- and right-aligned axis views put the buttons 3 pixels in from their outer edge. Any
    // other alignment starts at the data view's left.
    const TRect r = FHost.AxisView->GetDrawRect();
    switch (static_cast<TQDViewAlign>(FHost.AxisView->GetAlign())) {
        case TQDViewAlign::vaLeft: return r.Left + 3;
        case TQDViewAlign::vaRight: return r.Right - 3 - QDButtonImageSize;
        default: return FDisplay->GetDataView()->GetDrawRect().Left;
    }
}

int TQDAxisToolBar::GetTop() const
{
    if (FViewLocked)
        return FViewRect.Top;
    const TRect r = FHost.AxisView->GetDrawRect();
    // Top- and bottom-aligned axis views put the buttons 3 pixels in from their outer edge. Any
    // other alignment starts at the data view's top.
    switch (static_cast<TQDViewAlign>(FHost.AxisView->GetAlign())) {
        case TQDViewAlign::vaTop: return r.Top + 3;
        case TQDViewAlign::vaBottom: return r.Bottom - 3 - QDButtonImageSize;
        default: return FDisplay->GetDataView()->GetDrawRect().Top;
    }
}

void TQDAxisToolBar::Draw(TCanvas& ACanvas)
{
    // Missing CanZoomIn or CanZoomOut count as allowed, and missing IsZoomed counts as not zoomed.
    // The one-direction button is disabled when zooming is already limited to this axis, and
    // vertical hosts draw glyph 17 instead of 16.
    const bool xAxis = !FHost.IsXAxis || FHost.IsXAxis();
    const TQDDisplayZoomMode mode = FDisplay->GetZooming()->GetMode();
    FZoomInButton->FEnabled = !FHost.CanZoomIn || FHost.CanZoomIn();
    FZoomOutButton->FEnabled = !FHost.CanZoomOut || FHost.CanZoomOut();
    FZoomOffButton->FEnabled = FHost.IsZoomed && FHost.IsZoomed();
    FZoomOneDirButton->FEnabled = mode != (xAxis ? TQDDisplayZoomMode::zmXAxis : TQDDisplayZoomMode::zmYAxis);
    FZoomOneDirButton->FImageIndex = FHost.IsVertical && FHost.IsVertical() ? 17 : 16;
    TQDBasicDisplayToolBar::Draw(ACanvas);
}
