#pragma once
// Conversions from extended-precision values to integers shared by the
// built-ins: truncation with the processor's out-of-range result, and
// saturation to a narrower integer type.
#include <cmath>
#include <cstdint>
#include <limits>

namespace kv::primitives {

// Truncates toward zero to a signed 32-bit integer. A NaN or a value outside
// the 32-bit range gives -2^31, the x86 "integer indefinite" result, instead
// of undefined behaviour.
inline int32_t TruncToInt32(long double v) {
    if (!(v > -2147483649.0L && v < 2147483648.0L)) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);
}

// The low 16 bits of the truncated 32-bit value, as the non-saturating
// 16-bit generators store them.
inline int16_t TruncToInt16Wrap(long double v) {
    return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(TruncToInt32(v))));
}

// Limits a wide integer to the range of T.
template <typename T>
inline T SaturateTo(int64_t v) {
    if (v > std::numeric_limits<T>::max()) return std::numeric_limits<T>::max();
    if (v < std::numeric_limits<T>::min()) return std::numeric_limits<T>::min();
    return static_cast<T>(v);
}

// Float to a narrower signed integer: at or above the top of T gives the top,
// at or below the bottom (or NaN) gives the bottom; otherwise rounds to
// nearest with halves to even when roundNear is set, else truncates.
template <typename T>
inline T SaturateFromFloat(long double v, bool roundNear) {
    constexpr long double top = std::numeric_limits<T>::max();
    constexpr long double bottom = std::numeric_limits<T>::min();
    if (v >= top) return std::numeric_limits<T>::max();
    if (!(v > bottom)) return std::numeric_limits<T>::min();
    return static_cast<T>(roundNear ? std::nearbyint(v) : std::trunc(v));
}

}  // namespace kv::primitives
