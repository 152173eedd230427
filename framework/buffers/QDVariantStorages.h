#pragma once
// First-in first-out queue of sample buffers that hands its samples out in
// pieces of any length, across buffer boundaries.
//
// Counts are elements (GetSize), so the queue serves buffers whose CopyData
// counts elements: real, integer and byte buffers. Push keeps a reference
// and copies nothing; Pop copies each sample once, straight into the target.
//
// Threads: producer and consumer may differ; every operation holds the
// queue's section for its whole duration. CollectedSamples may be read
// without it.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <deque>
#include <utility>

#include "framework/pins/KNPins.h"
#include "framework/buffers/QDSimpleDataBuffer.h"
#include "framework/locks/KNPinsLocks.h"  // TKNCriticalSection

class TQDBufferQueue {
public:
    static constexpr int32_t kDefaultMaxCount = 100;

    // Appends ABuffer; beyond the maximum count the oldest buffer is dropped
    // (at most one per push), costing only its samples not yet handed out.
    void Push(const kv::platform::Ref<IQDDataBuffer>& ABuffer);
    // Fills all of ATarget when that many samples are queued and returns
    // true; otherwise changes nothing and returns false. ATarget is made
    // unique (its other contents kept) before it is written.
    bool Pop(IQDDataBuffer& ATarget);
    // GetSize of the first buffer (samples handed out not deducted); 0 when empty.
    uint32_t GetFirstBufferSize();
    // Removes the first buffer and returns it whole; null when empty.
    kv::platform::Ref<IQDDataBuffer> GetFirstBuffer();
    // Takes effect from the next Push; nothing is dropped now.
    void SetMaxBufferCount(int32_t ACount);
    void Clear();

    int32_t Count();
    uint32_t ExtractOffset();
    uint32_t CollectedSamples() const { return FCollectedSamples.load(std::memory_order_relaxed); }

private:
    void DropFirst();  // caller holds FSection

    std::deque<kv::platform::Ref<IQDDataBuffer>> FList;  // oldest first
    std::atomic<uint32_t> FCollectedSamples{0};
    uint32_t FExtractOffset = 0;
    TKNCriticalSection FSection;
    int32_t FMaxCount = kDefaultMaxCount;
};

// A locked list of pending operations, carried out later by its owner; the
// first entry is the next one taken. Written once for the operation and
// lock interfaces it is used with:
//   Operation: a reference-counted interface, held through Ref<Operation>.
//   Lock: offers ReadLock() and WriteLock(), each returning a section that
//     tests false when the caller was let through without the lock (a stop
//     is pending); the list then does nothing.
//   OwnLock: the lock class made when the creator gives no lock.
// Each operation holds the lock's write section (ItemsCount its read
// section) for its duration.
template <class Operation, class Lock, class OwnLock>
class TQDOperationListT {
public:
    using OperationRef = kv::platform::Ref<Operation>;

    explicit TQDOperationListT(kv::platform::Ref<Lock> ALock = nullptr)
        : FLock(ALock ? std::move(ALock) : kv::platform::Ref<Lock>(new OwnLock()))
    {
    }

    // Appends; with AKeepLatest only AOperation remains. Returns the number
    // of entries (0 when passed through).
    int32_t Push(OperationRef AOperation, bool AKeepLatest)
    {
        auto section = FLock->WriteLock();
        if (!section)
            return 0;
        FList.push_back(std::move(AOperation));
        if (AKeepLatest)
            while (FList.size() > 1)
                FList.pop_front();
        return Size();
    }
    // Puts an operation that cannot be carried out yet back in front.
    int32_t PushBack(OperationRef AOperation)
    {
        auto section = FLock->WriteLock();
        if (!section)
            return 0;
        FList.push_front(std::move(AOperation));
        return Size();
    }
    // The first entry, removed; null when empty or passed through.
    OperationRef Pop()
    {
        auto section = FLock->WriteLock();
        if (!section || FList.empty())
            return nullptr;
        OperationRef first = std::move(FList.front());
        FList.pop_front();
        return first;
    }
    // The first entry, left in place; null when empty or passed through.
    OperationRef Peek()
    {
        auto section = FLock->WriteLock();
        if (!section || FList.empty())
            return nullptr;
        return FList.front();
    }
    int32_t ItemsCount()
    {
        auto section = FLock->ReadLock();
        return section ? Size() : 0;
    }
    void Clear()
    {
        auto section = FLock->WriteLock();
        if (section)
            FList.clear();
    }
    // Entries for which APred holds.
    template <class Pred>
    int32_t CountIf(Pred APred)
    {
        auto section = FLock->ReadLock();
        if (!section)
            return 0;
        return static_cast<int32_t>(std::count_if(FList.begin(), FList.end(), APred));
    }
    // Calls AFunc with each entry, first to last.
    template <class Func>
    void ForEach(Func AFunc)
    {
        auto section = FLock->ReadLock();
        if (section)
            for (const OperationRef& operation : FList)
                AFunc(operation);
    }
    // Removes the first entry for which APred holds; true when one was.
    template <class Pred>
    bool RemoveFirstIf(Pred APred)
    {
        auto section = FLock->WriteLock();
        if (!section)
            return false;
        auto it = std::find_if(FList.begin(), FList.end(), APred);
        if (it == FList.end())
            return false;
        FList.erase(it);
        return true;
    }

private:
    int32_t Size() const { return static_cast<int32_t>(FList.size()); }

    std::deque<OperationRef> FList;
    kv::platform::Ref<Lock> FLock;
};

// The operation list of the multi-input components: pin operations under a
// component's lock (a lock of its own when none is given).
using TQDOperationList = TQDOperationListT<IKNNotifyOperation, IKNLock, TKNLock>;
