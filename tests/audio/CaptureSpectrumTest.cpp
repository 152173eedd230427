// End to end: the virtual capture device, stepped, through capture (and the
// mixer) into the analyser; every window's peak is the bin the device plays.
// Then the notices of a buffer analysed off the main thread.
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "audio/devices/HCAudioIn.h"
#include "audio/mixing/HCAudioMixer.h"
#include "audio/analysis/HCSpectrum.h"
#include "platform/MainThreadDispatcher.h"
#include "platform/wave/virtual/VirtualWaveBackend.h"
#include "tests/audio/ChainTestSupport.h"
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
        // What the handler touches outlives the components (the mixer's clock
        // may deliver until the mixer is freed).
        std::mutex section;
        std::vector<std::vector<double>> found(2);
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
        in->SetEnabled(false);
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

// Off the main thread a buffer's notices travel in one posted task; each
// still raises the event for every channel, with the values after the
// buffer, as separately posted notices would.
TEST(SpectrumNotices, AWorkersBufferPostsItsNoticesTogether)
{
    PlainMainThreadDispatcher dispatcher;
    SetMainThreadDispatcher(&dispatcher);
    {
        struct Result {
            int Channel;
            double Frequency, MaxFrequency;
        };
        std::vector<Result> results;
        Owned<THCSpectrum> spectrum(Construct<THCSpectrum>(nullptr));
        spectrum->SetOnFrequencyResult([&](Persistent*, std::int32_t c, double f, double m) {
            results.push_back({c, f, m});
        });
        Owned<THCKNAudioSourcePin> source(Construct<THCKNAudioSourcePin>(nullptr, nullptr, nullptr));
        ASSERT_TRUE(spectrum->GetInputPin()->Connect(source.get()));
        THCWaveFormatExtensible format{};
        FillWaveFormat(format, 44100, 16, 2, 0);
        auto start = KNMakeOperation<TKNStartWaveOperation>(format, false);
        source->Notify(start.get());
        const wavebytes::Bytes bytes = chaintest::Interleave16(
            {chaintest::Tone(44100.0 * 10 / 256, 8000, 512), chaintest::Tone(44100.0 * 20 / 256, 8000, 512)});
        auto buffer = THCAudioBuffer::CreateDataEx(bytes.data(), 44100, 16, 2, 512, 0);
        std::thread([&] { source->SubmitBuffer(*buffer); }).join();
        EXPECT_TRUE(results.empty());
        EXPECT_EQ(dispatcher.ProcessPending(), 1);
        // Four windows (two per channel): four notices of both channels.
        ASSERT_EQ(results.size(), 8u);
        for (std::size_t i = 0; i < results.size(); ++i) {
            EXPECT_EQ(results[i].Channel, static_cast<int>(i % 2));
            EXPECT_EQ(results[i].Frequency, 44100.0 * (i % 2 == 0 ? 10 : 20) / 256);
            EXPECT_EQ(results[i].MaxFrequency, 22050.0);
        }
    }
    dispatcher.ProcessPending();
    SetMainThreadDispatcher(nullptr);
}

}  // namespace
