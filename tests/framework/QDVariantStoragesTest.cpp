#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "FrameworkTestSupport.h"
#include "framework/buffers/QDVariantStorages.h"

using kv::platform::Ref;

namespace {

// A real buffer of n samples counting up from first.
Ref<IQDDataBuffer> Ramp(uint32_t n, double first = 0)
{
    // The loop writes through Read(), so sample i holds first + i and any popped value shows which
    // buffer and position it came from.
    auto b = TQDRealBuffer::CreateSize(n);
    for (uint32_t i = 0; i < n; ++i)
        b->Read()[i] = first + i;
    return b;
}

TEST(QDBufferQueue, PopsAcrossBufferBoundaries)
{
    // Only the tests that pop need the copy primitive; the maximum-count test never pops and goes
    // without it.
    KV_REQUIRE_PRIMITIVE(ippsCopy_8u);
    TQDBufferQueue queue;
    queue.Push(Ramp(600, 0));
    queue.Push(Ramp(600, 1000));
    auto target = TQDRealBuffer::CreateSize(1024);
    // 1024 samples come from 1200: all 600 of the first ramp (0..599), then 424 of the second
    // (1000..1423).
    ASSERT_TRUE(queue.Pop(*target));
    EXPECT_EQ(target->GetItem(599), 599);
    EXPECT_EQ(target->GetItem(600), 1000);
    EXPECT_EQ(target->GetItem(1023), 1423);
    // 1200 - 1024 = 176 samples remain, and they start 424 samples into the second buffer.
    EXPECT_EQ(queue.CollectedSamples(), 176u);
    EXPECT_EQ(queue.ExtractOffset(), 424u);
    EXPECT_EQ(queue.Count(), 1);  // the first buffer has been released

    auto tooBig = TQDRealBuffer::CreateSize(177);
    // A pop asking for one sample more than is held fails and leaves both counters untouched.
    EXPECT_FALSE(queue.Pop(*tooBig));
    EXPECT_EQ(queue.CollectedSamples(), 176u);
    EXPECT_EQ(queue.ExtractOffset(), 424u);

    auto shared = TQDRealBuffer::CreateValue(4, -1);
    auto other = TQDRealBuffer::CreateCopy(*shared);
    Ref<IQDDataBuffer> small = TQDRealBuffer::CreateSize(2);
    auto partial = TQDRealBuffer::CreateSize(2);
    // Two samples from offset 424 of the ramp that starts at 1000 give 1424 first.
    ASSERT_TRUE(queue.Pop(*partial));
    EXPECT_EQ(partial->GetItem(0), 1424);
    EXPECT_EQ(other->GetItem(0), -1);
}

TEST(QDBufferQueue, OverflowDropsTheOldestAndOnlyItsRemainingSamples)
{
    KV_REQUIRE_PRIMITIVE(ippsCopy_8u);
    TQDBufferQueue queue;
    for (int i = 0; i < 100; ++i)
        queue.Push(Ramp(10, i * 100));
    auto half = TQDRealBuffer::CreateSize(5);
    // Each ramp holds 10 samples, so 1000 are collected and 5 remain after the pop.
    ASSERT_TRUE(queue.Pop(*half));  // half of buffer 0 handed out
    EXPECT_EQ(queue.CollectedSamples(), 995u);
    queue.Push(Ramp(10, 100 * 100));  // the 101st drops buffer 0: its 5 remaining samples
    EXPECT_EQ(queue.Count(), 100);
    // 995 - 5 + 10 = 1000: only the unread half of buffer 0 leaves the count.
    EXPECT_EQ(queue.CollectedSamples(), 1000u);
    // The offset belonged to the dropped buffer, so it goes back to 0 for the new first buffer.
    EXPECT_EQ(queue.ExtractOffset(), 0u);
    ASSERT_TRUE(queue.Pop(*half));
    EXPECT_EQ(half->GetItem(0), 100);  // starts at the new first buffer
}

TEST(QDBufferQueue, MaximumCountTakesEffectOnPushAndDropsOnePerPush)
{
    TQDBufferQueue queue;
    for (int i = 0; i < 50; ++i)
        queue.Push(Ramp(2));
    // The lower maximum leaves the 50 held buffers in place; it only acts on the next push.
    queue.SetMaxBufferCount(10);
    EXPECT_EQ(queue.Count(), 50);
    queue.Push(Ramp(2));
    // That push adds one buffer and drops one, so the count stays above the maximum at 50 and 50 ×
    // 2 = 100 samples.
    EXPECT_EQ(queue.Count(), 50);
    EXPECT_EQ(queue.CollectedSamples(), 100u);
    EXPECT_EQ(queue.GetFirstBufferSize(), 2u);

    // GetFirstBuffer removes the buffer it returns: 49 buffers and 98 samples remain.
    auto first = queue.GetFirstBuffer();
    ASSERT_TRUE(first);
    EXPECT_EQ(queue.Count(), 49);
    EXPECT_EQ(queue.CollectedSamples(), 98u);
    queue.Clear();
    EXPECT_EQ(queue.Count(), 0);
    EXPECT_EQ(queue.CollectedSamples(), 0u);
    EXPECT_FALSE(queue.GetFirstBuffer());
    EXPECT_EQ(queue.GetFirstBufferSize(), 0u);
}

TEST(QDBufferQueue, ProducerAndConsumerOnTwoThreads)
{
    KV_REQUIRE_PRIMITIVE(ippsCopy_8u);
    TQDBufferQueue queue;
    // A maximum far above the 200 pushed buffers keeps overflow from dropping samples under the
    // consumer.
    queue.SetMaxBufferCount(100000);
    constexpr int kBuffers = 200;
    std::thread producer([&] {
        for (int i = 0; i < kBuffers; ++i)
            queue.Push(Ramp(7, i * 7));
    });
    auto target = TQDRealBuffer::CreateSize(10);
    double expected = 0;
    bool inOrder = true;
    // The loop stops at 1390 of the 1400 samples, after 139 pops of 10, so it never waits on the
    // final piece.
    while (expected < kBuffers * 7 - 10) {
        if (queue.CollectedSamples() < 10 || !queue.Pop(*target)) {
            std::this_thread::yield();
            continue;
        }
        for (uint32_t i = 0; i < 10; ++i)
            inOrder = inOrder && target->GetItem(static_cast<int32_t>(i)) == expected++;
    }
    producer.join();
    EXPECT_TRUE(inOrder);
}

}  // namespace

namespace {

// Stand-ins with the shapes the list needs: a counted operation and a lock
// whose sections come back empty while a stop is pending.
struct TestOperation : kv::platform::RefCounted {
    explicit TestOperation(int id) : id(id) {}
    int id;
};
struct TestSection : kv::platform::RefCounted {};
struct TestLock : kv::platform::RefCounted {
    bool stopPending = false;
    int sections = 0;
    // Every section requested is counted; while a stop is pending it hands back null instead of a
    // section.
    Ref<TestSection> Take()
    {
        ++sections;
        return stopPending ? nullptr : Ref<TestSection>(new TestSection);
    }
    Ref<TestSection> ReadLock() { return Take(); }
    Ref<TestSection> WriteLock() { return Take(); }
};
using TestOperationList = TQDOperationListT<TestOperation, TestLock, TestLock>;

Ref<TestOperation> Op(int id) { return Ref<TestOperation>(new TestOperation(id)); }

TEST(QDOperationList, KeepLatestAndPushBack)
{
    TestOperationList list;
    EXPECT_EQ(list.Push(Op(1), false), 1);
    // With the second argument true, the new operation replaces the held one, so the count stays 1
    // and 3 is the one held.
    EXPECT_EQ(list.Push(Op(2), true), 1);
    EXPECT_EQ(list.Push(Op(3), true), 1);
    EXPECT_EQ(list.Peek()->id, 3);
    // PushBack returns the new count, and its operation is the one Pop hands out first here.
    EXPECT_EQ(list.PushBack(Op(4)), 2);
    EXPECT_EQ(list.Pop()->id, 4);
    EXPECT_EQ(list.Pop()->id, 3);
    EXPECT_FALSE(list.Pop());
    EXPECT_FALSE(list.Peek());
}

TEST(QDOperationList, DoesNothingWhileItsLockIsStopped)
{
    Ref<TestLock> lock(new TestLock);
    TestOperationList list(lock);
    list.Push(Op(1), false);
    list.Push(Op(2), false);
    lock->stopPending = true;
    // While the lock yields no section, every call returns empty or 0, and Clear removes nothing.
    EXPECT_FALSE(list.Pop());
    EXPECT_FALSE(list.Peek());
    EXPECT_EQ(list.ItemsCount(), 0);
    EXPECT_EQ(list.Push(Op(3), false), 0);
    EXPECT_EQ(list.PushBack(Op(4)), 0);
    list.Clear();
    lock->stopPending = false;
    EXPECT_EQ(list.ItemsCount(), 2);  // nothing was stored, taken or cleared
    // Pop takes operations in the order Push stored them.
    EXPECT_EQ(list.Pop()->id, 1);
    EXPECT_GT(lock->sections, 0);
}

}  // namespace
