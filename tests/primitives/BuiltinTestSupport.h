/*
 * Constants and bit helpers shared by the built-in tests: 32-bit integer limits, double infinity
 * and NaN, and exact bit-pattern checks on doubles.
 */
#pragma once
// Small helpers shared by the tests of the built-in families.
#include <bit>
#include <cstdint>
#include <limits>

#include "core/PrimitiveCore.h"

namespace kv::test {

inline constexpr std::int32_t kMin32 = std::numeric_limits<std::int32_t>::min();
inline constexpr std::int32_t kMax32 = std::numeric_limits<std::int32_t>::max();
inline constexpr double kInf = std::numeric_limits<double>::infinity();
inline constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
inline constexpr std::uint64_t kPositiveNaNBits = 0x7FF8000000000000ull;

inline std::uint64_t Bits(double v) { return std::bit_cast<std::uint64_t>(v); }
// Comparing whole bit patterns tells apart NaNs with different sign or payload, which == on
// doubles cannot; kDefaultNaNBits comes from PrimitiveCore.h.
inline bool IsDefaultNaN(double v) { return Bits(v) == kDefaultNaNBits; }

}  // namespace kv::test
