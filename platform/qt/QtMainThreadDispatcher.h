#pragma once
// Qt backend of the main-thread dispatcher: posted tasks wait in a queue that
// a queued event to an object of the GUI thread drains in posting order, so
// tasks posted in a burst cost one wake-up of the event loop; timers are
// QTimers of that thread.
// Create it on the GUI thread after the QCoreApplication.
//
// Nothing a task raises crosses Qt's event loop (Qt does not support that):
// it goes to the exception handler given at construction, or, with none, to
// one line on standard error; the loop goes on.
#include <exception>
#include <functional>
#include <deque>
#include <map>
#include <memory>
#include <mutex>

#include "platform/MainThreadDispatcher.h"

class QObject;
class QTimer;

namespace kv::platform {

class QtMainThreadDispatcher final : public MainThreadDispatcher {
public:
    using ExceptionHandler = std::function<void(std::exception_ptr)>;
    explicit QtMainThreadDispatcher(ExceptionHandler AOnException = {});
    ~QtMainThreadDispatcher() override;

    bool IsMainThread() const override;
    void Post(Task task) override;
    TimerId StartTimer(std::chrono::milliseconds interval, Task task) override;
    void StopTimer(TimerId id) override;

private:
    Task Guarded(Task task) const;
    // GUI thread: runs the queued tasks one by one until none is left.
    void Drain();
    // GUI thread: an event loop is about to wait. Inside a task that means a
    // nested loop (a modal dialog): the tasks queued behind it go on there.
    void LoopIdle();
    // Queues a Drain event unless one waits already or nothing is queued.
    void PostDrain();

    ExceptionHandler onException_;
    std::mutex queueMutex_;
    std::deque<Task> queue_;    // guarded by queueMutex_
    bool drainPosted_ = false;  // a Drain event waits in Qt's queue; guarded by queueMutex_
    int draining_ = 0;          // GUI thread only: Drain calls in progress
    // Destroyed before the queue: drops a Drain event still waiting.
    std::unique_ptr<QObject> receiver_;
    std::map<TimerId, QTimer*> timers_;  // children of receiver_
    TimerId nextTimerId_ = 1;
};

}  // namespace kv::platform
