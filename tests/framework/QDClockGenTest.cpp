#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "framework/clocks/QDClockGen.h"
#include "framework/components/ZKComponent.h"
#include "platform/Classes.h"
#include "platform/Errors.h"
#include "platform/MainThreadDispatcher.h"
#include "platform/TickSource.h"
#include "tests/framework/WaitSupport.h"

namespace {

using namespace std::chrono_literals;

using kv::platform::Component;
using OwnedComponent = kv::platform::Owned<Component>;

// An owner component of that Name (a plain TComponent).
OwnedComponent Owner(const std::string& name)
{
    OwnedComponent owner(kv::platform::Construct<Component>(nullptr));
    owner->SetName(name);
    return owner;
}

class ClockGenTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        StartQDClockGen();
        SetMasterClockTickSourceFactory(driver.Factory());
    }
    void TearDown() override
    {
        StopQDClockGen();
        SetMasterClockTickSourceFactory(nullptr);
    }
    kv::platform::ManualTickDriver driver;
};

TEST_F(ClockGenTest, PeriodsOfAnyLengthReleaseOncePerElapsedPeriod)
{
    std::atomic<int> calls{0};
    auto mixer = Owner("HCAudioMixer1");
    TQDClockGen clock(mixer.get(), 102400, [&] { ++calls; });
    EXPECT_EQ(clock.Name(), "HCAudioMixer1.TQDClockGen");
    driver.Tick(10);
    EXPECT_EQ(clock.ReleaseCount(), 0);
    driver.Tick(1);
    EXPECT_EQ(clock.ReleaseCount(), 1);
    EXPECT_EQ(clock.Accumulator(), 7600);
    driver.Tick(1024 - 11);
    EXPECT_EQ(clock.ReleaseCount(), 99);
    EXPECT_EQ(clock.Accumulator(), 102400);  // equal: no release yet
    driver.Tick(1);
    EXPECT_EQ(clock.ReleaseCount(), 100);
    EXPECT_TRUE(Eventually([&] { return calls == 100; }));
}

TEST_F(ClockGenTest, ShortAndExactPeriods)
{
    // Owners without a Name: the threads are named by the owner's class.
    kv::platform::Owned<TZKComponent> unnamed(kv::platform::Construct<TZKComponent>(nullptr));
    TQDClockGen exact(unnamed.get(), 10000, nullptr);
    TQDClockGen fast(Owner("").get(), 4000, nullptr);
    EXPECT_EQ(exact.Name(), "TZKComponent.TQDClockGen");
    EXPECT_EQ(fast.Name(), "TComponent.TQDClockGen");
    driver.Tick(1);
    EXPECT_EQ(exact.ReleaseCount(), 0);
    EXPECT_EQ(fast.ReleaseCount(), 2);  // 10,000 -> 6,000 -> 2,000
    for (int tick = 2; tick <= 20; ++tick) {
        driver.Tick(1);
        EXPECT_EQ(exact.ReleaseCount(), tick - 1);
        // Strictly greater releases: an accumulator equal to the period waits a tick.
        EXPECT_LE(fast.Accumulator(), 4000);
    }
}

TEST_F(ClockGenTest, TheMasterClockIsCalledOnlyOnTicksThatReleaseAClock)
{
    // A buffer of 1,024 frames at 44,100 Hz, a buffer of 1,024 at 100 kHz,
    // and a 3.5 ms clock that registers at tick 50.
    struct Model {
        int64_t period;
        int from;
        int64_t accumulator = 0;
        int releases = 0;
    };
    std::vector<Model> model{{232200, 0}, {102400, 0}, {35000, 50}};
    std::set<int> expected{1, 51};  // the first tick, and the one after a registration
    std::atomic<int> events{0};     // outlives the clocks, whose threads count into it
    std::vector<std::unique_ptr<TQDClockGen>> clocks;
    std::set<int> called;
    for (int tick = 0; tick <= 300; ++tick) {
        for (auto& m : model)
            if (m.from == tick)
                clocks.push_back(std::make_unique<TQDClockGen>(Owner("C").get(), m.period, [&] { ++events; }));
        if (tick == 300)
            break;
        const auto before = driver.CallCount();
        driver.Tick(1);
        if (driver.CallCount() != before)
            called.insert(tick + 1);
        for (auto& m : model) {
            if (m.from > tick)
                continue;
            for (m.accumulator += 10000; m.accumulator > m.period; m.accumulator -= m.period) {
                ++m.releases;
                expected.insert(tick + 1);
            }
        }
    }
    EXPECT_EQ(called, expected);
    EXPECT_LT(called.size(), 120u);  // not once per tick
    int total = 0;
    for (std::size_t i = 0; i < model.size(); ++i) {
        EXPECT_EQ(clocks[i]->ReleaseCount(), model[i].releases) << i;
        EXPECT_EQ(clocks[i]->Accumulator(), model[i].accumulator) << i;
        total += model[i].releases;
    }
    EXPECT_TRUE(Eventually([&] { return events == total; }));
}

TEST_F(ClockGenTest, TheMasterClockLivesWhileAnyGeneratorIsRegistered)
{
    auto first = std::make_unique<TQDClockGen>(Owner("A").get(), 20000, nullptr);
    EXPECT_EQ(driver.ActiveCount(), 1);
    driver.Tick(5);
    first.reset();
    EXPECT_EQ(driver.ActiveCount(), 0);
    EXPECT_EQ(ClockGenCount(), 0);
    TQDClockGen second(Owner("B").get(), 20000, nullptr);
    EXPECT_EQ(driver.StartCount(), 2);  // a new timer
    EXPECT_EQ(second.Accumulator(), 0);
    driver.Tick(3);
    EXPECT_EQ(second.ReleaseCount(), 1);
}

TEST_F(ClockGenTest, DestroyingWaitsForTheRunningHandler)
{
    std::mutex m;
    std::condition_variable cv;
    bool entered = false, mayReturn = false;
    std::atomic<int> calls{0};
    auto clock = std::make_unique<TQDClockGen>(Owner("Slow").get(), 10000, [&] {
        ++calls;
        std::unique_lock lock(m);
        entered = true;
        cv.notify_all();
        cv.wait(lock, [&] { return mayReturn; });
    });
    driver.Tick(5);  // four releases
    {
        std::unique_lock lock(m);
        cv.wait(lock, [&] { return entered; });
    }
    std::atomic<bool> destroyed{false};
    TQDClockGen* const raw = clock.get();
    std::thread destroyer([&] {
        clock.reset();
        destroyed = true;
    });
    // The destructor has begun once the clock is terminating; it cannot
    // return while the handler it waits for is held.
    EXPECT_TRUE(Eventually([&] { return raw->Terminating(); }));
    EXPECT_FALSE(destroyed);
    {
        std::lock_guard lock(m);
        mayReturn = true;
    }
    cv.notify_all();
    destroyer.join();
    EXPECT_EQ(calls, 1);  // the pending releases were not served after the destructor began
    driver.Tick(5);
    EXPECT_EQ(calls, 1);
}

TEST_F(ClockGenTest, AnExceptionEndsTheClockThreadNotTheProcess)
{
    std::atomic<int> calls{0};
    TQDClockGen clock(Owner("Faulty").get(), 10000, [&] {
        ++calls;
        throw std::runtime_error("handler failed");
    });
    driver.Tick(4);
    EXPECT_TRUE(Eventually([&] { return clock.EndedByException(); }));
    EXPECT_EQ(calls, 1);
}

TEST_F(ClockGenTest, AGeneratorMayBeDestroyedFromItsOwnHandler)
{
    std::atomic<bool> done{false};
    TQDClockGen* self = nullptr;
    self = new TQDClockGen(Owner("Self").get(), 10000, [&] {
        delete self;
        done = true;
    });
    driver.Tick(2);
    EXPECT_TRUE(Eventually([&] { return done.load(); }));
    EXPECT_EQ(ClockGenCount(), 0);
}

TEST_F(ClockGenTest, RefusesPeriodsOfZeroOrLess)
{
    EXPECT_THROW(TQDClockGen(Owner("Zero").get(), 0, nullptr), kv::platform::Exception);
    EXPECT_EQ(ClockGenCount(), 0);
}

TEST(ClockGenRealTime, ManyCreateDestroyCyclesDoNotHang)
{
    SetMasterClockTickSourceFactory(nullptr);
    std::atomic<int> calls{0};
    for (int i = 0; i < 1000; ++i) {
        TQDClockGen clock(Owner("Cycle").get(), 5000 + i % 7, [&] { ++calls; });
        if (i % 100 == 0) {
            // Let this one really run, so destruction races a live tick.
            const int before = calls;
            EXPECT_TRUE(Eventually([&] { return calls > before; }));
        }
    }
    StopQDClockGen();
    EXPECT_EQ(ClockGenCount(), 0);
}

// Real-time clocks have no tick thread: each clock's thread sleeps until its
// own release and applies the steps passed to every clock. A clock that
// joins a running master clock runs, and a slow one beside a fast one runs
// on its own releases, no more often.
TEST(ClockGenRealTime, EachClockRunsOnItsOwnReleasesBesideTheOthers)
{
    SetMasterClockTickSourceFactory(nullptr);
    std::atomic<int> fast{0}, slow{0}, late{0};
    {
        TQDClockGen fastClock(Owner("Fast").get(), 10000, [&] { ++fast; });    // 1 ms
        TQDClockGen slowClock(Owner("Slow").get(), 2000000, [&] { ++slow; });  // 200 ms
        ASSERT_TRUE(Eventually([&] { return fast >= 5; }));
        TQDClockGen lateClock(Owner("Late").get(), 30000, [&] { ++late; });  // 3 ms
        ASSERT_TRUE(Eventually([&] { return late >= 3 && slow >= 2; }));
        EXPECT_LE(slow.load(), slowClock.ReleaseCount());
        EXPECT_LE(late.load(), lateClock.ReleaseCount());
    }
    StopQDClockGen();
    EXPECT_EQ(ClockGenCount(), 0);
}

// While every clock thread is inside its handler nobody takes the 1 ms
// steps; the time spent there is owed, not dropped. Each clock's releases,
// read after a stall, match the time since it was made within a period,
// and its handler is then called for every one of them.
TEST(ClockGenRealTime, ReleasesAreOwedAfterEveryClockStalledInItsHandler)
{
    SetMasterClockTickSourceFactory(nullptr);
    using Clock = std::chrono::steady_clock;
    const struct {
        const char* name;
        std::vector<std::int64_t> periods;  // 100 ns units
        Clock::duration stall;              // of each clock's 5th call, at once
    } rows[] = {
        {"one 10 ms clock sleeps 150 ms", {100000}, 150ms},
        {"a 10 ms and a 23.22 ms clock wait 200 ms on one gate", {100000, 232200}, 200ms},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::size_t n = row.periods.size();
        std::vector<std::atomic<std::int64_t>> calls(n);
        std::atomic<int> stalled{0};
        std::mutex gateMutex;
        std::optional<Clock::time_point> gate;  // when the stall ends, set by the first to stall
        std::vector<Clock::time_point> madeBefore(n), madeAfter(n);
        {
            std::vector<std::unique_ptr<TQDClockGen>> clocks;
            for (std::size_t k = 0; k < n; ++k) {
                madeBefore[k] = Clock::now();
                clocks.push_back(std::make_unique<TQDClockGen>(Owner("Stall").get(), row.periods[k], [&, k] {
                    if (++calls[k] != 5)
                        return;
                    Clock::time_point until;
                    {
                        std::lock_guard lock(gateMutex);
                        if (!gate)
                            gate = Clock::now() + row.stall;
                        until = *gate;
                    }
                    std::this_thread::sleep_until(until);
                    ++stalled;
                }));
                madeAfter[k] = Clock::now();
            }
            ASSERT_TRUE(Eventually([&] { return stalled.load() == static_cast<int>(n); }));
            for (std::size_t k = 0; k < n; ++k) {
                const auto period = std::chrono::nanoseconds(row.periods[k] * 100);
                const auto before = Clock::now();
                const std::int64_t released = clocks[k]->ReleaseCount();
                const auto after = Clock::now();
                // Steps count from the last 1 ms step before the clock was made.
                const std::int64_t low = (before - madeAfter[k]) / period - 1;
                const std::int64_t high = (after - madeBefore[k] + 1ms) / period;
                EXPECT_GE(released, low) << "clock " << k;
                EXPECT_LE(released, high) << "clock " << k;
                EXPECT_TRUE(Eventually([&] { return calls[k].load() >= released; })) << "clock " << k;
            }
        }
        StopQDClockGen();
        EXPECT_EQ(ClockGenCount(), 0);
    }
}

TEST(QDNotifyThread, RunsOncePerNotifyAndEndsOnTerminate)
{
    std::atomic<int> calls{0};
    TQDNotifyThread* seen = nullptr;
    auto thread = std::make_unique<TQDNotifyThread>(Owner("HCAudioOut1").get(), [&](TQDNotifyThread* sender) {
        seen = sender;
        ++calls;
    });
    EXPECT_EQ(thread->Name(), "HCAudioOut1.TQDNotifyThread");
    thread->Notify();
    thread->Notify();
    EXPECT_TRUE(Eventually([&] { return calls == 2; }));
    EXPECT_EQ(seen, thread.get());
    thread->Terminate();
    thread.reset();
    EXPECT_EQ(calls, 2);
}

// ---- main-thread notification, plain backend ----

class MainThreadNotifyTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        StartQDClockGen();
        kv::platform::SetMainThreadDispatcher(&dispatcher);
    }
    void TearDown() override { kv::platform::SetMainThreadDispatcher(nullptr); }
    kv::platform::PlainMainThreadDispatcher dispatcher;
};

TEST_F(MainThreadNotifyTest, OnTheMainThreadItCallsAtOnceUnlessAPostIsAsked)
{
    std::vector<TQDMainThreadNotify*> senders;
    TQDMainThreadNotify notifier([&](TQDMainThreadNotify* s) { senders.push_back(s); });
    notifier.Notify(false);
    EXPECT_EQ(senders.size(), 1u);
    notifier.Notify(true);
    EXPECT_EQ(senders.size(), 1u);
    dispatcher.ProcessPending();
    ASSERT_EQ(senders.size(), 2u);
    EXPECT_EQ(senders[1], &notifier);
}

TEST_F(MainThreadNotifyTest, WorkersPostAndTheMainLoopDeliversInOrder)
{
    std::vector<int> order;
    TQDMainThreadNotify a([&](TQDMainThreadNotify*) { order.push_back(1); });
    TQDMainThreadNotify b([&](TQDMainThreadNotify*) { order.push_back(2); });
    std::thread worker([&] {
        a.Notify(false);
        b.Notify(false);
        a.Notify(false);
    });
    worker.join();
    EXPECT_TRUE(order.empty());
    EXPECT_TRUE(dispatcher.RunUntil([&] { return order.size() == 3; }, 5s));
    EXPECT_EQ(order, (std::vector<int>{1, 2, 1}));
}

TEST_F(MainThreadNotifyTest, ANotifierFreedBeforeDeliveryIsSkipped)
{
    int calls = 0;
    auto doomed = std::make_unique<TQDMainThreadNotify>([&](TQDMainThreadNotify*) { ++calls; });
    const uint64_t oldId = doomed->Id();
    std::thread([&] { doomed->Notify(false); }).join();
    doomed.reset();
    // A new notifier, possibly at the same address, never takes the old id.
    TQDMainThreadNotify fresh([&](TQDMainThreadNotify*) { calls += 10; });
    EXPECT_GT(fresh.Id(), oldId);
    dispatcher.ProcessPending();
    EXPECT_EQ(calls, 0);

    TQDMainThreadNotify silent(nullptr);  // no handler: nothing on either path
    silent.Notify(false);
    silent.Notify(true);
    dispatcher.ProcessPending();
}

// Counted posts: one task delivers them all, in order with other notices,
// and stops when a handler frees its notifier.
TEST_F(MainThreadNotifyTest, ACountedPostDeliversEachNoticeInOneTask)
{
    std::vector<int> order;
    TQDMainThreadNotify a([&](TQDMainThreadNotify*) { order.push_back(1); });
    TQDMainThreadNotify b([&](TQDMainThreadNotify*) { order.push_back(2); });
    a.NotifyPosted(3);
    b.NotifyPosted(1);
    a.NotifyPosted(0);
    a.NotifyPosted(-1);
    EXPECT_TRUE(order.empty());
    EXPECT_EQ(dispatcher.ProcessPending(), 2);
    EXPECT_EQ(order, (std::vector<int>{1, 1, 1, 2}));

    int calls = 0;
    std::unique_ptr<TQDMainThreadNotify> doomed;
    doomed = std::make_unique<TQDMainThreadNotify>([&](TQDMainThreadNotify*) {
        if (++calls == 2)
            doomed.reset();
    });
    doomed->NotifyPosted(5);
    dispatcher.ProcessPending();
    EXPECT_EQ(calls, 2);
}

}  // namespace
