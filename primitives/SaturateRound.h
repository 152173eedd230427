#pragma once
// Conversions from extended-precision values to integers shared by the
// built-ins: truncation with the processor's out-of-range result, saturation
// to a narrower type, and the rounding of the 8- and 16-bit divides and range
// mappings (the scale-factor rule itself is ScaleRoundSaturate in
// BuiltinSupport.h).
#include <cmath>
#include <cstdint>
#include <limits>

namespace kv::primitives {

// Truncates toward zero to a signed 32-bit integer. A NaN or a value outside
// the 32-bit range gives -2^31, the x86 "integer indefinite" result, instead
// of undefined behaviour.
inline int32_t TruncToInt32(long double v)
{
    if (!(v > -2147483649.0L && v < 2147483648.0L))
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);
}

// The low 16 bits of the truncated 32-bit value, as the non-saturating
// 16-bit generators store them.
inline int16_t TruncToInt16Wrap(long double v)
{
    return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(TruncToInt32(v))));
}

// Float to a narrower signed integer: at or above the top of T gives the top,
// at or below the bottom (or NaN) gives the bottom; otherwise rounds to
// nearest with halves to even when roundNear is set, else truncates.
template <typename T>
inline T SaturateFromFloat(long double v, bool roundNear)
{
    constexpr long double top = std::numeric_limits<T>::max();
    constexpr long double bottom = std::numeric_limits<T>::min();
    if (v >= top)
        return std::numeric_limits<T>::max();
    if (!(v > bottom))
        return std::numeric_limits<T>::min();
    return static_cast<T>(roundNear ? std::nearbyint(v) : std::trunc(v));
}

// v limited to the range of the integer type T.
template <class T>
constexpr T Saturate(std::int64_t v)
{
    constexpr std::int64_t lo = std::numeric_limits<T>::min();
    constexpr std::int64_t hi = std::numeric_limits<T>::max();
    return static_cast<T>(v < lo ? lo : (v > hi ? hi : v));
}

// Truncation of a non-negative sum that already holds its +0.5, with a sum
// that is exactly an odd integer (a tie) stepped back to even.
inline std::int64_t TruncateTieToEven(long double sum)
{
    long double t = std::trunc(sum);
    if (t == sum && std::fmod(t, 2.0L) != 0)
        t -= 1.0L;
    return static_cast<std::int64_t>(t);
}

// q rounded to nearest with halves to even and limited to the range of T,
// as the 8- and 16-bit divides do it: q + (0.5 - min) is truncated, so the
// sum is never negative and a quotient rounded into a tie by the extended
// arithmetic lands on the even side. q must not be NaN.
template <class T>
T RoundHalfEvenSaturate(long double q)
{
    constexpr long double lo = std::numeric_limits<T>::min();
    constexpr long double hi = std::numeric_limits<T>::max();
    if (q < lo)
        return std::numeric_limits<T>::min();
    if (q > hi)
        return std::numeric_limits<T>::max();
    return Saturate<T>(TruncateTieToEven(q + (0.5L - lo)) + std::int64_t{std::numeric_limits<T>::min()});
}

// 2^exponent in extended precision; beyond its exponent range the result
// is 0 or infinity, which the callers' saturation absorbs.
inline long double Pow2(std::int64_t exponent)
{
    return std::ldexp(1.0L, static_cast<int>(exponent < -20000 ? -20000 : exponent > 20000 ? 20000 : exponent));
}

}  // namespace kv::primitives
