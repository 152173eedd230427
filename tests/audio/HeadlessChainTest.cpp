// The chain without a window: the wave-file player on the external clock,
// pumped as fast as it reads, into the analyser, whose results arrive on the
// processing thread; the plain dispatcher carries the player's stop.
#include <gtest/gtest.h>

#include "audio/analysis/HCSpectrum.h"
#include "audio/sources/HCWavePlayer.h"
#include "tests/audio/ChainTestSupport.h"

using namespace chaintest;
using kv::platform::Construct;
using kv::platform::Owned;

TEST_F(ChainTest, TwoToneFileGivesItsBinOnEveryWindow)
{
    constexpr std::size_t kFrames = 44100;
    const std::string path = Write(Pcm16Wave({Tone(440, 12000, kFrames), Tone(5000, 12000, kFrames)}));

    Owned<THCWavePlayer> player{Construct<THCWavePlayer>(nullptr)};
    Owned<THCSpectrum> spectrum{Construct<THCSpectrum>(nullptr)};
    player->SetClockSource(TQDClockSource::csExternal);
    spectrum->SetSynchronize(false);
    std::vector<int> windows(2, 0), wrong(2, 0);
    // 440 Hz lies nearest bin 3 of 256 points, 5 kHz nearest bin 29.
    const double expected[2] = {3 * 44100.0 / 256, 29 * 44100.0 / 256};
    spectrum->SetOnFrequencyResult([&](kv::platform::Persistent*, std::int32_t c, double f, double) {
        ++windows.at(static_cast<std::size_t>(c));
        if (f != expected[c])
            ++wrong[static_cast<std::size_t>(c)];
    });
    ASSERT_TRUE(spectrum->GetInputPin()->Connect(player->GetOutputPin()));
    bool stopped = false;
    player->FOnStop = [&](kv::platform::Persistent*) { stopped = true; };
    player->SetFileName(path);
    for (int i = 0; i < 1000 && !stopped; ++i) {
        player->Pump();
        dispatcher_.ProcessPending();
    }
    EXPECT_TRUE(stopped);
    EXPECT_EQ(windows[0], static_cast<int>(kFrames / 256));
    EXPECT_EQ(windows[1], static_cast<int>(kFrames / 256));
    EXPECT_EQ(wrong[0], 0);
    EXPECT_EQ(wrong[1], 0);
    EXPECT_FALSE(spectrum->HasPlan());  // the player's end-stop reached it
}
