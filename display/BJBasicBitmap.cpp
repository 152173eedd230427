/*
 * Keeps a 24- or 32-bit QImage together with a canvas bound to it, plus integer point geometry
 * used by the display. Every change of width, height or format goes through Recreate. Recreate
 * builds the new image first, copies the overlapping top-left pixels, unbinds the canvas, swaps
 * the image in and binds the canvas again. The factories set the format before sizing, so the
 * image is created once in its final format. The buffer routines copy RowBytes per row at a stride
 * the caller gives.
 */
#include "display/BJBasicBitmap.h"

#include <algorithm>
#include <cmath>
#include <cstring>

using kv::platform::Exception;
using kv::platform::TColor;
using kv::platform::TPixelFormat;
using kv::platform::TPoint;
using kv::platform::pf24bit;
using kv::platform::pf32bit;

TBJBasicBitmap::TBJBasicBitmap(int AWidth, int AHeight) { Resize(AWidth, AHeight); }

// The format is set before Resize so the image is created straight in 32-bit. Example: alpha 0x80
// and colour 0x0000FF give 0x800000FF in every pixel.
TBJBasicBitmap TBJBasicBitmap::CreateSizeColorAlpha(int AWidth, int AHeight, TColor AColor, std::uint8_t AAlpha)
{
    TBJBasicBitmap b;
    b.FPixelFormat = pf32bit;
    b.Resize(AWidth, AHeight);
    // AAlpha × 2^24 + AColor: the colour's red byte lands in the first (blue) byte.
    const std::uint32_t value = (std::uint32_t{AAlpha} << 24) + static_cast<std::uint32_t>(AColor);
    for (int y = 0; y < b.FHeight; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(b.FImage.scanLine(y));
        std::fill(row, row + b.FWidth, value);
    }
    return b;
}

TBJBasicBitmap TBJBasicBitmap::CreateCopy(const TBJBasicBitmap& ABitmap)
{
    TBJBasicBitmap b;
    b.FPixelFormat = ABitmap.FPixelFormat;
    b.Resize(ABitmap.FWidth, ABitmap.FHeight);
    if (!b.FImage.isNull())
        ABitmap.ToBuffer(b.FImage.bits(), b.FImage.bytesPerLine());
    return b;
}

// The format is copied as given, without SetPixelFormat's reduction to 24 or 32 bits. Each row
// copies RowBytes, not the padded scanline.
TBJBasicBitmap TBJBasicBitmap::CreateFromBitmap(const kv::platform::TBitmap& ABitmap)
{
    TBJBasicBitmap b;
    b.FPixelFormat = ABitmap.PixelFormat();
    b.Resize(ABitmap.Width(), ABitmap.Height());
    if (!b.FImage.isNull()) {
        const QImage& src = ABitmap.Image();
        for (int y = 0; y < b.FHeight; ++y)
            std::memcpy(b.FImage.scanLine(y), src.constScanLine(y), static_cast<std::size_t>(b.RowBytes()));
    }
    return b;
}

// The source's canvas is ended before its image is taken, and the source is left as a 0×0 bitmap
// with a null image.
TBJBasicBitmap::TBJBasicBitmap(TBJBasicBitmap&& AOther) noexcept
    : FWidth(AOther.FWidth), FHeight(AOther.FHeight), FPixelFormat(AOther.FPixelFormat)
{
    AOther.FCanvas.EndDevice();
    FImage = std::move(AOther.FImage);
    AOther.FImage = QImage();
    AOther.FWidth = AOther.FHeight = 0;
    if (!FImage.isNull())
        FCanvas.BeginDevice(&FImage);
}

// Ends the canvas in the body, before the members, the image among them, are destroyed.
TBJBasicBitmap::~TBJBasicBitmap() { FCanvas.EndDevice(); }

// Unpadded pixel bytes per row. Width 10 gives 30 at 24-bit, while QImage pads each scanline to a
// multiple of 4 bytes (32).
std::int64_t TBJBasicBitmap::RowBytes() const
{
    return std::int64_t{FWidth} * (FPixelFormat == pf32bit ? 4 : 3);
}

void TBJBasicBitmap::SetWidth(int AWidth)
{
    if (AWidth != FWidth)
        Recreate(AWidth, FHeight, FPixelFormat);
}

void TBJBasicBitmap::SetHeight(int AHeight)
{
    if (AHeight != FHeight)
        Recreate(FWidth, AHeight, FPixelFormat);
}

void TBJBasicBitmap::Resize(int AWidth, int AHeight)
{
    if (AWidth != FWidth || AHeight != FHeight)
        Recreate(AWidth, AHeight, FPixelFormat);
}

void TBJBasicBitmap::SetPixelFormat(TPixelFormat AFormat)
{
    if (AFormat != pf24bit && AFormat != pf32bit)
        AFormat = pf24bit;
    if (AFormat != FPixelFormat)
        Recreate(FWidth, FHeight, AFormat);
}

// Negative sizes throw, and a zero side gives a null image with no canvas. A failed allocation
// throws before anything changes. Example: going from 100×50 to 60×80 copies 50 rows of 60 pixels,
// and the rest of the new image is left uninitialised.
void TBJBasicBitmap::Recreate(int AWidth, int AHeight, TPixelFormat AFormat)
{
    if (AWidth < 0 || AHeight < 0)
        throw Exception(SBJCannotCreateDIB);
    QImage next;
    if (AWidth > 0 && AHeight > 0) {
        next = QImage(AWidth, AHeight, kv::platform::ToQImageFormat(AFormat));
        if (next.isNull())
            throw Exception(SBJCannotCreateDIB);
        if (!FImage.isNull()) {
            // The overlapping top-left region, each side with its own row layout.
            const QImage old = FImage.format() == next.format() ? FImage : FImage.convertToFormat(next.format());
            const int rows = std::min(AHeight, FHeight);
            const std::int64_t bytes =
                std::int64_t{std::min(AWidth, FWidth)} * (AFormat == pf32bit ? 4 : 3);
            for (int y = 0; y < rows; ++y)
                std::memcpy(next.scanLine(y), old.constScanLine(y), static_cast<std::size_t>(bytes));
        }
    }
    FCanvas.EndDevice();
    FImage = std::move(next);
    FWidth = AWidth;
    FHeight = AHeight;
    FPixelFormat = AFormat;
    if (!FImage.isNull() && !FCanvas.BeginDevice(&FImage))
        throw Exception(SBJCannotCreateDC);
}

// A negative step walks the buffer upwards. A null image or a null pointer does nothing.
void TBJBasicBitmap::FromBuffer(const std::uint8_t* APtr, std::int64_t AScanlineStep)
{
    if (FImage.isNull() || APtr == nullptr)
        return;
    const auto bytes = static_cast<std::size_t>(RowBytes());
    for (int y = 0; y < FHeight; ++y, APtr += AScanlineStep)
        std::memcpy(FImage.scanLine(y), APtr, bytes);
}

void TBJBasicBitmap::ToBuffer(std::uint8_t* APtr, std::int64_t AScanlineStep) const
{
    if (FImage.isNull() || APtr == nullptr)
        return;
    const auto bytes = static_cast<std::size_t>(RowBytes());
    for (int y = 0; y < FHeight; ++y, APtr += AScanlineStep)
        std::memcpy(APtr, FImage.constScanLine(y), bytes);
}

void TBJBasicBitmap::ToBitmap(kv::platform::TBitmap& ABitmap) const
{
    ABitmap.SetPixelFormat(FPixelFormat);
    if (FImage.isNull()) {
        ABitmap.SetSize(FWidth, FHeight);
        return;
    }
    ABitmap.AssignImage(FImage);
}

// ---- Geometry ---------------------------------------------------------------------

long double Dot(TBJVector U, TBJVector V)
{
    // Each product of 33-bit differences fits the 64-bit significand exactly.
    return static_cast<long double>(U.X) * V.X +
           static_cast<long double>(U.Y) * V.Y;
}

double Length(TBJVector V) { return static_cast<double>(std::sqrt(Dot(V, V))); }

double Distance(TPoint P, TPoint Q) { return Length(BJSub(P, Q)); }

// Example: A(0,0), B(10,0), P(4,3) gives c1 = 40, c2 = 100, T = 0.4, N = (4,0) and distance 3.
// When A equals B, c1 is 0 and the first branch answers. N is rounded to whole pixels, so the
// distance is measured to that point rather than to the exact foot.
double PointSegmentDistance(TPoint P, TPoint A, TPoint B, TPoint& N, double& T)
{
    const TBJVector ab = BJSub(B, A);
    const TBJVector ap = BJSub(P, A);
    const long double c1 = Dot(ap, ab);
    if (c1 <= 0) {
        N = A;
        T = 0;
        return Distance(P, A);
    }
    const long double c2 = Dot(ab, ab);
    if (c2 <= c1) {
        N = B;
        T = 1;
        return Distance(P, B);
    }
    T = static_cast<double>(c1 / c2);
    N.X = static_cast<std::int32_t>(static_cast<std::int64_t>(std::nearbyint(T * static_cast<double>(ab.X))) + A.X);
    N.Y = static_cast<std::int32_t>(static_cast<std::int64_t>(std::nearbyint(T * static_cast<double>(ab.Y))) + A.Y);
    return Distance(P, N);
}
