#pragma once
// A canvas with the drawing conventions that the display code was written
// for, on QPainter:
// - a thin solid line from A to B colours every pixel of its path except B
//   (so polylines do not draw shared points twice); dashed and wide pens are
//   Qt's strokes (wide ones with round ends);
// - rectangles, ellipses, fills, frames and clip rectangles cover Left to
//   Right - 1 and Top to Bottom - 1;
// - TextOut anchors the text cell (advance width × ascent + descent) by its
//   top-left corner and fills the cell with the brush colour unless the
//   brush is clear; the font's Orientation (tenths of a degree, counter-
//   clockwise) turns the cell about that corner;
// - the pen mode is the raster operation of lines and of shape outlines and
//   interiors; fills, text and images always copy;
// - the clip region is in device pixels: set, intersected, excluded from and
//   reset; drawing outside the device is dropped.
// Font, pen and brush are owned by the canvas; their Qt forms are rebuilt
// only when they change, so a drawing call allocates nothing of ours.
//
// Main thread only, with a QGuiApplication (fonts need one). A canvas draws
// only while bound to a device (BeginDevice ... EndDevice); text measuring
// works unbound.
#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QPen>
#include <QRegion>
#include <QString>

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/gui/Graphics.h"
#include "platform/gui/GuiTypes.h"

namespace kv::platform {

class TCanvas {
public:
    TCanvas();
    virtual ~TCanvas();
    TCanvas(const TCanvas&) = delete;
    TCanvas& operator=(const TCanvas&) = delete;

    // Binds the canvas to a device (an image, a widget in its paint event, a
    // printer) until EndDevice; the clip region is kept across bindings.
    // Answers false (and stays unbound) when Qt cannot paint on it.
    bool BeginDevice(QPaintDevice* device);
    void EndDevice();
    bool HandleAllocated() const { return device_ != nullptr; }
    QPaintDevice* Device() const { return device_; }

    TFont& Font() { return font_; }
    TPen& Pen() { return pen_; }
    TBrush& Brush() { return brush_; }

    TPoint PenPos() const { return penPos_; }
    void MoveTo(int x, int y) { penPos_ = {x, y}; }
    void LineTo(int x, int y);
    void Polyline(std::span<const TPoint> points);
    void Polygon(std::span<const TPoint> points);
    void Rectangle(int left, int top, int right, int bottom);
    void Ellipse(int left, int top, int right, int bottom);
    void FillRect(const TRect& r);
    // A one-pixel border of the rectangle in the brush colour.
    void FrameRect(const TRect& r);
    // Inverts every other pixel of the rectangle's border (drawing it twice removes it).
    void DrawFocusRect(const TRect& r);
    // Pixels of an image device (clNone outside it or when unbound); setting
    // one honours the clip region.
    TColor GetPixel(int x, int y) const;
    void SetPixel(int x, int y, TColor color);

    virtual void TextOut(int x, int y, std::string_view text);
    // TextOut clipped to the rectangle (the rectangle is filled unless the brush is clear).
    void TextRect(const TRect& r, int x, int y, std::string_view text);
    TSize TextExtent(std::string_view text);
    int TextWidth(std::string_view text) { return TextExtent(text).cx; }
    int TextHeight(std::string_view text) { return TextExtent(text).cy; }

    // Images are copied (32-bit ARGB images blend by their alpha).
    void Draw(int x, int y, const QImage& image);
    // Stretch the whole image, or a part of it, onto the rectangle; smooth
    // filters it (for pictures at data resolution shown larger or smaller).
    void StretchDraw(const TRect& dest, const QImage& image, bool smooth = false);
    void CopyRect(const TRect& dest, const QImage& image, const TRect& source, bool smooth = false);

    // Stretches part of a picture in the caller's memory onto the rectangle:
    // width × height pixels of 4 bytes (blue, green, red, unused), rows
    // strideBytes apart, the first row at the bottom when bottomUp. source
    // counts from the picture's top-left corner as shown; it is cut to the
    // picture. Nothing is copied: the memory is read during the call only.
    // True when it drew, over the whole of dest.
    bool StretchPixels(const TRect& dest, const uint8_t* pixels, int width, int height, int strideBytes, bool bottomUp,
                       const TRect& source, bool smooth);

    void SetClipRect(const TRect& r);
    void SetClipRegion(const QRegion& region);
    void IntersectClipRect(const TRect& r);
    void ExcludeClipRect(const TRect& r);
    void ResetClip();
    bool HasClip() const { return clipped_; }
    // The clip region, or the whole device when nothing clips.
    QRegion ClipRegion() const;

protected:
    // The Qt font of Font(), rebuilt when the font changed.
    const QFont& QtFont();

private:
    void ApplyClip();
    // Prepares the painter for a shape: the pen (and brush) in the pen mode;
    // answers false when nothing is to be drawn (pmNop).
    bool PrepareShape(bool withBrush);
    void PrepareCopy();
    void SyncPen();
    void SyncBrush();
    const QString& ToQString(std::string_view text);
    QRect DeviceRect() const;

    TFont font_;
    TPen pen_;
    TBrush brush_;
    TPoint penPos_;

    QPainter painter_;
    QPaintDevice* device_ = nullptr;
    bool clipped_ = false;
    QRegion clip_;

    // Qt forms of the graphics objects, with the generation they were built from.
    QFont qfont_;
    std::optional<QFontMetrics> metrics_;
    uint32_t fontGen_ = ~0u;
    QPen textPen_;  // the font colour
    QPen qpen_;
    uint32_t penGen_ = ~0u;
    QBrush qbrush_;
    uint32_t brushGen_ = ~0u;
    QString text_;            // conversion buffer, reused
    std::string extentText_;  // the text last measured, in the font of extentFontGen_
    uint32_t extentFontGen_ = ~0u;
    TSize extent_;
};

// A canvas that also keeps every text call: for tests, which compare text
// positions and fonts rather than glyph pixels.
class TRecordingCanvas : public TCanvas {
public:
    struct TextCall {
        std::string Text;
        int X = 0, Y = 0;
        std::string FontName;
        int32_t FontHeight = 0;
        TFontStyles FontStyle = 0;
        int32_t Orientation = 0;
        bool Opaque = false;  // the cell was filled with the brush colour
        TSize Extent;
    };

    void TextOut(int x, int y, std::string_view text) override;
    const std::vector<TextCall>& TextCalls() const { return calls_; }
    void ClearCalls() { calls_.clear(); }

private:
    std::vector<TextCall> calls_;
};

// Qt's colour of a TColor (system colours resolved).
QColor ToQColor(TColor color);
// Qt's font of a TFont (family resolved; a zero Height keeps Qt's default size).
QFont ToQFont(const TFont& font);

}  // namespace kv::platform
