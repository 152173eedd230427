/*
 * Tests the waterfall properties dialog and its Marker Groups, Axes and Levels pages against a
 * live TQDWaterfall. They check which pages and tabs exist, how controls are filled from the
 * control's settings, and that checks, combos and labels write back at once. They also cover the
 * digit-only size field, Enter and Escape in text fields, label macros, and the pen, brush and
 * font sub-dialogs. Last, they check how the control itself opens the dialog. The fixture swaps
 * the real dialog service for FormDialogs, so modal dialogs run through a hook instead of
 * blocking.
 */
#include <QCheckBox>
#include <QComboBox>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTabBar>
#include <QTest>

#include "DisplayTestSupport.h"
#include "display/waterfall/QDWaterfall.h"
#include "display/waterfall/QDWaterfallForms.h"
#include "platform/qt/QtMainThreadDispatcher.h"

namespace kv::display::test {
namespace {

// Answers the font dialog and runs modal forms through a hook instead of a user.
class FormDialogs : public AnsweringDialogs {
public:
    // When set, this hook receives each modal dialog that ExecModal is asked to run and supplies
    // its result; tests use it to edit the dialog or record it before "closing" it.
    std::function<int(QDialog&)> Modal;
    std::string FontName;  // empty: the font dialog is cancelled
    // Returning false reports a cancelled dialog and leaves the font untouched; otherwise only the
    // font's name is changed.
    bool ChooseFont(QWidget*, TFont& font) override
    {
        if (FontName.empty())
            return false;
        font.SetName(FontName);
        return true;
    }
    // With no hook the dialog is never shown and counts as accepted.
    int ExecModal(QDialog& dialog) override { return Modal ? Modal(dialog) : QDialog::Accepted; }
};

class WaterfallForms : public ::testing::Test {
protected:
    // The dispatcher is installed before the waterfall is constructed, and the dialog service
    // last. The 600-pixel width is what the positioning test relies on.
    void SetUp() override
    {
        SetMainThreadDispatcher(&dispatcher);
        waterfall.reset(Construct<TQDWaterfall>());
        waterfall->SetBounds(0, 0, 600, 400);
        SetDialogService(&dialogs);
    }
    // Undoes SetUp in reverse order, so the waterfall is destroyed while the dispatcher is still
    // installed.
    void TearDown() override
    {
        SetDialogService(nullptr);
        waterfall.reset();
        SetMainThreadDispatcher(nullptr);
    }
    // Appends a group to the waterfall's collection. The static_cast relies on Add creating marker
    // groups.
    TQDDisplayMarkerGroup* AddGroup(const char* AName)
    {
        auto* group = static_cast<TQDDisplayMarkerGroup*>(waterfall->GetMarkerGroups()->Add());
        group->SetName(AName);
        return group;
    }
    // No bounds check here; AIndex must name an existing group.
    TQDDisplayMarkerGroup* Group(int AIndex)
    {
        return static_cast<TQDDisplayMarkerGroup*>(waterfall->GetMarkerGroups()->Items(AIndex));
    }

    QtMainThreadDispatcher dispatcher;
    FormDialogs dialogs;
    Owned<TQDWaterfall> waterfall;
};

TEST_F(WaterfallForms, PagesFollowTheMarkerGroupsAndTheStartPage)
{
    // ItemIndex and Start go to the form's constructor; Tabs lists the expected tab titles in
    // order, and Current is the tab expected to be selected.
    struct Case {
        int Groups;
        TQDWaterfallPropertiesStartPage Start;
        int ItemIndex;
        std::vector<QString> Tabs;
        int Current;
    };
    // A Marker Groups page appears only when the waterfall has groups, and it comes first, moving
    // Axes and Levels one place right. For example, wpspLevels selects tab 1 with no groups but
    // tab 2 with two.
    const std::vector<Case> cases{
        {0, wpspAxis, 1, {"Axes", "Levels"}, 0},
        {0, wpspLevels, 0, {"Axes", "Levels"}, 1},
        // The toolbar's setup button asks for the marker groups; without any, the first page.
        {0, wpspMarkerGroups, 0, {"Axes", "Levels"}, 0},
        {2, wpspMarkerGroups, 1, {"Marker Groups", "Axes", "Levels"}, 0},
        {2, wpspAxis, 1, {"Marker Groups", "Axes", "Levels"}, 1},
        {2, wpspLevels, 0, {"Marker Groups", "Axes", "Levels"}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Groups << " groups, start " << c.Start);
        // Each case rebuilds the groups from nothing and builds a fresh form, so no state carries
        // over between cases.
        waterfall->GetMarkerGroups()->Clear();
        for (int i = 0; i < c.Groups; ++i)
            AddGroup(i == 0 ? "Peaks" : "Dips");
        TQDWaterfallPropertiesForm form(waterfall.get(), c.ItemIndex, c.Start);
        ASSERT_EQ(form.PageCount(), static_cast<int>(c.Tabs.size()));
        for (int i = 0; i < form.PageCount(); ++i)
            EXPECT_EQ(form.PageControl->tabText(i), c.Tabs[static_cast<std::size_t>(i)]);
        EXPECT_EQ(form.PageControl->currentIndex(), c.Current);
        EXPECT_EQ(form.ActivePage()->windowTitle(), c.Tabs[static_cast<std::size_t>(c.Current)]);
        // Add and Remove start disabled whatever the case.
        EXPECT_FALSE(form.AddButton->isEnabled());
        EXPECT_FALSE(form.RemoveButton->isEnabled());
        // The item index goes to the start page only.
        EXPECT_EQ(form.AxesPage->AxisListBox->currentRow(), c.Start == wpspAxis ? c.ItemIndex : 0);
        // The pointer is null in the zero-group cases, where the tabs show no Marker Groups page.
        if (form.MarkerGroupsPage) {
            EXPECT_EQ(form.MarkerGroupsPage->GroupListBox->currentRow(), c.Start == wpspMarkerGroups ? c.ItemIndex : 0);
            // Each page keeps its own fixed size, independent of the case.
            EXPECT_EQ(form.MarkerGroupsPage->size(), QSize(353, 257));
        }
        EXPECT_EQ(form.AxesPage->size(), QSize(337, 151));
        EXPECT_EQ(form.LevelsPage->size(), QSize(330, 134));
        // One page on screen from the first show, and after every change of tab.
        form.show();
        // Visits the start tab, the next one (wrapping by modulo, so with 2 pages tab 1 goes to
        // 0), and the start tab again.
        for (int current : {c.Current, (c.Current + 1) % form.PageCount(), c.Current}) {
            form.PageControl->setCurrentIndex(current);
            // Lets the tab change's show and hide take effect before visibility is read.
            QCoreApplication::processEvents();
            for (int i = 0; i < form.PageCount(); ++i)
                EXPECT_EQ(form.Page(i)->isVisible(), i == current) << "page " << i << ", tab " << current;
        }
    }
}

TEST_F(WaterfallForms, PagesShowTheControlsSettings)
{
    TQDDisplayMarkerGroup* group = AddGroup("Peaks");
    group->SetShape(TQDDisplayMarkerShape::msTriangleUp);
    group->SetSize(7);
    group->SetVisible(false);
    group->GetLabels()->SetText("%Y Hz");
    waterfall->GetYAxis()->SetVisible(false);
    waterfall->GetYAxis()->GetAxisLabel()->SetText("Frequency");
    waterfall->GetLevels()->GetLevelLabel()->SetText("Levels");
    waterfall->GetLevels()->GetLevelAxis()->SetScaleMode(TQDScaleMode::smLogDecascale);

    // The start page is Axes with item 1, yet the Marker Groups and Levels pages are filled too.
    TQDWaterfallPropertiesForm form(waterfall.get(), 1, wpspAxis);
    TQDWaterfallMarkerGroupsForm& markers = *form.MarkerGroupsPage;
    // Thirteen shapes from Point to VLine; the combo index matches the shape's enum value, as the
    // msStar step in the next test relies on.
    ASSERT_EQ(markers.ShapeComboBox->count(), 13);
    EXPECT_EQ(markers.ShapeComboBox->itemText(0), "Point");
    EXPECT_EQ(markers.ShapeComboBox->itemText(12), "VLine");
    EXPECT_EQ(markers.ShapeComboBox->currentText(), "TriangleUp");
    EXPECT_EQ(markers.GroupListBox->item(0)->text(), "Peaks");
    // A group's list check mirrors its visibility, false here.
    EXPECT_EQ(markers.GroupListBox->item(0)->checkState(), Qt::Unchecked);
    EXPECT_FALSE(markers.VisibleCheckBox->isChecked());
    EXPECT_EQ(markers.SizeEdit->text(), "7");
    EXPECT_EQ(markers.LabelEdit->text(), "%Y Hz");
    // Filling the controls must not write back into the group.
    EXPECT_EQ(group->GetSize(), 7u) << "filling changes nothing";

    TQDWaterfallAxesForm& axes = *form.AxesPage;
    // Row 1 is the Y axis, listed under its label text; row 0 is the X axis.
    EXPECT_EQ(axes.AxisListBox->item(1)->text(), "Frequency");
    EXPECT_EQ(axes.AxisListBox->item(0)->checkState(), Qt::Checked);
    EXPECT_EQ(axes.AxisListBox->item(1)->checkState(), Qt::Unchecked);
    EXPECT_EQ(axes.LabelEdit->text(), "Frequency");
    EXPECT_FALSE(axes.VisibleCheckBox->isChecked());

    TQDWaterfallLevelsForm& levels = *form.LevelsPage;
    EXPECT_EQ(levels.NameEdit->text(), "Levels");
    EXPECT_EQ(levels.ScaleModeComboBox->currentText(), "Logarithmic Decades");
    // A freshly opened form has OK as its default button.
    EXPECT_TRUE(form.OkIsDefault());
}

TEST_F(WaterfallForms, ChecksCombosAndLabelsApplyAtOnce)
{
    TQDDisplayMarkerGroup* peaks = AddGroup("Peaks");
    TQDDisplayMarkerGroup* dips = AddGroup("Dips");
    // Item 0 on the Marker Groups page makes Peaks the shown group at first.
    TQDWaterfallPropertiesForm form(waterfall.get(), 0, wpspMarkerGroups);

    TQDWaterfallAxesForm& axes = *form.AxesPage;
    // Row 0 is current, so unchecking it hides the X axis and also clears the Visible check box.
    axes.AxisListBox->item(0)->setCheckState(Qt::Unchecked);
    EXPECT_FALSE(waterfall->GetXAxis()->GetVisible());
    EXPECT_FALSE(axes.VisibleCheckBox->isChecked()) << "the check box follows the check mark";
    // The Y axis must be made current before the check boxes and label edit act on it.
    axes.AxisListBox->setCurrentRow(1);
    axes.VisibleCheckBox->setChecked(false);
    EXPECT_FALSE(waterfall->GetYAxis()->GetVisible());
    EXPECT_EQ(axes.AxisListBox->item(1)->checkState(), Qt::Unchecked);
    axes.LabelVisibleCheckBox->setChecked(false);
    EXPECT_FALSE(waterfall->GetYAxis()->GetAxisLabel()->GetVisible());
    axes.LabelEdit->setText("Bins");
    EXPECT_EQ(waterfall->GetYAxis()->GetAxisLabel()->GetText(), "Bins");
    EXPECT_FALSE(form.OkIsDefault()) << "typing in a label releases OK";

    TQDWaterfallLevelsForm& levels = *form.LevelsPage;
    // Index 1 of the scale mode combo stands for smLogarithmic.
    levels.ScaleModeComboBox->setCurrentIndex(1);
    EXPECT_EQ(waterfall->GetLevels()->GetLevelAxis()->GetScaleMode(), TQDScaleMode::smLogarithmic);
    levels.VisibleCheckBox->setChecked(false);
    EXPECT_FALSE(waterfall->GetLevels()->GetVisible());
    levels.AxisVisibleCheckBox->setChecked(false);
    EXPECT_FALSE(waterfall->GetLevels()->GetLevelAxis()->GetVisible());
    levels.LabelVisibleCheckBox->setChecked(false);
    EXPECT_FALSE(waterfall->GetLevels()->GetLevelLabel()->GetVisible());

    TQDWaterfallMarkerGroupsForm& markers = *form.MarkerGroupsPage;
    // Selecting row 1 shows Dips, so the edits below apply to Dips alone.
    markers.GroupListBox->setCurrentRow(1);
    EXPECT_EQ(markers.NameEdit->text(), "Dips");
    markers.ShapeComboBox->setCurrentIndex(static_cast<int>(TQDDisplayMarkerShape::msStar));
    EXPECT_EQ(dips->GetShape(), TQDDisplayMarkerShape::msStar);
    // Peaks was never given a shape, so it keeps msPlus; only the shown group changed.
    EXPECT_EQ(peaks->GetShape(), TQDDisplayMarkerShape::msPlus);
    // Unchecking a row that is not current hides that group without touching the check box, which
    // still shows Dips.
    markers.GroupListBox->item(0)->setCheckState(Qt::Unchecked);
    EXPECT_FALSE(peaks->GetVisible());
    EXPECT_TRUE(markers.VisibleCheckBox->isChecked()) << "the shown group is still visible";
    markers.VisibleCheckBox->setChecked(false);
    EXPECT_FALSE(dips->GetVisible());
    EXPECT_EQ(markers.GroupListBox->item(1)->checkState(), Qt::Unchecked);
    markers.LabelVisibleCheckBox->setChecked(false);
    EXPECT_FALSE(dips->GetLabels()->GetVisible());
    markers.LabelEdit->setText("%Z dB");
    EXPECT_EQ(dips->GetLabels()->GetText(), "%Z dB");
}

TEST_F(WaterfallForms, SizeEditKeepsDigits)
{
    TQDDisplayMarkerGroup* group = AddGroup("Peaks");
    TQDWaterfallPropertiesForm form(waterfall.get(), 0, wpspMarkerGroups);
    TQDWaterfallMarkerGroupsForm& page = *form.MarkerGroupsPage;
    struct Case {
        const char* Typed;
        const char* Left;
        std::uint32_t Size;
    };
    // Non-digits are dropped ("12a3" leaves "123" and size 123). Empty or all-letter text gives
    // size 1. A value too large for the size keeps its text but also gives 1, while "0" gives 0.
    for (const Case& c :
         {Case{"12a3", "123", 123}, {"", "", 1}, {"x", "", 1}, {"99999999999", "99999999999", 1}, {"0", "0", 0}}) {
        SCOPED_TRACE(c.Typed);
        // Resetting to 5 each round shows the size of 1 was written by the edit, not left over.
        group->SetSize(5);
        page.SizeEdit->setText(c.Typed);
        EXPECT_EQ(page.SizeEdit->text(), c.Left);
        EXPECT_EQ(group->GetSize(), c.Size);
    }
    // The form must be shown for simulated key presses to reach the edit.
    form.show();
    page.SizeEdit->setText("4");
    // Keys go in at the caret after "4": the B is refused and the 2 makes "42".
    QTest::keyClick(page.SizeEdit, Qt::Key_B);
    EXPECT_EQ(page.SizeEdit->text(), "4") << "letters are refused";
    QTest::keyClick(page.SizeEdit, Qt::Key_2);
    EXPECT_EQ(group->GetSize(), 42u);
}

TEST_F(WaterfallForms, EnterAndEscapeInTheTextFields)
{
    waterfall->GetLevels()->GetLevelLabel()->SetText("Levels");
    waterfall->GetXAxis()->GetAxisLabel()->SetText("Rows");
    TQDDisplayMarkerGroup* group = AddGroup("Peaks");
    TQDWaterfallPropertiesForm form(waterfall.get(), 0, wpspLevels);
    form.show();

    // Levels: the name applies on Enter or exit; Escape restores it.
    TQDEdit* name = form.LevelsPage->NameEdit;
    name->setFocus();
    // Typing does not apply the name yet, but it takes the default from OK.
    QTest::keyClicks(name, " dB");
    EXPECT_FALSE(form.OkIsDefault());
    EXPECT_EQ(waterfall->GetLevels()->GetLevelLabel()->GetText(), "Levels");
    // Escape in an edited field restores and selects the applied text instead of closing the
    // dialog, and gives the default back to OK.
    QTest::keyClick(name, Qt::Key_Escape);
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(name->text(), "Levels");
    EXPECT_EQ(name->selectedText(), "Levels");
    EXPECT_TRUE(form.OkIsDefault());
    // The restored text is selected, so typing replaces it entirely.
    QTest::keyClicks(name, "Power");
    QTest::keyClick(name, Qt::Key_Return);
    EXPECT_TRUE(form.isVisible()) << "Enter confirmed the field";
    EXPECT_EQ(waterfall->GetLevels()->GetLevelLabel()->GetText(), "Power");
    EXPECT_TRUE(form.OkIsDefault());

    // Axes: the label applies while typing; Escape keeps it and selects it.
    form.PageControl->setCurrentIndex(1);
    TQDEdit* label = form.AxesPage->LabelEdit;
    label->setFocus();
    // Selecting first makes the typed text replace "Rows".
    label->selectAll();
    QTest::keyClicks(label, "Time");
    EXPECT_EQ(waterfall->GetXAxis()->GetAxisLabel()->GetText(), "Time");
    // The label was already applied while typing, so Escape has nothing to restore; it keeps the
    // text and selects it.
    QTest::keyClick(label, Qt::Key_Escape);
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(label->text(), "Time");
    EXPECT_EQ(label->selectedText(), "Time");
    EXPECT_EQ(waterfall->GetXAxis()->GetAxisLabel()->GetText(), "Time");
    EXPECT_TRUE(form.OkIsDefault());

    // Marker groups: the name applies on Enter, to the group and its list item; Escape restores it.
    form.PageControl->setCurrentIndex(0);
    TQDWaterfallMarkerGroupsForm& markers = *form.MarkerGroupsPage;
    markers.NameEdit->setFocus();
    markers.NameEdit->selectAll();
    QTest::keyClicks(markers.NameEdit, "Tops");
    // Escape discards "Tops" before it reaches the group.
    QTest::keyClick(markers.NameEdit, Qt::Key_Escape);
    EXPECT_EQ(markers.NameEdit->text(), "Peaks");
    EXPECT_EQ(group->GetName(), "Peaks");
    markers.NameEdit->selectAll();
    QTest::keyClicks(markers.NameEdit, "Tops");
    // Enter renames the group and its list item without closing the dialog.
    QTest::keyClick(markers.NameEdit, Qt::Key_Return);
    EXPECT_EQ(group->GetName(), "Tops");
    EXPECT_EQ(markers.GroupListBox->item(0)->text(), "Tops");
    EXPECT_TRUE(form.isVisible());

    // With OK the default again, Escape closes the dialog.
    QTest::keyClick(markers.NameEdit, Qt::Key_Escape);
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(form.result(), QDialog::Accepted);
}

TEST_F(WaterfallForms, LabelMacrosGoToTheCaret)
{
    TQDDisplayMarkerGroup* group = AddGroup("Peaks");
    group->GetLabels()->SetText("ab");
    TQDWaterfallPropertiesForm form(waterfall.get(), 0, wpspMarkerGroups);
    TQDWaterfallMarkerGroupsForm& page = *form.MarkerGroupsPage;
    // The label macro menu: X Axis, Y Axis, Levels, Default and a literal percent sign.
    const QList<QAction*> items = page.PopupMenu->actions();
    ASSERT_EQ(items.size(), 5);
    const std::vector<std::pair<QString, std::string>> expected{
        {"X Axis", "a%Xb"}, {"Y Axis", "a%Yb"}, {"Levels", "a%Zb"}, {"Default", "a%Db"}, {"%", "a%%b"}};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i].second);
        // The caret sits between "a" and "b", so X Axis inserts "%X" to give "a%Xb", and the
        // group's label follows.
        page.LabelEdit->setText("ab");
        page.LabelEdit->setCursorPosition(1);
        EXPECT_EQ(items[static_cast<qsizetype>(i)]->text(), expected[i].first);
        items[static_cast<qsizetype>(i)]->trigger();
        EXPECT_EQ(page.LabelEdit->text().toStdString(), expected[i].second);
        EXPECT_EQ(group->GetLabels()->GetText(), expected[i].second);
    }
    page.LabelEdit->setText("ab");
    // Selecting both characters makes the macro replace them instead of being inserted.
    page.LabelEdit->setSelection(0, 2);
    items[0]->trigger();
    EXPECT_EQ(page.LabelEdit->text(), "%X") << "a selection is replaced";
}

TEST_F(WaterfallForms, PenBrushAndFontEditorsEditTheShownGroup)
{
    TQDDisplayMarkerGroup* group = AddGroup("Peaks");
    TQDWaterfallPropertiesForm form(waterfall.get(), 0, wpspMarkerGroups);
    TQDWaterfallMarkerGroupsForm& page = *form.MarkerGroupsPage;
    std::vector<QString> opened;
    // The hook records each dialog's title, edits the pen or brush form, and changes the group's
    // size to check that the page refreshes after OK.
    dialogs.Modal = [&](QDialog& dialog) {
        opened.push_back(dialog.windowTitle());
        if (auto* pen = dynamic_cast<TQDPenForm*>(&dialog))
            pen->WidthEdit->setText("4");
        if (auto* brush = dynamic_cast<TQDBrushForm*>(&dialog))
            brush->BrushStyleComboBox->setCurrentIndex(1);
        group->SetSize(9);  // shown again after OK
        return QDialog::Accepted;
    };
    page.PointPenButton->click();
    EXPECT_EQ(group->GetPenSetting()->GetWidth(), 4);
    EXPECT_EQ(page.SizeEdit->text(), "9");
    page.PointBrushButton->click();
    // Brush style index 1 stands for bsClear.
    EXPECT_EQ(group->GetBrushSetting()->GetStyle(), bsClear);
    EXPECT_EQ(opened, (std::vector<QString>{"Pen", "Brush"}));

    // FontName is still empty, so the font dialog is cancelled and the label font stays Arial.
    page.BitBtn3->click();
    EXPECT_EQ(group->GetLabels()->GetFont()->GetName(), "Arial") << "cancelled";
    dialogs.FontName = "Courier";
    page.BitBtn3->click();
    EXPECT_EQ(group->GetLabels()->GetFont()->GetName(), "Courier");
    // FontName stays "Courier", so the Levels page's font button sets its level label font too.
    form.LevelsPage->BitBtn3->click();
    EXPECT_EQ(waterfall->GetLevels()->GetLevelLabel()->GetFont()->GetName(), "Courier");
}

TEST_F(WaterfallForms, TheControlOpensTheDialogModallyNearItsTopRight)
{
    AddGroup("Peaks");
    struct Opened {
        QPoint Pos;
        QSize Size;
        int Pages = 0;
        QString Current;
        int Item = -1;
    };
    std::vector<Opened> opened;
    // Records the position, size, page count, current page and, on the Axes page, the selected
    // axis row of each dialog the control opens.
    dialogs.Modal = [&](QDialog& dialog) {
        auto& form = dynamic_cast<TQDWaterfallPropertiesForm&>(dialog);
        const TQDPropertyPageForm* page = form.ActivePage();
        int item = -1;
        if (page == form.AxesPage)
            item = form.AxesPage->AxisListBox->currentRow();
        opened.push_back({form.pos(), form.size(), form.PageCount(), page->windowTitle(), item});
        return QDialog::Accepted;
    };
    // Three entry points: the Y axis's properties page, a color channel click, and the setup
    // dialog.
    waterfall->ShowPropertiesPage(waterfall->GetAxisPageIndex(waterfall->GetYAxis()));
    waterfall->DoColorChannelClick(0);
    waterfall->ShowSetupDialog();
    ASSERT_EQ(opened.size(), 3u);
    EXPECT_EQ(opened[0].Current, "Axes");
    EXPECT_EQ(opened[0].Item, 1);
    EXPECT_EQ(opened[1].Current, "Levels");
    EXPECT_EQ(opened[2].Current, "Marker Groups");
    const TPoint origin = waterfall->ClientToScreen({0, 0});
    // The dialog sits 20 pixels below the control's top and its right edge 20 pixels inside the
    // 600-pixel width. For example, a 400-pixel-wide dialog lands at origin.X + 180.
    EXPECT_EQ(opened[0].Pos, QPoint(origin.X + 600 - opened[0].Size.width() - 20, origin.Y + 20));
    // The group added above gives the dialog its third page.
    EXPECT_EQ(opened[0].Pages, 3);
}

}  // namespace
}  // namespace kv::display::test
