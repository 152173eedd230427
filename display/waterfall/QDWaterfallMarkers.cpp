/*
 * Implements the marker model behind the waterfall's markers: positions, markers, marker
 * collections, group lines, groups and the group collection. Each group owns its markers
 * collection and its line, and each marker owns its position. All of them keep raw pointers back
 * to the waterfall control and repaint it from their setters. Removing a marker or group calls
 * ForgetHighlight so the control drops its pointer. StaticClassInfo builds the reflected property
 * descriptions that forms read; QDWaterfallMarkersRegisterClasses registers the six classes.
 */
#include "display/waterfall/QDWaterfallMarkers.h"

#include <array>

#include "display/common/BJBasicBitmap.h"
#include "display/waterfall/QDWaterfall.h"
#include "platform/Reflection.h"

using namespace kv::platform;

template <>
const TQDEnumTypeInfo& EnumTypeInfo<TQDWaterfallMarkerMode>()
{
    // Names follow the enumerators' declaration order, so a name's index is its enum value.
    static const TQDEnumTypeInfo info{"TQDWaterfallMarkerMode", {"mmRelative", "mmAbsolute"}};
    return info;
}

namespace {

// New groups take the first of these that the fewest groups' pens use
// ($FFFF00 stands twice, so its second place never wins).
constexpr std::array<TColor, 14> kGroupColors{0xFFFFFF, 0xC0C0C0, 0x00FF00, 0xFF0000, 0x00FFFF, 0xFFFF00, 0xF0FBFF,
                                              0x008080, 0x800080, 0xFF00FF, 0xFFFF00, 0x808000, 0x800000, 0x0000FF};

}  // namespace

// ---- Position -----------------------------------------------------------------------------------

TQDWaterfallMarkerPosition::TQDWaterfallMarkerPosition(Persistent* AOwnerProperty, IKNLock* ALock,
                                                       TQDWaterfall* AWaterfall)
    : TZKPersistent(AOwnerProperty, ALock), FOwner(AWaterfall)
{
}

const ClassInfo& TQDWaterfallMarkerPosition::StaticClassInfo()
{
    // X has a declared default of 0; Y is declared with none.
    static const ClassInfo info =
        ClassBuilder<TQDWaterfallMarkerPosition>("TQDWaterfallMarkerPosition", TZKPersistent::StaticClassInfo())
            .Property("X", &TQDWaterfallMarkerPosition::GetX, &TQDWaterfallMarkerPosition::SetX, DefaultValue(0))
            .Property("Y", &TQDWaterfallMarkerPosition::GetY, &TQDWaterfallMarkerPosition::SetY)
            .Build();
    return info;
}

void TQDWaterfallMarkerPosition::SetX(std::int32_t AValue)
{
    // The repaint is the callback handed to the lock's setter.
    FLock->Setter(FX, AValue, [this] { FOwner->InvalidateRefresh(); });
}

void TQDWaterfallMarkerPosition::SetY(double AValue)
{
    FLock->Setter(FY, AValue, [this] { FOwner->InvalidateRefresh(); });
}

// ---- Marker -------------------------------------------------------------------------------------

TQDWaterfallMarker::TQDWaterfallMarker(Collection* ACollection) : TQDDisplayMarker(ACollection)
{
    // The static cast requires that markers are created only inside a TQDWaterfallMarkers; the
    // group and the control come from it.
    auto* markers = static_cast<TQDWaterfallMarkers*>(ACollection);
    FGroup = markers->Group();
    // The position shares the marker's lock and repaints the same control.
    FPosition.reset(Construct<TQDWaterfallMarkerPosition>(this, FLock.get(), markers->Waterfall()));
}

const ClassInfo& TQDWaterfallMarker::StaticClassInfo()
{
    static const ClassInfo info =
        ClassBuilder<TQDWaterfallMarker>("TQDWaterfallMarker", TQDDisplayMarker::StaticClassInfo())
            .Property("Position", &TQDWaterfallMarker::GetPosition, &TQDWaterfallMarker::SetPosition)
            .Build();
    return info;
}

TQDWaterfallMarkerGroup* TQDWaterfallMarker::WaterfallGroup() const
{
    return static_cast<TQDWaterfallMarkerGroup*>(FGroup);
}

bool TQDWaterfallMarker::IsHighlighted()
{
    const TQDWaterfall* w = WaterfallGroup()->Waterfall();
    return w->HighlightedMarker() == this || w->ExtHighlightMarkerGroup() == FGroup;
}

TColor TQDWaterfallMarker::GetHighlightColor()
{
    return WaterfallGroup()->Waterfall()->GetHighlighting()->GetMarkers()->GetColor();
}

std::string TQDWaterfallMarker::LabelText(int X, double APosition, double AValue, int Y)
{
    // The marker's value goes in as the Y argument and its row position as X. The empty default
    // means a group with no label text gets no default label.
    return WaterfallGroup()->Waterfall()->FormatPointLabel(TPoint{X, Y}, FGroup->GetLabels()->GetText(), "", AValue,
                                                           APosition);
}

void TQDWaterfallMarker::DrawLabel(TCanvas& ACanvas, int X, double APosition, double AValue, int Y)
{
    // DrawMarkers hands a vertical display's points over exchanged; swapping back puts the label
    // at the point as shown.
    if (FOwner->GetIsVertical())
        std::swap(X, Y);
    TQDDisplayMarker::DrawLabel(ACanvas, X, APosition, AValue, Y);
}

TPoint TQDWaterfallMarker::ShownPoint() const
{
    const TPoint p = DrawPoint();
    // The -10000 not-drawn mark is returned unswapped so callers can keep testing X.
    if (p.X == -10000 || !FOwner->GetIsVertical())
        return p;
    return {p.Y, p.X};
}

// ---- Markers ------------------------------------------------------------------------------------

TQDWaterfallMarkers::TQDWaterfallMarkers(TQDWaterfallMarkerGroup* AGroup, TQDWaterfall* AWaterfall)
    : TQDDisplayCollection(static_cast<TZKCollectionItem*>(AGroup), TQDWaterfallMarker::StaticClassInfo(), AWaterfall),
      FGroup(AGroup),
      FWaterfall(AWaterfall)
{
}

const ClassInfo& TQDWaterfallMarkers::StaticClassInfo()
{
    static const ClassInfo info =
        ClassBuilder<TQDWaterfallMarkers>("TQDWaterfallMarkers", TQDDisplayCollection::StaticClassInfo()).Build();
    return info;
}

void TQDWaterfallMarkers::ItemAdded(CollectionItem*) { FWaterfall->InvalidateRefresh(); }

void TQDWaterfallMarkers::DoChange() { FWaterfall->InvalidateRefresh(); }

void TQDWaterfallMarkers::Notify(CollectionItem* AItem, bool AAdded)
{
    // The base notification runs first; removals then clear any highlight on the item before a
    // repaint, unless the collection is quiet during a scroll.
    TQDDisplayCollection::Notify(AItem, AAdded);
    if (AAdded)
        return;
    // A marker that goes must not stay highlighted.
    FWaterfall->ForgetHighlight(AItem);
    if (!FQuiet)
        FWaterfall->InvalidateRefresh();
}

// ---- Group line ---------------------------------------------------------------------------------

TQDWaterfallMarkerGroupLine::TQDWaterfallMarkerGroupLine(TQDWaterfallMarkerGroup* AGroup)
    : TZKPersistent(static_cast<TZKCollectionItem*>(AGroup)), FOwner(AGroup)
{
}

const ClassInfo& TQDWaterfallMarkerGroupLine::StaticClassInfo()
{
    using L = TQDWaterfallMarkerGroupLine;
    static const ClassInfo info =
        ClassBuilder<L>("TQDWaterfallMarkerGroupLine", TZKPersistent::StaticClassInfo())
            .Property("Visible", &L::GetVisible, &L::SetVisible, DefaultValue(0))
            .Property("Color", &L::GetColor, &L::SetColor, QDColorOptions(255))
            .Property("Width", &L::GetWidth, &L::SetWidth, DefaultValue(1))
            .Property("UsePointsColor", &L::GetUsePointsColor, &L::SetUsePointsColor, DefaultValue(1))
            .Build();
    return info;
}

void TQDWaterfallMarkerGroupLine::SetVisible(bool AValue)
{
    FLock->Setter(FVisible, AValue, [this] { FOwner->Redraw(); });
}

void TQDWaterfallMarkerGroupLine::SetColor(TColor AValue)
{
    FLock->Setter(FColor, AValue, [this] { FOwner->Redraw(); });
}

void TQDWaterfallMarkerGroupLine::SetWidth(std::int32_t AValue)
{
    // Example: a width of 0 is held at 1 and 5000 at 2000.
    FLock->SetterMinMax(FWidth, AValue, 1, 2000, [this] { FOwner->Redraw(); });
}

void TQDWaterfallMarkerGroupLine::SetUsePointsColor(bool AValue)
{
    FLock->Setter(FUsePointsColor, AValue, [this] { FOwner->Redraw(); });
}

// ---- Group --------------------------------------------------------------------------------------

TQDWaterfallMarkerGroup::TQDWaterfallMarkerGroup(Collection* ACollection)
    : TQDDisplayMarkerGroup(ACollection), FWaterfall(static_cast<TQDWaterfallMarkerGroups*>(ACollection)->Waterfall())
{
    // FWaterfall is already set from the initialiser list, so both owned parts get the control.
    FMarkers.reset(Construct<TQDWaterfallMarkers>(this, FWaterfall));
    FLine.reset(Construct<TQDWaterfallMarkerGroupLine>(this));
}

TQDWaterfallMarkerGroup::~TQDWaterfallMarkerGroup()
{
    // The markers go first: they tell the control while the group is whole.
    FMarkers.reset();
}

const ClassInfo& TQDWaterfallMarkerGroup::StaticClassInfo()
{
    using G = TQDWaterfallMarkerGroup;
    static const ClassInfo info =
        ClassBuilder<G>("TQDWaterfallMarkerGroup", TQDDisplayMarkerGroup::StaticClassInfo())
            .Property("Markers", &G::GetMarkers, &G::SetMarkers)
            .Property("Line", &G::GetLine, &G::SetLine)
            .Property("Mode", &G::GetMode, &G::SetMode, QDEnumOptions(TQDWaterfallMarkerMode::mmRelative))
            .Build();
    return info;
}

void TQDWaterfallMarkerGroup::SetMode(TQDWaterfallMarkerMode AValue)
{
    FLock->Setter(FMode, AValue, [this] { Redraw(); });
}

void TQDWaterfallMarkerGroup::Redraw() { FWaterfall->InvalidateRefresh(); }

bool TQDWaterfallMarkerGroup::IsHighlighted()
{
    // Both conditions are required: being the mouse or external highlight, and marker highlighting
    // being enabled.
    return (FWaterfall->HighlightedItem() == this || FWaterfall->ExtHighlightMarkerGroup() == this) &&
           FWaterfall->GetHighlighting()->GetMarkers()->IsHighlightingEnabled();
}

void TQDWaterfallMarkerGroup::SetExtHighlighted(bool AValue)
{
    {
        // The control's external highlight changes inside this lock section, which ends at the
        // closing brace before the repaint.
        auto section = FLock->StopLock();
        TQDDisplayItemHighlighting* settings = FWaterfall->GetHighlighting()->GetMarkers();
        // Setting true takes effect only with highlighting on and legend highlighting allowed;
        // false clears the external highlight whichever group holds it.
        if (AValue && settings->IsHighlightingEnabled() && settings->GetHiglightFromLegend())
            FWaterfall->SetExtHighlightMarkerGroup(this);
        else if (!AValue)
            FWaterfall->SetExtHighlightMarkerGroup(nullptr);
    }
    FWaterfall->DataView()->InvalidateView();
}

double TQDWaterfallMarkerGroup::HitTest(int X, int Y, TQDWaterfallMarker*& AMarker)
{
    // A first pass returns 0 for the first marker, in index order, whose shape contains the point.
    AMarker = nullptr;
    const int count = FMarkers->Count();
    for (int i = 0; i < count; ++i) {
        TQDWaterfallMarker* m = FMarkers->Items(i);
        if (m->ContainsPoint(X, Y)) {
            AMarker = m;
            return 0.0;
        }
    }
    double best = 10000.0;
    // Otherwise the result is the shortest distance to a segment between consecutive drawn
    // markers. Example: shown points (0,0) and (10,0) with the mouse at (5,4) give 4. With no such
    // pair it stays at 10000.
    for (int i = 1; i < count; ++i) {
        const TPoint a = FMarkers->Items(i - 1)->ShownPoint(), b = FMarkers->Items(i)->ShownPoint();
        if (a.X == -10000 || b.X == -10000)
            continue;  // not drawn: no segment to measure
        TPoint nearest;
        double t = 0.0;
        best = std::min(best, PointSegmentDistance(TPoint{X, Y}, a, b, nearest, t));
    }
    return best;
}

void TQDWaterfallMarkerGroup::ScrollMarkers(std::int32_t ARows)
{
    if (FMode != TQDWaterfallMarkerMode::mmRelative)
        return;
    // The loop runs backwards so Delete never shifts an index not yet visited. Example, ARows 5: X
    // 3 gives -2 and is deleted; X 7 becomes 2 without a repaint.
    for (int i = FMarkers->Count() - 1; i >= 0; --i) {
        TQDWaterfallMarkerPosition* p = FMarkers->Items(i)->GetPosition();
        const std::int64_t x = std::int64_t{p->GetX()} - ARows;
        if (x < 0)
            FMarkers->Delete(i);
        else
            p->SetXQuiet(static_cast<std::int32_t>(x));
    }
}

// ---- Groups -------------------------------------------------------------------------------------

TQDWaterfallMarkerGroups::TQDWaterfallMarkerGroups(TQDWaterfall* AWaterfall)
    : TQDOptionalDisplayCollection(static_cast<TZKCustomControl*>(AWaterfall),
                                   TQDWaterfallMarkerGroup::StaticClassInfo(), AWaterfall),
      FWaterfall(AWaterfall)
{
}

const ClassInfo& TQDWaterfallMarkerGroups::StaticClassInfo()
{
    static const ClassInfo info = ClassBuilder<TQDWaterfallMarkerGroups>(
                                      "TQDWaterfallMarkerGroups", TQDOptionalDisplayCollection::StaticClassInfo())
                                      .Build();
    return info;
}

void TQDWaterfallMarkerGroups::ClearAllMarkers()
{
    // One write lock covers the whole sweep over all groups.
    auto section = FLock->WriteLock();
    for (int i = 0; i < Count(); ++i)
        Items(i)->GetMarkers()->Clear();
}

void TQDWaterfallMarkerGroups::ScrollMarkers(std::int32_t ARows)
{
    auto section = FLock->WriteLock();
    for (int i = 0; i < Count(); ++i) {
        // Called while the picture is drawn: no repaint for the markers that go.
        struct TQuiet {
            TQDWaterfallMarkers* Markers;
            explicit TQuiet(TQDWaterfallMarkers* AMarkers) : Markers(AMarkers) { Markers->SetQuiet(true); }
            ~TQuiet() { Markers->SetQuiet(false); }
        } quiet(Items(i)->GetMarkers());
        Items(i)->ScrollMarkers(ARows);
    }
}

void TQDWaterfallMarkerGroups::ItemAdded(CollectionItem* AItem)
{
    auto* group = static_cast<TQDWaterfallMarkerGroup*>(AItem);
    // A group read from a form description keeps its stored colours (those
    // left out are the defaults, not the next colour of the list).
    if (FWaterfall->IsLoading())
        return;
    // Only the pens count; the new group's own is still black, not in the list.
    const TColor chosen = QDLeastUsedColor(kGroupColors, [this](TColor AColor) {
        int used = 0;
        for (int i = 0; i < Count(); ++i)
            used += Items(i)->GetPenSetting()->GetColor() == AColor;
        return used;
    });
    // Pen and brush get the same chosen colour, and the layout is invalidated for the new group.
    group->GetPenSetting()->SetColor(chosen);
    group->GetBrushSetting()->SetColor(chosen);
    FWaterfall->InvalidateLayout();
}

void TQDWaterfallMarkerGroups::Notify(CollectionItem* AItem, bool AAdded)
{
    TQDOptionalDisplayCollection::Notify(AItem, AAdded);
    // A removed group is forgotten as a highlight after the base notification.
    if (!AAdded)
        FWaterfall->ForgetHighlight(AItem);
}

void QDWaterfallMarkersRegisterClasses()
{
    for (const ClassInfo* info :
         {&TQDWaterfallMarkerGroups::StaticClassInfo(), &TQDWaterfallMarkerGroup::StaticClassInfo(),
          &TQDWaterfallMarkerGroupLine::StaticClassInfo(), &TQDWaterfallMarkers::StaticClassInfo(),
          &TQDWaterfallMarker::StaticClassInfo(), &TQDWaterfallMarkerPosition::StaticClassInfo()})
        RegisterClass(*info);
}
