#pragma once
// Shared by the gui layer tests: one QApplication for the whole test
// program (installed as a GoogleTest environment), white test images and a
// bounded pump of the event queue.
#include <QApplication>
#include <QImage>

#include <chrono>
#include <functional>

#include "platform/gui/GuiTypes.h"
#include "tests/platform/QtTestSupport.h"

namespace kv::platform::test {

// An image of the size and format, every pixel white.
QImage WhiteImage(int width, int height, QImage::Format format = QImage::Format_RGB32);
// The pixel as a TColor (red in the low byte).
TColor PixelAt(const QImage& image, int x, int y);

using ::PumpUntil;

}  // namespace kv::platform::test
