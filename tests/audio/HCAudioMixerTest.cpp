// The multi-input base and the mixer: queues, needed frames, readiness,
// stretching, the mix itself and pump arbitration.
#include <algorithm>
#include <cmath>

#include "AudioPinFixtures.h"
#include "StreamCheck.h"
#include "tests/fft/FFTTestSupport.h"
#include "audio/mixing/HCAudioMixer.h"
#include "audio/mixing/HCResampler.h"
#include "audio/streams/HCPumping.h"
#include "framework/buffers/QDInternalStore.h"
#include "platform/FormDescription.h"

using kv::platform::Ref;

using kv::platform::Construct;
using kv::platform::Owned;
using namespace audiotest;

namespace {

// A mixer with three channels and a recording output, output format
// 16-bit stereo at 44,100 Hz with ABufferSize frames.
struct MixerFixture : ::testing::Test {
    void Build(uint32_t ABufferSize = 8, uint32_t ABits = 16)
    {
        FrameCount = ABufferSize;
        Mixer.reset(Construct<THCAudioMixer>(nullptr));
        auto* format = Mixer->GetAudioFormat();
        format->SetEnabled(true);
        format->SetSampleRate(44100);
        format->SetBits(ABits);
        format->SetBufferSize(ABufferSize);
        for (int i = 0; i < 3; ++i)
            Mixer->GetChannels()->Add();
        ASSERT_TRUE(Out.Pin->Connect(Mixer->GetOutputPin()));
    }
    THCAudioMixerChannelItem* Channel(int i) { return Mixer->GetChannels()->Items(i); }
    THCKNQueuedAudioSinkPin* Input(int i) { return Channel(i)->GetInputPin(); }
    void Connect(Source& ASource, int AChannel) { ASSERT_TRUE(Input(AChannel)->Connect(ASource.Pin.get())); }
    // ACount buffers sent so far, the last with every sample AValue.
    void ExpectLastOutput(std::size_t ACount, int32_t AValue)
    {
        ASSERT_EQ(Out.Buffers.size(), ACount);
        EXPECT_EQ(SamplesOf(*Out.Buffers.back()), std::vector<int32_t>(2 * FrameCount, AValue));
    }

    Sink Out;
    Owned<THCAudioMixer> Mixer;
    uint32_t FrameCount = 0;
};

// A queue input on its own: needs set by hand.
Ref<THCAudioBuffer> Ramp(uint32_t AFrames, int32_t AFirst = 0)
{
    auto b = THCAudioBuffer::CreateSize(44100, 16, 1, AFrames);
    for (uint32_t i = 0; i < AFrames; ++i)
        b->SetSample(i, 0, AFirst + static_cast<int32_t>(i));
    return b;
}

// The plain multi-input leaves its inputs to whoever added them (the mixer
// keeps them in its InputPins): the tests free theirs.
void FreeInputs(THCMultiInput& AMulti)
{
    while (AMulti.InputCount() > 0) {
        THCKNQueuedAudioSinkPin* pin = AMulti.InputPin(0);
        AMulti.RemoveInput(pin);
        pin->Free();
    }
}

// The plain multi-input: the rate comes from the inputs, which are asked
// whether they will start, and a stop at the last running input ends the output.
TEST(AudioMultiInput, TheHighestRunningRateStartsOnceEveryInputIsReady)
{
    Owned<THCMultiInput> multi{Construct<THCMultiInput>(nullptr)};
    Sink out;
    ASSERT_TRUE(out.Pin->Connect(multi->GetOutputPin()));
    THCKNQueuedAudioSinkPin* first = multi->AddInput();
    THCKNQueuedAudioSinkPin* second = multi->AddInput();
    Source a(22050), b(44100);
    ASSERT_TRUE(first->Connect(a.Pin.get()));
    ASSERT_TRUE(second->Connect(b.Pin.get()));
    a.Start();  // b is asked and does not answer: no start
    EXPECT_EQ(b.Queries, 1);
    EXPECT_TRUE(out.Starts.empty());
    b.AnswerIgnore = true;
    a.Start();  // b answers with an ignore, synchronously
    EXPECT_EQ(b.Queries, 2);
    ASSERT_EQ(out.Starts.size(), 1u);
    EXPECT_EQ(out.Starts[0].Format.nSamplesPerSec, 22050u);
    EXPECT_TRUE(second->FIgnored);
    EXPECT_EQ(first->FNeddedSamples, 1024u);

    a.Send<TKNStopOperation>();
    EXPECT_FALSE(first->Running);
    EXPECT_FALSE(multi->IsRunning());
    EXPECT_EQ(out.Stops, 1);
    FreeInputs(*multi);
}

TEST(AudioMultiInput, WithoutConnectedInputsAStartFromDownstreamTouchesNoInput)
{
    Owned<THCMultiInput> multi{Construct<THCMultiInput>(nullptr)};
    Sink out;
    ASSERT_TRUE(out.Pin->Connect(multi->GetOutputPin()));
    THCKNQueuedAudioSinkPin* input = multi->AddInput();
    auto start = KNMakeOperation<TKNStartWaveOperation>(WaveFormat(8000), false);
    out.Pin->Notify(start.get());
    EXPECT_TRUE(multi->IsRunning());
    EXPECT_FALSE(input->Running);
    EXPECT_EQ(out.Starts.size(), 1u);
    FreeInputs(*multi);
}

TEST(AudioQueue, PopTakesFramesAcrossBuffers)
{
    THCVariantQueue queue;
    queue.Push(Ramp(600));
    queue.Push(Ramp(600, 600));
    auto dest = THCAudioBuffer::CreateSize(44100, 16, 1, 1024);
    ASSERT_TRUE(queue.Pop(*dest));
    EXPECT_EQ(queue.CollectedSamples(), 176u);
    EXPECT_EQ(queue.ExtractOffset(), 424u);
    EXPECT_EQ(dest->GetSample(599, 0), 599);
    EXPECT_EQ(dest->GetSample(1023, 0), 1023);
    EXPECT_FALSE(queue.Pop(*dest));
    EXPECT_EQ(queue.CollectedSamples(), 176u);
}

TEST(AudioQueue, ConvertsIntoTheDestinationFormat)
{
    THCVariantQueue queue;
    auto mono = THCAudioBuffer::CreateSize(44100, 16, 1, 2);
    mono->SetValue(1000);
    queue.Push(mono);
    auto dest = THCAudioBuffer::CreateSize(44100, 32, 2, 2);
    ASSERT_TRUE(queue.Pop(*dest));
    EXPECT_EQ(SamplesOf(*dest), (std::vector<int32_t>{65538000, 0, 65538000, 0}));  // front right has no source
}

TEST(AudioQueue, TheBoundDropsTheOldestFramesOnly)
{
    THCVariantQueue queue;
    for (int i = 0; i < 150; ++i)
        queue.Push(Ramp(10));
    EXPECT_EQ(queue.Count(), THCVariantQueue::kUnknownNeedBufferLimit);
    queue.SetNeededFrames(4);
    auto dest = THCAudioBuffer::CreateSize(44100, 16, 1, 3);
    ASSERT_TRUE(queue.Pop(*dest));  // 7 frames left of the first buffer
    queue.Push(Ramp(10, 100));
    // 32 × 10 frames (the buffers are longer than the need) at most: whole
    // buffers go, the newest stays.
    EXPECT_LE(queue.CollectedSamples(), THCVariantQueue::kNeededBuffersLimit * 10);
    EXPECT_GT(queue.CollectedSamples(), THCVariantQueue::kNeededBuffersLimit * 10 - 10);
    EXPECT_EQ(queue.ExtractOffset(), 0u);
    queue.Clear();
    queue.Push(Ramp(100, 7));  // larger than the bound on its own: kept
    EXPECT_EQ(queue.CollectedSamples(), 100u);
    // A file at 8,000 Hz needs 186 frames a mix and comes in buffers of
    // 1,024: the bound counts its buffers, not the need (8 × 186 frames
    // would be fewer than two of them).
    queue.Clear();
    queue.SetNeededFrames(186);
    for (uint32_t i = 0; i < THCVariantQueue::kNeededBuffersLimit; ++i)
        queue.Push(Ramp(1024));
    EXPECT_EQ(queue.CollectedSamples(), THCVariantQueue::kNeededBuffersLimit * 1024);
    // A short last buffer (a file's end) keeps what the buffers before it
    // were allowed.
    queue.Clear();
    for (int i = 0; i < 10; ++i)
        queue.Push(Ramp(1024));
    queue.Push(Ramp(100));
    EXPECT_EQ(queue.CollectedSamples(), 10 * 1024 + 100u);
}

struct StretchFixture : MixerFixture {
    void SetUp() override { Build(); }
    // APin needs AFrames for each output buffer of 1,024 frames at 44,100 Hz:
    // its rate is set to match.
    static void Need(THCKNQueuedAudioSinkPin& APin, uint32_t AFrames)
    {
        APin.FWaveFormat.Format.nSamplesPerSec = AFrames * 44100 / 1024;
        APin.CalculateSampleCount(1024, 44100);
        ASSERT_EQ(APin.FNeddedSamples, AFrames);
    }
    // A mono input needing ANeeded frames, holding AQueued ramp frames.
    THCKNQueuedAudioSinkPin& Loaded(uint32_t ANeeded, uint32_t AQueued, bool AIgnored)
    {
        THCKNQueuedAudioSinkPin& pin = *Input(0);
        Need(pin, ANeeded);
        pin.FIgnored = AIgnored;
        pin.Running = pin.Streaming = true;
        pin.AddBuffer(Ramp(AQueued, 1));
        return pin;
    }
};

TEST_F(StretchFixture, ASlowerInputCoversTheWholeBuffer)
{
    auto dest = THCAudioBuffer::CreateSize(44100, 16, 1, 1024);
    dest->SetValue(-7);
    ASSERT_TRUE(Loaded(512, 512, false).StretchLoadBuffer(*dest));
    for (uint32_t i = 0; i < 1024; ++i)
        ASSERT_NE(dest->GetSample(i, 0), -7) << i;
    EXPECT_EQ(Input(0)->GetCollectedSamples(), 0u);
}

TEST_F(StretchFixture, AnIgnoredPartialInputFillsItsShareAndSilenceAfter)
{
    auto dest = THCAudioBuffer::CreateSize(44100, 16, 1, 1024);
    dest->SetValue(-7);
    ASSERT_TRUE(Loaded(2048, 100, true).StretchLoadBuffer(*dest));
    // 100 source frames at half the rate: about 50 frames, silence after.
    int32_t loudest = 0;
    for (uint32_t i = 0; i < 50; ++i)
        loudest = std::max(loudest, dest->GetSample(i, 0));
    EXPECT_GT(loudest, 50);
    for (uint32_t i = 60; i < 1024; ++i)
        ASSERT_EQ(dest->GetSample(i, 0), 0) << i;
    EXPECT_EQ(Input(0)->GetCollectedSamples(), 0u);
}

// Every container width goes through the resampler and back: a level held
// on each channel of a stereo input at half the rate comes out on the same
// channel (8 bits around their offset of 128).
TEST_F(StretchFixture, ResamplingKeepsEachChannelsLevelInEveryWidth)
{
    struct Case {
        uint32_t bits;
        int32_t left, right;
    };
    for (const Case c :
         {Case{8, 250, 5}, Case{16, 30000, -20000}, Case{24, 8000000, -6000000}, Case{32, 2000000000, -1500000000}}) {
        Build();  // a new stream each time
        THCKNQueuedAudioSinkPin& pin = *Input(1);
        THCWaveFormatExtensible format;
        THCAudioBuffer::CreateSize(22050, c.bits, 2, 1)->GetWaveFormat(format);
        pin.StartRate(format);
        pin.CalculateSampleCount(1024, 44100);
        pin.FIgnored = false;
        auto dest = THCAudioBuffer::CreateSize(44100, c.bits, 2, 1024);
        for (int round = 0; round < 4; ++round) {
            auto source = THCAudioBuffer::CreateSize(22050, c.bits, 2, 512);
            for (uint32_t i = 0; i < 512; ++i) {
                source->SetSample(i, 0, c.left);
                source->SetSample(i, 1, c.right);
            }
            pin.AddBuffer(source);
            ASSERT_TRUE(pin.StretchLoadBuffer(*dest)) << c.bits;
        }
        // The last buffer is past the filter's start-up.
        const double offset = c.bits == 8 ? 128 : 0;
        for (const auto& [channel, level] : {std::pair{0u, c.left}, std::pair{1u, c.right}})
            for (uint32_t i = 0; i < 1024; i += 97)
                ASSERT_NEAR(dest->GetSample(i, channel) - offset, level - offset, std::abs(level - offset) * 1e-3)
                    << c.bits << " bits, channel " << channel << ", frame " << i;
    }
}

// A steady tone resampled block by block never comes up short: the
// filter's blocks fall on the input differently as the stream goes on,
// and a short block used to put silence in the middle of the sound.
TEST(StreamResampler, ASteadyToneHasNoGapAtAnyRate)
{
    // Input frames per 1,024 output frames: 16,000, 8,000, 22,050 and 176,400 Hz.
    for (const uint32_t in : {372u, 186u, 512u, 4096u}) {
        SCOPED_TRACE(in);
        THCStreamResampler resampler;
        std::vector<double> source(in), out(1024);
        double phase = 0;
        const double step = 2 * M_PI * 700 / (in * 44100.0 / 1024);
        bool begun = false;
        int zeros = 0;
        for (int block = 0; block < 300; ++block) {
            for (double& v : source) {
                v = 10000 * std::sin(phase);
                phase += step;
            }
            resampler.Process(source.data(), in, out.data(), 1024, 1);
            for (const double v : out) {
                zeros = v == 0 ? zeros + 1 : 0;
                begun = begun || v != 0;
                ASSERT_FALSE(begun && zeros >= 3) << "a gap in block " << block;
            }
        }
    }
}

// A filter told that its stream ended takes no more input into that
// stream: new input, to the last block or a whole one, starts another.
TEST(StreamResampler, InputAfterTheLastBlockStartsANewStream)
{
    THCStreamResampler resampler;
    std::vector<double> in(512, 1000.0), out(1024);
    resampler.Process(in.data(), 512, out.data(), 1024, 1);
    resampler.Finish(in.data(), 100, 512, out.data(), 1024, 1);
    ASSERT_TRUE(resampler.IsStreaming());  // its tail is still to come
    resampler.Finish(in.data(), 100, 512, out.data(), 1024, 1);
    resampler.Process(in.data(), 512, out.data(), 1024, 1);
    EXPECT_EQ(out, std::vector<double>(1024, 0.0));  // a new stream starts from silence
    while (resampler.IsStreaming())
        resampler.Finish(nullptr, 0, 512, out.data(), 1024, 1);
}

TEST_F(StretchFixture, TooFewFramesLoadNothing)
{
    auto dest = THCAudioBuffer::CreateSize(44100, 16, 1, 1024);
    EXPECT_FALSE(Loaded(1024, 100, true).StretchLoadBuffer(*dest));
    EXPECT_EQ(Input(0)->GetCollectedSamples(), 100u);
    Need(*Input(0), 2048);
    Input(0)->FIgnored = false;
    EXPECT_FALSE(Input(0)->StretchLoadBuffer(*dest));
}

// The magnitude spectrum (dB of each bin's peak) of AValues under a
// four-term Blackman-Harris window; AValues.size() is a power of two.
std::vector<double> SpectrumDb(const std::vector<double>& AValues)
{
    const std::size_t n = AValues.size();
    std::vector<fft_test::LComplex> x(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double t = 2 * M_PI * static_cast<double>(i) / static_cast<double>(n);
        const double w = 0.35875 - 0.48829 * std::cos(t) + 0.14128 * std::cos(2 * t) - 0.01168 * std::cos(3 * t);
        x[i] = AValues[i] * w;
    }
    x = fft_test::ReferenceDFT(std::move(x), -1);
    std::vector<double> db(n / 2);
    for (std::size_t i = 0; i < n / 2; ++i)
        db[i] = 20 * std::log10(static_cast<double>(std::abs(x[i])) + 1e-12);
    return db;
}

// A 700 Hz tone from a file below the output rate reaches the output without
// images of itself (at multiples of the file's rate ± 700 Hz); at the output
// rate the samples pass unchanged.
TEST_F(MixerFixture, SlowerInputsAreResampledWithoutImagesAndFullRateOnesPassUnchanged)
{
    constexpr uint32_t kOut = 1024, kBuffers = 40, kSkip = 4;  // the filter's start-up
    for (uint32_t rate : {11025u, 22050u, 44100u}) {
        SCOPED_TRACE(rate);
        Out.Buffers.clear();
        Build(kOut);
        Source tone(rate);
        Connect(tone, 0);
        tone.Start();
        const uint32_t frames = kOut * rate / 44100;
        ASSERT_EQ(Input(0)->FNeddedSamples, frames);
        std::vector<int32_t> sent;
        for (uint32_t b = 0; b < kBuffers; ++b) {
            auto buffer = THCAudioBuffer::CreateWaveFormat(tone.Format, frames);
            for (uint32_t i = 0; i < frames; ++i) {
                const double t = static_cast<double>(b * frames + i) / rate;
                const auto v = static_cast<int32_t>(std::lround(12000 * std::sin(2 * M_PI * 700 * t)));
                buffer->SetSample(i, 0, v);
                buffer->SetSample(i, 1, v);
                sent.push_back(v);
            }
            tone.SendBuffer(*buffer);
        }
        ASSERT_EQ(Out.Buffers.size(), kBuffers);
        std::vector<int32_t> left;
        for (const auto& out : Out.Buffers)
            for (uint32_t i = 0; i < kOut; ++i) {
                left.push_back(out->GetSample(i, 0));
                ASSERT_EQ(out->GetSample(i, 1), left.back());
            }
        if (rate == 44100) {
            EXPECT_EQ(left, sent);
            continue;
        }
        // 32 × 1,024 frames after the start-up; bins of 1.35 Hz.
        const std::vector<double> values(left.begin() + kSkip * kOut, left.begin() + (kSkip + 32) * kOut);
        const std::vector<double> db = SpectrumDb(values);
        const double binHz = 44100.0 / static_cast<double>(values.size());
        const auto peak = std::max_element(db.begin(), db.end());
        EXPECT_NEAR(static_cast<double>(peak - db.begin()) * binHz, 700.0, 2 * binHz);
        double worst = -1000, worstHz = 0;
        for (std::size_t i = 0; i < db.size(); ++i) {
            const double hz = static_cast<double>(i) * binHz;
            if ((hz < 600 || hz > 800) && db[i] - *peak > worst) {
                worst = db[i] - *peak;
                worstHz = hz;
            }
        }
        EXPECT_LT(worst, -60.0) << "at " << worstHz << " Hz";
        Mixer.reset();
    }
}

// A minute of a 1 kHz tone from a file at each rate, read as a file is: a
// buffer whenever the input has room, the mixer's clock ticking otherwise
// (and another input starting now and then, which makes the mixer work out
// every input's need again). The stream is resampled at its true ratio, its
// fraction of a frame carried from buffer to buffer: at every mix the
// output equals the frames taken times 44,100 / rate, short of one input
// frame (a need rounded per buffer drifts by thousands of frames a minute,
// one worked out afresh at every start by hundreds); the tone keeps its
// pitch (its zero crossings over 50 s of output); it lasts exactly as long
// as the file once the stream's end, padded, is out; and no gap opens
// inside it.
TEST_F(MixerFixture, AFileAtAnyRateKeepsItsPitchAndLengthForAMinute)
{
    constexpr double kTone = 1000, kLevel = 10000;
    constexpr uint32_t kOut = 1024, kSeconds = 60, kPitchSeconds = 50;
    for (const uint32_t rate : {8000u, 11025u, 16000u, 22050u, 48000u, 96000u}) {
        SCOPED_TRACE(rate);
        Out.Buffers.clear();
        Build(kOut);
        Source file(rate), other(44100);
        Connect(file, 0);
        Connect(other, 1);
        file.Start();
        const auto room = [&] {
            auto query = KNMakeOperation<THCQueryRoomOperation>(kOut);
            file.Pin->Notify(query.get());
            return query->Instance()->As<THCQueryRoomOperation>()->Room;
        };
        const uint32_t total = rate * kSeconds;
        uint32_t sent = 0;
        double worst = 0;  // output frames against frames taken × 44,100 / rate
        for (int step = 0; sent < total; ++step) {
            if (room()) {
                const uint32_t frames = std::min(kOut, total - sent);
                auto buffer = THCAudioBuffer::CreateWaveFormat(file.Format, frames);
                for (uint32_t i = 0; i < frames; ++i) {
                    const double t = static_cast<double>(sent + i) / rate;
                    const auto v = static_cast<int32_t>(std::lround(kLevel * std::sin(2 * M_PI * kTone * t)));
                    buffer->SetSample(i, 0, v);
                    buffer->SetSample(i, 1, v);
                }
                sent += frames;
                file.SendBuffer(*buffer);
            } else {
                Mixer->CheckInputsReady();  // a tick of the mixer's clock
            }
            if (step % 7 == 0)
                other.Start(true);
            const double taken = sent - Input(0)->GetCollectedSamples();
            worst = std::max(worst, std::abs(static_cast<double>(Out.Buffers.size() * kOut) - taken * 44100 / rate));
        }
        EXPECT_LT(worst, 44100.0 / rate);
        file.Send<TKNStopOperation>();
        for (int tick = 0; tick < 100 && (Input(0)->IsEnding() || Input(0)->GetCollectedSamples() > 0); ++tick)
            Mixer->CheckInputsReady();
        ASSERT_FALSE(Input(0)->IsEnding());

        std::vector<int32_t> left;
        for (const auto& out : Out.Buffers)
            for (uint32_t i = 0; i < kOut; ++i)
                left.push_back(out->GetSample(i, 0));
        // The tone's first and last frames above a fifth of its level (the
        // filter rings below that at its edges).
        const auto loud = [&](int32_t v) { return std::abs(v) > kLevel / 5; };
        const auto first = std::find_if(left.begin(), left.end(), loud);
        const auto last = std::find_if(left.rbegin(), left.rend(), loud).base();
        ASSERT_LT(first, last);
        const double length = static_cast<double>(last - first), expected = 44100.0 * kSeconds;
        EXPECT_NEAR(length, expected, 2 * 44100.0 / rate + 4);
        // Two zero crossings a cycle.
        const auto pitchEnd = first + kPitchSeconds * 44100;
        int crossings = 0, quiet = 0, longestQuiet = 0;
        for (auto it = first + 1; it < last; ++it) {
            if (it < pitchEnd && (*it > 0) != (*(it - 1) > 0))
                ++crossings;
            quiet = std::abs(*it) < kLevel / 20 ? quiet + 1 : 0;
            longestQuiet = std::max(longestQuiet, quiet);
        }
        EXPECT_NEAR(crossings, 2 * kTone * kPitchSeconds, 2);
        EXPECT_LE(longestQuiet, 2);
        Mixer.reset();
    }
}

TEST_F(MixerFixture, InputsNeedFramesByRateAndMasterPumpsFollowTheirRates)
{
    Build(1024);
    Source fast(44100), slow(22050);
    Connect(fast, 0);
    Connect(slow, 1);
    fast.Start();
    slow.Start();
    EXPECT_EQ(Input(0)->FNeddedSamples, 1024u);
    EXPECT_EQ(Input(1)->FNeddedSamples, 512u);
    ASSERT_EQ(Out.Starts.size(), 1u);
    EXPECT_EQ(Out.Starts[0].Format.nSamplesPerSec, 44100u);
    for (int i = 0; i < 6; ++i)
        Out.Pin->MasterPump(nullptr);
    EXPECT_EQ(fast.MasterPumps, 6);
    EXPECT_EQ(slow.MasterPumps, 3);
}

TEST_F(MixerFixture, AnOutputRateOfZeroOwesNoPull)
{
    Build(1024);
    Mixer->GetAudioFormat()->SetSampleRate(0);
    Source input(44100);
    Connect(input, 0);
    input.Start();
    ASSERT_EQ(Out.Starts.size(), 1u);
    EXPECT_EQ(Out.Starts[0].Format.nSamplesPerSec, 0u);
    Out.Pin->MasterPump(nullptr);  // used to loop for ever under the mixer's lock
    EXPECT_EQ(input.MasterPumps, 0);
}

TEST_F(MixerFixture, CoefficientsScaleAndAddTheInputs)
{
    struct Case {
        const char* name;
        double c0, c1, c2;
        bool enabled0;
        int32_t v0, v1, v2, expected;
    };
    const Case cases[] = {
        {"first input only", 1.0, 0.0, 0.0, true, 1234, 999, -999, 1234},
        {"disabled first channel", 1.0, 0.0, 0.0, false, 1234, 999, -999, 0},
        {"saturating add", 1.0, 1.0, 0.0, true, 20000, 20000, 5, 32767},
        {"scaled half to even", 0.5, 0.5, 1.0, true, 3, 5, 1, 2 + 2 + 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Out.Buffers.clear();
        Build();
        Channel(0)->SetCoefficient(c.c0);
        Channel(1)->SetCoefficient(c.c1);
        Channel(2)->SetCoefficient(c.c2);
        Channel(0)->SetEnabled(c.enabled0);
        Source a(44100), b(44100), d(44100);
        Connect(a, 0);
        Connect(b, 1);
        Connect(d, 2);
        a.Start();
        b.Start();  // joined a running output: delayed until its data is there
        d.Start();
        b.SendFrames(8, c.v1);
        d.SendFrames(8, c.v2);
        EXPECT_TRUE(Out.Buffers.empty());  // the first input holds it up
        a.SendFrames(8, c.v0);
        ASSERT_EQ(Out.Buffers.size(), 1u);
        EXPECT_EQ(SamplesOf(*Out.Buffers[0]), std::vector<int32_t>(16, c.expected));
        Mixer.reset();
    }
}

TEST_F(MixerFixture, EightBitCoefficientZeroIsSilence)
{
    Build(4, 8);
    Channel(0)->SetCoefficient(0.0);
    Source a(44100, 8);
    Connect(a, 0);
    a.Start();
    a.SendFrames(4, 100);
    ASSERT_EQ(Out.Buffers.size(), 1u);
    EXPECT_EQ(SamplesOf(*Out.Buffers[0]), std::vector<int32_t>(8, 127));
}

TEST_F(MixerFixture, APausedStartDoesNotHoldUpTheOutput)
{
    Build();
    Source a(44100), b(44100);
    Connect(a, 0);
    Connect(b, 1);
    a.Start();
    b.Start(true);
    a.SendFrames(8, 100);
    ExpectLastOutput(1, 100);
    // Resumed, it joins the mix once its data is there.
    b.Send<TKNQDResumeOperation>();
    b.SendFrames(8, 5);
    EXPECT_EQ(Out.Buffers.size(), 1u);
    a.SendFrames(8, 100);
    ExpectLastOutput(2, 105);
}

TEST_F(MixerFixture, IgnoredInputsGiveOneSilentBufferPerMixAndAWaitingInputNone)
{
    Build();
    Source a(44100), b(44100);
    Connect(a, 0);
    Connect(b, 1);
    a.Start(true);
    b.Start(true);
    Mixer->CheckInputsReady();
    Mixer->CheckInputsReady();
    ExpectLastOutput(2, 0);
    // Resumed, b takes part once its data arrived; without more it holds up the mix.
    b.Send<TKNQDResumeOperation>();
    b.SendFrames(8, 5);
    ExpectLastOutput(3, 5);
    Mixer->CheckInputsReady();
    EXPECT_EQ(Out.Buffers.size(), 3u);
}

// A channel that waits for its start holds up every mix until its input has
// been resumed; the frames that arrived meanwhile stay queued.
TEST_F(MixerFixture, AWaitingChannelHoldsTheMixUntilItsInputResumes)
{
    Build();
    Channel(1)->SetWaitForDataBefore(cwStart);
    Source a(44100), b(44100);
    Connect(a, 0);
    Connect(b, 1);
    a.Start();
    b.Start(true);
    a.SendFrames(8, 100);
    Mixer->CheckInputsReady();
    EXPECT_TRUE(Out.Buffers.empty());
    EXPECT_EQ(Input(0)->GetCollectedSamples(), 8u);
    b.Send<TKNQDResumeOperation>();
    b.SendFrames(8, 5);
    ExpectLastOutput(1, 105);
}

// The suppression is worked out when a stop arrives, before that input's own
// stop: the waiting channel's input stopping does not yet suppress the output,
// the next stop at any input does. From then on the mix takes nothing from the
// inputs, until a new start lifts it.
TEST_F(MixerFixture, AWaitingChannelThatStoppedSilencesTheOutputFromTheNextStop)
{
    Build();
    Channel(1)->SetWaitForDataBefore(cwStart);
    Source a(44100), b(44100), c(44100);
    Connect(a, 0);
    Connect(b, 1);
    Connect(c, 2);
    a.Start();
    b.Start();
    c.Start(true);
    b.Send<TKNQDResumeOperation>();
    b.SendFrames(8, 5);
    a.SendFrames(8, 100);
    ExpectLastOutput(1, 105);

    b.Send<TKNStopOperation>();
    a.SendFrames(8, 100);
    ExpectLastOutput(2, 100);

    // Suppressed with an input still taking part: nothing is sent and its
    // frames stay queued; once every input is ignored, silence.
    c.Send<TKNStopOperation>();
    a.SendFrames(8, 100);
    EXPECT_EQ(Out.Buffers.size(), 2u);
    a.Send<TKNStopOperation>();
    Mixer->CheckInputsReady();
    ExpectLastOutput(3, 0);
    EXPECT_TRUE(Input(0)->IsEnding());  // its 8 frames wait, as its stream's last

    b.Start();
    b.SendFrames(8, 5);
    ExpectLastOutput(4, 105);
}

TEST_F(MixerFixture, AStopLeavesTheInputRunningAndTheOutputOn)
{
    Build();
    Source a(44100);
    Connect(a, 0);
    a.Start();
    a.Send<TKNStopOperation>();
    EXPECT_TRUE(Input(0)->Running);
    EXPECT_TRUE(Input(0)->FIgnored);
    EXPECT_FALSE(Input(0)->Streaming);
    EXPECT_TRUE(Mixer->IsRunning());
    EXPECT_EQ(Out.Stops, 0);
    Mixer.reset();
    EXPECT_EQ(Out.Stops, 2);  // destruction stops the output, then the disconnect
}

// A stream of 1,024 + 452 frames at +1000, an end-stop, then a new stream
// of 4 × 1,024 frames at -2000 and its stop. Every frame of each stream
// comes out once, the first stream's last block padded with silence, and no
// output buffer holds frames of both.
TEST_F(MixerFixture, AStreamsLastPartialBlockComesOutAloneBeforeTheNextStream)
{
    for (const uint32_t rate : {44100u, 22050u}) {
        SCOPED_TRACE(rate);
        Out.Buffers.clear();
        Build(1024);
        Source a(rate);
        Connect(a, 0);
        a.Start();
        a.SendFrames(1024, 1000);
        a.SendFrames(452, 1000);
        a.Send<TKNEndStopOperation>();
        a.Start();
        for (int i = 0; i < 4; ++i)
            a.SendFrames(1024, -2000);
        a.Send<TKNStopOperation>();
        // Ticks of the mixer's clock take out what is left.
        const int ticks = rate == 44100 ? 1 : 16;
        for (int i = 0; i < ticks; ++i)
            Mixer->CheckInputsReady();

        if (rate == 44100) {
            std::vector<int32_t> partial(2 * 1024, 0);
            std::fill(partial.begin(), partial.begin() + 2 * 452, 1000);
            const std::vector<std::vector<int32_t>> expected = {
                std::vector<int32_t>(2 * 1024, 1000),  partial,
                std::vector<int32_t>(2 * 1024, -2000), std::vector<int32_t>(2 * 1024, -2000),
                std::vector<int32_t>(2 * 1024, -2000), std::vector<int32_t>(2 * 1024, -2000)};
            ASSERT_EQ(Out.Buffers.size(), expected.size());
            for (std::size_t i = 0; i < expected.size(); ++i)
                EXPECT_EQ(SamplesOf(*Out.Buffers[i]), expected[i]) << "buffer " << i;
            continue;
        }
        // Resampled: the filter rings at each edge, so frames are told apart
        // by sign and counted on the left channel.
        int first = 0, second = 0;
        bool secondBegun = false;
        for (std::size_t i = 0; i < Out.Buffers.size(); ++i) {
            int a1 = 0, a2 = 0;
            const std::vector<int32_t> v = SamplesOf(*Out.Buffers[i]);
            for (std::size_t k = 0; k < v.size(); k += 2) {
                a1 += v[k] > 500;
                a2 += v[k] < -500;
            }
            EXPECT_FALSE(a1 > 0 && a2 > 0) << "buffer " << i << " holds both streams";
            EXPECT_FALSE(secondBegun && a1 > 0) << "buffer " << i << " holds the first stream after the second";
            secondBegun = secondBegun || a2 > 0;
            first += a1;
            second += a2;
        }
        EXPECT_NEAR(first, 2 * 1476, 24);
        EXPECT_NEAR(second, 2 * 4096, 24);
    }
}

// Quick stops, starts, pauses and changes of rate on input 0, while a
// capture-like input 1 at the output rate brings one silent block per mix
// (and so decides when the mixer mixes). Whatever the order, every stream
// comes out once, in order, at its own rate and in blocks of its own.
struct StreamScripts : MixerFixture {
    // One step: "s" starts a stream at Value Hz, "f" sends Value frames of
    // it, "x" stops it, "e" end-stops it, "p" pauses, "r" resumes, "m"
    // brings Value blocks on input 1, "l" sends Value frames of the stream
    // after its stop (a buffer that was on its way: they are its own).
    struct Step {
        const char* Kind;
        uint32_t Value = 0;
    };

    std::string Run(const std::vector<Step>& ASteps)
    {
        Out.Buffers.clear();
        Build(1024);
        Source input(44100), clock(44100);
        Connect(input, 0);
        Connect(clock, 1);
        clock.Start();
        std::vector<streamcheck::SentStream> sent;
        const auto mix = [&](uint32_t ABlocks) {
            for (uint32_t i = 0; i < ABlocks; ++i)
                clock.SendFrames(1024, 0);
        };
        for (const Step& step : ASteps) {
            const std::string kind = step.Kind;
            if (kind == "s") {
                input.Format = WaveFormat(step.Value);
                input.Start();
                sent.push_back({step.Value, sent.size() % 2 == 0 ? 1 : -1, {}});
            } else if (kind == "f" || kind == "l") {
                streamcheck::SentStream& stream = sent.back();
                // Late frames may come out as a run of the filter of their own.
                stream.Pauses += kind == "l";
                auto buffer = THCAudioBuffer::CreateWaveFormat(input.Format, step.Value);
                for (uint32_t i = 0; i < step.Value; ++i) {
                    stream.Left.push_back(streamcheck::kFirst + static_cast<int32_t>(stream.Left.size()));
                    buffer->SetSample(i, 0, stream.Left.back());
                    buffer->SetSample(i, 1, stream.Sign * streamcheck::kMark);
                }
                input.SendBuffer(*buffer);
            } else if (kind == "x") {
                input.Send<TKNStopOperation>();
            } else if (kind == "e") {
                input.Send<TKNEndStopOperation>();
            } else if (kind == "p") {
                input.Send<TKNQDPauseOperation>();
                ++sent.back().Pauses;
            } else if (kind == "r") {
                input.Send<TKNQDResumeOperation>();
            } else {
                mix(step.Value);
            }
        }
        mix(60);  // whatever is left, and the filters' tails
        std::vector<streamcheck::Block> blocks;
        for (const auto& buffer : Out.Buffers)
            blocks.push_back(SamplesOf(*buffer));
        return streamcheck::Check(sent, blocks);
    }
};

TEST_F(StreamScripts, EveryStreamComesOutWholeAndAloneWhateverTheOrder)
{
    struct Case {
        const char* Name;
        std::vector<Step> Steps;
    };
    const std::vector<Case> cases = {
        {"a stream ends while the one before is ending",
         {{"s", 22050}, {"f", 1024}, {"f", 1024}, {"f", 452}, {"e"}, {"m", 2}, {"s", 22050}, {"f", 1024}, {"x"}}},
        {"a stream ends while the one before drains its filter",
         {{"s", 22050}, {"f", 600}, {"e"}, {"m", 2}, {"s", 22050}, {"f", 1024}, {"x"}}},
        {"a second stop at the output rate",
         {{"s", 44100}, {"f", 1024}, {"f", 1024}, {"f", 452}, {"x"}, {"m", 2}, {"s", 44100}, {"f", 1024}, {"x"}}},
        {"a second stop at half the rate",
         {{"s", 22050}, {"f", 1024}, {"f", 1024}, {"f", 452}, {"x"}, {"m", 2}, {"s", 22050}, {"f", 1024}, {"x"}}},
        {"an empty stream at another rate during an end",
         {{"s", 22050}, {"f", 4096}, {"x"}, {"m", 2}, {"s", 44100}, {"x"}}},
        {"a resume while a paused stream's last frames wait",
         {{"s", 22050}, {"f", 1024}, {"f", 300}, {"p"}, {"m", 4}, {"r"}, {"f", 1024}, {"m", 1}, {"f", 700}, {"x"}}},
        {"a pause, a stop and a new stream",
         {{"s", 44100}, {"f", 1024}, {"f", 500}, {"p"}, {"m", 3}, {"x"}, {"s", 44100}, {"f", 1500}, {"x"}}},
        {"a start at another rate without a stop",
         {{"s", 22050}, {"f", 1000}, {"s", 44100}, {"f", 1500}, {"s", 8000}, {"f", 900}, {"x"}}},
        {"four stops and starts before a mix",
         {{"s", 48000},
          {"f", 1200},
          {"x"},
          {"s", 22050},
          {"f", 700},
          {"e"},
          {"s", 44100},
          {"f", 1100},
          {"x"},
          {"s", 8000},
          {"f", 1024},
          {"x"},
          {"m", 1},
          {"s", 96000},
          {"f", 3000},
          {"x"}}},
        {"late frames, then a start at the output rate",
         {{"s", 22050}, {"f", 1024}, {"x"}, {"l", 100}, {"m", 6}, {"s", 44100}, {"f", 1024}, {"x"}}},
        {"late frames, then a start at the same rate",
         {{"s", 22050}, {"f", 1024}, {"x"}, {"l", 100}, {"m", 6}, {"s", 22050}, {"f", 1024}, {"x"}}},
        {"late frames of a stream that stopped before any came, behind one still ending",
         {{"s", 44100}, {"f", 3000}, {"s", 22050}, {"x"}, {"l", 512}, {"m", 1}, {"s", 44100}, {"f", 1024}, {"x"}}},
        {"late frames while the stream's filter drains",
         {{"s", 22050}, {"f", 600}, {"x"}, {"m", 1}, {"l", 300}, {"s", 22050}, {"f", 1024}, {"x"}}},
        {"late frames before and after the last block at the output rate",
         {{"s", 44100},
          {"f", 1500},
          {"x"},
          {"l", 100},
          {"m", 2},
          {"l", 700},
          {"s", 44100},
          {"f", 1024},
          {"e"},
          {"l", 24}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Run(c.Steps), "") << c.Name;
}

TEST_F(MixerFixture, AFastInputStaysWithinItsBoundForMinutes)
{
    Build(64);
    Source paced(44100), fast(44100);
    Connect(paced, 0);
    Connect(fast, 1);
    paced.Start();
    fast.Start();
    // 65 frames against 64 each round: one extra frame per output buffer,
    // about 2.4 minutes of output at 44,100 Hz.
    uint32_t highest = 0;
    for (int round = 0; round < 100000; ++round) {
        fast.SendFrames(65, 1);
        paced.SendFrames(64, 1);
        highest = std::max(highest, Input(1)->GetCollectedSamples());
    }
    EXPECT_LE(highest, THCVariantQueue::kNeededBuffersLimit * 65 + 65);
    EXPECT_EQ(Out.BufferCount.load(), 100000);
}

// While the mix is held back (a running input brings nothing), a thousand
// short streams start and stop on input 0: what it holds across its ended
// streams stays within its bound (and so does the pool), the oldest frames
// going first. Once the mix runs, the kept streams come out in order, each
// whole but for the oldest, trimmed at its front, and the newest last. A
// resampled stream counts as the buffers it will put out: a tiny one (600
// frames at 22,050 Hz) as two or three, not as the 1.2 its frames make.
TEST_F(MixerFixture, EndedStreamsStayWithinTheInputsBoundTheOldestFramesGoingFirst)
{
    constexpr int kStreams = 1000;
    const struct {
        uint32_t rate, frames;  // 4,096 frames: four output buffers at 44,100 Hz
    } rows[] = {{44100, 4096}, {22050, 4096}, {22050, 600}};
    for (const auto [rate, streamFrames] : rows) {
        SCOPED_TRACE(testing::Message() << rate << " Hz, " << streamFrames << " frames");
        Out.Buffers.clear();
        Build(1024);
        Source input(rate), clock(44100);
        Connect(input, 0);
        Connect(clock, 1);
        clock.Start();  // and brings nothing yet: no mix
        auto& pool = TQDSmartBufferManager::Instance();
        std::uint64_t poolAtBound = 0;
        double highest = 0;
        for (int s = 1; s <= kStreams; ++s) {
            input.Start();
            // The left channel tells the place, the right channel the stream.
            auto buffer = THCAudioBuffer::CreateWaveFormat(input.Format, streamFrames);
            for (uint32_t i = 0; i < streamFrames; ++i) {
                buffer->SetSample(i, 0, static_cast<int32_t>(i));
                buffer->SetSample(i, 1, s);
            }
            input.SendBuffer(*buffer);
            input.Send<TKNStopOperation>();
            highest = std::max(highest, Input(0)->HeldBlocks());
            if (s == 100)
                poolAtBound = pool.BytesInUse();
        }
        // Each buffer spans several needs (4 or 8), and the bound counts the
        // source's buffers: 32 of them.
        const double bound = Input(0)->BlockBound();
        EXPECT_EQ(bound, THCVariantQueue::kNeededBuffersLimit * streamFrames / std::nearbyint(rate * 1024.0 / 44100));
        EXPECT_LE(highest, bound);
        EXPECT_LE(pool.BytesInUse(), poolAtBound);
        ASSERT_TRUE(Out.Buffers.empty());

        for (int i = 0; i < 500; ++i)
            clock.SendFrames(1024, 0);
        if (rate != 44100) {
            // Resampled: as many blocks as the bound, give or take each kept
            // stream's last, padded one, and its filter's tail.
            int blocks = 0;
            for (const auto& b : Out.Buffers) {
                const std::vector<int32_t> v = ChannelOf(*b, 1);
                blocks += std::any_of(v.begin(), v.end(), [](int32_t x) { return x > kStreams / 2; });
            }
            EXPECT_LE(blocks, bound + 2 * bound / 4) << blocks;
            EXPECT_GE(blocks, bound / 2) << blocks;
            continue;
        }
        // Every frame that came out, as (stream, place), in order.
        std::vector<std::pair<int32_t, int32_t>> frames;
        for (const auto& b : Out.Buffers)
            for (uint32_t i = 0; i < b->GetSize(); ++i)
                if (b->GetSample(i, 1) != 0)
                    frames.emplace_back(b->GetSample(i, 1), b->GetSample(i, 0));
        ASSERT_FALSE(frames.empty());
        EXPECT_LE(frames.size(), bound * 1024);
        EXPECT_EQ(frames.back(), std::make_pair(kStreams, static_cast<int32_t>(streamFrames) - 1));
        for (std::size_t k = 1; k < frames.size(); ++k) {
            const auto [stream, place] = frames[k];
            const bool next = frames[k - 1].first == stream && frames[k - 1].second + 1 == place;
            const bool newStream = frames[k - 1].first + 1 == stream &&
                                   frames[k - 1].second + 1 == static_cast<int32_t>(streamFrames) && place == 0;
            ASSERT_TRUE(next || newStream) << "frame " << k << ": stream " << stream << " place " << place;
        }
    }
}

// A source that can wait asks before it sends. Behind a stream that ended
// with many buffers held (at the output rate, or at 8,000 Hz, whose buffers
// span 5.5 needs), the input has room only once what it holds, the ended
// stream counted as the buffers it will still put out, is down to the short
// lead; from then on the source stays within it; and every frame it was
// told it had room for comes out, in order.
TEST_F(MixerFixture, ASourceThatWaitsStaysWithinTheShortLeadAndLosesNothingItWasToldItHadRoomFor)
{
    for (const uint32_t endedRate : {44100u, 8000u}) {
        SCOPED_TRACE(endedRate);
        Out.Buffers.clear();
        Build(1024);
        Source paced(44100), file(endedRate);
        Connect(paced, 0);  // brings nothing unless asked: each buffer it brings is one mix
        Connect(file, 1);
        paced.Start();
        const auto room = [&] {
            auto query = KNMakeOperation<THCQueryRoomOperation>(1024u);
            file.Pin->Notify(query.get());
            return query->Instance()->As<THCQueryRoomOperation>()->Room;
        };
        // The left channel counts the frames, the right one tells the stream.
        int32_t counted = 0;
        const auto send = [&](int32_t AStream) {
            auto buffer = THCAudioBuffer::CreateWaveFormat(file.Format, 1024);
            for (uint32_t i = 0; i < 1024; ++i) {
                buffer->SetSample(i, 0, counted++ % 30000);
                buffer->SetSample(i, 1, AStream);
            }
            file.SendBuffer(*buffer);
        };
        file.Start();
        for (int i = 0; i < 20; ++i)
            send(1);
        file.Send<TKNStopOperation>();
        file.Format = WaveFormat(44100);
        file.Start();
        counted = 0;
        int sent = 0, mixes = 0;
        double mostHeld = 0;
        while (sent < 40 && mixes < 400) {
            if (room()) {
                send(2);
                ++sent;
                mostHeld = std::max(mostHeld, Input(1)->HeldBlocks());
            } else {
                paced.SendFrames(1024, 0);
                ++mixes;
            }
        }
        ASSERT_EQ(sent, 40);
        // The lead and the buffer just sent.
        EXPECT_LE(mostHeld, THCKNQueuedAudioSinkPin::kLeadBlocks + 1);
        while (Input(1)->HeldBlocks() > 0 && mixes < 800) {
            paced.SendFrames(1024, 0);
            ++mixes;
        }
        std::vector<int32_t> second;
        for (const auto& b : Out.Buffers)
            for (uint32_t i = 0; i < b->GetSize(); ++i)
                if (b->GetSample(i, 1) == 2)
                    second.push_back(b->GetSample(i, 0));
        ASSERT_EQ(second.size(), 40u * 1024);
        for (std::size_t k = 0; k < second.size(); ++k)
            ASSERT_EQ(second[k], static_cast<int32_t>(k % 30000)) << k;
    }
}

// After a hold-up a capture's input is 30 output buffers behind, while a
// file, which waits for room, is heard and brings one buffer a period. While
// the capture's share is silent (its coefficient 0, or its channel
// disabled), the capture keeps that backlog; the first mix that hears it
// again drops it, down to the short lead, or to one of its buffers and one
// output buffer more when its buffers are longer: what is heard is the
// capture of now, every frame from then on, in order, and no mix is held up.
// Heard throughout, it keeps every frame.
TEST_F(MixerFixture, ACaptureHeardAgainDropsTheBacklogItGatheredWhileSilent)
{
    struct Case {
        const char* Name;
        uint32_t CaptureFrames;
        double Coefficient;  // while silent
        bool Enabled;
        double MostBehind;  // once heard, in output buffers; 0: heard throughout
    };
    const Case cases[] = {
        {"silent, then heard", 1024, 0.0, true, THCKNQueuedAudioSinkPin::kLeadBlocks},
        {"disabled, then enabled", 1024, 1.0, false, THCKNQueuedAudioSinkPin::kLeadBlocks},
        {"silent, then heard, in buffers of four output buffers", 4096, 0.0, true, 4 + 1},
        {"heard throughout", 1024, 1.0, true, 0},
    };
    constexpr int kSilentPeriods = 20, kPeriods = 120;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Out.Buffers.clear();
        Build(1024);
        Channel(0)->SetCoefficient(c.Coefficient);
        Channel(0)->SetEnabled(c.Enabled);
        Source capture(44100), file(44100);
        Connect(capture, 0);
        Connect(file, 1);
        file.Start();
        capture.Start();
        // The capture's frames count themselves across both channels; the
        // file is silent.
        int32_t counted = 0;
        const auto count = [](int32_t ALeft, int32_t ARight) { return (ARight - 1) * 30000 + ALeft - 1; };
        const auto room = [&] {
            auto query = KNMakeOperation<THCQueryRoomOperation>(1024u);
            file.Pin->Notify(query.get());
            return query->Instance()->As<THCQueryRoomOperation>()->Room;
        };
        const uint32_t every = c.CaptureFrames / 1024;
        const auto captureBuffer = [&] {
            auto buffer = THCAudioBuffer::CreateWaveFormat(capture.Format, c.CaptureFrames);
            for (uint32_t i = 0; i < c.CaptureFrames; ++i, ++counted) {
                buffer->SetSample(i, 0, counted % 30000 + 1);
                buffer->SetSample(i, 1, counted / 30000 + 1);
            }
            capture.SendBuffer(*buffer);
        };
        const auto period = [&](int APeriod) {
            if (APeriod % every == 0)
                captureBuffer();
            if (room())
                file.SendFrames(1024, 0);
            Mixer->CheckInputsReady();  // a tick of the mixer's clock
        };
        for (uint32_t i = 0; i < 30 / every; ++i)
            captureBuffer();  // the file has brought nothing yet: no mix
        ASSERT_TRUE(Out.Buffers.empty());
        int p = 0;
        for (; p < kSilentPeriods; ++p)
            period(p);
        if (c.MostBehind > 0) {
            EXPECT_GE(Input(0)->HeldBlocks(), 28);
            Channel(0)->SetCoefficient(1.0);
            Channel(0)->SetEnabled(true);
        }
        const std::size_t heardFrom = c.MostBehind > 0 ? Out.Buffers.size() : 0;
        for (; p < kPeriods; ++p)
            period(p);
        // One mix a period: the capture's input never held one up.
        EXPECT_EQ(Out.Buffers.size(), static_cast<std::size_t>(kPeriods));
        std::vector<int32_t> heard;
        for (std::size_t b = heardFrom; b < Out.Buffers.size(); ++b)
            for (uint32_t i = 0; i < 1024; ++i)
                heard.push_back(count(Out.Buffers[b]->GetSample(i, 0), Out.Buffers[b]->GetSample(i, 1)));
        for (std::size_t k = 1; k < heard.size(); ++k)
            ASSERT_EQ(heard[k], heard[k - 1] + 1) << "frame " << k;
        if (c.MostBehind == 0) {
            EXPECT_EQ(heard.front(), 0);
            continue;
        }
        EXPECT_LE(counted - (heard.back() + 1), c.MostBehind * 1024);
    }
}

TEST_F(MixerFixture, PumpArbitrationFollowsTypeThenStrictPriority)
{
    struct Case {
        const char* name;
        TKNPumpType upType;
        int32_t upPriority;
        bool answered;
        TKNPumpType downType;
        int32_t downPriority;
        bool requestReplaced, mixerIsPump;
    };
    const Case cases[] = {
        {"nobody downstream", TKNPumpType::ptHardware, 0, false, TKNPumpType::ptNone, 0, false, true},
        {"hardware 5 over hardware 4", TKNPumpType::ptHardware, 4, true, TKNPumpType::ptHardware, 5, true, false},
        {"hardware 5 not over hardware 5", TKNPumpType::ptHardware, 5, true, TKNPumpType::ptHardware, 5, false, false},
        {"hardware over master", TKNPumpType::ptMaster, 9, true, TKNPumpType::ptHardware, 0, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Build();
        Owned<THCAudioMixer> capture{Construct<THCAudioMixer>(nullptr)};
        Owned<THCAudioMixer> output{Construct<THCAudioMixer>(nullptr)};
        Out.OnOperation = [&](IKNNotifyOperation* op) -> TKNNotifyResult {
            if (auto* request = op->Instance()->As<TKNPumpRequestOperation>(); request && c.answered)
                KNAnswerPumpRequest(*request, output.get(), c.downType, c.downPriority);
            return 0;
        };
        Source a(44100);
        Connect(a, 0);
        auto request = KNMakeOperation<TKNPumpRequestOperation>(capture.get(), c.upType, c.upPriority, 44100.0f);
        a.Pin->Notify(request.get());
        auto* r = request->Instance()->As<TKNPumpRequestOperation>();
        EXPECT_EQ(r->Pump, c.requestReplaced ? static_cast<kv::platform::Persistent*>(output.get()) : capture.get());
        EXPECT_EQ(r->DesiredRate, 44100.0f);
        EXPECT_EQ(Mixer->IsPump(), c.mixerIsPump);
        Out.OnOperation = nullptr;
        Mixer.reset();
    }
}

TEST(AudioMixerStorage, CoefficientsAreStoredAsCoefDataAndBuffersAheadIsDropped)
{
    kv::platform::RegisterClass(THCAudioMixer::StaticClassInfo());
    Owned<THCAudioMixer> mixer{Construct<THCAudioMixer>(nullptr)};
    for (int i = 0; i < 3; ++i)
        mixer->GetChannels()->Add();
    mixer->GetChannels()->Items(1)->SetCoefficient(0.5);
    mixer->SetName("Mixer1");
    const std::string text = kv::platform::WriteComponent(*mixer);
    EXPECT_NE(text.find("CoefData = (0.5)"), std::string::npos) << text;
    EXPECT_EQ(text.find("Coefficient"), std::string::npos) << text;
    EXPECT_EQ(text.find("BuffersAhead"), std::string::npos) << text;

    Owned<THCAudioMixer> copy{Construct<THCAudioMixer>(nullptr)};
    std::string withObsolete = text;
    withObsolete.insert(withObsolete.find('\n') + 1, "  BuffersAhead = 3\n");
    kv::platform::ReadComponent(withObsolete, *copy);
    ASSERT_EQ(copy->GetChannels()->Count(), 3);
    EXPECT_EQ(copy->GetChannels()->Items(1)->GetCoefficient(), 0.5);
    EXPECT_EQ(copy->GetChannels()->Items(0)->GetCoefficient(), 1.0);
    EXPECT_EQ(copy->GetInputPins()->GetCount(), 3);
}

TEST_F(MixerFixture, MovingAChannelKeepsTheInputPinsInChannelOrder)
{
    Build();
    Channel(0)->SetIndex(1);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(Mixer->GetInputPins()->Pins(i), Input(i)) << i;
    Mixer->GetChannels()->Delete(1);
    EXPECT_EQ(Mixer->GetInputPins()->GetCount(), 2);
    EXPECT_EQ(Mixer->InputCount(), 2);
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(Mixer->GetInputPins()->Pins(i), Input(i)) << i;
}

}  // namespace
