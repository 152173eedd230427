/*
 * Draws a single point marker of a chosen shape on a canvas with whatever pen and brush the canvas
 * already holds. Two helpers draw a line or a filled triangle. DrawPointMarker swaps the
 * coordinates when asked, builds a box of half size ASize + AGrow around the point, and picks the
 * drawing for the shape.
 */
#include "display/markers/QDPointMarker.h"

#include <array>

#include "platform/gui/Canvas.h"

using namespace kv::platform;

namespace {

void Line(TCanvas& c, int x0, int y0, int x1, int y1)
{
    c.MoveTo(x0, y0);
    c.LineTo(x1, y1);
}

void Triangle(TCanvas& c, TPoint a, TPoint b, TPoint d)
{
    const std::array<TPoint, 3> points{a, b, d};
    c.Polygon(points);
}

}  // namespace

void DrawPointMarker(TCanvas& ACanvas, int AX, int AY, bool ASwapXY, int AGrow, int ASize, TQDDisplayMarkerShape AShape)
{
    const int x = ASwapXY ? AY : AX;
    const int y = ASwapXY ? AX : AY;
    // Worked box: point (10, 10), size 3, grow 0 gives r = 3, left = top = 7 and right = bottom =
    // 14, so the box is 7 pixels across with its right and bottom edges exclusive.
    const int r = ASize + AGrow;
    const int g = AGrow;
    const int left = x - r, top = y - r, right = x + r + 1, bottom = y + r + 1;
    // The four triangles, by the direction their apex points.
    const auto up = [&] { Triangle(ACanvas, {x, y - g}, {x - r, y + 2 * r - g}, {x + r, y + 2 * r - g}); };
    // The apex sits on the point, moved outward by g, and the base lies 2r away. So with grow 0, a
    // downward triangle at (10, 10) and r = 3 has its apex at (10, 10) and its base on y = 4.
    const auto down = [&] { Triangle(ACanvas, {x, y + g}, {x - r, y - 2 * r + g}, {x + r, y - 2 * r + g}); };
    const auto leftward = [&] { Triangle(ACanvas, {x - g, y}, {x + 2 * r - g, y - r}, {x + 2 * r - g, y + r}); };
    const auto rightward = [&] { Triangle(ACanvas, {x + g, y}, {x - 2 * r + g, y - r}, {x - 2 * r + g, y + r}); };
    // Both lines stop g short of the exclusive right or bottom edge, so a grown marker's strokes
    // end early on that side.
    const auto hline = [&] { Line(ACanvas, left, y, right - g, y); };
    const auto vline = [&] { Line(ACanvas, x, top, x, bottom - g); };
    const auto plus = [&] {
        vline();
        hline();
    };
    const auto cross = [&] {
        Line(ACanvas, left, top, right - g, bottom - g);
        // The second diagonal runs from the right edge's last pixel column (right - 1) down to the
        // left side, so it mirrors the first stroke.
        Line(ACanvas, right - 1, top, left - 1 + g, bottom - g);
    };
    switch (AShape) {
        // A point ignores size and grow and sets exactly one pixel in the pen's colour.
        case TQDDisplayMarkerShape::msPoint: ACanvas.SetPixel(x, y, ACanvas.Pen().GetColor()); break;
        case TQDDisplayMarkerShape::msCircle: ACanvas.Ellipse(left, top, right, bottom); break;
        case TQDDisplayMarkerShape::msSquare: ACanvas.Rectangle(left, top, right, bottom); break;
        case TQDDisplayMarkerShape::msDiamond: {
            // The vertices use right - 1 and bottom - 1 because those edges are exclusive, keeping
            // the diamond inside the same pixels as the square.
            const std::array<TPoint, 4> points{TPoint{x, top}, TPoint{left, y}, TPoint{x, bottom - 1},
                                               TPoint{right - 1, y}};
            ACanvas.Polygon(points);
            break;
        }
        case TQDDisplayMarkerShape::msPlus: plus(); break;
        case TQDDisplayMarkerShape::msCross: cross(); break;
        case TQDDisplayMarkerShape::msStar:
            plus();
            cross();
            break;
        // x and y are already exchanged at this point, so each triangle is redrawn by the
        // direction that matches the quarter turn instead of the requested one.
        case TQDDisplayMarkerShape::msTriangleUp: ASwapXY ? leftward() : up(); break;
        case TQDDisplayMarkerShape::msTriangleDown: ASwapXY ? rightward() : down(); break;
        case TQDDisplayMarkerShape::msTriangleLeft: ASwapXY ? down() : leftward(); break;
        case TQDDisplayMarkerShape::msTriangleRight: ASwapXY ? up() : rightward(); break;
        case TQDDisplayMarkerShape::msHLine: ASwapXY ? vline() : hline(); break;
        case TQDDisplayMarkerShape::msVLine: ASwapXY ? hline() : vline(); break;
        default: break;
    }
}
