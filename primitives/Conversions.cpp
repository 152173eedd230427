// Built-ins that move data between element types (integer, single, double,
// complex parts), reverse byte order, and combine or shift 32-bit words.
//
// Checks: every vector pointer (-8), then len below 1 (-6), then for the
// shifts a negative count (-32); nothing is written when a check fails.
// Out-of-range values saturate; no member returns a warning. Each element is
// read before its result is written, so a source may be its destination.
#include <algorithm>
#include <cmath>
#include <limits>

#include "primitives/BuiltinSupport.h"
#include "primitives/Builtins.h"
#include "core/PrimitiveCore.h"

namespace {

using namespace kv::primitives;

// x times 2^(-scaleFactor), formed in extended precision without rounding,
// to a saturated 32-bit integer (rounding mode 1: to nearest, ties to even;
// any other: toward zero). Beyond +-20000 the factor over- or underflows the
// extended range either way.
template <class F>
IppStatus FloatToInt32(const F* pSrc, Ipp32s* pDst, int len, IppRoundMode rndMode, int scaleFactor)
{
    const bool roundNear = rndMode == ippRndNear;
    const int exponent = -std::clamp(scaleFactor, -20000, 20000);
    return Map(pSrc, pDst, len,
               [=](F x) { return RoundSaturateInt32(std::ldexp(static_cast<long double>(x), exponent), roundNear); });
}

// The 32-bit helpers of the core work on signed words; unsigned words share
// their representation.
Ipp32s* Words(Ipp32u* p) { return reinterpret_cast<Ipp32s*>(p); }
const Ipp32s* Words(const Ipp32u* p) { return reinterpret_cast<const Ipp32s*>(p); }

enum class BitOp { And, Or, Xor };

Ipp32u Combine(BitOp op, Ipp32u a, Ipp32u b)
{
    switch (op) {
        case BitOp::And: return a & b;
        case BitOp::Or: return a | b;
        case BitOp::Xor: return a ^ b;
    }
    return a;
}

template <BitOp op>
IppStatus CombineVectors(const Ipp32u* pSrc, Ipp32u* pSrcDst, int len)
{
    if (IppStatus s = CheckVectors(len, pSrc, pSrcDst); s != ippStsNoErr)
        return s;
    for (int i = 0; i < len; ++i)
        pSrcDst[i] = Combine(op, pSrcDst[i], pSrc[i]);
    return ippStsNoErr;
}

// A constant of 0 zero-fills for And and leaves the source unchanged
// (copied, or in place untouched) for Or and Xor.
template <BitOp op>
IppStatus CombineConstant(const Ipp32u* pSrc, Ipp32u val, Ipp32u* pDst, int len)
{
    if (IppStatus s = CheckVectors(len, pSrc, pDst); s != ippStsNoErr)
        return s;
    if (val == 0) {
        if (op == BitOp::And)
            return ZeroInt32Vector(Words(pDst), len);
        return pSrc == pDst ? ippStsNoErr : CopyInt32Vector(Words(pSrc), Words(pDst), len);
    }
    for (int i = 0; i < len; ++i)
        pDst[i] = Combine(op, pSrc[i], val);
    return ippStsNoErr;
}

// Left: bits shifted out are lost, counts above 31 give 0. Right: arithmetic,
// counts above 31 give -1 for negative elements and 0 for the others. A count
// of 0 leaves the source unchanged (copied, or in place untouched).
IppStatus ShiftLeft(const Ipp32s* pSrc, int val, Ipp32s* pDst, int len)
{
    if (IppStatus s = CheckVectors(len, pSrc, pDst); s != ippStsNoErr)
        return s;
    if (val > 31)
        return ZeroInt32Vector(pDst, len);
    if (val < 0)
        return ippStsShiftErr;
    if (val == 0)
        return pSrc == pDst ? ippStsNoErr : CopyInt32Vector(pSrc, pDst, len);
    for (int i = 0; i < len; ++i)
        pDst[i] = static_cast<Ipp32s>(static_cast<Ipp32u>(pSrc[i]) << val);
    return ippStsNoErr;
}

IppStatus ShiftRight(const Ipp32s* pSrc, int val, Ipp32s* pDst, int len)
{
    if (IppStatus s = CheckVectors(len, pSrc, pDst); s != ippStsNoErr)
        return s;
    if (val < 0)
        return ippStsShiftErr;
    if (val == 0)
        return pSrc == pDst ? ippStsNoErr : CopyInt32Vector(pSrc, pDst, len);
    const int count = std::min(val, 31);
    for (int i = 0; i < len; ++i)
        pDst[i] = pSrc[i] >> count;
    return ippStsNoErr;
}

constexpr float kFloatMax = std::numeric_limits<float>::max();

}  // namespace

namespace kv::builtin {

// ---- conversions ----

// Exact; the factor 2^(-scaleFactor) is kept a normal double by limiting the
// scale factor to [-1008, 1022].
IppStatus ippsConvert_16s64f_Sfs(const Ipp16s* pSrc, Ipp64f* pDst, int len, int scaleFactor)
{
    if (scaleFactor == 0)
        return Map(pSrc, pDst, len, [](Ipp16s x) { return static_cast<double>(x); });
    const double factor = std::ldexp(1.0, -std::clamp(scaleFactor, -1008, 1022));
    return Map(pSrc, pDst, len, [=](Ipp16s x) { return static_cast<double>(x) * factor; });
}

IppStatus ippsConvert_32s64f(const Ipp32s* pSrc, Ipp64f* pDst, int len)
{
    return Map(pSrc, pDst, len, [](Ipp32s x) { return static_cast<double>(x); });
}

IppStatus ippsConvert_32f64f(const Ipp32f* pSrc, Ipp64f* pDst, int len)
{
    return Map(pSrc, pDst, len, [](Ipp32f x) { return static_cast<double>(x); });
}

IppStatus ippsConvert_32s32f(const Ipp32s* pSrc, Ipp32f* pDst, int len)
{
    return Map(pSrc, pDst, len, [](Ipp32s x) { return static_cast<float>(x); });
}

// Saturates to the largest finite single; NaN gives the largest negative one.
IppStatus ippsConvert_64f32f(const Ipp64f* pSrc, Ipp32f* pDst, int len)
{
    return Map(pSrc, pDst, len, [](double x) {
        if (!(x > -kFloatMax))
            return -kFloatMax;
        if (x >= kFloatMax)
            return kFloatMax;
        return static_cast<float>(x);
    });
}

IppStatus ippsConvert_64f32s_Sfs(const Ipp64f* pSrc, Ipp32s* pDst, int len, IppRoundMode rndMode, int scaleFactor)
{
    return FloatToInt32(pSrc, pDst, len, rndMode, scaleFactor);
}

IppStatus ippsConvert_32f32s_Sfs(const Ipp32f* pSrc, Ipp32s* pDst, int len, IppRoundMode rndMode, int scaleFactor)
{
    return FloatToInt32(pSrc, pDst, len, rndMode, scaleFactor);
}

// ---- complex parts ----

IppStatus ippsReal_64fc(const Ipp64fc* pSrc, Ipp64f* pDst, int len)
{
    return Map(pSrc, pDst, len, [](Ipp64fc v) { return v.re; });
}

IppStatus ippsImag_64fc(const Ipp64fc* pSrc, Ipp64f* pDst, int len)
{
    return Map(pSrc, pDst, len, [](Ipp64fc v) { return v.im; });
}

// Either source may be null (that part is written as 0), not both. Checks
// pDst, then len, then the sources.
IppStatus ippsRealToCplx_64f(const Ipp64f* pSrcRe, const Ipp64f* pSrcIm, Ipp64fc* pDst, int len)
{
    if (IppStatus s = CheckVectors(len, pDst); s != ippStsNoErr)
        return s;
    if (pSrcRe == nullptr && pSrcIm == nullptr)
        return ippStsNullPtrErr;
    for (int i = 0; i < len; ++i)
        pDst[i] = {pSrcRe ? pSrcRe[i] : 0.0, pSrcIm ? pSrcIm[i] : 0.0};
    return ippStsNoErr;
}

// ---- byte order ----

IppStatus ippsSwapBytes_16u(const Ipp16u* pSrc, Ipp16u* pDst, int len)
{
    return Map(pSrc, pDst, len, [](Ipp16u x) { return static_cast<Ipp16u>((x >> 8) | (x << 8)); });
}

// Elements of three bytes: the first and the third change places.
IppStatus ippsSwapBytes_24u(const Ipp8u* pSrc, Ipp8u* pDst, int len)
{
    if (IppStatus s = CheckVectors(len, pSrc, pDst); s != ippStsNoErr)
        return s;
    for (std::int64_t i = 0; i < std::int64_t{len} * 3; i += 3) {
        const Ipp8u b0 = pSrc[i], b1 = pSrc[i + 1], b2 = pSrc[i + 2];
        pDst[i] = b2;
        pDst[i + 1] = b1;
        pDst[i + 2] = b0;
    }
    return ippStsNoErr;
}

IppStatus ippsSwapBytes_32u(const Ipp32u* pSrc, Ipp32u* pDst, int len)
{
    return Map(pSrc, pDst, len, [](Ipp32u x) { return __builtin_bswap32(x); });
}

IppStatus ippsSwapBytes_32u_I(Ipp32u* pSrcDst, int len) { return ippsSwapBytes_32u(pSrcDst, pSrcDst, len); }

// ---- bitwise ----

IppStatus ippsAnd_32u_I(const Ipp32u* pSrc, Ipp32u* pSrcDst, int len)
{
    return CombineVectors<BitOp::And>(pSrc, pSrcDst, len);
}
IppStatus ippsOr_32u_I(const Ipp32u* pSrc, Ipp32u* pSrcDst, int len)
{
    return CombineVectors<BitOp::Or>(pSrc, pSrcDst, len);
}
IppStatus ippsXor_32u_I(const Ipp32u* pSrc, Ipp32u* pSrcDst, int len)
{
    return CombineVectors<BitOp::Xor>(pSrc, pSrcDst, len);
}

IppStatus ippsAndC_32u_I(Ipp32u val, Ipp32u* pSrcDst, int len)
{
    return CombineConstant<BitOp::And>(pSrcDst, val, pSrcDst, len);
}
IppStatus ippsOrC_32u_I(Ipp32u val, Ipp32u* pSrcDst, int len)
{
    return CombineConstant<BitOp::Or>(pSrcDst, val, pSrcDst, len);
}
IppStatus ippsXorC_32u_I(Ipp32u val, Ipp32u* pSrcDst, int len)
{
    return CombineConstant<BitOp::Xor>(pSrcDst, val, pSrcDst, len);
}

IppStatus ippsAndC_32u(const Ipp32u* pSrc, Ipp32u val, Ipp32u* pDst, int len)
{
    return CombineConstant<BitOp::And>(pSrc, val, pDst, len);
}
IppStatus ippsOrC_32u(const Ipp32u* pSrc, Ipp32u val, Ipp32u* pDst, int len)
{
    return CombineConstant<BitOp::Or>(pSrc, val, pDst, len);
}
IppStatus ippsXorC_32u(const Ipp32u* pSrc, Ipp32u val, Ipp32u* pDst, int len)
{
    return CombineConstant<BitOp::Xor>(pSrc, val, pDst, len);
}

// ---- shifts ----

IppStatus ippsLShiftC_32s(const Ipp32s* pSrc, int val, Ipp32s* pDst, int len)
{
    return ShiftLeft(pSrc, val, pDst, len);
}
IppStatus ippsRShiftC_32s(const Ipp32s* pSrc, int val, Ipp32s* pDst, int len)
{
    return ShiftRight(pSrc, val, pDst, len);
}
IppStatus ippsLShiftC_32s_I(int val, Ipp32s* pSrcDst, int len) { return ShiftLeft(pSrcDst, val, pSrcDst, len); }
IppStatus ippsRShiftC_32s_I(int val, Ipp32s* pSrcDst, int len) { return ShiftRight(pSrcDst, val, pSrcDst, len); }

}  // namespace kv::builtin
