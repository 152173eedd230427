/*
 * Tests the core primitives: 32-byte aligned allocation that keeps the raw block address just
 * below the returned pointer, and the byte block copy, zero and fill routines. It also covers
 * 32-bit vector zero and copy, element-wise divides for int32, double and complex vectors, and an
 * int32 divide by a constant that throws platform exceptions. Status-returning routines are
 * checked for the order of their argument checks and for the warning status and limit values they
 * store on zero divisors. NaN results are compared bit for bit with kDefaultNaNBits.
 */
#include "core/PrimitiveCore.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "platform/Errors.h"

namespace {

constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
constexpr int32_t kMax = std::numeric_limits<int32_t>::max();

// Compares the exact bit pattern, because a NaN never compares equal to itself and a NaN with a
// different payload must fail.
bool IsDefaultNaN(double v) { return std::bit_cast<uint64_t>(v) == kDefaultNaNBits; }

TEST(AlignedMalloc, HandsOutAlignedBlockWithRawAddressBelow)
{
    // Sizes on both sides of the 32-byte alignment unit.
    for (int32_t size : {1, 31, 32, 33, 4096}) {
        void* p = AlignedMalloc(size);
        ASSERT_NE(p, nullptr);
        const auto addr = reinterpret_cast<std::uintptr_t>(p);
        EXPECT_EQ(addr % 32, 0u);
        void* raw;
        // Reads the pointer-sized slot just below the block, where the raw allocation address is
        // kept.
        std::memcpy(&raw, static_cast<char*>(p) - sizeof(void*), sizeof(void*));
        const auto rawAddr = reinterpret_cast<std::uintptr_t>(raw);
        // The gap must hold the stored pointer plus at most 31 bytes of alignment padding.
        EXPECT_GE(addr - rawAddr, sizeof(void*));
        EXPECT_LT(addr - rawAddr, sizeof(void*) + 32);
        std::memset(p, 0xAB, static_cast<std::size_t>(size));  // the whole size is usable
        // AlignedFree takes the aligned pointer, not the raw one.
        AlignedFree(p);
    }
}

TEST(AlignedMalloc, RefusesEmptyNegativeAndOversizedRequests)
{
    // Zero and negative sizes yield null rather than a block.
    EXPECT_EQ(AlignedMalloc(0), nullptr);
    EXPECT_EQ(AlignedMalloc(-1), nullptr);
    EXPECT_EQ(AlignedMalloc(kMax), nullptr);  // block plus header passes the 32-bit range
    EXPECT_EQ(AlignedMallocBytes(0), nullptr);
    EXPECT_EQ(AlignedMallocBytes(std::numeric_limits<std::size_t>::max()), nullptr);
    // Freeing null must return without effect.
    AlignedFree(nullptr);
}

TEST(BlockRoutines, CopyAndZeroEveryByteAtAnyAlignment)
{
    std::vector<unsigned char> src(200), dst(200);
    for (std::size_t i = 0; i < src.size(); ++i)
        src[i] = static_cast<unsigned char>(i * 7 + 1);
    // The offsets misalign the source and destination relative to each other. The lengths straddle
    // 32 bytes and reach 131, so the 150 checked bytes include a sentinel tail.
    for (int srcOff : {0, 1, 3}) {
        for (int dstOff : {0, 1, 2, 5}) {
            for (int len : {0, 1, 3, 31, 32, 33, 100, 131}) {
                std::fill(dst.begin(), dst.end(), 0xEE);
                BlockCopy(src.data() + srcOff, dst.data() + dstOff, len);
                for (int i = 0; i < 150; ++i) {
                    // Bytes outside the destination range must keep the 0xEE sentinel, so any
                    // overrun fails.
                    const bool inside = i >= dstOff && i < dstOff + len;
                    ASSERT_EQ(dst[i], inside ? src[i - dstOff + srcOff] : 0xEE)
                        << srcOff << " " << dstOff << " " << len << " at " << i;
                }
                BlockZero(dst.data() + dstOff, len);
                for (int i = 0; i < 150; ++i) {
                    const bool inside = i >= dstOff && i < dstOff + len;
                    if (inside) {
                        ASSERT_EQ(dst[i], 0);
                    }
                }
            }
        }
    }
    unsigned char untouched = 5;
    // A negative length copies nothing.
    BlockCopy(src.data(), &untouched, -3);
    EXPECT_EQ(untouched, 5);
}

TEST(BlockRoutines, FillsStoreCountCopiesOfTheValue)
{
    // Room for 20 blocks of 16 bytes plus slack. alignas(32) makes offset 0 a 32-byte aligned
    // destination.
    alignas(32) unsigned char buf[16 * 20 + 8];
    std::memset(buf, 0, sizeof buf);
    // 37 bytes from offset 1 fill indices 1 through 37. Index 0 and indices 38 and 39 must stay 0.
    BlockFill8(0x5A, buf + 1, 37);
    for (int i = 0; i < 40; ++i)
        EXPECT_EQ(buf[i], (i >= 1 && i < 38) ? 0x5A : 0);

    std::memset(buf, 0, sizeof buf);
    BlockFill32(0x01020304u, buf + 4, 9);
    for (int i = 0; i < 9; ++i) {
        uint32_t v;
        std::memcpy(&v, buf + 4 + 4 * i, 4);
        EXPECT_EQ(v, 0x01020304u);
    }
    // The byte one past the ninth word, at offset 4 + 36.
    EXPECT_EQ(buf[4 + 36], 0);

    for (int off : {0, 2}) {  // aligned and unaligned destinations take different paths
        std::memset(buf, 0, sizeof buf);
        // The first argument forms the low 32 bits and the second the high 32 bits of each stored
        // 64-bit value.
        BlockFill64(0x89ABCDEFu, 0x01234567u, buf + off, 11);
        for (int i = 0; i < 11; ++i) {
            uint64_t v;
            std::memcpy(&v, buf + off + 8 * i, 8);
            EXPECT_EQ(v, 0x0123456789ABCDEFull);
        }
        EXPECT_EQ(buf[off + 88], 0);

        std::memset(buf, 0, sizeof buf);
        // Each 16-byte element holds the four words in argument order. Only the first and last
        // words are checked.
        BlockFill128(1, 2, 3, 4, buf + off, 5);
        for (int i = 0; i < 5; ++i) {
            uint32_t w[4];
            std::memcpy(w, buf + off + 16 * i, 16);
            EXPECT_EQ(w[0], 1u);
            EXPECT_EQ(w[3], 4u);
        }
        EXPECT_EQ(buf[off + 80], 0);
    }
}

TEST(Int32Vectors, CheckPointersBeforeCounts)
{
    Ipp32s a[3] = {1, 2, 3}, b[3] = {9, 9, 9};
    // A null pointer is reported even with count 0, so the pointer check comes first. A count of 0
    // or below is a size error.
    EXPECT_EQ(ZeroInt32Vector(nullptr, 0), ippStsNullPtrErr);
    EXPECT_EQ(ZeroInt32Vector(a, 0), ippStsSizeErr);
    EXPECT_EQ(CopyInt32Vector(nullptr, b, 0), ippStsNullPtrErr);
    EXPECT_EQ(CopyInt32Vector(a, b, -1), ippStsSizeErr);
    EXPECT_EQ(CopyInt32Vector(a, b, 3), ippStsNoErr);
    EXPECT_EQ(b[2], 3);
    EXPECT_EQ(ZeroInt32Vector(a, 2), ippStsNoErr);
    EXPECT_EQ(a[0], 0);
    EXPECT_EQ(a[2], 3);
}

// One case for DivideInt32Vector: numerator n over divisor m, scaled by 2^-s, and the value that
// should be stored.
struct IntDivCase {
    int32_t n, m;
    int s;
    int32_t expected;
};

TEST(DivideInt32Vector, RoundsHalfToEvenScalesAndSaturates)
{
    // Ties go to even: 5/2 gives 2 and 7/2 gives 4. kMin / -1 saturates to kMax. kMax at scale 32
    // is below one half and gives 0, while kMin at scale 31 is exactly -1. 1 at scale -30 is 2^30.
    // At scale -63, 1 / -1 saturates to kMin and -1 / -1 to kMax. -10/4 is -2.5 and gives -2;
    // -14/4 is -3.5 and gives -4. kMax/2 is 1073741823.5 and gives 1073741824.
    const IntDivCase cases[] = {
        {7, 2, 0, 4},       {5, 2, 0, 2},        {-5, 2, 0, -2},      {-7, 2, 0, -4},
        {3, 1, 1, 2},       {kMax, 1, -1, kMax}, {kMin, 1, -1, kMin}, {kMin, -1, 0, kMax},
        {1, 3, 0, 0},       {2, 3, 0, 1},        {kMax, 1, 32, 0},    {kMax, 1, 33, 0},
        {kMin, 1, 31, -1},  {5, 1, 1, 2},        {7, 1, 1, 4},        {1, 1, -30, 1 << 30},
        {1, -1, -63, kMin}, {-1, -1, -63, kMax}, {0, 5, -100, 0},     {3, 2, -62, kMax},
        {-9, 2, 1, -2},     {-10, 4, 0, -2},     {-14, 4, 0, -4},     {kMax, 2, 0, 1073741824},
    };
    for (const auto& c : cases) {
        // The divisor comes first in the argument list. out starts at 12345, so a missed store is
        // caught.
        Ipp32s d = c.m, n = c.n, out = 12345;
        EXPECT_EQ(DivideInt32Vector(&d, &n, &out, 1, c.s), ippStsNoErr);
        EXPECT_EQ(out, c.expected) << c.n << " / " << c.m << " scale " << c.s;
    }
}

TEST(DivideInt32Vector, ZeroDivisorsGiveLimitsAndWarning)
{
    Ipp32s d[4] = {0, 0, 0, 2}, n[4] = {1, -1, 0, 8}, out[4];
    // Whatever the scale, a zero divisor gives kMax for a positive numerator, kMin for a negative
    // one and 0 for zero, and the DivByZero warning comes back after all results are stored.
    for (int s : {0, 5, -70}) {
        EXPECT_EQ(DivideInt32Vector(d, n, out, 4, s), ippStsDivByZero);
        EXPECT_EQ(out[0], kMax);
        EXPECT_EQ(out[1], kMin);
        EXPECT_EQ(out[2], 0);
    }
    // The lone nonzero divisor gives 8/2 = 4 with no warning.
    EXPECT_EQ(DivideInt32Vector(d + 3, n + 3, out, 1, 0), ippStsNoErr);
    EXPECT_EQ(out[0], 4);
    EXPECT_EQ(DivideInt32Vector(nullptr, n, out, 0, 0), ippStsNullPtrErr);
    EXPECT_EQ(DivideInt32Vector(d, n, out, 0, 0), ippStsSizeErr);
}

TEST(DivideDoubleVector, ZeroDivisorsGiveInfinitiesAndDefaultNaN)
{
    const Ipp64f d[4] = {0.0, -0.0, 0.0, 4.0};
    const Ipp64f n[4] = {1.0, 1.0, 0.0, 2.0};
    Ipp64f out[4];
    // The second vector is divided by the first, so 2.0 / 4.0 = 0.5. 1 / 0 gives +HUGE_VAL and 0 /
    // 0 gives the default NaN.
    EXPECT_EQ(DivideDoubleVector(d, n, out, 4), ippStsDivByZero);
    EXPECT_EQ(out[0], HUGE_VAL);
    EXPECT_EQ(out[1], HUGE_VAL);  // the divisor's sign is ignored
    EXPECT_TRUE(IsDefaultNaN(out[2]));
    EXPECT_EQ(out[3], 0.5);
    const Ipp64f neg = -1.0;
    // A negative numerator over zero gives -HUGE_VAL.
    EXPECT_EQ(DivideDoubleVector(d, &neg, out, 1), ippStsDivByZero);
    EXPECT_EQ(out[0], -HUGE_VAL);
    EXPECT_EQ(DivideDoubleVector(d + 3, n + 3, out, 1), ippStsNoErr);
    EXPECT_EQ(DivideDoubleVector(d, nullptr, out, 1), ippStsNullPtrErr);
    EXPECT_EQ(DivideDoubleVector(d, n, out, 0), ippStsSizeErr);
}

TEST(DivideComplexVector, ZeroDivisorGivesNaNPairAndWarning)
{
    const Ipp64fc d[2] = {{0, 0}, {0, 1}};
    const Ipp64fc n[2] = {{1, 2}, {1, 0}};
    Ipp64fc out[2];
    // Numerators are divided by divisors. A zero divisor sets both parts to the default NaN, and 1
    // / i = -i gives 0 and -1.
    EXPECT_EQ(DivideComplexVector(d, n, out, 2), ippStsDivByZero);
    EXPECT_TRUE(IsDefaultNaN(out[0].re));
    EXPECT_TRUE(IsDefaultNaN(out[0].im));
    EXPECT_EQ(out[1].re, 0.0);
    EXPECT_EQ(out[1].im, -1.0);
    EXPECT_EQ(DivideComplexVector(d + 1, n + 1, out, 1), ippStsNoErr);
    const Ipp64fc d2 = {3, 4}, n2 = {25, 50};  // (25+50i)/(3+4i) = 11+2i
    EXPECT_EQ(DivideComplexVector(&d2, &n2, out, 1), ippStsNoErr);
    EXPECT_EQ(out[0].re, 11.0);
    EXPECT_EQ(out[0].im, 2.0);
}

TEST(DivideInt32ByConstant, TruncatesTowardZero)
{
    int32_t data[4] = {-7, 7, 9, -1};
    // -7 / -2 = 3.5 gives 3, and 9 / -2 = -4.5 gives -4: the result is cut toward zero, not
    // rounded. -1 / -2 becomes 0.
    DivideInt32ByConstant(-2, data, 4, 0);
    EXPECT_EQ(data[0], 3);
    EXPECT_EQ(data[1], -3);
    EXPECT_EQ(data[2], -4);
    EXPECT_EQ(data[3], 0);
    DivideInt32ByConstant(0, data, 0, 0);  // count 0: nothing, not even the zero check
    EXPECT_EQ(data[0], 3);
}

TEST(DivideInt32ByConstant, RaisesInsteadOfFaulting)
{
    int32_t data[3] = {10, 20, 30};
    // The zero divisor is detected before any element changes.
    EXPECT_THROW(DivideInt32ByConstant(0, data, 3, 0), kv::platform::EDivByZero);
    EXPECT_EQ(data[0], 10);  // nothing changed before the check

    int32_t overflow[3] = {8, kMin, 6};
    // kMin / -1 cannot be represented, so the call throws on the second element.
    EXPECT_THROW(DivideInt32ByConstant(-1, overflow, 3, 0), kv::platform::EIntOverflow);
    EXPECT_EQ(overflow[0], -8);  // elements before the fault are divided
    EXPECT_EQ(overflow[1], kMin);
    EXPECT_EQ(overflow[2], 6);
}

}  // namespace
