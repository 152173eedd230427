/*
 * QDAllocate and QDDeallocate reach the single process-wide pool. The pool keeps one free list per
 * exact block size and falls back to aligned heap memory only when that list is empty. A
 * main-thread timer calls TrimTimer, which shrinks idle lists and drops spent ones. TQDSmartBuffer
 * counts holders and owners under its own section and deletes itself when the last holder lets go.
 * TQDSmartMemoryBuffer rounds its capacity up and takes both its object and its data from the
 * pool.
 */
#include "framework/buffers/QDInternalStore.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstring>
#include <mutex>
#include <new>

#include "platform/Errors.h"
#include "core/PrimitiveCore.h"

namespace {
constexpr uint32_t kMinCapacity = 4;
constexpr uint32_t kMaxCapacity = 1u << 30;
constexpr auto kTrimInterval = std::chrono::milliseconds(200);
}  // namespace

// 3 becomes 4, 1000 becomes 1024 and 4096 stays 4096; clamping at 2^30 first keeps bit_ceil within
// uint32_t.
uint32_t RoundUpCapacity(uint32_t size)
{
    if (size <= kMinCapacity)
        return kMinCapacity;
    if (size >= kMaxCapacity)
        return kMaxCapacity;
    return std::bit_ceil(size);
}

void* QDAllocate(uint32_t size) { return TQDSmartBufferManager::Instance().Allocate(size); }
void QDDeallocate(void* block, uint32_t size) noexcept { TQDSmartBufferManager::Instance().Deallocate(block, size); }
void ReleasePooledMemory() { TQDSmartBufferManager::Instance().ReleaseMemory(); }

void StartQDInternalStore()
{
    if (auto* dispatcher = kv::platform::GetMainThreadDispatcher())
        TQDSmartBufferManager::Instance().StartTrimTimer(*dispatcher);
}

void StopQDInternalStore()
{
    auto& pool = TQDSmartBufferManager::Instance();
    pool.StopTrimTimer();
    pool.ReleaseMemory();
}

// ---- free list ----

void TQDHeapBlockDeleter::operator()(void* block) const { AlignedFree(block); }

// Reuse is last-in first-out. The count-down restarts at the free count before the pop plus 8, so
// with three free blocks it becomes 11.
void* TQDSmartBufferList::Allocate()
{
    RestartCountDown();
    if (!BufferList.empty()) {
        void* block = BufferList.back().release();
        BufferList.pop_back();
        return block;
    }
    // Sizes above the signed 32-bit range fail here like an empty heap.
    if (FSize > static_cast<uint32_t>(INT32_MAX))
        return nullptr;
    return AlignedMalloc(static_cast<int32_t>(FSize));
}

// If the push fails, the block stays in `block`, whose deleter frees it, and the count-down is not
// restarted.
void TQDSmartBufferList::Deallocate(TQDPooledBlock block) noexcept
{
    try {
        BufferList.push_back(std::move(block));
    } catch (const std::bad_alloc&) {
        return;  // `block` still owns it and frees it
    }
    RestartCountDown();
}

// Example: with three free blocks and count-down 11, eight quiet ticks only lower the count-down
// to 3. Each of the next three ticks drops one block, and the tick that reaches 0 empties the list
// and reports it spent.
bool TQDSmartBufferList::DownSize()
{
    if (FCountDown > 0) {
        --FCountDown;
        while (BufferList.size() > FCountDown)
            BufferList.pop_back();
    }
    return FCountDown == 0;
}

// ---- pool ----

TQDSmartBufferManager& TQDSmartBufferManager::Instance()
{
    // Never destroyed: blocks may be given back after every unit has shut down.
    static auto* pool = new TQDSmartBufferManager();
    return *pool;
}

const TQDSmartBufferList* TQDSmartBufferManager::FindList(uint32_t size) const
{
    for (const auto& list : ChainsList)
        if (list->Size() == size)
            return list.get();
    return nullptr;
}

// Creating a list can throw std::bad_alloc; Deallocate catches it, while Allocate lets it through.
TQDSmartBufferList& TQDSmartBufferManager::ListFor(uint32_t size)
{
    if (auto* list = FindList(size))
        return *const_cast<TQDSmartBufferList*>(list);
    ChainsList.push_back(std::make_unique<TQDSmartBufferList>(size));
    return *ChainsList.back();
}

void* TQDSmartBufferManager::Allocate(uint32_t size)
{
    if (size == 0)
        return nullptr;
    void* block;
    {
        std::lock_guard lock(FLock);
        block = ListFor(size).Allocate();
        if (block != nullptr)
            FBytesInUse.store(FBytesInUse.load(std::memory_order_relaxed) + size, std::memory_order_relaxed);
    }
    if (block == nullptr)
        throw kv::platform::EOutOfMemory();
    return block;
}

void TQDSmartBufferManager::Deallocate(void* block, uint32_t size) noexcept
{
    if (block == nullptr)
        return;
    // `owned` is declared before the lock guard, so when pooling fails it frees the block only
    // after the guard has released FLock.
    TQDPooledBlock owned(block);  // freed after the lock is left when it cannot be pooled
    std::lock_guard lock(FLock);
    // The size is not checked: a block given back under another size joins that size's list.
    FBytesInUse.store(FBytesInUse.load(std::memory_order_relaxed) - size, std::memory_order_relaxed);
    try {
        ListFor(size).Deallocate(std::move(owned));
    } catch (const std::bad_alloc&) {
        // No list for this size could be made: `owned` frees the block.
    }
}

std::uint64_t TQDSmartBufferManager::BytesInUse() const { return FBytesInUse.load(std::memory_order_relaxed); }

void TQDSmartBufferManager::TrimTimer()
{
    std::lock_guard lock(FLock);
    // Walking backwards lets a spent list be erased without skipping the next one; erasing it
    // frees its blocks while the lock is held.
    for (auto i = ChainsList.size(); i-- > 0;) {
        if (ChainsList[i]->DownSize())
            ChainsList.erase(ChainsList.begin() + static_cast<std::ptrdiff_t>(i));
    }
}

void TQDSmartBufferManager::ReleaseMemory()
{
    std::vector<std::unique_ptr<TQDSmartBufferList>> lists;
    {
        std::lock_guard lock(FLock);
        lists.swap(ChainsList);
    }  // the blocks go back to the heap outside the lock
}

void TQDSmartBufferManager::StartTrimTimer(kv::platform::MainThreadDispatcher& dispatcher)
{
    // Stopping first keeps at most one trim timer, and the captured `this` stays valid because the
    // pool is never destroyed.
    StopTrimTimer();
    FTimerDispatcher = &dispatcher;
    FTimer = dispatcher.StartTimer(kTrimInterval, [this] { TrimTimer(); });
}

void TQDSmartBufferManager::StopTrimTimer()
{
    if (FTimerDispatcher)
        FTimerDispatcher->StopTimer(FTimer);
    FTimerDispatcher = nullptr;
    FTimer = 0;
}

std::size_t TQDSmartBufferManager::ListCount() const
{
    std::lock_guard lock(FLock);
    return ChainsList.size();
}

int TQDSmartBufferManager::FreeCount(uint32_t size) const
{
    std::lock_guard lock(FLock);
    const TQDSmartBufferList* list = FindList(size);
    // -1 tells an absent list apart from an empty one, which reports 0.
    return list ? static_cast<int>(list->FreeCount()) : -1;
}

int TQDSmartBufferManager::CountDown(uint32_t size) const
{
    std::lock_guard lock(FLock);
    const TQDSmartBufferList* list = FindList(size);
    return list ? static_cast<int>(list->CountDown()) : -1;
}

// ---- blocks ----

void TQDSmartBuffer::AddReff(bool AOwner)
{
    EnterWrite();
    ++FCountTransports;
    // Every holder counts as a transport; owners are the holders that asked for ownership.
    if (AOwner)
        ++FCountOwners;
    LeaveWrite();
}

void TQDSmartBuffer::RemoveReff(bool AOwner)
{
    EnterWrite();
    if (AOwner && FCountOwners >= 1)
        --FCountOwners;
    // A release with no holders left is ignored. The last release deletes the block only after
    // leaving the section, because the section is part of the block.
    if (FCountTransports < 1) {
        LeaveWrite();
        return;
    }
    const bool last = --FCountTransports == 0;
    LeaveWrite();
    if (last)
        delete this;
}

void TQDSmartBuffer::RemoveOwnerShip()
{
    EnterWrite();
    if (FCountOwners > 0)
        --FCountOwners;
    LeaveWrite();
}

bool TQDSmartBuffer::SingleOwner() { return FCountOwners.load() < 2; }

TQDSmartBuffer* TQDSmartBuffer::Clone(bool) { return new TQDSmartBuffer(); }

int32_t TQDSmartBuffer::CountOwners()
{
    std::lock_guard lock(FCriticalSection);
    return FCountOwners;
}

// The block object itself comes from the pool; because the destructor is virtual, the sized delete
// gives back the dynamic type's exact size.
void* TQDSmartMemoryBuffer::operator new(std::size_t size) { return QDAllocate(static_cast<uint32_t>(size)); }

void TQDSmartMemoryBuffer::operator delete(void* p, std::size_t size) { QDDeallocate(p, static_cast<uint32_t>(size)); }

TQDSmartMemoryBuffer::TQDSmartMemoryBuffer(uint32_t size)
{
    // A size of 1000 gets capacity 1024. Larger sizes are refused before rounding, which would
    // otherwise clamp them to 2^30.
    if (size > kMaxCapacity)
        throw kv::platform::EOutOfMemory();
    FAllocatedSize = RoundUpCapacity(size);
    FDataPtr = QDAllocate(FAllocatedSize);
}

TQDSmartMemoryBuffer::~TQDSmartMemoryBuffer()
{
    if (FDataPtr)
        QDDeallocate(FDataPtr, FAllocatedSize);
    FDataPtr = nullptr;
}

TQDSmartMemoryBuffer* TQDSmartMemoryBuffer::Create(uint32_t size) { return new TQDSmartMemoryBuffer(size); }

TQDSmartMemoryBuffer* TQDSmartMemoryBuffer::CreateData(const void* data, uint32_t size)
{
    auto* block = Create(size);
    // Only size bytes are copied; the rest of the rounded-up capacity stays undefined.
    if (data && size > 0)
        std::memcpy(block->FDataPtr, data, size);
    return block;
}

TQDSmartMemoryBuffer* TQDSmartMemoryBuffer::CreateEx(TQDSmartMemoryBuffer* from, bool copyData)
{
    // The capacity of from is already a power of two, so Create keeps it unchanged.
    auto* block = Create(from->FAllocatedSize);
    if (copyData)
        block->CopyFrom(*from);
    return block;
}

void TQDSmartMemoryBuffer::CopyFrom(const TQDSmartMemoryBuffer& source)
{
    std::memcpy(FDataPtr, source.FDataPtr, std::min(source.FAllocatedSize, FAllocatedSize));
}

TQDSmartBuffer* TQDSmartMemoryBuffer::Clone(bool ACopyData) { return CreateEx(this, ACopyData); }
