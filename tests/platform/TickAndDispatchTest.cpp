#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <utility>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/MainThreadDispatcher.h"
#include "platform/TickSource.h"
#include "tests/framework/WaitSupport.h"

namespace {

using namespace kv::platform;
using namespace std::chrono_literals;

TEST(ManualTickSource, TicksOnlyWhenToldAndOnlyWhileStarted)
{
    ManualTickDriver driver;
    auto source = driver.Factory()();
    int ticks = 0;
    driver.Tick(3);
    source->Start([&] {
        ++ticks;
        return 1;
    });
    driver.Tick(5);
    EXPECT_EQ(ticks, 5);
    EXPECT_EQ(driver.ActiveCount(), 1);
    source->Stop();
    driver.Tick(2);
    EXPECT_EQ(ticks, 5);
    EXPECT_EQ(driver.ActiveCount(), 0);
    EXPECT_EQ(driver.StartCount(), 1);
}

TEST(ManualTickSource, SkipsTheTicksItsCallbackDoesNotNeedAndHandsOutEachTickOnce)
{
    ManualTickDriver driver;
    auto source = driver.Factory()();
    std::vector<std::pair<int, std::int64_t>> calls;  // (tick, ticks taken)
    int tick = 0;
    source->Start([&] {
        calls.emplace_back(tick, source->TakeElapsed());
        return 10;
    });
    for (; tick < 14; ++tick)
        driver.Tick(1);
    // Ticks 1 and 11: each call takes what passed since the last.
    EXPECT_EQ(calls, (std::vector<std::pair<int, std::int64_t>>{{0, 1}, {10, 10}}));
    // Ticks 12 to 14, taken outside the callback, are not handed out again.
    EXPECT_EQ(source->TakeElapsed(), 3);
    EXPECT_EQ(source->TakeElapsed(), 0);
    source->Reschedule();  // the next call comes at tick 15, not 21
    driver.Tick(1);
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls.back(), (std::pair<int, std::int64_t>{14, 1}));
    EXPECT_EQ(driver.CallCount(), 3);
}

TEST(RealTimeTickSource, SleepsThroughTheTicksNotNeededAndWakesOnReschedule)
{
    // Declared before the source: its thread uses them until it is stopped.
    std::mutex mutex;
    std::vector<std::int64_t> taken;
    std::atomic<std::int64_t> answer{5};
    std::int64_t lastAnswer = 0;
    auto source = CreateRealTimeTickSource(1ms);
    source->Start([&] {
        std::lock_guard lock(mutex);
        taken.push_back(source->TakeElapsed());
        return lastAnswer = answer.load();
    });
    const auto calls = [&] {
        std::lock_guard lock(mutex);
        return taken.size();
    };
    ASSERT_TRUE(Eventually([&] { return calls() >= 6; }));
    answer = 1000000;  // about a quarter of an hour
    ASSERT_TRUE(Eventually([&] {
        std::lock_guard lock(mutex);
        return lastAnswer == 1000000;
    }));
    const auto asleep = calls();
    source->Reschedule();
    ASSERT_TRUE(Eventually([&] { return calls() > asleep; }));
    source->Stop();
    EXPECT_EQ(source->TakeElapsed(), 0);
    std::lock_guard lock(mutex);
    // Deadlines are absolute: a call never comes before its tick, so after the
    // first each one takes at least the 5 ticks it asked to skip.
    EXPECT_GE(taken[0], 1);
    for (std::size_t i = 1; i < 6; ++i)
        EXPECT_GE(taken[i], 5) << i;
}

TEST(RealTimeTickSource, TicksUntilStoppedAndNotAfter)
{
    std::atomic<int> ticks{0}, witnessTicks{0};  // outlive the sources counting into them
    auto source = CreateRealTimeTickSource(1ms);
    source->Start([&] {
        ++ticks;
        return 1;
    });
    ASSERT_TRUE(Eventually([&] { return ticks >= 5; }));
    source->Stop();
    const int atStop = ticks;
    // A second source's ticks prove that time has passed on a live ticker.
    auto witness = CreateRealTimeTickSource(1ms);
    witness->Start([&] {
        ++witnessTicks;
        return 1;
    });
    ASSERT_TRUE(Eventually([&] { return witnessTicks >= 5; }));
    witness->Stop();
    EXPECT_EQ(ticks, atStop);
}

TEST(RealTimeTickSource, PassiveCountsTicksOnTheGridWithNoCallback)
{
    ManualTickDriver driver;
    EXPECT_FALSE(driver.Factory()()->StartPassive());
    EXPECT_EQ(driver.StartCount(), 0);

    auto source = CreateRealTimeTickSource(1ms);
    ASSERT_TRUE(source->StartPassive());
    // Planned far ahead: a late wake-up here is no stall, so no tick is dropped.
    source->Plan(100000);
    const auto third = source->TimeOfTick(3);
    EXPECT_EQ(third - source->TimeOfTick(1), 2ms);
    EXPECT_EQ(source->TimeOfTick(0), source->TimeOfTick(1));
    ASSERT_TRUE(Eventually([&] { return std::chrono::steady_clock::now() >= third; }));
    const std::int64_t taken = source->TakeElapsed();
    EXPECT_GE(taken, 3);
    // Counted from the last tick taken.
    EXPECT_EQ(source->TimeOfTick(1), third + (taken - 2) * 1ms);
    source->Stop();
    EXPECT_EQ(source->TakeElapsed(), 0);
}

TEST(PlainMainThreadDispatcher, RunsPostsFromAnyThreadInOrderOnTheMainThread)
{
    PlainMainThreadDispatcher dispatcher;
    std::vector<int> order;
    std::atomic<bool> allOnMain{true};
    std::thread worker([&] {
        EXPECT_FALSE(dispatcher.IsMainThread());
        for (int i = 0; i < 100; ++i)
            dispatcher.Post([&, i] {
                if (!dispatcher.IsMainThread())
                    allOnMain = false;
                order.push_back(i);
            });
    });
    worker.join();
    EXPECT_TRUE(order.empty());  // nothing runs until the main thread pumps
    EXPECT_TRUE(dispatcher.RunUntil([&] { return order.size() == 100; }, 5s));
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(order[static_cast<std::size_t>(i)], i);
    EXPECT_TRUE(allOnMain);
}

TEST(PlainMainThreadDispatcher, ProcessPendingRunsOnlyWhatWasQueuedBefore)
{
    PlainMainThreadDispatcher dispatcher;
    int ran = 0;
    dispatcher.Post([&] {
        ++ran;
        dispatcher.Post([&] { ++ran; });
    });
    EXPECT_EQ(dispatcher.ProcessPending(), 1);
    EXPECT_EQ(ran, 1);
    EXPECT_EQ(dispatcher.ProcessPending(), 1);
    EXPECT_EQ(ran, 2);
}

TEST(PlainMainThreadDispatcher, AThrowingTaskKeepsTheRestQueuedInOrder)
{
    PlainMainThreadDispatcher dispatcher;
    std::vector<int> order;
    dispatcher.Post([] { throw std::runtime_error("task"); });
    dispatcher.Post([&] { order.push_back(1); });
    EXPECT_THROW(dispatcher.ProcessPending(), std::runtime_error);
    dispatcher.Post([&] { order.push_back(2); });
    dispatcher.ProcessPending();
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

TEST(PlainMainThreadDispatcher, TimersRunWhenDueUntilStopped)
{
    PlainMainThreadDispatcher dispatcher;
    int fired = 0;
    const auto id = dispatcher.StartTimer(1ms, [&] { ++fired; });
    EXPECT_TRUE(dispatcher.RunUntil([&] { return fired >= 3; }, 5s));
    dispatcher.StopTimer(id);
    const int atStop = fired;
    dispatcher.RunUntil([] { return false; }, 5ms);
    EXPECT_EQ(fired, atStop);
}

}  // namespace
