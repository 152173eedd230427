// Built-ins of the element-wise arithmetic family: vector with vector, with a
// constant or a constant by a vector (CRev), in place or into a destination;
// fill, zero, copy and the overlapping move.
//
// Floating-point members compute each element independently in the element
// type. The integer members (Sfs) form the exact result in 64 bits, scale it
// by 2^(-scaleFactor) with ties to even and saturate it to the element type.
// In-place subtraction and division take the in-place vector as the left
// operand. Checks: pointers (-8), then len (-6), then a zero divisor
// constant (-10); nothing is written when a check fails.
#include <bit>
#include <cstring>

#include "primitives/BuiltinSupport.h"
#include "primitives/Builtins.h"
#include "core/PrimitiveCore.h"

namespace {

using namespace kv::primitives;

// The operations, for every element type the family uses (64-bit integers
// for the exact integer results, double, single and complex double).
struct Plus {
    template <class T>
    T operator()(T a, T b) const
    {
        // The complex branch is picked at compile time; every other T, including the widened
        // 64-bit integers, uses its built-in operator.
        if constexpr (std::is_same_v<T, Ipp64fc>)
            return {a.re + b.re, a.im + b.im};
        else
            return a + b;
    }
};

struct Minus {
    template <class T>
    T operator()(T a, T b) const
    {
        if constexpr (std::is_same_v<T, Ipp64fc>)
            return {a.re - b.re, a.im - b.im};
        else
            return a - b;
    }
};

struct Times {
    // For the integer members both operands are widened 32-bit or byte values, so a product stays
    // below 2^62 in magnitude and is exact in std::int64_t before StoreScaled scales it.
    template <class T>
    T operator()(T a, T b) const
    {
        // Worked example: (1, 2) times (3, 4) gives (3 - 8, 4 + 6) = (-5, 10), computed in double.
        if constexpr (std::is_same_v<T, Ipp64fc>)
            return {a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re};
        else
            return a * b;
    }
};

// The constant on the left: val - x.
struct MinusReversed {
    template <class T>
    T operator()(T a, T b) const
    {
        // The swap makes the second operand the minuend. WithConstant and ScaledConstant pass the
        // constant second, so val = 10 and x = 3 give 7.
        return Minus{}(b, a);
    }
};

// Byte subtraction: a negative difference is 0 whatever the scale factor.
struct MinusFloorZero {
    // The left operand is srcDst[i] in the byte member, so srcDst 5 minus src 9 gives 0 and 9
    // minus 5 gives 4. Equal operands also give 0.
    std::int64_t operator()(std::int64_t a, std::int64_t b) const { return a > b ? a - b : 0; }
};

// dst[i] := op(a[i], b[i]).
template <class T, class Op>
IppStatus Vectors(const T* a, const T* b, T* dst, int len, Op op)
{
    // All three pointers are checked before len. In the in-place members, a and dst are the same
    // pointer.
    if (IppStatus s = CheckVectors(len, a, b, dst); s != ippStsNoErr)
        return s;
    // Each element is read and written at the same index before the next, so a dst that is exactly
    // a or b gets the element-wise result.
    for (int i = 0; i < len; ++i)
        dst[i] = op(a[i], b[i]);
    return ippStsNoErr;
}

// The complex members that check len before the pointers.
template <class Op>
IppStatus ComplexVectorsLengthFirst(const Ipp64fc* a, const Ipp64fc* b, Ipp64fc* dst, int len, Op op)
{
    // Testing len first changes only which error wins: len 0 with a null pointer returns -6 here,
    // where Vectors alone would return -8.
    if (len < 1)
        return ippStsSizeErr;
    // Vectors repeats the len test, which then always passes.
    return Vectors(a, b, dst, len, op);
}

// dst[i] := op(src[i], val).
template <class T, class Op>
IppStatus WithConstant(const T* src, T val, T* dst, int len, Op op)
{
    // val and op are captured by copy, and the constant is always the right operand; MinusReversed
    // turns op(x, val) into val - x.
    return Map(src, dst, len, [=](T x) { return op(x, val); });
}

// Constant members whose constant changes nothing: the source is copied (or,
// in place, left as it is).
IppStatus CopyUnchanged(const Ipp64f* src, Ipp64f* dst, int len)
{
    // In place there is nothing to move, so only len and the single pointer are checked.
    if (src == dst)
        return CheckVectors(len, src);
    return CopyVector(src, dst, len);
}

IppStatus AddSubConstant64f(const Ipp64f* src, Ipp64f val, Ipp64f* dst, int len, bool subtract)
{
    if (IppStatus s = CheckVectors(len, src, dst); s != ippStsNoErr)
        return s;
    // -0.0 == 0 is also true, so either zero constant takes the copy, and a -0.0 element keeps its
    // sign.
    if (val == 0)
        return CopyUnchanged(src, dst, len);
    // A NaN constant fails val == 0 and reaches the arithmetic, so every element becomes NaN.
    return subtract ? WithConstant(src, val, dst, len, Minus{}) : WithConstant(src, val, dst, len, Plus{});
}

// Multiplication by 1 copies, by 0 zero-fills (infinite and NaN elements
// included).
IppStatus MulConstant64f(const Ipp64f* src, Ipp64f val, Ipp64f* dst, int len)
{
    if (IppStatus s = CheckVectors(len, src, dst); s != ippStsNoErr)
        return s;
    // A NaN constant fails both tests and reaches Times. -0.0 compares equal to 0, so it
    // zero-fills as well.
    if (val == 1)
        return CopyUnchanged(src, dst, len);
    if (val == 0)
        return ZeroVector(dst, len);
    return WithConstant(src, val, dst, len, Times{});
}

// x / val is x times the reciprocal rounded to double (5 / 3 gives
// 1.6666666666666665), with the multiplication's special constants.
IppStatus DivConstant64f(const Ipp64f* src, Ipp64f val, Ipp64f* dst, int len)
{
    // Pointer and len errors are reported before a zero divisor is noticed.
    if (IppStatus s = CheckVectors(len, src, dst); s != ippStsNoErr)
        return s;
    // -0.0 compares equal to 0, so it also returns -10.
    if (val == 0)
        return ippStsDivByZeroErr;
    // The reciprocal goes through MulConstant64f's special constants: val = 1 copies, and val =
    // infinity gives a reciprocal of 0 and zero-fills. val = 0.5 multiplies by exactly 2. The
    // vectors are checked a second time there.
    return MulConstant64f(src, 1.0 / val, dst, len);
}

// Division by (c, d) is multiplication by (c r, -d r), r = 1 / (c^2 + d^2)
// carried in extended precision.
IppStatus DivConstant64fc(const Ipp64fc* src, Ipp64fc val, Ipp64fc* dst, int len)
{
    if (IppStatus s = CheckVectors(len, src, dst); s != ippStsNoErr)
        return s;
    // Only (0, 0), with either sign of zero in each part, is rejected.
    if (val.re == 0 && val.im == 0)
        return ippStsDivByZeroErr;
    const long double c = val.re, d = val.im;
    // r is rounded once in long double; c r and d r are then each rounded to double. For val = (0,
    // 2), r = 1/4 and the reciprocal is (0, -0.5).
    const long double r = 1.0L / (c * c + d * d);
    const Ipp64fc reciprocal{static_cast<double>(c * r), -static_cast<double>(d * r)};
    // Continuing that example, (2, 4) times (0, -0.5) is (0 + 2, -1 + 0) = (2, -1), which is (2 +
    // 4i) / 2i.
    return WithConstant(src, reciprocal, dst, len, Times{});
}

// Integer members: dst[i] := scaled, saturated op(a[i], b[i]) (b a vector)
// or op(a[i], val).
template <class T, class Op>
IppStatus ScaledVectors(const T* src, T* srcDst, int len, int scaleFactor, Op op)
{
    if (IppStatus s = CheckVectors(len, src, srcDst); s != ippStsNoErr)
        return s;
    // srcDst[i] is the left operand, so in-place subtraction yields srcDst[i] - src[i]. Both
    // elements are widened to 64 bits before op.
    StoreScaled(srcDst, len, scaleFactor, [&](int i) { return op(std::int64_t{srcDst[i]}, std::int64_t{src[i]}); });
    return ippStsNoErr;
}

template <class Op>
IppStatus ScaledConstant(const Ipp32s* src, Ipp32s val, Ipp32s* dst, int len, int scaleFactor, Op op)
{
    if (IppStatus s = CheckVectors(len, src, dst); s != ippStsNoErr)
        return s;
    // The constant is widened with src[i] and passed as the right operand, so MinusReversed gives
    // val - src[i].
    StoreScaled(dst, len, scaleFactor, [&](int i) { return op(std::int64_t{src[i]}, std::int64_t{val}); });
    return ippStsNoErr;
}

// Adding or subtracting 0 without scaling leaves the source as it is.
template <class Op>
IppStatus AddSubConstant32s(const Ipp32s* src, Ipp32s val, Ipp32s* dst, int len, int scaleFactor, Op op)
{
    if (IppStatus s = CheckVectors(len, src, dst); s != ippStsNoErr)
        return s;
    // Only zero scale together with a zero constant is skipped. With scaleFactor 1 and val 0, an
    // element 5 still becomes 2.5, rounded to even as 2.
    if (scaleFactor == 0 && val == 0)
        return src == dst ? ippStsNoErr : CopyInt32Vector(src, dst, len);
    return ScaledConstant(src, val, dst, len, scaleFactor, op);
}

// Multiplying by 0 zero-fills whatever the scale factor; by 1 without
// scaling leaves the source as it is.
IppStatus MulConstant32s(const Ipp32s* src, Ipp32s val, Ipp32s* dst, int len, int scaleFactor)
{
    if (IppStatus s = CheckVectors(len, src, dst); s != ippStsNoErr)
        return s;
    if (val == 0)
        return ZeroInt32Vector(dst, len);
    if (scaleFactor == 0 && val == 1)
        return src == dst ? ippStsNoErr : CopyInt32Vector(src, dst, len);
    return ScaledConstant(src, val, dst, len, scaleFactor, Times{});
}

// Overlapping copy: the result is that of copying through a temporary.
template <class T>
IppStatus MoveVector(const T* src, T* dst, int len)
{
    // A passing check means len is at least 1, so the conversion to size_t below cannot wrap.
    if (IppStatus s = CheckVectors(len, src, dst); s != ippStsNoErr)
        return s;
    // memmove gives the copy-through-a-temporary result for overlap in either direction. Equal
    // pointers skip the call, since every element would stay the same.
    if (src != dst)
        std::memmove(dst, src, static_cast<std::size_t>(len) * sizeof(T));
    return ippStsNoErr;
}

// Returns the index-th 32-bit word of value's bytes in memory order. sizeof(T) must be a multiple
// of four: a double gives two words, an Ipp64fc four.
template <class T>
std::uint32_t Word(T value, int index)
{
    std::uint32_t words[sizeof(T) / 4];
    std::memcpy(words, &value, sizeof(T));
    return words[index];
}

}  // namespace

namespace kv::builtin {

// ---- complex double ----
IppStatus ippsAddC_64fc_I(Ipp64fc val, Ipp64fc* pSrcDst, int len)
{
    // The in-place constant members pass pSrcDst as both source and destination, so each element
    // becomes op(element, val).
    return WithConstant(pSrcDst, val, pSrcDst, len, Plus{});
}
IppStatus ippsSubC_64fc_I(Ipp64fc val, Ipp64fc* pSrcDst, int len)
{
    return WithConstant(pSrcDst, val, pSrcDst, len, Minus{});
}
IppStatus ippsMulC_64fc_I(Ipp64fc val, Ipp64fc* pSrcDst, int len)
{
    return WithConstant(pSrcDst, val, pSrcDst, len, Times{});
}
IppStatus ippsDivC_64fc_I(Ipp64fc val, Ipp64fc* pSrcDst, int len)
{
    return DivConstant64fc(pSrcDst, val, pSrcDst, len);
}

IppStatus ippsAddC_64fc(const Ipp64fc* pSrc, Ipp64fc val, Ipp64fc* pDst, int len)
{
    return WithConstant(pSrc, val, pDst, len, Plus{});
}
IppStatus ippsSubC_64fc(const Ipp64fc* pSrc, Ipp64fc val, Ipp64fc* pDst, int len)
{
    return WithConstant(pSrc, val, pDst, len, Minus{});
}
IppStatus ippsSubCRev_64fc(const Ipp64fc* pSrc, Ipp64fc val, Ipp64fc* pDst, int len)
{
    return WithConstant(pSrc, val, pDst, len, MinusReversed{});
}
IppStatus ippsMulC_64fc(const Ipp64fc* pSrc, Ipp64fc val, Ipp64fc* pDst, int len)
{
    return WithConstant(pSrc, val, pDst, len, Times{});
}
IppStatus ippsDivC_64fc(const Ipp64fc* pSrc, Ipp64fc val, Ipp64fc* pDst, int len)
{
    return DivConstant64fc(pSrc, val, pDst, len);
}

IppStatus ippsAdd_64fc(const Ipp64fc* pSrc1, const Ipp64fc* pSrc2, Ipp64fc* pDst, int len)
{
    // Add, Add_I and Sub_I check len first. Mul_I below goes through Vectors and checks pointers
    // first.
    return ComplexVectorsLengthFirst(pSrc1, pSrc2, pDst, len, Plus{});
}
IppStatus ippsAdd_64fc_I(const Ipp64fc* pSrc, Ipp64fc* pSrcDst, int len)
{
    return ComplexVectorsLengthFirst(pSrcDst, pSrc, pSrcDst, len, Plus{});
}
IppStatus ippsSub_64fc_I(const Ipp64fc* pSrc, Ipp64fc* pSrcDst, int len)
{
    // pSrcDst is the left operand, so the result is pSrcDst[i] - pSrc[i].
    return ComplexVectorsLengthFirst(pSrcDst, pSrc, pSrcDst, len, Minus{});
}
IppStatus ippsMul_64fc_I(const Ipp64fc* pSrc, Ipp64fc* pSrcDst, int len)
{
    return Vectors(pSrcDst, pSrc, pSrcDst, len, Times{});
}
IppStatus ippsDiv_64fc_I(const Ipp64fc* pSrc, Ipp64fc* pSrcDst, int len)
{
    // pSrc comes first here, unlike the Vectors calls; the operand roles are those
    // DivideComplexVector assigns.
    return DivideComplexVector(pSrc, pSrcDst, pSrcDst, len);
}

IppStatus ippsSet_64fc(Ipp64fc val, Ipp64fc* pDst, int len)
{
    if (IppStatus s = CheckVectors(len, pDst); s != ippStsNoErr)
        return s;
    // val's four 32-bit words, in memory order, form the 16-byte pattern written to every element.
    BlockFill128(Word(val, 0), Word(val, 1), Word(val, 2), Word(val, 3), pDst, len);
    return ippStsNoErr;
}
IppStatus ippsZero_64fc(Ipp64fc* pDst, int len) { return ZeroVector(pDst, len); }

// ---- double ----
IppStatus ippsAddC_64f_I(Ipp64f val, Ipp64f* pSrcDst, int len)
{
    return AddSubConstant64f(pSrcDst, val, pSrcDst, len, false);
}
IppStatus ippsSubC_64f_I(Ipp64f val, Ipp64f* pSrcDst, int len)
{
    return AddSubConstant64f(pSrcDst, val, pSrcDst, len, true);
}
IppStatus ippsMulC_64f_I(Ipp64f val, Ipp64f* pSrcDst, int len) { return MulConstant64f(pSrcDst, val, pSrcDst, len); }
IppStatus ippsDivC_64f_I(Ipp64f val, Ipp64f* pSrcDst, int len) { return DivConstant64f(pSrcDst, val, pSrcDst, len); }
IppStatus ippsSubCRev_64f_I(Ipp64f val, Ipp64f* pSrcDst, int len)
{
    return WithConstant(pSrcDst, val, pSrcDst, len, MinusReversed{});
}

IppStatus ippsAddC_64f(const Ipp64f* pSrc, Ipp64f val, Ipp64f* pDst, int len)
{
    return AddSubConstant64f(pSrc, val, pDst, len, false);
}
IppStatus ippsSubC_64f(const Ipp64f* pSrc, Ipp64f val, Ipp64f* pDst, int len)
{
    return AddSubConstant64f(pSrc, val, pDst, len, true);
}
IppStatus ippsSubCRev_64f(const Ipp64f* pSrc, Ipp64f val, Ipp64f* pDst, int len)
{
    return WithConstant(pSrc, val, pDst, len, MinusReversed{});
}
IppStatus ippsMulC_64f(const Ipp64f* pSrc, Ipp64f val, Ipp64f* pDst, int len)
{
    return MulConstant64f(pSrc, val, pDst, len);
}
IppStatus ippsDivC_64f(const Ipp64f* pSrc, Ipp64f val, Ipp64f* pDst, int len)
{
    return DivConstant64f(pSrc, val, pDst, len);
}

IppStatus ippsAdd_64f(const Ipp64f* pSrc1, const Ipp64f* pSrc2, Ipp64f* pDst, int len)
{
    return Vectors(pSrc1, pSrc2, pDst, len, Plus{});
}
IppStatus ippsAdd_64f_I(const Ipp64f* pSrc, Ipp64f* pSrcDst, int len)
{
    return Vectors(pSrcDst, pSrc, pSrcDst, len, Plus{});
}
IppStatus ippsSub_64f_I(const Ipp64f* pSrc, Ipp64f* pSrcDst, int len)
{
    // pSrcDst is the left operand; swapping the two arguments would flip the sign of every result.
    return Vectors(pSrcDst, pSrc, pSrcDst, len, Minus{});
}
IppStatus ippsMul_64f(const Ipp64f* pSrc1, const Ipp64f* pSrc2, Ipp64f* pDst, int len)
{
    return Vectors(pSrc1, pSrc2, pDst, len, Times{});
}
IppStatus ippsMul_64f_I(const Ipp64f* pSrc, Ipp64f* pSrcDst, int len)
{
    return Vectors(pSrcDst, pSrc, pSrcDst, len, Times{});
}
IppStatus ippsDiv_64f_I(const Ipp64f* pSrc, Ipp64f* pSrcDst, int len)
{
    return DivideDoubleVector(pSrc, pSrcDst, pSrcDst, len);
}

IppStatus ippsSet_64f(Ipp64f val, Ipp64f* pDst, int len)
{
    if (IppStatus s = CheckVectors(len, pDst); s != ippStsNoErr)
        return s;
    // val's two words, in memory order, are the 8-byte fill pattern, so every bit of val is
    // reproduced, including a NaN's payload.
    BlockFill64(Word(val, 0), Word(val, 1), pDst, len);
    return ippStsNoErr;
}
IppStatus ippsZero_64f(Ipp64f* pDst, int len) { return ZeroVector(pDst, len); }
IppStatus ippsCopy_64f(const Ipp64f* pSrc, Ipp64f* pDst, int len) { return CopyVector(pSrc, pDst, len); }
IppStatus ippsMove_64f(const Ipp64f* pSrc, Ipp64f* pDst, int len) { return MoveVector(pSrc, pDst, len); }

// ---- single ----
IppStatus ippsSubCRev_32f_I(Ipp32f val, Ipp32f* pSrcDst, int len)
{
    return WithConstant(pSrcDst, val, pSrcDst, len, MinusReversed{});
}
IppStatus ippsMul_32f(const Ipp32f* pSrc1, const Ipp32f* pSrc2, Ipp32f* pDst, int len)
{
    return Vectors(pSrc1, pSrc2, pDst, len, Times{});
}
IppStatus ippsSet_32f(Ipp32f val, Ipp32f* pDst, int len)
{
    if (IppStatus s = CheckVectors(len, pDst); s != ippStsNoErr)
        return s;
    // bit_cast passes val's exact bit pattern, so -0.0 and NaNs are filled unchanged.
    BlockFill32(std::bit_cast<std::uint32_t>(val), pDst, len);
    return ippStsNoErr;
}
IppStatus ippsZero_32f(Ipp32f* pDst, int len) { return ZeroVector(pDst, len); }

// ---- 32-bit integer with scale factor ----
IppStatus ippsAddC_32s_ISfs(Ipp32s val, Ipp32s* pSrcDst, int len, int scaleFactor)
{
    return AddSubConstant32s(pSrcDst, val, pSrcDst, len, scaleFactor, Plus{});
}
IppStatus ippsSubC_32s_ISfs(Ipp32s val, Ipp32s* pSrcDst, int len, int scaleFactor)
{
    return AddSubConstant32s(pSrcDst, val, pSrcDst, len, scaleFactor, Minus{});
}
IppStatus ippsMulC_32s_ISfs(Ipp32s val, Ipp32s* pSrcDst, int len, int scaleFactor)
{
    return MulConstant32s(pSrcDst, val, pSrcDst, len, scaleFactor);
}
IppStatus ippsSubCRev_32s_ISfs(Ipp32s val, Ipp32s* pSrcDst, int len, int scaleFactor)
{
    // Each element becomes val - x in 64 bits. For example, val 0 and x = INT32_MIN give 2^31,
    // which saturates to INT32_MAX at scaleFactor 0.
    return ScaledConstant(pSrcDst, val, pSrcDst, len, scaleFactor, MinusReversed{});
}

IppStatus ippsAddC_32s_Sfs(const Ipp32s* pSrc, Ipp32s val, Ipp32s* pDst, int len, int scaleFactor)
{
    return AddSubConstant32s(pSrc, val, pDst, len, scaleFactor, Plus{});
}
IppStatus ippsSubC_32s_Sfs(const Ipp32s* pSrc, Ipp32s val, Ipp32s* pDst, int len, int scaleFactor)
{
    return AddSubConstant32s(pSrc, val, pDst, len, scaleFactor, Minus{});
}
IppStatus ippsSubCRev_32s_Sfs(const Ipp32s* pSrc, Ipp32s val, Ipp32s* pDst, int len, int scaleFactor)
{
    return ScaledConstant(pSrc, val, pDst, len, scaleFactor, MinusReversed{});
}
IppStatus ippsMulC_32s_Sfs(const Ipp32s* pSrc, Ipp32s val, Ipp32s* pDst, int len, int scaleFactor)
{
    return MulConstant32s(pSrc, val, pDst, len, scaleFactor);
}

IppStatus ippsAdd_32s_ISfs(const Ipp32s* pSrc, Ipp32s* pSrcDst, int len, int scaleFactor)
{
    // Two widened 32-bit values cannot overflow the 64-bit sum; saturation happens only when it is
    // stored.
    return ScaledVectors(pSrc, pSrcDst, len, scaleFactor, Plus{});
}
IppStatus ippsSub_32s_ISfs(const Ipp32s* pSrc, Ipp32s* pSrcDst, int len, int scaleFactor)
{
    return ScaledVectors(pSrc, pSrcDst, len, scaleFactor, Minus{});
}
IppStatus ippsMul_32s_ISfs(const Ipp32s* pSrc, Ipp32s* pSrcDst, int len, int scaleFactor)
{
    return ScaledVectors(pSrc, pSrcDst, len, scaleFactor, Times{});
}
IppStatus ippsDiv_32s_ISfs(const Ipp32s* pSrc, Ipp32s* pSrcDst, int len, int scaleFactor)
{
    return DivideInt32Vector(pSrc, pSrcDst, pSrcDst, len, scaleFactor);
}

IppStatus ippsSet_32s(Ipp32s val, Ipp32s* pDst, int len)
{
    if (IppStatus s = CheckVectors(len, pDst); s != ippStsNoErr)
        return s;
    // The conversion keeps the bits: -1 becomes 0xFFFFFFFF, which fills back as -1.
    BlockFill32(static_cast<std::uint32_t>(val), pDst, len);
    return ippStsNoErr;
}
IppStatus ippsZero_32s(Ipp32s* pDst, int len) { return ZeroVector(pDst, len); }

// ---- 16-bit ----
IppStatus ippsZero_16s(Ipp16s* pDst, int len) { return ZeroVector(pDst, len); }

// ---- unsigned bytes with scale factor ----
IppStatus ippsAdd_8u_ISfs(const Ipp8u* pSrc, Ipp8u* pSrcDst, int len, int scaleFactor)
{
    // 200 + 100 = 300 saturates to 255 at scaleFactor 0, and becomes 150 at scaleFactor 1.
    return ScaledVectors(pSrc, pSrcDst, len, scaleFactor, Plus{});
}
IppStatus ippsSub_8u_ISfs(const Ipp8u* pSrc, Ipp8u* pSrcDst, int len, int scaleFactor)
{
    return ScaledVectors(pSrc, pSrcDst, len, scaleFactor, MinusFloorZero{});
}
IppStatus ippsMul_8u_ISfs(const Ipp8u* pSrc, Ipp8u* pSrcDst, int len, int scaleFactor)
{
    // 20 * 20 = 400 saturates to 255 at scaleFactor 0, and is exactly 200 at scaleFactor 1.
    return ScaledVectors(pSrc, pSrcDst, len, scaleFactor, Times{});
}

IppStatus ippsSet_8u(Ipp8u val, Ipp8u* pDst, int len)
{
    if (IppStatus s = CheckVectors(len, pDst); s != ippStsNoErr)
        return s;
    // The byte itself is the fill pattern, so no bit conversion is needed, unlike the wider Set
    // members.
    BlockFill8(val, pDst, len);
    return ippStsNoErr;
}
IppStatus ippsZero_8u(Ipp8u* pDst, int len) { return ZeroVector(pDst, len); }
IppStatus ippsCopy_8u(const Ipp8u* pSrc, Ipp8u* pDst, int len) { return CopyVector(pSrc, pDst, len); }
IppStatus ippsMove_8u(const Ipp8u* pSrc, Ipp8u* pDst, int len) { return MoveVector(pSrc, pDst, len); }

}  // namespace kv::builtin
