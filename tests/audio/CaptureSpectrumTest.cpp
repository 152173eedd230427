// End to end: the virtual capture device, stepped, through capture (and the
// mixer) into the analyser; every window's peak is the bin the device plays.
#include <gtest/gtest.h>

#include <memory>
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

// The dispatcher and the device stay installed until the test's components
// (and the threads they run) are gone, even when an assertion ends it early.
class CaptureSpectrum : public ::testing::TestWithParam<Path> {
protected:
    void SetUp() override
    {
        SetMainThreadDispatcher(&dispatcher_);
        VirtualWaveBackend::Options o;
        // Bin 6 of 256 points at 44,100 Hz: 1033.59375 Hz (a 1 kHz tone's nearest bin).
        o.capture = {{"Line In", {VirtualSignal::Kind::SineOnBin, 0.5, 6, 256}}};
        backend_ = std::make_shared<VirtualWaveBackend>(std::move(o));
        previous_ = InstallWaveBackend(backend_);
    }
    void TearDown() override
    {
        dispatcher_.ProcessPending();
        SetMainThreadDispatcher(nullptr);
        InstallWaveBackend(previous_);
    }

    PlainMainThreadDispatcher dispatcher_;
    std::shared_ptr<VirtualWaveBackend> backend_;
    std::shared_ptr<WaveBackend> previous_;
};

TEST_P(CaptureSpectrum, EveryWindowPeaksOnTheDevicesBin)
{
    constexpr std::uint32_t kFrames = 1024, kWindows = 2 * kFrames / 256;
    // Declared before the components: the mixer's clock thread delivers
    // spectra into these until the mixer is destroyed.
    std::mutex section;
    std::vector<std::vector<double>> found(2);
    {
        Owned<THCSpectrum> spectrum(Construct<THCSpectrum>(nullptr));
        Owned<THCAudioMixer> mixer;
        Owned<THCAudioIn> in(Construct<THCAudioIn>(nullptr));
        in->SetEnabled(false);
        in->GetAudioFormat()->SetSampleRate(44100);
        in->GetAudioFormat()->SetBufferSize(kFrames);
        spectrum->SetSynchronize(false);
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
        backend_->Step(WaveDirection::Capture, 0, 2 * kFrames);
        ASSERT_TRUE(Eventually([&] {
            std::lock_guard guard(section);
            return found[0].size() >= kWindows && found[1].size() >= kWindows;
        }));
        // Read while capture still runs: once its stop reaches the mixer, the
        // mixer's clock goes on mixing silence (0 Hz windows) into the analyser.
        std::lock_guard guard(section);
        for (const std::vector<double>& channel : found) {
            EXPECT_EQ(channel.size(), kWindows);
            EXPECT_EQ(channel, std::vector<double>(channel.size(), 6 * 44100.0 / 256));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Chains, CaptureSpectrum,
                         ::testing::Values(Path{"Direct", false}, Path{"ThroughTheMixer", true}),
                         [](const auto& AInfo) { return std::string(AInfo.param.name); });

}  // namespace
