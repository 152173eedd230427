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
#include <atomic>
#include <cstdint>
#include <deque>

#include "framework/QDSimpleDataBuffer.h"
#include "platform/Sync.h"

class TQDBufferQueue {
public:
    static constexpr int32_t kDefaultMaxCount = 100;

    // Appends ABuffer; beyond the maximum count the oldest buffer is dropped
    // (at most one per push), costing only its samples not yet handed out.
    void Push(const Ref<IQDDataBuffer>& ABuffer);
    // Fills all of ATarget when that many samples are queued and returns
    // true; otherwise changes nothing and returns false. ATarget is made
    // unique (its other contents kept) before it is written.
    bool Pop(IQDDataBuffer& ATarget);
    // GetSize of the first buffer (samples handed out not deducted); 0 when empty.
    uint32_t GetFirstBufferSize();
    // Removes the first buffer and returns it whole; null when empty.
    Ref<IQDDataBuffer> GetFirstBuffer();
    // Takes effect from the next Push; nothing is dropped now.
    void SetMaxBufferCount(int32_t ACount);
    void Clear();

    int32_t Count();
    uint32_t ExtractOffset();
    uint32_t CollectedSamples() const { return FCollectedSamples.load(std::memory_order_relaxed); }

private:
    void DropFirst();  // caller holds FSection

    std::deque<Ref<IQDDataBuffer>> FList;  // oldest first
    std::atomic<uint32_t> FCollectedSamples{0};
    uint32_t FExtractOffset = 0;
    kv::platform::CriticalSection FSection;
    int32_t FMaxCount = kDefaultMaxCount;
};
