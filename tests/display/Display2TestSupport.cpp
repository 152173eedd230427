/*
 * Counts the non-white pixels of an image, and gives each test a recording canvas bound to its own
 * white image with a black pen and brush. Image ends the drawing before the picture is read.
 */
#include "Display2TestSupport.h"

#include <gtest/gtest.h>

namespace kv::display::test2 {

int CountInk(const QImage& AImage)
{
    int n = 0;
    for (int y = 0; y < AImage.height(); ++y)
        for (int x = 0; x < AImage.width(); ++x)
            n += PixelAt(AImage, x, y) != clWhite;
    return n;
}

TImageCanvas::TImageCanvas(int AWidth, int AHeight) : FImage(WhiteImage(AWidth, AHeight))
{
    FCanvas.BeginDevice(&FImage);
    FCanvas.Pen().SetColor(clBlack);
    FCanvas.Brush().SetColor(clBlack);
}

TImageCanvas::~TImageCanvas() { FCanvas.EndDevice(); }

const QImage& TImageCanvas::Image()
{
    FCanvas.EndDevice();
    return FImage;
}

}  // namespace kv::display::test2
