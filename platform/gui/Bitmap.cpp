/*
 * Keeps a QImage in one of two formats with a canvas bound to it. Every step that replaces or
 * refills the image unbinds the canvas first and binds it again afterwards, so the canvas is never
 * bound to an image while it is being replaced. Recreate clamps the size, allocates a white image
 * and copies the overlapping rows byte by byte. AssignImage converts a caller's image into this
 * bitmap's own copy. File input and output go through the ImageFiles functions.
 */
#include "platform/gui/Bitmap.h"

#include <algorithm>
#include <cstring>

#include "platform/gui/ImageFiles.h"

namespace kv::platform {

QImage::Format ToQImageFormat(TPixelFormat format)
{
    return format == pf32bit ? QImage::Format_RGB32 : QImage::Format_BGR888;
}

TBitmap::TBitmap(int width, int height, TPixelFormat format) { Recreate(width, height, format); }

TBitmap::~TBitmap() { canvas_.EndDevice(); }

void TBitmap::SetSize(int width, int height)
{
    if (width != width_ || height != height_)
        Recreate(width, height, format_);
}

void TBitmap::SetPixelFormat(TPixelFormat format)
{
    if (format != pf24bit && format != pf32bit)
        format = pf24bit;
    if (format != format_)
        Recreate(width_, height_, format);
}

void TBitmap::Recreate(int width, int height, TPixelFormat format)
{
    width = std::max(width, 0);
    height = std::max(height, 0);
    canvas_.EndDevice();
    QImage next;
    if (width > 0 && height > 0) {
        next = QImage(width, height, ToQImageFormat(format));
        if (next.isNull())
            throw EOutOfMemory();
        next.fill(Qt::white);
        if (!image_.isNull()) {
            // Converting first makes both images use the same bytes per pixel, so a plain byte
            // copy keeps the pixels aligned.
            const QImage old = image_.format() == next.format() ? image_ : image_.convertToFormat(next.format());
            const int rows = std::min(height, old.height());
            // Each row copies the smaller of the two row lengths in bytes. Shrinking a 24-bit
            // image from 20 to 10 pixels copies 32 of 60 bytes, since 10×3 = 30 is padded to 32.
            const qsizetype bytes = std::min(next.bytesPerLine(), old.bytesPerLine());
            for (int y = 0; y < rows; ++y)
                std::memcpy(next.scanLine(y), old.constScanLine(y), static_cast<std::size_t>(bytes));
        }
    }
    image_ = std::move(next);
    width_ = width;
    height_ = height;
    format_ = format;
    if (!image_.isNull())
        canvas_.BeginDevice(&image_);
}

uint8_t* TBitmap::ScanLine(int y)
{
    if (image_.isNull() || y < 0 || y >= height_)
        return nullptr;
    return image_.scanLine(y);
}

void TBitmap::AssignImage(const QImage& image)
{
    canvas_.EndDevice();
    image_ = QImage();
    width_ = height_ = 0;
    if (image.isNull())
        return;
    image_ = image.convertToFormat(ToQImageFormat(format_));
    // When the format already matches, convertToFormat may hand back an image sharing the caller's
    // data; equal bit pointers detect that case.
    if (image_.constBits() == image.constBits())
        image_ = image.copy();  // our canvas must not draw into the caller's pixels
    if (image_.isNull())
        throw EOutOfMemory();
    width_ = image_.width();
    height_ = image_.height();
    canvas_.BeginDevice(&image_);
}

void TBitmap::Fill(TColor color)
{
    if (image_.isNull())
        return;
    canvas_.EndDevice();
    image_.fill(ToQColor(color));
    canvas_.BeginDevice(&image_);
}

void TBitmap::SaveToFile(const std::string& path) const { SaveBmpFile(image_, path); }

void TBitmap::LoadFromFile(const std::string& path) { AssignImage(LoadBmpFile(path)); }

}  // namespace kv::platform
