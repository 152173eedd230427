// The spectrum analyser: peak frequencies, dB modes, window placement in
// each step mode, the ignore answer, stops, re-planning, channels added
// while a stream runs, and the peak found without the magnitudes.
#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <random>

#include "audio/analysis/HCSpectrum.h"
#include "tests/audio/ChainTestSupport.h"

using namespace chaintest;
using kv::platform::Construct;
using kv::platform::Owned;

namespace {

// An audio source feeding a splitter's input, 16-bit at ARate.
struct Feed {
    Owned<THCKNAudioSourcePin> Source{Construct<THCKNAudioSourcePin>(nullptr, nullptr, nullptr)};
    THCWaveFormatExtensible Format{};

    Feed(THCCommonSplitter& ASpectrum, std::uint32_t AChannels, std::uint32_t ARate = 44100)
    {
        FillWaveFormat(Format, ARate, 16, AChannels, 0);
        EXPECT_TRUE(ASpectrum.GetInputPin()->Connect(Source.get()));
        Start();
    }
    void Start()
    {
        auto start = KNMakeOperation<TKNStartWaveOperation>(Format, false);
        Source->Notify(start.get());
    }
    void Send(const std::vector<std::vector<std::int16_t>>& AChannels)
    {
        const wavebytes::Bytes bytes = Interleave16(AChannels);
        auto buffer =
            THCAudioBuffer::CreateDataEx(bytes.data(), Format.Format.nSamplesPerSec, 16, Format.Format.nChannels,
                                         static_cast<std::uint32_t>(AChannels.at(0).size()), 0);
        Source->SubmitBuffer(*buffer);
    }
};

// A recorder connected to output pin AIndex of ASpectrum.
struct Output {
    Recorder Record;
    Owned<TQDKNRealSinkPin> Sink;
    Output(THCSpectrum& ASpectrum, int AIndex) : Sink(Construct<TQDKNRealSinkPin>(nullptr, nullptr, Record.Handler()))
    {
        EXPECT_TRUE(Sink->Connect(ASpectrum.OutputPin(AIndex)));
    }
};

struct Result {
    int Channel;
    double Frequency, MaxFrequency;
};

class SpectrumTest : public ChainTest {
protected:
    Owned<THCSpectrum> spectrum_{Construct<THCSpectrum>(nullptr)};
    std::vector<Result> results_;

    void ListenOnThread()
    {
        spectrum_->SetSynchronize(false);
        spectrum_->SetOnFrequencyResult([this](kv::platform::Persistent*, std::int32_t c, double f, double m) {
            results_.push_back({c, f, m});
        });
    }
};

}  // namespace

TEST_F(SpectrumTest, PropertiesClampAndDefaults)
{
    EXPECT_EQ(spectrum_->GetOrder(), 8);
    EXPECT_EQ(spectrum_->GetCountChannels(), 2);
    EXPECT_EQ(spectrum_->GetFrequencyOutputPins()->GetCount(), 2);
    spectrum_->SetOrder(1);
    EXPECT_EQ(spectrum_->GetOrder(), 2);
    spectrum_->SetOrder(31);
    EXPECT_EQ(spectrum_->GetOrder(), 30);
    spectrum_->SetCountChannels(0);
    EXPECT_EQ(spectrum_->GetCountChannels(), 1);
    spectrum_->SetCountChannels(40);
    EXPECT_EQ(spectrum_->GetCountChannels(), 32);
    EXPECT_EQ(spectrum_->GetFrequencyOutputPins()->GetCount(), 32);
}

TEST_F(SpectrumTest, PeakBinGivesItsFrequency)
{
    ListenOnThread();
    Output out(*spectrum_, 0);
    Feed feed(*spectrum_, 1);
    // Bin 10 of 256 points at 44,100 Hz; then a 1 kHz tone, whose nearest bin is 6.
    feed.Send({Tone(44100.0 * 10 / 256, 10000, 256)});
    feed.Send({Tone(1000, 10000, 256, 44100, 256)});
    ASSERT_EQ(results_.size(), 2u);
    EXPECT_EQ(results_[0].Frequency, 1722.65625);
    EXPECT_EQ(results_[0].MaxFrequency, 22050.0);
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", results_[1].Frequency);
    EXPECT_STREQ(text, "1033.59");
    ASSERT_EQ(out.Record.BufferCount(), 2u);
    const std::vector<double> magnitudes = out.Record.Reals(0);
    ASSERT_EQ(magnitudes.size(), 128u);
    EXPECT_EQ(magnitudes[0], 0.0);
    // Forward FFT divided by N: a sine of amplitude A gives A/2 in its bin.
    EXPECT_NEAR(magnitudes[10], 5000.0, 1.0);
}

TEST_F(SpectrumTest, SilenceAndSubUnitDecibelsReportZero)
{
    ListenOnThread();
    Output out(*spectrum_, 0);
    Feed feed(*spectrum_, 1);
    feed.Send({std::vector<std::int16_t>(256, 0)});
    spectrum_->SetModedB(THCdBMode::adbAmplitude);
    feed.Send({std::vector<std::int16_t>(256, 0)});
    // Samples of -1..1: every magnitude below 1, so every level below 0 dB.
    feed.Send({Tone(44100.0 * 7 / 256, 1.4, 256)});
    ASSERT_EQ(results_.size(), 3u);
    for (const Result& r : results_)
        EXPECT_EQ(r.Frequency, 0.0);
    const std::vector<double> silent = out.Record.Reals(1);
    EXPECT_EQ(silent[0], 0.0);
    EXPECT_EQ(silent[1], -1.7e308);
    const std::vector<double> quiet = out.Record.Reals(2);
    EXPECT_LT(quiet[7], 0.0);
    EXPECT_GT(quiet[7], -1e300);
}

// 8-bit samples are centred on 127: a block of 127s is silence.
TEST_F(SpectrumTest, EightBitSilenceAt127GivesAnAllZeroSpectrum)
{
    ListenOnThread();
    Output out(*spectrum_, 0);
    Owned<THCKNAudioSourcePin> source{Construct<THCKNAudioSourcePin>(nullptr, nullptr, nullptr)};
    ASSERT_TRUE(spectrum_->GetInputPin()->Connect(source.get()));
    THCWaveFormatExtensible format{};
    FillWaveFormat(format, 44100, 8, 1, 0);
    auto start = KNMakeOperation<TKNStartWaveOperation>(format, false);
    source->Notify(start.get());
    const std::vector<std::uint8_t> silence(256, 127);
    auto buffer = THCAudioBuffer::CreateDataEx(silence.data(), 44100, 8, 1, 256, 0);
    source->SubmitBuffer(*buffer);
    ASSERT_EQ(results_.size(), 1u);
    EXPECT_EQ(results_[0].Frequency, 0.0);
    ASSERT_EQ(out.Record.BufferCount(), 1u);
    EXPECT_EQ(out.Record.Reals(0), std::vector<double>(128, 0.0));
}

// Windows per buffer in each step mode; in the spaced mode every window is
// checked for the samples it was taken from: each marked region carries its
// own tone, whose bin the window's peak must show.
TEST_F(SpectrumTest, WindowsFollowTheStep)
{
    const struct {
        std::uint32_t step;
        int perLaterBuffer;
    } rows[] = {{0, 4}, {64, 16}, {512, 2}, {256, 4}, {1024, 1}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.step);
        Owned<THCSpectrum> spectrum{Construct<THCSpectrum>(nullptr)};
        spectrum->SetSamplingWindowStep(row.step);
        Output out(*spectrum, 0);
        Feed feed(*spectrum, 1);
        feed.Send({Tone(1000, 8000, 1024)});
        // The first window is filled from consecutive samples.
        EXPECT_EQ(out.Record.Count("buffer"), 4);
        for (int b = 1; b < 4; ++b)
            feed.Send({Tone(1000, 8000, 1024, 44100, 1024 * static_cast<std::size_t>(b))});
        EXPECT_EQ(out.Record.Count("buffer"), 4 + 3 * row.perLaterBuffer);
    }
}

TEST_F(SpectrumTest, SpacedWindowsStartStepSamplesApart)
{
    ListenOnThread();
    spectrum_->SetSamplingWindowStep(512);
    Output out(*spectrum_, 0);
    Feed feed(*spectrum_, 1);
    feed.Send({Tone(44100.0 * 5 / 256, 8000, 1024)});  // windows at 0, 256, 512, 768
    // The next windows start at 768 + 512 = 1280 and 1792: bins 20 and 40 there.
    std::vector<std::int16_t> second = Tone(44100.0 * 5 / 256, 8000, 1024);
    const std::vector<std::int16_t> a = Tone(44100.0 * 20 / 256, 8000, 256);
    const std::vector<std::int16_t> b = Tone(44100.0 * 40 / 256, 8000, 256);
    std::copy(a.begin(), a.end(), second.begin() + 256);
    std::copy(b.begin(), b.end(), second.begin() + 768);
    feed.Send({second});
    ASSERT_EQ(results_.size(), 6u);
    EXPECT_EQ(results_[4].Frequency, 44100.0 * 20 / 256);
    EXPECT_EQ(results_[5].Frequency, 44100.0 * 40 / 256);
}

TEST_F(SpectrumTest, ShortInputsCompleteAnOverlappingWindow)
{
    spectrum_->SetSamplingWindowStep(64);
    Output out(*spectrum_, 0);
    Feed feed(*spectrum_, 1);
    feed.Send({Tone(1000, 8000, 256)});
    ASSERT_EQ(out.Record.Count("buffer"), 1);
    feed.Send({Tone(1000, 8000, 40)});  // starts the next window: 24 still needed
    EXPECT_EQ(out.Record.Count("buffer"), 1);
    feed.Send({Tone(1000, 8000, 10)});  // shorter than what is needed
    EXPECT_EQ(out.Record.Count("buffer"), 1);
    feed.Send({Tone(1000, 8000, 14)});
    EXPECT_EQ(out.Record.Count("buffer"), 2);
    feed.Send({Tone(1000, 8000, 128)});
    EXPECT_EQ(out.Record.Count("buffer"), 4);
}

TEST_F(SpectrumTest, QueryOnAChannelTheStreamLacksIsIgnored)
{
    Output second(*spectrum_, 1);
    Feed feed(*spectrum_, 1);
    auto query = KNMakeOperation<TKNQueryStreamOperation>();
    second.Sink->Notify(query.get());
    EXPECT_EQ(second.Record.Count("ignore"), 1);
    Output first(*spectrum_, 0);
    first.Sink->Notify(query.get());
    EXPECT_EQ(first.Record.Count("ignore"), 0);
}

TEST_F(SpectrumTest, StopAndEndStopReleaseThePlanOnce)
{
    Output out(*spectrum_, 0);
    Feed feed(*spectrum_, 1);
    EXPECT_TRUE(spectrum_->HasPlan());
    feed.Source->Stop();
    EXPECT_FALSE(spectrum_->HasPlan());
    auto endStop = KNMakeOperation<TKNEndStopOperation>();
    feed.Source->Notify(endStop.get());
    feed.Send({Tone(1000, 8000, 1024)});
    EXPECT_EQ(out.Record.Count("buffer"), 0);
    EXPECT_EQ(out.Record.Count("stop") + out.Record.Count("endstop"), 2);
}

// An Order change takes effect at the next start; a Normalization change in
// between re-plans for the running windows, never for the new order.
TEST_F(SpectrumTest, ReplanKeepsTheRunningWindowsOrder)
{
    Output out(*spectrum_, 0);
    Feed feed(*spectrum_, 1);
    spectrum_->SetOrder(12);
    spectrum_->SetNormalization(TQDFourierNormalization::fnNone);
    feed.Send({Tone(1000, 8000, 1024)});
    ASSERT_EQ(out.Record.Count("buffer"), 4);
    EXPECT_EQ(out.Record.Reals(0).size(), 128u);
    feed.Start();
    feed.Send({Tone(1000, 8000, 4096)});
    ASSERT_EQ(out.Record.Count("buffer"), 5);
    EXPECT_EQ(out.Record.Reals(4).size(), 2048u);
}

TEST_F(SpectrumTest, ChannelsAddedWhileRunningWaitForTheNextStart)
{
    spectrum_->SetCountChannels(1);
    Output first(*spectrum_, 0);
    Feed feed(*spectrum_, 2);
    spectrum_->SetCountChannels(2);
    Output second(*spectrum_, 1);
    feed.Send({Tone(1000, 8000, 256), Tone(2000, 8000, 256)});
    EXPECT_EQ(first.Record.Count("buffer"), 1);
    EXPECT_EQ(second.Record.Count("buffer"), 0);
    feed.Start();
    feed.Send({Tone(1000, 8000, 256), Tone(2000, 8000, 256)});
    EXPECT_EQ(second.Record.Count("buffer"), 1);
}

TEST_F(SpectrumTest, EachNotificationReportsEveryChannel)
{
    std::vector<Result> results;
    spectrum_->SetOnFrequencyResult([&](kv::platform::Persistent*, std::int32_t c, double f, double m) {
        results.push_back({c, f, m});
    });
    Feed feed(*spectrum_, 2);
    feed.Send({Tone(44100.0 * 10 / 256, 8000, 256), Tone(44100.0 * 20 / 256, 8000, 256)});
    // Two windows (one per channel), each delivering both channels' values.
    ASSERT_EQ(results.size(), 4u);
    EXPECT_EQ(results[0].Channel, 0);
    EXPECT_EQ(results[1].Channel, 1);
    EXPECT_EQ(results[1].Frequency, 0.0);  // channel 1 not yet analysed
    EXPECT_EQ(results[3].Channel, 1);
    EXPECT_EQ(results[3].Frequency, 44100.0 * 20 / 256);
    EXPECT_EQ(results[2].Frequency, 44100.0 * 10 / 256);
}

TEST_F(SpectrumTest, FrequencyPinsCarryThePeakWithItsRange)
{
    double got = -1;
    Owned<TKNRealSinkPin> sink{Construct<TKNRealSinkPin>(nullptr, nullptr)};
    sink->FOnDataChange = [&](TKNPin*, double v) { got = v; };
    ASSERT_TRUE(sink->Connect(spectrum_->FrequencyOutputPin(0)));
    Feed feed(*spectrum_, 1);
    feed.Send({Tone(44100.0 * 10 / 256, 8000, 256)});
    EXPECT_EQ(got, 1722.65625);
    EXPECT_EQ(spectrum_->Frequency(0), 1722.65625);
}

namespace {

// A tone with uniform noise of up to ANoise added, always the same.
std::vector<std::int16_t> NoisyTone(double AFrequency, double AAmplitude, std::size_t ACount, int ANoise)
{
    std::vector<std::int16_t> samples = Tone(AFrequency, AAmplitude, ACount);
    std::mt19937 gen(11);
    std::uniform_int_distribution<int> noise(-ANoise, ANoise);
    for (auto& s : samples)
        s = static_cast<std::int16_t>(s + noise(gen));
    return samples;
}

// A splitter that keeps what it hands to ProcessChannel.
class CaptureSplitter : public THCCommonSplitter {
public:
    using THCCommonSplitter::THCCommonSplitter;
    std::vector<double> Seen[2];
    bool Scale = false;

protected:
    TKNBasicPin* CreateOutputPin() override
    {
        return Construct<TQDKNRealSourcePin>(
            this, FLock.get(),
            [](TKNBasicPin*, PDataTypeID, IKNNotifyOperation*, TKNNotifyState) { return TKNNotifyResult(0); });
    }
    void StartStream(const THCWaveFormatExtensible* AFormat) override
    {
        if (AFormat)
            FWaveFormat = *AFormat;
    }
    bool HasListener(std::int32_t) override { return true; }
    bool ScaleSamples() override { return Scale; }
    void ProcessChannel(std::int32_t AChannel, IQDRealBuffer& ASamples) override
    {
        const double* v = ASamples.Read();
        Seen[AChannel].insert(Seen[AChannel].end(), v, v + ASamples.GetSize());
    }
};

}  // namespace

// 16-bit mono and stereo frames are split by whole steps and a tail; every
// sample comes out as its value (or its value / 32768), extremes included.
TEST(Splitter, SixteenBitChannelsComeOutWhole)
{
    const std::int16_t pattern[] = {-32768, 32767, -1, 0, 1, -12345, 23456, 255, -256, 7};
    for (std::uint32_t channels : {1u, 2u})
        for (bool scale : {false, true})
            for (std::size_t frames : {1u, 3u, 4u, 5u, 8u, 13u, 1024u}) {
                SCOPED_TRACE(testing::Message() << channels << " channels, " << frames << " frames, scale " << scale);
                Owned<CaptureSplitter> splitter{Construct<CaptureSplitter>(nullptr)};
                splitter->Scale = scale;
                std::vector<std::vector<std::int16_t>> data(channels);
                for (std::uint32_t c = 0; c < channels; ++c)
                    for (std::size_t i = 0; i < frames; ++i)
                        data[c].push_back(pattern[(i * 3 + c * 7) % std::size(pattern)]);
                Feed feed(*splitter, channels);
                feed.Send(data);
                for (std::uint32_t c = 0; c < channels; ++c) {
                    std::vector<double> expected;
                    for (std::int16_t v : data[c])
                        expected.push_back(scale ? v / 32768.0 : v);
                    EXPECT_EQ(splitter->Seen[c], expected) << "channel " << c;
                }
            }
}

// The peaks reported are the same whether the magnitudes have a receiver or not.
TEST_F(SpectrumTest, PeaksDoNotDependOnAMagnitudeReceiver)
{
    const std::vector<std::int16_t> noisy = NoisyTone(3000, 3000, 8192, 6000);
    std::vector<double> peaks[2];
    for (int withReceiver = 0; withReceiver < 2; ++withReceiver) {
        Owned<THCSpectrum> spectrum{Construct<THCSpectrum>(nullptr)};
        spectrum->SetSynchronize(false);
        spectrum->SetOnFrequencyResult(
            [&](kv::platform::Persistent*, std::int32_t, double f, double) { peaks[withReceiver].push_back(f); });
        std::optional<Output> out;
        if (withReceiver)
            out.emplace(*spectrum, 0);
        Feed feed(*spectrum, 1);
        feed.Send({noisy});
    }
    EXPECT_EQ(peaks[0].size(), 32u);
    EXPECT_EQ(peaks[0], peaks[1]);
}

// How the input is cut into buffers changes no spectrum, also across a switch
// from consecutive to overlapping windows (the overlapping ones start from
// the last whole window): one buffer that holds whole windows against the
// same samples in pieces shorter than a window.
TEST_F(SpectrumTest, BufferSizesChangeNoSpectrum)
{
    const std::vector<std::int16_t> samples = NoisyTone(2500, 6000, 2048, 3000);
    auto run = [&](std::size_t APiece) {
        Owned<THCSpectrum> spectrum{Construct<THCSpectrum>(nullptr)};
        Output out(*spectrum, 0);
        Feed feed(*spectrum, 1);
        for (std::size_t at = 0; at < 1024; at += APiece)
            feed.Send({std::vector<std::int16_t>(
                samples.begin() + static_cast<std::ptrdiff_t>(at),
                samples.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(at + APiece, 1024)))});
        spectrum->SetSamplingWindowStep(64);
        feed.Send({std::vector<std::int16_t>(samples.begin() + 1024, samples.end())});
        std::vector<std::vector<double>> spectra;
        for (std::size_t i = 0; i < out.Record.BufferCount(); ++i)
            spectra.push_back(out.Record.Reals(i));
        return spectra;
    };
    const auto whole = run(1024), pieces = run(100);
    EXPECT_EQ(whole.size(), 4u + 16u);
    EXPECT_EQ(whole, pieces);
}
