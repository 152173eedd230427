/*
 * Turns each interleaved audio buffer that reaches the input pin into one real buffer per channel
 * and hands each to the virtual ProcessChannel, which descendants override. The input pin's
 * handler sorts operations: start goes to the pure StartStream, stop and resume are broadcast to
 * every output pin, and buffers are split. Operations arriving at an output pin go upstream
 * through the input pin, or are handled here when nothing is connected. SetChannelCount keeps the
 * pin list and its vector cache in step under the write lock. Until a start sets FWaveFormat, its
 * zero width makes SplitBuffer drop every buffer.
 */
#include "audio/analysis/HCCommonSplitter.h"

#include <algorithm>

#include "audio/buffers/HCSampleCodec.h"
#include "primitives/Builtins.h"
#include "primitives/HCDispatcher.h"
#include "primitives/QDBasicDispatcher.h"
#include "primitives/SpectrumKernels.h"
#include "platform/ZeroLevel.h"

using namespace kv::platform;
using namespace kv::audio;
using kv::primitives::Split16;

namespace {
// Upper bound of the channel count: SetChannelCount turns 0 into 1 and 40 into 32.
constexpr std::int32_t kMaxChannels = 32;
}  // namespace

// ---- THCCommonSplitter ----------------------------------------------------------

THCCommonSplitter::THCCommonSplitter(Component* AOwner) : TZKComponent(AOwner)
{
    // The pin shares the component's lock and passes every operation to ProcessInputOperation.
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
    // Matches the property's default of 2. The call is virtual, so a descendant's override
    // (THCSpectrum adds its frequency pins) also runs before the base's construction steps.
    SetChannelCount(2);
    TZKComponent::AfterConstruction();
}

void THCCommonSplitter::BeforeDestruction()
{
    {
        // The input is disconnected under the stop lock so that no buffer arrives while the final
        // stop goes downstream; StopStream is virtual, so THCSpectrum also frees its plan here.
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
    // at() throws std::out_of_range for an index outside 0..count-1.
    return FOutputPinCache.at(static_cast<std::size_t>(AIndex));
}

std::int32_t THCCommonSplitter::GetCountChannels() const { return FOutputPins->GetCount(); }

void THCCommonSplitter::SetChannelCount(std::int32_t ACount)
{
    ACount = std::clamp(ACount, 1, kMaxChannels);
    // If the lock cannot be taken, the pin count stays as it was.
    auto section = FLock->WriteLock();
    if (!section)
        return;
    // Pins leave from the end of both the list and the cache together, so cache index i always
    // names list pin i.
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
    // Without the write lock the operation is dropped and reports 0.
    auto section = FLock->WriteLock();
    if (!section)
        return 0;
    TKNNotifyOperation* op = AOperation->Instance();
    // Buffers, nearly every operation, are told apart first and cheaply; the
    // splitter only reads the operation's buffer, so it needs no wrapper.
    if (op->IsExactly<TKNSuppliedBufferOperation>()) {
        SplitBuffer(THCAudioBuffer::FromData(*static_cast<TKNSuppliedBufferOperation*>(op)->Buffer));
        return 0;
    }
    // Start is tested before stop; this second buffer test catches operation types derived from
    // TKNSuppliedBufferOperation, which the exact-type test above lets through.
    if (auto* start = op->As<TKNStartWaveOperation>())
        StartStream(&start->WaveFormat);
    else if (op->Is<TKNStopOperation>())
        StopStream();
    else if (op->Is<TKNQDResumeOperation>())
        ResumeStream();
    else if (auto* supplied = op->As<TKNSuppliedBufferOperation>())
        SplitBuffer(THCAudioBuffer::FromData(*supplied->Buffer));
    return 0;
}

TKNNotifyResult THCCommonSplitter::ProcessOutputOperation(TKNBasicPin* AOutputPin, IKNNotifyOperation* AOperation)
{
    auto section = FLock->WriteLock();
    if (!section)
        return 0;
    // A pin whose index lies at or beyond the stream's channel count is told to ignore the stream:
    // with a stereo stream, pin 2 gets the ignore operation. Before any start nChannels is 0, so
    // every pin gets it.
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
    // Every output pin is notified, connected or not.
    for (TQDKNSourcePin* pin : FOutputPinCache)
        pin->Notify(AOperation);
}

// The base knows no listener besides a connected output pin.
bool THCCommonSplitter::HasListener(std::int32_t) { return false; }

void THCCommonSplitter::SplitBuffer(IHCAudioBuffer& ABuffer)
{
    const unsigned bits = FWaveFormat.Format.wBitsPerSample;
    // Unsupported widths, including 0 before the first start, drop the buffer.
    if (bits != 8 && bits != 16 && bits != 24 && bits != 32)
        return;
    // Only channels present both as pins and in the stream are split: 2 pins on a 6-channel stream
    // give 2, 4 pins on mono give 1.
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
    // A zero frame size would divide by zero below, and the channel's sample must fit inside one
    // frame: 16-bit stereo (align 4) allows channel 1 (2·2 = 4) but not channel 2 (2·3 = 6).
    if (align == 0 || bytesPerSample * (static_cast<unsigned>(AChannel) + 1) > align)
        return;
    // A trailing partial frame is dropped: 1002 bytes at align 4 give 250 frames.
    const std::uint32_t frames = byteSize / align;
    // One buffer serves every channel and buffer, unless a channel's
    // processing kept it (then it keeps that one, and another is made).
    if (!FChannelSamples || FChannelSamples->RefCount() != 1 || FChannelSamples->GetSize() != frames)
        FChannelSamples = TQDRealBuffer::CreateSize(frames);
    TQDRealBuffer& reals = *FChannelSamples;
    double* out = reals.Write();
    // Points at this channel's sample in frame 0; every later frame lies align bytes further on.
    const std::uint8_t* p = ABuffer.GetReadData() + bytesPerSample * static_cast<unsigned>(AChannel);
    // One loop per width; 8-bit samples are centred on 127. Mono and
    // stereo frames get a loop with a fixed stride, which the compiler
    // vectorises.
    auto split = [&](auto width, auto read, double fullScale) {
        constexpr unsigned w = decltype(width)::value;
        const double factor = ScaleSamples() ? 1.0 / fullScale : 1.0;
        std::uint32_t first = 0;
        // Split16 fills out from frame 0 and returns the frame at which the generic loop below
        // takes over.
        if constexpr (w == 2)
            first = Split16(ABuffer.GetReadData(), frames, align, static_cast<unsigned>(AChannel), factor, out);
        auto run = [&](auto stride) {
            for (std::uint32_t i = first; i < frames; ++i)
                out[i] = read(p + std::size_t{i} * stride) * factor;
        };
        // A frame of exactly one sample is mono and a frame of two samples is stereo; any other
        // frame size uses a stride known only at run time.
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
    // Full scale is 2^(bits-1) for each width. The default case covers 32 bits only, since
    // SplitBuffer returned for every other width.
    switch (bits) {
        case 8:
            split(
                W1{}, [](const std::uint8_t* q) { return static_cast<double>(*q) - kv::platform::kZeroLevel8; }, 128.0);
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
    // A descendant that keeps a reference to this buffer raises its count above 1, so the next
    // channel gets a freshly made buffer.
    ProcessChannel(AChannel, reals);
}

// The base does nothing with the samples.
void THCCommonSplitter::ProcessChannel(std::int32_t, IQDRealBuffer&) {}
