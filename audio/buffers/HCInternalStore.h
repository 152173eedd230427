#pragma once
// The audio data block: a 40-byte format header (the layout of the
// extensible wave format record) followed by interleaved PCM samples, so
// that a buffer sharing or copying the block carries its format along.
#include <cstddef>
#include <cstdint>

#include "audio/buffers/YTInternalStore.h"
#include "platform/Guid.h"

// Speakers in channel order: channel k of a buffer is the k-th speaker
// present in its mask.
enum THCSpeaker : uint8_t {
    spFrontLeft,
    spFrontRight,
    spFrontCenter,
    spSubwoofer,
    spBackLeft,
    spBackRight,
    spFrontLeftOfCenter,
    spFrontRightOfCenter,
    spBackCenter,
    spSideLeft,
    spSideRight,
    spTopCenter,
    spTopFrontLeft,
    spTopFrontCenter,
    spTopFrontRight,
    spTopBackLeft,
    spTopBackCenter,
    spTopBackRight,
};
inline constexpr int kHCSpeakerCount = 18;

// A set of speakers stored as the 32-bit channel mask (bit i = speaker i).
using THCSpeakers = uint32_t;
constexpr THCSpeakers SpeakerBit(THCSpeaker s) { return THCSpeakers{1} << s; }

inline constexpr uint16_t kWaveFormatExtensible = 0xFFFE;
inline constexpr uint16_t kWaveFormatExtensibleSize = 22;  // cbSize
inline constexpr kv::platform::Guid kPCMSubFormat = kv::platform::Guid::Parse("{00000001-0000-0010-8000-00AA00389B71}");

#pragma pack(push, 1)
// The plain wave format: the first 18 bytes of the extensible record.
struct tWAVEFORMATEX {
    uint16_t wFormatTag;
    uint16_t nChannels;
    uint32_t nSamplesPerSec;
    uint32_t nAvgBytesPerSec;
    uint16_t nBlockAlign;
    uint16_t wBitsPerSample;  // container width
    uint16_t cbSize;
};
struct THCWaveFormatExtensible {
    tWAVEFORMATEX Format;
    uint16_t wValidBitsPerSample;  // also read as wSamplesPerBlock or wReserved
    THCSpeakers dwChannelMask;
    kv::platform::Guid SubFormat;
};
#pragma pack(pop)
using PHCWaveFormatExtensible = THCWaveFormatExtensible*;

static_assert(sizeof(tWAVEFORMATEX) == 18);
static_assert(sizeof(kv::platform::Guid) == 16);
static_assert(sizeof(THCWaveFormatExtensible) == 40);
static_assert(offsetof(tWAVEFORMATEX, nSamplesPerSec) == 4 && offsetof(tWAVEFORMATEX, nAvgBytesPerSec) == 8 &&
              offsetof(tWAVEFORMATEX, nBlockAlign) == 12 && offsetof(tWAVEFORMATEX, wBitsPerSample) == 14 &&
              offsetof(tWAVEFORMATEX, cbSize) == 16);
static_assert(offsetof(THCWaveFormatExtensible, wValidBitsPerSample) == 18 &&
              offsetof(THCWaveFormatExtensible, dwChannelMask) == 20 &&
              offsetof(THCWaveFormatExtensible, SubFormat) == 24);

inline constexpr uint32_t kHCHeaderSize = sizeof(THCWaveFormatExtensible);

// The container width of ABits valid bits: ABits rounded up to a multiple of 8.
constexpr uint32_t ContainerBits(uint32_t ABits) { return ABits % 8 == 0 ? ABits : (ABits / 8 + 1) * 8; }

// Writes a complete header: tag, cbSize and sub-format fixed, the container
// width, block align and byte rate derived from the rest.
void FillWaveFormat(THCWaveFormatExtensible& AFormat, uint32_t ASampleRate, uint32_t ABits, uint32_t AChannels,
                    THCSpeakers AChannelMask);

// The block of an audio buffer; the header sits at GetRawData().
class THCSmartAudioBuffer final : public TYTSmartMediaBuffer {
public:
    // Capacity for ASize bytes (header included), contents undefined.
    static THCSmartAudioBuffer* Create(uint32_t ASize) { return new THCSmartAudioBuffer(ASize); }

    PHCWaveFormatExtensible Header() const { return static_cast<PHCWaveFormatExtensible>(GetRawData()); }
    // The header goes with every copy, samples or not: a buffer that takes
    // a fresh block to overwrite its samples keeps its format.
    TQDSmartBuffer* Clone(bool ACopyData) override;

protected:
    TYTSmartMediaBuffer* NewSibling() override { return Create(AllocatedSize()); }

private:
    explicit THCSmartAudioBuffer(uint32_t ASize) : TYTSmartMediaBuffer(ASize) {}
};
