#pragma once
// The main thread's queue of work: notices posted from any thread and
// periodic timers, run on the main thread in the order they were posted.
//
// One dispatcher is installed per process (SetMainThreadDispatcher) by the
// program: the plain backend below for headless programs and tests, the Qt
// backend (platform/qt) for the application. The installer keeps it alive
// until it uninstalls it.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

namespace kv::platform {

class MainThreadDispatcher {
public:
    using Task = std::function<void()>;
    using TimerId = uint64_t;

    virtual ~MainThreadDispatcher() = default;
    virtual bool IsMainThread() const = 0;
    // Any thread; returns at once. Tasks run one at a time on the main
    // thread, in posting order; what a task raises goes to the main loop.
    virtual void Post(Task task) = 0;
    // Main thread only. The task runs on the main thread every interval
    // until StopTimer; ids are never reused.
    virtual TimerId StartTimer(std::chrono::milliseconds interval, Task task) = 0;
    virtual void StopTimer(TimerId id) = 0;
};

// nullptr uninstalls. The dispatcher in place is returned by Get (or nullptr).
void SetMainThreadDispatcher(MainThreadDispatcher* dispatcher);
MainThreadDispatcher* GetMainThreadDispatcher();

// Any thread: `error` is raised on the main thread by a posted task, so it
// meets whatever meets a task's raise there (the program reports it). For
// a raise on a worker thread that has no caller to take it. Lost without an
// installed dispatcher, like any post.
void RaiseOnMainThread(std::exception_ptr error);

// Headless backend: the main thread is the one that created it, and posted
// tasks and due timers run only when that thread pumps the queue.
class PlainMainThreadDispatcher final : public MainThreadDispatcher {
public:
    PlainMainThreadDispatcher();

    bool IsMainThread() const override;
    void Post(Task task) override;
    TimerId StartTimer(std::chrono::milliseconds interval, Task task) override;
    void StopTimer(TimerId id) override;

    // Main thread: runs the tasks queued now (not those they post) and the
    // timers that are due; returns how many ran.
    int ProcessPending();
    // Main thread: pumps until done() holds or the time-out passes, waiting
    // for posts in between; returns done().
    bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);

private:
    using Clock = std::chrono::steady_clock;
    struct Timer {
        std::chrono::milliseconds interval;
        Clock::time_point due;
        Task task;
    };
    int RunDueTimers();

    const std::thread::id mainThread_;
    mutable std::mutex mutex_;
    std::condition_variable posted_;
    std::deque<Task> queue_;
    std::map<TimerId, Timer> timers_;
    TimerId nextTimerId_ = 1;
};

}  // namespace kv::platform
