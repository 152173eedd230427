#pragma once
// Shared by the gui layer tests: one QApplication for the whole test
// program (installed as a GoogleTest environment), white test images and a
// bounded pump of the event queue.
#include <QApplication>
#include <QImage>

#include <chrono>
#include <functional>

#include "platform/gui/GuiTypes.h"

namespace kv::platform::test {

// An image of the size and format, every pixel white.
QImage WhiteImage(int width, int height, QImage::Format format = QImage::Format_RGB32);
// The pixel as a TColor (red in the low byte).
TColor PixelAt(const QImage& image, int x, int y);

// Pumps the application's queue until done() or a few seconds pass.
bool PumpUntil(const std::function<bool()>& done);

}  // namespace kv::platform::test
