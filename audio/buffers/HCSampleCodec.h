#pragma once
// Internal to the audio units: reading and storing one sample of each
// container width at any (possibly unaligned) address, and the integer
// rounding that the audio conversions share.
#include <cmath>
#include <cstdint>
#include <cstring>

namespace kv::audio {

inline int16_t Read16(const uint8_t* p)
{
    int16_t v;
    std::memcpy(&v, p, 2);
    return v;
}
inline void Write16(uint8_t* p, int64_t v)
{
    const auto u = static_cast<uint16_t>(static_cast<uint64_t>(v));
    std::memcpy(p, &u, 2);
}
inline int32_t Read32(const uint8_t* p)
{
    int32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
inline void Write32(uint8_t* p, int64_t v)
{
    const auto u = static_cast<uint32_t>(static_cast<uint64_t>(v));
    std::memcpy(p, &u, 4);
}
// Three bytes, least significant first, sign-extended from bit 23.
inline int32_t Read24(const uint8_t* p)
{
    const int32_t v = p[0] | (p[1] << 8) | (p[2] << 16);
    return (v ^ 0x800000) - 0x800000;
}
// The low 24 bits of v, least significant first.
inline void Write24(uint8_t* p, int64_t v)
{
    const auto u = static_cast<uint32_t>(static_cast<uint64_t>(v));
    p[0] = static_cast<uint8_t>(u);
    p[1] = static_cast<uint8_t>(u >> 8);
    p[2] = static_cast<uint8_t>(u >> 16);
}
// The low 24 bits of v; a negative v also sets the top bit of the third
// byte, so a value outside the 24-bit range keeps its sign but not its
// magnitude.
inline void Store24(uint8_t* p, int64_t v)
{
    const auto u = static_cast<uint32_t>(static_cast<uint64_t>(v));
    p[0] = static_cast<uint8_t>(u);
    p[1] = static_cast<uint8_t>(u >> 8);
    p[2] = static_cast<uint8_t>((u >> 16) | (v < 0 ? 0x80u : 0u));
}

// Round(x) half to even as an integer whose low 32 bits are exact (the
// containers keep only those); not-a-number and infinities give 0.
inline int64_t RoundToInteger(double x)
{
    // Below 2^51 the sum with 1.5 × 2^52 keeps no fraction, so the addition
    // itself rounds half to even (the default rounding mode), as nearbyint
    // does, without the library call.
    constexpr double kShift = 6755399441055744.0;
    if (std::fabs(x) < 2251799813685248.0)
        return static_cast<int64_t>((x + kShift) - kShift);
    double r = std::nearbyint(x);
    if (!(std::fabs(r) < 9.0e18)) {
        if (!std::isfinite(r))
            return 0;
        r = std::fmod(r, 4294967296.0);
    }
    return static_cast<int64_t>(r);
}

}  // namespace kv::audio
