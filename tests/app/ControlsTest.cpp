/*
 * Tests the application's standard controls on a form read from a text description. Before each
 * test, ControlsTest registers the controls, the test form and window classes and the description,
 * then builds a fresh form from it, so every test starts from the described state. Get finds one
 * of the form's controls by name. TTestForm's handlers record who called them, which lets the
 * tests check when events fire and in what order. ControlsKeyboardTest also shows and activates
 * the form, so that synthesised keys reach its focus widget.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QBackingStore>
#include <QCheckBox>
#include <QCoreApplication>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <algorithm>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "AppTestSupport.h"
#include "GuiTestSupport.h"
#include "app/ControlClasses.h"
#include "platform/FormDescription.h"
#include "platform/gui/Dialogs.h"
#include "platform/gui/Window.h"

using kv::platform::ClassBuilder;
using kv::platform::ClassInfo;
using kv::platform::Component;
using kv::platform::Construct;
using kv::platform::Owned;
using kv::platform::Persistent;

namespace {

// A form whose handlers record who called them.
class TTestForm : public TForm {
public:
    explicit TTestForm(Component* AOwner) : TForm(AOwner) {}
    KV_DECLARE_CLASS()

    void Clicked(Persistent* Sender) { clicks.push_back(dynamic_cast<Component*>(Sender)->GetName()); }
    void Created(Persistent*) { ++created; }
    void QueryClose(Persistent*, bool& CanClose)
    {
        // Counts each close query, so a test can see that every Close asked before deciding.
        ++queries;
        CanClose = allowClose;
    }
    // Always throws; it is published under Raise so a description can bind a handler that fails.
    void Raise(Persistent*) { throw std::runtime_error("handler failed"); }

    // Sender names in call order, appended by Clicked; the tests compare its length and contents
    // to count OnClick and OnChange events.
    std::vector<std::string> clicks;
    // Raised to 1 by the description's OnCreate = Created while InitFromResource reads it.
    int created = 0;
    int queries = 0;
    bool allowClose = true;
};

// Publishes the handler methods under their names so the description's OnClick, OnChange, OnCreate
// and OnCloseQuery entries can bind to them; QueryClose is registered with its two-argument
// signature.
const ClassInfo& TTestForm::StaticClassInfo()
{
    static const ClassInfo info = ClassBuilder<TTestForm>("TTestForm", TForm::StaticClassInfo())
                                      .Method<void(Persistent*)>("Clicked", &TTestForm::Clicked)
                                      .Method<void(Persistent*)>("Created", &TTestForm::Created)
                                      .Method<void(Persistent*)>("Raise", &TTestForm::Raise)
                                      .Method<void(Persistent*, bool&)>("QueryClose", &TTestForm::QueryClose)
                                      .Build();
    return info;
}

// Another layer's window owned by a form: aligned by its published Align.
class TTestWindow : public Component, public kv::platform::TWindow {
public:
    explicit TTestWindow(Component* AOwner) : Component(AOwner) {}
    KV_DECLARE_CLASS()
    TAlign GetAlign() const { return FAlign; }
    void SetAlign(TAlign AValue) { FAlign = AValue; }
    int GetLeft() const { return Left(); }
    // Moves only the left edge, keeping top, width and height.
    void SetLeft(int AValue) { SetBounds(AValue, Top(), Width(), Height()); }
    int GetWidth() const { return Width(); }
    void SetWidth(int AValue) { SetBounds(Left(), Top(), AValue, Height()); }

private:
    // Only stored here; the form's layout reads it through the published Align, as the first
    // test's Left of 613 shows.
    TAlign FAlign = alNone;
};

const ClassInfo& TTestWindow::StaticClassInfo()
{
    // Align is published with the TAlign type name and the align names, so the description's
    // alRight is read as a name and written back as one.
    static const ClassInfo info = [] {
        kv::platform::PropOptions align;
        align.TypeName = "TAlign";
        align.Names = AlignNames();
        return ClassBuilder<TTestWindow>("TTestWindow", Component::StaticClassInfo())
            .Property("Left", &TTestWindow::GetLeft, &TTestWindow::SetLeft)
            .Property("Width", &TTestWindow::GetWidth, &TTestWindow::SetWidth)
            .Property("Align", &TTestWindow::GetAlign, &TTestWindow::SetAlign, align)
            .Build();
    }();
    return info;
}

// Two aligned strips and a client panel, two radio groups, one of each control.
const char* const kForm = R"(object fmTest: TTestForm
  Left = 100
  Top = 100
  Caption = 'Test'
  ClientWidth = 653
  ClientHeight = 402
  Color = clBtnFace
  Font.Color = clWindowText
  Font.Height = -11
  Font.Name = 'MS Sans Serif'
  OldCreateOrder = False
  PixelsPerInch = 96
  TextHeight = 13
  OnCreate = Created
  OnCloseQuery = QueryClose
  object Top1: TPanel
    Left = 0
    Top = 0
    Width = 653
    Height = 81
    Align = alTop
    BevelOuter = bvLowered
    TabOrder = 1
    object lblFreq: TLabel
      Left = 184
      Top = 61
      Width = 77
      Height = 13
      Alignment = taCenter
      AutoSize = False
      Caption = '--.- Hz'
      Color = clBlack
      Font.Color = clAqua
      ParentColor = False
      ParentFont = False
      Transparent = False
    end
    object Bold1: TLabel
      Left = 6
      Top = 4
      Width = 76
      Height = 13
      Caption = 'Source'
      Font.Style = [fsBold]
      ParentFont = False
    end
    object cb1: TCheckBox
      Left = 17
      Top = 20
      Width = 65
      Height = 17
      Caption = 'On'
      Checked = True
      TabOrder = 0
      OnClick = Clicked
    end
    object rbA: TRadioButton
      Left = 89
      Top = 20
      Width = 81
      Height = 17
      Caption = 'A'
      Checked = True
      TabOrder = 3
      TabStop = True
      OnClick = Clicked
    end
    object rbB: TRadioButton
      Left = 176
      Top = 20
      Width = 80
      Height = 17
      Caption = 'B'
      TabOrder = 2
      OnClick = Clicked
    end
    object ed1: TAdvFileNameEdit
      Left = 336
      Top = 16
      Width = 305
      Height = 21
      FilterIndex = 0
      TabOrder = 5
      OnChange = Clicked
    end
    object btn1: TButton
      Left = 592
      Top = 43
      Width = 49
      Height = 25
      Caption = 'Start'
      TabOrder = 6
      OnClick = Clicked
    end
  end
  object Bottom1: TPanel
    Left = 0
    Top = 366
    Width = 653
    Height = 36
    Align = alBottom
    TabOrder = 2
    object rbC: TRadioButton
      Left = 6
      Top = 6
      Width = 50
      Height = 17
      Caption = 'C'
      Checked = True
      OnClick = Clicked
    end
    object sl1: TAdvRangeSlider
      Left = 336
      Top = 2
      Width = 305
      Height = 26
      Max = 1000
      PositionRight = 1000
      TrackHint = False
      TrackLabel.Format = 'PosLeft: %d  PosRight: %d'
      TabOrder = 1
      OnChange = Clicked
    end
    object gb1: TAdvGlowButton
      Left = 176
      Top = 4
      Width = 73
      Height = 23
      Caption = 'Maintien'
      Style = bsCheck
      AllowAllUp = True
      TabOrder = 2
      OnClick = Clicked
    end
  end
  object Client1: TPanel
    Left = 0
    Top = 81
    Width = 10
    Height = 10
    Align = alClient
    TabOrder = 0
  end
  object Right1: TTestWindow
    Left = 7
    Width = 40
    Align = alRight
  end
end
)";

class ControlsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        RegisterStandardControls();
        kv::platform::RegisterClass(TTestForm::StaticClassInfo());
        kv::platform::RegisterClass(TTestWindow::StaticClassInfo());
        RegisterFormResource("TTESTFORM", kForm);
        form.reset(Construct<TTestForm>(nullptr));
        // Reading creates the children, sets their properties and binds handlers by name.
        form->InitFromResource();
    }
    template <class T>
    T& Get(const char* name)
    {
        return *FindField<T>(*form, name);
    }

    Owned<TTestForm> form;
};

TEST_F(ControlsTest, DescriptionReadsAndAlignsTheStripsAndTheClientArea)
{
    EXPECT_EQ(form->created, 1);
    EXPECT_EQ(form->GetCaption(), "Test");
    EXPECT_EQ(form->ClientWidth(), 653);
    EXPECT_EQ(form->ClientHeight(), 402);
    EXPECT_TRUE(form->clicks.empty()) << "no clicks while reading";

    auto& client = Get<TPanel>("Client1");
    // 81 is Top1's height: the client area starts below the alTop strip.
    EXPECT_EQ(client.GetTop(), 81);
    // Right1 is 40 wide and alRight, so the client width is 653 - 40 = 613, and Right1's Left
    // becomes 613 although its description says 7.
    EXPECT_EQ(client.GetWidth(), 613) << "the other layer's window takes the right side";
    // 402 - 81 (Top1) - 36 (Bottom1) = 285; Right1 gets the same height between the strips.
    EXPECT_EQ(client.GetHeight(), 285);
    auto& right = Get<TTestWindow>("Right1");
    EXPECT_EQ(right.Widget()->parentWidget(), form->Widget());
    EXPECT_EQ(right.Left(), 613);
    EXPECT_EQ(right.Top(), 81);
    EXPECT_EQ(right.Height(), 285);
    // Bottom1 sits at 402 - 36 = 366.
    EXPECT_EQ(Get<TPanel>("Bottom1").GetTop(), 366);

    // Resizing the form moves the bottom strip and grows the client area.
    form->SetClientHeight(502);
    // The bottom strip moves to 502 - 36 = 466, and the client grows to 502 - 81 - 36 = 385, both
    // as a property and as the Qt widget's height.
    EXPECT_EQ(Get<TPanel>("Bottom1").GetTop(), 466);
    EXPECT_EQ(client.GetHeight(), 385);
    EXPECT_EQ(client.Widget()->height(), 385);

    auto& label = Get<TLabel>("lblFreq");
    EXPECT_EQ(label.Label()->text().toStdString(), "--.- Hz");
    EXPECT_EQ(label.GetWidth(), 77) << "AutoSize False keeps the stored size";
    EXPECT_EQ(label.GetFont()->GetColor(), kv::platform::clAqua);
    EXPECT_EQ(label.Widget()->parentWidget(), Get<TPanel>("Top1").Widget());
    EXPECT_EQ(Get<TLabel>("Bold1").GetFont()->GetStyle(), kv::platform::fsBold);
    // Bold1's stored width of 76 is replaced by the width its text needs.
    EXPECT_EQ(Get<TLabel>("Bold1").GetWidth(), Get<TLabel>("Bold1").Widget()->sizeHint().width())
        << "AutoSize fits the text once read";
    EXPECT_EQ(Get<TLabel>("Bold1").GetFont()->GetName(), "MS Sans Serif") << "the rest comes from the parent";
    EXPECT_TRUE(Get<TCheckBox>("cb1").GetChecked());
    EXPECT_EQ(Get<TAdvRangeSlider>("sl1").GetPositionRight(), 1000);
    EXPECT_EQ(Get<TAdvRangeSlider>("sl1").GetTrackLabel()->GetFormat(), "PosLeft: %d  PosRight: %d");
}

TEST_F(ControlsTest, WritingAndReadingAgainGivesTheSameText)
{
    // The text written from the read form must come out unchanged after it is read into a second
    // form and written again, so each written property reads back to the same value; the searches
    // confirm that handlers and alignment are written as names.
    const std::string first = kv::platform::WriteComponent(*form);
    EXPECT_NE(first.find("OnClick = Clicked"), std::string::npos);
    EXPECT_NE(first.find("Align = alClient"), std::string::npos);
    Owned<TTestForm> again(Construct<TTestForm>(nullptr));
    kv::platform::ReadComponent(first, *again);
    EXPECT_EQ(kv::platform::WriteComponent(*again), first);
}

TEST_F(ControlsTest, RadioButtonsFormOneGroupPerParent)
{
    auto& a = Get<TRadioButton>("rbA");
    auto& b = Get<TRadioButton>("rbB");
    auto& c = Get<TRadioButton>("rbC");
    ASSERT_TRUE(a.GetChecked());
    ASSERT_TRUE(c.GetChecked());

    b.SetChecked(true);
    EXPECT_FALSE(a.GetChecked());
    EXPECT_TRUE(c.GetChecked()) << "another parent, another group";
    // Only rbB is recorded: a SetChecked in code raises OnClick for the button it checks, not for
    // rbA, which it unchecks.
    EXPECT_EQ(form->clicks, std::vector<std::string>{"rbB"});

    // A click by the user on a checked button changes nothing.
    static_cast<QRadioButton*>(b.Widget())->click();
    EXPECT_TRUE(b.GetChecked());
    EXPECT_EQ(form->clicks.size(), 1u);
    // A user's click on the other one moves the check.
    static_cast<QRadioButton*>(a.Widget())->click();
    EXPECT_TRUE(a.GetChecked());
    EXPECT_FALSE(b.GetChecked());
    EXPECT_FALSE(static_cast<QRadioButton*>(b.Widget())->isChecked());
    // The user's click checked and recorded rbA; rbB's widget is unchecked too, not only its
    // property.
    EXPECT_EQ(form->clicks.back(), "rbA");
}

TEST_F(ControlsTest, CheckBoxAndButtonRaiseOnClick)
{
    auto& cb = Get<TCheckBox>("cb1");
    static_cast<QCheckBox*>(cb.Widget())->click();
    EXPECT_FALSE(cb.GetChecked());
    cb.SetChecked(true);
    EXPECT_TRUE(static_cast<QCheckBox*>(cb.Widget())->isChecked());
    auto& btn = Get<TButton>("btn1");
    static_cast<QPushButton*>(btn.Widget())->click();
    btn.SetEnabled(false);
    static_cast<QPushButton*>(btn.Widget())->click();  // a disabled button does not click
    // cb1 started checked: the user's click unchecks it and records cb1, and SetChecked(true) in
    // code records it again. btn1's click records once and the disabled click nothing, three
    // entries in all.
    EXPECT_EQ(form->clicks, (std::vector<std::string>{"cb1", "cb1", "btn1"}));
}

// The darkest grey level inside AInset pixels of the widget's edges: the caption's ink.
int DarkestInk(QWidget& AWidget, int AInset)
{
    // Converted to RGB32 so every pixel reads the same way whatever the grab's format; qGray then
    // gives a level from 0 (black) to 255.
    const QImage image = AWidget.grab().toImage().convertToFormat(QImage::Format_RGB32);
    int darkest = 255;
    // Scans the rectangle AInset pixels inside each edge: with inset 4 on a 49 by 25 widget, x
    // runs 4..44 and y 4..20. An inset of half the size or more scans nothing and gives 255.
    for (int y = AInset; y < image.height() - AInset; ++y)
        for (int x = AInset; x < image.width() - AInset; ++x)
            darkest = std::min(darkest, qGray(image.pixel(x, y)));
    return darkest;
}

TEST_F(ControlsTest, DisabledCaptionsTakeThePlatformsDisabledLook)
{
    struct Case {
        const char* Name;
        int Inset;  // leaves out a button's frame
    };
    for (const Case& c : {Case{"btn1", 4}, Case{"Bold1", 0}}) {
        SCOPED_TRACE(c.Name);
        TControl& control = Get<TControl>(c.Name);
        const QColor disabledText = QApplication::palette().color(QPalette::Disabled, QPalette::WindowText);
        // Unless the disabled text is light, the 40-level difference checked below could not
        // appear.
        ASSERT_GT(qGray(disabledText.rgb()), 60) << "the platform's disabled text is not dark";
        control.SetEnabled(true);
        const int enabled = DarkestInk(*control.Widget(), c.Inset);
        EXPECT_LT(enabled, 40) << "the font colour (black) draws the caption";
        control.SetEnabled(false);
        // When disabled, the darkest pixel must be more than 40 grey levels lighter than the
        // enabled ink.
        EXPECT_GT(DarkestInk(*control.Widget(), c.Inset), enabled + 40);
        // A font change while disabled keeps the disabled look.
        control.GetFont()->SetColor(kv::platform::clNavy);
        EXPECT_GT(DarkestInk(*control.Widget(), c.Inset), enabled + 40);
        control.SetEnabled(true);
        // clNavy is (0, 0, 128): the colour set while the control was disabled is the one in the
        // active palette once it is enabled again.
        EXPECT_EQ(control.Widget()->palette().color(QPalette::Active, QPalette::WindowText), QColor(0, 0, 128));
    }
}

TEST_F(ControlsTest, AnExceptionFromAHandlerGoesToTheExceptionHandler)
{
    std::string reported;
    // The handler receives an exception_ptr and rethrowing it is how the message is read; only
    // std::exception types set reported.
    kv::platform::SetWindowExceptionHandler([&](std::exception_ptr e) {
        try {
            std::rethrow_exception(e);
        } catch (const std::exception& ex) {
            reported = ex.what();
        }
    });
    auto& btn = Get<TButton>("btn1");
    // Replaces the bound Clicked handler, so the exception comes from this lambda and clicks stays
    // empty.
    btn.OnClick = [](Persistent*) { throw std::runtime_error("handler failed"); };
    static_cast<QPushButton*>(btn.Widget())->click();
    // Cleared before the check, so no later test calls a handler that refers to this test's local
    // reported.
    kv::platform::SetWindowExceptionHandler(nullptr);
    EXPECT_EQ(reported, "handler failed");
}

TEST_F(ControlsTest, RangeSliderKeepsItsThumbsInOrder)
{
    auto& sl = Get<TAdvRangeSlider>("sl1");
    sl.SetPositionLeft(200);
    EXPECT_EQ(sl.GetPositionLeft(), 200);
    // A right position below the left one stops at the left: 100 becomes 200.
    sl.SetPositionRight(100);
    EXPECT_EQ(sl.GetPositionRight(), 200) << "the right thumb stops at the left one";
    // 5000 for the left thumb is clamped to the right thumb's 200, which is no move.
    sl.SetPositionLeft(5000);
    EXPECT_EQ(sl.GetPositionLeft(), 200);
    // Clamped to Max = 1000.
    sl.SetPositionRight(5000);
    EXPECT_EQ(sl.GetPositionRight(), 1000);
    // Counts SetPositionLeft(200), SetPositionRight(100) and SetPositionRight(5000);
    // SetPositionLeft(5000) left the position at 200 and raised nothing.
    EXPECT_EQ(form->clicks.size(), 3u) << "a change each time a position moved";

    // A drag moves the nearer thumb: the end of the track is the right thumb's.
    sl.DragTo(sl.ValueToPixel(1000), true);
    const int px = sl.ValueToPixel(800);
    sl.DragTo(px, false);
    // The expected value is the pixel's own value, because the pixel for 800 converts back to a
    // value within a few of 800.
    const int right = sl.PixelToValue(px);
    EXPECT_NEAR(right, 800, 4) << "one pixel is about 3.4 values";
    EXPECT_EQ(sl.GetPositionRight(), right);
    // Dragging to 0 moves the left thumb, now the nearer one, and leaves the right thumb where it
    // was.
    sl.DragTo(sl.ValueToPixel(0), true);
    EXPECT_EQ(sl.GetPositionLeft(), 0);
    EXPECT_EQ(sl.GetPositionRight(), right);
}

TEST_F(ControlsTest, GlowButtonTogglesItsDownState)
{
    auto& gb = Get<TAdvGlowButton>("gb1");
    gb.Click();
    EXPECT_TRUE(gb.GetDown());
    gb.Click();
    EXPECT_FALSE(gb.GetDown()) << "AllowAllUp lets it go back up";
    gb.SetAllowAllUp(false);
    gb.Click();
    gb.Click();
    // Without AllowAllUp, the fourth click leaves the down button down.
    EXPECT_TRUE(gb.GetDown());
    // Each of the four clicks raised OnClick, including the one that changed nothing.
    EXPECT_EQ(form->clicks.size(), 4u);
}

TEST_F(ControlsTest, FileNameEditTakesTheDialogsChoiceAndReportsChanges)
{
    auto& ed = Get<TAdvFileNameEdit>("ed1");
    // A name set in code raises OnChange, which the description binds to Clicked.
    ed.SetFileName("/tmp/a");
    EXPECT_EQ(form->clicks, std::vector<std::string>{"ed1"});
    kv::app::test::AnsweringDialogs dialogs;
    dialogs.OpenFileName = "/tmp/chosen.wav";
    // The answering service is installed only around ClickButton and removed before the checks, so
    // no later code reaches the local dialogs.
    kv::platform::SetDialogService(&dialogs);
    ed.ClickButton();
    kv::platform::SetDialogService(nullptr);
    EXPECT_EQ(dialogs.OpenCount, 1);
    EXPECT_EQ(ed.GetFileName(), "/tmp/chosen.wav");
    // The dialog's choice is the second change.
    EXPECT_EQ(form->clicks.size(), 2u);
}

TEST_F(ControlsTest, CloseQueryDecidesWhetherTheFormCloses)
{
    int closed = 0;
    form->OnClosed = [&] { ++closed; };
    form->Show();
    ASSERT_TRUE(kv::platform::test::PumpUntil([&] { return form->Widget()->isVisible(); }));
    form->allowClose = false;
    form->Close();
    // The query ran and answered false, so the form stays visible and OnClosed does not run.
    EXPECT_EQ(form->queries, 1);
    EXPECT_TRUE(form->Widget()->isVisible());
    form->allowClose = true;
    form->Close();
    EXPECT_EQ(form->queries, 2);
    EXPECT_FALSE(form->Widget()->isVisible());
    // OnClosed ran only for the close that the query allowed.
    EXPECT_EQ(closed, 1);
}

// An opaque label keeps the picture of each text it showed: what it paints
// is what a plain label paints, for a text met again and after each change
// of its looks.
TEST_F(ControlsTest, AnOpaqueLabelPaintsKeptTextsAsAPlainLabelDoes)
{
    form->Show();
    ASSERT_TRUE(kv::platform::test::PumpUntil([&] { return form->Widget()->isVisible(); }));
    auto& label = Get<TLabel>("lblFreq");
    QWidget& widget = *label.Widget();
    // The window has painted: its format is known.
    ASSERT_TRUE(kv::platform::test::PumpUntil([&] {
        // The top-level window's backing store paints into a QImage; a missing or null image means
        // the window has not painted yet.
        const auto* device = dynamic_cast<QImage*>(widget.window()->backingStore()->paintDevice());
        return device && !device->isNull();
    }));
    const auto same = [&](const char* ACaption) {
        // A fresh QLabel given the label widget's font, palette, alignment, background filling and
        // size shows what a plain label would paint.
        QLabel plain;
        plain.setFont(widget.font());
        plain.setPalette(widget.palette());
        plain.setAlignment(label.Label()->alignment());
        plain.setAutoFillBackground(widget.autoFillBackground());
        plain.resize(widget.size());
        plain.setText(ACaption);
        label.SetCaption(ACaption);
        // A picture is kept after a paint that had none: a text met again
        // paints from it.
        QCoreApplication::processEvents();
        const QImage shown = widget.grab().toImage().convertToFormat(QImage::Format_RGB32);
        return shown == plain.grab().toImage().convertToFormat(QImage::Format_RGB32);
    };
    // Each look changes the label and keeps that change for the looks after it, so the later cases
    // combine all the earlier changes.
    const struct {
        const char* what;
        std::function<void()> change;
    } looks[] = {{"as read", [] {}},
                 {"aligned left", [&] { label.SetAlignment(taLeftJustify); }},
                 {"another colour", [&] { label.SetColor(kv::platform::clNavy); }},
                 {"another font colour", [&] { label.GetFont()->SetColor(kv::platform::clYellow); }},
                 {"a larger font", [&] { label.GetFont()->SetHeight(-15); }},
                 {"wider", [&] { label.SetWidth(120); }}};
    for (const auto& look : looks) {
        SCOPED_TRACE(look.what);
        look.change();
        // 1234.57 Hz and 86.13 Hz each come twice, the second time after other texts, so their
        // kept pictures are painted under each look.
        for (const char* caption : {"1234.57 Hz", "86.13 Hz", "1234.57 Hz", "22050.00 Hz", "86.13 Hz"})
            EXPECT_TRUE(same(caption)) << caption;
    }
}

class ControlsKeyboardTest : public ControlsTest {
protected:
    void SetUp() override
    {
        ControlsTest::SetUp();
        form->Show();
        // QTest keys go to the focused widget, so the form is made the active window and events
        // are pumped until it is.
        QApplication::setActiveWindow(form->Widget());
        ASSERT_TRUE(kv::platform::test::PumpUntil([&] { return form->Widget()->isActiveWindow(); }));
    }
    // The names that Tab (or Shift+Tab) reaches in turn, from the focus in place.
    std::vector<std::string> Tabs(int ACount, Qt::KeyboardModifiers AModifiers = Qt::NoModifier)
    {
        std::vector<std::string> names;
        for (int i = 0; i < ACount; ++i) {
            // Each key goes to the widget focused now, so each step starts where the one before it
            // ended.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, AModifiers);
            names.push_back(kv::app::test::FocusedName(*form));
        }
        return names;
    }
};

TEST_F(ControlsKeyboardTest, TabFollowsTheStoredTabOrder)
{
    // The form: Client1 (0, nothing to focus), Top1 (1), Bottom1 (2), then
    // the other layer's window (no order: its place by creation). In Top1 the
    // radio buttons stand B before A, and the file-name edit's button follows
    // its text; in Bottom1 the radio button without an order keeps its first
    // place, and each of the slider's thumbs is a stop.
    Get<TCheckBox>("cb1").Widget()->setFocus();
    const std::vector<std::string> forward{"rbB", "rbA", "ed1", "ed1",    "btn1", "rbC",
                                           "sl1", "sl1", "gb1", "Right1", "cb1"};
    EXPECT_EQ(Tabs(11), forward);
    // Shift+Tab from cb1 walks the same stops backward: the forward list reversed without its
    // final cb1, ending back at cb1 after 11 keys.
    std::vector<std::string> backward(forward.rbegin() + 1, forward.rend());
    backward.push_back("cb1");
    EXPECT_EQ(Tabs(11, Qt::ShiftModifier), backward);

    // An order changed later moves the control at once.
    Get<TButton>("btn1").SetTabOrder(1);
    Get<TCheckBox>("cb1").Widget()->setFocus();
    // btn1 now has order 1 in Top1, between cb1 (0) and rbB (2), so it is the first stop after
    // cb1.
    EXPECT_EQ(Tabs(3), (std::vector<std::string>{"btn1", "rbB", "rbA"}));
}

TEST_F(ControlsKeyboardTest, TheSlidersThumbsMoveWithTheKeysOfATrackBar)
{
    auto& sl = Get<TAdvRangeSlider>("sl1");
    sl.SetPositionLeft(100);
    sl.SetPositionRight(600);
    // Cleared so that only the key moves are counted.
    form->clicks.clear();
    // rbC is the stop before the slider, so one Tab lands on the left thumb.
    Get<TRadioButton>("rbC").Widget()->setFocus();
    ASSERT_EQ(Tabs(1), std::vector<std::string>{"sl1"});
    struct Step {
        Qt::Key key;
        int left, right;
    };
    // Tab first reaches the left thumb, then the right one.
    const Step steps[] = {
        {Qt::Key_Right, 101, 600},  {Qt::Key_Down, 102, 600},      {Qt::Key_Left, 101, 600},
        {Qt::Key_Up, 100, 600},     {Qt::Key_PageDown, 300, 600},  {Qt::Key_PageUp, 100, 600},
        {Qt::Key_Home, 0, 600},     {Qt::Key_End, 600, 600},  // stops at the right thumb
        {Qt::Key_PageUp, 400, 600}, {Qt::Key_Tab, 400, 600},       {Qt::Key_Home, 400, 400},
        {Qt::Key_End, 400, 1000},   {Qt::Key_PageDown, 400, 1000}, {Qt::Key_Left, 400, 999},
    };
    for (const Step& s : steps) {
        QTest::keyClick(QApplication::focusWidget(), s.key);
        EXPECT_EQ(sl.GetPositionLeft(), s.left) << QKeySequence(s.key).toString().toStdString();
        EXPECT_EQ(sl.GetPositionRight(), s.right) << QKeySequence(s.key).toString().toStdString();
    }
    // Fourteen keys make twelve moves: the Tab and the PageDown at 1000 change no position.
    EXPECT_EQ(form->clicks.size(), 12u) << "a change for each move";
    EXPECT_EQ(kv::app::test::FocusedName(*form), "sl1");

    // Shift+Tab comes back to the left thumb; a click hands the keys to the thumb it moved.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ShiftModifier);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
    EXPECT_EQ(sl.GetPositionLeft(), 401);
    // The click at 900 is nearer the right thumb (999) than the left one (401), so the right thumb
    // moves and takes the keys.
    QTest::mouseClick(sl.Widget(), Qt::LeftButton, {}, QPoint(sl.ValueToPixel(900), sl.Widget()->height() / 2));
    const int clicked = sl.GetPositionRight();
    ASSERT_NEAR(clicked, 900, 4);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Left);
    EXPECT_EQ(sl.GetPositionRight(), clicked - 1);
    EXPECT_EQ(sl.GetPositionLeft(), 401);
}

TEST_F(ControlsTest, UnknownFormResourceIsAReadError)
{
    Owned<TForm> bare(Construct<TForm>(nullptr));
    // SetUp registers no description for a plain TForm, so reading one throws EReadError.
    EXPECT_THROW(bare->InitFromResource(), kv::platform::EReadError);
}

}  // namespace
