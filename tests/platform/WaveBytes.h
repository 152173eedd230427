/*
 * Builds wave files as byte strings for tests: FmtBody lays out a fmt record from a Fmt, Chunk
 * wraps any body with its id and size, and Wave joins a fmt and a data chunk inside a RIFF
 * container, with the Put helpers appending each field.
 */
#pragma once
// Wave files written byte by byte for the tests: little-endian fields, the
// fmt record (plain or extensible) and the RIFF container.
#include <cstdint>
#include <optional>
#include <string>

namespace wavebytes {

using Bytes = std::string;

// Keeps only the low 16 bits of v, low byte first: 0x1234 appends 0x34 then 0x12.
inline void Put16(Bytes& b, std::uint32_t v)
{
    b += static_cast<char>(v & 0xFF);
    b += static_cast<char>((v >> 8) & 0xFF);
}
inline void Put32(Bytes& b, std::uint32_t v)
{
    Put16(b, v & 0xFFFF);
    Put16(b, v >> 16);
}
inline void PutBE16(Bytes& b, std::uint32_t v)
{
    b += static_cast<char>((v >> 8) & 0xFF);
    b += static_cast<char>(v & 0xFF);
}
inline void PutBE32(Bytes& b, std::uint32_t v)
{
    PutBE16(b, v >> 16);
    PutBE16(b, v & 0xFFFF);
}

inline constexpr std::uint8_t kPcmGuid[16] = {1, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71};
inline constexpr std::uint8_t kFloatGuid[16] = {3, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71};

// The fields of a fmt record; the extensible tail is written when cbSize >= 22.
struct Fmt {
    std::uint16_t tag = 1, channels = 2;
    std::uint32_t rate = 44100;
    std::uint16_t blockAlign = 4, bits = 16;
    int cbSize = -1;  // -1: a 16-byte record
    std::uint16_t validBits = 0;
    std::uint32_t mask = 0;
    const std::uint8_t* subFormat = kPcmGuid;
};

inline Bytes FmtBody(const Fmt& f)
{
    Bytes b;
    Put16(b, f.tag);
    Put16(b, f.channels);
    Put32(b, f.rate);
    // The byte rate is derived rather than stored: 44100 × 4 gives 176400.
    Put32(b, f.rate * f.blockAlign);
    Put16(b, f.blockAlign);
    Put16(b, f.bits);
    // With cbSize -1 no size field is written; from 0 to 21 only the size is, making an 18-byte
    // record.
    if (f.cbSize >= 0)
        Put16(b, static_cast<std::uint32_t>(f.cbSize));
    if (f.cbSize >= 22) {
        Put16(b, f.validBits);
        Put32(b, f.mask);
        b.append(reinterpret_cast<const char*>(f.subFormat), 16);
    }
    return b;
}

// claimedSize lets a test write a size that disagrees with the body; the pad byte after an
// odd-length body is never counted.
inline Bytes Chunk(const char* id, const Bytes& body, std::optional<std::uint32_t> claimedSize = std::nullopt)
{
    Bytes b(id, 4);
    Put32(b, claimedSize.value_or(static_cast<std::uint32_t>(body.size())));
    b += body;
    if (body.size() % 2)
        b += '\0';
    return b;
}

inline Bytes Wave(const Bytes& fmtBody, const Bytes& data)
{
    const Bytes chunks = Chunk("fmt ", fmtBody) + Chunk("data", data);
    Bytes b("RIFF", 4);
    // Counts "WAVE" plus both chunks, but not the 8 bytes of the RIFF id and size.
    Put32(b, static_cast<std::uint32_t>(4 + chunks.size()));
    return b + "WAVE" + chunks;
}

}  // namespace wavebytes
