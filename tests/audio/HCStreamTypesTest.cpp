// The audio stream type, the start-wave operation, the audio source pin's
// held resume and the three converters.
#include "AudioPinFixtures.h"
#include "framework/streams/QDStreamTypes.h"

using kv::platform::Ref;

using kv::platform::Construct;
using kv::platform::Owned;
using namespace audiotest;

namespace {

TEST(AudioStreamTypes, CreateWaveWithoutAFormatAnnouncesTheOldDefault)
{
    // Without a format the operation fills in a default stereo 16-bit extensible record; the
    // checks below show its fields agree with each other: block align 4 is 2 channels × 2 bytes,
    // and 11024 × 4 gives the 44096 bytes per second.
    auto op = TKNStartWaveOperation::CreateWave(100000.0f, nullptr, false);
    auto* wave = op->Instance()->As<TKNStartWaveOperation>();
    ASSERT_NE(wave, nullptr);
    EXPECT_EQ(wave->SampleRate, 100000.0);
    EXPECT_FALSE(wave->Paused);
    const THCWaveFormatExtensible& f = wave->WaveFormat;
    EXPECT_EQ(f.Format.wFormatTag, 0xFFFE);
    EXPECT_EQ(f.Format.nChannels, 2);
    EXPECT_EQ(f.Format.nSamplesPerSec, 11024u);
    EXPECT_EQ(f.Format.wBitsPerSample, 16);
    EXPECT_EQ(f.Format.nBlockAlign, 4);
    EXPECT_EQ(f.Format.nAvgBytesPerSec, 44096u);
    EXPECT_EQ(f.Format.cbSize, 22);
    EXPECT_EQ(f.wValidBitsPerSample, 16);
    EXPECT_EQ(f.dwChannelMask, 3u);
}

TEST(AudioStreamTypes, CreateWaveCompletesAPlainFormat)
{
    // Fields in order: tag 1, 3 channels, 8000 Hz, 24000 bytes per second, block align 3, 8 bits,
    // cbSize 0.
    tWAVEFORMATEX plain{1, 3, 8000, 24000, 3, 8, 0};
    // CreateWave turns the plain record into the extensible one: the valid bits come from the 8
    // bits, and the channel mask sets one low bit per channel, so 3 channels give 7.
    auto op = TKNStartWaveOperation::CreateWave(8000.0f, &plain, true);
    auto* wave = op->Instance()->As<TKNStartWaveOperation>();
    EXPECT_TRUE(wave->Paused);
    EXPECT_EQ(wave->WaveFormat.Format.wFormatTag, 0xFFFE);
    EXPECT_EQ(wave->WaveFormat.Format.cbSize, 22);
    EXPECT_EQ(wave->WaveFormat.Format.nSamplesPerSec, 8000u);
    EXPECT_EQ(wave->WaveFormat.wValidBitsPerSample, 8);
    EXPECT_EQ(wave->WaveFormat.dwChannelMask, 7u);
    EXPECT_EQ(wave->WaveFormat.SubFormat, kPCMSubFormat);

    // Built straight from a full format, the operation reads its SampleRate from the format's
    // rate.
    auto full = KNMakeOperation<TKNStartWaveOperation>(WaveFormat(48000), false);
    EXPECT_EQ(full->Instance()->As<TKNStartWaveOperation>()->SampleRate, 48000.0);
}

TEST(AudioStreamTypes, ALateSinkGetsTheHeldStartThenTheHeldResume)
{
    // Starting and resuming before any sink connects leaves both held on the pin, so a sink
    // connected later receives the start and then the resume.
    Source source(44100);
    source.Start();
    source.Send<TKNQDResumeOperation>();
    Sink late;
    ASSERT_TRUE(late.Pin->Connect(source.Pin.get()));
    ASSERT_EQ(late.Starts.size(), 1u);
    EXPECT_EQ(late.Starts[0].Format.nSamplesPerSec, 44100u);
    EXPECT_EQ(late.Resumes, 1);

    // After a stop nothing is held, so a sink connected then receives neither.
    source.Send<TKNStopOperation>();
    Sink afterStop;
    ASSERT_TRUE(afterStop.Pin->Connect(source.Pin.get()));
    EXPECT_TRUE(afterStop.Starts.empty());
    EXPECT_EQ(afterStop.Resumes, 0);
}

// Sinks of the signal types, fed by an audio source through the registered converters.
template <class SinkPin>
struct SignalSink {
    SignalSink()
        : Pin(Construct<SinkPin>(nullptr, nullptr,
                                 [this](TKNBasicPin*, PDataTypeID, IKNNotifyOperation* O, TKNNotifyState) {
                                     // Only supplied buffers are kept; every other operation is
                                     // answered with result 0 and otherwise ignored.
                                     if (auto* s = O->Instance()->As<TKNSuppliedBufferOperation>())
                                         Last = s->Buffer;
                                     return TKNNotifyResult(0);
                                 }))
    {
    }
    Ref<IQDData> Last;
    Owned<SinkPin> Pin;
};

TEST(AudioStreamTypes, ConvertersGiveChannelZeroOrTheWholeBlock)
{
    Source source(44100, 8, 2);
    SignalSink<TQDKNIntegerSinkPin> ints;
    SignalSink<TQDKNRealSinkPin> reals;
    ASSERT_TRUE(ints.Pin->Connect(source.Pin.get()));
    ASSERT_TRUE(reals.Pin->Connect(source.Pin.get()));
    // Two 8-bit stereo frames, (127, 1) and (255, 2): channel 0 holds 127 and 255, which come out
    // centred on 127 as 0 and 128.
    auto b = MakeBuffer(8, 2, {127, 1, 255, 2}, 0, 44100);
    source.SendBuffer(*b);

    auto* i = dynamic_cast<IQDIntegerBuffer*>(ints.Last.get());
    ASSERT_NE(i, nullptr);
    ASSERT_EQ(i->GetSize(), 2u);
    EXPECT_EQ(i->GetItem(0), 0);
    EXPECT_EQ(i->GetItem(1), 128);
    auto* r = dynamic_cast<IQDRealBuffer*>(reals.Last.get());
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->GetItem(1), 128.0);
}

TEST(AudioStreamTypes, TheBinaryConverterSharesTheBlockWithItsHeader)
{
    Source source(44100);
    Ref<IQDData> last;
    // A binary-only input: the byte sink of the signal types.
    struct BinarySink : TQDKNSinkPin {
        using TQDKNSinkPin::TQDKNSinkPin;
        // Declaring the binary signal type before Connect is what makes the connection use the
        // binary converter.
        void Init() { AddSignalType(GUID_QDBinaryArray); }
    };
    Owned<BinarySink> binary{
        Construct<BinarySink>(nullptr, nullptr, [&](TKNBasicPin*, PDataTypeID, IKNNotifyOperation* O, TKNNotifyState) {
            if (auto* s = O->Instance()->As<TKNSuppliedBufferOperation>())
                last = s->Buffer;
            return TKNNotifyResult(0);
        })};
    binary->Init();
    ASSERT_TRUE(binary->Connect(source.Pin.get()));
    // The block is the 40-byte format record followed by the samples: 2 frames × 2 channels × 2
    // bytes = 8 bytes.
    auto b = MakeBuffer(16, 2, {1, 2, 3, 4});
    source.SendBuffer(*b);
    auto* bytes = dynamic_cast<IQDBlockBuffer*>(last.get());
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(bytes->GetSize(), 40u + 8u);
    // The record opens with its tag 0xFFFE stored low byte first, and byte 40 is the low byte of
    // the first sample.
    EXPECT_EQ(bytes->GetItem(0), 0xFE);
    EXPECT_EQ(bytes->GetItem(1), 0xFF);
    EXPECT_EQ(bytes->GetItem(40), 1);
    // The block refers to the audio buffer's own data container rather than to a copy of it.
    EXPECT_EQ(static_cast<TQDGenericBuffer*>(last->GetInstance())->DataContainer(), b->DataContainer());
}

TEST(AudioStreamTypes, AConverterRefusesABufferThatIsNoAudio)
{
    Source source(44100);
    SignalSink<TQDKNIntegerSinkPin> ints;
    ASSERT_TRUE(ints.Pin->Connect(source.Pin.get()));
    // A real buffer carries no audio format, so the converter refuses it and the integer sink
    // receives nothing.
    auto reals = TQDRealBuffer::CreateSize(4);
    EXPECT_EQ(source.Pin->SubmitBuffer(*reals), 0);  // the cast error is discarded at the sender
    EXPECT_FALSE(ints.Last);
}

}  // namespace
