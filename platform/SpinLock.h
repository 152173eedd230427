#pragma once
// A lock for sections of a few instructions that many threads pass often:
// one atomic exchange to enter, one store (and a look for waiters) to leave.
// Not re-entrant. A waiter spins briefly, then sleeps until the lock is
// left: on a busy machine a holder may lose its core inside the section, and
// waiters that only yielded would burn theirs meanwhile. BasicLockable.
#include <atomic>

namespace kv::platform {

class SpinLock {
public:
    void lock() noexcept
    {
        while (flag_.exchange(true, std::memory_order_acquire))
            flag_.wait(true, std::memory_order_relaxed);
    }
    bool try_lock() noexcept { return !flag_.exchange(true, std::memory_order_acquire); }
    void unlock() noexcept
    {
        flag_.store(false, std::memory_order_release);
        flag_.notify_one();
    }

private:
    std::atomic<bool> flag_{false};
};

}  // namespace kv::platform
