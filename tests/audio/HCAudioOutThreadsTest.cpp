// The monitoring output across threads: a clocked mixer feeding it in real
// time, destroyed while both run; many streams opened and closed in a row;
// real-time capture monitoring through the mixer with its capture thread held
// up, shorter and longer than the prefill.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "AudioPinFixtures.h"
#include "audio/devices/HCAudioIn.h"
#include "audio/mixing/HCAudioMixer.h"
#include "audio/devices/HCAudioOut.h"
#include "framework/buffers/QDInternalStore.h"
#include "platform/wave/virtual/VirtualWaveBackend.h"
#include "tests/framework/WaitSupport.h"
#include "tests/platform/TimingBounds.h"

using namespace kv::platform;
using audiotest::Source;

namespace {

struct InstalledVirtual {
    // ARingMs: playback as a sound card's through ALSA, its played buffers kept.
    explicit InstalledVirtual(VirtualPacing APacing, std::uint32_t ARingMs = 0)
    {
        VirtualWaveBackend::Options o;
        o.capture = {{"Line In", {VirtualSignal::Kind::SineOnBin, 0.5, 4, 64}}};
        o.playback = {"Speakers"};
        o.pacing = APacing;
        o.record = ARingMs > 0;
        o.ringMs = ARingMs;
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

// On a sound card, whose ring takes buffers (and hands them back) before it
// plays them: what waits behind the full device is written as the ring
// drains, though no buffer comes back any more; and an end-stop lets what
// was written play out, closing the device once its ring has played it,
// not when its last buffer came back.
TEST(AudioOutThreads, OnASoundCardWhatWaitsIsWrittenAsTheRingDrainsAndAnEndStopPlaysItOut)
{
    InstalledVirtual installed(VirtualPacing::RealTime, 200);
    Owned<THCAudioOut> out(Construct<THCAudioOut>(nullptr));
    out->SetPrefillInterval(100);
    Source a(44100);
    ASSERT_TRUE(out->GetInputPin()->Connect(a.Pin.get()));
    a.Start();
    // Five buffers pass the prefill; the ring takes them all.
    int value = 0;
    for (; value < 5; ++value)
        a.SendFrames(1024, value + 1);
    ASSERT_TRUE(Eventually([&] {
        std::lock_guard lock(*out->Params());
        return out->Params()->GetList().empty();
    }));
    // Three more wait behind it (too few to count as an overrun).
    for (; value < 8; ++value)
        a.SendFrames(1024, value + 1);
    EXPECT_GT(out->QueuedOperations(), 0);
    a.Send<TKNEndStopOperation>();
    ASSERT_TRUE(Eventually([&] { return WaveOpenDeviceCount() == 0; }, std::chrono::seconds(30)));
    EXPECT_EQ(out->DroppedBuffers(), 0);
    const auto played = installed.Backend->Played(0);
    ASSERT_EQ(played.size(), static_cast<std::size_t>(value)) << "buffers heard before the close";
    for (int i = 0; i < value; ++i) {
        std::int16_t sample;
        std::memcpy(&sample, played[static_cast<std::size_t>(i)].data(), sizeof sample);
        EXPECT_EQ(sample, i + 1) << i;
    }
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

// Capture in real time (1,024 frames at 44,100 Hz) through the mixer into
// the output at its default prefill, as the program monitors its input. The
// capture thread delivers each buffer through the mixer to the output.
struct MonitoredCapture {
    static constexpr double kBufferMs = 1024 * 1000.0 / 44100;

    MonitoredCapture()
    {
        auto* format = Mixer->GetAudioFormat();
        format->SetEnabled(true);
        format->SetSampleRate(44100);
        Mixer->GetChannels()->Add();
        EXPECT_TRUE(Out->GetInputPin()->Connect(Mixer->GetOutputPin()));
        Sent.KeepBuffers = false;
        EXPECT_TRUE(Sent.Pin->Connect(Mixer->GetOutputPin()));
        In->SetEnabled(false);
        In->GetAudioFormat()->SetSampleRate(44100);
        In->GetAudioFormat()->SetBufferSize(1024);
        EXPECT_TRUE(Mixer->GetChannels()->Items(0)->GetInputPin()->Connect(In->GetOutputPin()));
        In->SetEnabled(true);
    }
    ~MonitoredCapture()
    {
        In.reset();
        Out.reset();
        Mixer.reset();
    }
    std::uint64_t Played() const { return Installed.Backend->PlayedCount(); }
    std::size_t Written()
    {
        std::lock_guard lock(*Out->Params());
        return Out->Params()->GetList().size();
    }
    // Audio ahead of the next buffer to arrive: what the device says it
    // holds, and what waits.
    double LatencyMs() { return Out->HeldMs() + Out->QueuedOperations() * kBufferMs; }
    // The producer: the capture thread takes this section for each buffer it delivers.
    IHCAudioParams& Producer() { return *In->Params(); }

    InstalledVirtual Installed{VirtualPacing::RealTime};
    audiotest::Sink Sent;  // what the mixer sends the output
    Owned<THCAudioMixer> Mixer{Construct<THCAudioMixer>(nullptr)};
    Owned<THCAudioOut> Out{Construct<THCAudioOut>(nullptr)};
    Owned<THCAudioIn> In{Construct<THCAudioIn>(nullptr)};
};

// The capture thread held up once, for less than the device holds: the
// burst that follows fits where the device played meanwhile, so every buffer
// the mixer sent is played, none dropped (as the device plays on). A machine
// loaded enough to hold the chain up past the prefill lets the device run
// dry: it then prefills again, and what comes over its prefill behind it
// may be dropped, but every buffer is still played or dropped, never lost.
TEST(AudioOutThreads, AfterAHoldUpShorterThanThePrefillEveryBufferIsPlayed)
{
    for (int holdMs : {0, 80, 150, 250}) {
        SCOPED_TRACE(testing::Message() << "held up " << holdMs << " ms");
        MonitoredCapture chain;
        // Running, the device at its prefill.
        ASSERT_TRUE(Eventually([&] { return chain.Played() >= 20; }, std::chrono::seconds(30)));
        const auto dryBefore = chain.Installed.Backend->DryTime(0);
        {
            std::lock_guard producer(chain.Producer());
            std::this_thread::sleep_for(std::chrono::milliseconds(holdMs));
        }
        const std::uint64_t released = chain.Played();
        // About a second of playback after it.
        ASSERT_TRUE(Eventually([&] { return chain.Played() >= released + 40; }, std::chrono::seconds(30)));
        {
            // With the producer held for good the device plays out what it
            // has and what waits.
            std::lock_guard producer(chain.Producer());
            ASSERT_TRUE(Eventually([&] { return chain.Written() == 0 && chain.Out->QueuedOperations() == 0; }));
            const auto dropped = static_cast<std::uint64_t>(chain.Out->DroppedBuffers());
            EXPECT_EQ(chain.Played() + dropped, static_cast<std::uint64_t>(chain.Sent.Supplied.load()));
            if (chain.Installed.Backend->DryTime(0) == dryBefore) {
                EXPECT_EQ(dropped, 0u);
            }
        }
    }
}

// Held up for 5 s, the device runs dry and capture hands over all it
// recorded meanwhile at once: far more than can be played in time. What is
// heard comes back to about the prefill late: the device is fed its prefill
// again and only a bounded rest waits. Counted in played buffers, not time.
TEST(AudioOutThreads, AfterAHoldUpLongerThanThePrefillTheLatencyComesBackToThePrefill)
{
    MonitoredCapture chain;
    ASSERT_TRUE(Eventually([&] { return chain.Played() >= 20; }, std::chrono::seconds(30)));
    {
        std::lock_guard producer(chain.Producer());
        std::this_thread::sleep_for(std::chrono::seconds(5));
    }
    const std::uint64_t released = chain.Played();
    // Within about 3 s of playback (130 buffers), sampled over its last 30.
    std::vector<double> latency;
    for (int played = 100; played <= 130; ++played) {
        ASSERT_TRUE(Eventually([&] { return chain.Played() >= released + played; }, std::chrono::seconds(30)));
        latency.push_back(chain.LatencyMs());
    }
    std::nth_element(latency.begin(), latency.begin() + latency.size() / 2, latency.end());
    const double median = latency[latency.size() / 2];
    const double prefill = chain.Out->GetPrefillInterval();
    // Fed its prefill again, not left to play from hand to mouth. It holds up
    // to a buffer beyond the prefill and the list up to the waiting bound.
    // (Played buffers pace the
    // readings, but a slow tree's capture thread lags the device's clock.)
    if (kTimingBounds) {
        EXPECT_GE(median, prefill - 2 * MonitoredCapture::kBufferMs);
        EXPECT_LE(median, prefill + THCAudioOut::kMaxWaitingAudioMs + 2 * MonitoredCapture::kBufferMs);
    }
    EXPECT_GT(chain.Out->DroppedBuffers(), 0);
}

}  // namespace
