/*
 * Checks the audio buffer type against what it promises: a new buffer's default format, the
 * wave-format header stored in the block right before the samples, how a given channel mask is
 * trimmed, and reads and writes for 8-, 16-, 24- and 32-bit containers with their range errors.
 * Copies share one storage block until a write gives the writer a block of its own, keeping the
 * format and the time stamps. Resizing, conversion between widths and speakers in CopyData,
 * channel extraction into real and integer buffers and refused impossible sizes are covered as
 * well. BlockOf exposes the block pointer, which is how sharing is observed.
 */
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>

#include "AudioTestSupport.h"
#include "framework/buffers/QDTypedBuffers.h"

using kv::platform::Ref;

namespace {

// Single-speaker masks, combined with | to build the channel masks that the cases pass and expect.
constexpr THCSpeakers FL = SpeakerBit(spFrontLeft), FR = SpeakerBit(spFrontRight), FC = SpeakerBit(spFrontCenter),
                      LFE = SpeakerBit(spSubwoofer), BL = SpeakerBit(spBackLeft), BR = SpeakerBit(spBackRight);

// The storage block that holds header and samples; equal pointers mean two buffers share it.
TQDSmartBuffer* BlockOf(THCAudioBuffer& b) { return b.DataContainer(); }

TEST(AudioBufferHeader, CreateHasNoSamplesAndTheDefaultFormat)
{
    // An empty buffer is 8-bit mono at 11025 Hz, so its average byte rate equals the sample rate:
    // 11025 × 1 channel × 1 byte.
    auto b = THCAudioBuffer::Create();
    EXPECT_EQ(b->GetSize(), 0u);
    EXPECT_EQ(b->GetByteSize(), 0u);
    EXPECT_EQ(b->GetChannels(), 1u);
    EXPECT_EQ(b->GetBitsPerSample(), 8u);
    EXPECT_EQ(b->GetSampleRate(), 11025u);
    EXPECT_EQ(b->GetChannelMask(), FL);
    EXPECT_EQ(b->GetDataStep(), 1u);
    THCWaveFormatExtensible f;
    b->GetWaveFormat(f);
    EXPECT_EQ(f.Format.nAvgBytesPerSec, 11025u);
}

TEST(AudioBufferHeader, CreateSizeExDerivesTheContainerAndWritesACompleteHeader)
{
    // 20 valid bits go in a 24-bit container: 3 bytes × 2 channels gives a step of 6, 1024 frames
    // give 6144 bytes, and 44100 × 6 = 264600 bytes a second. A zero mask becomes front left and
    // right.
    auto b = THCAudioBuffer::CreateSizeEx(44100, 20, 2, 1024, 0);
    EXPECT_EQ(b->GetSampleBitWidth(), 24u);
    EXPECT_EQ(b->GetBitsPerSample(), 20u);
    EXPECT_EQ(b->GetDataStep(), 6u);
    EXPECT_EQ(b->GetByteSize(), 6144u);
    EXPECT_EQ(b->GetSize(), 1024u);
    EXPECT_EQ(b->GetChannelMask(), FL | FR);
    EXPECT_EQ(b->GetDataOffset(), 40u);
    EXPECT_EQ(b->GetSampleDataSize(), 6144u);
    // The header sits in the block, right before the samples.
    const auto* h = reinterpret_cast<const THCWaveFormatExtensible*>(b->GetReadData() - 40);
    EXPECT_EQ(h->Format.wFormatTag, 0xFFFE);
    EXPECT_EQ(h->Format.nChannels, 2);
    EXPECT_EQ(h->Format.nSamplesPerSec, 44100u);
    EXPECT_EQ(h->Format.nAvgBytesPerSec, 264600u);
    EXPECT_EQ(h->Format.nBlockAlign, 6);
    EXPECT_EQ(h->Format.wBitsPerSample, 24);
    EXPECT_EQ(h->Format.cbSize, 22);
    EXPECT_EQ(h->wValidBitsPerSample, 20);
    EXPECT_EQ(h->SubFormat.ToString(), "{00000001-0000-0010-8000-00AA00389B71}");
}

TEST(AudioBufferHeader, TheMaskKeepsItsLowestSpeakersOnlyUpToBit15)
{
    struct Case {
        uint32_t channels;
        THCSpeakers given, expected;
    };
    // A mask keeps only its lowest set bits, one per channel, when the last kept bit is at most
    // bit 15; above that it stays as given. A zero mask gets the default speakers, fewer bits than
    // channels stay as given, and zero channels give an empty mask.
    const Case cases[] = {
        {2, FL | FC | BL, FL | FC},
        {2, 0, FL | FR},
        {1, (1u << 15) | (1u << 16), 1u << 15},
        {1, (1u << 16) | (1u << 17), (1u << 16) | (1u << 17)},  // last kept speaker at bit 16: unchanged
        {3, FL | FR, FL | FR},
        {0, FL | FR, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(THCAudioBuffer::CreateSizeEx(8000, 16, c.channels, 4, c.given)->GetChannelMask(), c.expected)
            << c.channels << " channels, mask " << c.given;
    // Creating from data keeps the mask as given, even with more speakers than channels.
    EXPECT_EQ(THCAudioBuffer::CreateDataEx(nullptr, 8000, 16, 2, 4, FL | FC | BL)->GetChannelMask(), FL | FC | BL);
}

TEST(AudioBufferSamples, ContainersReadAndWriteByWidth)
{
    // Two 3-byte samples that read back as −1 and as the most negative 24-bit value, so 24-bit
    // containers sign-extend.
    const uint8_t bytes24[] = {0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x80};
    auto b24 = THCAudioBuffer::CreateData(bytes24, 8000, 24, 1, 2);
    EXPECT_EQ(b24->GetSample(0, 0), -1);
    EXPECT_EQ(b24->GetSample(1, 0), -8388608);
    auto b8 = MakeBuffer(8, 1, {127, 0, 255});
    EXPECT_EQ(ChannelOf(*b8, 0), (std::vector<int32_t>{127, 0, 255}));
    // 16-bit writes keep the low 16 bits: 70000 − 65536 = 4464.
    auto b16 = MakeBuffer(16, 2, {-32768, 32767, 70000, -1});  // 70000 keeps its low 16 bits
    EXPECT_EQ(SamplesOf(*b16), (std::vector<int32_t>{-32768, 32767, 4464, -1}));
    auto b32 = MakeBuffer(32, 1, {INT32_MIN, INT32_MAX});
    EXPECT_EQ(ChannelOf(*b32, 0), (std::vector<int32_t>{INT32_MIN, INT32_MAX}));
}

TEST(AudioBufferSamples, TheChannelIsCheckedBeforeTheFrame)
{
    auto b = THCAudioBuffer::CreateSize(44100, 16, 2, 3);
    // Frame 9 is also out of range here, yet the channel error is the one reported.
    EXPECT_EQ(RangeErrorText([&] { b->GetSample(0, 2); }), "Channel out of range = 2");
    EXPECT_EQ(RangeErrorText([&] { b->GetSample(9, 2); }), "Channel out of range = 2");
    EXPECT_EQ(RangeErrorText([&] { b->GetSample(3, 1); }), "Index out of range = 3");
    EXPECT_EQ(RangeErrorText([&] { b->SetSample(3, 0, 1); }), "Index out of range = 3");
}

TEST(AudioBufferCopyOnWrite, CopiesShareTheBlockUntilOneWrites)
{
    auto a = MakeBuffer(16, 2, {1, 2, 3, 4});
    // CreateCopy shares the block; the first write through b gives b a copy and leaves a's samples
    // as they were.
    auto b = THCAudioBuffer::CreateCopy(*a);
    EXPECT_EQ(BlockOf(*a), BlockOf(*b));
    b->SetSample(0, 0, 99);
    EXPECT_NE(BlockOf(*a), BlockOf(*b));
    EXPECT_EQ(SamplesOf(*a), (std::vector<int32_t>{1, 2, 3, 4}));
    EXPECT_EQ(SamplesOf(*b), (std::vector<int32_t>{99, 2, 3, 4}));
    EXPECT_EQ(b->GetSampleRate(), 44100u);  // the format travels with the block

    auto real = TQDRealBuffer::CreateSize(4);
    // A real buffer cannot be taken as an audio buffer, whether by creating from it or by
    // assigning it.
    EXPECT_THROW(THCAudioBuffer::CreateUniversal(*real), kv::platform::EIntfCastError);
    EXPECT_THROW(a->Assign(*real), kv::platform::EIntfCastError);
}

// Every way to write into a shared buffer gives it a block of its own that
// keeps the format (and the samples, where the write reads them); the other
// holder keeps its block and samples.
TEST(AudioBufferCopyOnWrite, EveryWritePathOnASharedBlockKeepsTheFormat)
{
    // A raw file of four 16-bit samples, which the LoadFromFile case reads in as the buffer's new
    // samples.
    const std::string file = ::testing::TempDir() + "audio_buffer_load.raw";
    {
        const int16_t stored[] = {5, 6, 7, 8};
        std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(stored), sizeof stored);
    }
    const auto writeAll = [](uint8_t* p) {
        const int16_t values[] = {10, 20, 30, 40};
        std::memcpy(p, values, sizeof values);
    };
    struct Case {
        const char* name;
        std::function<void(THCAudioBuffer&)> write;
        std::vector<int32_t> expected;
    };
    // Paths that overwrite everything (Zero, SetValue, GetWriteData, ByteWrite, LoadFromFile)
    // expect only the new values; the others keep the old samples and change part of them.
    // ByteModify()[2] lands in the low byte of the second 16-bit sample, turning 2 into 9.
    const Case cases[] = {
        {"Zero", [](THCAudioBuffer& b) { b.Zero(); }, {0, 0, 0, 0}},
        {"SetValue", [](THCAudioBuffer& b) { b.SetValue(-3); }, {-3, -3, -3, -3}},
        {"GetWriteData", [&](THCAudioBuffer& b) { writeAll(b.GetWriteData()); }, {10, 20, 30, 40}},
        {"ByteWrite", [&](THCAudioBuffer& b) { writeAll(b.ByteWrite()); }, {10, 20, 30, 40}},
        {"LoadFromFile", [&](THCAudioBuffer& b) { b.LoadFromFile(file); }, {5, 6, 7, 8}},
        {"GetModifyData", [](THCAudioBuffer& b) { b.GetModifyData()[0] = 9; }, {9, 2, 3, 4}},
        {"ByteModify", [](THCAudioBuffer& b) { b.ByteModify()[2] = 9; }, {1, 9, 3, 4}},
        {"SetSample", [](THCAudioBuffer& b) { b.SetSample(1, 1, 9); }, {1, 2, 3, 9}},
        {"AddValue", [](THCAudioBuffer& b) { b.AddValue(1); }, {2, 3, 4, 5}},
        {"MultiplyByReal", [](THCAudioBuffer& b) { b.MultiplyByReal(2.0); }, {2, 4, 6, 8}},
        {"SetChannelValue", [](THCAudioBuffer& b) { b.SetChannelValue(1, 0); }, {1, 0, 3, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto a = MakeBuffer(16, 2, {1, 2, 3, 4});
        auto b = THCAudioBuffer::CreateCopy(*a);
        c.write(*b);
        EXPECT_NE(BlockOf(*a), BlockOf(*b));
        THCWaveFormatExtensible fa, fb;
        a->GetWaveFormat(fa);
        b->GetWaveFormat(fb);
        // The whole header is compared byte for byte, so the written buffer must match the holder
        // that was left alone in every field.
        EXPECT_EQ(std::memcmp(&fa, &fb, sizeof fa), 0);
        EXPECT_EQ(b->GetSampleRate(), 44100u);
        EXPECT_EQ(b->GetChannels(), 2u);
        EXPECT_EQ(b->GetBitsPerSample(), 16u);
        EXPECT_EQ(b->GetSize(), 2u);
        EXPECT_EQ(SamplesOf(*b), c.expected);
        EXPECT_EQ(SamplesOf(*a), (std::vector<int32_t>{1, 2, 3, 4}));
    }
    std::remove(file.c_str());
}

TEST(AudioBufferCopyOnWrite, TimeStampsBelongToTheBlockAndSurviveACopy)
{
    auto a = MakeBuffer(16, 1, {1, 2});
    auto b = THCAudioBuffer::CreateCopy(*a);
    // Time stamps are set through a only, yet b sees them because they are kept in the shared
    // block.
    a->GetTimeStamp().SetAvailable(true);
    a->GetTimeStamp().SetBegin(100);
    a->GetTimeStamp().SetEnd(200);
    EXPECT_EQ(BlockOf(*a), BlockOf(*b));  // setting them does not separate the buffers
    EXPECT_TRUE(b->GetTimeStamp().GetAvailable());
    b->SetSample(0, 0, 5);
    EXPECT_EQ(b->GetTimeStamp().GetBegin(), 100);
    EXPECT_EQ(b->GetTimeStamp().GetEnd(), 200);
}

TEST(AudioBufferResize, ZeroKeepsShrinkKeepsTheBlockGrowingASharedBufferSeparatesIt)
{
    auto a = MakeBuffer(16, 2, {1, 2, 3, 4, 5, 6});
    // A size of 0 leaves the 3 frames as they are; shrinking to 2 keeps the same block.
    a->Resize(0, true);
    EXPECT_EQ(a->GetSize(), 3u);
    TQDSmartBuffer* block = BlockOf(*a);
    a->Resize(2, true);
    EXPECT_EQ(a->GetSize(), 2u);
    EXPECT_EQ(BlockOf(*a), block);

    auto other = THCAudioBuffer::CreateCopy(*a);
    // Growing while other shares the block moves a to a new block that keeps the format and the
    // first two frames, so the later write to a does not reach other.
    a->Resize(500, true);
    EXPECT_EQ(a->GetSize(), 500u);
    EXPECT_NE(BlockOf(*a), block);
    EXPECT_EQ(a->GetSampleRate(), 44100u);
    EXPECT_EQ(a->GetChannels(), 2u);
    EXPECT_EQ(a->GetSample(1, 1), 4);  // preserved
    a->SetSample(0, 0, 77);
    EXPECT_EQ(SamplesOf(*other), (std::vector<int32_t>{1, 2, 3, 4}));

    // A single owner grows in place while the capacity allows.
    auto c = THCAudioBuffer::CreateSize(8000, 16, 1, 4);  // 48 bytes in a 64-byte block
    block = BlockOf(*c);
    // 12 frames take 24 bytes, and with the 40-byte header that is exactly 64, so the block is
    // reused.
    c->Resize(12, true);
    EXPECT_EQ(BlockOf(*c), block);
    EXPECT_EQ(c->GetSize(), 12u);
}

// One row of the width table: a source sample into each destination width.
TEST(AudioBufferCopyData, ConvertsEveryPairOfWidths)
{
    struct Case {
        uint32_t from, to;
        int32_t in, out;
    };
    // 8-bit sources sit around a centre: 255 and 0 become the 16-bit extremes. From 16 to 32 bits,
    // 1000 becomes 65538000 and −1000 becomes −65538000, symmetric about zero. Narrowing 16 bits
    // to 8 turns 32767 into 255 and 0 into 128.
    const Case cases[] = {
        {8, 8, 200, 200},
        {8, 16, 255, 32767},
        {8, 16, 0, -32768},
        {8, 24, 200, 4821797},
        {8, 32, 255, INT32_MAX},
        {16, 8, 32767, 255},
        {16, 8, 0, 128},
        {16, 16, -5, -5},
        {16, 24, 1000, 256007},
        {16, 32, 1000, 65538000},
        {16, 32, -1000, -65538000},
        {24, 8, -4194304, 64},
        {24, 16, -4194304, -16383},
        {24, 24, -3, -3},
        {24, 32, 8388607, INT32_MAX},
        {32, 8, INT32_MAX, 255},
        {32, 16, 1000000, 15},
        {32, 24, INT32_MIN, -8388607},
        {32, 32, INT32_MIN, INT32_MIN},
    };
    for (const Case& c : cases) {
        // Two channels with the same value in one frame, so both destination samples must match.
        auto source = MakeBuffer(c.from, 2, {c.in, c.in});
        auto dest = THCAudioBuffer::CreateSize(44100, c.to, 2, 1);
        source->CopyData(0, *dest, 0, 1);
        EXPECT_EQ(SamplesOf(*dest), (std::vector<int32_t>{c.out, c.out})) << c.from << " -> " << c.to << ": " << c.in;
    }
}

TEST(AudioBufferCopyData, PairsChannelsBySpeakerAndSilencesTheRest)
{
    auto stereo = MakeBuffer(16, 2, {1000, -1000, 2000, -2000});
    auto surround = THCAudioBuffer::CreateSizeEx(44100, 32, 6, 2, FL | FR | FC | LFE | BL | BR);
    surround->SetValue(12345);
    stereo->CopyData(0, *surround, 0, 2);
    // Only front left and right have a source; the other four surround channels are written as 0,
    // replacing the 12345 set before.
    EXPECT_EQ(SamplesOf(*surround), (std::vector<int32_t>{65538000, -65538000, 0, 0, 0, 0,  //
                                                          131076000, -131076000, 0, 0, 0, 0}));

    // Front left and centre into front left and right: right has no source.
    auto source = MakeBuffer(16, 2, {32767, 0}, FL | FC);
    auto dest8 = THCAudioBuffer::CreateSizeEx(44100, 8, 2, 1, FL | FR);
    source->CopyData(0, *dest8, 0, 1);
    // Front left's 32767 becomes 255 at 8 bits; front right has no matching source channel and
    // gets 127, the 8-bit silence.
    EXPECT_EQ(SamplesOf(*dest8), (std::vector<int32_t>{255, 127}));
}

TEST(AudioBufferCopyData, CopiesAtOffsetsAndRefusesRangesOutsideEitherBuffer)
{
    auto source = MakeBuffer(16, 1, {1, 2, 3, 4});
    auto dest = MakeBuffer(16, 1, {0, 0, 0, 0, 0});
    // Source frames 1 to 3 land at destination frames 2 to 4.
    source->CopyData(1, *dest, 2, 3);
    EXPECT_EQ(ChannelOf(*dest, 0), (std::vector<int32_t>{0, 0, 2, 3, 4}));
    // The error names the first frame past the end: 2 + 3 reaches source frame 4, and 3 + 3
    // reaches destination frame 5. A refused copy writes nothing.
    EXPECT_EQ(RangeErrorText([&] { source->CopyData(2, *dest, 0, 3); }), "Index out of range = 4");
    EXPECT_EQ(RangeErrorText([&] { source->CopyData(0, *dest, 3, 3); }), "Index out of range = 5");
    EXPECT_EQ(ChannelOf(*dest, 0), (std::vector<int32_t>{0, 0, 2, 3, 4}));

    // Into any other buffer: the sample bytes.
    auto bytes = TQDBlockBuffer::CreateSize(4);
    // For a plain block buffer the offset and count are in bytes: skipping 2 bytes starts at the
    // second sample, so item 0 is its low byte (2) and item 2 is the third sample's (3).
    source->CopyData(2, *bytes, 0, 4);
    EXPECT_EQ(bytes->GetItem(0), 2);
    EXPECT_EQ(bytes->GetItem(2), 3);
}

TEST(AudioBufferChannels, ExtractionCentresAndSignExtends)
{
    auto b8 = MakeBuffer(8, 2, {0, 1, 127, 1, 255, 1});
    Ref<IQDRealBuffer> reals;
    // Channel 0 of an 8-bit buffer as reals, centred at 127: 0, 127 and 255 become −127, 0 and
    // 128.
    b8->GetChannelReals(0, reals);
    ASSERT_TRUE(reals);
    EXPECT_EQ(reals->GetSize(), 3u);
    EXPECT_EQ(reals->GetItem(0), -127.0);
    EXPECT_EQ(reals->GetItem(1), 0.0);
    EXPECT_EQ(reals->GetItem(2), 128.0);

    auto b24 = MakeBuffer(24, 2, {5, -8388608, 6, 8388607});
    Ref<IQDIntegerBuffer> ints;
    // Channel 1 of the 24-bit buffer keeps the sign of its extremes when read as integers.
    b24->GetChannelIntegers(1, ints);
    ASSERT_TRUE(ints);
    EXPECT_EQ(ints->GetItem(0), -8388608);
    EXPECT_EQ(ints->GetItem(1), 8388607);

    EXPECT_EQ(RangeErrorText([&] { b24->GetChannelIntegers(2, ints); }), "Channel out of range = 2");
    EXPECT_EQ(RangeErrorText([&] { b24->GetChannelReals(7, reals); }), "Channel out of range = 7");
}

TEST(AudioBufferMemory, ImpossibleSizesRaiseOutOfMemory)
{
    // 32 bits × 32 channels is 128 bytes a frame, and 0x10000000 frames would need 32 GiB.
    EXPECT_THROW(THCAudioBuffer::CreateSize(44100, 32, 32, 0x10000000), kv::platform::EOutOfMemory);
    auto b = THCAudioBuffer::CreateSize(44100, 32, 32, 1);
    EXPECT_THROW(b->Resize(0x10000000, true), kv::platform::EOutOfMemory);
    // A failed grow leaves the buffer at its old size.
    EXPECT_EQ(b->GetSize(), 1u);
}

}  // namespace
