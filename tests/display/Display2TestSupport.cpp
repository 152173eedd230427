#include "Display2TestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>

#include <memory>

#include "primitives/PrimitiveLibrary.h"

namespace kv::display::test2 {

namespace {
// One application and the primitive tables for the program.
class Display2Environment : public ::testing::Environment {
public:
    void SetUp() override
    {
        if (QCoreApplication::instance() == nullptr)
            app_ = std::make_unique<QApplication>(argc_, argv_);
        StartPrimitiveLibrary();
    }
    void TearDown() override
    {
        StopPrimitiveLibrary();
        app_.reset();
    }

private:
    int argc_ = 1;
    char name_[16] = "display_tests";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<QApplication> app_;
};

[[maybe_unused]] const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new Display2Environment);
}  // namespace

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

TImageCanvas::~TImageCanvas()
{
    FCanvas.EndDevice();
}

const QImage& TImageCanvas::Image()
{
    FCanvas.EndDevice();
    return FImage;
}

}  // namespace kv::display::test2
