#pragma once
// Settings objects of the data display: view background and size, button
// colours, highlighting, the mouse hit point, the zoom settings, the title
// view and its labels, and the zoom history lists.
//
// Setters that reach the display run under its lock with a reaction that
// runs only when the value changed: InvalidateLayout where sizes can
// change, InvalidateRefresh where only the looks change. Main thread only.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "display/scope/QDScope.h"

// A settings object of the whole display (owner and lock: the display).
class TQDDisplayPersistent : public TZKPersistent {
public:
    explicit TQDDisplayPersistent(TQDDataDisplay* AOwner);
    KV_DECLARE_CLASS()
    TQDDataDisplay* Display() const { return FOwner; }

protected:
    TQDDataDisplay* FOwner;
};

// Fills a view with Color unless UseControlColor (then the display's colour shows).
class TQDDisplayViewBackground : public TZKPersistent {
public:
    explicit TQDDisplayViewBackground(TQDDataDisplay* ADisplay);
    KV_DECLARE_CLASS()
    kv::platform::TColor GetColor() const { return FColor; }
    void SetColor(kv::platform::TColor AValue);
    bool GetUseControlColor() const { return FUseControlColor; }
    void SetUseControlColor(bool AValue);

private:
    TQDDataDisplay* FDisplay;
    kv::platform::TColor FColor = kv::platform::clBlack;
    bool FUseControlColor = true;
};

// A view's depth: computed by the view (AutoSize) or Size pixels.
class TQDDisplayViewSize : public TZKPersistent {
public:
    explicit TQDDisplayViewSize(TQDDataDisplay* ADisplay);
    KV_DECLARE_CLASS()
    bool GetAutoSize() const { return FAutoSize; }
    void SetAutoSize(bool AValue);
    std::uint32_t GetSize() const { return FSize; }
    void SetSize(std::uint32_t AValue);

private:
    TQDDataDisplay* FDisplay;
    bool FAutoSize = true;
    std::uint32_t FSize = 100;
};

// Colours and cursor of the buttons that some views draw; changes raise OnChange.
class TQDViewButtonSettings : public TZKLockedPersistentNotify {
public:
    TQDViewButtonSettings(kv::platform::Persistent* AOwnerProperty, IKNLock* ALock, TNotifyEvent AOnChange);
    KV_DECLARE_CLASS()
    bool GetEnabled() const { return FEnabled; }
    void SetEnabled(bool AValue) { FLock->Setter(FEnabled, AValue); }
    kv::platform::TCursor GetCursor() const { return FCursor; }
    void SetCursor(kv::platform::TCursor AValue);
    kv::platform::TColor GetMouseOverBorderColor() const { return FMouseOverBorderColor; }
    void SetMouseOverBorderColor(kv::platform::TColor AValue) { FLock->Setter(FMouseOverBorderColor, AValue); }
    kv::platform::TColor GetMouseOverColor() const { return FMouseOverColor; }
    void SetMouseOverColor(kv::platform::TColor AValue) { FLock->Setter(FMouseOverColor, AValue); }
    kv::platform::TColor GetMouseDownBorderColor() const { return FMouseDownBorderColor; }
    void SetMouseDownBorderColor(kv::platform::TColor AValue) { FLock->Setter(FMouseDownBorderColor, AValue); }
    kv::platform::TColor GetMouseDownColor() const { return FMouseDownColor; }
    void SetMouseDownColor(kv::platform::TColor AValue) { FLock->Setter(FMouseDownColor, AValue); }

protected:
    bool FEnabled = true;
    kv::platform::TCursor FCursor = kv::platform::crHandPoint;
    kv::platform::TColor FMouseOverBorderColor = kv::platform::clLime;
    kv::platform::TColor FMouseOverColor = kv::platform::clGreen;
    kv::platform::TColor FMouseDownBorderColor = kv::platform::clYellow;
    kv::platform::TColor FMouseDownColor = kv::platform::clOlive;
};

class TQDLegendViewButtonSettings : public TQDViewButtonSettings {
public:
    using TQDViewButtonSettings::TQDViewButtonSettings;
    KV_DECLARE_CLASS()
    kv::platform::TColor GetGlyphColor() const { return FGlyphColor; }
    void SetGlyphColor(kv::platform::TColor AValue) { FLock->Setter(FGlyphColor, AValue); }
    kv::platform::TColor GetBorderColor() const { return FBorderColor; }
    void SetBorderColor(kv::platform::TColor AValue) { FLock->Setter(FBorderColor, AValue); }
    kv::platform::TColor GetButtonColor() const { return FButtonColor; }
    void SetButtonColor(kv::platform::TColor AValue) { FLock->Setter(FButtonColor, AValue); }
    kv::platform::TColor GetDisabledColor() const { return FDisabledColor; }
    void SetDisabledColor(kv::platform::TColor AValue) { FLock->Setter(FDisabledColor, AValue); }

private:
    kv::platform::TColor FGlyphColor = kv::platform::clYellow;
    kv::platform::TColor FBorderColor = kv::platform::clGreen;
    kv::platform::TColor FButtonColor = kv::platform::clBlack;
    kv::platform::TColor FDisabledColor = kv::platform::clGreen;
};

// Any change calls the display's HighlightingChanged (names spelled so: stored).
class TQDDisplayItemHighlighting : public TQDDisplayPersistent {
public:
    explicit TQDDisplayItemHighlighting(TQDDataDisplay* ADisplay);
    KV_DECLARE_CLASS()
    void DoChange() override;
    bool GetHiglightLegendButton() const { return FHiglightLegendButton; }
    void SetHiglightLegendButton(bool AValue) { FLock->Setter(FHiglightLegendButton, AValue); }
    bool GetHiglightFromLegend() const { return FHiglightFromLegend; }
    void SetHiglightFromLegend(bool AValue) { FLock->Setter(FHiglightFromLegend, AValue); }
    bool GetHiglightFromMouse() const { return FHiglightFromMouse; }
    void SetHiglightFromMouse(bool AValue) { FLock->Setter(FHiglightFromMouse, AValue); }
    kv::platform::TColor GetColor() const { return FColor; }
    void SetColor(kv::platform::TColor AValue) { FLock->Setter(FColor, AValue); }
    bool IsHighlightingEnabled() const { return FHiglightLegendButton || FHiglightFromMouse; }

private:
    bool FHiglightLegendButton = true;
    bool FHiglightFromLegend = true;
    bool FHiglightFromMouse = true;
    kv::platform::TColor FColor = kv::platform::clLime;
};

// The marker and label of the data point under the mouse.
class TQDChannelMouseHitPoint : public TQDDisplayPersistent {
public:
    explicit TQDChannelMouseHitPoint(TQDDataDisplay* ADisplay);
    KV_DECLARE_CLASS()
    void DoChange() override;
    bool GetEnabled() const { return FEnabled; }
    void SetEnabled(bool AValue) { FLock->Setter(FEnabled, AValue); }
    kv::platform::TColor GetColor() const { return FColor; }
    void SetColor(kv::platform::TColor AValue) { FLock->Setter(FColor, AValue); }
    bool GetUseChannelColor() const { return FUseChannelColor; }
    void SetUseChannelColor(bool AValue) { FLock->Setter(FUseChannelColor, AValue); }
    TQDOptionalLabel* GetPointLabel() const { return FPointLabel.get(); }
    // Copies the label, then reports the change once more.
    void SetPointLabel(TQDOptionalLabel* AValue);

private:
    bool FEnabled = true;
    kv::platform::Owned<TQDOptionalLabel> FPointLabel;
    kv::platform::TColor FColor = kv::platform::clRed;
    bool FUseChannelColor = true;
};

// The display's zoom settings (published Zooming).
class TQDDisplayZoom : public TQDDisplayPersistent {
public:
    explicit TQDDisplayZoom(TQDDataDisplay* AOwner);
    KV_DECLARE_CLASS()
    bool MouseZoom = true;
    bool KeyboardZoom = true;
    kv::platform::TColor SelectionColor = kv::platform::clWhite;
    bool MouseWheelEnabled = true;
    bool HoldOnZoom = true;
    bool HoldOnPan = false;
    TQDDisplayZoomMode GetMode() const { return FMode; }
    // Under the write section; a change refreshes the display's picture.
    void SetMode(TQDDisplayZoomMode AValue);
    bool IsZoomed() const;
    double XMin() const { return FOwner->GetXMin(); }
    double XMax() const { return FOwner->GetXMax(); }
    double YMin() const { return FOwner->GetYMin(); }
    double YMax() const { return FOwner->GetYMax(); }

private:
    TQDDisplayZoomMode FMode = TQDDisplayZoomMode::zmBoth;
};

// One axis of a saved zoom state.
struct TQDAxisZoomListItem {
    TQDDisplayAxis* Axis = nullptr;
    double Min = 0, Max = 0;
    bool Zoomed = false;
};

// One saved zoom state of the whole display, one item per axis.
class TQDAxisZoomList {
public:
    // An item with the axis and its current zoom window (the axis supplies them).
    void Add(TQDDisplayAxis* AAxis, double AMin, double AMax, bool AZoomed);
    // Same axes (in any order), same Zoomed flags, equal windows where zoomed.
    bool IsEqual(const TQDAxisZoomList& AOther) const;
    int Count() const { return static_cast<int>(FItems.size()); }
    const TQDAxisZoomListItem& Items(int AIndex) const { return FItems.at(static_cast<std::size_t>(AIndex)); }

private:
    std::vector<TQDAxisZoomListItem> FItems;
};

// The undo or redo history: at most 100 states, the newest last.
class TQDDisplayZoomList {
public:
    static constexpr int MaxStates = 100;
    void Clear() { FList.clear(); }
    // Ignores a state equal to the newest one; drops the oldest past 100.
    void Add(std::unique_ptr<TQDAxisZoomList> AAxisList);
    // Hands the newest state over (false and nil when empty).
    bool Get(std::unique_ptr<TQDAxisZoomList>& AAxisList);
    bool HasItems() const { return !FList.empty(); }
    int Count() const { return static_cast<int>(FList.size()); }
    const TQDAxisZoomList& Items(int AIndex) const { return *FList.at(static_cast<std::size_t>(AIndex)); }

private:
    std::vector<std::unique_ptr<TQDAxisZoomList>> FList;
};

// Captions of axes and groups: two points larger than the base label.
class TQDDisplayLabel : public TQDOptionalLabel {
public:
    TQDDisplayLabel(kv::platform::Persistent* AOwnerProperty, IKNLock* ALock, TNotifyEvent AOnChange);
    KV_DECLARE_CLASS()
};

class TQDDisplayTitleLabel : public TQDDisplayLabel {
public:
    TQDDisplayTitleLabel(kv::platform::Persistent* AOwnerProperty, IKNLock* ALock, TNotifyEvent AOnChange);
    KV_DECLARE_CLASS()
};

// One line of text across the top (or down a side) of the display.
class TQDDisplayTitle : public TQDOptionalView {
public:
    explicit TQDDisplayTitle(TQDDataDisplay* ADisplay);
    KV_DECLARE_CLASS()
    const std::string& GetText() const { return FText; }
    void SetText(const std::string& AValue);
    kv::platform::TFont* GetFont() const { return FFont.get(); }
    void SetFont(kv::platform::TFont* AValue);

    kv::platform::TSize GetDefaultRect() override;
    void Draw(TQDDisplayDrawPart ADrawPart, kv::platform::TCanvas& ACanvas, bool AVertical, bool APrinting) override;

private:
    std::string FText;
    kv::platform::Owned<kv::platform::TFont> FFont;
};
