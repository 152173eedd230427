#include "framework/locks/KNPinsLocks.h"

#include <algorithm>
#include <cassert>
#include <map>
#include <mutex>

using kv::platform::Ref;

// ---- Wrappers --------------------------------------------------------------

TKNMutex::TKNMutex(bool) : FHandle(std::make_shared<kv::platform::Mutex>()) {}

TKNMutex::TKNMutex(std::shared_ptr<kv::platform::Mutex> handle) : FHandle(std::move(handle)) {}

std::unique_ptr<TKNMutex> TKNMutex::CreateNamed(const std::string& AName, bool)
{
    static std::mutex namesLock;
    static std::map<std::string, std::weak_ptr<kv::platform::Mutex>> names;
    std::lock_guard guard(namesLock);
    auto& slot = names[AName];
    auto handle = slot.lock();
    if (!handle) {
        handle = std::make_shared<kv::platform::Mutex>();
        slot = handle;
    }
    return std::unique_ptr<TKNMutex>(new TKNMutex(std::move(handle)));
}

bool TKNMutex::Acquire(std::uint32_t Milliseconds) { return FHandle->Acquire(Milliseconds); }

bool TKNMutex::Release() { return FHandle->Release(); }

TKNSemaphore::TKNSemaphore(std::int32_t AInitialCount, std::int32_t AMaximumCount)
    : FHandle(AInitialCount, AMaximumCount)
{
}

// ---- Tracing -----------------------------------------------------------------

namespace {

constexpr std::string_view kEventNames[] = {
    "None              ", "Error             ", "Create            ", "Destroy           ", "BeginWriteCreate  ",
    "WriteCreate       ", "BeginWriteDestroy ", "WriteDestroy      ", "BeginReadCreate   ", "ReadCreate        ",
    "BeginReadDestroy  ", "ReadDestroy       ", "BeginStopCreate   ", "StopCreate        ", "BeginStopDestroy  ",
    "StopDestroy       ", "BeginUnlockCreate ", "UnlockCreate      ", "BeginUnlockDestroy", "UnlockDestroy     ",
};

struct TraceState {
    TKNCriticalSection Section;
    std::vector<Ref<IKNLockTraceListener>> Listeners;
};
TraceState& Trace()
{
    static TraceState state;
    return state;
}

bool DefaultWait(TKNMutex& AMutex, std::uint32_t AMilliseconds) { return AMutex.Acquire(AMilliseconds); }
std::atomic<TKNLockWaitFunc> gWaitFunc{&DefaultWait};

bool Wait(TKNMutex& AMutex, std::uint32_t AMilliseconds) { return gWaitFunc.load()(AMutex, AMilliseconds); }

TKNLockEvent Event(int ABase, int AStep) { return static_cast<TKNLockEvent>(ABase + AStep); }

}  // namespace

std::string_view KNLockEventName(TKNLockEvent AEvent)
{
    const auto i = static_cast<std::size_t>(AEvent);
    return i < std::size(kEventNames) ? kEventNames[i] : kEventNames[1];
}

std::atomic<int> gKNLockTraceListenerCount{0};

void KNTraceLockToListeners(const TKNLock* ALock, const void* ASection, TKNLockEvent AEvent)
{
    TraceState& t = Trace();
    std::lock_guard guard(t.Section);
    for (auto& l : t.Listeners)
        l->LockEvent(ALock, ASection, AEvent, std::this_thread::get_id());
}

void KNAddLockTraceListener(const Ref<IKNLockTraceListener>& AListener)
{
    TraceState& t = Trace();
    std::lock_guard guard(t.Section);
    t.Listeners.push_back(AListener);
    gKNLockTraceListenerCount = static_cast<int>(t.Listeners.size());
}

void KNRemoveLockTraceListener(const Ref<IKNLockTraceListener>& AListener)
{
    TraceState& t = Trace();
    std::lock_guard guard(t.Section);
    std::erase(t.Listeners, AListener);
    gKNLockTraceListenerCount = static_cast<int>(t.Listeners.size());
}

TKNLockWaitFunc KNSetLockWaitFunc(TKNLockWaitFunc AFunc) { return gWaitFunc.exchange(AFunc ? AFunc : &DefaultWait); }

// ---- Sections ----------------------------------------------------------------

// Base of every section: keeps the lock alive and checks that the section
// ends on the thread that took it (the mutex and the per-thread counts
// belong to that thread).
class TKNLockSection : public IKNLockSection {
protected:
    TKNLockSection(TKNLock* AOwner, int AEventBase) : FOwnerIntf(AOwner), FOwner(AOwner), FEventBase(AEventBase)
    {
        KNTraceLock(FOwner, this, Event(FEventBase, 0));
    }
    void Created() { KNTraceLock(FOwner, this, Event(FEventBase, 1)); }
    // First step of every section's end, before any count is given back.
    void BeginDestroy()
    {
        assert(FThread == std::this_thread::get_id() && "a lock section must end on the thread that took it");
        KNTraceLock(FOwner, this, Event(FEventBase, 2));
    }
    void Destroyed() { KNTraceLock(FOwner, this, Event(FEventBase, 3)); }

    Ref<IKNLock> FOwnerIntf;
    TKNLock* FOwner;
    const int FEventBase;
    const std::thread::id FThread = std::this_thread::get_id();
};

// Sections are taken and dropped many times per buffer, always on one
// thread: each thread keeps a few freed ones of each class's size for reuse
// instead of the heap.
class TSectionCache {
public:
    static constexpr std::size_t kKept = 16;
    static constexpr std::size_t kSizes = 6;
    ~TSectionCache()
    {
        Alive = false;
        for (auto& stack : FStacks)
            for (std::size_t i = 0; i < stack.Count; ++i)
                ::operator delete(stack.Blocks[i]);
    }
    void* Take(std::size_t ASize)
    {
        TStack* stack = Find(ASize);
        if (stack && stack->Count > 0)
            return stack->Blocks[--stack->Count];
        return ::operator new(ASize);
    }
    void Give(void* ABlock, std::size_t ASize)
    {
        TStack* stack = Find(ASize);
        if (!stack)
            for (auto& s : FStacks)
                if (s.Count == 0) {
                    s.Size = ASize;
                    stack = &s;
                    break;
                }
        if (stack && stack->Count < kKept)
            stack->Blocks[stack->Count++] = ABlock;
        else
            ::operator delete(ABlock);
    }
    // False once the thread's cache is gone (sections ended during the
    // thread's own tear-down go to the heap).
    static thread_local bool Alive;

private:
    struct TStack {
        std::size_t Size = 0;
        std::size_t Count = 0;
        void* Blocks[kKept] = {};
    };
    TStack* Find(std::size_t ASize)
    {
        for (auto& s : FStacks)
            if (s.Size == ASize)
                return &s;
        return nullptr;
    }
    TStack FStacks[kSizes];
};
thread_local bool TSectionCache::Alive = true;
thread_local TSectionCache tSectionCache;

// The allocation of every section class: from the thread's cache.
class TCachedSection {
public:
    static void* operator new(std::size_t ASize)
    {
        return TSectionCache::Alive ? tSectionCache.Take(ASize) : ::operator new(ASize);
    }
    static void operator delete(void* ABlock, std::size_t ASize)
    {
        if (TSectionCache::Alive)
            tSectionCache.Give(ABlock, ASize);
        else
            ::operator delete(ABlock);
    }
};

// Read and write sections: the same exclusive lock.
class TKNSimpleAccessSection : public TKNLockSection, public TCachedSection {
public:
    TKNSimpleAccessSection(TKNLock* AOwner, IKNLock* AUnlocker, int AEventBase) : TKNLockSection(AOwner, AEventBase)
    {
        for (std::uint32_t tries = 1;;) {
            FToken = FOwner->TryAcquire(tries, tries == 1);
            if (FToken != TKNLock::TToken::None || FOwner->TryPass()) {
                if (FToken == TKNLock::TToken::None)
                    FToken = TKNLock::TToken::Pass;
                break;
            }
            if (tries < 20)
                ++tries;
            else if (AUnlocker && !FUnlockSection)
                FUnlockSection = AUnlocker->UnlockAll();  // let the holder of this lock finish
        }
        Created();
    }
    ~TKNSimpleAccessSection() override
    {
        BeginDestroy();
        FOwner->GiveBack(FToken);
        Destroyed();
        FUnlockSection.reset();  // takes the owner component's lock back, after ours is free
    }
    bool FLocked() const { return FToken == TKNLock::TToken::Held; }

private:
    TKNLock::TToken FToken = TKNLock::TToken::None;
    TKNSection FUnlockSection;
};

class TKNSimpleReadLockSection final : public TKNSimpleAccessSection {
public:
    TKNSimpleReadLockSection(TKNLock* AOwner, IKNLock* AUnlocker)
        : TKNSimpleAccessSection(AOwner, AUnlocker, static_cast<int>(TKNLockEvent::BeginReadCreate))
    {
    }
};

class TKNSimpleWriteLockSection final : public TKNSimpleAccessSection {
public:
    TKNSimpleWriteLockSection(TKNLock* AOwner, IKNLock* AUnlocker)
        : TKNSimpleAccessSection(AOwner, AUnlocker, static_cast<int>(TKNLockEvent::BeginWriteCreate))
    {
    }
};

class TKNSimpleStopLockSection final : public TKNLockSection {
public:
    explicit TKNSimpleStopLockSection(TKNLock* AOwner)
        : TKNLockSection(AOwner, static_cast<int>(TKNLockEvent::BeginStopCreate))
    {
        FOwner->AcquireForStop();
        Created();
    }
    ~TKNSimpleStopLockSection() override
    {
        BeginDestroy();
        {
            std::lock_guard guard(FOwner->FIntLockSection);
            FOwner->FInStopCount.fetch_sub(1);
        }
        FOwner->GiveBack(TKNLock::TToken::Held);
        Destroyed();
    }
};

// Gives up everything the calling thread holds of the lock and takes the
// same back when it ends; on a thread that does not hold the lock it does
// nothing. The thread's passes are untouched: they hold nothing.
class TKNSimpleUnlockSection final : public TKNLockSection, public TCachedSection {
public:
    explicit TKNSimpleUnlockSection(TKNLock* AOwner)
        : TKNLockSection(AOwner, static_cast<int>(TKNLockEvent::BeginUnlockCreate))
    {
        const auto self = std::this_thread::get_id();
        {
            std::lock_guard guard(FOwner->FIntLockSection);
            if (FOwner->FOwningThread.load(std::memory_order_relaxed) == self) {
                FCountLocks = FOwner->FOwnerHolds.load(std::memory_order_relaxed);
                FOwner->LeaveOwnership();
            }
        }
        Created();
    }
    ~TKNSimpleUnlockSection() override
    {
        BeginDestroy();
        if (FCountLocks > 0)
            TakeBack();
        Destroyed();
    }
    int SavedLocks() const { return FCountLocks; }

private:
    void TakeBack()
    {
        const auto self = std::this_thread::get_id();
        for (;;) {
            if (FOwner->TryAcquire(1) == TKNLock::TToken::Held) {
                FOwner->FOwnerHolds.store(FCountLocks, std::memory_order_relaxed);
                return;
            }
            std::lock_guard guard(FOwner->FIntLockSection);
            if (FOwner->FInStopCount > 0) {
                // A stop is pending: the holder must not wait for us, so our
                // sections go on as passes.
                FOwner->Entry(self).Passes += FCountLocks;
                return;
            }
        }
    }
    int FCountLocks = 0;
};

// ---- TKNLock -----------------------------------------------------------------

TKNLock::TKNLock() { KNTraceLock(this, nullptr, TKNLockEvent::Create); }

TKNLock::~TKNLock() { KNTraceLock(this, nullptr, TKNLockEvent::Destroy); }

TKNLock::TThreadCounts& TKNLock::Entry(std::thread::id AThread)
{
    for (auto& e : FThreadCounts)
        if (e.Thread == AThread)
            return e;
    FThreadCounts.push_back({AThread, 0});
    return FThreadCounts.back();
}

void TKNLock::DropEntryIfEmpty(std::thread::id AThread)
{
    std::erase_if(FThreadCounts, [&](const TThreadCounts& e) { return e.Thread == AThread && e.Passes == 0; });
}

void TKNLock::BecomeOwner(std::thread::id ASelf)
{
    FOwningThread.store(ASelf, std::memory_order_relaxed);
    FOwnerHolds.store(1, std::memory_order_relaxed);
}

void TKNLock::LeaveOwnership()
{
    // Cleared before the mutex is freed: the next holder sets its own.
    FOwnerHolds.store(0, std::memory_order_relaxed);
    FOwningThread.store(std::thread::id(), std::memory_order_relaxed);
    FLockMutex.Release();
}

bool TKNLock::TakeAtOnce(std::thread::id ASelf, bool ATryMutex)
{
    // The holder takes it again without the internal section.
    if (FOwningThread.load(std::memory_order_relaxed) == ASelf) {
        FOwnerHolds.store(FOwnerHolds.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
        return true;
    }
    // A free mutex is taken without the wait function. A stop wanted by now
    // (counted before the stopper waits for the mutex) gives it back.
    if (ATryMutex && FInStopCount.load() == 0 && FLockMutex.Acquire(0)) {
        if (FInStopCount.load() == 0) {
            BecomeOwner(ASelf);
            return true;
        }
        FLockMutex.Release();
    }
    return false;
}

bool TKNLock::TryHoldAtOnce()
{
    return gKNLockTraceListenerCount.load(std::memory_order_relaxed) == 0 &&
           TakeAtOnce(std::this_thread::get_id(), true);
}

TKNLock::TToken TKNLock::TryAcquire(std::uint32_t ATimeout, bool AFirstTry)
{
    const auto self = std::this_thread::get_id();
    // Only a section's first try takes a free mutex at once; every later try
    // waits through the wait function, and a stop wanted sends the section
    // through without the lock.
    if (TakeAtOnce(self, AFirstTry))
        return TToken::Held;
    {
        std::lock_guard guard(FIntLockSection);
        if (FInStopCount.load() > 0)
            return TToken::None;
    }
    if (!Wait(FLockMutex, ATimeout))
        return TToken::None;
    BecomeOwner(self);
    return TToken::Held;
}

bool TKNLock::TryPass()
{
    std::lock_guard guard(FIntLockSection);
    if (FInStopCount.load() == 0)
        return false;
    ++Entry(std::this_thread::get_id()).Passes;
    return true;
}

void TKNLock::AcquireForStop()
{
    const auto self = std::this_thread::get_id();
    {
        std::lock_guard guard(FIntLockSection);
        FInStopCount.fetch_add(1);  // from now on other threads pass through
        if (FOwningThread.load(std::memory_order_relaxed) == self) {
            FOwnerHolds.store(FOwnerHolds.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
            return;
        }
    }
    while (!Wait(FLockMutex, 1000)) {
    }
    BecomeOwner(self);
}

void TKNLock::GiveBack(TToken AToken)
{
    const auto self = std::this_thread::get_id();
    const bool owner = FOwningThread.load(std::memory_order_relaxed) == self;
    const int holds = owner ? FOwnerHolds.load(std::memory_order_relaxed) : 0;
    // Each section gives back what it took: a hold while the thread holds
    // the lock. A held section whose hold was turned into a pass (unlock-all
    // ending during a stop) gives back a pass, and a pass with none left
    // gives back a hold.
    if (AToken == TToken::Held && holds > 0) {
        if (holds > 1)
            FOwnerHolds.store(holds - 1, std::memory_order_relaxed);
        else
            LeaveOwnership();
        return;
    }
    std::lock_guard guard(FIntLockSection);
    auto& e = Entry(self);
    if (e.Passes > 0) {
        --e.Passes;
    } else {
        assert(holds > 0 && "lock section given back twice");
        if (holds > 1)
            FOwnerHolds.store(holds - 1, std::memory_order_relaxed);
        else if (holds == 1)
            LeaveOwnership();
    }
    DropEntryIfEmpty(self);
}

TKNSection TKNLock::ReadSection(IKNLock* AUnlocker)
{
    return TKNSection(new TKNSimpleReadLockSection(this, AUnlocker));
}

TKNSection TKNLock::WriteSection(IKNLock* AUnlocker)
{
    return TKNSection(new TKNSimpleWriteLockSection(this, AUnlocker));
}

namespace {
template <class Section>
TKNSection HeldOrNil(Section* ASection)
{
    Ref<Section> s(ASection);
    return s->FLocked() ? TKNSection(std::move(s)) : TKNSection();
}
}  // namespace

TKNSection TKNLock::ReadLock() { return HeldOrNil(new TKNSimpleReadLockSection(this, nullptr)); }

TKNSection TKNLock::WriteLock() { return HeldOrNil(new TKNSimpleWriteLockSection(this, nullptr)); }

TKNSection TKNLock::StopLock() { return TKNSection(new TKNSimpleStopLockSection(this)); }

TKNSection TKNLock::UnlockAll() { return TKNSection(new TKNSimpleUnlockSection(this)); }

TKNLock::Counts TKNLock::GetCounts()
{
    std::lock_guard guard(FIntLockSection);
    const std::thread::id owner = FOwningThread.load(std::memory_order_relaxed);
    Counts c{0, 0, 0, FInStopCount.load(), owner != std::thread::id()};
    if (c.Held)
        c.Locks = FOwnerHolds.load(std::memory_order_relaxed);
    for (const auto& e : FThreadCounts) {
        if (e.Thread == owner)
            c.StopLocksOwner = e.Passes;
        else
            c.StopLocks += e.Passes;
    }
    return c;
}

bool TKNLock::HeldByCallingThread()
{
    return FOwningThread.load(std::memory_order_relaxed) == std::this_thread::get_id();
}

// ---- TKNDestroyLock ------------------------------------------------------------

namespace {

// Every destroy-lock section of a thread is linked into that thread's list,
// so that the thread can tell which sections of a lock are its own. A node
// remembers its list, so ending a section needs no thread-local look-up.
struct TSectionNode {
    enum Kind { Section, Walk, Destroy, Hold };
    const TKNDestroyLock* Lock;
    Kind NodeKind;
    TSectionNode* Prev = nullptr;
    TSectionNode* Next = nullptr;
    TSectionNode** Head = nullptr;

    TSectionNode(const TKNDestroyLock* ALock, Kind AKind);
    ~TSectionNode() { Unlink(); }
    void Unlink()
    {
        if (!Head)
            return;
        assert(Head == CurrentHead() && "a destroy-lock section must end on the thread that took it");
        if (Prev)
            Prev->Next = Next;
        else
            *Head = Next;
        if (Next)
            Next->Prev = Prev;
        Head = nullptr;
    }
    static TSectionNode** CurrentHead();
};

thread_local TSectionNode* tSectionHead = nullptr;
// Actions waiting for the end of this thread's Lock sections of a lock.
struct TDeferredAction {
    const TKNDestroyLock* Lock;
    std::function<void()> Action;
};
thread_local std::vector<TDeferredAction>* tDeferred = nullptr;

TSectionNode** TSectionNode::CurrentHead() { return &tSectionHead; }

TSectionNode::TSectionNode(const TKNDestroyLock* ALock, Kind AKind) : Lock(ALock), NodeKind(AKind), Head(&tSectionHead)
{
    Next = *Head;
    if (Next)
        Next->Prev = this;
    *Head = this;
}

// The calling thread's sections of ALock of one kind.
int OwnSections(const TKNDestroyLock* ALock, TSectionNode::Kind AKind)
{
    int n = 0;
    for (const TSectionNode* node = tSectionHead; node; node = node->Next)
        n += node->Lock == ALock && node->NodeKind == AKind;
    return n;
}

// Whether the calling thread still keeps ALock's deferred actions waiting.
bool KeepsDeferred(const TKNDestroyLock* ALock)
{
    for (const TSectionNode* node = tSectionHead; node; node = node->Next)
        if (node->Lock == ALock && node->NodeKind != TSectionNode::Destroy)
            return true;
    return false;
}

// Whether the calling thread is inside a state group's walk.
bool InWalk()
{
    for (const TSectionNode* node = tSectionHead; node; node = node->Next)
        if (node->NodeKind == TSectionNode::Walk)
            return true;
    return false;
}

// Runs (on this thread) the actions that waited for ALock's sections.
void RunDeferred(const TKNDestroyLock* ALock)
{
    std::vector<std::function<void()>> actions;
    std::erase_if(*tDeferred, [&](TDeferredAction& d) {
        if (d.Lock != ALock)
            return false;
        actions.push_back(std::move(d.Action));
        return true;
    });
    if (tDeferred->empty()) {
        delete tDeferred;
        tDeferred = nullptr;
    }
    // The actions may take and end sections themselves: the list is ours.
    for (auto& action : actions) {
        try {
            action();
        } catch (...) {
            // A destructor's failure has nowhere to go from here.
        }
    }
}

}  // namespace

class TKNDestroyLockSection final : public IKNDestroyLockSection, public TCachedSection {
public:
    TKNDestroyLockSection(TKNDestroyLock* ALock, TSectionNode::Kind AKind) : FLock(ALock), FNode(ALock, AKind) {}
    ~TKNDestroyLockSection() override
    {
        TKNDestroyLock* lock = FLock->Instance();
        --(FNode.NodeKind == TSectionNode::Walk ? lock->FWalkCounter : lock->FLockCounter);
        FNode.Unlink();
        // FLock keeps the lock alive past a pin that an action frees.
        if (tDeferred && !KeepsDeferred(lock))
            RunDeferred(lock);
        lock->ReleaseIfUnheld();
    }

private:
    Ref<IKNDestroyLock> FLock;
    TSectionNode FNode;
};

// Counts for nothing but the calling thread's deferred actions.
class TKNDestroyLockHoldSection final : public IKNDestroyLockSection, public TCachedSection {
public:
    explicit TKNDestroyLockHoldSection(TKNDestroyLock* ALock) : FLock(ALock), FNode(ALock, TSectionNode::Hold) {}
    ~TKNDestroyLockHoldSection() override
    {
        FNode.Unlink();
        if (tDeferred && !KeepsDeferred(FLock.get()))
            RunDeferred(FLock.get());
    }

private:
    Ref<TKNDestroyLock> FLock;
    TSectionNode FNode;
};

class TKNDestroyLockLockSection final : public IKNDestroyLockSection {
public:
    explicit TKNDestroyLockLockSection(TKNDestroyLock* ALock) : FLock(ALock), FNode(ALock, TSectionNode::Destroy) {}
    ~TKNDestroyLockLockSection() override { --FLock->FDestroying; }

private:
    Ref<TKNDestroyLock> FLock;
    TSectionNode FNode;
};

class TKNDestroyLockUnlockSection final : public IKNDestroyLockSection {
public:
    TKNDestroyLockUnlockSection(TKNDestroyLock* ALock, int ACount) : FLock(ALock), FCount(ACount) {}
    ~TKNDestroyLockUnlockSection() override { FLock->FDestroying += FCount; }

private:
    Ref<TKNDestroyLock> FLock;
    int FCount;
};

TKNDestroySection TKNDestroyLock::TryLock(bool AOwnDestroyingAllowed, bool AWalk)
{
    std::atomic<int>& counter = AWalk ? FWalkCounter : FLockCounter;
    ++counter;
    const int destroying = FDestroying.load();
    if (destroying != 0) {
        const int own = AOwnDestroyingAllowed ? OwnSections(this, TSectionNode::Destroy) : 0;
        if (destroying > own) {
            --counter;
            ReleaseIfUnheld();
            return nullptr;
        }
    }
    return TKNDestroySection(new TKNDestroyLockSection(this, AWalk ? TSectionNode::Walk : TSectionNode::Section));
}

TKNDestroySection TKNDestroyLock::Lock() { return TryLock(false, false); }

TKNDestroySection TKNDestroyLock::LockForDestroyer() { return TryLock(true, false); }

TKNDestroySection TKNDestroyLock::LockForWalk() { return TryLock(false, true); }

TKNDestroySection TKNDestroyLock::DestroyLock()
{
    ++FDestroying;
    TKNDestroySection section(new TKNDestroyLockLockSection(this));
    const int own = OwnSections(this, TSectionNode::Section);
    const int ownWalk = OwnSections(this, TSectionNode::Walk);
    // Inside a walk, the other walks may be waiting for this thread's.
    const bool walking = InWalk();
    // Once FDestroying is raised the counts only fall (but for failed tries
    // that undo themselves at once), so reading them one after the other
    // is enough.
    while (FLockCounter.load() != own || (!walking && FWalkCounter.load() != ownWalk))
        std::this_thread::yield();
    return section;
}

TKNDestroySection TKNDestroyLock::DestroyUnlockLock()
{
    return TKNDestroySection(new TKNDestroyLockUnlockSection(this, FDestroying.exchange(0)));
}

bool TKNDestroyLock::HeldByCallingThread() const
{
    return OwnSections(this, TSectionNode::Section) > 0 || OwnSections(this, TSectionNode::Walk) > 0;
}

TKNDestroySection TKNDestroyLock::HoldDeferred() { return TKNDestroySection(new TKNDestroyLockHoldSection(this)); }

bool TKNDestroyLock::DeferWhileHeld(std::function<void()> AAction)
{
    if (!KeepsDeferred(this))
        return false;
    if (!tDeferred)
        tDeferred = new std::vector<TDeferredAction>;
    tDeferred->push_back({this, std::move(AAction)});
    return true;
}

void TKNDestroyLock::RunWhenReleased(std::function<void()> AAction)
{
    const Ref<TKNDestroyLock> self(this);
    if (DeferWhileHeld([self, AAction] { self->RunWhenReleased(AAction); }))
        return;
    // Outside a walk the deletion's own DestroyLock waits for the others.
    if (!InWalk()) {
        AAction();
        return;
    }
    {
        std::lock_guard guard(FReleaseSection);
        FWhenReleased.push_back(std::move(AAction));
        FReleasePending = true;
    }
    // A section that ended before the action was stored left it to us.
    ReleaseIfUnheld();
}

void TKNDestroyLock::ReleaseIfUnheld()
{
    // Every section's end comes here: the common case costs one load. The
    // counts are read after the flag and the flag after each decrement, so
    // of RunWhenReleased and the last section's end at least one sees both.
    if (!FReleasePending.load() || FLockCounter.load() != 0 || FWalkCounter.load() != 0)
        return;
    std::vector<std::function<void()>> actions;
    {
        std::lock_guard guard(FReleaseSection);
        actions.swap(FWhenReleased);
        FReleasePending = false;
    }
    // The actions may end this object: the caller holds a reference.
    for (auto& action : actions)
        if (!DeferWhileHeld(action))
            action();
}
