/*
 * Keeps equal-sized icons as ARGB32 images, each cut from a source by Masked, which copies at most
 * one cell starting at a given column and makes mask-coloured pixels fully transparent. AddMasked
 * calls it for each full cell of a strip, ReplaceMasked for column 0 of one image.
 */
#include "platform/gui/ImageList.h"

#include <algorithm>

namespace kv::platform {

// Sizes below 1 become 1, which also keeps AddMasked's step from being zero.
TImageList::TImageList(int width, int height) : width_(std::max(width, 1)), height_(std::max(height, 1)) {}

QImage TImageList::Masked(const QImage& source, int left, TColor maskColor) const
{
    const QImage rgb = source.convertToFormat(QImage::Format_RGB32);
    // Only the low 24 bits are compared, so alpha in either value does not affect the match.
    const uint32_t mask = ColorToPixel(maskColor) & 0xFFFFFFu;
    QImage out(width_, height_, QImage::Format_ARGB32);
    out.fill(Qt::transparent);
    const int rows = std::min(height_, rgb.height());
    // A source smaller than the cell leaves the rest of the cell transparent from the fill.
    const int cols = std::min(width_, rgb.width() - left);
    for (int y = 0; y < rows; ++y) {
        const auto* src = reinterpret_cast<const uint32_t*>(rgb.constScanLine(y)) + left;
        auto* dst = reinterpret_cast<uint32_t*>(out.scanLine(y));
        for (int x = 0; x < cols; ++x) {
            const uint32_t p = src[x] & 0xFFFFFFu;
            dst[x] = p == mask ? 0u : 0xFF000000u | p;
        }
    }
    return out;
}

int TImageList::AddMasked(const QImage& strip, TColor maskColor)
{
    const int first = Count();
    if (strip.isNull())
        return first;
    // A 40-pixel strip with width 16 gives cells at 0 and 16; 32 + 16 exceeds 40, so the last 8
    // columns are dropped.
    for (int left = 0; left + width_ <= strip.width(); left += width_)
        images_.push_back(Masked(strip, left, maskColor));
    return first;
}

void TImageList::ReplaceMasked(int index, const QImage& image, TColor maskColor)
{
    if (index < 0 || index >= Count())
        throw ERangeError("Invalid image list index " + std::to_string(index));
    images_[static_cast<std::size_t>(index)] = Masked(image, 0, maskColor);
}

void TImageList::Draw(TCanvas& canvas, int x, int y, int index) const
{
    if (index < 0 || index >= Count())
        return;
    canvas.Draw(x, y, images_[static_cast<std::size_t>(index)]);
}

const QImage& TImageList::Image(int index) const
{
    if (index < 0 || index >= Count())
        throw ERangeError("Invalid image list index " + std::to_string(index));
    return images_[static_cast<std::size_t>(index)];
}

}  // namespace kv::platform
