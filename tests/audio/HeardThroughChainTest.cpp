// What the monitoring plays, through the program's chain (ProgramChain.h)
// on virtual devices paced in real time: after the capture was held up
// (a scheduling hiccup, a sound server's pause) the monitoring gets its
// whole cushion back after one gap, and a long file at another rate
// neither drifts against the device nor runs it dry.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "tests/audio/ChainTestSupport.h"
#include "tests/audio/ProgramChain.h"
#include "tests/platform/TimingBounds.h"

using namespace chaintest;
using Clock = std::chrono::steady_clock;

namespace {

constexpr double kBlockMs = 1000.0 * ProgramChain::kBlock / ProgramChain::kRate;
constexpr std::int16_t kLeft = 5000, kRight = 8000;

// A file of AFrames frames at ARate that holds one level on each channel,
// so that what comes out of it can be told from silence at any rate.
wavebytes::Bytes LevelFile(std::int32_t AFrames, std::uint32_t ARate)
{
    return Pcm16Wave({std::vector<std::int16_t>(static_cast<std::size_t>(AFrames), kLeft),
                      std::vector<std::int16_t>(static_cast<std::size_t>(AFrames), kRight)},
                     ARate);
}

// The median of latency readings: about the prefill, not less than four
// buffers under it (a cushion worn down), not more than a buffer written
// beyond it and what may wait behind the device.
void ExpectAboutThePrefill(std::vector<double> ALatency, const char* AWhen)
{
    std::sort(ALatency.begin(), ALatency.end());
    const double median = ALatency[ALatency.size() / 2];
    EXPECT_GE(median, ProgramChain::kPrefillMs - 4 * kBlockMs)
        << AWhen << " the monitoring plays " << median << " ms late (least " << ALatency.front() << ", most "
        << ALatency.back() << ")";
    EXPECT_LE(median, ProgramChain::kPrefillMs + 2 * kBlockMs + THCAudioOut::kMaxWaitingAudioMs) << AWhen;
}

struct HoldCase {
    const char* Name;
    std::uint32_t Rate;  // the file's
    std::chrono::milliseconds Hold;
};

void PrintTo(const HoldCase& ACase, std::ostream* AOut) { *AOut << ACase.Name; }

class HoldUpHeard : public ChainTest, public ::testing::WithParamInterface<HoldCase> {};

// A file plays; the capture is held up (its thread waits), so the mix waits
// for it and the monitoring's device may run dry: that gap cannot be
// helped. From 1 to 4 s after the release the monitoring plays about its
// prefill late, not with what it happened to have left, and does not run
// dry; nothing that it had room for was dropped.
TEST_P(HoldUpHeard, TheMonitoringGetsItsPrefillBackAfterOneGap)
{
    const HoldCase c = GetParam();
    const auto seconds = static_cast<std::int32_t>(6 + c.Hold.count() / 1000);
    const std::string path = Write(LevelFile(seconds * static_cast<std::int32_t>(c.Rate), c.Rate));
    ProgramChain chain(path);
    chain.Player->Start();
    // A second of the file heard first.
    const std::uint64_t played = chain.Devices.Backend->PlayedCount();
    ASSERT_TRUE(Until([&] { return chain.Devices.Backend->PlayedCount() >= played + 43; }))
        << "the monitoring did not play";
    {
        std::lock_guard held(*chain.In->Params());
        std::this_thread::sleep_for(c.Hold);  // the hold-up is the scenario
    }
    const Clock::time_point released = Clock::now();
    // One reading as each buffer is played, from 1 s to 4 s after the release.
    std::vector<double> latency;
    double dryAtOne = -1;
    for (std::uint64_t next = chain.Devices.Backend->PlayedCount() + 1;; ++next) {
        ASSERT_TRUE(Until([&] { return chain.Devices.Backend->PlayedCount() >= next; }, std::chrono::seconds(10)))
            << "the monitoring stopped playing after the hold-up";
        const auto since = Clock::now() - released;
        if (since < std::chrono::seconds(1))
            continue;
        if (dryAtOne < 0)
            dryAtOne = chain.DryMs();
        if (since > std::chrono::seconds(4))
            break;
        latency.push_back(chain.MonitorLatencyMs());
    }
    const double dry = chain.DryMs() - dryAtOne;
    ASSERT_FALSE(latency.empty());
    if (kTimingBounds) {
        ExpectAboutThePrefill(latency, "1 to 4 s after the hold-up");
        EXPECT_LE(dry, 50.0) << "ms of silence 1 to 4 s after the hold-up";
    }
    EXPECT_EQ(chain.Monitor->DroppedBuffers(), 0);
    chain.Player->Stop();
    dispatcher_.ProcessPending();
}

INSTANTIATE_TEST_SUITE_P(Rates, HoldUpHeard,
                         ::testing::Values(HoldCase{"At8000Held1s", 8000, std::chrono::milliseconds(1000)},
                                           HoldCase{"At44100Held100ms", 44100, std::chrono::milliseconds(100)},
                                           HoldCase{"At44100Held4s", 44100, std::chrono::milliseconds(4000)},
                                           HoldCase{"At96000Held2s", 96000, std::chrono::milliseconds(2000)}),
                         [](const auto& AInfo) { return std::string(AInfo.param.Name); });

// How long the long file plays: 40 s here; KV_LONG_PLAY_SECONDS sets
// another length for a run by hand (600 for ten minutes).
std::int32_t LongPlaySeconds()
{
    const char* value = std::getenv("KV_LONG_PLAY_SECONDS");
    const int seconds = value ? std::atoi(value) : 0;
    return seconds > 0 ? seconds : 40;
}

class LongFileHeard : public ChainTest, public ::testing::WithParamInterface<std::uint32_t> {};

// A long file at another rate beside the live capture: what comes out of
// the mixer is the frames read times 44,100 over the file's rate, within a
// buffer, and once the monitoring has started it never runs dry (a file
// resampled a little fast makes the mix, which waits for it, slower than
// the device).
TEST_P(LongFileHeard, PutsOutItsFramesAtTheTrueRatioAndNeverRunsTheMonitoringDry)
{
    const std::uint32_t rate = GetParam();
    const std::int32_t frames = LongPlaySeconds() * static_cast<std::int32_t>(rate);
    const std::string path = Write(LevelFile(frames, rate));
    ProgramChain chain(path);
    std::size_t out = 0;
    int silentAfter = 0;  // mixes with nothing of the file since its last frames
    const auto count = [&] {
        // Only the count is kept: a long file's mixes would fill the memory.
        std::lock_guard lock(chain.Out.Mutex);
        for (const auto& data : chain.Out.Buffers) {
            auto buffer = THCAudioBuffer::CreateUniversal(*data);
            std::size_t marked = 0;
            for (std::uint32_t k = 0; k < buffer->GetSize(); ++k)
                marked += buffer->GetSample(k, 1) > kRight / 2;
            out += marked;
            silentAfter = marked > 0 ? 0 : silentAfter + 1;
        }
        chain.Out.Buffers.clear();
        chain.Out.Events.clear();
    };
    chain.Player->Start();
    const std::uint64_t played = chain.Devices.Backend->PlayedCount();
    ASSERT_TRUE(Until([&] {
        count();
        return chain.Devices.Backend->PlayedCount() >= played + 43;
    })) << "the monitoring did not play";
    const double dryBefore = chain.DryMs();
    ASSERT_TRUE(Until(
        [&] {
            count();
            return chain.Stops() > 0;
        },
        std::chrono::seconds(LongPlaySeconds() + 60)))
        << "the file did not play to its end";
    const double dry = chain.DryMs() - dryBefore;
    // Its last frames, and the filter's, come out after the stop.
    EXPECT_TRUE(Until([&] {
        count();
        return out > 0 && silentAfter >= 8;
    }));
    const double expected = static_cast<double>(frames) * ProgramChain::kRate / rate;
    EXPECT_NEAR(static_cast<double>(out), expected, ProgramChain::kBlock)
        << "frames out of the mixer for " << frames << " read at " << rate << " Hz";
    // A loaded machine's scheduling leaves a few short gaps; a file that
    // drifts against the device leaves the monitoring dry for good.
    if (kTimingBounds) {
        EXPECT_LE(dry, 50.0) << "ms of silence while the file played";
    }
}

struct CardHoldCase {
    const char* Name;
    PlaybackKind Kind;
    std::chrono::milliseconds Hold;
    bool RunsDry;  // longer than the device's cushion
};

void PrintTo(const CardHoldCase& ACase, std::ostream* AOut) { *AOut << ACase.Name; }

class CardHoldUpHeard : public ChainTest, public ::testing::WithParamInterface<CardHoldCase> {};

// On a device that plays as a sound card through ALSA does (a ring of
// 200 ms that takes buffers as it has room, with or without pause), a file
// plays while the capture is held up: the monitoring's cushion (its prefill,
// counting the ring) covers 150 ms with no silence; 500 ms runs the device
// dry once and leaves one gap. Either way every frame read is heard once
// and in order, nothing is dropped, and 2 s after the release the
// monitoring plays about its prefill late again.
TEST_P(CardHoldUpHeard, ACoveredHoldUpLeavesNoSilenceALongerOneOneGapAndNeitherLosesAFrame)
{
    const CardHoldCase c = GetParam();
    constexpr std::int32_t kFrames = 6 * static_cast<std::int32_t>(ProgramChain::kRate);
    const std::string path = Write(Pcm16Wave(CountingChannels(kFrames)));
    ProgramChain chain(path, {}, {}, true, c.Kind);
    const auto dryCount = [&] {
        kv::platform::WavePlayback playback;
        kv::platform::WaveGetPlayback(chain.Monitor->GetHOut(), &playback);
        return playback.dryCount;
    };
    const std::size_t playedFirst = chain.Devices.Backend->PlayedCount();
    chain.Player->Start();
    ASSERT_TRUE(Until([&] { return chain.Devices.Backend->PlayedCount() >= playedFirst + 43; }))
        << "the monitoring did not play";
    const double dryBefore = chain.DryMs();
    const std::uint64_t dryCountBefore = dryCount();
    {
        std::lock_guard held(*chain.In->Params());
        std::this_thread::sleep_for(c.Hold);  // the hold-up is the scenario
    }
    const Clock::time_point released = Clock::now();
    // One reading as each buffer is played, from 2 to 3 s after the release.
    std::vector<double> latency;
    for (std::uint64_t next = chain.Devices.Backend->PlayedCount() + 1;; ++next) {
        ASSERT_TRUE(Until([&] { return chain.Devices.Backend->PlayedCount() >= next; }, std::chrono::seconds(10)))
            << "the monitoring stopped playing after the hold-up";
        const auto since = Clock::now() - released;
        if (since > std::chrono::seconds(3))
            break;
        if (since >= std::chrono::seconds(2))
            latency.push_back(chain.MonitorLatencyMs());
    }
    const double dry = chain.DryMs() - dryBefore;
    const std::uint64_t gaps = dryCount() - dryCountBefore;
    // The file's end, and its last frame heard.
    ASSERT_TRUE(Until([&] { return chain.Stops() > 0; }, std::chrono::seconds(30))) << "the file did not end";
    std::vector<std::int32_t> heard;
    int foreign = 0;
    ASSERT_TRUE(Until([&] {
        heard.clear();
        foreign = 0;
        for (const auto& [l, r] : chain.Heard())
            AddCountedFrame(l, r, heard, foreign);
        return !heard.empty() && heard.back() == kFrames - 1;
    })) << "the file's end was not heard";

    const std::vector<std::int32_t> whole = CountedFramesUpTo(kFrames);
    EXPECT_EQ(foreign, 0);
    EXPECT_EQ(heard.size(), whole.size()) << "frames heard";
    EXPECT_TRUE(heard == whole) << "what was heard is not the file's frames, once each, in order";
    EXPECT_EQ(chain.Monitor->DroppedBuffers(), 0);
    if (kTimingBounds) {
        ASSERT_FALSE(latency.empty());
        ExpectAboutThePrefill(latency, "2 to 3 s after the hold-up");
        if (c.RunsDry) {
            EXPECT_EQ(gaps, 1u) << "the device ran dry more than once";
            EXPECT_LE(dry, static_cast<double>(c.Hold.count()) + ProgramChain::kPrefillMs) << "ms of silence";
        } else {
            EXPECT_EQ(gaps, 0u) << "the device ran dry";
            EXPECT_LE(dry, 10.0) << "ms of silence";
        }
    }
    chain.Player->Stop();
    dispatcher_.ProcessPending();
}

INSTANTIATE_TEST_SUITE_P(Cards, CardHoldUpHeard,
                         ::testing::Values(CardHoldCase{"Held150ms", kSoundCard, std::chrono::milliseconds(150), false},
                                           CardHoldCase{"Held500ms", kSoundCard, std::chrono::milliseconds(500), true},
                                           CardHoldCase{"WithoutPauseHeld150ms", kSoundCardWithoutPause,
                                                        std::chrono::milliseconds(150), false},
                                           CardHoldCase{"WithoutPauseHeld500ms", kSoundCardWithoutPause,
                                                        std::chrono::milliseconds(500), true}),
                         [](const auto& AInfo) { return std::string(AInfo.param.Name); });

INSTANTIATE_TEST_SUITE_P(Rates, LongFileHeard, ::testing::Values(8000u),
                         [](const auto& AInfo) { return "At" + std::to_string(AInfo.param); });

}  // namespace
