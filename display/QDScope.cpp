/*
 * Implements a data display control together with the views and components that live on it.
 * Components and views enrol themselves in the display's lists when built and leave them when
 * destroyed. RecalcLayout carves the plot area into strips for edge views and gives the rest to
 * the data view. The display keeps its picture in FBkgBitmap: InvalidateRefresh marks it stale,
 * InvalidateLayout also sets FNeedsRecalc, and the next paint redraws it in full. Mouse input goes
 * to components with toolbars first, zoom changes are kept as saved axis states on undo and redo
 * lists, and every export path draws through DrawToCanvas under the display's write lock.
 */
#include "display/QDScope.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "display/QDComponentCollection.h"
#include "display/QDScopeSettings.h"
#include "display/QDScopeToolBar.h"
#include "platform/gui/ImageFiles.h"
#include "platform/gui/Printer.h"
#include "primitives/QDBasicDispatcher.h"

using namespace kv::platform;

// ---- Enumerations ----------------------------------------------------------------------

template <>
const TQDEnumTypeInfo& EnumTypeInfo<TQDDisplayNavigateMode>()
{
    // Function-local static: built on the first call and shared afterwards, with the language
    // making that first construction thread-safe.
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

namespace {

// True when the section holds the lock (nil: it passed through while another thread stops).
bool Granted(const TKNSection& ASection) { return ASection.get() != nullptr; }

}  // namespace

PropOptions QDQDColorOptions(TColor ADefault) { return QDColorOptions(ADefault); }

// ---- TQDDisplayComponent -------------------------------------------------------------

TQDDisplayComponent::TQDDisplayComponent(TQDDataDisplay* ADisplay)
    : TZKPersistent(static_cast<TZKCustomControl*>(ADisplay)), FDisplay(ADisplay)
{
    // The list stores the plain pointer without owning it. Only the destructor's Remove keeps the
    // list from holding a destroyed component, so the display must outlive its components.
    FDisplay->Components().Add(this);
}

TQDDisplayComponent::~TQDDisplayComponent() { FDisplay->Components().Remove(this); }

const ClassInfo& TQDDisplayComponent::StaticClassInfo()
{
    static const ClassInfo info =
        ClassBuilder<TQDDisplayComponent>("TQDDisplayComponent", TZKPersistent::StaticClassInfo()).Build();
    return info;
}

// The display calls this for each visible component from last to first, so the first one whose
// rect holds the point claims the move. Every later one sees Handled set and, if it thought the
// mouse was inside, gets MouseLeaveView. Enter and leave therefore come in pairs through
// FMouseIsInView.
void TQDDisplayComponent::MouseMove(TShiftState, int X, int Y, bool& Handled)
{
    if (!Handled && GetDrawRect().Contains({X, Y})) {
        Handled = true;
        if (!FMouseIsInView) {
            FMouseIsInView = true;
            MouseEnterView();
        }
    } else if (FMouseIsInView) {
        FMouseIsInView = false;
        MouseLeaveView();
    }
}

void TQDDisplayComponent::DisplayMouseLeave()
{
    if (FMouseIsInView) {
        FMouseIsInView = false;
        MouseLeaveView();
    }
}

// ---- TQDDisplayView ------------------------------------------------------------------------

TQDDisplayView::TQDDisplayView(TQDDataDisplay* ADisplay) : TQDDisplayComponent(ADisplay)
{
    // Views are also kept in the display's view list, and that order is the order RecalcLayout
    // places them in.
    FDisplay->Views().Add(this);
}

TQDDisplayView::~TQDDisplayView() { FDisplay->Views().Remove(this); }

const ClassInfo& TQDDisplayView::StaticClassInfo()
{
    static const ClassInfo info =
        ClassBuilder<TQDDisplayView>("TQDDisplayView", TQDDisplayComponent::StaticClassInfo()).Build();
    return info;
}

// A hidden view reports an empty rect, so mouse hit tests and the wheel pass it by.
TRect TQDDisplayView::GetDrawRect() const { return IsVisible() ? FDrawRect : TRect{}; }

// Example: Left 10 and Right 110 give 99. The 64-bit subtraction cannot overflow, and a reversed
// rect gives 0.
int TQDDisplayView::GetWidth() const
{
    return static_cast<int>(std::max<std::int64_t>(0, std::int64_t{FDrawRect.Right} - FDrawRect.Left - 1));
}

int TQDDisplayView::GetHeight() const
{
    return static_cast<int>(std::max<std::int64_t>(0, std::int64_t{FDrawRect.Bottom} - FDrawRect.Top - 1));
}

void TQDDisplayView::InvalidateView() { FDisplay->InvalidateRect(FDrawRect); }

void TQDDisplayView::NotifyLayoutChanged() { FDisplay->InvalidateLayout(); }

void TQDDisplayView::NotifyRefresh() { FDisplay->InvalidateRefresh(); }

// Drawn only while a left-button drag is in progress in zoom navigation with mouse zoom on. The
// zoom mode picks the shape. Both-axes zoom draws a rectangle between the press point and the
// current point. X-axis zoom draws two vertical lines spanning the view's height, and Y-axis zoom
// draws two horizontal lines spanning its width.
void TQDDisplayView::DrawMouseSelction(TCanvas& ACanvas)
{
    TQDDisplayZoom& zoom = *FDisplay->GetZooming();
    if (FDisplay->GetNavigateMode() != TQDDisplayNavigateMode::nmZoom || !FLeftMouseDown || !zoom.MouseZoom)
        return;
    ACanvas.Pen().SetColor(zoom.SelectionColor);
    ACanvas.Pen().SetStyle(psSolid);
    ACanvas.Brush().SetStyle(bsClear);
    const TPoint p0 = FLeftMouseDownPoint, p1 = FCurrentMousePoint;
    switch (zoom.GetMode()) {
        case TQDDisplayZoomMode::zmBoth:
            ACanvas.Rectangle(std::min(p0.X, p1.X), std::min(p0.Y, p1.Y), std::max(p0.X, p1.X) + 1,
                              std::max(p0.Y, p1.Y) + 1);
            break;
        case TQDDisplayZoomMode::zmXAxis:
            for (int x : {p0.X, p1.X}) {
                ACanvas.MoveTo(x, GetTop());
                ACanvas.LineTo(x, GetTop() + GetHeight());
            }
            break;
        case TQDDisplayZoomMode::zmYAxis:
            for (int y : {p0.Y, p1.Y}) {
                ACanvas.MoveTo(GetLeft(), y);
                ACanvas.LineTo(GetLeft() + GetWidth(), y);
            }
            break;
    }
}

// ---- Views with settings ------------------------------------------------------------------

TQDCustomColorDisplayView::TQDCustomColorDisplayView(TQDDataDisplay* ADisplay)
    : TQDDisplayView(ADisplay), FBackground(Construct<TQDDisplayViewBackground>(ADisplay))
{
}

TQDCustomColorDisplayView::~TQDCustomColorDisplayView() = default;

const ClassInfo& TQDCustomColorDisplayView::StaticClassInfo()
{
    static const ClassInfo info =
        ClassBuilder<TQDCustomColorDisplayView>("TQDCustomColorDisplayView", TQDDisplayView::StaticClassInfo())
            .Property("Background", &TQDCustomColorDisplayView::GetBackground,
                      &TQDCustomColorDisplayView::SetBackground)
            .Build();
    return info;
}

// Copies the given object's settings into the owned one and keeps no pointer to it. Null, or the
// owned object itself, does nothing. The other object-valued setters in this file follow the same
// rule.
void TQDCustomColorDisplayView::SetBackground(TQDDisplayViewBackground* AValue)
{
    if (AValue && AValue != FBackground.get())
        FBackground->Assign(AValue);
}

TQDCustomSizeDisplayView::TQDCustomSizeDisplayView(TQDDataDisplay* ADisplay)
    : TQDCustomColorDisplayView(ADisplay), FViewSize(Construct<TQDDisplayViewSize>(ADisplay))
{
}

TQDCustomSizeDisplayView::~TQDCustomSizeDisplayView() = default;

const ClassInfo& TQDCustomSizeDisplayView::StaticClassInfo()
{
    static const ClassInfo info =
        ClassBuilder<TQDCustomSizeDisplayView>("TQDCustomSizeDisplayView", TQDCustomColorDisplayView::StaticClassInfo())
            .Property("ViewSize", &TQDCustomSizeDisplayView::GetViewSize, &TQDCustomSizeDisplayView::SetViewSize)
            // Always written: no stored default.
            .Property("Align", &TQDCustomSizeDisplayView::GetAlignValue, &TQDCustomSizeDisplayView::SetAlignValue,
                      QDEnumOptions(TQDViewAlign::vaTop, false))
            .Build();
    return info;
}

void TQDCustomSizeDisplayView::SetViewSize(TQDDisplayViewSize* AValue)
{
    if (AValue && AValue != FViewSize.get())
        FViewSize->Assign(AValue);
}

// The property setter takes the write lock; SetAlign itself takes none.
void TQDCustomSizeDisplayView::SetAlignValue(TQDViewAlign AValue)
{
    auto section = FLock->WriteLock();
    SetAlign(AValue);
}

// An unchanged alignment costs no relayout.
void TQDCustomSizeDisplayView::SetAlign(TQDViewAlign AValue)
{
    if (AValue == FAlign)
        return;
    FAlign = AValue;
    FDisplay->InvalidateLayout();
}

TQDOptionalView::TQDOptionalView(TQDDataDisplay* ADisplay) : TQDCustomSizeDisplayView(ADisplay) {}

const ClassInfo& TQDOptionalView::StaticClassInfo()
{
    static const ClassInfo info =
        ClassBuilder<TQDOptionalView>("TQDOptionalView", TQDCustomSizeDisplayView::StaticClassInfo())
            .Property("Visible", &TQDOptionalView::GetVisible, &TQDOptionalView::SetVisible, DefaultValue(1))
            .Build();
    return info;
}

void TQDOptionalView::SetVisible(bool AValue)
{
    FLock->Setter(FVisible, AValue, [this] { FDisplay->InvalidateLayout(); });
}

// ---- Lists --------------------------------------------------------------------------------------

int TQDDisplayViews::IndexOf(const TQDDisplayView* AView) const
{
    const auto it = std::find(FItems.begin(), FItems.end(), AView);
    return it == FItems.end() ? -1 : static_cast<int>(it - FItems.begin());
}

int TQDDisplayViews::Add(TQDDisplayView* AView)
{
    FItems.push_back(AView);
    return Count() - 1;
}

void TQDDisplayViews::Remove(TQDDisplayView* AView)
{
    const int i = IndexOf(AView);
    if (i >= 0)
        FItems.erase(FItems.begin() + i);
}

// Add then Remove, where Remove drops the first match. A view at index 2 of five therefore ends up
// last. A view not in the list is added and removed again, leaving the list unchanged.
void TQDDisplayViews::Reassign(TQDDisplayView* AView)
{
    Add(AView);
    Remove(AView);
}

// Inserts just after AExisting and returns AExisting's index. When AExisting is absent or already
// last, it appends and returns the new index; for a last AExisting that is the same place.
int TQDDisplayViews::AddAfter(TQDDisplayView* AExisting, TQDDisplayView* AView)
{
    const int i = IndexOf(AExisting);
    if (i >= 0 && i < Count() - 1) {
        FItems.insert(FItems.begin() + i + 1, AView);
        return i;
    }
    return Add(AView);
}

// Inserts at AExisting's index, pushing AExisting back one; an absent AExisting makes it append.
void TQDDisplayViews::AddBefore(TQDDisplayView* AExisting, TQDDisplayView* AView)
{
    const int i = IndexOf(AExisting);
    if (i >= 0)
        FItems.insert(FItems.begin() + i, AView);
    else
        Add(AView);
}

int TQDDisplayComponents::Add(TQDDisplayComponent* AComponent)
{
    FItems.push_back(AComponent);
    return Count() - 1;
}

// Removes only the first match, so a pointer added twice stays listed once.
void TQDDisplayComponents::Remove(TQDDisplayComponent* AComponent)
{
    const auto it = std::find(FItems.begin(), FItems.end(), AComponent);
    if (it != FItems.end())
        FItems.erase(it);
}

// ---- TQDDataDisplay: life ---------------------------------------------------------------

TQDDataDisplay::TQDDataDisplay(Component* AOwner) : TZKControlDrawLayer(AOwner)
{
    TWindow::SetTabStop(true);
    FMouseTimer = std::make_unique<TTimer>();
    FMouseTimer->SetEnabled(false);
    FMouseTimer->SetInterval(100);
    FMouseTimer->OnTimer = [this] { MouseLeaveTimer(); };
    SetBounds(Left(), Top(), 450, 280);
    FNeedsRecalc = true;
    FToolBar.reset(Construct<TQDDisplayToolBar>(this));
    FElements.reset(Construct<TZKComponentElements>(
        this, FLock.get(), [this] { InvalidateRefresh(); }, nullptr));
    FZooming.reset(Construct<TQDDisplayZoom>(this));
    FUndoList = std::make_unique<TQDDisplayZoomList>();
    FRedoList = std::make_unique<TQDDisplayZoomList>();
    // 32-bit like the window's backing store: an unchanged repaint is a plain copy.
    FBkgBitmap.SetPixelFormat(pf32bit);
    FBkgBitmap.Resize(10, 10);
}

// Releases the owned parts under the write lock, starting with the timer, whose callback calls
// MouseLeaveTimer on this object.
TQDDataDisplay::~TQDDataDisplay()
{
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
    // Built in a lambda so the finished table can be edited: the builder gives Anchors no default,
    // and the loop below adds one.
    static const ClassInfo info = [] {
        PropOptions cursor;
        cursor.TypeName = "TCursor";
        cursor.Idents = CursorIdents();
        PropOptions nav = QDEnumOptions(TQDDisplayNavigateMode::nmZoom, false);
        PropOptions align;
        align.TypeName = "TAlign";
        align.HasDefault = true;
        align.Names = {"alNone", "alTop", "alBottom", "alLeft", "alRight", "alClient", "alCustom"};
        PropOptions tabOrder = DefaultValue(-1);
        tabOrder.Stored = true;
        PropOptions popup;
        popup.TypeName = "TPopupMenu";
        ClassInfo built =
            ClassBuilder<TQDDataDisplay>("TQDDataDisplay", TZKControlDrawLayer::StaticClassInfo())
                .Property("Color", &TQDDataDisplay::GetColor, &TQDDataDisplay::SetColor, QDColorOptions(clBlack))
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
                .Build();
        // Anchors other than [akLeft, akTop] only are written.
        for (PropInfo& p : built.Properties)
            if (p.Name == "Anchors") {
                p.HasDefault = true;
                p.Default = 3;
            }
        return built;
    }();
    return info;
}

// The popup menu is kept by name and looked up on the owner at each call. No owner, no name, or a
// name the owner cannot find gives nullptr.
Component* TQDDataDisplay::GetPopupMenu() const
{
    return FPopupMenu.empty() || !Owner() ? nullptr : Owner()->FindComponent(FPopupMenu);
}

// Nullptr stores an empty name, which GetPopupMenu answers with nullptr.
void TQDDataDisplay::SetPopupMenu(Component* AValue) { FPopupMenu = AValue ? AValue->GetName() : std::string(); }

void TQDDataDisplay::BeforeDestruction()
{
    // Attached elements go back to being ordinary components of the display.
    FElements->DetachAll();
    TZKControlDrawLayer::BeforeDestruction();
}

// Marks the layout for recalculation before the base class finishes loading.
void TQDDataDisplay::Loaded()
{
    FNeedsRecalc = true;
    TZKControlDrawLayer::Loaded();
}

// The size is constrained before it is compared, so a request that is constrained back to the
// current size triggers no relayout. FLastSize is updated here, so a Resized call that follows
// sees no change.
void TQDDataDisplay::SetBounds(int ALeft, int ATop, int AWidth, int AHeight)
{
    AWidth = TSizeConstraints::Constrain(AWidth, FConstraints->GetMinWidth(), FConstraints->GetMaxWidth());
    AHeight = TSizeConstraints::Constrain(AHeight, FConstraints->GetMinHeight(), FConstraints->GetMaxHeight());
    if (AWidth != Width() || AHeight != Height())
        InvalidateLayout();
    TWindow::SetBounds(ALeft, ATop, AWidth, AHeight);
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

// FCursor remembers the configured cursor so RestoreCursor can return to it after a tool cursor.
void TQDDataDisplay::SetCursor(TCursor AValue)
{
    auto section = FLock->WriteLock();
    TWindow::SetCursor(AValue);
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

// Uses the stop lock rather than the write lock. An unchanged value returns without refreshing
// data.
void TQDDataDisplay::SetHold(bool AValue)
{
    auto section = FLock->StopLock();
    if (AValue == FHold)
        return;
    FHold = AValue;
    UpdateData();
    InvalidateRefresh();
}

// A tool's cursor is shown without touching FCursor. The flag lets RestoreCursor, run on mouse
// leave, put the configured cursor back once.
void TQDDataDisplay::SetToolCursor(TCursor ACursor)
{
    TWindow::SetCursor(ACursor);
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
    FRefreshImage = true;
    Invalidate();
}

void TQDDataDisplay::InvalidateLayout()
{
    FNeedsRecalc = true;
    InvalidateRefresh();
}

void TQDDataDisplay::NotifyLayerChange()
{
    ClearCachedData();
    InvalidateLayout();
}

// Returns quietly when the lock is not granted, which happens while another thread stops the
// display, or when the control is being destroyed. Otherwise it repaints when UpdateData reports
// true or a refresh is already pending.
void TQDDataDisplay::RefreshView()
{
    auto section = FLock->WriteLock();
    if (!Granted(section) || (ComponentState() & csDestroying) != 0)
        return;
    if (UpdateData() || FRefreshImage)
        InvalidateRefresh();
}

// Sets the flag that DrawHitPointLabel checks after the OnDataToolTip handler, so a handler
// calling this replaces the label text.
void TQDDataDisplay::SetToolTipText(const std::string& AValue)
{
    auto section = FLock->WriteLock();
    FHasNewToolTipText = true;
    FNewToolTipText = AValue;
}

// Builds a full zoom state just to read it, and returns true as soon as any axis reports Zoomed.
bool TQDDataDisplay::IsZoomed()
{
    // The axes report their zoom state through the saved zoom state.
    std::unique_ptr<TQDAxisZoomList> state = GetZoomState();
    for (int i = 0; i < state->Count(); ++i)
        if (state->Items(i).Zoomed)
            return true;
    return false;
}

// Views are placed in list order, and each is first given the remaining rect r. Edge views cut a
// strip of their default size off r and raise the margins the data view must respect. Views not
// forced visible, or whose alignment is above QDDataViewAlign, keep r as their rect. Example on
// 400×300: a top view 20 high leaves r.Top = 20, and a left view 50 wide with start margin 8
// leaves r.Left = 50 and topM = 8. A later data view then gets Top 28 and Left 50. Only views
// before the data view shape it.
void TQDDataDisplay::RecalcLayout()
{
    TRect r{0, 0, PlotWidth(), PlotHeight()};
    int leftM = 0, rightM = 0, topM = 0, bottomM = 0;
    for (int i = 0; i < FViews.Count(); ++i) {
        TQDDisplayView* view = FViews.Items(i);
        view->SetDrawRect(r);
        if (!view->IsVisibleForced())
            continue;
        // Only the low seven bits choose the placement.
        const std::uint8_t align = view->GetAlign() & 0x7F;
        if (align > QDDataViewAlign)
            continue;
        TRect v = r;
        if (align == QDDataViewAlign) {
            // The data view: the remainder, pulled in by the margins gathered so far.
            const TRect d = view->GetDrawRect();
            v.Left = std::max(leftM, d.Left);
            // Below a top strip the side views' room counts from the strip: their
            // top labels stay out of the band, over which the toolbar is drawn.
            v.Top = d.Top > 0 ? d.Top + topM : topM;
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
        view->SetDrawRect(v);
    }
}

// ---- Painting --------------------------------------------------------------------------------

void TQDDataDisplay::Paint(TCanvas& ACanvas, const TRect& APaintRect, const QRegion& ARegion)
{
    // Nothing escapes a paint: on an error the window keeps its previous
    // picture and the next paint tries again (FRefreshImage stays set).
    try {
        if (IsLoading() || (!GetVisible() && !IsDesigning()))
            return;
        PaintCached(ACanvas, APaintRect, ARegion);
    } catch (...) {
    }
}

// While printing, the cache is not rebuilt, only drawn. A size change forces a rebuild, and the
// rebuild covers the whole plot.
void TQDDataDisplay::PaintCached(TCanvas& ACanvas, const TRect& APaintRect, const QRegion&)
{
    if (!FPrinting) {
        if (Width() != FBkgBitmap.Width() || Height() != FBkgBitmap.Height())
            FRefreshImage = true;
        if (FRefreshImage) {
            FBkgBitmap.Resize(Width(), Height());
            const QRegion region(0, 0, PlotWidth(), PlotHeight());
            DrawAll(FBkgBitmap.Canvas(), APaintRect, false, region);
            FRefreshImage = false;
        }
    }
    if (!FBkgBitmap.Image().isNull())
        ACanvas.Draw(0, 0, FBkgBitmap.Image());
}

// Draws a 5×5 marker around the point, then the label above and to the right of it. A label that
// would rise above the view goes below the point and also moves left when there is room. Example:
// text 60×14 at (100,10) in a view with top 0 gives y = -4, so y becomes 10. If the view's left is
// below 33, the box then starts at x = 33.
void TQDDataDisplay::DrawHitPointLabel(TCanvas& ACanvas, TPoint APoint, TQDChannelMouseHitPoint& AHitPoint)
{
    ACanvas.Pen().SetStyle(psSolid);
    ACanvas.Rectangle(APoint.X - 2, APoint.Y - 2, APoint.X + 3, APoint.Y + 3);
    TQDOptionalLabel& label = *AHitPoint.GetPointLabel();
    if (!label.GetVisible())
        return;
    ACanvas.Font().Assign(label.GetFont());
    std::string text;
    GetHitPointLabelText(text);
    TQDDisplayView* view = GetDataView();
    // The handler sees the default text. FHasNewToolTipText is cleared first, so only a
    // SetToolTipText call made within the handler replaces the text.
    if (OnDataToolTip) {
        FHasNewToolTipText = false;
        FNewToolTipText = text;
        OnDataToolTip(static_cast<TZKCustomControl*>(this), APoint, view->FValuePoint, text);
        if (FHasNewToolTipText)
            text = FNewToolTipText;
    }
    const TSize extent = ACanvas.TextExtent(text);
    int x = APoint.X + 4;
    int y = APoint.Y - extent.cy;
    bool moveLeft = false;
    if (y < view->GetTop()) {
        y = APoint.Y;
        moveLeft = true;
    }
    if ((moveLeft || x + extent.cx + 3 > view->GetLeft() + view->GetWidth()) && view->GetLeft() < x - extent.cx - 11)
        x -= extent.cx + 11;
    ACanvas.Rectangle(x, y, x + extent.cx + 4, y + extent.cy + 2);
    ACanvas.TextOut(x + 2, y + 1, text);
}

// ---- Mouse and keyboard ------------------------------------------------------------------

void TQDDataDisplay::MouseEnter()
{
    // Also reached from the window system's enter: the timer catches a leave it misses.
    FMouseTimer->SetEnabled(true);
    FMouseIsIn = true;
    if (!IsDesigning())
        for (int i = 0; i < FComponents.Count(); ++i)
            FComponents.Items(i)->DisplayMouseEnter();
    if (FToolBar->GetVisible() && FToolBar->GetAutoHide())
        InvalidateRefresh();
}

// The tool cursor is restored last, after the components have seen the leave.
void TQDDataDisplay::MouseLeave()
{
    FMouseIsIn = false;
    if (!IsDesigning())
        for (int i = 0; i < FComponents.Count(); ++i)
            FComponents.Items(i)->DisplayMouseLeave();
    if ((FToolBar->GetVisible() && FToolBar->GetAutoHide()) || FToolBar->HasHighlighted())
        InvalidateRefresh();
    RestoreCursor();
}

// If the cursor position cannot be read, the timer keeps running and tries again at the next tick.
// A cursor outside the client area stops the timer and raises the leave.
void TQDDataDisplay::MouseLeaveTimer()
{
    TPoint screen;
    if (!GetCursorPos(screen))
        return;
    if (!ClientRect().Contains(ScreenToClient(screen))) {
        FMouseTimer->SetEnabled(false);
        MouseLeave();
    }
}

// Toolbars get the first pass and other components the second, each from last to first. The loop
// does not stop once the move is handled, so every visible component sees it, and those no longer
// under the mouse raise their leave. The picture is refreshed after every move.
void TQDDataDisplay::MouseMove(TShiftState AShift, int X, int Y)
{
    if (IsDesigning())
        return;
    if (!FMouseIsIn) {
        FMouseTimer->SetEnabled(true);
        MouseEnter();
    }
    if (OnMouseMove)
        OnMouseMove(this, AShift, X, Y);
    bool handled = false;
    for (int pass = 0; pass < 2; ++pass)
        for (int i = FComponents.Count() - 1; i >= 0; --i) {
            TQDDisplayComponent* c = FComponents.Items(i);
            if (c->IsToolBar() == (pass == 0) && c->IsVisible())
                c->MouseMove(AShift, X, Y, handled);
        }
    InvalidateRefresh();
}

// Focus is taken first so that keyboard zoom reaches this control. Unlike MouseMove, dispatch
// stops at the first component that handles the press, toolbars again first. Each component is
// told whether the point lies in its rect.
void TQDDataDisplay::MouseDown(TMouseButton AButton, TShiftState AShift, int X, int Y)
{
    if (IsDesigning())
        return;
    SetFocus();
    if (OnMouseDown)
        OnMouseDown(this, AButton, AShift, X, Y);
    bool handled = false;
    for (int pass = 0; pass < 2 && !handled; ++pass)
        for (int i = FComponents.Count() - 1; i >= 0 && !handled; --i) {
            TQDDisplayComponent* c = FComponents.Items(i);
            if (c->IsToolBar() == (pass == 0) && c->IsVisible())
                c->MouseDown(AButton, AShift, X, Y, c->GetDrawRect().Contains({X, Y}), handled);
        }
}

// Every component gets the release, visible or not, whatever its rect, together with whether the
// point lies inside that rect. The click and context events fire only for a release inside the
// client area.
void TQDDataDisplay::MouseUp(TMouseButton AButton, TShiftState AShift, int X, int Y)
{
    if (IsDesigning())
        return;
    if (OnMouseUp)
        OnMouseUp(this, AButton, AShift, X, Y);
    const bool inside = ClientRect().Contains({X, Y});
    if (AButton == mbLeft && inside && OnClick)
        OnClick(this);
    if (AButton == mbRight && inside && OnContextPopup) {
        bool handled = false;
        OnContextPopup(this, {X, Y}, handled);
    }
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

// Each component whose rect holds the point gets the wheel step first. Then, over the data view,
// ZoomAtPoint is called on both axes with 1.1 for a downward step and 0.9 for an upward one.
void TQDDataDisplay::MouseWheel(bool ADown, TShiftState AShift, TPoint APoint)
{
    if (IsDesigning())
        return;
    for (int i = 0; i < FComponents.Count(); ++i) {
        TQDDisplayComponent* c = FComponents.Items(i);
        if (!c->GetDrawRect().Contains(APoint))
            continue;
        TPoint p = APoint;
        if (ADown)
            c->MouseWheelDown(AShift, p);
        else
            c->MouseWheelUp(AShift, p);
    }
    if (GetDataView()->GetDrawRect().Contains(APoint)) {
        const double factor = ADown ? 1.1 : 0.9;
        ZoomAtPoint(APoint, factor, factor);
    }
}

void TQDDataDisplay::MouseWheelDown(TShiftState AShift, TPoint APoint) { MouseWheel(true, AShift, APoint); }
void TQDDataDisplay::MouseWheelUp(TShiftState AShift, TPoint APoint) { MouseWheel(false, AShift, APoint); }

// With keyboard zoom on, '+' calls ZoomBy(0.5) and '-' calls ZoomBy(2.0), after the OnKeyPress
// handler has seen the key.
void TQDDataDisplay::KeyPress(char16_t& AKey)
{
    if (OnKeyPress)
        OnKeyPress(this, AKey);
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
    if (FWasMouseWheel && AFromWheel)
        return;  // a burst of wheel steps is one undo entry
    FWasMouseWheel = AFromWheel;
    FUndoList->Add(GetZoomState());
    FRedoList->Clear();
}

// The current state goes onto the redo list before the undo list is read, so it is added even when
// no undo entry exists. The restored state is freed before OnZoomChanged runs.
void TQDDataDisplay::UndoZoom()
{
    auto section = FLock->WriteLock();
    FWasMouseWheel = false;
    FRedoList->Add(GetZoomState());
    std::unique_ptr<TQDAxisZoomList> state;
    if (FUndoList->Get(state)) {
        SetZoomState(*state, false);
        state.reset();
        DoZoomChanged(TQDZoomOperation::zoUndo);
    }
}

// Mirror of UndoZoom: the current state goes onto the undo list and the latest redo entry is
// applied. FWasMouseWheel is left as it is.
void TQDDataDisplay::RedoZoom()
{
    auto section = FLock->WriteLock();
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
    FWasMouseWheel = false;
}

// Saved as an undo entry of its own, never merged into a wheel burst.
void TQDDataDisplay::ZoomOff()
{
    auto section = FLock->WriteLock();
    PushZoomUndo(false);
    ResetAxisZoom();
    DoZoomChanged(TQDZoomOperation::zoZoomOff);
}

// The layout is invalidated before the handler runs, and the ranges passed are the X and Y limits
// after the change.
void TQDDataDisplay::DoZoomChanged(TQDZoomOperation AOperation)
{
    InvalidateLayout();
    if (OnZoomChanged) {
        TQDRealRanges ranges;
        ranges.XMin = GetXMin();
        ranges.YMin = GetYMin();
        ranges.XMax = GetXMax();
        ranges.YMax = GetYMax();
        OnZoomChanged(static_cast<TZKCustomControl*>(this), AOperation, ranges);
    }
}

// ---- Output ---------------------------------------------------------------------------------------

void TQDDataDisplay::DrawToCanvas(TCanvas& ACanvas)
{
    auto section = FLock->WriteLock();
    if (!Granted(section))
        return;
    const QRegion region(0, 0, PlotWidth(), PlotHeight());
    // The window's picture is redrawn in full at its next paint when the size differs.
    FBkgBitmap.Resize(PlotWidth(), PlotHeight());
    DrawAll(ACanvas, TRect{0, 0, PlotWidth(), PlotHeight()}, true, region);
}

// Throws SQDDisplayBusy rather than returning an empty picture when the lock is not granted.
// copy() makes a deep copy, so the returned image shares no pixels with the local bitmap that ends
// here.
QImage TQDDataDisplay::RenderPicture()
{
    auto section = FLock->WriteLock();
    if (!Granted(section))
        throw Exception(SQDDisplayBusy);
    TBitmap bitmap(Width(), Height());
    DrawToCanvas(bitmap.Canvas());
    return bitmap.Image().copy();
}

void TQDDataDisplay::CopyToClipboard()
{
    const QImage picture = RenderPicture();
    ClipboardSetImage(picture);
}

void TQDDataDisplay::CopyToBitmap(TBitmap& ABitmap)
{
    // Held across the drawing: a stop starting in between cannot leave an undrawn bitmap.
    auto section = FLock->WriteLock();
    if (!Granted(section))
        throw Exception(SQDDisplayBusy);
    ABitmap.SetSize(Width(), Height());
    DrawToCanvas(ABitmap.Canvas());
}

void TQDDataDisplay::SaveToBitmap(const std::string& AFileName) { SaveBmpFile(RenderPicture(), AFileName); }

void TQDDataDisplay::SaveToJpeg(const std::string& AFileName)
{
    SaveJpegFile(RenderPicture(), AFileName, kDefaultJpegQuality);
}

// The page is drawn at screen resolution and stretched onto the printer page. Example: a
// 4800-pixel page width at 600 pixels per inch is 8 inches, so FPrintSize.cx is 8 ×
// kScreenPixelsPerInch, and a reported resolution below 1 counts as 1. FPrinting keeps PaintCached
// from rebuilding the cache during the job. Afterwards, on success or error, restore forces a
// relayout and a repaint.
void TQDDataDisplay::Print()
{
    auto section = FLock->WriteLock();
    if (!Granted(section))
        throw Exception(SQDDisplayBusy);
    TPrinter& printer = Printer();
    TBitmap work;
    std::string title;
    GetPrintTitle(title);
    printer.SetTitle(title);
    printer.BeginDoc();
    FPrinting = true;
    FNeedsRecalc = true;
    auto restore = [&] {
        FNeedsRecalc = true;
        FPrinting = false;
        InvalidateRefresh();
    };
    try {
        const int screenX = kScreenPixelsPerInch, screenY = kScreenPixelsPerInch;
        const std::int64_t pageW = printer.PageWidth(), pageH = printer.PageHeight();
        FPrintSize = {static_cast<std::int32_t>(pageW * screenX / std::max(1, printer.PixelsPerInchX())),
                      static_cast<std::int32_t>(pageH * screenY / std::max(1, printer.PixelsPerInchY()))};
        work.SetSize(FPrintSize.cx, FPrintSize.cy);
        DrawToCanvas(work.Canvas());
        if (!work.Image().isNull())
            printer.Canvas().StretchDraw(TRect{0, 0, printer.PageWidth(), printer.PageHeight()}, work.Image());
        printer.EndDoc();
    } catch (...) {
        // The job ends whatever happened; the drawing error is the one reported.
        try {
            if (printer.Printing())
                printer.EndDoc();
        } catch (...) {
        }
        restore();
        throw;
    }
    restore();
}

// The two leading coordinates are ignored, and drawing starts at 0,0. Example: width 199.6 gives
// FPrintSize.cx 200 and an image 201 wide. The image starts transparent, so uncovered pixels add
// nothing when DrawToBuffer composes them. FPrinting is cleared on both the normal and the error
// path.
void TQDDataDisplay::DrawToGraphics(QPainter& AGraphics, double, double, double AWidth, double AHeight)
{
    FPrinting = true;
    FPrintSize = {static_cast<std::int32_t>(std::nearbyint(AWidth)),
                  static_cast<std::int32_t>(std::nearbyint(AHeight))};
    try {
        QImage image(static_cast<int>(std::nearbyint(AWidth + 1)), static_cast<int>(std::nearbyint(AHeight + 1)),
                     QImage::Format_ARGB32);
        if (!image.isNull()) {
            image.fill(Qt::transparent);
            TCanvas canvas;
            if (canvas.BeginDevice(&image)) {
                try {
                    DrawToCanvas(canvas);
                } catch (...) {
                    canvas.EndDevice();
                    throw;
                }
                canvas.EndDevice();
            }
            AGraphics.drawImage(0, 0, image);
        }
    } catch (...) {
        FPrinting = false;
        throw;
    }
    FPrinting = false;
}

// The buffer is taken as tightly packed 4-byte pixels, ABufferWidth per row, and the rendered
// image is clipped against it. With a 101-wide image and an 80-wide buffer, X = -10 reads from
// column 10 and copies 80 columns, while X = 30 writes from column 30 and copies 50. Y is clipped
// the same way, and the clipped part is alpha-composited over the buffer in place.
void TQDDataDisplay::DrawToBuffer(int X, int Y, double AWidth, double AHeight, std::uint8_t* ABuffer, int ABufferWidth,
                                  int ABufferHeight)
{
    if (!GetVisible() || ABuffer == nullptr)
        return;
    QImage image(static_cast<int>(std::nearbyint(AWidth + 1)), static_cast<int>(std::nearbyint(AHeight + 1)),
                 QImage::Format_ARGB32);
    if (image.isNull())
        return;
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        DrawToGraphics(painter, 1.0, 1.0, AWidth, AHeight);
    }
    const int w = image.width(), h = image.height();
    int srcX = 0, dstX = 0, cols, srcY = 0, dstY = 0, rows;
    if (X < 0) {
        srcX = -X;
        cols = std::min(w + X, ABufferWidth);
    } else {
        dstX = X;
        cols = std::min(ABufferWidth - X, w);
    }
    if (Y < 0) {
        srcY = -Y;
        rows = std::min(h + Y, ABufferHeight);
    } else {
        dstY = Y;
        rows = std::min(ABufferHeight - Y, h);
    }
    if (cols <= 0 || rows <= 0)
        return;
    const std::int64_t bufferStep = std::int64_t{ABufferWidth} * 4;
    const std::uint8_t* src = image.constBits() + std::int64_t{srcY} * image.bytesPerLine() + std::int64_t{srcX} * 4;
    std::uint8_t* dst = ABuffer + std::int64_t{dstY} * bufferStep + std::int64_t{dstX} * 4;
    QDBasicPrimitives.ippiAlphaComp_8u_AC4R(src, static_cast<int>(image.bytesPerLine()), dst,
                                            static_cast<int>(bufferStep), dst, static_cast<int>(bufferStep),
                                            IppiSize{cols, rows}, ippAlphaOver);
}

// The flag and scale arguments are ignored. The display is drawn into a fresh 32-bit bitmap at its
// own size and drawn at its position on the target canvas.
void TQDDataDisplay::DoDraw(TCanvas& ACanvas, std::uint32_t, std::uint32_t, float, float, bool)
{
    if (!GetVisible())
        return;
    auto section = FLock->WriteLock();
    if (!Granted(section))
        return;
    TBitmap bitmap(Width(), Height(), pf32bit);
    DrawToCanvas(bitmap.Canvas());
    if (!bitmap.Image().isNull())
        ACanvas.Draw(Left(), Top(), bitmap.Image());
}
