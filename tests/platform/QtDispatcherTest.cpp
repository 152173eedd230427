#include <gtest/gtest.h>

#include <QCoreApplication>

#include <chrono>
#include <thread>
#include <vector>

#include "platform/qt/QtMainThreadDispatcher.h"

namespace {

using namespace std::chrono_literals;

// Pumps the application's queue until done() or a few seconds pass.
template <class Done>
bool PumpUntil(Done done) {
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (!done() && std::chrono::steady_clock::now() < deadline)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

TEST(QtMainThreadDispatcher, DeliversPostsInOrderOnTheGuiThread) {
    int argc = 1;
    char name[] = "qt_dispatcher_test";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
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
    for (int i = 0; i < 50; ++i) EXPECT_EQ(order[static_cast<std::size_t>(i)], i);
    EXPECT_TRUE(allOnMain);

    int fired = 0;
    const auto id = dispatcher.StartTimer(1ms, [&] { ++fired; });
    EXPECT_TRUE(PumpUntil([&] { return fired >= 2; }));
    dispatcher.StopTimer(id);
}

}  // namespace
