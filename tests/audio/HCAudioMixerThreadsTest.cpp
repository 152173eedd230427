// The mixer across threads: its own clock, inputs fed from two threads while
// it ticks, and destruction while all of that runs.
#include <thread>

#include "AudioPinFixtures.h"
#include "audio/mixing/HCAudioMixer.h"
#include "tests/framework/WaitSupport.h"

using kv::platform::Construct;
using kv::platform::Owned;
using namespace audiotest;

namespace {

// A running mixer (16-bit stereo, 1,024 frames at 44,100 Hz) that has made
// itself its chain's master, so its clock ticks.
struct ClockedMixer {
    explicit ClockedMixer(int AChannels) : Mixer(Construct<THCAudioMixer>(nullptr))
    {
        auto* format = Mixer->GetAudioFormat();
        format->SetEnabled(true);
        format->SetSampleRate(44100);
        format->SetBufferSize(1024);
        for (int i = 0; i < AChannels; ++i)
            Mixer->GetChannels()->Add();
        EXPECT_TRUE(Out.Pin->Connect(Mixer->GetOutputPin()));
    }
    THCKNQueuedAudioSinkPin* Input(int i) { return Mixer->GetChannels()->Items(i)->GetInputPin(); }
    void MakeMaster(Source& ASource, bool APaused = false)
    {
        ASource.Send<TKNPumpRequestOperation>(nullptr, TKNPumpType::ptSlave, 0, 0.0f);
        ASource.Start(APaused);  // the next start while running makes the clock
    }

    Sink Out;
    Owned<THCAudioMixer> Mixer;
};

TEST(AudioMixerThreads, TheClockMixesOnceTheMixerIsItsOwnMaster)
{
    EXPECT_EQ(THCAudioMixer::ClockPeriod(44100, 1024), 232200);
    EXPECT_EQ(THCAudioMixer::ClockPeriod(0, 1024), 0);
    ClockedMixer m(1);
    Source a(44100);
    ASSERT_TRUE(m.Input(0)->Connect(a.Pin.get()));
    a.Start(true);  // paused: each tick sends one silent buffer
    EXPECT_FALSE(m.Mixer->HasClock());
    m.MakeMaster(a, true);
    EXPECT_TRUE(m.Mixer->IsPump());
    EXPECT_TRUE(m.Mixer->HasClock());
    EXPECT_TRUE(Eventually([&] { return m.Out.BufferCount.load() >= 3; }));
    m.Mixer.reset();
}

TEST(AudioMixerThreads, FedFromTwoThreadsWhileTheClockTicksThenDestroyed)
{
    ClockedMixer m(2);
    Source a(44100), b(22050);
    ASSERT_TRUE(m.Input(0)->Connect(a.Pin.get()));
    ASSERT_TRUE(m.Input(1)->Connect(b.Pin.get()));
    a.Start();
    b.Start();
    m.MakeMaster(a);
    ASSERT_TRUE(m.Mixer->HasClock());

    std::atomic<bool> stop{false};
    auto feed = [&stop](Source& ASource, uint32_t AFrames) {
        while (!stop.load())
            ASource.SendFrames(AFrames, 1000);
    };
    std::thread first(feed, std::ref(a), 1024u), second(feed, std::ref(b), 512u);
    EXPECT_TRUE(Eventually([&] { return m.Out.BufferCount.load() >= 50; }));
    m.Mixer.reset();  // inputs still being fed, the clock still ticking
    stop.store(true);
    first.join();
    second.join();
    EXPECT_EQ(m.Out.Stops, 2);  // the output's stop, then the disconnect's
}

}  // namespace
