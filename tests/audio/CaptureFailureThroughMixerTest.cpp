// The program's chain (ProgramChain.h) while its capture device fails: it
// fails for good (its reads fail, as an unplugged one's do) or it refuses
// the buffers it is given, from the start or about a second into a file.
// The mix goes on without the capture: a 3 s file plays whole to its end,
// and again after Stop and Start; the failure is reported once.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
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

struct FailureCase {
    const char* Name;
    WaveCall Call;       // Read: the device fails; Add: it refuses buffers
    int Code;            // what the call answers
    bool FromTheStart;   // else from about a second into the file
    std::uint32_t Rate;  // the file's
};

// What one play of the file brought: the counted frames the player read, in
// order; out of the mixer, the counted frames (at the mixer's rate) or, at
// another rate, the frames that were not silent and the span they cover.
struct Play {
    bool Ended = false;
    std::vector<std::int32_t> Read, Out;
    int Foreign = 0;
    std::size_t Sounding = 0, Span = 0;
};

class CaptureFailureThroughMixer : public ChainTest, public ::testing::WithParamInterface<FailureCase> {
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
    Play PlayOnce(ProgramChain& AChain)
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
        if (GetParam().Rate == ProgramChain::kRate) {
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

    std::vector<std::string> Reports;
};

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
        plays.push_back(PlayOnce(chain));
        chain.Player->Stop();
        plays.push_back(PlayOnce(chain));
        captureStopped = !chain.In->GetEnabled();
    }
    Drain();

    EXPECT_EQ(Reports, std::vector<std::string>{QDDeviceErrorMessage(kHCCaptureDeviceFailed, c.Code)});
    EXPECT_TRUE(captureStopped);
    std::vector<std::int32_t> whole(static_cast<std::size_t>(frames));
    for (std::int32_t i = 0; i < frames; ++i)
        whole[static_cast<std::size_t>(i)] = i;
    // Out of the mixer at another rate: the file's frames at the rate the
    // mixer takes them, in one run, but for a few that the filter blurs at
    // its edges.
    const double resampled = static_cast<double>(frames) * streamcheck::kBlock / streamcheck::NeededFrames(c.Rate);
    const double edges = streamcheck::kBlock / streamcheck::NeededFrames(c.Rate) + 2;
    for (std::size_t p = 0; p < plays.size(); ++p) {
        SCOPED_TRACE(p == 0 ? "the first play" : "the play after Stop and Start");
        const Play& play = plays[p];
        EXPECT_TRUE(play.Ended) << "the file did not end";
        EXPECT_EQ(play.Foreign, 0);
        EXPECT_EQ(play.Read.size(), whole.size()) << "frames the player read";
        EXPECT_TRUE(play.Read == whole) << "the player read the file out of order";
        if (c.Rate == ProgramChain::kRate) {
            EXPECT_EQ(play.Out.size(), whole.size()) << "frames out of the mixer";
            EXPECT_TRUE(play.Out == whole) << "the mixer's frames are not the file's, once each, in order";
        } else {
            EXPECT_EQ(play.Sounding, play.Span) << "silence inside the file";
            EXPECT_NEAR(static_cast<double>(play.Sounding), resampled, edges) << "frames out of the mixer";
        }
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

}  // namespace
