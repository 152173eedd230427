/*
 * Runs tasks on the thread that owns an internal receiver object. Post wraps each task so that
 * nothing it throws escapes, appends it to a mutex-guarded queue, and asks for one queued Drain
 * call on that thread unless one is already pending. Drain takes tasks one at a time until the
 * queue is empty. When a task spins a nested event loop, that loop's aboutToBlock signal posts
 * another Drain, so later tasks still run, in order. Timers are QTimers parented to the receiver
 * and kept by id until StopTimer.
 */
#include "platform/qt/QtMainThreadDispatcher.h"

#include <QAbstractEventDispatcher>
#include <QMetaObject>
#include <QObject>
#include <QThread>
#include <QTimer>

#include <cstdio>

namespace kv::platform {

QtMainThreadDispatcher::QtMainThreadDispatcher(ExceptionHandler AOnException)
    : onException_(std::move(AOnException)), receiver_(std::make_unique<QObject>())
{
    // The receiver belongs to the constructing thread, so the idle hook watches that thread's
    // event dispatcher. With no dispatcher yet, no hook is connected and nested loops do not drain
    // again.
    if (auto* loop = QAbstractEventDispatcher::instance(receiver_->thread()))
        QObject::connect(loop, &QAbstractEventDispatcher::aboutToBlock, receiver_.get(), [this] { LoopIdle(); });
}

QtMainThreadDispatcher::~QtMainThreadDispatcher() = default;

MainThreadDispatcher::Task QtMainThreadDispatcher::Guarded(Task task) const
{
    // The handler is captured by value, so each wrapped task carries its own copy.
    return [task = std::move(task), onException = onException_] {
        try {
            task();
        } catch (...) {
            if (onException) {
                try {
                    onException(std::current_exception());
                } catch (...) {
                }
                // A handler that throws is ignored as well, so nothing reaches Qt's loop.
                return;
            }
            // Rethrowing the current exception lets the catch clauses tell a std::exception, whose
            // message is printed, from anything else.
            try {
                throw;
            } catch (const std::exception& e) {
                std::fprintf(stderr, "kestrovia: %s\n", e.what());
            } catch (...) {
                std::fprintf(stderr, "kestrovia: unknown exception in a main-thread task\n");
            }
        }
    };
}

bool QtMainThreadDispatcher::IsMainThread() const { return QThread::currentThread() == receiver_->thread(); }

void QtMainThreadDispatcher::Post(Task task)
{
    Task guarded = Guarded(std::move(task));
    {
        std::lock_guard lock(queueMutex_);
        queue_.push_back(std::move(guarded));
    }
    PostDrain();
}

void QtMainThreadDispatcher::PostDrain()
{
    {
        std::lock_guard lock(queueMutex_);
        // At most one Drain is pending: ten Posts made before the loop runs post a single Drain,
        // which runs all ten tasks.
        if (drainPosted_ || queue_.empty())
            return;
        drainPosted_ = true;
    }
    QMetaObject::invokeMethod(
        receiver_.get(), [this] { Drain(); }, Qt::QueuedConnection);
}

void QtMainThreadDispatcher::Drain()
{
    {
        std::lock_guard lock(queueMutex_);
        // Cleared before any task runs, so a Post made from inside a task posts a fresh Drain.
        drainPosted_ = false;
    }
    // One task at a time from the shared queue, so a Drain in a nested loop
    // goes on with the tasks after the one that runs the loop, in order.
    ++draining_;
    for (;;) {
        Task task;
        {
            std::lock_guard lock(queueMutex_);
            if (queue_.empty())
                break;
            task = std::move(queue_.front());
            queue_.pop_front();
        }
        task();  // guarded: raises nothing
    }
    --draining_;
}

void QtMainThreadDispatcher::LoopIdle()
{
    // Idle triggers a new Drain only while a Drain is on the stack, that is, while a task runs a
    // nested loop.
    if (draining_ > 0)
        PostDrain();
}

MainThreadDispatcher::TimerId QtMainThreadDispatcher::StartTimer(std::chrono::milliseconds interval, Task task)
{
    auto* timer = new QTimer(receiver_.get());
    QObject::connect(timer, &QTimer::timeout, receiver_.get(), Guarded(std::move(task)));
    timer->start(interval);
    // Ids start at 1 and grow by one for each timer.
    const TimerId id = nextTimerId_++;
    timers_.emplace(id, timer);
    return id;
}

void QtMainThreadDispatcher::StopTimer(TimerId id)
{
    auto it = timers_.find(id);
    // An unknown or already stopped id is ignored.
    if (it == timers_.end())
        return;
    it->second->stop();
    // deleteLater defers destruction to the event loop, so a timer may be stopped from within its
    // own task.
    it->second->deleteLater();
    timers_.erase(it);
}

}  // namespace kv::platform
