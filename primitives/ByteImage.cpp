// Built-in byte image primitives, mostly for four channels per pixel: alpha
// compositing, copy and fill, a per-channel piecewise-linear lookup, an
// in-place mirror of three-channel regions, and a copy of 32-bit regions.
// Rows are processed first to last, each from its first element.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <utility>

#include "primitives/Builtins.h"
#include "primitives/ImageRegion.h"

using kv::primitives::CheckRegion;
using kv::primitives::CopyRegion;
using kv::primitives::RowAt;

namespace {

// ---------------------------------------------------------------------------
// Alpha compositing
// ---------------------------------------------------------------------------

// floor(x * y / 255) for bytes, without a division: exact for x * y <= 65534.
constexpr int MulDiv255(int x, int y)
{
    const int p = x * y;
    return (p + (p >> 8) + 1) >> 8;
}
constexpr int Sat255(int v) { return v > 255 ? 255 : v; }

// x and y are the colours of A and B, already weighted by their own alpha
// in the forms that are not premultiplied. Those forms can never pass 255,
// so the clamp only acts on premultiplied inputs whose colour exceeds alpha.
struct OverOp {
    static int Colour(int x, int y, int aA, int) { return Sat255(x + MulDiv255(y, 255 - aA)); }
    static int Alpha(int aA, int aB) { return aA + MulDiv255(aB, 255 - aA); }
};
struct InOp {
    static int Colour(int x, int, int, int aB) { return MulDiv255(x, aB); }
    static int Alpha(int aA, int aB) { return MulDiv255(aA, aB); }
};
struct OutOp {
    static int Colour(int x, int, int, int aB) { return MulDiv255(x, 255 - aB); }
    static int Alpha(int aA, int aB) { return MulDiv255(aA, 255 - aB); }
};
struct ATopOp {
    static int Colour(int x, int y, int aA, int aB) { return Sat255(MulDiv255(x, aB) + MulDiv255(y, 255 - aA)); }
    static int Alpha(int, int aB) { return aB; }
};
struct XorOp {
    static int Colour(int x, int y, int aA, int aB) { return Sat255(MulDiv255(x, 255 - aB) + MulDiv255(y, 255 - aA)); }
    static int Alpha(int aA, int aB) { return MulDiv255(aA, 255 - aB) + MulDiv255(aB, 255 - aA); }
};
struct PlusOp {
    static int Colour(int x, int y, int, int) { return Sat255(x + y); }
    static int Alpha(int aA, int aB) { return Sat255(aA + aB); }
};

// Composites width pixels. Every input byte of a pixel is read before any
// output byte is stored, so dst may be the same row as a or b.
template <class Op>
void CompositeRow(const Ipp8u* a, const Ipp8u* b, Ipp8u* dst, int width, bool premultiplied)
{
    for (int x = 0; x < width; ++x, a += 4, b += 4, dst += 4) {
        const int aA = a[3];
        const int aB = b[3];
        Ipp8u out[4];
        for (int c = 0; c < 3; ++c) {
            const int ca = premultiplied ? a[c] : MulDiv255(a[c], aA);
            const int cb = premultiplied ? b[c] : MulDiv255(b[c], aB);
            out[c] = static_cast<Ipp8u>(Op::Colour(ca, cb, aA, aB));
        }
        out[3] = static_cast<Ipp8u>(Op::Alpha(aA, aB));
        std::memcpy(dst, out, 4);
    }
}

using AlphaRow = void (*)(const Ipp8u*, const Ipp8u*, Ipp8u*, int, bool);
constexpr AlphaRow AlphaOverRow = CompositeRow<OverOp>;
constexpr AlphaRow AlphaInRow = CompositeRow<InOp>;
constexpr AlphaRow AlphaOutRow = CompositeRow<OutOp>;
constexpr AlphaRow AlphaATopRow = CompositeRow<ATopOp>;
constexpr AlphaRow AlphaXorRow = CompositeRow<XorOp>;
constexpr AlphaRow AlphaPlusRow = CompositeRow<PlusOp>;

struct AlphaCompMode {
    AlphaRow row;
    bool premultiplied;
};

// Indexed by the operation number: 0..5 take plain colours, 6..11 the same
// operations on premultiplied colours.
constexpr AlphaCompMode AlphaCompRowTable[12] = {
    {AlphaOverRow, false}, {AlphaInRow, false},   {AlphaOutRow, false}, {AlphaATopRow, false},
    {AlphaXorRow, false},  {AlphaPlusRow, false}, {AlphaOverRow, true}, {AlphaInRow, true},
    {AlphaOutRow, true},   {AlphaATopRow, true},  {AlphaXorRow, true},  {AlphaPlusRow, true},
};

// ---------------------------------------------------------------------------
// Piecewise-linear lookup
// ---------------------------------------------------------------------------

using LinearTable = Ipp8u[256];

Ipp8u ClampByte(long double v)
{
    const long double t = std::trunc(v);
    return static_cast<Ipp8u>(t < 0 ? 0 : (t > 255 ? 255 : t));
}

// Entries below the first level and from the last level on map to
// themselves; between them, each rising pair of levels interpolates its
// values, later pairs overwriting earlier ones. Every index is clamped to
// the table, whatever the levels: levels outside 0..256 never write past
// its 256 entries, a pair wholly above the table writes nothing, and
// entries that no rule reaches keep their own value.
void BuildLinearLUT(const Ipp32s* values, const Ipp32s* levels, int count, LinearTable& table)
{
    for (int i = 0; i < 256; ++i)
        table[i] = static_cast<Ipp8u>(i);
    for (int k = 0; k + 1 < count; ++k) {
        const Ipp32s lo = levels[k];
        const Ipp32s hi = levels[k + 1];
        if (hi <= lo)
            continue;
        const int start = std::clamp(lo, 0, 256);
        const int end = std::clamp(hi, 0, 256);
        if (end - start == 1) {  // a single entry takes the pair's first value
            table[start] = static_cast<Ipp8u>(std::clamp(values[k], 0, 255));
            continue;
        }
        // Differences in extended precision: 32-bit levels and values may
        // span more than the 32-bit range.
        const long double slope =
            (static_cast<long double>(values[k + 1]) - values[k]) / (static_cast<long double>(hi) - lo);
        const long double offset = values[k] + 0.5L - lo * slope;
        for (int i = start; i < end; ++i)
            table[i] = ClampByte(i * slope + offset);
    }
    for (int i = std::clamp(levels[count - 1], 0, 256); i < 256; ++i)
        table[i] = static_cast<Ipp8u>(i);
}

void ApplyLUT_C4(const Ipp8u* pSrc, int srcStep, Ipp8u* pDst, int dstStep, int width, int height,
                 const LinearTable (&tables)[4])
{
    const std::size_t rowBytes = 4 * static_cast<std::size_t>(width);
    for (int y = 0; y < height; ++y) {
        const Ipp8u* src = RowAt(pSrc, srcStep, y);
        Ipp8u* dst = RowAt(pDst, dstStep, y);
        for (std::size_t i = 0; i < rowBytes; ++i)
            dst[i] = tables[i & 3][src[i]];
    }
}

// ---------------------------------------------------------------------------
// Mirror
// ---------------------------------------------------------------------------

void SwapPixels3(Ipp8u* p, Ipp8u* q) { std::swap_ranges(p, p + 3, q); }

void ReverseRow3(Ipp8u* row, int width)
{
    for (int x = 0; x < width / 2; ++x)
        SwapPixels3(row + 3 * static_cast<std::ptrdiff_t>(x), row + 3 * static_cast<std::ptrdiff_t>(width - 1 - x));
}

}  // namespace

IppStatus kv::builtin::ippiAlphaComp_8u_AC4R(const Ipp8u* pSrc1, int src1Step, const Ipp8u* pSrc2, int src2Step,
                                             Ipp8u* pDst, int dstStep, IppiSize roiSize, IppiAlphaType alphaType)
{
    if (pSrc1 == nullptr || pSrc2 == nullptr || pDst == nullptr)
        return ippStsNullPtrErr;
    if (roiSize.width < 1 || roiSize.height < 1)
        return ippStsSizeErr;
    const int type = alphaType;
    if (type < 0 || type > 11)
        return ippStsAlphaTypeErr;
    const AlphaCompMode mode = AlphaCompRowTable[type];
    for (int y = 0; y < roiSize.height; ++y)
        mode.row(RowAt(pSrc1, src1Step, y), RowAt(pSrc2, src2Step, y), RowAt(pDst, dstStep, y), roiSize.width,
                 mode.premultiplied);
    return ippStsNoErr;
}

IppStatus kv::builtin::ippiCopy_8u_C4R(const Ipp8u* pSrc, int srcStep, Ipp8u* pDst, int dstStep, IppiSize roiSize)
{
    return CopyRegion(pSrc, srcStep, pDst, dstStep, roiSize, 4);
}

IppStatus kv::builtin::ippiCopy_32s_C1R(const Ipp32s* pSrc, int srcStep, Ipp32s* pDst, int dstStep, IppiSize roiSize)
{
    return CopyRegion(pSrc, srcStep, pDst, dstStep, roiSize, sizeof(Ipp32s));
}

IppStatus kv::builtin::ippiSet_8u_C4R(const Ipp8u value[4], Ipp8u* pDst, int dstStep, IppiSize roiSize)
{
    if (IppStatus s = CheckRegion(pDst, value, roiSize); s != ippStsNoErr)
        return s;
    if (dstStep < 1)
        return ippStsStepErr;
    Ipp8u pixel[4];
    std::memcpy(pixel, value, 4);
    for (int y = 0; y < roiSize.height; ++y) {
        Ipp8u* row = RowAt(pDst, dstStep, y);
        for (int x = 0; x < roiSize.width; ++x)
            std::memcpy(row + 4 * static_cast<std::ptrdiff_t>(x), pixel, 4);
    }
    return ippStsNoErr;
}

IppStatus kv::builtin::ippiLUT_Linear_8u_C4R(const Ipp8u* pSrc, int srcStep, Ipp8u* pDst, int dstStep, IppiSize roiSize,
                                             const Ipp32s* pValues[4], const Ipp32s* pLevels[4], int nLevels[4])
{
    if (pSrc == nullptr || pDst == nullptr || pValues == nullptr || pLevels == nullptr || nLevels == nullptr)
        return ippStsNullPtrErr;
    for (int c = 0; c < 4; ++c) {
        if (pValues[c] == nullptr || pLevels[c] == nullptr)
            return ippStsNullPtrErr;
        if (nLevels[c] < 2)
            return ippStsLUTNofLevelsErr;
    }
    if (roiSize.width < 1 || roiSize.height < 1)
        return ippStsSizeErr;
    if (srcStep < 1 || dstStep < 1)
        return ippStsStepErr;
    LinearTable tables[4];
    for (int c = 0; c < 4; ++c)
        BuildLinearLUT(pValues[c], pLevels[c], nLevels[c], tables[c]);
    ApplyLUT_C4(pSrc, srcStep, pDst, dstStep, roiSize.width, roiSize.height, tables);
    return ippStsNoErr;
}

IppStatus kv::builtin::ippiMirror_8u_C3IR(Ipp8u* pSrcDst, int srcDstStep, IppiSize roiSize, IppiAxis flip)
{
    if (pSrcDst == nullptr)
        return ippStsNullPtrErr;
    if (roiSize.width < 1 || roiSize.height < 1)
        return ippStsSizeErr;
    const int axis = flip;
    if (axis < ippAxsHorizontal || axis > ippAxsBoth)
        return ippStsMirrorFlipErr;
    const int width = roiSize.width;
    const int height = roiSize.height;
    const std::ptrdiff_t rowBytes = 3 * static_cast<std::ptrdiff_t>(width);
    if (axis == ippAxsVertical) {
        for (int y = 0; y < height; ++y)
            ReverseRow3(RowAt(pSrcDst, srcDstStep, y), width);
        return ippStsNoErr;
    }
    for (int y = 0; y < height / 2; ++y) {
        Ipp8u* top = RowAt(pSrcDst, srcDstStep, y);
        Ipp8u* bottom = RowAt(pSrcDst, srcDstStep, height - 1 - y);
        if (axis == ippAxsHorizontal) {
            std::swap_ranges(top, top + rowBytes, bottom);
        } else {
            for (int x = 0; x < width; ++x)
                SwapPixels3(top + 3 * static_cast<std::ptrdiff_t>(x),
                            bottom + 3 * static_cast<std::ptrdiff_t>(width - 1 - x));
        }
    }
    if (axis == ippAxsBoth && height % 2 == 1)
        ReverseRow3(RowAt(pSrcDst, srcDstStep, height / 2), width);
    return ippStsNoErr;
}
