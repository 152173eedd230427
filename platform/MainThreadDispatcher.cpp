/*
 * Keeps the process-wide dispatcher slot and implements the headless backend. Post appends to a
 * queue under one mutex and wakes any waiting pump. StartTimer and StopTimer edit a map of timers
 * keyed by id. ProcessPending runs a snapshot of the queue and then the due timers, and RunUntil
 * repeats it, sleeping on the condition variable in between.
 */
#include "platform/MainThreadDispatcher.h"

#include <algorithm>
#include <atomic>
#include <vector>

namespace kv::platform {

namespace {
// Atomic, so Set and Get may be called from any thread without a lock; the slot does not own the
// dispatcher.
std::atomic<MainThreadDispatcher*> installed{nullptr};
}

void SetMainThreadDispatcher(MainThreadDispatcher* dispatcher) { installed.store(dispatcher); }
MainThreadDispatcher* GetMainThreadDispatcher() { return installed.load(); }

void RaiseOnMainThread(std::exception_ptr error)
{
    if (auto* dispatcher = GetMainThreadDispatcher())
        dispatcher->Post([error] { std::rethrow_exception(error); });
}

PlainMainThreadDispatcher::PlainMainThreadDispatcher() : mainThread_(std::this_thread::get_id()) {}

bool PlainMainThreadDispatcher::IsMainThread() const { return std::this_thread::get_id() == mainThread_; }

void PlainMainThreadDispatcher::Post(Task task)
{
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(task));
    }
    // Notified after the lock is released, so a woken RunUntil can take the mutex at once.
    posted_.notify_all();
}

MainThreadDispatcher::TimerId PlainMainThreadDispatcher::StartTimer(std::chrono::milliseconds interval, Task task)
{
    std::lock_guard lock(mutex_);
    // Ids start at 1 and only grow; the first run is due one interval after the start.
    const TimerId id = nextTimerId_++;
    timers_.emplace(id, Timer{interval, Clock::now() + interval, std::move(task)});
    return id;
}

void PlainMainThreadDispatcher::StopTimer(TimerId id)
{
    std::lock_guard lock(mutex_);
    timers_.erase(id);
}

int PlainMainThreadDispatcher::RunDueTimers()
{
    // Ids are collected under the lock and the tasks run without it, so a task may Post,
    // StartTimer or StopTimer without deadlocking on mutex_.
    std::vector<TimerId> due;
    {
        std::lock_guard lock(mutex_);
        const auto now = Clock::now();
        for (auto& [id, timer] : timers_)
            if (timer.due <= now)
                due.push_back(id);
    }
    int ran = 0;
    for (TimerId id : due) {
        Task task;
        {
            // A timer stopped by an earlier task of this round does not run.
            std::lock_guard lock(mutex_);
            auto it = timers_.find(id);
            if (it == timers_.end())
                continue;
            // The next due time counts from now, not from the old due time, so a late timer runs
            // once and does not catch up: with interval 100 ms, due 1000 and run at 1250, it is
            // next due at 1350.
            it->second.due = Clock::now() + it->second.interval;
            task = it->second.task;
        }
        task();
        ++ran;
    }
    return ran;
}

int PlainMainThreadDispatcher::ProcessPending()
{
    std::deque<Task> batch;
    {
        std::lock_guard lock(mutex_);
        // Swapping takes only the tasks queued now; whatever they post lands in queue_ for the
        // next call.
        batch.swap(queue_);
    }
    int ran = 0;
    while (!batch.empty()) {
        Task task = std::move(batch.front());
        batch.pop_front();
        try {
            task();
        } catch (...) {
            // Keep the unrun tasks ahead of anything posted meanwhile.
            std::lock_guard lock(mutex_);
            queue_.insert(queue_.begin(), std::make_move_iterator(batch.begin()), std::make_move_iterator(batch.end()));
            throw;
        }
        ++ran;
    }
    // Timers run only after every posted task succeeded; a raise skips them for this call.
    return ran + RunDueTimers();
}

bool PlainMainThreadDispatcher::RunUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout)
{
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        ProcessPending();
        if (done())
            return true;
        if (Clock::now() >= deadline)
            return false;
        std::unique_lock lock(mutex_);
        auto wakeAt = deadline;
        for (auto& [id, timer] : timers_)
            wakeAt = std::min(wakeAt, timer.due);
        // Wakes at the deadline or the earliest timer due, whichever is sooner, or on a post; the
        // predicate also catches a post made before the wait began.
        posted_.wait_until(lock, wakeAt, [this] { return !queue_.empty(); });
    }
}

}  // namespace kv::platform
