// The wave-file layer on files that the tests write byte by byte: formats
// as stored and decoded, reading and seeking, and the open errors of missing,
// foreign and damaged files.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "platform/wavefile/WaveFile.h"
#include "tests/platform/SndFiles.h"
#include "tests/platform/WaveBytes.h"

using namespace kv::platform;
using namespace wavebytes;

namespace {

// An AIFF file (big-endian samples) with an integer rate.
Bytes Aiff(std::uint16_t channels, std::uint16_t bits, std::uint32_t rate, const Bytes& data)
{
    // Builds the COMM body as channel count, frame count, sample bits and then the rate as an
    // 80-bit extended float. The sample rate passed in must not be zero.
    Bytes comm;
    PutBE16(comm, channels);
    // The frame count is data bytes divided by channels times whole bytes per sample. For example,
    // 8 bytes of stereo 16-bit data give 8 / (2 * 2) = 2 frames.
    PutBE32(comm, static_cast<std::uint32_t>(data.size() / (channels * ((bits + 7) / 8))));
    PutBE16(comm, bits);
    // Finds the highest set bit of the rate. For 8000 that is bit 12, because 4096 <= 8000 < 8192.
    int exponent = 31;
    while (!(rate & (1u << exponent)))
        --exponent;
    // The biased exponent is 16383 plus that bit index, so 8000 stores 16395.
    PutBE16(comm, static_cast<std::uint32_t>(16383 + exponent));
    // Shifts the rate left until its top bit sits at bit 31, which makes the integer bit of the
    // mantissa explicit. For 8000 the shift is 19.
    PutBE32(comm, rate << (31 - exponent));
    // Writes the low 32 mantissa bits, which are zero because an integer rate fits in the high
    // word.
    PutBE32(comm, 0);
    Bytes ssnd;
    // Sets SSND offset and block size to zero, so the samples begin right after these two words.
    PutBE32(ssnd, 0);
    PutBE32(ssnd, 0);
    ssnd += data;
    // Each chunk is a 4-byte id, a big-endian body size, then the body.
    auto chunk = [](const char* id, const Bytes& body) {
        Bytes b(id, 4);
        PutBE32(b, static_cast<std::uint32_t>(body.size()));
        return b + body;
    };
    const Bytes chunks = chunk("COMM", comm) + chunk("SSND", ssnd);
    Bytes b("FORM", 4);
    // The FORM size counts the 4-byte "AIFF" type plus every chunk after it.
    PutBE32(b, static_cast<std::uint32_t>(4 + chunks.size()));
    return b + "AIFF" + chunks;
}

// Byte i is (i * 37 + 11) mod 256, giving 11, 48, 85 and so on. Because 37 is odd, any 256
// consecutive bytes all differ, so a shifted or swapped byte changes the comparison.
Bytes Counting(std::size_t n)
{
    Bytes b;
    for (std::size_t i = 0; i < n; ++i)
        b += static_cast<char>((i * 37 + 11) & 0xFF);
    return b;
}

class WaveFileTest : public ::testing::Test {
protected:
    // mkdtemp rewrites the XXXXXX in place, which gives each test a fresh directory of its own.
    void SetUp() override
    {
        std::string tmpl = ::testing::TempDir() + "wavefileXXXXXX";
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
    }
    // Unlinks every recorded path before rmdir, which only removes an empty directory. A path
    // recorded twice is simply unlinked a second time.
    void TearDown() override
    {
        for (const auto& p : written_)
            ::unlink(p.c_str());
        ::rmdir(dir_.c_str());
    }
    // Truncates on open, so writing the same name again replaces the earlier contents.
    std::string Write(const Bytes& bytes, const std::string& name = "t.wav")
    {
        const std::string path = dir_ + "/" + name;
        std::ofstream(path, std::ios::binary | std::ios::trunc)
            .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        written_.push_back(path);
        return path;
    }
    // Records a failed open as a test failure that shows the error text and code, and still
    // returns the null pointer so the caller's ASSERT can stop.
    std::unique_ptr<WaveFile> Open(const Bytes& bytes)
    {
        WaveFileError error;
        auto file = WaveFile::Open(Write(bytes), error);
        EXPECT_TRUE(file) << error.text << " " << error.code;
        return file;
    }
    // Every frame of the file from its current position.
    static Bytes ReadAll(WaveFile& file)
    {
        // Fills the buffer with 0x5A plus 64 spare bytes and asks for 10 frames more than the file
        // holds. This checks both that Read stops at the end and that it writes nothing beyond the
        // frames it reports.
        const std::size_t block = file.Format().Format.nBlockAlign;
        Bytes out(static_cast<std::size_t>(file.Info().lengthFrames) * block + 64, '\x5A');
        const std::int64_t frames = file.Read(out.data(), file.Info().lengthFrames + 10);
        EXPECT_EQ(frames, file.Info().lengthFrames - 0);
        // Nothing written past the frames delivered.
        for (std::size_t i = static_cast<std::size_t>(frames) * block; i < out.size(); ++i)
            EXPECT_EQ(out[i], '\x5A');
        // Clamps a negative result to zero before resizing, so a failed read yields an empty
        // result.
        out.resize(static_cast<std::size_t>(std::max<std::int64_t>(frames, 0)) * block);
        return out;
    }

    std::string dir_;
    std::vector<std::string> written_;
};

// Reinterprets the bytes as 16-bit samples in host byte order; an odd last byte is dropped.
std::vector<std::int16_t> AsInt16(const Bytes& b)
{
    std::vector<std::int16_t> v(b.size() / 2);
    std::memcpy(v.data(), b.data(), v.size() * 2);
    return v;
}

}  // namespace

// 2000 bytes of stereo 16-bit data make 500 frames of 4 bytes. The average rate is 44100 * 4 =
// 176400 bytes per second, and plain PCM is reported as extensible with cbSize 22 and mask 3.
TEST_F(WaveFileTest, StereoPcm16IsAnnouncedExtensibleAndReadByteForByte)
{
    const Bytes data = Counting(4 * 500);
    auto file = Open(Wave(FmtBody({}), data));
    ASSERT_TRUE(file);
    const WaveFormatExtensible& f = file->Format();
    EXPECT_EQ(f.Format.wFormatTag, 0xFFFE);
    EXPECT_EQ(f.Format.nChannels, 2);
    EXPECT_EQ(f.Format.nSamplesPerSec, 44100u);
    EXPECT_EQ(f.Format.nAvgBytesPerSec, 176400u);
    EXPECT_EQ(f.Format.nBlockAlign, 4);
    EXPECT_EQ(f.Format.wBitsPerSample, 16);
    EXPECT_EQ(f.Format.cbSize, 22);
    EXPECT_EQ(f.wValidBitsPerSample, 16);
    EXPECT_EQ(f.dwChannelMask, 3u);
    EXPECT_TRUE(Guid(f.SubFormat) == kWaveSubFormatPcm);
    EXPECT_FALSE(file->Decoded());
    EXPECT_EQ(file->Info().sampleRate, 44100u);
    EXPECT_EQ(file->Info().startFrame, 0);
    EXPECT_EQ(file->Info().lengthFrames, 500);
    EXPECT_EQ(ReadAll(*file), data);
    EXPECT_EQ(file->Position(), 500);
}

// Each case pairs the stored format with the container width, valid bits and channel mask that
// Format() must report. A 12-bit stream is reported as a 16-bit container holding 12 valid bits.
TEST_F(WaveFileTest, PcmWidthsComeOutAsStored)
{
    const struct {
        const char* name;
        Fmt fmt;
        std::uint16_t container, valid;
        std::uint32_t mask;
    } cases[] = {
        {"8-bit mono", {.channels = 1, .blockAlign = 1, .bits = 8}, 8, 8, 1},
        {"24-bit stereo", {.channels = 2, .blockAlign = 6, .bits = 24}, 24, 24, 3},
        {"32-bit mono", {.channels = 1, .blockAlign = 4, .bits = 32}, 32, 32, 1},
        {"12 bits in a 16-bit layout", {.channels = 3, .blockAlign = 6, .bits = 12}, 16, 12, 7},
        {"extensible 20 of 24 bits, centre speaker",
         {.tag = 0xFFFE, .channels = 1, .blockAlign = 3, .bits = 24, .cbSize = 22, .validBits = 20, .mask = 4},
         24,
         20,
         4},
        {"extensible 24 of 32 bits, mask as stored",
         {.tag = 0xFFFE, .channels = 2, .blockAlign = 8, .bits = 32, .cbSize = 22, .validBits = 24, .mask = 0x30},
         32,
         24,
         0x30},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Writes 37 frames of whatever block size the case uses.
        const Bytes data = Counting(c.fmt.blockAlign * 37u);
        auto file = Open(Wave(FmtBody(c.fmt), data));
        ASSERT_TRUE(file);
        const WaveFormatExtensible& f = file->Format();
        EXPECT_EQ(f.Format.wFormatTag, 0xFFFE);
        EXPECT_EQ(f.Format.wBitsPerSample, c.container);
        EXPECT_EQ(f.wValidBitsPerSample, c.valid);
        EXPECT_EQ(f.Format.nBlockAlign, c.fmt.blockAlign);
        EXPECT_EQ(f.dwChannelMask, c.mask);
        EXPECT_EQ(f.Format.cbSize, 22);
        EXPECT_FALSE(file->Decoded());
        EXPECT_EQ(file->Info().lengthFrames, 37);
        EXPECT_EQ(ReadAll(*file), data);
    }
}

TEST_F(WaveFileTest, Rf64PcmIsReadAsStored)
{
    const Bytes data = Counting(4 * 9);
    // ds64 holds three 64-bit values, each written as its low then high half: RIFF size 0, the
    // data size, and a sample count of 9. A table count of 0 follows.
    Bytes ds64;
    for (std::uint64_t v : {std::uint64_t{0}, std::uint64_t{data.size()}, std::uint64_t{9}}) {
        Put32(ds64, static_cast<std::uint32_t>(v));
        Put32(ds64, static_cast<std::uint32_t>(v >> 32));
    }
    Put32(ds64, 0);
    // The data chunk's size lives in ds64.
    const Bytes chunks = Chunk("ds64", ds64) + Chunk("fmt ", FmtBody({})) + Chunk("data", data, 0xFFFFFFFF);
    Bytes b("RF64", 4);
    // The RIFF size is also the 0xFFFFFFFF placeholder, so the sizes that count come from ds64.
    Put32(b, 0xFFFFFFFF);
    b += "WAVE" + chunks;
    auto file = Open(b);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->Format().dwChannelMask, 3u);
    EXPECT_EQ(file->Info().lengthFrames, 9);
    EXPECT_EQ(ReadAll(*file), data);
}

TEST_F(WaveFileTest, OtherContainersGiveTheirIntegerSamplesLittleEndian)
{
    // AIFF stores big-endian, 8-bit signed: delivered as WAV would store them.
    const Bytes be16{'\x12', '\x34', '\xFF', '\xFE', '\x80', '\x00', '\x7F', '\xFF'};
    // Read as big-endian pairs, the input is 0x1234, 0xFFFE, 0x8000 and 0x7FFF. Swapped to
    // little-endian, they appear as 0x1234, -2, -32768 and 32767.
    auto file = Open(Aiff(2, 16, 8000, be16));
    ASSERT_TRUE(file);
    EXPECT_FALSE(file->Decoded());
    EXPECT_EQ(file->Format().Format.nSamplesPerSec, 8000u);
    EXPECT_EQ(file->Format().Format.nBlockAlign, 4);
    EXPECT_EQ(file->Format().dwChannelMask, 3u);
    EXPECT_EQ(AsInt16(ReadAll(*file)), (std::vector<std::int16_t>{0x1234, -2, -32768, 32767}));

    // Signed bytes 0, 127, -128 and -1 gain 128 to become WAV's unsigned 8-bit values 0x80, 0xFF,
    // 0x00 and 0x7F.
    const Bytes s8{'\x00', '\x7F', '\x80', '\xFF'};
    file = Open(Aiff(1, 8, 8000, s8));
    ASSERT_TRUE(file);
    EXPECT_EQ(file->Format().Format.wBitsPerSample, 8);
    EXPECT_EQ(ReadAll(*file), (Bytes{'\x80', '\xFF', '\x00', '\x7F'}));
}

// FLAC is lossless integer PCM: it comes out at its stored width, as read
// from a WAV, not decoded to 16 bits.
TEST_F(WaveFileTest, FlacKeepsItsStoredWidth)
{
    // Each FLAC subtype paired with the bit width it must be delivered at.
    const struct {
        int subtype;
        std::uint16_t bits;
    } rows[] = {{SF_FORMAT_PCM_S8, 8}, {SF_FORMAT_PCM_16, 16}, {SF_FORMAT_PCM_24, 24}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.bits);
        // Distinct values that use every stored bit, stereo.
        const auto value = [&](std::size_t i) {
            // Multiplies the index by a constant to spread values. The shifts then keep only the
            // top row.bits bits, so each value is exactly representable at the stored width.
            const std::uint32_t full = static_cast<std::uint32_t>(i * 0x9E3779B1u);
            return static_cast<int>(full >> (32 - row.bits) << (32 - row.bits));
        };
        const std::string path = dir_ + "/t.flac";
        written_.push_back(path);
        // Writes 300 stereo frames at 48000 Hz, taking sample i from value(i).
        ASSERT_TRUE(sndfiles::WriteFile(path, SF_FORMAT_FLAC | row.subtype, 2, 48000, 300, value));
        WaveFileError error;
        auto file = WaveFile::Open(path, error);
        ASSERT_TRUE(file) << error.text;
        EXPECT_FALSE(file->Decoded());
        const WaveFormatExtensible& f = file->Format();
        EXPECT_EQ(f.Format.wBitsPerSample, row.bits);
        EXPECT_EQ(f.wValidBitsPerSample, row.bits);
        EXPECT_EQ(f.Format.nBlockAlign, 2 * row.bits / 8);
        EXPECT_EQ(file->Info().lengthFrames, 300);
        const Bytes frames = ReadAll(*file);
        const std::size_t bytes = row.bits / 8;
        ASSERT_EQ(frames.size(), 600 * bytes);
        for (std::size_t i = 0; i < 600; ++i) {
            // Reassembles each stored sample from little-endian bytes.
            std::uint32_t stored = 0;
            for (std::size_t b = 0; b < bytes; ++b)
                stored |= std::uint32_t{static_cast<unsigned char>(frames[i * bytes + b])} << (8 * b);
            // 8 bits are unsigned as WAV stores them.
            const std::uint32_t expected = static_cast<std::uint32_t>(value(i)) >> (32 - row.bits);
            // The expected value is the top row.bits bits of value(i). At 8 bits it is offset by
            // 128, modulo 256.
            ASSERT_EQ(stored, row.bits == 8 ? (expected + 128) & 0xFF : expected) << i;
        }
    }
}

TEST_F(WaveFileTest, FloatAndMuLawAreDecodedTo16Bits)
{
    // Eight floats make four stereo frames. Samples scale by 32768 and clamp, so 0.5 becomes 16384
    // and 1.5 and -2.0 become 32767 and -32768. 1/65536 and 3/65536 scale to 0.5 and 1.5, which
    // become 0 and 2, so halves round to even. NaN becomes 0.
    const float values[] = {0.0f,  0.5f,         -1.0f,        1.5f,
                            -2.0f, 1.0f / 65536, 3.0f / 65536, std::numeric_limits<float>::quiet_NaN()};
    Bytes data(reinterpret_cast<const char*>(values), sizeof values);
    const std::vector<std::int16_t> expected{0, 16384, -32768, 32767, -32768, 0, 2, 0};

    // The same float data is tried under the plain float tag 3 and under an extensible record with
    // the float subformat. Both must decode alike.
    for (const Fmt& fmt : {Fmt{.tag = 3, .channels = 2, .rate = 22050, .blockAlign = 8, .bits = 32, .cbSize = 0},
                           Fmt{.tag = 0xFFFE,
                           .channels = 2,
                           .rate = 22050,
                           .blockAlign = 8,
                           .bits = 32,
                           .cbSize = 22,
                           .validBits = 32,
                           .mask = 3,
                           .subFormat = kFloatGuid}}) {
        SCOPED_TRACE(fmt.tag);
        auto file = Open(Wave(FmtBody(fmt), data));
        ASSERT_TRUE(file);
        EXPECT_TRUE(file->Decoded());
        const WaveFormatExtensible& f = file->Format();
        EXPECT_EQ(f.Format.wFormatTag, 0xFFFE);
        EXPECT_EQ(f.Format.nSamplesPerSec, 22050u);
        // After decoding to 16 bits, a stereo frame is 4 bytes, and 22050 * 4 = 88200 bytes per
        // second.
        EXPECT_EQ(f.Format.nBlockAlign, 4);
        EXPECT_EQ(f.Format.nAvgBytesPerSec, 88200u);
        EXPECT_EQ(f.Format.wBitsPerSample, 16);
        EXPECT_EQ(f.wValidBitsPerSample, 16);
        EXPECT_EQ(f.dwChannelMask, 3u);
        EXPECT_TRUE(Guid(f.SubFormat) == kWaveSubFormatPcm);
        EXPECT_EQ(file->Info().lengthFrames, 4);
        EXPECT_EQ(AsInt16(ReadAll(*file)), expected);
    }

    // G.711 mu-law: 0xFF and 0x7F are zero, 0x80 and 0x00 the extremes.
    auto file = Open(Wave(FmtBody({.tag = 7, .channels = 1, .rate = 8000, .blockAlign = 1, .bits = 8, .cbSize = 0}),
                          Bytes{'\xFF', '\x80', '\x00', '\x7F'}));
    ASSERT_TRUE(file);
    EXPECT_TRUE(file->Decoded());
    // One mu-law byte per frame becomes one 16-bit sample, so the block align is 2.
    EXPECT_EQ(file->Format().Format.nBlockAlign, 2);
    EXPECT_EQ(file->Format().dwChannelMask, 1u);
    EXPECT_EQ(AsInt16(ReadAll(*file)), (std::vector<std::int16_t>{0, 32124, -32124, 0}));
}

TEST_F(WaveFileTest, SeekAndReadInFrames)
{
    const Bytes data = Counting(4 * 10);
    auto file = Open(Wave(FmtBody({}), data));
    ASSERT_TRUE(file);
    Bytes buf(4 * 10, '\0');
    // Seeking to frame 3 and reading 4 frames returns bytes 12 to 27 and leaves the position at 7.
    EXPECT_TRUE(file->Seek(3));
    EXPECT_EQ(file->Read(buf.data(), 4), 4);
    EXPECT_EQ(buf.substr(0, 16), data.substr(12, 16));
    EXPECT_EQ(file->Position(), 7);
    EXPECT_EQ(file->Read(buf.data(), 100), 3);  // only to the end
    EXPECT_EQ(buf.substr(0, 12), data.substr(28, 12));
    // At the end, and for a count of zero, Read returns 0 frames.
    EXPECT_EQ(file->Read(buf.data(), 5), 0);
    EXPECT_EQ(file->Read(buf.data(), 0), 0);
    // Seeking past the last frame or below zero fails and leaves the position at 10.
    EXPECT_FALSE(file->Seek(11));
    EXPECT_FALSE(file->Seek(-1));
    EXPECT_EQ(file->Position(), 10);
    EXPECT_TRUE(file->Seek(0));
    EXPECT_EQ(file->Read(buf.data(), 10), 10);
    EXPECT_EQ(buf, data);

    // A data chunk that claims more than the file holds: whole frames only.
    Bytes claimed = Wave(FmtBody({}), Bytes()) + Bytes("\x01\x02\x03\x04\x05\x06\x07", 7);
    ASSERT_EQ(claimed.substr(36, 4), "data");
    // Sets only the low size byte to 100, since the other three are already zero. Of the 7 bytes
    // present, one whole 4-byte frame counts and the last 3 are dropped.
    claimed[40] = 100;  // the data chunk's size
    file = Open(claimed);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->Info().lengthFrames, 1);
    EXPECT_EQ(ReadAll(*file), Bytes("\x01\x02\x03\x04", 4));
}

// A path that can't be opened reports the system errno. A file that opens but can't be read as
// audio gets the "stream" text.
TEST_F(WaveFileTest, OpenErrorsGiveTheirTexts)
{
    WaveFileError error;
    const std::string missing = dir_ + "/none.wav";
    EXPECT_FALSE(WaveFile::Open(missing, error));
    EXPECT_EQ(error.text, "Can't open file : " + missing + " .");
    EXPECT_EQ(error.code, ENOENT);

    EXPECT_FALSE(WaveFile::Open(dir_, error));
    EXPECT_EQ(error.text, "Can't open file : " + dir_ + " .");
    EXPECT_EQ(error.code, EISDIR);

    const std::string text = Write("Just some words, not a sound.\n", "notes.txt");
    // Clears the error so that a code left over from an earlier case can't satisfy the nonzero
    // check.
    error = {};
    EXPECT_FALSE(WaveFile::Open(text, error));
    EXPECT_EQ(error.text, "Can't open stream : " + text + " .");
    EXPECT_NE(error.code, 0);

    const std::string empty = Write("", "empty.wav");
    error = {};
    EXPECT_FALSE(WaveFile::Open(empty, error));
    EXPECT_EQ(error.text, "Can't open stream : " + empty + " .");
}

TEST_F(WaveFileTest, DamagedFormatRecordsAreRefused)
{
    // A valid extensible stereo 16-bit record, which the extensible cases below change one field
    // at a time.
    const Fmt ext{.tag = 0xFFFE, .channels = 2, .blockAlign = 4, .bits = 16, .cbSize = 22, .validBits = 16, .mask = 3};
    const struct {
        const char* name;
        Bytes fmtBody;
    } cases[] = {
        {"no channels", FmtBody({.channels = 0, .blockAlign = 0})},
        {"33 channels", FmtBody({.channels = 33, .blockAlign = 66})},
        {"rate 0", FmtBody({.rate = 0})},
        {"0 bits", FmtBody({.blockAlign = 0, .bits = 0})},
        {"40 bits", FmtBody({.blockAlign = 10, .bits = 40})},
        {"block align too small", FmtBody({.blockAlign = 2})},
        {"block align too large", FmtBody({.blockAlign = 6})},
        {"record of 14 bytes", FmtBody({}).substr(0, 14)},
        {"extensible, valid bits above the container", FmtBody([&] {
             Fmt f = ext;
             f.validBits = 17;
             return f;
         }())},
        {"extensible, no valid bits", FmtBody([&] {
             Fmt f = ext;
             f.validBits = 0;
             return f;
         }())},
        {"extensible, cbSize 20", FmtBody([&] {
             Fmt f = ext;
             f.cbSize = 20;
             return f;
         }())},
        {"extensible record of 24 bytes", FmtBody(ext).substr(0, 24)},
        {"extensible record of 39 bytes", FmtBody(ext).substr(0, 39)},
        {"extensible, 16 bits of 8", FmtBody([&] {
             Fmt f = ext;
             f.bits = 8;
             f.blockAlign = 2;
             return f;
         }())},
        {"an encoding nobody decodes", FmtBody({.tag = 0x1234, .cbSize = 0})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case writes t.wav again, truncating the previous file, with 8 frames of data
        // behind the damaged record.
        const std::string path = Write(Wave(c.fmtBody, Counting(4 * 8)));
        WaveFileError error;
        EXPECT_FALSE(WaveFile::Open(path, error));
        EXPECT_EQ(error.text, "Can't open stream : " + path + " .");
        // Every refused record must still carry a nonzero error code.
        EXPECT_NE(error.code, 0);
    }
}
