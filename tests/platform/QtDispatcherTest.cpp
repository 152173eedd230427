/*
 * Runs work on the Qt main thread. Post queues a task from any thread, StartTimer repeats a
 * callback until StopTimer, and an optional handler receives what tasks or timer callbacks throw.
 * Each test first builds its own application object and then pumps its queue, which is what runs
 * the tasks.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/qt/QtMainThreadDispatcher.h"
#include "tests/platform/QtTestSupport.h"

namespace {

using namespace std::chrono_literals;

TEST(QtMainThreadDispatcher, DeliversPostsInOrderOnTheGuiThread)
{
    QtTestApplication app("qt_dispatcher_test");
    kv::platform::QtMainThreadDispatcher dispatcher;
    EXPECT_TRUE(dispatcher.IsMainThread());

    std::vector<int> order;
    bool allOnMain = true;
    // The worker is joined before pumping, so all 50 tasks are already queued when the pump
    // starts, and their recorded order shows first-in, first-out delivery.
    std::thread worker([&] {
        EXPECT_FALSE(dispatcher.IsMainThread());
        for (int i = 0; i < 50; ++i)
            dispatcher.Post([&, i] {
                allOnMain = allOnMain && dispatcher.IsMainThread();
                order.push_back(i);
            });
    });
    worker.join();
    ASSERT_TRUE(PumpUntil([&] { return order.size() == 50; }));
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(order[static_cast<std::size_t>(i)], i);
    EXPECT_TRUE(allOnMain);

    int fired = 0;
    const auto id = dispatcher.StartTimer(1ms, [&] { ++fired; });
    EXPECT_TRUE(PumpUntil([&] { return fired >= 2; }));
    dispatcher.StopTimer(id);
}

TEST(QtMainThreadDispatcher, WhatATaskRaisesGoesToTheHandlerAndTheLoopGoesOn)
{
    QtTestApplication app("qt_dispatcher_test");
    std::vector<std::string> reported;
    kv::platform::QtMainThreadDispatcher dispatcher([&](std::exception_ptr e) {
        try {
            std::rethrow_exception(e);
        } catch (const std::exception& ex) {
            reported.push_back(ex.what());
        }
    });

    bool after = false;
    // The throwing task is reported, and the task queued after it still runs.
    dispatcher.Post([] { throw std::runtime_error("posted"); });
    dispatcher.Post([&] { after = true; });
    ASSERT_TRUE(PumpUntil([&] { return after; }));
    EXPECT_EQ(reported, std::vector<std::string>{"posted"});

    int fired = 0;
    // Only the first tick throws, so reaching two ticks shows the timer keeps running after an
    // exception is reported.
    const auto id = dispatcher.StartTimer(1ms, [&] {
        if (++fired == 1)
            throw std::runtime_error("timer");
    });
    EXPECT_TRUE(PumpUntil([&] { return fired >= 2; })) << "the timer goes on";
    dispatcher.StopTimer(id);
    EXPECT_EQ(reported, (std::vector<std::string>{"posted", "timer"}));
}

}  // namespace
