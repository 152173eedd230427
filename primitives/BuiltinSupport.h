#pragma once
// Helpers shared by the built-in families: the common argument check,
// integer scaling with half-to-even rounding and saturation, and byte copies
// and zero fills of vectors whose byte size may pass the 32-bit range.
// Internal to the primitive library.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "core/IPPPTypes.h"
#include "core/PrimitiveCore.h"

namespace kv::primitives {

// The common check order: any null pointer gives -8, then a length below
// minLen gives -6; 0 when both pass.
template <class... P>
constexpr IppStatus CheckVectorsAtLeast(int minLen, int len, const P*... pointers)
{
    if (((pointers == nullptr) || ...))
        return ippStsNullPtrErr;
    if (len < minLen)
        return ippStsSizeErr;
    return ippStsNoErr;
}

template <class... P>
constexpr IppStatus CheckVectors(int len, const P*... pointers)
{
    return CheckVectorsAtLeast(1, len, pointers...);
}

// dst[i] := f(src[i]) for every element, after the common checks. Each
// element is read before its result is written, so src may be dst.
template <class S, class D, class F>
IppStatus Map(const S* src, D* dst, int len, F f)
{
    if (IppStatus s = CheckVectors(len, src, dst); s != ippStsNoErr)
        return s;
    for (int i = 0; i < len; ++i)
        dst[i] = f(src[i]);
    return ippStsNoErr;
}

inline constexpr std::int64_t kInt32Min = std::numeric_limits<std::int32_t>::min();
inline constexpr std::int64_t kInt32Max = std::numeric_limits<std::int32_t>::max();

// r x 2^(-scaleFactor), rounded to nearest with ties to even, saturated to
// [lo, hi]. Every scale factor is accepted. |r| must not pass 2^62 (the
// largest product of two 32-bit values); lo <= 0 <= hi and lo is 0 or a
// negative power of two.
constexpr std::int64_t ScaleRoundSaturate(std::int64_t r, int scaleFactor, std::int64_t lo, std::int64_t hi)
{
    if (scaleFactor > 0) {
        // |r| / 2^63 is at most one half, which rounds to the even 0.
        if (scaleFactor > 62)
            return 0;
        // >> rounds toward minus infinity; the odd bit breaks ties to even.
        r = (r + (std::int64_t{1} << (scaleFactor - 1)) - 1 + ((r >> scaleFactor) & 1)) >> scaleFactor;
    } else if (scaleFactor < 0) {
        if (r == 0)
            return 0;
        // Any non-zero r times 2^32 or more lies outside the 32-bit range.
        if (scaleFactor <= -32)
            return r > 0 ? hi : lo;
        const int shift = -scaleFactor;
        if (r > (hi >> shift))
            return hi;
        if (r < (lo >> shift))
            return lo;
        // lo >> shift rounds down: -1 passes it for a 16-bit lo and a shift
        // above 15, so the product is limited as well.
        return std::clamp(r * (std::int64_t{1} << shift), lo, hi);
    }
    return std::clamp(r, lo, hi);
}

// Stores f(i) for i in [0, len), scaled by 2^(-scaleFactor) and saturated to
// T's range. f returns the exact result as a 64-bit integer.
template <class T, class F>
void StoreScaled(T* dst, int len, int scaleFactor, F f)
{
    constexpr std::int64_t lo = std::numeric_limits<T>::min();
    constexpr std::int64_t hi = std::numeric_limits<T>::max();
    if (scaleFactor == 0) {
        for (int i = 0; i < len; ++i)
            dst[i] = static_cast<T>(std::clamp<std::int64_t>(f(i), lo, hi));
    } else {
        for (int i = 0; i < len; ++i)
            dst[i] = static_cast<T>(ScaleRoundSaturate(f(i), scaleFactor, lo, hi));
    }
}

// A real value v to a 32-bit integer: v not below 2147483647 saturates up;
// v not above -2147483648, or NaN, saturates down (the saturation comes
// before the rounding). Otherwise, with roundNear, v is rounded to nearest
// with ties to even (one half added away from zero, truncated, and a tie that
// lands odd stepped back toward zero); else truncated toward zero.
inline Ipp32s RoundSaturateInt32(long double v, bool roundNear)
{
    if (v >= 2147483647.0L)
        return static_cast<Ipp32s>(kInt32Max);
    if (!(v > -2147483648.0L))
        return static_cast<Ipp32s>(kInt32Min);
    if (!roundNear)
        return static_cast<Ipp32s>(v);
    const long double biased = v >= 0 ? v + 0.5L : v - 0.5L;
    auto t = static_cast<std::int64_t>(biased);
    if ((t & 1) != 0 && static_cast<long double>(t) == biased)
        t += t > 0 ? -1 : 1;
    return static_cast<Ipp32s>(t);
}

// Zero fill and copy of len elements of T, with the common checks.
template <class T>
IppStatus ZeroVector(T* dst, int len)
{
    if (IppStatus s = CheckVectors(len, dst); s != ippStsNoErr)
        return s;
    ZeroBytes(dst, static_cast<std::int64_t>(len) * static_cast<std::int64_t>(sizeof(T)));
    return ippStsNoErr;
}

template <class T>
IppStatus CopyVector(const T* src, T* dst, int len)
{
    if (IppStatus s = CheckVectors(len, src, dst); s != ippStsNoErr)
        return s;
    CopyBytes(src, dst, static_cast<std::int64_t>(len) * static_cast<std::int64_t>(sizeof(T)));
    return ippStsNoErr;
}

}  // namespace kv::primitives
