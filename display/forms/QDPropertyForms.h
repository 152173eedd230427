#pragma once
// The settings dialogs: a host that docks one page per tab, the page base,
// and the brush and pen editors. Changes apply at once to the edited object;
// there is no Cancel: OK (also Enter while OK is the default button, and
// Escape) closes with Accepted, the title bar's close with Rejected.
//
// While a page's text field is being edited the page releases OK's default
// state, so Enter confirms the field and Escape reaches the field's
// key-press handler instead of closing the dialog.
//
// Main thread only. Show the editors with Dialogs().ExecModal.
#include <QDialog>
#include <QLineEdit>
#include <QWidget>

#include <functional>
#include <string>
#include <vector>

#include "display/common/QDDisplayTypes.h"

class QComboBox;
class QLabel;
class QPushButton;
class QStackedWidget;
class QTabBar;

// A text field with a key-press handler that sees each typed character
// (13 for Enter, 27 for Escape) and may swallow it by setting it to 0,
// and an exit handler that runs when the field loses the focus.
class TQDEdit : public QLineEdit {
public:
    using QLineEdit::QLineEdit;
    std::function<void(char16_t& AKey)> OnKeyPress;
    std::function<void()> OnExit;

protected:
    void keyPressEvent(QKeyEvent* AEvent) override;
    void focusOutEvent(QFocusEvent* AEvent) override;
};

// A dialog whose OK button is the default (Enter) and the cancel (Escape) button.
class TQDForm : public QDialog {
public:
    explicit TQDForm(QWidget* AParent, const char* ACaption, int AClientWidth, int AClientHeight);
    QPushButton* OkButton = nullptr;
    bool OkIsDefault() const;
    void SetOkDefault(bool ADefault);
    // Enter and Escape before the focused control sees them; true when taken.
    virtual bool DialogKey(char16_t AKey, TQDEdit* AFocusedEdit);

protected:
    void keyPressEvent(QKeyEvent* AEvent) override;
    QPushButton* MakeOkButton(QWidget* AParent, int AX, int AY);

private:
    bool FOkDefault = true;
};

class TQDPropertyPageForm;

class TRGCommonPropertiesForm : public TQDForm {
public:
    explicit TRGCommonPropertiesForm(QWidget* AParent = nullptr);

    // One tab for the page; the host grows to fit it (never shrinks).
    void AddPage(TQDPropertyPageForm* APage);
    void PageControlChange(int AIndex);
    void AddButtonClick();
    void RemoveButtonClick();
    TQDPropertyPageForm* ActivePage() const;
    int PageCount() const { return static_cast<int>(FPages.size()); }
    TQDPropertyPageForm* Page(int AIndex) const { return FPages[static_cast<std::size_t>(AIndex)]; }
    bool DialogKey(char16_t AKey, TQDEdit* AFocusedEdit) override;

    QTabBar* PageControl = nullptr;
    QPushButton* AddButton = nullptr;
    QPushButton* RemoveButton = nullptr;

protected:
    void resizeEvent(QResizeEvent*) override;

private:
    // The client area of a tab sheet for the host's current size.
    QSize SheetClientSize() const;

    QStackedWidget* FSheets = nullptr;
    QWidget* FPanel1 = nullptr;
    QWidget* FPanel2 = nullptr;
    std::vector<TQDPropertyPageForm*> FPages;
};

// A borderless page docked into the host; its window title is the tab's caption.
class TQDPropertyPageForm : public QWidget {
public:
    explicit TQDPropertyPageForm(TRGCommonPropertiesForm* AOwner);
    TRGCommonPropertiesForm* Host() const { return FHost; }
    virtual void PageActivated();
    virtual void AddItem() {}
    virtual void RemoveItem() {}
    void ReleaseOkDefault() { FHost->SetOkDefault(false); }
    void RestoreOkDefault() { FHost->SetOkDefault(true); }

private:
    TRGCommonPropertiesForm* FHost;
};

// A swatch that fills itself with its colour.
class TQDColorBox : public QWidget {
public:
    using QWidget::QWidget;
    kv::platform::TColor Color = kv::platform::clBlack;
    void SetColor(kv::platform::TColor AColor);

protected:
    void paintEvent(QPaintEvent*) override;
};

// An editor of one object with a colour: the swatch, the "&Color..." button
// with its colour dialog, OK, and the change notice.
class TQDColorForm : public TQDForm {
public:
    // The colour row (label, swatch, button) at AY; OK at AOkY.
    TQDColorForm(QWidget* AOwner, const char* ACaption, int AClientWidth, int AClientHeight, int AY, int AOkY);
    // The colour dialog starts from the edited colour; accepted, the object
    // and the swatch take the choice and OnChange runs.
    void PointColorButtonClick();
    std::function<void(QWidget* Sender)> OnChange;

    TQDColorBox* ColorPaintBox = nullptr;
    QPushButton* PointColorButton = nullptr;

protected:
    virtual kv::platform::TColor EditedColor() const = 0;
    virtual void SetEditedColor(kv::platform::TColor AColor) = 0;
    void Changed()
    {
        if (OnChange)
            OnChange(this);
    }
};

class TQDBrushForm : public TQDColorForm {
public:
    TQDBrushForm(QWidget* AOwner, TQDDisplayBrush* ABrush);
    void BrushStyleComboBoxChange(int AIndex);

    QComboBox* BrushStyleComboBox = nullptr;

protected:
    kv::platform::TColor EditedColor() const override { return FBrush->GetColor(); }
    void SetEditedColor(kv::platform::TColor AColor) override { FBrush->SetColor(AColor); }

private:
    TQDDisplayBrush* FBrush;
};

// The up-down control of the pen width: Min .. Max, writing its edit's text.
struct TQDUpDown {
    int Min = 1, Max = 500, Position = 1;
    TQDEdit* Associate = nullptr;
    void SetPosition(int APosition);
    void Up() { SetPosition(Position + 1); }
    void Down() { SetPosition(Position - 1); }
};

class TQDPenForm : public TQDColorForm {
public:
    TQDPenForm(QWidget* AOwner, kv::platform::TPen* APen);
    void PenStyleComboBoxChange(int AIndex);
    void PenModeComboBoxChange(int AIndex);
    void WidthEditChange();
    void WidthEditKeyPress(char16_t& AKey);

    QComboBox* PenModeComboBox = nullptr;
    QComboBox* PenStyleComboBox = nullptr;
    TQDEdit* WidthEdit = nullptr;
    TQDUpDown PointSizeUpDown;

protected:
    kv::platform::TColor EditedColor() const override { return FPen->GetColor(); }
    void SetEditedColor(kv::platform::TColor AColor) override { FPen->SetColor(AColor); }

private:
    kv::platform::TPen* FPen;
    bool FInUpdate = false;
};

// Combo-box texts of an enumeration's value names, prefix stripped.
std::vector<std::string> QDEnumTexts(const std::vector<std::string>& ANames);
