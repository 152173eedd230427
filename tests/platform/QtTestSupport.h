#pragma once
// Shared by the Qt backend tests: an application object for one test and a
// bounded pump of its event queue.
#include <QCoreApplication>

#include <chrono>
#include <string>

// A QCoreApplication that lives as long as this object (one per test).
class QtTestApplication {
public:
    explicit QtTestApplication(const char* name) : name_(name), argv_{name_.data(), nullptr}, app_(argc_, argv_) {}

private:
    std::string name_;
    int argc_ = 1;  // QCoreApplication keeps references to argc and argv
    char* argv_[2];
    QCoreApplication app_;
};

// Pumps the application's queue until done() or a few seconds pass.
template <class Done>
bool PumpUntil(Done done)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!done() && std::chrono::steady_clock::now() < deadline)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}
