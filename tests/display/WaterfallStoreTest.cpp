// The waterfall's row store: extremes, holding, replacements and the notices
// it leaves for the main thread; rows from a worker while the main thread
// reads, holds and applies.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <initializer_list>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "display/waterfall/QDRealQueue.h"
#include "display/waterfall/QDWaterfallNoticePump.h"
#include "display/waterfall/QDWaterfallBuffers.h"
#include "framework/buffers/QDTypedBuffers.h"
#include "platform/MainThreadDispatcher.h"
#include "platform/Errors.h"

namespace {

TQDRealBufferRef Row(std::initializer_list<double> values)
{
    return TQDRealBuffer::CreateData(values.begin(), static_cast<uint32_t>(values.size()));
}

// A row whose minimum is -AMax and maximum AMax.
TQDRealBufferRef Peak(double AMax) { return Row({-AMax, 0.0, AMax}); }

double Max(TQDWaterfallBuffers& s)
{
    double mn = 0, mx = 0;
    s.GetExtremes(mn, mx);
    return mx;
}

double First(const TQDRealBufferRef& r) { return r->GetItem(0); }

}  // namespace

TEST(RealQueue, FifoIndexedAndBoundsChecked)
{
    TQDRealQueue q;
    q.Clear();
    EXPECT_EQ(q.GetCount(), 0);
    EXPECT_THROW(q.Pop(), kv::platform::ERangeError);
    EXPECT_THROW(q.Remove(), kv::platform::ERangeError);
    q.Add(1.5);
    q.Add(2.5);
    q.Add(3.5);
    q.SetItem(1, 9.0);
    EXPECT_EQ(q.GetItem(0), 1.5);
    EXPECT_EQ(q.GetItem(1), 9.0);
    EXPECT_EQ(q.GetItem(2), 3.5);
    EXPECT_THROW(q.GetItem(3), kv::platform::ERangeError);
    EXPECT_THROW(q.SetItem(-1, 0.0), kv::platform::ERangeError);
    EXPECT_EQ(q.GetCount(), 3);
    EXPECT_EQ(q.Pop(), 1.5);
    EXPECT_EQ(q.GetItem(0), 9.0);
}

TEST(WaterfallStore, DroppedMaximumIsRescannedOverTheRest)
{
    TQDWaterfallBuffers s;
    s.SetSamples(3);
    for (double m : {5.0, 1.0, 2.0})
        s.AddBuffer(*Peak(m));
    EXPECT_EQ(Max(s), 5.0);
    s.AddBuffer(*Peak(3.0));
    EXPECT_EQ(s.GetRowCount(), 3);
    EXPECT_EQ(Max(s), 3.0);
    double mn = 0, mx = 0;
    s.GetExtremes(mn, mx);
    EXPECT_EQ(mn, -3.0);
    EXPECT_EQ(s.GetNewRowCount(), 4);

    // A dropped maximum that another row shares stays; once none does, the
    // rest is scanned.
    s.ClearBuffers();
    for (double m : {5.0, 5.0, 1.0, 2.0})
        s.AddBuffer(*Peak(m));
    EXPECT_EQ(Max(s), 5.0);
    s.AddBuffer(*Peak(0.5));
    EXPECT_EQ(Max(s), 2.0);
}

TEST(WaterfallStore, FirstRowAfterClearSetsExtremesWithoutLevelNotice)
{
    int posts = 0;
    TQDWaterfallBuffers s([&] { ++posts; });
    s.AddBuffer(*Peak(7.0));
    s.AddBuffer(*Peak(9.0));
    EXPECT_EQ(s.TakeNotices(), wnLevels | wnRowLength);
    s.ClearBuffers();
    double mn = 1, mx = 1;
    EXPECT_FALSE(s.GetExtremes(mn, mx));
    EXPECT_EQ(s.TakeNotices(), wnInvalidate | wnRowLength);
    s.AddBuffer(*Row({2.0, 4.0}));
    EXPECT_TRUE(s.GetExtremes(mn, mx));
    EXPECT_EQ(mn, 2.0);
    EXPECT_EQ(mx, 4.0);
    EXPECT_EQ(s.TakeNotices(), static_cast<uint32_t>(wnRowLength));
    EXPECT_EQ(s.GetNoticedRowLength(), 2);
    EXPECT_EQ(posts, 3);  // one post per batch of notices
}

TEST(WaterfallStore, HeldRowsKeepTheNewestAndApplyInOrder)
{
    TQDWaterfallBuffers s;
    s.SetSamples(4);
    s.SetHeld(true);
    for (int i = 0; i < 10; ++i)
        s.AddBuffer(*Row({double(i)}));
    EXPECT_EQ(s.GetRowCount(), 0);
    EXPECT_EQ(s.GetNewRowCount(), 0);
    const auto pending = s.GetBuffers();
    ASSERT_EQ(pending.size(), 4u);
    EXPECT_EQ(First(pending[0]), 6.0);
    s.SetHeld(false);
    s.UpdateData();
    EXPECT_EQ(s.GetNewRowCount(), 4);
    const auto rows = s.GetDrawBuffers();
    ASSERT_EQ(rows.size(), 4u);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(First(rows[i]), 6.0 + i);
}

TEST(WaterfallStore, MatrixRowsOverwriteFromOldestThenAppend)
{
    TQDWaterfallBuffers s;
    s.AddBuffer(*Row({0.0}));
    for (uint32_t i = 0; i < 3; ++i)
        if (!s.SetBuffer(i, *Row({10.0 + i})))
            s.AddBuffer(*Row({10.0 + i}));
    const auto rows = s.GetDrawBuffers();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(First(rows[0]), 10.0);
    EXPECT_EQ(First(rows[2]), 12.0);
}

TEST(WaterfallStore, ReplacingTheMaximumRowLowersTheMaximum)
{
    TQDWaterfallBuffers s;
    for (double m : {1.0, 8.0, 3.0})
        s.AddBuffer(*Peak(m));
    s.TakeNotices();
    ASSERT_TRUE(s.SetBuffer(1, *Peak(2.0)));
    EXPECT_EQ(Max(s), 3.0);
    EXPECT_EQ(s.TakeNotices(), wnLevels | wnInvalidate);
    ASSERT_TRUE(s.SetBuffer(0, *Peak(20.0)));  // widening only
    EXPECT_EQ(Max(s), 20.0);
}

TEST(WaterfallStore, SetBufferPastRowsAndPendingFailsAndRaises)
{
    TQDWaterfallBuffers s;
    s.AddBuffer(*Row({1.0}));
    s.AddBuffer(*Row({2.0}));
    s.SetHeld(true);
    s.AddBuffer(*Row({3.0}));
    EXPECT_TRUE(s.SetBuffer(2, *Row({30.0})));  // the pending row
    EXPECT_FALSE(s.SetBuffer(3, *Row({4.0})));
    EXPECT_FALSE(s.SetBuffer(static_cast<uint32_t>(-1), *Row({4.0})));
    try {
        s.SetBufferChecked(3, *Row({4.0}));
        FAIL();
    } catch (const kv::platform::ERangeError& e) {
        EXPECT_STREQ(e.what(), "Index out of range = 3");
    }
    const auto rows = s.GetBuffers();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(First(rows[2]), 30.0);
}

// A click or drag holds the store; its end applies the rows in arrival order.
TEST(WaterfallStore, HeldReplacementsThenRowsApplyOnUpdate)
{
    TQDWaterfallBuffers s;
    s.AddBuffer(*Row({1.0}));
    s.AddBuffer(*Row({2.0}));
    s.ResetNewRowCount();
    s.SetHeld(true);
    s.AddBuffer(*Row({3.0}));
    ASSERT_TRUE(s.SetBuffer(0, *Row({10.0})));
    s.AddBuffer(*Row({4.0}));
    EXPECT_EQ(First(s.GetDrawBuffers()[0]), 1.0);
    EXPECT_EQ(First(s.GetBuffers()[0]), 10.0);
    s.SetHeld(false);
    s.UpdateData();
    const auto rows = s.GetDrawBuffers();
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(First(rows[0]), 10.0);
    EXPECT_EQ(First(rows[3]), 4.0);
    EXPECT_EQ(Max(s), 10.0);
}

// After a held clear, indexes count against the pending rows only.
TEST(WaterfallStore, HeldClearThenSetBufferTargetsPendingRows)
{
    TQDWaterfallBuffers s;
    for (double v : {1.0, 2.0, 3.0})
        s.AddBuffer(*Row({v}));
    s.SetHeld(true);
    s.ClearBuffers();
    EXPECT_EQ(s.GetRowCount(), 3);  // still shown while held
    EXPECT_FALSE(s.SetBuffer(0, *Row({9.0})));
    s.AddBuffer(*Row({5.0}));
    EXPECT_TRUE(s.SetBuffer(0, *Row({6.0})));
    s.SetHeld(false);
    EXPECT_NO_THROW(s.UpdateData());
    const auto rows = s.GetDrawBuffers();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(First(rows[0]), 6.0);
    EXPECT_EQ(Max(s), 6.0);
}

// A replacement recolours everything once instead of counting rows as new.
TEST(WaterfallStore, SetBufferForcesFullRedrawWithoutNewRows)
{
    TQDWaterfallBuffers s;
    for (double v : {1.0, 2.0})
        s.AddBuffer(*Row({v}));
    s.ResetNewRowCount();
    {
        std::lock_guard<std::recursive_mutex> lock(s.Section());
        EXPECT_FALSE(s.TakeForcedFullRedraw());
    }
    ASSERT_TRUE(s.SetBuffer(1, *Row({7.0})));
    EXPECT_EQ(s.GetNewRowCount(), 0);
    std::lock_guard<std::recursive_mutex> lock(s.Section());
    EXPECT_TRUE(s.TakeForcedFullRedraw());
    EXPECT_FALSE(s.TakeForcedFullRedraw());
}

TEST(WaterfallStore, LoweringSamplesTrimsHistoryAndExtremes)
{
    TQDWaterfallBuffers s;
    for (double m : {9.0, 1.0, 2.0, 3.0})
        s.AddBuffer(*Peak(m));
    s.SetSamples(2);
    EXPECT_EQ(s.GetRowCount(), 2);
    EXPECT_EQ(Max(s), 3.0);
    s.AddBuffer(*Peak(1.0));
    EXPECT_EQ(s.GetRowCount(), 2);
    EXPECT_EQ(Max(s), 3.0);
    s.AddBuffer(*Peak(1.0));
    EXPECT_EQ(Max(s), 1.0);
}

// NaN bins are no level: wherever they sit in a row, the row's extremes are
// those of its numbers; a row of only NaN has none and leaves the running
// extremes alone, whether it arrives, is replaced or scrolls out.
TEST(WaterfallStore, NaNBinsNeverBecomeExtremes)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* Name;
        std::initializer_list<double> Values;
        double Min, Max;
    };
    for (const Case& c :
         {Case{"first", {nan, 3.0, -2.0, 1.0}, -2.0, 3.0}, Case{"last", {3.0, -2.0, 1.0, nan}, -2.0, 3.0},
          Case{"middle", {3.0, nan, -2.0, nan, 1.0}, -2.0, 3.0},
          Case{"inside", {-1.0, 5.0, nan, -4.0, 2.0}, -4.0, 5.0}}) {
        SCOPED_TRACE(c.Name);
        TQDWaterfallBuffers s;
        s.AddBuffer(*Row(c.Values));
        double mn = 0, mx = 0;
        ASSERT_TRUE(s.GetExtremes(mn, mx));
        EXPECT_EQ(mn, c.Min);
        EXPECT_EQ(mx, c.Max);
        // A later row still widens and narrows them as numbers do.
        s.AddBuffer(*Row({nan, 10.0, nan}));
        ASSERT_TRUE(s.GetExtremes(mn, mx));
        EXPECT_EQ(mn, c.Min);
        EXPECT_EQ(mx, 10.0);
    }

    TQDWaterfallBuffers s;
    s.SetSamples(2);
    s.AddBuffer(*Row({nan, nan}));
    double mn = 0, mx = 0;
    EXPECT_FALSE(s.GetExtremes(mn, mx)) << "a row of only NaN has no extremes";
    s.AddBuffer(*Row({1.0, nan, 4.0}));
    ASSERT_TRUE(s.GetExtremes(mn, mx));
    EXPECT_EQ(mn, 1.0);
    EXPECT_EQ(mx, 4.0);
    s.AddBuffer(*Row({nan}));  // the NaN row scrolls out; the new one has none
    ASSERT_TRUE(s.GetExtremes(mn, mx));
    EXPECT_EQ(mn, 1.0);
    EXPECT_EQ(mx, 4.0);
    s.AddBuffer(*Row({nan, nan}));  // the numbered row scrolls out too
    EXPECT_FALSE(s.GetExtremes(mn, mx));
    s.AddBuffer(*Row({2.0, 7.0}));
    ASSERT_TRUE(s.GetExtremes(mn, mx));
    EXPECT_EQ(mn, 2.0);
    EXPECT_EQ(mx, 7.0);
    // Replacing the row that holds both extremes by one of only NaN rescans
    // over the rest, which has none.
    ASSERT_TRUE(s.SetBuffer(1, *Row({nan})));
    EXPECT_FALSE(s.GetExtremes(mn, mx));
    ASSERT_TRUE(s.SetBuffer(0, *Row({-3.0, nan, 0.5})));
    ASSERT_TRUE(s.GetExtremes(mn, mx));
    EXPECT_EQ(mn, -3.0);
    EXPECT_EQ(mx, 0.5);
}

TEST(WaterfallStore, RowsShareTheProducersBlock)
{
    TQDWaterfallBuffers s;
    auto row = Row({1.0, 2.0});
    s.AddBuffer(*row);
    EXPECT_EQ(s.GetDrawBuffers()[0]->Read(), row->Read());
    row->SetItem(0, 5.0);  // the producer writes: copy on write
    EXPECT_EQ(First(s.GetDrawBuffers()[0]), 1.0);
}

// A program's rows: every element type becomes a row of reals; a typed
// replacement lands where asked, and past the rows it raises.
TEST(WaterfallData, TypedRowsAddReplaceAndRaise)
{
    TQDWaterfallBuffers s;
    TQDWaterfallData data(s);
    const uint16_t u16[] = {1, 65535};
    const int16_t i16[] = {-2, 3};
    const uint32_t u32[] = {4, 4000000000u};
    const int32_t i32[] = {-5, 6};
    const float f32[] = {0.5f, -7.25f};
    const double f64[] = {8.0, -9.5};
    const auto ints = TQDIntegerBuffer::CreateData(i32, 2);
    const auto reals = Row({10.0, 11.0});
    const std::vector<std::pair<double, double>> expected{{1, 65535},   {-2, 3},   {4, 4000000000.0}, {-5, 6},
                                                          {0.5, -7.25}, {8, -9.5}, {-5, 6},           {10, 11}};
    const auto check = [&](const TQDRealBufferArray& rows, bool reversed) {
        ASSERT_EQ(rows.size(), expected.size());
        for (size_t i = 0; i < rows.size(); ++i) {
            const auto& e = expected[reversed ? expected.size() - 1 - i : i];
            ASSERT_EQ(rows[i]->GetSize(), 2u) << i;
            EXPECT_EQ(rows[i]->GetItem(0), e.first) << i;
            EXPECT_EQ(rows[i]->GetItem(1), e.second) << i;
        }
    };
    data.AddData(u16, 2);
    data.AddData(i16, 2);
    data.AddData(u32, 2);
    data.AddData(i32, 2);
    data.AddData(f32, 2);
    data.AddData(f64, 2);
    data.AddData(*ints);
    data.AddData(*reals);
    check(data.GetData(), false);

    // The same rows again, each written over its mirror image.
    data.SetData(7, u16, 2);
    data.SetData(6, i16, 2);
    data.SetData(5, u32, 2);
    data.SetData(4, i32, 2);
    data.SetData(3, f32, 2);
    data.SetData(2, f64, 2);
    data.SetData(1, *ints);
    data.SetData(0, *reals);
    check(data.GetDrawData(), true);
    try {
        data.SetData(8, f64, 2);
        FAIL();
    } catch (const kv::platform::ERangeError& e) {
        EXPECT_STREQ(e.what(), "Index out of range = 8");
    }

    data.SetSampleRate(8000.0);
    EXPECT_EQ(data.GetSampleRate(), 8000.0);
    data.Clear();
    EXPECT_TRUE(data.GetData().empty());
}

// Rows from a worker while the main thread reads, holds and applies; the
// notify callback only counts (it would post), the main thread takes notices.
TEST(WaterfallStoreThreads, WorkerRowsWhileMainReadsHoldsAndApplies)
{
    std::atomic<int> posts{0};
    TQDWaterfallBuffers s([&] { posts.fetch_add(1); });
    s.SetSamples(64);
    constexpr int kRows = 4000;
    std::atomic<int> sent{0};
    std::thread worker([&] {
        for (int i = 0; i < kRows; ++i) {
            s.AddBuffer(*Row({double(i % 97), double(-(i % 13))}));
            if (i % 50 == 0)
                s.SetBuffer(0, *Row({1.0, 2.0}));
            sent.store(i + 1);
        }
    });
    int rounds = 0;
    while (sent.load() < kRows) {
        s.SetHeld(rounds % 3 == 0);
        if (rounds % 3 != 0)
            s.UpdateData();
        double mn = 0, mx = 0;
        s.GetExtremes(mn, mx);
        {
            std::lock_guard<std::recursive_mutex> lock(s.Section());
            for (const auto& r : s.Rows())
                (void)r->Read()[0];
            s.TakeForcedFullRedraw();
        }
        s.TakeNotices();
        s.ResetNewRowCount();
        ++rounds;
    }
    worker.join();
    s.SetHeld(false);
    s.UpdateData();
    EXPECT_EQ(s.GetRowCount(), 64);
    double mn = 0, mx = 0;
    s.GetExtremes(mn, mx);
    double expectMax = -1e9, expectMin = 1e9;
    for (const auto& r : s.GetDrawBuffers()) {
        expectMax = std::max(expectMax, r->GetMaxValue());
        expectMin = std::min(expectMin, r->GetMinValue());
    }
    EXPECT_EQ(mx, expectMax);
    EXPECT_EQ(mn, expectMin);
    EXPECT_GT(posts.load(), 0);
}

// Window work caused by worker rows reaches the main thread only, and not
// after the control (here the pump) is gone.
TEST(WaterfallStoreThreads, NoticesRunOnTheMainThreadAndStopWithThePump)
{
    kv::platform::PlainMainThreadDispatcher dispatcher;
    kv::platform::SetMainThreadDispatcher(&dispatcher);
    TQDWaterfallBuffers s;
    s.SetSamples(16);
    std::atomic<int> offMain{0};
    uint32_t seen = 0;
    int lastRowLength = 0;
    auto pump = std::make_unique<TQDWaterfallNoticePump>(s, [&](uint32_t notices) {
        if (!dispatcher.IsMainThread())
            offMain.fetch_add(1);
        seen |= notices;
        if (notices & wnRowLength)
            lastRowLength = s.GetNoticedRowLength();
    });
    std::atomic<bool> done{false};
    std::thread worker([&] {
        for (int i = 0; i < 500; ++i)
            s.AddBuffer(*Row({double(i), double(-i), 0.0}));
        s.ClearBuffers();
        done.store(true);
    });
    EXPECT_TRUE(dispatcher.RunUntil([&] { return done.load() && (seen & wnInvalidate); }, std::chrono::seconds(10)));
    worker.join();
    dispatcher.ProcessPending();
    EXPECT_EQ(offMain.load(), 0);
    EXPECT_EQ(seen, wnLevels | wnRowLength | wnInvalidate);
    EXPECT_EQ(lastRowLength, 0);  // the clear emptied the history

    // A notice posted, then the pump destroyed before the task runs.
    bool calledAfter = false;
    pump = std::make_unique<TQDWaterfallNoticePump>(s, [&](uint32_t) { calledAfter = true; });
    s.TakeNotices();
    s.AddBuffer(*Row({1.0}));
    pump.reset();
    s.AddBuffer(*Row({2.0}));  // no callback any more
    dispatcher.ProcessPending();
    EXPECT_FALSE(calledAfter);
    kv::platform::SetMainThreadDispatcher(nullptr);
}
