#pragma once
// Locks of the pin framework and the thin synchronisation wrappers they
// rest on.
//
// TKNLock: one exclusive lock per component (shared by its pins, pin lists
// and settings objects), re-entrant for the holding thread, taken through
// sections. A section is a reference-counted interface; the lock is given
// back when the last reference to the section goes, and that must happen on
// the thread that took the section. Read and write sections are the same
// exclusive lock. While a stop section is wanted or held, other threads no
// longer wait: their read and write sections pass through without the lock
// (tear-down must not deadlock with a delivering worker). A section that
// has waited 20 times (1, 2, ..., 20 ms) gives up its thread's hold on a
// second lock (the owner component's) through an unlock-all section and
// keeps waiting in 20 ms steps.
//
// Accounting is per thread and per section: each section gives back exactly
// what it took, so one thread's release never consumes another thread's
// pass-through.
//
// TKNDestroyLock: a counter lock that keeps an object alive while it
// delivers; DestroyLock waits until no other thread holds a Lock section
// (the calling thread's own sections are deliveries further up its stack).
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/Guid.h"
#include "platform/RefCounted.h"
#include "platform/Sync.h"

// ---- Synchronisation wrappers -------------------------------------------

class TKNCriticalSection {
public:
    void Enter() { FSection.Enter(); }
    void Leave() { FSection.Leave(); }
    void lock() { Enter(); }
    void unlock() { Leave(); }

private:
    kv::platform::CriticalSection FSection;
};

// An operating-system style mutex, always created owned by no thread
// (AInitialOwner is ignored). Named mutexes of the same name share one
// object within the process.
class TKNMutex {
public:
    explicit TKNMutex(bool AInitialOwner = false);
    static std::unique_ptr<TKNMutex> CreateNamed(const std::string& AName, bool AInitialOwner = false);

    // False only when the wait timed out.
    bool Acquire(std::uint32_t Milliseconds);
    // False when the calling thread does not own the mutex.
    bool Release();

private:
    explicit TKNMutex(std::shared_ptr<kv::platform::Mutex> handle);
    std::shared_ptr<kv::platform::Mutex> FHandle;
};

class TKNSemaphore {
public:
    TKNSemaphore(std::int32_t AInitialCount, std::int32_t AMaximumCount);
    // Releases ACount units; false (and nothing changes) past the maximum.
    bool Increment(std::int32_t ACount = 1) { return FHandle.Increment(ACount); }
    // Takes one unit within AMilliseconds; false when none was taken.
    bool Decrement(std::uint32_t AMilliseconds) { return FHandle.Decrement(AMilliseconds); }
    bool DecrementUntil(std::chrono::steady_clock::time_point ADeadline) { return FHandle.DecrementUntil(ADeadline); }
    kv::platform::Semaphore& GetHandle() { return FHandle; }

private:
    kv::platform::Semaphore FHandle;
};

// A reference-counted list of object pointers that does not own them.
class TKNObjectList : public virtual kv::platform::RefCounted {
public:
    void Add(void* AObject) { FItems.push_back(AObject); }
    int Count() const { return static_cast<int>(FItems.size()); }
    void* Items(int AIndex) const { return FItems.at(static_cast<std::size_t>(AIndex)); }

private:
    std::vector<void*> FItems;
};

// ---- Lock interfaces -----------------------------------------------------

class TKNLock;

class IKNLockSection : public virtual kv::platform::RefCounted {
public:
    static constexpr kv::platform::Guid IID = kv::platform::Guid::Parse("{01621A5C-9936-4BEB-BF6F-5D6754E65786}");
};
using TKNSection = kv::platform::Ref<IKNLockSection>;

class IKNLock : public virtual kv::platform::RefCounted {
public:
    static constexpr kv::platform::Guid IID = kv::platform::Guid::Parse("{66C8D1BF-FA12-48E8-B0C9-60A652FA80D9}");
    virtual TKNSection ReadLock() = 0;
    virtual TKNSection WriteLock() = 0;
    virtual TKNSection StopLock() = 0;
    virtual TKNSection UnlockAll() = 0;
    virtual TKNLock* Instance() = 0;
};

// ---- Tracing -------------------------------------------------------------

enum class TKNLockEvent : int {
    None,
    Error,
    Create,
    Destroy,
    BeginWriteCreate,
    WriteCreate,
    BeginWriteDestroy,
    WriteDestroy,
    BeginReadCreate,
    ReadCreate,
    BeginReadDestroy,
    ReadDestroy,
    BeginStopCreate,
    StopCreate,
    BeginStopDestroy,
    StopDestroy,
    BeginUnlockCreate,
    UnlockCreate,
    BeginUnlockDestroy,
    UnlockDestroy,
};
// The event's name padded with spaces to 18 characters.
std::string_view KNLockEventName(TKNLockEvent AEvent);

class IKNLockTraceListener : public virtual kv::platform::RefCounted {
public:
    static constexpr kv::platform::Guid IID = kv::platform::Guid::Parse("{1EDD88CA-D8DC-46B3-B3EA-42FD5DD8D1C8}");
    virtual void LockEvent(const TKNLock* ALock, const void* ASection, TKNLockEvent AEvent,
                           std::thread::id AThread) = 0;
};
// Reports an event to the listeners; with none (always, in this program)
// it returns at once. Listeners are called under the tracer's section.
void KNTraceLockToListeners(const TKNLock* ALock, const void* ASection, TKNLockEvent AEvent);
// The number of listeners; checked inline, since every section reports
// four events.
extern std::atomic<int> gKNLockTraceListenerCount;
inline void KNTraceLock(const TKNLock* ALock, const void* ASection, TKNLockEvent AEvent)
{
    if (gKNLockTraceListenerCount.load(std::memory_order_relaxed) != 0)
        KNTraceLockToListeners(ALock, ASection, AEvent);
}
void KNAddLockTraceListener(const kv::platform::Ref<IKNLockTraceListener>& AListener);
void KNRemoveLockTraceListener(const kv::platform::Ref<IKNLockTraceListener>& AListener);

// Every wait of a lock for its mutex goes through this function (ms: the
// wait's time-out). Tests replace it to record the waits and shorten them;
// returns the previous one. Default: AMutex.Acquire(AMilliseconds).
using TKNLockWaitFunc = bool (*)(TKNMutex& AMutex, std::uint32_t AMilliseconds);
TKNLockWaitFunc KNSetLockWaitFunc(TKNLockWaitFunc AFunc);

// ---- TKNLock ---------------------------------------------------------------

class TKNLock final : public IKNLock {
public:
    TKNLock();
    ~TKNLock() override;
    static kv::platform::Ref<TKNLock> Create() { return kv::platform::Ref<TKNLock>(new TKNLock); }

    // Nil when the section passed through without the lock.
    TKNSection ReadLock() override;
    TKNSection WriteLock() override;
    TKNSection StopLock() override;
    TKNSection UnlockAll() override;
    TKNLock* Instance() override { return this; }

    // Sections as pins take them: returned even when they passed through;
    // AUnlocker (may be null) is released by the escape after 20 tries.
    TKNSection ReadSection(IKNLock* AUnlocker);
    TKNSection WriteSection(IKNLock* AUnlocker);

    // Snapshot of the counters, for diagnostics and tests.
    struct Counts {
        int Locks;           // the holder's nesting depth
        int StopLocksOwner;  // passes of the holder
        int StopLocks;       // passes of all other threads
        int InStopCount;     // stop sections wanted or held
        bool Held;           // some thread holds the mutex
    };
    Counts GetCounts();
    bool HeldByCallingThread();

    // For a short read without a section object: takes the lock when that
    // needs no wait (this thread holds it, or it is free and no stop is
    // wanted) and nobody traces sections; true when it did. A THold then
    // gives it back.
    bool TryHoldAtOnce();
    class THold {
    public:
        explicit THold(TKNLock& ALock) : FLock(ALock) {}
        ~THold() { FLock.GiveBack(TToken::Held); }
        THold(const THold&) = delete;
        THold& operator=(const THold&) = delete;

    private:
        TKNLock& FLock;
    };

private:
    friend class TKNLockSection;
    friend class TKNSimpleAccessSection;
    friend class TKNSimpleStopLockSection;
    friend class TKNSimpleUnlockSection;

    // What a section took: the lock itself (Held) or a pass-through (Pass).
    enum class TToken { None, Held, Pass };
    // Passes of a thread (sections that went through during a stop).
    struct TThreadCounts {
        std::thread::id Thread;
        int Passes = 0;
    };

    TThreadCounts& Entry(std::thread::id AThread);   // under FIntLockSection
    void DropEntryIfEmpty(std::thread::id AThread);  // under FIntLockSection
    TToken TryAcquire(std::uint32_t ATimeout, bool AFirstTry = false);
    // The lock taken without waiting: again by its holder, or, with
    // ATryMutex, a free mutex while no stop is wanted.
    bool TakeAtOnce(std::thread::id ASelf, bool ATryMutex);
    bool TryPass();
    void AcquireForStop();
    void GiveBack(TToken AToken);
    // The mutex taken: the calling thread becomes the owner with one hold.
    void BecomeOwner(std::thread::id ASelf);
    // The owner's last hold is gone: the mutex is freed.
    void LeaveOwnership();

    TKNCriticalSection FIntLockSection;
    std::vector<TThreadCounts> FThreadCounts;  // threads with passes
    // Changed under FIntLockSection; read without it by a thread that has
    // just taken the mutex (a stop wanted since then sends it the slow way).
    std::atomic<int> FInStopCount{0};
    // The holder of the mutex and its nesting depth. Both are written only
    // by the thread that holds the mutex (set after taking it, cleared before
    // freeing it), so the holder reads them without FIntLockSection and
    // takes and gives back nested holds with plain loads and stores; other
    // threads read them for diagnostics only.
    std::atomic<std::thread::id> FOwningThread{};
    std::atomic<int> FOwnerHolds{0};
    TKNMutex FLockMutex;
};

// ---- TKNDestroyLock --------------------------------------------------------

class TKNDestroyLock;

class IKNDestroyLockSection : public virtual kv::platform::RefCounted {
public:
    static constexpr kv::platform::Guid IID = kv::platform::Guid::Parse("{913E5C19-E2E0-4937-8435-3A8838AE90C4}");
};
using TKNDestroySection = kv::platform::Ref<IKNDestroyLockSection>;

class IKNDestroyLock : public virtual kv::platform::RefCounted {
public:
    static constexpr kv::platform::Guid IID = kv::platform::Guid::Parse("{941BEB02-70F3-4FC6-ACAA-0754D6CB8A0A}");
    // Nil when the object is being destroyed (the caller skips its work).
    virtual TKNDestroySection Lock() = 0;
    // Waits, yielding, until no Lock section of another thread is held.
    // The calling thread's own Lock sections belong to deliveries further
    // up its stack (a handler that disconnects or frees a pin it is being
    // served through): waiting for them would never end, and they touch
    // the object only after the call returns (see DeferWhileHeld). A thread
    // inside a state group's walk does not wait for other threads' walk
    // sections either (see LockForWalk).
    virtual TKNDestroySection DestroyLock() = 0;
    // Lifts every DestroyLock until the returned section ends.
    virtual TKNDestroySection DestroyUnlockLock() = 0;
    virtual TKNDestroyLock* Instance() = 0;
};

// Sections must end on the thread that took them: the lock counts them per
// thread.
class TKNDestroyLock final : public IKNDestroyLock {
public:
    static kv::platform::Ref<TKNDestroyLock> Create() { return kv::platform::Ref<TKNDestroyLock>(new TKNDestroyLock); }
    TKNDestroySection Lock() override;
    TKNDestroySection DestroyLock() override;
    TKNDestroySection DestroyUnlockLock() override;
    TKNDestroyLock* Instance() override { return this; }

    // Lock, except that the thread holding every DestroyLock section taken
    // still gets a section: a pin that tears a link down may deliver the
    // link's last operation (a stop) through the pins it is destroying.
    TKNDestroySection LockForDestroyer();
    // Lock, for a state group's walk (its sender, and each member while it
    // is served). Two walks whose handlers free or disconnect each other's
    // members would wait for each other for good, so a thread that holds
    // one of these does not wait for other threads' walk sections in
    // DestroyLock; a pin it frees is deleted when the last of them ends
    // (RunWhenReleased).
    TKNDestroySection LockForWalk();
    // Whether the calling thread holds a Lock or walk section.
    bool HeldByCallingThread() const;
    // When the calling thread holds Lock or HoldDeferred sections, AAction
    // runs as soon as the last of them ends (on this thread) and the result
    // is true; otherwise nothing is kept and the result is false.
    bool DeferWhileHeld(std::function<void()> AAction);
    // A section that only keeps the calling thread's deferred actions
    // waiting until it ends; other threads' DestroyLock does not wait for
    // it. A pin's operation that goes on touching the pin after a delivery
    // through it holds one, so a handler that frees the pin cannot free it
    // under the operation's feet.
    TKNDestroySection HoldDeferred();
    // Runs AAction (the deletion of the object this lock guards) once no
    // section keeps it: when the calling thread's own sections and holds
    // end (DeferWhileHeld), or at once; but when the calling thread is
    // inside a walk and other threads' sections are still held, on the
    // thread that ends the last of them (after that thread's own holds).
    void RunWhenReleased(std::function<void()> AAction);

    int LockCounter() const { return FLockCounter.load(); }
    int Destroying() const { return FDestroying.load(); }

private:
    friend class TKNDestroyLockSection;
    friend class TKNDestroyLockLockSection;
    friend class TKNDestroyLockUnlockSection;
    TKNDestroySection TryLock(bool AOwnDestroyingAllowed, bool AWalk);
    // Runs the actions left by RunWhenReleased once no section is held.
    void ReleaseIfUnheld();
    std::atomic<int> FLockCounter{0};  // Lock sections other than walks'
    std::atomic<int> FWalkCounter{0};  // walk sections
    std::atomic<int> FDestroying{0};
    std::atomic<bool> FReleasePending{false};
    std::mutex FReleaseSection;  // guards FWhenReleased
    std::vector<std::function<void()>> FWhenReleased;
};
