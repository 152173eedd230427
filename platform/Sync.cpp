#include "platform/Sync.h"

#include <stdexcept>

namespace kv::platform {

bool Mutex::Acquire(int64_t timeoutMs) {
    std::unique_lock lock(mutex_);
    const auto free = [this] { return !held_; };
    if (timeoutMs < 0)
        released_.wait(lock, free);
    else if (!released_.wait_for(lock, std::chrono::milliseconds(timeoutMs), free))
        return false;
    held_ = true;
    return true;
}

void Mutex::Release() {
    {
        std::lock_guard lock(mutex_);
        held_ = false;
    }
    released_.notify_one();
}

Semaphore::Semaphore(int32_t initialCount, int32_t maxCount) : count_(initialCount), max_(maxCount) {
    if (maxCount < 1 || initialCount < 0 || initialCount > maxCount)
        throw std::invalid_argument("Semaphore: counts out of range");
}

bool Semaphore::Release(int32_t count) {
    if (count < 1) return false;
    {
        std::lock_guard lock(mutex_);
        if (count > max_ - count_) return false;
        count_ += count;
    }
    if (count == 1)
        available_.notify_one();
    else
        available_.notify_all();
    return true;
}

void Semaphore::Wait() {
    std::unique_lock lock(mutex_);
    available_.wait(lock, [this] { return count_ > 0; });
    --count_;
}

bool Semaphore::Wait(int64_t timeoutMs) {
    std::unique_lock lock(mutex_);
    if (!available_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return count_ > 0; }))
        return false;
    --count_;
    return true;
}

int32_t Semaphore::Count() const {
    std::lock_guard lock(mutex_);
    return count_;
}

}  // namespace kv::platform
