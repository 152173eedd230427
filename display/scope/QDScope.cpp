/*
 * Provides the display control's shared behaviour: enum name tables for the property system,
 * construction and teardown of its owned parts, its published property list, the placement of
 * views into edge strips and a data view, painting from a cached bitmap, routing of mouse and keys
 * to its components, and a zoom undo/redo history. Changes call InvalidateRefresh, which sets
 * FRefreshImage and invalidates, or InvalidateLayout, which also sets FNeedsRecalc. Paint goes
 * through PaintCached, which redraws FBkgBitmap through the descendant's DrawAll only when flagged
 * or resized, and then copies the bitmap to the window. Zoom operations push GetZoomState
 * snapshots onto the undo list, clear the redo list, and report through DoZoomChanged. Most state
 * changes are made under FLock's write section.
 */
#include "display/scope/QDScope.h"
#include "display/scope/QDScopeInternal.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "display/common/QDComponentCollection.h"
#include "display/scope/QDScopeSettings.h"
#include "display/toolbar/QDScopeToolBar.h"
#include "platform/gui/ImageFiles.h"
#include "platform/gui/Printer.h"
#include "primitives/QDBasicDispatcher.h"

using namespace kv::platform;

// ---- Enumerations ----------------------------------------------------------------------

template <>
const TQDEnumTypeInfo& EnumTypeInfo<TQDDisplayNavigateMode>()
{
    // The names are listed in the same order as the enumerators are declared in the header.
    static const TQDEnumTypeInfo info{"TQDDisplayNavigateMode", {"nmZoom", "nmPan"}};
    return info;
}
template <>
const TQDEnumTypeInfo& EnumTypeInfo<TQDViewAlign>()
{
    static const TQDEnumTypeInfo info{"TQDViewAlign", {"vaTop", "vaBottom", "vaLeft", "vaRight"}};
    return info;
}
template <>
const TQDEnumTypeInfo& EnumTypeInfo<TQDDisplayZoomMode>()
{
    static const TQDEnumTypeInfo info{"TQDDisplayZoomMode", {"zmBoth", "zmXAxis", "zmYAxis"}};
    return info;
}
template <>
const TQDEnumTypeInfo& EnumTypeInfo<TQDToolBarHostView>()
{
    static const TQDEnumTypeInfo info{"TQDToolBarHostView", {"thvDisplay", "thvDataView"}};
    return info;
}

// ---- TQDDataDisplay: life ---------------------------------------------------------------

TQDDataDisplay::TQDDataDisplay(Component* AOwner) : TZKControlDrawLayer(AOwner)
{
    TWindow::SetTabStop(true);
    // The timer polls the cursor every 100 ms once MouseEnter or MouseMove enables it, and it
    // catches a leave that the window system never reports.
    FMouseTimer = std::make_unique<TTimer>();
    FMouseTimer->SetEnabled(false);
    FMouseTimer->SetInterval(100);
    FMouseTimer->OnTimer = [this] { MouseLeaveTimer(); };
    // Keeps the position and applies the 450 × 280 defaults that StaticClassInfo declares. This
    // goes through the constraints, which already exist because FConstraints is built by its
    // member initializer.
    SetBounds(Left(), Top(), 450, 280);
    FNeedsRecalc = true;
    FToolBar.reset(Construct<TQDDisplayToolBar>(this));
    // The elements share the display's lock, and any change to them repaints the display.
    FElements.reset(Construct<TZKComponentElements>(
        this, FLock.get(), [this] { InvalidateRefresh(); }, nullptr));
    FZooming.reset(Construct<TQDDisplayZoom>(this));
    FUndoList = std::make_unique<TQDDisplayZoomList>();
    FRedoList = std::make_unique<TQDDisplayZoomList>();
    // 32-bit like the window's backing store: an unchanged repaint is a plain copy.
    FBkgBitmap.SetPixelFormat(pf32bit);
    // Because this size differs from the window's, the first PaintCached marks the picture stale
    // and resizes the bitmap to the window.
    FBkgBitmap.Resize(10, 10);
}

TQDDataDisplay::~TQDDataDisplay()
{
    // The write section is held while the owned parts are released. The timer goes first, so no
    // MouseLeaveTimer call can reach parts that are already gone.
    auto section = FLock->WriteLock();
    FMouseTimer.reset();
    FRedoList.reset();
    FUndoList.reset();
    FElements.reset();
    FToolBar.reset();
    FZooming.reset();
}

const ClassInfo& TQDDataDisplay::StaticClassInfo()
{
    // Built once, on the first call, and shared by every instance.
    static const ClassInfo info = [] {
        PropOptions cursor;
        cursor.TypeName = "TCursor";
        cursor.Idents = CursorIdents();
        PropOptions nav = QDEnumOptions(TQDDisplayNavigateMode::nmZoom, false);
        const PropOptions align = EnumValues(AlignNames(), alNone, "TAlign");
        PropOptions tabOrder = DefaultValue(-1);
        tabOrder.Stored = true;
        PropOptions popup;
        popup.TypeName = "TPopupMenu";
        return ClassBuilder<TQDDataDisplay>("TQDDataDisplay", TZKControlDrawLayer::StaticClassInfo())
            .Property("Color", &TQDDataDisplay::GetColor, &TQDDataDisplay::SetColor, ColorOptions(clBlack))
            .Property("ToolBar", &TQDDataDisplay::GetToolBar, &TQDDataDisplay::SetToolBar)
            .Property("Zooming", &TQDDataDisplay::GetZooming, &TQDDataDisplay::SetZooming)
            .Property("Cursor", &TQDDataDisplay::GetCursor, &TQDDataDisplay::SetCursor, cursor)
            .Property("NavigateMode", &TQDDataDisplay::GetNavigateMode, &TQDDataDisplay::SetNavigateMode, nav)
            .Property("Elements", &TQDDataDisplay::GetElements, &TQDDataDisplay::SetElements)
            .Property("Left", &TQDDataDisplay::GetLeft, &TQDDataDisplay::SetLeft, DefaultValue(0))
            .Property("Top", &TQDDataDisplay::GetTop, &TQDDataDisplay::SetTop, DefaultValue(0))
            .Property("Width", &TQDDataDisplay::GetWidth, &TQDDataDisplay::SetWidth, DefaultValue(450))
            .Property("Height", &TQDDataDisplay::GetHeight, &TQDDataDisplay::SetHeight, DefaultValue(280))
            .Property("Align", &TQDDataDisplay::GetAlign, &TQDDataDisplay::SetAlign, align)
            .Property("TabOrder", &TQDDataDisplay::GetTabOrder, &TQDDataDisplay::SetTabOrder, tabOrder)
            .Property("TabStop", &TQDDataDisplay::GetTabStop, &TQDDataDisplay::SetTabStop, DefaultValue(1))
            .Event("_ToolBar", &TQDDataDisplay::FPropertyExpand, "TZKPropertyExpandEvent")
            .Event("OnZoomChanged", &TQDDataDisplay::OnZoomChanged, "TQDZoomChangedEvent")
            .Event("OnDataToolTip", &TQDDataDisplay::OnDataToolTip, "TQDDataToolTipEvent")
            .SetProperty("Anchors", &TQDDataDisplay::GetAnchors, &TQDDataDisplay::SetAnchors,
                         {"akLeft", "akTop", "akRight", "akBottom"}, "TAnchors")
            .Property("PopupMenu", &TQDDataDisplay::GetPopupMenu, &TQDDataDisplay::SetPopupMenu, popup)
            .Property("Constraints", &TQDDataDisplay::GetConstraints, &TQDDataDisplay::SetConstraints)
            .Event("OnClick", &TQDDataDisplay::OnClick)
            .Event("OnDblClick", &TQDDataDisplay::OnDblClick)
            .Event("OnContextPopup", &TQDDataDisplay::OnContextPopup, "TContextPopupEvent")
            .Event("OnDragDrop", &TQDDataDisplay::OnDragDrop, "TDragDropEvent")
            .Event("OnDragOver", &TQDDataDisplay::OnDragOver, "TDragOverEvent")
            .Event("OnEndDock", &TQDDataDisplay::OnEndDock, "TEndDragEvent")
            .Event("OnEndDrag", &TQDDataDisplay::OnEndDrag, "TEndDragEvent")
            .Event("OnKeyDown", &TQDDataDisplay::OnKeyDown, "TKeyEvent")
            .Event("OnKeyPress", &TQDDataDisplay::OnKeyPress, "TKeyPressEvent")
            .Event("OnKeyUp", &TQDDataDisplay::OnKeyUp, "TKeyEvent")
            .Event("OnMouseDown", &TQDDataDisplay::OnMouseDown, "TMouseEvent")
            .Event("OnMouseMove", &TQDDataDisplay::OnMouseMove, "TMouseMoveEvent")
            .Event("OnMouseUp", &TQDDataDisplay::OnMouseUp, "TMouseEvent")
            .Event("OnStartDock", &TQDDataDisplay::OnStartDock, "TStartDockEvent")
            .Event("OnStartDrag", &TQDDataDisplay::OnStartDrag, "TStartDragEvent")
            // Anchors other than [akLeft, akTop] only are written.
            .Default("Anchors", 3)
            .Build();
    }();
    return info;
}

Component* TQDDataDisplay::GetPopupMenu() const
{
    // Resolved by name through the owner on every read, so the display never holds a pointer to
    // the menu. An empty name or a missing owner gives null.
    return FPopupMenu.empty() || !Owner() ? nullptr : Owner()->FindComponent(FPopupMenu);
}

// A null menu clears the stored name.
void TQDDataDisplay::SetPopupMenu(Component* AValue) { FPopupMenu = AValue ? AValue->GetName() : std::string(); }

void TQDDataDisplay::BeforeDestruction()
{
    // Attached elements go back to being ordinary components of the display.
    FElements->DetachAll();
    TZKControlDrawLayer::BeforeDestruction();
}

void TQDDataDisplay::Loaded()
{
    // Properties streamed in while loading can change the views, so the layout is recomputed on
    // the next draw.
    FNeedsRecalc = true;
    TZKControlDrawLayer::Loaded();
}

void TQDDataDisplay::SetBounds(int ALeft, int ATop, int AWidth, int AHeight)
{
    // The size is constrained before it is compared, so a request that clamps to the current size
    // does not relayout.
    AWidth = TSizeConstraints::Constrain(AWidth, FConstraints->GetMinWidth(), FConstraints->GetMaxWidth());
    AHeight = TSizeConstraints::Constrain(AHeight, FConstraints->GetMinHeight(), FConstraints->GetMaxHeight());
    // A move alone only repositions the window; only a change of width or height relayouts.
    if (AWidth != Width() || AHeight != Height())
        InvalidateLayout();
    TWindow::SetBounds(ALeft, ATop, AWidth, AHeight);
    // Recording the size here lets Resized tell this change apart from one made outside SetBounds.
    FLastSize = {Width(), Height()};
}

void TQDDataDisplay::Resized()
{
    // A resize that did not come through SetBounds (the user, a layout).
    if (FLastSize != TSize{Width(), Height()}) {
        FLastSize = {Width(), Height()};
        InvalidateLayout();
    }
}

// ---- Properties ---------------------------------------------------------------------------

void TQDDataDisplay::SetColor(TColor AValue)
{
    FLock->Setter(FColor, AValue, [this] { InvalidateRefresh(); });
}

void TQDDataDisplay::SetToolBar(TQDDisplayToolBar* AValue)
{
    // The display keeps its own toolbar and hands AValue to that toolbar's Assign. A null value,
    // or the display's own toolbar, is ignored; SetZooming and SetElements follow the same rule.
    if (AValue && AValue != FToolBar.get())
        FToolBar->Assign(AValue);
}

void TQDDataDisplay::SetZooming(TQDDisplayZoom* AValue)
{
    if (AValue && AValue != FZooming.get())
        FZooming->Assign(AValue);
}

void TQDDataDisplay::SetElements(TZKComponentElements* AValue)
{
    if (AValue && AValue != FElements.get())
        FElements->Assign(AValue);
}

void TQDDataDisplay::SetCursor(TCursor AValue)
{
    auto section = FLock->WriteLock();
    TWindow::SetCursor(AValue);
    // FCursor is the user's cursor, the one RestoreCursor returns to after a tool has replaced it.
    FCursor = AValue;
}

void TQDDataDisplay::SetNavigateMode(TQDDisplayNavigateMode AValue)
{
    auto section = FLock->WriteLock();
    if (AValue != FNavigateMode) {
        FNavigateMode = AValue;
        InvalidateRefresh();
    }
}

void TQDDataDisplay::SetTabStop(bool AValue)
{
    FTabStop = AValue;
    TWindow::SetTabStop(AValue);
}

void TQDDataDisplay::SetHold(bool AValue)
{
    {
        // Taken under the stop section. When the value is unchanged, the function returns without
        // repainting and without firing OnHoldChanged.
        auto section = FLock->StopLock();
        if (AValue == FHold)
            return;
        FHold = AValue;
        UpdateData();
        InvalidateRefresh();
    }
    // Fired after the inner block has released the section, so a handler can call back into the
    // display without already holding the lock.
    if (OnHoldChanged)
        OnHoldChanged(static_cast<TZKCustomControl*>(this));
}

void TQDDataDisplay::SetToolCursor(TCursor ACursor)
{
    TWindow::SetCursor(ACursor);
    // Marks that the window's cursor differs from FCursor until RestoreCursor runs.
    FToolCursorChanged = true;
}

void TQDDataDisplay::RestoreCursor()
{
    if (FToolCursorChanged) {
        TWindow::SetCursor(FCursor);
        FToolCursorChanged = false;
    }
}

bool TQDDataDisplay::CanUndoZoom() const { return FUndoList->HasItems(); }
bool TQDDataDisplay::CanRedoZoom() const { return FRedoList->HasItems(); }

// ---- Refresh and layout -------------------------------------------------------------------

void TQDDataDisplay::InvalidateRefresh()
{
    // Invalidate alone only re-copies the cached bitmap. This flag makes the next PaintCached
    // redraw it through DrawAll.
    FRefreshImage = true;
    Invalidate();
}

void TQDDataDisplay::InvalidateLayout()
{
    // The descendant's DrawAll reads this flag to rerun RecalcLayout before drawing.
    FNeedsRecalc = true;
    InvalidateRefresh();
}

void TQDDataDisplay::NotifyLayerChange()
{
    ClearCachedData();
    InvalidateLayout();
}

void TQDDataDisplay::RefreshView()
{
    auto section = FLock->WriteLock();
    // Does nothing when the write section is not granted or while the display is being destroyed.
    if (!Granted(section) || (ComponentState() & csDestroying) != 0)
        return;
    // UpdateData sits first in the condition so it always runs. The display repaints when new data
    // arrived or a repaint was already pending.
    if (UpdateData() || FRefreshImage)
        InvalidateRefresh();
}

void TQDDataDisplay::SetToolTipText(const std::string& AValue)
{
    auto section = FLock->WriteLock();
    // The flag lets DrawHitPointLabel see that an OnDataToolTip handler set its own text through
    // this call.
    FHasNewToolTipText = true;
    FNewToolTipText = AValue;
}

bool TQDDataDisplay::IsZoomed()
{
    // The axes report their zoom state through the saved zoom state.
    std::unique_ptr<TQDAxisZoomList> state = GetZoomState();
    // True as soon as any axis entry is zoomed; an empty state list gives false.
    for (int i = 0; i < state->Count(); ++i)
        if (state->Items(i).Zoomed)
            return true;
    return false;
}

void TQDDataDisplay::RecalcLayout()
{
    // r starts as the whole plot area, and each edge view cuts a strip of its default size from
    // it, in list order. For example, at 450 × 280 a top view with cy 20, then a bottom view with
    // cy 30, then a left view with cx 40 leave r = {40, 20, 450, 250}.
    TRect r{0, 0, PlotWidth(), PlotHeight()};
    int leftM = 0, rightM = 0, topM = 0, bottomM = 0;
    for (int i = 0; i < FViews.Count(); ++i) {
        TQDDisplayView* view = FViews.Items(i);
        // Each view first receives the current remainder, so the visibility test, which reads the
        // view's size, sees a real area. For the data view, d below is this same remainder.
        view->SetDrawRect(r);
        if (!view->IsVisibleForced())
            continue;
        // Only the low seven bits carry the alignment. Values above QDDataViewAlign are skipped
        // and keep the remainder they were just given.
        const std::uint8_t align = view->GetAlign() & 0x7F;
        if (align > QDDataViewAlign)
            continue;
        TRect v = r;
        if (align == QDDataViewAlign) {
            // The data view: the remainder, pulled in by the margins gathered so far.
            const TRect d = view->GetDrawRect();
            // The margins hold only what views earlier in the list asked for, so list order
            // matters. For example, a 40-pixel left strip with an axis start margin of 50 gives
            // Left 50.
            v.Left = std::max(leftM, d.Left);
            // Below a top strip the side views' room counts from the strip: their
            // top labels stay out of the band, over which the toolbar is drawn.
            v.Top = d.Top > 0 ? d.Top + topM : topM;
            // The bottom and right margins count from the plot's edges, and the result never
            // reaches past the remainder.
            v.Bottom = std::min(PlotHeight() - bottomM, v.Bottom);
            v.Right = std::min(PlotWidth() - rightM, v.Right);
        } else {
            const TSize s = view->GetDefaultRect();
            switch (static_cast<TQDViewAlign>(align)) {
                case TQDViewAlign::vaTop:
                    v.Bottom = r.Top + s.cy;
                    r.Top += s.cy;
                    break;
                case TQDViewAlign::vaBottom:
                    v.Top = r.Bottom - s.cy;
                    r.Bottom -= s.cy;
                    break;
                case TQDViewAlign::vaLeft:
                    v.Right = r.Left + s.cx;
                    r.Left += s.cx;
                    break;
                case TQDViewAlign::vaRight:
                    v.Left = r.Right - s.cx;
                    r.Right -= s.cx;
                    break;
            }
            // Top and bottom views ask for room along X, left and right views along Y.
            const bool horizontal = align <= static_cast<std::uint8_t>(TQDViewAlign::vaBottom);
            int& startM = horizontal ? leftM : topM;
            int& endM = horizontal ? rightM : bottomM;
            startM = std::max(startM, view->GetStartMargin());
            endM = std::max(endM, view->GetEndMargin());
        }
        // An edge view's v spans the whole remainder as it stood before this view's cut, across
        // the direction it does not cut.
        view->SetDrawRect(v);
    }
}

// ---- Painting --------------------------------------------------------------------------------

void TQDDataDisplay::Paint(TCanvas& ACanvas, const TRect& APaintRect, const QRegion& ARegion)
{
    // Nothing escapes a paint: on an error the window keeps its previous
    // picture and the next paint tries again (FRefreshImage stays set).
    try {
        // Nothing is painted while loading, and nothing is painted while hidden unless in design
        // mode.
        if (IsLoading() || (!GetVisible() && !IsDesigning()))
            return;
        PaintCached(ACanvas, APaintRect, ARegion);
    } catch (...) {
    }
}

void TQDDataDisplay::PaintCached(TCanvas& ACanvas, const TRect& APaintRect, const QRegion&)
{
    // While printing, the bitmap is not redrawn; the last screen picture is copied as it is.
    if (!FPrinting) {
        // A window size that differs from the bitmap's size forces a full redraw.
        if (Width() != FBkgBitmap.Width() || Height() != FBkgBitmap.Height())
            FRefreshImage = true;
        if (FRefreshImage) {
            FBkgBitmap.Resize(Width(), Height());
            const QRegion region(0, 0, PlotWidth(), PlotHeight());
            DrawAll(FBkgBitmap.Canvas(), APaintRect, false, region);
            FRefreshImage = false;
        }
    }
    // With a null image, nothing is drawn and the window keeps its previous content.
    if (!FBkgBitmap.Image().isNull())
        ACanvas.Draw(0, 0, FBkgBitmap.Image());
}

void TQDDataDisplay::DrawHitPointLabel(TCanvas& ACanvas, TPoint APoint, TQDChannelMouseHitPoint& AHitPoint)
{
    ACanvas.Pen().SetStyle(psSolid);
    // The marker is a small square around the point, and it is drawn even when the label is
    // hidden.
    ACanvas.Rectangle(APoint.X - 2, APoint.Y - 2, APoint.X + 3, APoint.Y + 3);
    TQDOptionalLabel& label = *AHitPoint.GetPointLabel();
    if (!label.GetVisible())
        return;
    ACanvas.Font().Assign(label.GetFont());
    std::string text;
    GetHitPointLabelText(text);
    TQDDisplayView* view = GetDataView();
    // The handler sees the default text both in Text and in FNewToolTipText. If it calls
    // SetToolTipText, the flag is set and that text replaces whatever the handler left in Text.
    if (OnDataToolTip) {
        FHasNewToolTipText = false;
        FNewToolTipText = text;
        OnDataToolTip(static_cast<TZKCustomControl*>(this), APoint, view->FValuePoint, text);
        if (FHasNewToolTipText)
            text = FNewToolTipText;
    }
    const TSize extent = ACanvas.TextExtent(text);
    // The label starts 4 px right of the point and sits just above it. For example, with the point
    // at (100, 30), text of 60 × 14, and a view at top 20, left 0, width 200: y = 16 is above the
    // view, so y becomes 30 and the label moves left.
    int x = APoint.X + 4;
    int y = APoint.Y - extent.cy;
    bool moveLeft = false;
    if (y < view->GetTop()) {
        y = APoint.Y;
        moveLeft = true;
    }
    // The label moves left when it was pushed down or would cross the view's right edge, but only
    // if room is left of the point. In the example, 0 < 104 − 60 − 11 = 33, so x becomes 33 and
    // the box spans 33 to 97, short of the point at 100.
    if ((moveLeft || x + extent.cx + 3 > view->GetLeft() + view->GetWidth()) && view->GetLeft() < x - extent.cx - 11)
        x -= extent.cx + 11;
    // The box is 4 px wider and 2 px taller than the text, which is inset by (2, 1).
    ACanvas.Rectangle(x, y, x + extent.cx + 4, y + extent.cy + 2);
    ACanvas.TextOut(x + 2, y + 1, text);
}

// ---- Mouse and keyboard ------------------------------------------------------------------

void TQDDataDisplay::MouseEnter()
{
    // Also reached from the window system's enter: the timer catches a leave it misses.
    FMouseTimer->SetEnabled(true);
    FMouseIsIn = true;
    // In design mode, components are not told about the mouse.
    if (!IsDesigning())
        for (int i = 0; i < FComponents.Count(); ++i)
            FComponents.Items(i)->DisplayMouseEnter();
    // An auto-hiding toolbar belongs to the cached picture, so showing or hiding it needs a full
    // redraw.
    if (FToolBar->GetVisible() && FToolBar->GetAutoHide())
        InvalidateRefresh();
}

void TQDDataDisplay::MouseLeave()
{
    FMouseIsIn = false;
    if (!IsDesigning())
        for (int i = 0; i < FComponents.Count(); ++i)
            FComponents.Items(i)->DisplayMouseLeave();
    // A highlighted toolbar button also needs the redraw so that it is cleared.
    if ((FToolBar->GetVisible() && FToolBar->GetAutoHide()) || FToolBar->HasHighlighted())
        InvalidateRefresh();
    RestoreCursor();
}

void TQDDataDisplay::MouseLeaveTimer()
{
    TPoint screen;
    // When the cursor position cannot be read, the timer keeps running and the check repeats on
    // the next tick.
    if (!GetCursorPos(screen))
        return;
    if (!ClientRect().Contains(ScreenToClient(screen))) {
        FMouseTimer->SetEnabled(false);
        MouseLeave();
    }
}

void TQDDataDisplay::MouseMove(TShiftState AShift, int X, int Y)
{
    if (IsDesigning())
        return;
    // An enter is synthesized on the first move when the window system's enter did not arrive.
    if (!FMouseIsIn) {
        FMouseTimer->SetEnabled(true);
        MouseEnter();
    }
    if (OnMouseMove)
        OnMouseMove(this, AShift, X, Y);
    bool handled = false;
    // Pass 0 serves toolbar components and pass 1 serves the others, each walked from the end of
    // the list. Every visible component gets the move, and Handled carries along so later
    // components can see that an earlier one took it.
    for (int pass = 0; pass < 2; ++pass)
        for (int i = FComponents.Count() - 1; i >= 0; --i) {
            TQDDisplayComponent* c = FComponents.Items(i);
            if (c->IsToolBar() == (pass == 0) && c->IsVisible())
                c->MouseMove(AShift, X, Y, handled);
        }
    // Every move redraws the cached picture.
    InvalidateRefresh();
}

void TQDDataDisplay::MouseDown(TMouseButton AButton, TShiftState AShift, int X, int Y)
{
    if (IsDesigning())
        return;
    // Focus moves to the display on a click, so KeyPress can then receive the zoom keys.
    SetFocus();
    if (OnMouseDown)
        OnMouseDown(this, AButton, AShift, X, Y);
    bool handled = false;
    // Unlike MouseMove, the walk stops at the first component that sets Handled, with toolbars
    // again served first.
    for (int pass = 0; pass < 2 && !handled; ++pass)
        for (int i = FComponents.Count() - 1; i >= 0 && !handled; --i) {
            TQDDisplayComponent* c = FComponents.Items(i);
            if (c->IsToolBar() == (pass == 0) && c->IsVisible())
                c->MouseDown(AButton, AShift, X, Y, c->GetDrawRect().Contains({X, Y}), handled);
        }
}

void TQDDataDisplay::MouseUp(TMouseButton AButton, TShiftState AShift, int X, int Y)
{
    if (IsDesigning())
        return;
    if (OnMouseUp)
        OnMouseUp(this, AButton, AShift, X, Y);
    // OnClick fires on release, and only for the left button released inside the client area.
    const bool inside = ClientRect().Contains({X, Y});
    if (AButton == mbLeft && inside && OnClick)
        OnClick(this);
    if (AButton == mbRight && inside && OnContextPopup) {
        // The Handled result of the popup handler is not used.
        bool handled = false;
        OnContextPopup(this, {X, Y}, handled);
    }
    // Every component gets the release, visible or not, with InRect telling whether the release
    // falls inside its rectangle.
    for (int i = FComponents.Count() - 1; i >= 0; --i) {
        TQDDisplayComponent* c = FComponents.Items(i);
        c->MouseUp(AButton, AShift, X, Y, c->GetDrawRect().Contains({X, Y}));
    }
}

void TQDDataDisplay::DblClick()
{
    if (!IsDesigning() && OnDblClick)
        OnDblClick(this);
}

void TQDDataDisplay::KeyDown(int& AKey, TShiftState AShift)
{
    if (OnKeyDown)
        OnKeyDown(this, AKey, AShift);
}

void TQDDataDisplay::KeyUp(int& AKey, TShiftState AShift)
{
    if (OnKeyUp)
        OnKeyUp(this, AKey, AShift);
}

void TQDDataDisplay::MouseWheel(bool ADown, TShiftState AShift, TPoint APoint)
{
    if (IsDesigning())
        return;
    for (int i = 0; i < FComponents.Count(); ++i) {
        TQDDisplayComponent* c = FComponents.Items(i);
        if (!c->GetDrawRect().Contains(APoint))
            continue;
        // The components take the point by reference, so each one gets a fresh copy of APoint.
        TPoint p = APoint;
        if (ADown)
            c->MouseWheelDown(AShift, p);
        else
            c->MouseWheelUp(AShift, p);
    }
    if (GetDataView()->GetDrawRect().Contains(APoint)) {
        // The same factor goes to both axes: 1.1 for wheel down and 0.9 for up. For comparison,
        // the '+' key passes 0.5 and the '-' key passes 2.0.
        const double factor = ADown ? 1.1 : 0.9;
        ZoomAtPoint(APoint, factor, factor);
    }
}

void TQDDataDisplay::MouseWheelDown(TShiftState AShift, TPoint APoint) { MouseWheel(true, AShift, APoint); }
void TQDDataDisplay::MouseWheelUp(TShiftState AShift, TPoint APoint) { MouseWheel(false, AShift, APoint); }

void TQDDataDisplay::KeyPress(char16_t& AKey)
{
    if (OnKeyPress)
        OnKeyPress(this, AKey);
    // OnKeyPress runs first and may change AKey, so the check below sees the changed key. Keyboard
    // zoom applies only when Zooming enables it.
    if (!FZooming->KeyboardZoom)
        return;
    if (AKey == u'+')
        ZoomBy(0.5);
    else if (AKey == u'-')
        ZoomBy(2.0);
}

// ---- Zoom history ---------------------------------------------------------------------------

void TQDDataDisplay::PushZoomUndo(bool AFromWheel)
{
    // A run of wheel steps keeps only the state from before its first step; the run ends at a
    // non-wheel push, an undo or a clear. For example, three wheel steps followed by one undo
    // return to the state before the first step.
    if (FWasMouseWheel && AFromWheel)
        return;  // a burst of wheel steps is one undo entry
    FWasMouseWheel = AFromWheel;
    FUndoList->Add(GetZoomState());
    // Any new entry makes the redo history invalid.
    FRedoList->Clear();
}

void TQDDataDisplay::UndoZoom()
{
    auto section = FLock->WriteLock();
    // Resetting the flag here gives the next wheel run its own undo entry.
    FWasMouseWheel = false;
    // The current state goes to the redo list first, so RedoZoom can return to it. The state is
    // applied and reported only when Get yields an undo entry.
    FRedoList->Add(GetZoomState());
    std::unique_ptr<TQDAxisZoomList> state;
    if (FUndoList->Get(state)) {
        SetZoomState(*state, false);
        state.reset();
        DoZoomChanged(TQDZoomOperation::zoUndo);
    }
}

void TQDDataDisplay::RedoZoom()
{
    auto section = FLock->WriteLock();
    // Mirrors UndoZoom, with the current state saved to the undo list first.
    FUndoList->Add(GetZoomState());
    std::unique_ptr<TQDAxisZoomList> state;
    if (FRedoList->Get(state)) {
        SetZoomState(*state, true);
        state.reset();
        DoZoomChanged(TQDZoomOperation::zoRedo);
    }
}

void TQDDataDisplay::ClearZoomUndo()
{
    FUndoList->Clear();
    FRedoList->Clear();
    // Resetting the flag lets the next wheel step record an entry again.
    FWasMouseWheel = false;
}

void TQDDataDisplay::ZoomOff()
{
    auto section = FLock->WriteLock();
    // Turning zoom off can be undone, and as a non-wheel entry it ends any run of wheel steps.
    PushZoomUndo(false);
    ResetAxisZoom();
    DoZoomChanged(TQDZoomOperation::zoZoomOff);
}

void TQDDataDisplay::DoZoomChanged(TQDZoomOperation AOperation)
{
    InvalidateLayout();
    // The ranges are read from the descendant only when a handler is set, and only after the zoom
    // has been applied.
    if (OnZoomChanged) {
        TQDRealRanges ranges;
        ranges.XMin = GetXMin();
        ranges.YMin = GetYMin();
        ranges.XMax = GetXMax();
        ranges.YMax = GetYMax();
        OnZoomChanged(static_cast<TZKCustomControl*>(this), AOperation, ranges);
    }
}
