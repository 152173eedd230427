#include "platform/TickSource.h"

#include <algorithm>
#include <condition_variable>
#include <thread>
#include <utility>

#include "platform/Thread.h"

namespace kv::platform {

namespace {

class RealTimeTickSource final : public TickSource {
public:
    RealTimeTickSource(std::chrono::nanoseconds period, int maxCatchUp) : period_(period), maxCatchUp_(maxCatchUp) {}
    ~RealTimeTickSource() override { Stop(); }

    void Start(Callback tick) override
    {
        StartPassive();
        // The same grid, counted from here, with a thread that calls back.
        {
            std::lock_guard lock(mutex_);
            passive_ = false;
        }
        thread_ = std::make_unique<Thread>("KVTickSource");
        thread_->Start([this, tick = std::move(tick)] { Loop(tick); }, Thread::Priority::Highest);
    }

    bool StartPassive() override
    {
        Stop();
        std::lock_guard lock(mutex_);
        stopping_ = false;
        running_ = true;
        passive_ = true;
        start_ = Clock::now();
        taken_ = 0;
        next_ = 1;
        return true;
    }

    void Plan(std::int64_t ticks) override
    {
        std::lock_guard lock(mutex_);
        if (running_)
            next_ = taken_ + std::max<std::int64_t>(1, ticks);
    }

    std::chrono::steady_clock::time_point TimeOfTick(std::int64_t ticks) override
    {
        std::lock_guard lock(mutex_);
        return start_ + (taken_ + std::max<std::int64_t>(1, ticks)) * period_;
    }

    void Stop() override
    {
        if (!thread_) {
            std::lock_guard lock(mutex_);
            running_ = false;
            return;
        }
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        thread_->Join();
        thread_.reset();
        std::lock_guard lock(mutex_);
        running_ = false;
    }

    std::int64_t TakeElapsed() override
    {
        std::lock_guard lock(mutex_);
        const std::int64_t elapsed = TakeLocked(Clock::now());
        if (std::this_thread::get_id() == loopThread_)
            answerBase_ = taken_;
        return elapsed;
    }

    void Reschedule() override
    {
        {
            std::lock_guard lock(mutex_);
            if (!running_)
                return;
            next_ = std::min(next_, DueLocked(Clock::now()) + 1);
            rescheduled_ = true;
        }
        wake_.notify_all();
    }

private:
    using Clock = std::chrono::steady_clock;

    // The last tick whose time has come. With a thread, after a stall of more
    // than maxCatchUp ticks past what is planned or taken, the grid moves on
    // so that the ticks beyond are never handed out. A passive source hands
    // out every tick: its consumers take them only between their own
    // handlers, so a wait there is time owed, not a stall.
    std::int64_t DueLocked(Clock::time_point now)
    {
        std::int64_t due = (now - start_) / period_;
        const std::int64_t base = std::max(next_, taken_);
        if (!passive_ && due - base > maxCatchUp_) {
            start_ += (due - base) * period_;
            due = base;
        }
        return due;
    }

    std::int64_t TakeLocked(Clock::time_point now)
    {
        if (!running_)
            return 0;
        const std::int64_t due = DueLocked(now);
        const std::int64_t elapsed = std::max<std::int64_t>(0, due - taken_);
        taken_ = std::max(taken_, due);
        return elapsed;
    }

    void Loop(const Callback& tick)
    {
        std::unique_lock lock(mutex_);
        loopThread_ = std::this_thread::get_id();
        while (!stopping_) {
            const auto now = Clock::now();
            if (now < start_ + next_ * period_) {
                // Also woken by Stop and Reschedule: the loop looks again.
                wake_.wait_until(lock, start_ + next_ * period_);
                continue;
            }
            const std::int64_t called = DueLocked(now);
            answerBase_ = called;
            rescheduled_ = false;
            lock.unlock();
            const std::int64_t wait = std::max<std::int64_t>(1, tick());
            lock.lock();
            // The ticks up to this call are its own, taken or not. The answer
            // counts from the last tick the callback took; a reschedule
            // meanwhile may stand for needs the answer did not see.
            taken_ = std::max(taken_, called);
            next_ = rescheduled_ ? taken_ + 1 : std::max(answerBase_ + wait, taken_ + 1);
        }
    }

    const std::chrono::nanoseconds period_;
    const int maxCatchUp_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    bool running_ = false;
    bool rescheduled_ = false;
    bool passive_ = false;
    Clock::time_point start_{};
    std::int64_t taken_ = 0;       // ticks handed out by TakeElapsed
    std::int64_t next_ = 1;        // the tick of the next callback
    std::int64_t answerBase_ = 0;  // what the running callback's answer counts from
    std::thread::id loopThread_;
    std::unique_ptr<Thread> thread_;
};

}  // namespace

std::unique_ptr<TickSource> CreateRealTimeTickSource(std::chrono::nanoseconds period, int maxCatchUp)
{
    return std::make_unique<RealTimeTickSource>(period, maxCatchUp);
}

class ManualTickDriver::Source final : public TickSource {
public:
    explicit Source(ManualTickDriver& driver) : driver_(driver) {}
    ~Source() override { Stop(); }
    // Start never waits for a tick in progress: the caller may hold a lock
    // that the tick is waiting for.
    void Start(Callback tick) override
    {
        if (attached_)
            Stop();
        tick_ = std::move(tick);
        {
            std::lock_guard lock(mutex_);
            pending_ = 0;
            countdown_ = 1;
            rescheduled_ = false;
        }
        driver_.Attach(this);
        attached_ = true;
    }
    void Stop() override
    {
        if (!attached_)
            return;
        attached_ = false;
        driver_.Detach(this);
        std::lock_guard lock(mutex_);
        pending_ = 0;
    }
    std::int64_t TakeElapsed() override
    {
        std::lock_guard lock(mutex_);
        return std::exchange(pending_, 0);
    }
    void Reschedule() override
    {
        std::lock_guard lock(mutex_);
        countdown_ = 1;
        rescheduled_ = true;
    }
    // One tick; true when the callback ran.
    bool Fire()
    {
        {
            std::lock_guard lock(mutex_);
            ++pending_;
            if (--countdown_ > 0)
                return false;
            rescheduled_ = false;
        }
        const std::int64_t wait = std::max<std::int64_t>(1, tick_());
        std::lock_guard lock(mutex_);
        pending_ = 0;
        countdown_ = rescheduled_ ? 1 : wait;
        return true;
    }

private:
    ManualTickDriver& driver_;
    Callback tick_;
    bool attached_ = false;
    std::mutex mutex_;
    std::int64_t pending_ = 0;    // ticks passed and not taken
    std::int64_t countdown_ = 1;  // ticks until the next call
    bool rescheduled_ = false;
};

TickSourceFactory ManualTickDriver::Factory()
{
    return [this] { return std::make_unique<Source>(*this); };
}

void ManualTickDriver::Attach(Source* source)
{
    std::lock_guard lock(mutex_);
    active_.push_back(source);
    ++startCount_;
}

void ManualTickDriver::Detach(Source* source)
{
    {
        std::lock_guard lock(mutex_);
        std::erase(active_, source);
    }
    std::lock_guard wait(firing_);
}

void ManualTickDriver::Tick(int count)
{
    std::lock_guard firing(firing_);
    for (int i = 0; i < count; ++i) {
        std::vector<Source*> sources;
        {
            std::lock_guard lock(mutex_);
            sources = active_;
        }
        for (Source* s : sources) {
            bool stillActive;
            {
                std::lock_guard lock(mutex_);
                stillActive = std::find(active_.begin(), active_.end(), s) != active_.end();
            }
            // Only this thread fires, and a source stops only after the tick it
            // is part of: s stays valid while firing_ is held.
            if (stillActive && s->Fire()) {
                std::lock_guard lock(mutex_);
                ++callCount_;
            }
        }
    }
}

int ManualTickDriver::ActiveCount() const
{
    std::lock_guard lock(mutex_);
    return static_cast<int>(active_.size());
}

std::int64_t ManualTickDriver::CallCount() const
{
    std::lock_guard lock(mutex_);
    return callCount_;
}

int ManualTickDriver::StartCount() const
{
    std::lock_guard lock(mutex_);
    return startCount_;
}

}  // namespace kv::platform
