// The file player on its own clock thread, driven by the manual ticker: the
// period is the buffer's exact duration, and the end of the stream, found
// on the clock thread, stops the player on the main thread.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "audio/HCWavePlayer.h"
#include "tests/audio/ChainTestSupport.h"
#include "tests/framework/WaitSupport.h"

using namespace chaintest;
using kv::platform::Construct;
using kv::platform::Owned;

namespace {

class PlayerClockTest : public TickedChainTest {
protected:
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
    std::atomic<int> stops{0};
    std::thread::id stoppedOn;
    player_->FOnStop = [&](kv::platform::Persistent*) {
        stoppedOn = std::this_thread::get_id();
        ++stops;
    };
    player_->SetFileName(Write(Pcm16Wave({std::vector<std::int16_t>(2500, 3)})));
    ticks_.Tick(100);  // 4 periods: three buffers, then the end
    ASSERT_TRUE(dispatcher_.RunUntil([&] { return stops.load() > 0; }, std::chrono::seconds(10)));
    EXPECT_EQ(stoppedOn, std::this_thread::get_id());
    EXPECT_EQ(record_.BufferCount(), 3u);
    EXPECT_EQ(record_.Count("endstop"), 1);
    EXPECT_EQ(player_->ClockGen(), nullptr);
    EXPECT_FALSE(player_->GetEnabled());
    ticks_.Tick(100);
    dispatcher_.ProcessPending();
    EXPECT_EQ(stops.load(), 1);
}
