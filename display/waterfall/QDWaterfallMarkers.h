#pragma once
// The waterfall's marker groups and markers: markers sit on a row position
// (X, in rows of the X axis) and a Y axis value (Y, e.g. a frequency). A
// relative group's markers follow their rows as the picture scrolls and go
// once they scroll past the first row; an absolute group's stay put. A
// group can join its markers with a line.
//
// Main thread only; setters take the control's lock through the collections'
// lock copies.
#include <cstdint>

#include "display/markers/QDMarkers.h"

class TQDWaterfall;
class TQDWaterfallMarkerGroup;

enum class TQDWaterfallMarkerMode { mmRelative, mmAbsolute };

// Where a marker sits; any change repaints the control.
class TQDWaterfallMarkerPosition : public TZKPersistent {
public:
    TQDWaterfallMarkerPosition(kv::platform::Persistent* AOwnerProperty, IKNLock* ALock, TQDWaterfall* AWaterfall);
    KV_DECLARE_CLASS()
    std::int32_t GetX() const { return FX; }
    void SetX(std::int32_t AValue);
    double GetY() const { return FY; }
    void SetY(double AValue);
    // Moves the marker without a repaint (the rows scrolled under it).
    void SetXQuiet(std::int32_t AValue) { FX = AValue; }

private:
    std::int32_t FX = 0;
    double FY = 0.0;
    TQDWaterfall* FOwner;
};

class TQDWaterfallMarker : public TQDDisplayMarker {
public:
    explicit TQDWaterfallMarker(kv::platform::Collection* ACollection);
    KV_DECLARE_CLASS()
    TQDWaterfallMarkerPosition* GetPosition() const { return FPosition.get(); }
    void SetPosition(TQDWaterfallMarkerPosition* AValue) { FPosition->Assign(AValue); }
    TQDWaterfallMarkerGroup* WaterfallGroup() const;

    // The control's highlighted marker, or a marker of the group that is
    // highlighted from outside the data view.
    bool IsHighlighted() override;
    kv::platform::TColor GetHighlightColor() override;
    // Labels format the marker's own point, with no default text.
    std::string LabelText(int X, double APosition, double AValue, int Y) override;
    // The shared marker drawing takes a vertical display's points with X and
    // Y exchanged; the label goes by the point as shown.
    void DrawLabel(kv::platform::TCanvas& ACanvas, int X, double APosition, double AValue, int Y) override;
    // Where the marker was last drawn, as shown (X = -10000: not drawn).
    kv::platform::TPoint ShownPoint() const;

private:
    kv::platform::Owned<TQDWaterfallMarkerPosition> FPosition;
};

// A group's markers; adding, removing or changing one repaints the control.
class TQDWaterfallMarkers : public TQDDisplayCollection {
public:
    TQDWaterfallMarkers(TQDWaterfallMarkerGroup* AGroup, TQDWaterfall* AWaterfall);
    KV_DECLARE_CLASS()
    TQDWaterfallMarkerGroup* Group() const { return FGroup; }
    TQDWaterfall* Waterfall() const { return FWaterfall; }
    // While quiet, markers that go do not repaint the control.
    void SetQuiet(bool AValue) { FQuiet = AValue; }
    TQDWaterfallMarker* Items(int AIndex) const
    {
        return static_cast<TQDWaterfallMarker*>(TZKCollection::Items(AIndex));
    }
    TQDWaterfallMarker* Add() { return static_cast<TQDWaterfallMarker*>(TZKCollection::Add()); }
    void ItemAdded(kv::platform::CollectionItem* AItem) override;
    void DoChange() override;

protected:
    void Notify(kv::platform::CollectionItem* AItem, bool AAdded) override;

private:
    TQDWaterfallMarkerGroup* FGroup;
    TQDWaterfall* FWaterfall;
    bool FQuiet = false;
};

// The line that joins a group's markers (horizontal orientation only).
class TQDWaterfallMarkerGroupLine : public TZKPersistent {
public:
    explicit TQDWaterfallMarkerGroupLine(TQDWaterfallMarkerGroup* AGroup);
    KV_DECLARE_CLASS()
    bool GetVisible() const { return FVisible; }
    void SetVisible(bool AValue);
    kv::platform::TColor GetColor() const { return FColor; }
    void SetColor(kv::platform::TColor AValue);
    // Kept within 1 .. 2000.
    std::int32_t GetWidth() const { return FWidth; }
    void SetWidth(std::int32_t AValue);
    // Draw in the colour of the group's Pen instead of Color.
    bool GetUsePointsColor() const { return FUsePointsColor; }
    void SetUsePointsColor(bool AValue);

private:
    TQDWaterfallMarkerGroup* FOwner;
    bool FVisible = false;
    kv::platform::TColor FColor = 255;
    std::int32_t FWidth = 1;
    bool FUsePointsColor = true;
};

class TQDWaterfallMarkerGroup : public TQDDisplayMarkerGroup {
public:
    explicit TQDWaterfallMarkerGroup(kv::platform::Collection* ACollection);
    ~TQDWaterfallMarkerGroup() override;
    KV_DECLARE_CLASS()

    TQDWaterfallMarkers* GetMarkers() const { return FMarkers.get(); }
    void SetMarkers(TQDWaterfallMarkers* AValue) { FMarkers->Assign(AValue); }
    TQDWaterfallMarkerGroupLine* GetLine() const { return FLine.get(); }
    void SetLine(TQDWaterfallMarkerGroupLine* AValue) { FLine->Assign(AValue); }
    TQDWaterfallMarkerMode GetMode() const { return FMode; }
    void SetMode(TQDWaterfallMarkerMode AValue);
    TQDWaterfall* Waterfall() const { return FWaterfall; }

    // The control's highlighted group or the one highlighted from outside,
    // while marker highlighting is on.
    bool IsHighlighted() override;
    // From the legend: highlights the group from outside the data view.
    void SetHighlighted(bool AValue) override { SetExtHighlighted(AValue); }
    void SetExtHighlighted(bool AValue);
    // Distance in pixels from (X, Y) to the group as last drawn: 0 inside a
    // marker's shape (AMarker is then that marker), else the nearest segment
    // between consecutive markers; 10000.0 with fewer than two markers.
    double HitTest(int X, int Y, TQDWaterfallMarker*& AMarker);
    // Relative groups move their markers ARows back and drop those below 0.
    void ScrollMarkers(std::int32_t ARows);
    // Repaints the control (the line, the mode or a marker changed).
    void Redraw();

private:
    TQDWaterfall* FWaterfall;
    kv::platform::Owned<TQDWaterfallMarkers> FMarkers;
    kv::platform::Owned<TQDWaterfallMarkerGroupLine> FLine;
    TQDWaterfallMarkerMode FMode = TQDWaterfallMarkerMode::mmRelative;
};

class TQDWaterfallMarkerGroups : public TQDOptionalDisplayCollection {
public:
    explicit TQDWaterfallMarkerGroups(TQDWaterfall* AWaterfall);
    KV_DECLARE_CLASS()
    TQDWaterfallMarkerGroup* Items(int AIndex) const
    {
        return static_cast<TQDWaterfallMarkerGroup*>(TZKCollection::Items(AIndex));
    }
    TQDWaterfallMarkerGroup* Add() { return static_cast<TQDWaterfallMarkerGroup*>(TZKCollection::Add()); }
    TQDWaterfall* Waterfall() const { return FWaterfall; }

    // Empties every group's markers.
    void ClearAllMarkers();
    // The picture scrolled by ARows (relative markers follow).
    void ScrollMarkers(std::int32_t ARows);
    // A new group takes the first colour of the list that the fewest groups use.
    void ItemAdded(kv::platform::CollectionItem* AItem) override;

protected:
    void Notify(kv::platform::CollectionItem* AItem, bool AAdded) override;

private:
    TQDWaterfall* FWaterfall;
};

template <>
const TQDEnumTypeInfo& EnumTypeInfo<TQDWaterfallMarkerMode>();

// Registers the marker classes for reading forms (start-up).
void QDWaterfallMarkersRegisterClasses();
