#pragma once
// Display collection items (the entries a legend lists) and the marker
// groups and markers pinned to points of the data view: how a marker and
// its label are drawn, how a point is tested against it, and the group's
// legend symbol. The waterfall derives its concrete collections from these.
//
// Main thread only; setters take the collection's lock.
#include <string>

#include "display/common/QDDisplayTypes.h"
#include "display/scope/QDScope.h"
#include "framework/components/QDOffset.h"

class TQDDisplayCollection;

class TQDDisplayCollectionItem : public TZKCollectionItem {
public:
    explicit TQDDisplayCollectionItem(kv::platform::Collection* ACollection);
    KV_DECLARE_CLASS()

    const std::string& GetName() const { return FName; }
    void SetName(const std::string& AValue)
    {
        FLock->Setter(FName, AValue, [this] { Changed(); });
    }
    std::int32_t GetTag() const { return FTag; }
    void SetTag(std::int32_t AValue) { FTag = AValue; }
    std::string GetDisplayName() const { return FName; }

    virtual kv::platform::TColor GetColor() { return kv::platform::clRed; }
    virtual bool HasPen() { return false; }
    virtual kv::platform::TPen& GetPen() { return FOwner->Canvas().Pen(); }
    virtual bool HasBrush() { return false; }
    virtual kv::platform::TBrush& GetBrush() { return FOwner->Canvas().Brush(); }
    // True when the item drew its own symbol at (X, Y).
    virtual bool DrawLegendSymbol(kv::platform::TCanvas&, int /*X*/, int /*Y*/) { return false; }
    virtual bool IsVisible() { return true; }
    virtual bool IsHighlighted() { return false; }
    virtual void SetHighlighted(bool) {}
    virtual bool IsDown() { return false; }
    // Refreshes the display's image.
    virtual void Changed();

protected:
    std::string FName;
    std::int32_t FTag = 0;
    TQDDataDisplay* FOwner;
};

class TQDOptionalDisplayCollectionItem : public TQDDisplayCollectionItem {
public:
    using TQDDisplayCollectionItem::TQDDisplayCollectionItem;
    KV_DECLARE_CLASS()
    bool GetVisible() const { return FVisible; }
    virtual void SetVisible(bool AValue)
    {
        FLock->Setter(FVisible, AValue, [this] { Changed(); });
    }
    bool IsVisible() override { return FVisible; }

protected:
    bool FVisible = true;
};

class TQDDisplayCollection : public TZKCollection {
public:
    TQDDisplayCollection(TZKPersistent* AOwner, const kv::platform::ClassInfo& AItemClass, TQDDataDisplay* ADataChart);
    TQDDisplayCollection(TZKCollectionItem* AOwner, const kv::platform::ClassInfo& AItemClass,
                         TQDDataDisplay* ADataChart);
    TQDDisplayCollection(TZKCustomControl* AOwner, const kv::platform::ClassInfo& AItemClass,
                         TQDDataDisplay* ADataChart);
    KV_DECLARE_CLASS()
    TQDDataDisplay* Display() const { return FOwner; }
    TQDDisplayCollectionItem* Items(int AIndex) const
    {
        return static_cast<TQDDisplayCollectionItem*>(TZKCollection::Items(AIndex));
    }

private:
    TQDDataDisplay* FOwner;
};

class TQDOptionalDisplayCollection : public TQDDisplayCollection {
public:
    using TQDDisplayCollection::TQDDisplayCollection;
    KV_DECLARE_CLASS()
};

// Where a marker's label goes: 4 pixels right of the point, bottom at its height.
class TQDDisplayMarkerPosition : public TQDCoordinateOffset {
public:
    TQDDisplayMarkerPosition(kv::platform::Persistent* AOwnerProperty, IKNLock* ALock, TNotifyEvent AOnChange);
    KV_DECLARE_CLASS()
};

class TQDMarkerGroupLabel : public TQDOptionalLabel {
public:
    TQDMarkerGroupLabel(kv::platform::Persistent* AOwnerProperty, IKNLock* ALock, TNotifyEvent AOnChange);
    KV_DECLARE_CLASS()
    TQDDisplayMarkerPosition* GetPosition() const { return FPosition.get(); }
    void SetPosition(TQDDisplayMarkerPosition* AValue) { FPosition->Assign(AValue); }

private:
    kv::platform::Owned<TQDDisplayMarkerPosition> FPosition;
};

class TQDDisplayMarkerGroup : public TQDOptionalDisplayCollectionItem {
public:
    explicit TQDDisplayMarkerGroup(kv::platform::Collection* ACollection);
    ~TQDDisplayMarkerGroup() override;
    KV_DECLARE_CLASS()

    // Names the group "MarkerGroup" and the collection's count.
    void AfterConstruction() override;
    void BeforeDestruction() override;
    // Relayouts the display (the legend measures the group again).
    void Changed() override;
    bool DrawLegendSymbol(kv::platform::TCanvas& ACanvas, int X, int Y) override;

    TQDDisplayBrush* GetBrushSetting() const { return FBrush.get(); }
    void SetBrushSetting(kv::platform::TBrush* AValue) { FBrush->Assign(AValue); }
    kv::platform::TPen* GetPenSetting() const { return FPen.get(); }
    void SetPenSetting(kv::platform::TPen* AValue) { FPen->Assign(AValue); }
    TQDDisplayMarkerShape GetShape() const { return FShape; }
    void SetShape(TQDDisplayMarkerShape AValue);
    std::uint32_t GetSize() const { return FSize; }
    void SetSize(std::uint32_t AValue);
    TQDMarkerGroupLabel* GetLabels() const { return FLabels.get(); }
    void SetLabels(TQDMarkerGroupLabel* AValue) { FLabels->Assign(AValue); }

protected:
    void RefreshDisplay();

    kv::platform::Owned<TQDDisplayBrush> FBrush;
    kv::platform::Owned<kv::platform::TPen> FPen;
    TQDDisplayMarkerShape FShape = TQDDisplayMarkerShape::msPlus;
    std::uint32_t FSize = 3;
    kv::platform::Owned<TQDMarkerGroupLabel> FLabels;
};

class TQDDisplayMarker : public TQDDisplayCollectionItem {
public:
    explicit TQDDisplayMarker(kv::platform::Collection* ACollection) : TQDDisplayCollectionItem(ACollection) {}
    KV_DECLARE_CLASS()

    // Names the marker "Marker" and the collection's count.
    void AfterConstruction() override;
    void Changed() override;

    virtual kv::platform::TColor GetHighlightColor() { throw EAbstractError(); }
    virtual void DrawLabel(kv::platform::TCanvas& ACanvas, int X, double APosition, double AValue, int Y);
    // The label's text for the marker drawn at (X, Y) at APosition, AValue:
    // the display's formatting of Labels.Text.
    virtual std::string LabelText(int X, double APosition, double AValue, int Y);

    TQDDisplayMarkerGroup* Group() const { return FGroup; }
    void SetGroup(TQDDisplayMarkerGroup* AGroup) { FGroup = AGroup; }
    // Highlight first (when highlighted), then the shape, then the label.
    void Draw(kv::platform::TCanvas& ACanvas, int X, int Y, double APosition, double AValue);
    // Within the marker's rectangle (half size at least 3, edges included);
    // never while it has not been drawn.
    bool ContainsPoint(int X, int Y);
    void ClearDrawData() { FDrawPoint.X = -10000; }
    kv::platform::TPoint DrawPoint() const { return FDrawPoint; }

protected:
    TQDDisplayMarkerGroup* FGroup = nullptr;
    kv::platform::TPoint FDrawPoint{-10000, 0};
    std::int32_t FChannelIndex = 0;
};
