/*
 * Provides 32-byte-aligned heap blocks, byte copy, zero and fill helpers, and element-wise
 * divisions of 32-bit integer, double and complex vectors that return status codes.
 * AlignedMallocBytes over-allocates and stores the raw malloc pointer just below the aligned
 * address, and AlignedFree reads it back from there, so its blocks must go to AlignedFree and
 * nowhere else. The Block routines take int32 counts; CopyBytes and ZeroBytes split 64-bit lengths
 * into pieces that fit them. Each vector division checks pointers, then count, then divides every
 * element, returning ippStsDivByZero once all are done if any divisor was zero.
 */
#include "core/PrimitiveCore.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "platform/Errors.h"

namespace {

constexpr std::size_t kAlign = 32;
// On 64-bit the raw address needs a whole pointer below the aligned one.
constexpr std::size_t kHeader = sizeof(void*);
// Worst-case padding is the header plus up to 31 bytes to reach the next multiple of 32, so the
// aligned block always fits inside the raw one.
constexpr std::size_t kOverhead = kHeader + kAlign - 1;

}  // namespace

double DefaultNaN() { return std::bit_cast<double>(kDefaultNaNBits); }

void* AlignedMallocBytes(std::size_t size)
{
    // A zero size yields null. The upper bound keeps size + kOverhead from wrapping around.
    if (size == 0 || size > std::numeric_limits<std::size_t>::max() - kOverhead)
        return nullptr;
    void* raw = std::malloc(size + kOverhead);
    if (raw == nullptr)
        return nullptr;
    const auto rawAddr = reinterpret_cast<std::uintptr_t>(raw);
    // Example: raw at 0x1008 gives 0x1008 + 39 = 0x102F, masked to 0x1020. The header then sits at
    // 0x1018, which is still inside the raw block.
    const std::uintptr_t aligned = (rawAddr + kOverhead) & ~static_cast<std::uintptr_t>(kAlign - 1);
    std::memcpy(reinterpret_cast<void*>(aligned - kHeader), &raw, kHeader);
    return reinterpret_cast<void*>(aligned);
}

void* AlignedMalloc(int32_t size)
{
    if (size <= 0)
        return nullptr;
    // Sizes above 2147483608 are refused because the total with overhead would pass the int32
    // maximum.
    if (static_cast<int64_t>(size) + static_cast<int64_t>(kOverhead) > std::numeric_limits<int32_t>::max())
        return nullptr;
    return AlignedMallocBytes(static_cast<std::size_t>(size));
}

void AlignedFree(void* p)
{
    if (p == nullptr)
        return;
    void* raw;
    // Reads back the raw pointer that AlignedMallocBytes wrote just below the aligned address.
    std::memcpy(&raw, static_cast<char*>(p) - kHeader, kHeader);
    std::free(raw);
}

void* BlockCopy(const void* src, void* dst, int32_t byteCount)
{
    if (byteCount > 0)
        std::memcpy(dst, src, static_cast<std::size_t>(byteCount));
    return dst;
}

void* BlockZero(void* dst, int32_t byteCount)
{
    if (byteCount > 0)
        std::memset(dst, 0, static_cast<std::size_t>(byteCount));
    return dst;
}

void* BlockFill8(uint8_t value, void* dst, int32_t count)
{
    if (count > 0)
        std::memset(dst, value, static_cast<std::size_t>(count));
    return dst;
}

namespace {

// Writes count copies of the N-byte pattern back to back; a count of zero or less writes nothing.
template <std::size_t N>
void* FillPattern(const unsigned char (&pattern)[N], void* dst, int32_t count)
{
    auto* out = static_cast<unsigned char*>(dst);
    for (int32_t i = 0; i < count; ++i)
        std::memcpy(out + static_cast<std::size_t>(i) * N, pattern, N);
    return dst;
}

}  // namespace

void* BlockFill32(uint32_t value, void* dst, int32_t count)
{
    unsigned char p[4];
    std::memcpy(p, &value, 4);
    return FillPattern(p, dst, count);
}

void* BlockFill64(uint32_t low, uint32_t high, void* dst, int32_t count)
{
    // The low word takes the low 32 bits, and the host's byte order decides which bytes come first
    // in memory.
    const uint64_t value = (static_cast<uint64_t>(high) << 32) | low;
    unsigned char p[8];
    std::memcpy(p, &value, 8);
    return FillPattern(p, dst, count);
}

void* BlockFill128(uint32_t w0, uint32_t w1, uint32_t w2, uint32_t w3, void* dst, int32_t count)
{
    const uint32_t words[4] = {w0, w1, w2, w3};
    unsigned char p[16];
    std::memcpy(p, words, 16);
    return FillPattern(p, dst, count);
}

namespace {
constexpr int64_t kBlockPiece = int64_t{1} << 30;
}

void CopyBytes(const void* src, void* dst, int64_t byteCount)
{
    auto* s = static_cast<const unsigned char*>(src);
    auto* d = static_cast<unsigned char*>(dst);
    // Each piece is at most 2^30 bytes, so the int32 cast cannot overflow. A byteCount of zero or
    // less copies nothing.
    for (int64_t done = 0; done < byteCount; done += kBlockPiece)
        BlockCopy(s + done, d + done, static_cast<int32_t>(std::min(byteCount - done, kBlockPiece)));
}

void ZeroBytes(void* dst, int64_t byteCount)
{
    auto* d = static_cast<unsigned char*>(dst);
    for (int64_t done = 0; done < byteCount; done += kBlockPiece)
        BlockZero(d + done, static_cast<int32_t>(std::min(byteCount - done, kBlockPiece)));
}

IppStatus ZeroInt32Vector(Ipp32s* dst, int count)
{
    if (dst == nullptr)
        return ippStsNullPtrErr;
    if (count < 1)
        return ippStsSizeErr;
    // The length is formed in 64 bits, so count * 4 cannot overflow int.
    ZeroBytes(dst, int64_t{count} * 4);
    return ippStsNoErr;
}

IppStatus CopyInt32Vector(const Ipp32s* src, Ipp32s* dst, int count)
{
    if (src == nullptr || dst == nullptr)
        return ippStsNullPtrErr;
    if (count < 1)
        return ippStsSizeErr;
    CopyBytes(src, dst, int64_t{count} * 4);
    return ippStsNoErr;
}

namespace {

constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
constexpr int32_t kMax = std::numeric_limits<int32_t>::max();

// Rounds to nearest with ties to even the way the integer divides do it:
// add or subtract one half, truncate, and step a tie that landed odd back.
int64_t RoundHalfEven(long double q)
{
    // Examples: 2.5 biases to 3.0, which is an odd tie and steps back to 2. -2.5 goes to -2. 1.5
    // goes to 2 and stays, since 2 is even.
    const long double biased = q < 0 ? q - 0.5L : q + 0.5L;
    long double t = std::trunc(biased);
    if (t == biased && std::fmod(t, 2.0L) != 0)
        t += (t > 0 ? -1.0L : 1.0L);
    return static_cast<int64_t>(t);
}

int32_t DivideScaled(int32_t n, int32_t m, int s)
{
    // Scaling any int32 by 2^-33 or less gives a magnitude of at most 0.25, which always rounds to
    // 0.
    if (s > 32)
        return 0;
    // With s below -62, any nonzero n scaled up is beyond int32 whatever m is, so the result
    // saturates by sign.
    if (s < -62) {
        if (n == 0)
            return 0;
        return ((n > 0) == (m > 0)) ? kMax : kMin;
    }
    // Example: n = 7, m = 2, s = 1 gives 3.5 / 2 = 1.75, which rounds to 2.
    const long double q = std::ldexp(static_cast<long double>(n), -s) / static_cast<long double>(m);
    // Out-of-range quotients saturate here, before the int64 conversion in RoundHalfEven. Any
    // rounding past the limits is clamped below.
    if (s <= 0) {
        if (q > 2147483647.0L)
            return kMax;
        if (q < -2147483648.0L)
            return kMin;
    }
    const int64_t r = RoundHalfEven(q);
    return static_cast<int32_t>(r > kMax ? kMax : (r < kMin ? kMin : r));
}

}  // namespace

IppStatus DivideInt32Vector(const Ipp32s* divisors, const Ipp32s* dividends, Ipp32s* dst, int count, int scaleFactor)
{
    if (divisors == nullptr || dividends == nullptr || dst == nullptr)
        return ippStsNullPtrErr;
    if (count < 1)
        return ippStsSizeErr;
    IppStatus status = ippStsNoErr;
    for (int i = 0; i < count; ++i) {
        const int32_t n = dividends[i];
        const int32_t m = divisors[i];
        if (m == 0) {
            // A zero divisor saturates by the dividend's sign, and the loop goes on to the
            // remaining elements.
            dst[i] = n > 0 ? kMax : (n < 0 ? kMin : 0);
            status = ippStsDivByZero;
        } else {
            dst[i] = DivideScaled(n, m, scaleFactor);
        }
    }
    return status;
}

IppStatus DivideDoubleVector(const Ipp64f* divisors, const Ipp64f* dividends, Ipp64f* dst, int count)
{
    if (divisors == nullptr || dividends == nullptr || dst == nullptr)
        return ippStsNullPtrErr;
    if (count < 1)
        return ippStsSizeErr;
    IppStatus status = ippStsNoErr;
    for (int i = 0; i < count; ++i) {
        const double d = divisors[i];
        const double x = dividends[i];
        if (d != 0.0) {
            dst[i] = x / d;
        } else {
            // The sign of a zero divisor is ignored; a NaN dividend gives the default NaN.
            dst[i] = x > 0 ? HUGE_VAL : (x < 0 ? -HUGE_VAL : DefaultNaN());
            status = ippStsDivByZero;
        }
    }
    return status;
}

IppStatus DivideComplexVector(const Ipp64fc* divisors, const Ipp64fc* dividends, Ipp64fc* dst, int count)
{
    if (divisors == nullptr || dividends == nullptr || dst == nullptr)
        return ippStsNullPtrErr;
    if (count < 1)
        return ippStsSizeErr;
    IppStatus status = ippStsNoErr;
    for (int i = 0; i < count; ++i) {
        const long double c = divisors[i].re, d = divisors[i].im;
        const long double a = dividends[i].re, b = dividends[i].im;
        // Only a divisor with both parts zero counts as division by zero; it yields a NaN pair.
        if (c == 0 && d == 0) {
            dst[i].re = DefaultNaN();
            dst[i].im = DefaultNaN();
            status = ippStsDivByZero;
            continue;
        }
        // Uses (a+bi)/(c+di) = ((ac+bd) + (bc−ad)i)/(c²+d²) in long double. Example: (1+2i)/(1+i)
        // gives r = 0.5, re = 1.5, im = 0.5.
        const long double r = 1.0L / (c * c + d * d);
        dst[i].re = static_cast<double>((a * c + b * d) * r);
        dst[i].im = static_cast<double>((b * c - a * d) * r);
    }
    return status;
}

void DivideInt32ByConstant(int32_t divisor, int32_t* data, int32_t count, int32_t /*reserved*/)
{
    if (count <= 0)
        return;
    // A zero divisor throws only when there is work to do. A count of zero or less returns first.
    if (divisor == 0)
        throw kv::platform::EDivByZero();
    for (int32_t i = 0; i < count; ++i) {
        // The minimum int32 divided by -1 would overflow, so it throws. Elements before it are
        // already divided in place.
        if (divisor == -1 && data[i] == kMin)
            throw kv::platform::EIntOverflow();
        data[i] /= divisor;
    }
}
