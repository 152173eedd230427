#include "platform/gui/Canvas.h"

#include <QPaintEngine>
#include <QPolygon>
#include <QTransform>

#include <algorithm>
#include <cmath>
#include <limits>

namespace kv::platform {

namespace {
// Far beyond any device, yet with room for Qt's arithmetic.
constexpr int64_t kCoordLimit = int64_t{1} << 28;

int Clamp(int64_t v) { return static_cast<int>(std::clamp(v, -kCoordLimit, kCoordLimit)); }

// Coordinates anywhere in the 32-bit range give a rectangle Qt can take.
QRect ToQRect(const TRect& r)
{
    const int l = Clamp(r.Left), t = Clamp(r.Top);
    return QRect(l, t, Clamp(r.Right) - l, Clamp(r.Bottom) - t);
}

// Somewhere to start excluding from while no device gives the extent.
const QRect kUnboundedRect(-(1 << 28), -(1 << 28), 1 << 29, 1 << 29);

Qt::PenStyle ToQtPenStyle(TPenStyle s)
{
    switch (s) {
        case psDash: return Qt::DashLine;
        case psDot:
        case psAlternate: return Qt::DotLine;
        case psDashDot: return Qt::DashDotLine;
        case psDashDotDot: return Qt::DashDotDotLine;
        case psClear: return Qt::NoPen;
        default: return Qt::SolidLine;
    }
}

Qt::BrushStyle ToQtBrushStyle(TBrushStyle s)
{
    switch (s) {
        case bsClear: return Qt::NoBrush;
        case bsHorizontal: return Qt::HorPattern;
        case bsVertical: return Qt::VerPattern;
        case bsFDiagonal: return Qt::FDiagPattern;
        case bsBDiagonal: return Qt::BDiagPattern;
        case bsCross: return Qt::CrossPattern;
        case bsDiagCross: return Qt::DiagCrossPattern;
        default: return Qt::SolidPattern;
    }
}

QPainter::CompositionMode ToCompositionMode(TPenMode m)
{
    switch (m) {
        case pmNot: return QPainter::RasterOp_NotDestination;
        case pmNotCopy: return QPainter::RasterOp_NotSource;
        case pmMergePenNot: return QPainter::RasterOp_SourceOrNotDestination;
        case pmMaskPenNot: return QPainter::RasterOp_SourceAndNotDestination;
        case pmMergeNotPen: return QPainter::RasterOp_NotSourceOrDestination;
        case pmMaskNotPen: return QPainter::RasterOp_NotSourceAndDestination;
        case pmMerge: return QPainter::RasterOp_SourceOrDestination;
        case pmNotMerge: return QPainter::RasterOp_NotSourceAndNotDestination;
        case pmMask: return QPainter::RasterOp_SourceAndDestination;
        case pmNotMask: return QPainter::RasterOp_NotSourceOrNotDestination;
        case pmXor: return QPainter::RasterOp_SourceXorDestination;
        case pmNotXor: return QPainter::RasterOp_NotSourceXorDestination;
        default: return QPainter::CompositionMode_SourceOver;  // pmBlack, pmWhite (by colour), pmCopy
    }
}

// The colour that the pen mode draws with.
TColor ModeColor(TPenMode mode, TColor color) { return mode == pmBlack ? clBlack : mode == pmWhite ? clWhite : color; }
}  // namespace

QColor ToQColor(TColor color)
{
    const TColor c = ColorToRGB(color);
    return QColor(GetRValue(c), GetGValue(c), GetBValue(c));
}

TCanvas::TCanvas() = default;

TCanvas::~TCanvas() { EndDevice(); }

bool TCanvas::BeginDevice(QPaintDevice* device)
{
    EndDevice();
    if (!device || !painter_.begin(device))
        return false;
    device_ = device;
    painter_.setRenderHint(QPainter::Antialiasing, false);
    painter_.setRenderHint(QPainter::TextAntialiasing, true);
    // Pen and brush are set on every shape; the font only when it changes.
    if (metrics_)
        painter_.setFont(qfont_);
    ApplyClip();
    return true;
}

void TCanvas::EndDevice()
{
    if (!device_)
        return;
    painter_.end();
    device_ = nullptr;
}

QRect TCanvas::DeviceRect() const
{
    if (!device_)
        return kUnboundedRect;
    return QRect(0, 0, device_->width(), device_->height());
}

QFont ToQFont(const TFont& font)
{
    QFont f(QString::fromStdString(ResolveFontFamily(font.GetName())));
    // Heights past any screen are taken as the largest we draw.
    constexpr int32_t kMaxPixels = 4096;
    const int32_t h = std::clamp(font.GetHeight(), -kMaxPixels, kMaxPixels);
    if (h < 0) {
        f.setPixelSize(-h);
    } else if (h > 0) {
        // A cell height: the em size whose ascent + descent fills it.
        QFont probe = f;
        probe.setPixelSize(100);
        const QFontMetrics pm(probe);
        const int cell = std::max(pm.ascent() + pm.descent(), 1);
        f.setPixelSize(std::max(1, static_cast<int>(std::nearbyint(100.0 * h / cell))));
    }
    const TFontStyles st = font.GetStyle();
    f.setBold((st & fsBold) != 0);
    f.setItalic((st & fsItalic) != 0);
    f.setUnderline((st & fsUnderline) != 0);
    f.setStrikeOut((st & fsStrikeOut) != 0);
    return f;
}

const QFont& TCanvas::QtFont()
{
    if (fontGen_ != font_.Generation() || !metrics_) {
        qfont_ = ToQFont(font_);
        metrics_.emplace(qfont_);
        textPen_ = QPen(ToQColor(font_.GetColor()));
        fontGen_ = font_.Generation();
        if (device_)
            painter_.setFont(qfont_);
    }
    return qfont_;
}

void TCanvas::SyncPen()
{
    // The pen's and the brush's Qt forms both depend on the pen mode.
    if (penGen_ == pen_.Generation() && brushGen_ == brush_.Generation())
        return;
    const TPenMode mode = pen_.GetMode();
    const int width = pen_.GetWidth();
    qpen_ = QPen(ToQColor(ModeColor(mode, pen_.GetColor())));
    qpen_.setStyle(ToQtPenStyle(pen_.GetStyle()));
    qpen_.setWidth(width);
    // A thin path stops before its end point; a wide one has round ends.
    qpen_.setCapStyle(width <= 1 ? Qt::FlatCap : Qt::RoundCap);
    qpen_.setJoinStyle(width <= 1 ? Qt::MiterJoin : Qt::RoundJoin);
    qbrush_ = QBrush(ToQColor(ModeColor(mode, brush_.GetColor())), ToQtBrushStyle(brush_.GetStyle()));
    penGen_ = pen_.Generation();
    brushGen_ = brush_.Generation();
}

void TCanvas::SyncBrush() { SyncPen(); }

bool TCanvas::PrepareShape(bool withBrush)
{
    SyncPen();
    const TPenMode mode = pen_.GetMode();
    if (mode == pmNop)
        return false;
    painter_.setCompositionMode(ToCompositionMode(mode));
    painter_.setPen(qpen_);
    painter_.setBrush(withBrush ? qbrush_ : QBrush());
    return true;
}

void TCanvas::PrepareCopy() { painter_.setCompositionMode(QPainter::CompositionMode_SourceOver); }

const QString& TCanvas::ToQString(std::string_view text)
{
    // ASCII (all that the display writes) is widened into the kept buffer,
    // which reuses its capacity; anything else goes through Qt's decoder.
    const bool ascii = std::all_of(text.begin(), text.end(), [](char c) { return (c & 0x80) == 0; });
    if (!ascii) {
        text_ = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
        return text_;
    }
    text_.resize(static_cast<qsizetype>(text.size()));
    QChar* out = text_.data();
    for (std::size_t i = 0; i < text.size(); ++i)
        out[i] = QChar(static_cast<char16_t>(text[i]));
    return text_;
}

void TCanvas::LineTo(int x, int y)
{
    const TPoint from = penPos_;
    penPos_ = {x, y};
    if (!device_ || (from.X == x && from.Y == y) || !PrepareShape(false))
        return;
    if (pen_.GetWidth() > 1 || pen_.GetStyle() != psSolid) {
        painter_.drawLine(Clamp(from.X), Clamp(from.Y), Clamp(x), Clamp(y));
        return;
    }
    // Qt leaves out the last pixel along increasing coordinates whatever the
    // direction; the end pixel must go, so thin lines are rasterized here:
    // one step per pixel of the major axis, the end excluded, painted as runs
    // and only over the steps that fall on the device.
    const QColor color = qpen_.color();
    const int64_t dx = int64_t{x} - from.X, dy = int64_t{y} - from.Y;
    const int64_t adx = dx < 0 ? -dx : dx, ady = dy < 0 ? -dy : dy;
    const int sx = dx < 0 ? -1 : 1, sy = dy < 0 ? -1 : 1;
    const bool xMajor = adx >= ady;
    const int64_t steps = xMajor ? adx : ady, minor = xMajor ? ady : adx;
    const int64_t origin = xMajor ? from.X : from.Y, extent = xMajor ? device_->width() : device_->height();
    const int direction = xMajor ? sx : sy;
    const int64_t first = std::max<int64_t>(0, direction > 0 ? -origin : origin - extent + 1);
    const int64_t last = std::min<int64_t>(steps, direction > 0 ? extent - origin : origin + 1);
    if (first >= last)
        return;
    // The minor offset of step i, rounded half up: (2 i minor + steps) / (2 steps).
    auto minorAt = [&](int64_t i) {
        return static_cast<int64_t>((__int128{2} * i * minor + steps) / (__int128{2} * steps));
    };
    int64_t runStart = first, runMinor = minorAt(first);
    auto flush = [&](int64_t endStep) {  // steps runStart .. endStep - 1 share one minor offset
        const int64_t len = endStep - runStart;
        if (xMajor) {
            const int64_t left = sx > 0 ? from.X + runStart : from.X - (endStep - 1);
            painter_.fillRect(QRect(Clamp(left), Clamp(from.Y + sy * runMinor), static_cast<int>(len), 1), color);
        } else {
            const int64_t top = sy > 0 ? from.Y + runStart : from.Y - (endStep - 1);
            painter_.fillRect(QRect(Clamp(from.X + sx * runMinor), Clamp(top), 1, static_cast<int>(len)), color);
        }
    };
    for (int64_t i = first + 1; i < last; ++i) {
        const int64_t m = minorAt(i);
        if (m != runMinor) {
            flush(i);
            runStart = i;
            runMinor = m;
        }
    }
    flush(last);
}

void TCanvas::Polyline(std::span<const TPoint> points)
{
    if (points.empty())
        return;
    MoveTo(points[0].X, points[0].Y);
    for (std::size_t i = 1; i < points.size(); ++i)
        LineTo(points[i].X, points[i].Y);
}

void TCanvas::Polygon(std::span<const TPoint> points)
{
    if (!device_ || points.size() < 2 || !PrepareShape(true))
        return;
    // QPoint has the layout of two ints, as TPoint does.
    static_assert(sizeof(QPoint) == sizeof(TPoint));
    painter_.drawPolygon(reinterpret_cast<const QPoint*>(points.data()), static_cast<int>(points.size()),
                         Qt::OddEvenFill);
}

void TCanvas::Rectangle(int left, int top, int right, int bottom)
{
    if (!device_ || right <= left || bottom <= top || !PrepareShape(true))
        return;
    const QRect box = ToQRect(TRect{left, top, right, bottom});
    const TPenStyle style = pen_.GetStyle();
    if (pen_.GetWidth() > 1 || (style != psSolid && style != psInsideFrame && style != psClear)) {
        // An outline's right and bottom pixels fall one short of the exclusive edges.
        painter_.drawRect(box.adjusted(0, 0, -1, -1));
        return;
    }
    // Thin outlines as four runs and the interior as one fill, each pixel
    // once (so that the raster operations see it once), in the pen mode.
    const bool outline = style != psClear;
    if (brush_.GetStyle() != bsClear) {
        const QRect inside = outline ? box.adjusted(1, 1, -1, -1) : box;
        if (!inside.isEmpty())
            painter_.fillRect(inside, qbrush_);
    }
    if (!outline)
        return;
    const QColor color = qpen_.color();
    painter_.fillRect(QRect(box.left(), box.top(), box.width(), 1), color);
    if (box.height() > 1)
        painter_.fillRect(QRect(box.left(), box.bottom(), box.width(), 1), color);
    if (box.height() > 2) {
        painter_.fillRect(QRect(box.left(), box.top() + 1, 1, box.height() - 2), color);
        if (box.width() > 1)
            painter_.fillRect(QRect(box.right(), box.top() + 1, 1, box.height() - 2), color);
    }
}

void TCanvas::Ellipse(int left, int top, int right, int bottom)
{
    if (!device_ || right <= left || bottom <= top || !PrepareShape(true))
        return;
    const QRect box = ToQRect(TRect{left, top, right, bottom});
    painter_.drawEllipse(pen_.GetStyle() == psClear ? box : box.adjusted(0, 0, -1, -1));
}

void TCanvas::FillRect(const TRect& r)
{
    if (!device_ || r.IsEmpty())
        return;
    SyncBrush();
    if (brush_.GetStyle() == bsClear)
        return;
    PrepareCopy();
    painter_.fillRect(ToQRect(r), qbrush_);
}

void TCanvas::FrameRect(const TRect& r)
{
    if (!device_ || r.IsEmpty())
        return;
    PrepareCopy();
    const QColor c = ToQColor(brush_.GetColor());
    const QRect q = ToQRect(r);
    painter_.fillRect(QRect(q.left(), q.top(), q.width(), 1), c);
    painter_.fillRect(QRect(q.left(), q.bottom(), q.width(), 1), c);
    painter_.fillRect(QRect(q.left(), q.top(), 1, q.height()), c);
    painter_.fillRect(QRect(q.right(), q.top(), 1, q.height()), c);
}

void TCanvas::DrawFocusRect(const TRect& r)
{
    if (!device_ || r.IsEmpty())
        return;
    painter_.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    // Every other pixel of the border, on a checkerboard anchored at the
    // top-left corner; only the part on the device is walked.
    const QColor white(255, 255, 255);
    const int64_t l = r.Left, t = r.Top, rr = int64_t{r.Right} - 1, b = int64_t{r.Bottom} - 1;
    const int64_t x0 = std::max<int64_t>(l, 0), x1 = std::min<int64_t>(rr, device_->width() - 1);
    const int64_t y0 = std::max<int64_t>(t + 1, 0), y1 = std::min<int64_t>(b - 1, device_->height() - 1);
    auto dot = [&](int64_t x, int64_t y) {
        if (((x - l) + (y - t)) % 2 == 0)
            painter_.fillRect(QRect(Clamp(x), Clamp(y), 1, 1), white);
    };
    for (int64_t x = x0; x <= x1; ++x) {
        dot(x, t);
        if (b > t)
            dot(x, b);
    }
    for (int64_t y = y0; y <= y1; ++y) {
        dot(l, y);
        if (rr > l)
            dot(rr, y);
    }
    PrepareCopy();
}

TColor TCanvas::GetPixel(int x, int y) const
{
    const auto* image = dynamic_cast<const QImage*>(device_);
    if (!image || !image->valid(x, y))
        return clNone;
    return PixelToColor(image->pixel(x, y));
}

void TCanvas::SetPixel(int x, int y, TColor color)
{
    if (!device_)
        return;
    PrepareCopy();
    painter_.fillRect(QRect(x, y, 1, 1), ToQColor(color));
}

TSize TCanvas::TextExtent(std::string_view text)
{
    QtFont();
    // Labels are measured and then drawn: the last answer is kept.
    if (extentFontGen_ == fontGen_ && text == extentText_)
        return extent_;
    const QString& s = ToQString(text);
    extent_ = TSize{metrics_->horizontalAdvance(s), metrics_->ascent() + metrics_->descent()};
    extentText_.assign(text);
    extentFontGen_ = fontGen_;
    return extent_;
}

void TCanvas::TextOut(int x, int y, std::string_view text)
{
    if (!device_)
        return;
    x = Clamp(x);
    y = Clamp(y);
    const bool opaque = brush_.GetStyle() != bsClear;
    const TSize extent = opaque ? TextExtent(text) : TSize{};
    QtFont();
    const QString& s = ToQString(text);
    PrepareCopy();
    const int32_t orientation = font_.GetOrientation() % 3600;
    if (orientation != 0) {
        // Turns the cell about its anchor; positive angles are counter-clockwise on screen.
        painter_.setTransform(QTransform::fromTranslate(x, y).rotate(-orientation / 10.0));
        x = y = 0;
    }
    if (opaque)
        painter_.fillRect(QRect(x, y, extent.cx, extent.cy), ToQColor(brush_.GetColor()));
    painter_.setPen(textPen_);
    painter_.drawText(x, y + metrics_->ascent(), s);
    if (orientation != 0)
        painter_.resetTransform();
}

void TCanvas::TextRect(const TRect& r, int x, int y, std::string_view text)
{
    if (!device_)
        return;
    const bool wasClipped = clipped_;
    const QRegion saved = clip_;
    if (brush_.GetStyle() != bsClear) {
        PrepareCopy();
        painter_.fillRect(ToQRect(r), ToQColor(brush_.GetColor()));
    }
    IntersectClipRect(r);
    const TBrushStyle style = brush_.GetStyle();
    brush_.SetStyle(bsClear);
    TextOut(x, y, text);
    brush_.SetStyle(style);
    clipped_ = wasClipped;
    clip_ = saved;
    ApplyClip();
}

void TCanvas::Draw(int x, int y, const QImage& image)
{
    if (!device_ || image.isNull())
        return;
    PrepareCopy();
    painter_.drawImage(Clamp(x), Clamp(y), image);
}

void TCanvas::StretchDraw(const TRect& dest, const QImage& image, bool smooth)
{
    CopyRect(dest, image, TRect{0, 0, image.width(), image.height()}, smooth);
}

void TCanvas::CopyRect(const TRect& dest, const QImage& image, const TRect& source, bool smooth)
{
    if (!device_ || image.isNull() || dest.IsEmpty() || source.IsEmpty())
        return;
    PrepareCopy();
    painter_.setRenderHint(QPainter::SmoothPixmapTransform, smooth);
    painter_.drawImage(ToQRect(dest), image, ToQRect(source));
    painter_.setRenderHint(QPainter::SmoothPixmapTransform, false);
}

bool TCanvas::StretchPixels(const TRect& dest, const uint8_t* pixels, int width, int height, int strideBytes,
                            bool bottomUp, const TRect& source, bool smooth)
{
    if (!device_ || !pixels || width <= 0 || height <= 0 || int64_t{strideBytes} < int64_t{width} * 4 || dest.IsEmpty())
        return false;
    const TRect part = IntersectRects(source, TRect{0, 0, width, height});
    if (part.IsEmpty())
        return false;
    // Format_RGB32 reads blue, green, red and ignores the fourth byte.
    const QImage picture(pixels, width, height, strideBytes, QImage::Format_RGB32);
    QRect from = ToQRect(part);
    PrepareCopy();
    painter_.setRenderHint(QPainter::SmoothPixmapTransform, smooth);
    // Rows are stored bottom first: take the stored rows of the part and
    // mirror them about the destination's middle.
    if (bottomUp)
        from.moveTop(height - part.Bottom);
    const QTransform mirror(1, 0, 0, -1, 0, Clamp(int64_t{dest.Top} + dest.Bottom));
    // Qt's raster engine hands a smooth blend of about 96 rows or more to its
    // thread pool in parts and waits for them. Bands of fewer rows, each
    // clipped from the same drawing, compute every pixel as one drawing does,
    // here, without waking a worker and waiting for it. Other engines (a
    // printer) get one drawing.
    constexpr int kBandRows = 90;
    const QRect to = ToQRect(dest);
    const bool banded = smooth && to.height() > kBandRows && painter_.paintEngine() &&
                        painter_.paintEngine()->type() == QPaintEngine::Raster;
    for (int top = to.top(); top <= to.bottom(); top += kBandRows) {
        if (banded) {
            const QRegion band(to.left(), top, to.width(), std::min(kBandRows, to.bottom() + 1 - top));
            painter_.setClipRegion(clipped_ ? clip_.intersected(band) : band);
        }
        if (bottomUp)
            painter_.setTransform(mirror);
        painter_.drawImage(to, picture, from);
        if (bottomUp)
            painter_.resetTransform();
        if (!banded)
            break;
    }
    if (banded)
        ApplyClip();
    painter_.setRenderHint(QPainter::SmoothPixmapTransform, false);
    return true;
}

void TCanvas::ApplyClip()
{
    if (!device_)
        return;
    if (clipped_)
        painter_.setClipRegion(clip_);
    else
        painter_.setClipping(false);
}

void TCanvas::SetClipRect(const TRect& r) { SetClipRegion(QRegion(ToQRect(r))); }

void TCanvas::SetClipRegion(const QRegion& region)
{
    clip_ = region;
    clipped_ = true;
    ApplyClip();
}

void TCanvas::IntersectClipRect(const TRect& r) { SetClipRegion(ClipRegion().intersected(ToQRect(r))); }

void TCanvas::ExcludeClipRect(const TRect& r) { SetClipRegion(ClipRegion().subtracted(QRegion(ToQRect(r)))); }

void TCanvas::ResetClip()
{
    clipped_ = false;
    clip_ = QRegion();
    ApplyClip();
}

QRegion TCanvas::ClipRegion() const { return clipped_ ? clip_ : QRegion(DeviceRect()); }

// ---- TRecordingCanvas ----------------------------------------------------------------

void TRecordingCanvas::TextOut(int x, int y, std::string_view text)
{
    TextCall call;
    call.Text = std::string(text);
    call.X = x;
    call.Y = y;
    call.FontName = Font().GetName();
    call.FontHeight = Font().GetHeight();
    call.FontStyle = Font().GetStyle();
    call.Orientation = Font().GetOrientation();
    call.Opaque = Brush().GetStyle() != bsClear;
    call.Extent = TextExtent(text);
    calls_.push_back(std::move(call));
    TCanvas::TextOut(x, y, text);
}

}  // namespace kv::platform
