#pragma once
// TBJBasicBitmap: a top-down picture in memory with direct access to its
// pixel rows and a canvas bound to it (24-bit: blue, green, red, rows padded
// to 4 bytes; 32-bit: blue, green, red and a fourth byte). The data display
// keeps its cached picture in one.
//
// A width or height of 0 holds no pixels: the canvas draws nothing and the
// buffer copies do nothing (a collapsed display still paints). Sizes that
// cannot be allocated raise "Cannot create device-independant bitmap"; a
// canvas that cannot bind raises "Cannot create device context.". Row and
// buffer sizes are computed in 64-bit arithmetic.
//
// Next to it, plane geometry on integer points for hit tests of lines.
//
// Main thread only (the canvas needs the application's fonts).
#include <QImage>

#include <cstdint>
#include <memory>

#include "platform/Errors.h"
#include "platform/gui/Bitmap.h"
#include "platform/gui/Canvas.h"

inline constexpr const char* SBJCannotCreateDC = "Cannot create device context.";
inline constexpr const char* SBJCannotCreateDIB = "Cannot create device-independant bitmap";

class TBJBasicBitmap {
public:
    TBJBasicBitmap() = default;
    TBJBasicBitmap(int AWidth, int AHeight);
    // A 32-bit picture whose every pixel holds AAlpha × 2^24 + AColor.
    static std::unique_ptr<TBJBasicBitmap> CreateSizeColorAlpha(int AWidth, int AHeight, kv::platform::TColor AColor,
                                                                std::uint8_t AAlpha);
    // A picture of the source's size and format holding its pixels.
    static std::unique_ptr<TBJBasicBitmap> CreateCopy(const TBJBasicBitmap& ABitmap);
    static std::unique_ptr<TBJBasicBitmap> CreateFromBitmap(const kv::platform::TBitmap& ABitmap);
    TBJBasicBitmap(const TBJBasicBitmap&) = delete;
    TBJBasicBitmap& operator=(const TBJBasicBitmap&) = delete;

    int Width() const { return FBitmap.Width(); }
    int Height() const { return FBitmap.Height(); }
    void SetWidth(int AWidth) { Resize(AWidth, Height()); }
    void SetHeight(int AHeight) { Resize(Width(), AHeight); }
    void Resize(int AWidth, int AHeight);
    void SetSize(int AWidth, int AHeight) { Resize(AWidth, AHeight); }
    kv::platform::TPixelFormat PixelFormat() const { return FBitmap.PixelFormat(); }
    // Any value other than pf24bit and pf32bit becomes pf24bit.
    void SetPixelFormat(kv::platform::TPixelFormat AFormat);

    kv::platform::TCanvas& Canvas() { return FBitmap.Canvas(); }
    // The pixels (a null image while empty).
    const QImage& Image() const { return FBitmap.Image(); }
    // First byte of the top row (nullptr while empty).
    std::uint8_t* DataPtr() { return FBitmap.ScanLine(0); }
    // Bytes per row as stored (padded) and as copied (Width × 3 or × 4).
    std::int64_t RowStride() const { return Image().isNull() ? 0 : Image().bytesPerLine(); }
    std::int64_t RowBytes() const;

    // Height rows of RowBytes() each between the picture and a buffer whose
    // rows lie AScanlineStep bytes apart; nothing while empty.
    void FromBuffer(const std::uint8_t* APtr, std::int64_t AScanlineStep);
    void ToBuffer(std::uint8_t* APtr, std::int64_t AScanlineStep) const;
    // Gives the bitmap this picture's size, format and pixels.
    void ToBitmap(kv::platform::TBitmap& ABitmap) const;

private:
    // Runs a change of size or format with this picture's error texts.
    template <class F>
    void Recreate(F AChange);

    kv::platform::TBitmap FBitmap;
};

// Geometry on integer points. Differences and products are exact for every
// 32-bit coordinate (no wrap-around near 2^31).
struct TBJVector {
    std::int64_t X = 0, Y = 0;
};
inline TBJVector BJSub(kv::platform::TPoint P, kv::platform::TPoint Q)
{
    return {std::int64_t{P.X} - Q.X, std::int64_t{P.Y} - Q.Y};
}
long double Dot(TBJVector U, TBJVector V);
double Length(TBJVector V);
double Distance(kv::platform::TPoint P, kv::platform::TPoint Q);
// Distance from P to the segment AB; N the nearest point of the segment and
// T its parameter along AB (0 at A, 1 at B; N rounded half to even).
double PointSegmentDistance(kv::platform::TPoint P, kv::platform::TPoint A, kv::platform::TPoint B,
                            kv::platform::TPoint& N, double& T);
