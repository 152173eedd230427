#include "app/Controls.h"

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

using kv::platform::ClassBuilder;
using kv::platform::ClassInfo;
using kv::platform::Component;
using kv::platform::Construct;
using kv::platform::Persistent;
using kv::platform::PropOptions;
using kv::platform::TColor;
using kv::platform::TFont;
using kv::platform::TGraphicsObject;
using kv::platform::TRect;

namespace {

PropOptions Names(std::vector<std::string> names, std::int64_t def, std::string typeName)
{
    PropOptions o = kv::platform::DefaultValue(def);
    o.Names = std::move(names);
    o.TypeName = std::move(typeName);
    return o;
}

PropOptions ColorProp(TColor def)
{
    PropOptions o = kv::platform::DefaultValue(def);
    o.TypeName = "TColor";
    o.Idents = kv::platform::ColorIdents();
    return o;
}

// The container widget of panels and forms: reports resizes and close requests.
class HostWidget final : public QFrame {
public:
    explicit HostWidget(QWidget* parent) : QFrame(parent) {}
    std::function<void()> OnResize;
    std::function<bool()> OnCloseRequest;
    std::function<void()> OnClosed;

protected:
    void resizeEvent(QResizeEvent* e) override
    {
        QFrame::resizeEvent(e);
        if (OnResize)
            OnResize();
    }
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

QWidget* ParentWidgetOf(Component* owner)
{
    auto* c = dynamic_cast<TControl*>(owner);
    return c ? c->Widget() : nullptr;
}

std::map<std::string, std::string>& FormResources()
{
    static std::map<std::string, std::string> resources;
    return resources;
}

std::string Upper(std::string s)
{
    for (char& ch : s)
        if (ch >= 'a' && ch <= 'z')
            ch = static_cast<char>(ch - 'a' + 'A');
    return s;
}

}  // namespace

const std::vector<std::string>& AlignNames()
{
    static const std::vector<std::string> names{"alNone",  "alTop",    "alBottom", "alLeft",
                                                "alRight", "alClient", "alCustom"};
    return names;
}

// ---- TControl -------------------------------------------------------------------------

TControl::TControl(Component* AOwner) : Component(AOwner), FFont(Construct<TFont>())
{
    if (auto* parent = dynamic_cast<TControl*>(AOwner)) {
        FFont->Assign(parent->GetFont());
        FColor = parent->GetColor();
    }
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
    if (FWidget)
        FWidget->hide();
    Component::BeforeDestruction();
}

const ClassInfo& TControl::StaticClassInfo()
{
    static const ClassInfo info = [] {
        auto bounds = [](int def) { return kv::platform::DefaultValue(def); };
        return ClassBuilder<TControl>("TControl", Component::StaticClassInfo())
            .Property("Left", &TControl::GetLeft, &TControl::SetLeft)
            .Property("Top", &TControl::GetTop, &TControl::SetTop)
            .Property("Width", &TControl::GetWidth, &TControl::SetWidth)
            .Property("Height", &TControl::GetHeight, &TControl::SetHeight)
            .Property("Align", &TControl::GetAlign, &TControl::SetAlign, Names(AlignNames(), alNone, "TAlign"))
            .Property("Caption", &TControl::GetCaption, &TControl::SetCaption)
            .Property("Color", &TControl::GetColor, &TControl::SetColor, ColorProp(kv::platform::clBtnFace))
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

TWinControl* TControl::Parent() const { return dynamic_cast<TWinControl*>(Owner()); }

void TControl::SetWidget(QWidget* AWidget)
{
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
    const TRect r = kv::platform::Bounds(ALeft, ATop, std::max(AWidth, 0), std::max(AHeight, 0));
    if (r == FBounds)
        return;
    FBounds = r;
    if (FWidget)
        ApplyGeometry();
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
    FAlign = AValue;
    if (TWinControl* p = Parent())
        p->Realign();
}

void TControl::SetVisible(bool AValue)
{
    FVisible = AValue;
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

void TControl::SetTabStop(bool AValue)
{
    FTabStop = AValue;
    if (FWidget)
        FWidget->setFocusPolicy(AValue ? Qt::StrongFocus : Qt::NoFocus);
}

void TControl::SetColor(TColor AValue)
{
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
    FFont->Assign(p->GetFont());
    FParentFont = true;  // the copy is no choice of this control's own
}

void TControl::ParentColorChanged()
{
    TControl* p = dynamic_cast<TControl*>(Owner());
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
    pal.setColor(QPalette::WindowText, text);
    pal.setColor(QPalette::ButtonText, text);
    FWidget->setPalette(pal);
    FontApplied();
}

void TControl::ApplyColor() {}

void TControl::Guard(const std::function<void()>& AAction)
{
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
    w->OnResize = [this] {
        if (FWidget) {
            const QRect g = FWidget->geometry();
            FBounds = kv::platform::Bounds(g.x(), g.y(), g.width(), g.height());
        }
        Realign();
    };
    SetWidget(w);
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
    pal.setColor(QPalette::Window, kv::platform::ToQColor(FColor));
    FWidget->setPalette(pal);
    FWidget->setAutoFillBackground(true);
    for (int i = 0; i < ComponentCount(); ++i)
        if (auto* c = dynamic_cast<TControl*>(Components(i)))
            c->ParentColorChanged();
}

void TWinControl::Realign()
{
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
        if (win->Widget()->parentWidget() != FWidget) {
            win->SetParent(FWidget);
            win->Widget()->show();
        }
        const kv::platform::PropInfo* p = comp->ClassType().FindProperty("Align");
        if (!p || p->TypeName != "TAlign" || !p->GetOrd)
            continue;
        const auto align = static_cast<TAlign>(p->GetOrd(*comp));
        if (align == alNone)
            continue;
        children.push_back({align, i, kv::platform::Bounds(win->Left(), win->Top(), win->Width(), win->Height()),
                            [comp](const TRect& r) {
                                // Through the published bounds, so that the window relayouts itself.
                                const ClassInfo& ci = comp->ClassType();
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
    FVisible = false;
    auto* w = static_cast<HostWidget*>(FWidget.data());
    w->setParent(nullptr);
    w->setAttribute(Qt::WA_DeleteOnClose, false);
    w->OnCloseRequest = [this] {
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
                      Names({"poDesigned", "poDefault", "poDefaultPosOnly", "poDefaultSizeOnly", "poScreenCenter",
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
    QDialog dialog;
    dialog.setWindowTitle(QString::fromStdString(FCaption));
    auto* layout = new QVBoxLayout(&dialog);
    layout->setContentsMargins(0, 0, 0, 0);
    QWidget* body = FWidget;
    body->setParent(&dialog);
    layout->addWidget(body);
    body->show();
    dialog.resize(GetWidth(), GetHeight());
    dialog.setMinimumSize(FConstraints->GetMinWidth(), FConstraints->GetMinHeight());
    if (FConstraints->GetMaxWidth() > 0 || FConstraints->GetMaxHeight() > 0)
        dialog.setMaximumSize(FConstraints->GetMaxWidth() > 0 ? FConstraints->GetMaxWidth() : QWIDGETSIZE_MAX,
                              FConstraints->GetMaxHeight() > 0 ? FConstraints->GetMaxHeight() : QWIDGETSIZE_MAX);
    if (auto* owner = dynamic_cast<TForm*>(Owner()); owner && FPosition == poOwnerFormCenter) {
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
        body->setParent(nullptr);
        throw;
    }
    FModalDialog = nullptr;
    // The form keeps its widget: back to a window of its own.
    layout->removeWidget(body);
    body->hide();
    body->setParent(nullptr);
    if (FModalResult == mrNone)
        FModalResult = answer == QDialog::Accepted ? mrOk : mrCancel;
    return FModalResult;
}

void TForm::SetModalResult(TModalResult AValue)
{
    FModalResult = AValue;
    if (AValue == mrNone || !FModalDialog)
        return;
    if (AValue == mrOk)
        FModalDialog->accept();
    else
        FModalDialog->done(AValue == mrCancel ? QDialog::Rejected : AValue);
}

void TForm::SetClientWidth(int AValue) { SetWidth(AValue); }
void TForm::SetClientHeight(int AValue) { SetHeight(AValue); }

void TForm::Loaded()
{
    TWinControl::Loaded();
    Realign();
}

void TForm::InitFromResource()
{
    const std::string name = Upper(ClassName());
    const std::string text = FormResource(name);
    if (text.empty())
        throw kv::platform::EReadError("Resource " + name + " not found");
    kv::platform::ReadComponent(text, *this);
    Realign();
    if (OnCreate)
        OnCreate(this);
}

void TForm::Show()
{
    FVisible = true;
    if (FWidget) {
        FWidget->setWindowTitle(QString::fromStdString(FCaption));
        FWidget->show();
    }
}

void TForm::Close()
{
    if (FWidget)
        FWidget->close();
}

bool TForm::CloseQuery()
{
    bool canClose = true;
    if (OnCloseQuery)
        OnCloseQuery(this, canClose);
    return canClose;
}

void RegisterFormResource(const std::string& AName, std::string AText) { FormResources()[AName] = std::move(AText); }

std::string FormResource(const std::string& AName)
{
    const auto it = FormResources().find(AName);
    return it == FormResources().end() ? std::string() : it->second;
}

Component* FindNestedComponent(const Component& ARoot, std::string_view AName)
{
    if (Component* c = ARoot.FindComponent(AName))
        return c;
    for (int i = 0; i < ARoot.ComponentCount(); ++i)
        if (Component* c = FindNestedComponent(*ARoot.Components(i), AName))
            return c;
    return nullptr;
}

// ---- TPanel --------------------------------------------------------------------------------

TPanel::TPanel(Component* AOwner) : TWinControl(AOwner) { SetBevelOuter(bvRaised); }

const ClassInfo& TPanel::StaticClassInfo()
{
    static const ClassInfo info =
        ClassBuilder<TPanel>("TPanel", TWinControl::StaticClassInfo())
            .Property("BevelOuter", &TPanel::GetBevelOuter, &TPanel::SetBevelOuter,
                      Names({"bvNone", "bvLowered", "bvRaised", "bvSpace"}, bvRaised, "TBevelCut"))
            .Build();
    return info;
}

void TPanel::SetBevelOuter(TBevelCut AValue)
{
    FBevelOuter = AValue;
    auto* frame = static_cast<QFrame*>(FWidget.data());
    switch (AValue) {
        case bvLowered: frame->setFrameStyle(QFrame::Panel | QFrame::Sunken); break;
        case bvRaised: frame->setFrameStyle(QFrame::Panel | QFrame::Raised); break;
        default: frame->setFrameStyle(QFrame::NoFrame); break;
    }
}

// ---- TLabel --------------------------------------------------------------------------------

TLabel::TLabel(Component* AOwner) : TControl(AOwner) { SetWidget(new QLabel(ParentWidgetOf(AOwner))); }

const ClassInfo& TLabel::StaticClassInfo()
{
    static const ClassInfo info =
        ClassBuilder<TLabel>("TLabel", TControl::StaticClassInfo())
            .Property("Alignment", &TLabel::GetAlignment, &TLabel::SetAlignment,
                      Names({"taLeftJustify", "taRightJustify", "taCenter"}, taLeftJustify, "TAlignment"))
            .Property("AutoSize", &TLabel::GetAutoSize, &TLabel::SetAutoSize, kv::platform::DefaultValue(1))
            .Property("Transparent", &TLabel::GetTransparent, &TLabel::SetTransparent, kv::platform::DefaultValue(1))
            .Build();
    return info;
}

QLabel* TLabel::Label() const { return static_cast<QLabel*>(FWidget.data()); }

void TLabel::SetAlignment(TAlignment AValue)
{
    FAlignment = AValue;
    const Qt::Alignment h = AValue == taCenter         ? Qt::AlignHCenter
                            : AValue == taRightJustify ? Qt::AlignRight
                                                       : Qt::AlignLeft;
    Label()->setAlignment(h | Qt::AlignTop);
}

void TLabel::SetAutoSize(bool AValue)
{
    FAutoSize = AValue;
    FitSize();
}

void TLabel::SetTransparent(bool AValue)
{
    FTransparent = AValue;
    ApplyColor();
}

void TLabel::CaptionChanged()
{
    Label()->setText(QString::fromStdString(FCaption));
    FitSize();
}

void TLabel::ApplyColor()
{
    if (!FWidget)
        return;
    QPalette pal = FWidget->palette();
    pal.setColor(QPalette::Window, kv::platform::ToQColor(FColor));
    FWidget->setPalette(pal);
    FWidget->setAutoFillBackground(!FTransparent);
}

void TLabel::Loaded()
{
    TControl::Loaded();
    FitSize();  // the stored size was measured with another font engine
}

void TLabel::FitSize()
{
    // While reading, the stored size stands until every property is in.
    if (!FAutoSize || IsLoading() || !FWidget)
        return;
    const QSize s = FWidget->sizeHint();
    SetBounds(FBounds.Left, FBounds.Top, s.width(), s.height());
}

// ---- Buttons ---------------------------------------------------------------------------------

TButtonControl::TButtonControl(Component* AOwner) : TControl(AOwner) {}

const ClassInfo& TButtonControl::StaticClassInfo()
{
    static const ClassInfo info = ClassBuilder<TButtonControl>("TButtonControl", TControl::StaticClassInfo())
                                      .Event("OnClick", &TButtonControl::OnClick)
                                      .Build();
    return info;
}

void TButtonControl::SetChecked(bool AValue) { FChecked = AValue; }
void TButtonControl::Click() { DoClick(); }

void TButtonControl::DoClick()
{
    if (OnClick)
        OnClick(this);
}

TCheckBox::TCheckBox(Component* AOwner) : TButtonControl(AOwner)
{
    auto* box = new QCheckBox(ParentWidgetOf(AOwner));
    SetWidget(box);
    QObject::connect(box, &QCheckBox::clicked, box, [this](bool checked) {
        Guard([&] {
            FChecked = checked;
            DoClick();
        });
    });
}

const ClassInfo& TCheckBox::StaticClassInfo()
{
    static const ClassInfo info =
        ClassBuilder<TCheckBox>("TCheckBox", TButtonControl::StaticClassInfo())
            .Property("Checked", &TCheckBox::GetChecked, &TCheckBox::SetChecked, kv::platform::DefaultValue(0))
            .Build();
    return info;
}

void TCheckBox::SetChecked(bool AValue)
{
    if (AValue == FChecked)
        return;
    FChecked = AValue;
    static_cast<QCheckBox*>(FWidget.data())->setChecked(AValue);
    if (!IsLoading())
        DoClick();
}

void TCheckBox::Click() { SetChecked(!FChecked); }

void TCheckBox::CaptionChanged() { static_cast<QCheckBox*>(FWidget.data())->setText(QString::fromStdString(FCaption)); }

namespace {

// The indicator and its gap as the stored layouts were measured with: a
// smaller circle and a narrower gap than the usual styles draw.
class TCompactRadioStyle final : public QProxyStyle {
public:
    // Over a fresh instance of the application's style.
    TCompactRadioStyle() : QProxyStyle(QApplication::style()->name()) {}
    int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override
    {
        switch (metric) {
            case PM_ExclusiveIndicatorWidth:
            case PM_ExclusiveIndicatorHeight: return std::min(QProxyStyle::pixelMetric(metric, option, widget), 13);
            case PM_RadioButtonLabelSpacing: return std::min(QProxyStyle::pixelMetric(metric, option, widget), 3);
            default: return QProxyStyle::pixelMetric(metric, option, widget);
        }
    }
};

// One per application (it dies with it).
QStyle* CompactRadioStyle()
{
    static QPointer<QStyle> style;
    if (!style) {
        style = new TCompactRadioStyle;
        style->setParent(qApp);
    }
    return style;
}

}  // namespace

TRadioButton::TRadioButton(Component* AOwner) : TButtonControl(AOwner)
{
    auto* button = new QRadioButton(ParentWidgetOf(AOwner));
    button->setStyle(CompactRadioStyle());
    // The group is kept here (siblings of one parent), not by Qt.
    button->setAutoExclusive(false);
    SetWidget(button);
    QObject::connect(button, &QRadioButton::clicked, button, [this] { Guard([&] { Click(); }); });
}

const ClassInfo& TRadioButton::StaticClassInfo()
{
    static const ClassInfo info =
        ClassBuilder<TRadioButton>("TRadioButton", TButtonControl::StaticClassInfo())
            .Property("Checked", &TRadioButton::GetChecked, &TRadioButton::SetChecked, kv::platform::DefaultValue(0))
            .Build();
    return info;
}

void TRadioButton::SetChecked(bool AValue)
{
    auto* button = static_cast<QRadioButton*>(FWidget.data());
    button->setChecked(AValue);
    if (AValue == FChecked)
        return;
    FChecked = AValue;
    if (!AValue)
        return;
    if (Component* parent = Owner())
        for (int i = 0; i < parent->ComponentCount(); ++i)
            if (auto* sibling = dynamic_cast<TRadioButton*>(parent->Components(i)); sibling && sibling != this)
                sibling->SetChecked(false);
    if (!IsLoading())
        DoClick();
}

void TRadioButton::Click() { SetChecked(true); }

void TRadioButton::CaptionChanged()
{
    static_cast<QRadioButton*>(FWidget.data())->setText(QString::fromStdString(FCaption));
    ApplyGeometry();
}

void TRadioButton::FontApplied() { ApplyGeometry(); }

QRect TRadioButton::WidgetGeometry() const
{
    // The stored width was measured with another font engine: the whole caption
    // shows, the stored bounds stay as they are.
    QRect r = TButtonControl::WidgetGeometry();
    if (FWidget)
        r.setWidth(std::max(r.width(), FWidget->sizeHint().width()));
    return r;
}

TButton::TButton(Component* AOwner) : TButtonControl(AOwner)
{
    auto* button = new QPushButton(ParentWidgetOf(AOwner));
    SetWidget(button);
    FTabStop = true;
    QObject::connect(button, &QPushButton::clicked, button, [this] { Guard([&] { Click(); }); });
}

const ClassInfo& TButton::StaticClassInfo()
{
    static const ClassInfo info =
        ClassBuilder<TButton>("TButton", TButtonControl::StaticClassInfo())
            .Property("ModalResult", &TButton::GetModalResult, &TButton::SetModalResult, kv::platform::DefaultValue(0))
            .Property("Default", &TButton::GetDefault, &TButton::SetDefault, kv::platform::DefaultValue(0))
            .Property("Cancel", &TButton::GetCancel, &TButton::SetCancel, kv::platform::DefaultValue(0))
            .Build();
    return info;
}

void TButton::SetDefault(bool AValue)
{
    FDefault = AValue;
    static_cast<QPushButton*>(FWidget.data())->setDefault(AValue);
}

void TButton::Click()
{
    DoClick();
    if (FModalResult == mrNone)
        return;
    for (Component* c = Owner(); c; c = c->Owner())
        if (auto* form = dynamic_cast<TForm*>(c)) {
            form->SetModalResult(FModalResult);
            return;
        }
}

TBitBtn::TBitBtn(Component* AOwner) : TButton(AOwner) {}

const ClassInfo& TBitBtn::StaticClassInfo()
{
    static const ClassInfo info = ClassBuilder<TBitBtn>("TBitBtn", TButton::StaticClassInfo())
                                      .Property("Kind", &TBitBtn::GetKind, &TBitBtn::SetKind,
                                                Names({"bkCustom", "bkOK", "bkCancel"}, bkCustom, "TBitBtnKind"))
                                      .Build();
    return info;
}

void TBitBtn::SetKind(TBitBtnKind AValue)
{
    FKind = AValue;
    if (AValue == bkOK) {
        SetCaption("OK");
        SetModalResult(mrOk);
        SetDefault(true);
    } else if (AValue == bkCancel) {
        SetCaption("Cancel");
        SetModalResult(mrCancel);
        SetCancel(true);
    }
}

// ---- TListBox ------------------------------------------------------------------------------------

TListBox::TListBox(Component* AOwner) : TControl(AOwner)
{
    auto* list = new QListWidget(ParentWidgetOf(AOwner));
    SetWidget(list);
    FTabStop = true;
    FColor = kv::platform::clWindow;
    QObject::connect(list, &QListWidget::itemDoubleClicked, list, [this] {
        if (OnDblClick)
            Guard([&] { OnDblClick(this); });
    });
}

const ClassInfo& TListBox::StaticClassInfo()
{
    static const ClassInfo info =
        ClassBuilder<TListBox>("TListBox", TControl::StaticClassInfo())
            .Property("ItemHeight", &TListBox::GetItemHeight, &TListBox::SetItemHeight, kv::platform::DefaultValue(16))
            .Event("OnDblClick", &TListBox::OnDblClick)
            .Build();
    return info;
}

QListWidget* TListBox::List() const { return static_cast<QListWidget*>(FWidget.data()); }
int TListBox::Count() const { return List()->count(); }
void TListBox::Clear() { List()->clear(); }
void TListBox::Add(const std::string& AText) { List()->addItem(QString::fromStdString(AText)); }

std::string TListBox::Item(int AIndex) const
{
    const QListWidgetItem* item = List()->item(AIndex);
    return item ? item->text().toStdString() : std::string();
}

int TListBox::GetItemIndex() const { return List()->currentRow(); }
void TListBox::SetItemIndex(int AValue) { List()->setCurrentRow(AValue); }

void TButton::CaptionChanged() { static_cast<QPushButton*>(FWidget.data())->setText(QString::fromStdString(FCaption)); }

// ---- TAdvFileNameEdit ---------------------------------------------------------------------------

TAdvFileNameEdit::TAdvFileNameEdit(Component* AOwner) : TControl(AOwner)
{
    auto* box = new QWidget(ParentWidgetOf(AOwner));
    auto* layout = new QHBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    FEdit = new QLineEdit(box);
    FButton = new QToolButton(box);
    FButton->setText(QStringLiteral("..."));
    FButton->setFixedWidth(FButtonWidth);
    layout->addWidget(FEdit);
    layout->addWidget(FButton);
    SetWidget(box);
    FTabStop = true;
    QObject::connect(FEdit, &QLineEdit::textChanged, FEdit, [this] {
        if (!IsLoading() && OnChange)
            Guard([&] { OnChange(this); });
    });
    QObject::connect(FButton, &QToolButton::clicked, FButton, [this] { Guard([&] { ClickButton(); }); });
}

const ClassInfo& TAdvFileNameEdit::StaticClassInfo()
{
    static const ClassInfo info = [] {
        return ClassBuilder<TAdvFileNameEdit>("TAdvFileNameEdit", TControl::StaticClassInfo())
            .Property("FileName", &TAdvFileNameEdit::GetFileName, &TAdvFileNameEdit::SetFileName)
            .Property("Filter", &TAdvFileNameEdit::GetFilter, &TAdvFileNameEdit::SetFilter)
            .Property("FilterIndex", &TAdvFileNameEdit::GetFilterIndex, &TAdvFileNameEdit::SetFilterIndex,
                      kv::platform::DefaultValue(1))
            .Property("DialogKind", &TAdvFileNameEdit::GetDialogKind, &TAdvFileNameEdit::SetDialogKind,
                      Names({"fdOpen", "fdSave"}, fdOpen, "TFileDialogKind"))
            .SetProperty(
                "DialogOptions", &TAdvFileNameEdit::GetDialogOptions, &TAdvFileNameEdit::SetDialogOptions,
                {"ofReadOnly", "ofOverwritePrompt", "ofHideReadOnly", "ofNoChangeDir", "ofShowHelp", "ofNoValidate",
                 "ofAllowMultiSelect", "ofExtensionDifferent", "ofPathMustExist", "ofFileMustExist"},
                "TOpenOptions")
            .Property("ButtonWidth", &TAdvFileNameEdit::GetButtonWidth, &TAdvFileNameEdit::SetButtonWidth,
                      kv::platform::DefaultValue(18))
            .Event("OnChange", &TAdvFileNameEdit::OnChange)
            .Build();
    }();
    return info;
}

std::string TAdvFileNameEdit::GetFileName() const { return FEdit->text().toStdString(); }

void TAdvFileNameEdit::SetFileName(const std::string& AValue) { FEdit->setText(QString::fromStdString(AValue)); }

void TAdvFileNameEdit::SetButtonWidth(int AValue)
{
    FButtonWidth = std::max(AValue, 0);
    FButton->setFixedWidth(FButtonWidth);
}

void TAdvFileNameEdit::ClickButton()
{
    kv::platform::FileDialogRequest request;
    request.Filter = FFilter;
    request.FilterIndex = FFilterIndex;
    request.FileName = GetFileName();
    auto& dialogs = kv::platform::Dialogs();
    const bool ok = FDialogKind == fdOpen ? dialogs.OpenFile(FWidget, request) : dialogs.SaveFile(FWidget, request);
    if (ok)
        SetFileName(request.FileName);
}

// ---- TAdvRangeSlider ------------------------------------------------------------------------------

namespace {
constexpr int kThumbHalf = 6;
}

class TAdvRangeSlider::SliderWidget final : public QWidget {
public:
    SliderWidget(TAdvRangeSlider* owner, QWidget* parent) : QWidget(parent), owner_(owner) {}

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        const int mid = height() / 2;
        p.setPen(QColor(128, 128, 128));
        p.drawLine(kThumbHalf, mid, width() - kThumbHalf, mid);
        auto thumb = [&](int value, TColor color) {
            const int x = owner_->ValueToPixel(value);
            QPolygon shape;
            shape << QPoint(x, mid) << QPoint(x - kThumbHalf, mid + 10) << QPoint(x + kThumbHalf, mid + 10);
            p.setBrush(kv::platform::ToQColor(color));
            p.setPen(Qt::black);
            p.drawPolygon(shape);
        };
        thumb(owner_->FPositionLeft, owner_->FLeftThumbColor);
        thumb(owner_->FPositionRight, owner_->FRightThumbColor);
    }
    void mousePressEvent(QMouseEvent* e) override
    {
        TControl::Guard([&] { owner_->DragTo(static_cast<int>(e->position().x()), true); });
    }
    void mouseMoveEvent(QMouseEvent* e) override
    {
        TControl::Guard([&] { owner_->DragTo(static_cast<int>(e->position().x()), false); });
    }
    void mouseReleaseEvent(QMouseEvent*) override { owner_->FDragging = 0; }

private:
    TAdvRangeSlider* owner_;
};

TAdvRangeSlider::TAdvRangeSlider(Component* AOwner) : TControl(AOwner), FTrackLabel(Construct<TTrackLabel>())
{
    SetWidget(new SliderWidget(this, ParentWidgetOf(AOwner)));
    FTabStop = true;
}

const ClassInfo& TTrackLabel::StaticClassInfo()
{
    static const ClassInfo info = ClassBuilder<TTrackLabel>("TTrackLabel", Persistent::StaticClassInfo())
                                      .Property("Format", &TTrackLabel::GetFormat, &TTrackLabel::SetFormat)
                                      .Build();
    return info;
}

void TTrackLabel::Assign(Persistent* ASource)
{
    if (auto* s = dynamic_cast<TTrackLabel*>(ASource)) {
        FFormat = s->FFormat;
        return;
    }
    Persistent::Assign(ASource);
}

const ClassInfo& TAdvRangeSlider::StaticClassInfo()
{
    static const ClassInfo info = [] {
        return ClassBuilder<TAdvRangeSlider>("TAdvRangeSlider", TControl::StaticClassInfo())
            .Property("Orientation", &TAdvRangeSlider::GetOrientation, &TAdvRangeSlider::SetOrientation,
                      Names({"trHorizontal", "trVertical"}, trHorizontal, "TTrackBarOrientation"))
            .Property("Min", &TAdvRangeSlider::GetMin, &TAdvRangeSlider::SetMin, kv::platform::DefaultValue(0))
            .Property("Max", &TAdvRangeSlider::GetMax, &TAdvRangeSlider::SetMax)
            .Property("PositionLeft", &TAdvRangeSlider::GetPositionLeft, &TAdvRangeSlider::SetPositionLeft,
                      kv::platform::DefaultValue(0))
            .Property("PositionRight", &TAdvRangeSlider::GetPositionRight, &TAdvRangeSlider::SetPositionRight,
                      kv::platform::DefaultValue(0))
            .Property("LeftThumbColor", &TAdvRangeSlider::GetLeftThumbColor, &TAdvRangeSlider::SetLeftThumbColor,
                      ColorProp(kv::platform::clBlue))
            .Property("RightThumbColor", &TAdvRangeSlider::GetRightThumbColor, &TAdvRangeSlider::SetRightThumbColor,
                      ColorProp(kv::platform::clRed))
            .Property("TrackHint", &TAdvRangeSlider::GetTrackHint, &TAdvRangeSlider::SetTrackHint,
                      kv::platform::DefaultValue(1))
            .Property("TrackLabel", &TAdvRangeSlider::GetTrackLabel, &TAdvRangeSlider::SetTrackLabel)
            .Event("OnChange", &TAdvRangeSlider::OnChange)
            .Build();
    }();
    return info;
}

void TAdvRangeSlider::SetMin(int AValue)
{
    FMin = std::min(AValue, FMax);
    FPositionLeft = std::max(FPositionLeft, FMin);
    FPositionRight = std::max(FPositionRight, FPositionLeft);
    FWidget->update();
}

void TAdvRangeSlider::SetMax(int AValue)
{
    FMax = std::max(AValue, FMin);
    FPositionRight = std::min(FPositionRight, FMax);
    FPositionLeft = std::min(FPositionLeft, FPositionRight);
    FWidget->update();
}

void TAdvRangeSlider::SetPositionLeft(int AValue)
{
    const int v = std::clamp(AValue, FMin, FPositionRight);
    if (v == FPositionLeft)
        return;
    FPositionLeft = v;
    Changed();
}

void TAdvRangeSlider::SetPositionRight(int AValue)
{
    const int v = std::clamp(AValue, FPositionLeft, FMax);
    if (v == FPositionRight)
        return;
    FPositionRight = v;
    Changed();
}

void TAdvRangeSlider::SetOrientation(TTrackBarOrientation AValue)
{
    // Drawn horizontally either way: the window uses the horizontal form only.
    FOrientation = AValue;
}

void TAdvRangeSlider::SetTrackLabel(TTrackLabel* AValue)
{
    if (AValue && AValue != FTrackLabel.get())
        FTrackLabel->Assign(AValue);
}

void TAdvRangeSlider::SetLeftThumbColor(TColor AValue)
{
    FLeftThumbColor = AValue;
    FWidget->update();
}

void TAdvRangeSlider::SetRightThumbColor(TColor AValue)
{
    FRightThumbColor = AValue;
    FWidget->update();
}

void TAdvRangeSlider::Changed()
{
    FWidget->update();
    if (!IsLoading() && OnChange)
        OnChange(this);
}

int TAdvRangeSlider::ValueToPixel(int AValue) const
{
    const int length = std::max(GetWidth() - 2 * kThumbHalf, 1);
    const long long range = std::max(FMax - FMin, 1);
    return kThumbHalf + static_cast<int>((static_cast<long long>(AValue) - FMin) * length / range);
}

int TAdvRangeSlider::PixelToValue(int APixel) const
{
    const int length = std::max(GetWidth() - 2 * kThumbHalf, 1);
    const double range = static_cast<double>(FMax) - FMin;
    const double v = FMin + std::nearbyint((APixel - kThumbHalf) * range / length);
    return static_cast<int>(std::clamp(v, static_cast<double>(FMin), static_cast<double>(FMax)));
}

void TAdvRangeSlider::DragTo(int APixel, bool AStart)
{
    const int value = PixelToValue(APixel);
    if (AStart) {
        const int dl = std::abs(value - FPositionLeft), dr = std::abs(value - FPositionRight);
        // On a tie the thumb that can move that way is taken.
        FDragging = dl < dr || (dl == dr && value < FPositionLeft) ? 1 : 2;
    }
    if (FDragging == 1)
        SetPositionLeft(value);
    else if (FDragging == 2)
        SetPositionRight(value);
}

// ---- TAdvGlowButton ------------------------------------------------------------------------------------

TAdvGlowButton::TAdvGlowButton(Component* AOwner) : TControl(AOwner)
{
    auto* button = new QToolButton(ParentWidgetOf(AOwner));
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    SetWidget(button);
    FTabStop = true;
    QObject::connect(button, &QToolButton::clicked, button, [this] { Guard([&] { Click(); }); });
}

const ClassInfo& TAdvGlowButton::StaticClassInfo()
{
    static const ClassInfo info = [] {
        return ClassBuilder<TAdvGlowButton>("TAdvGlowButton", TControl::StaticClassInfo())
            .Property("Style", &TAdvGlowButton::GetStyle, &TAdvGlowButton::SetStyle,
                      Names({"bsButton", "bsCheck"}, bsButton, "TAdvButtonStyle"))
            .Property("AllowAllUp", &TAdvGlowButton::GetAllowAllUp, &TAdvGlowButton::SetAllowAllUp,
                      kv::platform::DefaultValue(0))
            .Property("Down", &TAdvGlowButton::GetDown, &TAdvGlowButton::SetDown, kv::platform::DefaultValue(0))
            .Event("OnClick", &TAdvGlowButton::OnClick)
            .Build();
    }();
    return info;
}

void TAdvGlowButton::SetStyle(TAdvButtonStyle AValue)
{
    FStyle = AValue;
    auto* button = static_cast<QToolButton*>(FWidget.data());
    button->setCheckable(AValue == bsCheck);
    button->setChecked(FDown);
}

void TAdvGlowButton::SetDown(bool AValue)
{
    FDown = AValue;
    static_cast<QToolButton*>(FWidget.data())->setChecked(AValue);
}

void TAdvGlowButton::Click()
{
    if (FStyle == bsCheck && (!FDown || FAllowAllUp))
        SetDown(!FDown);
    else
        SetDown(FDown);  // a Qt toggle that is not allowed is undone
    if (OnClick)
        OnClick(this);
}

void TAdvGlowButton::CaptionChanged()
{
    static_cast<QToolButton*>(FWidget.data())->setText(QString::fromStdString(FCaption));
}

// ---- Registration ---------------------------------------------------------------------------------------

void RegisterStandardControls()
{
    static const bool once = [] {
        for (const ClassInfo* info :
             {&TForm::StaticClassInfo(), &TPanel::StaticClassInfo(), &TLabel::StaticClassInfo(),
              &TCheckBox::StaticClassInfo(), &TRadioButton::StaticClassInfo(), &TButton::StaticClassInfo(),
              &TBitBtn::StaticClassInfo(), &TListBox::StaticClassInfo(), &TAdvFileNameEdit::StaticClassInfo(),
              &TAdvRangeSlider::StaticClassInfo(), &TAdvGlowButton::StaticClassInfo()})
            kv::platform::RegisterClass(*info);
        return true;
    }();
    (void)once;
}
