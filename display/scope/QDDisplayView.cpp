/*
 * Provides the parts of a data display that live inside it: components register in the display's
 * component list when created and leave it when destroyed, and views also join the view list.
 * MouseMove turns pointer moves into MouseEnterView and MouseLeaveView calls by comparing the
 * point with each component's draw rectangle, sharing one Handled flag. Setting classes add a
 * background, a size, an alignment and visibility to views; changes to the last two invalidate the
 * display's layout. The lists hold raw pointers and own nothing.
 */
#include "display/scope/QDScope.h"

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

// ---- TQDDisplayComponent -------------------------------------------------------------

TQDDisplayComponent::TQDDisplayComponent(TQDDataDisplay* ADisplay)
    : TZKPersistent(static_cast<TZKCustomControl*>(ADisplay)), FDisplay(ADisplay)
{
    // The display must outlive the component, because the destructor uses FDisplay to remove this
    // pointer from the list.
    FDisplay->Components().Add(this);
}

TQDDisplayComponent::~TQDDisplayComponent() { FDisplay->Components().Remove(this); }

const ClassInfo& TQDDisplayComponent::StaticClassInfo()
{
    static const ClassInfo info =
        ClassBuilder<TQDDisplayComponent>("TQDDisplayComponent", TZKPersistent::StaticClassInfo()).Build();
    return info;
}

void TQDDisplayComponent::MouseMove(TShiftState, int X, int Y, bool& Handled)
{
    // Once an earlier component has set Handled, every later one treats the point as outside,
    // leaving the view if it was inside, even when the point lies within its rectangle.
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
    // Called when the pointer leaves the whole display, so a component still marked as inside gets
    // its leave call.
    if (FMouseIsInView) {
        FMouseIsInView = false;
        MouseLeaveView();
    }
}

// ---- TQDDisplayView ------------------------------------------------------------------------

TQDDisplayView::TQDDisplayView(TQDDataDisplay* ADisplay) : TQDDisplayComponent(ADisplay)
{
    FDisplay->Views().Add(this);
}

TQDDisplayView::~TQDDisplayView() { FDisplay->Views().Remove(this); }

const ClassInfo& TQDDisplayView::StaticClassInfo()
{
    static const ClassInfo info =
        ClassBuilder<TQDDisplayView>("TQDDisplayView", TQDDisplayComponent::StaticClassInfo()).Build();
    return info;
}

// A hidden view reports an empty rectangle, so mouse hit tests never match it.
TRect TQDDisplayView::GetDrawRect() const { return IsVisible() ? FDrawRect : TRect{}; }

int TQDDisplayView::GetWidth() const
{
    // The width is one less than the rectangle's span and never negative. For example, Left 10 and
    // Right 110 give 99.
    return static_cast<int>(std::max<std::int64_t>(0, std::int64_t{FDrawRect.Right} - FDrawRect.Left - 1));
}

int TQDDisplayView::GetHeight() const
{
    return static_cast<int>(std::max<std::int64_t>(0, std::int64_t{FDrawRect.Bottom} - FDrawRect.Top - 1));
}

void TQDDisplayView::InvalidateView() { FDisplay->InvalidateRect(FDrawRect); }

void TQDDisplayView::DrawMouseSelction(TCanvas& ACanvas)
{
    TQDDisplayZoom& zoom = *FDisplay->GetZooming();
    // A selection is drawn only in zoom navigation, while the left button is held, with mouse zoom
    // enabled.
    if (FDisplay->GetNavigateMode() != TQDDisplayNavigateMode::nmZoom || !FLeftMouseDown || !zoom.MouseZoom)
        return;
    ACanvas.Pen().SetColor(zoom.SelectionColor);
    ACanvas.Pen().SetStyle(psSolid);
    ACanvas.Brush().SetStyle(bsClear);
    const TPoint p0 = FLeftMouseDownPoint, p1 = FCurrentMousePoint;
    switch (zoom.GetMode()) {
        case TQDDisplayZoomMode::zmBoth:
            // Either drag corner may be first; the +1 keeps both corners inside the exclusive
            // right and bottom edges. For example, (30, 20) to (10, 40) draws Rectangle(10, 20,
            // 31, 41).
            ACanvas.Rectangle(std::min(p0.X, p1.X), std::min(p0.Y, p1.Y), std::max(p0.X, p1.X) + 1,
                              std::max(p0.Y, p1.Y) + 1);
            break;
        case TQDDisplayZoomMode::zmXAxis:
            // X-axis zoom marks the start and current x with vertical lines spanning the view's
            // height.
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

void TQDCustomColorDisplayView::SetBackground(TQDDisplayViewBackground* AValue)
{
    // A null value or the object itself is ignored; otherwise the settings are copied into the
    // owned object, which stays the same instance.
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

void TQDCustomSizeDisplayView::SetAlignValue(TQDViewAlign AValue)
{
    // The property setter takes the write lock; SetAlign makes the change without locking.
    auto section = FLock->WriteLock();
    SetAlign(AValue);
}

void TQDCustomSizeDisplayView::SetAlign(TQDViewAlign AValue)
{
    // Setting the same alignment again does not trigger a relayout.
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
    // A change in visibility invalidates the display's layout.
    FLock->Setter(FVisible, AValue, [this] { FDisplay->InvalidateLayout(); });
}

// ---- Lists --------------------------------------------------------------------------------------

int TQDDisplayViews::IndexOf(const TQDDisplayView* AView) const
{
    const auto it = std::find(FItems.begin(), FItems.end(), AView);
    // Returns -1 when the view is not listed.
    return it == FItems.end() ? -1 : static_cast<int>(it - FItems.begin());
}

int TQDDisplayViews::Add(TQDDisplayView* AView)
{
    FItems.push_back(AView);
    // The new view is always last, so its index is Count() - 1.
    return Count() - 1;
}

void TQDDisplayViews::Remove(TQDDisplayView* AView)
{
    const int i = IndexOf(AView);
    if (i >= 0)
        FItems.erase(FItems.begin() + i);
}

void TQDDisplayViews::Reassign(TQDDisplayView* AView)
{
    // Remove drops the first match. A view already listed therefore moves to the end, while an
    // unlisted one is added and removed at once, leaving the list unchanged.
    Add(AView);
    Remove(AView);
}

int TQDDisplayViews::AddAfter(TQDDisplayView* AExisting, TQDDisplayView* AView)
{
    const int i = IndexOf(AExisting);
    // When AExisting is last or absent, the view is appended through Add.
    if (i >= 0 && i < Count() - 1) {
        FItems.insert(FItems.begin() + i + 1, AView);
        return i;
    }
    return Add(AView);
}

void TQDDisplayViews::AddBefore(TQDDisplayView* AExisting, TQDDisplayView* AView)
{
    const int i = IndexOf(AExisting);
    // Inserting at AExisting's index pushes it one place back; an absent AExisting means the view
    // is appended.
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

void TQDDisplayComponents::Remove(TQDDisplayComponent* AComponent)
{
    // Only the first match is removed; a component that is not listed is ignored.
    const auto it = std::find(FItems.begin(), FItems.end(), AComponent);
    if (it != FItems.end())
        FItems.erase(it);
}
