/*
 * Exercises the synchronization primitives and thread wrapper from several threads: a bounded
 * counting semaphore, a reentrant critical section, a spin lock used through std::lock_guard, an
 * owner-checked reentrant mutex with timed waits, and a named thread that reports how its body
 * ended. Waits that a lost wake-up could hang are bounded.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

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
    // Starting count 1, maximum 3. Adding 2 reaches 3. Adding 1 would make 4 and fails, and even
    // adding 0 is refused when full. Three zero-timeout decrements then succeed and a fourth fails
    // at once.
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
    // Entered twice by its owner, so another thread's TryEnter fails until both Leaves have run.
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
    // The lock is not reentrant: a second try_lock by the holder fails.
    EXPECT_FALSE(lock.try_lock());
    lock.unlock();
}

TEST(Mutex, TimedAcquireGivesUpWhileHeldElsewhere)
{
    Mutex m;
    ASSERT_TRUE(m.Acquire(kInfinite));
    bool got = true;
    // While the main thread holds the mutex, another thread gives up after 5 ms. After Release, a
    // zero-timeout Acquire succeeds.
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

// Threads contending in every way (untimed and timed waits, nested acquires)
// are never inside together, every release reaches a waiter (a lost wake-up
// would leave the untimed waiters stuck: the run is bounded), and only the
// owner can release.
TEST(Mutex, ExcludesAndWakesUnderContention)
{
    // Shared with the threads, which are left behind (detached) if they hang.
    struct State {
        Mutex m;
        long counter = 0;  // guarded by the mutex alone: the race detector checks each hand-over
        std::atomic<int> inside{0}, finished{0};
        std::atomic<bool> overlap{false}, foreignRelease{false}, failed{false};
    };
    auto state = std::make_shared<State>();
    // Kind 0 waits without a timeout. Kind 1 retries 1 ms waits on even rounds. Kind 2 takes the
    // mutex again while holding it and so releases twice. inside counts the holders at any moment,
    // so a second holder sets overlap.
    auto work = [state](int AKind) {
        State& s = *state;
        for (int i = 0; i < 2000 && !s.failed; ++i) {
            if (AKind == 1 && i % 2 == 0) {
                while (!s.m.Acquire(1)) {
                }
            } else if (!s.m.Acquire(kInfinite)) {
                s.failed = true;
            }
            if (AKind == 2 && !s.m.Acquire(0))  // nested: already ours
                s.failed = true;
            if (s.inside.fetch_add(1) != 0)
                s.overlap = true;
            ++s.counter;
            s.inside.fetch_sub(1);
            if (AKind == 2 && !s.m.Release())
                s.failed = true;
            if (!s.m.Release())
                s.failed = true;
        }
        ++s.finished;
    };
    // The outsider never owns the mutex, so every Release it tries must fail.
    auto outsider = [state] {
        for (int i = 0; i < 2000; ++i)
            if (state->m.Release())
                state->foreignRelease = true;
        ++state->finished;
    };
    std::vector<std::thread> threads;
    for (int kind : {0, 1, 2, 0})
        threads.emplace_back(work, kind);
    threads.emplace_back(outsider);
    // Four workers plus the outsider make 5, and 4 × 2000 increments give 8000. On timeout the
    // threads are detached, and the shared_ptr keeps State alive for them.
    const bool done = Eventually([&] { return state->finished == 5; }, 60s);
    for (auto& t : threads)
        done ? t.join() : t.detach();
    ASSERT_TRUE(done) << "a waiter was never woken";
    EXPECT_FALSE(state->failed);
    EXPECT_FALSE(state->overlap);
    EXPECT_FALSE(state->foreignRelease);
    EXPECT_EQ(state->counter, 8000);
    // With every holder gone, the mutex has no owner: Release fails and Acquire(0) succeeds.
    EXPECT_FALSE(state->m.Release());
    EXPECT_TRUE(state->m.Acquire(0));
    EXPECT_TRUE(state->m.Release());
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
    // The system keeps only the first 15 bytes of a thread name (16 with the terminating zero),
    // while the wrapper keeps the full name for the program.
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
    // A Thread starts only once; starting it again after it ended throws.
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
