/*
 * Connects TWindow, TTimer and the free functions to Qt's widget and timer classes, all on the
 * main thread. WindowWidget receives Qt's events, converts positions and modifier keys to the
 * program's types and calls TWindow's virtual handlers through Guarded, so any exception goes to
 * HandleWindowException instead of Qt's event loop. A TWindow reaches its widget through a
 * QPointer and checks it on each call, since the parent may delete the widget first. The exception
 * handler and the cursor-position source live in function-local statics that the setters replace.
 */
#include "platform/gui/Window.h"

#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QThread>
#include <QTimer>
#include <QWheelEvent>
#include <QWidget>

#include <cassert>
#include <cstdio>

namespace kv::platform {

void AssertMainThread()
{
    [[maybe_unused]] QCoreApplication* app = QCoreApplication::instance();
    // assert does nothing when NDEBUG is defined, hence app is marked maybe_unused.
    assert(app && QThread::currentThread() == app->thread() && "gui call off the main thread");
}

namespace {
std::function<void(std::exception_ptr)>& ExceptionHandler()
{
    // Built on first use, so a handler can be installed from any other file's static
    // initialisation.
    static std::function<void(std::exception_ptr)> handler;
    return handler;
}

std::function<bool(TPoint&)>& CursorPosSource()
{
    static std::function<bool(TPoint&)> source;
    return source;
}

template <class F>
void Guarded(F&& f)
{
    try {
        f();
    } catch (...) {
        HandleWindowException(std::current_exception());
    }
}

// Merges modifier keys and held mouse buttons into one set; callers add ssDouble themselves.
TShiftState ToShiftState(Qt::KeyboardModifiers mods, Qt::MouseButtons buttons)
{
    TShiftState s = 0;
    if (mods & Qt::ShiftModifier)
        s |= ssShift;
    if (mods & Qt::AltModifier)
        s |= ssAlt;
    if (mods & Qt::ControlModifier)
        s |= ssCtrl;
    if (buttons & Qt::LeftButton)
        s |= ssLeft;
    if (buttons & Qt::RightButton)
        s |= ssRight;
    if (buttons & Qt::MiddleButton)
        s |= ssMiddle;
    return s;
}

// Only the three main buttons map; for any other button the event handlers return without a call.
bool ToMouseButton(Qt::MouseButton b, TMouseButton& out)
{
    switch (b) {
        case Qt::LeftButton: out = mbLeft; return true;
        case Qt::RightButton: out = mbRight; return true;
        case Qt::MiddleButton: out = mbMiddle; return true;
        default: return false;
    }
}
}  // namespace

void SetWindowExceptionHandler(std::function<void(std::exception_ptr)> handler)
{
    ExceptionHandler() = std::move(handler);
}

void HandleWindowException(std::exception_ptr e)
{
    // The installed handler takes every exception, and anything it throws in turn is swallowed so
    // nothing reaches Qt.
    if (auto& handler = ExceptionHandler()) {
        try {
            handler(e);
        } catch (...) {
        }
        return;
    }
    try {
        std::rethrow_exception(e);
    } catch (const std::exception& ex) {
        std::fprintf(stderr, "kestrovia: %s\n", ex.what());
    } catch (...) {
        std::fprintf(stderr, "kestrovia: unknown exception in an event handler\n");
    }
}

bool GetCursorPos(TPoint& screenPoint)
{
    AssertMainThread();
    // An installed test source takes precedence over the real pointer.
    if (auto& source = CursorPosSource())
        return source(screenPoint);
    // QCursor needs a GUI application; with only a QCoreApplication this answers false and leaves
    // screenPoint unchanged.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return false;
    const QPoint p = QCursor::pos();
    screenPoint = {p.x(), p.y()};
    return true;
}

void SetCursorPosSource(std::function<bool(TPoint&)> source) { CursorPosSource() = std::move(source); }

QCursor ToQCursor(TCursor cursor)
{
    switch (cursor) {
        case crNone: return QCursor(Qt::BlankCursor);
        case crCross: return QCursor(Qt::CrossCursor);
        case crIBeam: return QCursor(Qt::IBeamCursor);
        case crSizeNESW: return QCursor(Qt::SizeBDiagCursor);
        case crSizeNS: return QCursor(Qt::SizeVerCursor);
        case crSizeNWSE: return QCursor(Qt::SizeFDiagCursor);
        case crSizeWE: return QCursor(Qt::SizeHorCursor);
        case crUpArrow: return QCursor(Qt::UpArrowCursor);
        // Several values share one Qt shape: crHourGlass and crSQLWait both give the wait cursor.
        case crHourGlass:
        case crSQLWait: return QCursor(Qt::WaitCursor);
        case crDrag:
        case crMultiDrag: return QCursor(Qt::DragCopyCursor);
        case crNoDrop:
        case crNo: return QCursor(Qt::ForbiddenCursor);
        case crHSplit: return QCursor(Qt::SplitHCursor);
        case crVSplit: return QCursor(Qt::SplitVCursor);
        case crAppStart: return QCursor(Qt::BusyCursor);
        case crHelp: return QCursor(Qt::WhatsThisCursor);
        case crHandPoint: return QCursor(Qt::PointingHandCursor);
        case crSizeAll: return QCursor(Qt::SizeAllCursor);
        default: return QCursor(Qt::ArrowCursor);
    }
}

// ---- TTimer ----------------------------------------------------------------------------

TTimer::TTimer() : timer_(std::make_unique<QTimer>())
{
    AssertMainThread();
    // The connection belongs to timer_, which this object owns, so no tick arrives after
    // destruction.
    QObject::connect(timer_.get(), &QTimer::timeout, [this] {
        if (OnTimer)
            Guarded([this] { OnTimer(); });
    });
    // Starts ticking at once, since a new timer is enabled with 1000 ms.
    Update();
}

TTimer::~TTimer() { AssertMainThread(); }

void TTimer::SetEnabled(bool enabled)
{
    AssertMainThread();
    // An unchanged value returns early, so re-enabling a running timer does not restart its
    // period.
    if (enabled == enabled_)
        return;
    enabled_ = enabled;
    Update();
}

void TTimer::SetInterval(int milliseconds)
{
    AssertMainThread();
    // Negative intervals are ignored, and setting the same value again does not restart the
    // period.
    if (milliseconds < 0 || milliseconds == interval_)
        return;
    interval_ = milliseconds;
    Update();
}

void TTimer::Update()
{
    if (enabled_ && interval_ > 0)
        timer_->start(interval_);  // restarts the period, as a new interval should
    else
        timer_->stop();
}

// ---- TWindow -------------------------------------------------------------------------------

class TWindow::WindowWidget final : public QWidget {
public:
    WindowWidget(TWindow* owner, QWidget* parent) : QWidget(parent), owner_(owner)
    {
        // Paint without erasing: the whole picture comes from Paint.
        setAttribute(Qt::WA_OpaquePaintEvent);
        setAttribute(Qt::WA_NoSystemBackground);
        setAutoFillBackground(false);
        // Mouse tracking reports moves with no button held; StrongFocus takes focus both by Tab
        // and by click.
        setMouseTracking(true);
        setFocusPolicy(Qt::StrongFocus);
    }

protected:
    void paintEvent(QPaintEvent* e) override
    {
        Guarded([&] {
            TCanvas& canvas = owner_->paintCanvas_;
            // When the canvas cannot bind to the widget, the paint is skipped.
            if (!canvas.BeginDevice(this))
                return;
            const QRect r = e->rect();
            try {
                // Qt's right() and bottom() are inclusive: a rect at x 0 with width 10 has right()
                // 9, which becomes Right 10.
                owner_->Paint(canvas, TRect{r.left(), r.top(), r.right() + 1, r.bottom() + 1}, e->region());
            } catch (...) {
                // Released before rethrowing so the next paint can bind the canvas again.
                canvas.EndDevice();
                throw;
            }
            canvas.EndDevice();
        });
    }
    void mousePressEvent(QMouseEvent* e) override
    {
        TMouseButton b;
        if (!ToMouseButton(e->button(), b))
            return;
        const QPoint p = e->position().toPoint();
        Guarded([&] { owner_->MouseDown(b, ToShiftState(e->modifiers(), e->buttons()), p.x(), p.y()); });
    }
    void mouseDoubleClickEvent(QMouseEvent* e) override
    {
        TMouseButton b;
        if (!ToMouseButton(e->button(), b))
            return;
        const QPoint p = e->position().toPoint();
        // A left double click calls DblClick before a MouseDown flagged ssDouble; other buttons
        // get only the flagged MouseDown.
        Guarded([&] {
            if (b == mbLeft)
                owner_->DblClick();
            owner_->MouseDown(b, ToShiftState(e->modifiers(), e->buttons()) | ssDouble, p.x(), p.y());
        });
    }
    void mouseMoveEvent(QMouseEvent* e) override
    {
        const QPoint p = e->position().toPoint();
        Guarded([&] { owner_->MouseMove(ToShiftState(e->modifiers(), e->buttons()), p.x(), p.y()); });
    }
    void mouseReleaseEvent(QMouseEvent* e) override
    {
        TMouseButton b;
        if (!ToMouseButton(e->button(), b))
            return;
        const QPoint p = e->position().toPoint();
        Guarded([&] { owner_->MouseUp(b, ToShiftState(e->modifiers(), e->buttons()), p.x(), p.y()); });
    }
    void wheelEvent(QWheelEvent* e) override
    {
        const QPoint p = e->position().toPoint();
        const TShiftState shift = ToShiftState(e->modifiers(), e->buttons());
        // Added outside Guarded so the amount is kept even if a handler throws. Three events of 40
        // units reach 120 on the third, giving one MouseWheelUp with 0 left; smaller remainders
        // wait for later events.
        owner_->wheelAccumulator_ += e->angleDelta().y();
        Guarded([&] {
            while (owner_->wheelAccumulator_ >= 120) {
                owner_->wheelAccumulator_ -= 120;
                owner_->MouseWheelUp(shift, {p.x(), p.y()});
            }
            while (owner_->wheelAccumulator_ <= -120) {
                owner_->wheelAccumulator_ += 120;
                owner_->MouseWheelDown(shift, {p.x(), p.y()});
            }
        });
        // Accepted so the wheel event does not go on to the parent widget.
        e->accept();
    }
    void keyPressEvent(QKeyEvent* e) override
    {
        Guarded([&] {
            int key = e->key();
            // KeyDown gets key by reference; a handler that sets it to 0 stops the KeyPress calls
            // below.
            owner_->KeyDown(key, ToShiftState(e->modifiers(), Qt::NoButton));
            if (key == 0)
                return;
            const QString text = e->text();
            // One KeyPress per UTF-16 unit of the typed text; a key with empty text gives none.
            for (QChar c : text) {
                char16_t ch = c.unicode();
                owner_->KeyPress(ch);
            }
        });
    }
    void keyReleaseEvent(QKeyEvent* e) override
    {
        Guarded([&] {
            int key = e->key();
            // No buttons are passed, so shift states for keys never carry mouse-button flags.
            owner_->KeyUp(key, ToShiftState(e->modifiers(), Qt::NoButton));
        });
    }
    void focusInEvent(QFocusEvent*) override
    {
        Guarded([&] { owner_->FocusChanged(true); });
    }
    void focusOutEvent(QFocusEvent*) override
    {
        Guarded([&] { owner_->FocusChanged(false); });
    }
    void enterEvent(QEnterEvent*) override
    {
        Guarded([&] { owner_->MouseEnter(); });
    }
    void leaveEvent(QEvent*) override
    {
        Guarded([&] { owner_->MouseLeave(); });
    }
    void resizeEvent(QResizeEvent*) override
    {
        Guarded([&] { owner_->Resized(); });
    }

private:
    // Back pointer to the TWindow that created the widget; TWindow's destructor deletes the
    // widget.
    TWindow* owner_;
};

TWindow::TWindow(QWidget* parent)
{
    AssertMainThread();
    // Without a parent the widget is a top-level window.
    widget_ = new WindowWidget(this, parent);
}

TWindow::~TWindow()
{
    // The parent may have deleted the widget already (QPointer tells).
    delete widget_.data();
}

QWidget* TWindow::Widget() const { return widget_.data(); }

void TWindow::SetParent(QWidget* parent)
{
    AssertMainThread();
    // Each method from here checks widget_ first; without a widget getters answer 0 and point
    // conversions return the point unchanged.
    if (widget_)
        widget_->setParent(parent);
}

void TWindow::SetBounds(int left, int top, int width, int height)
{
    AssertMainThread();
    // Negative sizes are clamped to 0 before reaching setGeometry.
    if (widget_)
        widget_->setGeometry(left, top, std::max(width, 0), std::max(height, 0));
}

int TWindow::Left() const
{
    AssertMainThread();
    return widget_ ? widget_->x() : 0;
}
int TWindow::Top() const
{
    AssertMainThread();
    return widget_ ? widget_->y() : 0;
}
int TWindow::Width() const
{
    AssertMainThread();
    return widget_ ? widget_->width() : 0;
}
int TWindow::Height() const
{
    AssertMainThread();
    return widget_ ? widget_->height() : 0;
}

void TWindow::Show()
{
    AssertMainThread();
    if (widget_)
        widget_->show();
}

void TWindow::Invalidate()
{
    AssertMainThread();
    if (widget_)
        widget_->update();
}

void TWindow::InvalidateRect(const TRect& r)
{
    AssertMainThread();
    if (widget_ && !r.IsEmpty())
        widget_->update(QRect(r.Left, r.Top, r.Width(), r.Height()));
}

void TWindow::Update()
{
    AssertMainThread();
    // repaint paints inside this call, whereas Invalidate's update queues a merged paint event.
    if (widget_)
        widget_->repaint();
}

void TWindow::SetTabStop(bool tabStop)
{
    AssertMainThread();
    // ClickFocus keeps the widget out of the Tab order while a click still focuses it.
    if (widget_)
        widget_->setFocusPolicy(tabStop ? Qt::StrongFocus : Qt::ClickFocus);
}

void TWindow::SetFocus()
{
    AssertMainThread();
    if (widget_)
        widget_->setFocus(Qt::OtherFocusReason);
}

bool TWindow::Focused() const
{
    AssertMainThread();
    return widget_ && widget_->hasFocus();
}

void TWindow::SetCursor(TCursor cursor)
{
    AssertMainThread();
    // Stored even without a widget, so Cursor() answers what was last set.
    cursor_ = cursor;
    if (!widget_)
        return;
    // crDefault unsets the widget's own cursor, so the parent's cursor shows through.
    if (cursor == crDefault)
        widget_->unsetCursor();
    else
        widget_->setCursor(ToQCursor(cursor));
}

TPoint TWindow::ClientToScreen(TPoint p) const
{
    AssertMainThread();
    if (!widget_)
        return p;
    const QPoint q = widget_->mapToGlobal(QPoint(p.X, p.Y));
    return {q.x(), q.y()};
}

TPoint TWindow::ScreenToClient(TPoint p) const
{
    AssertMainThread();
    if (!widget_)
        return p;
    const QPoint q = widget_->mapFromGlobal(QPoint(p.X, p.Y));
    return {q.x(), q.y()};
}

// Paints nothing; with WA_OpaquePaintEvent the widget then keeps whatever it showed before.
void TWindow::Paint(TCanvas&, const TRect&, const QRegion&) {}

}  // namespace kv::platform
