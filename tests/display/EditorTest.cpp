/*
 * Tests the property forms: a host dialog of pages, the pen form and the brush form. TNamePage is
 * a minimal page whose edit field releases OK as the default button while text is being edited,
 * and restores it on Escape or Enter. That lets the host's Escape handling be traced step by step.
 * The pen and brush tests drive the widgets and check that the edited pen or brush follows them.
 * They count OnChange calls and answer the colour dialog through AnsweringDialogs.
 */
#include <QComboBox>
#include <QPushButton>
#include <QTabBar>
#include <QTest>

#include "DisplayTestSupport.h"
#include "display/forms/QDPropertyForms.h"
#include "platform/gui/Dialogs.h"

namespace kv::display::test {
namespace {

// A page with one name field that follows the OK-default protocol.
class TNamePage : public TQDPropertyPageForm {
public:
    TNamePage(TRGCommonPropertiesForm* AHost, int w, int h, const char* caption) : TQDPropertyPageForm(AHost)
    {
        resize(w, h);
        setWindowTitle(QString::fromUtf8(caption));
        NameEdit = new TQDEdit(this);
        QObject::connect(NameEdit, &QLineEdit::textEdited, NameEdit, [this] { ReleaseOkDefault(); });
        NameEdit->OnKeyPress = [this](char16_t& key) {
            Keys.push_back(key);
            // 27 is Escape and 13 is Enter; either one ends the edit, so OK becomes the default
            // button again.
            if (key == 27 || key == 13)
                RestoreOkDefault();
        };
    }
    TQDEdit* NameEdit;
    std::vector<char16_t> Keys;
};

TEST(PropertyEditors, TheHostGrowsToItsLargestPageAndNeverShrinks)
{
    TRGCommonPropertiesForm host;
    host.resize(80, 80);
    auto* small = new TNamePage(&host, 330, 134, "Data");
    auto* large = new TNamePage(&host, 353, 257, "Axes");
    host.AddPage(small);
    const QSize chrome(0, 41 + 24);  // the button panel and the tab row
    // Adding a page resizes the host to that page plus the chrome, even though the host was set to
    // 80 × 80.
    EXPECT_EQ(host.size(), QSize(330, 134) + chrome);
    host.AddPage(large);
    EXPECT_EQ(host.size(), QSize(353, 257) + chrome);
    // A smaller page leaves the host at the largest size so far.
    host.AddPage(new TNamePage(&host, 100, 50, "Small"));
    EXPECT_EQ(host.size(), QSize(353, 257) + chrome);
    EXPECT_EQ(host.PageControl->tabText(1), "Axes");

    host.PageControl->setCurrentIndex(1);
    EXPECT_FALSE(host.AddButton->isEnabled());
    EXPECT_FALSE(host.RemoveButton->isEnabled());
}

TEST(PropertyEditors, EscapeClosesWithOkUnlessAFieldIsBeingEdited)
{
    TRGCommonPropertiesForm host;
    auto* page = new TNamePage(&host, 330, 134, "Data");
    host.AddPage(page);
    host.show();
    // Typing edits the field, which releases OK as the default button.
    QTest::keyClicks(page->NameEdit, "ab");
    EXPECT_FALSE(host.OkIsDefault());
    // The first Escape only restores OK as the default, and the dialog stays open.
    QTest::keyClick(page->NameEdit, Qt::Key_Escape);
    EXPECT_TRUE(host.isVisible()) << "the field took Escape";
    EXPECT_EQ(page->Keys.back(), 27);
    EXPECT_TRUE(host.OkIsDefault());
    // With OK as the default, Escape closes the dialog as accepted.
    QTest::keyClick(page->NameEdit, Qt::Key_Escape);
    EXPECT_FALSE(host.isVisible());
    EXPECT_EQ(host.result(), QDialog::Accepted);
}

TEST(PropertyEditors, PenWidthKeepsDigits)
{
    TPen pen;
    pen.SetWidth(3);
    pen.SetMode(pmXor);
    TQDPenForm form(nullptr, &pen);
    int changes = 0;
    form.OnChange = [&](QWidget*) { ++changes; };
    EXPECT_EQ(form.WidthEdit->text(), "3");
    EXPECT_EQ(form.PenModeComboBox->currentText(), "Xor");
    EXPECT_EQ(form.PenStyleComboBox->itemText(6), "InsideFrame");
    EXPECT_EQ(changes, 0);

    form.show();
    // Letters are refused, so the text stays "3".
    QTest::keyClick(form.WidthEdit, Qt::Key_A);
    EXPECT_EQ(form.WidthEdit->text(), "3");
    // Non-digits are dropped from set text, so "1x2" becomes 12 and the pen follows; an empty
    // field gives width 1.
    form.WidthEdit->setText("1x2");
    EXPECT_EQ(form.WidthEdit->text(), "12");
    EXPECT_EQ(pen.GetWidth(), 12);
    form.WidthEdit->clear();
    EXPECT_EQ(pen.GetWidth(), 1);
    QTest::keyClick(form.WidthEdit, Qt::Key_7);
    EXPECT_FALSE(form.OkIsDefault());
    // Enter confirms the field and makes OK the default again without closing the form.
    QTest::keyClick(form.WidthEdit, Qt::Key_Return);
    EXPECT_TRUE(form.OkIsDefault());
    EXPECT_TRUE(form.isVisible()) << "Enter confirmed the field";

    // Up at 500 leaves the width at 500 and Down at 1 leaves it at 1, so the spinner stops at
    // those bounds.
    form.PointSizeUpDown.SetPosition(500);
    form.PointSizeUpDown.Up();
    EXPECT_EQ(pen.GetWidth(), 500);
    form.PointSizeUpDown.SetPosition(1);
    form.PointSizeUpDown.Down();
    EXPECT_EQ(form.WidthEdit->text(), "1");
    form.PenStyleComboBox->setCurrentIndex(2);
    EXPECT_EQ(pen.GetStyle(), psDot);
}

TEST(PropertyEditors, BrushStyleClearKeepsTheColour)
{
    TQDDisplayBrush brush;
    brush.SetColor(clTeal);
    TQDBrushForm form(nullptr, &brush);
    int changes = 0;
    form.OnChange = [&](QWidget*) { ++changes; };
    EXPECT_EQ(form.BrushStyleComboBox->itemText(4), "FDiagonal");
    // Index 1 is the clear style, and the brush keeps teal through it. Solid style at index 0
    // paints with teal again, making two changes.
    form.BrushStyleComboBox->setCurrentIndex(1);
    EXPECT_EQ(brush.GetStyle(), bsClear);
    EXPECT_EQ(brush.GetColor(), clTeal);
    form.BrushStyleComboBox->setCurrentIndex(0);
    EXPECT_EQ(brush.TBrush::GetColor(), clTeal);
    EXPECT_EQ(form.ColorPaintBox->Color, clTeal);
    EXPECT_EQ(changes, 2);

    AnsweringDialogs dialogs;
    dialogs.ChosenColor = clFuchsia;
    SetDialogService(&dialogs);
    // The colour dialog is offered the current teal and answers fuchsia, which reaches both the
    // brush and the colour box as a third change.
    form.PointColorButton->click();
    // Clears the service so later tests do not reach this local object.
    SetDialogService(nullptr);
    EXPECT_EQ(dialogs.OfferedColor, clTeal);
    EXPECT_EQ(brush.GetColor(), clFuchsia);
    EXPECT_EQ(form.ColorPaintBox->Color, clFuchsia);
    EXPECT_EQ(changes, 3);
}

}  // namespace
}  // namespace kv::display::test
