// Built-in integer arithmetic with scale factor on 8u and 16s vectors and
// image regions (in place), fills, copies, conversions and the linear range
// mappings between 8-, 16- and 32-bit images.
//
// Results follow one rule: the exact integer result r is stored as
// r x 2^-scaleFactor, rounded to nearest with halves to even and saturated
// to the element type. Shortcuts store the same values without reading the
// operand; in the image entries they go through the region fill and return
// its status, which is where a step below 1 shows.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <type_traits>

#include "primitives/BuiltinSupport.h"
#include "primitives/Builtins.h"
#include "primitives/ImageRegion.h"
#include "primitives/SaturateRound.h"

using kv::primitives::CheckRegion;
using kv::primitives::CheckVectors;
using kv::primitives::CopyRegion;
using kv::primitives::FillRows;
using kv::primitives::Pow2;
using kv::primitives::RoundHalfEvenSaturate;
using kv::primitives::RowAt;
using kv::primitives::Saturate;
using kv::primitives::ScaleRoundSaturate;
using kv::primitives::TruncateTieToEven;

namespace {

// 1/i rounded to six decimals, halves up (entry 128 is 0.007813); entry 0
// is never read. The 8-bit divide by a constant multiplies by these values
// and its results depend on them exactly: 3/6 gives 1 and 64/128 gives 1.
constexpr float DivCReciprocals8u[256] = {
    0.000001f, 1.000000f, 0.500000f, 0.333333f, 0.250000f, 0.200000f, 0.166667f, 0.142857f, 0.125000f, 0.111111f,
    0.100000f, 0.090909f, 0.083333f, 0.076923f, 0.071429f, 0.066667f, 0.062500f, 0.058824f, 0.055556f, 0.052632f,
    0.050000f, 0.047619f, 0.045455f, 0.043478f, 0.041667f, 0.040000f, 0.038462f, 0.037037f, 0.035714f, 0.034483f,
    0.033333f, 0.032258f, 0.031250f, 0.030303f, 0.029412f, 0.028571f, 0.027778f, 0.027027f, 0.026316f, 0.025641f,
    0.025000f, 0.024390f, 0.023810f, 0.023256f, 0.022727f, 0.022222f, 0.021739f, 0.021277f, 0.020833f, 0.020408f,
    0.020000f, 0.019608f, 0.019231f, 0.018868f, 0.018519f, 0.018182f, 0.017857f, 0.017544f, 0.017241f, 0.016949f,
    0.016667f, 0.016393f, 0.016129f, 0.015873f, 0.015625f, 0.015385f, 0.015152f, 0.014925f, 0.014706f, 0.014493f,
    0.014286f, 0.014085f, 0.013889f, 0.013699f, 0.013514f, 0.013333f, 0.013158f, 0.012987f, 0.012821f, 0.012658f,
    0.012500f, 0.012346f, 0.012195f, 0.012048f, 0.011905f, 0.011765f, 0.011628f, 0.011494f, 0.011364f, 0.011236f,
    0.011111f, 0.010989f, 0.010870f, 0.010753f, 0.010638f, 0.010526f, 0.010417f, 0.010309f, 0.010204f, 0.010101f,
    0.010000f, 0.009901f, 0.009804f, 0.009709f, 0.009615f, 0.009524f, 0.009434f, 0.009346f, 0.009259f, 0.009174f,
    0.009091f, 0.009009f, 0.008929f, 0.008850f, 0.008772f, 0.008696f, 0.008621f, 0.008547f, 0.008475f, 0.008403f,
    0.008333f, 0.008264f, 0.008197f, 0.008130f, 0.008065f, 0.008000f, 0.007937f, 0.007874f, 0.007813f, 0.007752f,
    0.007692f, 0.007634f, 0.007576f, 0.007519f, 0.007463f, 0.007407f, 0.007353f, 0.007299f, 0.007246f, 0.007194f,
    0.007143f, 0.007092f, 0.007042f, 0.006993f, 0.006944f, 0.006897f, 0.006849f, 0.006803f, 0.006757f, 0.006711f,
    0.006667f, 0.006623f, 0.006579f, 0.006536f, 0.006494f, 0.006452f, 0.006410f, 0.006369f, 0.006329f, 0.006289f,
    0.006250f, 0.006211f, 0.006173f, 0.006135f, 0.006098f, 0.006061f, 0.006024f, 0.005988f, 0.005952f, 0.005917f,
    0.005882f, 0.005848f, 0.005814f, 0.005780f, 0.005747f, 0.005714f, 0.005682f, 0.005650f, 0.005618f, 0.005587f,
    0.005556f, 0.005525f, 0.005495f, 0.005464f, 0.005435f, 0.005405f, 0.005376f, 0.005348f, 0.005319f, 0.005291f,
    0.005263f, 0.005236f, 0.005208f, 0.005181f, 0.005155f, 0.005128f, 0.005102f, 0.005076f, 0.005051f, 0.005025f,
    0.005000f, 0.004975f, 0.004950f, 0.004926f, 0.004902f, 0.004878f, 0.004854f, 0.004831f, 0.004808f, 0.004785f,
    0.004762f, 0.004739f, 0.004717f, 0.004695f, 0.004673f, 0.004651f, 0.004630f, 0.004608f, 0.004587f, 0.004566f,
    0.004545f, 0.004525f, 0.004505f, 0.004484f, 0.004464f, 0.004444f, 0.004425f, 0.004405f, 0.004386f, 0.004367f,
    0.004348f, 0.004329f, 0.004310f, 0.004292f, 0.004274f, 0.004255f, 0.004237f, 0.004219f, 0.004202f, 0.004184f,
    0.004167f, 0.004149f, 0.004132f, 0.004115f, 0.004098f, 0.004082f, 0.004065f, 0.004049f, 0.004032f, 0.004016f,
    0.004000f, 0.003984f, 0.003968f, 0.003953f, 0.003937f, 0.003922f,
};

// ---------------------------------------------------------------------------
// Fills
// ---------------------------------------------------------------------------

// The image fills, also the shortcut path of the arithmetic entries.
template <class T>
IppStatus SetRegion(T value, T* pDst, int dstStep, IppiSize roi)
{
    // The checks run null pointer, then width or height below 1, then step below 1, in that order,
    // and nothing is written until all three pass.
    if (pDst == nullptr)
        return ippStsNullPtrErr;
    if (roi.width < 1 || roi.height < 1)
        return ippStsSizeErr;
    if (dstStep < 1)
        return ippStsStepErr;
    FillRows(value, pDst, dstStep, roi);
    return ippStsNoErr;
}

// ---------------------------------------------------------------------------
// Add, Sub, Mul and their constant forms
// ---------------------------------------------------------------------------

enum class Arith { Add, Sub, Mul };

template <class T>
constexpr bool kIs8u = std::is_same_v<T, Ipp8u>;

// Scale factors above this make every possible result round to 0.
template <class T, Arith op>
constexpr int kZeroAbove = kIs8u<T> ? (op == Arith::Add   ? 9
                                       : op == Arith::Sub ? 8
                                                          : 16)
                                    : (op == Arith::Mul ? 30 : 16);

// The in-place operand d is the left side, so Sub stores pSrcDst - pSrc. Both operands are widened
// to 64 bits, so the sum, difference and product are exact (a 16s product reaches at most 2^30)
// before ScaleRoundSaturate applies the file's rounding rule.
template <class T, Arith op>
T Apply(T d, T s, int scaleFactor)
{
    const std::int64_t a = d;
    const std::int64_t b = s;
    const std::int64_t r = op == Arith::Add ? a + b : op == Arith::Sub ? a - b : a * b;
    return static_cast<T>(
        ScaleRoundSaturate(r, scaleFactor, std::numeric_limits<T>::min(), std::numeric_limits<T>::max()));
}

// Only the pointers and the region size are checked here. The element loop runs with whatever
// steps arrive, while the all-zero shortcut goes through SetRegion and refuses steps below 1.
template <class T, Arith op>
IppStatus ArithRegion(const T* pSrc, int srcStep, T* pSrcDst, int srcDstStep, IppiSize roi, int scaleFactor)
{
    if (IppStatus s = CheckRegion(pSrc, pSrcDst, roi); s != ippStsNoErr)
        return s;
    // kZeroAbove worked for bytes: the largest sum, 510, is 510/512 (about 0.996) at scale 9 and
    // rounds to 1, but at scale 10 it is 0.498 and rounds to 0. For 16s products the largest, 2^30
    // from -32768 squared, is 0.5 at scale 31, a tie that rounds to even 0.
    if (scaleFactor > kZeroAbove<T, op>)
        return SetRegion<T>(0, pSrcDst, srcDstStep, roi);
    // Rows are addressed through RowAt, so any step, including zero or negative, picks each row by
    // its byte offset from pSrc and pSrcDst.
    for (int y = 0; y < roi.height; ++y) {
        const T* s = RowAt(pSrc, srcStep, y);
        T* d = RowAt(pSrcDst, srcDstStep, y);
        for (int x = 0; x < roi.width; ++x)
            d[x] = Apply<T, op>(d[x], s[x], scaleFactor);
    }
    return ippStsNoErr;
}

// The outcomes ConstantShortcut can choose: run the element loop, leave the data as it is, or fill
// with 0 or the type maximum without reading the elements.
enum class Shortcut { None, Unchanged, FillZero, FillMax };

template <class T, Arith op>
Shortcut ConstantShortcut(T value, int scaleFactor)
{
    // This is tested first because a zero product is 0 at every scale, negative ones included, so
    // no element needs reading.
    if (op == Arith::Mul && value == 0)
        return Shortcut::FillZero;
    if (scaleFactor > kZeroAbove<T, op>)
        return Shortcut::FillZero;
    // Adding or subtracting 0 and multiplying by 1 are no-ops only at scale 0. At any other scale
    // each element is still rescaled: adding 0 to 5 at scale 1 gives 2.5, stored as 2.
    if (scaleFactor == 0 && value == (op == Arith::Mul ? 1 : 0))
        return Shortcut::Unchanged;
    // Every nonzero byte sum saturates from here on.
    if (kIs8u<T> && op == Arith::Add && value != 0 && scaleFactor <= -8)
        return Shortcut::FillMax;
    // At scale -7 a byte sum of 1 gives 128 and has to be computed. At -8 it would be 256, which
    // is why the FillMax case starts there.
    return Shortcut::None;
}

// A vector is taken as a region of one row; only the image entries fill
// through the region fill (and so check their step there).
template <class T, Arith op, bool kImage>
IppStatus ArithConstant(T value, T* pSrcDst, int srcDstStep, IppiSize roi, int scaleFactor)
{
    // The checks are null pointer, then size. The step is checked only when a shortcut fills
    // through SetRegion in the image form.
    if (pSrcDst == nullptr)
        return ippStsNullPtrErr;
    if (roi.width < 1 || roi.height < 1)
        return ippStsSizeErr;
    // The vector form passes step 0, which SetRegion would refuse as a step error, so its fills go
    // straight to FillRows.
    auto fill = [&](T v) -> IppStatus {
        if constexpr (kImage) {
            return SetRegion<T>(v, pSrcDst, srcDstStep, roi);
        } else {
            FillRows(v, pSrcDst, srcDstStep, roi);
            return ippStsNoErr;
        }
    };
    // Unchanged returns before any element is read or written.
    switch (ConstantShortcut<T, op>(value, scaleFactor)) {
        case Shortcut::Unchanged: return ippStsNoErr;
        case Shortcut::FillZero: return fill(0);
        case Shortcut::FillMax: return fill(std::numeric_limits<T>::max());
        case Shortcut::None: break;
    }
    // With step 0 and height 1, the vector form visits only its one row at pSrcDst.
    for (int y = 0; y < roi.height; ++y) {
        T* d = RowAt(pSrcDst, srcDstStep, y);
        for (int x = 0; x < roi.width; ++x)
            d[x] = Apply<T, op>(d[x], value, scaleFactor);
    }
    return ippStsNoErr;
}

template <class T, Arith op>
IppStatus VectorConstant(T value, T* pSrcDst, int len, int scaleFactor)
{
    // len becomes the width of a one-row region, so len below 1 gives the size error and a null
    // vector gives the null-pointer error from ArithConstant.
    return ArithConstant<T, op, false>(value, pSrcDst, 0, {len, 1}, scaleFactor);
}

template <class T, Arith op>
IppStatus ImageConstant(T value, T* pSrcDst, int srcDstStep, IppiSize roi, int scaleFactor)
{
    return ArithConstant<T, op, true>(value, pSrcDst, srcDstStep, roi, scaleFactor);
}

// ---------------------------------------------------------------------------
// Divides
// ---------------------------------------------------------------------------

// Element-wise divide of one row: dividend x 2^-f / divisor in extended
// precision, rounded and saturated. A zero divisor stores the limit of the
// dividend's sign (0 for 0) and makes the row return the warning 6.
template <class T>
IppStatus DivRowSfs(const T* divisors, const T* dividends, T* dst, int len, int scaleFactor)
{
    // 2^-scaleFactor is formed once per row in extended precision, so each quotient is one
    // multiply and one divide. At scale 0, dividend 5 over divisor 2 is 2.5 and rounds to even 2,
    // while 7 over 2 is 3.5 and rounds to 4.
    const long double scale = Pow2(-static_cast<std::int64_t>(scaleFactor));
    IppStatus status = ippStsNoErr;
    for (int i = 0; i < len; ++i) {
        const T n = dividends[i];
        const T m = divisors[i];
        // For bytes only two cases occur: a nonzero dividend gives 255 and 0 gives 0. For 16s, a
        // negative dividend also gives -32768.
        if (m == 0) {
            dst[i] = n > 0 ? std::numeric_limits<T>::max() : n < 0 ? std::numeric_limits<T>::min() : 0;
            // The warning does not stop the row. Every later element is still divided, and the
            // status stays set for the rest of the row.
            status = ippStsDivByZero;
        } else {
            // A zero dividend is 0 at any scale, also where 2^-f is infinite.
            dst[i] = n == 0 ? 0 : RoundHalfEvenSaturate<T>(n * scale / m);
        }
    }
    return status;
}
// These named instances let the region and vector divides take the row routine as a function
// pointer.
constexpr auto DivRow8uSfs = DivRowSfs<Ipp8u>;
constexpr auto DivRow16sSfs = DivRowSfs<Ipp16s>;

// Factor of the divide by a constant, formed once per call: the 16-bit
// divide divides 2^-f by the value, the 8-bit one multiplies it by the
// stored reciprocal (exact in extended precision for these magnitudes).
long double DivCFactor(Ipp16s value, int scaleFactor) { return Pow2(-static_cast<std::int64_t>(scaleFactor)) / value; }
// The byte factor multiplies 2^-f by the table entry for value, not by an exact 1/value. For value
// 2 at scale 1 the factor is 0.25, so dividend 10 gives 2.5, which rounds to even 2.
long double DivCFactor(Ipp8u value, int scaleFactor)
{
    return Pow2(-static_cast<std::int64_t>(scaleFactor)) * DivCReciprocals8u[value];
}

// The vectors are checked first, then a zero value is refused before anything is written. Unlike
// in DivRowSfs, a zero divisor here is an error, not a warning.
template <class T>
IppStatus DivCRowSfs(const T* src, T value, T* dst, int len, int scaleFactor)
{
    if (IppStatus s = CheckVectors(len, src, dst); s != ippStsNoErr)
        return s;
    if (value == 0)
        return ippStsDivByZeroErr;
    // One factor serves all elements, so src[i] * k is the only arithmetic done per element.
    const long double k = DivCFactor(value, scaleFactor);
    for (int i = 0; i < len; ++i)
        dst[i] = src[i] == 0 ? 0 : RoundHalfEvenSaturate<T>(src[i] * k);
    return ippStsNoErr;
}
constexpr auto DivCRow8uSfs = DivCRowSfs<Ipp8u>;
constexpr auto DivCRow16sSfs = DivCRowSfs<Ipp16s>;

// Unlike ArithRegion, this requires both steps to be at least 1. The divisors come from pSrc and
// the dividends from pSrcDst, so each element becomes pSrcDst / pSrc in place.
template <class T>
IppStatus DivRegion(const T* pSrc, int srcStep, T* pSrcDst, int srcDstStep, IppiSize roi, int scaleFactor,
                    IppStatus (*divRow)(const T*, const T*, T*, int, int))
{
    if (IppStatus s = CheckRegion(pSrc, pSrcDst, roi); s != ippStsNoErr)
        return s;
    if (srcStep < 1 || srcDstStep < 1)
        return ippStsStepErr;
    IppStatus status = ippStsNoErr;
    for (int y = 0; y < roi.height; ++y) {
        T* d = RowAt(pSrcDst, srcDstStep, y);
        const IppStatus rowStatus = divRow(RowAt(pSrc, srcStep, y), d, d, roi.width, scaleFactor);
        // This keeps the first status other than ippStsNoErr, so a zero divisor in any row is
        // reported while the remaining rows are still divided.
        if (status == ippStsNoErr)
            status = rowStatus;
    }
    return status;
}

// Null pointer, size, step and then a zero value are all checked before the first row is touched.
template <class T>
IppStatus DivCRegion(T value, T* pSrcDst, int srcDstStep, IppiSize roi, int scaleFactor,
                     IppStatus (*divCRow)(const T*, T, T*, int, int))
{
    if (pSrcDst == nullptr)
        return ippStsNullPtrErr;
    if (roi.width < 1 || roi.height < 1)
        return ippStsSizeErr;
    if (srcDstStep < 1)
        return ippStsStepErr;
    if (value == 0)
        return ippStsDivByZeroErr;
    for (int y = 0; y < roi.height; ++y) {
        T* d = RowAt(pSrcDst, srcDstStep, y);
        // The row routine's status is not read: its zero-value check cannot fire, because a value
        // of 0 was refused above.
        divCRow(d, value, d, roi.width, scaleFactor);
    }
    return ippStsNoErr;
}

// The vector divides check the operand before the value (in DivCRow).
template <class T>
IppStatus DivCVector(T value, T* pSrcDst, int len, int scaleFactor, IppStatus (*divCRow)(const T*, T, T*, int, int))
{
    // This check runs before DivCRowSfs, which repeats it and only then refuses a zero value, so a
    // bad vector is reported ahead of a zero val.
    if (IppStatus s = CheckVectors(len, pSrcDst); s != ippStsNoErr)
        return s;
    return divCRow(pSrcDst, value, pSrcDst, len, scaleFactor);
}

// ---------------------------------------------------------------------------
// Conversions and range mappings
// ---------------------------------------------------------------------------

// Maps every element of a region through fn. Rows that lie back to back in
// both images are taken as one run of width x height elements.
template <class S, class D, class Fn>
IppStatus MapRegion(const S* pSrc, int srcStep, D* pDst, int dstStep, IppiSize roi, Fn fn)
{
    // The pointers and size are checked first, then both steps must be at least 1.
    if (IppStatus s = CheckRegion(pSrc, pDst, roi); s != ippStsNoErr)
        return s;
    if (srcStep < 1 || dstStep < 1)
        return ippStsStepErr;
    const std::int64_t width = roi.width;
    // This is the contiguous case. For example, 8u into 16u with width 100 needs srcStep 100 and
    // dstStep 200. The elements are then mapped in one run, with the count formed in size_t so
    // that width x height may pass the int range.
    if (srcStep == width * static_cast<std::int64_t>(sizeof(S)) &&
        dstStep == width * static_cast<std::int64_t>(sizeof(D))) {
        const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(roi.height);
        for (std::size_t i = 0; i < count; ++i)
            pDst[i] = fn(pSrc[i]);
        return ippStsNoErr;
    }
    // Otherwise the map runs row by row, each row found by its byte offset.
    for (int y = 0; y < roi.height; ++y) {
        const S* s = RowAt(pSrc, srcStep, y);
        D* d = RowAt(pDst, dstStep, y);
        for (int x = 0; x < roi.width; ++x)
            d[x] = fn(s[x]);
    }
    return ippStsNoErr;
}

// Accurate mappings to bytes: v * slope + offset (the offset holds the +0.5
// of rounding) in extended precision, truncated with ties to even. The
// constants are 255 / (2^16 - 1) and 2^15 x 255 / (2^16 - 1) + 0.5 held in
// single precision, and 255 / (2^32 - 1) and 2^31 x 255 / (2^32 - 1) + 0.5
// held in double precision.
constexpr float kSlope16s = static_cast<float>(255.0L / 65535.0L);
// For input 0 only the offset counts: 128.0019... truncates to 128, and the 32s form's
// 128.00000003 also gives 128.
constexpr float kOffset16s = static_cast<float>(32768.0L * 255.0L / 65535.0L + 0.5L);
constexpr double kSlope32s = static_cast<double>(255.0L / 4294967295.0L);
constexpr double kOffset32s = static_cast<double>(2147483648.0L * 255.0L / 4294967295.0L + 0.5L);
// These assertions hold the constants to their exact rounded values, so any change of type or
// expression that alters a last bit fails to compile.
static_assert(kSlope16s == 0.0038910505827516317f && kOffset16s == 128.001953125f);
static_assert(kSlope32s == 5.937181414556033e-08 && kOffset32s == 128.0000000296859);

// v is widened to 64 bits and the product is formed in extended precision before Saturate<Ipp8u>
// stores the truncated value as a byte.
Ipp8u AccurateToByte(std::int64_t v, long double slope, long double offset)
{
    return Saturate<Ipp8u>(TruncateTieToEven(v * slope + offset));
}

}  // namespace

// ---------------------------------------------------------------------------
// Entries, in table order
// ---------------------------------------------------------------------------

IppStatus kv::builtin::ippiAdd_8u_C1IRSfs(const Ipp8u* pSrc, int srcStep, Ipp8u* pSrcDst, int srcDstStep,
                                          IppiSize roiSize, int scaleFactor)
{
    // Stores pSrcDst + pSrc, scaled and rounded, into pSrcDst. Byte sums at scales above 9 are all
    // 0 and take the fill.
    return ArithRegion<Ipp8u, Arith::Add>(pSrc, srcStep, pSrcDst, srcDstStep, roiSize, scaleFactor);
}
IppStatus kv::builtin::ippiAdd_16s_C1IRSfs(const Ipp16s* pSrc, int srcStep, Ipp16s* pSrcDst, int srcDstStep,
                                           IppiSize roiSize, int scaleFactor)
{
    return ArithRegion<Ipp16s, Arith::Add>(pSrc, srcStep, pSrcDst, srcDstStep, roiSize, scaleFactor);
}
IppStatus kv::builtin::ippiSub_8u_C1IRSfs(const Ipp8u* pSrc, int srcStep, Ipp8u* pSrcDst, int srcDstStep,
                                          IppiSize roiSize, int scaleFactor)
{
    // Stores pSrcDst - pSrc. For bytes, a negative difference saturates to 0, and above scale 8
    // every result is 0, since the largest difference, 255, is 0.498 at scale 9.
    return ArithRegion<Ipp8u, Arith::Sub>(pSrc, srcStep, pSrcDst, srcDstStep, roiSize, scaleFactor);
}
IppStatus kv::builtin::ippiSub_16s_C1IRSfs(const Ipp16s* pSrc, int srcStep, Ipp16s* pSrcDst, int srcDstStep,
                                           IppiSize roiSize, int scaleFactor)
{
    return ArithRegion<Ipp16s, Arith::Sub>(pSrc, srcStep, pSrcDst, srcDstStep, roiSize, scaleFactor);
}
IppStatus kv::builtin::ippiMul_8u_C1IRSfs(const Ipp8u* pSrc, int srcStep, Ipp8u* pSrcDst, int srcDstStep,
                                          IppiSize roiSize, int scaleFactor)
{
    // Byte products reach 65025, so scales above 16 take the zero fill.
    return ArithRegion<Ipp8u, Arith::Mul>(pSrc, srcStep, pSrcDst, srcDstStep, roiSize, scaleFactor);
}
IppStatus kv::builtin::ippiMul_16s_C1IRSfs(const Ipp16s* pSrc, int srcStep, Ipp16s* pSrcDst, int srcDstStep,
                                           IppiSize roiSize, int scaleFactor)
{
    // 16s products reach 2^30 (from -32768 x -32768), so scales above 30 fill with 0.
    return ArithRegion<Ipp16s, Arith::Mul>(pSrc, srcStep, pSrcDst, srcDstStep, roiSize, scaleFactor);
}
IppStatus kv::builtin::ippiDiv_8u_C1IRSfs(const Ipp8u* pSrc, int srcStep, Ipp8u* pSrcDst, int srcDstStep,
                                          IppiSize roiSize, int scaleFactor)
{
    // Divides pSrcDst by pSrc element by element. A zero divisor gives the warning status, not an
    // error.
    return DivRegion<Ipp8u>(pSrc, srcStep, pSrcDst, srcDstStep, roiSize, scaleFactor, DivRow8uSfs);
}
IppStatus kv::builtin::ippiDiv_16s_C1IRSfs(const Ipp16s* pSrc, int srcStep, Ipp16s* pSrcDst, int srcDstStep,
                                           IppiSize roiSize, int scaleFactor)
{
    return DivRegion<Ipp16s>(pSrc, srcStep, pSrcDst, srcDstStep, roiSize, scaleFactor, DivRow16sSfs);
}
// Length and pointer are checked first, then a zero val returns the error with the vector
// unchanged.
IppStatus kv::builtin::ippsDivC_16s_ISfs(Ipp16s val, Ipp16s* pSrcDst, int len, int scaleFactor)
{
    return DivCVector<Ipp16s>(val, pSrcDst, len, scaleFactor, DivCRow16sSfs);
}

IppStatus kv::builtin::ippsSet_16s(Ipp16s val, Ipp16s* pDst, int len)
{
    if (IppStatus s = CheckVectors(len, pDst); s != ippStsNoErr)
        return s;
    // There is no scale or saturation: val is stored as given in each of the len elements.
    std::fill_n(pDst, len, val);
    return ippStsNoErr;
}

IppStatus kv::builtin::ippsConvert_8s16s(const Ipp8s* pSrc, Ipp16s* pDst, int len)
{
    // Each signed byte is widened with its sign, so -128 stays -128.
    return kv::primitives::Map(pSrc, pDst, len, [](Ipp8s v) { return Ipp16s{v}; });
}

IppStatus kv::builtin::ippiSet_8u_C1R(Ipp8u value, Ipp8u* pDst, int dstStep, IppiSize roiSize)
{
    // Fills a byte region after SetRegion's null, size and step checks.
    return SetRegion(value, pDst, dstStep, roiSize);
}
IppStatus kv::builtin::ippiSet_16s_C1R(Ipp16s value, Ipp16s* pDst, int dstStep, IppiSize roiSize)
{
    return SetRegion(value, pDst, dstStep, roiSize);
}
IppStatus kv::builtin::ippiSet_32s_C1R(Ipp32s value, Ipp32s* pDst, int dstStep, IppiSize roiSize)
{
    return SetRegion(value, pDst, dstStep, roiSize);
}

IppStatus kv::builtin::ippsAddC_8u_ISfs(Ipp8u val, Ipp8u* pSrcDst, int len, int scaleFactor)
{
    // Vector adds take no step, so even their zero and saturation fills cannot return a step
    // error.
    return VectorConstant<Ipp8u, Arith::Add>(val, pSrcDst, len, scaleFactor);
}
IppStatus kv::builtin::ippsAddC_16s_ISfs(Ipp16s val, Ipp16s* pSrcDst, int len, int scaleFactor)
{
    return VectorConstant<Ipp16s, Arith::Add>(val, pSrcDst, len, scaleFactor);
}
IppStatus kv::builtin::ippiAddC_8u_C1IRSfs(Ipp8u value, Ipp8u* pSrcDst, int srcDstStep, IppiSize roiSize,
                                           int scaleFactor)
{
    // In the image form, a shortcut fill returns ippStsStepErr for a step below 1, while the
    // element loop does not check the step.
    return ImageConstant<Ipp8u, Arith::Add>(value, pSrcDst, srcDstStep, roiSize, scaleFactor);
}
IppStatus kv::builtin::ippiAddC_16s_C1IRSfs(Ipp16s value, Ipp16s* pSrcDst, int srcDstStep, IppiSize roiSize,
                                            int scaleFactor)
{
    return ImageConstant<Ipp16s, Arith::Add>(value, pSrcDst, srcDstStep, roiSize, scaleFactor);
}
IppStatus kv::builtin::ippsSubC_8u_ISfs(Ipp8u val, Ipp8u* pSrcDst, int len, int scaleFactor)
{
    return VectorConstant<Ipp8u, Arith::Sub>(val, pSrcDst, len, scaleFactor);
}
IppStatus kv::builtin::ippsSubC_16s_ISfs(Ipp16s val, Ipp16s* pSrcDst, int len, int scaleFactor)
{
    return VectorConstant<Ipp16s, Arith::Sub>(val, pSrcDst, len, scaleFactor);
}
IppStatus kv::builtin::ippiSubC_8u_C1IRSfs(Ipp8u value, Ipp8u* pSrcDst, int srcDstStep, IppiSize roiSize,
                                           int scaleFactor)
{
    return ImageConstant<Ipp8u, Arith::Sub>(value, pSrcDst, srcDstStep, roiSize, scaleFactor);
}
IppStatus kv::builtin::ippiSubC_16s_C1IRSfs(Ipp16s value, Ipp16s* pSrcDst, int srcDstStep, IppiSize roiSize,
                                            int scaleFactor)
{
    return ImageConstant<Ipp16s, Arith::Sub>(value, pSrcDst, srcDstStep, roiSize, scaleFactor);
}
IppStatus kv::builtin::ippsMulC_8u_ISfs(Ipp8u val, Ipp8u* pSrcDst, int len, int scaleFactor)
{
    // Multiplying by 0 fills with 0 at every scale without reading the vector.
    return VectorConstant<Ipp8u, Arith::Mul>(val, pSrcDst, len, scaleFactor);
}
IppStatus kv::builtin::ippsMulC_16s_ISfs(Ipp16s val, Ipp16s* pSrcDst, int len, int scaleFactor)
{
    return VectorConstant<Ipp16s, Arith::Mul>(val, pSrcDst, len, scaleFactor);
}
IppStatus kv::builtin::ippiMulC_8u_C1IRSfs(Ipp8u value, Ipp8u* pSrcDst, int srcDstStep, IppiSize roiSize,
                                           int scaleFactor)
{
    return ImageConstant<Ipp8u, Arith::Mul>(value, pSrcDst, srcDstStep, roiSize, scaleFactor);
}
IppStatus kv::builtin::ippiMulC_16s_C1IRSfs(Ipp16s value, Ipp16s* pSrcDst, int srcDstStep, IppiSize roiSize,
                                            int scaleFactor)
{
    return ImageConstant<Ipp16s, Arith::Mul>(value, pSrcDst, srcDstStep, roiSize, scaleFactor);
}

// Bound without any library lookup: the audio buffers divide 8-bit samples
// through it, and rely on its reciprocal-table results.
IppStatus kv::builtin::HCBasicDivC8uEntry(Ipp8u val, Ipp8u* pSrcDst, int len, int scaleFactor)
{
    return DivCVector<Ipp8u>(val, pSrcDst, len, scaleFactor, DivCRow8uSfs);
}
IppStatus kv::builtin::ippiDivC_8u_C1IRSfs(Ipp8u value, Ipp8u* pSrcDst, int srcDstStep, IppiSize roiSize,
                                           int scaleFactor)
{
    // Region form of the byte divide by a constant, using the same table factor as the vector
    // form.
    return DivCRegion<Ipp8u>(value, pSrcDst, srcDstStep, roiSize, scaleFactor, DivCRow8uSfs);
}
IppStatus kv::builtin::ippiDivC_16s_C1IRSfs(Ipp16s value, Ipp16s* pSrcDst, int srcDstStep, IppiSize roiSize,
                                            int scaleFactor)
{
    return DivCRegion<Ipp16s>(value, pSrcDst, srcDstStep, roiSize, scaleFactor, DivCRow16sSfs);
}

IppStatus kv::builtin::ippiCopy_8u_C1R(const Ipp8u* pSrc, int srcStep, Ipp8u* pDst, int dstStep, IppiSize roiSize)
{
    // Each row of width bytes is moved with memmove, so a source and destination row that overlap
    // within the row still copy correctly.
    return CopyRegion(pSrc, srcStep, pDst, dstStep, roiSize, 1);
}
IppStatus kv::builtin::ippiCopy_16s_C1R(const Ipp16s* pSrc, int srcStep, Ipp16s* pDst, int dstStep, IppiSize roiSize)
{
    // Each row holds width x 2 bytes.
    return CopyRegion(pSrc, srcStep, pDst, dstStep, roiSize, sizeof(Ipp16s));
}

IppStatus kv::builtin::ippiConvert_8u16u_C1R(const Ipp8u* pSrc, int srcStep, Ipp16u* pDst, int dstStep,
                                             IppiSize roiSize)
{
    return MapRegion(pSrc, srcStep, pDst, dstStep, roiSize, [](Ipp8u v) { return Ipp16u{v}; });
}
IppStatus kv::builtin::ippiConvert_8u32f_C1R(const Ipp8u* pSrc, int srcStep, Ipp32f* pDst, int dstStep,
                                             IppiSize roiSize)
{
    // Each byte becomes the float of the same value, which is exact for 0..255.
    return MapRegion(pSrc, srcStep, pDst, dstStep, roiSize, [](Ipp8u v) { return static_cast<Ipp32f>(v); });
}

// 0..255 onto the whole 16-bit range: 0 gives -32768, 255 gives 32767.
IppStatus kv::builtin::ippiScale_8u16s_C1R(const Ipp8u* pSrc, int srcStep, Ipp16s* pDst, int dstStep, IppiSize roiSize)
{
    // 257 x 255 = 65535, so each step of 1 adds 257 and the midpoint 128 gives 257 x 128 - 32768 =
    // 128.
    return MapRegion(pSrc, srcStep, pDst, dstStep, roiSize,
                     [](Ipp8u v) { return static_cast<Ipp16s>(257 * v - 32768); });
}
// 0..255 onto the whole 32-bit range, modulo 2^32: 0 gives -2^31, 255 gives 2^31 - 1.
IppStatus kv::builtin::ippiScale_8u32s_C1R(const Ipp8u* pSrc, int srcStep, Ipp32s* pDst, int dstStep, IppiSize roiSize)
{
    // 16843009 x 255 = 2^32 - 1, so adding 2^31 and wrapping modulo 2^32 spreads the bytes evenly.
    // For example, 1 gives 16843009 + 2^31, which as an int32 is -2130640639.
    return MapRegion(pSrc, srcStep, pDst, dstStep, roiSize,
                     [](Ipp8u v) { return static_cast<Ipp32s>(16843009u * v + 0x80000000u); });
}
// Hint 2 maps to the nearest byte; every other hint takes the shift form,
// which differs by 1 for 128 inputs (-32640 gives 1 instead of 0).
IppStatus kv::builtin::ippiScale_16s8u_C1R(const Ipp16s* pSrc, int srcStep, Ipp8u* pDst, int dstStep, IppiSize roiSize,
                                           IppHintAlgorithm hint)
{
    // The accurate form passes kSlope16s and kOffset16s as single-precision values widened to long
    // double.
    if (hint == ippAlgHintAccurate)
        return MapRegion(pSrc, srcStep, pDst, dstStep, roiSize,
                         [](Ipp16s v) { return AccurateToByte(v, kSlope16s, kOffset16s); });
    // The shift form uses flooring arithmetic shifts. -32768 gives ((-32768 + 128) >> 8) + 128 =
    // -128 + 128 = 0, and 32767 gives ((32767 - 127) >> 8) + 128 = 127 + 128 = 255.
    return MapRegion(pSrc, srcStep, pDst, dstStep, roiSize, [](Ipp16s v) {
        const int x = v;
        return static_cast<Ipp8u>(((x - (x >> 8)) >> 8) + 128);
    });
}
IppStatus kv::builtin::ippiScale_32s8u_C1R(const Ipp32s* pSrc, int srcStep, Ipp8u* pDst, int dstStep, IppiSize roiSize,
                                           IppHintAlgorithm hint)
{
    // Makes the same choice as the 16-bit form, using the double-precision constants.
    if (hint == ippAlgHintAccurate)
        return MapRegion(pSrc, srcStep, pDst, dstStep, roiSize,
                         [](Ipp32s v) { return AccurateToByte(v, kSlope32s, kOffset32s); });
    return MapRegion(pSrc, srcStep, pDst, dstStep, roiSize, [](Ipp32s v) {
        // x is widened to 64 bits before the shifts. -2^31 gives (-2^31 + 2^23) >> 24 = -128,
        // stored as 0, and 2^31 - 1 gives 2139095040 >> 24 = 127, stored as 255.
        const std::int64_t x = v;
        return static_cast<Ipp8u>(((x - (x >> 8)) >> 24) + 128);
    });
}
