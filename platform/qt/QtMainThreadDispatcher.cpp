#include "platform/qt/QtMainThreadDispatcher.h"

#include <QMetaObject>
#include <QObject>
#include <QThread>
#include <QTimer>

#include <cstdio>

namespace kv::platform {

QtMainThreadDispatcher::QtMainThreadDispatcher(ExceptionHandler AOnException)
    : onException_(std::move(AOnException)), receiver_(std::make_unique<QObject>())
{
}

QtMainThreadDispatcher::~QtMainThreadDispatcher() = default;

MainThreadDispatcher::Task QtMainThreadDispatcher::Guarded(Task task) const
{
    return [task = std::move(task), onException = onException_] {
        try {
            task();
        } catch (...) {
            if (onException) {
                try {
                    onException(std::current_exception());
                } catch (...) {
                }
                return;
            }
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
    // Queued invocations to one receiver are delivered in posting order.
    QMetaObject::invokeMethod(receiver_.get(), Guarded(std::move(task)), Qt::QueuedConnection);
}

MainThreadDispatcher::TimerId QtMainThreadDispatcher::StartTimer(std::chrono::milliseconds interval, Task task)
{
    auto* timer = new QTimer(receiver_.get());
    QObject::connect(timer, &QTimer::timeout, receiver_.get(), Guarded(std::move(task)));
    timer->start(interval);
    const TimerId id = nextTimerId_++;
    timers_.emplace(id, timer);
    return id;
}

void QtMainThreadDispatcher::StopTimer(TimerId id)
{
    auto it = timers_.find(id);
    if (it == timers_.end())
        return;
    it->second->stop();
    it->second->deleteLater();
    timers_.erase(it);
}

}  // namespace kv::platform
