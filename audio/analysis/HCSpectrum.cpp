#include "audio/analysis/HCSpectrum.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "audio/buffers/HCSampleCodec.h"
#include "primitives/Builtins.h"
#include "primitives/HCDispatcher.h"
#include "primitives/QDBasicDispatcher.h"

using namespace kv::platform;
using namespace kv::audio;

namespace {
constexpr std::int32_t kMaxChannels = 32;
constexpr double kNoLevel = -1.7e308;

#if defined(__x86_64__)
const bool gHasAvx2 = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
}();

// The squares of bins 1.. four at a time into AScratch (in order), and the
// largest of them (0 when none is larger; NaN never wins); AFirst receives
// the first bin not done.
// Bins k .. k + 3: re * re + im * im of bins k, k + 2, k + 1, k + 3 by the
// pairwise sum, then put in order and stored.
__attribute__((target("avx2"))) inline __m256d SquaresOfFour(const Ipp64fc* ABins, std::uint32_t k, double* AScratch)
{
    const __m256d a = _mm256_loadu_pd(&ABins[k].re);
    const __m256d b = _mm256_loadu_pd(&ABins[k + 2].re);
    const __m256d ordered = _mm256_permute4x64_pd(_mm256_hadd_pd(_mm256_mul_pd(a, a), _mm256_mul_pd(b, b)), 0xD8);
    _mm256_storeu_pd(AScratch + k, ordered);
    return ordered;
}

// The squares of bins 1.. four at a time into AScratch, and the largest of
// them (0 when none is larger; NaN never wins: _mm256_max_pd gives its
// second operand when unordered); AFirst receives the first bin not done.
__attribute__((target("avx2"))) double SquaresAvx2(const Ipp64fc* ABins, std::uint32_t ACount, double* AScratch,
                                                   std::uint32_t& AFirst)
{
    __m256d lane0 = _mm256_setzero_pd(), lane1 = _mm256_setzero_pd();
    std::uint32_t j = 1;
    for (; j + 8 <= ACount; j += 8) {
        lane0 = _mm256_max_pd(SquaresOfFour(ABins, j, AScratch), lane0);
        lane1 = _mm256_max_pd(SquaresOfFour(ABins, j + 4, AScratch), lane1);
    }
    for (; j + 4 <= ACount; j += 4)
        lane0 = _mm256_max_pd(SquaresOfFour(ABins, j, AScratch), lane0);
    double lanes[4];
    _mm256_storeu_pd(lanes, _mm256_max_pd(lane0, lane1));
    AFirst = j;
    double largest = lanes[0];
    for (int k = 1; k < 4; ++k)
        largest = lanes[k] > largest ? lanes[k] : largest;
    return largest;
}

// Split16 with AVX2: each step converts four samples at once; a factor of
// 1.0 is not applied (the product would change no value).
__attribute__((target("avx2"))) std::uint32_t Split16Avx2(const std::uint8_t* AData, std::uint32_t AFrames,
                                                          unsigned AAlign, unsigned AChannel, double AFactor,
                                                          double* AOut)
{
    std::uint32_t i = 0;
    const __m256d factor = _mm256_set1_pd(AFactor);
    const bool scale = AFactor != 1.0;
    for (; i + 4 <= AFrames; i += 4) {
        __m128i x;
        if (AAlign == 2) {
            x = _mm_cvtepi16_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(AData + std::size_t{i} * 2)));
        } else {
            // Four frames: each 32-bit lane holds channel 0 low, channel 1 high.
            x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(AData + std::size_t{i} * 4));
            x = AChannel == 0 ? _mm_srai_epi32(_mm_slli_epi32(x, 16), 16) : _mm_srai_epi32(x, 16);
        }
        const __m256d v = _mm256_cvtepi32_pd(x);
        _mm256_storeu_pd(AOut + i, scale ? _mm256_mul_pd(v, factor) : v);
    }
    return i;
}
#endif

PropOptions EnumNames(std::vector<std::string> ANames, std::int64_t ADefault)
{
    PropOptions o = DefaultValue(ADefault);
    o.Names = std::move(ANames);
    return o;
}
}  // namespace

namespace kv::audio {

// The largest value is found in four independent lanes, then its first bin.
std::uint32_t PeakBin(const double* AValues, std::uint32_t ACount)
{
    double lane[4] = {AValues[0], AValues[0], AValues[0], AValues[0]};
    std::uint32_t j = 1;
    for (; j + 4 <= ACount; j += 4)
        for (std::uint32_t k = 0; k < 4; ++k)
            lane[k] = AValues[j + k] > lane[k] ? AValues[j + k] : lane[k];
    double best = lane[0];
    for (std::uint32_t k = 1; k < 4; ++k)
        best = lane[k] > best ? lane[k] : best;
    for (; j < ACount; ++j)
        best = AValues[j] > best ? AValues[j] : best;
    if (!(best > AValues[0]))
        return 0;
    for (j = 1; j < ACount; ++j)
        if (AValues[j] == best)
            return j;
    return 0;
}

// The root is monotonic: the largest root is the root of the largest square,
// and the first bin with that root has a square above half of it.
std::uint32_t PeakBinOfSquares(const Ipp64fc* ABins, std::uint32_t ACount, double* AScratch)
{
    double largest = 0.0;
    std::uint32_t j = 1;
#if defined(__x86_64__)
    if (gHasAvx2)
        largest = SquaresAvx2(ABins, ACount, AScratch, j);
#endif
    for (; j < ACount; ++j) {
        const double s = ABins[j].re * ABins[j].re + ABins[j].im * ABins[j].im;
        AScratch[j] = s;
        largest = s > largest ? s : largest;
    }
    const double best = std::sqrt(largest);
    if (!(best > 0.0))
        return 0;
    const double near = largest * 0.5;
    for (j = 1; j < ACount; ++j)
        if (AScratch[j] >= near && std::sqrt(AScratch[j]) == best)
            return j;
    return 0;
}

}  // namespace kv::audio

namespace {
// The leading frames of 16-bit mono or stereo data, four per step, as the
// one-at-a-time loop converts them (the same conversion and product);
// returns how many were done. Reads stay within whole frames.
std::uint32_t Split16(const std::uint8_t* AData, std::uint32_t AFrames, unsigned AAlign, unsigned AChannel,
                      double AFactor, double* AOut)
{
    std::uint32_t i = 0;
#if defined(__x86_64__)
    if (AAlign != 2 && AAlign != 4)
        return 0;
    if (gHasAvx2)
        return Split16Avx2(AData, AFrames, AAlign, AChannel, AFactor, AOut);
    const __m128d factor = _mm_set1_pd(AFactor);
    auto store = [&](__m128i AValues) {
        _mm_storeu_pd(AOut + i, _mm_mul_pd(_mm_cvtepi32_pd(AValues), factor));
        _mm_storeu_pd(AOut + i + 2, _mm_mul_pd(_mm_cvtepi32_pd(_mm_shuffle_epi32(AValues, 0xEE)), factor));
    };
    for (; i + 4 <= AFrames; i += 4) {
        if (AAlign == 2) {
            const __m128i x = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(AData + std::size_t{i} * 2));
            store(_mm_srai_epi32(_mm_unpacklo_epi16(x, x), 16));
        } else {
            // Four frames: each 32-bit lane holds channel 0 low, channel 1 high.
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(AData + std::size_t{i} * 4));
            store(AChannel == 0 ? _mm_srai_epi32(_mm_slli_epi32(x, 16), 16) : _mm_srai_epi32(x, 16));
        }
    }
#else
    (void)AData, (void)AFrames, (void)AAlign, (void)AChannel, (void)AFactor, (void)AOut;
#endif
    return i;
}
}  // namespace

// ---- THCCommonSplitter ----------------------------------------------------------

THCCommonSplitter::THCCommonSplitter(Component* AOwner) : TZKComponent(AOwner)
{
    FInputPin.reset(Construct<THCKNAudioSinkPin>(
        this, FLock.get(),
        [this](TKNBasicPin*, PDataTypeID, IKNNotifyOperation* O, TKNNotifyState) { return ProcessInputOperation(O); }));
    FOutputPins.reset(Construct<TKNPinList>(this, FLock.get(), true));
}

THCCommonSplitter::~THCCommonSplitter()
{
    FOutputPins.reset();
    FInputPin.reset();
}

const ClassInfo& THCCommonSplitter::StaticClassInfo()
{
    static const ClassInfo info = ClassBuilder<THCCommonSplitter>("THCCommonSplitter", TZKComponent::StaticClassInfo())
                                      .Property("InputPin", &THCCommonSplitter::GetInputPin, nullptr)
                                      .Property("OutputPins", &THCCommonSplitter::GetOutputPins, nullptr)
                                      .Property("CountChannels", &THCCommonSplitter::GetCountChannels,
                                                &THCCommonSplitter::SetCountChannels, DefaultValue(2))
                                      .Build();
    return info;
}

void THCCommonSplitter::AfterConstruction()
{
    SetChannelCount(2);
    TZKComponent::AfterConstruction();
}

void THCCommonSplitter::BeforeDestruction()
{
    {
        auto stop = FLock->StopLock();
        FInputPin->Disconnect();
        // Tear-down goes on whatever a receiver of the final stop raises.
        try {
            StopStream();
        } catch (const std::exception&) {
        }
    }
    TZKComponent::BeforeDestruction();
}

TQDKNSourcePin* THCCommonSplitter::OutputPin(int AIndex) const
{
    return FOutputPinCache.at(static_cast<std::size_t>(AIndex));
}

std::int32_t THCCommonSplitter::GetCountChannels() const { return FOutputPins->GetCount(); }

void THCCommonSplitter::SetChannelCount(std::int32_t ACount)
{
    ACount = std::clamp(ACount, 1, kMaxChannels);
    auto section = FLock->WriteLock();
    if (!section)
        return;
    while (FOutputPins->GetCount() > ACount) {
        FOutputPinCache.pop_back();
        FOutputPins->Delete(FOutputPins->GetCount() - 1);
    }
    while (FOutputPins->GetCount() < ACount) {
        TKNBasicPin* pin = CreateOutputPin();
        FOutputPins->Add(pin);
        FOutputPinCache.push_back(static_cast<TQDKNSourcePin*>(pin));
        FInputPin->AddFunctionDependant(static_cast<TKNSourcePin*>(pin));
    }
}

TKNNotifyResult THCCommonSplitter::ProcessInputOperation(IKNNotifyOperation* AOperation)
{
    auto section = FLock->WriteLock();
    if (!section)
        return 0;
    TKNNotifyOperation* op = AOperation->Instance();
    if (auto* start = op->As<TKNStartWaveOperation>())
        StartStream(&start->WaveFormat);
    else if (op->Is<TKNStopOperation>())
        StopStream();
    else if (op->Is<TKNQDResumeOperation>())
        ResumeStream();
    else if (auto* supplied = op->As<TKNSuppliedBufferOperation>())
        SplitBuffer(*THCAudioBuffer::CreateUniversal(*supplied->Buffer));
    return 0;
}

TKNNotifyResult THCCommonSplitter::ProcessOutputOperation(TKNBasicPin* AOutputPin, IKNNotifyOperation* AOperation)
{
    auto section = FLock->WriteLock();
    if (!section)
        return 0;
    if (AOperation->Instance()->Is<TKNQueryStreamOperation>()) {
        const int index = FOutputPins->IndexOf(AOutputPin);
        if (index >= 0 && index >= FWaveFormat.Format.nChannels) {
            auto ignore = KNMakeOperation<TKNIgnoreStreamOperation>();
            OutputPin(index)->Notify(ignore.get());
        }
        return 0;
    }
    if (FInputPin->IsConnected())
        return FInputPin->Notify(AOperation);
    return ProcessInputOperation(AOperation);
}

void THCCommonSplitter::StopStream()
{
    auto stop = KNMakeOperation<TKNStopOperation>();
    Broadcast(stop.get());
}

void THCCommonSplitter::ResumeStream()
{
    auto resume = KNMakeOperation<TKNQDResumeOperation>();
    Broadcast(resume.get());
}

void THCCommonSplitter::Broadcast(IKNNotifyOperation* AOperation)
{
    for (TQDKNSourcePin* pin : FOutputPinCache)
        pin->Notify(AOperation);
}

bool THCCommonSplitter::HasListener(std::int32_t) { return false; }

void THCCommonSplitter::SplitBuffer(IHCAudioBuffer& ABuffer)
{
    auto section = FLock->WriteLock();
    if (!section)
        return;
    const unsigned bits = FWaveFormat.Format.wBitsPerSample;
    if (bits != 8 && bits != 16 && bits != 24 && bits != 32)
        return;
    const int channels = std::min<int>(static_cast<int>(FOutputPinCache.size()), FWaveFormat.Format.nChannels);
    for (int c = 0; c < channels; ++c)
        if (HasListener(c) || OutputPin(c)->IsConnected())
            SplitChannel(c, ABuffer);
}

void THCCommonSplitter::SplitChannel(std::int32_t AChannel, IHCAudioBuffer& ABuffer)
{
    const unsigned bits = FWaveFormat.Format.wBitsPerSample;
    const unsigned align = FWaveFormat.Format.nBlockAlign;
    const unsigned bytesPerSample = bits / 8;
    // The buffer's own byte count bounds every read, whatever the stream's
    // record says.
    const std::uint32_t byteSize = ABuffer.GetByteSize();
    if (align == 0 || bytesPerSample * (static_cast<unsigned>(AChannel) + 1) > align)
        return;
    const std::uint32_t frames = byteSize / align;
    auto reals = TQDRealBuffer::CreateSize(frames);
    double* out = reals->Write();
    const std::uint8_t* p = ABuffer.GetReadData() + bytesPerSample * static_cast<unsigned>(AChannel);
    // One loop per width; 8-bit samples are centred on 127. Mono and
    // stereo frames get a loop with a fixed stride, which the compiler
    // vectorises.
    auto split = [&](auto width, auto read, double fullScale) {
        constexpr unsigned w = decltype(width)::value;
        const double factor = ScaleSamples() ? 1.0 / fullScale : 1.0;
        std::uint32_t first = 0;
        if constexpr (w == 2)
            first = Split16(ABuffer.GetReadData(), frames, align, static_cast<unsigned>(AChannel), factor, out);
        auto run = [&](auto stride) {
            for (std::uint32_t i = first; i < frames; ++i)
                out[i] = read(p + std::size_t{i} * stride) * factor;
        };
        if (align == w)
            run(std::integral_constant<std::size_t, w>{});
        else if (align == 2 * w)
            run(std::integral_constant<std::size_t, 2 * w>{});
        else
            run(std::size_t{align});
    };
    using W1 = std::integral_constant<unsigned, 1>;
    using W2 = std::integral_constant<unsigned, 2>;
    using W3 = std::integral_constant<unsigned, 3>;
    using W4 = std::integral_constant<unsigned, 4>;
    switch (bits) {
        case 8:
            split(
                W1{}, [](const std::uint8_t* q) { return static_cast<double>(*q) - 127.0; }, 128.0);
            break;
        case 16:
            split(
                W2{}, [](const std::uint8_t* q) { return static_cast<double>(Read16(q)); }, 32768.0);
            break;
        case 24:
            split(
                W3{}, [](const std::uint8_t* q) { return static_cast<double>(Read24(q)); }, 8388608.0);
            break;
        default:
            split(
                W4{}, [](const std::uint8_t* q) { return static_cast<double>(Read32(q)); }, 2147483648.0);
            break;
    }
    ProcessChannel(AChannel, *reals);
}

void THCCommonSplitter::ProcessChannel(std::int32_t, IQDRealBuffer&) {}

// ---- THCSpectrum ------------------------------------------------------------------

THCSpectrum::THCSpectrum(Component* AOwner) : THCCommonSplitter(AOwner)
{
    FFrequencyOutputPins.reset(Construct<TKNPinList>(this, FLock.get(), true));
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
                      EnumNames(EnumTypeInfo<TQDFourierNormalization>().Names, 1))
            .Property("ModedB", &THCSpectrum::GetModedB, &THCSpectrum::SetModedB,
                      EnumNames({"adbNone", "adbPower", "adbAmplitude"}, 0))
            .Property("Synchronize", &THCSpectrum::GetSynchronize, &THCSpectrum::SetSynchronize, DefaultValue(1))
            .Event("OnFrequencyResult", &THCSpectrum::FOnFrequencyResult, "THCFrequencyEvent")
            .Property("FrequencyOutputPins", &THCSpectrum::GetFrequencyOutputPins, nullptr)
            .Build();
    return info;
}

TKNBasicPin* THCSpectrum::CreateOutputPin()
{
    return Construct<TQDKNRealSourcePin>(this, FLock.get(),
                                         [this](TKNBasicPin* S, PDataTypeID, IKNNotifyOperation* O, TKNNotifyState) {
                                             return ProcessOutputOperation(S, O);
                                         });
}

TKNRealRangedSourcePin* THCSpectrum::FrequencyOutputPin(int AIndex) const
{
    return FFrequencyPinCache.at(static_cast<std::size_t>(AIndex));
}

void THCSpectrum::SetChannelCount(std::int32_t ACount)
{
    auto section = FLock->WriteLock();
    if (!section)
        return;
    THCCommonSplitter::SetChannelCount(ACount);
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
void THCSpectrum::SetOrder(std::int32_t AValue) { FLock->SetterMinMax(FOrder, AValue, 2, 30); }
std::uint32_t THCSpectrum::GetSamplingWindowStep() const { return FLock->Getter(FSamplingWindowStep); }
void THCSpectrum::SetSamplingWindowStep(std::uint32_t AValue) { FLock->Setter(FSamplingWindowStep, AValue); }
TQDFourierNormalization THCSpectrum::GetNormalization() const { return FLock->Getter(FNormalize); }

void THCSpectrum::SetNormalization(TQDFourierNormalization AValue)
{
    auto section = FLock->WriteLock();
    if (!section || FNormalize == AValue)
        return;
    FNormalize = AValue;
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
    return AChannel >= 0 && static_cast<std::size_t>(AChannel) < FFrequencies.size() ? FFrequencies[AChannel] : 0.0;
}

double THCSpectrum::MaxFrequency() { return FLock->Getter(FMaxFrequency); }
bool THCSpectrum::HasPlan() { return FLock->Getter(FIntState) != nullptr; }

bool THCSpectrum::HasListener(std::int32_t AChannel)
{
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
    int flag = IPP_FFT_NODIV_BY_ANY;
    if (FNormalize == TQDFourierNormalization::fnNormalize)
        flag = IPP_FFT_DIV_FWD_BY_N;
    else if (FNormalize == TQDFourierNormalization::fnNormalizeSqrt)
        flag = IPP_FFT_DIV_BY_SQRTN;
    // The plan always has the order of the running windows: an Order change
    // takes effect only at the next start, when the windows are made anew.
    TFFTRealPlan64f* plan = nullptr;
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
    auto start = KNMakeOperation<TKNStartSpectrumOperation>(static_cast<double>(FWaveFormat.Format.nSamplesPerSec));
    const auto channels = static_cast<std::size_t>(GetCountChannels());
    for (std::size_t i = 0; i < channels; ++i)
        OutputPin(static_cast<int>(i))->Notify(start.get());
    FWindowOrder = FOrder;
    const std::uint32_t n = std::uint32_t{1} << FWindowOrder;
    InitFFT();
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
    const std::uint32_t step = FBufferFilled[c] ? FSamplingWindowStep : 0;
    // Asked once per buffer: the pin's lock is taken once, not per window.
    const bool send = OutputPin(AChannel)->IsConnected();

    if (step > 0 && step < n) {
        // Overlapping windows: a new one every `step` samples.
        double* w = window.Modify();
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
        for (std::uint32_t k = 0; k < rest / step; ++k) {
            QDBasicPrimitives.ippsMove_64f(w + step, w, static_cast<int>(n - step));
            QDBasicPrimitives.ippsCopy_64f(input + need + k * step, w + (n - step), static_cast<int>(step));
            CalculateSpectrum(AChannel, send, window.Read());
        }
        const std::uint32_t r = rest % step;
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
        if (take == n) {
            source = lastWhole = input + skip;
        } else {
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
    keepLastWhole();
    FBufferLastEndPos[c] = pos;
    FSampleOffsetCounter[c] = since;
}

void THCSpectrum::ForwardFFT(const double* ASource, Ipp64fc* ADest)
{
    // Only magnitudes of the first half are taken, and the conjugate
    // expansion leaves that half as it is: it is not made.
    HCPrimitives.ippsFFTFwd_RToCCS_64f(ASource, reinterpret_cast<Ipp64f*>(ADest), FIntState, nullptr);
}

void THCSpectrum::CalculateSpectrum(std::int32_t AChannel, bool ASend, const double* AWindow)
{
    const auto c = static_cast<std::size_t>(AChannel);
    const std::uint32_t n = FFFTBuffers[c]->GetSize();
    const std::uint32_t half = n / 2;
    FSpectrum.resize(half + 1);
    ForwardFFT(AWindow, FSpectrum.data());
    TKNRealRangedSourcePin* frequencyPin = FrequencyOutputPin(AChannel);
    auto wantPeak = [&] { return FOnFrequencyResult || frequencyPin->IsConnected(); };
    std::uint32_t peak = 0;
    if (!ASend && FModedB == THCdBMode::adbNone &&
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
        if (ASend) {
            magnitudes = TQDRealBuffer::CreateSize(half);
            v = magnitudes->Write();
        } else {
            FMagnitudes.resize(half);
            v = FMagnitudes.data();
        }
        QDBasicPrimitives.ippsMagnitude_64fc(FSpectrum.data(), v, static_cast<int>(half));
        v[0] = 0.0;
        if (FModedB != THCdBMode::adbNone) {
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
    FMaxFrequency = FWaveFormat.Format.nSamplesPerSec / 2.0;
    FFrequencies[c] = peak * FMaxFrequency / half;
    if (FSynchronize)
        FMainThreadNotify->Notify(false);
    else if (FOnFrequencyResult)
        FOnFrequencyResult(this, AChannel, FFrequencies[c], FMaxFrequency);
    frequencyPin->SubmitValueRange(FFrequencies[c], 0.0, FMaxFrequency);
}

void THCSpectrum::DoFrequencyResult()
{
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
