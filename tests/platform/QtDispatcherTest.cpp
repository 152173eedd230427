#include <gtest/gtest.h>

#include <QCoreApplication>

#include <chrono>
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

}  // namespace
