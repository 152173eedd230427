// Tick parameters, the axis number format and value, and the cached limits.
#include <gtest/gtest.h>

#include <limits>

#include "display/axes/QDAxisParams.h"
#include "platform/FormText.h"

namespace kv::display::test2 {
namespace {

using namespace kv::platform;

// Each test gets a fresh lock and a counter, and `onChange` adds one to `changes` for every
// notification. The tests therefore count how many notifications a setter sends, not just whether
// it sends one.
struct AxisParamsTest : ::testing::Test {
    TZKLockRef lock = TZKLock::Create(nullptr);
    int changes = 0;
    TNotifyEvent onChange = [this](Persistent*) { ++changes; };
};

// A step of 0, a negative step or NaN is stored as 1.0. Each loop pass first sets 2.0, so the bad
// value is a real change and sends one notification. The following `SetStep(1.0)` matches the
// stored value, so it sends none, and the count stays at 1.
TEST_F(AxisParamsTest, StepCountAndStartClampAndReportOnce)
{
    Owned<TQDMajorTicks> major(Construct<TQDMajorTicks>(nullptr, lock.get(), onChange));
    EXPECT_EQ(major->GetStep(), 10.0);
    EXPECT_EQ(major->GetMode(), TQDMajorTicksMode::mtmAuto);
    for (double bad : {0.0, -5.0, std::numeric_limits<double>::quiet_NaN()}) {
        major->SetStep(2.0);
        changes = 0;
        major->SetStep(bad);
        EXPECT_EQ(major->GetStep(), 1.0);
        major->SetStep(1.0);  // the same value: no second change
        EXPECT_EQ(changes, 1) << bad;
    }
    changes = 0;
    // The first `SetStartFrom(0.3)` and each of the two mode changes send one notification. The
    // repeated 0.3 matches the stored value and sends none, so the total is 3.
    major->GetStartFrom()->SetStartFrom(0.3);
    major->GetStartFrom()->SetStartFrom(0.3);
    major->GetStartFrom()->SetMode(TQDMajorTicksMode::mtmCustom);
    major->SetMode(TQDMajorTicksMode::mtmOverride);
    EXPECT_EQ(changes, 3);

    Owned<TQDMinorTicks> minor(Construct<TQDMinorTicks>(nullptr, lock.get(), onChange));
    // A negative minor tick count is stored as 0, and a positive count is kept as given.
    minor->SetCount(-3);
    EXPECT_EQ(minor->GetCount(), 0);
    minor->SetCount(4);
    EXPECT_EQ(minor->GetCount(), 4);
}

TEST_F(AxisParamsTest, FormatKeepsPrecisionInRange)
{
    int layouts = 0;
    // The format's callback takes no argument, unlike `TNotifyEvent`. `layouts` counts each call.
    Owned<TQDAxisFormat> format(Construct<TQDAxisFormat>(nullptr, lock.get(), [&] { ++layouts; }));
    EXPECT_EQ(format->GetPrecision(), 3);
    // Precision is kept in 0..18 and starts at 3. The two clamped sets and the first scientific
    // mode each count once. The repeated mode matches the stored value and does not count, so
    // `layouts` ends at 3.
    format->SetPrecision(40);
    EXPECT_EQ(format->GetPrecision(), 18);
    format->SetPrecision(-2);
    EXPECT_EQ(format->GetPrecision(), 0);
    format->SetPrecisionMode(TQDPrecisionMode::dpmScientific);
    format->SetPrecisionMode(TQDPrecisionMode::dpmScientific);
    EXPECT_EQ(layouts, 3);
}

TEST_F(AxisParamsTest, ValueEntryAlwaysWrittenAndReadSilently)
{
    Owned<TQDBasicAxisValue> value(Construct<TQDBasicAxisValue>(nullptr, lock.get(), onChange));
    // The capture filer keeps the read and write procedures of the "Value" entry only and ignores
    // every other property.
    struct TCapture : Filer {
        std::string Name;
        ReadProc Read;
        WriteProc Write;
        bool HasData = false;
        void DefineProperty(const std::string& name, const ReadProc& read, const WriteProc& write,
                            bool hasData) override
        {
            if (name == "Value") {
                Name = name;
                Read = read;
                Write = write;
                HasData = hasData;
            }
        }
    } filer;
    value->DefineProperties(filer);
    ASSERT_EQ(filer.Name, "Value");
    EXPECT_TRUE(filer.HasData);  // also for 0.0
    // Each pass writes the stored value and sets 5.0 so that reading must restore it. It then
    // resets `changes` and reads back. The value must come back exactly, with no notification, for
    // 0.0 as well as 1024.0.
    for (double stored : {0.0, 1024.0}) {
        Writer writer(nullptr);
        value->SetValue(stored);
        filer.Write(writer);
        value->SetValue(5.0);
        changes = 0;
        Reader reader(writer.Result(), nullptr);
        filer.Read(reader);
        EXPECT_EQ(value->GetValue(), stored);
        EXPECT_EQ(changes, 0);
    }
    // After the silent reads, a setter still notifies exactly once.
    value->SetAutoScale(false);
    EXPECT_EQ(changes, 1);
    // The class's second published property is marked as not stored.
    EXPECT_FALSE(value->ClassType().Properties[1].Stored);
}

// `Value()` calls the source only when nothing is cached. `Invalidate()` forces the next call to
// recompute. `OnChange` receives new value minus old on every computation: 4 − 0 = 4.0, then 4 − 4
// = 0.0, then 1.5 − 4 = −2.5. With caching off, each `Value()` calls the source, which takes
// `calls` from 3 to 5.
TEST(CachedValueTest, CallsOnceUntilInvalidatedAndReportsTheDifference)
{
    int calls = 0;
    double source = 4.0;
    TQDDisplayCachedValue cached([&] {
        ++calls;
        return source;
    });
    std::vector<double> reported;
    cached.OnChange = [&](double d) { reported.push_back(d); };
    EXPECT_EQ(cached.Value(), 4.0);
    EXPECT_EQ(cached.Value(), 4.0);
    EXPECT_EQ(calls, 1);
    cached.Invalidate();
    EXPECT_EQ(cached.Value(), 4.0);
    source = 1.5;
    cached.Invalidate();
    EXPECT_EQ(cached.Value(), 1.5);
    EXPECT_EQ(reported, (std::vector<double>{4.0, 0.0, -2.5}));
    cached.SetCache(false);
    cached.Value();
    cached.Value();
    EXPECT_EQ(calls, 5);
}

TEST(CachedValueTest, LimitsInvalidateAllFour)
{
    int calls[4] = {};
    // Each of the four sources counts its own calls. Two reads of all four cost one call each, and
    // one `Invalidate()` clears all four, so the third read brings every counter to 2.
    TQDLimitCachedMinMaxValue limits([&] { return double(++calls[0]); }, [&] { return double(++calls[1]); },
                                     [&] { return double(++calls[2]); }, [&] { return double(++calls[3]); });
    const auto readAll = [&] {
        limits.Full().Min().Value();
        limits.Full().Max().Value();
        limits.Zoomed().Min().Value();
        limits.Zoomed().Max().Value();
    };
    readAll();
    readAll();
    limits.Invalidate();
    readAll();
    for (int c : calls)
        EXPECT_EQ(c, 2);
}

TEST(AxisLinkListTest, AddRemoveByReference)
{
    int a = 0, b = 0;
    TQDAxisLinkList<int> list;
    list.Add(&a);
    list.Add(&b);
    list.Remove(&a);
    // Removing an entry that is no longer in the list leaves the list unchanged.
    list.Remove(&a);
    ASSERT_EQ(list.Count(), 1);
    EXPECT_EQ(list.Item(0), &b);
}

}  // namespace
}  // namespace kv::display::test2
