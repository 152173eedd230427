/*
 * Base control layer over Qt. TControl ties a Component to one QWidget and mirrors its bounds,
 * alignment, visibility, font, colour and tab settings onto it. TWinControl hosts child controls
 * in a HostWidget, lays out aligned children in Realign, passes font and colour down to children
 * that follow their parent, and gathers the tab order. TForm makes the host a top-level window,
 * loads itself from a registered text resource, runs modally inside a QDialog, and lets CloseQuery
 * refuse a close. Setters realign the parent when alignment is involved, and ask the enclosing
 * form to reapply the tab order.
 */
#include "app/Controls.h"
#include "app/ControlsInternal.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDialog>
#include <QListWidget>
#include <QVBoxLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPolygon>
#include <QProxyStyle>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>

#include <algorithm>
#include <cmath>
#include <map>

#include "platform/FormDescription.h"
#include "platform/gui/Canvas.h"
#include "platform/gui/Dialogs.h"
#include "platform/gui/Window.h"

namespace {

// The container widget of panels and forms: reports resizes and close requests.
class HostWidget final : public QFrame {
public:
    explicit HostWidget(QWidget* parent) : QFrame(parent) {}
    std::function<void()> OnResize;
    std::function<bool()> OnCloseRequest;
    std::function<void()> OnClosed;

protected:
    // The base handler runs first, so the widget's new size is in place when OnResize reads it.
    void resizeEvent(QResizeEvent* e) override
    {
        QFrame::resizeEvent(e);
        if (OnResize)
            OnResize();
    }
    // A false answer ignores the close and the window stays open. OnClosed runs only after the
    // close is accepted.
    void closeEvent(QCloseEvent* e) override
    {
        bool ok = true;
        if (OnCloseRequest)
            ok = OnCloseRequest();
        if (!ok) {
            e->ignore();
            return;
        }
        e->accept();
        if (OnClosed)
            OnClosed();
    }
};

std::map<std::string, std::string>& FormResources()
{
    // One map for the whole process, created on first use.
    static std::map<std::string, std::string> resources;
    return resources;
}

std::string Upper(std::string s)
{
    // Only ASCII letters change case. For example, "TMainForm" becomes "TMAINFORM", and other
    // bytes are left as they are.
    for (char& ch : s)
        if (ch >= 'a' && ch <= 'z')
            ch = static_cast<char>(ch - 'a' + 'A');
    return s;
}

}  // namespace

// ---- TControl -------------------------------------------------------------------------

TControl::TControl(Component* AOwner) : Component(AOwner), FFont(Construct<TFont>())
{
    // A control owned by another control starts with a copy of that owner's font and colour.
    if (auto* parent = dynamic_cast<TControl*>(AOwner)) {
        FFont->Assign(parent->GetFont());
        FColor = parent->GetColor();
    }
    // This handler is attached after the copy above, so that copy does not clear ParentFont. Any
    // later font change marks the font as the control's own and reapplies it.
    FFont->OnChange = [this](TGraphicsObject*) {
        FParentFont = false;
        ApplyFont();
    };
}

TControl::~TControl()
{
    // Owned controls were freed first; the widget goes with this control.
    delete FWidget.data();
}

void TControl::BeforeDestruction()
{
    // The widget is hidden before Component's own pre-destruction step.
    if (FWidget)
        FWidget->hide();
    Component::BeforeDestruction();
}

const ClassInfo& TControl::StaticClassInfo()
{
    static const ClassInfo info = [] {
        // TabOrder defaults to -1, and CollectTabOrder replaces -1 with the child's index. The
        // defaults of 1 are the true values of the boolean flags.
        auto bounds = [](int def) { return kv::platform::DefaultValue(def); };
        return ClassBuilder<TControl>("TControl", Component::StaticClassInfo())
            .Property("Left", &TControl::GetLeft, &TControl::SetLeft)
            .Property("Top", &TControl::GetTop, &TControl::SetTop)
            .Property("Width", &TControl::GetWidth, &TControl::SetWidth)
            .Property("Height", &TControl::GetHeight, &TControl::SetHeight)
            .Property("Align", &TControl::GetAlign, &TControl::SetAlign, EnumValues(AlignNames(), alNone, "TAlign"))
            .Property("Caption", &TControl::GetCaption, &TControl::SetCaption)
            .Property("Color", &TControl::GetColor, &TControl::SetColor, ColorOptions(kv::platform::clBtnFace))
            .Property("Font", &TControl::GetFont, &TControl::SetFont)
            .Property("ParentColor", &TControl::GetParentColor, &TControl::SetParentColor, bounds(1))
            .Property("ParentFont", &TControl::GetParentFont, &TControl::SetParentFont, bounds(1))
            .Property("Enabled", &TControl::GetEnabled, &TControl::SetEnabled, bounds(1))
            .Property("Visible", &TControl::GetVisible, &TControl::SetVisible, bounds(1))
            .Property("TabOrder", &TControl::GetTabOrder, &TControl::SetTabOrder, bounds(-1))
            .Property("TabStop", &TControl::GetTabStop, &TControl::SetTabStop, bounds(0))
            .Build();
    }();
    return info;
}

// The owner is the parent. An owner that is not a TWinControl gives null.
TWinControl* TControl::Parent() const { return dynamic_cast<TWinControl*>(Owner()); }

void TControl::SetWidget(QWidget* AWidget)
{
    // Any code that touches FWidget needs this call first. FBounds starts from the widget's
    // current geometry, and then the font and colour are applied.
    FWidget = AWidget;
    // geometry(): a window's client rectangle, as SetBounds places it (x() and y() give its frame).
    const QRect g = AWidget->geometry();
    FBounds = kv::platform::Bounds(g.x(), g.y(), g.width(), g.height());
    ApplyFont();
    ApplyColor();
}

void TControl::ApplyGeometry()
{
    if (FWidget)
        FWidget->setGeometry(WidgetGeometry());
}

QRect TControl::WidgetGeometry() const { return QRect(FBounds.Left, FBounds.Top, FBounds.Width(), FBounds.Height()); }

void TControl::SetLeft(int AValue) { SetBounds(AValue, FBounds.Top, GetWidth(), GetHeight()); }
void TControl::SetTop(int AValue) { SetBounds(FBounds.Left, AValue, GetWidth(), GetHeight()); }
void TControl::SetWidth(int AValue) { SetBounds(FBounds.Left, FBounds.Top, AValue, GetHeight()); }
void TControl::SetHeight(int AValue) { SetBounds(FBounds.Left, FBounds.Top, GetWidth(), AValue); }

void TControl::SetBounds(int ALeft, int ATop, int AWidth, int AHeight)
{
    // Negative sizes are clamped to 0, so SetWidth(-5) stores width 0. An unchanged rectangle
    // returns early and triggers no realign.
    const TRect r = kv::platform::Bounds(ALeft, ATop, std::max(AWidth, 0), std::max(AHeight, 0));
    if (r == FBounds)
        return;
    FBounds = r;
    if (FWidget)
        ApplyGeometry();
    // A container lays out its own children inside its new size. An aligned control then makes its
    // parent redo the docking.
    if (auto* self = dynamic_cast<TWinControl*>(this))
        self->Realign();
    if (FAlign != alNone)
        if (TWinControl* p = Parent())
            p->Realign();
}

void TControl::SetAlign(TAlign AValue)
{
    if (AValue == FAlign)
        return;
    // An unchanged value returns without a realign.
    FAlign = AValue;
    if (TWinControl* p = Parent())
        p->Realign();
}

void TControl::SetVisible(bool AValue)
{
    FVisible = AValue;
    // A form's widget is shown only through Show, ShowModal and Close. Hidden aligned controls are
    // skipped by Realign, so the parent realigns to close the gap.
    if (FWidget && !IsForm())
        FWidget->setVisible(AValue);
    if (FAlign != alNone)
        if (TWinControl* p = Parent())
            p->Realign();
}

void TControl::SetEnabled(bool AValue)
{
    FEnabled = AValue;
    if (FWidget)
        FWidget->setEnabled(AValue);
}

void TControl::SetTabOrder(int AValue)
{
    FTabOrder = AValue;
    TabOrderChanged();
}

void TControl::SetTabStop(bool AValue)
{
    FTabStop = AValue;
    // Off: no Tab stop, but a click still gives the focus.
    if (FWidget)
        FWidget->setFocusPolicy(AValue ? Qt::StrongFocus : Qt::ClickFocus);
    TabOrderChanged();
}

void TControl::TabOrderChanged()
{
    // Skipped while loading: InitFromResource applies the order once after reading. Otherwise the
    // nearest TForm found along the owner chain, starting with this control, rebuilds the order.
    if (IsLoading())
        return;
    for (Component* c = this; c; c = c->Owner())
        if (auto* form = dynamic_cast<TForm*>(c)) {
            form->ApplyTabOrder();
            return;
        }
}

void TControl::SetColor(TColor AValue)
{
    // An explicit colour stops the control from following its parent. TControl's ApplyColor is
    // empty, so only containers paint it.
    FColor = AValue;
    FParentColor = false;
    ApplyColor();
}

void TControl::SetFont(TFont* AValue)
{
    if (AValue && AValue != FFont.get())
        FFont->Assign(AValue);
}

void TControl::SetParentColor(bool AValue)
{
    FParentColor = AValue;
    // Turning ParentColor off keeps the current colour.
    if (AValue)
        ParentColorChanged();
}

void TControl::SetParentFont(bool AValue)
{
    FParentFont = AValue;
    if (AValue)
        ParentFontChanged();
}

void TControl::ParentFontChanged()
{
    TControl* p = dynamic_cast<TControl*>(Owner());
    if (!FParentFont || !p)
        return;
    // If this assignment fires FFont's OnChange, that handler clears FParentFont and reapplies the
    // font. The next line sets the flag back.
    FFont->Assign(p->GetFont());
    FParentFont = true;  // the copy is no choice of this control's own
}

void TControl::ParentColorChanged()
{
    TControl* p = dynamic_cast<TControl*>(Owner());
    // Only a control still following its parent takes the owner's colour.
    if (!FParentColor || !p)
        return;
    FColor = p->GetColor();
    ApplyColor();
}

void TControl::SetCaption(const std::string& AValue)
{
    FCaption = AValue;
    CaptionChanged();
}

void TControl::Loaded()
{
    Component::Loaded();
    // After reading, an aligned control makes its parent lay out again using the final property
    // values.
    if (FAlign != alNone)
        if (TWinControl* p = Parent())
            p->Realign();
}

void TControl::ApplyFont()
{
    if (!FWidget)
        return;
    FWidget->setFont(kv::platform::ToQFont(*FFont));
    QPalette pal = FWidget->palette();
    const QColor text = kv::platform::ToQColor(FFont->GetColor());
    // The disabled group keeps the platform's colours: a disabled control must look disabled.
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        pal.setColor(group, QPalette::WindowText, text);
        pal.setColor(group, QPalette::ButtonText, text);
    }
    FWidget->setPalette(pal);
    // FontApplied runs only after the widget has its new font and palette.
    FontApplied();
}

// Plain controls paint no background of their own.
void TControl::ApplyColor() {}

void TControl::Guard(const std::function<void()>& AAction)
{
    // Every exception, including one not derived from std::exception, is caught and passed to
    // HandleWindowException, so none escapes into Qt's event loop.
    try {
        AAction();
    } catch (...) {
        kv::platform::HandleWindowException(std::current_exception());
    }
}

// ---- TWinControl ------------------------------------------------------------------------

TWinControl::TWinControl(Component* AOwner) : TControl(AOwner)
{
    auto* w = new HostWidget(ParentWidgetOf(AOwner));
    // Resizes made through Qt, such as a user resizing a form, are copied back into FBounds before
    // the children are realigned.
    w->OnResize = [this] {
        if (FWidget) {
            const QRect g = FWidget->geometry();
            FBounds = kv::platform::Bounds(g.x(), g.y(), g.width(), g.height());
        }
        Realign();
    };
    SetWidget(w);
    // This replaces TControl's handler, so a container's font change also reaches its children
    // that follow their parent's font.
    FFont->OnChange = [this](TGraphicsObject*) {
        FParentFont = false;
        ApplyFont();
        for (int i = 0; i < ComponentCount(); ++i)
            if (auto* c = dynamic_cast<TControl*>(Components(i)))
                c->ParentFontChanged();
    };
}

const ClassInfo& TWinControl::StaticClassInfo()
{
    static const ClassInfo info = ClassBuilder<TWinControl>("TWinControl", TControl::StaticClassInfo()).Build();
    return info;
}

int TWinControl::ClientWidth() const { return FWidget ? FWidget->width() : 0; }
int TWinControl::ClientHeight() const { return FWidget ? FWidget->height() : 0; }

void TWinControl::ParentFontChanged()
{
    // A container with a font of its own stops the cascade. Its children then follow that font
    // through its own OnChange.
    if (!FParentFont)
        return;
    TControl::ParentFontChanged();
    for (int i = 0; i < ComponentCount(); ++i)
        if (auto* c = dynamic_cast<TControl*>(Components(i)))
            c->ParentFontChanged();
}

void TWinControl::ParentColorChanged() { TControl::ParentColorChanged(); }

void TWinControl::ApplyColor()
{
    if (!FWidget)
        return;
    QPalette pal = FWidget->palette();
    // The background is filled with FColor. Children that follow their parent's colour then take
    // the new value.
    pal.setColor(QPalette::Window, kv::platform::ToQColor(FColor));
    FWidget->setPalette(pal);
    FWidget->setAutoFillBackground(true);
    for (int i = 0; i < ComponentCount(); ++i)
        if (auto* c = dynamic_cast<TControl*>(Components(i)))
            c->ParentColorChanged();
}

void TWinControl::CollectTabOrder(std::vector<QWidget*>& AOrder) const
{
    struct Child {
        int key;
        const Component* component;
        QWidget* widget;
    };
    std::vector<Child> children;
    for (int i = 0; i < ComponentCount(); ++i) {
        const Component* comp = Components(i);
        // A child with no TabOrder, or a negative one, is keyed by its index. For example, A with
        // -1 at index 0, B with 0 at index 1 and C with -1 at index 2 get keys 0, 0 and 2.
        // stable_sort keeps A before B, giving A, B, C.
        int order = -1;
        QWidget* widget = nullptr;
        if (auto* c = dynamic_cast<const TControl*>(comp)) {
            order = c->GetTabOrder();
            widget = c->Widget();
        } else if (auto* win = dynamic_cast<const kv::platform::TWindow*>(comp)) {
            // Another layer's window: its published TabOrder, when it has one.
            const kv::platform::PropInfo* p = comp->ClassType().FindProperty("TabOrder");
            if (p && p->GetOrd)
                order = static_cast<int>(p->GetOrd(*comp));
            widget = win->Widget();
        }
        if (widget)
            children.push_back({order >= 0 ? order : i, comp, widget});
    }
    std::stable_sort(children.begin(), children.end(), [](const Child& a, const Child& b) { return a.key < b.key; });
    for (const Child& child : children) {
        // A container adds its own children at its place in the order, not itself.
        if (auto* container = dynamic_cast<const TWinControl*>(child.component)) {
            container->CollectTabOrder(AOrder);
            continue;
        }
        // A control may be made of several widgets (an edit and its button): in the order they were made.
        if (child.widget->focusPolicy() != Qt::NoFocus)
            AOrder.push_back(child.widget);
        // findChildren searches recursively, so the parts of a compound control, such as the file
        // edit's line edit and button, each become stops.
        for (QWidget* part : child.widget->findChildren<QWidget*>())
            if (part->focusPolicy() != Qt::NoFocus)
                AOrder.push_back(part);
    }
}

void TWinControl::Realign()
{
    // Docking is done in passes: top, bottom, left, right, then client, each pass shrinking the
    // remaining client rectangle. For example, in a 400x300 client, a top child of height 40 gets
    // (0,0,400,40), and a left child of width 100 then gets (100 wide, 40 to 300). Every alClient
    // child gets the whole remaining rectangle.
    if (!FWidget)
        return;
    // A child being aligned: either one of our controls, or another layer's window.
    struct Child {
        TAlign align;
        int index;
        TRect bounds;
        std::function<void(const TRect&)> place;
    };
    std::vector<Child> children;
    for (int i = 0; i < ComponentCount(); ++i) {
        Component* comp = Components(i);
        if (auto* c = dynamic_cast<TControl*>(comp)) {
            if (c->GetAlign() == alNone || !c->GetVisible())
                continue;
            children.push_back({c->GetAlign(), i, c->FBounds, [c](const TRect& r) {
                                    c->FBounds = r;
                                    if (c->FWidget)
                                        c->ApplyGeometry();
                                    if (auto* w = dynamic_cast<TWinControl*>(c))
                                        w->Realign();
                                }});
            continue;
        }
        auto* win = dynamic_cast<kv::platform::TWindow*>(comp);
        if (!win || !win->Widget())
            continue;
        // A window from another layer is adopted into this container on its first realign, then
        // shown. The tab order is rebuilt so the window's widgets join the chain.
        if (win->Widget()->parentWidget() != FWidget) {
            win->SetParent(FWidget);
            win->Widget()->show();
            TabOrderChanged();  // adopted at the end of Qt's chain
        }
        const kv::platform::PropInfo* p = comp->ClassType().FindProperty("Align");
        // A window without a published TAlign Align property is not laid out.
        if (!p || p->TypeName != "TAlign" || !p->GetOrd)
            continue;
        const auto align = static_cast<TAlign>(p->GetOrd(*comp));
        if (align == alNone)
            continue;
        children.push_back({align, i, kv::platform::Bounds(win->Left(), win->Top(), win->Width(), win->Height()),
                            [comp](const TRect& r) {
                                // Through the published bounds, so that the window relayouts itself.
                                const ClassInfo& ci = comp->ClassType();
                                // The published bounds are set first so the window lays itself
                                // out, and then its SetBounds moves it.
                                for (auto [name, v] : {std::pair{"Left", r.Left}, std::pair{"Top", r.Top},
                                                       std::pair{"Width", r.Width()}, std::pair{"Height", r.Height()}})
                                    if (const auto* prop = ci.FindProperty(name); prop && prop->SetOrd)
                                        prop->SetOrd(*comp, v);
                                if (auto* w = dynamic_cast<kv::platform::TWindow*>(comp))
                                    w->SetBounds(r.Left, r.Top, r.Width(), r.Height());
                            }});
    }
    TRect client{0, 0, FWidget->width(), FWidget->height()};
    auto pass = [&](TAlign align, auto order) {
        std::vector<Child*> group;
        for (Child& c : children)
            if (c.align == align)
                group.push_back(&c);
        // Within a group, children keep their current visual order: top children by Top, bottom
        // children by Bottom descending, and so on. Client children keep their index order.
        std::stable_sort(group.begin(), group.end(), order);
        for (Child* c : group) {
            TRect r = c->bounds;
            const int w = r.Width(), h = r.Height();
            switch (align) {
                case alTop:
                    r = {client.Left, client.Top, client.Right, client.Top + h};
                    client.Top += h;
                    break;
                case alBottom:
                    r = {client.Left, client.Bottom - h, client.Right, client.Bottom};
                    client.Bottom -= h;
                    break;
                case alLeft:
                    r = {client.Left, client.Top, client.Left + w, client.Bottom};
                    client.Left += w;
                    break;
                case alRight:
                    r = {client.Right - w, client.Top, client.Right, client.Bottom};
                    client.Right -= w;
                    break;
                default: r = client; break;
            }
            // When earlier docks used up more than the space left, the rectangle collapses to zero
            // width or height instead of turning negative.
            if (r.Right < r.Left)
                r.Right = r.Left;
            if (r.Bottom < r.Top)
                r.Bottom = r.Top;
            c->place(r);
        }
    };
    pass(alTop, [](Child* a, Child* b) { return a->bounds.Top < b->bounds.Top; });
    pass(alBottom, [](Child* a, Child* b) { return a->bounds.Bottom > b->bounds.Bottom; });
    pass(alLeft, [](Child* a, Child* b) { return a->bounds.Left < b->bounds.Left; });
    pass(alRight, [](Child* a, Child* b) { return a->bounds.Right > b->bounds.Right; });
    pass(alClient, [](Child* a, Child* b) { return a->index < b->index; });
}

// ---- TForm -------------------------------------------------------------------------------

TForm::TForm(Component* AOwner) : TWinControl(AOwner), FConstraints(Construct<TSizeConstraints>())
{
    // A form starts hidden and becomes a top-level window. It is not deleted on close, because the
    // form keeps its widget for later Show or ShowModal calls.
    FVisible = false;
    auto* w = static_cast<HostWidget*>(FWidget.data());
    w->setParent(nullptr);
    w->setAttribute(Qt::WA_DeleteOnClose, false);
    w->OnCloseRequest = [this] {
        // If CloseQuery throws, ok stays false and the window stays open.
        bool ok = false;
        Guard([&] { ok = CloseQuery(); });
        return ok;
    };
    w->OnClosed = [this] {
        FVisible = false;
        if (OnClosed)
            Guard(OnClosed);
    };
}

TForm::~TForm() = default;

const ClassInfo& TForm::StaticClassInfo()
{
    static const ClassInfo info = [] {
        return ClassBuilder<TForm>("TForm", TWinControl::StaticClassInfo())
            .Property("ClientWidth", &TForm::GetClientWidth, &TForm::SetClientWidth)
            .Property("ClientHeight", &TForm::GetClientHeight, &TForm::SetClientHeight)
            .Property("OldCreateOrder", &TForm::GetOldCreateOrder, &TForm::SetOldCreateOrder)
            .Property("PixelsPerInch", &TForm::GetPixelsPerInch, &TForm::SetPixelsPerInch)
            .Property("TextHeight", &TForm::GetTextHeight, &TForm::SetTextHeight)
            .Property("Position", &TForm::GetPosition, &TForm::SetPosition,
                      EnumValues({"poDesigned", "poDefault", "poDefaultPosOnly", "poDefaultSizeOnly", "poScreenCenter",
                                  "poDesktopCenter", "poMainFormCenter", "poOwnerFormCenter"},
                                 poDesigned, "TPosition"))
            .Property("Constraints", &TForm::GetConstraints, &TForm::SetConstraints)
            .Event("OnCreate", &TForm::OnCreate)
            .Event("OnCloseQuery", &TForm::OnCloseQuery, "TCloseQueryEvent")
            .Build();
    }();
    return info;
}

void TForm::SetConstraints(TSizeConstraints* AValue)
{
    if (AValue && AValue != FConstraints.get())
        FConstraints->Assign(AValue);
}

TModalResult TForm::ShowModal()
{
    // The form lends its widget to a dialog on the stack for the length of the call.
    QDialog dialog;
    dialog.setWindowTitle(QString::fromStdString(FCaption));
    auto* layout = new QVBoxLayout(&dialog);
    layout->setContentsMargins(0, 0, 0, 0);
    QWidget* body = FWidget;
    body->setParent(&dialog);
    layout->addWidget(body);
    body->show();
    dialog.resize(GetWidth(), GetHeight());
    // A maximum of 0 leaves that dimension unlimited.
    dialog.setMinimumSize(FConstraints->GetMinWidth(), FConstraints->GetMinHeight());
    if (FConstraints->GetMaxWidth() > 0 || FConstraints->GetMaxHeight() > 0)
        dialog.setMaximumSize(FConstraints->GetMaxWidth() > 0 ? FConstraints->GetMaxWidth() : QWIDGETSIZE_MAX,
                              FConstraints->GetMaxHeight() > 0 ? FConstraints->GetMaxHeight() : QWIDGETSIZE_MAX);
    if (auto* owner = dynamic_cast<TForm*>(Owner()); owner && FPosition == poOwnerFormCenter) {
        // Example: an owner at (100,100) sized 800x600 and a form sized 400x300 give x = 100 + 200
        // = 300 and y = 100 + 150 = 250.
        const int x = owner->GetLeft() + (owner->GetWidth() - GetWidth()) / 2;
        const int y = owner->GetTop() + (owner->GetHeight() - GetHeight()) / 2;
        FBounds = kv::platform::Bounds(x, y, GetWidth(), GetHeight());
        dialog.move(x, y);
    }
    FModalResult = mrNone;
    FModalDialog = &dialog;
    int answer = QDialog::Rejected;
    try {
        answer = kv::platform::Dialogs().ExecModal(dialog);
    } catch (...) {
        FModalDialog = nullptr;
        // The body is unparented before the dialog is destroyed, because Qt deletes a widget along
        // with its parent.
        body->setParent(nullptr);
        throw;
    }
    FModalDialog = nullptr;
    // The form keeps its widget: back to a window of its own.
    layout->removeWidget(body);
    body->hide();
    body->setParent(nullptr);
    // A ModalResult set during the dialog wins. Otherwise Accepted maps to mrOk and anything else
    // to mrCancel.
    if (FModalResult == mrNone)
        FModalResult = answer == QDialog::Accepted ? mrOk : mrCancel;
    return FModalResult;
}

void TForm::SetModalResult(TModalResult AValue)
{
    FModalResult = AValue;
    // Outside a modal run, the value is only stored.
    if (AValue == mrNone || !FModalDialog)
        return;
    // mrOk accepts and mrCancel rejects. Any other value becomes the dialog's result code, but
    // ShowModal still returns FModalResult.
    if (AValue == mrOk)
        FModalDialog->accept();
    else
        FModalDialog->done(AValue == mrCancel ? QDialog::Rejected : AValue);
}

// The form's client size and its outer size are treated as the same.
void TForm::SetClientWidth(int AValue) { SetWidth(AValue); }
void TForm::SetClientHeight(int AValue) { SetHeight(AValue); }

void TForm::Loaded()
{
    TWinControl::Loaded();
    // The form lays out its children once the whole form has been read.
    Realign();
}

void TForm::InitFromResource()
{
    // Resources are keyed by the upper-cased class name. A missing name, or an empty text, raises
    // EReadError.
    const std::string name = Upper(ClassName());
    const std::string text = FormResource(name);
    if (text.empty())
        throw kv::platform::EReadError("Resource " + name + " not found");
    kv::platform::ReadComponent(text, *this);
    // The tab order is applied here because TabOrderChanged is skipped during loading. OnCreate
    // runs last, after layout and tab order.
    Realign();
    ApplyTabOrder();
    if (OnCreate)
        OnCreate(this);
}

void TForm::ApplyTabOrder()
{
    std::vector<QWidget*> order;
    CollectTabOrder(order);
    // Consecutive widgets are chained in pairs. Fewer than two widgets sets nothing.
    for (std::size_t i = 1; i < order.size(); ++i)
        QWidget::setTabOrder(order[i - 1], order[i]);
}

void TForm::Show()
{
    FVisible = true;
    if (FWidget) {
        // The title is taken from Caption each time the form is shown.
        FWidget->setWindowTitle(QString::fromStdString(FCaption));
        FWidget->show();
    }
}

void TForm::Close()
{
    // Closing goes through HostWidget's closeEvent, so CloseQuery can refuse it.
    if (FWidget)
        FWidget->close();
}

bool TForm::CloseQuery()
{
    // Closing is allowed unless an OnCloseQuery handler clears canClose.
    bool canClose = true;
    if (OnCloseQuery)
        OnCloseQuery(this, canClose);
    return canClose;
}

// Registering a name again replaces its text.
void RegisterFormResource(const std::string& AName, std::string AText) { FormResources()[AName] = std::move(AText); }

std::string FormResource(const std::string& AName)
{
    const auto it = FormResources().find(AName);
    // A missing name gives an empty string, which InitFromResource treats as not found.
    return it == FormResources().end() ? std::string() : it->second;
}

Component* FindNestedComponent(const Component& ARoot, std::string_view AName)
{
    // Direct children are searched first, then each child's subtree in order. The first match
    // wins.
    if (Component* c = ARoot.FindComponent(AName))
        return c;
    for (int i = 0; i < ARoot.ComponentCount(); ++i)
        if (Component* c = FindNestedComponent(*ARoot.Components(i), AName))
            return c;
    return nullptr;
}
