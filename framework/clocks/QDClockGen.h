#pragma once
// Clock threads, the notify thread and the master clock; the notification
// of the main thread. Their thread base is TZKThread (ZKThread.h).
//
// Threads:
// - The master clock's tick source calls MasterClockTick on its own thread,
//   under ClockLock, which also guards registration. A tick only adds and
//   compares 64-bit counts and releases semaphores. The clocks advance in
//   1 ms steps, but the tick source is called only on the steps that release
//   a clock (see TickSource.h); the steps in between are applied then, or
//   when a clock registers or its counts are read.
// - A real-time tick source runs passive, with no thread of its own: each
//   clock thread sleeps until its own next release and then applies the
//   steps passed to every clock (under ClockLock), so that a release costs
//   one wake-up, not two. Every step that has passed counts, however long
//   all clock threads were inside their handlers: the releases are owed,
//   and only those past a clock's 10,000 pending ones are lost. Sources
//   that tick when told keep the callback.
// - Each TQDClockGen runs its event on its own thread once per release,
//   with no lock of this unit held.
// - Creators construct and destroy clock generators and notify threads on
//   another thread than theirs (normally the main thread); the destructor
//   waits until the thread has left its loop. The tick source is stopped and
//   joined only after ClockLock has been left.
// - What an event or handler raises ends that thread's loop, never the process.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "framework/clocks/ZKThread.h"
#include "framework/locks/KNPinsLocks.h"
#include "platform/Classes.h"
#include "platform/Sync.h"
#include "platform/TickSource.h"

// Unit start-up: records the calling thread as the main thread.
void StartQDClockGen();
// Unit shut-down: waits (polling every 1 ms) until no clock generator is left.
void StopQDClockGen();
// The thread that ran StartQDClockGen.
bool IsMainThreadID();

// Where new master clocks take their 1 ms ticks; nullptr restores the
// real-time source. Takes effect for the next master clock created.
void SetMasterClockTickSourceFactory(kv::platform::TickSourceFactory factory);

// Guards the master clock and its list; taken by each tick.
TKNCriticalSection& ClockLock();
// Live clock generators.
int32_t ClockGenCount();

class TQDClockGen : public TZKThread {
public:
    using TQDClockGenEvent = std::function<void()>;
    static constexpr int32_t kMaxPendingPeriods = 10000;

    // AInterval: the period in 100 ns units, above 0 (anything else raises
    // kv::platform::Exception). The thread is named
    // GetThreadName(AOwner) + ".TQDClockGen"; AOwner is only read here.
    TQDClockGen(const kv::platform::Component* AOwner, int64_t AInterval, TQDClockGenEvent AEvent);
    ~TQDClockGen() override;

    // From another thread: stop the loop and wait until it has ended. From
    // the clock thread itself: mark it to end after the running event.
    void Terminate();

    // True once Terminate has begun: from then on no pending release is served.
    bool Terminating() const { return FShared->FTerminated.load(); }

    // Diagnostics, read under ClockLock.
    int64_t Accumulator();
    int64_t ReleaseCount();

private:
    friend void AdvanceClock(TQDClockGen& AClock, int64_t ASteps);
    friend int64_t TicksToRelease(const TQDClockGen& AClock);
    // Shared with the clock thread, which may outlive the object when it is
    // destroyed from its own event.
    struct Shared {
        // Compared with the registered clocks only, never followed otherwise.
        const TQDClockGen* FClock = nullptr;
        TKNSemaphore FSemaphore{0, kMaxPendingPeriods};
        std::atomic<bool> FTerminated{false};
        TQDClockGenEvent FEvent;
    };
    std::shared_ptr<Shared> FShared;
    const int64_t FInterval;
    int64_t FAccumulator = 0;
    int64_t FReleaseCount = 0;
};

// ASteps 1 ms steps of a clock generator, as that many single steps would
// make them: each adds 10,000 units and releases once per whole period
// strictly exceeded. Called under ClockLock.
void AdvanceClock(TQDClockGen& AClock, int64_t ASteps = 1);
// The 1 ms steps until AClock's next release (1 or more). Under ClockLock.
int64_t TicksToRelease(const TQDClockGen& AClock);

// The process-wide master clock: exists while a clock generator is registered.
class TSMediaMasterClock {
public:
    TSMediaMasterClock();
    ~TSMediaMasterClock();  // stops and joins the tick source; never under ClockLock

    std::vector<TQDClockGen*> FClockList;

    // Under ClockLock: applies the 1 ms steps passed since the last ones to
    // every clock of the list, and the steps until the first release.
    void CatchUp();
    int64_t TicksToNextRelease() const;
    // The next tick comes at the next step (the list changed).
    void Reschedule();
    // Under ClockLock, with a passive tick source and AClock in the list:
    // catches up and answers when AClock's next release falls.
    std::optional<std::chrono::steady_clock::time_point> ReleaseTime(const TQDClockGen* AClock);

private:
    std::unique_ptr<kv::platform::TickSource> FTimer;
    bool FPassive = false;
};

void RegisterClockGen(TQDClockGen* AClock);
void UnregisterClockGen(TQDClockGen* AClock);
// The tick source's call for the master clock `from` (ignored unless it is
// still the current one): applies the steps passed and answers the steps
// until the next release.
int64_t MasterClockTick(const TSMediaMasterClock* from);
// Under ClockLock: the current master clock, if any, catches up.
void CatchUpMasterClock();
// Takes ClockLock: when AClock's next release falls, for a registered clock
// of a passive master clock (which catches up first); otherwise none, and
// the clock waits for its releases.
std::optional<std::chrono::steady_clock::time_point> ClockReleaseTime(const TQDClockGen* AClock);

// Worker that runs FOnNotify once per Notify, at the highest priority.
class TQDNotifyThread : public TZKThread {
public:
    using TNotifyEvent = std::function<void(TQDNotifyThread* Sender)>;
    static constexpr int32_t kMaxPendingNotifications = 2000;

    // Named GetThreadName(AOwner) + ".TQDNotifyThread".
    TQDNotifyThread(const kv::platform::Component* AOwner, TNotifyEvent AOnNotify);
    ~TQDNotifyThread() override;

    // Any thread, returns at once; beyond 2,000 pending calls it is lost.
    void Notify();
    // Ends the loop and waits for the thread (not from the thread itself).
    void Terminate();

private:
    kv::platform::Semaphore FSemaphore{0, kMaxPendingNotifications};
    std::atomic<bool> FTerminated{false};
    TNotifyEvent FOnNotify;
};

// ---- main-thread notification ----

// Calls its handler on the main thread: at once when Notify runs there and no
// post is asked for, otherwise through the installed main-thread dispatcher
// (kv::platform::SetMainThreadDispatcher), in posting order. A notifier freed
// before its notice arrives is skipped: notices carry the notifier's id,
// which is never reused. Notifiers are created and freed on the main thread;
// Notify may be called on any thread. Without an installed dispatcher a post
// is lost, like a message the platform refuses.
class TQDMainThreadNotify {
public:
    using TNotifyEvent = std::function<void(TQDMainThreadNotify* Sender)>;

    explicit TQDMainThreadNotify(TNotifyEvent AOnNotify);
    ~TQDMainThreadNotify();
    TQDMainThreadNotify(const TQDMainThreadNotify&) = delete;
    TQDMainThreadNotify& operator=(const TQDMainThreadNotify&) = delete;

    void Notify(bool ForcePost);
    // ACount notices in one post (as ACount calls of Notify(true) would
    // deliver them, one handler call each, ending early when the notifier
    // is freed); nothing when ACount is not positive.
    void NotifyPosted(int32_t ACount);
    // Whether the calling thread is the one Notify(false) delivers on at once.
    static bool IsMainThread();
    uint64_t Id() const { return FId; }

private:
    friend class TQDMainWindowNode;
    void Deliver();

    const uint64_t FId;
    TNotifyEvent FOnNotify;
};

// The registry of live notifiers behind the posted notices.
class TQDMainWindowNode {
public:
    static void AddReff(TQDMainThreadNotify* ANotifyItem);
    static void RemoveReff(TQDMainThreadNotify* ANotifyItem);
    // Main thread: delivers the notice for notifier id when it is still alive.
    static void DispatchMainThreadMessage(uint64_t id);
    // The same ACount times in a row.
    static void DispatchMainThreadMessages(uint64_t id, int32_t ACount);
};
