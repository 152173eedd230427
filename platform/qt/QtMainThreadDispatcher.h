#pragma once
// Qt backend of the main-thread dispatcher: posted tasks become queued
// events to an object of the GUI thread, so the application's event loop
// runs them in posting order; timers are QTimers of that thread.
// Create it on the GUI thread after the QCoreApplication.
//
// Nothing a task raises crosses Qt's event loop (Qt does not support that):
// it goes to the exception handler given at construction, or, with none, to
// one line on standard error; the loop goes on.
#include <exception>
#include <functional>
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

    ExceptionHandler onException_;
    std::unique_ptr<QObject> receiver_;
    std::map<TimerId, QTimer*> timers_;  // children of receiver_
    TimerId nextTimerId_ = 1;
};

}  // namespace kv::platform
