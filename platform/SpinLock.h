#pragma once
// A lock for sections of a few instructions that many threads pass often:
// one atomic exchange to enter, one store to leave. Not re-entrant. A waiter
// yields its time slice while the lock is held. BasicLockable.
#include <atomic>
#include <thread>

namespace kv::platform {

class SpinLock {
public:
    void lock() noexcept
    {
        while (flag_.exchange(true, std::memory_order_acquire))
            while (flag_.load(std::memory_order_relaxed))
                std::this_thread::yield();
    }
    bool try_lock() noexcept { return !flag_.exchange(true, std::memory_order_acquire); }
    void unlock() noexcept { flag_.store(false, std::memory_order_release); }

private:
    std::atomic<bool> flag_{false};
};

}  // namespace kv::platform
