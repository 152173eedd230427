#pragma once
// The legend: a view on an edge of the display that lists legend groups one
// below the other (a caption and one line per entry, each with a symbol and
// a name), scrolls by 10 pixels with two small buttons, the wheel and a
// repeating timer, tracks the entry under the pointer and opens the
// display's properties at a clicked entry. A legend group adapts a display
// collection to the legend.
//
// Main thread only; setters take the display's lock.
#include <memory>
#include <string>
#include <vector>

#include "display/markers/QDMarkers.h"
#include "display/scope/QDScopeSettings.h"
#include "display/toolbar/QDScopeToolBar.h"

class TQDLegendView;

using TQDChartItemClickEvent = std::function<void(kv::platform::Persistent* Sender, int ChannelIndex, bool& Handled)>;

class TQDBasicLegendGroup : public TZKPersistent {
public:
    TQDBasicLegendGroup(TQDLegendView* AOwner, std::string ADefaultLabel);
    ~TQDBasicLegendGroup() override;
    KV_DECLARE_CLASS()

    TQDDisplayLabel* GetCaption() const { return FLegendLabel.get(); }
    void SetCaption(TQDDisplayLabel* AValue) { FLegendLabel->Assign(AValue); }
    bool GetVisible() const { return FVisible; }
    void SetVisible(bool AValue);
    kv::platform::TCursor GetCursor() const { return FCursor; }
    void SetCursor(kv::platform::TCursor AValue);
    TQDChartItemClickEvent OnItemClick;
    // The page of the display's properties that edits this group's entries.
    int PropertiesPage = 0;

    virtual int GetCount() { throw EAbstractError(); }
    virtual void GetItemName(int, std::string&) { throw EAbstractError(); }
    virtual bool IsItemVisible(int) { throw EAbstractError(); }
    virtual void SetItemHighlighted(int, bool) { throw EAbstractError(); }
    virtual bool IsItemHighlighted(int) { throw EAbstractError(); }
    virtual bool IsItemDown(int) { throw EAbstractError(); }
    virtual bool DrawItemSymbol(int, kv::platform::TCanvas&, int, int) { throw EAbstractError(); }
    virtual kv::platform::TColor GetItemColor(int) { throw EAbstractError(); }
    virtual bool ItemHasPen(int) { throw EAbstractError(); }
    virtual kv::platform::TPen& GetItemPen(int) { throw EAbstractError(); }
    virtual bool ItemHasBrush(int) { throw EAbstractError(); }
    virtual kv::platform::TBrush& GetItemBrush(int) { throw EAbstractError(); }
    virtual bool ItemClickOpensDialog() { return true; }

    // Width of the widest line (cy -1); 0 × -1 when nothing shows.
    kv::platform::TSize GetDefaultSize();
    // The group's height; groups after the first (AFirst already set) add a line.
    int Height(kv::platform::TCanvas& ACanvas, bool& AFirst);
    // Highlights the entry under (X, Y); AYPos walks down as in Draw.
    void ButtonHitTest(int X, int Y, int& AYPos);
    void Draw(kv::platform::TCanvas& ACanvas, bool AVertical, bool APrinting, int& AYPos, int& ALastYPos);

    int FHighlightedItemIndex = -1;
    int FMuseDownItemIndex = -1;

protected:
    std::string CaptionText() const;
    bool Shows();
    // Lh, Ch and half of the measures.
    void Measures(kv::platform::TCanvas& ACanvas, int& ALh, int& ACh, int& AHalf);

    TQDLegendView* FOwner;
    kv::platform::Owned<TQDDisplayLabel> FLegendLabel;
    std::string FDefaultLabel;
    bool FVisible = true;
    kv::platform::TCursor FCursor = kv::platform::crHandPoint;
};

class TQDLegendGroup : public TQDBasicLegendGroup {
public:
    TQDLegendGroup(TQDLegendView* AOwner, TQDDisplayCollection* ALegendCollection, std::string ADefaultLabel);
    KV_DECLARE_CLASS()

    int GetCount() override { return FLegendCollection->Count(); }
    void GetItemName(int AIndex, std::string& AName) override { AName = Item(AIndex)->GetName(); }
    bool IsItemVisible(int AIndex) override { return Item(AIndex)->IsVisible(); }
    void SetItemHighlighted(int AIndex, bool AValue) override;
    bool IsItemHighlighted(int AIndex) override { return Item(AIndex)->IsHighlighted(); }
    bool IsItemDown(int AIndex) override { return Item(AIndex)->IsDown(); }
    bool DrawItemSymbol(int AIndex, kv::platform::TCanvas& ACanvas, int X, int Y) override
    {
        return Item(AIndex)->DrawLegendSymbol(ACanvas, X, Y);
    }
    kv::platform::TColor GetItemColor(int AIndex) override { return Item(AIndex)->GetColor(); }
    bool ItemHasPen(int AIndex) override { return Item(AIndex)->HasPen(); }
    kv::platform::TPen& GetItemPen(int AIndex) override { return Item(AIndex)->GetPen(); }
    bool ItemHasBrush(int AIndex) override { return Item(AIndex)->HasBrush(); }
    kv::platform::TBrush& GetItemBrush(int AIndex) override { return Item(AIndex)->GetBrush(); }

private:
    TQDDisplayCollectionItem* Item(int AIndex) const { return FLegendCollection->Items(AIndex); }
    TQDDisplayCollection* FLegendCollection;
};

class TQDLegendView : public TQDOptionalView {
public:
    explicit TQDLegendView(TQDDataDisplay* ADisplay);
    ~TQDLegendView() override;
    KV_DECLARE_CLASS()

    kv::platform::TFont* GetFont() const { return FFont.get(); }
    void SetFont(kv::platform::TFont* AValue) { FFont->Assign(AValue); }
    TQDLegendViewButtonSettings* GetButtons() const { return FButtons.get(); }
    void SetButtons(TQDLegendViewButtonSettings* AValue) { FButtons->Assign(AValue); }
    void DefineProperties(kv::platform::Filer& AFiler) override;

    // The groups, in display order (owned by their creator).
    void AddGroup(TQDBasicLegendGroup* AGroup);
    void RemoveGroup(TQDBasicLegendGroup* AGroup);
    int ScrollPos() const { return FScrollPos; }
    int HighlightButtonID() const { return FHighlightButtonID; }
    kv::platform::TTimer& RepeatTimer() { return *FRepeatTimer; }
    const TQDDisplayButtonImages& ButtonImages() const { return FButtonImages; }
    // The sum of the groups' heights in the legend font.
    int ContentHeight();
    bool Overflows();
    // Scrolling is possible: scrolled, or the content reaches below the display.
    bool CanScroll();
    void UpdateHover(int X, int Y);

    kv::platform::TSize GetDefaultRect() override;
    void Draw(TQDDisplayDrawPart APart, kv::platform::TCanvas& ACanvas, bool AVertical, bool APrinting) override;
    void MouseMove(kv::platform::TShiftState Shift, int X, int Y, bool& Handled) override;
    void MouseDown(kv::platform::TMouseButton Button, kv::platform::TShiftState Shift, int X, int Y, bool InRect,
                   bool& Handled) override;
    void MouseUp(kv::platform::TMouseButton Button, kv::platform::TShiftState Shift, int X, int Y,
                 bool InRect) override;
    void MouseWheelDown(kv::platform::TShiftState Shift, kv::platform::TPoint& APoint) override;
    void MouseWheelUp(kv::platform::TShiftState Shift, kv::platform::TPoint& APoint) override;
    void MouseEnterView() override { InvalidateView(); }
    void MouseLeaveView() override { InvalidateView(); }
    void DisplayMouseLeave() override;
    void InvalidateView() override;

protected:
    void BuildImages();
    void RepeatTick();
    kv::platform::TRect UpButtonRect();
    kv::platform::TRect DownButtonRect();
    // "Xg"'s height + 1 in the legend font, at least 6.
    int LineHeight(kv::platform::TCanvas& ACanvas);

    kv::platform::Owned<kv::platform::TFont> FFont;
    int FScrollPos = 0;
    kv::platform::Owned<TQDLegendViewButtonSettings> FButtons;
    TQDDisplayButtonImages FButtonImages;
    std::vector<TQDBasicLegendGroup*> FGroupsList;
    int FHighlightButtonID = 0;
    std::unique_ptr<kv::platform::TTimer> FRepeatTimer;
};
