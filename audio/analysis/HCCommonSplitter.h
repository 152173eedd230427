#pragma once
// THCCommonSplitter de-interleaves each audio buffer that reaches InputPin
// into one real buffer per channel (unscaled integers; 8-bit samples minus
// 127) and hands each to ProcessChannel.
//
// Threads: as THCSpectrum (HCSpectrum.h), its one descendant.
#include <cstdint>
#include <vector>

#include "audio/streams/HCStreamTypes.h"
#include "framework/components/ZKComponent.h"
#include "framework/pins/KNPinList.h"

class THCCommonSplitter : public TZKComponent {
public:
    explicit THCCommonSplitter(kv::platform::Component* AOwner);
    ~THCCommonSplitter() override;
    KV_DECLARE_CLASS()

    void AfterConstruction() override;
    void BeforeDestruction() override;

    THCKNAudioSinkPin* GetInputPin() const { return FInputPin.get(); }
    TKNPinList* GetOutputPins() const { return FOutputPins.get(); }
    TQDKNSourcePin* OutputPin(int AIndex) const;
    std::int32_t GetCountChannels() const;
    void SetCountChannels(std::int32_t AValue) { SetChannelCount(AValue); }

    // Clamped to 1..32: output pins are removed from the end or added.
    virtual void SetChannelCount(std::int32_t ACount);

    TKNNotifyResult ProcessInputOperation(IKNNotifyOperation* AOperation);
    TKNNotifyResult ProcessOutputOperation(TKNBasicPin* AOutputPin, IKNNotifyOperation* AOperation);

protected:
    virtual TKNBasicPin* CreateOutputPin() = 0;
    virtual void StartStream(const THCWaveFormatExtensible* AWaveFormat) = 0;
    virtual void StopStream();
    virtual void ResumeStream();
    // Called by ProcessInputOperation with the write lock held.
    virtual void SplitBuffer(IHCAudioBuffer& ABuffer);
    virtual void Broadcast(IKNNotifyOperation* AOperation);
    virtual bool HasListener(std::int32_t AChannel);
    // True: samples divided by the container's full scale.
    virtual bool ScaleSamples() { return false; }
    // Called by SplitBuffer with the write lock held.
    virtual void SplitChannel(std::int32_t AChannel, IHCAudioBuffer& ABuffer);
    virtual void ProcessChannel(std::int32_t AChannel, IQDRealBuffer& ASamples);

    THCWaveFormatExtensible FWaveFormat{};

private:
    kv::platform::Owned<THCKNAudioSinkPin> FInputPin;
    kv::platform::Owned<TKNPinList> FOutputPins;
    // The output pins in list order, kept with the list under the write
    // lock, so that the per-buffer path needs no list look-ups.
    std::vector<TQDKNSourcePin*> FOutputPinCache;
    // The samples of the channel being split (processing thread, under the
    // write lock).
    kv::platform::Ref<TQDRealBuffer> FChannelSamples;
};
