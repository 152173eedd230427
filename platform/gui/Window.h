#pragma once
// Windows of the display on QWidget, and the main-thread services around
// them: timers, cursors and the pointer position.
//
// A TWindow owns one widget that paints without erasing (what the widget
// showed stays until Paint covers it) and turns Qt's events into the calls
// below, in client pixels. The wheel is reported in steps of 120 units of
// angle, accumulated across events, so fine-grained wheels give whole steps.
// Key presses come as a key down (Qt key code) followed by one KeyPress per
// character typed; a handler that sets the character to 0 swallows it.
//
// Threads: everything here is for the main thread (the application
// object's) and asserts it. An exception that escapes a handler never
// reaches Qt's event loop: it goes to the window exception handler.
#include <QPointer>
#include <QRegion>

#include <exception>
#include <functional>
#include <memory>

#include "platform/gui/Canvas.h"
#include "platform/gui/GuiTypes.h"

class QCursor;
class QTimer;
class QWidget;

namespace kv::platform {

// Aborts (assert) unless called on the main thread.
void AssertMainThread();

// Handler for exceptions that escape an event handler or a timer; the
// default writes the message to standard error.
void SetWindowExceptionHandler(std::function<void(std::exception_ptr)> handler);
void HandleWindowException(std::exception_ptr e);

// The pointer position in screen pixels; false when it cannot be read (no
// application or a platform without a pointer). Tests install a source of
// their own (an empty function restores the real one).
bool GetCursorPos(TPoint& screenPoint);
void SetCursorPosSource(std::function<bool(TPoint&)> source);

// Qt's cursor for a cursor value (crDefault and unknown values: the arrow).
QCursor ToQCursor(TCursor cursor);

class TTimer {
public:
    TTimer();
    ~TTimer();
    TTimer(const TTimer&) = delete;
    TTimer& operator=(const TTimer&) = delete;

    bool Enabled() const { return enabled_; }
    void SetEnabled(bool enabled);
    // Milliseconds between ticks (1000 at creation); 0 stops the ticks.
    int Interval() const { return interval_; }
    void SetInterval(int milliseconds);
    std::function<void()> OnTimer;

private:
    void Update();

    std::unique_ptr<QTimer> timer_;
    bool enabled_ = true;
    int interval_ = 1000;
};

class TWindow {
public:
    explicit TWindow(QWidget* parent = nullptr);
    virtual ~TWindow();
    TWindow(const TWindow&) = delete;
    TWindow& operator=(const TWindow&) = delete;

    QWidget* Widget() const;
    void SetParent(QWidget* parent);

    void SetBounds(int left, int top, int width, int height);
    int Left() const;
    int Top() const;
    int Width() const;
    int Height() const;
    TRect ClientRect() const { return TRect{0, 0, Width(), Height()}; }
    void Show();

    // Asks for a paint of the whole window or of a part (merged, later).
    void Invalidate();
    void InvalidateRect(const TRect& r);
    // Paints what is pending now.
    void Update();

    void SetTabStop(bool tabStop);
    void SetFocus();
    bool Focused() const;
    void SetCursor(TCursor cursor);
    TCursor Cursor() const { return cursor_; }

    // The window's canvas: measures text at any time, draws only during Paint.
    TCanvas& Canvas() { return paintCanvas_; }

    TPoint ClientToScreen(TPoint p) const;
    TPoint ScreenToClient(TPoint p) const;

protected:
    // The canvas is bound to the widget; region is what needs painting and
    // paintRect its bounding rectangle.
    virtual void Paint(TCanvas& canvas, const TRect& paintRect, const QRegion& region);
    virtual void MouseDown(TMouseButton, TShiftState, int /*x*/, int /*y*/) {}
    virtual void MouseMove(TShiftState, int /*x*/, int /*y*/) {}
    virtual void MouseUp(TMouseButton, TShiftState, int /*x*/, int /*y*/) {}
    virtual void DblClick() {}
    // One call per wheel step, with the pointer in client pixels.
    virtual void MouseWheelDown(TShiftState, TPoint /*clientPos*/) {}
    virtual void MouseWheelUp(TShiftState, TPoint /*clientPos*/) {}
    virtual void KeyDown(int& /*qtKey*/, TShiftState) {}
    virtual void KeyPress(char16_t& /*key*/) {}
    virtual void KeyUp(int& /*qtKey*/, TShiftState) {}
    virtual void FocusChanged(bool /*focused*/) {}
    virtual void MouseEnter() {}
    virtual void MouseLeave() {}
    virtual void Resized() {}

private:
    class WindowWidget;
    friend class WindowWidget;

    QPointer<QWidget> widget_;
    TCanvas paintCanvas_;
    TCursor cursor_ = crDefault;
    int wheelAccumulator_ = 0;
};

}  // namespace kv::platform
