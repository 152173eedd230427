/*
 * Implements the display's collection items and collections, which register their streamed
 * properties and pass changes on to the owning display, together with marker groups and the
 * markers that use them. A group holds the brush, pen, shape, size and label settings that all of
 * its markers share, and each marker reads them through FGroup when it draws, places its label or
 * is hit-tested. Changes to the pen, brush, shape, size or labels only redraw the display, while
 * Changed on a group or marker and the removal of a group invalidate the layout. Draw stores the
 * marker's drawn position, and ContainsPoint relies on that position, so hit-testing only works
 * after a marker has been drawn at least once.
 */
#include "display/markers/QDMarkers.h"

#include <algorithm>
#include <array>

#include "display/markers/QDPointMarker.h"
#include "platform/gui/Canvas.h"

using namespace kv::platform;
using S = TQDDisplayMarkerShape;

// ---- Collection items ---------------------------------------------------------------------

TQDDisplayCollectionItem::TQDDisplayCollectionItem(Collection* ACollection)
    : TZKCollectionItem(ACollection), FOwner(static_cast<TQDDisplayCollection*>(ACollection)->Display())
{
}

// Registers Name, and Tag with default 0, for streaming. The function-local static is built once,
// on the first call.
const ClassInfo& TQDDisplayCollectionItem::StaticClassInfo()
{
    static const ClassInfo info =
        ClassBuilder<TQDDisplayCollectionItem>("TQDDisplayCollectionItem", TZKCollectionItem::StaticClassInfo())
            .Property("Name", &TQDDisplayCollectionItem::GetName, &TQDDisplayCollectionItem::SetName)
            .Property("Tag", &TQDDisplayCollectionItem::GetTag, &TQDDisplayCollectionItem::SetTag, DefaultValue(0))
            .Build();
    return info;
}

// Any change to a plain item only asks the display to refresh. Markers and marker groups override
// this to invalidate the layout instead.
void TQDDisplayCollectionItem::Changed() { FOwner->InvalidateRefresh(); }

const ClassInfo& TQDOptionalDisplayCollectionItem::StaticClassInfo()
{
    static const ClassInfo info = ClassBuilder<TQDOptionalDisplayCollectionItem>(
                                      "TQDOptionalDisplayCollectionItem", TQDDisplayCollectionItem::StaticClassInfo())
                                      .Property("Visible", &TQDOptionalDisplayCollectionItem::GetVisible,
                                                &TQDOptionalDisplayCollectionItem::SetVisible, DefaultValue(1))
                                      .Build();
    return info;
}

// The three constructors differ only in the kind of owner. Items static_cast their collection to
// this type to find the display, so items of these classes must only be created inside a
// TQDDisplayCollection.
TQDDisplayCollection::TQDDisplayCollection(TZKPersistent* AOwner, const ClassInfo& AItemClass,
                                           TQDDataDisplay* ADataChart)
    : TZKCollection(AOwner, AItemClass), FOwner(ADataChart)
{
}

TQDDisplayCollection::TQDDisplayCollection(TZKCollectionItem* AOwner, const ClassInfo& AItemClass,
                                           TQDDataDisplay* ADataChart)
    : TZKCollection(AOwner, AItemClass), FOwner(ADataChart)
{
}

TQDDisplayCollection::TQDDisplayCollection(TZKCustomControl* AOwner, const ClassInfo& AItemClass,
                                           TQDDataDisplay* ADataChart)
    : TZKCollection(AOwner, AItemClass), FOwner(ADataChart)
{
}

const ClassInfo& TQDDisplayCollection::StaticClassInfo()
{
    static const ClassInfo info =
        ClassBuilder<TQDDisplayCollection>("TQDDisplayCollection", TZKCollection::StaticClassInfo()).Build();
    return info;
}

const ClassInfo& TQDOptionalDisplayCollection::StaticClassInfo()
{
    static const ClassInfo info = ClassBuilder<TQDOptionalDisplayCollection>("TQDOptionalDisplayCollection",
                                                                             TQDDisplayCollection::StaticClassInfo())
                                      .Build();
    return info;
}

// ---- Marker labels ----------------------------------------------------------------------------

TQDDisplayMarkerPosition::TQDDisplayMarkerPosition(Persistent* AOwnerProperty, IKNLock* ALock, TNotifyEvent AOnChange)
    : TQDCoordinateOffset(AOwnerProperty, ALock, std::move(AOnChange))
{
    // These defaults place a label 4 pixels right of the point, above it. They must stay equal to
    // the streamed defaults patched in StaticClassInfo, or values equal to the defaults would
    // stream wrongly.
    FCX = 4;
    FCY = 0;
    FCoordinateMode = TQDCoordinateMode::cmRightTop;
}

const ClassInfo& TQDDisplayMarkerPosition::StaticClassInfo()
{
    // The same properties with this class' defaults.
    static const ClassInfo info = [] {
        // The base properties are copied and only the defaults of CX and CoordinateMode are
        // replaced to match this class' constructor.
        ClassInfo built =
            ClassBuilder<TQDDisplayMarkerPosition>("TQDDisplayMarkerPosition", TQDCoordinateOffset::StaticClassInfo())
                .Build();
        for (PropInfo& p : built.Properties) {
            if (p.Name == "CX")
                p.Default = 4;
            else if (p.Name == "CoordinateMode")
                p.Default = static_cast<std::int64_t>(TQDCoordinateMode::cmRightTop);
        }
        return built;
    }();
    return info;
}

// The position shares the label's lock, and each of its changes raises the label's own DoChange.
TQDMarkerGroupLabel::TQDMarkerGroupLabel(Persistent* AOwnerProperty, IKNLock* ALock, TNotifyEvent AOnChange)
    : TQDOptionalLabel(AOwnerProperty, ALock, std::move(AOnChange)),
      FPosition(Construct<TQDDisplayMarkerPosition>(this, ALock, [this](Persistent*) { DoChange(); }))
{
}

const ClassInfo& TQDMarkerGroupLabel::StaticClassInfo()
{
    static const ClassInfo info =
        ClassBuilder<TQDMarkerGroupLabel>("TQDMarkerGroupLabel", TQDOptionalLabel::StaticClassInfo())
            .Property("Position", &TQDMarkerGroupLabel::GetPosition, &TQDMarkerGroupLabel::SetPosition)
            .Build();
    return info;
}

// ---- Marker groups ------------------------------------------------------------------------------

TQDDisplayMarkerGroup::TQDDisplayMarkerGroup(Collection* ACollection)
    : TQDOptionalDisplayCollectionItem(ACollection),
      FBrush(Construct<TQDDisplayBrush>()),
      FPen(Construct<TPen>()),
      FLabels(Construct<TQDMarkerGroupLabel>(this, FLock.get(), [this](Persistent*) { RefreshDisplay(); }))
{
    // Pen and brush edits only need a redraw, not a relayout.
    FPen->OnChange = [this](TGraphicsObject*) { RefreshDisplay(); };
    FBrush->OnChange = [this](TGraphicsObject*) { RefreshDisplay(); };
}

TQDDisplayMarkerGroup::~TQDDisplayMarkerGroup() = default;

const ClassInfo& TQDDisplayMarkerGroup::StaticClassInfo()
{
    static const ClassInfo info = [] {
        // The shape property defaults to msPlus.
        const PropOptions shape = QDEnumOptions(S::msPlus);
        return ClassBuilder<TQDDisplayMarkerGroup>("TQDDisplayMarkerGroup",
                                                   TQDOptionalDisplayCollectionItem::StaticClassInfo())
            .Property("Brush", &TQDDisplayMarkerGroup::GetBrushSetting, &TQDDisplayMarkerGroup::SetBrushSetting)
            .Property("Pen", &TQDDisplayMarkerGroup::GetPenSetting, &TQDDisplayMarkerGroup::SetPenSetting)
            .Property("Shape", &TQDDisplayMarkerGroup::GetShape, &TQDDisplayMarkerGroup::SetShape, shape)
            .Property("Size", &TQDDisplayMarkerGroup::GetSize, &TQDDisplayMarkerGroup::SetSize, DefaultValue(3))
            .Property("Labels", &TQDDisplayMarkerGroup::GetLabels, &TQDDisplayMarkerGroup::SetLabels)
            .Build();
    }();
    return info;
}

void TQDDisplayMarkerGroup::AfterConstruction()
{
    TQDOptionalDisplayCollectionItem::AfterConstruction();
    // The default name comes from the collection's count at this point, e.g. a count of 3 gives
    // "MarkerGroup3". Names are not checked for uniqueness.
    FName = "MarkerGroup" + std::to_string(GetCollection()->Count());
}

void TQDDisplayMarkerGroup::BeforeDestruction()
{
    {
        // The layout is invalidated under the write lock, before the base teardown runs.
        auto section = FLock->WriteLock();
        FOwner->InvalidateLayout();
    }
    TQDOptionalDisplayCollectionItem::BeforeDestruction();
}

void TQDDisplayMarkerGroup::Changed() { FOwner->InvalidateLayout(); }

void TQDDisplayMarkerGroup::RefreshDisplay() { FOwner->InvalidateRefresh(); }

void TQDDisplayMarkerGroup::SetShape(TQDDisplayMarkerShape AValue)
{
    bool changed;
    {
        // The change is detected under the lock, but the refresh happens after the lock is
        // released, so redrawing never runs inside the write lock. Setting the same shape does
        // nothing.
        auto section = FLock->WriteLock();
        changed = FShape != AValue;
        FShape = AValue;
    }
    if (changed)
        RefreshDisplay();
}

void TQDDisplayMarkerGroup::SetSize(std::uint32_t AValue)
{
    FLock->Setter(FSize, AValue, [this] { RefreshDisplay(); });
}

bool TQDDisplayMarkerGroup::DrawLegendSymbol(TCanvas& ACanvas, int X, int Y)
{
    // The legend symbol is drawn in a box about 7 pixels wide, from X+3 to X+10, with cx as its
    // centre column, using the group's own brush and pen.
    ACanvas.Brush().Assign(FBrush.get());
    ACanvas.Pen().Assign(FPen.get());
    const int cx = X + 6;
    const auto line = [&ACanvas](int x0, int y0, int x1, int y1) {
        ACanvas.MoveTo(x0, y0);
        ACanvas.LineTo(x1, y1);
    };
    const auto triangle = [&ACanvas](TPoint a, TPoint b, TPoint c) {
        const std::array<TPoint, 3> points{a, b, c};
        ACanvas.Polygon(points);
    };
    const auto hline = [&] { line(X + 3, Y, X + 10, Y); };
    const auto vline = [&] { line(cx, Y - 3, cx, Y + 4); };
    const auto cross = [&] {
        line(X + 3, Y - 3, X + 10, Y + 4);
        line(X + 9, Y - 3, X + 2, Y + 4);
    };
    // Tip 3 pixels from the centre in the direction, base 3 pixels behind it.
    const auto up = [&] { triangle({cx, Y - 3}, {cx - 3, Y + 3}, {cx + 3, Y + 3}); };
    const auto down = [&] { triangle({cx, Y + 3}, {cx - 3, Y - 3}, {cx + 3, Y - 3}); };
    const auto left = [&] { triangle({cx - 3, Y}, {cx + 3, Y - 3}, {cx + 3, Y + 3}); };
    const auto right = [&] { triangle({cx + 3, Y}, {cx - 3, Y - 3}, {cx - 3, Y + 3}); };
    // In a vertical display the symbol is turned: TriangleUp is drawn pointing left, TriangleRight
    // pointing up, and horizontal and vertical lines swap.
    const bool vertical = FOwner->GetIsVertical();
    switch (FShape) {
        case S::msPoint:
            // The point is a solid 3x3 square in the pen's colour, so the group's brush is
            // replaced for it.
            ACanvas.Brush().SetStyle(bsSolid);
            ACanvas.Brush().SetColor(ACanvas.Pen().GetColor());
            ACanvas.FillRect({X + 5, Y - 1, X + 8, Y + 2});
            break;
        case S::msCircle: ACanvas.Ellipse(X + 3, Y - 3, X + 10, Y + 4); break;
        case S::msSquare: ACanvas.Rectangle(X + 3, Y - 3, X + 10, Y + 4); break;
        case S::msDiamond: {
            const std::array<TPoint, 4> points{TPoint{cx, Y - 3}, TPoint{X + 3, Y}, TPoint{cx, Y + 3},
                                               TPoint{X + 9, Y}};
            ACanvas.Polygon(points);
            break;
        }
        case S::msPlus:
            vline();
            hline();
            break;
        case S::msCross: cross(); break;
        case S::msStar:
            vline();
            hline();
            cross();
            break;
        case S::msTriangleUp: vertical ? left() : up(); break;
        case S::msTriangleDown: vertical ? right() : down(); break;
        case S::msTriangleLeft: vertical ? down() : left(); break;
        case S::msTriangleRight: vertical ? up() : right(); break;
        case S::msHLine: vertical ? vline() : hline(); break;
        case S::msVLine: vertical ? hline() : vline(); break;
        default: break;
    }
    // Always reports that a symbol was handled, even for a shape the switch doesn't list.
    return true;
}

// ---- Markers ---------------------------------------------------------------------------------------

const ClassInfo& TQDDisplayMarker::StaticClassInfo()
{
    static const ClassInfo info =
        ClassBuilder<TQDDisplayMarker>("TQDDisplayMarker", TQDDisplayCollectionItem::StaticClassInfo()).Build();
    return info;
}

void TQDDisplayMarker::AfterConstruction()
{
    TQDDisplayCollectionItem::AfterConstruction();
    FName = "Marker" + std::to_string(GetCollection()->Count());
}

void TQDDisplayMarker::Changed() { FOwner->InvalidateLayout(); }

void TQDDisplayMarker::Draw(TCanvas& ACanvas, int X, int Y, double APosition, double AValue)
{
    const bool vertical = FOwner->GetIsVertical();
    const S shape = FGroup->GetShape();
    // The size is clamped to 2^20 before the cast to int, so a large unsigned value cannot turn
    // negative.
    const int size = static_cast<int>(std::min<std::uint32_t>(FGroup->GetSize(), 1u << 20));
    // A highlight is drawn first in a single colour, as layer 1, and the normal marker is drawn
    // over it. Shapes made only of lines get a pen 2 wider, because they have no fill that could
    // show the highlight around them.
    if (IsHighlighted()) {
        const TColor color = GetHighlightColor();
        ACanvas.Brush().SetStyle(bsSolid);
        ACanvas.Brush().SetColor(color);
        ACanvas.Pen().SetStyle(psSolid);
        ACanvas.Pen().SetColor(color);
        const bool lineOnly = shape == S::msPlus || shape == S::msCross || shape == S::msStar || shape == S::msHLine ||
                              shape == S::msVLine;
        ACanvas.Pen().SetWidth(FGroup->GetPenSetting()->GetWidth() + (lineOnly ? 2 : 0));
        DrawPointMarker(ACanvas, X, Y, vertical, 1, size, shape);
    }
    ACanvas.Brush().Assign(FGroup->GetBrushSetting());
    ACanvas.Pen().Assign(FGroup->GetPenSetting());
    // Remembers where the marker was drawn, for ContainsPoint.
    FDrawPoint = {X, Y};
    DrawPointMarker(ACanvas, X, Y, vertical, 0, size, shape);
    TQDMarkerGroupLabel* labels = FGroup->GetLabels();
    // The label uses the group's label font, and the clear brush leaves the text background
    // transparent.
    if (labels->GetVisible()) {
        ACanvas.Font().Assign(labels->GetFont());
        ACanvas.Brush().SetStyle(bsClear);
        DrawLabel(ACanvas, X, APosition, AValue, Y);
    }
}

std::string TQDDisplayMarker::LabelText(int, double, double, int)
{
    // The position and value arguments are ignored here. The text is the display's formatting of
    // the group's label template.
    return FOwner->FormatPointLabel(FGroup->GetLabels()->GetText());
}

void TQDDisplayMarker::DrawLabel(TCanvas& ACanvas, int X, double APosition, double AValue, int Y)
{
    TQDMarkerGroupLabel* labels = FGroup->GetLabels();
    const std::string text = LabelText(X, APosition, AValue, Y);
    const TSize e = ACanvas.TextExtent(text);
    const TQDDisplayMarkerPosition* pos = labels->GetPosition();
    const int cx = pos->GetCX(), cy = pos->GetCY();
    int x = 0, y = 0;
    // Horizontally, left modes end the text cx pixels left of X, right modes start it cx pixels
    // right of X, and every other mode centres it and then shifts it by cx.
    switch (pos->GetCoordinateMode()) {
        case TQDCoordinateMode::cmLeftTop:
        case TQDCoordinateMode::cmLeftCenter:
        case TQDCoordinateMode::cmLeftBottom: x = X - e.cx - cx; break;
        case TQDCoordinateMode::cmRightTop:
        case TQDCoordinateMode::cmRightCenter:
        case TQDCoordinateMode::cmRightBottom: x = X + cx; break;
        default: x = X - e.cx / 2 + cx; break;
    }
    // Vertically, top modes end the text cy pixels above Y, bottom modes start it cy pixels below,
    // and the rest centre it. For example, with the defaults cmRightTop, cx 4 and cy 0, a 30x12
    // text at (100, 50) is drawn at (104, 38).
    switch (pos->GetCoordinateMode()) {
        case TQDCoordinateMode::cmLeftTop:
        case TQDCoordinateMode::cmRightTop:
        case TQDCoordinateMode::cmTopCenter: y = Y - e.cy - cy; break;
        case TQDCoordinateMode::cmLeftBottom:
        case TQDCoordinateMode::cmRightBottom:
        case TQDCoordinateMode::cmBottomCenter: y = Y + cy; break;
        default: y = Y - e.cy / 2 + cy; break;
    }
    ACanvas.TextOut(x, y, text);
}

bool TQDDisplayMarker::ContainsPoint(int X, int Y)
{
    // A stored X of -10000 counts as never drawn, so no point hits the marker.
    if (FDrawPoint.X == -10000)
        return false;
    // In a vertical display the query's X and Y are swapped before they are compared with the
    // stored draw point.
    if (FOwner->GetIsVertical())
        std::swap(X, Y);
    // The half-size is at least 3. 64-bit arithmetic keeps px + 2*h from overflowing for any
    // uint32 size.
    const std::int64_t h = std::max<std::int64_t>(FGroup->GetSize(), 3);
    const std::int64_t px = FDrawPoint.X, py = FDrawPoint.Y;
    std::int64_t l, t, r, b;
    switch (FGroup->GetShape()) {
        case S::msCircle:
        case S::msSquare:
        case S::msDiamond:
        case S::msStar: l = px - h, t = py - h, r = px + h, b = py + h; break;
        // Triangle boxes reach 2*h on one side of the point. For example, size 5 at (100, 50) for
        // TriangleUp gives x from 95 to 105 and y from 50 to 60.
        case S::msTriangleUp: l = px - h, t = py, r = px + h, b = py + 2 * h; break;
        case S::msTriangleDown: l = px - h, t = py - 2 * h, r = px + h, b = py; break;
        case S::msTriangleLeft: l = px, t = py - h, r = px + 2 * h, b = py + h; break;
        case S::msTriangleRight: l = px - 2 * h, t = py - h, r = px, b = py + h; break;
        // Line shapes get a fixed tolerance of 3 pixels across the line.
        case S::msHLine: l = px - h, t = py - 3, r = px + h, b = py + 3; break;
        case S::msVLine: l = px - 3, t = py - h, r = px + 3, b = py + h; break;
        // Points, pluses, crosses and any other shape use a fixed 7x7 box around the point,
        // whatever their size.
        default: l = px - 3, t = py - 3, r = px + 3, b = py + 3; break;
    }
    // All bounds are inclusive.
    return X >= l && X <= r && Y >= t && Y <= b;
}
