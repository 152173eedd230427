#include "platform/TickSource.h"

#include <algorithm>
#include <condition_variable>

#include "platform/Thread.h"

namespace kv::platform {

namespace {

class RealTimeTickSource final : public TickSource {
public:
    RealTimeTickSource(std::chrono::nanoseconds period, int maxCatchUp) : period_(period), maxCatchUp_(maxCatchUp) {}
    ~RealTimeTickSource() override { Stop(); }

    void Start(Callback tick) override
    {
        Stop();
        {
            std::lock_guard lock(mutex_);
            stopping_ = false;
        }
        thread_ = std::make_unique<Thread>("KVTickSource");
        thread_->Start([this, tick = std::move(tick)] { Loop(tick); }, Thread::Priority::Highest);
    }

    void Stop() override
    {
        if (!thread_)
            return;
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        thread_->Join();
        thread_.reset();
    }

private:
    void Loop(const Callback& tick)
    {
        using Clock = std::chrono::steady_clock;
        auto deadline = Clock::now() + period_;
        std::unique_lock lock(mutex_);
        while (!stopping_) {
            if (wake_.wait_until(lock, deadline, [this] { return stopping_; }))
                break;
            lock.unlock();
            tick();
            deadline += period_;
            const auto now = Clock::now();
            if (now - deadline > period_ * maxCatchUp_)
                deadline = now + period_;
            lock.lock();
        }
    }

    const std::chrono::nanoseconds period_;
    const int maxCatchUp_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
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
        driver_.Attach(this);
        attached_ = true;
    }
    void Stop() override
    {
        if (!attached_)
            return;
        attached_ = false;
        driver_.Detach(this);
    }
    void Fire() { tick_(); }

private:
    ManualTickDriver& driver_;
    Callback tick_;
    bool attached_ = false;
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
            if (stillActive)
                s->Fire();
        }
    }
}

int ManualTickDriver::ActiveCount() const
{
    std::lock_guard lock(mutex_);
    return static_cast<int>(active_.size());
}

int ManualTickDriver::StartCount() const
{
    std::lock_guard lock(mutex_);
    return startCount_;
}

}  // namespace kv::platform
