/*
 * Wraps one high-resolution QPrinter and a TCanvas in a job state: BeginDoc binds the canvas to
 * the printer, EndDoc or Abort release it, and printing_ records which state holds. Output
 * settings may only change between jobs.
 */
#include "platform/gui/Printer.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPrinter>

#include "platform/gui/Window.h"

namespace kv::platform {

TPrinter::TPrinter() : printer_(std::make_unique<QPrinter>(QPrinter::HighResolution)) {}

TPrinter::~TPrinter()
{
    // A job still running at destruction is aborted, not finished.
    if (printing_)
        Abort();
}

void TPrinter::SetOutputPdf(const std::string& path, int dotsPerInch)
{
    AssertMainThread();
    if (printing_)
        throw EPrinter("Printing in progress");
    printer_->setOutputFormat(QPrinter::PdfFormat);
    printer_->setOutputFileName(QString::fromStdString(path));
    printer_->setResolution(dotsPerInch);
}

void TPrinter::BeginDoc()
{
    AssertMainThread();
    if (printing_)
        throw EPrinter("Printing in progress");
    printer_->setDocName(QString::fromStdString(title_));
    if (!canvas_.BeginDevice(printer_.get()))
        throw EPrinter("Printer selected is not valid");
    // Set only after BeginDevice succeeds, so a failed start leaves the printer idle.
    printing_ = true;
}

void TPrinter::EndDoc()
{
    AssertMainThread();
    if (!printing_)
        throw EPrinter("Printer is not currently printing");
    canvas_.EndDevice();
    printing_ = false;
}

void TPrinter::Abort()
{
    AssertMainThread();
    if (!printing_)
        throw EPrinter("Printer is not currently printing");
    // The job is cancelled before the canvas lets go of the device.
    printer_->abort();
    canvas_.EndDevice();
    printing_ = false;
}

// Sizes are device pixels at the printer's resolution.
int TPrinter::PageWidth() const { return printer_->width(); }
int TPrinter::PageHeight() const { return printer_->height(); }
int TPrinter::PixelsPerInchX() const { return printer_->logicalDpiX(); }
int TPrinter::PixelsPerInchY() const { return printer_->logicalDpiY(); }

TPrinter& Printer()
{
    AssertMainThread();
    // Never destroyed: a printer must not outlive the application object in
    // static destruction.
    static TPrinter* printer = new TPrinter;
    return *printer;
}

void ClipboardSetImage(const QImage& image)
{
    AssertMainThread();
    QGuiApplication::clipboard()->setImage(image);
}

QImage ClipboardImage()
{
    AssertMainThread();
    return QGuiApplication::clipboard()->image();
}

}  // namespace kv::platform
