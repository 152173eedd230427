// The canvas's drawing conventions, pixel-exact on 32- and 24-bit images;
// text by its cell and direction, never by glyph pixels.
#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QPainter>

#include <climits>
#include <set>
#include <utility>
#include <vector>

#include "GuiTestSupport.h"
#include "platform/gui/Bitmap.h"
#include "platform/gui/Canvas.h"

namespace kv::platform {
namespace {

using test::PixelAt;
using test::WhiteImage;
using Pixels = std::set<std::pair<int, int>>;

// Every pixel that is not white.
Pixels Ink(const QImage& image)
{
    // Counts every pixel PixelAt does not read as clWhite, whatever the image's format.
    Pixels ink;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (PixelAt(image, x, y) != clWhite)
                ink.insert({x, y});
    return ink;
}

Pixels Span(int x0, int y0, int dx, int dy, int count)
{
    Pixels p;
    // count points stepping by (dx, dy) from (x0, y0); a count of 0 gives an empty set.
    for (int i = 0; i < count; ++i)
        p.insert({x0 + i * dx, y0 + i * dy});
    return p;
}

struct LineCase {
    const char* name;
    TPoint from, to;
    Pixels expected;
};

class CanvasFormatTest : public ::testing::TestWithParam<QImage::Format> {
protected:
    // Each test starts with a fresh 12 × 12 white picture in the parameter's format, bound to the
    // canvas.
    void SetUp() override
    {
        image = WhiteImage(12, 12, GetParam());
        ASSERT_TRUE(canvas.BeginDevice(&image));
    }
    // Ends the device before the picture is read, so what was drawn is in the image.
    const QImage& Done()
    {
        canvas.EndDevice();
        return image;
    }
    // Fills the picture while the canvas lets go of it.
    void Clear(QColor color = Qt::white)
    {
        canvas.EndDevice();
        image.fill(color);
        // An ASSERT inside a helper ends only the helper, so a failed rebind still lets the
        // calling test go on.
        ASSERT_TRUE(canvas.BeginDevice(&image));
    }
    // Draws each line on a clean picture and compares every pixel touched.
    void ExpectLines(const std::vector<LineCase>& cases)
    {
        // Clear runs first for each case; pen and brush settings carry over between cases because
        // the same canvas is reused.
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            Clear();
            canvas.MoveTo(c.from.X, c.from.Y);
            canvas.LineTo(c.to.X, c.to.Y);
            EXPECT_EQ(Ink(image), c.expected);
            // The pen position moves to the end point, although that pixel is not drawn.
            EXPECT_EQ(canvas.PenPos(), c.to);
        }
    }
    QImage image;
    TCanvas canvas;
};

TEST_P(CanvasFormatTest, LinesStopBeforeTheirEndPixel)
{
    // A line draws its start pixel and stops one pixel short of its end. "right" from x 2 to 7
    // inks 2..6, five pixels; the diagonal (1,1)–(5,5) inks four; a zero-length line inks nothing.
    const std::vector<LineCase> cases = {
        {"right", {2, 5}, {7, 5}, Span(2, 5, 1, 0, 5)},
        {"left", {7, 5}, {2, 5}, Span(7, 5, -1, 0, 5)},
        {"down", {4, 1}, {4, 6}, Span(4, 1, 0, 1, 5)},
        {"up", {4, 6}, {4, 1}, Span(4, 6, 0, -1, 5)},
        {"diagonal down-right", {1, 1}, {5, 5}, Span(1, 1, 1, 1, 4)},
        {"diagonal up-left", {5, 5}, {1, 1}, Span(5, 5, -1, -1, 4)},
        {"diagonal up-right", {2, 9}, {6, 5}, Span(2, 9, 1, -1, 4)},
        {"one step", {3, 3}, {4, 3}, Span(3, 3, 1, 0, 1)},
        {"shallow", {1, 2}, {9, 4}, {{1, 2}, {2, 2}, {3, 3}, {4, 3}, {5, 3}, {6, 3}, {7, 4}, {8, 4}}},
        {"shallow reversed", {9, 4}, {1, 2}, {{9, 4}, {8, 4}, {7, 3}, {6, 3}, {5, 3}, {4, 3}, {3, 2}, {2, 2}}},
        {"zero length", {3, 3}, {3, 3}, {}},
    };
    ExpectLines(cases);
}

TEST_P(CanvasFormatTest, CoordinatesAnywhereIn32BitsDrawOnlyTheirVisiblePart)
{
    constexpr int kMin = INT32_MIN, kMax = INT32_MAX;
    // Clipping keeps the exclusive end. From INT32_MIN to x 5, columns 0..4 are inked; upward from
    // INT32_MAX to y 4, rows 11 down to 5 are inked.
    const std::vector<LineCase> cases = {
        {"from far left", {kMin, 5}, {5, 5}, Span(0, 5, 1, 0, 5)},
        {"to far right", {5, 5}, {kMax, 5}, Span(5, 5, 1, 0, 7)},
        {"from far below, upwards", {3, kMax}, {3, 4}, Span(3, 11, 0, -1, 7)},
        {"across the whole range", {kMin, kMin}, {kMax, kMax}, Span(0, 0, 1, 1, 12)},
    };
    ExpectLines(cases);
    Clear();
    // Its border lies off the picture, so (0,0) stays white.
    canvas.DrawFocusRect(Rect(kMin, kMin, kMax, kMax));  // its border lies off the picture
    canvas.Brush().SetColor(clRed);
    // FrameRect draws with the brush colour, so rows 2 and 3 turn red and row 4, the bottom edge,
    // stays white.
    canvas.FrameRect(Rect(kMin, 2, kMax, 4));
    canvas.Pen().SetStyle(psClear);
    // With a clear pen, Rectangle fills with the red brush, which covers the rest of the picture
    // from row 6 down.
    canvas.Rectangle(kMin, 6, kMax, kMax);
    canvas.TextOut(kMax, kMax, "Xg");
    Done();
    EXPECT_EQ(PixelAt(image, 0, 0), clWhite);
    EXPECT_EQ(PixelAt(image, 5, 2), clRed);
    EXPECT_EQ(PixelAt(image, 5, 3), clRed);
    EXPECT_EQ(PixelAt(image, 5, 4), clWhite);
    EXPECT_EQ(PixelAt(image, 11, 11), clRed);
    EXPECT_EQ(PixelAt(image, 0, 6), clRed);
}

TEST_P(CanvasFormatTest, PolylineDrawsSharedCornersOnce)
{
    // White xored over white inks black, and a pixel drawn twice would return to white.
    canvas.Pen().SetMode(pmXor);
    canvas.Pen().SetColor(clWhite);
    const TPoint points[] = {{2, 2}, {6, 2}, {6, 6}};
    canvas.Polyline(points);
    Pixels expected = Span(2, 2, 1, 0, 4);
    // The horizontal run covers x 2..5, the vertical one y 2..5 at x 6; the corner (6,2) belongs
    // to the second run only, and the end (6,6) is not drawn.
    expected.merge(Span(6, 2, 0, 1, 4));
    EXPECT_EQ(Ink(Done()), expected);  // a corner drawn twice would be xored back to white
}

TEST_P(CanvasFormatTest, RectangleOutlineAndInteriorExcludeRightAndBottom)
{
    canvas.Pen().SetColor(clBlack);
    canvas.Brush().SetColor(clRed);
    // With the rectangle (2,3)–(8,9), the outline is drawn at x 2 and 7 and at y 3 and 8; column 8
    // and row 9 stay white.
    canvas.Rectangle(2, 3, 8, 9);
    Done();
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 12; ++x) {
            const bool inside = x >= 2 && x < 8 && y >= 3 && y < 9;
            const bool edge = inside && (x == 2 || x == 7 || y == 3 || y == 8);
            EXPECT_EQ(PixelAt(image, x, y), edge ? clBlack : inside ? clRed : clWhite) << x << "," << y;
        }
}

TEST_P(CanvasFormatTest, XoredRectangleTouchesEachPixelOnce)
{
    canvas.Pen().SetMode(pmXor);
    canvas.Pen().SetColor(clWhite);
    canvas.Brush().SetStyle(bsClear);
    canvas.Rectangle(2, 3, 8, 9);
    // A second identical xor rectangle undoes the first only if no pixel, corners included, is hit
    // twice in one draw.
    canvas.Rectangle(2, 3, 8, 9);
    EXPECT_TRUE(Ink(Done()).empty());
}

TEST_P(CanvasFormatTest, FillsAndClearPenRectanglesCoverLeftToRightMinusOne)
{
    struct Case {
        const char* name;
        std::function<void(TCanvas&)> draw;
        Pixels expected;
    };
    auto block = [](int l, int t, int r, int b) {
        Pixels p;
        for (int y = t; y < b; ++y)
            for (int x = l; x < r; ++x)
                p.insert({x, y});
        return p;
    };
    Pixels frame = block(2, 3, 8, 9);
    // The frame is one pixel wide: its inside x 3..6, y 4..7 is removed.
    for (int y = 4; y < 8; ++y)
        for (int x = 3; x < 7; ++x)
            frame.erase({x, y});
    const std::vector<Case> cases = {
        {"FillRect", [](TCanvas& c) { c.FillRect(Rect(2, 3, 8, 9)); }, block(2, 3, 8, 9)},
        {"FrameRect", [](TCanvas& c) { c.FrameRect(Rect(2, 3, 8, 9)); }, frame},
        {"Rectangle without pen",
         [](TCanvas& c) {
             // Pen and brush styles are restored inside each lambda because the same canvas draws
             // the next case.
             c.Pen().SetStyle(psClear);
             c.Rectangle(2, 3, 8, 9);
             c.Pen().SetStyle(psSolid);
         },
         block(2, 3, 8, 9)},
        {"empty FillRect", [](TCanvas& c) { c.FillRect(Rect(5, 5, 5, 9)); }, {}},
        {"clear brush",
         [](TCanvas& c) {
             c.Brush().SetStyle(bsClear);
             c.FillRect(Rect(2, 3, 8, 9));
             c.Brush().SetStyle(bsSolid);
         },
         {}},
    };
    // FillRect, FrameRect and the pen-less Rectangle all paint with this brush colour.
    canvas.Brush().SetColor(clBlue);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Clear();
        c.draw(canvas);
        EXPECT_EQ(Ink(image), c.expected);
    }
}

TEST_P(CanvasFormatTest, EllipseTouchesItsBoxWithoutLeavingIt)
{
    // Ink must reach x 2 and 9 and y 3 and 8: the box's right and bottom edges are exclusive, as
    // with rectangles.
    canvas.Ellipse(2, 3, 10, 9);
    const Pixels ink = Ink(Done());
    int minX = 99, maxX = -1, minY = 99, maxY = -1;
    for (auto [x, y] : ink) {
        minX = std::min(minX, x), maxX = std::max(maxX, x), minY = std::min(minY, y), maxY = std::max(maxY, y);
    }
    EXPECT_EQ(minX, 2);
    EXPECT_EQ(maxX, 9);
    EXPECT_EQ(minY, 3);
    EXPECT_EQ(maxY, 8);
}

TEST_P(CanvasFormatTest, ExcludedClipRectangleIsLeftAloneUntilReset)
{
    canvas.Brush().SetColor(clGreen);
    canvas.SetClipRect(Rect(1, 1, 11, 11));
    // The excluded block (4,4)–(7,7) covers x and y 4..6, so (7,7) is filled and (6,6) is not.
    canvas.ExcludeClipRect(Rect(4, 4, 7, 7));
    canvas.FillRect(Rect(0, 0, 12, 12));
    const std::vector<std::pair<TPoint, TColor>> expected = {{{0, 0}, clWhite},   {{1, 1}, clGreen},  {{3, 3}, clGreen},
                                                             {{4, 4}, clWhite},   {{6, 6}, clWhite},  {{7, 7}, clGreen},
                                                             {{10, 10}, clGreen}, {{11, 11}, clWhite}};
    for (auto [p, color] : expected)
        EXPECT_EQ(PixelAt(image, p.X, p.Y), color) << p.X << "," << p.Y;
    // After the reset a full fill reaches all 12 × 12 = 144 pixels.
    canvas.ResetClip();
    canvas.FillRect(Rect(0, 0, 12, 12));
    EXPECT_EQ(Ink(image).size(), 144u);
}

// The 16 pen modes: pen P over picture D, on the 24 colour bits.
TEST_P(CanvasFormatTest, PenModesAreTheSixteenRasterOperations)
{
    constexpr uint32_t P = 0x3C5AF0, D = 0x66C30F, M = 0xFFFFFF;
    // The table is indexed by the mode's value, so it follows the enumeration's order from pmBlack
    // to pmNotXor; each inverted term is masked with M to 24 bits.
    const uint32_t expected[16] = {0,
                                   M,
                                   D,
                                   ~D & M,
                                   P,
                                   ~P & M,
                                   (P | ~D) & M,
                                   P & ~D,
                                   (~P | D) & M,
                                   ~P & D,
                                   P | D,
                                   ~(P | D) & M,
                                   P & D,
                                   ~(P & D) & M,
                                   P ^ D,
                                   ~(P ^ D) & M};
    canvas.Pen().SetColor(static_cast<TColor>(P));
    for (int mode = pmBlack; mode <= pmNotXor; ++mode) {
        SCOPED_TRACE(PenModeNames()[mode]);
        Clear(ToQColor(static_cast<TColor>(D)));
        canvas.Pen().SetMode(static_cast<TPenMode>(mode));
        canvas.MoveTo(1, 1);
        // A one-step line sets only (1,1); (2,1) keeping D shows the end pixel is untouched in
        // every mode.
        canvas.LineTo(2, 1);
        EXPECT_EQ(static_cast<uint32_t>(PixelAt(image, 1, 1)), expected[mode]);
        EXPECT_EQ(static_cast<uint32_t>(PixelAt(image, 2, 1)), D);
    }
}

TEST_P(CanvasFormatTest, FocusRectangleDrawnTwiceVanishes)
{
    canvas.DrawFocusRect(Rect(1, 1, 9, 7));
    const Pixels once = Ink(image);
    // The border is dotted: (1,1) is inked and its neighbour (2,1) is not.
    EXPECT_TRUE(once.count({1, 1}));
    EXPECT_FALSE(once.count({2, 1}));
    EXPECT_FALSE(once.count({4, 4}));  // the inside is untouched
    canvas.DrawFocusRect(Rect(1, 1, 9, 7));
    // The second identical call undoes the first, leaving no ink.
    EXPECT_TRUE(Ink(Done()).empty());
}

TEST_P(CanvasFormatTest, ImagesStretchOntoTheirRectangleAndCopyParts)
{
    QImage source(2, 1, QImage::Format_RGB32);
    source.setPixel(0, 0, qRgb(255, 0, 0));
    source.setPixel(1, 0, qRgb(0, 0, 255));
    // The 2 × 1 source is stretched onto 4 × 2, so each source pixel becomes a 2 × 2 block: red at
    // x 2..3, blue at x 4..5.
    canvas.StretchDraw(Rect(2, 2, 6, 4), source);
    // The source part (1,0)–(2,1) is the blue pixel alone, stretched across the 3 × 1 destination
    // at row 8.
    canvas.CopyRect(Rect(8, 8, 11, 9), source, Rect(1, 0, 2, 1));
    Done();
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 12; ++x) {
            TColor expected = clWhite;
            if (y >= 2 && y < 4 && x >= 2 && x < 6)
                expected = x < 4 ? clRed : clBlue;
            if (y == 8 && x >= 8 && x < 11)
                expected = clBlue;
            EXPECT_EQ(PixelAt(image, x, y), expected) << x << "," << y;
        }
}

TEST_P(CanvasFormatTest, BottomUpPixelsStretchWithTheirLastStoredRowOnTop)
{
    // 3 × 2 pixels as 0x..RRGGBB words (blue, green, red, unused in memory), rows
    // padded to 4 pixels; the bottom row (blue, lime, red) is stored first.
    const uint32_t bottomUp[8] = {0x000000FF, 0x0000FF00, 0x00FF0000, 0xDEADBEEF,
                                  0x00FFFF00, 0x0000FFFF, 0x00FF00FF, 0xDEADBEEF};
    const auto* bytes = reinterpret_cast<const uint8_t*>(bottomUp);
    for (bool smooth : {false, true}) {
        SCOPED_TRACE(smooth);
        Clear();
        // A stride of 16 bytes is four 4-byte pixels per stored row. The 3 × 2 source doubles onto
        // 6 × 4, and only corners are checked, which smoothing does not blend.
        canvas.StretchPixels(Rect(0, 0, 6, 4), bytes, 3, 2, 16, true, Rect(0, 0, 3, 2), smooth);
        EXPECT_EQ(PixelAt(image, 0, 0), clYellow);  // stored second row, shown on top
        EXPECT_EQ(PixelAt(image, 5, 0), clFuchsia);
        EXPECT_EQ(PixelAt(image, 0, 3), clBlue);
        EXPECT_EQ(PixelAt(image, 5, 3), clRed);
        EXPECT_EQ(PixelAt(image, 6, 0), clWhite);
        EXPECT_EQ(PixelAt(image, 0, 4), clWhite);
    }
    Clear();
    // The shown bottom-right pixel alone, stretched over 2 × 2; then a top-down picture.
    canvas.StretchPixels(Rect(8, 8, 10, 10), bytes, 3, 2, 16, true, Rect(2, 1, 3, 2), false);
    // Top-down, shown row 1 is the second stored row, whose first pixel is yellow.
    canvas.StretchPixels(Rect(0, 8, 1, 9), bytes, 3, 2, 16, false, Rect(0, 1, 1, 2), false);
    // Three 4-byte pixels need 12 bytes a row, more than the stride of 8, so nothing is drawn and
    // (0,0) stays white.
    canvas.StretchPixels(Rect(0, 0, 4, 4), bytes, 3, 2, 8, true, Rect(0, 0, 3, 2), false);  // stride too short
    Done();
    for (auto [x, y] : {std::pair{8, 8}, std::pair{9, 9}})
        EXPECT_EQ(PixelAt(image, x, y), clRed);
    EXPECT_EQ(PixelAt(image, 0, 8), clYellow);
    EXPECT_EQ(PixelAt(image, 0, 0), clWhite);
}

// A smooth stretch taller than a band of rows is drawn band by band: every
// pixel is the one a single drawing of the whole picture gives, inside the
// canvas's clip, which stays as it was.
TEST(Canvas, SmoothStretchInBandsMatchesOneDrawing)
{
    constexpr int w = 301, h = 97, stride = 304;
    std::vector<uint32_t> words(static_cast<std::size_t>(stride) * h);
    uint32_t state = 12345;
    for (uint32_t& word : words) {
        // A linear congruential sequence fills every word, so neighbouring pixels differ and any
        // misplaced band row shows.
        state = state * 1664525u + 1013904223u;
        word = state;  // the unused fourth byte too
    }
    const auto* bytes = reinterpret_cast<const uint8_t*>(words.data());
    const QImage picture(bytes, w, h, stride * 4, QImage::Format_RGB32);
    // The destination is 285 rows tall, taller than a band, so the canvas has to draw it in
    // several bands.
    const TRect dest = Rect(3, 5, 160, 290);
    const TRect from = Rect(7, 2, 290, 93);
    const TRect clip = Rect(0, 40, 200, 250);
    for (bool bottomUp : {false, true})
        for (bool clipped : {false, true}) {
            SCOPED_TRACE(testing::Message() << "bottomUp " << bottomUp << ", clipped " << clipped);
            QImage expected = WhiteImage(170, 300);
            {
                QPainter painter(&expected);
                painter.setRenderHint(QPainter::SmoothPixmapTransform);
                if (clipped)
                    painter.setClipRect(QRect(clip.Left, clip.Top, clip.Right - clip.Left, clip.Bottom - clip.Top));
                QRect source(from.Left, from.Top, from.Right - from.Left, from.Bottom - from.Top);
                if (bottomUp) {
                    // The reference flips by hand: the source moves to the stored rows, h - 93 =
                    // 4, and the transform y → 5 + 290 - y mirrors the destination onto itself.
                    source.moveTop(h - from.Bottom);
                    painter.setTransform(QTransform(1, 0, 0, -1, 0, dest.Top + dest.Bottom));
                }
                painter.drawImage(QRect(dest.Left, dest.Top, dest.Right - dest.Left, dest.Bottom - dest.Top), picture,
                                  source);
            }
            QImage image = WhiteImage(170, 300);
            TCanvas canvas;
            ASSERT_TRUE(canvas.BeginDevice(&image));
            if (clipped)
                canvas.SetClipRect(clip);
            ASSERT_TRUE(canvas.StretchPixels(dest, bytes, w, h, stride * 4, bottomUp, from, true));
            // Afterwards the canvas's own clip holds again.
            canvas.Brush().SetColor(clBlack);
            // When clipped, the clip starts at row 40, so this fill lands only if the canvas's own
            // clip, not a band's, was restored; the expected image gets black rows only when
            // unclipped.
            canvas.FillRect(Rect(0, 0, 170, 3));
            canvas.EndDevice();
            if (!clipped)
                for (int y = 0; y < 3; ++y)
                    for (int x = 0; x < 170; ++x)
                        expected.setPixel(x, y, qRgb(0, 0, 0));
            int differing = 0;
            for (int y = 0; y < 300; ++y)
                for (int x = 0; x < 170; ++x)
                    differing += image.pixel(x, y) != expected.pixel(x, y);
            // Any single differing pixel fails the test, so the bands must match the one-pass
            // drawing exactly.
            EXPECT_EQ(differing, 0);
        }
}

// Every format test runs on 32-bit and 24-bit pictures, named Rgb32 and Bgr24.
INSTANTIATE_TEST_SUITE_P(Formats, CanvasFormatTest, ::testing::Values(QImage::Format_RGB32, QImage::Format_BGR888),
                         [](const auto& info) { return info.param == QImage::Format_RGB32 ? "Rgb32" : "Bgr24"; });

// ---- Text ------------------------------------------------------------------------------

class CanvasTextTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A larger 120 × 120 picture fits the text cell and its turns about (60, 60).
        image = WhiteImage(120, 120);
        ASSERT_TRUE(canvas.BeginDevice(&image));
        canvas.Font().SetName("Arial");
        canvas.Font().SetHeight(-13);
        canvas.Font().SetColor(clBlack);
    }
    // The bounding box of the ink (left, top, right, bottom exclusive).
    TRect InkBox()
    {
        // It starts inverted, so a picture without ink returns Left 1000 above Right -1.
        TRect box{1000, 1000, -1, -1};
        for (auto [x, y] : Ink(image)) {
            box.Left = std::min(box.Left, x), box.Top = std::min(box.Top, y);
            box.Right = std::max(box.Right, x + 1), box.Bottom = std::max(box.Bottom, y + 1);
        }
        return box;
    }
    QImage image;
    TRecordingCanvas canvas;
};

TEST_F(CanvasTextTest, TextHeightIsAscentPlusDescent)
{
    const QFontMetrics m(ToQFont(canvas.Font()));
    EXPECT_EQ(canvas.TextHeight("Xg"), m.ascent() + m.descent());
    EXPECT_EQ(canvas.TextWidth("Xg"), m.horizontalAdvance("Xg"));
    // The family asked for is mapped to another installed family, whose metrics the other checks
    // use.
    EXPECT_EQ(ToQFont(canvas.Font()).family(), "Liberation Sans");
}

TEST_F(CanvasTextTest, OpaqueTextFillsExactlyItsCellFromTheTopLeft)
{
    canvas.Brush().SetColor(clYellow);
    // With a solid brush, the cell's background covers every pixel from (5,6) across cx by cy, and
    // nothing outside it is touched.
    canvas.TextOut(5, 6, "Xg");
    const TSize cell = canvas.TextExtent("Xg");
    canvas.EndDevice();
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 60; ++x) {
            const bool inside = x >= 5 && x < 5 + cell.cx && y >= 6 && y < 6 + cell.cy;
            EXPECT_EQ(PixelAt(image, x, y) != clWhite, inside) << x << "," << y;
        }
}

TEST_F(CanvasTextTest, ClearTextDrawsOnlyGlyphsInsideItsCell)
{
    canvas.Brush().SetStyle(bsClear);
    canvas.TextOut(5, 6, "Xg");
    const TSize cell = canvas.TextExtent("Xg");
    const TRect box = InkBox();
    EXPECT_GE(box.Left, 5);
    EXPECT_GE(box.Top, 6);
    EXPECT_LE(box.Right, 5 + cell.cx);
    EXPECT_LE(box.Bottom, 6 + cell.cy);
    EXPECT_LT(Ink(image).size(), static_cast<std::size_t>(cell.cx * cell.cy) / 2);  // no background
    // The cell's bottom-left pixel lies under the descent, left of any glyph, so with no
    // background it stays white.
    EXPECT_EQ(PixelAt(image, 5, 6 + cell.cy - 1), clWhite);
}

TEST_F(CanvasTextTest, RotatedTextTurnsCounterClockwiseAboutItsAnchor)
{
    canvas.Brush().SetColor(clYellow);
    const TSize cell = canvas.TextExtent("Xg");
    struct Case {
        int tenths;
        TRect expected;  // the cell after the turn, anchored at (60, 60)
    };
    // The orientation is given in tenths of a degree. At 900 the cx-wide cell stands upright above
    // the anchor, spanning x 60..60+cy and y 60-cx..60.
    const Case cases[] = {
        {0, Rect(60, 60, 60 + cell.cx, 60 + cell.cy)},
        {900, Rect(60, 60 - cell.cx, 60 + cell.cy, 60)},   // reads upwards
        {1800, Rect(60 - cell.cx, 60 - cell.cy, 60, 60)},  // upside down
        {2700, Rect(60 - cell.cy, 60, 60, 60 + cell.cx)},  // reads downwards
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tenths);
        canvas.EndDevice();
        image.fill(Qt::white);
        ASSERT_TRUE(canvas.BeginDevice(&image));
        canvas.Font().SetOrientation(c.tenths);
        canvas.TextOut(60, 60, "Xg");
        const TRect box = InkBox();
        // Exact at the axis-aligned turns, give or take the rasterizer's edge pixel.
        EXPECT_NEAR(box.Left, c.expected.Left, 1);
        EXPECT_NEAR(box.Top, c.expected.Top, 1);
        EXPECT_NEAR(box.Right, c.expected.Right, 1);
        EXPECT_NEAR(box.Bottom, c.expected.Bottom, 1);
    }
}

TEST_F(CanvasTextTest, RecordingCanvasKeepsEachTextCallWithItsFont)
{
    canvas.Font().SetStyle(fsBold);
    canvas.Font().SetOrientation(900);
    canvas.Brush().SetStyle(bsClear);
    canvas.TextOut(7, 9, "Levels");
    canvas.Font().SetOrientation(0);
    canvas.Brush().SetStyle(bsSolid);
    canvas.TextRect(Rect(0, 0, 50, 20), 2, 3, "12.5");
    // Each text call is recorded with the font and brush as they were at that call: the first
    // keeps bold and 900, although orientation is set back to 0 afterwards.
    ASSERT_EQ(canvas.TextCalls().size(), 2u);
    const auto& first = canvas.TextCalls()[0];
    EXPECT_EQ(first.Text, "Levels");
    EXPECT_EQ(first.X, 7);
    EXPECT_EQ(first.Y, 9);
    EXPECT_EQ(first.FontName, "Arial");
    EXPECT_EQ(first.FontHeight, -13);
    EXPECT_EQ(first.FontStyle, fsBold);
    EXPECT_EQ(first.Orientation, 900);
    EXPECT_FALSE(first.Opaque);
    EXPECT_EQ(canvas.TextCalls()[1].Text, "12.5");
    EXPECT_EQ(canvas.TextCalls()[1].X, 2);
}

TEST_F(CanvasTextTest, TextRectClipsToItsRectangleAndRestoresTheClip)
{
    canvas.Brush().SetColor(clAqua);
    canvas.TextRect(Rect(10, 10, 20, 30), 5, 12, "WWWW");
    const TRect box = InkBox();
    // The background fills the whole rectangle while the text starting left of it is cut at its
    // edges, so the ink box equals the rectangle.
    EXPECT_EQ(box, Rect(10, 10, 20, 30));
    // The temporary clip used for the call is removed afterwards.
    EXPECT_FALSE(canvas.HasClip());
}

TEST(BitmapTest, GrowingKeepsTheTopLeftPixelsAndZeroSizeHoldsNothing)
{
    for (TPixelFormat format : {pf24bit, pf32bit}) {
        TBitmap bitmap(2, 2, format);
        bitmap.Canvas().SetPixel(0, 0, clRed);
        bitmap.Canvas().SetPixel(1, 0, clLime);
        bitmap.Canvas().SetPixel(0, 1, clBlue);
        bitmap.Canvas().SetPixel(1, 1, clYellow);
        // Growing keeps the old pixels at the top left.
        bitmap.SetSize(3, 3);
        EXPECT_EQ(bitmap.Canvas().GetPixel(0, 0), clRed);
        EXPECT_EQ(bitmap.Canvas().GetPixel(1, 0), clLime);
        EXPECT_EQ(bitmap.Canvas().GetPixel(0, 1), clBlue);
        EXPECT_EQ(bitmap.Canvas().GetPixel(1, 1), clYellow);
        EXPECT_EQ(bitmap.Image().format(), format == pf32bit ? QImage::Format_RGB32 : QImage::Format_BGR888);
        if (format == pf24bit) {
            const uint8_t* row = bitmap.ScanLine(0);
            // The 24-bit format keeps blue, green, red in memory; red at (0,0) gives 0x00 first
            // and 0xFF third, and each row is padded to a multiple of 4 bytes.
            EXPECT_EQ(row[0], 0x00);  // blue, green, red in memory
            EXPECT_EQ(row[2], 0xFF);
            EXPECT_EQ(bitmap.Image().bytesPerLine() % 4, 0);
        }
        // A zero width leaves a null image with no scan lines; drawing on it does nothing and
        // allocates no handle.
        bitmap.SetSize(0, 5);
        EXPECT_TRUE(bitmap.Image().isNull());
        EXPECT_EQ(bitmap.ScanLine(0), nullptr);
        bitmap.Canvas().FillRect(Rect(0, 0, 5, 5));  // draws nothing, fails nothing
        EXPECT_FALSE(bitmap.Canvas().HandleAllocated());
    }
}

}  // namespace
}  // namespace kv::platform
