#pragma once
// Sources of the 1 ms tick that drives every clock of the process.
//
// Start hands the source its callback; the callback then runs once per tick
// on the source's thread (real time) or on the thread that calls
// ManualTickDriver::Tick (tests). Stop returns after the last callback has
// returned and must not be called from inside the callback; a source that is
// destroyed stops first.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace kv::platform {

class TickSource {
public:
    using Callback = std::function<void()>;
    virtual ~TickSource() = default;
    virtual void Start(Callback tick) = 0;
    virtual void Stop() = 0;
};

using TickSourceFactory = std::function<std::unique_ptr<TickSource>()>;

// A thread that sleeps to absolute deadlines start + k × period, so that
// late wake-ups do not accumulate drift. After a stall longer than
// maxCatchUp ticks it skips ahead instead of firing a burst.
std::unique_ptr<TickSource> CreateRealTimeTickSource(std::chrono::nanoseconds period = std::chrono::milliseconds(1),
                                                     int maxCatchUp = 50);

// Test support: a factory of sources that tick only when told to. Tick(n)
// runs every started source's callback n times, synchronously, on the
// calling thread. The driver must outlive its sources.
class ManualTickDriver {
public:
    TickSourceFactory Factory();
    void Tick(int count = 1);
    // Sources started and not yet stopped.
    int ActiveCount() const;
    // Sources ever started.
    int StartCount() const;

private:
    class Source;
    friend class Source;
    void Attach(Source* source);
    void Detach(Source* source);

    // The list lock is held only briefly, so a source may start while a tick
    // runs (a callback may wait on a lock whose holder is starting a source).
    // Held while callbacks run, so Stop waits for a tick in progress.
    std::recursive_mutex firing_;
    mutable std::mutex mutex_;
    std::vector<Source*> active_;
    int startCount_ = 0;
};

}  // namespace kv::platform
