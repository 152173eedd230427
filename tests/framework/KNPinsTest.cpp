// Registries, operations, names, connection and delivery of the pin framework.
#include <gtest/gtest.h>

#include "framework/buffers/QDVariantStorages.h"
#include "framework/pins/KNFormatConverter.h"
#include "framework/pins/KNPinEventHooks.h"
#include "framework/pins/KNPinList.h"
#include "framework/pins/KNStatePins.h"
#include "framework/pins/KNUnloadedPin.h"
#include "platform/FormDescription.h"
#include "tests/framework/KNPinsFixtures.h"

using kv::platform::Guid;
using kv::platform::Ref;

using namespace kntest;
using kv::platform::Construct;
using kv::platform::Owned;

namespace {

class KNPins : public ::testing::Test {
protected:
    // Each test starts by registering the shared test stream types. The connection rows below rely
    // on a converter from TypeA to TypeC being among them.
    void SetUp() override { RegisterTestTypes(); }
    // A root form "fmMain" holding components.
    Owned<TZKComponent> form{Construct<TZKComponent>(nullptr)};
    // Tests that check full names call this first, because every full name begins with the root's
    // name, here "fmMain".
    void SetUpForm() { form->SetName("fmMain"); }
    // Makes a test component owned by the root form, offering the given stream types (TypeA unless
    // told otherwise), and names it so that it shows up in full names.
    TTestComponent* Add(const std::string& AName, std::vector<Guid> ATypes = {TypeA})
    {
        auto* c = Construct<TTestComponent>(form.get(), std::move(ATypes));
        c->SetName(AName);
        return c;
    }
};

// ---- Registries --------------------------------------------------------------------

TEST_F(KNPins, RegistryKeepsNameAndFunctionApartAndNamesTypes)
{
    const Guid id = Guid::Parse("{11111111-2222-3333-4444-555555555555}");
    // An ID with nothing registered is named by its own braced text.
    EXPECT_EQ(StreamTypeToName(id), "{11111111-2222-3333-4444-555555555555}");  // unregistered
    // Registers only a dispatcher, borrowed from TypeA, without giving the ID a name.
    RegisterStreamTypeDispatcher(id, GetStreamTypeDispatcher(TypeA));
    // With no name registered, the name is still the braced text: 36 characters plus 2 braces make
    // 38.
    EXPECT_EQ(StreamTypeToName(id).size(), 38u);  // registered without a name
    RegisterStreamTypeName(id, "Mine");
    // Giving the ID a name later leaves its dispatcher as it was, so the two registries stay
    // apart.
    EXPECT_EQ(GetStreamTypeDispatcher(id), GetStreamTypeDispatcher(TypeA));
    EXPECT_EQ(StreamTypeToName(id), "Mine");
    EXPECT_EQ(StreamTypeToName(GUID_NULL), "NIL ID");
    EXPECT_EQ(StreamTypeToName(GUID_KNString), "Sting");
    // A known library type with no registered name also falls back to its braced text.
    EXPECT_EQ(StreamTypeToName(GUID_KNRangedDateTime), "{92419B6E-F281-455A-852F-8253D761E30B}");
}

TEST_F(KNPins, ConverterPairsAreOrderedAndReRegistrationReplaces)
{
    const Guid x = Guid::Parse("{21111111-2222-3333-4444-555555555555}");
    const Guid y = Guid::Parse("{31111111-2222-3333-4444-555555555555}");
    auto first = TKNFormatConverter::CreateConverterOf<TKNFloatToRealFormatConverter>;
    auto second = TKNFormatConverter::CreateConverterOf<TKNInt64ToRealFormatConverter>;
    RegisterFormatConverter(x, y, first);
    const int index = FindFormatConverterIndex(x, y);
    RegisterFormatConverter(x, y, second);
    // Registering the same ordered pair a second time replaces the factory in place and does not
    // append a new entry.
    EXPECT_EQ(FindFormatConverterIndex(x, y), index);
    EXPECT_EQ(GetFormatConverter(x, y), second);
    // Pairs are directional: a converter from x to y gives nothing from y to x, which shows as a
    // null factory and index -1.
    EXPECT_EQ(GetFormatConverter(y, x), nullptr);
    EXPECT_EQ(FindFormatConverterIndex(y, x), -1);
}

TEST(KNPinStreamType, AddKeepsPlaceRemoveAndOrderLike)
{
    TKNPinStreamType list;
    list.AddType(TypeA, nullptr);
    list.AddType(TypeB, nullptr);
    // Adding a type that is already listed keeps its place, so the length stays 2, but it takes
    // the new submit function.
    list.AddType(TypeA, [](IKNStream*, PDataTypeID, IKNNotifyOperation*, TKNNotifyState) { return nrDataChanged; });
    ASSERT_EQ(list.GetLength(), 2);
    EXPECT_EQ(list.GetID(0), TypeA);
    EXPECT_TRUE(list.GetSubmitFunc(0));
    // Removing a type that is not listed does nothing. The next two removals cover the last entry,
    // then the only one left.
    list.RemoveType(TypeC);  // absent
    list.RemoveType(TypeB);  // the last
    list.RemoveType(TypeA);  // the only one
    EXPECT_EQ(list.GetLength(), 0);

    // Ordering a list like a pin that prefers B, then A; C stays behind.
    PIN(TTestSource, pin, nullptr, nullptr, std::vector<Guid>{TypeB, TypeA});
    TKNPinTypeRestricted l;
    for (const Guid& g : {TypeC, TypeA, TypeB})
        l.AddType(g, nullptr);
    pin.OrderTypesLike(l);
    EXPECT_EQ(l.GetID(0), TypeB);
    EXPECT_EQ(l.GetID(1), TypeA);
    EXPECT_EQ(l.GetID(2), TypeC);
    // After the swap the list reads C, A, B.
    l.SwapPosition(0, 2);
    pin.OrderTypesLike(l);  // already ordered: unchanged
    EXPECT_EQ(l.GetID(0), TypeC);
}

TEST_F(KNPins, SubmitFunctionFallsBackToTheRegistry)
{
    PIN(TTestSource, pin, nullptr, nullptr, std::vector<Guid>{TypeA});
    // A null ID and a type the pin does not offer both give an empty submit function.
    EXPECT_FALSE(pin.GetSubmitFunction(GUID_NULL));
    EXPECT_FALSE(pin.GetSubmitFunction(TypeB));
    PIN(TTestSink, sink, nullptr, nullptr, std::vector<Guid>{TypeA});
    const Guid unregistered = Guid::Parse("{41111111-2222-3333-4444-555555555555}");
    auto op = NewOperation();
    // The default dispatcher returns 0 for a type with no registration and never reaches the sink.
    EXPECT_EQ(pin.DefaultNotifyDispatcher(&sink, &unregistered, op.get(), 0), 0);
    EXPECT_TRUE(sink.Log().empty());
    // The function found for TypeA delivers to the sink, which is why exactly one log entry
    // appears.
    EXPECT_EQ(pin.GetSubmitFunction(TypeA)(&sink, &TypeA, op.get(), 0), 0);
    EXPECT_EQ(sink.Log().size(), 1u);
    PIN(TTestSink, other, nullptr, nullptr, std::vector<Guid>{TypeB});
    // A connection name is the name of a type both pins share. It is empty when they share none,
    // and "Test A" for TypeA.
    EXPECT_EQ(pin.GetConnectionName(&other), "");
    EXPECT_EQ(pin.GetConnectionName(&sink), "Test A");
}

TEST(KNPinEntryList, FirstEntryOfAPinAndCopiesWithoutAfterPins)
{
    PIN(TTestSink, sink, nullptr, nullptr, std::vector<Guid>{TypeA});
    TKNBasicPin* pin = &sink;
    TKNPinEntryList list;
    TKNPinEntry& first = list.Add();
    first.RealPin = pin;
    first.NotifyAfterPin = pin;
    first.ModificationLevel = 7;
    // A second entry for the same pin, so that the lookup below must pick the first one.
    list.Add().RealPin = pin;
    EXPECT_EQ(list.GetItemByPin(pin), &first);
    TKNPinEntryList copy;
    // The copy keeps each entry's pin and modification level but drops its after pin.
    copy.CopyFromList(list);
    ASSERT_EQ(copy.Count(), 2);
    EXPECT_EQ(copy[0].RealPin, pin);
    EXPECT_EQ(copy[0].NotifyAfterPin, nullptr);
    EXPECT_EQ(copy[0].ModificationLevel, 7);
}

// ---- Operations ------------------------------------------------------------------------

TEST(KNOperations, SerialNumbersAndClassMembership)
{
    auto stop = KNMakeOperation<TKNEndStopOperation>();
    auto value = KNMakeOperation<TKNSuppliedRealValueRangeOperation>(1.0, 0.0, 2.0);
    // Operations made one after another get consecutive serial numbers, and the first number is at
    // least 1.
    EXPECT_EQ(value->Instance()->FOperationID, stop->Instance()->FOperationID + 1);
    EXPECT_GE(stop->Instance()->FOperationID, 1u);
    // Is<> tests class membership through the hierarchy. A supplied real value operation counts
    // both as a clock operation and as a supplied real operation.
    EXPECT_TRUE(stop->Instance()->Is<TKNStopOperation>());
    EXPECT_TRUE(value->Instance()->Is<TKNClockOperation>());
    EXPECT_TRUE(value->Instance()->Is<TKNSuppliedRealOperation>());
    EXPECT_FALSE(value->Instance()->Is<TKNStartOperation>());
}

TEST(KNOperations, AListKeepsItsOperationAlive)
{
    TQDOperationList list;
    std::uint32_t id;
    {
        auto op = KNMakeOperation<TKNStopOperation>();
        id = op->Instance()->FOperationID;
        // The list takes its own reference, so the operation outlives the local `op` when this
        // scope ends.
        list.Push(op, false);
    }
    auto kept = list.Pop();
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->Instance()->FOperationID, id);
    // Pop hands the list's reference to `kept`, leaving exactly one.
    EXPECT_EQ(kept->RefCount(), 1);
}

// ---- Names ----------------------------------------------------------------------------------

TEST_F(KNPins, NamesInDisplayAndIdentForm)
{
    SetUpForm();
    TTestComponent* mixer = Add("Mixer1");
    // A pin kept in the component's input list rather than in a named field. Its names come from
    // the list.
    auto* listed = Construct<TTestSink>(mixer, nullptr, std::vector<Guid>{TypeA});
    mixer->FInputs->Add(listed);
    PIN(TTestSink, orphan, nullptr, nullptr, std::vector<Guid>{TypeA});

    struct Row {
        TKNBasicPin* pin;
        const char* full;
        const char* ident;
        const char* name;
        const char* save;
        const char* owner;
    };
    // Each row gives the full display name, full ident name, name, save name and owner name. A
    // listed pin shows as "Pin [0]" for display but as "_Pin0" in ident and save forms.
    const Row rows[] = {
        {mixer->FInput, "fmMain.Mixer1.InputPin", "fmMain.Mixer1.InputPin", "InputPin", "InputPin", "Mixer1"},
        {listed, "fmMain.Mixer1.InputPins.Pin [0]", "fmMain.Mixer1.InputPins._Pin0", "InputPins.Pin [0]",
         "InputPins._Pin0", "Mixer1.InputPins"},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(r.pin->GetFullName(true), r.full);
        EXPECT_EQ(r.pin->GetFullIdentName(true), r.ident);
        EXPECT_EQ(r.pin->GetName(), r.name);
        EXPECT_EQ(r.pin->GetSaveName(), r.save);
        EXPECT_EQ(r.pin->GetOwnerName(), r.owner);
    }
    // With no owner, both the display form and the ident form collapse to "(No owner)".
    EXPECT_EQ(orphan.GetFullName(true), "(No owner)");
    EXPECT_EQ(orphan.GetFullIdentName(false), "(No owner)");
    EXPECT_EQ(listed->OwnerPinList(), mixer->FInputs);

    // Names are built when asked for, so renaming the root shows in the next call.
    form->SetName("fmOther");
    EXPECT_EQ(mixer->FInput->GetRootName(), "fmOther");
    // An output with no links shows "(Disconnected)".
    EXPECT_EQ(mixer->FOutput->GetConnectionDisplayName(), "(Disconnected)");
}

TEST_F(KNPins, PublishedPinsDoNotDisturbFormDescriptions)
{
    TTestComponent* c = Add("Mixer1");
    c->FInputs->Add(Construct<TTestSink>(c, nullptr, std::vector<Guid>{TypeA}));
    // The written text records the list's Count (checked below).
    const std::string text = kv::platform::WriteComponent(*c);
    EXPECT_NE(text.find("InputPins.Count = 1"), std::string::npos) << text;
    kv::platform::RegisterClass(TTestComponent::StaticClassInfo());
    // Reading the text back does not add or remove pins, so the count stays 1.
    kv::platform::ReadComponent(text, *c);  // the stored Count is read without effect
    EXPECT_EQ(c->FInputs->GetCount(), 1);
}

// ---- Connection -----------------------------------------------------------------------------

TEST_F(KNPins, ConnectionTypesAndConverters)
{
    struct Row {
        std::vector<Guid> offered, received;
        Guid expected;
        bool converter;
    };
    const Row rows[] = {
        {{TypeA, TypeB}, {TypeA, TypeB}, TypeB, false},  // the last offered type wins
        {{TypeA, TypeB}, {TypeA}, TypeA, false},
        {{TypeA}, {TypeC}, TypeA, true},       // A to C through the registered converter
        {{TypeB}, {TypeC}, GUID_NULL, false},  // nothing in common, no converter
    };
    // Every row builds a fresh source and sink. Connecting succeeds exactly when the row expects a
    // type, and the connection ID is null otherwise.
    for (const Row& r : rows) {
        PIN(TTestSource, source, nullptr, nullptr, r.offered);
        PIN(TTestSink, sink, nullptr, nullptr, r.received);
        const bool connected = sink.Connect(&source);
        EXPECT_EQ(connected, r.expected != GUID_NULL);
        EXPECT_EQ(source.GetConnectionID(&sink), connected ? r.expected : GUID_NULL);
        // A converter connection is counted on the source.
        EXPECT_EQ(sink.IsConnectedByConverterTo(&source), r.converter);
        EXPECT_EQ(source.GetConverterCount(), r.converter ? 1 : 0);
        if (r.converter) {
            ASSERT_NE(sink.FormatConverter(), nullptr);
            // Through a converter, the sink's source pin is the converter's output, not the
            // original source.
            EXPECT_EQ(sink.ConnectionSourcePin(), sink.FormatConverter()->OutputPin());
        }
    }
}

TEST_F(KNPins, AConverterIsReusedAndFreedWithItsLastSink)
{
    PIN(TTestSource, source, nullptr, nullptr, std::vector<Guid>{TypeA});
    PIN(TTestSink, first, nullptr, nullptr, std::vector<Guid>{TypeC});
    PIN(TTestSink, second, nullptr, nullptr, std::vector<Guid>{TypeC});
    // The live pin count is taken after the three test pins exist, so any growth after this point
    // comes from converters.
    const int pinsBefore = KNLivePinCount();
    ASSERT_TRUE(first.Connect(&source));
    ASSERT_TRUE(second.Connect(&source));
    // Both TypeC sinks share one converter, and its input and output pins are the 2 extra live
    // pins.
    EXPECT_EQ(source.GetConverterCount(), 1);
    EXPECT_EQ(KNLivePinCount(), pinsBefore + 2);

    // The shared converter's input receives each operation once.
    first.ClearLog();
    second.ClearLog();
    auto op = NewOperation();
    source.Notify(op.get());
    EXPECT_EQ(first.Log().size(), 1u);
    EXPECT_EQ(second.Log().size(), 1u);

    // The first sink leaves, but the converter stays while the second sink still uses it.
    source.DisconnectFrom(&first);
    EXPECT_FALSE(first.IsConnected());
    EXPECT_EQ(source.GetConverterCount(), 1);
    // Once its last sink is gone, the converter is freed, along with its two pins.
    second.Disconnect();
    EXPECT_EQ(source.GetConverterCount(), 0);
    EXPECT_EQ(KNLivePinCount(), pinsBefore);  // the converter's pins are gone
    EXPECT_EQ(source.GetSinkCount(), 0);

    // Disconnecting the source from everything frees the converter too: its
    // output must not keep links to sinks that are freed before the source.
    ASSERT_TRUE(first.Connect(&source));
    source.Disconnect();
    EXPECT_FALSE(first.IsConnected());
    EXPECT_EQ(source.GetConverterCount(), 0);
    EXPECT_EQ(KNLivePinCount(), pinsBefore);
    ASSERT_TRUE(first.Connect(&source));  // left connected: freed before the source
}

TEST_F(KNPins, ReconnectingMovesTheSinkAndSameSourceIsQuiet)
{
    PIN(TTestSource, one, nullptr, nullptr, std::vector<Guid>{TypeA});
    PIN(TTestSource, two, nullptr, nullptr, std::vector<Guid>{TypeA});
    PIN(TTestSink, sink, nullptr, nullptr, std::vector<Guid>{TypeA});
    ASSERT_TRUE(sink.Connect(&one));
    sink.ClearLog();
    // Connecting again to the same source reports success and sends nothing. Connecting elsewhere
    // moves the sink off the first source.
    EXPECT_TRUE(sink.Connect(&one));
    EXPECT_TRUE(sink.Log().empty());  // nothing sent again
    ASSERT_TRUE(sink.Connect(&two));
    EXPECT_EQ(one.GetSinkCount(), 0);
    EXPECT_EQ(two.GetSink(0), &sink);
    EXPECT_EQ(sink.UpStreamID(), TypeA);
    EXPECT_EQ(sink.GetConnectionTypeName(), "Test A");
}

TEST_F(KNPins, FunctionalCyclesAreRefused)
{
    SetUpForm();
    TTestComponent* a = Add("A");
    TTestComponent* b = Add("B");
    // Each test component's output depends on its input, so linking a component to itself would
    // form a loop.
    EXPECT_FALSE(a->FInput->Connect(a->FOutput));  // its output is computed from it
    ASSERT_TRUE(b->FInput->Connect(a->FOutput));
    // B already reads A's output, so feeding B's output back into A would close the loop A to B to
    // A.
    EXPECT_FALSE(a->FInput->Connect(b->FOutput));  // through a chain
    // DependsOn follows the whole chain, while DirectDependsOn looks only one step.
    EXPECT_TRUE(b->FOutput->DependsOn(a->FInput));
    EXPECT_FALSE(b->FOutput->DirectDependsOn(a->FInput));
    // A single link is shown by the sink's name without the root form.
    EXPECT_EQ(a->FOutput->GetConnectionDisplayName(), "B.InputPin");
}

TEST_F(KNPins, UpstreamNotify)
{
    PIN(TTestSource, source, nullptr, nullptr, std::vector<Guid>{TypeA});
    PIN(TTestSink, sink, nullptr, nullptr, std::vector<Guid>{TypeA});
    auto op = NewOperation();
    // Notify on a sink travels upstream to its source. With no source it calls nothing and returns
    // 0.
    EXPECT_EQ(sink.Notify(op.get()), 0);  // disconnected: nothing called
    EXPECT_TRUE(source.Upstream.empty());
    ASSERT_TRUE(sink.Connect(&source));
    EXPECT_EQ(sink.Notify(op.get()), nrDataChanged);
    ASSERT_EQ(source.Upstream.size(), 1u);
    // Dropping the link from the sink side clears both ends.
    sink.DropSourceLink();
    EXPECT_FALSE(sink.IsConnected());
    EXPECT_EQ(source.GetSinkCount(), 0);
}

// ---- Delivery ----------------------------------------------------------------------------------

class KNDelivery : public KNPins {
protected:
    PIN(TTestSource, source, nullptr, nullptr, std::vector<Guid>{TypeA});
    PIN(TTestSink, s1, nullptr, nullptr, std::vector<Guid>{TypeA});
    PIN(TTestSink, s2, nullptr, nullptr, std::vector<Guid>{TypeA});
    PIN(TTestSink, s3, nullptr, nullptr, std::vector<Guid>{TypeA});
    std::vector<TTestSink*> order;
    // Connects the three sinks in the order s1, s2, s3. Connecting can itself send to a sink (see
    // the quiet reconnect test), so each log is cleared, and each handler then records when its
    // sink is served.
    void ConnectAll()
    {
        for (TTestSink* s : {&s1, &s2, &s3}) {
            ASSERT_TRUE(s->Connect(&source));
            s->ClearLog();
            s->OnData = [this, s](IKNNotifyOperation*, TKNNotifyState) {
                order.push_back(s);
                return TKNNotifyResult(0);
            };
        }
    }
    // Empties the recorded order, then sends one fresh operation from the source.
    void Send()
    {
        order.clear();
        auto op = NewOperation();
        source.Notify(op.get());
    }
};

// A receiver whose claim wins writes its answer into the request; the
// requester reads it once the send returns.
TEST_F(KNDelivery, PumpRequestAnswerIsWrittenBack)
{
    TZKComponent requester(nullptr), winner(nullptr);
    ASSERT_TRUE(s1.Connect(&source));
    ASSERT_TRUE(s2.Connect(&source));
    // s1 is served first and leaves the request alone. s2's answer is the one that stays.
    s1.OnData = [](IKNNotifyOperation*, TKNNotifyState) { return TKNNotifyResult(0); };  // no claim
    s2.OnData = [&winner](IKNNotifyOperation* AOperation, TKNNotifyState) {
        if (auto* request = AOperation->Instance()->As<TKNPumpRequestOperation>()) {
            request->Pump = &winner;
            request->PumpType = TKNPumpType::ptHardware;
            request->PumpPriority = 9;
        }
        return TKNNotifyResult(0);
    };
    auto op = KNMakeOperation<TKNPumpRequestOperation>(&requester, TKNPumpType::ptMaster, 5, 2.5f);
    source.Notify(op.get());
    const auto* answer = op->Instance()->As<TKNPumpRequestOperation>();
    EXPECT_EQ(answer->Pump, &winner);
    EXPECT_EQ(answer->PumpType, TKNPumpType::ptHardware);
    EXPECT_EQ(answer->PumpPriority, 9);
    EXPECT_EQ(answer->DesiredRate, 2.5f);  // the request itself is left as it was

    // Unanswered, the request still names the requester: it is the master.
    auto unanswered = KNMakeOperation<TKNPumpRequestOperation>(&requester, TKNPumpType::ptMaster, 5, 2.5f);
    // With s2 gone nobody answers, so Pump keeps the requester given when the operation was made.
    s2.Disconnect();
    source.Notify(unanswered.get());
    EXPECT_EQ(unanswered->Instance()->As<TKNPumpRequestOperation>()->Pump, &requester);
}

TEST_F(KNDelivery, InOrderWithTheLastIterationOnTheLastEntry)
{
    ConnectAll();
    Send();
    EXPECT_EQ(order, (std::vector<TTestSink*>{&s1, &s2, &s3}));
    // Sinks are served in connection order, and only the last entry sees nsLastIteration.
    EXPECT_EQ(s1.Log().back().State, 0);
    EXPECT_EQ(s3.Log().back().State, nsLastIteration);

    // Only one pin: the last iteration only when its entry is the last.
    auto op = NewOperation();
    // Sent to a single sink, s2 gets state 0 because its entry is not the last, and the other
    // sinks get nothing.
    source.NotifySinks(&s2, op.get());
    EXPECT_EQ(s2.Log().back().State, 0);
    EXPECT_EQ(s1.Log().size(), 1u);
    source.NotifySinks(&s3, op.get());
    EXPECT_EQ(s3.Log().back().State, nsLastIteration);
    PIN(TTestSink, stranger, nullptr, nullptr, std::vector<Guid>{TypeA});
    // A pin the source does not feed receives nothing, and s3's log stays at 2.
    source.NotifySinks(&stranger, op.get());
    EXPECT_EQ(s3.Log().size(), 2u);
}

TEST_F(KNDelivery, DataChangersMoveBackAndDecay)
{
    ConnectAll();
    s1.OnData = [this](IKNNotifyOperation*, TKNNotifyState) {
        order.push_back(&s1);
        return nrDataChanged;
    };
    Send();
    EXPECT_EQ(order, (std::vector<TTestSink*>{&s1, &s2, &s3}));
    // Levels are listed in the new entry order, and s1 has moved to the end. Its 0 became 4 and
    // then decayed by 1 to 3.
    EXPECT_EQ(source.ModificationLevels(), (std::vector<std::int32_t>{0, 0, 3}));  // +4, then -1
    Send();
    // Because s1 changed data, it is now served last.
    EXPECT_EQ(order, (std::vector<TTestSink*>{&s2, &s3, &s1}));
    s1.OnData = nullptr;
    // With no more changes, six sends decay s1's level from 3 down to 0, and the test expects it
    // to stay at 0 rather than go below.
    for (int i = 0; i < 6; ++i)
        Send();
    EXPECT_EQ(source.ModificationLevels(), (std::vector<std::int32_t>{0, 0, 0}));
}

TEST_F(KNDelivery, AnEntryStaysBehindItsAfterPin)
{
    ASSERT_TRUE(s1.Connect(&source));
    ASSERT_TRUE(s2.ConnectAfter(&source, &s1));
    ASSERT_TRUE(s3.Connect(&source));
    EXPECT_EQ(source.GetAfterPin(&s2), &s1);
    // By index, in the order the sinks connected.
    EXPECT_EQ(source.GetConnectedPinAfter(0), nullptr);
    EXPECT_EQ(source.GetConnectedPinAfter(1), &s1);
    EXPECT_FALSE(source.CanConnectAfter(&s1, &s2, true));  // s2 already follows s1
    for (TTestSink* s : {&s1, &s2, &s3})
        s->OnData = [this, s](IKNNotifyOperation*, TKNNotifyState) {
            order.push_back(s);
            return s == &s1 ? nrDataChanged : TKNNotifyResult(0);
        };
    Send();
    EXPECT_EQ(order, (std::vector<TTestSink*>{&s1, &s2, &s3}));
    // s1 still changes data and moves back. s2 is bound to follow s1 and goes with it, which
    // leaves s3 first.
    Send();  // s1 moved back, and s2 with it
    EXPECT_EQ(order, (std::vector<TTestSink*>{&s3, &s1, &s2}));
}

TEST_F(KNDelivery, NestingStopsAtTheTwoHundredAndSecondSend)
{
    ASSERT_TRUE(s1.Connect(&source));
    int depth = 0, limit = 0, deepest = 0;
    s1.OnData = [&](IKNNotifyOperation* op, TKNNotifyState) {
        deepest = std::max(deepest, ++depth);
        // Each handler run at depth d sends again while d is below the limit.
        if (depth < limit)
            source.Notify(op);
        --depth;
        return TKNNotifyResult(0);
    };
    // With limit 201 there are 201 sends in all: the outer one plus 200 nested. That passes.
    limit = 201;
    Send();
    EXPECT_EQ(deepest, 201);
    // With limit 202, the handler at depth 201 makes the 202nd send. That send throws before it
    // reaches a handler, so the deepest depth stays 201.
    limit = 202;
    deepest = 0;
    EXPECT_THROW(Send(), EKNException);
    EXPECT_EQ(deepest, 201);
    // The sending counter is fully unwound after the throw.
    EXPECT_EQ(source.InSending(), 0);
    depth = 0;  // the unwound handlers never counted down
    try {
        Send();
        ADD_FAILURE() << "no EKNException";
    } catch (const EKNException& e) {
        EXPECT_STREQ(e.what(), "The pin depends on itself. Please protect with functional dependency.");
    }
    limit = 1;
    // After the error the pin is not left blocked.
    EXPECT_NO_THROW(Send());  // the pin sends normally again
}

TEST_F(KNDelivery, NestedNewLinkNotificationsStopAfterEleven)
{
    ASSERT_TRUE(s1.Connect(&source));
    int depth = 0, limit = 0, deepest = 0;
    s1.OnData = [&](IKNNotifyOperation*, TKNNotifyState state) {
        if (state & nsNewLink) {
            deepest = std::max(deepest, ++depth);
            // Each retyping delivers a notice carrying nsNewLink, and the handler retypes again
            // while below the limit.
            if (depth < limit)
                source.RetypeSink(&s1);
            --depth;
        }
        return TKNNotifyResult(0);
    };
    // Limit 11 gives 11 retypings in all (1 plus 10 nested) and passes. Limit 12 makes the 12th
    // retyping throw, with the deepest depth still 11.
    limit = 11;
    source.RetypeSink(&s1);
    EXPECT_EQ(deepest, 11);
    limit = 12;
    deepest = 0;
    EXPECT_THROW(source.RetypeSink(&s1), EKNException);
    EXPECT_EQ(deepest, 11);
    EXPECT_EQ(source.InSending(), 0);
}

TEST_F(KNPins, AnOperationTravelsThroughAGraphEndToEnd)
{
    SetUpForm();
    TTestComponent* a = Add("A");
    TTestComponent* b = Add("B");
    auto* sink = Construct<TTestSink>(b, nullptr, std::vector<Guid>{TypeC});
    b->FInputs->Add(sink);
    // A's output feeds B's input directly and the TypeC sink through the A-to-C converter.
    ASSERT_TRUE(b->FInput->Connect(a->FOutput));
    ASSERT_TRUE(sink->Connect(a->FOutput));  // through the A-to-C converter
    // B's input forwards whatever it receives to B's output, so an operation from A reaches `end`.
    b->FInput->OnData = [b](IKNNotifyOperation* op, TKNNotifyState) { return b->FOutput->Notify(op); };
    PIN(TTestSink, end, nullptr, nullptr, std::vector<Guid>{TypeA});
    ASSERT_TRUE(end.Connect(b->FOutput));
    sink->ClearLog();
    end.ClearLog();
    auto op = KNMakeOperation<TKNStartOperation>();
    a->FOutput->Notify(op.get());
    ASSERT_EQ(end.Log().size(), 1u);
    // The same operation, with the same serial number, arrives at the end of the chain exactly
    // once.
    EXPECT_EQ(end.Log()[0].OperationID, op->Instance()->FOperationID);
    ASSERT_EQ(sink->Log().size(), 1u);
    // The converted branch receives it as TypeC.
    EXPECT_EQ(sink->Log()[0].Type, TypeC);
    // Two links are shown as a count rather than as names.
    EXPECT_EQ(a->FOutput->GetConnectionDisplayName(), "( 2 Links )");
}

// ---- Pin lists -----------------------------------------------------------------------------------

TEST_F(KNPins, PinListNamesAndPlaceholders)
{
    SetUpForm();
    TTestComponent* c = Add("Mixer1");
    TKNPinList& list = *c->FInputs;
    std::vector<TTestSink*> pins;
    for (int i = 0; i < 4; ++i) {
        pins.push_back(Construct<TTestSink>(c, nullptr, std::vector<Guid>{TypeA}));
        list.Add(pins.back());
    }
    // An unnamed listed pin shows as "Pin [index]". Setting that same name explicitly changes
    // nothing visible.
    EXPECT_EQ(list.GetPinName(3), "Pin [3]");
    list.SetPinName(pins[3], "Pin [3]");
    EXPECT_EQ(list.GetPinName(3), "Pin [3]");
    list.SetPinName(pins[2], "Left");
    EXPECT_EQ(list.GetPinName(2), "Left");
    // A custom name is shown behind the list's name.
    EXPECT_EQ(pins[2]->GetName(), "InputPins.Left");
    const kv::platform::PropInfo* count = list.ClassType().FindProperty("Count");
    ASSERT_NE(count, nullptr);
    // Writes to the published Count are ignored, so it still reads back as the 4 real pins.
    count->SetOrd(list, 10);
    EXPECT_EQ(count->GetOrd(list), 4);
    // Index 4 is past the last pin and throws a range error.
    EXPECT_THROW(list.Pins(4), kv::platform::ERangeError);

    // A placeholder with a recorded link takes a place until a real pin comes.
    PIN(TTestSource, source, nullptr, nullptr, std::vector<Guid>{TypeA});
    // A placeholder pin carrying ident and display names for slot 4, linked to the source before
    // any real pin exists.
    auto* placeholder = TKNUnloadedPin::Create(form.get(), TKNPinType::ptSink, "fmMain.Mixer1.InputPins._Pin4",
                                               "fmMain.Mixer1.InputPins.Pin [4]", "");
    ASSERT_TRUE(source.Connect(placeholder));
    c->SetLoading(true);
    list.Add(placeholder);
    // While loading, the placeholder takes up an entry but is not counted as a pin: 4 pins, 5
    // entries.
    EXPECT_EQ(list.GetCount(), 4);
    EXPECT_EQ(list.EntryCount(), 5);
    const int placeholders = KNUnloadedPinCount();
    auto* real = Construct<TTestSink>(c, nullptr, std::vector<Guid>{TypeA});
    // The next real pin takes the placeholder's place, which frees the placeholder and hands its
    // link to the real pin.
    list.Add(real);
    EXPECT_EQ(list.GetCount(), 5);
    EXPECT_EQ(list.Pins(4), real);
    EXPECT_EQ(KNUnloadedPinCount(), placeholders - 1);
    EXPECT_TRUE(real->IsConnectedTo(&source));
    EXPECT_EQ(source.GetSinkCount(), 1);
    c->SetLoading(false);

    // Five pins, less one deleted and one removed, leaves 3, with pins[2] now first.
    list.Delete(0);  // owned: freed
    list.Remove(pins[1]);
    EXPECT_EQ(list.GetCount(), 3);
    EXPECT_EQ(list.Pins(0), pins[2]);
}

TEST_F(KNPins, ListWithoutOwnershipLeavesItsPins)
{
    PIN(TTestSink, a, nullptr, nullptr, std::vector<Guid>{TypeA});
    PIN(TTestSink, b, nullptr, nullptr, std::vector<Guid>{TypeA});
    // The second argument makes a list that does not own its pins. The pins are stack objects
    // here, so the list must not free them.
    Owned<TKNPinList> list(Construct<TKNPinList>(nullptr, false));
    list->Add(&a);
    list->Insert(0, &b);
    EXPECT_EQ(list->Pins(0), &b);
    // Adding sets a pin's owner list, and Clear resets it to null.
    EXPECT_EQ(a.OwnerPinList(), list.get());
    list->Swap(0, 1);
    EXPECT_EQ(list->Pins(0), &a);
    list->Clear();
    EXPECT_EQ(list->GetCount(), 0);
    EXPECT_EQ(a.OwnerPinList(), nullptr);
}

TEST_F(KNPins, UnfilledPlaceholdersBeforeRealPinsAreDropped)
{
    SetUpForm();
    TTestComponent* c = Add("Mixer1");
    TKNPinList& list = *c->FInputs;
    const int before = KNUnloadedPinCount();
    auto placeholder = [&] { return TKNUnloadedPin::Create(form.get(), TKNPinType::ptSink, "x", "x", ""); };
    c->SetLoading(true);
    list.Add(Construct<TTestSink>(c, nullptr, std::vector<Guid>{TypeA}));
    // An insert below Count goes in front of the real pin, while Add puts the second placeholder
    // at the end.
    list.Insert(0, placeholder());  // below Count: inserted in front
    list.Add(placeholder());
    EXPECT_EQ(list.EntryCount(), 3);
    // When loading ends, the unfilled placeholder in front of a real pin is dropped, but the one
    // at the end is kept.
    c->SetLoading(false);
    EXPECT_EQ(list.GetCount(), 1);
    EXPECT_EQ(list.EntryCount(), 2);  // the one at the end stays for the owner's next pin
    // The new real pin fills the kept placeholder, so entries stay at 2 and both placeholders are
    // now gone.
    list.Add(Construct<TTestSink>(c, nullptr, std::vector<Guid>{TypeA}));
    EXPECT_EQ(list.GetCount(), 2);
    EXPECT_EQ(list.EntryCount(), 2);
    EXPECT_EQ(KNUnloadedPinCount(), before);
}

TEST_F(KNPins, PinEventHooksSeeTheLifeOfPinsAndTheirFailuresAreDropped)
{
    struct Hook : IKNPinEventHook {
        int created = 0, destroying = 0, connected = 0, listed = 0;
        void PinCreated(TKNBasicPin*) override
        {
            ++created;
            // The throw does not stop pin creation, since both pins below are still built and
            // connected.
            throw std::runtime_error("a listener's failure stays with it");
        }
        void PinDestroying(TKNBasicPin*, bool) override { ++destroying; }
        void PinConnected(TKNBasicPin*, TKNPinObject*) override { ++connected; }
        void PinAddedToList(TKNPinList*, TKNBasicPin*, int) override { ++listed; }
    };
    Ref<Hook> hook(new Hook);
    // The hook sees only what happens while it is registered. It is removed before the counts are
    // checked.
    KNAddPinEventHook(hook);
    {
        PIN(TTestSource, source, nullptr, nullptr, std::vector<Guid>{TypeA});
        PIN(TTestSink, sink, nullptr, nullptr, std::vector<Guid>{TypeA});
        EXPECT_TRUE(sink.Connect(&source));
        kv::platform::Owned<TKNPinList> list(Construct<TKNPinList>(nullptr, false));
        list->Add(&sink);
    }
    KNRemovePinEventHook(hook);
    // Two pins were created and destroyed, one connection was made, and one pin was added to a
    // list.
    EXPECT_EQ(hook->created, 2);
    EXPECT_EQ(hook->destroying, 2);
    EXPECT_EQ(hook->connected, 1);
    EXPECT_EQ(hook->listed, 1);
}

// ---- State pins --------------------------------------------------------------------------------

TEST_F(KNPins, StateGroupsNamesJoinAndDissolve)
{
    PIN(TKNBoolStatePin, a, nullptr);
    PIN(TKNBoolStatePin, b, nullptr);
    PIN(TKNBoolStatePin, c, nullptr);
    // Peeks at the next group name. The group formed below takes it, and the next name after that
    // differs.
    const std::string first = TKNStateDispatcher::GetUniqueName(nullptr);
    ASSERT_TRUE(a.ConnectByState(&b));
    TKNStateDispatcher* group = a.GetConnectedDispatcher();
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->Name(), first);
    // Published, as a component's name is.
    const kv::platform::PropInfo* name = group->ClassType().FindProperty("Name");
    ASSERT_TRUE(name && name->GetStr);
    EXPECT_EQ(name->GetStr(*group), first);
    EXPECT_NE(TKNStateDispatcher::GetUniqueName(nullptr), first);
    EXPECT_EQ(group->Count(), 2);
    // Adding a pin that is already a member does not duplicate it.
    group->AddPin(&a, &a);
    EXPECT_EQ(group->Count(), 2);                           // a member once
    // With two members, a's display name is the other member's full name, which is "(No owner)"
    // because b has no owner.
    EXPECT_EQ(a.GetConnectionDisplayName(), "(No owner)");  // the other member's full name
    // A pin cannot be placed after itself.
    EXPECT_FALSE(group->CanConnectAfter(&c, &c, true));
    EXPECT_TRUE(group->CanConnectAfter(&c, &b, true));
    EXPECT_TRUE(c.CanConnectToState(group));
    EXPECT_FALSE(c.CanConnectToState(nullptr));
    ASSERT_TRUE(c.ConnectToStateAfter(group, &b));
    EXPECT_FALSE(c.ConnectToState(group));               // already a member
    // c is already after b, so putting b after c would loop.
    EXPECT_FALSE(group->CanConnectAfter(&b, &c, true));  // the chain comes back to b
    // With three members, each shows the group's name instead.
    EXPECT_EQ(a.GetConnectionDisplayName(), first);
    // Looks the group up by name. The false stops a new group from being created.
    EXPECT_EQ(TKNStateDispatcher::GetByNameCreate(&a, first, false), group);
    EXPECT_EQ(group->GetPinDisplayName(&c), "(No owner)");
    EXPECT_TRUE(group->SetAfterPinByName(&a, "(No owner)"));  // every member here bears that name
    EXPECT_EQ(group->AfterPins(0), &a);

    bool got = false;
    // Changing a's value reaches b through the group, and the callback receives the new value.
    b.FOnDataChange = [&](TKNPin*, bool v) { got = v; };
    a.SetValue(true);
    EXPECT_TRUE(got);
    EXPECT_TRUE(b.GetValue());
    got = false;
    a.SetValue(true);  // unchanged: nothing sent
    EXPECT_FALSE(got);

    // Calls the base class Disconnect directly on each member.
    c.TKNBasicPin::Disconnect();
    b.TKNBasicPin::Disconnect();  // two left, one removed: the group dissolves
    EXPECT_EQ(a.GetConnectionDisplayName(), "(Disconnected)");
    EXPECT_FALSE(a.IsStateConnected());
}

TEST_F(KNPins, AStateNoticeReachesEachRemainingMemberOnceWhateverAHandlerChanges)
{
    // a sends; b's handler changes the group. Pins by index: a, b, c, d.
    using Change = std::function<void(std::vector<TKNBoolStatePin*> & pins, TKNStateDispatcher * group)>;
    // Frees a pin and nulls its slot, so that later code and the cleanup loop skip it.
    auto freePin = [](std::vector<TKNBoolStatePin*>& pins, int i) { std::exchange(pins[i], nullptr)->Free(); };
    // Rows show that a member leaving or freed before its turn gets no notice. The handler's own
    // pin or the sender leaving changes nothing for the rest. A dissolved group serves no one
    // after b, even if c and d form a new group.
    const struct {
        const char* name;
        Change change;
        std::vector<int> notices;  // of b, c, d
    } rows[] = {
        {"nothing changes", [](auto&, auto*) {}, {1, 1, 1}},
        {"the handler's pin leaves", [](auto& pins, auto*) { pins[1]->TKNBasicPin::Disconnect(); }, {1, 1, 1}},
        {"the sender leaves", [](auto& pins, auto*) { pins[0]->TKNBasicPin::Disconnect(); }, {1, 1, 1}},
        {"a member still to come leaves", [](auto& pins, auto*) { pins[2]->TKNBasicPin::Disconnect(); }, {1, 0, 1}},
        {"the handler's pin is freed", [&](auto& pins, auto*) { freePin(pins, 1); }, {1, 1, 1}},
        {"a member still to come is freed", [&](auto& pins, auto*) { freePin(pins, 2); }, {1, 0, 1}},
        {"the group dissolves", [](auto&, auto* group) { group->DisconnectAll(); }, {1, 0, 0}},
        {"the group dissolves and a new one forms",
         [](auto& pins, auto* group) {
             group->DisconnectAll();
             ASSERT_TRUE(pins[2]->ConnectByState(pins[3]));
         },
         {1, 0, 0}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<TKNBoolStatePin*> pins;
        std::vector<int> notices(4, 0);
        for (int i = 0; i < 4; ++i) {
            pins.push_back(kv::platform::Construct<TKNBoolStatePin>(nullptr));
            // Each pin counts its own notices. `i` is captured by value, so every callback keeps
            // its own index.
            pins[i]->FOnDataChange = [&notices, i](TKNPin*, bool) { ++notices[i]; };
        }
        ASSERT_TRUE(pins[0]->ConnectByState(pins[1]));
        TKNStateDispatcher* group = pins[0]->GetConnectedDispatcher();
        ASSERT_TRUE(pins[2]->ConnectToState(group) && pins[3]->ConnectToState(group));
        ASSERT_EQ(group->Count(), 4);
        // b's handler still counts, and applies the row's change only on its first notice.
        pins[1]->FOnDataChange = [&](TKNPin*, bool) {
            if (++notices[1] == 1)
                row.change(pins, group);
        };
        pins[0]->SetValue(true);
        // Only b, c and d are checked. a is the sender.
        EXPECT_EQ(std::vector<int>(notices.begin() + 1, notices.end()), row.notices);
        // Pins freed by a row are null and are skipped here.
        for (TKNBoolStatePin* p : pins)
            if (p)
                p->Free();
    }
}

}  // namespace
