#pragma once
// Shared by the axis, level, marker and legend tests: white test images,
// pixel reads and a canvas bound to an image for one test.
#include <QImage>

#include "platform/gui/Canvas.h"

namespace kv::display::test2 {

using namespace kv::platform;

QImage WhiteImage32(int AWidth, int AHeight);
TColor PixelOf(const QImage& AImage, int X, int Y);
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
