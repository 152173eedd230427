/*
 * Implements the buffer queue. Push appends buffers and adds their sizes to a running sample
 * total, Pop copies a requested count across buffer boundaries, and GetFirstBuffer hands back the
 * front buffer whole. FExtractOffset counts the front buffer's samples already handed out, and the
 * total excludes them. Every method takes FSection.
 */
#include "framework/buffers/QDVariantStorages.h"

#include <mutex>

using kv::platform::Ref;

void TQDBufferQueue::DropFirst()
{
    // Only the front buffer's unread part is still in the total. For example, size 480 with offset
    // 100 deducts 380. The offset is reset because it belongs to the front buffer.
    const uint32_t remaining = FList.front()->GetSize() - FExtractOffset;
    FCollectedSamples.store(FCollectedSamples.load(std::memory_order_relaxed) - remaining, std::memory_order_relaxed);
    FExtractOffset = 0;
    FList.pop_front();
}

void TQDBufferQueue::Push(const Ref<IQDDataBuffer>& ABuffer)
{
    if (!ABuffer)
        return;
    std::lock_guard lock(FSection);
    FList.push_back(ABuffer);
    FCollectedSamples.store(FCollectedSamples.load(std::memory_order_relaxed) + ABuffer->GetSize(),
                            std::memory_order_relaxed);
    if (static_cast<int64_t>(FList.size()) > FMaxCount)
        DropFirst();
}

bool TQDBufferQueue::Pop(IQDDataBuffer& ATarget)
{
    std::lock_guard lock(FSection);
    const uint32_t n = ATarget.GetSize();
    const uint32_t collected = FCollectedSamples.load(std::memory_order_relaxed);
    // This check guarantees the loop below never reaches an empty list.
    if (n > collected)
        return false;
    uint32_t wanted = n;
    uint32_t position = 0;
    while (wanted > 0) {
        IQDDataBuffer& first = *FList.front();
        const uint32_t available = first.GetSize() - FExtractOffset;
        // Strict less-than: an exactly used-up buffer is popped, so the offset stays below the
        // front buffer's size. Buffers 300 and 200, Pop of 400: copy 300 and pop, then copy 100,
        // leaving the offset at 100.
        if (wanted < available) {
            first.CopyData(FExtractOffset, ATarget, position, wanted);
            FExtractOffset += wanted;
            break;
        }
        first.CopyData(FExtractOffset, ATarget, position, available);
        FList.pop_front();
        wanted -= available;
        position += available;
        FExtractOffset = 0;
    }
    FCollectedSamples.store(collected - n, std::memory_order_relaxed);
    return true;
}

uint32_t TQDBufferQueue::GetFirstBufferSize()
{
    std::lock_guard lock(FSection);
    return FList.empty() ? 0 : FList.front()->GetSize();
}

Ref<IQDDataBuffer> TQDBufferQueue::GetFirstBuffer()
{
    std::lock_guard lock(FSection);
    if (FList.empty())
        return nullptr;
    Ref<IQDDataBuffer> first = FList.front();
    // The buffer returns whole even if it was partly popped.
    DropFirst();
    return first;
}

void TQDBufferQueue::SetMaxBufferCount(int32_t ACount)
{
    std::lock_guard lock(FSection);
    FMaxCount = ACount;
}

void TQDBufferQueue::Clear()
{
    std::lock_guard lock(FSection);
    FExtractOffset = 0;
    FCollectedSamples.store(0, std::memory_order_relaxed);
    FList.clear();
}

int32_t TQDBufferQueue::Count()
{
    std::lock_guard lock(FSection);
    return static_cast<int32_t>(FList.size());
}

uint32_t TQDBufferQueue::ExtractOffset()
{
    std::lock_guard lock(FSection);
    return FExtractOffset;
}
