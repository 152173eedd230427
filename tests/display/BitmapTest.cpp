/*
 * Tests the basic bitmap and the point-to-segment distance helper. For the bitmap they check that
 * resizing keeps old rows at the top left with 4-byte row padding, that zero sizes hold no data
 * and do not throw, and that an allocation failure raises the bitmap error and leaves the bitmap
 * empty. They also cover colour-and-alpha filling, copying, pixel format changes and a round trip
 * through a plain bitmap. For distance, each case fixes the distance, the nearest point and the
 * segment parameter, including coordinates at the 32-bit limits.
 */
#include <cmath>
#include <cstring>
#include <cstdint>
#include <limits>
#include <vector>

#include "DisplayTestSupport.h"
#include "display/common/BJBasicBitmap.h"

namespace kv::display::test {
namespace {

TEST(BasicBitmap, GrowingKeepsThePixelsInTheTopLeftCorner)
{
    TBJBasicBitmap b(2, 2);
    // Each 6-byte row holds the two pixels of a 2-pixel-wide row. After growing to 3×3, the stride
    // is 12, and each old row's 6 bytes stay at the start of its row.
    const std::uint8_t rows[2][6] = {{1, 2, 3, 4, 5, 6}, {7, 8, 9, 10, 11, 12}};
    b.FromBuffer(&rows[0][0], 6);
    b.Resize(3, 3);
    ASSERT_EQ(b.Width(), 3);
    ASSERT_EQ(b.RowStride(), 12);  // 9 bytes padded to a multiple of 4
    for (int y = 0; y < 2; ++y)
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(b.DataPtr()[y * b.RowStride() + i], rows[y][i]) << y << "," << i;
}

TEST(BasicBitmap, ZeroSizeHoldsNoPixelsAndDrawsNothing)
{
    TBJBasicBitmap b;
    // With zero height there is no buffer, so `FromBuffer` and `ToBuffer` copy nothing and `dst`
    // keeps its 9s.
    b.SetWidth(5);  // height still 0
    EXPECT_EQ(b.DataPtr(), nullptr);
    const std::uint8_t src[64] = {};
    b.FromBuffer(src, 16);
    std::uint8_t dst[4] = {9, 9, 9, 9};
    b.ToBuffer(dst, 4);
    EXPECT_EQ(dst[0], 9);
    // A picture that collapses to nothing and comes back: no error either way.
    b.Resize(4, 4);
    ASSERT_NE(b.DataPtr(), nullptr);
    EXPECT_NO_THROW(b.Resize(0, 4));
    EXPECT_EQ(b.DataPtr(), nullptr);
    b.Canvas().FillRect(TRect{0, 0, 4, 4});
    EXPECT_NO_THROW(b.Resize(4, 4));
}

TEST(BasicBitmap, SizesThatCannotBeAllocatedRaiseTheBitmapError)
{
    TBJBasicBitmap b;
    try {
        // A size that cannot be allocated throws with this exact message, and the width stays 0.
        b.Resize(std::numeric_limits<int>::max(), std::numeric_limits<int>::max());
        FAIL() << "no error";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "Cannot create device-independant bitmap");
    }
    EXPECT_EQ(b.Width(), 0);
}

TEST(BasicBitmap, ColorAlphaCopyAndFormats)
{
    auto b = TBJBasicBitmap::CreateSizeColorAlpha(3, 2, RGB(0x11, 0x22, 0x33), 0x80);
    EXPECT_EQ(b->PixelFormat(), pf32bit);
    std::uint32_t value;
    // Pixel (2, 1) starts 8 bytes into the second row. On a little-endian host, the 32-bit word
    // read there holds the colour in its low three bytes and the alpha 0x80 on top.
    std::memcpy(&value, b->DataPtr() + b->RowStride() + 8, 4);
    EXPECT_EQ(value, 0x80332211u);
    auto copy = TBJBasicBitmap::CreateCopy(*b);
    EXPECT_EQ(std::memcmp(copy->DataPtr(), b->DataPtr(), 2 * 12), 0);
    // The unknown format value 7 is reported as `pf24bit`, so a 3-pixel row needs 9 bytes.
    copy->SetPixelFormat(static_cast<TPixelFormat>(7));
    EXPECT_EQ(copy->PixelFormat(), pf24bit);
    EXPECT_EQ(copy->RowBytes(), 9);
    TBitmap plain;
    copy->ToBitmap(plain);
    auto back = TBJBasicBitmap::CreateFromBitmap(plain);
    EXPECT_EQ(back->Image(), copy->Image());
}

TEST(Geometry, PointSegmentDistanceCases)
{
    struct Case {
        TPoint P, A, B;
        double Distance;
        TPoint N;
        double T;
    };
    const Case cases[] = {
        {{5, 5}, {0, 0}, {10, 0}, 5, {5, 0}, 0.5},
        {{-3, 4}, {0, 0}, {10, 0}, 5, {0, 0}, 0},
        {{14, 3}, {0, 0}, {10, 0}, 5, {10, 0}, 1},
        // T = 0.5: 2.5 and 0.5 round half to even, to (2, 0).
        {{2, 3}, {0, 0}, {5, 1}, 3, {2, 0}, 0.5},
        // Coordinates near 2^31: differences and squares stay exact.
        {{0, INT32_MAX}, {INT32_MIN, 0}, {INT32_MAX, 0}, double(INT32_MAX), {0, 0}, 0.5},
        {{INT32_MAX, INT32_MAX},
         {INT32_MIN, INT32_MIN},
         {INT32_MIN, INT32_MIN},
         std::sqrt(2.0) * 4294967295.0,
         {INT32_MIN, INT32_MIN},
         0},
    };
    // `n` and `t` start at −1 so that each case proves they were written. The distance tolerance
    // grows with the distance, for the cases near 2³¹. The repeated `INT32_MIN` end point
    // describes a segment of zero length, which yields t = 0 and that point as nearest.
    for (const Case& c : cases) {
        TPoint n{-1, -1};
        double t = -1;
        const double d = PointSegmentDistance(c.P, c.A, c.B, n, t);
        EXPECT_NEAR(d, c.Distance, 1e-6 * std::max(1.0, c.Distance)) << c.P.X << "," << c.P.Y;
        EXPECT_EQ(n, c.N) << c.P.X << "," << c.P.Y;
        EXPECT_NEAR(t, c.T, 1e-9);
    }
}

}  // namespace
}  // namespace kv::display::test
