// Sources on their own threads, driven by the manual ticker, and results
// posted to the main thread. The file player on its own clock: the
// period is the buffer's exact duration, and the end of the stream, found
// on the clock thread, stops the player on the main thread.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "audio/analysis/HCSpectrum.h"
#include "audio/sources/HCWavePlayer.h"
#include "audio/streams/HCPumping.h"
#include "tests/audio/ChainTestSupport.h"
#include "tests/framework/WaitSupport.h"

using namespace chaintest;
using kv::platform::Construct;
using kv::platform::Owned;

namespace {

class PlayerClockTest : public TickedChainTest {
protected:
    // What the player's OnStop saw; outlives the rig, whose player may stop as it goes.
    std::atomic<int> stops_{0};
    std::thread::id stoppedOn_;
    PlayerRig rig_;
    THCWavePlayer* player_ = rig_.Player.get();
    Recorder& record_ = rig_.Record;
};

}  // namespace

// 1,024 frames at 44,100 Hz last 232,200 units (23.22 ms): 430 buffers in
// 10 s, where a period of whole milliseconds (23 ms) would give 434.
TEST_F(PlayerClockTest, PeriodIsTheBufferDuration)
{
    player_->SetFileName(Write(Pcm16Wave({std::vector<std::int16_t>(441000, 3)})));
    ASSERT_TRUE(player_->IsPump());
    ASSERT_NE(player_->ClockGen(), nullptr);
    EXPECT_EQ(player_->FrameDelay(), 23);
    ticks_.Tick(10000);
    EXPECT_EQ(player_->ClockGen()->ReleaseCount(), 430);
    EXPECT_TRUE(Eventually([&] { return record_.BufferCount() == 430; }));
    player_->Stop();
    EXPECT_EQ(player_->ClockGen(), nullptr);
}

TEST_F(PlayerClockTest, EndOfStreamStopsOnTheMainThread)
{
    player_->FOnStop = [this](kv::platform::Persistent*) {
        stoppedOn_ = std::this_thread::get_id();
        ++stops_;
    };
    player_->SetFileName(Write(Pcm16Wave({std::vector<std::int16_t>(2500, 3)})));
    ticks_.Tick(100);  // 4 periods: three buffers, then the end
    ASSERT_TRUE(dispatcher_.RunUntil([&] { return stops_.load() > 0; }, std::chrono::seconds(10)));
    EXPECT_EQ(stoppedOn_, std::this_thread::get_id());
    EXPECT_EQ(record_.BufferCount(), 3u);
    EXPECT_EQ(record_.Count("endstop"), 1);
    EXPECT_EQ(player_->ClockGen(), nullptr);
    EXPECT_FALSE(player_->GetEnabled());
    ticks_.Tick(100);
    dispatcher_.ProcessPending();
    EXPECT_EQ(stops_.load(), 1);
}

// On its own clock the player reads only what downstream has room for:
// ticks without room are let go (the pace gives way), and no frame is lost.
TEST_F(PlayerClockTest, OnItsOwnClockItReadsOnlyWhatDownstreamHasRoomFor)
{
    std::atomic<bool> room{false};
    std::atomic<int> asked{0};
    record_.OnOperation = [&](IKNNotifyOperation* AOperation) {
        if (auto* query = AOperation->Instance()->As<THCQueryRoomOperation>()) {
            query->Room = room.load();
            ++asked;
        }
    };
    std::vector<std::int16_t> ramp(44100);
    for (std::size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = static_cast<std::int16_t>(i % 30000);
    player_->SetFileName(Write(Pcm16Wave({ramp})));
    ticks_.Tick(233);  // ten periods
    ASSERT_TRUE(Eventually([&] { return asked.load() == 10; }));
    EXPECT_EQ(record_.BufferCount(), 0u);
    EXPECT_EQ(player_->GetPosition(), 0);
    room = true;
    ticks_.Tick(70);  // three more
    ASSERT_TRUE(Eventually([&] { return record_.BufferCount() == 3; }));
    for (std::size_t b = 0; b < 3; ++b)
        EXPECT_EQ(record_.Audio(b)->GetSample(0, 0), static_cast<std::int32_t>(b * 1024)) << b;
    player_->Stop();
}

// Results computed on a worker thread reach the main thread as one notice
// per window and channel, each delivery reporting every channel.
TEST_F(TickedChainTest, AnalyserPostsOneNoticePerWindow)
{
    // Declared before the analyser, whose results they take.
    std::vector<std::int32_t> channels;
    std::thread::id deliveredOn;
    Owned<THCSpectrum> spectrum{Construct<THCSpectrum>(nullptr)};
    spectrum->SetOnFrequencyResult([&](kv::platform::Persistent*, std::int32_t c, double, double) {
        channels.push_back(c);
        deliveredOn = std::this_thread::get_id();
    });
    Owned<THCKNAudioSourcePin> source{Construct<THCKNAudioSourcePin>(nullptr, nullptr, nullptr)};
    ASSERT_TRUE(spectrum->GetInputPin()->Connect(source.get()));
    std::thread worker([&] {
        THCWaveFormatExtensible format{};
        FillWaveFormat(format, 44100, 16, 2, 0);
        auto start = KNMakeOperation<TKNStartWaveOperation>(format, false);
        source->Notify(start.get());
        const wavebytes::Bytes bytes = Interleave16({Tone(1000, 8000, 512), Tone(3000, 8000, 512)});
        auto buffer = THCAudioBuffer::CreateDataEx(bytes.data(), 44100, 16, 2, 512, 0);
        source->SubmitBuffer(*buffer);
    });
    worker.join();
    // Two windows on each of two channels: four notices of two events each.
    ASSERT_TRUE(dispatcher_.RunUntil([&] { return channels.size() >= 8; }, std::chrono::seconds(10)));
    dispatcher_.ProcessPending();
    EXPECT_EQ(channels, (std::vector<std::int32_t>{0, 1, 0, 1, 0, 1, 0, 1}));
    EXPECT_EQ(deliveredOn, std::this_thread::get_id());
}
