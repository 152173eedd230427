#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <stdexcept>
#include <thread>

#include <pthread.h>

#include "platform/SpinLock.h"
#include "platform/Sync.h"
#include "platform/Thread.h"
#include "tests/framework/WaitSupport.h"

namespace {

using namespace kv::platform;
using namespace std::chrono_literals;

TEST(Semaphore, ReleasePastTheMaximumFailsAndChangesNothing)
{
    Semaphore s(1, 3);
    EXPECT_TRUE(s.Increment(2));
    EXPECT_FALSE(s.Increment(1));
    EXPECT_FALSE(s.Increment(0));
    EXPECT_EQ(s.Count(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(s.Decrement(0));
    EXPECT_FALSE(s.Decrement(0));
}

TEST(Semaphore, WakesAWaiterOnAnotherThread)
{
    Semaphore s(0, 1);
    std::thread t([&] { s.Increment(1); });
    EXPECT_TRUE(s.Decrement(10000));  // bounded: a lost wake-up fails instead of hanging
    t.join();
    EXPECT_EQ(s.Count(), 0);
}

TEST(CriticalSection, IsReentrantAndExcludesOtherThreads)
{
    CriticalSection cs;
    cs.Enter();
    cs.Enter();
    bool otherGotIn = true;
    std::thread([&] { otherGotIn = cs.TryEnter(); }).join();
    EXPECT_FALSE(otherGotIn);
    cs.Leave();
    cs.Leave();
    std::thread([&] {
        otherGotIn = cs.TryEnter();
        if (otherGotIn)
            cs.Leave();
    }).join();
    EXPECT_TRUE(otherGotIn);
}

TEST(SpinLock, ExcludesOtherThreads)
{
    SpinLock lock;
    long counter = 0;
    auto work = [&] {
        for (int i = 0; i < 20000; ++i) {
            std::lock_guard guard(lock);
            ++counter;
        }
    };
    std::thread a(work), b(work);
    a.join();
    b.join();
    EXPECT_EQ(counter, 40000);
    ASSERT_TRUE(lock.try_lock());
    EXPECT_FALSE(lock.try_lock());
    lock.unlock();
}

TEST(Mutex, TimedAcquireGivesUpWhileHeldElsewhere)
{
    Mutex m;
    ASSERT_TRUE(m.Acquire(kInfinite));
    bool got = true;
    std::thread([&] { got = m.Acquire(5); }).join();
    EXPECT_FALSE(got);
    m.Release();
    std::thread([&] {
        got = m.Acquire(0);
        if (got)
            m.Release();
    }).join();
    EXPECT_TRUE(got);
}

TEST(Thread, KeepsTheFullNameAndGivesTheSystemFifteenBytes)
{
    Thread t("HCAudioMixer1.TQDClockGen");
    std::string seenByProgram, seenBySystem;
    t.Start([&] {
        seenByProgram = Thread::CurrentThreadName();
        char name[32] = {};
        pthread_getname_np(pthread_self(), name, sizeof name);
        seenBySystem = name;
    });
    t.Join();
    EXPECT_EQ(t.Name(), "HCAudioMixer1.TQDClockGen");
    EXPECT_EQ(seenByProgram, "HCAudioMixer1.TQDClockGen");
    EXPECT_EQ(seenBySystem, "HCAudioMixer1.T");
    EXPECT_EQ(Thread::CurrentThreadName(), "");
    EXPECT_TRUE(t.Finished());
}

TEST(Thread, AnExceptionEndsTheBodyNotTheProcess)
{
    Thread t("Thrower");
    t.Start([] { throw std::runtime_error("boom"); });
    t.Join();
    EXPECT_TRUE(t.EndedByException());
    EXPECT_EQ(t.ExceptionText(), "boom");
    EXPECT_THROW(t.Start([] {}), std::logic_error);
}

TEST(Thread, DestroyedOnItsOwnThreadDetachesSafely)
{
    std::atomic<bool> done{false};
    auto* t = new Thread("SelfDestroying");
    t->Start([&] {
        delete t;  // the body may go on: the thread's state is shared, not owned by the object
        done = true;
    });
    EXPECT_TRUE(Eventually([&] { return done.load(); }));
}

}  // namespace
