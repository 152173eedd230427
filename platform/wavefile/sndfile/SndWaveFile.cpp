// The wave-file layer on libsndfile. libsndfile parses headers and decodes;
// for RIFF/RF64 WAVE files the fmt record is also read and checked here,
// because libsndfile repairs or ignores fields (block align, valid bits,
// channel mask) that the delivered format record must carry as stored.
#include "platform/wavefile/WaveFile.h"

#include <sndfile.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <vector>

namespace kv::platform {

// ReadDecoded copies each 16-bit sample with memcpy, so its bytes land in host order; this keeps
// that order equal to the little-endian order the delivered format promises.
static_assert(std::endian::native == std::endian::little, "frames are delivered little-endian");

namespace {

// This also bounds ChannelMaskOf, whose shift must stay below 64 bits.
constexpr std::uint32_t kMaxChannels = 32;
// Decoded frames go through a scratch block of at most this many frames.
constexpr std::int64_t kDecodeChunkFrames = 4096;

// Owns one descriptor (-1 for none) and closes it on destruction; it cannot be copied, so only one
// owner ever closes it, and Open clears fd once the file object has taken it.
struct FdCloser {
    int fd = -1;
    FdCloser() = default;
    explicit FdCloser(int f) : fd(f) {}
    FdCloser(const FdCloser&) = delete;
    FdCloser& operator=(const FdCloser&) = delete;
    ~FdCloser()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

// unique_ptr calls this only for a non-null handle, so a failed sf_open_fd is never passed to
// sf_close.
struct SndCloser {
    void operator()(SNDFILE* f) const { sf_close(f); }
};
using SndHandle = std::unique_ptr<SNDFILE, SndCloser>;

// Rounds up to a whole number of bytes: 12 gives 16, 24 stays 24, and 0 gives 0, which
// FormatFromWavePcm rejects as below 8.
std::uint32_t ContainerBits(std::uint32_t bits) { return (bits + 7) / 8 * 8; }

// Sets the low `channels` bits: 2 gives 0x3. The shift is done in 64 bits so that 32 channels
// gives 0xFFFFFFFF instead of an undefined 32-bit shift.
std::uint32_t ChannelMaskOf(std::uint32_t channels)
{
    return static_cast<std::uint32_t>((std::uint64_t{1} << channels) - 1);
}

// Assembles bytes low first, so the stored little-endian value comes out the same on any host.
std::uint16_t Le16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
std::uint32_t Le32(const unsigned char* p)
{
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// pread may return fewer bytes than asked, so it loops and retries on EINTR; an error or end of
// file (0) before `size` bytes are in gives false.
bool ReadAt(int fd, void* dest, std::size_t size, std::uint64_t offset)
{
    auto* p = static_cast<unsigned char*>(dest);
    while (size > 0) {
        const ssize_t got = ::pread(fd, p, size, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        p += got;
        size -= static_cast<std::size_t>(got);
        offset += static_cast<std::uint64_t>(got);
    }
    return true;
}

// The fmt record of a RIFF or RF64 WAVE file as stored: its first bytes (up
// to 40, the rest zero) and its stored size.
struct StoredFmt {
    bool wave = false;   // a RIFF or RF64 WAVE header
    bool found = false;  // its fmt chunk
    // Bytes past the stored size stay zero, so fields of a short record read as 0.
    unsigned char bytes[40] = {};
    std::uint32_t size = 0;
};

// Gives wave false for anything but a RIFF or RF64 WAVE header. Otherwise it walks the chunks from
// offset 12, each an 8-byte head plus its size padded to even, until the first fmt chunk.
StoredFmt FindWaveFmt(int fd, std::uint64_t fileSize)
{
    StoredFmt fmt;
    unsigned char header[12];
    if (fileSize < 12 || !ReadAt(fd, header, 12, 0))
        return fmt;
    if ((std::memcmp(header, "RIFF", 4) != 0 && std::memcmp(header, "RF64", 4) != 0) ||
        std::memcmp(header + 8, "WAVE", 4) != 0)
        return fmt;
    fmt.wave = true;
    // The first fmt chunk, as the decoder takes it; a bounded walk.
    std::uint64_t offset = 12;
    // At most 10000 chunks, and only while a whole 8-byte head still fits in the file.
    for (int chunk = 0; chunk < 10000 && offset + 8 <= fileSize; ++chunk) {
        unsigned char head[8];
        if (!ReadAt(fd, head, 8, offset))
            return fmt;
        const std::uint32_t size = Le32(head + 4);
        if (std::memcmp(head, "fmt ", 4) == 0) {
            // A stated size larger than the file is cut to what follows the head, so fmt.size
            // never counts absent bytes: a file of 30 bytes with the fmt head at 12 and size 100
            // gives 10.
            const std::uint64_t stored = std::min<std::uint64_t>(size, fileSize - (offset + 8));
            const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(stored, sizeof fmt.bytes));
            if (!ReadAt(fd, fmt.bytes, take, offset + 8))
                return fmt;
            fmt.found = true;
            fmt.size = static_cast<std::uint32_t>(stored);
            return fmt;
        }
        if (std::memcmp(head, "data", 4) == 0 && size == 0xFFFFFFFFu)
            return fmt;  // an RF64 data chunk whose size lives elsewhere: no fmt follows in practice
        // Odd-sized chunks are followed by a pad byte; a "LIST" of size 5 at offset 12 puts the
        // next head at 26.
        offset += 8 + std::uint64_t{size} + (size & 1u);
    }
    return fmt;
}

// Raw copies the WAV data bytes as stored, Integer repacks libsndfile's int samples at their
// stored width, and Decode converts normalised doubles to 16-bit.
enum class ReadMode { Raw, Integer, Decode };

class SndWaveFile final : public WaveFile {
public:
    SndWaveFile(int fd, SndHandle file, const WaveFormatExtensible& format, ReadMode mode, std::int64_t length)
        : fd_(fd), file_(std::move(file)), format_(format), mode_(mode)
    {
        info_.sampleRate = format.Format.nSamplesPerSec;
        info_.lengthFrames = length;
    }

    const WaveFormatExtensible& Format() const override { return format_; }
    bool Decoded() const override { return mode_ == ReadMode::Decode; }
    const WaveStreamInfo& Info() const override { return info_; }
    std::int64_t Position() const override { return position_; }

    // When the decoder cannot reach `frame`, it is moved back to position_ so that the decoder and
    // Position() keep agreeing.
    bool Seek(std::int64_t frame) override
    {
        if (frame < 0 || frame > info_.lengthFrames)
            return false;
        if (sf_seek(file_.get(), frame, SEEK_SET) != frame) {
            lastError_ = sf_error(file_.get());
            sf_seek(file_.get(), position_, SEEK_SET);
            return false;
        }
        position_ = frame;
        return true;
    }

    std::int64_t Read(void* dest, std::int64_t frameCount) override
    {
        // Never asks for frames past the stated length; 0 or less (at or past the end, or a
        // non-positive count) gives 0.
        const std::int64_t frames = std::min(frameCount, info_.lengthFrames - position_);
        if (frames <= 0)
            return 0;
        switch (mode_) {
            case ReadMode::Raw: return ReadRaw(static_cast<unsigned char*>(dest), frames);
            case ReadMode::Integer: return ReadInteger(static_cast<unsigned char*>(dest), frames);
            case ReadMode::Decode: return ReadDecoded(static_cast<unsigned char*>(dest), frames);
        }
        return -1;
    }

    std::int32_t LastError() const override { return lastError_; }

private:
    // -1 only when nothing was read and the decoder reports an error; a partial read returns its
    // count.
    std::int64_t Finish(std::int64_t done)
    {
        if (done == 0 && sf_error(file_.get()) != SF_ERR_NO_ERROR) {
            lastError_ = sf_error(file_.get());
            return -1;
        }
        return done;
    }

    // sf_read_raw counts bytes. With a block align of 6, getting 20 bytes delivers 3 frames; the 2
    // leftover bytes are dropped by seeking back to frame 3, so the next read starts on a frame
    // boundary.
    std::int64_t ReadRaw(unsigned char* dest, std::int64_t frames)
    {
        const std::int64_t blockAlign = format_.Format.nBlockAlign;
        const sf_count_t got = sf_read_raw(file_.get(), dest, frames * blockAlign);
        if (got <= 0)
            return Finish(0);
        const std::int64_t whole = got / blockAlign;
        position_ += whole;
        if (got % blockAlign != 0)
            sf_seek(file_.get(), position_, SEEK_SET);  // a cut-off last frame is not delivered
        return whole;
    }

    // Reads through a scratch block of samples of type T, at most
    // kDecodeChunkFrames frames at a time; store(sample, dest) writes one
    // delivered sample and gives the next destination.
    template <class T, class ReadFrames, class Store>
    std::int64_t ReadConverted(std::vector<T>& scratch, unsigned char* dest, std::int64_t frames, ReadFrames readFrames,
                               Store store)
    {
        const std::uint32_t channels = format_.Format.nChannels;
        std::int64_t done = 0;
        while (done < frames) {
            const std::int64_t want = std::min(frames - done, kDecodeChunkFrames);
            // The scratch vector is a member, so its allocation is reused across calls.
            scratch.resize(static_cast<std::size_t>(want) * channels);
            const sf_count_t got = readFrames(file_.get(), scratch.data(), want);
            if (got <= 0)
                break;
            const std::size_t samples = static_cast<std::size_t>(got) * channels;
            for (std::size_t i = 0; i < samples; ++i)
                dest = store(scratch[i], dest);
            done += got;
            position_ += got;
            // A short read means the decoder had no more, so the loop ends instead of asking
            // again.
            if (got < want)
                break;
        }
        return Finish(done);
    }

    std::int64_t ReadInteger(unsigned char* dest, std::int64_t frames)
    {
        // In Integer mode the container equals the subtype's width, so this is 1 to 4 bytes.
        const int bytes = format_.Format.wBitsPerSample / 8;
        return ReadConverted(ints_, dest, frames, sf_readf_int, [bytes](int sample, unsigned char* out) {
            // Samples come left-aligned in 32 bits; the top `bytes` bytes are the stored ones.
            const std::uint32_t v = static_cast<std::uint32_t>(sample) >> (32 - 8 * bytes);
            // With 16 bits, 0x12340000 shifts to 0x1234 and is written as 0x34, 0x12. With 8 bits,
            // -128 (0x80000000) shifts to 0x80, and adding 128 wraps it to 0x00, while 0 becomes
            // 0x80.
            if (bytes == 1) {
                *out++ = static_cast<unsigned char>(v + 128u);  // unsigned, as WAV stores 8 bits
            } else {
                for (int b = 0; b < bytes; ++b)
                    *out++ = static_cast<unsigned char>(v >> (8 * b));
            }
            return out;
        });
    }

    std::int64_t ReadDecoded(unsigned char* dest, std::int64_t frames)
    {
        // Open enabled normalisation, so samples arrive scaled to about -1..1. 0.5 gives 16384,
        // 1.0 gives 32768 and is clamped to 32767, and nearbyint in the default rounding mode
        // takes 2.5 to 2.
        return ReadConverted(reals_, dest, frames, sf_readf_double, [](double sample, unsigned char* out) {
            const double scaled = sample * 32768.0;
            const double clamped = std::isnan(scaled) ? 0.0 : std::clamp(scaled, -32768.0, 32767.0);
            const auto v = static_cast<std::int16_t>(std::nearbyint(clamped));
            std::memcpy(out, &v, 2);
            return out + 2;
        });
    }

    FdCloser fd_;  // closed after the decoder (declared first, destroyed last)
    SndHandle file_;
    WaveFormatExtensible format_;
    ReadMode mode_;
    WaveStreamInfo info_;
    std::int64_t position_ = 0;
    std::int32_t lastError_ = 0;
    std::vector<int> ints_;
    std::vector<double> reals_;
};

// cbSize 22 is the 40-byte record less the 18 plain bytes. For 2 channels of 24 bits at 48000 Hz,
// the block align is 6 and the byte rate 288000.
WaveFormatExtensible PcmFormat(std::uint32_t channels, std::uint32_t rate, std::uint32_t containerBits,
                               std::uint32_t validBits)
{
    WaveFormatExtensible f{};
    f.Format.wFormatTag = kWaveFormatExtensibleTag;
    f.Format.nChannels = static_cast<std::uint16_t>(channels);
    f.Format.nSamplesPerSec = rate;
    f.Format.nBlockAlign = static_cast<std::uint16_t>(channels * containerBits / 8);
    f.Format.nAvgBytesPerSec = f.Format.nBlockAlign * rate;  // wraps like the 32-bit field
    f.Format.wBitsPerSample = static_cast<std::uint16_t>(containerBits);
    f.Format.cbSize = 22;
    f.wValidBitsPerSample = static_cast<std::uint16_t>(validBits);
    f.dwChannelMask = ChannelMaskOf(channels);
    f.SubFormat = kWaveSubFormatPcm;
    return f;
}

// Container bits of a libsndfile integer PCM subtype, 0 for any other.
std::uint32_t PcmSubtypeBits(int format)
{
    // Signed and unsigned 8-bit both count as 8; ReadInteger delivers both unsigned.
    switch (format & SF_FORMAT_SUBMASK) {
        case SF_FORMAT_PCM_S8:
        case SF_FORMAT_PCM_U8: return 8;
        case SF_FORMAT_PCM_16: return 16;
        case SF_FORMAT_PCM_24: return 24;
        case SF_FORMAT_PCM_32: return 32;
        default: return 0;
    }
}

// The stored record is used only when libsndfile also parsed the file as one of these WAV kinds.
bool IsWaveMajor(int format)
{
    const int major = format & SF_FORMAT_TYPEMASK;
    return major == SF_FORMAT_WAV || major == SF_FORMAT_WAVEX || major == SF_FORMAT_RF64;
}

// Checks a stored PCM or extensible record and builds the delivered format
// from it; false when the record is unusable.
bool FormatFromWavePcm(const StoredFmt& fmt, WaveFormatExtensible& out)
{
    // Offsets of the stored record: 2 channels, 4 rate, 8 byte rate, 12 block align, 14 bits, 16
    // cbSize and 18 valid bits. An extensible record needs 40 bytes and a cbSize of at least 22.
    // Plain PCM of 20 bits gives container 24 and valid 20, and its block align must be channels x
    // 3.
    const unsigned char* b = fmt.bytes;
    const std::uint16_t tag = Le16(b);
    if (fmt.size < 16 || (tag == kWaveFormatExtensibleTag && (fmt.size < 40 || Le16(b + 16) < 22)))
        return false;
    const std::uint32_t channels = Le16(b + 2);
    const std::uint32_t rate = Le32(b + 4);
    const std::uint32_t bits = Le16(b + 14);
    const std::uint32_t container = ContainerBits(bits);
    const std::uint32_t valid = tag == kWaveFormatExtensibleTag ? Le16(b + 18) : bits;
    if (channels < 1 || channels > kMaxChannels || rate < 1 || container < 8 || container > 32 || valid < 1 ||
        valid > container || Le16(b + 12) != channels * container / 8)
        return false;
    if (tag == kWaveFormatExtensibleTag) {
        // Keeps the stored channel mask and subformat; only wBitsPerSample is replaced, so a
        // stored 20 becomes 24.
        std::memcpy(&out, b, sizeof out);  // the whole record as stored
    } else {
        out = PcmFormat(channels, rate, container, valid);
        out.Format.nAvgBytesPerSec = Le32(b + 8);
        out.Format.nBlockAlign = Le16(b + 12);
    }
    out.Format.wBitsPerSample = static_cast<std::uint16_t>(container);
    return true;
}

// An extensible record counts only when its subformat GUID at offset 24 is PCM; a record under 40
// bytes has no GUID.
bool IsPcmRecord(const StoredFmt& fmt)
{
    const std::uint16_t tag = Le16(fmt.bytes);
    if (tag == kWaveFormatPcm)
        return true;
    if (tag != kWaveFormatExtensibleTag || fmt.size < 40)
        return false;
    Guid sub;
    std::memcpy(&sub, fmt.bytes + 24, sizeof sub);
    return sub == kWaveSubFormatPcm;
}

}  // namespace

std::unique_ptr<WaveFile> WaveFile::Open(const std::string& fileName, WaveFileError& error)
{
    // Builds "<what><fileName> ." and returns null, which becomes an empty unique_ptr.
    const auto fail = [&](const char* what, int code) {
        error.text = std::string(what) + fileName + " .";
        error.code = code;
        return nullptr;
    };
    // Non-blocking, so that a FIFO cannot hang the caller; regular files ignore it.
    FdCloser fd(::open(fileName.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (fd.fd < 0)
        return fail("Can't open file : ", errno);
    // fstat on the opened descriptor checks the very object that was opened, not whatever the path
    // names now.
    struct stat st {};
    if (::fstat(fd.fd, &st) != 0)
        return fail("Can't open file : ", errno);
    if (S_ISDIR(st.st_mode))
        return fail("Can't open file : ", EISDIR);

    SF_INFO sfInfo{};
    // SF_FALSE leaves the descriptor open when libsndfile closes; `file` is declared after `fd`,
    // so on any failure below it closes first.
    SndHandle file(sf_open_fd(fd.fd, SFM_READ, &sfInfo, SF_FALSE));
    if (!file)
        return fail("Can't open stream : ", sf_error(nullptr));
    constexpr int kMalformed = SF_ERR_MALFORMED_FILE;
    if (sfInfo.channels < 1 || static_cast<std::uint32_t>(sfInfo.channels) > kMaxChannels || sfInfo.samplerate < 1 ||
        sfInfo.frames < 0)
        return fail("Can't open stream : ", kMalformed);
    const auto channels = static_cast<std::uint32_t>(sfInfo.channels);
    const auto rate = static_cast<std::uint32_t>(sfInfo.samplerate);

    WaveFormatExtensible format{};
    ReadMode mode = ReadMode::Decode;
    // Only regular files get the header scan; other files go by libsndfile's subtype alone.
    const StoredFmt stored =
        S_ISREG(st.st_mode) ? FindWaveFmt(fd.fd, static_cast<std::uint64_t>(st.st_size)) : StoredFmt{};
    // A WAVE header without a fmt chunk, or one libsndfile did not parse as WAV, is malformed
    // rather than decoded.
    if (stored.wave) {
        if (!stored.found || !IsWaveMajor(sfInfo.format))
            return fail("Can't open stream : ", kMalformed);
        // Non-PCM WAVE records (float, ADPCM and the like) stay in Decode mode.
        if (IsPcmRecord(stored)) {
            // Raw bytes only when the decoder reads the same frames as the record says.
            if (!FormatFromWavePcm(stored, format) || format.Format.nChannels != channels ||
                PcmSubtypeBits(sfInfo.format) != format.Format.wBitsPerSample)
                return fail("Can't open stream : ", kMalformed);
            mode = ReadMode::Raw;
        }
    } else if (const std::uint32_t bits = PcmSubtypeBits(sfInfo.format); bits != 0) {
        format = PcmFormat(channels, rate, bits, bits);
        mode = ReadMode::Integer;
    }
    if (mode == ReadMode::Decode) {
        format = PcmFormat(channels, rate, 16, 16);
        sf_command(file.get(), SFC_SET_NORM_DOUBLE, nullptr, SF_TRUE);
    }
    // libsndfile's frame count becomes lengthFrames, the limit that Read and Seek keep to.
    auto result = std::make_unique<SndWaveFile>(fd.fd, std::move(file), format, mode, sfInfo.frames);
    fd.fd = -1;  // owned by the file object now
    return result;
}

}  // namespace kv::platform
