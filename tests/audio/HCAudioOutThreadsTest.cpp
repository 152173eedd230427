// The monitoring output across threads: a clocked mixer feeding it in real
// time, destroyed while both run; many streams opened and closed in a row.
#include <gtest/gtest.h>

#include <memory>

#include "AudioPinFixtures.h"
#include "audio/devices/HCAudioIn.h"
#include "audio/mixing/HCAudioMixer.h"
#include "audio/devices/HCAudioOut.h"
#include "framework/buffers/QDInternalStore.h"
#include "platform/wave/virtual/VirtualWaveBackend.h"
#include "tests/framework/WaitSupport.h"

using namespace kv::platform;
using audiotest::Source;

namespace {

struct InstalledVirtual {
    explicit InstalledVirtual(VirtualPacing APacing)
    {
        VirtualWaveBackend::Options o;
        o.capture = {{"Line In", {VirtualSignal::Kind::SineOnBin, 0.5, 4, 64}}};
        o.playback = {"Speakers"};
        o.pacing = APacing;
        o.record = false;
        Backend = std::make_shared<VirtualWaveBackend>(std::move(o));
        Previous = InstallWaveBackend(Backend);
    }
    ~InstalledVirtual() { InstallWaveBackend(Previous); }
    std::shared_ptr<VirtualWaveBackend> Backend;
    std::shared_ptr<WaveBackend> Previous;
};

TEST(AudioOutThreads, AClockedMixerFeedsItInRealTimeAndItIsDestroyedWhileRunning)
{
    InstalledVirtual installed(VirtualPacing::RealTime);
    Owned<THCAudioMixer> mixer(Construct<THCAudioMixer>(nullptr));
    auto* format = mixer->GetAudioFormat();
    format->SetEnabled(true);
    format->SetSampleRate(44100);
    format->SetBufferSize(1024);
    mixer->GetChannels()->Add();
    Owned<THCAudioOut> out(Construct<THCAudioOut>(nullptr));
    out->SetPrefillInterval(100);
    ASSERT_TRUE(out->GetInputPin()->Connect(mixer->GetOutputPin()));
    Source a(44100);
    ASSERT_TRUE(mixer->GetChannels()->Items(0)->GetInputPin()->Connect(a.Pin.get()));
    // A paused input: each tick of the mixer's clock mixes one silent buffer.
    a.Start(true);
    a.Send<TKNPumpRequestOperation>(nullptr, TKNPumpType::ptSlave, 0, 0.0f);
    a.Start(true);
    ASSERT_TRUE(mixer->HasClock());

    // About two seconds of audio played through the device.
    ASSERT_TRUE(Eventually([&] { return installed.Backend->PlayedCount() >= 80; }, std::chrono::seconds(30)));
    EXPECT_LE(out->QueuedOperations(), 4);  // the playback thread keeps up
    out.reset();                            // the clock still ticking into it
    EXPECT_EQ(WaveOpenDeviceCount(), 0u);
    mixer.reset();
}

TEST(AudioOutThreads, AThousandStreamsOpenedAndClosedLeaveNothingOpen)
{
    InstalledVirtual installed(VirtualPacing::Stepped);
    Owned<THCAudioOut> out(Construct<THCAudioOut>(nullptr));
    Source a(44100);
    ASSERT_TRUE(out->GetInputPin()->Connect(a.Pin.get()));
    WaveHandle last = 0;
    for (int i = 0; i < 1000; ++i) {
        a.Start();
        a.SendFrames(1024, i);
        a.SendFrames(1024, i);
        ASSERT_NE(out->GetHOut(), last);
        last = out->GetHOut();
        ASSERT_EQ(WaveOpenDeviceCount(), 1u);
        a.Send<TKNStopOperation>();  // closed on the notify thread
        // Operations that arrive while it closes pass by unhandled.
        ASSERT_TRUE(Eventually(
            [&] { return WaveOpenDeviceCount() == 0 && out->Lock()->Instance()->GetCounts().InStopCount == 0; }));
    }
    EXPECT_EQ(out->QueuedOperations(), 0);
    out.reset();
    EXPECT_EQ(WaveOpenDeviceCount(), 0u);
}

TEST(AudioOutThreads, AHundredThousandCaptureBuffersThroughTheChainLeaveThePoolAsItWas)
{
    InstalledVirtual installed(VirtualPacing::Stepped);
    auto& pool = TQDSmartBufferManager::Instance();
    const std::uint64_t before = pool.BytesInUse();
    constexpr int kBuffers = 100000;
    constexpr std::uint32_t kSize = 64;
    {
        Owned<THCAudioMixer> mixer(Construct<THCAudioMixer>(nullptr));
        auto* format = mixer->GetAudioFormat();
        format->SetEnabled(true);
        format->SetSampleRate(44100);
        format->SetBufferSize(kSize);
        mixer->GetChannels()->Add();
        Owned<THCAudioOut> out(Construct<THCAudioOut>(nullptr));
        ASSERT_TRUE(out->GetInputPin()->Connect(mixer->GetOutputPin()));
        // Counts what the mixer hands on: the output drops what it cannot
        // play in time, so what it plays is no measure of the chain's progress.
        audiotest::Sink sink;
        sink.KeepBuffers = false;
        ASSERT_TRUE(sink.Pin->Connect(mixer->GetOutputPin()));
        Owned<THCAudioIn> in(Construct<THCAudioIn>(nullptr));
        in->SetEnabled(false);
        in->GetAudioFormat()->SetSampleRate(44100);
        in->GetAudioFormat()->SetBufferSize(kSize);
        ASSERT_TRUE(mixer->GetChannels()->Items(0)->GetInputPin()->Connect(in->GetOutputPin()));
        in->SetEnabled(true);

        installed.Backend->Step(WaveDirection::Capture, 0, std::uint64_t{kBuffers} * kSize);
        installed.Backend->Step(WaveDirection::Playback, 0, std::uint64_t{kBuffers} * kSize);
        // Nearly every buffer through the mixer (the last ones may still be
        // on their way), and playing.
        ASSERT_TRUE(
            Eventually([&] { return sink.Supplied >= kBuffers * 9 / 10 && installed.Backend->PlayedCount() > 0; },
                       std::chrono::seconds(120)));
        in.reset();
        out.reset();
        mixer.reset();
        EXPECT_EQ(WaveOpenDeviceCount(), 0u);
    }
    EXPECT_EQ(pool.BytesInUse(), before);
}

}  // namespace
