/*
 * Renders the data display into a canvas, an image, the clipboard, BMP or JPEG files, a printer
 * page, a painter, or a caller's pixel buffer. Nearly every path ends in DrawToCanvas, which takes
 * the write lock, sizes the background bitmap to the plot and calls DrawAll. Entry points that
 * must return a picture throw SQDDisplayBusy when the lock is refused; DrawToCanvas and DoDraw
 * silently skip the draw instead. Print and DrawToGraphics set FPrinting and FPrintSize while
 * drawing and reset them afterwards, even when drawing throws.
 */
#include "display/scope/QDScope.h"
#include "display/scope/QDScopeInternal.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "display/common/QDComponentCollection.h"
#include "display/scope/QDScopeSettings.h"
#include "display/toolbar/QDScopeToolBar.h"
#include "platform/gui/ImageFiles.h"
#include "platform/gui/Printer.h"
#include "primitives/QDBasicDispatcher.h"

using namespace kv::platform;

// ---- Output ---------------------------------------------------------------------------------------

void TQDDataDisplay::DrawToCanvas(TCanvas& ACanvas)
{
    auto section = FLock->WriteLock();
    // A refused lock here means nothing is drawn and no error is raised, so a caller cannot tell a
    // skipped draw from a finished one.
    if (!Granted(section))
        return;
    const QRegion region(0, 0, PlotWidth(), PlotHeight());
    // The window's picture is redrawn in full at its next paint when the size differs.
    FBkgBitmap.Resize(PlotWidth(), PlotHeight());
    DrawAll(ACanvas, TRect{0, 0, PlotWidth(), PlotHeight()}, true, region);
}

QImage TQDDataDisplay::RenderPicture()
{
    auto section = FLock->WriteLock();
    if (!Granted(section))
        throw Exception(SQDDisplayBusy);
    TBitmap bitmap(Width(), Height());
    DrawToCanvas(bitmap.Canvas());
    // copy() yields pixels independent of the local bitmap, which is destroyed when the function
    // returns.
    return bitmap.Image().copy();
}

void TQDDataDisplay::CopyToClipboard()
{
    // When the lock is refused this throws before the clipboard is touched, so the clipboard keeps
    // its old contents.
    const QImage picture = RenderPicture();
    ClipboardSetImage(picture);
}

void TQDDataDisplay::CopyToBitmap(TBitmap& ABitmap)
{
    // Held across the drawing: a stop starting in between cannot leave an undrawn bitmap.
    auto section = FLock->WriteLock();
    if (!Granted(section))
        throw Exception(SQDDisplayBusy);
    ABitmap.SetSize(Width(), Height());
    DrawToCanvas(ABitmap.Canvas());
}

QImage TQDDataDisplay::PictureToSave()
{
    // An empty picture would give a header-only bitmap or a codec error.
    if (Width() <= 0 || Height() <= 0)
        throw Exception(SQDDisplayEmpty);
    // The saved picture has the control's full width and height, not just the plot area.
    return RenderPicture();
}

void TQDDataDisplay::SaveToBitmap(const std::string& AFileName) { SaveBmpFile(PictureToSave(), AFileName); }

void TQDDataDisplay::SaveToJpeg(const std::string& AFileName)
{
    SaveJpegFile(PictureToSave(), AFileName, kDefaultJpegQuality);
}

TQDHoldRestorer::~TQDHoldRestorer()
{
    try {
        // Puts the display's hold state back to the FHold value kept by the restorer.
        FDisplay.SetHold(FHold);
    } catch (...) {
        // A destructor raises nothing; the operation's own error is the one that counts.
    }
}

void TQDDataDisplay::Print()
{
    auto section = FLock->WriteLock();
    if (!Granted(section))
        throw Exception(SQDDisplayBusy);
    TPrinter& printer = Printer();
    TBitmap work;
    std::string title;
    GetPrintTitle(title);
    printer.SetTitle(title);
    printer.BeginDoc();
    // Both flags are set before drawing so the frame is laid out for the print size. restore sets
    // the recalc flag again, clears printing and invalidates, so the screen is laid out anew at
    // its own size.
    FPrinting = true;
    FNeedsRecalc = true;
    auto restore = [&] {
        FNeedsRecalc = true;
        FPrinting = false;
        InvalidateRefresh();
    };
    try {
        const int screenX = kScreenPixelsPerInch, screenY = kScreenPixelsPerInch;
        const std::int64_t pageW = printer.PageWidth(), pageH = printer.PageHeight();
        // Converts the page from printer pixels to screen pixels. For example, a 4800-pixel page
        // at 600 ppi gives a work bitmap 8 × kScreenPixelsPerInch wide. The 64-bit product avoids
        // overflow, and max(1, …) guards against a printer reporting 0 ppi.
        FPrintSize = {static_cast<std::int32_t>(pageW * screenX / std::max(1, printer.PixelsPerInchX())),
                      static_cast<std::int32_t>(pageH * screenY / std::max(1, printer.PixelsPerInchY()))};
        work.SetSize(FPrintSize.cx, FPrintSize.cy);
        DrawToCanvas(work.Canvas());
        // The screen-resolution picture is stretched to cover the whole printable page.
        if (!work.Image().isNull())
            printer.Canvas().StretchDraw(TRect{0, 0, printer.PageWidth(), printer.PageHeight()}, work.Image());
        printer.EndDoc();
    } catch (...) {
        // The job ends whatever happened; the drawing error is the one reported.
        try {
            // The job is ended only if still open. Errors from ending it are swallowed so that the
            // rethrow below reports the drawing error.
            if (printer.Printing())
                printer.EndDoc();
        } catch (...) {
        }
        restore();
        throw;
    }
    restore();
}

void TQDDataDisplay::DrawToGraphics(QPainter& AGraphics, double, double, double AWidth, double AHeight)
{
    FPrinting = true;
    // FPrintSize takes the rounded size, while the image is one pixel larger each way. For
    // example, AWidth 99.6 gives a print width of 100 and an image width of 101.
    FPrintSize = {static_cast<std::int32_t>(std::nearbyint(AWidth)),
                  static_cast<std::int32_t>(std::nearbyint(AHeight))};
    try {
        QImage image(static_cast<int>(std::nearbyint(AWidth + 1)), static_cast<int>(std::nearbyint(AHeight + 1)),
                     QImage::Format_ARGB32);
        if (!image.isNull()) {
            // The transparent fill lets undrawn areas show the painter's own content through when
            // drawImage composes the image over it.
            image.fill(Qt::transparent);
            TCanvas canvas;
            if (canvas.BeginDevice(&image)) {
                try {
                    DrawToCanvas(canvas);
                } catch (...) {
                    // The device is ended on both paths, so the image is released before the error
                    // propagates or before it is drawn.
                    canvas.EndDevice();
                    throw;
                }
                canvas.EndDevice();
            }
            // The image always goes to the painter's origin; the first two double arguments are
            // not used.
            AGraphics.drawImage(0, 0, image);
        }
    } catch (...) {
        FPrinting = false;
        throw;
    }
    FPrinting = false;
}

void TQDDataDisplay::DrawToBuffer(int X, int Y, double AWidth, double AHeight, std::uint8_t* ABuffer, int ABufferWidth,
                                  int ABufferHeight)
{
    // An invisible display or a null buffer leaves the buffer untouched.
    if (!GetVisible() || ABuffer == nullptr)
        return;
    QImage image(static_cast<int>(std::nearbyint(AWidth + 1)), static_cast<int>(std::nearbyint(AHeight + 1)),
                 QImage::Format_ARGB32);
    if (image.isNull())
        return;
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        // DrawToGraphics renders into its own image and paints it onto this one; the painter is
        // destroyed at the closing brace, before the pixels are read.
        DrawToGraphics(painter, 1.0, 1.0, AWidth, AHeight);
    }
    const int w = image.width(), h = image.height();
    int srcX = 0, dstX = 0, cols, srcY = 0, dstY = 0, rows;
    // Clips the image against the buffer. For example, X = -10, a 101-pixel-wide image and an
    // 80-pixel buffer give srcX 10 and cols min(91, 80) = 80. X = 30 gives dstX 30 and cols
    // min(50, 101) = 50.
    if (X < 0) {
        srcX = -X;
        cols = std::min(w + X, ABufferWidth);
    } else {
        dstX = X;
        cols = std::min(ABufferWidth - X, w);
    }
    if (Y < 0) {
        srcY = -Y;
        rows = std::min(h + Y, ABufferHeight);
    } else {
        dstY = Y;
        rows = std::min(ABufferHeight - Y, h);
    }
    if (cols <= 0 || rows <= 0)
        return;
    // The buffer is taken as 4 bytes per pixel with rows packed at ABufferWidth × 4 bytes; the
    // offsets are 64-bit so large buffers do not overflow int.
    const std::int64_t bufferStep = std::int64_t{ABufferWidth} * 4;
    const std::uint8_t* src = image.constBits() + std::int64_t{srcY} * image.bytesPerLine() + std::int64_t{srcX} * 4;
    std::uint8_t* dst = ABuffer + std::int64_t{dstY} * bufferStep + std::int64_t{dstX} * 4;
    // Composites the image over the buffer in place, since the destination is also the second
    // source, using the alpha-over operation.
    QDBasicPrimitives.ippiAlphaComp_8u_AC4R(src, static_cast<int>(image.bytesPerLine()), dst,
                                            static_cast<int>(bufferStep), dst, static_cast<int>(bufferStep),
                                            IppiSize{cols, rows}, ippAlphaOver);
}

void TQDDataDisplay::DoDraw(TCanvas& ACanvas, std::uint32_t, std::uint32_t, float, float, bool)
{
    if (!GetVisible())
        return;
    // Draws the whole control into a 32-bit bitmap and places it at the control's left and top;
    // the size, scale and flag arguments are ignored.
    auto section = FLock->WriteLock();
    if (!Granted(section))
        return;
    TBitmap bitmap(Width(), Height(), pf32bit);
    DrawToCanvas(bitmap.Canvas());
    if (!bitmap.Image().isNull())
        ACanvas.Draw(Left(), Top(), bitmap.Image());
}
