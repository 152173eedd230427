/*
 * Implements the standard controls, each wrapping one Qt widget that its constructor creates under
 * the owner's parent widget and hands to SetWidget; property setters store the field, then push it
 * to the widget. Qt signals come back through lambdas run inside Guard into Click or DoClick,
 * which fires OnClick, and TButton then walks up the owner chain to end its form's modal run.
 * Labels draw through TLabelWidget, which keeps rendered text pictures and must be told by the
 * setters (ClearPictures) whenever the looks change without a Qt change event. Radio buttons keep
 * their exclusivity among the siblings of one owner themselves.
 */
#include "app/StdControls.h"
#include "app/ControlsInternal.h"

#include <QApplication>
#include <QImage>
#include <QBackingStore>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDialog>
#include <QListWidget>
#include <QVBoxLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMetaObject>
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

// ---- TPanel --------------------------------------------------------------------------------

TPanel::TPanel(Component* AOwner) : TWinControl(AOwner) { SetBevelOuter(bvRaised); }

const ClassInfo& TPanel::StaticClassInfo()
{
    // The class info names each property with its getter, setter and default for the description
    // reader; the default bvRaised is also what the constructor applies, so a stored panel that
    // omits BevelOuter still gets a raised frame.
    static const ClassInfo info =
        ClassBuilder<TPanel>("TPanel", TWinControl::StaticClassInfo())
            .Property("BevelOuter", &TPanel::GetBevelOuter, &TPanel::SetBevelOuter,
                      EnumValues({"bvNone", "bvLowered", "bvRaised", "bvSpace"}, bvRaised, "TBevelCut"))
            .Build();
    return info;
}

void TPanel::SetBevelOuter(TBevelCut AValue)
{
    FBevelOuter = AValue;
    // The cast takes the widget that TWinControl made to be a QFrame.
    auto* frame = static_cast<QFrame*>(FWidget.data());
    switch (AValue) {
        case bvLowered: frame->setFrameStyle(QFrame::Panel | QFrame::Sunken); break;
        case bvRaised: frame->setFrameStyle(QFrame::Panel | QFrame::Raised); break;
        // bvNone and bvSpace both end here and draw no frame at all.
        default: frame->setFrameStyle(QFrame::NoFrame); break;
    }
}

// ---- TLabel --------------------------------------------------------------------------------

namespace {

// A label's widget that keeps the picture of each text it has shown while its
// looks stay the same: a reading that changes many times a second (the peak
// frequency) cycles through a few texts, and laying a text out costs far more
// than copying its picture. Only an opaque label keeps pictures (a
// transparent one shows what lies under it), each drawn by QLabel itself into
// an image of the window's own format, after a paint that had none (never
// inside one), so a text that is set and replaced before any paint costs
// nothing more.
class TLabelWidget final : public QLabel {
public:
    using QLabel::QLabel;

    // The looks changed in a way that sends the widget no change event.
    void ClearPictures() { pictures_.clear(); }

protected:
    void paintEvent(QPaintEvent* e) override
    {
        // A hit copies the kept image at the origin and skips QLabel's text layout entirely.
        const auto kept = pictures_.find(text());
        if (kept != pictures_.end()) {
            QPainter(this).drawImage(0, 0, kept->second);
            return;
        }
        QLabel::paintEvent(e);
        // keepPosted_ allows only one queued KeepPicture at a time, and the queued call makes the
        // render happen after this paint has returned, never inside it.
        if (!keepPosted_ && Keepable()) {
            keepPosted_ = true;
            QMetaObject::invokeMethod(
                this, [this] { KeepPicture(); }, Qt::QueuedConnection);
        }
    }
    void changeEvent(QEvent* e) override
    {
        // Every change event clears the cache, because any of them can alter how the same text
        // looks.
        pictures_.clear();  // font, palette, style, enabled state
        QLabel::changeEvent(e);
    }
    void resizeEvent(QResizeEvent* e) override
    {
        // Pictures have the widget's size, so a new size makes every one of them stale.
        pictures_.clear();
        QLabel::resizeEvent(e);
    }

private:
    // The window's image when the picture of this label can be kept.
    const QImage* Keepable() const
    {
        // A transparent label, an empty text, or a patterned or translucent background would make
        // a copied picture differ from a fresh paint, so nothing is kept for these.
        const QBrush& background = palette().brush(backgroundRole());
        if (!isVisible() || !autoFillBackground() || text().isEmpty() || background.style() != Qt::SolidPattern ||
            !background.isOpaque())
            return nullptr;
        QBackingStore* store = window()->backingStore();
        // Only a backing store whose paint device is a QImage gives a format to copy; any other
        // device answers null here and no picture is kept.
        const auto* device = store ? dynamic_cast<const QImage*>(store->paintDevice()) : nullptr;
        // Until the window has painted, its format is not known yet.
        return device && !device->isNull() && device->devicePixelRatio() == 1.0 ? device : nullptr;
    }
    // Draws the picture of the text shown now unless it is kept already.
    void KeepPicture()
    {
        keepPosted_ = false;
        const QImage* device = Keepable();
        // The text may have changed between the post and this run; the picture taken is of the
        // text shown now, and skipped if that text already has one.
        if (!device || pictures_.count(text()) != 0)
            return;
        // At 256 pictures the whole cache is dropped rather than one entry evicted, so it never
        // holds more than 256 label-sized images.
        if (pictures_.size() >= kMaxPictures)
            pictures_.clear();
        QImage picture(size(), device->format());
        // The image takes the window's format so that the later drawImage needs no conversion.
        render(&picture);
        pictures_.emplace(text(), std::move(picture));
    }

    static constexpr std::size_t kMaxPictures = 256;
    std::map<QString, QImage> pictures_;
    bool keepPosted_ = false;
};

}  // namespace

TLabel::TLabel(Component* AOwner) : TControl(AOwner) { SetWidget(new TLabelWidget(ParentWidgetOf(AOwner))); }

const ClassInfo& TLabel::StaticClassInfo()
{
    static const ClassInfo info =
        ClassBuilder<TLabel>("TLabel", TControl::StaticClassInfo())
            .Property("Alignment", &TLabel::GetAlignment, &TLabel::SetAlignment,
                      EnumValues({"taLeftJustify", "taRightJustify", "taCenter"}, taLeftJustify, "TAlignment"))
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
    // The vertical alignment is always top; only the horizontal part follows the property.
    Label()->setAlignment(h | Qt::AlignTop);
    // A new alignment sends the widget no change event, so the kept pictures are dropped here.
    static_cast<TLabelWidget*>(Label())->ClearPictures();
}

void TLabel::SetAutoSize(bool AValue)
{
    FAutoSize = AValue;
    // Switching AutoSize off keeps the current bounds; switching it on refits at once.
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
    // A label without a filled background is also one that Keepable refuses, so transparent labels
    // never keep pictures.
    FWidget->setAutoFillBackground(!FTransparent);
    static_cast<TLabelWidget*>(Label())->ClearPictures();
}

void TLabel::Loaded()
{
    TControl::Loaded();
    // FitSize returned early while loading, so this is where the loaded label first takes its
    // measured size.
    FitSize();  // the stored size was measured with another font engine
}

void TLabel::FitSize()
{
    // While reading, the stored size stands until every property is in.
    if (!FAutoSize || IsLoading() || !FWidget)
        return;
    // The position is kept and only the size follows the hint: bounds (8, 20, 50, 13) with a hint
    // of 64 by 15 become (8, 20, 64, 15).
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

// The base setter only stores the flag: it touches no widget and fires no click.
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
    // The widget has already toggled on the user's click, so FChecked is set directly instead of
    // through SetChecked, whose equality test would otherwise see a changed value and push it back
    // to the widget.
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
    // An unchanged value returns without touching the widget or firing OnClick, so setting the
    // same state twice fires once.
    if (AValue == FChecked)
        return;
    FChecked = AValue;
    static_cast<QCheckBox*>(FWidget.data())->setChecked(AValue);
    // While loading, the stored state is applied silently.
    if (!IsLoading())
        DoClick();
}

// Click toggles through SetChecked, so it fires OnClick exactly as a user's click does.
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
            // The metric is capped, never raised: a style answering 16 gives 13, one answering 10
            // keeps 10.
            case PM_ExclusiveIndicatorHeight: return std::min(QProxyStyle::pixelMetric(metric, option, widget), 13);
            case PM_RadioButtonLabelSpacing: return std::min(QProxyStyle::pixelMetric(metric, option, widget), 3);
            default: return QProxyStyle::pixelMetric(metric, option, widget);
        }
    }
};

// One per application (it dies with it).
QStyle* CompactRadioStyle()
{
    // The QPointer turns null once qApp deletes the style, so a later application object gets a
    // fresh one.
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
    // The widget is set before the equality test: a user's click on a checked button unchecks the
    // non-exclusive widget, and Click's SetChecked(true) then finds FChecked unchanged yet must
    // restore the check mark.
    button->setChecked(AValue);
    if (AValue == FChecked)
        return;
    FChecked = AValue;
    if (!AValue)
        return;
    // Each sibling's SetChecked(false) updates its widget and returns before its own sibling loop,
    // so there is no recursion and no click from the unchecked ones.
    if (Component* parent = Owner())
        for (int i = 0; i < parent->ComponentCount(); ++i)
            if (auto* sibling = dynamic_cast<TRadioButton*>(parent->Components(i)); sibling && sibling != this)
                sibling->SetChecked(false);
    // OnClick fires only for the button becoming checked, never for one being unchecked.
    if (!IsLoading())
        DoClick();
}

void TRadioButton::Click() { SetChecked(true); }

void TRadioButton::CaptionChanged()
{
    static_cast<QRadioButton*>(FWidget.data())->setText(QString::fromStdString(FCaption));
    // The new caption changes the size hint that WidgetGeometry widens to, so the geometry is
    // applied again.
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
    // With mrNone the click only fires OnClick.
    if (FModalResult == mrNone)
        return;
    // The walk reaches the nearest owning form through any panels in between; a button with no
    // form among its owners sets no modal result.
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
                                                EnumValues({"bkCustom", "bkOK", "bkCancel"}, bkCustom, "TBitBtnKind"))
                                      .Build();
    return info;
}

void TBitBtn::SetKind(TBitBtnKind AValue)
{
    FKind = AValue;
    // bkCustom leaves the caption, modal result and roles as they were.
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
        // OnDblClick is read when the signal arrives, so a handler assigned after construction is
        // still called.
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
    // An index out of range has no item and answers an empty string.
    return item ? item->text().toStdString() : std::string();
}

int TListBox::GetItemIndex() const { return List()->currentRow(); }
void TListBox::SetItemIndex(int AValue) { List()->setCurrentRow(AValue); }

void TButton::CaptionChanged() { static_cast<QPushButton*>(FWidget.data())->setText(QString::fromStdString(FCaption)); }
