// The standard stream types, typed value pins and the standard converters.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "framework/pins/KNFormatConverter.h"
#include "framework/pins/KNPinEventHooks.h"
#include "framework/streams/QDStreamTypes.h"
#include "tests/framework/KNPinsFixtures.h"

using kv::platform::Guid;
using kv::platform::Ref;

using namespace kntest;

namespace {

// A source of one standard type that hands every operation to the
// receiver's value interface.
class TPlainSource : public TKNSourcePin {
public:
    // The one type is added with KNDispatchData, which hands each operation to the receiver's
    // value interface; FType keeps the type for QueryInterface.
    TPlainSource(kv::platform::Component* AOwner, Guid AType) : TKNSourcePin(AOwner), FType(AType)
    {
        AddType(AType, KNDispatchData);
    }
    // A typed sink connects only to a source that takes its type upstream.
    bool QueryInterface(const Guid& ID) override { return ID == FType || TKNSourcePin::QueryInterface(ID); }

private:
    // The type given at construction; QueryInterface answers yes to it, and to whatever the base
    // pin answers.
    Guid FType;
};

// The last operation that reached a test sink.
struct LastOperation {
    // Holds a reference to the latest operation, so As() can still read it after the notification
    // has returned.
    Ref<IKNNotifyOperation> Operation;
    // Counts every operation received since Watch. A test can compare it before and after a notice
    // to show that nothing was passed on.
    int Count = 0;
    void Watch(TTestSink& ASink)
    {
        // Replaces the sink's OnData and captures this, so this object must outlive any
        // notification the sink still gets.
        ASink.OnData = [this](IKNNotifyOperation* op, TKNNotifyState) {
            Operation = op;
            ++Count;
            return TKNNotifyResult(0);
        };
    }
    template <class T>
    T* As() const
    {
        // Gives null both before any operation arrives and when the last one is not a T, which is
        // why the tests assert non-null before dereferencing.
        return Operation ? Operation->Instance()->As<T>() : nullptr;
    }
};

TEST(KNStdTypes, NamesAreRegisteredInOrder)
{
    const std::pair<Guid, const char*> rows[] = {{GUID_KNClock, "Clock"},
                                                 {GUID_KNInt64, "64 bit Integer single"},
                                                 {GUID_KNString, "Sting"},
                                                 {GUID_KNRangedReal, "Ranged Real single"},
                                                 {GUID_KNDateTime, "Date/Time"}};
    for (const auto& [id, name] : rows)
        EXPECT_EQ(StreamTypeToName(id), name);
    EXPECT_NE(GetStreamTypeDispatcher(IKNDataStream::IID), nullptr);
    // Converters are looked up by (from, to): float to real is registered, while the reverse
    // lookup on the next line gives null.
    EXPECT_NE(GetFormatConverter(GUID_KNFloat, GUID_KNReal), nullptr);
    EXPECT_EQ(GetFormatConverter(GUID_KNReal, GUID_KNFloat), nullptr);
}

TEST(KNStdTypes, AFloatInputTakesTheRealSourcesValueAtOnce)
{
    PIN(TKNRealSourcePin, source, nullptr);
    PIN(TKNFloatSinkPin, input, nullptr);
    source.SubmitReal(2.5);
    std::vector<float> values;
    input.FOnDataChange = [&](TKNPin*, float v) { values.push_back(v); };
    // Connecting delivers the source's current value at once, so the 2.5 submitted before the link
    // is already recorded.
    ASSERT_TRUE(input.Connect(&source));
    EXPECT_EQ(values, std::vector<float>{2.5f});
    source.SubmitReal(0.1);
    EXPECT_EQ(values.back(), 0.1f);
    EXPECT_EQ(input.GetValue(), 0.1f);
    source.SetValue(0.1);  // unchanged: nothing sent
    EXPECT_EQ(values.size(), 2u);
}

TEST(KNStdTypes, AClockInputTicksForClocksAndValues)
{
    PIN(TKNFloatSourcePin, source, nullptr);
    PIN(TKNClockSinkPin, clock, nullptr);
    int ticks = 0, notifications = 0;
    clock.FOnClock = [&](TKNPin*) { ++ticks; };
    clock.FOnPinNotificationEvent = [&](TKNBasicPin*, PDataTypeID, IKNNotifyOperation*, TKNNotifyState) {
        ++notifications;
        return TKNNotifyResult(0);
    };
    ASSERT_TRUE(clock.Connect(&source));
    EXPECT_EQ(ticks, 0);  // the new-link notice is no tick
    source.Clock();
    source.SetValue(1.5f);
    // One tick comes from Clock() and one from the value change. The three notifications are these
    // two plus the new-link notice.
    EXPECT_EQ(ticks, 2);
    EXPECT_EQ(notifications, 3);

    // An answer up the link reaches the clock source's notification event.
    int answers = 0;
    // The handler is reached through the TKNClockSourcePin base that the float source has; it
    // counts only clock-needed operations.
    source.TKNClockSourcePin::FPinNotificationEvent = [&](TKNBasicPin*, PDataTypeID, IKNNotifyOperation* op,
                                                          TKNNotifyState) {
        answers += op->Instance()->Is<TKNClockNeededOperation>();
        return TKNNotifyResult(0);
    };
    auto needed = KNMakeOperation<TKNClockNeededOperation>(true);
    // The sink's Notify sends the operation up the link to the connected source.
    clock.Notify(needed.get());
    EXPECT_EQ(answers, 1);
}

TEST(KNStdTypes, PositionTimeInterpolatesWithinTheRangeAndAnEmptyRangeGivesItsStart)
{
    PIN(TKNInt64TimeRangedStatePin, position, nullptr);
    const TDateTime t = 46000.25;
    const TDateTime second = 1.0 / 86400.0;
    // A value of 250 in the range 0..1000, over one second, is 250/1000 of the way in: 250 ms
    // after t. The next line turns the difference into milliseconds and rounds it.
    position.SubmitValueRange(250, 0, 1000, t, t + second);
    EXPECT_EQ(std::nearbyint((position.GetPositionTime() - t) * 86400000.0), 250.0);
    // The range 7..7 is empty, so there is nothing to interpolate and the start time t comes back.
    position.SubmitValueRange(250, 7, 7, t, t + second);
    EXPECT_EQ(position.GetPositionTime(), t);
}

TEST(KNStdTypes, TimeRangedStatePinSendsLowHalvesInItsIntegerRange)
{
    PIN(TKNInt64TimeRangedStatePin, position, nullptr);
    PIN(TTestSink, sink, nullptr, nullptr, std::vector<Guid>{GUID_KNRangedInt64});
    ASSERT_TRUE(sink.ConnectByState(&position));
    std::vector<std::pair<std::int32_t, std::int32_t>> ranges;
    sink.OnData = [&](IKNNotifyOperation* op, TKNNotifyState) {
        if (auto* r = op->Instance()->As<TKNSuppliedIntRangeOperation>())
            ranges.emplace_back(r->Min, r->Max);
        return TKNNotifyResult(0);
    };
    // Only the low 32 bits are sent. (2^32 + 5) gives 5, and INT64_MAX's low half is 0xFFFFFFFF,
    // which is -1 as int32.
    position.SubmitRange((std::int64_t{1} << 32) + 5, INT64_MAX, 0, 1);
    ASSERT_EQ(ranges.size(), 1u);
    EXPECT_EQ(ranges[0], std::make_pair(5, -1));
}

TEST(KNStdTypes, StartOperationsCarryTheirRates)
{
    // 44100.5 is exact in both float and double, so the double SampleRate and the float Rate both
    // compare equal to it.
    auto op = KNMakeOperation<TKNStartSpectrumOperation>(44100.5);
    auto* start = op->Instance()->As<TKNStartSampleRateOperation>();
    ASSERT_NE(start, nullptr);
    EXPECT_EQ(start->SampleRate, 44100.5);
    EXPECT_EQ(start->Rate, 44100.5f);
    EXPECT_TRUE(op->Instance()->Is<TKNStartOperation>());
}

// ---- Converters ---------------------------------------------------------------------------

TEST(KNStdConverters, FloatToRealWidensTheNearestFloat)
{
    RegisterTestTypes();
    PIN(TKNFloatSourcePin, source, nullptr);
    PIN(TTestSink, sink, nullptr, nullptr, std::vector<Guid>{GUID_KNReal});
    LastOperation last;
    last.Watch(sink);
    ASSERT_TRUE(sink.Connect(&source));
    // The sink takes only real and the source gives only float, so the link goes through a
    // converter.
    ASSERT_TRUE(sink.IsConnectedByConverterTo(&source));
    EXPECT_NE(dynamic_cast<TKNFloatToRealFormatConverter*>(sink.FormatConverter()), nullptr);
    source.SetValue(0.1f);
    ASSERT_NE(last.As<TKNSuppliedRealOperation>(), nullptr);
    // The value is 0.1f widened to double, which is not the double nearest 0.1.
    EXPECT_EQ(last.As<TKNSuppliedRealOperation>()->Value, static_cast<double>(0.1f));
    EXPECT_NE(last.As<TKNSuppliedRealOperation>()->Value, 0.1);
}

TEST(KNStdConverters, Int64ValuesBecomeTheNearestRealAndSingleTiesToEven)
{
    // 2^53 + 1 lies halfway between the doubles 2^53 and 2^53 + 2; round-half-to-even gives 2^53,
    // which float also holds exactly.
    const std::int64_t big = (std::int64_t{1} << 53) + 1;
    PIN(TPlainSource, source, nullptr, GUID_KNInt64);
    PIN(TTestSink, real, nullptr, nullptr, std::vector<Guid>{GUID_KNReal});
    PIN(TTestSink, single, nullptr, nullptr, std::vector<Guid>{GUID_KNFloat});
    LastOperation toReal, toFloat;
    toReal.Watch(real);
    toFloat.Watch(single);
    ASSERT_TRUE(real.Connect(&source));
    // Both sinks link to the one source, each through a converter to its own type.
    ASSERT_TRUE(single.Connect(&source));
    auto op = KNMakeOperation<TKNSuppliedInt64Operation>(big);
    source.Notify(op.get());
    ASSERT_NE(toReal.As<TKNSuppliedRealOperation>(), nullptr);
    EXPECT_EQ(toReal.As<TKNSuppliedRealOperation>()->Value, 9007199254740992.0);  // ties to even
    ASSERT_NE(toFloat.As<TKNSuppliedSingleOperation>(), nullptr);
    EXPECT_EQ(toFloat.As<TKNSuppliedSingleOperation>()->Value, 9007199254740992.0f);
}

TEST(KNStdConverters, Int64RangedValues)
{
    PIN(TPlainSource, source, nullptr, GUID_KNRangedInt64);
    PIN(TTestSink, sink, nullptr, nullptr, std::vector<Guid>{GUID_KNRangedReal});
    LastOperation last;
    last.Watch(sink);
    ASSERT_TRUE(sink.Connect(&source));
    auto ranged = KNMakeOperation<TKNSuppliedInt64ValueRangeOperation>(5, -10, 20);
    source.Notify(ranged.get());
    auto* r = last.As<TKNSuppliedRealValueRangeOperation>();
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->Value, 5.0);
    EXPECT_EQ(r->Min, -10.0);
    EXPECT_EQ(r->Max, 20.0);
    // A plain int64 sent to a ranged-real sink arrives as a single-precision value, 7 becoming
    // 7.0f.
    auto plain = KNMakeOperation<TKNSuppliedInt64Operation>(7);
    source.Notify(plain.get());
    ASSERT_NE(last.As<TKNSuppliedSingleOperation>(), nullptr);
    EXPECT_EQ(last.As<TKNSuppliedSingleOperation>()->Value, 7.0f);
    // The count is saved so the next notice can be shown to produce no delivery.
    const int count = last.Count;
    auto rangeOnly = KNMakeOperation<TKNSuppliedIntRangeOperation>(1, 2);
    source.Notify(rangeOnly.get());
    EXPECT_EQ(last.Count, count);  // a range alone is not passed on
}

TEST(KNStdConverters, FreeingAConverterFreesItsPins)
{
    const int before = KNLivePinCount();
    {
        // Building the converter also creates its input and output pins, which raises the live pin
        // count by two.
        kv::platform::Owned<TKNFormatConverter> converter(
            TKNFormatConverter::CreateConverterOf<TKNIntToRealRangedFormatConverter>());
        EXPECT_EQ(KNLivePinCount(), before + 2);
        EXPECT_TRUE(converter->OutputPin()->DependsOn(converter->InputPin()));
    }
    // Leaving the scope frees the converter through Owned, and both of its pins go with it.
    EXPECT_EQ(KNLivePinCount(), before);
}

}  // namespace
