#pragma once
// Shared data blocks of the sample buffers and the process-wide pool that
// serves their memory (and the memory of the block objects themselves).
//
// Memory: capacities are powers of two from 4 bytes to 2^30; freed memory
// goes to a free list of its exact size and is handed out again
// last-freed-first; idle lists shrink by one block per 200 ms trim tick after
// eight quiet ticks. All block memory is 32-byte aligned.
//
// Threads: QDAllocate, QDDeallocate and the trim may run on any thread; they
// serialise on the pool's one lock, under which nothing but the heap is
// called. A block's counts are guarded by the block's own re-entrant
// section; a block leaves it before it frees itself.
//
// Lifetime: the pool is created on first use and never destroyed, so blocks
// still held at shut-down give their memory back safely.
// StopQDInternalStore only stops the trim timer and empties the free lists.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/MainThreadDispatcher.h"
#include "platform/SpinLock.h"
#include "platform/Sync.h"

// Unit start-up: starts the 200 ms trim on the installed main-thread
// dispatcher (no automatic trim when none is installed). Unit shut-down:
// stops it and gives every free block back to the heap.
void StartQDInternalStore();
void StopQDInternalStore();

// The smallest 2^k, 2 <= k <= 30, not below size (2^30 for anything above).
uint32_t RoundUpCapacity(uint32_t size);
// Exactly size usable bytes, 32-byte aligned, contents undefined; nullptr for
// 0. Raises kv::platform::EOutOfMemory ("Out of memory") when the heap fails.
void* QDAllocate(uint32_t size);
// Gives back a block under the size it was allocated with (not checked).
// Never raises, so destructors may call it.
void QDDeallocate(void* block, uint32_t size) noexcept;
// Every free block of every size back to the heap; blocks in use stay.
void ReleasePooledMemory();

// A block of pool memory owned by the pool, given back to the heap when dropped.
struct TQDHeapBlockDeleter {
    void operator()(void* block) const;
};
using TQDPooledBlock = std::unique_ptr<void, TQDHeapBlockDeleter>;

// One free list: every block in it has exactly FSize bytes.
class TQDSmartBufferList {
public:
    explicit TQDSmartBufferList(uint32_t size) : FSize(size) {}
    TQDSmartBufferList(const TQDSmartBufferList&) = delete;
    TQDSmartBufferList& operator=(const TQDSmartBufferList&) = delete;

    // The most recently returned block, or fresh heap memory (nullptr when
    // the heap fails). Restarts the count-down.
    void* Allocate();
    // Keeps the block for reuse (when the list cannot grow, the heap gets it back).
    void Deallocate(TQDPooledBlock block) noexcept;
    // One trim tick: returns true when the list may be dropped.
    bool DownSize();

    uint32_t Size() const { return FSize; }
    std::size_t FreeCount() const { return BufferList.size(); }
    uint32_t CountDown() const { return FCountDown; }

private:
    void RestartCountDown() { FCountDown = static_cast<uint32_t>(BufferList.size()) + 8; }

    const uint32_t FSize;
    std::vector<TQDPooledBlock> BufferList;  // most recently returned last
    uint32_t FCountDown = 0;
};

// The pool. One per process, reached through Instance().
class TQDSmartBufferManager {
public:
    static TQDSmartBufferManager& Instance();

    void* Allocate(uint32_t size);
    // Never raises: a block that cannot be pooled goes back to the heap.
    void Deallocate(void* block, uint32_t size) noexcept;
    // One 200 ms tick: each list, last to first, shrinks (DownSize); spent
    // lists are dropped.
    void TrimTimer();
    void ReleaseMemory();

    void StartTrimTimer(kv::platform::MainThreadDispatcher& dispatcher);
    void StopTrimTimer();

    // Introspection for tests and diagnostics.
    std::size_t ListCount() const;
    // Free blocks of that exact size; -1 when there is no list for it.
    int FreeCount(uint32_t size) const;
    // Trim ticks left to the list of that size; -1 when there is none.
    int CountDown(uint32_t size) const;
    // Bytes of the blocks handed out and not yet given back.
    std::uint64_t BytesInUse() const;

private:
    TQDSmartBufferManager() = default;
    TQDSmartBufferList& ListFor(uint32_t size);               // caller holds the lock
    const TQDSmartBufferList* FindList(uint32_t size) const;  // caller holds the lock

    // Held for a list search and a push or pop (and the rare heap call);
    // nothing under it calls back into the pool.
    mutable kv::platform::SpinLock FLock;
    std::vector<std::unique_ptr<TQDSmartBufferList>> ChainsList;  // in order of creation
    // Changed under FLock; read without it.
    std::atomic<std::uint64_t> FBytesInUse{0};
    kv::platform::MainThreadDispatcher* FTimerDispatcher = nullptr;
    kv::platform::MainThreadDispatcher::TimerId FTimer = 0;
};

// One shared data block without memory of its own: counts of holders and
// owners, and a buffer number nothing in the system sets. Allocated with
// new; frees itself when its last holder lets go.
class TQDSmartBuffer {
public:
    virtual ~TQDSmartBuffer() = default;
    TQDSmartBuffer(const TQDSmartBuffer&) = delete;
    TQDSmartBuffer& operator=(const TQDSmartBuffer&) = delete;

    static TQDSmartBuffer* Create() { return new TQDSmartBuffer(); }

    virtual void AddReff(bool AOwner);
    virtual void RemoveReff(bool AOwner);
    virtual void RemoveOwnerShip();
    virtual bool SingleOwner();
    // A new block of the same kind and size, counts 0; data copied only when asked.
    virtual TQDSmartBuffer* Clone(bool ACopyData);

    void EnterRead() { FCriticalSection.Enter(); }
    void LeaveRead() { FCriticalSection.Leave(); }
    void EnterWrite() { FCriticalSection.Enter(); }
    void LeaveWrite() { FCriticalSection.Leave(); }

    bool GetBufferNumberAvailable() const { return FBufferNumberAvailable; }
    void SetBufferNumberAvailable(bool value) { FBufferNumberAvailable = value; }
    int64_t GetBufferNumber() const { return FBufferNumber; }
    void SetBufferNumber(int64_t value) { FBufferNumber = value; }

    int32_t CountOwners();

protected:
    TQDSmartBuffer() = default;

private:
    // Changed under FCriticalSection; read without it by SingleOwner, which
    // every write into a buffer asks.
    std::atomic<int32_t> FCountOwners{0};
    int32_t FCountTransports = 0;
    kv::platform::CriticalSection FCriticalSection;
    bool FBufferNumberAvailable = false;
    int64_t FBufferNumber = 0;
};

// A block with pooled memory of a power-of-two capacity. The object itself
// also lives in pool memory.
class TQDSmartMemoryBuffer : public TQDSmartBuffer {
public:
    // Capacity RoundUpCapacity(size), contents undefined. A size above 2^30
    // raises "Out of memory" (it cannot be served by a smaller block).
    static TQDSmartMemoryBuffer* Create(uint32_t size);
    // As Create, then size bytes copied from data when data is not nullptr.
    static TQDSmartMemoryBuffer* CreateData(const void* data, uint32_t size);
    // from's capacity; its whole capacity copied when copyData.
    static TQDSmartMemoryBuffer* CreateEx(TQDSmartMemoryBuffer* from, bool copyData);
    ~TQDSmartMemoryBuffer() override;

    void* GetRawData() const { return FDataPtr; }
    uint32_t AllocatedSize() const { return FAllocatedSize; }
    // min(both capacities) bytes from source.
    void CopyFrom(const TQDSmartMemoryBuffer& source);
    TQDSmartBuffer* Clone(bool ACopyData) override;
    static void ReleaseMemory() { ReleasePooledMemory(); }

    static void* operator new(std::size_t size);
    static void operator delete(void* p, std::size_t size);

protected:
    explicit TQDSmartMemoryBuffer(uint32_t size);

private:
    void* FDataPtr = nullptr;
    uint32_t FAllocatedSize = 0;
};
