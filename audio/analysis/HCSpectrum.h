#pragma once
// The spectrum analyser.
//
// THCSpectrum, a splitter (HCCommonSplitter.h), collects windows of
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
// the main thread, once per output pin for each notice (one notice per
// analysed window and channel; off the main thread the notices of one buffer
// are posted together). Setters, construction and destruction run on the
// main thread.
#include <cstdint>
#include <functional>
#include <vector>

#include "audio/analysis/HCCommonSplitter.h"
#include "audio/streams/HCStreamTypes.h"
#include "core/IPPPTypes.h"
#include "framework/clocks/QDClockGen.h"
#include "framework/components/QDFilterTypes.h"
#include "framework/components/ZKComponent.h"
#include "framework/pins/KNPinList.h"

enum class THCdBMode { adbNone, adbPower, adbAmplitude };

using THCFrequencyEvent =
    std::function<void(kv::platform::Persistent* Sender, std::int32_t AChannel, double Frequency, double MaxFrequency)>;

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

    // The last peak frequency of AChannel in Hz.
    double Frequency(std::int32_t AChannel);
    // Whether a plan exists (a stream is running).
    bool HasPlan();

    THCFrequencyEvent FOnFrequencyResult;

protected:
    TKNBasicPin* CreateOutputPin() override;
    void StartStream(const THCWaveFormatExtensible* AWaveFormat) override;
    void StopStream() override;
    bool HasListener(std::int32_t AChannel) override;
    void ProcessChannel(std::int32_t AChannel, IQDRealBuffer& ASamples) override;
    void SplitBuffer(IHCAudioBuffer& ABuffer) override;

private:
    void InitFFT();
    void FreePlan();
    // The first N / 2 + 1 bins of the window's transform (the rest mirror
    // them conjugated and are never read).
    void ForwardFFT(const double* ASource, Ipp64fc* ADest);
    // What a buffer's windows of one channel send to, asked once per buffer
    // (each question takes the pin's lock).
    struct TSends {
        bool Spectrum;   // the output pin has receivers
        bool Frequency;  // the frequency pin has receivers
    };
    // AWindow: the channel's N samples (its window buffer, or the input
    // where a window lies whole).
    void CalculateSpectrum(std::int32_t AChannel, TSends ASends, const double* AWindow);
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
    // Off the main thread, the notices of the buffer being split, posted
    // together when it is done (processing thread, under the lock).
    bool FDeferNotices = false;
    std::int32_t FDeferredNotices = 0;
    TQDFourierNormalization FNormalize = TQDFourierNormalization::fnNormalize;
    bool FSynchronize = true;
    THCdBMode FModedB = THCdBMode::adbNone;
};
