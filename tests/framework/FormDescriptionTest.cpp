// Form descriptions: a fixture that reads back and writes out to the same
// text, "_Floats", the start hook after reading, float round trips and the
// read errors of malformed descriptions.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "tests/framework/FormFixtures.h"

using namespace kv::platform;

namespace {

// Shared fixture for every test in this file. Class names in the descriptions resolve only after
// the fixture classes are registered.
class FormTest : public ::testing::Test {
protected:
    // This hook runs once, before the first test of the suite, and is not repeated for each test.
    static void SetUpTestSuite() { RegisterFixtureClasses(); }
    // The started-names log is static and would otherwise carry names over from earlier tests, so
    // each test begins with it empty.
    void SetUp() override { TTestComponent::log.clear(); }
};

// The first two tests read this description, and the first also compares it with the writer's
// output byte for byte. Any edit to spacing, property order or float text here must match what
// WriteComponent produces. The form's "_Floats" lists attack, Gain and Level at 0.0. Mixer1's
// "_Floats" sits under XAxis.MajorTicks and lists StartFrom.
const char* const kFixture = R"(object fmMain: TTestForm
  XAxis.MajorTicks.StartFrom = 1.5
  XAxis.Min = -1.0
  Options = []
  Caption = 'It''s a form'#13#10'second line'
  _Floats = ((attack 0.0) (Gain 0.0) (Level 0.0))
  object Mixer1: TTestComponent
    XAxis.MajorTicks.Count = 12
    XAxis.MajorTicks._Floats = ((StartFrom 0.0))
    XAxis.Title = 'Frequency'
    XAxis.Min = 0.1
    Channels = <
      item
        Level = 3
        Gain = 0.1
      end
      item
        Level = -2
        Gain = -0.5
      end>
    Mode = tmFast
    Options = [toA, toC]
    Gain = 0.1
    Level = -1e+300
    attack = 5e-324
    Enabled = True
    Position = -9223372036854775808
    Source = Display1
    Links = (fmMain.Display1.InputPin fmMain.Mixer1.OutputPin)
  end
  object Display1: TTestComponent
    XAxis.MajorTicks.StartFrom = 1.5
    XAxis.Min = -1.0
    Options = []
    Gain = +INF
    Level = 0.5
    attack = 0.25
    Source = Mixer1
  end
end
)";

}  // namespace

TEST_F(FormTest, FixtureReadsBackAndWritesOutIdentically)
{
    // With a null owner, the created root is a top-level component held only by the Owned holder.
    Owned<Component> root(CreateComponent(kFixture, nullptr));
    auto* form = dynamic_cast<TTestForm*>(root.get());
    ASSERT_NE(form, nullptr);
    auto* mixer = static_cast<TTestComponent*>(form->FindComponent("Mixer1"));
    auto* display = static_cast<TTestComponent*>(form->FindComponent("Display1"));
    ASSERT_TRUE(mixer && display);

    // In the description, a doubled apostrophe inside quotes reads as one apostrophe. The #13#10
    // between the two quoted parts joins them with a CR LF pair.
    EXPECT_EQ(form->GetCaption(), "It's a form\r\nsecond line");
    EXPECT_EQ(form->GetGain(), 0.0);  // the constructor's 2.0 is overridden by "_Floats"
    EXPECT_EQ(mixer->GetXAxis()->GetMajorTicks()->GetStartFrom(), 0.0);
    EXPECT_EQ(mixer->GetXAxis()->GetMajorTicks()->GetCount(), 12);
    // The expected value is 0.1f, so Min holds single precision. The double 0.1 would not compare
    // equal to it.
    EXPECT_EQ(mixer->GetXAxis()->GetMin(), 0.1f);
    EXPECT_EQ(mixer->GetGain(), 0.1);
    // The text 5e-324 must read back as the smallest positive subnormal double, not as zero.
    EXPECT_EQ(mixer->GetAttack(), std::numeric_limits<double>::denorm_min());
    EXPECT_EQ(mixer->GetMode(), tmFast);
    // The set names are registered as toA, toB, toC, so they map to bits 0, 1 and 2. That makes
    // [toA, toC] equal to 0b101.
    EXPECT_EQ(mixer->GetOptions(), 0b101u);
    // The most negative 64-bit value has no positive counterpart, yet it must still parse from its
    // text.
    EXPECT_EQ(mixer->GetPosition(), std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(mixer->GetSource(), display);  // a reference to a component read later
    EXPECT_EQ(display->GetSource(), mixer);
    // Links is a defined property, not a registered one. Each dotted name is kept whole as a
    // single entry.
    EXPECT_EQ(mixer->FLinks, (std::vector<std::string>{"fmMain.Display1.InputPin", "fmMain.Mixer1.OutputPin"}));
    ASSERT_EQ(mixer->GetChannels()->Count(), 2);
    // The collection's added counter must equal the two items that were read.
    EXPECT_EQ(mixer->GetChannels()->added, 2);
    EXPECT_EQ(static_cast<TTestChannel*>(mixer->GetChannels()->Items(1))->GetLevel(), -2);

    // This check covers omitted defaults, property order, "_Floats" placement and float formatting
    // all at once.
    EXPECT_EQ(WriteComponent(*root), kFixture);
}

TEST_F(FormTest, DoLoadedRunsOnceForEveryComponentAfterTheWholeRead)
{
    Owned<Component> root(CreateComponent(kFixture, nullptr));
    // The hooks run root first, then the children in description order.
    EXPECT_EQ(TTestComponent::log, (std::vector<std::string>{"fmMain", "Mixer1", "Display1"}));
    for (const char* name : {"Mixer1", "Display1"}) {
        auto* c = static_cast<TTestComponent*>(root->FindComponent(name));
        EXPECT_EQ(c->loadedCalls, 1) << name;
        // Each child's hook sees two components under the root. So no hook ran before Display1
        // existed.
        EXPECT_EQ(c->componentsAtLoaded, 2) << name;
        EXPECT_FALSE(c->IsLoading());
    }
    EXPECT_EQ(static_cast<TTestComponent*>(root.get())->loadedCalls, 1);

    // Reading into a running root: its new children start once, after the read.
    TTestComponent::log.clear();
    // The log was just cleared. The empty first entry comes from this form while it still has no
    // name. fmMain and A then follow from the read, with A appearing only once.
    Owned<TTestForm> form(Construct<TTestForm>(nullptr));
    ReadComponent("object fmMain: TTestForm\n  object A: TTestComponent\n  end\nend\n", *form);
    EXPECT_EQ(TTestComponent::log, (std::vector<std::string>{"", "fmMain", "A"}));
}

TEST_F(FormTest, ReadingACollectionAgainDropsTheOldItemsReferences)
{
    // Channels is given twice. The second list replaces the first, so the first list's only item,
    // which refers to A, is discarded.
    Owned<Component> root(
        CreateComponent("object F: TTestForm\n"
                        "  Channels = <\n    item\n      Target = A\n    end>\n"
                        "  Channels = <\n    item\n      Level = 2\n    end\n    item\n      Target = A\n    end>\n"
                        "  object A: TTestComponent\n  end\nend\n",
                        nullptr));
    auto* channels = static_cast<TTestForm*>(root.get())->GetChannels();
    ASSERT_EQ(channels->Count(), 2);
    // The second list's first item sets no Target. The reference from the discarded item must not
    // land on it.
    EXPECT_EQ(static_cast<TTestChannel*>(channels->Items(0))->GetTarget(), nullptr);
    EXPECT_EQ(static_cast<TTestChannel*>(channels->Items(1))->GetTarget(), root->FindComponent("A"));
}

TEST_F(FormTest, EventsNameMethodsOfTheRootAndAreWrittenBackByThatName)
{
    // FormChanged is a method registered on TTestForm. Both the root and child A name it for their
    // OnChange.
    const std::string text =
        "object F: TTestForm\n  OnChange = FormChanged\n"
        "  object A: TTestComponent\n    Caption = 'a'\n    OnChange = FormChanged\n  end\nend\n";
    Owned<Component> root(CreateComponent(text, nullptr));
    auto* a = static_cast<TTestComponent*>(root->FindComponent("A"));
    ASSERT_TRUE(a->OnChange);
    // Calling A's handler runs the root's FormChanged with A as the sender, and the root records
    // that sender.
    a->OnChange(a);
    EXPECT_EQ(static_cast<TTestForm*>(root.get())->senders, std::vector<Persistent*>{a});
    // In property order, before the children; the rest of the text as always.
    const std::string written = WriteComponent(*root);
    EXPECT_NE(written.find("  attack = 0.25\n  OnChange = FormChanged\n  object A: TTestComponent\n"),
              std::string::npos)
        << written;
    EXPECT_NE(written.find("    Caption = 'a'\n    OnChange = FormChanged\n  end\n"), std::string::npos) << written;
    // Reading the written text and writing it again must give the same text, so event names
    // survive a full round trip.
    Owned<Component> again(CreateComponent(written, nullptr));
    EXPECT_EQ(WriteComponent(*again), written);

    // A method of another root, or a handler set by code, has no name to write.
    EXPECT_EQ(WriteComponent(*a).find("OnChange"), std::string::npos);
    // A lambda set by code has no registered name. The writer therefore leaves out A's OnChange
    // but keeps the root's.
    a->OnChange = [](Persistent*) {};
    const std::string rewritten = WriteComponent(*root);
    EXPECT_NE(rewritten.find("  OnChange = FormChanged\n  object A"), std::string::npos);
    EXPECT_EQ(rewritten.find("OnChange", rewritten.find("object A")), std::string::npos);

    // Missing names no method. Refresh is registered as void() rather than void(Persistent*). The
    // third is a quoted string, not an identifier. Each one must fail the read.
    for (const char* handler : {"Missing", "Refresh", "'FormChanged'"}) {
        SCOPED_TRACE(handler);
        const std::string bad = std::string("object F: TTestForm\n  OnChange = ") + handler + "\nend\n";
        EXPECT_THROW(Owned<Component>(CreateComponent(bad, nullptr)), EReadError);
    }
}

TEST_F(FormTest, AFailingStartHookFreesTheTreeAndGivesAReadErrorNamingTheComponent)
{
    const char* text =
        "object F: TTestForm\n  object A: TTestComponent\n  end\n"
        "  object B: TFailingComponent\n  end\n  object C: TTestComponent\n  end\nend\n";
    try {
        Owned<Component> root(CreateComponent(text, nullptr));
        ADD_FAILURE() << "no read error";
    } catch (const EReadError& e) {
        EXPECT_NE(std::strstr(e.what(), "line 4: Loading B failed: device busy"), nullptr) << e.what();
    }
    // Every TTestComponent adjusts this count, and the form and the failing class derive from it.
    // Zero means F, A, B and C were all destroyed.
    EXPECT_EQ(TTestComponent::live, 0);
    EXPECT_EQ(TTestComponent::log, (std::vector<std::string>{"F", "A", "B"}));  // C never started

    // Reading into an existing root frees its new children and keeps the root.
    Owned<TTestForm> form(Construct<TTestForm>(nullptr));
    EXPECT_THROW(ReadComponent(text, *form), EReadError);
    // After the failure the form keeps no children and is no longer loading. The live count of 1
    // is the form itself.
    EXPECT_EQ(form->ComponentCount(), 0);
    EXPECT_FALSE(form->IsLoading());
    EXPECT_EQ(TTestComponent::live, 1);
}

TEST_F(FormTest, FloatsListsOnlyZerosSortedIgnoringCaseAndNeverDates)
{
    Owned<TTestForm> form(Construct<TTestForm>(nullptr));
    form->SetName("F");
    // When is typed TDateTime. Setting it to 0.0 must still keep it out of "_Floats".
    form->GetXAxis()->GetMajorTicks()->SetWhen(0.0);
    const std::string text = WriteComponent(*form);
    EXPECT_EQ(text.find("_Floats"), std::string::npos);  // no float is 0.0 (the date does not count)

    form->SetLevel(0.0);
    form->SetAttack(-0.0);
    // Negative zero is listed with its sign. Names sort ignoring case, so attack comes before
    // Level. Gain is absent because it keeps the constructor's nonzero value.
    EXPECT_NE(WriteComponent(*form).find("  _Floats = ((attack -0.0) (Level 0.0))\n"), std::string::npos);
}

TEST_F(FormTest, FloatsReadBackToTheSameBits)
{
    const long double values[] = {0.1L,       -0.0L,
                                  1e-310L,    std::numeric_limits<double>::max(),
                                  1.0L / 3,   std::numeric_limits<long double>::denorm_min(),
                                  12345678.0L};
    for (FloatType type : {FloatType::Single, FloatType::Double, FloatType::Extended})
        for (long double v : values) {
            // Each value is narrowed to the tested type first. The text must then reproduce the
            // narrowed value; for example, 0.1 as a float differs from 0.1 as a double.
            long double typed = type == FloatType::Single   ? static_cast<float>(v)
                                : type == FloatType::Double ? static_cast<double>(v)
                                                            : v;
            FormValue fv;
            fv.kind = FormValue::Kind::Float;
            fv.text = FormatFloat(typed, type);
            Reader reader(fv, nullptr);
            const long double back = reader.ReadFloat(type);
            // Comparing the first 10 bytes checks bits rather than equality. So -0.0 must not come
            // back as 0.0, and subnormals must match exactly.
            EXPECT_EQ(std::memcmp(&back, &typed, 10), 0) << fv.text;
        }
    // Zero is written with a decimal point, and infinity as INF with its sign, which is how the
    // fixture writes +INF.
    EXPECT_EQ(FormatFloat(0.0L, FloatType::Double), "0.0");
    EXPECT_EQ(FormatFloat(-std::numeric_limits<long double>::infinity(), FloatType::Double), "-INF");
}

TEST_F(FormTest, MalformedDescriptionsGiveReadErrorsAndFreeWhatWasCreated)
{
    const struct {
        const char* name;
        const char* text;
        const char* message;
    } cases[] = {
        {"unknown class", "object F: TTestForm\n  object A: TTestComponent\n  end\n  object B: TNoSuch\n  end\nend",
         "line 4: Class TNoSuch not found"},
        {"unknown property", "object F: TTestForm\n  Volume = 1\nend", "line 2: Property Volume does not exist"},
        {"unknown sub-property", "object F: TTestForm\n  XAxis.Colour = 1\nend",
         "line 2: Property Colour does not exist"},
        {"bad value", "object F: TTestForm\n  Gain = 'loud'\nend", "line 2: Floating point value expected"},
        {"bad enumeration", "object F: TTestForm\n  Mode = tmWarp\nend", "line 2: Invalid property value tmWarp"},
        {"out of range", "object F: TTestForm\n  XAxis.MajorTicks.Count = 4294967296\nend",
         "line 2: Value out of range for Count"},
        {"unterminated list", "object F: TTestForm\n  Links = (a b\nend", "line 3: Unterminated list"},
        {"unterminated string", "object F: TTestForm\n  Caption = 'abc\nend", "line 2: Unterminated string"},
        {"missing end", "object F: TTestForm\n  object A: TTestComponent\n  end\n", "line 4: 'end' expected"},
        {"_Floats names a string", "object F: TTestForm\n\n  _Floats = ((Caption 0.0))\nend",
         "line 3: _Floats: Caption is not a float property"},
        {"_Floats names nothing", "object F: TTestForm\n  _Floats = ((Volume 0.0))\nend",
         "line 2: _Floats: Volume is not a float property"},
        {"_Floats malformed", "object F: TTestForm\n  _Floats = (Gain 0.0)\nend", "line 2: List expected"},
        {"duplicate name",
         "object F: TTestForm\n  object A: TTestComponent\n  end\n  object a: TTestComponent\n  end\nend",
         "line 4: A component named a already exists"},
        {"dangling reference", "object F: TTestForm\n  object A: TTestComponent\n    Source = B\n  end\nend",
         "line 3: Component B not found"},
        {"property after child", "object F: TTestForm\n  object A: TTestComponent\n  end\n  Gain = 1.0\nend",
         "line 4: Properties must precede the child objects"},
        {"nested too deeply", nullptr, "Description nested too deeply"},
        {"not a component class", "object F: TTestChannel\nend", "line 1: Class TTestChannel is not a component class"},
    };
    // The Links list is nested 200 parentheses deep. The expected message for this case carries no
    // line number.
    const std::string deep =
        "object F: TTestForm\n  Links = " + std::string(200, '(') + std::string(200, ')') + "\nend";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            Owned<Component> root(CreateComponent(c.text ? c.text : deep.c_str(), nullptr));
            ADD_FAILURE() << "no read error";
        } catch (const EReadError& e) {
            EXPECT_NE(std::strstr(e.what(), c.message), nullptr) << e.what();
        }
        EXPECT_EQ(TTestComponent::live, 0);  // nothing left half-created
    }

    // Reading into an existing root frees the children it created and keeps the root.
    Owned<TTestForm> form(Construct<TTestForm>(nullptr));
    // The bad value is inside child A, so A already exists when the read fails. It must be freed,
    // leaving the form with no components.
    EXPECT_THROW(ReadComponent("object F: TTestForm\n  object A: TTestComponent\n    Gain = x\n  end\nend", *form),
                 EReadError);
    EXPECT_EQ(form->ComponentCount(), 0);
    EXPECT_FALSE(form->IsLoading());
    // A description whose root class differs from the existing root's class also fails the read.
    EXPECT_THROW(ReadComponent("object F: TOtherComponent\nend", *form), EReadError);
}
