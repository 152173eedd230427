/*
 * Builds, resizes and copies the in-memory picture, and measures distances between integer points.
 * The factories start from an empty picture, set its format before its size, then fill or copy its
 * rows. Resize and SetPixelFormat both run through Recreate, which turns an allocation failure or
 * a canvas that cannot bind into this picture's error texts. Buffer copies move RowBytes per row
 * and skip row padding. PointSegmentDistance projects P onto AB with exact 64-bit differences and
 * long double dot products.
 */
#include "display/common/BJBasicBitmap.h"

#include <algorithm>
#include <cmath>
#include <cstring>

using kv::platform::Exception;
using kv::platform::pf24bit;
using kv::platform::pf32bit;
using kv::platform::TColor;
using kv::platform::TPixelFormat;
using kv::platform::TPoint;

TBJBasicBitmap::TBJBasicBitmap(int AWidth, int AHeight) { Resize(AWidth, AHeight); }

std::unique_ptr<TBJBasicBitmap> TBJBasicBitmap::CreateSizeColorAlpha(int AWidth, int AHeight, TColor AColor,
                                                                     std::uint8_t AAlpha)
{
    auto b = std::make_unique<TBJBasicBitmap>();
    // The fill below writes 4 bytes per pixel, so the format must be pf32bit before any row is
    // filled.
    b->SetPixelFormat(pf32bit);
    b->Resize(AWidth, AHeight);
    // AAlpha × 2^24 + AColor: the colour's red byte lands in the first (blue) byte.
    const std::uint32_t value = (std::uint32_t{AAlpha} << 24) + static_cast<std::uint32_t>(AColor);
    for (int y = 0; y < b->Height(); ++y) {
        // Each row is filled as Width() 32-bit words, so no padding is touched.
        auto* row = reinterpret_cast<std::uint32_t*>(b->FBitmap.ScanLine(y));
        std::fill(row, row + b->Width(), value);
    }
    return b;
}

std::unique_ptr<TBJBasicBitmap> TBJBasicBitmap::CreateCopy(const TBJBasicBitmap& ABitmap)
{
    auto b = std::make_unique<TBJBasicBitmap>();
    b->SetPixelFormat(ABitmap.PixelFormat());
    b->Resize(ABitmap.Width(), ABitmap.Height());
    // An empty copy has no top row, so DataPtr() is null and nothing is copied; otherwise rows
    // land RowStride() bytes apart in the new picture's own storage.
    if (std::uint8_t* data = b->DataPtr())
        ABitmap.ToBuffer(data, b->RowStride());
    return b;
}

std::unique_ptr<TBJBasicBitmap> TBJBasicBitmap::CreateFromBitmap(const kv::platform::TBitmap& ABitmap)
{
    auto b = std::make_unique<TBJBasicBitmap>();
    b->SetPixelFormat(ABitmap.PixelFormat());
    b->Resize(ABitmap.Width(), ABitmap.Height());
    // A null source image leaves the new picture at the right size and format but unfilled.
    if (!ABitmap.Image().isNull())
        b->FromBuffer(ABitmap.Image().constBits(), ABitmap.Image().bytesPerLine());
    return b;
}

// Width 10 at 24 bits gives 30 bytes, while the stored row is padded to 32.
std::int64_t TBJBasicBitmap::RowBytes() const { return std::int64_t{Width()} * (PixelFormat() == pf32bit ? 4 : 3); }

template <class F>
void TBJBasicBitmap::Recreate(F AChange)
{
    try {
        AChange();
    } catch (const kv::platform::EOutOfMemory&) {
        throw Exception(SBJCannotCreateDIB);
    }
    // A non-empty picture whose canvas has no handle raises the device-context error.
    if (!Image().isNull() && !FBitmap.Canvas().HandleAllocated())
        throw Exception(SBJCannotCreateDC);
}

void TBJBasicBitmap::Resize(int AWidth, int AHeight)
{
    if (AWidth < 0 || AHeight < 0)
        throw Exception(SBJCannotCreateDIB);
    // An unchanged size skips reallocation, so the pixels are kept.
    if (AWidth != Width() || AHeight != Height())
        Recreate([&] { FBitmap.SetSize(AWidth, AHeight); });
}

void TBJBasicBitmap::SetPixelFormat(TPixelFormat AFormat)
{
    Recreate([&] { FBitmap.SetPixelFormat(AFormat); });
}

void TBJBasicBitmap::FromBuffer(const std::uint8_t* APtr, std::int64_t AScanlineStep)
{
    if (Image().isNull() || APtr == nullptr)
        return;
    const auto bytes = static_cast<std::size_t>(RowBytes());
    for (int y = 0; y < Height(); ++y, APtr += AScanlineStep)
        std::memcpy(FBitmap.ScanLine(y), APtr, bytes);
}

void TBJBasicBitmap::ToBuffer(std::uint8_t* APtr, std::int64_t AScanlineStep) const
{
    if (Image().isNull() || APtr == nullptr)
        return;
    const auto bytes = static_cast<std::size_t>(RowBytes());
    for (int y = 0; y < Height(); ++y, APtr += AScanlineStep)
        std::memcpy(APtr, Image().constScanLine(y), bytes);
}

void TBJBasicBitmap::ToBitmap(kv::platform::TBitmap& ABitmap) const
{
    ABitmap.SetPixelFormat(PixelFormat());
    // An empty picture passes on only its size and format.
    if (Image().isNull())
        ABitmap.SetSize(Width(), Height());
    else
        ABitmap.AssignImage(Image());
}

// ---- Geometry ---------------------------------------------------------------------

long double Dot(TBJVector U, TBJVector V)
{
    // Each product of 33-bit differences fits the 64-bit significand exactly.
    return static_cast<long double>(U.X) * V.X + static_cast<long double>(U.Y) * V.Y;
}

double Length(TBJVector V) { return static_cast<double>(std::sqrt(Dot(V, V))); }

double Distance(TPoint P, TPoint Q) { return Length(BJSub(P, Q)); }

double PointSegmentDistance(TPoint P, TPoint A, TPoint B, TPoint& N, double& T)
{
    const TBJVector ab = BJSub(B, A);
    const TBJVector ap = BJSub(P, A);
    const long double c1 = Dot(ap, ab);
    // Here P projects before A, or AB has zero length (c1 is then 0), so A is nearest. For
    // A=(0,0), B=(10,0), P=(-3,4): c1 = -30, and the result is 5.
    if (c1 <= 0) {
        N = A;
        T = 0;
        return Distance(P, A);
    }
    const long double c2 = Dot(ab, ab);
    // Here P projects at or past B.
    if (c2 <= c1) {
        N = B;
        T = 1;
        return Distance(P, B);
    }
    // For P=(4,3) on A=(0,0), B=(10,0): c1=40, c2=100, T=0.4, N=(4,0), distance 3.
    T = static_cast<double>(c1 / c2);
    N.X = static_cast<std::int32_t>(static_cast<std::int64_t>(std::nearbyint(T * static_cast<double>(ab.X))) + A.X);
    N.Y = static_cast<std::int32_t>(static_cast<std::int64_t>(std::nearbyint(T * static_cast<double>(ab.Y))) + A.Y);
    return Distance(P, N);
}
