// The program's chain (ProgramChain.h) while one of its sound devices fails.
// The capture device fails for good (its reads fail, as an unplugged one's
// do) or refuses the buffers it is given, from the start or about a second
// into a file: the mix goes on without it. The monitoring's device fails
// (its writes fail, the layer refuses a buffer, it hangs, or it goes with
// the capture's, as a headset unplugged): it paces nothing from then on.
// Either way a 3 s file plays whole to its end, and again after Stop and
// Start, and the failure is reported once (again when the monitoring is
// turned on again and its device still fails).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "tests/audio/ChainTestSupport.h"
#include "tests/audio/ProgramChain.h"
#include "tests/audio/StreamCheck.h"

using namespace chaintest;
using kv::platform::WaveCall;
using kv::platform::WaveDirection;

namespace {

// Capture buffers (1,024 frames at 44,100 Hz) in about a second.
constexpr int kBuffersPerSecond = 43;
constexpr int kSeconds = 3;

// What one play of the file brought: the counted frames the player read, in
// order; out of the mixer, the counted frames (at the mixer's rate) or, at
// another rate, the frames that were not silent and the span they cover.
struct Play {
    bool Ended = false;
    std::vector<std::int32_t> Read, Out;
    int Foreign = 0;
    std::size_t Sounding = 0, Span = 0;
};

class FailureThroughChain : public ChainTest {
protected:
    // Until, keeping the messages of what the main thread's work raises
    // (the program reports them).
    template <class Predicate>
    bool UntilReporting(Predicate APredicate, std::chrono::milliseconds ALimit)
    {
        const auto deadline = std::chrono::steady_clock::now() + ALimit;
        for (;;) {
            try {
                return Until(APredicate, std::chrono::duration_cast<std::chrono::milliseconds>(
                                             deadline - std::chrono::steady_clock::now()));
            } catch (const std::exception& e) {
                Reports.push_back(e.what());
            }
        }
    }
    // Runs what the main thread has been given, keeping what it raises.
    void Drain()
    {
        for (;;) {
            try {
                dispatcher_.ProcessPending();
                return;
            } catch (const std::exception& e) {
                Reports.push_back(e.what());
            }
        }
    }

    // Start, then the file's end (the player's OnStop) and its last frames
    // out of the mixer (followed by silent mixes).
    Play PlayOnce(ProgramChain& AChain, std::uint32_t ARate)
    {
        const std::size_t firstOut = AChain.Out.BufferCount(), firstRead = AChain.Read.BufferCount();
        const int stops = AChain.Stops();
        AChain.Player->Start();
        Play play;
        play.Ended = UntilReporting([&] { return AChain.Stops() > stops; }, std::chrono::seconds(30));
        std::size_t lastOut = firstOut;
        UntilReporting(
            [&] {
                lastOut = AChain.Out.BufferCount();
                std::size_t silent = 0;
                bool sounded = false;
                for (std::size_t b = firstOut; b < lastOut; ++b) {
                    const bool quiet = IsSilent(*AChain.Out.Audio(b));
                    silent = quiet ? silent + 1 : 0;
                    sounded = sounded || !quiet;
                }
                return sounded && silent >= 8;
            },
            std::chrono::seconds(play.Ended ? 10 : 0));
        int unread = 0;
        AddCountedFrames(AChain.Read, firstRead, AChain.Read.BufferCount(), play.Read, unread);
        play.Foreign += unread;
        if (ARate == ProgramChain::kRate) {
            AddCountedFrames(AChain.Out, firstOut, lastOut, play.Out, play.Foreign);
            return play;
        }
        std::size_t frame = 0, first = SIZE_MAX, last = 0;
        for (std::size_t b = firstOut; b < lastOut; ++b) {
            auto buffer = AChain.Out.Audio(b);
            for (std::uint32_t k = 0; k < buffer->GetSize(); ++k, ++frame)
                if (buffer->GetSample(k, 0) != 0 || buffer->GetSample(k, 1) != 0) {
                    ++play.Sounding;
                    first = std::min(first, frame);
                    last = frame;
                }
        }
        play.Span = play.Sounding > 0 ? last - first + 1 : 0;
        return play;
    }

    // The counted frames 0 to AFrames - 1 read, and out of the mixer: at
    // another rate than the mixer's, the file's frames at the rate the mixer
    // takes them, in one run, but for a few that the filter blurs at its
    // edges.
    static void ExpectWhole(const Play& APlay, std::int32_t AFrames, std::uint32_t ARate)
    {
        const std::vector<std::int32_t> whole = CountedFramesUpTo(AFrames);
        EXPECT_TRUE(APlay.Ended) << "the file did not end";
        EXPECT_EQ(APlay.Foreign, 0);
        EXPECT_EQ(APlay.Read.size(), whole.size()) << "frames the player read";
        EXPECT_TRUE(APlay.Read == whole) << "the player read the file out of order";
        if (ARate == ProgramChain::kRate) {
            EXPECT_EQ(APlay.Out.size(), whole.size()) << "frames out of the mixer";
            EXPECT_TRUE(APlay.Out == whole) << "the mixer's frames are not the file's, once each, in order";
        } else {
            const double resampled =
                static_cast<double>(AFrames) * streamcheck::kBlock / streamcheck::NeededFrames(ARate);
            const double edges = streamcheck::kBlock / streamcheck::NeededFrames(ARate) + 2;
            EXPECT_EQ(APlay.Sounding, APlay.Span) << "silence inside the file";
            EXPECT_NEAR(static_cast<double>(APlay.Sounding), resampled, edges) << "frames out of the mixer";
        }
    }

    std::vector<std::string> Reports;
};

struct FailureCase {
    const char* Name;
    WaveCall Call;       // Read: the device fails; Add: it refuses buffers
    int Code;            // what the call answers
    bool FromTheStart;   // else from about a second into the file
    std::uint32_t Rate;  // the file's
};

void PrintTo(const FailureCase& ACase, std::ostream* AOut) { *AOut << ACase.Name; }

class CaptureFailureThroughMixer : public FailureThroughChain, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(CaptureFailureThroughMixer, TheFilePlaysWholeToItsEndAndAgainAndTheFailureIsReportedOnce)
{
    const FailureCase c = GetParam();
    const std::int32_t frames = kSeconds * static_cast<std::int32_t>(c.Rate);
    const std::string path = Write(Pcm16Wave(CountingChannels(frames), c.Rate));
    const auto fail = [&](ProgramDevices& ADevices, int AAfter) {
        ADevices.Backend->InjectFailure(c.Call, c.Code, 1000000, WaveDirection::Capture, AAfter);
    };
    std::vector<Play> plays;
    bool captureStopped = false;
    {
        ProgramChain chain(path, {}, [&](ProgramDevices& ADevices) {
            if (c.FromTheStart)
                fail(ADevices, 0);
        });
        if (!c.FromTheStart)
            fail(chain.Devices, kBuffersPerSecond);
        plays.push_back(PlayOnce(chain, c.Rate));
        chain.Player->Stop();
        plays.push_back(PlayOnce(chain, c.Rate));
        captureStopped = !chain.In->GetEnabled();
    }
    Drain();

    EXPECT_EQ(Reports, std::vector<std::string>{QDDeviceErrorMessage(kHCCaptureDeviceFailed, c.Code)});
    EXPECT_TRUE(captureStopped);
    for (std::size_t p = 0; p < plays.size(); ++p) {
        SCOPED_TRACE(p == 0 ? "the first play" : "the play after Stop and Start");
        ExpectWhole(plays[p], frames, c.Rate);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Failures, CaptureFailureThroughMixer,
    ::testing::Values(
        FailureCase{"BuffersRefusedFromOneSecondOn", WaveCall::Add, kv::platform::kWaveError, false, 44100},
        FailureCase{"BuffersRefusedFromTheStart", WaveCall::Add, kv::platform::kWaveError, true, 44100},
        FailureCase{"ReadsFailFromOneSecondOn", WaveCall::Read, -19, false, 44100},
        FailureCase{"ReadsFailFromTheStart", WaveCall::Read, -19, true, 44100},
        FailureCase{"ReadsFailFromOneSecondOnAt8000", WaveCall::Read, -19, false, 8000},
        FailureCase{"BuffersRefusedFromTheStartAt8000", WaveCall::Add, kv::platform::kWaveError, true, 8000}),
    [](const auto& AInfo) { return std::string(AInfo.param.Name); });

// How the monitoring's device fails.
enum class PlaybackFault {
    WritesFail,     // the stream's writes fail, as ALSA's do for an unplugged device
    BufferRefused,  // the layer refuses a buffer written to it
    Hangs,          // it takes no more audio and reports nothing
    WithTheCapture  // its writes and the capture's reads fail at once (a headset unplugged)
};

struct MonitoringFailureCase {
    const char* Name;
    PlaybackFault Fault;
    bool CaptureFailed;  // from the start: then nothing but the monitoring paces the mix
    bool Noise;          // the noise chosen instead of the file
    PlaybackKind Kind;
};

void PrintTo(const MonitoringFailureCase& ACase, std::ostream* AOut) { *AOut << ACase.Name; }

class MonitoringFailureThroughChain : public FailureThroughChain,
                                      public ::testing::WithParamInterface<MonitoringFailureCase> {};

// The monitoring's device fails a second into the file (or into the
// noise): the failure is reported once, the mix goes on at its own pace
// (the file plays whole to its end, the noise goes on), and turning the
// monitoring off and on again tries the device again, which reports the
// failure again and freezes nothing.
TEST_P(MonitoringFailureThroughChain, AFailedDeviceIsReportedOncePacesNothingAndIsTriedAgain)
{
    const MonitoringFailureCase c = GetParam();
    constexpr std::uint32_t kRate = ProgramChain::kRate;
    const std::int32_t frames = kSeconds * static_cast<std::int32_t>(kRate);
    const std::string path = Write(Pcm16Wave(CountingChannels(frames), kRate));
    const int code = c.Fault == PlaybackFault::WritesFail || c.Fault == PlaybackFault::WithTheCapture
                         ? -19
                         : kv::platform::kWaveError;
    const std::string failed = QDDeviceErrorMessage(kHCPlaybackDeviceFailed, code);
    const auto reported = [&] { return std::count(Reports.begin(), Reports.end(), failed); };
    // Counts mixed buffers down to the failure, on the delivering thread.
    std::atomic<int> countdown{0};
    std::shared_ptr<kv::platform::VirtualWaveBackend> backend;
    const auto fail = [&] {
        switch (c.Fault) {
            case PlaybackFault::WritesFail:
                backend->InjectFailure(WaveCall::Play, code, 1000000, WaveDirection::Playback);
                break;
            case PlaybackFault::BufferRefused:
                backend->InjectFailure(WaveCall::Write, code, 1000000, WaveDirection::Playback);
                break;
            case PlaybackFault::Hangs: backend->Stall(WaveDirection::Playback, 0, true); break;
            case PlaybackFault::WithTheCapture:
                backend->InjectFailure(WaveCall::Read, code, 1000000, WaveDirection::Capture);
                backend->InjectFailure(WaveCall::Play, code, 1000000, WaveDirection::Playback);
                break;
        }
    };
    const auto onMix = [&](IKNNotifyOperation* AOperation) {
        if (AOperation->Instance()->Is<TKNSuppliedBufferOperation>() && countdown.load() > 0 &&
            countdown.fetch_sub(1) == 1)
            fail();
    };
    const auto failCapture = [&](ProgramDevices& ADevices) {
        if (c.CaptureFailed)
            ADevices.Backend->InjectFailure(WaveCall::Read, -19, 1000000, WaveDirection::Capture);
    };
    std::vector<Play> plays;
    std::size_t noiseAfter = 0;
    {
        ProgramChain chain(path, onMix, failCapture, false, c.Kind);
        backend = chain.Devices.Backend;
        ASSERT_TRUE(UntilReporting([&] { return backend->PlayedCount() > 0; }, std::chrono::seconds(20)))
            << "the monitoring did not play";
        countdown = kBuffersPerSecond;
        if (c.Noise) {
            for (int i = 0; i < 3; ++i)
                chain.Mixer->GetChannels()->Items(i)->SetCoefficient(i == 2 ? 1.0 : 0.0);
            // Two seconds of noise after the report, mixed on its own clock.
            ASSERT_TRUE(UntilReporting([&] { return reported() == 1; }, std::chrono::seconds(30)))
                << "the failure was not reported";
            const std::size_t from = chain.Out.BufferCount();
            UntilReporting([&] { return chain.Out.BufferCount() >= from + 2 * kBuffersPerSecond; },
                           std::chrono::seconds(30));
            noiseAfter = chain.Out.BufferCount() - from;
        } else {
            plays.push_back(PlayOnce(chain, kRate));
        }
        UntilReporting([&] { return reported() >= 1; }, std::chrono::seconds(10));
        EXPECT_EQ(reported(), 1);
        // Turned off and on again: the device is tried again.
        chain.Monitor->SetEnabled(false);
        chain.Monitor->SetEnabled(true);
        chain.Player->Stop();
        chain.Mixer->GetChannels()->Items(1)->SetCoefficient(1.0);
        chain.Mixer->GetChannels()->Items(2)->SetCoefficient(0.0);
        plays.push_back(PlayOnce(chain, kRate));
        UntilReporting([&] { return reported() >= 2; }, std::chrono::seconds(10));
        EXPECT_TRUE(chain.Monitor->GetEnabled());
    }
    Drain();

    EXPECT_EQ(reported(), 2) << "once for each opening of the failing device";
    EXPECT_LE(Reports.size() - static_cast<std::size_t>(reported()), 1u) << "only the capture's failure besides";
    if (c.Noise) {
        EXPECT_GE(noiseAfter, 2u * kBuffersPerSecond) << "the noise stood still";
    }
    for (std::size_t p = 0; p < plays.size(); ++p) {
        SCOPED_TRACE(p + 1 < plays.size() ? "the play through the failure" : "the play after it was tried again");
        ExpectWhole(plays[p], frames, kRate);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Failures, MonitoringFailureThroughChain,
    ::testing::Values(MonitoringFailureCase{"WritesFail", PlaybackFault::WritesFail, true, false, {}},
                      MonitoringFailureCase{"WritesFailBesideTheCapture", PlaybackFault::WritesFail, false, false, {}},
                      MonitoringFailureCase{"WritesFailUnderTheNoise", PlaybackFault::WritesFail, true, true, {}},
                      MonitoringFailureCase{"BufferRefused", PlaybackFault::BufferRefused, true, false, {}},
                      MonitoringFailureCase{"Hangs", PlaybackFault::Hangs, true, false, {}},
                      MonitoringFailureCase{"WithTheCapture", PlaybackFault::WithTheCapture, false, false, {}},
                      MonitoringFailureCase{"CardWritesFail", PlaybackFault::WritesFail, true, false, kSoundCard},
                      MonitoringFailureCase{"CardHangs", PlaybackFault::Hangs, true, false, kSoundCardWithoutPause}),
    [](const auto& AInfo) { return std::string(AInfo.param.Name); });

}  // namespace
