#pragma once
// Shared by the gui layer tests: one QApplication for the whole test
// program (installed as a GoogleTest environment), white test images, a
// bounded pump of the event queue and answers to Qt's modal dialogs.
#include <QApplication>
#include <QImage>
#include <QString>

#include <chrono>
#include <functional>

#include "platform/gui/GuiTypes.h"

class QFileDialog;
class QMessageBox;
#include "tests/platform/QtTestSupport.h"

namespace kv::platform::test {

// An image of the size and format, every pixel white.
QImage WhiteImage(int width, int height, QImage::Format format = QImage::Format_RGB32);
// The pixel as a TColor (red in the low byte).
TColor PixelAt(const QImage& image, int x, int y);

using ::PumpUntil;

// Answers the next file dialog that shows, from its own event loop, once
// Qt's model has listed the dialog's folder: as a user would, who looks
// before choosing. A dialog still open 20 s after it showed is rejected
// (and the test fails), so a missed answer cannot hang the test.
void AnswerFileDialog(std::function<void(QFileDialog&)> answer);
// Answers the next message box that shows, the same way.
void AnswerMessageBox(std::function<void(QMessageBox&)> answer);
// Types the name into the dialog's name field, as the user does.
void TypeFileName(QFileDialog& dialog, const QString& name);
// Presses the dialog's accepting button (Save or Open).
void PressAccept(QFileDialog& dialog);

}  // namespace kv::platform::test
