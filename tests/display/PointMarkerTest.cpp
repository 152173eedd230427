// Point markers: the box, single pixels, and the swapped forms.
#include <gtest/gtest.h>

#include "Display2TestSupport.h"
#include "display/markers/QDPointMarker.h"

namespace kv::display::test2 {
namespace {

using S = TQDDisplayMarkerShape;

// Draws one marker on a fresh 40 × 40 image and returns it, so each call's ink can be counted
// alone.
QImage Marker(int X, int Y, bool ASwap, int AGrow, int ASize, S AShape)
{
    TImageCanvas ic(40, 40);
    DrawPointMarker(ic.Canvas(), X, Y, ASwap, AGrow, ASize, AShape);
    return ic.Image();
}

TEST(PointMarkerTest, SquareFillsItsBoxAndPointSetsOnePixel)
{
    // Size 3 at (10, 20) spans 2 × 3 + 1 = 7 pixels each way: x 7 .. 13 and y 17 .. 23.
    const QImage square = Marker(10, 20, false, 0, 3, S::msSquare);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x)
            EXPECT_EQ(PixelOf(square, x, y) == clBlack, x >= 7 && x < 14 && y >= 17 && y < 24) << x << "," << y;
    const QImage point = Marker(10, 20, false, 0, 3, S::msPoint);
    EXPECT_EQ(CountInk(point), 1);
    EXPECT_EQ(PixelOf(point, 10, 20), clBlack);
    // Grow widens the box; swapping exchanges the coordinates.
    EXPECT_EQ(CountInk(Marker(10, 20, false, 1, 3, S::msSquare)), 81);
    EXPECT_EQ(PixelOf(Marker(10, 20, true, 0, 3, S::msPoint), 20, 10), clBlack);
    // A shape value with no drawing leaves the image blank.
    EXPECT_EQ(CountInk(Marker(10, 20, false, 0, 3, static_cast<S>(13))), 0);
}

TEST(PointMarkerTest, LinesAndTriangleUp)
{
    const QImage h = Marker(10, 20, false, 0, 3, S::msHLine);
    EXPECT_EQ(CountInk(h), 7);  // 7 .. 13
    EXPECT_EQ(PixelOf(h, 7, 20), clBlack);
    EXPECT_EQ(PixelOf(h, 13, 20), clBlack);
    // Two 7 pixel lines sharing the centre pixel: 7 + 7 - 1 = 13.
    EXPECT_EQ(CountInk(Marker(10, 20, false, 0, 3, S::msPlus)), 13);
    // Apex on the point, base 2r below.
    const QImage up = Marker(10, 10, false, 0, 3, S::msTriangleUp);
    EXPECT_EQ(PixelOf(up, 10, 10), clBlack);
    EXPECT_EQ(PixelOf(up, 10, 9), clWhite);
    // Row 15 lies between the apex row 10 and the base row 16; (7, 10) is beside the apex, outside
    // the triangle.
    EXPECT_EQ(PixelOf(up, 10, 15), clBlack);
    EXPECT_EQ(PixelOf(up, 7, 10), clWhite);
}

TEST(PointMarkerTest, SwappedDrawsThePartnerShapeAtTheExchangedPoint)
{
    struct TPair {
        S Shape, Partner;
    };
    // Symmetric shapes are their own partners; each triangle maps to a turned one and the two
    // lines exchange.
    const TPair pairs[] = {
        {S::msPoint, S::msPoint},
        {S::msCircle, S::msCircle},
        {S::msSquare, S::msSquare},
        {S::msDiamond, S::msDiamond},
        {S::msPlus, S::msPlus},
        {S::msCross, S::msCross},
        {S::msStar, S::msStar},
        {S::msTriangleUp, S::msTriangleLeft},
        {S::msTriangleDown, S::msTriangleRight},
        {S::msTriangleLeft, S::msTriangleDown},
        {S::msTriangleRight, S::msTriangleUp},
        {S::msHLine, S::msVLine},
        {S::msVLine, S::msHLine},
    };
    for (int grow : {0, 1})
        for (const TPair& p : pairs) {
            SCOPED_TRACE(testing::Message() << static_cast<int>(p.Shape) << " grow " << grow);
            const QImage swapped = Marker(12, 22, true, grow, 4, p.Shape);
            // Some ink is required so that two blank images cannot count as a match.
            EXPECT_GT(CountInk(swapped), 0);
            // The swapped drawing at (12, 22) must equal the partner drawn plainly at (22, 12),
            // pixel for pixel, with and without grow.
            EXPECT_TRUE(swapped == Marker(22, 12, false, grow, 4, p.Partner));
        }
}

}  // namespace
}  // namespace kv::display::test2
