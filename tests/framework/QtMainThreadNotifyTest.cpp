#include <gtest/gtest.h>

#include <QCoreApplication>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "framework/QDClockGen.h"
#include "platform/qt/QtMainThreadDispatcher.h"

namespace {

using namespace std::chrono_literals;

TEST(QtMainThreadNotify, OrderAndFreedNotifiersThroughTheQtLoop) {
    int argc = 1;
    char name[] = "qt_notify_test";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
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
    doomed.reset();  // freed before the loop delivers its notice
    a.Notify(false);  // on the main thread: at once
    EXPECT_EQ(order, (std::vector<int>{1}));

    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (order.size() < 4 && std::chrono::steady_clock::now() < deadline)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QCoreApplication::processEvents();
    EXPECT_EQ(order, (std::vector<int>{1, 1, 2, 1}));
    kv::platform::SetMainThreadDispatcher(nullptr);
}

}  // namespace
