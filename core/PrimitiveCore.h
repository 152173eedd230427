#pragma once
// Internal routines shared by the built-in primitives and the FFT engine.
// AlignedMalloc, AlignedFree and DivideInt32ByConstant are also called from
// the buffers and the display; AlignedBlock owns one aligned block. None of
// them is a table entry.
//
// Every routine is re-entrant and keeps no state; the block routines check
// nothing (their callers have checked pointers and counts).
#include <cstddef>
#include <cstdint>
#include <limits>

#include "core/IPPPTypes.h"

// Extended precision means the x86-64 80-bit format throughout the library.
static_assert(std::numeric_limits<long double>::digits == 64, "the primitives need a 64-bit long double significand");

// Default NaN written for invalid arguments: quiet, sign bit set.
inline constexpr std::uint64_t kDefaultNaNBits = 0xFFF8000000000000ull;
double DefaultNaN();

// 32-byte-aligned block from the process heap, contents uninitialised.
// A size of 0 or less, or one whose block with its header would pass the
// signed 32-bit range, gives nullptr. The raw heap address sits in the
// pointer-sized word just below the returned address.
void* AlignedMalloc(int32_t size);
// Same block layout without the 32-bit size limit, for tables of the largest
// transforms; released with AlignedFree as well.
void* AlignedMallocBytes(std::size_t size);
// Frees a block of AlignedMalloc/AlignedMallocBytes; nullptr is ignored.
void AlignedFree(void* p);

namespace kv::primitives {

// An aligned block (null when the allocation failed), released with it.
class AlignedBlock {
public:
    explicit AlignedBlock(int64_t bytes) : p_(bytes > 0 ? AlignedMallocBytes(static_cast<std::size_t>(bytes)) : nullptr)
    {
    }
    AlignedBlock(const AlignedBlock&) = delete;
    AlignedBlock& operator=(const AlignedBlock&) = delete;
    ~AlignedBlock() { AlignedFree(p_); }
    template <class T>
    T* As() const
    {
        return static_cast<T*>(p_);
    }

private:
    void* p_;
};

}  // namespace kv::primitives

// Non-overlapping copy, zero and fills; count 0 or less does nothing.
// Counts are in bytes for BlockCopy/BlockZero/BlockFill8, in elements for
// the wider fills. Each returns the destination.
void* BlockCopy(const void* src, void* dst, int32_t byteCount);
void* BlockZero(void* dst, int32_t byteCount);
void* BlockFill8(uint8_t value, void* dst, int32_t count);
void* BlockFill32(uint32_t value, void* dst, int32_t count);
void* BlockFill64(uint32_t low, uint32_t high, void* dst, int32_t count);
void* BlockFill128(uint32_t w0, uint32_t w1, uint32_t w2, uint32_t w3, void* dst, int32_t count);

// BlockCopy/BlockZero over 64-bit byte counts, in pieces that keep each
// block routine's 32-bit count in range.
void CopyBytes(const void* src, void* dst, int64_t byteCount);
void ZeroBytes(void* dst, int64_t byteCount);

// Null pointer: -8; count below 1: -6; else 0.
IppStatus ZeroInt32Vector(Ipp32s* dst, int count);
IppStatus CopyInt32Vector(const Ipp32s* src, Ipp32s* dst, int count);

// Element-wise dst[i] = dividends[i] / divisors[i]. A zero divisor gives
// status 6 (ippStsDivByZero) and, for integers, the largest value for a
// positive dividend, the smallest for a negative one and 0 for 0; for reals,
// an infinity of the dividend's sign, or the default NaN for a zero or NaN
// dividend; for complex values, the default NaN in both parts. The destination may
// be the dividend vector (the in-place divides pass it as both).
// Null pointer: -8; count below 1: -6.
IppStatus DivideInt32Vector(const Ipp32s* divisors, const Ipp32s* dividends, Ipp32s* dst, int count, int scaleFactor);
IppStatus DivideDoubleVector(const Ipp64f* divisors, const Ipp64f* dividends, Ipp64f* dst, int count);
IppStatus DivideComplexVector(const Ipp64fc* divisors, const Ipp64fc* dividends, Ipp64fc* dst, int count);

// data[i] /= divisor, truncated toward zero, for count elements (0 or less:
// nothing). No pointer check. A divisor of 0 raises kv::platform::EDivByZero
// before anything changes; -2147483648 / -1 raises kv::platform::EIntOverflow
// at that element, the elements before it already divided. `reserved` is
// accepted and ignored.
void DivideInt32ByConstant(int32_t divisor, int32_t* data, int32_t count, int32_t reserved);
