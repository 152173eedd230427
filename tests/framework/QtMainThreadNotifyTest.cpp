/*
 * Checks notifiers that are fired from a worker thread and run later through the Qt event loop.
 * Each Notify arrives in call order, a notifier freed before delivery is never called, and Notify
 * on the main thread runs at once.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "framework/clocks/QDClockGen.h"
#include "platform/qt/QtMainThreadDispatcher.h"
#include "tests/platform/QtTestSupport.h"

namespace {

using namespace std::chrono_literals;

TEST(QtMainThreadNotify, OrderAndFreedNotifiersThroughTheQtLoop)
{
    QtTestApplication app("qt_notify_test");
    kv::platform::QtMainThreadDispatcher dispatcher;
    kv::platform::SetMainThreadDispatcher(&dispatcher);
    StartQDClockGen();

    std::vector<int> order;
    TQDMainThreadNotify a([&](TQDMainThreadNotify*) { order.push_back(1); });
    TQDMainThreadNotify b([&](TQDMainThreadNotify*) { order.push_back(2); });
    auto doomed = std::make_unique<TQDMainThreadNotify>([&](TQDMainThreadNotify*) { order.push_back(99); });
    std::thread worker([&] {
        a.Notify(false);
        doomed->Notify(false);
        b.Notify(false);
        a.Notify(false);
    });
    worker.join();
    doomed.reset();   // freed before the loop delivers its notice
    a.Notify(false);  // on the main thread: at once
    EXPECT_EQ(order, (std::vector<int>{1}));

    EXPECT_TRUE(PumpUntil([&] { return order.size() >= 4; }));
    QCoreApplication::processEvents();  // nothing further may arrive
    // The main thread's call gave the first 1, then the worker's a, b, a arrive in order; 99 never
    // does.
    EXPECT_EQ(order, (std::vector<int>{1, 1, 2, 1}));
    // The dispatcher lives on this test's stack, so it is unset before it goes out of scope.
    kv::platform::SetMainThreadDispatcher(nullptr);
}

}  // namespace
