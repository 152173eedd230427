#pragma once
// Saturation and rounding rules of the integer built-ins.
#include <cmath>
#include <cstdint>
#include <limits>

namespace kv::primitives {

// v limited to the range of the integer type T.
template <class T>
constexpr T Saturate(std::int64_t v) {
    constexpr std::int64_t lo = std::numeric_limits<T>::min();
    constexpr std::int64_t hi = std::numeric_limits<T>::max();
    return static_cast<T>(v < lo ? lo : (v > hi ? hi : v));
}

// r x 2^-scaleFactor for an exact integer result with |r| <= 2^31. A
// positive factor rounds to nearest with halves to even, with arithmetic
// shifts, so negative r round the same way (-3 at 1 gives -2, -1 gives 0).
// A negative factor multiplies, at most by 2^31: enough for every nonzero r
// to saturate any 32-bit type, and no further, so nothing overflows.
constexpr std::int64_t ScaleHalfEven(std::int64_t r, int scaleFactor) {
    if (scaleFactor > 0) {
        if (scaleFactor > 32) return 0;  // |r| / 2^33 is below one half
        const int f = scaleFactor;
        return (r + (std::int64_t{1} << (f - 1)) - 1 + ((r >> f) & 1)) >> f;
    }
    if (scaleFactor < 0) return r * (std::int64_t{1} << (scaleFactor < -31 ? 31 : -scaleFactor));
    return r;
}

// Truncation of a non-negative sum that already holds its +0.5, with a sum
// that is exactly an odd integer (a tie) stepped back to even.
inline std::int64_t TruncateTieToEven(long double sum) {
    long double t = std::trunc(sum);
    if (t == sum && std::fmod(t, 2.0L) != 0) t -= 1.0L;
    return static_cast<std::int64_t>(t);
}

// q rounded to nearest with halves to even and limited to the range of T,
// as the 8- and 16-bit divides do it: q + (0.5 - min) is truncated, so the
// sum is never negative and a quotient rounded into a tie by the extended
// arithmetic lands on the even side. q must not be NaN.
template <class T>
T RoundHalfEvenSaturate(long double q) {
    constexpr long double lo = std::numeric_limits<T>::min();
    constexpr long double hi = std::numeric_limits<T>::max();
    if (q < lo) return std::numeric_limits<T>::min();
    if (q > hi) return std::numeric_limits<T>::max();
    return Saturate<T>(TruncateTieToEven(q + (0.5L - lo)) +
                       std::int64_t{std::numeric_limits<T>::min()});
}

// 2^exponent in extended precision; beyond its exponent range the result
// is 0 or infinity, which the callers' saturation absorbs.
inline long double Pow2(std::int64_t exponent) {
    return std::ldexp(1.0L, static_cast<int>(exponent < -20000 ? -20000
                                             : exponent > 20000 ? 20000 : exponent));
}

}  // namespace kv::primitives
