#pragma once
// Wave files: the first audio stream of a file, its format record, its
// length, and reading and seeking in frames (one sample of every channel).
//
// What Open() has checked before it returns a file:
// - the file opened for reading (else "Can't open file : <name> ." with the
//   system's error number; a directory gives EISDIR);
// - the decoder recognised an audio stream in it (else "Can't open stream :
//   <name> ." with the decoder's error number);
// - the stream has 1..32 channels and a rate of at least 1 Hz, and a WAV
//   PCM or extensible record (read from the file itself, never past its
//   stored size) has a container of 8, 16, 24 or 32 bits, 1..container
//   valid bits, a block align of channels x container bytes, and, when
//   extensible, at least 40 bytes; anything else is "Can't open stream" with
//   the decoder's malformed-file number (3).
//
// What Read() delivers: integer PCM at its stored width, losslessly packed
// integer PCM included (WAV data byte for byte; the samples of other
// containers such as AIFF and AU, and of FLAC, little-endian at their stored
// width, so a 24-bit FLAC stays 24-bit; 8-bit ones unsigned with 128 as zero
// as in WAV), described by Format() with tag 0xFFFE. Every other encoding
// (float, mu-law, A-law, ADPCM, Vorbis, ...) is decoded to 16-bit PCM, floats
// scaled by 32,768, rounded half to even and clamped to the 16-bit range
// (NaN gives 0). The container width
// of the delivered frames is Format().Format.wBitsPerSample; it may exceed
// the valid bits rounded up to a multiple of 8 (24 valid bits in 32), so
// size buffers from nBlockAlign.
//
// A file object is used by one thread at a time (opened on the main thread,
// read on a clock thread under the player's lock is fine).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/Guid.h"

namespace kv::platform {

#pragma pack(push, 1)
// The plain wave format record: the first 18 bytes of the extensible one.
struct WaveFormatEx {
    std::uint16_t wFormatTag;
    std::uint16_t nChannels;
    std::uint32_t nSamplesPerSec;
    std::uint32_t nAvgBytesPerSec;
    std::uint16_t nBlockAlign;
    std::uint16_t wBitsPerSample;  // container width
    std::uint16_t cbSize;
};
// The 40-byte extensible wave format record, little-endian as in a file.
struct WaveFormatExtensible {
    WaveFormatEx Format;
    std::uint16_t wValidBitsPerSample;
    std::uint32_t dwChannelMask;
    Guid SubFormat;
};
#pragma pack(pop)
static_assert(sizeof(WaveFormatEx) == 18);
static_assert(sizeof(WaveFormatExtensible) == 40);
static_assert(offsetof(WaveFormatExtensible, dwChannelMask) == 20 && offsetof(WaveFormatExtensible, SubFormat) == 24);

inline constexpr std::uint16_t kWaveFormatPcm = 1;
inline constexpr std::uint16_t kWaveFormatExtensibleTag = 0xFFFE;
inline constexpr Guid kWaveSubFormatPcm = Guid::Parse("{00000001-0000-0010-8000-00AA00389B71}");

struct WaveStreamInfo {
    std::uint32_t sampleRate = 0;  // frames per second; the stream's time base
    std::int64_t startFrame = 0;   // first frame of the stream (always 0 here)
    // Frames in the stream as the file states them; INT64_MAX when the
    // decoder cannot tell. A cut or damaged file may end before (Read gives
    // 0 or -1 there).
    std::int64_t lengthFrames = 0;
};

// Why Open() failed: the text to report and the error number.
struct WaveFileError {
    std::string text;
    std::int32_t code = 0;
};

class WaveFile {
public:
    virtual ~WaveFile() = default;

    // Opens fileName's first audio stream at frame 0. On failure gives null
    // and fills `error`.
    static std::unique_ptr<WaveFile> Open(const std::string& fileName, WaveFileError& error);

    // The format of the frames that Read() delivers (tag 0xFFFE).
    virtual const WaveFormatExtensible& Format() const = 0;
    // True when the stream is decoded to 16-bit PCM, false when read as stored.
    virtual bool Decoded() const = 0;
    virtual const WaveStreamInfo& Info() const = 0;

    // The next frame that Read() delivers.
    virtual std::int64_t Position() const = 0;
    // Moves to `frame` (0..length); false, position unchanged, otherwise or
    // when the decoder cannot seek there.
    virtual bool Seek(std::int64_t frame) = 0;
    // Reads up to frameCount frames into dest, which has room for
    // frameCount x Format().Format.nBlockAlign bytes. Gives the frames
    // delivered (0 at the end), or -1 when reading failed with nothing read.
    virtual std::int64_t Read(void* dest, std::int64_t frameCount) = 0;
    // The decoder's error number for the last Read that gave -1 or the last
    // Seek that failed (0 when it gave none).
    virtual std::int32_t LastError() const = 0;
};

}  // namespace kv::platform
