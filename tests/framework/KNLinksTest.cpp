// Stored pin links, look-ups by name and state links.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "framework/pins/KNPinEventHooks.h"
#include "framework/pins/KNStatePins.h"
#include "framework/pins/KNUnloadedPin.h"
#include "framework/streams/KNStdTypes.h"
#include "platform/FormDescription.h"
#include "tests/framework/KNLinkFixtures.h"

using namespace kntest;
using kv::platform::Component;
using kv::platform::Construct;
using kv::platform::CreateComponent;
using kv::platform::EReadError;
using kv::platform::Guid;
using kv::platform::Owned;
using kv::platform::WriteComponent;

namespace {

// SetUp records how many pins are live, and TearDown checks that the count returns to that value
// after the tree is dropped, so every test in this fixture also checks for leaked pins.
class KNLinks : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Called in every SetUp, so each test can create the fixture classes by name from its
        // text.
        RegisterLinkFixtureClasses();
        // Frees placeholders left by an earlier test, so they are not counted in pinsBefore.
        KNFreeUnloadedPins();
        pinsBefore = KNLivePinCount();
    }
    void TearDown() override
    {
        // The order is tree first, then leftover placeholders, then the count. Checking earlier
        // would still count pins held by the tree or by its unresolved links.
        root.reset();
        KNFreeUnloadedPins();
        EXPECT_EQ(KNLivePinCount(), pinsBefore);
    }
    // Reads AText as the only tree (the one read before goes first).
    Component* Read(const std::string& AText)
    {
        // Drops the previous tree before reading the next one. Look-ups without a root take the
        // first match in list order, so an old tree named fmMain that was still alive could catch
        // the new text's links.
        root.reset();
        KNFreeUnloadedPins();
        root.reset(CreateComponent(AText, nullptr));
        return root.get();
    }
    template <class T>
    T* Get(const char* AName)
    {
        // Yields null both when the name is missing and when the class differs. EXPECT is used
        // rather than ASSERT because gtest's ASSERT cannot return a value from a non-void
        // function.
        auto* c = dynamic_cast<T*>(root->FindComponent(AName));
        EXPECT_NE(c, nullptr) << AName;
        return c;
    }
    Owned<Component> root;
    int pinsBefore = 0;
};

// The main window's graph in its stored order: the analyser's output is
// named before the analyser exists, the converter's and the mixer's lists
// are named before their owners add pins, the mixer's inputs are stored on
// the sources, in the list and again in the channel items, and the mixer's
// output delivers in another order than its sinks were read.
const char* const kGraph = R"(object fmMain: TLinkForm
  object Sink1: TLinkSink
    InputPin.Form = fmMain
    InputPin.SourcePin = (fmMain.Split1.OutputPins._Pin0 'fmMain.Split1.OutputPins.Pin [0]')
  end
  object Split1: TLinkNode
    InputPin.Form = fmMain
    InputPin.SourcePin = fmMain.Mixer1.OutputPin
    InputPins.Count = 0
    InputPins.Form = fmMain
    OutputPins.Count = 2
    OutputPins.Form = fmMain
    OutputPins.Pins = (Sinks (fmMain.Sink1.InputPin) nil)
    Outputs = 2
  end
  object Out1: TLinkSink
    InputPin.Form = fmMain
    InputPin.SourcePin = fmMain.Mixer1.OutputPin
  end
  object Gen1: TLinkSource
    OutputPin.Form = fmMain
    OutputPin.SinkPins = ((fmMain.Conv1.InputPins._Pin1 'fmMain.Conv1.InputPins.Pin [1]') (fmMain.Conv1.InputPins._Pin0 'fmMain.Conv1.InputPins.Pin [0]'))
  end
  object Conv1: TLinkNode
    OutputPin.Form = fmMain
    OutputPin.SinkPins = ((fmMain.Mixer1.InputPins._Pin1 'fmMain.Mixer1.InputPins.Pin [1]'))
    InputPins.Count = 2
    InputPins.Form = fmMain
    InputPins.Pins = (fmMain.Gen1.OutputPin fmMain.Gen1.OutputPin)
    OutputPins.Count = 0
    OutputPins.Form = fmMain
    Inputs = 2
  end
  object Src2: TLinkSource
    OutputPin.Form = fmMain
    OutputPin.SinkPins = ((fmMain.Mixer1.InputPins._Pin0 'fmMain.Mixer1.InputPins.Pin [0]'))
  end
  object Mixer1: TLinkMixer
    OutputPin.Form = fmMain
    OutputPin.SinkPins = (fmMain.Out1.InputPin fmMain.Split1.InputPin)
    InputPins.Count = 2
    InputPins.Form = fmMain
    InputPins.Pins = (fmMain.Src2.OutputPin fmMain.Conv1.OutputPin)
    Channels = <
      item
        InputPin.Form = fmMain
        InputPin.SourcePin = fmMain.Src2.OutputPin
      end
      item
        InputPin.Form = fmMain
        InputPin.SourcePin = fmMain.Conv1.OutputPin
      end>
  end
end
)";

// Lists the source's sinks by index, which is the delivery order the tests compare against.
std::vector<TKNBasicPin*> Sinks(TKNSourcePin* ASource)
{
    std::vector<TKNBasicPin*> sinks;
    for (int i = 0; i < ASource->GetSinkCount(); ++i)
        sinks.push_back(ASource->GetSink(i));
    return sinks;
}

// Each search resumes after the inserted text, so text that contains AFrom is not replaced again.
// For example, "aa" with "a" replaced by "ab" becomes "aba", then the search resumes at 2, giving
// "abab", and stops.
std::string ReplaceAll(std::string AText, const std::string& AFrom, const std::string& ATo)
{
    for (auto at = AText.find(AFrom); at != std::string::npos; at = AText.find(AFrom, at + ATo.size()))
        AText.replace(at, AFrom.size(), ATo);
    return AText;
}

TEST_F(KNLinks, AStoredGraphLinksOnceInStoredOrderAndWritesBackTheSameText)
{
    Read(kGraph);
    auto* sink1 = Get<TLinkSink>("Sink1");
    auto* split = Get<TLinkNode>("Split1");
    auto* out = Get<TLinkSink>("Out1");
    auto* gen = Get<TLinkSource>("Gen1");
    auto* conv = Get<TLinkNode>("Conv1");
    auto* src2 = Get<TLinkSource>("Src2");
    auto* mixer = Get<TLinkMixer>("Mixer1");

    // Zero means every stored name found its real pin by the end of loading.
    EXPECT_EQ(KNUnloadedPinCount(), 0);
    // Outputs = 2 made two list pins in DoLoaded, even though OutputPins.Count had already been
    // read before the pins existed.
    ASSERT_EQ(split->FOutputs->GetCount(), 2);
    ASSERT_EQ(conv->FInputs->GetCount(), 2);
    ASSERT_EQ(mixer->FInputs->GetCount(), 2);
    EXPECT_EQ(sink1->FInput->GetUpstreamPin(), split->FOutputs->Pins(0));
    // Pin 1 is stored as nil, so it gets no sinks.
    EXPECT_EQ(Sinks(static_cast<TKNSourcePin*>(split->FOutputs->Pins(1))).size(), 0u);
    // Delivery orders as stored, each link once.
    EXPECT_EQ(Sinks(mixer->FOutput), (std::vector<TKNBasicPin*>{out->FInput, split->FInput}));
    // Gen1 stores _Pin1 before _Pin0, so delivery runs 1 then 0 rather than in index order.
    EXPECT_EQ(Sinks(gen->FOutput), (std::vector<TKNBasicPin*>{conv->FInputs->Pins(1), conv->FInputs->Pins(0)}));
    EXPECT_EQ(Sinks(src2->FOutput), (std::vector<TKNBasicPin*>{mixer->FInputs->Pins(0)}));
    EXPECT_EQ(Sinks(conv->FOutput), (std::vector<TKNBasicPin*>{mixer->FInputs->Pins(1)}));
    // The two stored items produced the mixer's two list pins through ItemAdded.
    EXPECT_EQ(mixer->FChannels->Count(), 2);

    // A send reaches the sinks in that order.
    std::vector<TKNBasicPin*> order;
    for (int i = 0; i < 2; ++i) {
        auto* pin = static_cast<TTestSink*>(conv->FInputs->Pins(i));
        // Each sink records itself when it is reached and returns result 0, so the sequence in
        // order is exactly the delivery sequence.
        pin->OnData = [&order, pin](IKNNotifyOperation*, TKNNotifyState) {
            order.push_back(pin);
            return TKNNotifyResult(0);
        };
    }
    // Sends one operation from Gen1's output; it reaches both of Conv1's list pins.
    gen->FOutput->Notify(NewOperation().get());
    EXPECT_EQ(order, (std::vector<TKNBasicPin*>{conv->FInputs->Pins(1), conv->FInputs->Pins(0)}));

    // Byte-for-byte equality shows that no duplicate link was made, even though Mixer1's inputs
    // are stored three times, and that every order was kept.
    EXPECT_EQ(WriteComponent(*root), kGraph);
}

// Every new link between two real pins, as "sink <- source" by full names.
class LinkLog final : public IKNPinEventHook {
public:
    // Counts a link only when the other end is a pin and neither end is a placeholder. The
    // multiset keeps duplicates, so a link made twice fails the comparison with expected.
    void PinConnected(TKNBasicPin* APin, TKNPinObject* AOther) override
    {
        auto* other = dynamic_cast<TKNBasicPin*>(AOther);
        if (other && !dynamic_cast<TKNUnloadedPin*>(other) && !dynamic_cast<TKNUnloadedPin*>(APin))
            links.insert(APin->GetFullName(true) + " <- " + other->GetFullName(true));
    }
    std::multiset<std::string> links;
};

// A link stored on one end only is made when the pin at the other end comes,
// whether or not that pin has entries of its own to read.
TEST_F(KNLinks, ALinkStoredOnOneEndIsMadeWhicheverEndComesFirst)
{
    // Each row removes the lines that store one end of some links, so only the other end is left
    // to make them.
    const struct {
        const char* name;
        std::vector<const char*> dropped;  // lines left out of the graph
    } rows[] = {
        {"both ends", {}},
        {"without the mixer output's sinks",
         {"    OutputPin.SinkPins = (fmMain.Out1.InputPin fmMain.Split1.InputPin)\n"}},
        {"without the mixer's input list and its channels' sources",
         {"    InputPins.Pins = (fmMain.Src2.OutputPin fmMain.Conv1.OutputPin)\n",
          "        InputPin.SourcePin = fmMain.Src2.OutputPin\n",
          "        InputPin.SourcePin = fmMain.Conv1.OutputPin\n"}},
        {"without the sinks' sources",
         {"    InputPin.SourcePin = (fmMain.Split1.OutputPins._Pin0 'fmMain.Split1.OutputPins.Pin [0]')\n",
          "    InputPin.SourcePin = fmMain.Mixer1.OutputPin\n"}},
        {"without the sources' sinks",
         {"    OutputPins.Pins = (Sinks (fmMain.Sink1.InputPin) nil)\n",
          "    OutputPin.SinkPins = ((fmMain.Mixer1.InputPins._Pin1 'fmMain.Mixer1.InputPins.Pin [1]'))\n",
          "    OutputPin.SinkPins = ((fmMain.Mixer1.InputPins._Pin0 'fmMain.Mixer1.InputPins.Pin [0]'))\n"}},
    };
    const std::multiset<std::string> expected = {
        "fmMain.Sink1.InputPin <- fmMain.Split1.OutputPins.Pin [0]",
        "fmMain.Split1.InputPin <- fmMain.Mixer1.OutputPin",
        "fmMain.Out1.InputPin <- fmMain.Mixer1.OutputPin",
        "fmMain.Conv1.InputPins.Pin [0] <- fmMain.Gen1.OutputPin",
        "fmMain.Conv1.InputPins.Pin [1] <- fmMain.Gen1.OutputPin",
        "fmMain.Mixer1.InputPins.Pin [0] <- fmMain.Src2.OutputPin",
        "fmMain.Mixer1.InputPins.Pin [1] <- fmMain.Conv1.OutputPin",
    };
    // The full expected set must come out for every row, whichever end was dropped.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::string text = kGraph;
        for (const char* line : row.dropped) {
            // Stops a row whose line no longer matches kGraph, which would otherwise quietly test
            // the whole graph.
            ASSERT_NE(text.find(line), std::string::npos) << line;
            text = ReplaceAll(text, line, "");
        }
        // The hook is registered only around Read, so only links made while loading are logged.
        auto log = kv::platform::MakeRef<LinkLog>();
        KNAddPinEventHook(log);
        Read(text);
        KNRemovePinEventHook(log);
        EXPECT_EQ(log->links, expected);
        EXPECT_EQ(KNUnloadedPinCount(), 0);
        // Beyond the link set, the mixer's output keeps both of its sinks and each of its list
        // pins ends up linked.
        auto* mixer = Get<TLinkMixer>("Mixer1");
        EXPECT_EQ(mixer->FOutput->GetSinkCount(), 2);
        for (int i = 0; i < mixer->FInputs->GetCount(); ++i)
            EXPECT_TRUE(mixer->FInputs->Pins(i)->IsConnected()) << i;
    }
}

// Older descriptions name a list's source links "Sources" and store the
// list's owner: both read, neither is written back.
TEST_F(KNLinks, PinListsAcceptSourcesAndIgnoreTheirOwnerEntry)
{
    // Produces the older shape: an added PinsOwner line and the keyword Sources instead of Sinks
    // on Split1's list.
    const std::string older = ReplaceAll(kGraph, "    OutputPins.Pins = (Sinks ",
                                         "    OutputPins.PinsOwner = True\n    OutputPins.Pins = (Sources ");
    // Confirms that the replacement matched, so the test really reads the older text.
    ASSERT_NE(older, kGraph);
    Read(older);
    auto* sink1 = Get<TLinkSink>("Sink1");
    auto* split = Get<TLinkNode>("Split1");
    EXPECT_EQ(KNUnloadedPinCount(), 0);
    EXPECT_EQ(sink1->FInput->GetUpstreamPin(), split->FOutputs->Pins(0));
    // The text written back is the current shape, with no PinsOwner line and with the Sinks
    // keyword.
    EXPECT_EQ(WriteComponent(*root), kGraph);
}

TEST_F(KNLinks, NamesStoredUnderAnotherFormNameResolveUnderTheCurrentRoot)
{
    // Stored as F, read into a root named G: every "F." reference means "G.".
    const std::string stored = R"(object F: TLinkForm
  object Out1: TLinkSink
    InputPin.Form = F
    InputPin.SourcePin = F.Gen1.OutputPin
  end
  object Gen1: TLinkSource
    OutputPin.Form = F
    OutputPin.SinkPins = (F.Out1.InputPin)
  end
end
)";
    // Only the root's name changes; every entry still says "F." and "= F".
    const std::string loaded = ReplaceAll(stored, "object F:", "object G:");
    Read(loaded);
    auto* out = Get<TLinkSink>("Out1");
    auto* gen = Get<TLinkSource>("Gen1");
    EXPECT_EQ(out->FInput->GetUpstreamPin(), gen->FOutput);
    EXPECT_EQ(gen->FOutput->GetSinkCount(), 1);
    EXPECT_EQ(KNUnloadedPinCount(), 0);
    // Only a whole first segment is rewritten: "F." becomes "G.", while "Fx." stays as it is.
    EXPECT_EQ(out->FInput->QualifyName("F.Gen1.OutputPin"), "G.Gen1.OutputPin");
    EXPECT_EQ(out->FInput->QualifyName("Fx.Gen1.OutputPin"), "Fx.Gen1.OutputPin");
    // The text written back names G everywhere, in both the dotted references and the Form
    // entries.
    EXPECT_EQ(WriteComponent(*root), ReplaceAll(ReplaceAll(loaded, "F.", "G."), "= F\n", "= G\n"));
}

// Every value shape of the link entries reads and writes back unchanged.
TEST_F(KNLinks, LinkValueShapesReadAndWriteBack)
{
    // Each text is already in written form, so reading it and writing it again must give the same
    // string.
    const char* const texts[] = {
        // A source with two sinks, the second delivered after the first,
        // and the sinks storing the same links with their after-pins.
        R"(object fmMain: TLinkForm
  object Gen1: TLinkSource
    OutputPin.Form = fmMain
    OutputPin.SinkPins = (fmMain.A.InputPin (fmMain.B.InputPin fmMain.A.InputPin))
  end
  object A: TLinkSink
    InputPin.Form = fmMain
    InputPin.SourcePin = fmMain.Gen1.OutputPin
  end
  object B: TLinkSink
    InputPin.Form = fmMain
    InputPin.SourcePin = ((fmMain.Gen1.OutputPin fmMain.A.InputPin))
  end
end
)",
        // List pins on both ends, one of them delivered after another.
        R"(object fmMain: TLinkForm
  object N1: TLinkNode
    InputPins.Count = 2
    InputPins.Form = fmMain
    InputPins.Pins = ((fmMain.N1.OutputPins._Pin0 'fmMain.N1.OutputPins.Pin [0]') (((fmMain.N1.OutputPins._Pin0 'fmMain.N1.OutputPins.Pin [0]') fmMain.N1.InputPins._Pin0)))
    OutputPins.Count = 1
    OutputPins.Form = fmMain
    OutputPins.Pins = (Sinks ((fmMain.N1.InputPins._Pin0 'fmMain.N1.InputPins.Pin [0]') (fmMain.N1.InputPins._Pin1 fmMain.N1.InputPins._Pin0 'fmMain.N1.InputPins.Pin [1]')))
    Inputs = 2
    Outputs = 1
  end
end
)",
        // A link to a pin that is never created stays with a placeholder.
        R"(object fmMain: TLinkForm
  object A: TLinkSink
    InputPin.Form = fmMain
    InputPin.SourcePin = (fmOther.X.OutputPins._Pin3 'fmOther.X.OutputPins.Pin [3]')
  end
end
)",
    };
    for (const char* text : texts) {
        Read(text);
        EXPECT_EQ(WriteComponent(*root), text);
    }
}

TEST_F(KNLinks, DamagedLinkValuesFailWithTheLineAndLeaveNothingLinked)
{
    const std::string head = R"(object fmMain: TLinkForm
  object A: TLinkSink
    InputPin.SourcePin = fmMain.Gen1.OutputPin
  end
  object Gen1: TLinkSource
    OutputPin.SinkPins = (fmMain.A.InputPin fmMain.Later.InputPin)
  end
  object B: TLinkNode
)";
    const char* const damaged[] = {
        "    InputPin.SourcePin = 'fmMain.Gen1.OutputPin'\n",                              // a string for an identifier
        "    InputPin.SourcePin = (fmMain.Gen1.OutputPin)\n",                              // the display string missing
        "    InputPin.SourcePin = (fmMain.Gen1.OutputPin 'x' 'y')\n",                      // no end of list
        "    InputPin.SourcePin = ((fmMain.Gen1.OutputPin))\n",                            // the after-pin missing
        "    OutputPin.SinkPins = fmMain.A.InputPin\n",                                    // a list expected
        "    OutputPin.SinkPins = ((fmMain.A.InputPin 1))\n",                              // a number in a reference
        "    OutputPins.Pins = (Sinks fmMain.A.InputPin)\n",                               // the sink list missing
        "    OutputPins.Pins = (State (Sinks))\n",                                         // the state value missing
        "    InputPin.State = StateName\n",                                                // a name must be a string
        "    InputPin.StateConverter = ('S' '{0A000000-0000-4000-8000-0000000000A1}')\n",  // a type missing
        "    InputPin.Form = 3\n",
        "    OutputPins.PinsOwner = 1\n",
    };
    for (const char* line : damaged) {
        // The damaged entry is the ninth line of the text, inside B, and the closing lines come
        // after it.
        const std::string text = head + line + "  end\nend\n";
        try {
            Read(text);
            ADD_FAILURE() << "read without error: " << line;
        } catch (const EReadError& e) {
            EXPECT_NE(std::string(e.what()).find("line 9"), std::string::npos) << e.what();
        }
        // After a failed read, the pins of A and Gen1 and Later's placeholder must all have been
        // freed.
        EXPECT_EQ(KNLivePinCount(), pinsBefore) << line;
        EXPECT_EQ(KNUnloadedPinCount(), 0) << line;
    }
}

// The root of a pin's names is the form that holds its owner, also when the
// form is owned by the application object or by another component.
TEST_F(KNLinks, TheRootIsTheHoldingFormNotTheTopmostOwner)
{
    struct TApplication : TZKComponent {
        using TZKComponent::TZKComponent;
        bool IsApplication() const override { return true; }
    };
    // A component that reports itself as a form, although it is owned by another form.
    struct TFrame : TZKComponent {
        using TZKComponent::TZKComponent;
        bool IsForm() const override { return true; }
    };
    // Ownership runs app, then form, then sink and frame, with inner under frame.
    Owned<Component> app(Construct<TApplication>(nullptr));
    auto* form = Construct<TLinkForm>(app.get());
    form->SetName("fmMain");
    auto* sink = Construct<TLinkSink>(form);
    sink->SetName("Out1");
    auto* frame = Construct<TFrame>(form);
    frame->SetName("Frame1");
    auto* inner = Construct<TLinkSink>(frame);
    inner->SetName("Out2");
    EXPECT_EQ(GetRootComponent(sink), form);
    EXPECT_EQ(GetRootComponent(form), form);
    // inner's root is frame, the nearest form, not fmMain and not the application.
    EXPECT_EQ(GetRootComponent(inner), frame);
    // With no form above it, the application is its own root.
    EXPECT_EQ(GetRootComponent(app.get()), app.get());
    EXPECT_EQ(sink->FInput->GetFullName(true), "fmMain.Out1.InputPin");
    // The full name starts at the holding form, so inner's name omits fmMain.
    EXPECT_EQ(inner->FInput->GetFullName(true), "Frame1.Out2.InputPin");
}

// A placeholder whose display name claims another index holds one place
// only: the list gets a placeholder of its own for each index.
TEST_F(KNLinks, APlaceholderHoldsOnePlaceInOneList)
{
    // Gen1 names _Pin1 but gives it the display name 'Pin [0]'. The mixer's list names the same
    // source twice, and two items then make the two real pins.
    Read(R"(object fmMain: TLinkForm
  object Gen1: TLinkSource
    OutputPin.SinkPins = ((fmMain.Mixer1.InputPins._Pin1 'fmMain.Mixer1.InputPins.Pin [0]'))
  end
  object Mixer1: TLinkMixer
    InputPins.Pins = (fmMain.Gen1.OutputPin fmMain.Gen1.OutputPin)
    Channels = <
      item
      end
      item
      end>
  end
end
)");
    auto* mixer = Get<TLinkMixer>("Mixer1");
    // Two entries, not one, so the misleading display name did not fold index 1 into index 0.
    ASSERT_EQ(mixer->FInputs->EntryCount(), 2);
    EXPECT_TRUE(mixer->FInputs->Pins(0)->GetIsRealPin());
    EXPECT_TRUE(mixer->FInputs->Pins(1)->GetIsRealPin());
    // Both real pins ended up linked to Gen1, each through its own placeholder.
    EXPECT_EQ(static_cast<TKNSinkPin*>(mixer->FInputs->Pins(0))->GetUpstreamPin(), Get<TLinkSource>("Gen1")->FOutput);
    EXPECT_EQ(static_cast<TKNSinkPin*>(mixer->FInputs->Pins(1))->GetUpstreamPin(), Get<TLinkSource>("Gen1")->FOutput);
}

// ---- Resolution by name -----------------------------------------------------------------------

TEST_F(KNLinks, LookUpsByNameFollowTheRootRules)
{
    Read(R"(object fmMain: TLinkForm
  object Mixer1: TLinkMixer
  end
end
)");
    auto* mixer = Get<TLinkMixer>("Mixer1");
    // Adding a channel calls ItemAdded, which puts the mixer's first list pin in place.
    mixer->FChannels->Add();
    // A second tree with the same component name tests how look-ups choose between roots.
    Owned<Component> other(
        CreateComponent("object fmOther: TLinkForm\n  object Mixer1: TLinkMixer\n  end\nend\n", nullptr));
    auto* otherMixer = dynamic_cast<TLinkMixer*>(other->FindComponent("Mixer1"));
    ASSERT_NE(otherMixer, nullptr);
    TKNBasicPin* out = mixer->FOutput;
    TKNBasicPin* listed = mixer->FInputs->Pins(0);
    TKNBasicPin* otherOut = otherMixer->FOutput;
    Component* form = root.get();

    struct Row {
        const char* name;
        Component* root;
        bool display;
        TKNBasicPin* expected;
    };
    const Row rows[] = {
        {"fmMain.Mixer1.OutputPin", form, false, out},
        {"Mixer1.OutputPin", form, false, out},  // without the root form
        {"fmMain.Mixer1.InputPins._Pin0", form, false, listed},
        {"fmMain.Mixer1.InputPins.Pin [0]", form, false, nullptr},  // a display name is no ident name
        {"fmMain.Mixer1.InputPins.Pin [0]", form, true, listed},
        {"Mixer1.InputPins.Pin [0]", form, true, listed},
        {"fmOther.Mixer1.OutputPin", form, false, otherOut},  // another root through its full name
        {"fmOther.Mixer1.OutputPin", form, true, nullptr},
        {"Mixer1.OutputPin", other.get(), false, otherOut},
        {"fmMain.Mixer1.OutputPin", nullptr, false, out},  // the first in list order
        {"Mixer1.Missing", form, false, nullptr},
        {"", form, false, nullptr},
    };
    for (const Row& r : rows) {
        // Display names are looked up through a separate function from identifier names, and the
        // rows check that the two do not overlap.
        TKNBasicPin* found = r.display ? TKNInternalPinList::GetByDisplayName(r.root, r.name)
                                       : TKNInternalPinList::GetByIdentName(r.root, r.name);
        EXPECT_EQ(found, r.expected) << r.name << (r.display ? " (display)" : " (ident)");
    }

    // One placeholder per missing name, none for an empty name.
    const std::string missing = "fmMain.Later.InputPin";
    // An unknown name gets a placeholder pin of the type asked for.
    TKNBasicPin* p = TKNInternalPinList::GetByNameCreate(form, TKNPinType::ptSink, missing, missing, "");
    ASSERT_NE(p, nullptr);
    EXPECT_FALSE(p->GetIsRealPin());
    // Asking again returns the same placeholder rather than creating a second one.
    EXPECT_EQ(TKNInternalPinList::GetByNameCreate(form, TKNPinType::ptSink, missing, missing, ""), p);
    // An empty identifier name yields nullptr and creates nothing, so the count stays at 1.
    EXPECT_EQ(TKNInternalPinList::GetByNameCreate(form, TKNPinType::ptSink, "", "x", ""), nullptr);
    EXPECT_EQ(KNUnloadedPinCount(), 1);
    // A name that matches a real pin returns that pin, not a placeholder.
    EXPECT_EQ(TKNInternalPinList::GetByNameCreate(form, TKNPinType::ptSource, "fmMain.Mixer1.OutputPin", "", ""), out);

    // A placeholder frees itself when its last link goes.
    ASSERT_TRUE(mixer->FOutput->Connect(p));
    // The placeholder keeps the sink type it was created with.
    EXPECT_EQ(p->GetPinType(), TKNPinType::ptSink);
    mixer->FOutput->DisconnectFrom(p);
    // The disconnect removes its only link, and the count drops back to 0.
    EXPECT_EQ(KNUnloadedPinCount(), 0);
}

TEST_F(KNLinks, LinksByTextForEditors)
{
    Read(R"(object fmMain: TLinkForm
  object Gen1: TLinkSource
  end
  object A: TLinkSink
  end
end
)");
    auto* gen = Get<TLinkSource>("Gen1");
    auto* a = Get<TLinkSink>("A");
    std::vector<TKNConnectablePin> pins;
    // Only A's input can be linked to Gen1's output, and it is listed under its full name.
    EXPECT_TRUE(EnumerateConnectablePins(pins, root.get(), gen->FOutput, 0, "fmMain", "."));
    ASSERT_EQ(pins.size(), 1u);
    EXPECT_EQ(pins[0].Name, "fmMain.A.InputPin");
    // A name without the root form is accepted, and the link is made at once.
    EXPECT_TRUE(gen->FOutput->SetConnectionName(0, "A.InputPin"));
    EXPECT_EQ(a->FInput->GetUpstreamPin(), gen->FOutput);
    EXPECT_TRUE(a->FInput->IsLinkedTo("Gen1.OutputPin"));
    // Reports the type name of the link's source side.
    EXPECT_EQ(a->FInput->GetSourceConnectionTypeName(), "Test A");
    // The text "(Disconnected)" removes the link.
    EXPECT_TRUE(a->FInput->SetConnectionName(0, "(Disconnected)"));
    EXPECT_FALSE(a->FInput->IsConnected());
    // A full name links the pin again.
    EXPECT_TRUE(a->FInput->TryLinkTo(0, "fmMain.Gen1.OutputPin", nullptr, "fmMain.Gen1.OutputPin"));
    EXPECT_TRUE(gen->FOutput->IsConnectedTo(a->FInput));
    // "nil" removes the link, leaving the output with no sinks.
    EXPECT_TRUE(a->FInput->TryLinkTo(0, "nil", nullptr, ""));
    EXPECT_EQ(gen->FOutput->GetSinkCount(), 0);
    // An unknown pin name returns false.
    EXPECT_FALSE(gen->FOutput->SetConnectionName(0, "A.NoSuchPin"));
}

TEST_F(KNLinks, StatePinsLinkByTextAndTheirGroupIsStoredByName)
{
    Read(R"(object fmMain: TLinkForm
  object Gen1: TLinkSource
  end
  object Gen2: TLinkSource
  end
end
)");
    TKNBoolStatePin* first = Get<TLinkSource>("Gen1")->FEnable;
    TKNBoolStatePin* second = Get<TLinkSource>("Gen2")->FEnable;
    // An unknown name fails and leaves first unlinked.
    EXPECT_FALSE(first->SetConnectionName(0, "Gen2.NoSuchPin"));
    ASSERT_TRUE(first->SetConnectionName(0, "fmMain.Gen2.EnablePin"));
    EXPECT_EQ(first->GetConnectionDisplayName(), "fmMain.Gen2.EnablePin");
    // The group gets its name when the pins are linked, and that name is what the state entry
    // stores.
    const std::string group = first->GetConnectedDispatcher()->Name();
    const std::string text = WriteComponent(*root);
    EXPECT_NE(text.find("    EnablePin.Form = fmMain\n    EnablePin.State = '" + group + "'\n"), std::string::npos)
        << text;

    // Read again: both pins join the group of that name.
    Read(text);
    first = Get<TLinkSource>("Gen1")->FEnable;
    second = Get<TLinkSource>("Gen2")->FEnable;
    ASSERT_NE(first->GetConnectedDispatcher(), nullptr);
    EXPECT_EQ(first->GetConnectedDispatcher(), second->GetConnectedDispatcher());
    EXPECT_EQ(first->GetConnectedDispatcher()->Name(), group);
    EXPECT_EQ(WriteComponent(*root), text);
    // With first gone, second is left alone in the group and no longer counts as state-connected.
    EXPECT_TRUE(first->SetConnectionName(0, "(Disconnected)"));
    EXPECT_FALSE(second->IsStateConnected());
}

// ---- State links ------------------------------------------------------------------------------

TEST_F(KNLinks, StateLinksJoinShareAndLeaveStreams)
{
    PIN(TKNBoolStatePin, a, nullptr);
    PIN(TKNBoolStatePin, b, nullptr);
    // Two pins outside any group form one new dispatcher between them.
    ASSERT_TRUE(a.ConnectByState(&b));
    TKNStateDispatcher* group = a.GetConnectedDispatcher();
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(b.GetConnectedDispatcher(), group);  // one new dispatcher for both
    // Joining the group the pin is already in returns false.
    EXPECT_FALSE(a.ConnectToState(group));         // joining the current one
    EXPECT_TRUE(a.CanJoinDispatcher(group, true));
    EXPECT_EQ(a.GetPrimaryConnectionID(), GUID_KNBoolean);

    // A sink that joins loses its stream source; its partners choose the type.
    PIN(TTestSource, source, nullptr, nullptr, std::vector<Guid>{TypeA});
    PIN(TTestSink, sink, nullptr, nullptr, std::vector<Guid>{TypeA, GUID_KNBoolean});
    // The sink is first linked by stream, so the join that follows has to drop that link.
    ASSERT_TRUE(sink.Connect(&source));
    EXPECT_TRUE(sink.ConnectToState(group));
    EXPECT_EQ(source.GetSinkCount(), 0);
    EXPECT_EQ(sink.GetUpstreamPin(), nullptr);
    EXPECT_EQ(sink.GetConnectedDispatcher(), group);
    // Three members: a, b and the sink.
    EXPECT_EQ(group->Count(), 3);

    // Refresh reaches the others, never the refreshing pin.
    int toA = 0, toB = 0;
    a.FOnDataChange = [&](TKNPin*, bool) { ++toA; };
    b.FOnDataChange = [&](TKNPin*, bool) { ++toB; };
    sink.ClearLog();
    // Only the other members are told: a's own callback does not run, and the sink logs one entry.
    a.Refresh();
    EXPECT_EQ(toA, 0);
    EXPECT_EQ(sink.Log().size(), 1u);
    // The qualified call runs TKNBasicPin's Disconnect, not any override in TTestSink.
    sink.TKNBasicPin::Disconnect();
}

TEST_F(KNLinks, AStatePinFeedsASinkOfAnotherTypeThroughAConverter)
{
    // A state pin that carries TypeA only.
    struct TAState : TKNStatePin {
        TAState() : TKNStatePin(nullptr) { AddType(TypeA); }
    };
    PIN(TAState, state);
    PIN(TTestSink, sink, nullptr, nullptr, std::vector<Guid>{TypeC});
    // The sink accepts only C, so the group adds a converter, and the sink still reports the state
    // pin as its upstream pin.
    ASSERT_TRUE(state.ConnectByState(&sink));
    TKNStateDispatcher* group = state.GetConnectedDispatcher();
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(sink.GetConnectedDispatcher(), group);
    ASSERT_EQ(group->GetConverters().size(), 1u);
    EXPECT_EQ(sink.GetUpstreamPin(), &state);
    EXPECT_TRUE(sink.HasStateConverter());
    EXPECT_FALSE(sink.HasStateData());

    sink.ClearLog();  // the converter's new link has announced itself
    state.Notify(NewOperation().get());
    ASSERT_EQ(sink.Log().size(), 1u);
    // The data arrives as TypeC after passing through the converter.
    EXPECT_EQ(sink.Log()[0].Type, TypeC);

    // Leaving dissolves the group; the converter goes with it.
    sink.Disconnect();
    EXPECT_EQ(state.GetConnectedDispatcher(), nullptr);
    EXPECT_EQ(sink.GetUpstreamPin(), nullptr);
}

TEST_F(KNLinks, AStateLinkThroughAConverterRoundTripsAndBadPairsAreSkipped)
{
    // A joins group "S" through the registered A-to-C converter. A damaged
    // converter entry makes no link, and B, read after it, still links.
    const std::string text = R"(object fmMain: TLinkForm
  object A: TLinkSink
    InputPin.StateConverter = ('S' '{0A000000-0000-4000-8000-0000000000A1}' '{0C000000-0000-4000-8000-0000000000C3}')
  end
end
)";
    Read(text);
    auto* a = Get<TLinkSink>("A");
    EXPECT_TRUE(a->FInput->HasStateConverter());
    TKNStateDispatcher* group = a->FInput->GetConnectedDispatcher();
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->Name(), "S");
    ASSERT_EQ(group->GetConverters().size(), 1u);
    // The dispatcher links A through the converter's input pin, not directly.
    EXPECT_EQ(group->ConnectionPinOf(a->FInput), group->GetConverters()[0]->InputPin());
    EXPECT_EQ(WriteComponent(*root), text);
    // Freeing the tree here matters because each skipped row checks that no group "S" exists.
    root.reset();

    const char* const skipped[] = {
        "('S' 'not a GUID' '{0C000000-0000-4000-8000-0000000000C3}')",
        "('S' '{0C000000-0000-4000-8000-0000000000C3}' '{0A000000-0000-4000-8000-0000000000A1}')",  // no such converter
    };
    // A bad converter entry leaves A without a group, while B, read after it, still links to Gen1.
    for (const char* value : skipped) {
        Read(std::string(R"(object fmMain: TLinkForm
  object A: TLinkSink
    InputPin.StateConverter = )") +
             value + R"(
  end
  object Gen1: TLinkSource
  end
  object B: TLinkSink
    InputPin.SourcePin = fmMain.Gen1.OutputPin
  end
end
)");
        EXPECT_EQ(Get<TLinkSink>("A")->FInput->GetConnectedDispatcher(), nullptr) << value;
        EXPECT_EQ(Get<TLinkSink>("B")->FInput->GetUpstreamPin(), Get<TLinkSource>("Gen1")->FOutput) << value;
        EXPECT_EQ(TKNStateDispatcher::GetByName("S", false), nullptr) << value;
    }
}

// A single pin and a list pin, each storing the name 'Shared', end up in one group of two members.
TEST_F(KNLinks, StoredStateNamesJoinOneGroup)
{
    const std::string text = R"(object fmMain: TLinkForm
  object A: TLinkSink
    InputPin.Form = fmMain
    InputPin.State = 'Shared'
  end
  object N: TLinkNode
    InputPins.Count = 1
    InputPins.Form = fmMain
    InputPins.Pins = (State ('Shared'))
    OutputPins.Count = 0
    OutputPins.Form = fmMain
    Inputs = 1
  end
end
)";
    Read(text);
    TKNStateDispatcher* group = TKNStateDispatcher::GetByName("Shared", false);
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->Count(), 2);
    EXPECT_EQ(Get<TLinkNode>("N")->FInputs->Pins(0)->GetConnectedDispatcher(), group);
    EXPECT_EQ(WriteComponent(*root), text);
}

}  // namespace
