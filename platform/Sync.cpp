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

bool Mutex::Acquire(std::uint32_t milliseconds)
{
    const auto self = std::this_thread::get_id();
    std::unique_lock lock(m_);
    if (owner_ == self) {
        ++depth_;
        return true;
    }
    if (!WaitFor(cv_, lock, milliseconds, [&] { return depth_ == 0; }))
        return false;
    owner_ = self;
    depth_ = 1;
    return true;
}

bool Mutex::Release()
{
    std::lock_guard lock(m_);
    if (depth_ == 0 || owner_ != std::this_thread::get_id())
        return false;
    if (--depth_ == 0) {
        owner_ = std::thread::id();
        cv_.notify_one();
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

std::int32_t Semaphore::Count()
{
    std::lock_guard lock(m_);
    return static_cast<std::int32_t>(count_);
}

}  // namespace kv::platform
