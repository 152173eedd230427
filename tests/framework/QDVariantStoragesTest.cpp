#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "FrameworkTestSupport.h"
#include "framework/QDVariantStorages.h"

namespace {

// A real buffer of n samples counting up from first.
Ref<IQDDataBuffer> Ramp(uint32_t n, double first = 0) {
    auto b = TQDRealBuffer::CreateSize(n);
    for (uint32_t i = 0; i < n; ++i) b->Read()[i] = first + i;
    return b;
}

TEST(QDBufferQueue, PopsAcrossBufferBoundaries) {
    KV_REQUIRE_PRIMITIVE(ippsCopy_8u);
    TQDBufferQueue queue;
    queue.Push(Ramp(600, 0));
    queue.Push(Ramp(600, 1000));
    auto target = TQDRealBuffer::CreateSize(1024);
    ASSERT_TRUE(queue.Pop(*target));
    EXPECT_EQ(target->GetItem(599), 599);
    EXPECT_EQ(target->GetItem(600), 1000);
    EXPECT_EQ(target->GetItem(1023), 1423);
    EXPECT_EQ(queue.CollectedSamples(), 176u);
    EXPECT_EQ(queue.ExtractOffset(), 424u);
    EXPECT_EQ(queue.Count(), 1);  // the first buffer has been released

    auto tooBig = TQDRealBuffer::CreateSize(177);
    EXPECT_FALSE(queue.Pop(*tooBig));
    EXPECT_EQ(queue.CollectedSamples(), 176u);
    EXPECT_EQ(queue.ExtractOffset(), 424u);

    auto shared = TQDRealBuffer::CreateValue(4, -1);
    auto other = TQDRealBuffer::CreateCopy(*shared);
    Ref<IQDDataBuffer> small = TQDRealBuffer::CreateSize(2);
    auto partial = TQDRealBuffer::CreateSize(2);
    ASSERT_TRUE(queue.Pop(*partial));
    EXPECT_EQ(partial->GetItem(0), 1424);
    EXPECT_EQ(other->GetItem(0), -1);
}

TEST(QDBufferQueue, OverflowDropsTheOldestAndOnlyItsRemainingSamples) {
    KV_REQUIRE_PRIMITIVE(ippsCopy_8u);
    TQDBufferQueue queue;
    for (int i = 0; i < 100; ++i) queue.Push(Ramp(10, i * 100));
    auto half = TQDRealBuffer::CreateSize(5);
    ASSERT_TRUE(queue.Pop(*half));  // half of buffer 0 handed out
    EXPECT_EQ(queue.CollectedSamples(), 995u);
    queue.Push(Ramp(10, 100 * 100));  // the 101st drops buffer 0: its 5 remaining samples
    EXPECT_EQ(queue.Count(), 100);
    EXPECT_EQ(queue.CollectedSamples(), 1000u);
    EXPECT_EQ(queue.ExtractOffset(), 0u);
    ASSERT_TRUE(queue.Pop(*half));
    EXPECT_EQ(half->GetItem(0), 100);  // starts at the new first buffer
}

TEST(QDBufferQueue, MaximumCountTakesEffectOnPushAndDropsOnePerPush) {
    TQDBufferQueue queue;
    for (int i = 0; i < 50; ++i) queue.Push(Ramp(2));
    queue.SetMaxBufferCount(10);
    EXPECT_EQ(queue.Count(), 50);
    queue.Push(Ramp(2));
    EXPECT_EQ(queue.Count(), 50);
    EXPECT_EQ(queue.CollectedSamples(), 100u);
    EXPECT_EQ(queue.GetFirstBufferSize(), 2u);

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

TEST(QDBufferQueue, ProducerAndConsumerOnTwoThreads) {
    KV_REQUIRE_PRIMITIVE(ippsCopy_8u);
    TQDBufferQueue queue;
    queue.SetMaxBufferCount(100000);
    constexpr int kBuffers = 200;
    std::thread producer([&] {
        for (int i = 0; i < kBuffers; ++i) queue.Push(Ramp(7, i * 7));
    });
    auto target = TQDRealBuffer::CreateSize(10);
    double expected = 0;
    bool inOrder = true;
    while (expected < kBuffers * 7 - 10) {
        if (queue.CollectedSamples() < 10 || !queue.Pop(*target)) {
            std::this_thread::yield();
            continue;
        }
        for (uint32_t i = 0; i < 10; ++i) inOrder = inOrder && target->GetItem(static_cast<int32_t>(i)) == expected++;
    }
    producer.join();
    EXPECT_TRUE(inOrder);
}

}  // namespace
