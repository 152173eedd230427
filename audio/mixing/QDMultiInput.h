#pragma once
// Queued real-valued inputs: the real counterpart of the queued audio input
// (HCMultiInput.h). Each pin keeps a TQDBufferQueue of the real buffers that
// arrived on it and the state its owner reads to decide when to build an
// output buffer.
//
// Threads: the owner calls everything here under its component lock; the
// queue itself also locks its own section.
#include "audio/mixing/HCResampler.h"
#include "framework/streams/QDStreamTypes.h"
#include "framework/buffers/QDVariantStorages.h"

class TQDKNQueuedRealSinkPin;

struct IKNQDQueuedPin : virtual kv::platform::RefCounted {
    virtual void StartRate(double ARate) = 0;
    virtual void Stop() = 0;
    virtual void StopFull() = 0;
    virtual void ClearBuffers() = 0;
    virtual void AddBuffer(const kv::platform::Ref<IQDDataBuffer>& ABuffer) = 0;
    virtual uint32_t GetCollectedSamples() = 0;
    virtual uint32_t GetFirstBufferSize() = 0;
    virtual kv::platform::Ref<IQDDataBuffer> GetFirstBuffer() = 0;
    virtual void SetMaxBufferCount(int32_t ACount) = 0;
    virtual bool IsRunning() = 0;
    virtual double GetRate() = 0;
    virtual bool IsIgnored() = 0;
    virtual void SetIsIgnored(bool AValue) = 0;
    virtual bool IsDelayed() = 0;
    virtual void SetIsDelayed(bool AValue) = 0;
    virtual bool IsEnabled() = 0;
    // FNeddedSamples := Round(AOutputBufferSize × rate / AOutputRate), half to even.
    virtual void CalculateSampleCount(int32_t AOutputBufferSize, float AOutputRate) = 0;
    virtual bool IsReady() = 0;
    virtual bool IsStartReady() = 0;
    virtual bool IsActive() = 0;
};

class TQDKNQueuedPinImpl final : public IKNQDQueuedPin {
public:
    explicit TQDKNQueuedPinImpl(TQDKNQueuedRealSinkPin* APin) : FPin(APin) {}

    void StartRate(double ARate) override;
    void Stop() override;
    void StopFull() override;
    void ClearBuffers() override { FBufferQueue.Clear(); }
    void AddBuffer(const kv::platform::Ref<IQDDataBuffer>& ABuffer) override { FBufferQueue.Push(ABuffer); }
    uint32_t GetCollectedSamples() override { return FBufferQueue.CollectedSamples(); }
    uint32_t GetFirstBufferSize() override { return FBufferQueue.GetFirstBufferSize(); }
    kv::platform::Ref<IQDDataBuffer> GetFirstBuffer() override { return FBufferQueue.GetFirstBuffer(); }
    void SetMaxBufferCount(int32_t ACount) override { FBufferQueue.SetMaxBufferCount(ACount); }
    bool IsRunning() override { return Running; }
    double GetRate() override { return FRate; }
    bool IsIgnored() override { return FIgnored; }
    void SetIsIgnored(bool AValue) override { FIgnored = AValue; }
    bool IsDelayed() override { return FDelayed; }
    void SetIsDelayed(bool AValue) override { FDelayed = AValue; }
    bool IsEnabled() override { return FEnabled; }
    void CalculateSampleCount(int32_t AOutputBufferSize, float AOutputRate) override;
    bool IsReady() override { return GetCollectedSamples() >= FNeddedSamples; }
    bool IsStartReady() override;
    bool IsActive() override;

    TQDKNQueuedRealSinkPin* FPin;
    uint32_t FNeddedSamples = 0;
    TQDBufferQueue FBufferQueue;
    bool Running = false;
    bool FDelayed = false;
    bool FIgnored = false;
    bool FStreaming = false;
    bool FEnabled = false;
    bool FServed = false;
    double FRate = 0;
};

class TQDKNQueuedRealSinkPin : public TQDKNRealSinkPin {
public:
    TQDKNQueuedRealSinkPin(kv::platform::Component* AOwner, IKNLock* ALock, TQDOperationEvent AOnOperation);
    KV_DECLARE_CLASS()

    TQDKNQueuedPinImpl& Queue() { return *FQueue; }
    // Loads FNeddedSamples queued values into ADest, resampled to its length
    // by a band-limited filter that carries its state from buffer to buffer.
    // The caller makes sure that many are queued (IsReady); otherwise ADest
    // is zeroed.
    void StretchLoadBuffer(TQDRealBuffer& ADest);
    void ResetResampler() { FResampler.Reset(); }

private:
    kv::platform::Ref<TQDKNQueuedPinImpl> FQueue;
    THCStreamResampler FResampler;
};
