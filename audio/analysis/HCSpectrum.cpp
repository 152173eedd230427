/*
 * Extends the splitter into a spectrum analyser: each channel's samples are gathered into windows
 * of 2^Order samples, and each full window goes through a real forward FFT. CalculateSpectrum
 * sends the magnitudes (optionally in dB) on the channel's output pin, stores the peak frequency
 * in FFrequencies, and passes it to the channel's frequency pin and to OnFrequencyResult.
 * StartStream fixes the window order, builds the plan and the per-channel window state; StopStream
 * frees the plan, so channels are ignored until the next start. With Synchronize set, the event
 * reaches the main thread through TQDMainThreadNotify, one post per buffer carrying its count of
 * notices.
 */
#include "audio/analysis/HCSpectrum.h"

#include <algorithm>
#include <cmath>
#include <type_traits>
#include <utility>

#include "audio/buffers/HCSampleCodec.h"
#include "primitives/Builtins.h"
#include "primitives/HCDispatcher.h"
#include "primitives/QDBasicDispatcher.h"
#include "primitives/SpectrumKernels.h"

using namespace kv::platform;
using namespace kv::audio;
using kv::primitives::PeakBin;
using kv::primitives::PeakBinOfSquares;

namespace {
// Level written for a zero magnitude in the dB modes, where log10 would be undefined.
constexpr double kNoLevel = -1.7e308;

}  // namespace

// ---- THCSpectrum ------------------------------------------------------------------

THCSpectrum::THCSpectrum(Component* AOwner) : THCCommonSplitter(AOwner)
{
    // One frequency pin per output pin; SetChannelCount keeps the two lists the same length.
    FFrequencyOutputPins.reset(Construct<TKNPinList>(this, FLock.get(), true));
    // Every notice posted to this notifier runs DoFrequencyResult on the main thread.
    FMainThreadNotify = std::make_unique<TQDMainThreadNotify>([this](TQDMainThreadNotify*) { DoFrequencyResult(); });
}

THCSpectrum::~THCSpectrum()
{
    FreePlan();
    FFrequencyOutputPins.reset();
    FMainThreadNotify.reset();
}

const ClassInfo& THCSpectrum::StaticClassInfo()
{
    static const ClassInfo info =
        ClassBuilder<THCSpectrum>("THCSpectrum", THCCommonSplitter::StaticClassInfo())
            .Property("Order", &THCSpectrum::GetOrder, &THCSpectrum::SetOrder, DefaultValue(8))
            .Property("SamplingWindowStep", &THCSpectrum::GetSamplingWindowStep, &THCSpectrum::SetSamplingWindowStep,
                      DefaultValue(0))
            .Property("Normalization", &THCSpectrum::GetNormalization, &THCSpectrum::SetNormalization,
                      EnumValues(EnumTypeInfo<TQDFourierNormalization>().Names, 1))
            .Property("ModedB", &THCSpectrum::GetModedB, &THCSpectrum::SetModedB,
                      EnumValues({"adbNone", "adbPower", "adbAmplitude"}, 0))
            .Property("Synchronize", &THCSpectrum::GetSynchronize, &THCSpectrum::SetSynchronize, DefaultValue(1))
            .Event("OnFrequencyResult", &THCSpectrum::FOnFrequencyResult, "THCFrequencyEvent")
            .Property("FrequencyOutputPins", &THCSpectrum::GetFrequencyOutputPins, nullptr)
            .Build();
    return info;
}

TKNBasicPin* THCSpectrum::CreateOutputPin()
{
    // Output pins pass their operations to the base's ProcessOutputOperation.
    return Construct<TQDKNRealSourcePin>(this, FLock.get(),
                                         [this](TKNBasicPin* S, PDataTypeID, IKNNotifyOperation* O, TKNNotifyState) {
                                             return ProcessOutputOperation(S, O);
                                         });
}

TKNRealRangedSourcePin* THCSpectrum::FrequencyOutputPin(int AIndex) const
{
    // at() throws std::out_of_range for an index outside the frequency pins.
    return FFrequencyPinCache.at(static_cast<std::size_t>(AIndex));
}

void THCSpectrum::SetChannelCount(std::int32_t ACount)
{
    auto section = FLock->WriteLock();
    if (!section)
        return;
    THCCommonSplitter::SetChannelCount(ACount);
    // The count after the base's clamp: asking for 40 leaves 32 output pins, 32 frequency pins and
    // 32 stored frequencies.
    const int count = GetOutputPins()->GetCount();
    FFrequencies.resize(static_cast<std::size_t>(count), 0.0);
    while (FFrequencyOutputPins->GetCount() > count) {
        FFrequencyPinCache.pop_back();
        FFrequencyOutputPins->Delete(FFrequencyOutputPins->GetCount() - 1);
    }
    while (FFrequencyOutputPins->GetCount() < count) {
        auto* pin = Construct<TKNRealRangedSourcePin>(this, FLock.get());
        FFrequencyOutputPins->Add(pin);
        FFrequencyPinCache.push_back(pin);
        GetInputPin()->AddFunctionDependant(pin);
    }
}

std::int32_t THCSpectrum::GetOrder() const { return FLock->Getter(FOrder); }
// Orders 2..30 give windows of 4 to 2^30 samples; a change applies only at the next start.
void THCSpectrum::SetOrder(std::int32_t AValue) { FLock->SetterMinMax(FOrder, AValue, 2, 30); }
std::uint32_t THCSpectrum::GetSamplingWindowStep() const { return FLock->Getter(FSamplingWindowStep); }
// 0 gives consecutive windows; a step smaller than the window gives overlapping windows; a larger
// step leaves samples out between windows.
void THCSpectrum::SetSamplingWindowStep(std::uint32_t AValue) { FLock->Setter(FSamplingWindowStep, AValue); }
TQDFourierNormalization THCSpectrum::GetNormalization() const { return FLock->Getter(FNormalize); }

void THCSpectrum::SetNormalization(TQDFourierNormalization AValue)
{
    auto section = FLock->WriteLock();
    if (!section || FNormalize == AValue)
        return;
    FNormalize = AValue;
    // A running plan is rebuilt at once with the new scaling; otherwise the next start picks it
    // up.
    if (FIntState)
        InitFFT();
}

THCdBMode THCSpectrum::GetModedB() const { return FLock->Getter(FModedB); }

void THCSpectrum::SetModedB(THCdBMode AValue)
{
    auto section = FLock->WriteLock();
    if (section)
        FModedB = AValue;
}

void THCSpectrum::SetOnFrequencyResult(THCFrequencyEvent AValue)
{
    auto section = FLock->WriteLock();
    if (section)
        FOnFrequencyResult = std::move(AValue);
}

double THCSpectrum::Frequency(std::int32_t AChannel)
{
    auto section = FLock->ReadLock();
    // A channel outside the stored range reads as 0.
    return AChannel >= 0 && static_cast<std::size_t>(AChannel) < FFrequencies.size() ? FFrequencies[AChannel] : 0.0;
}

bool THCSpectrum::HasPlan() { return FLock->Getter(FIntState) != nullptr; }

bool THCSpectrum::HasListener(std::int32_t AChannel)
{
    // Besides a connected output pin, an event handler or a connected frequency pin makes the base
    // split the channel.
    return FOnFrequencyResult != nullptr || FrequencyOutputPin(AChannel)->IsConnected();
}

void THCSpectrum::FreePlan()
{
    if (FIntState)
        HCPrimitives.ippsFFTFree_R_64f(FIntState);
    FIntState = nullptr;
}

void THCSpectrum::InitFFT()
{
    auto section = FLock->WriteLock();
    if (!section)
        return;
    FreePlan();
    // Without normalisation no scaling is applied; fnNormalize divides the forward transform by N,
    // and fnNormalizeSqrt divides by √N.
    int flag = IPP_FFT_NODIV_BY_ANY;
    if (FNormalize == TQDFourierNormalization::fnNormalize)
        flag = IPP_FFT_DIV_FWD_BY_N;
    else if (FNormalize == TQDFourierNormalization::fnNormalizeSqrt)
        flag = IPP_FFT_DIV_BY_SQRTN;
    // The plan always has the order of the running windows: an Order change
    // takes effect only at the next start, when the windows are made anew.
    TFFTRealPlan64f* plan = nullptr;
    // On failure FIntState stays null, and ProcessChannel does nothing until a later start builds
    // a plan.
    if (HCPrimitives.ippsFFTInitAlloc_R_64f(&plan, FWindowOrder, flag, ippAlgHintAccurate) != ippStsNoErr) {
        if (plan)
            HCPrimitives.ippsFFTFree_R_64f(plan);
        plan = nullptr;
    }
    FIntState = plan;
}

void THCSpectrum::StartStream(const THCWaveFormatExtensible* AWaveFormat)
{
    auto section = FLock->WriteLock();
    if (!section || !AWaveFormat)
        return;
    FWaveFormat = *AWaveFormat;
    // Each output pin hears of the stream's sample rate before the windows are made.
    auto start = KNMakeOperation<TKNStartSpectrumOperation>(static_cast<double>(FWaveFormat.Format.nSamplesPerSec));
    const auto channels = static_cast<std::size_t>(GetCountChannels());
    for (std::size_t i = 0; i < channels; ++i)
        OutputPin(static_cast<int>(i))->Notify(start.get());
    // Order 8, for instance, gives windows of 256 samples.
    FWindowOrder = FOrder;
    const std::uint32_t n = std::uint32_t{1} << FWindowOrder;
    InitFFT();
    // Every channel starts with an empty window and its first window unfilled.
    FFFTBuffers.assign(channels, nullptr);
    FBufferLastEndPos.assign(channels, 0);
    FNeededSamples.assign(channels, 0);
    FBufferFilled.assign(channels, false);
    FSampleOffsetCounter.assign(channels, 0);
    for (std::size_t c = 0; c < channels; ++c)
        FFFTBuffers[c] = TQDRealBuffer::CreateSize(n);
}

void THCSpectrum::StopStream()
{
    auto section = FLock->WriteLock();
    if (!section)
        return;
    // Downstream pins receive the stop before the plan is freed.
    THCCommonSplitter::StopStream();
    FreePlan();
}

void THCSpectrum::ProcessChannel(std::int32_t AChannel, IQDRealBuffer& ASamples)
{
    if (!FIntState || AChannel < 0)
        return;
    const auto c = static_cast<std::size_t>(AChannel);
    // Channels added while the stream runs wait for the next start.
    if (c >= FFFTBuffers.size() || !FFFTBuffers[c])
        return;
    TQDRealBuffer& window = *FFFTBuffers[c];
    const std::uint32_t n = window.GetSize();
    const std::uint32_t m = ASamples.GetSize();
    const double* input = ASamples.Read();
    // Until the channel's first window is complete, the step counts as 0, so the first window is
    // always gathered in block mode.
    const std::uint32_t step = FBufferFilled[c] ? FSamplingWindowStep : 0;
    // Asked once per buffer: the pins' locks are taken once, not per window.
    const TSends send{OutputPin(AChannel)->IsConnected(), FrequencyOutputPin(AChannel)->IsConnected()};

    // With n = 256 and step 64, each 64 new samples shift the window and yield a spectrum.
    if (step > 0 && step < n) {
        // Overlapping windows: a new one every `step` samples.
        double* w = window.Modify();
        // Samples still missing from the slide that the previous buffer began.
        std::uint32_t need = FNeededSamples[c];
        if (need > m) {
            // The input ends before the window is complete: take what there is.
            if (m > 0)
                QDBasicPrimitives.ippsCopy_64f(input, w + (n - need), static_cast<int>(m));
            FNeededSamples[c] = need - m;
            return;
        }
        if (need > 0) {
            QDBasicPrimitives.ippsCopy_64f(input, w + (n - need), static_cast<int>(need));
            CalculateSpectrum(AChannel, send, window.Read());
        }
        const std::uint32_t rest = m - need;
        // Each full step shifts the window left and appends step new samples: with 200 new
        // samples, no pending need and step 64, three windows are made and 8 samples are left
        // over.
        for (std::uint32_t k = 0; k < rest / step; ++k) {
            QDBasicPrimitives.ippsMove_64f(w + step, w, static_cast<int>(n - step));
            QDBasicPrimitives.ippsCopy_64f(input + need + k * step, w + (n - step), static_cast<int>(step));
            CalculateSpectrum(AChannel, send, window.Read());
        }
        const std::uint32_t r = rest % step;
        // The leftover r samples begin the next slide: with r = 8 and step 64, the next buffer
        // must supply 56 samples, copied in at n - 56.
        if (r > 0) {
            QDBasicPrimitives.ippsMove_64f(w + step, w, static_cast<int>(n - step));
            QDBasicPrimitives.ippsCopy_64f(input + (m - r), w + (n - step), static_cast<int>(r));
            FNeededSamples[c] = step - r;
        } else {
            FNeededSamples[c] = 0;
        }
        return;
    }

    // Block mode: consecutive windows (step 0), or one window of n samples
    // starting every `step` samples, counted from the previous window's
    // start (the samples between are skipped).
    std::uint32_t pos = FBufferLastEndPos[c];
    // pos counts the samples already in the window, and since counts the samples since the last
    // window began.
    std::uint32_t since = FSampleOffsetCounter[c];
    std::uint32_t skip = 0;
    std::uint32_t avail = m;
    // A window that lies whole in the input is transformed where it lies;
    // the window buffer receives only the last such window, when anything
    // may read it again (an incomplete window, or the buffer's end).
    const double* lastWhole = nullptr;
    auto keepLastWhole = [&] {
        if (lastWhole)
            QDBasicPrimitives.ippsCopy_64f(lastWhole, window.Modify(), static_cast<int>(n));
        lastWhole = nullptr;
    };
    while (avail > 0) {
        if (pos == 0) {
            // A window starts only once step samples have passed since the previous start: with n
            // = 256 and step 1000, 744 samples are skipped after each window.
            if (step > 0 && since < step) {
                const std::uint32_t gap = step - since;
                if (avail <= gap) {
                    since += avail;
                    break;
                }
                skip += gap;
                avail -= gap;
            }
            since = 0;
        }
        const std::uint32_t take = std::min(avail, n - pos);
        const double* source = nullptr;
        // A window lying whole in the input is transformed in place, without being copied.
        if (take == n) {
            source = lastWhole = input + skip;
        } else {
            // The pending whole window must reach the buffer first; copying it afterwards would
            // overwrite the partial samples written next.
            keepLastWhole();
            QDBasicPrimitives.ippsCopy_64f(input + skip, window.Modify() + pos, static_cast<int>(take));
        }
        pos += take;
        since += take;
        skip += take;
        avail -= take;
        if (pos == n) {
            FBufferFilled[c] = true;
            CalculateSpectrum(AChannel, send, source ? source : window.Read());
            pos = 0;
        }
    }
    // The window buffer ends up holding the last complete window, which overlapping mode shifts
    // when the next buffer arrives.
    keepLastWhole();
    FBufferLastEndPos[c] = pos;
    FSampleOffsetCounter[c] = since;
}

// The plan's order sets n, and the output holds n/2 + 1 complex values.
void THCSpectrum::ForwardFFT(const double* ASource, Ipp64fc* ADest)
{
    // Only magnitudes of the first half are taken, and the conjugate
    // expansion leaves that half as it is: it is not made.
    HCPrimitives.ippsFFTFwd_RToCCS_64f(ASource, reinterpret_cast<Ipp64f*>(ADest), FIntState, nullptr);
}

void THCSpectrum::SplitBuffer(IHCAudioBuffer& ABuffer)
{
    // One post carries the buffer's notices: each still raises the event once
    // per output pin, in order, on the main thread.
    FDeferNotices = !TQDMainThreadNotify::IsMainThread();
    THCCommonSplitter::SplitBuffer(ABuffer);
    FDeferNotices = false;
    // The counter goes back to zero for the next buffer.
    FMainThreadNotify->NotifyPosted(std::exchange(FDeferredNotices, 0));
}

void THCSpectrum::CalculateSpectrum(std::int32_t AChannel, TSends ASends, const double* AWindow)
{
    const auto c = static_cast<std::size_t>(AChannel);
    const std::uint32_t n = FFFTBuffers[c]->GetSize();
    const std::uint32_t half = n / 2;
    // The forward transform yields half + 1 complex bins, for bins 0..n/2.
    FSpectrum.resize(half + 1);
    ForwardFFT(AWindow, FSpectrum.data());
    TKNRealRangedSourcePin* frequencyPin = FrequencyOutputPin(AChannel);
    auto wantPeak = [&] { return FOnFrequencyResult || ASends.Frequency; };
    std::uint32_t peak = 0;
    // The shortcut needs the built-in magnitude, because only then is the peak found among the
    // squares the same bin as among the roots.
    if (!ASends.Spectrum && FModedB == THCdBMode::adbNone &&
        QDBasicPrimitives.ippsMagnitude_64fc == &kv::builtin::ippsMagnitude_64fc) {
        // Nobody takes the magnitudes: only the peak is needed, and the
        // built-in magnitude is the correctly rounded root of the square.
        if (!wantPeak()) {
            FFrequencies[c] = 0.0;
            return;
        }
        FMagnitudes.resize(half);
        peak = PeakBinOfSquares(FSpectrum.data(), half, FMagnitudes.data());
    } else {
        // A pin without receivers would deliver nothing: spare the send's
        // locking, much of a window's time, and the buffer's allocation.
        TQDKNSourcePin* output = OutputPin(AChannel);
        kv::platform::Ref<TQDRealBuffer> magnitudes;
        double* v = nullptr;
        if (ASends.Spectrum) {
            magnitudes = TQDRealBuffer::CreateSize(half);
            v = magnitudes->Write();
        } else {
            FMagnitudes.resize(half);
            v = FMagnitudes.data();
        }
        QDBasicPrimitives.ippsMagnitude_64fc(FSpectrum.data(), v, static_cast<int>(half));
        // Bin 0 (the constant part) is cleared, so it can never be the peak.
        v[0] = 0.0;
        if (FModedB != THCdBMode::adbNone) {
            // Power uses 10·log10 and amplitude 20·log10: a magnitude of 100 becomes 20 or 40 dB.
            const double factor = FModedB == THCdBMode::adbPower ? 10.0 : 20.0;
            for (std::uint32_t j = 1; j < half; ++j)
                v[j] = v[j] > 0 ? factor * std::log10(v[j]) : kNoLevel;
        }
        if (magnitudes)
            output->SubmitBuffer(*magnitudes);
        if (!wantPeak()) {
            FFrequencies[c] = 0.0;
            return;
        }
        peak = PeakBin(v, half);
    }
    // Half the sample rate: 48000 Hz gives 24000.
    FMaxFrequency = FWaveFormat.Format.nSamplesPerSec / 2.0;
    // At n = 256 (half 128) and 48000 Hz, peak bin 10 gives 10 · 24000 / 128 = 1875 Hz.
    FFrequencies[c] = peak * FMaxFrequency / half;
    // With Synchronize set, the event runs later on the main thread; otherwise it runs here, on
    // the processing thread.
    if (FSynchronize) {
        if (FDeferNotices)
            ++FDeferredNotices;
        else
            FMainThreadNotify->Notify(false);
    } else if (FOnFrequencyResult) {
        FOnFrequencyResult(this, AChannel, FFrequencies[c], FMaxFrequency);
    }
    // A connected frequency pin sends the value; an unconnected one only stores it.
    if (ASends.Frequency)
        frequencyPin->SubmitValueRange(FFrequencies[c], 0.0, FMaxFrequency);
    else
        frequencyPin->StoreValueRange(FFrequencies[c], 0.0, FMaxFrequency);
}

void THCSpectrum::DoFrequencyResult()
{
    // One event per output pin; each value is read under the read lock and the handler is called
    // outside it.
    const int count = GetOutputPins()->GetCount();
    for (int i = 0; i < count; ++i) {
        double frequency = 0.0, maxFrequency = 0.0;
        THCFrequencyEvent handler;
        {
            auto section = FLock->ReadLock();
            if (static_cast<std::size_t>(i) < FFrequencies.size())
                frequency = FFrequencies[static_cast<std::size_t>(i)];
            maxFrequency = FMaxFrequency;
            handler = FOnFrequencyResult;
        }
        if (handler)
            handler(this, i, frequency, maxFrequency);
    }
}
