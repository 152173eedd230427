#pragma once
// The audio buffer: interleaved integer PCM on an audio block
// (HCInternalStore.h) whose header describes the samples, copied on write
// like every sample buffer (QDSimpleDataBuffer.h).
//
// Samples by container width: 8 bits unsigned with 127 as silence; 16, 24
// (three bytes, least significant first) and 32 bits signed. Sizes count
// frames (one sample of every channel); GetByteSize counts the sample bytes
// without the header. CopyData into another audio buffer counts frames and
// converts the width, pairing channels by speaker; into any other buffer it
// copies sample bytes.
//
// Checks: sample access, CopyData ranges and every channel argument raise
// kv::platform::ERangeError ("Channel out of range = %u", checked first, or
// "Index out of range = %u"). 24- and 32-bit division by 0 raises
// EDivByZero, the most negative 32-bit value divided by -1 EIntOverflow.
//
// Threads: as every sample buffer, one thread at a time per buffer object;
// buffers on several threads may share a block.
#include <cstdint>

#include "audio/buffers/HCInternalStore.h"
#include "audio/buffers/YTSimpleMediaBuffer.h"
#include "framework/buffers/QDTypedBuffers.h"

struct IHCAudioBuffer : virtual IYTMediaBuffer {
    static constexpr kv::platform::Guid IID = kv::platform::Guid::Parse("{49372BB8-FFDD-437C-A9D3-BA5DFB8A3B97}");
    virtual uint32_t GetChannels() = 0;
    virtual uint32_t GetBitsPerSample() = 0;  // valid bits
    virtual uint32_t GetSampleRate() = 0;
    virtual uint32_t GetDataStep() = 0;  // bytes per frame
    virtual THCSpeakers GetChannelMask() = 0;
    virtual uint32_t GetSampleBitWidth() = 0;  // container width
    virtual void GetWaveFormat(THCWaveFormatExtensible& AFormat) = 0;
    virtual uint32_t GetDataOffset() = 0;
    // The first sample: as it stands, after Unique(False), after Unique(True).
    virtual uint8_t* GetReadData() = 0;
    virtual uint8_t* GetWriteData() = 0;
    virtual uint8_t* GetModifyData() = 0;
    // 8 bits: the raw byte (0..255, not centred).
    virtual int32_t GetSample(uint32_t ASample, uint32_t AChannel) = 0;
    virtual void SetSample(uint32_t ASample, uint32_t AChannel, int32_t AValue) = 0;
    // Sample by sample over the common frames; a mono ABuffer applies to
    // every channel, otherwise channels pair by speaker. ABuffer is read with
    // this buffer's container width.
    virtual void Add(IHCAudioBuffer& ABuffer) = 0;
    virtual void Subtract(IHCAudioBuffer& ABuffer) = 0;
    virtual void Multiply(IHCAudioBuffer& ABuffer) = 0;
    virtual void Divide(IHCAudioBuffer& ABuffer) = 0;
    virtual void SetValue(int32_t AValue) = 0;
    virtual void AddValue(int32_t AValue) = 0;
    virtual void SubtractValue(int32_t AValue) = 0;
    virtual void MultiplyValue(int32_t AValue) = 0;
    virtual void DivideValue(int32_t AValue) = 0;
    virtual void SetChannelValue(uint32_t AChannel, int32_t AValue) = 0;
    virtual void AddChannelValue(uint32_t AChannel, int32_t AValue) = 0;
    virtual void SubtractChannelValue(uint32_t AChannel, int32_t AValue) = 0;
    virtual void MultiplyChannelValue(uint32_t AChannel, int32_t AValue) = 0;
    virtual void DivideChannelValue(uint32_t AChannel, int32_t AValue) = 0;
    // Silence: 127 for 8 bits, 0 otherwise.
    virtual void Zero() = 0;
    // Round(x × AFactor) half to even, wrapped into the container; 8-bit
    // samples scale around 127. Exactly 1.0 changes nothing (after the block
    // was made unique).
    virtual void MultiplyByReal(double AFactor) = 0;
    virtual void Resize(uint32_t ASize, bool APreserve) = 0;
    // One channel as signed values (8 bits: byte - 127); left null for a
    // container width other than 8, 16, 24 or 32.
    virtual void GetChannelIntegers(uint32_t AChannel, kv::platform::Ref<IQDIntegerBuffer>& ABuffer) = 0;
    virtual void GetChannelReals(uint32_t AChannel, kv::platform::Ref<IQDRealBuffer>& ABuffer) = 0;
};

class THCAudioBuffer : public TYTMediaBuffer, public virtual IHCAudioBuffer {
public:
    // No samples; 1 channel, 8 bits, 11,025 Hz, front left.
    static kv::platform::Ref<THCAudioBuffer> Create();
    // ASize frames; the mask holds the lowest AChannels speakers.
    static kv::platform::Ref<THCAudioBuffer> CreateSize(uint32_t ASampleRate, uint32_t ABits, uint32_t AChannels,
                                                        uint32_t ASize);
    // As CreateSize with a given mask (0: the lowest AChannels speakers); a
    // mask with more speakers keeps only its lowest AChannels when the last
    // of them is at bit 15 or lower.
    static kv::platform::Ref<THCAudioBuffer> CreateSizeEx(uint32_t ASampleRate, uint32_t ABits, uint32_t AChannels,
                                                          uint32_t ASize, THCSpeakers AChannelMask);
    // As CreateSize, then GetByteSize bytes copied from AData.
    static kv::platform::Ref<THCAudioBuffer> CreateData(const void* AData, uint32_t ASampleRate, uint32_t ABits,
                                                        uint32_t AChannels, uint32_t ASize);
    // As CreateData, the mask stored as given.
    static kv::platform::Ref<THCAudioBuffer> CreateDataEx(const void* AData, uint32_t ASampleRate, uint32_t ABits,
                                                          uint32_t AChannels, uint32_t ASize, THCSpeakers AChannelMask);
    static kv::platform::Ref<THCAudioBuffer> CreateWaveFormat(const THCWaveFormatExtensible& AFormat, uint32_t ASize);
    // Share ABuffer's block (no samples copied); EIntfCastError when it is no
    // audio buffer.
    static kv::platform::Ref<THCAudioBuffer> CreateEx(THCAudioBuffer& ABuffer);
    static kv::platform::Ref<THCAudioBuffer> CreateUniversal(IQDData& ABuffer);
    // The audio buffer behind any buffer interface (for reading in place);
    // EIntfCastError otherwise.
    static THCAudioBuffer& FromData(IQDData& ABuffer);
    static kv::platform::Ref<THCAudioBuffer> CreateCopy(IQDData& ABuffer);

    THCAudioBuffer(THCSmartAudioBuffer* ABlock, uint32_t ACharSize) : TYTMediaBuffer(ABlock, ACharSize) {}
    explicit THCAudioBuffer(THCAudioBuffer& ASource) : kv::platform::RefCounted(), TYTMediaBuffer(ASource) {}

    kv::platform::Ref<TQDBasicBuffer> MakeCopy() override;
    void CopyData(uint32_t AOffset, IQDDataBuffer& ADest, uint32_t ADestOffset, uint32_t ALength) override;
    // Shares an audio buffer's block; EIntfCastError for any other buffer.
    void Assign(IQDData& ASource) override;
    uint32_t GetByteSize() override;
    uint32_t GetSize() override;
    void UpdateDataPtr() override;
    void SetDataContainer(TQDSmartBuffer* ABlock) override;

    uint32_t GetChannels() override { return FChannels; }
    uint32_t GetBitsPerSample() override { return FBitsPerSample; }
    uint32_t GetSampleRate() override { return FWaveFormat->Format.nSamplesPerSec; }
    uint32_t GetDataStep() override { return FDataStep; }
    THCSpeakers GetChannelMask() override { return FChannelMask; }
    uint32_t GetSampleBitWidth() override { return FSampleBitWidth; }
    void GetWaveFormat(THCWaveFormatExtensible& AFormat) override { AFormat = *FWaveFormat; }
    uint32_t GetDataOffset() override { return FWaveFormat->Format.cbSize + 18u; }
    uint8_t* GetReadData() override { return FDataPtr; }
    uint8_t* GetWriteData() override;
    uint8_t* GetModifyData() override;
    int32_t GetSample(uint32_t ASample, uint32_t AChannel) override;
    void SetSample(uint32_t ASample, uint32_t AChannel, int32_t AValue) override;

    void Add(IHCAudioBuffer& ABuffer) override;
    void Subtract(IHCAudioBuffer& ABuffer) override;
    void Multiply(IHCAudioBuffer& ABuffer) override;
    void Divide(IHCAudioBuffer& ABuffer) override;
    void SetValue(int32_t AValue) override;
    void AddValue(int32_t AValue) override;
    void SubtractValue(int32_t AValue) override;
    void MultiplyValue(int32_t AValue) override;
    void DivideValue(int32_t AValue) override;
    void SetChannelValue(uint32_t AChannel, int32_t AValue) override;
    void AddChannelValue(uint32_t AChannel, int32_t AValue) override;
    void SubtractChannelValue(uint32_t AChannel, int32_t AValue) override;
    void MultiplyChannelValue(uint32_t AChannel, int32_t AValue) override;
    void DivideChannelValue(uint32_t AChannel, int32_t AValue) override;
    void Zero() override;
    void MultiplyByReal(double AFactor) override;

    void Resize(uint32_t ASize, bool APreserve) override;
    void GetChannelIntegers(uint32_t AChannel, kv::platform::Ref<IQDIntegerBuffer>& ABuffer) override;
    void GetChannelReals(uint32_t AChannel, kv::platform::Ref<IQDRealBuffer>& ABuffer) override;

    // A fresh audio block of ASize bytes (header included), counts 0.
    virtual THCSmartAudioBuffer* CreateDataContainer(uint32_t ASize);
    // FCharSize minus the header size read from the header.
    uint32_t GetSampleDataSize() { return FCharSize - GetDataOffset(); }
    // Bytes in use, header included.
    uint32_t GetCharSize() const { return FCharSize; }

    THCSmartAudioBuffer* AudioBlock() const { return static_cast<THCSmartAudioBuffer*>(DataContainer()); }

private:
    enum class Arith { Set, Add, Subtract, Multiply, Divide };
    void CheckChannel(uint32_t AChannel) const;
    void CombineWith(IHCAudioBuffer& ABuffer, Arith AOp);
    void ApplyValue(Arith AOp, int32_t AValue);
    void ApplyChannelValue(uint32_t AChannel, Arith AOp, int32_t AValue);

    uint32_t FChannels = 0;
    uint32_t FBitsPerSample = 0;
    THCSpeakers FChannelMask = 0;
    uint32_t FSampleBitWidth = 0;
    uint32_t FDataStep = 0;
    uint32_t FDataOffset = 0;
    PHCWaveFormatExtensible FWaveFormat = nullptr;
};

inline constexpr const char* kChannelOutOfRange = "Channel out of range = ";

// Channels of two buffers paired by speaker: the 18 speakers walked in order
// with one channel counter per buffer; a speaker in both masks pairs the
// two channels at the counters. Only channels below each buffer's channel
// count take part.
struct THCChannelPairs {
    int Count = 0;
    uint8_t Source[kHCSpeakerCount];
    uint8_t Dest[kHCSpeakerCount];
};
THCChannelPairs PairChannels(THCSpeakers ASourceMask, uint32_t ASourceChannels, THCSpeakers ADestMask,
                             uint32_t ADestChannels);
// Every one of AChannels channels paired with the channel of the same index.
bool IsIdentity(const THCChannelPairs& APairs, uint32_t AChannels);
