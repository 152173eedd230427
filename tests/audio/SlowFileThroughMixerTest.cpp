// The program's file chain without a window: the wave-file player on its own
// clock into the mixer (44,100 Hz, beside a live capture input as in the
// program), the mixer into the analyser. A file slower than the mix plays
// through to its end at its own pitch.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>

#include "audio/analysis/HCSpectrum.h"
#include "audio/devices/HCAudioIn.h"
#include "audio/mixing/HCAudioMixer.h"
#include "audio/sources/HCWavePlayer.h"
#include "platform/wave/virtual/VirtualWaveBackend.h"
#include "tests/audio/ChainTestSupport.h"
#include "tests/framework/WaitSupport.h"

using namespace chaintest;
using kv::platform::Construct;
using kv::platform::Owned;

namespace {

struct SlowFile {
    const char* Name;
    std::uint32_t Rate, Frames;
};

class SlowFileThroughMixer : public ChainTest, public ::testing::WithParamInterface<SlowFile> {
protected:
    void SetUp() override
    {
        ChainTest::SetUp();
        previous_ = kv::platform::InstallWaveBackend(kv::platform::CreateSilentWaveBackend());
    }
    void TearDown() override
    {
        ChainTest::TearDown();
        kv::platform::InstallWaveBackend(previous_);
    }

    std::shared_ptr<kv::platform::WaveBackend> previous_;
};

TEST_P(SlowFileThroughMixer, PlaysToItsEndAtItsPitch)
{
    // 700 Hz lies nearest bin 4 of 256 points at 44,100 Hz.
    constexpr double kTone = 4 * 44100.0 / 256;
    const std::uint32_t rate = GetParam().Rate, frames = GetParam().Frames;
    const std::string path = Write(Pcm16Wave({Tone(700, 12000, frames, rate)}, rate));
    // The windows of 256 frames the file lasts at 44,100 Hz, but one at an edge.
    const int windows = static_cast<int>(std::uint64_t{frames} * 44100 / rate / 256) - 1;

    // Declared before the components, whose clock threads deliver into them.
    std::mutex section;
    std::map<double, int> peaks;  // windows of channel 0 by their peak's frequency
    std::atomic<int> stops{0};
    {
        Owned<THCSpectrum> spectrum{Construct<THCSpectrum>(nullptr)};
        Owned<THCAudioMixer> mixer{Construct<THCAudioMixer>(nullptr)};
        Owned<THCAudioIn> in{Construct<THCAudioIn>(nullptr)};
        Owned<THCWavePlayer> player{Construct<THCWavePlayer>(nullptr)};
        mixer->GetAudioFormat()->SetEnabled(true);
        mixer->GetAudioFormat()->SetSampleRate(44100);
        spectrum->SetSynchronize(false);
        spectrum->SetOnFrequencyResult([&](kv::platform::Persistent*, std::int32_t c, double f, double) {
            std::lock_guard guard(section);
            if (c == 0)
                ++peaks[f];
        });
        ASSERT_TRUE(spectrum->GetInputPin()->Connect(mixer->GetOutputPin()));
        in->SetEnabled(false);
        in->GetAudioFormat()->SetSampleRate(44100);
        auto* capture = mixer->GetChannels()->Add();
        capture->SetCoefficient(0);
        ASSERT_TRUE(capture->GetInputPin()->Connect(in->GetOutputPin()));
        in->SetEnabled(true);
        ASSERT_TRUE(mixer->GetChannels()->Add()->GetInputPin()->Connect(player->GetOutputPin()));
        player->FOnStop = [&](kv::platform::Persistent*) { ++stops; };
        player->SetEnabled(false);
        player->SetFileName(path);
        player->Start();
        EXPECT_TRUE(dispatcher_.RunUntil([&] { return stops.load() > 0; }, std::chrono::seconds(20)))
            << "the file did not play to its end";
        // The mixer hands out the file's last frames after the player's stop.
        EXPECT_TRUE(Eventually([&] {
            std::lock_guard guard(section);
            return peaks[kTone] >= windows;
        })) << "the end of the file is missing";
        player->Stop();
        in->SetEnabled(false);
    }
    dispatcher_.ProcessPending();
    std::lock_guard guard(section);
    // Besides the tone: the stream's start (the filter's lag) and the silence after its end.
    for (const auto& [f, n] : peaks)
        if (f != kTone) {
            EXPECT_EQ(f, 0.0) << n << " windows peak elsewhere";
        }
}

// Half a second at two rates, and one buffer of the player: shorter than the
// resampler's lag at the start.
INSTANTIATE_TEST_SUITE_P(Files, SlowFileThroughMixer,
                         ::testing::Values(SlowFile{"HalfASecondAt11025", 11025, 5512},
                                           SlowFile{"HalfASecondAt22050", 22050, 11025},
                                           SlowFile{"OneBufferAt11025", 11025, 1024}),
                         [](const auto& AInfo) { return std::string(AInfo.param.Name); });

}  // namespace
