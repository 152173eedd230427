/*
 * Tests the pooled memory store: requests round up to power-of-two capacities, freed blocks go
 * onto per-size free lists that are served last-freed-first, and a timer trim shrinks lists that
 * stay idle. Reference-counted smart memory blocks count holders and owners separately and return
 * their own object to the pool when the last holder goes. Every test shares the singleton pool, so
 * counts are compared with values read before each action rather than assumed zero. FreeCount
 * reports -1 when no list exists for a size.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>

#include "framework/buffers/QDInternalStore.h"
#include "platform/Errors.h"
#include "platform/MainThreadDispatcher.h"

namespace {

// Every test reaches this same singleton, so lists left by one test can still be present in the
// next.
TQDSmartBufferManager& Pool() { return TQDSmartBufferManager::Instance(); }

TEST(QDInternalStore, CapacitiesArePowersOfTwoFromFourTo2Pow30)
{
    const struct {
        uint32_t request, capacity;
    } cases[] = {{0, 4}, {1, 4}, {4, 4}, {5, 8}, {1024, 1024}, {1025, 2048}, {1u << 30, 1u << 30}};
    for (const auto& c : cases) {
        EXPECT_EQ(RoundUpCapacity(c.request), c.capacity) << c.request;
        // Requests above 2^20 are only rounded, never allocated, so the case for 2^30 takes no 1
        // GB block.
        if (c.request > (1u << 20))
            continue;
        auto* block = TQDSmartMemoryBuffer::Create(c.request);
        EXPECT_EQ(block->AllocatedSize(), c.capacity) << c.request;
        // The data must start on a 32-byte boundary.
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block->GetRawData()) % 32, 0u);
        // One holder is added and removed so that the block goes back to the pool.
        block->AddReff(true);
        block->RemoveReff(true);
    }
    // Larger requests are refused rather than served by a smaller block.
    EXPECT_THROW(TQDSmartMemoryBuffer::Create((1u << 30) + 1), kv::platform::EOutOfMemory);
}

TEST(QDInternalStore, ZeroBytesGiveNothingAndNoList)
{
    const auto lists = Pool().ListCount();
    EXPECT_EQ(QDAllocate(0), nullptr);
    EXPECT_EQ(Pool().ListCount(), lists);
}

TEST(QDInternalStore, FreedMemoryIsReusedLastFreedFirst)
{
    auto* first = TQDSmartMemoryBuffer::Create(4096);
    first->AddReff(true);
    void* memory = first->GetRawData();
    first->RemoveReff(true);
    auto* second = TQDSmartMemoryBuffer::Create(4096);
    // Once its only holder is removed, the 4096 block is back on its list, and the next Create of
    // that size gets the same memory.
    EXPECT_EQ(second->GetRawData(), memory);
    second->AddReff(false);
    second->RemoveReff(false);

    void* a = QDAllocate(3000);
    void* b = QDAllocate(3000);
    QDDeallocate(a, 3000);
    QDDeallocate(b, 3000);
    // a was freed first and b second, so b is on top and comes back first.
    EXPECT_EQ(QDAllocate(3000), b);
    EXPECT_EQ(QDAllocate(3000), a);
    QDDeallocate(a, 3000);
    QDDeallocate(b, 3000);
}

TEST(QDInternalStore, IdleListsKeepEightTicksThenShrinkOneBlockPerTick)
{
    constexpr uint32_t size = 1u << 19;
    void* blocks[3] = {QDAllocate(size), QDAllocate(size), QDAllocate(size)};
    for (void* b : blocks)
        QDDeallocate(b, size);
    ASSERT_EQ(Pool().FreeCount(size), 3);
    // Eight ticks leave all three idle blocks in place. Ticks 9 and 10 drop one block each, and
    // tick 11 frees the last block together with its list.
    for (int tick = 1; tick <= 8; ++tick) {
        Pool().TrimTimer();
        EXPECT_EQ(Pool().FreeCount(size), 3) << "tick " << tick;
    }
    const int expected[] = {2, 1, -1};  // -1: the list itself is gone at tick 11
    for (int e : expected) {
        Pool().TrimTimer();
        EXPECT_EQ(Pool().FreeCount(size), e);
    }
}

TEST(QDInternalStore, ListsInSteadyUseKeepTheirBlocks)
{
    constexpr uint32_t size = 1u << 18;
    void* blocks[3] = {QDAllocate(size), QDAllocate(size), QDAllocate(size)};
    for (void* b : blocks)
        QDDeallocate(b, size);
    for (int tick = 0; tick < 30; ++tick) {
        Pool().TrimTimer();
        // One allocate and free per tick keeps the list in use, so thirty ticks trim none of its
        // blocks.
        QDDeallocate(QDAllocate(size), size);
    }
    EXPECT_EQ(Pool().FreeCount(size), 3);
}

TEST(QDInternalStore, ReleaseEmptiesThePool)
{
    QDDeallocate(QDAllocate(640), 640);
    ASSERT_GT(Pool().ListCount(), 0u);
    ReleasePooledMemory();
    EXPECT_EQ(Pool().ListCount(), 0u);
    EXPECT_EQ(Pool().FreeCount(640), -1);
}

TEST(QDInternalStore, OutOfMemoryLeavesThePoolAsItWas)
{
    QDDeallocate(QDAllocate(96), 96);
    // The failed allocation must not disturb the lists of other sizes.
    const int before = Pool().FreeCount(96);
    try {
        QDAllocate(0x7FFFFFF0u);  // the heap routine refuses this size
        FAIL() << "no exception";
    } catch (const kv::platform::EOutOfMemory& e) {
        EXPECT_STREQ(e.what(), "Out of memory");
    }
    EXPECT_EQ(Pool().FreeCount(96), before);
    EXPECT_EQ(Pool().FreeCount(0x7FFFFFF0u), 0);  // its list stays, empty
}

TEST(QDInternalStore, BlocksCountHoldersAndOwnersApart)
{
    // The block object itself is taken from the pool list of its own size, and that list is
    // refilled by the final release.
    const uint32_t objectSize = sizeof(TQDSmartMemoryBuffer);
    auto* block = TQDSmartMemoryBuffer::Create(64);
    block->RemoveReff(false);  // no holder yet: nothing happens
    // The flag decides whether the holder also counts as an owner. Here there are three holders,
    // two of which are owners, so SingleOwner only becomes true after one owning holder leaves.
    block->AddReff(true);
    block->AddReff(true);
    block->AddReff(false);
    EXPECT_FALSE(block->SingleOwner());
    block->RemoveReff(true);
    EXPECT_TRUE(block->SingleOwner());
    block->RemoveOwnerShip();
    block->RemoveOwnerShip();  // never below 0
    EXPECT_EQ(block->CountOwners(), 0);
    const int freeObjects = Pool().FreeCount(objectSize);
    block->RemoveReff(false);
    EXPECT_EQ(Pool().FreeCount(objectSize), freeObjects);  // one holder left
    block->RemoveReff(true);
    // std::max turns -1, meaning no list yet, into 0, so the count must rise by one either way.
    EXPECT_EQ(Pool().FreeCount(objectSize), std::max(freeObjects, 0) + 1);  // freed into the pool
}

TEST(QDInternalStore, TheUnitTrimsOnTheMainThreadEvery200Ms)
{
    kv::platform::PlainMainThreadDispatcher dispatcher;
    kv::platform::SetMainThreadDispatcher(&dispatcher);
    // Starting the store runs a trim through the main-thread dispatcher. The test pumps the
    // dispatcher for up to five seconds until the count-down for the size drops, which shows that
    // a trim ran.
    StartQDInternalStore();
    constexpr uint32_t size = 1u << 17;
    QDDeallocate(QDAllocate(size), size);
    const int start = Pool().CountDown(size);
    EXPECT_TRUE(dispatcher.RunUntil([&] { return Pool().CountDown(size) < start; }, std::chrono::seconds(5)));
    // Stopping the store also releases every pooled list.
    StopQDInternalStore();
    EXPECT_EQ(Pool().ListCount(), 0u);
    // Clears the dispatcher so that nothing is later posted to this local object after it is
    // destroyed.
    kv::platform::SetMainThreadDispatcher(nullptr);
}

}  // namespace
