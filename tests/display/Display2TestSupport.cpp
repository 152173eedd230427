#include "Display2TestSupport.h"

#include <gtest/gtest.h>

namespace kv::display::test2 {

QImage WhiteImage32(int AWidth, int AHeight)
{
    QImage image(AWidth, AHeight, QImage::Format_RGB32);
    image.fill(Qt::white);
    return image;
}

TColor PixelOf(const QImage& AImage, int X, int Y)
{
    const QRgb p = AImage.pixel(X, Y);
    return static_cast<TColor>(qRed(p) | (qGreen(p) << 8) | (qBlue(p) << 16));
}

int CountInk(const QImage& AImage)
{
    int n = 0;
    for (int y = 0; y < AImage.height(); ++y)
        for (int x = 0; x < AImage.width(); ++x)
            n += PixelOf(AImage, x, y) != clWhite;
    return n;
}

TImageCanvas::TImageCanvas(int AWidth, int AHeight) : FImage(WhiteImage32(AWidth, AHeight))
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
