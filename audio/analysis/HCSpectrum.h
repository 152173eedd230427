#pragma once
// The splitter and the spectrum analyser.
//
// THCCommonSplitter de-interleaves each audio buffer that reaches InputPin
// into one real buffer per channel (unscaled integers; 8-bit samples minus
// 127) and hands each to ProcessChannel. THCSpectrum collects windows of
// N = 2^Order samples per channel, sends N/2 magnitudes of their forward real
// FFT per window through that channel's output pin (bin 0 set to 0, optionally
// in dB, -1.7e308 for a zero magnitude), and reports the strongest bin's
// frequency through OnFrequencyResult and the channel's frequency pin.
//
// Threads: operations arrive on whatever thread delivers the stream; every
// buffer's splitting, FFT, submission downstream and (with Synchronize
// False) OnFrequencyResult run on that thread under the component's write
// lock (an operation that arrives while the lock cannot be granted, during
// tear-down, is dropped). With Synchronize True, OnFrequencyResult runs on
// the main thread, once per output pin for each posted notice (one notice per
// analysed window and channel). Setters, construction and destruction run on
// the main thread.
#include <cstdint>
#include <functional>
#include <vector>

#include "audio/streams/HCStreamTypes.h"
#include "core/IPPPTypes.h"
#include "framework/QDClockGen.h"
#include "framework/QDFilterTypes.h"
#include "framework/ZKComponent.h"

enum class THCdBMode { adbNone, adbPower, adbAmplitude };

namespace kv::audio {
// The peak of a window: the first bin whose value is strictly greater than
// every earlier one's, starting from bin 0's (0 unless exceeded; NaN never
// wins).
std::uint32_t PeakBin(const double* AValues, std::uint32_t ACount);
// The same peak over the magnitudes of ABins[0..ACount-1] (each the correctly
// rounded root of re * re + im * im, bin 0 taken as 0) without a root per
// bin; AScratch receives the squares.
std::uint32_t PeakBinOfSquares(const Ipp64fc* ABins, std::uint32_t ACount, double* AScratch);
}  // namespace kv::audio

using THCFrequencyEvent =
    std::function<void(kv::platform::Persistent* Sender, std::int32_t AChannel, double Frequency, double MaxFrequency)>;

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
};

class THCSpectrum : public THCCommonSplitter {
public:
    explicit THCSpectrum(kv::platform::Component* AOwner);
    ~THCSpectrum() override;
    KV_DECLARE_CLASS()

    void SetChannelCount(std::int32_t ACount) override;

    std::int32_t GetOrder() const;
    // Clamped to 2..30; read at the next stream start.
    void SetOrder(std::int32_t AValue);
    std::uint32_t GetSamplingWindowStep() const;
    // 0: consecutive windows; below N: a window every so many samples
    // (overlapping); N or more: one window every so many samples.
    void SetSamplingWindowStep(std::uint32_t AValue);
    TQDFourierNormalization GetNormalization() const;
    // Re-plans at once while a stream runs.
    void SetNormalization(TQDFourierNormalization AValue);
    THCdBMode GetModedB() const;
    void SetModedB(THCdBMode AValue);
    bool GetSynchronize() const { return FSynchronize; }
    void SetSynchronize(bool AValue) { FSynchronize = AValue; }
    void SetOnFrequencyResult(THCFrequencyEvent AValue);
    TKNPinList* GetFrequencyOutputPins() const { return FFrequencyOutputPins.get(); }
    TKNRealRangedSourcePin* FrequencyOutputPin(int AIndex) const;

    // The last peak frequency of AChannel in Hz, and half the stream's rate.
    double Frequency(std::int32_t AChannel);
    double MaxFrequency();
    // Whether a plan exists (a stream is running).
    bool HasPlan();

    THCFrequencyEvent FOnFrequencyResult;

protected:
    TKNBasicPin* CreateOutputPin() override;
    void StartStream(const THCWaveFormatExtensible* AWaveFormat) override;
    void StopStream() override;
    bool HasListener(std::int32_t AChannel) override;
    void ProcessChannel(std::int32_t AChannel, IQDRealBuffer& ASamples) override;

private:
    void InitFFT();
    void FreePlan();
    // The first N / 2 + 1 bins of the window's transform (the rest mirror
    // them conjugated and are never read).
    void ForwardFFT(const double* ASource, Ipp64fc* ADest);
    // AWindow: the channel's N samples (its window buffer, or the input
    // where a window lies whole); ASend: the output pin has receivers.
    void CalculateSpectrum(std::int32_t AChannel, bool ASend, const double* AWindow);
    void DoFrequencyResult();

    std::int32_t FOrder = 8;
    // The plan's and the running windows' order (set at stream start).
    std::int32_t FWindowOrder = 0;
    TFFTRealPlan64f* FIntState = nullptr;
    std::uint32_t FSamplingWindowStep = 0;
    std::vector<kv::platform::Ref<TQDRealBuffer>> FFFTBuffers;
    std::vector<std::uint32_t> FBufferLastEndPos;
    std::vector<std::uint32_t> FNeededSamples;
    std::vector<bool> FBufferFilled;
    // Samples since the start of the channel's latest window.
    std::vector<std::uint32_t> FSampleOffsetCounter;
    kv::platform::Owned<TKNPinList> FFrequencyOutputPins;
    std::vector<TKNRealRangedSourcePin*> FFrequencyPinCache;
    std::vector<double> FFrequencies;
    // Per-window scratch (processing thread, under the lock): the transform,
    // and the magnitudes while no output pin takes them.
    std::vector<Ipp64fc> FSpectrum;
    std::vector<double> FMagnitudes;
    double FMaxFrequency = 0;
    std::unique_ptr<TQDMainThreadNotify> FMainThreadNotify;
    TQDFourierNormalization FNormalize = TQDFourierNormalization::fnNormalize;
    bool FSynchronize = true;
    THCdBMode FModedB = THCdBMode::adbNone;
};
