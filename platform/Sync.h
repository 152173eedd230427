#pragma once
// Kernel-style synchronisation objects: a re-entrant critical section, a
// mutex with timed acquire and a counting semaphore with a maximum. All are
// usable from any thread; none is copyable.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace kv::platform {

// Re-entrant: the owning thread may enter again and must leave as often.
// Also a BasicLockable, so std::lock_guard and std::scoped_lock work.
class CriticalSection {
public:
    void Enter() { mutex_.lock(); }
    bool TryEnter() { return mutex_.try_lock(); }
    void Leave() { mutex_.unlock(); }

    void lock() { Enter(); }
    bool try_lock() { return TryEnter(); }
    void unlock() { Leave(); }

private:
    std::recursive_mutex mutex_;
};

// Not re-entrant; for sections of a few instructions that many threads pass
// often (one atomic exchange to enter, one store to leave). A waiter yields
// its time slice while the lock is held. BasicLockable.
class SpinLock {
public:
    void lock() noexcept {
        while (flag_.exchange(true, std::memory_order_acquire))
            while (flag_.load(std::memory_order_relaxed)) std::this_thread::yield();
    }
    bool try_lock() noexcept { return !flag_.exchange(true, std::memory_order_acquire); }
    void unlock() noexcept { flag_.store(false, std::memory_order_release); }

private:
    std::atomic<bool> flag_{false};
};

// Not re-entrant. Acquire with a time-out in milliseconds; a negative
// time-out waits without limit. Returns whether the mutex was taken.
// Built on a condition variable, so any thread may wait with a time-out
// (and ThreadSanitizer sees every acquire).
class Mutex {
public:
    bool Acquire(int64_t timeoutMs = -1);
    void Release();

private:
    std::mutex mutex_;
    std::condition_variable released_;
    bool held_ = false;
};

// Counting semaphore in [0, maxCount]. Release adds to the count unless the
// result would pass the maximum: then nothing changes and it returns false.
class Semaphore {
public:
    Semaphore(int32_t initialCount, int32_t maxCount);

    bool Release(int32_t count = 1);
    // Takes one count, waiting as long as needed.
    void Wait();
    // Takes one count when one arrives within timeoutMs (0 polls).
    bool Wait(int64_t timeoutMs);
    int32_t Count() const;
    int32_t MaxCount() const { return max_; }

private:
    mutable std::mutex mutex_;
    std::condition_variable available_;
    int32_t count_;
    const int32_t max_;
};

}  // namespace kv::platform
