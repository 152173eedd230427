/*
 * Implements three controls, each built on Qt widgets. The file-name edit pairs a line edit with a
 * "..." button that runs an open or save dialog through the platform dialog service. The two-thumb
 * range slider uses a private QWidget that paints the track and thumbs and sends mouse, key and
 * focus events back to the owning control. The glow button is a tool button that can be made
 * checkable. Each StaticClassInfo builds the published properties, defaults and events once, in a
 * function-local static. The slider's setters keep Min <= PositionLeft <= PositionRight <= Max,
 * and position changes go through Changed, which repaints and raises OnChange.
 */
#include "app/AdvControls.h"
#include "app/ControlsInternal.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDialog>
#include <QListWidget>
#include <QVBoxLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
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

// ---- TAdvFileNameEdit ---------------------------------------------------------------------------

TAdvFileNameEdit::TAdvFileNameEdit(Component* AOwner) : TControl(AOwner)
{
    // The edit and button sit in one box with no margins or spacing, so they look like a single
    // field. The box is the control's widget, so bounds, font and enabled state set on the control
    // reach both parts.
    auto* box = new QWidget(ParentWidgetOf(AOwner));
    auto* layout = new QHBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    FEdit = new QLineEdit(box);
    FButton = new QToolButton(box);
    FButton->setText(QStringLiteral("..."));
    // FButtonWidth holds its member default of 18 here, the same value the published ButtonWidth
    // default declares.
    FButton->setFixedWidth(FButtonWidth);
    layout->addWidget(FEdit);
    layout->addWidget(FButton);
    SetWidget(box);
    // FTabStop is assigned directly rather than through SetTabStop, so no focus policy is changed
    // and no tab-order pass runs during construction.
    FTabStop = true;
    // QLineEdit emits textChanged for programmatic setText as well as for typing, so SetFileName
    // also raises OnChange. It stays silent while the form is loading.
    QObject::connect(FEdit, &QLineEdit::textChanged, FEdit, [this] {
        if (!IsLoading() && OnChange)
            Guard([&] { OnChange(this); });
    });
    // The click is run under Guard, so an exception from the dialog or from OnChange goes to the
    // window exception handler and not into Qt's event loop.
    QObject::connect(FButton, &QToolButton::clicked, FButton, [this] { Guard([&] { ClickButton(); }); });
}

const ClassInfo& TAdvFileNameEdit::StaticClassInfo()
{
    // The FilterIndex default of 1 and the ButtonWidth default of 18 match the member initializers
    // in the header.
    static const ClassInfo info = [] {
        return ClassBuilder<TAdvFileNameEdit>("TAdvFileNameEdit", TControl::StaticClassInfo())
            .Property("FileName", &TAdvFileNameEdit::GetFileName, &TAdvFileNameEdit::SetFileName)
            .Property("Filter", &TAdvFileNameEdit::GetFilter, &TAdvFileNameEdit::SetFilter)
            .Property("FilterIndex", &TAdvFileNameEdit::GetFilterIndex, &TAdvFileNameEdit::SetFilterIndex,
                      kv::platform::DefaultValue(1))
            .Property("DialogKind", &TAdvFileNameEdit::GetDialogKind, &TAdvFileNameEdit::SetDialogKind,
                      EnumValues({"fdOpen", "fdSave"}, fdOpen, "TFileDialogKind"))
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
    // A negative width becomes 0. For example, SetButtonWidth(-4) stores 0 and gives the button a
    // fixed width of 0.
    FButtonWidth = std::max(AValue, 0);
    FButton->setFixedWidth(FButtonWidth);
}

void TAdvFileNameEdit::ClickButton()
{
    // The request is seeded with the current text, filter and filter index, so the dialog opens on
    // the name already typed.
    kv::platform::FileDialogRequest request;
    request.Filter = FFilter;
    request.FilterIndex = FFilterIndex;
    request.FileName = GetFileName();
    auto& dialogs = kv::platform::Dialogs();
    const bool ok = FDialogKind == fdOpen ? dialogs.OpenFile(FWidget, request) : dialogs.SaveFile(FWidget, request);
    // Only an accepted dialog replaces the text, and that raises OnChange through textChanged. A
    // cancel leaves the text and fires nothing.
    if (ok)
        SetFileName(request.FileName);
}

// ---- TAdvRangeSlider ------------------------------------------------------------------------------

namespace {
// Half the base width of a thumb triangle in pixels. It is also the track's inset from each edge,
// so a thumb at Min or Max still fits inside the widget.
constexpr int kThumbHalf = 6;
}

// Only paints and routes input: every position change goes through the owner's DragTo or KeyPress,
// so the owner's ordering rules hold. owner_ is not owned.
class TAdvRangeSlider::SliderWidget final : public QWidget {
public:
    SliderWidget(TAdvRangeSlider* owner, QWidget* parent) : QWidget(parent), owner_(owner) {}

protected:
    // The right thumb is drawn after the left, so it lies on top where the two overlap. Each
    // triangle has its apex on the track and its base 10 pixels below.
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
        if (hasFocus()) {
            const int x =
                owner_->ValueToPixel(owner_->FFocusedThumb == 1 ? owner_->FPositionLeft : owner_->FPositionRight);
            p.setBrush(Qt::NoBrush);
            p.setPen(QPen(palette().color(QPalette::WindowText), 1, Qt::DotLine));
            // The dotted box reaches 2 pixels past the thumb on every side. With kThumbHalf 6 it
            // runs from x-8 with width 16, and from mid-2 with height 14, covering the 10-pixel
            // thumb.
            p.drawRect(x - kThumbHalf - 2, mid - 2, 2 * kThumbHalf + 4, 14);
        }
    }
    void mousePressEvent(QMouseEvent* e) override
    {
        // A press picks the nearer thumb and moves it to the pointer. The keyboard focus then
        // follows that thumb, so arrow keys go on moving it.
        TControl::Guard([&] { owner_->DragTo(static_cast<int>(e->position().x()), true); });
        if (owner_->FDragging != 0)
            owner_->FFocusedThumb = owner_->FDragging;
        update();
    }
    void keyPressEvent(QKeyEvent* e) override
    {
        bool used = false;
        // Keys KeyPress does not use go to QWidget's default handling, so the parent can still see
        // them.
        TControl::Guard([&] { used = owner_->KeyPress(e->key()); });
        if (!used)
            QWidget::keyPressEvent(e);
    }
    // For other focus reasons, such as a mouse click, the thumb that was focused last stays
    // focused.
    void focusInEvent(QFocusEvent* e) override
    {
        // Coming by Tab, the first thumb; by Shift+Tab, the last.
        if (e->reason() == Qt::TabFocusReason)
            owner_->FFocusedThumb = 1;
        else if (e->reason() == Qt::BacktabFocusReason)
            owner_->FFocusedThumb = 2;
        update();
    }
    void focusOutEvent(QFocusEvent*) override { update(); }
    // Tab goes from the left thumb to the right one before it leaves the slider.
    bool focusNextPrevChild(bool next) override
    {
        // With the left thumb focused, Tab moves to the right thumb and is consumed. With the
        // right thumb focused, Tab falls through to Qt and the focus leaves the slider. Shift+Tab
        // works the same way from right to left.
        if (owner_->FFocusedThumb == (next ? 1 : 2)) {
            owner_->FFocusedThumb = next ? 2 : 1;
            update();
            return true;
        }
        return QWidget::focusNextPrevChild(next);
    }
    void mouseMoveEvent(QMouseEvent* e) override
    {
        // A move with AStart false keeps the thumb chosen at the press. With FDragging at 0,
        // outside a drag, DragTo moves nothing.
        TControl::Guard([&] { owner_->DragTo(static_cast<int>(e->position().x()), false); });
    }
    // Ending the drag here stops later move events from changing a thumb.
    void mouseReleaseEvent(QMouseEvent*) override { owner_->FDragging = 0; }

private:
    TAdvRangeSlider* owner_;
};

// The slider owns its TTrackLabel. SetTrackLabel only copies into it and never replaces it.
TAdvRangeSlider::TAdvRangeSlider(Component* AOwner) : TControl(AOwner), FTrackLabel(Construct<TTrackLabel>())
{
    SetWidget(new SliderWidget(this, ParentWidgetOf(AOwner)));
    FTabStop = true;
    // StrongFocus lets the slider take focus both by Tab and by click, which the per-thumb Tab
    // handling needs.
    FWidget->setFocusPolicy(Qt::StrongFocus);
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
    // From another TTrackLabel only Format is copied. Any other source goes to Persistent::Assign.
    if (auto* s = dynamic_cast<TTrackLabel*>(ASource)) {
        FFormat = s->FFormat;
        return;
    }
    Persistent::Assign(ASource);
}

const ClassInfo& TAdvRangeSlider::StaticClassInfo()
{
    static const ClassInfo info = [] {
        // The TrackHint default of 1 and the blue and red thumb colours match the member
        // initializers.
        return ClassBuilder<TAdvRangeSlider>("TAdvRangeSlider", TControl::StaticClassInfo())
            .Property("Orientation", &TAdvRangeSlider::GetOrientation, &TAdvRangeSlider::SetOrientation,
                      EnumValues({"trHorizontal", "trVertical"}, trHorizontal, "TTrackBarOrientation"))
            .Property("Min", &TAdvRangeSlider::GetMin, &TAdvRangeSlider::SetMin, kv::platform::DefaultValue(0))
            .Property("Max", &TAdvRangeSlider::GetMax, &TAdvRangeSlider::SetMax)
            .Property("PositionLeft", &TAdvRangeSlider::GetPositionLeft, &TAdvRangeSlider::SetPositionLeft,
                      kv::platform::DefaultValue(0))
            .Property("PositionRight", &TAdvRangeSlider::GetPositionRight, &TAdvRangeSlider::SetPositionRight,
                      kv::platform::DefaultValue(0))
            .Property("LeftThumbColor", &TAdvRangeSlider::GetLeftThumbColor, &TAdvRangeSlider::SetLeftThumbColor,
                      ColorOptions(kv::platform::clBlue))
            .Property("RightThumbColor", &TAdvRangeSlider::GetRightThumbColor, &TAdvRangeSlider::SetRightThumbColor,
                      ColorOptions(kv::platform::clRed))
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
    // Min may not exceed Max, and the positions are pushed up to keep their order. For example,
    // with Max 1000, Left 100 and Right 200, SetMin(150) gives Left 150 and Right 200, while
    // SetMin(2000) gives Min, Left and Right all 1000. Only a repaint follows; OnChange is not
    // raised.
    FMin = std::min(AValue, FMax);
    FPositionLeft = std::max(FPositionLeft, FMin);
    FPositionRight = std::max(FPositionRight, FPositionLeft);
    FWidget->update();
}

void TAdvRangeSlider::SetMax(int AValue)
{
    // This mirrors SetMin. With Min 0, Left 100 and Right 200, SetMax(50) gives Max 50, Right 50
    // and Left 50, with no OnChange.
    FMax = std::max(AValue, FMin);
    FPositionRight = std::min(FPositionRight, FMax);
    FPositionLeft = std::min(FPositionLeft, FPositionRight);
    FWidget->update();
}

void TAdvRangeSlider::SetPositionLeft(int AValue)
{
    // The clamp bounds are in order because FMin <= FPositionRight always holds. For example, with
    // Right 200, SetPositionLeft(500) stores 200. An unchanged value returns before Changed, so no
    // OnChange is raised.
    const int v = std::clamp(AValue, FMin, FPositionRight);
    if (v == FPositionLeft)
        return;
    FPositionLeft = v;
    Changed();
}

void TAdvRangeSlider::SetPositionRight(int AValue)
{
    // With Left 300 and Max 1000, SetPositionRight(100) stores 300 and SetPositionRight(5000)
    // stores 1000.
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
    // A null label, or the slider's own label, leaves the label as it is.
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
    // During loading the stored positions are set without notifying, so OnChange only follows
    // changes made after the form is read.
    if (!IsLoading() && OnChange)
        OnChange(this);
}

int TAdvRangeSlider::ValueToPixel(int AValue) const
{
    // Example with a width of 112, Min 0 and Max 1000: length is 100, and value 500 maps to 6 +
    // 500*100/1000 = 56. Length and range are both at least 1, so a narrow widget or Min == Max
    // never divides by zero. The product is taken in long long so it cannot overflow int.
    const int length = std::max(GetWidth() - 2 * kThumbHalf, 1);
    const long long range = std::max(FMax - FMin, 1);
    return kThumbHalf + static_cast<int>((static_cast<long long>(AValue) - FMin) * length / range);
}

int TAdvRangeSlider::PixelToValue(int APixel) const
{
    const int length = std::max(GetWidth() - 2 * kThumbHalf, 1);
    const double range = static_cast<double>(FMax) - FMin;
    // This is the inverse, rounded to the nearest value and clamped. With the same 112-pixel
    // widget, pixel 56 gives (50*1000)/100 = 500, and pixel 0 gives -60, which is clamped to Min
    // 0. Using double keeps Max - Min from overflowing int.
    const double v = FMin + std::nearbyint((APixel - kThumbHalf) * range / length);
    return static_cast<int>(std::clamp(v, static_cast<double>(FMin), static_cast<double>(FMax)));
}

void TAdvRangeSlider::DragTo(int APixel, bool AStart)
{
    const int value = PixelToValue(APixel);
    if (AStart) {
        // The tie rule handles thumbs that sit together. With Left and Right both 300, a press at
        // 250 gives dl = dr = 50 and value < Left, so the left thumb is taken and it can move
        // down. A press at 350 takes the right thumb.
        const int dl = std::abs(value - FPositionLeft), dr = std::abs(value - FPositionRight);
        // On a tie the thumb that can move that way is taken.
        FDragging = dl < dr || (dl == dr && value < FPositionLeft) ? 1 : 2;
    }
    // FDragging 0 means no drag is in progress, so nothing moves.
    if (FDragging == 1)
        SetPositionLeft(value);
    else if (FDragging == 2)
        SetPositionRight(value);
}

void TAdvRangeSlider::MoveThumb(int AThumb, int AValue)
{
    if (AThumb == 1)
        SetPositionLeft(AValue);
    else
        SetPositionRight(AValue);
}

bool TAdvRangeSlider::KeyPress(int AKey)
{
    const int position = FFocusedThumb == 1 ? FPositionLeft : FPositionRight;
    // A page is a fifth of the range, and at least 1. A range of 1000 gives 200, and a range of 3
    // gives 1. The setters clamp each move, so no key can push a thumb past its neighbour or past
    // an end.
    const int page = std::max((FMax - FMin) / 5, 1);
    switch (AKey) {
        // Each handled key returns true even when the thumb is already at its limit, so the key is
        // not passed on.
        case Qt::Key_Left:
        case Qt::Key_Up: MoveThumb(FFocusedThumb, position - 1); return true;
        case Qt::Key_Right:
        case Qt::Key_Down: MoveThumb(FFocusedThumb, position + 1); return true;
        case Qt::Key_PageUp: MoveThumb(FFocusedThumb, position - page); return true;
        case Qt::Key_PageDown: MoveThumb(FFocusedThumb, position + page); return true;
        case Qt::Key_Home: MoveThumb(FFocusedThumb, FMin); return true;
        case Qt::Key_End: MoveThumb(FFocusedThumb, FMax); return true;
        default: return false;
    }
}

// ---- TAdvGlowButton ------------------------------------------------------------------------------------

TAdvGlowButton::TAdvGlowButton(Component* AOwner) : TControl(AOwner)
{
    auto* button = new QToolButton(ParentWidgetOf(AOwner));
    // Text only, so the control's Caption is all the button shows.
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
                      EnumValues({"bsButton", "bsCheck"}, bsButton, "TAdvButtonStyle"))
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
    // The button is checkable only in bsCheck. FDown is then reapplied so the widget shows the
    // stored state.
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
    // Qt has already toggled a checkable button before clicked arrives. For example, in bsCheck
    // with Down true and AllowAllUp false, the button stays down and SetDown(true) restores the
    // checked state Qt just cleared. With Down false, it goes down. OnClick runs in every case.
    if (FStyle == bsCheck && (!FDown || FAllowAllUp))
        SetDown(!FDown);
    else
        SetDown(FDown);  // a Qt toggle that is not allowed is undone
    if (OnClick)
        OnClick(this);
}

void TAdvGlowButton::CaptionChanged()
{
    // The caption becomes the button's text.
    static_cast<QToolButton*>(FWidget.data())->setText(QString::fromStdString(FCaption));
}
