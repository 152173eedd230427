#pragma once
// The standard controls of the program's window as components of the class
// registry, each on one Qt widget: the form, panels, labels, check boxes,
// radio buttons, buttons, a file-name edit, a two-thumb range slider and a
// toggle button.
//
// A control's parent is its owner when the owner is a control (a form
// description nests controls in the one that holds them). A container lays
// out its children by Align: alTop and alBottom take full-width strips from
// the edges in the order of their Top, alLeft and alRight the sides of what
// is left, alClient the rest; alNone keeps the stored bounds. Windows of
// other layers owned by a container (the display's TWindow) are adopted
// as children too and aligned by their published "Align" when they have one.
//
// Setting Checked from code raises OnClick as a click does, except while
// the control is being read from a description (its handlers are not bound
// yet then).
//
// Tab moves the focus through a form's controls by their TabOrder, as
// CollectTabOrder lists them; a control whose TabStop is off is left out
// of it but still takes the focus when clicked.
//
// Threads: main thread only, like every widget. An exception escaping an
// event handler goes to the window exception handler (platform/gui/Window.h)
// and never reaches Qt's event loop.
#include <functional>
#include <string>
#include <vector>

#include <QPointer>
#include <QWidget>

#include "platform/Classes.h"
#include "platform/SizeConstraints.h"
#include "platform/gui/Graphics.h"

class QWidget;
class QLabel;
class QCheckBox;
class QRadioButton;
class QPushButton;
class QLineEdit;
class QToolButton;
class QListWidget;
class QDialog;

using kv::platform::AlignNames;
using kv::platform::TAlign;
using enum kv::platform::TAlign;
enum TAlignment : std::uint8_t { taLeftJustify, taRightJustify, taCenter };
enum TBevelCut : std::uint8_t { bvNone, bvLowered, bvRaised, bvSpace };
enum TFileDialogKind : std::uint8_t { fdOpen, fdSave };
enum TTrackBarOrientation : std::uint8_t { trHorizontal, trVertical };
enum TAdvButtonStyle : std::uint8_t { bsButton, bsCheck };
enum TPosition : std::uint8_t {
    poDesigned,
    poDefault,
    poDefaultPosOnly,
    poDefaultSizeOnly,
    poScreenCenter,
    poDesktopCenter,
    poMainFormCenter,
    poOwnerFormCenter
};
enum TBitBtnKind : std::uint8_t { bkCustom, bkOK, bkCancel };
// Results of a modal form.
using TModalResult = int;
constexpr TModalResult mrNone = 0, mrOk = 1, mrCancel = 2;
using kv::platform::TNotifyEvent;
using TCloseQueryEvent = std::function<void(kv::platform::Persistent* Sender, bool& CanClose)>;

class TWinControl;

class TControl : public kv::platform::Component {
public:
    explicit TControl(kv::platform::Component* AOwner);
    ~TControl() override;
    KV_DECLARE_CLASS()

    void BeforeDestruction() override;
    void Loaded() override;

    QWidget* Widget() const { return FWidget; }
    // The container holding this control (its owner when that is one).
    TWinControl* Parent() const;

    int GetLeft() const { return FBounds.Left; }
    void SetLeft(int AValue);
    int GetTop() const { return FBounds.Top; }
    void SetTop(int AValue);
    int GetWidth() const { return FBounds.Width(); }
    void SetWidth(int AValue);
    int GetHeight() const { return FBounds.Height(); }
    void SetHeight(int AValue);
    void SetBounds(int ALeft, int ATop, int AWidth, int AHeight);
    TAlign GetAlign() const { return FAlign; }
    void SetAlign(TAlign AValue);
    bool GetVisible() const { return FVisible; }
    void SetVisible(bool AValue);
    bool GetEnabled() const { return FEnabled; }
    void SetEnabled(bool AValue);
    int GetTabOrder() const { return FTabOrder; }
    void SetTabOrder(int AValue);
    bool GetTabStop() const { return FTabStop; }
    void SetTabStop(bool AValue);
    kv::platform::TColor GetColor() const { return FColor; }
    void SetColor(kv::platform::TColor AValue);
    kv::platform::TFont* GetFont() const { return FFont.get(); }
    void SetFont(kv::platform::TFont* AValue);
    bool GetParentColor() const { return FParentColor; }
    void SetParentColor(bool AValue);
    bool GetParentFont() const { return FParentFont; }
    void SetParentFont(bool AValue);
    const std::string& GetCaption() const { return FCaption; }
    void SetCaption(const std::string& AValue);

    // The font and colour a child inheriting them takes.
    virtual void ParentFontChanged();
    virtual void ParentColorChanged();

protected:
    friend class TWinControl;
    // Descendants create their widget in their constructor and hand it over.
    void SetWidget(QWidget* AWidget);
    virtual void CaptionChanged() {}
    virtual void ApplyColor();
    // After the font reached the widget.
    virtual void FontApplied() {}
    // The widget's rectangle for the stored bounds (by default the bounds).
    virtual QRect WidgetGeometry() const;
    void ApplyGeometry();
    // Runs a handler; what it raises goes to the window exception handler.
    static void Guard(const std::function<void()>& AAction);
    void ApplyFont();
    // After a change of Tab order or Tab stop outside reading: the form puts its chain in order again.
    void TabOrderChanged();

    QPointer<QWidget> FWidget;
    kv::platform::TRect FBounds{0, 0, 0, 0};
    TAlign FAlign = alNone;
    bool FVisible = true;
    bool FEnabled = true;
    int FTabOrder = -1;
    bool FTabStop = false;
    kv::platform::TColor FColor = kv::platform::clBtnFace;
    kv::platform::Owned<kv::platform::TFont> FFont;
    bool FParentColor = true;
    bool FParentFont = true;
    std::string FCaption;
};

// A control that holds others and aligns them.
class TWinControl : public TControl {
public:
    explicit TWinControl(kv::platform::Component* AOwner);
    KV_DECLARE_CLASS()

    // Places the aligned children in the client area (and adopts the
    // windows of other layers that this control owns).
    void Realign();
    // The widgets that can take the focus, in Tab order: the children by
    // TabOrder (one without an order keeps the place of its creation among
    // them, a tie goes to the one made first), a container's own in turn.
    void CollectTabOrder(std::vector<QWidget*>& AOrder) const;
    void ParentFontChanged() override;
    void ParentColorChanged() override;
    int ClientWidth() const;
    int ClientHeight() const;

protected:
    void ApplyColor() override;
};

// The smallest and largest size of a form (0: no limit).
using kv::platform::TSizeConstraints;

class TForm : public TWinControl {
public:
    explicit TForm(kv::platform::Component* AOwner);
    ~TForm() override;
    KV_DECLARE_CLASS()

    bool IsForm() const override { return true; }
    void Loaded() override;

    int GetClientWidth() const { return ClientWidth(); }
    void SetClientWidth(int AValue);
    int GetClientHeight() const { return ClientHeight(); }
    void SetClientHeight(int AValue);
    bool GetOldCreateOrder() const { return FOldCreateOrder; }
    void SetOldCreateOrder(bool AValue) { FOldCreateOrder = AValue; }
    int GetPixelsPerInch() const { return FPixelsPerInch; }
    void SetPixelsPerInch(int AValue) { FPixelsPerInch = AValue; }
    int GetTextHeight() const { return FTextHeight; }
    void SetTextHeight(int AValue) { FTextHeight = AValue; }

    TPosition GetPosition() const { return FPosition; }
    void SetPosition(TPosition AValue) { FPosition = AValue; }
    TSizeConstraints* GetConstraints() const { return FConstraints.get(); }
    void SetConstraints(TSizeConstraints* AValue);

    // Shows the form as a modal dialog (through the dialog service, which
    // tests answer) and gives its ModalResult: mrOk when it was accepted
    // without a result of its own, mrCancel when it was dismissed.
    TModalResult ShowModal();
    // Ends a modal run with the result (mrNone does nothing).
    void SetModalResult(TModalResult AValue);

    // Reads the form's stored description (registered under the upper-case
    // class name) into this form, then raises OnCreate.
    void InitFromResource();
    // Makes Tab and Shift+Tab follow the controls' TabOrder (Qt's own chain
    // follows the order in which the widgets were made).
    void ApplyTabOrder();
    void Show();
    void Close();
    // Runs OnCloseQuery; true when the form may close.
    bool CloseQuery();

    TNotifyEvent OnCreate;
    TCloseQueryEvent OnCloseQuery;
    // Called once the form has closed (after a successful close query).
    std::function<void()> OnClosed;

private:
    TPosition FPosition = poDesigned;
    kv::platform::Owned<TSizeConstraints> FConstraints;
    TModalResult FModalResult = mrNone;
    QDialog* FModalDialog = nullptr;
    bool FOldCreateOrder = true;
    int FPixelsPerInch = 96;
    int FTextHeight = 13;
};

// Registers the description text of a form class (name in upper case, e.g.
// "TFMMAIN"); FormResource answers an empty text for an unknown name.
void RegisterFormResource(const std::string& AName, std::string AText);
std::string FormResource(const std::string& AName);

// Finds the component named AName anywhere under ARoot (depth first), or null.
kv::platform::Component* FindNestedComponent(const kv::platform::Component& ARoot, std::string_view AName);

// A form's field: the component named AName under ARoot, of class T;
// EReadError when there is none.
template <class T>
T* FindField(const kv::platform::Component& ARoot, const char* AName)
{
    auto* c = dynamic_cast<T*>(FindNestedComponent(ARoot, AName));
    if (!c)
        throw kv::platform::EReadError(std::string("Field ") + AName + " not found");
    return c;
}
