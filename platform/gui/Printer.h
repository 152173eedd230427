#pragma once
// The printer (QPrinter with a canvas on its page) and the clipboard.
//
// The program prints on one process-wide printer with its current settings;
// tests replace its output by a PDF file (SetOutputPdf). Page sizes are in
// printer pixels; PixelsPerInch gives the printer's resolution.
//
// Main thread only.
#include <QImage>

#include <memory>
#include <string>

#include "platform/Errors.h"
#include "platform/gui/Canvas.h"

class QPrinter;

namespace kv::platform {

// "Printing in progress", "Printer is not currently printing", or a job that
// could not start.
class EPrinter : public Exception {
public:
    using Exception::Exception;
};

class TPrinter {
public:
    TPrinter();
    ~TPrinter();
    TPrinter(const TPrinter&) = delete;
    TPrinter& operator=(const TPrinter&) = delete;

    QPrinter& Device() { return *printer_; }
    // Sends the following jobs to a PDF file at the given resolution.
    void SetOutputPdf(const std::string& path, int dotsPerInch);

    void SetTitle(const std::string& title) { title_ = title; }
    // Starts a job (EPrinter when one runs or the printer refuses); the
    // canvas draws on its first page until EndDoc or Abort.
    void BeginDoc();
    void EndDoc();
    void Abort();
    bool Printing() const { return printing_; }
    TCanvas& Canvas() { return canvas_; }

    int PageWidth() const;
    int PageHeight() const;
    int PixelsPerInchX() const;
    int PixelsPerInchY() const;

private:
    std::unique_ptr<QPrinter> printer_;
    TCanvas canvas_;
    std::string title_;
    bool printing_ = false;
};

// The process-wide printer, created on first use.
TPrinter& Printer();

// The clipboard's picture: set replaces what the clipboard held.
void ClipboardSetImage(const QImage& image);
QImage ClipboardImage();

}  // namespace kv::platform
