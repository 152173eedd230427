/*
 * Builds the settings dialogs on Qt widgets. TQDEdit and TQDForm route Enter and Escape: a field
 * passes them to its window's DialogKey first, and the form's own key handler sends them there too
 * and accepts every other key, so the dialog never closes by itself. The host form stacks property
 * pages under a tab bar, keeps the tab index, the stack index and FPages in step, and forwards Add
 * and Remove to the active page. The brush and pen editors write each change straight into the
 * edited object and then call Changed, which runs OnChange.
 */
#include "display/forms/QDPropertyForms.h"

#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabBar>

#include <algorithm>
#include <charconv>

#include "framework/components/QDFilterTypes.h"
#include "platform/gui/Canvas.h"
#include "platform/gui/Dialogs.h"

using namespace kv::platform;

namespace {
// Height of the bottom panel that holds Add, Remove and OK; the sheets get what is left above it
// and the tab row.
constexpr int kPanelHeight = 41;
// Width of the right-hand part of that panel; OK at x 19 with width 75 ends at 94, inside these
// 101 pixels.
constexpr int kPanel2Width = 101;
// The tab row's height, fixed so that the sheet's size does not depend on the tabs present.
constexpr int kTabHeight = 24;

// Maps a key to the character the handlers expect: 13 for either Return key, 27 for Escape,
// otherwise the first UTF-16 unit of the typed text, and 0 for keys that type nothing, such as
// arrows or function keys.
char16_t KeyChar(const QKeyEvent& e)
{
    if (e.key() == Qt::Key_Return || e.key() == Qt::Key_Enter)
        return 13;
    if (e.key() == Qt::Key_Escape)
        return 27;
    const QString text = e.text();
    return text.isEmpty() ? char16_t{0} : text.at(0).unicode();
}

// One item per name, in order, so an item's index is taken as the enumeration value it shows; the
// height is fixed at 21.
QComboBox* MakeCombo(QWidget* parent, const std::vector<std::string>& names, int x, int y, int width)
{
    auto* combo = new QComboBox(parent);
    for (const std::string& t : QDEnumTexts(names))
        combo->addItem(QString::fromStdString(t));
    combo->setGeometry(x, y, width, 21);
    return combo;
}

// With a buddy, the label's ampersand shortcut moves the focus to that widget.
QLabel* MakeLabel(QWidget* parent, const char* text, int x, int y, QWidget* buddy = nullptr)
{
    auto* label = new QLabel(QString::fromUtf8(text), parent);
    label->move(x, y);
    if (buddy)
        label->setBuddy(buddy);
    return label;
}
}  // namespace

std::vector<std::string> QDEnumTexts(const std::vector<std::string>& ANames)
{
    std::vector<std::string> texts;
    EnumNameToText(TQDEnumTypeInfo{"", ANames}, texts, true, false);
    return texts;
}

// ---- TQDEdit and TQDForm ---------------------------------------------------------------------

void TQDEdit::keyPressEvent(QKeyEvent* AEvent)
{
    // Enter and Escape go to the enclosing form first; if it takes the key, OnKeyPress never sees
    // it. Otherwise OnKeyPress sees it and the event is accepted either way, so QLineEdit's own
    // handling of these two keys never runs.
    char16_t key = KeyChar(*AEvent);
    if (key == 13 || key == 27) {
        // The dialog keys first, as a dialog box handles them before the field.
        if (auto* form = dynamic_cast<TQDForm*>(window()); form && form->DialogKey(key, this)) {
            AEvent->accept();
            return;
        }
        if (OnKeyPress)
            OnKeyPress(key);
        AEvent->accept();
        return;
    }
    // Other characters: OnKeyPress may set the key to 0 to drop it, else QLineEdit inserts it.
    // Keys that map to 0 skip the handler and go straight to QLineEdit.
    if (key != 0 && OnKeyPress) {
        OnKeyPress(key);
        if (key == 0) {
            AEvent->accept();
            return;
        }
    }
    QLineEdit::keyPressEvent(AEvent);
}

void TQDEdit::focusOutEvent(QFocusEvent* AEvent)
{
    // The base handler runs first, so the field has already lost the focus when OnExit runs.
    QLineEdit::focusOutEvent(AEvent);
    if (OnExit)
        OnExit();
}

TQDForm::TQDForm(QWidget* AParent, const char* ACaption, int AClientWidth, int AClientHeight) : QDialog(AParent)
{
    setWindowTitle(QString::fromUtf8(ACaption));
    setWindowFlag(Qt::Tool);
    resize(AClientWidth, AClientHeight);
    // The font is set in pixels (11), not points, on the family returned by ResolveFontFamily.
    QFont f(QString::fromStdString(ResolveFontFamily("MS Sans Serif")));
    f.setPixelSize(11);
    setFont(f);
}

QPushButton* TQDForm::MakeOkButton(QWidget* AParent, int AX, int AY)
{
    // autoDefault is off so the focus never makes this button the default; which button is default
    // is set only through SetOkDefault. Clicking OK accepts the dialog.
    OkButton = new QPushButton(QStringLiteral("OK"), AParent);
    OkButton->setGeometry(AX, AY, 75, 25);
    OkButton->setAutoDefault(false);
    connect(OkButton, &QPushButton::clicked, this, [this] { accept(); });
    SetOkDefault(true);
    return OkButton;
}

bool TQDForm::OkIsDefault() const { return FOkDefault; }

void TQDForm::SetOkDefault(bool ADefault)
{
    // The flag is kept even before OK exists, and DialogKey reads the flag, not the button's
    // state.
    FOkDefault = ADefault;
    if (OkButton)
        OkButton->setDefault(ADefault);
}

bool TQDForm::DialogKey(char16_t AKey, TQDEdit*)
{
    // Enter clicks OK only while OK is the default, so while a field holds the default the key
    // falls through to the field. Escape always clicks OK and so accepts; both branches use
    // OkButton as made by MakeOkButton.
    if (AKey == 13 && FOkDefault) {
        OkButton->click();
        return true;
    }
    if (AKey == 27) {  // OK is also the cancel button
        OkButton->click();
        return true;
    }
    return false;
}

void TQDForm::keyPressEvent(QKeyEvent* AEvent)
{
    // Every key that reaches the form is accepted, so QDialog's own handling, which rejects on
    // Escape, never runs; Enter and Escape still go through DialogKey, with the focused widget
    // when it is a TQDEdit.
    const char16_t key = KeyChar(*AEvent);
    if ((key == 13 || key == 27) && DialogKey(key, dynamic_cast<TQDEdit*>(focusWidget()))) {
        AEvent->accept();
        return;
    }
    // Enter without a default button does nothing; nothing else closes the dialog.
    AEvent->accept();
}

// ---- Host ---------------------------------------------------------------------------------------

TRGCommonPropertiesForm::TRGCommonPropertiesForm(QWidget* AParent) : TQDForm(AParent, "Settings", 495, 310)
{
    // The tab bar on top, the stacked sheets under it, and the bottom panel with Add and Remove at
    // its left and, in FPanel2, OK at its right; resizeEvent places them.
    PageControl = new QTabBar(this);
    PageControl->setDrawBase(true);
    FSheets = new QStackedWidget(this);
    FPanel1 = new QWidget(this);
    FPanel2 = new QWidget(FPanel1);
    MakeOkButton(FPanel2, 19, 6);
    AddButton = new QPushButton(QStringLiteral("Add"), FPanel1);
    AddButton->setGeometry(8, 8, 75, 25);
    AddButton->setAutoDefault(false);
    RemoveButton = new QPushButton(QStringLiteral("Remove"), FPanel1);
    RemoveButton->setGeometry(88, 8, 75, 25);
    RemoveButton->setAutoDefault(false);
    connect(AddButton, &QPushButton::clicked, this, [this] { AddButtonClick(); });
    connect(RemoveButton, &QPushButton::clicked, this, [this] { RemoveButtonClick(); });
    connect(PageControl, &QTabBar::currentChanged, this, [this](int i) { PageControlChange(i); });
    // Lays the widgets out at 495 x 310, as the base constructor's resize ran before they existed.
    resizeEvent(nullptr);
}

QSize TRGCommonPropertiesForm::SheetClientSize() const
{
    // Clamped at 0 for a host shorter than its panels. For 495 x 310 this is 495 x (310 - 41 - 24)
    // = 495 x 245.
    return {width(), std::max(0, height() - kPanelHeight - kTabHeight)};
}

void TRGCommonPropertiesForm::resizeEvent(QResizeEvent*)
{
    const int tabs = kTabHeight;
    PageControl->setGeometry(0, 0, width(), tabs);
    const QSize sheet = SheetClientSize();
    FSheets->setGeometry(0, tabs, sheet.width(), sheet.height());
    FPanel1->setGeometry(0, height() - kPanelHeight, width(), kPanelHeight);
    FPanel2->setGeometry(width() - kPanel2Width, 0, kPanel2Width, kPanelHeight);
}

void TRGCommonPropertiesForm::AddPage(TQDPropertyPageForm* APage)
{
    // Grows by the page's shortfall while keeping the frame around the sheet: a 419 x 234 page in
    // a 495 x 310 host with a 495 x 245 sheet gives max(495, 419) by max(310, 234 + 65), so 495 x
    // 310 and no growth.
    const QSize sheet = SheetClientSize();
    const int w = width(), h = height();
    resize(std::max(w, APage->width() + w - sheet.width()), std::max(h, APage->height() + h - sheet.height()));
    // The sheet stack shows its current page only; showing the page here would
    // leave it drawn over the others until its tab was selected and left.
    FSheets->addWidget(APage);
    // The stack, FPages and the tabs each gain one entry here in the same order, so one index
    // addresses all three.
    FPages.push_back(APage);
    // The first addTab makes index 0 current and would emit currentChanged; blocked, no page is
    // activated here.
    const QSignalBlocker block(PageControl);  // the descendant activates the start page itself
    PageControl->addTab(APage->windowTitle());
}

TQDPropertyPageForm* TRGCommonPropertiesForm::ActivePage() const
{
    // currentIndex is -1 with no tabs; any index outside FPages gives nullptr.
    const int i = PageControl->currentIndex();
    return i >= 0 && i < PageCount() ? FPages[static_cast<std::size_t>(i)] : nullptr;
}

void TRGCommonPropertiesForm::PageControlChange(int AIndex)
{
    // Syncs the stack to the tab, then lets the page set up the host; the base PageActivated
    // disables Add and Remove.
    FSheets->setCurrentIndex(AIndex);
    if (TQDPropertyPageForm* page = ActivePage())
        page->PageActivated();
}

void TRGCommonPropertiesForm::AddButtonClick()
{
    // Add and Remove act on the visible page only; with no pages they do nothing.
    if (TQDPropertyPageForm* page = ActivePage())
        page->AddItem();
}

void TRGCommonPropertiesForm::RemoveButtonClick()
{
    if (TQDPropertyPageForm* page = ActivePage())
        page->RemoveItem();
}

bool TRGCommonPropertiesForm::DialogKey(char16_t AKey, TQDEdit* AFocusedEdit)
{
    // While OK is not the default, Escape stays with the focused field: its OnKeyPress gets a copy
    // of the key, so a 0 written back is dropped, and returning true keeps TQDEdit from calling
    // OnKeyPress again. Escape with no TQDEdit in focus is still taken, so the dialog stays open.
    if (AKey == 27 && !OkIsDefault()) {
        // A field is being edited: Escape belongs to it, the dialog stays open.
        if (AFocusedEdit && AFocusedEdit->OnKeyPress) {
            char16_t key = 27;
            AFocusedEdit->OnKeyPress(key);
        }
        return true;
    }
    return TQDForm::DialogKey(AKey, AFocusedEdit);
}

TQDPropertyPageForm::TQDPropertyPageForm(TRGCommonPropertiesForm* AOwner) : QWidget(AOwner), FHost(AOwner)
{
    // A placeholder; AddPage uses the window title as the tab caption, so a page sets its own
    // title before it is added.
    setWindowTitle(QStringLiteral("QDPropertyPageForm"));
    setWindowFlag(Qt::Widget);
    resize(419, 234);
    // Hidden so the page does not appear over the host before the stack manages it.
    setVisible(false);
}

void TQDPropertyPageForm::PageActivated()
{
    // Each page switch starts with Add and Remove disabled.
    FHost->AddButton->setEnabled(false);
    FHost->RemoveButton->setEnabled(false);
}

// ---- Swatch ------------------------------------------------------------------------------------

void TQDColorBox::SetColor(TColor AColor)
{
    Color = AColor;
    // update only schedules a repaint, so several changes in a row redraw once.
    update();
}

void TQDColorBox::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), ToQColor(Color));
}

// ---- Editors with a colour -------------------------------------------------------------------

TQDColorForm::TQDColorForm(QWidget* AOwner, const char* ACaption, int AClientWidth, int AClientHeight, int AY, int AOkY)
    : TQDForm(AOwner, ACaption, AClientWidth, AClientHeight)
{
    // The swatch sits in its own 41 x 21 panel at x 48; the button is 2 pixels higher and 4
    // taller, and the label 4 lower, so the row lines up: with AY 56, swatch at 56, button at 54,
    // label at 60.
    auto* panel = new QWidget(this);
    panel->setGeometry(48, AY, 41, 21);
    ColorPaintBox = new TQDColorBox(panel);
    ColorPaintBox->setGeometry(0, 0, 41, 21);
    PointColorButton = new QPushButton(QStringLiteral("&Color..."), this);
    PointColorButton->setGeometry(96, AY - 2, 81, 25);
    PointColorButton->setAutoDefault(false);
    // The label's shortcut goes to the button, as a plain widget such as the swatch takes no
    // focus.
    MakeLabel(this, "Color", 8, AY + 4, PointColorButton);
    MakeOkButton(this, 56, AOkY);
    connect(PointColorButton, &QPushButton::clicked, this, [this] { PointColorButtonClick(); });
}

void TQDColorForm::PointColorButtonClick()
{
    // The dialog starts from the edited object's colour; if it is cancelled nothing changes and
    // OnChange does not run.
    TColor color = EditedColor();
    if (!Dialogs().ChooseColor(this, color))
        return;
    SetEditedColor(color);
    ColorPaintBox->SetColor(color);
    Changed();
}

TQDBrushForm::TQDBrushForm(QWidget* AOwner, TQDDisplayBrush* ABrush)
    : TQDColorForm(AOwner, "Brush", 186, 129, 56, 96), FBrush(ABrush)
{
    BrushStyleComboBox = MakeCombo(this, BrushStyleNames(), 48, 16, 129);
    MakeLabel(this, "&Style", 8, 20, BrushStyleComboBox);
    // Combo index and enum value are taken as equal, with the same cast back in
    // BrushStyleComboBoxChange. The signal is connected after this, so loading the index raises no
    // change.
    BrushStyleComboBox->setCurrentIndex(static_cast<int>(FBrush->GetStyle()));
    ColorPaintBox->SetColor(FBrush->GetColor());
    connect(BrushStyleComboBox, &QComboBox::currentIndexChanged, this, [this](int i) { BrushStyleComboBoxChange(i); });
}

void TQDBrushForm::BrushStyleComboBoxChange(int AIndex)
{
    // -1 comes when the combo has no current item.
    if (AIndex < 0)
        return;
    FBrush->SetStyle(static_cast<TBrushStyle>(AIndex));
    // The swatch colour is written back along with the style.
    FBrush->SetColor(ColorPaintBox->Color);
    Changed();
}

// ---- Pen editor ---------------------------------------------------------------------------------

void TQDUpDown::SetPosition(int APosition)
{
    // Clamps into Min..Max before writing the edit: 0 becomes 1, 600 becomes 500.
    Position = std::clamp(APosition, Min, Max);
    if (Associate)
        Associate->setText(QString::number(Position));
}

TQDPenForm::TQDPenForm(QWidget* AOwner, TPen* APen) : TQDColorForm(AOwner, "Pen", 185, 177, 104, 144), FPen(APen)
{
    PenModeComboBox = MakeCombo(this, PenModeNames(), 48, 40, 129);
    MakeLabel(this, "&Mode", 8, 44, PenModeComboBox);
    WidthEdit = new TQDEdit(QStringLiteral("1"), this);
    WidthEdit->setGeometry(48, 72, 41, 21);
    MakeLabel(this, "&Width", 8, 76, WidthEdit);
    PointSizeUpDown.Associate = WidthEdit;
    PenStyleComboBox = MakeCombo(this, PenStyleNames(), 48, 8, 129);
    MakeLabel(this, "&Style", 8, 12, PenStyleComboBox);

    // While FInUpdate is set the change handlers return at once.
    FInUpdate = true;
    PointSizeUpDown.SetPosition(FPen->GetWidth());
    // Written after SetPosition, so the edit shows the pen's own width, not the clamped position.
    WidthEdit->setText(QString::number(FPen->GetWidth()));
    PenStyleComboBox->setCurrentIndex(static_cast<int>(FPen->GetStyle()));
    PenModeComboBox->setCurrentIndex(static_cast<int>(FPen->GetMode()));
    ColorPaintBox->SetColor(FPen->GetColor());
    FInUpdate = false;

    connect(PenStyleComboBox, &QComboBox::currentIndexChanged, this, [this](int i) { PenStyleComboBoxChange(i); });
    connect(PenModeComboBox, &QComboBox::currentIndexChanged, this, [this](int i) { PenModeComboBoxChange(i); });
    connect(WidthEdit, &QLineEdit::textChanged, this, [this] { WidthEditChange(); });
    // This handler keeps typing to digits and moves OK's default state while the width is edited.
    WidthEdit->OnKeyPress = [this](char16_t& key) { WidthEditKeyPress(key); };
}

void TQDPenForm::PenStyleComboBoxChange(int AIndex)
{
    if (FInUpdate || AIndex < 0)
        return;
    FPen->SetStyle(static_cast<TPenStyle>(AIndex));
    Changed();
}

void TQDPenForm::PenModeComboBoxChange(int AIndex)
{
    if (FInUpdate || AIndex < 0)
        return;
    FPen->SetMode(static_cast<TPenMode>(AIndex));
    Changed();
}

void TQDPenForm::WidthEditChange()
{
    if (FInUpdate)
        return;
    // Keeps only ASCII digits: typing or pasting "1a2" leaves "12".
    std::string digits;
    for (QChar c : WidthEdit->text())
        if (c >= u'0' && c <= u'9')
            digits += static_cast<char>(c.unicode());
    if (QString::fromStdString(digits) != WidthEdit->text())
        WidthEdit->setText(QString::fromStdString(digits));  // runs this handler again with the clean text
    // Empty text gives width 1, as do digits too large for int, such as 99999999999, for which
    // from_chars reports result_out_of_range.
    int width = 1;
    if (!digits.empty()) {
        const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), width);
        if (ec != std::errc() || end != digits.data() + digits.size())
            width = 1;
    }
    // The width goes to the pen as typed, without the up-down's Min..Max clamp.
    FPen->SetWidth(width);
    Changed();
}

void TQDPenForm::WidthEditKeyPress(char16_t& AKey)
{
    // Enter ends the edit: OK becomes default again and the key is dropped, so the next Enter
    // clicks OK. Digits hand the default away, other printable characters are dropped, and control
    // characters below 32, such as backspace, pass through.
    if (AKey == 13) {
        SetOkDefault(true);
        AKey = 0;
    } else if (AKey == 27) {
        SetOkDefault(true);
    } else if (AKey >= u'0' && AKey <= u'9') {
        SetOkDefault(false);
    } else if (AKey >= 32) {
        AKey = 0;
    }
}
