#pragma once
// Qt backend of the main-thread dispatcher: posted tasks become queued
// events to an object of the GUI thread, so the application's event loop
// runs them in posting order; timers are QTimers of that thread.
// Create it on the GUI thread after the QCoreApplication.
#include <map>
#include <memory>
#include <mutex>

#include "platform/MainThreadDispatcher.h"

class QObject;
class QTimer;

namespace kv::platform {

class QtMainThreadDispatcher final : public MainThreadDispatcher {
public:
    QtMainThreadDispatcher();
    ~QtMainThreadDispatcher() override;

    bool IsMainThread() const override;
    void Post(Task task) override;
    TimerId StartTimer(std::chrono::milliseconds interval, Task task) override;
    void StopTimer(TimerId id) override;

private:
    std::unique_ptr<QObject> receiver_;
    std::map<TimerId, QTimer*> timers_;  // children of receiver_
    TimerId nextTimerId_ = 1;
};

}  // namespace kv::platform
