#pragma once
// A picture in memory with a canvas bound to it: 24-bit (Format_BGR888:
// blue, green, red per pixel, rows padded to 4 bytes) or 32-bit
// (Format_RGB32: blue, green, red, 255), rows top-down. Resizing keeps the
// overlapping top-left pixels; a width or height of 0 holds no pixels and
// its canvas draws nothing. The canvas stays bound across resizes.
//
// Main thread only.
#include <QImage>

#include <string>

#include "platform/gui/Canvas.h"

namespace kv::platform {

enum TPixelFormat : uint8_t { pf24bit, pf32bit };

class TBitmap {
public:
    TBitmap() = default;
    TBitmap(int width, int height, TPixelFormat format = pf24bit);
    ~TBitmap();
    TBitmap(const TBitmap&) = delete;
    TBitmap& operator=(const TBitmap&) = delete;

    int Width() const { return width_; }
    int Height() const { return height_; }
    void SetSize(int width, int height);
    TPixelFormat PixelFormat() const { return format_; }
    void SetPixelFormat(TPixelFormat format);

    TCanvas& Canvas() { return canvas_; }
    // The pixels (null while empty). A copy taken while the canvas is bound
    // is deep (Qt copies an image that a painter is using).
    const QImage& Image() const { return image_; }
    // First byte of row y (nullptr while empty).
    uint8_t* ScanLine(int y);
    // Takes the size and pixels of an image, converted to this bitmap's format.
    void AssignImage(const QImage& image);
    // Fills every pixel with the colour.
    void Fill(TColor color);

    // Windows bitmap files (24-bit, bottom-up); errors as ImageFiles.h.
    void SaveToFile(const std::string& path) const;
    void LoadFromFile(const std::string& path);

private:
    void Recreate(int width, int height, TPixelFormat format);

    int width_ = 0, height_ = 0;
    TPixelFormat format_ = pf24bit;
    QImage image_;
    TCanvas canvas_;  // declared after image_: unbound before the image goes
};

QImage::Format ToQImageFormat(TPixelFormat format);

}  // namespace kv::platform
