// Locks of the pin framework: re-entrance, exclusion, the 20-try escape,
// stop pass-through, unlock-all, the destroy lock and the wrappers.
// Waits for a mutex go through an injected function that records the
// requested time-out and waits only a few microseconds, so the 1..20 ms
// tries cost no real time.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "framework/locks/KNPinsLocks.h"
#include "tests/framework/WaitSupport.h"

using kv::platform::Ref;

namespace {

using namespace std::chrono_literals;

thread_local std::vector<std::uint32_t>* tWaits = nullptr;

bool ShortWait(TKNMutex& m, std::uint32_t ms)
{
    if (tWaits)
        tWaits->push_back(ms);
    if (m.Acquire(0))
        return true;
    std::this_thread::yield();
    return m.Acquire(0);
}

class LockTest : public ::testing::Test {
protected:
    void SetUp() override { previous_ = KNSetLockWaitFunc(&ShortWait); }
    void TearDown() override { KNSetLockWaitFunc(previous_); }
    TKNLockWaitFunc previous_ = nullptr;
};

bool IsFree(TKNLock& lock)
{
    auto c = lock.GetCounts();
    return !c.Held && c.Locks == 0 && c.StopLocks == 0 && c.StopLocksOwner == 0 && c.InStopCount == 0;
}

// ---- the cases, each run many times ----

void ReentrantInAnyOrder()
{
    auto lock = TKNLock::Create();
    auto r1 = lock->ReadLock();
    auto w = lock->WriteLock();
    auto r2 = lock->ReadLock();
    ASSERT_TRUE(r1 && w && r2);
    EXPECT_EQ(lock->GetCounts().Locks, 3);
    r1.reset();
    r2.reset();
    EXPECT_TRUE(lock->HeldByCallingThread());
    w.reset();
    EXPECT_TRUE(IsFree(*lock));
    std::async(std::launch::async, [&] { EXPECT_TRUE(lock->WriteLock()); }).get();
}

void TwoThreadsNeverInside()
{
    auto lock = TKNLock::Create();
    std::atomic<int> inside{0};
    std::atomic<bool> overlap{false};
    int counter = 0;
    auto body = [&] {
        for (int i = 0; i < 50; ++i) {
            auto s = lock->WriteSection(nullptr);
            if (inside.fetch_add(1) != 0)
                overlap = true;
            ++counter;
            inside.fetch_sub(1);
        }
    };
    std::thread a(body), b(body);
    a.join();
    b.join();
    EXPECT_FALSE(overlap);
    EXPECT_EQ(counter, 100);
    EXPECT_TRUE(IsFree(*lock));
}

// The holder of the pin lock waits for the component lock that the other
// thread holds while that thread waits for the pin lock: after 20 tries the
// second thread gives up the component lock and the first one finishes.
void EscapeBreaksDeadlock()
{
    auto component = TKNLock::Create();
    auto pin = TKNLock::Create();
    std::atomic<bool> pinHeld{false}, componentHeld{false};
    std::vector<std::uint32_t> waits;

    std::thread worker([&] {
        auto p = pin->WriteSection(nullptr);
        pinHeld = true;
        ASSERT_TRUE(Eventually([&] { return componentHeld.load(); }));
        auto c = component->WriteSection(nullptr);  // blocked until the escape
        EXPECT_TRUE(component->HeldByCallingThread());
    });
    std::thread main([&] {
        auto c = component->WriteSection(nullptr);
        auto c2 = component->ReadSection(nullptr);
        componentHeld = true;
        ASSERT_TRUE(Eventually([&] { return pinHeld.load(); }));
        {
            tWaits = &waits;
            auto p = pin->WriteSection(component.get());
            tWaits = nullptr;
            EXPECT_TRUE(pin->HeldByCallingThread());
            EXPECT_FALSE(component->HeldByCallingThread());  // given up while the pin section lives
        }
        EXPECT_TRUE(component->HeldByCallingThread());  // taken back at the same depth
        EXPECT_EQ(component->GetCounts().Locks, 2);
    });
    worker.join();
    main.join();
    ASSERT_GE(waits.size(), 21u);
    for (std::uint32_t i = 0; i < 20; ++i)
        EXPECT_EQ(waits[i], i + 1);
    for (std::size_t i = 20; i < waits.size(); ++i)
        EXPECT_EQ(waits[i], 20u);
    EXPECT_TRUE(IsFree(*component));
    EXPECT_TRUE(IsFree(*pin));
}

void StopLetsOthersPass()
{
    auto lock = TKNLock::Create();
    auto stop = lock->StopLock();
    std::async(std::launch::async, [&] {
        EXPECT_FALSE(lock->ReadLock());  // passed through: nil
        auto pass = lock->ReadSection(nullptr);
        ASSERT_TRUE(pass);
        EXPECT_FALSE(lock->HeldByCallingThread());
        EXPECT_EQ(lock->GetCounts().StopLocks, 1);
    }).get();
    EXPECT_EQ(lock->GetCounts().StopLocks, 0);
    stop.reset();
    EXPECT_TRUE(IsFree(*lock));
}

// A worker holds the lock, a stop is pending and a third thread passes
// through. When the worker ends its section the lock must be free for the
// stop, whatever the third thread still holds.
void PassDoesNotKeepHolderLocked()
{
    auto lock = TKNLock::Create();
    std::atomic<bool> held{false}, passed{false}, release{false}, releasePass{false}, stopped{false};
    std::thread worker([&] {
        auto w = lock->WriteSection(nullptr);
        held = true;
        ASSERT_TRUE(Eventually([&] { return release.load(); }));
    });
    ASSERT_TRUE(Eventually([&] { return held.load(); }));
    std::thread stopper([&] {
        auto s = lock->StopLock();
        stopped = true;
        ASSERT_TRUE(Eventually([&] { return passed.load() && !releasePass.load() ? (releasePass = true) : false; }));
    });
    ASSERT_TRUE(Eventually([&] { return lock->GetCounts().InStopCount == 1; }));
    std::thread passer([&] {
        auto p = lock->ReadSection(nullptr);
        passed = true;
        ASSERT_TRUE(Eventually([&] { return stopped.load(); }));
    });
    ASSERT_TRUE(Eventually([&] { return passed.load(); }));
    release = true;
    worker.join();
    EXPECT_TRUE(Eventually([&] { return stopped.load(); }));
    passer.join();
    stopper.join();
    EXPECT_TRUE(IsFree(*lock));
}

void UnlockAllAtDepthThree()
{
    auto lock = TKNLock::Create();
    auto a = lock->WriteLock(), b = lock->ReadLock(), c = lock->WriteLock();
    std::async(std::launch::async, [&] { auto other = lock->UnlockAll(); }).get();  // not the holder: no effect
    EXPECT_TRUE(lock->HeldByCallingThread());
    EXPECT_EQ(lock->GetCounts().Locks, 3);
    auto ua = lock->UnlockAll();
    EXPECT_FALSE(lock->HeldByCallingThread());
    std::async(std::launch::async, [&] { EXPECT_TRUE(lock->WriteLock()); }).get();
    ua.reset();
    EXPECT_TRUE(lock->HeldByCallingThread());
    EXPECT_EQ(lock->GetCounts().Locks, 3);
    a.reset();
    b.reset();
    c.reset();
    EXPECT_TRUE(IsFree(*lock));
}

// An unlock-all that ends while a stop is pending goes on as passes; the
// stop is not kept waiting and nothing stays counted afterwards.
void UnlockAllEndingDuringStop()
{
    auto lock = TKNLock::Create();
    std::atomic<bool> stopHeld{false}, unlocked{false}, done{false};
    std::thread worker([&] {
        auto a = lock->WriteLock(), b = lock->ReadLock();
        auto ua = lock->UnlockAll();
        unlocked = true;
        ASSERT_TRUE(Eventually([&] { return stopHeld.load(); }));
        ua.reset();
        EXPECT_FALSE(lock->HeldByCallingThread());
        EXPECT_EQ(lock->GetCounts().StopLocks, 2);
        a.reset();
        b.reset();
        done = true;
    });
    {
        ASSERT_TRUE(Eventually([&] { return unlocked.load(); }));
        auto stop = lock->StopLock();
        stopHeld = true;
        ASSERT_TRUE(Eventually([&] { return done.load(); }));
    }
    worker.join();
    EXPECT_TRUE(IsFree(*lock));
}

void DestroyLockWaitsForSections()
{
    auto dl = TKNDestroyLock::Create();
    auto s1 = dl->Lock(), s2 = dl->Lock();
    ASSERT_TRUE(s1 && s2);
    std::atomic<bool> destroyed{false};
    std::thread destroyer([&] {
        auto d = dl->DestroyLock();
        destroyed = true;
        EXPECT_FALSE(dl->Lock());  // going away: callers skip their work
        {
            auto lifted = dl->DestroyUnlockLock();
            EXPECT_TRUE(dl->Lock());
        }
        EXPECT_FALSE(dl->Lock());
    });
    ASSERT_TRUE(Eventually([&] { return dl->Destroying() == 1; }));
    s1.reset();
    std::this_thread::yield();
    EXPECT_FALSE(destroyed);
    s2.reset();
    destroyer.join();
    EXPECT_TRUE(destroyed);
    EXPECT_EQ(dl->Destroying(), 0);
    EXPECT_EQ(dl->LockCounter(), 0);
}

// A hold taken at once (no section object): by the first taker of a free
// lock and again by its holder, never while another thread holds the lock
// or a stop is wanted (the caller then takes a section, which waits or
// passes).
void HoldAtOnceOnlyWithoutWaiting()
{
    auto lock = TKNLock::Create();
    ASSERT_TRUE(lock->TryHoldAtOnce());
    {
        TKNLock::THold outer(*lock);
        ASSERT_TRUE(lock->TryHoldAtOnce());
        TKNLock::THold inner(*lock);
        EXPECT_EQ(lock->GetCounts().Locks, 2);
        std::async(std::launch::async, [&] { EXPECT_FALSE(lock->TryHoldAtOnce()); }).get();
    }
    EXPECT_TRUE(IsFree(*lock));
    std::atomic<bool> stopHeld{false}, release{false};
    std::thread stopper([&] {
        auto s = lock->StopLock();
        stopHeld = true;
        ASSERT_TRUE(Eventually([&] { return release.load(); }));
    });
    ASSERT_TRUE(Eventually([&] { return stopHeld.load(); }));
    EXPECT_FALSE(lock->TryHoldAtOnce());
    release = true;
    stopper.join();
    EXPECT_TRUE(IsFree(*lock));
}

}  // namespace

TEST_F(LockTest, ScenariosHoldUnderRepetition)
{
    const struct {
        const char* name;
        void (*run)();
    } cases[] = {
        {"re-entrant in any order", ReentrantInAnyOrder},
        {"two threads never inside", TwoThreadsNeverInside},
        {"escape breaks the deadlock", EscapeBreaksDeadlock},
        {"stop lets others pass", StopLetsOthersPass},
        {"a pass does not keep the holder locked", PassDoesNotKeepHolderLocked},
        {"unlock-all at depth three", UnlockAllAtDepthThree},
        {"unlock-all ending during a stop", UnlockAllEndingDuringStop},
        {"destroy lock waits for sections", DestroyLockWaitsForSections},
        {"a hold at once only without waiting", HoldAtOnceOnlyWithoutWaiting},
    };
    for (int round = 0; round < 25; ++round)
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            c.run();
            if (HasFailure())
                return;
        }
}

TEST(LockTrace, ReportsCodesOnlyToListeners)
{
    struct Recorder : IKNLockTraceListener {
        std::vector<TKNLockEvent> events;
        void LockEvent(const TKNLock*, const void*, TKNLockEvent e, std::thread::id) override { events.push_back(e); }
    };
    Ref<Recorder> rec(new Recorder);
    auto lock = TKNLock::Create();
    KNAddLockTraceListener(rec);
    EXPECT_FALSE(lock->TryHoldAtOnce());  // traced reads take sections
    {
        auto r = lock->ReadLock();
    }
    {
        auto u = lock->UnlockAll();
    }
    KNRemoveLockTraceListener(rec);
    {
        auto w = lock->WriteLock();
    }
    using E = TKNLockEvent;
    EXPECT_EQ(rec->events,
              (std::vector<E>{E::BeginReadCreate, E::ReadCreate, E::BeginReadDestroy, E::ReadDestroy,
                              E::BeginUnlockCreate, E::UnlockCreate, E::BeginUnlockDestroy, E::UnlockDestroy}));
    EXPECT_EQ(KNLockEventName(E::BeginUnlockDestroy), "BeginUnlockDestroy");
    EXPECT_EQ(KNLockEventName(E::None), "None              ");
}

TEST(SyncWrappers, MutexSemaphoreAndObjectList)
{
    TKNMutex m(true);  // never created owned
    EXPECT_FALSE(m.Release());
    ASSERT_TRUE(m.Acquire(0));
    std::async(std::launch::async, [&] {
        EXPECT_FALSE(m.Acquire(0));
        EXPECT_FALSE(m.Release());
    }).get();
    EXPECT_TRUE(m.Release());

    auto n1 = TKNMutex::CreateNamed("kv-test"), n2 = TKNMutex::CreateNamed("kv-test");
    ASSERT_TRUE(n1->Acquire(0));
    std::async(std::launch::async, [&] { EXPECT_FALSE(n2->Acquire(0)); }).get();
    EXPECT_TRUE(n1->Release());

    TKNSemaphore s(0, 2);
    EXPECT_FALSE(s.Decrement(0));
    EXPECT_TRUE(s.Increment(2));
    EXPECT_FALSE(s.Increment(1));  // past the maximum: nothing changes
    EXPECT_TRUE(s.Decrement(0));
    EXPECT_TRUE(s.Decrement(0));
    EXPECT_FALSE(s.Decrement(1));

    Ref<TKNObjectList> list(new TKNObjectList);
    int x = 0;
    list->Add(&x);
    EXPECT_EQ(list->Count(), 1);
    EXPECT_EQ(list->Items(0), &x);
}

TEST(DestroyLock, TheCallingThreadsOwnSectionsDoNotHoldItUp)
{
    auto dl = TKNDestroyLock::Create();
    int ran = 0;
    {
        auto outer = dl->Lock();  // a delivery further up this thread's stack
        ASSERT_TRUE(outer);
        EXPECT_TRUE(dl->HeldByCallingThread());
        {
            auto d = dl->DestroyLock();  // returns at once instead of waiting for itself
            EXPECT_FALSE(dl->Lock());
            EXPECT_TRUE(dl->LockForDestroyer());  // the destroyer still delivers a last operation
            std::thread([&] {
                EXPECT_FALSE(dl->HeldByCallingThread());
                EXPECT_FALSE(dl->LockForDestroyer());  // not for other threads
            }).join();
        }
        EXPECT_TRUE(dl->DeferWhileHeld([&] { ++ran; }));
        EXPECT_EQ(ran, 0);
    }
    EXPECT_EQ(ran, 1);  // when the last own section ended
    EXPECT_FALSE(dl->DeferWhileHeld([&] { ++ran; }));
    EXPECT_EQ(dl->LockCounter(), 0);
    EXPECT_EQ(dl->Destroying(), 0);
}

TEST(DestroyLock, AnotherThreadsSectionIsWaitedFor)
{
    auto dl = TKNDestroyLock::Create();
    auto own = dl->Lock();
    std::promise<void> taken, release;
    std::thread other([&] {
        auto s = dl->Lock();
        taken.set_value();
        release.get_future().wait();
    });
    taken.get_future().wait();
    std::atomic<bool> destroyed{false};
    std::thread destroyer([&] {
        auto d = dl->DestroyLock();
        destroyed = true;
    });
    ASSERT_TRUE(Eventually([&] { return dl->Destroying() == 1; }));
    own.reset();
    EXPECT_FALSE(destroyed);  // the worker's section still stands
    release.set_value();
    other.join();
    destroyer.join();
    EXPECT_TRUE(destroyed);
}
