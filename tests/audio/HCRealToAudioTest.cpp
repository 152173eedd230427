// The real-to-audio converter: rates, stretching, channel writing and the
// input pins that follow the format.
#include <cmath>

#include "AudioPinFixtures.h"
#include "audio/mixing/HCRealToAudio.h"

using kv::platform::Construct;
using kv::platform::Owned;
using namespace audiotest;

namespace {

// A real-valued source of one rate.
struct RealSource {
    explicit RealSource(double ARate) : Rate(ARate), Pin(Construct<TQDKNRealSourcePin>(nullptr, nullptr, nullptr)) {}
    // Announces the source's rate downstream; the converter starts its output only once every
    // connected input has received such a start.
    void Start()
    {
        auto op = KNMakeOperation<TKNStartSampleRateOperation>(Rate);
        Pin->Notify(op.get());
    }
    // Wraps the values in a real buffer and submits it; when one source feeds two inputs, each
    // input receives it in turn.
    void Send(std::vector<double> AValues)
    {
        auto b = TQDRealBuffer::CreateData(AValues.data(), static_cast<uint32_t>(AValues.size()));
        Pin->SubmitBuffer(*b);
    }
    double Rate;
    Owned<TQDKNRealSourcePin> Pin;
};

// Values 0, 1, 2 up to ACount − 1, so a copied channel can be checked sample by sample against its
// index.
std::vector<double> Ramp(uint32_t ACount)
{
    std::vector<double> v(ACount);
    for (uint32_t i = 0; i < ACount; ++i)
        v[i] = i;
    return v;
}

struct RealToAudioFixture : ::testing::Test {
    void SetUp() override
    {
        // A fresh converter for each test, its output wired to the recording sink so that starts,
        // stops and buffers can be counted.
        Converter.reset(Construct<THCRealToAudio>(nullptr));
        ASSERT_TRUE(Out.Pin->Connect(Converter->GetOutputPin()));
    }
    // The converter's input for channel i; its queue shows how many samples it needs for one
    // output buffer.
    TQDKNQueuedRealSinkPin* Input(int i) { return Converter->InputPin(i); }

    Sink Out;
    Owned<THCRealToAudio> Converter;
};

TEST(RealToAudioChannel, RoundsAndWrapsOrScalesAndSaturates)
{
    struct Case {
        uint32_t bits;
        bool normalize;
        double in;
        int32_t out;
    };
    // Without normalization values are rounded and wrap modulo the width: 40000 in 16 bits becomes
    // 40000 − 65536 = −25536. With it, ±1.0 scales to the full range and saturates, 0.5 at 16 bits
    // gives 16384, and NaN writes 0. 8-bit samples sit around 127.
    const Case cases[] = {
        {16, false, -20000.4, -20000}, {16, false, 20000.5, 20000}, {16, false, 40000.0, -25536},
        {8, false, -127.0, 0},         {8, false, 0.0, 127},        {24, false, -1.0, -1},
        {8, true, 0.0, 127},           {8, true, 0.5, 191},         {8, true, -1.0, 0},
        {8, true, 1.0, 255},           {16, true, 1.0, 32767},      {16, true, -1.0, -32768},
        {16, true, 0.5, 16384},        {24, true, 1.0, 8388607},    {32, true, 1.0, INT32_MAX},
        {32, true, -1.0, INT32_MIN},   {32, true, NAN, 0},
    };
    for (const Case& c : cases) {
        // One frame of two channels; SetValue(5) marks channel 0 so the test can see that only
        // channel 1 is written.
        auto b = THCAudioBuffer::CreateSize(8000, c.bits, 2, 1);
        b->SetValue(5);
        WriteRealChannel(*b, 1, &c.in, 1, c.normalize);
        EXPECT_EQ(b->GetSample(0, 1), c.out) << c.bits << " bits, normalize " << c.normalize << ": " << c.in;
        // At 8 bits SetValue stores its value above the 127 centre, so 5 reads back as 132.
        EXPECT_EQ(b->GetSample(0, 0), c.bits == 8 ? 132 : 5);  // the other channel untouched
    }
}

TEST_F(RealToAudioFixture, TheOutputRunsAtTheInputRateAndStoresIt)
{
    RealSource noise(100000);
    ASSERT_TRUE(Input(0)->Connect(noise.Pin.get()));
    ASSERT_TRUE(Input(1)->Connect(noise.Pin.get()));
    noise.Start();
    ASSERT_EQ(Out.Starts.size(), 1u);
    EXPECT_EQ(Out.Starts[0].Format.nSamplesPerSec, 100000u);
    EXPECT_EQ(Converter->GetAudioFormat()->GetSampleRate(), 100000u);
    // With one rate on both inputs, each needs a full output buffer of 1024 samples.
    EXPECT_EQ(Input(0)->Queue().FNeddedSamples, 1024u);
    EXPECT_EQ(Input(1)->Queue().FNeddedSamples, 1024u);
    noise.Send(std::vector<double>(1024, 7.0));  // both inputs in turn
    ASSERT_EQ(Out.Buffers.size(), 1u);
    EXPECT_EQ(Out.Buffers[0]->GetSize(), 1024u);
    EXPECT_EQ(Out.Buffers[0]->GetSample(1023, 1), 7);
}

TEST_F(RealToAudioFixture, ASlowerInputIsStretchedBesideAFasterOne)
{
    RealSource slow(50000), fast(100000);
    ASSERT_TRUE(Input(0)->Connect(slow.Pin.get()));
    ASSERT_TRUE(Input(1)->Connect(fast.Pin.get()));
    slow.Start();
    EXPECT_TRUE(Out.Starts.empty());  // waits for every connected input
    fast.Start();
    ASSERT_EQ(Out.Starts.size(), 1u);
    EXPECT_EQ(Out.Starts[0].Format.nSamplesPerSec, 100000u);
    // The 50 kHz input needs 1024 × 50000 / 100000 = 512 samples per output buffer, because the
    // output runs at the faster rate.
    EXPECT_EQ(Input(0)->Queue().FNeddedSamples, 512u);
    EXPECT_EQ(Input(1)->Queue().FNeddedSamples, 1024u);
    // The slower input is resampled (starting behind by the filter's lag) to
    // the output's length; the faster one is copied.
    constexpr std::size_t kBuffers = 8;
    for (std::size_t i = 0; i < kBuffers; ++i) {
        slow.Send(std::vector<double>(512, 300.0));
        fast.Send(Ramp(1024));
    }
    ASSERT_EQ(Out.Buffers.size(), kBuffers);
    // The first output starts at 0 because the resampler lags; by the last buffer the constant 300
    // has settled to within 1.
    EXPECT_EQ(Out.Buffers[0]->GetSample(0, 0), 0);
    auto& b = *Out.Buffers.back();
    for (uint32_t i = 0; i < 1024; ++i) {
        ASSERT_NEAR(b.GetSample(i, 0), 300, 1) << i;
        ASSERT_EQ(b.GetSample(i, 1), static_cast<int32_t>(i)) << i;
    }
}

TEST_F(RealToAudioFixture, AThirdChannelAddsAnInputThatStaysSilentUnconnected)
{
    Converter->GetAudioFormat()->SetChannels(3);
    // Setting the channel count resizes the input pin list to match: it grows here to 3 and later
    // shrinks to 1.
    EXPECT_EQ(Converter->GetInputPins()->GetCount(), 3);
    Converter->GetAudioFormat()->SetBufferSize(4);
    RealSource a(8000);
    ASSERT_TRUE(Input(0)->Connect(a.Pin.get()));
    ASSERT_TRUE(Input(1)->Connect(a.Pin.get()));
    a.Start();
    a.Send({100, 200, 300, 400});
    ASSERT_EQ(Out.Buffers.size(), 1u);
    EXPECT_EQ(Out.Buffers[0]->GetChannels(), 3u);
    EXPECT_EQ(ChannelOf(*Out.Buffers[0], 1), (std::vector<int32_t>{100, 200, 300, 400}));
    // Channel 2 has no connected input, so it is written as silence.
    EXPECT_EQ(ChannelOf(*Out.Buffers[0], 2), (std::vector<int32_t>{0, 0, 0, 0}));
    Converter->GetAudioFormat()->SetChannels(1);
    EXPECT_EQ(Converter->GetInputPins()->GetCount(), 1);
}

TEST_F(RealToAudioFixture, AStopAtOneInputStopsTheOutputAndTravelsOn)
{
    RealSource a(8000), b(8000);
    ASSERT_TRUE(Input(0)->Connect(a.Pin.get()));
    ASSERT_TRUE(Input(1)->Connect(b.Pin.get()));
    a.Start();
    b.Start();
    // Both inputs have started, so the converter runs; stopping only one of them stops it.
    EXPECT_TRUE(Converter->IsRunning());
    a.Pin->Stop();
    EXPECT_FALSE(Converter->IsRunning());
    EXPECT_EQ(Out.Stops, 2);  // the output's own stop, then the input's passed on
}

}  // namespace
