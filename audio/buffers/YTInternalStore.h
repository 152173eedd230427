#pragma once
// The data block of media buffers: a pooled memory block that also carries
// the time stamps of the samples it holds (units of 100 ns).
//
// Threads: the stamps are read and written under the block's section (the
// Available flag without it), so buffers on several threads that share a
// block may use them; copies of the block (Clone) carry them along.
#include <atomic>
#include <cstdint>

#include "framework/buffers/QDInternalStore.h"

class TYTSmartMediaBuffer : public TQDSmartMemoryBuffer {
public:
    ~TYTSmartMediaBuffer() override = default;

    // A new block of ASource's kind and capacity with its stamps; the
    // contents copied only when ACopyData.
    TQDSmartBuffer* Clone(bool ACopyData) override;

    bool GetTimeStampAvailable() const { return FTimeStampAvailable.load(std::memory_order_relaxed); }
    void SetTimeStampAvailable(bool AValue) { FTimeStampAvailable.store(AValue, std::memory_order_relaxed); }
    int64_t GetTimeStampBegin();
    void SetTimeStampBegin(int64_t AValue);
    int64_t GetTimeStampEnd();
    void SetTimeStampEnd(int64_t AValue);

protected:
    explicit TYTSmartMediaBuffer(uint32_t ASize) : TQDSmartMemoryBuffer(ASize) {}
    // A block of this buffer's own class and capacity, counts 0.
    virtual TYTSmartMediaBuffer* NewSibling() = 0;
    void CopyStampsFrom(TYTSmartMediaBuffer& ASource);

private:
    std::atomic<bool> FTimeStampAvailable{false};
    int64_t FTimeStampBegin = 0;
    int64_t FTimeStampEnd = 0;
};
