#pragma once
// The display toolbar and the axis toolbar: 16 × 16 buttons drawn into the
// display's own picture from image lists recoloured from one glyph strip,
// hit-tested and run by the toolbar itself. Each button has stored settings
// (Visible and an OnClick that may take the click over).
//
// Main thread only.
#include <QImage>

#include <array>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "display/scope/QDScope.h"
#include "display/toolbar/QDToolBarGlyphs.h"
#include "framework/components/QDOffset.h"
#include "platform/gui/ImageList.h"

// ".JPG" or ".JPEG" in any case: the save button writes JPEG, otherwise a bitmap.
bool QDIsJpegFileName(const std::string& AFileName);

using TQDToolBarButtonClickEvent = std::function<void(kv::platform::Persistent* Sender, bool& Handled)>;

// The stored settings of one button.
class TQDDisplayToolBarButton : public TZKPersistent {
public:
    explicit TQDDisplayToolBarButton(TQDDataDisplay* AOwner);
    KV_DECLARE_CLASS()
    bool GetVisible() const { return FVisible; }
    void SetVisible(bool AValue);
    TQDToolBarButtonClickEvent OnClick;

private:
    TQDDataDisplay* FOwner;
    bool FVisible = true;
};

// Stored settings of a toolbar's buttons: one published object property per button.
class TQDToolBarButtonSet : public TZKPersistent {
public:
    TQDToolBarButtonSet(TQDDataDisplay* AOwner, int ACount);
    KV_DECLARE_CLASS()
    TQDDisplayToolBarButton* ButtonAt(int AIndex) const { return FButtons.at(static_cast<std::size_t>(AIndex)).get(); }
    // Assigning a button copies it.
    void SetButtonAt(int AIndex, TQDDisplayToolBarButton* AValue);

protected:
    // Publishes the buttons under their names, in this order, and finishes the class.
    static void PublishButtons(kv::platform::ClassInfo& AInfo, std::initializer_list<const char*> ANames);

private:
    std::vector<kv::platform::Owned<TQDDisplayToolBarButton>> FButtons;
};

class TQDDisplayToolBarButtons : public TQDToolBarButtonSet {
public:
    enum Index {
        Setup,
        Hold,
        ZoomOff,
        ZoomPrevious,
        ZoomNext,
        ZoomIn,
        ZoomOut,
        ZoomMode,
        XYZoomOn,
        Copy,
        Print,
        Save,
        Count
    };
    explicit TQDDisplayToolBarButtons(TQDDataDisplay* AOwner) : TQDToolBarButtonSet(AOwner, Count) {}
    KV_DECLARE_CLASS()
    TQDDisplayToolBarButton* Button(Index AIndex) const { return ButtonAt(AIndex); }
};

class TQDAxisToolBarButtons : public TQDToolBarButtonSet {
public:
    enum Index { ZoomIn, ZoomOut, ZoomOff, ZoomOneDir, Count };
    explicit TQDAxisToolBarButtons(TQDDataDisplay* AOwner) : TQDToolBarButtonSet(AOwner, Count) {}
    KV_DECLARE_CLASS()
    TQDDisplayToolBarButton* Button(Index AIndex) const { return ButtonAt(AIndex); }
};

// Where the display toolbar sits (CX, CY 3 and cmRightTop by default).
class TQDToolBarPosition : public TQDCoordinateOffset {
public:
    TQDToolBarPosition(kv::platform::Persistent* AOwnerProperty, IKNLock* ALock, TNotifyEvent AOnChange);
    KV_DECLARE_CLASS()
    TQDToolBarHostView GetHostView() const { return FHostView; }
    void SetHostView(TQDToolBarHostView AValue) { FLock->Setter(FHostView, AValue); }

private:
    TQDToolBarHostView FHostView = TQDToolBarHostView::thvDisplay;
};

// The four recoloured image lists of a toolbar.
struct TQDDisplayButtonImages {
    kv::platform::TImageList FButtonsUp, FButtonsDisabled, FButtonsDown, FButtonsMouse;
};

// Rebuilds the four lists from the glyph strip: normal (AGlyph on AButton,
// border ABorder), hover, pressed, and disabled (ADisabled on AButton,
// border ADisabled, without the blue parts).
void QDBuildButtonImages(TQDDisplayButtonImages& AImages, kv::platform::TColor AGlyph, kv::platform::TColor AButton,
                         kv::platform::TColor ABorder, kv::platform::TColor AMouseOver,
                         kv::platform::TColor AMouseOverBorder, kv::platform::TColor AMouseDown,
                         kv::platform::TColor AMouseDownBorder, kv::platform::TColor ADisabled,
                         kv::platform::TColor ADisplayColor);

// One drawn button.
class TQDDisplayIntToolBarButton {
public:
    TQDDisplayIntToolBarButton(TQDDisplayToolBarButton* AButtonSettings, int AImageIndex,
                               std::function<void()> AOnClick)
        : FImageIndex(AImageIndex), FOnClick(std::move(AOnClick)), FButtonSettings(AButtonSettings)
    {
    }
    bool IsVisible() const { return FVisible && FButtonSettings->GetVisible(); }
    // Drawn pressed; the settings' OnClick may take the click over.
    void Click(TQDDataDisplay& ADisplay);

    int FImageIndex;
    bool FVisible = true;
    bool FEnabled = true;
    bool FClicked = false;
    std::function<void()> FOnClick;
    TQDDisplayToolBarButton* FButtonSettings;
};

class TQDBasicDisplayToolBar : public TQDDisplayComponent {
public:
    explicit TQDBasicDisplayToolBar(TQDDataDisplay* AOwner);
    ~TQDBasicDisplayToolBar() override;
    KV_DECLARE_CLASS()

    bool IsToolBar() const override { return true; }
    kv::platform::TRect GetDrawRect() const override { return GetRect(); }
    bool IsVisible() const override { return FVisible; }
    virtual int GetLeft() const;
    virtual int GetTop() const;
    virtual int GetRowCount() const { return 2; }
    virtual void Draw(kv::platform::TCanvas& ACanvas);
    kv::platform::TRect GetRect() const;
    void Hide();
    bool HasHighlighted() const { return FHasHighlighted; }
    // The slot behind the design-time "_Buttons" (no behaviour).
    TZKPropertyExpandEvent FPropertyExpand;
    // Rectangles of the visible buttons as the last layout places them.
    std::vector<std::pair<TQDDisplayIntToolBarButton*, kv::platform::TRect>> ButtonRects() const;
    std::vector<std::unique_ptr<TQDDisplayIntToolBarButton>>& ButtonList() { return FButtonList; }
    const TQDDisplayButtonImages& Images() const { return FButtonImages; }

    void MouseMove(kv::platform::TShiftState Shift, int X, int Y, bool& Handled) override;
    void MouseDown(kv::platform::TMouseButton AButton, kv::platform::TShiftState, int X, int Y, bool InRect,
                   bool& Handled) override;
    void MouseUp(kv::platform::TMouseButton AButton, kv::platform::TShiftState, int X, int Y, bool InRect) override;
    void MouseEnterView() override;
    void MouseLeaveView() override;

    bool GetVisible() const { return FVisible; }
    void SetVisible(bool AValue)
    {
        FLock->Setter(FVisible, AValue, [this] { FDisplay->InvalidateRefresh(); });
    }
    bool GetAutoHide() const { return FAutoHide; }
    void SetAutoHide(bool AValue)
    {
        FLock->Setter(FAutoHide, AValue, [this] { FDisplay->InvalidateRefresh(); });
    }
    kv::platform::TCursor GetCursor() const { return FCursor; }
    void SetCursor(kv::platform::TCursor AValue);
#define KV_TOOLBAR_COLOR(Name)                                     \
    kv::platform::TColor Get##Name() const { return F##Name; }     \
    void Set##Name(kv::platform::TColor AValue)                    \
    {                                                              \
        FLock->Setter(F##Name, AValue, [this] { BuildImages(); }); \
    }
    KV_TOOLBAR_COLOR(GlyphColor)
    KV_TOOLBAR_COLOR(BorderColor)
    KV_TOOLBAR_COLOR(ButtonColor)
    KV_TOOLBAR_COLOR(MouseOverBorderColor)
    KV_TOOLBAR_COLOR(MouseOverButtonColor)
    KV_TOOLBAR_COLOR(MouseDownBorderColor)
    KV_TOOLBAR_COLOR(MouseDownButtonColor)
    KV_TOOLBAR_COLOR(DisabledColor)
#undef KV_TOOLBAR_COLOR

    // Rebuilds the four image lists from the glyph strip, then refreshes.
    void BuildImages();

protected:
    // Buttons counted by the layout: those whose own flag is set.
    int LayoutCount() const;
    void InvalidateButton(const kv::platform::TRect& ARect);

    bool FVisible = true;
    bool FAutoHide = true;
    std::vector<std::unique_ptr<TQDDisplayIntToolBarButton>> FButtonList;
    TQDDisplayButtonImages FButtonImages;
    bool FHasHighlighted = false;
    kv::platform::TColor FGlyphColor = kv::platform::clYellow;
    kv::platform::TColor FBorderColor = kv::platform::clGreen;
    kv::platform::TColor FButtonColor = kv::platform::clBlack;
    kv::platform::TColor FMouseOverBorderColor = kv::platform::clLime;
    kv::platform::TColor FMouseOverButtonColor = kv::platform::clGreen;
    kv::platform::TColor FMouseDownBorderColor = kv::platform::clYellow;
    kv::platform::TColor FMouseDownButtonColor = kv::platform::clOlive;
    kv::platform::TColor FDisabledColor = kv::platform::clGreen;
    kv::platform::TCursor FCursor = kv::platform::crHandPoint;
    kv::platform::TRect FViewRect;
    bool FViewLocked = false;
};

class TQDDisplayToolBar : public TQDBasicDisplayToolBar {
public:
    explicit TQDDisplayToolBar(TQDDataDisplay* AOwner);
    ~TQDDisplayToolBar() override;
    KV_DECLARE_CLASS()

    int GetLeft() const override;
    int GetTop() const override;
    void Draw(kv::platform::TCanvas& ACanvas) override;
    // The button states that follow the display (run before each drawing).
    void UpdateStates();

    TQDToolBarPosition* GetPosition() const { return FPosition.get(); }
    void SetPosition(TQDToolBarPosition* AValue);
    TQDDisplayToolBarButtons* GetButtons() const { return FButtons.get(); }
    void SetButtons(TQDDisplayToolBarButtons* AValue);

    TQDDisplayIntToolBarButton *FSetupButton, *FHoldButton, *FRunButton, *FZoomOffButton, *FZoomPrevButton,
        *FZoomNextButton, *FZoomInButton, *FZoomOutButton, *FPanModeButton, *FZoomModeButton, *FXYZoomOnButton;

    // The Print and Save actions (dialogs through the dialog service).
    void PrintClick();
    void SaveClick();

private:
    kv::platform::Owned<TQDToolBarPosition> FPosition;
    kv::platform::Owned<TQDDisplayToolBarButtons> FButtons;
};

// What an axis toolbar asks of its axis (the axis supplies these).
struct TQDAxisToolBarHost {
    TQDCustomSizeDisplayView* AxisView = nullptr;
    std::function<bool()> IsAxisVisible, IsVertical, IsXAxis, CanZoomIn, CanZoomOut, IsZoomed;
    std::function<void()> ZoomIn, ZoomOut, ZoomOff;
};

// Four buttons of one axis: ZoomIn, ZoomOut, ZoomOff, ZoomOneDir.
class TQDAxisToolBar : public TQDBasicDisplayToolBar {
public:
    TQDAxisToolBar(TQDDataDisplay* ADisplay, TQDAxisToolBarHost AHost);
    KV_DECLARE_CLASS()

    bool IsVisible() const override { return FVisible && (!FHost.IsAxisVisible || FHost.IsAxisVisible()); }
    int GetLeft() const override;
    int GetTop() const override;
    int GetRowCount() const override { return FHost.IsVertical && FHost.IsVertical() ? 4 : 1; }
    void Draw(kv::platform::TCanvas& ACanvas) override;
    TQDAxisToolBarButtons* GetButtons() const { return FButtons.get(); }
    void SetButtons(TQDAxisToolBarButtons* AValue);

    TQDDisplayIntToolBarButton *FZoomInButton, *FZoomOutButton, *FZoomOffButton, *FZoomOneDirButton;

private:
    TQDAxisToolBarHost FHost;
    kv::platform::Owned<TQDAxisToolBarButtons> FButtons;
};
