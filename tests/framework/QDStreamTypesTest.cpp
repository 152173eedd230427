// Signal pins: held starts and stops, buffer delivery and its failures,
// disconnects made from handlers, the typed pins and the unit's start-up.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "framework/streams/QDStreamTypes.h"
#include "tests/framework/FrameworkTestSupport.h"
#include "tests/framework/KNPinsFixtures.h"

using kv::platform::Guid;
using kv::platform::Ref;

using namespace kntest;

namespace {

// The first class test that matches names the operation, so the end-stop check stays ahead of the
// stop check.
std::string KindOf(IKNNotifyOperation* AOperation)
{
    TKNNotifyOperation* op = AOperation->Instance();
    if (op->Is<TKNEndStopOperation>())
        return "endstop";
    if (op->Is<TKNStopOperation>())
        return "stop";
    if (op->Is<TKNStartOperation>())
        return "start";
    if (op->Is<TKNSuppliedBufferOperation>())
        return "buffer";
    if (op->Is<TKNSuppliedSingleOperation>())
        return "single";
    return "other";
}

// What reached a handler, in order; OnOperation runs after each record.
struct Recorder {
    std::vector<std::string> Events;
    std::function<void(IKNNotifyOperation*)> OnOperation;

    // The handler always returns result 0. The event is recorded before OnOperation runs, so a
    // throw or a cut link inside OnOperation still leaves it in Events.
    TQDOperationEvent Handler()
    {
        return [this](TKNBasicPin*, PDataTypeID, IKNNotifyOperation* AOperation, TKNNotifyState) {
            Events.push_back(KindOf(AOperation));
            if (OnOperation)
                OnOperation(AOperation);
            return TKNNotifyResult(0);
        };
    }
    int Count(const std::string& AKind) const
    {
        return static_cast<int>(std::count(Events.begin(), Events.end(), AKind));
    }
};

// A signal input of exactly one stream type, so that a link to another
// signal type goes through a converter.
class TOneTypeSink : public TQDKNSinkPin {
public:
    // Registers exactly the one given type, so a source of any other signal type can only reach
    // this pin through a converter.
    TOneTypeSink(Guid AType, TQDOperationEvent AOnOperation) : TQDKNSinkPin(nullptr, nullptr, std::move(AOnOperation))
    {
        AddSignalType(AType);
    }
};

Ref<TQDRealBuffer> Reals(std::vector<double> AValues)
{
    return TQDRealBuffer::CreateData(AValues.data(), static_cast<uint32_t>(AValues.size()));
}

// A 44100 sample-rate start sent through Notify, which the source then holds as its start
// operation.
void SendStart(TKNSourcePin& ASource)
{
    auto start = KNMakeOperation<TKNStartSampleRateOperation>(44100.0);
    ASource.Notify(start.get());
}

}  // namespace

TEST(QDSignalPins, HeldStartReachesLateSinksAndDisconnectsStop)
{
    enum class Before { Nothing, Start, StartThenStop };
    const struct {
        const char* name;
        Before before;
        bool fromSourceSide;
        int starts;    // at the sink after connecting
        int connects;  // FOnConnect runs
    } rows[] = {
        {"connect from the source side while started", Before::Start, true, 2, 2},
        {"connect from the sink side while started", Before::Start, false, 1, 1},
        {"connect after a stop", Before::StartThenStop, false, 0, 1},
        {"connect from the source side after a stop", Before::StartThenStop, true, 0, 2},
        {"connect before anything was sent", Before::Nothing, false, 0, 1},
    };
    // Connecting from the source side while started replays the held start and runs FOnConnect
    // twice, while the sink side does each once. After a stop nothing is held, so no start is
    // replayed.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Recorder received;
        int connects = 0;
        PIN(TQDKNRealSourcePin, source, nullptr, nullptr, nullptr);
        source.FOnConnect = [&](kv::platform::Persistent*) { ++connects; };
        PIN(TQDKNRealSinkPin, sink, nullptr, nullptr, received.Handler());
        if (row.before != Before::Nothing)
            SendStart(source);
        if (row.before == Before::StartThenStop)
            source.Stop();
        ASSERT_TRUE(row.fromSourceSide ? source.Connect(&sink) : sink.Connect(&source));
        EXPECT_EQ(received.Count("start"), row.starts);
        EXPECT_EQ(connects, row.connects);
        EXPECT_EQ(received.Count("stop"), 0);
        // A stop even without a start, and only to the sink that goes.
        sink.Disconnect();
        EXPECT_EQ(received.Count("stop"), 1);
        // Events hold only the replayed starts and the one stop.
        EXPECT_EQ(static_cast<int>(received.Events.size()), row.starts + 1);
    }
}

TEST(QDSignalPins, EveryRouteOfADisconnectGivesExactlyOneStop)
{
    const struct {
        const char* name;
        std::function<void(TQDKNRealSourcePin& source, TQDKNSinkPin*& sink, TQDKNRealSourcePin& other)> cut;
    } rows[] = {
        {"source DisconnectFrom", [](auto& source, auto*& sink, auto&) { source.DisconnectFrom(sink); }},
        {"source Disconnect", [](auto& source, auto*&, auto&) { source.Disconnect(); }},
        {"sink Connect(nil)", [](auto&, auto*& sink, auto&) { sink->Connect(nullptr); }},
        {"sink reconnected elsewhere", [](auto&, auto*& sink, auto& other) { ASSERT_TRUE(sink->Connect(&other)); }},
        {"sink Disconnect", [](auto&, auto*& sink, auto&) { sink->Disconnect(); }},
        {"sink Free", [](auto&, auto*& sink, auto&) { std::exchange(sink, nullptr)->Free(); }},
    };
    // Six ways of cutting a link, each tried both directly and through a converter, must each
    // deliver exactly one stop to the sink.
    for (const bool throughConverter : {false, true})
        for (const auto& row : rows) {
            SCOPED_TRACE(std::string(row.name) + (throughConverter ? ", through a converter" : ""));
            Recorder received, sharing;
            PIN(TQDKNRealSourcePin, source, nullptr, nullptr, nullptr);
            PIN(TQDKNRealSourcePin, other, nullptr, nullptr, nullptr);
            TQDKNSinkPin* sink;
            if (throughConverter)
                sink = kv::platform::Construct<TOneTypeSink>(GUID_QDBinaryArray, received.Handler());
            else
                sink = kv::platform::Construct<TQDKNRealSinkPin>(nullptr, nullptr, received.Handler());
            // A second sink on the same converter hears nothing of the first one's stop.
            PIN(TOneTypeSink, bystander, GUID_QDBinaryArray, sharing.Handler());
            // Both sinks share one converter, as the count of 1 shows.
            ASSERT_TRUE(sink->Connect(&source) && bystander.Connect(&source));
            ASSERT_EQ(source.GetConverterCount(), 1);
            SendStart(source);
            row.cut(source, sink, other);
            EXPECT_EQ(received.Count("stop"), 1);
            EXPECT_FALSE(source.IsConnectedTo(sink));
            // Source Disconnect stops every sink, the bystander included, so that row skips the
            // bystander check.
            if (std::string(row.name) != "source Disconnect") {
                EXPECT_EQ(sharing.Count("stop"), 0);
            }
            // The Free route set sink to null, so it is not freed twice.
            if (sink)
                sink->Free();
        }
}

TEST(QDSignalPins, SubmitBufferDropsWhatReceiversRaiseAndGoesOn)
{
    const struct {
        const char* name;
        std::function<void()> raise;
    } rows[] = {
        {"range error", [] { throw kv::platform::ERangeError("Index out of range = 7"); }},
        {"pin re-entry error", [] { throw EKNException(KNPinDependsOnItselfText); }},
        {"standard exception", [] { throw std::bad_alloc(); }},
        {"anything", [] { throw 42; }},
    };
    // The first sink's handler throws once. SubmitBuffer catches any thrown value, returns 0 and
    // goes on with the next submit.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Recorder first, second;
        bool raise = true;
        // std::exchange makes only the first call throw.
        first.OnOperation = [&](IKNNotifyOperation*) {
            if (std::exchange(raise, false))
                row.raise();
        };
        PIN(TQDKNRealSourcePin, source, nullptr, nullptr, nullptr);
        PIN(TQDKNRealSinkPin, a, nullptr, nullptr, first.Handler());
        PIN(TQDKNRealSinkPin, b, nullptr, nullptr, second.Handler());
        ASSERT_TRUE(a.Connect(&source) && b.Connect(&source));
        auto buffer = Reals({1, 2, 3});
        EXPECT_EQ(source.SubmitBuffer(*buffer), 0);
        EXPECT_EQ(source.SubmitBuffer(*buffer), 0);
        EXPECT_EQ(first.Count("buffer"), 2);
        EXPECT_EQ(second.Count("buffer"), 1);  // the raise ended the first send
    }
}

TEST(QDSignalPins, OtherSendsLetReceiversErrorsThrough)
{
    Recorder received;
    received.OnOperation = [](IKNNotifyOperation*) { throw kv::platform::ERangeError("raised"); };
    PIN(TQDKNComboRealSourcePin, source, nullptr, nullptr, nullptr);
    PIN(TQDKNComboRealSinkPin, sink, nullptr, nullptr, received.Handler());
    // Upstream: the source's handler raises.
    PIN(TQDKNRealSourcePin, upstream, nullptr, nullptr, received.Handler());
    PIN(TQDKNRealSinkPin, pumped, nullptr, nullptr, nullptr);
    // The combo sink hears what the source sends, and pumped is linked so that MasterPump reaches
    // upstream's handler.
    ASSERT_TRUE(sink.Connect(&source) && pumped.Connect(&upstream));
    // Unlike SubmitBuffer, these sends let the handler's exception pass through to the caller.
    EXPECT_THROW(source.Stop(), kv::platform::ERangeError);
    EXPECT_THROW(source.EndStop(), kv::platform::ERangeError);
    EXPECT_THROW(source.SubmitFloat(1.5f), kv::platform::ERangeError);
    EXPECT_THROW(SendStart(source), kv::platform::ERangeError);
    EXPECT_THROW(pumped.MasterPump(nullptr), kv::platform::ERangeError);
    // Only a send that returned moves the held start: a raised start is not
    // held, and a raised stop leaves the start that was held.
    EXPECT_FALSE(source.GetStartOperation());
    // The raise is switched off so that the start goes through and is held, then switched back on
    // so that the stop raises.
    auto raise = std::exchange(received.OnOperation, nullptr);
    SendStart(source);
    const auto held = source.GetStartOperation();
    ASSERT_TRUE(held);
    received.OnOperation = raise;
    EXPECT_THROW(source.Stop(), kv::platform::ERangeError);
    EXPECT_EQ(source.GetStartOperation(), held);
    received.OnOperation = nullptr;
    sink.Disconnect();
    pumped.Disconnect();
}

TEST(QDSignalPins, TwoSinksShareOneBlockUntilOneWrites)
{
    // Both sinks receive the same submitted buffer, and MakeCopy gives each its own buffer object
    // on that block. Only the writer's SetItem moves it to a fresh block.
    auto submitted = Reals({3, 5});
    Ref<IQDData> kept, seen;
    Recorder writer, reader;
    writer.OnOperation = [&](IKNNotifyOperation* op) {
        if (auto* supplied = op->Instance()->As<TKNSuppliedBufferOperation>()) {
            // Receivers wrap the operation's buffer before writing.
            kept = supplied->Buffer->MakeCopy();
            dynamic_cast<IQDRealBuffer&>(*kept).SetItem(0, -1);
        }
    };
    reader.OnOperation = [&](IKNNotifyOperation* op) {
        if (auto* supplied = op->Instance()->As<TKNSuppliedBufferOperation>())
            seen = supplied->Buffer->MakeCopy();
    };
    PIN(TQDKNRealSourcePin, source, nullptr, nullptr, nullptr);
    PIN(TQDKNRealSinkPin, a, nullptr, nullptr, writer.Handler());
    PIN(TQDKNRealSinkPin, b, nullptr, nullptr, reader.Handler());
    ASSERT_TRUE(a.Connect(&source) && b.Connect(&source));
    source.SubmitBuffer(*submitted);
    ASSERT_TRUE(kept && seen);
    EXPECT_NE(kept.get(), seen.get());
    EXPECT_EQ(BlockOf(*seen), BlockOf(*submitted));  // no sample copied on the way
    EXPECT_NE(BlockOf(*kept), BlockOf(*submitted));  // the writer took a block of its own
    auto& values = dynamic_cast<IQDRealBuffer&>(*seen);
    EXPECT_EQ(values.GetItem(0), 3);
    EXPECT_EQ(values.GetItem(1), 5);
    // The producer goes on writing into its buffer; what was kept stays.
    submitted->SetItem(1, 9);
    EXPECT_EQ(values.GetItem(1), 5);
}

TEST(QDSignalPins, HandlersMayDisconnectOrFreePinsOfTheirSource)
{
    const struct {
        const char* name;
        bool freeOther;  // else the handler disconnects its own input
        bool freeOwn;
    } rows[] = {
        {"handler disconnects its own input", false, false},
        {"handler frees another sink of the same source", true, false},
        {"handler frees its own input", false, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Recorder acting, victim;
        PIN(TQDKNRealSourcePin, source, nullptr, nullptr, nullptr);
        auto* own = kv::platform::Construct<TQDKNRealSinkPin>(nullptr, nullptr, acting.Handler());
        auto* other = kv::platform::Construct<TQDKNRealSinkPin>(nullptr, nullptr, victim.Handler());
        ASSERT_TRUE(own->Connect(&source) && other->Connect(&source));
        bool done = false;
        acting.OnOperation = [&](IKNNotifyOperation* op) {
            // Only the first buffer triggers the action, so the second submit shows what remains
            // connected.
            if (KindOf(op) != "buffer" || std::exchange(done, true))
                return;
            if (row.freeOther)
                std::exchange(other, nullptr)->Free();
            else if (row.freeOwn)
                std::exchange(own, nullptr)->Free();
            else
                own->Disconnect();
        };
        auto buffer = Reals({1});
        source.SubmitBuffer(*buffer);
        source.SubmitBuffer(*buffer);
        // cut is the recorder of the pin that was freed or disconnected, and kept is the recorder
        // of the sink that stayed.
        Recorder& cut = row.freeOther ? victim : acting;
        Recorder& kept = row.freeOther ? acting : victim;
        // The pin that went got its stop and nothing after it.
        ASSERT_FALSE(cut.Events.empty());
        EXPECT_EQ(cut.Events.back(), "stop");
        EXPECT_EQ(cut.Count("stop"), 1);
        // It may have heard the first buffer before the cut, but never the second.
        EXPECT_LE(cut.Count("buffer"), 1);
        EXPECT_EQ(kept.Count("buffer"), 2);
        EXPECT_EQ(source.GetSinkCount(), 1);
        acting.OnOperation = nullptr;
        if (own)
            own->Free();
        if (other)
            other->Free();
    }
}

TEST(QDSignalPins, AHandlerMayCutItsOwnLinkOnEveryRoute)
{
    using Cut = std::function<void(TQDKNSourcePin * &source, TQDKNSinkPin * &sink, TQDKNSourcePin & other)>;
    const struct {
        const char* name;
        Cut cut;
        bool everySinkStops;  // the source loses all its sinks
    } routes[] = {
        {"sink Disconnect", [](auto&, auto*& sink, auto&) { sink->Disconnect(); }, false},
        {"sink Connect(nil)", [](auto&, auto*& sink, auto&) { sink->Connect(nullptr); }, false},
        {"sink Free", [](auto&, auto*& sink, auto&) { std::exchange(sink, nullptr)->Free(); }, false},
        {"sink reconnected elsewhere", [](auto&, auto*& sink, auto& other) { EXPECT_TRUE(sink->Connect(&other)); },
         false},
        {"source DisconnectFrom", [](auto*& source, auto*& sink, auto&) { source->DisconnectFrom(sink); }, false},
        {"source Disconnect", [](auto*& source, auto*&, auto&) { source->Disconnect(); }, true},
        {"source Free", [](auto*& source, auto*&, auto&) { std::exchange(source, nullptr)->Free(); }, true},
    };
    const std::int32_t integers[] = {4, 5};
    const struct {
        const char* name;
        std::function<TQDKNSourcePin*()> makeSource;
        std::function<TQDKNSinkPin*(TQDOperationEvent)> makeSink;  // the acting sink and the bystander
        Ref<IQDData> buffer;
        int converters;
    } links[] = {
        {"direct link", [] { return kv::platform::Construct<TQDKNRealSourcePin>(nullptr, nullptr, nullptr); },
         [](TQDOperationEvent h) { return kv::platform::Construct<TQDKNRealSinkPin>(nullptr, nullptr, h); }, Reals({1}),
         0},
        {"shared converter", [] { return kv::platform::Construct<TQDKNRealSourcePin>(nullptr, nullptr, nullptr); },
         [](TQDOperationEvent h) { return kv::platform::Construct<TOneTypeSink>(GUID_QDBinaryArray, h); }, Reals({1}),
         1},
        // The integer-to-real converter serves the acting sink alone; the
        // bystander takes integers directly.
        {"lone converter", [] { return kv::platform::Construct<TQDKNIntegerSourcePin>(nullptr, nullptr, nullptr); },
         [](TQDOperationEvent h) { return kv::platform::Construct<TQDKNRealSinkPin>(nullptr, nullptr, h); },
         TQDIntegerBuffer::CreateData(integers, 2), 1},
    };
    // Three link kinds times seven routes: on its first buffer, the acting sink's own handler cuts
    // the link while the source is still sending.
    for (const auto& link : links)
        for (const auto& route : routes) {
            SCOPED_TRACE(std::string(route.name) + ", " + link.name);
            Recorder acting, bystanding;
            TQDKNSourcePin* source = link.makeSource();
            // other is only the target of the reconnect route, and Owned frees it at the end of
            // each pass.
            kv::platform::Owned<TQDKNSourcePin> other(link.makeSource());
            TQDKNSinkPin* sink = link.makeSink(acting.Handler());
            // For the lone converter the bystander takes integers, so the converter serves the
            // acting sink alone and goes when that sink's link goes.
            TQDKNSinkPin* bystander =
                std::string(link.name) == "lone converter"
                    ? kv::platform::Construct<TQDKNIntegerSinkPin>(nullptr, nullptr, bystanding.Handler())
                    : link.makeSink(bystanding.Handler());
            ASSERT_TRUE(sink->Connect(source) && bystander->Connect(source));
            ASSERT_EQ(source->GetConverterCount(), link.converters);
            SendStart(*source);
            bool done = false;
            acting.OnOperation = [&](IKNNotifyOperation* op) {
                if (KindOf(op) == "buffer" && !std::exchange(done, true))
                    route.cut(source, sink, *other);
            };
            // The loop stops early once the Free route has freed the source.
            for (int i = 0; i < 2 && source; ++i)
                source->SubmitBuffer(*link.buffer);
            EXPECT_TRUE(done);
            // The acting sink heard one stop, after its one buffer.
            EXPECT_EQ(acting.Count("buffer"), 1);
            EXPECT_EQ(acting.Count("stop"), 1);
            EXPECT_EQ(acting.Events.back(), "stop");
            EXPECT_EQ(bystanding.Count("stop"), route.everySinkStops ? 1 : 0);
            if (source) {
                // Only a shared converter still serving the bystander stays after the acting
                // sink's link is cut.
                const bool converterStays = std::string(link.name) == "shared converter" && !route.everySinkStops;
                EXPECT_EQ(source->GetSinkCount(), route.everySinkStops ? 0 : 1);
                EXPECT_EQ(source->GetConverterCount(), converterStays ? 1 : 0);
                EXPECT_FALSE(sink && source->IsConnectedTo(sink));
            }
            if (!route.everySinkStops) {
                EXPECT_EQ(bystanding.Count("buffer"), 2);
            }
            acting.OnOperation = nullptr;
            if (sink)
                sink->Free();
            bystander->Free();
            if (source)
                source->Free();
        }
}

TEST(QDSignalPins, TypedPinsAnswerTheirTypesAndTheirBasesTypes)
{
    // The combo real-int matrix sink answers its own types and its bases' types, but not complex,
    // universal or the generic data-stream interface.
    PIN(TQDKNComboRealIntMatrixSinkPin, waterfall, nullptr, nullptr, nullptr);
    for (const Guid& id : {GUID_QDRealArray, GUID_KNReal, GUID_KNFloat, GUID_QDIntegerArray, GUID_KNInteger,
                           GUID_QDRealMatrix, IQDDataStream::IID})
        EXPECT_TRUE(waterfall.QueryInterface(id)) << StreamTypeToName(id);
    for (const Guid& id : {GUID_QDComplexArray, GUID_QDUniversalStream, IKNDataStream::IID})
        EXPECT_FALSE(waterfall.QueryInterface(id)) << StreamTypeToName(id);

    PIN(TQDKNComboRealSourcePin, combo, nullptr, nullptr, nullptr);
    TKNPinTypeRestricted types;
    // The combo source lists the clock, universal stream, float and real-array types in this
    // order, and the plain real source has no float type.
    combo.CollectTypes(types);
    ASSERT_EQ(types.GetLength(), 4);
    EXPECT_EQ(types.GetID(0), GUID_KNClock);
    EXPECT_EQ(types.GetID(1), GUID_QDUniversalStream);
    EXPECT_EQ(types.GetID(2), GUID_KNFloat);
    EXPECT_EQ(types.GetID(3), GUID_QDRealArray);
    EXPECT_TRUE(combo.QueryInterface(GUID_KNFloat));

    PIN(TQDKNRealSourcePin, plain, nullptr, nullptr, nullptr);
    TKNPinTypeRestricted plainTypes;
    plain.CollectTypes(plainTypes);
    EXPECT_EQ(plainTypes.IndexOf(GUID_KNFloat), -1);
}

TEST(QDSignalPins, ARealSourceWithFloatFeedsSingleInputsAndClocksTick)
{
    // The extra true argument lets this real source also feed the float input and the clock.
    PIN(TQDKNRealSourcePin, source, nullptr, nullptr, nullptr, true);
    PIN(TKNFloatSinkPin, single, nullptr);
    PIN(TKNClockSinkPin, clock, nullptr);
    int ticks = 0;
    clock.FOnClock = [&](TKNPin*) { ++ticks; };
    ASSERT_TRUE(single.Connect(&source));
    ASSERT_TRUE(clock.Connect(&source));
    source.SubmitBuffer(*Reals({-2.5, 7}));
    // The float input takes the buffer's first element, and the clock ticks once per buffer.
    EXPECT_EQ(single.GetValue(), -2.5f);
    EXPECT_EQ(ticks, 1);
    // An empty buffer raises at element 0; the submit drops it.
    EXPECT_EQ(source.SubmitBuffer(*Reals({})), 0);
    EXPECT_EQ(single.GetValue(), -2.5f);
}

TEST(QDSignalPins, DeliveryFunctionsSkipNewLinks)
{
    Recorder received;
    PIN(TQDKNRealSinkPin, sink, nullptr, nullptr, received.Handler());
    const Guid type = GUID_QDRealArray;
    auto op = KNMakeOperation<TKNStopOperation>();
    // The nsNewLink flag makes the dispatch skip the pin; without it the stop arrives.
    SignalStreamDispatch(nullptr, &sink, &type, op.get(), nsNewLink | nsLastIteration);
    EXPECT_TRUE(received.Events.empty());
    SignalStreamDispatch(nullptr, &sink, &type, op.get(), nsLastIteration);
    EXPECT_EQ(received.Events, std::vector<std::string>{"stop"});
}

TEST(QDStreamTypes, StartUpRegistersTypesBuffersAndConvertersInOrder)
{
    const std::pair<Guid, const char*> names[] = {
        {GUID_QDBinaryArray, "QD binary array"},
        {GUID_QDRealArray, "QD real array"},
        {GUID_QDIntegerArray, "QD integer array"},
        {GUID_QDComplexArray, "QD complex array"},
        {GUID_QDUniversalStream, "QD Universal stream"},
        {GUID_QDGenericStream, "QD Generic stream"},
        {GUID_QDPairedBuffersStream, "QD Paired Buffers stream"},
        {GUID_QDString, "QD String"},
        {GUID_QDRealMatrix, "QD Real Matrix"},
        {GUID_QDUserControlStream, "User control stream"},
    };
    for (const auto& [id, name] : names) {
        EXPECT_EQ(StreamTypeToName(id), name);
        // The universal and user-control types are registered without SignalStreamDispatch as
        // their dispatcher.
        const bool delivered = id != GUID_QDUniversalStream && id != GUID_QDUserControlStream;
        EXPECT_EQ(GetStreamTypeDispatcher(id) == SignalStreamDispatch, delivered) << name;
    }
    const auto buffers = QDBufferTypes();
    ASSERT_GE(buffers.size(), 5u);
    const std::pair<Guid, int> sizes[] = {{GUID_QDGenericStream, 1},
                                          {GUID_QDBinaryArray, 1},
                                          {GUID_QDRealArray, 8},
                                          {GUID_QDIntegerArray, 4},
                                          {GUID_QDComplexArray, 16}};
    // The first five buffer entries come in this order with these sample sizes in bytes, for
    // example 8 for reals and 16 for complex values.
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(buffers[i].ID, sizes[i].first);
        EXPECT_EQ(buffers[i].SampleSize, sizes[i].second);
    }
    // Entry 2 is the real array, and its create function gives a real buffer of the requested 3
    // elements.
    auto made = buffers[2].CreateFunction(3);
    EXPECT_NE(dynamic_cast<TQDRealBuffer*>(made.get()), nullptr);
    EXPECT_EQ(made->GetSize(), 3u);

    const std::pair<Guid, Guid> pairs[] = {
        {GUID_QDIntegerArray, GUID_QDBinaryArray},
        {GUID_QDRealArray, GUID_QDBinaryArray},
        {GUID_QDComplexArray, GUID_QDBinaryArray},
        {GUID_QDIntegerArray, GUID_QDRealArray},
        {GUID_KNDateTime, GUID_QDString},
        {GUID_KNInteger, GUID_QDString},
        {GUID_KNReal, GUID_QDString},
        {GUID_QDRealArray, GUID_QDRealMatrix},
    };
    int previous = -1;
    // The converters must be registered in the listed order, so their indices strictly increase.
    for (const auto& [from, to] : pairs) {
        const int index = FindFormatConverterIndex(from, to);
        EXPECT_GT(index, previous) << StreamTypeToName(from) << " -> " << StreamTypeToName(to);
        previous = index;
    }
}

TEST(QDStreamTypes, ReRegisteringABufferTypeKeepsItsSize)
{
    const Guid id = Guid::Parse("{5A000000-0000-4000-8000-0000000000B5}");
    auto create = [](std::int32_t n) -> Ref<TQDGenericBuffer> {
        return TQDBlockBuffer::CreateSize(static_cast<uint32_t>(n));
    };
    // A second registration of the same id keeps the first sample size, 2, and the single entry,
    // but takes the new null create function.
    RegisterBufferType(id, 2, create, nullptr);
    RegisterBufferType(id, 8, nullptr, nullptr);
    int found = 0;
    for (const auto& e : QDBufferTypes())
        if (e.ID == id) {
            ++found;
            EXPECT_EQ(e.SampleSize, 2);
            EXPECT_EQ(e.CreateFunction, nullptr);
        }
    EXPECT_EQ(found, 1);
}

namespace {

// The buffers that reached a handler.
struct Buffers {
    std::vector<Ref<IQDData>> Received;
    std::vector<std::uint32_t> OperationIDs;
    TQDOperationEvent Handler()
    {
        // Records the ID of every operation and, for supplied-buffer operations, the buffer
        // itself.
        return [this](TKNBasicPin*, PDataTypeID, IKNNotifyOperation* AOperation, TKNNotifyState) {
            OperationIDs.push_back(AOperation->Instance()->FOperationID);
            if (auto* supplied = AOperation->Instance()->As<TKNSuppliedBufferOperation>())
                Received.push_back(supplied->Buffer);
            return TKNNotifyResult(0);
        };
    }
};

}  // namespace

TEST(QDConverters, BuffersArriveConvertedAndViewsShareTheBlock)
{
    const Ipp64fc complex[] = {{1, 2}, {3, 4}, {5, 6}};
    const std::int32_t integers[] = {-2, 7};
    const struct {
        const char* name;
        std::function<TKNSourcePin*()> makeSource;
        Guid sinkType;
        Ref<IQDData> buffer;
        std::uint32_t byteSize;
        bool sharesBlock;
    } rows[] = {
        {"3 reals as bytes", [] { return kv::platform::Construct<TQDKNRealSourcePin>(nullptr, nullptr, nullptr); },
         GUID_QDBinaryArray, Reals({1, 2, 3}), 24, true},
        {"3 complex values as bytes", [] { return kv::platform::Construct<TQDKNSourcePin>(nullptr, nullptr, nullptr); },
         GUID_QDBinaryArray, TQDComplexBuffer::CreateData(complex, 3), 48, true},
        {"2 integers as bytes",
         [] { return kv::platform::Construct<TQDKNIntegerSourcePin>(nullptr, nullptr, nullptr); }, GUID_QDBinaryArray,
         TQDIntegerBuffer::CreateData(integers, 2), 8, true},
        {"2 integers as reals",
         [] { return kv::platform::Construct<TQDKNIntegerSourcePin>(nullptr, nullptr, nullptr); }, GUID_QDRealArray,
         TQDIntegerBuffer::CreateData(integers, 2), 16, false},
        {"5 reals as a matrix", [] { return kv::platform::Construct<TQDKNRealSourcePin>(nullptr, nullptr, nullptr); },
         GUID_QDRealMatrix, Reals({1, 2, 3, 4, 5}), 40, true},
    };
    // The byte and matrix views keep the submitted block. Integers to reals need a new block of 2
    // × 8 = 16 bytes.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        kv::platform::Owned<TKNSourcePin> source(row.makeSource());
        // A plain signal source answers neither real nor integer arrays, so it is given the
        // complex type.
        if (row.sinkType == GUID_QDBinaryArray && !source->QueryInterface(GUID_QDRealArray) &&
            !source->QueryInterface(GUID_QDIntegerArray))
            source->AddType(GUID_QDComplexArray);  // a complex output
        Buffers out;
        PIN(TOneTypeSink, sink, row.sinkType, out.Handler());
        ASSERT_TRUE(sink.Connect(source.get()));
        ASSERT_EQ(source->GetConverterCount(), 1);
        auto* signal = dynamic_cast<TQDKNSourcePin*>(source.get());
        signal->SubmitBuffer(*row.buffer);
        ASSERT_EQ(out.Received.size(), 1u);
        auto& received = dynamic_cast<IQDDataBuffer&>(*out.Received[0]);
        EXPECT_EQ(received.GetByteSize(), row.byteSize);
        EXPECT_EQ(BlockOf(received) == BlockOf(*row.buffer), row.sharesBlock);
        if (row.sinkType == GUID_QDBinaryArray) {
            // A byte view must hold the very same bytes as the submitted buffer.
            EXPECT_EQ(
                std::memcmp(received.ByteRead(), dynamic_cast<IQDDataBuffer&>(*row.buffer).ByteRead(), row.byteSize),
                0);
        }
        if (row.sinkType == GUID_QDRealArray) {
            auto& reals = dynamic_cast<IQDRealBuffer&>(received);
            EXPECT_EQ(reals.GetItem(0), -2.0);
            EXPECT_EQ(reals.GetItem(1), 7.0);
        }
        if (row.sinkType == GUID_QDRealMatrix) {
            auto& matrix = dynamic_cast<IQDRealMatrixBuffer&>(received);
            // The five reals arrive as a matrix of 1 row and 5 columns.
            EXPECT_EQ(matrix.GetRows(), 1);
            EXPECT_EQ(matrix.GetCols(), 5);
        }
        // Any other operation passes the converter unchanged.
        auto start = KNMakeOperation<TKNStartSampleRateOperation>(8000.0);
        signal->Notify(start.get());
        ASSERT_EQ(out.OperationIDs.size(), 2u);
        // The start passes through the converter unchanged and keeps its operation ID.
        EXPECT_EQ(out.OperationIDs[1], start->Instance()->FOperationID);
    }
}

TEST(QDConverters, IntegerToRealAlsoFeedsSingleInputs)
{
    PIN(TQDKNIntegerSourcePin, source, nullptr, nullptr, nullptr);
    Buffers reals;
    PIN(TQDKNRealSinkPin, realInput, nullptr, nullptr, reals.Handler());
    PIN(TKNFloatSinkPin, singleInput, nullptr);
    ASSERT_TRUE(realInput.Connect(&source));
    // The float input is served by the converter that the real input made.
    ASSERT_TRUE(singleInput.Connect(&source));
    // The float input reuses the converter that the real input made, so the count stays 1.
    EXPECT_EQ(source.GetConverterCount(), 1);
    const std::int32_t values[] = {-2, 7};
    source.SubmitBuffer(*TQDIntegerBuffer::CreateData(values, 2));
    // The float input takes the first integer, -2, as a float.
    EXPECT_EQ(singleInput.GetValue(), -2.0f);
    ASSERT_EQ(reals.Received.size(), 1u);
    // A buffer of another kind cannot be read as integers: dropped by the submit.
    EXPECT_EQ(source.SubmitBuffer(*Reals({1})), 0);
    EXPECT_EQ(reals.Received.size(), 1u);
}

TEST(QDConverters, ARealValueArrivesAsText)
{
    PIN(TKNRealSourcePin, source, nullptr);
    std::vector<std::string> texts;
    PIN(TOneTypeSink, sink, GUID_QDString, [&](TKNBasicPin*, PDataTypeID, IKNNotifyOperation* op, TKNNotifyState) {
        if (auto* text = op->Instance()->As<TKNSuppliedStringOperation>())
            texts.push_back(text->Value);
        return TKNNotifyResult(0);
    });
    ASSERT_TRUE(sink.Connect(&source));
    // The converter turns each real into text, 1.5e20 into "1.5E20" and -0.25 into "-0.25".
    source.SubmitReal(1.5e20);
    source.SubmitReal(-0.25);
    EXPECT_EQ(texts, (std::vector<std::string>{"1.5E20", "-0.25"}));
}

TEST(QDValueFormat, DisplayDigits)
{
    const struct {
        std::int32_t digits;
        bool fixed;
        double from, to;
        std::int32_t expected;
    } rows[] = {
        {4, false, 0, 250, 1},  {4, false, 0, 0.05, 5},     {3, false, 0, 1, 2},
        {2, false, 0, 1000, 0}, {3, false, 5, 5, 1},        {0, false, 0, 1, 0},
        {7, true, 0, 1000, 7},  {4, false, 0, INFINITY, 0},  // a range that is no number places no decimals
    };
    // The rows fix the rule: 4 digits over 0..250 leave 1 decimal, over 0..0.05 they give 5, 2
    // digits over 1000 give none, the empty range 5..5 gives 1, and fixed mode returns the digits
    // unchanged.
    for (const auto& r : rows)
        EXPECT_EQ(GetDisplayDigits(r.digits, r.fixed, r.from, r.to), r.expected)
            << r.digits << " " << r.fixed << " " << r.from << " " << r.to;
}

TEST(QDValueFormat, DisplayTextsFollowTheFormatConventions)
{
    const struct {
        bool fixed;
        std::int32_t digits;
        bool exponent;
        double value, from, to;
        const char* expected;
    } rows[] = {
        {false, 4, false, 12.3456, 0, 250, "12.3"},
        {true, 2, false, -0.125, 0, 1, "-0.12"},  // half to even on the binary value
        {true, 0, false, 2.5, 0, 1, "2"},
        // The edge of fixed notation: 15 digits before the separator stay fixed.
        {true, 2, false, 999999999999999.0, 0, 1, "999999999999999.00"},
        {true, 2, false, 1e15, 0, 1, "1.00E+015"},
        {true, 3, false, -1.5e300, 0, 1, "-1.500E+300"},
        {false, 2, false, 1e20, 0, 1e21, "1.00000000000000E+020"},
        {true, 3, true, 12345.0, 0, 1, "1.23E+004"},
        {true, 1, true, 0.00042, 0, 1, "4E-004"},
        {false, 3, true, -12345.0, 0, 1, "-1.23450000000000E+004"},
        {false, 4, false, NAN, 0, 1, "NAN"},
    };
    // Fixed notation switches to an exponent at 1e15. With the exponent flag, digits counts
    // significant digits: 12345 with 3 gives "1.23E+004". Non-fixed exponent texts carry 15
    // significant digits.
    for (const auto& r : rows) {
        std::string text;
        FloatToDisplayText(r.fixed, r.digits, r.exponent, r.value, r.from, r.to, text);
        EXPECT_EQ(text, r.expected) << r.value;
    }
}

TEST(QDValueFormat, TrimExponentText)
{
    // The mantissa is cut to the given number of decimals, and leading zeros of an unsigned
    // exponent are stripped.
    EXPECT_EQ(TrimExponentText("1.2345E0020", 2), "1.23E20");
    EXPECT_EQ(TrimExponentText("12E0005", 2), "12E5");  // no separator: only the zeros go
    EXPECT_EQ(TrimExponentText("1.2E0003", 4), "1.2E3");
    EXPECT_EQ(TrimExponentText("1.25", 1), "1.25");
    // An exponent with a sign keeps its zeros; only the mantissa is cut to 2 decimals.
    EXPECT_EQ(TrimExponentText("1.00000000000000E+020", 2), "1.00E+020");
}

TEST(QDValueFormat, GeneralFloatAndDateTimeTexts)
{
    EXPECT_EQ(QDDecimalSeparator(), ".");
    const std::pair<double, const char*> floats[] = {
        {0, "0"},
        {-2.5, "-2.5"},
        {1.0 / 3, "0.333333333333333"},
        {123456789012345.0, "123456789012345"},
        {1234567890123456.0, "1.23456789012346E15"},
        {0.00001, "0.00001"},
        {0.0000095, "9.5E-6"},
        {100, "100"},
        {INFINITY, "INF"},
    };
    // The general format keeps up to 15 significant digits and otherwise switches to an exponent,
    // as with 1234567890123456. Small values also switch, so 0.00001 stays plain and 0.0000095
    // does not.
    for (const auto& [value, text] : floats)
        EXPECT_EQ(QDFloatToText(value), text) << value;
    // The C locale's short date and long time; midnight shows no time.
    EXPECT_EQ(QDDateTimeToText(0), "12/30/99");
    // The fractional part is the time of day, so .75 gives 18:00:00. The negative -1.25 lands one
    // day before day 0 at 06:00. A value as large as 1e300 has no date and raises EConvertError.
    EXPECT_EQ(QDDateTimeToText(45000.75), "03/15/23 18:00:00");
    EXPECT_EQ(QDDateTimeToText(-1.25), "12/29/99 06:00:00");
    EXPECT_THROW(QDDateTimeToText(1e300), kv::platform::EConvertError);
}
