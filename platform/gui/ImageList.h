#pragma once
// A list of equally sized images (16 × 16 by default), each with a
// transparent colour: pixels of that colour are left out when an image is
// drawn. Images are kept as 32-bit ARGB with alpha 0 where transparent.
//
// Main thread only.
#include <QImage>

#include <vector>

#include "platform/gui/Canvas.h"

namespace kv::platform {

class TImageList {
public:
    explicit TImageList(int width = 16, int height = 16);

    int Width() const { return width_; }
    int Height() const { return height_; }
    int Count() const { return static_cast<int>(images_.size()); }
    void Clear() { images_.clear(); }

    // Cuts a strip into images of the list's width (side by side, leftover
    // columns dropped) and appends them; answers the index of the first.
    int AddMasked(const QImage& strip, TColor maskColor);
    // Replaces one image (ERangeError outside the list).
    void ReplaceMasked(int index, const QImage& image, TColor maskColor);
    // Draws the image with its top-left corner at (x, y); nothing for an index outside the list.
    void Draw(TCanvas& canvas, int x, int y, int index) const;
    const QImage& Image(int index) const;

private:
    QImage Masked(const QImage& source, int left, TColor maskColor) const;

    int width_, height_;
    std::vector<QImage> images_;
};

}  // namespace kv::platform
