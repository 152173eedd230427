#include "framework/clocks/QDClockGen.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/Errors.h"
#include "platform/MainThreadDispatcher.h"
#include "platform/Thread.h"

namespace {

constexpr int64_t kTickUnits = 10000;  // 1 ms in 100 ns units

std::atomic<int32_t> clockGenCount{0};
std::atomic<std::thread::id> mainThreadId{std::this_thread::get_id()};

TSMediaMasterClock* TheMasterClock = nullptr;  // under ClockLock

std::mutex factoryMutex;
kv::platform::TickSourceFactory tickSourceFactory;

std::unique_ptr<kv::platform::TickSource> NewTickSource()
{
    std::lock_guard lock(factoryMutex);
    return tickSourceFactory ? tickSourceFactory() : kv::platform::CreateRealTimeTickSource();
}

}  // namespace

void StartQDClockGen() { mainThreadId.store(std::this_thread::get_id()); }

void StopQDClockGen()
{
    while (clockGenCount.load() != 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

bool IsMainThreadID() { return std::this_thread::get_id() == mainThreadId.load(); }

void SetMasterClockTickSourceFactory(kv::platform::TickSourceFactory factory)
{
    std::lock_guard lock(factoryMutex);
    tickSourceFactory = std::move(factory);
}

TKNCriticalSection& ClockLock()
{
    // Never destroyed: clock generators may outlive static destruction order.
    static auto* lock = new TKNCriticalSection();
    return *lock;
}

int32_t ClockGenCount() { return clockGenCount.load(); }

// ---- clock generator ----

TQDClockGen::TQDClockGen(const kv::platform::Component* AOwner, int64_t AInterval, TQDClockGenEvent AEvent)
    : TZKThread(GetThreadName(AOwner) + ".TQDClockGen"), FShared(std::make_shared<Shared>()), FInterval(AInterval)
{
    // A period of 0 or less would keep the tick in its loop for ever.
    if (AInterval <= 0)
        throw kv::platform::Exception("Clock interval must be positive");
    clockGenCount.fetch_add(1);
    FShared->FEvent = std::move(AEvent);
    FShared->FClock = this;
    // Registered first: the thread's first wait already knows its release.
    RegisterClockGen(this);
    try {
        FThread.Start([shared = FShared] {
            while (!shared->FTerminated.load()) {
                const auto due = ClockReleaseTime(shared->FClock);
                // A wait that times out was for this clock's release: the
                // next pass applies the steps passed, which releases it.
                if (!(due ? shared->FSemaphore.DecrementUntil(*due)
                          : shared->FSemaphore.Decrement(kv::platform::kInfinite)))
                    continue;
                if (shared->FTerminated.load())
                    break;
                if (shared->FEvent)
                    shared->FEvent();
            }
        });
    } catch (...) {
        UnregisterClockGen(this);
        clockGenCount.fetch_sub(1);
        throw;
    }
}

TQDClockGen::~TQDClockGen()
{
    UnregisterClockGen(this);
    Terminate();
    clockGenCount.fetch_sub(1);
}

void TQDClockGen::Terminate()
{
    FShared->FTerminated.store(true);
    if (FThread.IsCurrent())
        return;  // the loop ends after the running event
    // A full semaphore wakes the thread as well, so a failed release is harmless.
    FShared->FSemaphore.Increment(1);
    FThread.Join();
}

int64_t TQDClockGen::Accumulator()
{
    std::lock_guard lock(ClockLock());
    CatchUpMasterClock();
    return FAccumulator;
}

int64_t TQDClockGen::ReleaseCount()
{
    std::lock_guard lock(ClockLock());
    CatchUpMasterClock();
    return FReleaseCount;
}

void AdvanceClock(TQDClockGen& AClock, int64_t ASteps)
{
    if (ASteps <= 0)
        return;
    AClock.FAccumulator += ASteps * kTickUnits;
    if (AClock.FAccumulator <= AClock.FInterval)
        return;
    // As many releases as steps taken one by one would make: each whole
    // period strictly exceeded, leaving an accumulator in (0, period].
    const int64_t releases = (AClock.FAccumulator - 1) / AClock.FInterval;
    AClock.FAccumulator -= releases * AClock.FInterval;
    AClock.FReleaseCount += releases;
    // Beyond 10,000 pending periods a release fails and the period is lost.
    for (int64_t r = std::min<int64_t>(releases, TQDClockGen::kMaxPendingPeriods); r > 0; --r)
        if (!AClock.FShared->FSemaphore.Increment(1))
            break;
}

int64_t TicksToRelease(const TQDClockGen& AClock)
{
    // The first n with FAccumulator + n × 10,000 > FInterval.
    return (AClock.FInterval - AClock.FAccumulator) / kTickUnits + 1;
}

// ---- master clock ----

namespace {

// The longest the master clock sleeps without looking at its list.
constexpr int64_t kMaxTicksAsleep = 1000;

}  // namespace

TSMediaMasterClock::TSMediaMasterClock() : FTimer(NewTickSource())
{
    FPassive = FTimer->StartPassive();
    if (!FPassive)
        FTimer->Start([this] { return MasterClockTick(this); });
}

TSMediaMasterClock::~TSMediaMasterClock() { FTimer->Stop(); }

void TSMediaMasterClock::CatchUp()
{
    const int64_t elapsed = FTimer->TakeElapsed();
    for (auto i = FClockList.size(); i-- > 0;)
        AdvanceClock(*FClockList[i], elapsed);
    if (FPassive)
        FTimer->Plan(TicksToNextRelease());
}

void TSMediaMasterClock::Reschedule()
{
    if (FPassive)
        FTimer->Plan(TicksToNextRelease());
    else
        FTimer->Reschedule();
}

std::optional<std::chrono::steady_clock::time_point> TSMediaMasterClock::ReleaseTime(const TQDClockGen* AClock)
{
    if (!FPassive || std::find(FClockList.begin(), FClockList.end(), AClock) == FClockList.end())
        return std::nullopt;
    CatchUp();
    return FTimer->TimeOfTick(TicksToRelease(*AClock));
}

int64_t TSMediaMasterClock::TicksToNextRelease() const
{
    int64_t ticks = kMaxTicksAsleep;
    for (const TQDClockGen* clock : FClockList)
        ticks = std::min(ticks, TicksToRelease(*clock));
    return ticks;
}

std::optional<std::chrono::steady_clock::time_point> ClockReleaseTime(const TQDClockGen* AClock)
{
    std::lock_guard lock(ClockLock());
    return TheMasterClock != nullptr ? TheMasterClock->ReleaseTime(AClock) : std::nullopt;
}

void CatchUpMasterClock()
{
    if (TheMasterClock != nullptr)
        TheMasterClock->CatchUp();
}

void RegisterClockGen(TQDClockGen* AClock)
{
    std::lock_guard lock(ClockLock());
    if (TheMasterClock == nullptr)
        TheMasterClock = new TSMediaMasterClock();
    // The clocks already running take the ticks passed so far; the new one
    // counts from here, and the master clock plans again with it.
    TheMasterClock->CatchUp();
    TheMasterClock->FClockList.push_back(AClock);
    TheMasterClock->Reschedule();
}

void UnregisterClockGen(TQDClockGen* AClock)
{
    std::unique_ptr<TSMediaMasterClock> retired;
    {
        std::lock_guard lock(ClockLock());
        if (TheMasterClock == nullptr)
            return;
        std::erase(TheMasterClock->FClockList, AClock);
        if (TheMasterClock->FClockList.empty())
            retired.reset(std::exchange(TheMasterClock, nullptr));
    }
    // Stopping waits for a tick in progress, which may be waiting for
    // ClockLock: so only now, with the lock left. That tick finds its clock
    // retired and does nothing.
}

int64_t MasterClockTick(const TSMediaMasterClock* from)
{
    std::lock_guard lock(ClockLock());
    if (TheMasterClock == nullptr || TheMasterClock != from)
        return 1;
    TheMasterClock->CatchUp();
    return TheMasterClock->TicksToNextRelease();
}

// ---- notify thread ----

TQDNotifyThread::TQDNotifyThread(const kv::platform::Component* AOwner, TNotifyEvent AOnNotify)
    : TZKThread(GetThreadName(AOwner) + ".TQDNotifyThread"), FOnNotify(std::move(AOnNotify))
{
    FThread.Start(
        [this] {
            while (!FTerminated.load()) {
                FSemaphore.Decrement(kv::platform::kInfinite);
                if (FTerminated.load())
                    break;
                FOnNotify(this);
            }
        },
        kv::platform::Thread::Priority::Highest);
}

TQDNotifyThread::~TQDNotifyThread()
{
    if (!FTerminated.load())
        Terminate();
    else
        FThread.Join();
}

void TQDNotifyThread::Notify() { FSemaphore.Increment(1); }

void TQDNotifyThread::Terminate()
{
    FTerminated.store(true);
    FSemaphore.Increment(1);
    FThread.Join();
}

// ---- main-thread notification ----

namespace {

std::atomic<uint64_t> nextNotifierId{1};

struct NotifierRegistry {
    std::mutex mutex;
    std::map<uint64_t, TQDMainThreadNotify*> live;
};

NotifierRegistry& Registry()
{
    static auto* registry = new NotifierRegistry();
    return *registry;
}

bool OnMainThread()
{
    if (auto* dispatcher = kv::platform::GetMainThreadDispatcher())
        return dispatcher->IsMainThread();
    return IsMainThreadID();
}

}  // namespace

TQDMainThreadNotify::TQDMainThreadNotify(TNotifyEvent AOnNotify)
    : FId(nextNotifierId.fetch_add(1)), FOnNotify(std::move(AOnNotify))
{
    TQDMainWindowNode::AddReff(this);
}

TQDMainThreadNotify::~TQDMainThreadNotify()
{
    FOnNotify = nullptr;
    TQDMainWindowNode::RemoveReff(this);
}

void TQDMainThreadNotify::Notify(bool ForcePost)
{
    if (OnMainThread() && !ForcePost) {
        Deliver();
        return;
    }
    if (auto* dispatcher = kv::platform::GetMainThreadDispatcher())
        dispatcher->Post([id = FId] { TQDMainWindowNode::DispatchMainThreadMessage(id); });
}

bool TQDMainThreadNotify::IsMainThread() { return OnMainThread(); }

void TQDMainThreadNotify::NotifyPosted(int32_t ACount)
{
    if (ACount <= 0)
        return;
    if (auto* dispatcher = kv::platform::GetMainThreadDispatcher())
        dispatcher->Post([id = FId, ACount] { TQDMainWindowNode::DispatchMainThreadMessages(id, ACount); });
}

void TQDMainThreadNotify::Deliver()
{
    if (FOnNotify)
        FOnNotify(this);
}

void TQDMainWindowNode::AddReff(TQDMainThreadNotify* ANotifyItem)
{
    std::lock_guard lock(Registry().mutex);
    Registry().live.emplace(ANotifyItem->FId, ANotifyItem);
}

void TQDMainWindowNode::RemoveReff(TQDMainThreadNotify* ANotifyItem)
{
    std::lock_guard lock(Registry().mutex);
    Registry().live.erase(ANotifyItem->FId);
}

// Notifiers are freed only on this (the main) thread, so one stays alive
// while its handler runs, without a lock held.
void TQDMainWindowNode::DispatchMainThreadMessage(uint64_t id) { DispatchMainThreadMessages(id, 1); }

void TQDMainWindowNode::DispatchMainThreadMessages(uint64_t id, int32_t ACount)
{
    // Looked up before each delivery: a handler may free its notifier.
    for (int32_t i = 0; i < ACount; ++i) {
        TQDMainThreadNotify* notifier = nullptr;
        {
            std::lock_guard lock(Registry().mutex);
            auto it = Registry().live.find(id);
            if (it == Registry().live.end())
                return;
            notifier = it->second;
        }
        notifier->Deliver();
    }
}
