// The program's start and end: the wave backend chosen by probing, the
// report of an exception while the window is created, and the ends by
// closing and by SIGTERM (a second one ending it at once).
#include <gtest/gtest.h>

#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app/AudioSelection.h"
#include "app/ControlClasses.h"
#include "app/Program.h"
#include "app/frmMain.h"
#include "platform/wave/virtual/VirtualWaveBackend.h"

using kv::platform::VirtualWaveBackend;
using kv::platform::WaveDirection;

namespace {

std::shared_ptr<VirtualWaveBackend> SystemWithDevices()
{
    VirtualWaveBackend::Options o;
    o.capture = {{"Card in", {}}};
    o.playback = {"Card out"};
    return std::make_shared<VirtualWaveBackend>(std::move(o));
}

std::string FirstName(kv::platform::WaveBackend& backend, WaveDirection d)
{
    std::string name;
    backend.DeviceName(d, 0, name);
    return name;
}

TEST(AudioSelection, ADirectionWithoutADefaultDeviceGetsTheSilentDevice)
{
    struct Case {
        int captureOpen, playbackOpen;
        const char *capture, *playback;
        std::size_t notices;
    };
    const Case cases[] = {
        {0, 0, "Card in", "Card out", 0}, {-2, 0, "Silent", "Card out", 1},   {0, -2, "Card in", "Silent", 1},
        {-2, -2, "Silent", "Silent", 2},  {-16, 0, "Card in", "Card out", 0},  // busy: the opening reports it later
    };
    for (const Case& c : cases) {
        auto system = SystemWithDevices();
        if (c.captureOpen)
            system->InjectFailure(kv::platform::WaveCall::Open, c.captureOpen, 1, WaveDirection::Capture);
        if (c.playbackOpen)
            system->InjectFailure(kv::platform::WaveCall::Open, c.playbackOpen, 1, WaveDirection::Playback);
        std::vector<std::string> notices;
        auto chosen = ChooseWaveBackend("", system, [&](const std::string& l) { notices.push_back(l); });
        EXPECT_EQ(FirstName(*chosen, WaveDirection::Capture), c.capture);
        EXPECT_EQ(FirstName(*chosen, WaveDirection::Playback), c.playback);
        EXPECT_EQ(notices.size(), c.notices);
        EXPECT_EQ(system->OpenStreams(), 0u) << "the probe closes what it opened";
    }
}

TEST(AudioSelection, TheSettingForcesTheVirtualDevice)
{
    auto system = SystemWithDevices();
    auto sine = ChooseWaveBackend("sine1k", system, [](const std::string&) {});
    EXPECT_EQ(FirstName(*sine, WaveDirection::Capture), "Sine 1 kHz");
    EXPECT_TRUE(system->Events().empty()) << "the system's devices are not touched";
    EXPECT_EQ(FirstName(*ChooseWaveBackend("silent", system, {}), WaveDirection::Capture), "Silent");
    EXPECT_THROW(ChooseWaveBackend("loud", system, {}), std::invalid_argument);
}

// The threads of the process, less Qt's pool of image workers (which
// outlive their work by design: the pool is emptied first).
int ThreadCount()
{
    QThreadPool::globalInstance()->waitForDone();
    int n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/task"))
        ++n;
    return n;
}

// A joined thread leaves the process's list a moment after the join: waits
// (bounded) until the count is down to `count` (or below: one of before may end too).
bool ThreadCountReturnsTo(int count)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (ThreadCount() > count && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    return ThreadCount() <= count;
}

class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ::setenv("KESTROVIA_AUDIO", "silent", 1);
        SetExceptionReporter([this](const std::string& text) { reports.push_back(text); });
    }
    void TearDown() override
    {
        SetExceptionReporter(nullptr);
        ::unsetenv("KESTROVIA_AUDIO");
    }
    int Run(const std::function<TForm*()>& create)
    {
        char name[] = "kestrovia";
        char* argv[] = {name, nullptr};
        return RunProgram(1, argv, create);
    }
    std::vector<std::string> reports;
};

TEST_F(ProgramTest, AnExceptionWhileTheWindowIsCreatedIsReportedAndEndsWithStatusOne)
{
    EXPECT_EQ(Run([]() -> TForm* { throw std::runtime_error("Can't open audio device. - 2 - 0"); }), 1);
    EXPECT_EQ(reports, std::vector<std::string>{"Can't open audio device. - 2 - 0"});
}

TEST_F(ProgramTest, ACaptureDeviceThatCannotBeOpenedEndsTheProgramBeforeTheWindowShows)
{
    const int threadsBefore = ThreadCount();
    const int status = Run([] {
        // A card that is there but busy: not a case for the virtual device.
        auto system = SystemWithDevices();
        system->InjectFailure(kv::platform::WaveCall::Open, -16, 1, WaveDirection::Capture);
        kv::platform::InstallWaveBackend(system);
        return TfmMain::Create(nullptr);
    });
    EXPECT_EQ(status, 1);
    ASSERT_EQ(reports.size(), 1u);
    // The reader names the component that failed to start; the device's text ends it.
    const std::string text = "HCAudioIn1 failed: Can't open audio device. - 4294967280 - FFFFFFF0";
    EXPECT_EQ(reports[0].substr(reports[0].size() - std::min(reports[0].size(), text.size())), text) << reports[0];
    EXPECT_TRUE(ThreadCountReturnsTo(threadsBefore)) << "no thread left";
}

TEST_F(ProgramTest, ClosingTheWindowOrSigtermEndsWithStatusZero)
{
    for (bool bySignal : {false, true}) {
        const int threadsBefore = ThreadCount();
        TForm* created = nullptr;
        const int status = Run([&] {
            created = TfmMain::Create(nullptr);
            QTimer::singleShot(50, [&, bySignal] {
                if (bySignal)
                    std::raise(SIGTERM);
                else
                    created->Close();
            });
            return created;
        });
        EXPECT_EQ(status, 0);
        EXPECT_TRUE(reports.empty());
        EXPECT_TRUE(ThreadCountReturnsTo(threadsBefore)) << "no thread left";
    }
}

TEST_F(ProgramTest, ASecondSigtermEndsTheProgramWhenTheMainThreadDoesNotAnswer)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            Run([] {
                TForm* form = TfmMain::Create(nullptr);
                QTimer::singleShot(0, [] {
                    // The main thread is busy here, so the first signal's
                    // close cannot run before the second signal comes.
                    std::raise(SIGTERM);
                    std::raise(SIGTERM);
                });
                return form;
            });
        },
        testing::KilledBySignal(SIGTERM), "");
}

}  // namespace
