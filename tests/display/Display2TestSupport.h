#pragma once
// Shared by the axis, level, marker and legend tests: the count of inked
// pixels and a canvas bound to an image for one test (white images and pixel
// reads come from the gui tests' support).
#include <QImage>

#include "platform/gui/Canvas.h"
#include "tests/gui/GuiTestSupport.h"

namespace kv::display::test2 {

using namespace kv::platform;

using kv::platform::test::PixelAt;
using kv::platform::test::WhiteImage;
// Pixels of AImage that are not white.
int CountInk(const QImage& AImage);

// A recording canvas drawing on its own white 32-bit image while it lives.
class TImageCanvas {
public:
    TImageCanvas(int AWidth, int AHeight);
    ~TImageCanvas();
    TRecordingCanvas& Canvas() { return FCanvas; }
    // Ends the drawing and answers the picture.
    const QImage& Image();

private:
    QImage FImage;
    TRecordingCanvas FCanvas;
};

}  // namespace kv::display::test2
