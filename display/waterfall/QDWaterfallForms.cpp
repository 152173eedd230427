/*
 * Builds the waterfall's properties dialog out of Qt widgets placed at fixed pixel positions. A
 * page base supplies text edits that release OK's default state while the user types, and a
 * list-page base ties a check list to a Visible box. Three pages edit the level view, the X and Y
 * axes and the marker groups. Each page fills its widgets under FInUpdate so their signals do not
 * write back, and its handlers write user changes straight into the control. The dialog adds the
 * marker-groups page only when groups exist, and shifts the start tab to match.
 */
#include "display/waterfall/QDWaterfallForms.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QSignalBlocker>
#include <QToolButton>

#include <algorithm>
#include <functional>
#include <utility>

#include "display/levels/QDLevelDisplay.h"
#include "display/markers/QDMarkers.h"
#include "display/waterfall/QDWaterfall.h"
#include "display/waterfall/QDWaterfallRules.h"
#include "framework/components/QDFilterTypes.h"
#include "platform/gui/Dialogs.h"

using namespace kv::platform;

namespace {
// The list is inset 4 pixels on each side, giving 153 pixels of width; the page widgets start at x
// 168, just past the panel.
constexpr int kPanelWidth = 161;

QString Text(const std::string& AText) { return QString::fromStdString(AText); }

QLabel* MakeLabel(QWidget* AParent, const char* AText, int AX, int AY, QWidget* ABuddy)
{
    auto* label = new QLabel(QString::fromUtf8(AText), AParent);
    label->move(AX, AY);
    // The buddy makes the label's & mnemonic move focus to ABuddy.
    label->setBuddy(ABuddy);
    return label;
}

QCheckBox* MakeCheckBox(QWidget* AParent, const char* AText, int AX, int AY)
{
    auto* box = new QCheckBox(QString::fromUtf8(AText), AParent);
    box->setGeometry(AX, AY, 97, 17);
    return box;
}

// A button that never becomes the default (Enter belongs to OK).
QPushButton* MakeButton(QWidget* AParent, const char* AText, int AX, int AY)
{
    auto* button = new QPushButton(QString::fromUtf8(AText), AParent);
    button->setGeometry(AX, AY, 81, 25);
    button->setAutoDefault(false);
    return button;
}

QGroupBox* MakeGroupBox(QWidget* AParent, const char* ATitle, int AX, int AY, int AWidth, int AHeight)
{
    auto* box = new QGroupBox(QString::fromUtf8(ATitle), AParent);
    box->setGeometry(AX, AY, AWidth, AHeight);
    return box;
}

}  // namespace

// ---- Page base -----------------------------------------------------------------------------------

TQDWaterfallPageForm::TQDWaterfallPageForm(TRGCommonPropertiesForm* AOwner, const char* ACaption, int AClientWidth,
                                           int AClientHeight)
    : TQDPropertyPageForm(AOwner)
{
    setWindowTitle(QString::fromUtf8(ACaption));
    resize(AClientWidth, AClientHeight);
}

TQDEdit* TQDWaterfallPageForm::MakeTextEdit(QWidget* AParent, int AX, int AY, int AWidth,
                                            std::function<void()> AOnChange)
{
    auto* edit = new TQDEdit(AParent);
    edit->setGeometry(AX, AY, AWidth, 21);
    // The callback is moved into the lambda, so each edit owns its own copy; an empty callback
    // only releases OK.
    connect(edit, &QLineEdit::textChanged, this, [this, change = std::move(AOnChange)] {
        if (FInUpdate)
            return;
        // This runs before the callback, so OK stops being default even when the callback is
        // empty.
        ReleaseOkDefault();
        if (change)
            change();
    });
    return edit;
}

void TQDWaterfallPageForm::EditFont(const TFont* AFont, const std::function<void(TFont*)>& ASetFont)
{
    TFont font;
    // The dialog edits a local copy, so AFont is left as it was unless ASetFont is called with the
    // accepted choice.
    font.Assign(const_cast<TFont*>(AFont));
    if (Dialogs().ChooseFont(this, font))
        ASetFont(&font);
}

QPushButton* TQDWaterfallPageForm::MakeFontButton(QWidget* AParent, int AX, int AY)
{
    return MakeButton(AParent, "Font...", AX, AY);
}

// ---- Pages with a check list -----------------------------------------------------------------------

TQDWaterfallListPageForm::TQDWaterfallListPageForm(TRGCommonPropertiesForm* AOwner, const char* ACaption,
                                                   int AClientWidth, int AClientHeight)
    : TQDWaterfallPageForm(AOwner, ACaption, AClientWidth, AClientHeight)
{
    Panel1 = new QWidget(this);
    Panel1->setGeometry(0, 0, kPanelWidth, AClientHeight);
    FList = new QListWidget(Panel1);
    FList->setGeometry(4, 4, kPanelWidth - 8, AClientHeight - 8);
    VisibleCheckBox = MakeCheckBox(this, "&Visible", 168, 8);
    // Each change of selection refills the page's controls from the newly chosen item.
    connect(FList, &QListWidget::currentRowChanged, this, [this] { ShowItem(); });
    // itemChanged also fires when item text or the check state is set from code; the guard keeps
    // those programmatic changes from being applied as visibility changes.
    connect(FList, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
        if (!FInUpdate)
            SetItemVisible(FList->row(item), item->checkState() == Qt::Checked);
    });
    connect(VisibleCheckBox, &QCheckBox::toggled, this, [this](bool on) {
        if (!FInUpdate)
            SetItemVisible(FList->currentRow(), on);
    });
}

void TQDWaterfallListPageForm::AddListItem(const std::string& AText, bool AChecked)
{
    // Without the guard, setCheckState would raise itemChanged and call SetItemVisible while the
    // item is still being added.
    FInUpdate = true;
    auto* item = new QListWidgetItem(Text(AText), FList);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(AChecked ? Qt::Checked : Qt::Unchecked);
    FInUpdate = false;
}

void TQDWaterfallListPageForm::SelectItem(int AIndex)
{
    // Blocking signals stops currentRowChanged from calling ShowItem here, so it runs exactly once
    // below. With row -1, ShowItem finds no item and leaves the controls as they were.
    const QSignalBlocker block(FList);
    if (AIndex >= 0 && AIndex < FList->count()) {
        FList->setCurrentRow(AIndex);
        FList->scrollToItem(FList->item(AIndex));
    } else {
        FList->setCurrentRow(-1);
    }
    ShowItem();
}

void TQDWaterfallListPageForm::SetItemVisible(int AIndex, bool AVisible)
{
    QListWidgetItem* item = FList->item(AIndex);
    if (!item)
        return;
    // The item is updated first; the check marks are set afterwards under the guard, so their own
    // signals do not loop back into this method.
    ApplyItemVisible(AIndex, AVisible);
    FInUpdate = true;
    item->setCheckState(AVisible ? Qt::Checked : Qt::Unchecked);
    // The single Visible box mirrors only the selected item; other rows change only their check
    // mark.
    if (AIndex == FList->currentRow())
        VisibleCheckBox->setChecked(AVisible);
    FInUpdate = false;
}

// ---- Levels ----------------------------------------------------------------------------------------

TQDWaterfallLevelsForm::TQDWaterfallLevelsForm(TRGCommonPropertiesForm* AOwner, TQDDisplayLevelView* ALevels)
    : TQDWaterfallPageForm(AOwner, "Levels", 330, 134), FLevels(ALevels)
{
    // The name has no change callback; it is applied only on exit or Enter.
    NameEdit = MakeTextEdit(this, 48, 8, 169, {});
    Label1 = MakeLabel(this, "&Name", 8, 12, NameEdit);
    VisibleCheckBox = MakeCheckBox(this, "&Visible", 232, 10);
    GroupBox1 = MakeGroupBox(this, " Axis ", 8, 40, 209, 86);
    AxisVisibleCheckBox = MakeCheckBox(GroupBox1, "V&isible", 8, 20);
    ScaleModeComboBox = new QComboBox(GroupBox1);
    // The index is cast straight to TQDScaleMode both ways, so these items must follow the enum's
    // value order.
    ScaleModeComboBox->addItems({"Linear", "Logarithmic", "Logarithmic Decades"});
    ScaleModeComboBox->setGeometry(80, 48, 121, 21);
    Label2 = MakeLabel(GroupBox1, "&Scale Mode:", 8, 52, ScaleModeComboBox);
    GroupBox2 = MakeGroupBox(this, " Label ", 224, 40, 97, 86);
    LabelVisibleCheckBox = MakeCheckBox(GroupBox2, "Vi&sible", 8, 20);
    BitBtn3 = MakeFontButton(GroupBox2, 8, 48);

    // Filled before the handlers are connected, so the initial values cannot trigger writes back
    // to the level view.
    UpdateControls();

    connect(VisibleCheckBox, &QCheckBox::toggled, this, [this](bool on) {
        if (!FInUpdate)
            FLevels->SetVisible(on);
    });
    connect(AxisVisibleCheckBox, &QCheckBox::toggled, this, [this](bool on) {
        if (!FInUpdate)
            FLevels->GetLevelAxis()->SetVisible(on);
    });
    connect(LabelVisibleCheckBox, &QCheckBox::toggled, this, [this](bool on) {
        if (!FInUpdate)
            FLevels->GetLevelLabel()->SetVisible(on);
    });
    connect(ScaleModeComboBox, &QComboBox::currentIndexChanged, this, [this](int i) {
        if (!FInUpdate && i >= 0)
            FLevels->GetLevelAxis()->SetScaleMode(static_cast<TQDScaleMode>(i));
    });
    NameEdit->OnKeyPress = [this](char16_t& key) { NameEditKeyPress(key); };
    NameEdit->OnExit = [this] { NameEditExit(); };
    connect(BitBtn3, &QPushButton::clicked, this, [this] {
        EditFont(FLevels->GetLevelLabel()->GetFont(), [this](TFont* f) { FLevels->GetLevelLabel()->SetFont(f); });
    });
}

void TQDWaterfallLevelsForm::UpdateControls()
{
    FInUpdate = true;
    VisibleCheckBox->setChecked(FLevels->GetVisible());
    AxisVisibleCheckBox->setChecked(FLevels->GetLevelAxis()->GetVisible());
    LabelVisibleCheckBox->setChecked(FLevels->GetLevelLabel()->GetVisible());
    ScaleModeComboBox->setCurrentIndex(static_cast<int>(FLevels->GetLevelAxis()->GetScaleMode()));
    NameEdit->setText(Text(FLevels->GetLevelLabel()->GetText()));
    FInUpdate = false;
}

void TQDWaterfallLevelsForm::NameEditExit()
{
    FLevels->GetLevelLabel()->SetText(NameEdit->text().toStdString());
    RestoreOkDefault();
}

void TQDWaterfallLevelsForm::NameEditKeyPress(char16_t& AKey)
{
    // Enter (13) applies the name and is swallowed by setting the key to 0. Escape (27) restores
    // the stored name and is passed on.
    if (AKey == 13) {
        FLevels->GetLevelLabel()->SetText(NameEdit->text().toStdString());
        RestoreOkDefault();
        AKey = 0;
    } else if (AKey == 27) {
        NameEdit->setText(Text(FLevels->GetLevelLabel()->GetText()));
        NameEdit->selectAll();
        RestoreOkDefault();
    }
}

// ---- Axes --------------------------------------------------------------------------------------------

TQDWaterfallAxesForm::TQDWaterfallAxesForm(TRGCommonPropertiesForm* AOwner, TQDWaterfall* AWaterfall, int AItemIndex)
    : TQDWaterfallListPageForm(AOwner, "Axes", 337, 151), FWaterfall(AWaterfall)
{
    AxisListBox = FList;
    GroupBox2 = MakeGroupBox(this, " Label ", 168, 32, 161, 111);
    LabelEdit = MakeTextEdit(GroupBox2, 8, 40, 145, [this] {
        if (TQDDisplayAxis* axis = SelectedAxis())
            axis->GetAxisLabel()->SetText(LabelEdit->text().toStdString());
    });
    Label1 = MakeLabel(GroupBox2, "&Label", 8, 20, LabelEdit);
    LabelVisibleCheckBox = MakeCheckBox(GroupBox2, "V&isible", 64, 18);
    BitBtn3 = MakeFontButton(GroupBox2, 8, 72);

    // Two rows are added: row 0 is the X axis and row 1 the Y axis, matching Axis().
    for (int i = 0; i < 2; ++i) {
        std::string text;
        Axis(i)->GetAxisLabelText(text);
        AddListItem(text, Axis(i)->GetVisible());
    }
    SelectItem(AItemIndex);

    connect(LabelVisibleCheckBox, &QCheckBox::toggled, this, [this](bool on) {
        if (TQDDisplayAxis* axis = SelectedAxis(); axis && !FInUpdate)
            axis->GetAxisLabel()->SetVisible(on);
    });
    LabelEdit->OnKeyPress = [this](char16_t& key) { LabelEditKeyPress(key); };
    LabelEdit->OnExit = [this] { RestoreOkDefault(); };
    connect(BitBtn3, &QPushButton::clicked, this, [this] {
        if (TQDDisplayAxis* axis = SelectedAxis())
            EditFont(axis->GetAxisLabel()->GetFont(), [axis](TFont* f) { axis->GetAxisLabel()->SetFont(f); });
    });
}

TQDDisplayAxis* TQDWaterfallAxesForm::Axis(int AIndex) const
{
    if (AIndex == 0)
        return FWaterfall->GetXAxis();
    // Any other index, including -1 for no selection, yields nullptr, which every caller checks.
    return AIndex == 1 ? FWaterfall->GetYAxis() : nullptr;
}

TQDDisplayAxis* TQDWaterfallAxesForm::SelectedAxis() const { return Axis(AxisListBox->currentRow()); }

void TQDWaterfallAxesForm::ShowItem()
{
    TQDDisplayAxis* axis = SelectedAxis();
    if (!axis)
        return;
    FInUpdate = true;
    LabelEdit->setText(Text(axis->GetAxisLabel()->GetText()));
    VisibleCheckBox->setChecked(axis->GetVisible());
    LabelVisibleCheckBox->setChecked(axis->GetAxisLabel()->GetVisible());
    FInUpdate = false;
}

void TQDWaterfallAxesForm::ApplyItemVisible(int AIndex, bool AVisible)
{
    if (TQDDisplayAxis* axis = Axis(AIndex))
        axis->SetVisible(AVisible);
}

void TQDWaterfallAxesForm::LabelEditKeyPress(char16_t& AKey)
{
    // The text was applied while typing: Escape only selects it.
    if (AKey == 13) {
        // The key is set to 0 so Enter does not also reach OK.
        RestoreOkDefault();
        AKey = 0;
    } else if (AKey == 27) {
        LabelEdit->selectAll();
        RestoreOkDefault();
    }
}

// ---- Marker groups -----------------------------------------------------------------------------------

TQDWaterfallMarkerGroupsForm::TQDWaterfallMarkerGroupsForm(TRGCommonPropertiesForm* AOwner, TQDWaterfall* AWaterfall,
                                                           int AItemIndex)
    : TQDWaterfallListPageForm(AOwner, "Marker Groups", 353, 257), FWaterfall(AWaterfall)
{
    GroupListBox = FList;
    // The name has no change callback: NameEditExit applies it and renames the list row.
    NameEdit = MakeTextEdit(this, 208, 32, 137);
    Label1 = MakeLabel(this, "&Name", 168, 36, NameEdit);
    ShapeComboBox = new QComboBox(this);
    ShapeComboBox->setGeometry(208, 60, 137, 21);
    Label2 = MakeLabel(this, "&Shape", 168, 64, ShapeComboBox);
    SizeEdit = new TQDEdit(QStringLiteral("1"), this);
    SizeEdit->setGeometry(208, 88, 41, 21);
    Label6 = MakeLabel(this, "Si&ze", 168, 92, SizeEdit);
    // The up-down is bound to SizeEdit, so ShowItem sets the size through SetPosition.
    WidthUpDown.Associate = SizeEdit;
    PointPenButton = MakeButton(this, "&Pen...", 168, 120);
    PointBrushButton = MakeButton(this, "&Brush...", 256, 120);
    GroupBox1 = MakeGroupBox(this, " Labels ", 168, 152, 177, 97);
    LabelVisibleCheckBox = MakeCheckBox(GroupBox1, "&Visible", 8, 20);
    LabelEdit = MakeTextEdit(GroupBox1, 8, 44, 137, [this] {
        if (TQDDisplayMarkerGroup* group = SelectedGroup())
            group->GetLabels()->SetText(LabelEdit->text().toStdString());
    });
    SpeedButton = new QToolButton(GroupBox1);
    SpeedButton->setText(QStringLiteral("..."));
    SpeedButton->setGeometry(148, 44, 21, 21);
    BitBtn3 = MakeFontButton(GroupBox1, 8, 68);
    PopupMenu = new QMenu(this);
    // Each menu action inserts its macro at LabelEdit's caret. The lambda copies the pointer to
    // the string literal, which lives for the whole program.
    for (const auto& [caption, macro] :
         {std::pair{"X Axis", "%X"}, {"Y Axis", "%Y"}, {"Levels", "%Z"}, {"Default", "%D"}, {"%", "%%"}})
        connect(PopupMenu->addAction(QString::fromUtf8(caption)), &QAction::triggered, this,
                [this, m = macro] { InsertMacro(m); });

    std::vector<std::string> shapes;
    // The shape names are added in enum order, because the combo index is cast straight to
    // TQDDisplayMarkerShape.
    EnumNameToText(EnumTypeInfo<TQDDisplayMarkerShape>(), shapes, true, false);
    for (const std::string& shape : shapes)
        ShapeComboBox->addItem(Text(shape));
    TQDWaterfallMarkerGroups* groups = FWaterfall->GetMarkerGroups();
    // The list rows are in the same order as the groups, so a row number doubles as the group
    // index in Group().
    for (int i = 0; i < groups->Count(); ++i)
        AddListItem(Group(i)->GetName(), Group(i)->GetVisible());
    SelectItem(AItemIndex);

    connect(ShapeComboBox, &QComboBox::currentIndexChanged, this, [this](int i) {
        if (TQDDisplayMarkerGroup* group = SelectedGroup(); group && !FInUpdate && i >= 0)
            group->SetShape(static_cast<TQDDisplayMarkerShape>(i));
    });
    connect(SizeEdit, &QLineEdit::textChanged, this, [this] { SizeEditChange(); });
    SizeEdit->OnKeyPress = [](char16_t& key) {
        // Control keys below 32, such as backspace (8), still pass. Any other non-digit is dropped
        // by zeroing the key, so typing "a" leaves the text as it was.
        if (key >= 32 && !(key >= u'0' && key <= u'9'))
            key = 0;
    };
    NameEdit->OnKeyPress = [this](char16_t& key) { NameEditKeyPress(key); };
    NameEdit->OnExit = [this] { NameEditExit(); };
    connect(LabelVisibleCheckBox, &QCheckBox::toggled, this, [this](bool on) {
        if (TQDDisplayMarkerGroup* group = SelectedGroup(); group && !FInUpdate)
            group->GetLabels()->SetVisible(on);
    });
    LabelEdit->OnKeyPress = [this](char16_t& key) {
        // Both Enter and Escape give OK back its default state, but only Enter is swallowed.
        if (key == 13 || key == 27)
            RestoreOkDefault();
        if (key == 13)
            key = 0;
    };
    // The text is already applied while typing; it is set again on exit before OK regains its
    // default state.
    LabelEdit->OnExit = [this] {
        if (TQDDisplayMarkerGroup* group = SelectedGroup())
            group->GetLabels()->SetText(LabelEdit->text().toStdString());
        RestoreOkDefault();
    };
    connect(SpeedButton, &QToolButton::clicked, this,
            [this] { PopupMenu->popup(SpeedButton->mapToGlobal(QPoint(0, SpeedButton->height()))); });
    connect(PointPenButton, &QPushButton::clicked, this, [this] { PointPenButtonClick(); });
    connect(PointBrushButton, &QPushButton::clicked, this, [this] { PointBrushButtonClick(); });
    connect(BitBtn3, &QPushButton::clicked, this, [this] {
        if (TQDDisplayMarkerGroup* group = SelectedGroup())
            EditFont(group->GetLabels()->GetFont(), [group](TFont* f) { group->GetLabels()->SetFont(f); });
    });
}

TQDDisplayMarkerGroup* TQDWaterfallMarkerGroupsForm::Group(int AIndex) const
{
    TQDWaterfallMarkerGroups* groups = FWaterfall->GetMarkerGroups();
    if (AIndex < 0 || AIndex >= groups->Count())
        return nullptr;
    // An item that is not a TQDDisplayMarkerGroup yields nullptr and is treated as having no
    // selection.
    return dynamic_cast<TQDDisplayMarkerGroup*>(groups->Items(AIndex));
}

TQDDisplayMarkerGroup* TQDWaterfallMarkerGroupsForm::SelectedGroup() const { return Group(GroupListBox->currentRow()); }

void TQDWaterfallMarkerGroupsForm::ShowItem()
{
    TQDDisplayMarkerGroup* group = SelectedGroup();
    if (!group)
        return;
    FInUpdate = true;
    NameEdit->setText(Text(group->GetName()));
    ShapeComboBox->setCurrentIndex(static_cast<int>(group->GetShape()));
    VisibleCheckBox->setChecked(group->GetVisible());
    // The shown size is capped at 500: a group size of 800 shows as 500.
    WidthUpDown.SetPosition(static_cast<int>(std::min<std::uint32_t>(group->GetSize(), 500)));
    LabelVisibleCheckBox->setChecked(group->GetLabels()->GetVisible());
    LabelEdit->setText(Text(group->GetLabels()->GetText()));
    FInUpdate = false;
}

void TQDWaterfallMarkerGroupsForm::ApplyItemVisible(int AIndex, bool AVisible)
{
    if (TQDDisplayMarkerGroup* group = Group(AIndex))
        group->SetVisible(AVisible);
}

void TQDWaterfallMarkerGroupsForm::SizeEditChange()
{
    if (FInUpdate)
        return;
    std::string text = SizeEdit->text().toStdString();
    const int32_t size = QDWaterfallSizeFromText(text);
    // When the text was rewritten during parsing, the edit is set to the new text and this run
    // stops without applying the size.
    if (Text(text) != SizeEdit->text()) {
        SizeEdit->setText(Text(text));  // runs this handler again with the clean text
        return;
    }
    if (TQDDisplayMarkerGroup* group = SelectedGroup())
        group->SetSize(static_cast<std::uint32_t>(size));
}

void TQDWaterfallMarkerGroupsForm::NameEditExit()
{
    if (TQDDisplayMarkerGroup* group = SelectedGroup()) {
        group->SetName(NameEdit->text().toStdString());
        // Renaming the list row raises itemChanged; the guard keeps that from being applied as a
        // visibility change.
        FInUpdate = true;
        GroupListBox->currentItem()->setText(NameEdit->text());
        FInUpdate = false;
    }
    RestoreOkDefault();
}

void TQDWaterfallMarkerGroupsForm::NameEditKeyPress(char16_t& AKey)
{
    if (AKey == 13) {
        // Enter commits exactly as leaving the edit does, then is swallowed.
        NameEditExit();
        AKey = 0;
    } else if (AKey == 27) {
        if (TQDDisplayMarkerGroup* group = SelectedGroup())
            NameEdit->setText(Text(group->GetName()));
        NameEdit->selectAll();
        RestoreOkDefault();
    }
}

void TQDWaterfallMarkerGroupsForm::InsertMacro(const char* AMacro) { LabelEdit->insert(QString::fromUtf8(AMacro)); }

void TQDWaterfallMarkerGroupsForm::Refresh() { FWaterfall->Invalidate(); }

void TQDWaterfallMarkerGroupsForm::RunEditor(TQDColorForm& AForm)
{
    // Each change in the editor redraws the control, so pen and brush edits show at once.
    AForm.OnChange = [this](QWidget*) { Refresh(); };
    // Only an accepted editor refreshes the page, so the page picks up the new pen or brush
    // settings.
    if (Dialogs().ExecModal(AForm) == QDialog::Accepted)
        ShowItem();
}

void TQDWaterfallMarkerGroupsForm::PointPenButtonClick()
{
    if (TQDDisplayMarkerGroup* group = SelectedGroup()) {
        TQDPenForm form(this, group->GetPenSetting());
        RunEditor(form);
    }
}

void TQDWaterfallMarkerGroupsForm::PointBrushButtonClick()
{
    if (TQDDisplayMarkerGroup* group = SelectedGroup()) {
        TQDBrushForm form(this, group->GetBrushSetting());
        RunEditor(form);
    }
}

// ---- The dialog ----------------------------------------------------------------------------------------

TQDWaterfallPropertiesForm::TQDWaterfallPropertiesForm(TQDWaterfall* AWaterfall, int AItemIndex,
                                                       TQDWaterfallPropertiesStartPage AStartPage, QWidget* AParent)
    : TRGCommonPropertiesForm(AParent)
{
    resize(80, 80);  // grows to fit the pages
    int start = AStartPage;
    // Pages go in enum order: marker groups, axes, levels. With groups present, the start value is
    // already the tab index.
    if (AWaterfall->GetMarkerGroups()->Count() > 0) {
        MarkerGroupsPage =
            new TQDWaterfallMarkerGroupsForm(this, AWaterfall, AStartPage == wpspMarkerGroups ? AItemIndex : 0);
        AddPage(MarkerGroupsPage);
    } else {
        // A start page after the missing one moves down; its own start gives the first page.
        start = std::max(start - 1, 0);
    }
    AxesPage = new TQDWaterfallAxesForm(this, AWaterfall, AStartPage == wpspAxis ? AItemIndex : 0);
    AddPage(AxesPage);
    LevelsPage = new TQDWaterfallLevelsForm(this, AWaterfall->GetLevels());
    AddPage(LevelsPage);
    // This keeps any other enum value in range: 5 becomes PageCount()-1.
    start = std::clamp(start, 0, PageCount() - 1);
    {
        // The tab-change signal is blocked so PageControlChange runs exactly once, explicitly,
        // below.
        const QSignalBlocker block(PageControl);
        PageControl->setCurrentIndex(start);
    }
    PageControlChange(start);
}

void QDShowWaterfallProperties(TQDWaterfall* AWaterfall, int AItemIndex, TQDWaterfallPropertiesStartPage AStartPage)
{
    // The hover state is cleared first, so no hover read-out stays up while the modal dialog is
    // open.
    AWaterfall->MouseLeave();
    AWaterfall->GetToolBar()->Hide();
    TQDWaterfallPropertiesForm form(AWaterfall, AItemIndex, AStartPage, AWaterfall->Widget());
    // The position is in client coordinates: a 600-pixel control and a 350-pixel form give (230,
    // 20), which is then mapped to the screen.
    const TPoint at = AWaterfall->ClientToScreen({AWaterfall->Width() - form.width() - 20, 20});
    form.move(at.X, at.Y);
    // This blocks until the dialog closes; the stack-held form and its pages are destroyed on
    // return.
    Dialogs().ExecModal(form);
}
