#include "platform/Sync.h"

#include <chrono>

namespace kv::platform {

namespace {
// Runs cv.wait_until for `milliseconds` or forever; returns ready().
template <class Pred>
bool WaitFor(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, std::uint32_t milliseconds, Pred ready)
{
    // Ready at once (the uncontended case): no clock is read.
    if (ready())
        return true;
    if (milliseconds == kInfinite) {
        cv.wait(lock, ready);
        return true;
    }
    return cv.wait_for(lock, std::chrono::milliseconds(milliseconds), ready);
}
}  // namespace

bool Mutex::TryTake(std::thread::id self)
{
    std::thread::id none{};
    if (!owner_.compare_exchange_strong(none, self))
        return false;
    depth_ = 1;
    return true;
}

bool Mutex::Acquire(std::uint32_t milliseconds)
{
    const auto self = std::this_thread::get_id();
    // Only this thread ever stores its own id.
    if (owner_.load(std::memory_order_relaxed) == self) {
        ++depth_;
        return true;
    }
    if (TryTake(self))
        return true;
    if (milliseconds == 0)
        return false;
    // A releaser clears owner_ before it reads waiters_, and a waiter counts
    // itself before it tries owner_ (all sequentially consistent): either the
    // try succeeds or the releaser sees the waiter and signals under m_.
    std::unique_lock lock(m_);
    ++waiters_;
    const bool taken = WaitFor(cv_, lock, milliseconds, [&] { return TryTake(self); });
    --waiters_;
    return taken;
}

bool Mutex::Release()
{
    if (owner_.load(std::memory_order_relaxed) != std::this_thread::get_id() || depth_ == 0)
        return false;
    if (--depth_ == 0) {
        owner_.store(std::thread::id());
        if (waiters_.load() > 0) {
            // All of them: one that timed out meanwhile must not take the
            // only signal.
            std::lock_guard lock(m_);
            cv_.notify_all();
        }
    }
    return true;
}

Semaphore::Semaphore(std::int32_t initialCount, std::int32_t maximumCount)
    : count_(initialCount), maximum_(maximumCount)
{
}

bool Semaphore::Increment(std::int32_t count)
{
    std::lock_guard lock(m_);
    if (count <= 0 || count_ + count > maximum_)
        return false;
    count_ += count;
    cv_.notify_all();
    return true;
}

bool Semaphore::Decrement(std::uint32_t milliseconds)
{
    std::unique_lock lock(m_);
    if (!WaitFor(cv_, lock, milliseconds, [&] { return count_ > 0; }))
        return false;
    --count_;
    return true;
}

bool Semaphore::DecrementUntil(std::chrono::steady_clock::time_point deadline)
{
    std::unique_lock lock(m_);
    if (!cv_.wait_until(lock, deadline, [&] { return count_ > 0; }))
        return false;
    --count_;
    return true;
}

std::int32_t Semaphore::Count()
{
    std::lock_guard lock(m_);
    return static_cast<std::int32_t>(count_);
}

}  // namespace kv::platform
