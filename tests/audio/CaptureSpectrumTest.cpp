// End to end: the virtual capture device, stepped, through capture (and the
// mixer) into the analyser; every window's peak is the bin the device plays.
#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "audio/devices/HCAudioIn.h"
#include "audio/mixing/HCAudioMixer.h"
#include "audio/analysis/HCSpectrum.h"
#include "platform/MainThreadDispatcher.h"
#include "platform/wave/virtual/VirtualWaveBackend.h"
#include "tests/framework/WaitSupport.h"

using namespace kv::platform;

namespace {

struct Path {
    const char* name;
    bool throughMixer;
};

class CaptureSpectrum : public ::testing::TestWithParam<Path> {};

TEST_P(CaptureSpectrum, EveryWindowPeaksOnTheDevicesBin)
{
    constexpr std::uint32_t kFrames = 1024, kWindows = 2 * kFrames / 256;
    PlainMainThreadDispatcher dispatcher;
    SetMainThreadDispatcher(&dispatcher);
    VirtualWaveBackend::Options o;
    // Bin 6 of 256 points at 44,100 Hz: 1033.59375 Hz (a 1 kHz tone's nearest bin).
    o.capture = {{"Line In", {VirtualSignal::Kind::SineOnBin, 0.5, 6, 256}}};
    auto backend = std::make_shared<VirtualWaveBackend>(std::move(o));
    auto previous = InstallWaveBackend(backend);
    {
        Owned<THCSpectrum> spectrum(Construct<THCSpectrum>(nullptr));
        Owned<THCAudioMixer> mixer;
        Owned<THCAudioIn> in(Construct<THCAudioIn>(nullptr));
        in->SetEnabled(false);
        in->GetAudioFormat()->SetSampleRate(44100);
        in->GetAudioFormat()->SetBufferSize(kFrames);
        spectrum->SetSynchronize(false);
        std::mutex section;
        std::vector<std::vector<double>> found(2);
        spectrum->SetOnFrequencyResult([&](Persistent*, std::int32_t c, double f, double) {
            std::lock_guard guard(section);
            found.at(static_cast<std::size_t>(c)).push_back(f);
        });
        if (GetParam().throughMixer) {
            mixer.reset(Construct<THCAudioMixer>(nullptr));
            mixer->GetAudioFormat()->SetEnabled(true);
            mixer->GetAudioFormat()->SetSampleRate(44100);
            mixer->GetAudioFormat()->SetBufferSize(kFrames);
            ASSERT_TRUE(mixer->GetChannels()->Add()->GetInputPin()->Connect(in->GetOutputPin()));
            ASSERT_TRUE(spectrum->GetInputPin()->Connect(mixer->GetOutputPin()));
        } else {
            ASSERT_TRUE(spectrum->GetInputPin()->Connect(in->GetOutputPin()));
        }
        in->SetEnabled(true);
        backend->Step(WaveDirection::Capture, 0, 2 * kFrames);
        ASSERT_TRUE(Eventually([&] {
            std::lock_guard guard(section);
            return found[0].size() >= kWindows && found[1].size() >= kWindows;
        }));
        in->SetEnabled(false);
        std::lock_guard guard(section);
        for (const std::vector<double>& channel : found) {
            EXPECT_EQ(channel.size(), kWindows);
            EXPECT_EQ(channel, std::vector<double>(channel.size(), 6 * 44100.0 / 256));
        }
    }
    dispatcher.ProcessPending();
    SetMainThreadDispatcher(nullptr);
    InstallWaveBackend(previous);
}

INSTANTIATE_TEST_SUITE_P(Chains, CaptureSpectrum,
                         ::testing::Values(Path{"Direct", false}, Path{"ThroughTheMixer", true}),
                         [](const auto& AInfo) { return std::string(AInfo.param.name); });

}  // namespace
