#pragma once
// The custom controls: a file-name edit, a two-thumb range slider and a
// toggle button, each on one Qt widget.
//
// Main thread only, like every widget.
#include "app/Controls.h"

// A line edit with a button that opens the file dialog (through the dialog
// service); OnChange follows every change of the text.
class TAdvFileNameEdit : public TControl {
public:
    explicit TAdvFileNameEdit(kv::platform::Component* AOwner);
    KV_DECLARE_CLASS()
    std::string GetFileName() const;
    void SetFileName(const std::string& AValue);
    TFileDialogKind GetDialogKind() const { return FDialogKind; }
    void SetDialogKind(TFileDialogKind AValue) { FDialogKind = AValue; }
    int GetFilterIndex() const { return FFilterIndex; }
    void SetFilterIndex(int AValue) { FFilterIndex = AValue; }
    const std::string& GetFilter() const { return FFilter; }
    void SetFilter(const std::string& AValue) { FFilter = AValue; }
    std::uint32_t GetDialogOptions() const { return FDialogOptions; }
    void SetDialogOptions(std::uint32_t AValue) { FDialogOptions = AValue; }
    int GetButtonWidth() const { return FButtonWidth; }
    void SetButtonWidth(int AValue);
    // As a click on the button: the dialog, then the chosen name.
    void ClickButton();
    TNotifyEvent OnChange;

private:
    QLineEdit* FEdit = nullptr;
    QToolButton* FButton = nullptr;
    TFileDialogKind FDialogKind = fdOpen;
    int FFilterIndex = 1;
    std::string FFilter;
    std::uint32_t FDialogOptions = 0;
    int FButtonWidth = 18;
};

class TTrackLabel : public kv::platform::Persistent {
public:
    KV_DECLARE_CLASS()
    const std::string& GetFormat() const { return FFormat; }
    void SetFormat(const std::string& AValue) { FFormat = AValue; }
    void Assign(kv::platform::Persistent* ASource) override;

private:
    std::string FFormat = "Pos: %d";
};

// Two thumbs over Min..Max (0..1000 at creation), PositionLeft <= PositionRight;
// the left thumb is drawn in LeftThumbColor, the right one in RightThumbColor.
// A drag moves the thumb nearest to the pointer; OnChange follows each move.
//
// Keyboard: each thumb is a Tab stop of its own (Tab reaches the left one
// first, Shift+Tab the right one), and the focused thumb moves as a track
// bar's does: Left and Up one step down, Right and Down one step up, Page
// Up and Page Down a fifth of the range, Home and End to the ends, never
// past the other thumb. A click gives the focus to the thumb it moves.
class TAdvRangeSlider : public TControl {
public:
    explicit TAdvRangeSlider(kv::platform::Component* AOwner);
    KV_DECLARE_CLASS()
    int GetMin() const { return FMin; }
    void SetMin(int AValue);
    int GetMax() const { return FMax; }
    void SetMax(int AValue);
    int GetPositionLeft() const { return FPositionLeft; }
    void SetPositionLeft(int AValue);
    int GetPositionRight() const { return FPositionRight; }
    void SetPositionRight(int AValue);
    TTrackBarOrientation GetOrientation() const { return FOrientation; }
    void SetOrientation(TTrackBarOrientation AValue);
    bool GetTrackHint() const { return FTrackHint; }
    void SetTrackHint(bool AValue) { FTrackHint = AValue; }
    TTrackLabel* GetTrackLabel() const { return FTrackLabel.get(); }
    void SetTrackLabel(TTrackLabel* AValue);
    kv::platform::TColor GetLeftThumbColor() const { return FLeftThumbColor; }
    void SetLeftThumbColor(kv::platform::TColor AValue);
    kv::platform::TColor GetRightThumbColor() const { return FRightThumbColor; }
    void SetRightThumbColor(kv::platform::TColor AValue);
    TNotifyEvent OnChange;

    // Pixel position of a value along the track, and back (for the widget and tests).
    int ValueToPixel(int AValue) const;
    int PixelToValue(int APixel) const;
    // A drag of the nearer thumb to APixel (as the mouse does).
    void DragTo(int APixel, bool AStart);

private:
    class SliderWidget;
    void Changed();
    // The thumb that the keys move (1 left, 2 right) to AValue, kept in order.
    void MoveThumb(int AThumb, int AValue);
    // Answers whether the key moved or meant to move the focused thumb.
    bool KeyPress(int AKey);
    int FMin = 0;
    int FMax = 1000;
    int FPositionLeft = 0;
    int FPositionRight = 0;
    TTrackBarOrientation FOrientation = trHorizontal;
    bool FTrackHint = true;
    kv::platform::Owned<TTrackLabel> FTrackLabel;
    kv::platform::TColor FLeftThumbColor = kv::platform::clBlue;
    kv::platform::TColor FRightThumbColor = kv::platform::clRed;
    int FDragging = 0;      // 0 none, 1 left thumb, 2 right thumb
    int FFocusedThumb = 1;  // the one the keys move
};

// A push button; with Style bsCheck a click toggles Down (AllowAllUp lets it
// go back up), then OnClick runs.
class TAdvGlowButton : public TControl {
public:
    explicit TAdvGlowButton(kv::platform::Component* AOwner);
    KV_DECLARE_CLASS()
    TAdvButtonStyle GetStyle() const { return FStyle; }
    void SetStyle(TAdvButtonStyle AValue);
    bool GetAllowAllUp() const { return FAllowAllUp; }
    void SetAllowAllUp(bool AValue) { FAllowAllUp = AValue; }
    bool GetDown() const { return FDown; }
    void SetDown(bool AValue);
    void Click();
    TNotifyEvent OnClick;

protected:
    void CaptionChanged() override;

private:
    TAdvButtonStyle FStyle = bsButton;
    bool FAllowAllUp = false;
    bool FDown = false;
};
