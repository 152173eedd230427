#pragma once
// Media buffers: sample buffers on media blocks (YTInternalStore.h), with
// the block's time stamps reachable through GetTimeStamp. The stamps belong
// to the block: every buffer over it sees them, and setting them does not
// make the block unique.
#include <memory>

#include "audio/buffers/YTInternalStore.h"
#include "framework/buffers/QDSimpleDataBuffer.h"

class TYTMediaBuffer;

// Forwards to the block of its buffer.
class TYTTimeStamp {
public:
    explicit TYTTimeStamp(TYTMediaBuffer& ABuffer) : FIntBuffer(ABuffer) {}
    bool GetAvailable() const;
    void SetAvailable(bool AValue);
    int64_t GetBegin() const;
    void SetBegin(int64_t AValue);
    int64_t GetEnd() const;
    void SetEnd(int64_t AValue);

private:
    TYTSmartMediaBuffer& Block() const;
    TYTMediaBuffer& FIntBuffer;
};

struct IYTMediaBuffer : virtual IQDDataBuffer {
    static constexpr kv::platform::Guid IID = kv::platform::Guid::Parse("{D4894B42-BC18-4BDD-9AA0-320612A44E5F}");
    virtual TYTTimeStamp& GetTimeStamp() = 0;
};

class TYTMediaBuffer : public TQDGenericBuffer, public virtual IYTMediaBuffer {
public:
    // ABlock must be a media block.
    TYTMediaBuffer(TYTSmartMediaBuffer* ABlock, uint32_t AByteSize)
        : TQDGenericBuffer(ABlock, AByteSize), FTimeStamp(std::make_unique<TYTTimeStamp>(*this))
    {
    }
    explicit TYTMediaBuffer(TYTMediaBuffer& ASource)
        : kv::platform::RefCounted(), TQDGenericBuffer(ASource), FTimeStamp(std::make_unique<TYTTimeStamp>(*this))
    {
    }

    TYTTimeStamp& GetTimeStamp() override { return *FTimeStamp; }
    TYTSmartMediaBuffer* MediaBlock() const { return static_cast<TYTSmartMediaBuffer*>(DataContainer()); }

private:
    std::unique_ptr<TYTTimeStamp> FTimeStamp;
};
