#pragma once
// Operating-system style synchronisation objects.
// - CriticalSection: recursive; the entering thread may enter again.
// - Mutex: owned by one thread at a time, recursive for its owner, with a
//   timed acquire; only the owner can release it.
// - Semaphore: counting, with a maximum; a release past the maximum fails
//   and changes nothing.
// All are safe to use from any thread; none is copyable.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace kv::platform {

// Waits given in milliseconds; this one means "no time limit".
inline constexpr std::uint32_t kInfinite = 0xFFFFFFFFu;

class CriticalSection {
public:
    CriticalSection() = default;
    CriticalSection(const CriticalSection&) = delete;
    CriticalSection& operator=(const CriticalSection&) = delete;

    void Enter() { m_.lock(); }
    bool TryEnter() { return m_.try_lock(); }
    void Leave() { m_.unlock(); }
    // For std::lock_guard / std::scoped_lock.
    void lock() { Enter(); }
    void unlock() { Leave(); }

private:
    std::recursive_mutex m_;
};

class Mutex {
public:
    Mutex() = default;
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    // Waits up to `milliseconds` (kInfinite: forever); false only on time-out.
    bool Acquire(std::uint32_t milliseconds);
    // False when the calling thread does not own the mutex.
    bool Release();

private:
    bool TryTake(std::thread::id self);

    // An uncontended acquire or release is one atomic operation on owner_;
    // m_ and cv_ serve only threads that wait, and a release signals only
    // when one does.
    std::atomic<std::thread::id> owner_{};
    unsigned depth_ = 0;  // touched by the owner only
    std::atomic<int> waiters_{0};
    std::mutex m_;
    std::condition_variable cv_;
};

class Semaphore {
public:
    Semaphore(std::int32_t initialCount, std::int32_t maximumCount);
    Semaphore(const Semaphore&) = delete;
    Semaphore& operator=(const Semaphore&) = delete;

    // Adds `count` units; false (nothing added) when the maximum would be
    // exceeded or count is not positive.
    bool Increment(std::int32_t count);
    // Takes one unit, waiting up to `milliseconds`; false on time-out.
    bool Decrement(std::uint32_t milliseconds);
    // Takes one unit, waiting until `deadline` at the latest; false on time-out.
    bool DecrementUntil(std::chrono::steady_clock::time_point deadline);
    std::int32_t Count();

private:
    std::mutex m_;
    std::condition_variable cv_;
    std::int64_t count_;
    const std::int64_t maximum_;
};

}  // namespace kv::platform
