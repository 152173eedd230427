#pragma once
// Sources of the 1 ms tick that drives every clock of the process.
//
// Ticks fall on a fixed grid from Start. The callback runs on the source's
// thread (real time) or on the thread that calls ManualTickDriver::Tick
// (tests), first at tick 1; it answers how many ticks after the last one
// taken it is next needed (1 or more; less counts as 1), and the source lets
// the ticks in between pass without calling it: a consumer with nothing due
// for 23 ticks wakes once, not 23 times. Which ticks have passed is asked
// with TakeElapsed, which hands out each tick once, whether inside the
// callback or on another thread; the ticks up to a call that its callback
// does not take are dropped. Reschedule (any thread, never waits for the
// callback) brings the next call forward to the next tick, for a consumer
// whose needs changed between calls.
//
// A source whose ticks follow the steady clock may instead be started
// passive (StartPassive answers true): it runs no thread and no callback;
// its consumers wait for the ticks themselves (TimeOfTick) and take them with
// TakeElapsed, and Plan stands for the callback's answer. A source that
// ticks only when told answers false and stays stopped.
//
// Stop returns after the last callback has returned and must not be called
// from inside the callback; a source that is destroyed stops first.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace kv::platform {

class TickSource {
public:
    // Answers the ticks, counted from the last one taken, until the next call.
    using Callback = std::function<std::int64_t()>;
    virtual ~TickSource() = default;
    virtual void Start(Callback tick) = 0;
    virtual void Stop() = 0;
    // Ticks passed since Start and not taken before; 0 when stopped.
    virtual std::int64_t TakeElapsed() = 0;
    virtual void Reschedule() = 0;
    virtual bool StartPassive() { return false; }
    // Passive: the next tick needed is `ticks` after the last one taken (1 or
    // more; less counts as 1). A stall is measured from there.
    virtual void Plan(std::int64_t) {}
    // Passive: when the tick `ticks` after the last one taken falls.
    virtual std::chrono::steady_clock::time_point TimeOfTick(std::int64_t)
    {
        return std::chrono::steady_clock::time_point::max();
    }
};

using TickSourceFactory = std::function<std::unique_ptr<TickSource>()>;

// A thread that sleeps to absolute deadlines start + k × period, so that
// late wake-ups do not accumulate drift. After a stall longer than
// maxCatchUp ticks beyond the planned one, the ticks past that are dropped
// instead of being handed out in a burst. Started passive, it drops none:
// every tick whose time has come is handed out by TakeElapsed.
std::unique_ptr<TickSource> CreateRealTimeTickSource(std::chrono::nanoseconds period = std::chrono::milliseconds(1),
                                                     int maxCatchUp = 50);

// Test support: a factory of sources that tick only when told to. Tick(n)
// passes n ticks to every started source, synchronously, on the calling
// thread; a source calls its callback on the ticks it asked for. The driver
// must outlive its sources.
class ManualTickDriver {
public:
    TickSourceFactory Factory();
    void Tick(int count = 1);
    // Sources started and not yet stopped.
    int ActiveCount() const;
    // Sources ever started.
    int StartCount() const;
    // Callbacks run, over all sources.
    std::int64_t CallCount() const;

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
    std::int64_t callCount_ = 0;
};

}  // namespace kv::platform
