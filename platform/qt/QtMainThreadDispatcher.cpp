#include "platform/qt/QtMainThreadDispatcher.h"

#include <QMetaObject>
#include <QObject>
#include <QThread>
#include <QTimer>

namespace kv::platform {

QtMainThreadDispatcher::QtMainThreadDispatcher() : receiver_(std::make_unique<QObject>()) {}

QtMainThreadDispatcher::~QtMainThreadDispatcher() = default;

bool QtMainThreadDispatcher::IsMainThread() const { return QThread::currentThread() == receiver_->thread(); }

void QtMainThreadDispatcher::Post(Task task)
{
    // Queued invocations to one receiver are delivered in posting order.
    QMetaObject::invokeMethod(receiver_.get(), std::move(task), Qt::QueuedConnection);
}

MainThreadDispatcher::TimerId QtMainThreadDispatcher::StartTimer(std::chrono::milliseconds interval, Task task)
{
    auto* timer = new QTimer(receiver_.get());
    QObject::connect(timer, &QTimer::timeout, receiver_.get(), std::move(task));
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
