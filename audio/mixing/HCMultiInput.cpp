#include "audio/mixing/HCMultiInput.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "audio/buffers/HCSampleCodec.h"
#include "audio/streams/HCPumping.h"
#include "framework/pins/KNPinsInternal.h"
#include "platform/ZeroLevel.h"

using namespace kv::platform;
using kv::audio::Read16;
using kv::audio::Read24;
using kv::audio::Read32;
using kv::audio::Write16;
using kv::audio::Write24;
using kv::audio::Write32;

namespace {

// Samples as signed values (8-bit samples are unsigned around 127) and the
// range they are stored in.
struct TSampleRange {
    double Offset, Low, High;
};

TSampleRange RangeOf(THCAudioBuffer& ABuffer)
{
    if (ABuffer.GetBitsPerSample() <= 8)
        return {kv::platform::kZeroLevel8, 0.0, 255.0};
    if (ABuffer.GetBitsPerSample() <= 16)
        return {0.0, -32768.0, 32767.0};
    if (ABuffer.GetSampleBitWidth() == 24)
        return {0.0, -8388608.0, 8388607.0};
    return {0.0, -2147483648.0, 2147483647.0};
}

// The samples of each container, as GetSample reads them and SetSample
// stores them, over the raw frames: one pass, no per-sample checks or
// copy-on-write test.
template <class Body>
void ForEachSample(THCAudioBuffer& ABuffer, uint8_t* AData, uint32_t AFrames, Body ABody)
{
    const uint32_t channels = ABuffer.GetChannels(), step = ABuffer.GetDataStep();
    const uint32_t width = ABuffer.GetSampleBitWidth() / 8;
    for (uint32_t i = 0; i < AFrames; ++i) {
        uint8_t* frame = AData + std::size_t{i} * step;
        for (uint32_t c = 0; c < channels; ++c)
            ABody(frame + c * width, std::size_t{i} * channels + c);
    }
}

void ReadValues(THCAudioBuffer& ABuffer, uint32_t AFrames, std::vector<double>& AValues)
{
    const double offset = RangeOf(ABuffer).Offset;
    AValues.resize(std::size_t{AFrames} * ABuffer.GetChannels());
    double* out = AValues.data();
    const uint32_t bits = ABuffer.GetBitsPerSample(), width = ABuffer.GetSampleBitWidth();
    uint8_t* data = ABuffer.GetReadData();
    if (bits <= 8)
        ForEachSample(ABuffer, data, AFrames, [&](const uint8_t* p, std::size_t k) { out[k] = *p - offset; });
    else if (bits <= 16)
        ForEachSample(ABuffer, data, AFrames, [&](const uint8_t* p, std::size_t k) { out[k] = Read16(p) - offset; });
    else if (width == 24)
        ForEachSample(ABuffer, data, AFrames, [&](const uint8_t* p, std::size_t k) { out[k] = Read24(p) - offset; });
    else
        ForEachSample(ABuffer, data, AFrames, [&](const uint8_t* p, std::size_t k) { out[k] = Read32(p) - offset; });
}

// The filter overshoots near full scale: values are rounded and clipped.
void WriteValues(const std::vector<double>& AValues, uint32_t AFrames, THCAudioBuffer& ABuffer)
{
    if (AFrames == 0)
        return;
    const TSampleRange range = RangeOf(ABuffer);
    const double* in = AValues.data();
    const auto value = [&](std::size_t k) {
        const double v = std::nearbyint(in[k] + range.Offset);
        return static_cast<int32_t>(static_cast<int64_t>(std::clamp(v, range.Low, range.High)));
    };
    const uint32_t bits = ABuffer.GetBitsPerSample(), width = ABuffer.GetSampleBitWidth();
    uint8_t* data = ABuffer.GetModifyData();
    if (bits <= 8)
        ForEachSample(ABuffer, data, AFrames, [&](uint8_t* p, std::size_t k) { *p = static_cast<uint8_t>(value(k)); });
    else if (bits <= 16)
        ForEachSample(ABuffer, data, AFrames, [&](uint8_t* p, std::size_t k) { Write16(p, value(k)); });
    else if (width == 24)
        ForEachSample(ABuffer, data, AFrames, [&](uint8_t* p, std::size_t k) { Write24(p, value(k)); });
    else
        ForEachSample(ABuffer, data, AFrames, [&](uint8_t* p, std::size_t k) { Write32(p, value(k)); });
}

}  // namespace

// ---- queue ----

void THCVariantQueue::Push(const Ref<THCAudioBuffer>& ABuffer)
{
    if (FList.empty())
        FLongestBuffer = 0;
    FList.push_back(ABuffer);
    FCollectedSamples += ABuffer->GetSize();
    FLongestBuffer = std::max(FLongestBuffer, ABuffer->GetSize());
    // A source slightly faster than the mix would otherwise grow the queue
    // (memory and latency) without end. The bound counts the source's own
    // buffers too: one buffer of a slow file spans several needs (1,024
    // frames at 8,000 Hz are 5.5 needs of 186), and a mix late by a few
    // needs must not cost frames; a short buffer (a file's last) does not
    // lower the bound that the longer ones before it set.
    if (FNeededFrames > 0) {
        const uint64_t bound = uint64_t{std::max(FNeededFrames, FLongestBuffer)} * kNeededBuffersLimit;
        while (FList.size() > 1 && FCollectedSamples > bound)
            DropFirst();
    } else {
        while (FList.size() > kUnknownNeedBufferLimit)
            DropFirst();
    }
}

double THCVariantQueue::BlockBound(uint32_t AIncoming) const
{
    if (FNeededFrames == 0)
        return 0;
    const uint32_t longest = std::max({FNeededFrames, FList.empty() ? 0 : FLongestBuffer, AIncoming});
    return static_cast<double>(kNeededBuffersLimit) * longest / FNeededFrames;
}

double THCVariantQueue::Blocks() const
{
    return FNeededFrames == 0 ? 0.0 : static_cast<double>(FCollectedSamples) / FNeededFrames;
}

void THCVariantQueue::DropFirst()
{
    FCollectedSamples -= FList.front()->GetSize() - FExtractOffset;
    FExtractOffset = 0;
    FList.pop_front();
}

void THCVariantQueue::Skip(uint32_t AFrames)
{
    while (AFrames > 0 && !FList.empty()) {
        const uint32_t avail = FList.front()->GetSize() - FExtractOffset;
        if (AFrames < avail) {
            FExtractOffset += AFrames;
            FCollectedSamples -= AFrames;
            return;
        }
        DropFirst();
        AFrames -= avail;
    }
}

bool THCVariantQueue::Pop(THCAudioBuffer& ADest)
{
    uint32_t n = ADest.GetSize();
    if (n > FCollectedSamples)
        return false;
    uint32_t copied = 0;
    while (n > 0 && !FList.empty()) {
        THCAudioBuffer& first = *FList.front();
        const uint32_t avail = first.GetSize() - FExtractOffset;
        if (n < avail) {
            first.CopyData(FExtractOffset, ADest, copied, n);
            FExtractOffset += n;
            break;
        }
        if (avail > 0)
            first.CopyData(FExtractOffset, ADest, copied, avail);
        FList.pop_front();
        n -= avail;
        copied += avail;
        FExtractOffset = 0;
    }
    FCollectedSamples -= ADest.GetSize();
    return true;
}

void THCVariantQueue::Clear()
{
    FList.clear();
    FCollectedSamples = 0;
    FExtractOffset = 0;
    FLongestBuffer = 0;
}

// ---- queued input ----

THCKNQueuedAudioSinkPin::THCKNQueuedAudioSinkPin(THCMultiInput* AOwner, IKNLock* ALock, TQDOperationEvent AOnOperation)
    : THCKNAudioSinkPin(AOwner, ALock, std::move(AOnOperation)), FMultiInput(AOwner)
{
}

KV_SIMPLE_CLASS(THCKNQueuedAudioSinkPin, THCKNAudioSinkPin)

void THCKNQueuedAudioSinkPin::StartRate(const THCWaveFormatExtensible& AWaveFormat)
{
    MasterPumpCounter = 0;
    // A start ends the stream before it: one that stopped (frames that came
    // after its stop are its own), or one that goes on in another format
    // (its frames were made at another rate).
    if (Streaming ? std::memcmp(&FWaveFormat, &AWaveFormat, sizeof FWaveFormat) != 0 : Running)
        EndStream();
    FWaveFormat = AWaveFormat;
    Running = true;
    Streaming = true;
    FStopped = false;
}

void THCKNQueuedAudioSinkPin::Stop()
{
    FDelayed = false;
    FIgnored = true;
    // What is queued, and what the filter holds, is the stream's last: it
    // comes out before anything that a later start brings.
    if (Streaming) {
        FStoppedHasEnded = EndStream();
        FStopped = true;
    }
    Streaming = false;
}

void THCKNQueuedAudioSinkPin::StopFull()
{
    Stop();
    Running = false;
}

bool THCKNQueuedAudioSinkPin::EndStream()
{
    const bool left = FBufferQueue.CollectedSamples() > 0 || FResampler.IsStreaming();
    if (left) {
        FEnded.push_back({std::move(FBufferQueue), FShare, std::move(FResampler)});
        FBufferQueue = THCVariantQueue();
        KeepWithinBound();
    }
    FBufferQueue.Clear();
    // The next stream starts its filter afresh, and its share with it.
    SetShare(FShare.Restarted());
    return left;
}

void THCKNQueuedAudioSinkPin::AddBuffer(const Ref<THCAudioBuffer>& ABuffer)
{
    if (!FStopped) {
        FBufferQueue.Push(ABuffer);
        KeepWithinBound();
        return;
    }
    // Late frames of the stream that stopped: they come out with it, after
    // its other frames, or, once those are out (or when it had none), alone
    // after them, never with an earlier stream. Its ended stream, while it
    // has one, is the newest: streams leave from the oldest.
    if (!FStoppedHasEnded || FEnded.empty() || FEnded.back().Finishing) {
        FEnded.push_back({THCVariantQueue(), FShare.Restarted(), THCStreamResampler()});
        FEnded.back().Queue.SetNeededFrames(FShare.Most());
        FStoppedHasEnded = true;
        Running = true;
    }
    FEnded.back().Queue.Push(ABuffer);
    KeepWithinBound();
}

double THCKNQueuedAudioSinkPin::EndedBlocks(const TEndedStream& AStream)
{
    const THCBlockShare& share = AStream.Share;
    const uint32_t queued = AStream.Queue.CollectedSamples(), size = share.BlockFrames();
    if (share.Most() == 0)
        return 0;  // it puts out nothing
    if (share.SameRate())
        return std::max(1.0, std::ceil(static_cast<double>(queued) / size));
    const THCStreamResampler& filter = AStream.Resampler;
    const double lead = !filter.Started() && queued > share.Next() ? size : 0.0;
    const double frames = share.OutputFrames(queued) + filter.HeldFrames() + lead;
    return std::max(1.0, std::ceil(frames / size));
}

double THCKNQueuedAudioSinkPin::HeldBlocksUnlocked() const
{
    double held = FBufferQueue.Blocks();
    for (const TEndedStream& ended : FEnded)
        held += EndedBlocks(ended);
    return held;
}

double THCKNQueuedAudioSinkPin::BlockBoundUnlocked(uint32_t AIncoming) const
{
    double bound =
        std::max(static_cast<double>(THCVariantQueue::kNeededBuffersLimit), FBufferQueue.BlockBound(AIncoming));
    for (const TEndedStream& ended : FEnded)
        bound = std::max(bound, ended.Queue.BlockBound());
    return bound;
}

void THCKNQueuedAudioSinkPin::DropEndedOver(double AKeep)
{
    while (!FEnded.empty() && HeldBlocksUnlocked() > AKeep) {
        TEndedStream& oldest = FEnded.front();
        if (oldest.Queue.Count() > 0)
            oldest.Queue.DropFirst();
        if (oldest.Queue.Count() == 0)
            FEnded.pop_front();
    }
}

void THCKNQueuedAudioSinkPin::KeepWithinBound() { DropEndedOver(BlockBoundUnlocked()); }

bool THCKNQueuedAudioSinkPin::HasRoomFor(uint32_t AFrames) const
{
    const uint32_t need = FShare.Most();
    if (need == 0)
        return true;
    const double held = HeldBlocksUnlocked(), incoming = static_cast<double>(AFrames) / need;
    // A source whose buffer spans several mixes (a slow file) is let wait
    // only while what is held still feeds the mix until its next buffer:
    // else the mix would wait for it, and what the monitoring holds would
    // shrink by the gap for good.
    return held <= std::max(kLeadBlocks, kLeadBlocks - 1 + incoming) && held + incoming <= BlockBoundUnlocked(AFrames);
}

bool THCKNQueuedAudioSinkPin::WaitsFor() const { return FShare.Most() == 0 || HeldBlocksUnlocked() < 1; }

void THCKNQueuedAudioSinkPin::MixedAs(bool AHeard)
{
    if (AHeard && FSilent)
        DropBacklog();
    FSilent = !AHeard;
}

void THCKNQueuedAudioSinkPin::DropBacklog()
{
    const uint32_t need = FShare.Most();
    if (need == 0)
        return;
    const double keep = std::max(kLeadBlocks, static_cast<double>(FBufferQueue.LongestBuffer()) / need + 1);
    DropEndedOver(keep);
    double ended = 0;
    for (const TEndedStream& stream : FEnded)
        ended += EndedBlocks(stream);
    const auto kept = static_cast<uint32_t>(std::ceil(std::max(0.0, keep - ended) * need));
    if (FBufferQueue.CollectedSamples() > kept)
        FBufferQueue.Skip(FBufferQueue.CollectedSamples() - kept);
}

void THCKNQueuedAudioSinkPin::CalculateSampleCount(int32_t AOutputBufferSize, float AOutputRate)
{
    const THCBlockShare share =
        THCBlockShare::ForRates(FWaveFormat.Format.nSamplesPerSec, AOutputBufferSize, AOutputRate);
    // Every start at any input asks again: a stream whose ratio did not
    // change keeps the fraction it carries.
    SetShare(share.SameRatioAs(FShare) ? FShare : share);
}

void THCKNQueuedAudioSinkPin::SetShare(const THCBlockShare& AShare)
{
    FShare = AShare;
    FNeddedSamples = FShare.Next();
    // The bound counts whole needs: the larger of the two a block takes.
    FBufferQueue.SetNeededFrames(FShare.Most());
}

void THCKNQueuedAudioSinkPin::SetEnabled(bool AValue)
{
    auto section = FMultiInput->Lock()->Instance()->WriteSection(nullptr);
    if (FEnabled == AValue)
        return;
    FEnabled = AValue;
    if (FMultiInput->IsRunning())
        CalculateSampleCount(static_cast<int32_t>(FMultiInput->GetAudioFormat()->GetBufferSize()),
                             static_cast<float>(FMultiInput->CalculatedRate()));
}

bool THCKNQueuedAudioSinkPin::IsReady()
{
    if (FDelayed) {
        if (Running && (!Streaming || GetCollectedSamples() >= FNeddedSamples))
            FDelayed = false;
        return true;
    }
    if (Running)
        return !FEnded.empty() || !Streaming || GetCollectedSamples() >= FNeddedSamples;
    return false;
}

double THCKNQueuedAudioSinkPin::HeldBlocks()
{
    auto section = FMultiInput->Lock()->Instance()->ReadSection(nullptr);
    return HeldBlocksUnlocked();
}

double THCKNQueuedAudioSinkPin::BlockBound()
{
    auto section = FMultiInput->Lock()->Instance()->ReadSection(nullptr);
    return BlockBoundUnlocked();
}

bool THCKNQueuedAudioSinkPin::IsStartReady()
{
    if (Running)
        return true;
    if (!IsConnected() || !FEnabled)
        return true;
    FIgnored = false;
    auto query = KNMakeOperation<TKNQueryStreamOperation>();
    Notify(query.get());  // an ignore answer arrives through the handler
    return FIgnored;
}

bool THCKNQueuedAudioSinkPin::IsActive() { return FIgnored || (IsConnected() && Streaming); }

void THCKNQueuedAudioSinkPin::MasterPump(IKNNotifyOperation* AOperation, double AOutputRate)
{
    if (!Running)
        return;
    MasterPumpCounter += FWaveFormat.Format.nSamplesPerSec / AOutputRate;
    while (MasterPumpCounter >= 1.0) {
        MasterPumpCounter -= 1.0;
        Notify(AOperation);
    }
}

void THCKNQueuedAudioSinkPin::ReadQueued(THCVariantQueue& AQueue, uint32_t AFrames, THCAudioBuffer& ADest)
{
    FResampleIn.clear();
    if (AFrames == 0)
        return;
    auto source = THCAudioBuffer::CreateSizeEx(ADest.GetSampleRate(), ADest.GetBitsPerSample(), ADest.GetChannels(),
                                               AFrames, ADest.GetChannelMask());
    AQueue.Pop(*source);
    ReadValues(*source, AFrames, FResampleIn);
}

bool THCKNQueuedAudioSinkPin::LoadEnded(TEndedStream& AStream, THCAudioBuffer& ADest)
{
    THCBlockShare& share = AStream.Share;
    const uint32_t needed = share.Next(), size = ADest.GetSize(), queued = AStream.Queue.CollectedSamples();
    if (share.Most() == 0 || size == 0)
        return false;
    if (share.SameRate() && size == needed) {
        // At the output rate: whole blocks as they came, the last one padded.
        if (queued == 0)
            return false;
        if (queued >= needed) {
            AStream.Queue.Pop(ADest);
        } else {
            ADest.Zero();
            auto part = THCAudioBuffer::CreateSizeEx(ADest.GetSampleRate(), ADest.GetBitsPerSample(),
                                                     ADest.GetChannels(), queued, ADest.GetChannelMask());
            AStream.Queue.Pop(*part);
            part->CopyData(0, ADest, 0, queued);
        }
        AStream.Done = AStream.Queue.CollectedSamples() == 0;
        return true;
    }
    if (queued == 0 && !AStream.Resampler.IsStreaming())
        return false;
    const uint32_t m = std::min(queued, needed), channels = ADest.GetChannels();
    ReadQueued(AStream.Queue, m, ADest);
    FResampleOut.assign(std::size_t{size} * channels, 0.0);
    if (queued > needed) {
        // Whole blocks still follow.
        AStream.Resampler.Process(FResampleIn.data(), m, FResampleOut.data(), size, channels, share);
        share.Advance();
        WriteValues(FResampleOut, size, ADest);
        return true;
    }
    // The last frames, then the filter's tail over as many buffers as it
    // takes; the rest stays silent.
    AStream.Finishing = true;
    ADest.Zero();
    WriteValues(FResampleOut,
                AStream.Resampler.Finish(FResampleIn.data(), m, FResampleOut.data(), size, channels, share), ADest);
    AStream.Done = !AStream.Resampler.IsStreaming();
    return true;
}

bool THCKNQueuedAudioSinkPin::StretchLoadBuffer(THCAudioBuffer& ADest)
{
    // An ended stream comes out before anything later.
    while (!FEnded.empty()) {
        TEndedStream& ended = FEnded.front();
        const bool loaded = LoadEnded(ended, ADest);
        if (!loaded || ended.Done) {
            FEnded.pop_front();
            // Nothing of the input is left to come out.
            if (FEnded.empty() && !Streaming && GetCollectedSamples() == 0)
                Running = false;
        }
        if (loaded)
            return true;
    }
    const uint32_t needed = FNeddedSamples, size = ADest.GetSize();
    if (FShare.Most() == 0)
        return true;
    if (FShare.SameRate() && size == needed)
        return FBufferQueue.Pop(ADest);
    if (GetCollectedSamples() < needed) {
        if (!FIgnored)
            return false;
        // A stopped input has nothing left. A paused one hands out its last
        // frames and its filter's tail, as an ended stream, and what its
        // resume brings starts the filter again.
        if (!Streaming) {
            Running = false;
            return false;
        }
        if (size == 0 || (GetCollectedSamples() == 0 && !FResampler.IsStreaming()))
            return false;
        EndStream();
        return StretchLoadBuffer(ADest);
    }
    if (size == 0)
        return true;
    // Band-limited, with the filter's state carried from buffer to buffer:
    // repeating or skipping frames would add images of the sound above it.
    // A whole share covers the whole destination, a slower input too.
    const uint32_t channels = ADest.GetChannels();
    ReadQueued(FBufferQueue, needed, ADest);
    FResampleOut.assign(std::size_t{size} * channels, 0.0);
    FResampler.Process(FResampleIn.data(), needed, FResampleOut.data(), size, channels, FShare);
    WriteValues(FResampleOut, size, ADest);
    FShare.Advance();
    FNeddedSamples = FShare.Next();
    return true;
}

// ---- component ----

THCMultiInput::THCMultiInput(Component* AOwner) : TZKComponent(AOwner)
{
    FOutputPin.reset(Construct<THCKNAudioSourcePin>(
        this, FLock.get(), [this](TKNBasicPin* S, PDataTypeID D, IKNNotifyOperation* O, TKNNotifyState St) {
            return ProcessOutputOperation(S, D, O, St);
        }));
    FAllInputPins.reset(Construct<TKNPinList>(this, FLock.get(), false));
    FRunningAudioFormat.reset(Construct<THCAudioFormat>(this, FLock.get()));
    FAudioFormat.reset(
        Construct<THCOptionalAudioFormat>(this, FLock.get(), [this](Persistent*) { AudioFormatChanged(); }));
}

THCMultiInput::~THCMultiInput()
{
    auto stop = FLock->StopLock();
    FAllInputPins.reset();
    FOutputPin.reset();
    FAudioFormat.reset();
    FRunningAudioFormat.reset();
}

const ClassInfo& THCMultiInput::StaticClassInfo()
{
    static const ClassInfo info =
        ClassBuilder<THCMultiInput>("THCMultiInput", TZKComponent::StaticClassInfo())
            .Property("OutputPin", &THCMultiInput::GetOutputPin, nullptr)
            .Property("AudioFormat", &THCMultiInput::GetAudioFormat, &THCMultiInput::SetAudioFormat)
            .Build();
    return info;
}

void THCMultiInput::BeforeDestruction()
{
    {
        auto stop = FLock->StopLock();
        for (int i = 0; i < InputCount(); ++i)
            InputPin(i)->Disconnect();
        // Tear-down goes on whatever a receiver of the final stop raises.
        try {
            StopOutput();
        } catch (const std::exception&) {
        }
    }
    TZKComponent::BeforeDestruction();
}

void THCMultiInput::SetAudioFormat(THCOptionalAudioFormat* AValue)
{
    if (AValue)
        FAudioFormat->Assign(AValue);
}

int THCMultiInput::InputCount() { return FAllInputPins->GetCount(); }

THCKNQueuedAudioSinkPin* THCMultiInput::InputPin(int AIndex)
{
    return static_cast<THCKNQueuedAudioSinkPin*>(FAllInputPins->Pins(AIndex));
}

TQDOperationEvent THCMultiInput::InputHandler()
{
    return [this](TKNBasicPin* S, PDataTypeID D, IKNNotifyOperation* O, TKNNotifyState St) {
        return ProcessInputOperation(S, D, O, St);
    };
}

THCKNQueuedAudioSinkPin* THCMultiInput::AddInput()
{
    auto* pin = Construct<THCKNQueuedAudioSinkPin>(this, FLock.get(), InputHandler());
    FAllInputPins->Add(pin);
    FOutputPin->FunctionSources().Add(pin);
    return pin;
}

void THCMultiInput::RemoveInput(THCKNQueuedAudioSinkPin* APin)
{
    FOutputPin->FunctionSources().Remove(APin);
    FAllInputPins->Remove(APin);
}

TKNNotifyResult THCMultiInput::ProcessInputOperation(TKNBasicPin* Sender, PDataTypeID, IKNNotifyOperation* Operation,
                                                     TKNNotifyState)
{
    return HandleInputOperation(Sender, Operation, true);
}

TKNNotifyResult THCMultiInput::HandleInputOperation(TKNBasicPin* Sender, IKNNotifyOperation* Operation, bool AMixOnData)
{
    auto section = FLock->WriteLock();
    if (!section)
        return 0;
    TKNNotifyOperation* op = Operation->Instance();
    // Sender is one of the component's own inputs, or the output pin standing
    // in for one when no input is connected: only inputs take the per-pin steps.
    auto* pin = dynamic_cast<THCKNQueuedAudioSinkPin*>(Sender);
    if (pin && FAllInputPins->IndexOf(pin) < 0)
        pin = nullptr;

    if (auto* wave = op->As<TKNStartWaveOperation>()) {
        if (pin) {
            pin->FIgnored = wave->Paused;
            pin->StartRate(wave->WaveFormat);
        }
        Start();
        return 0;
    }
    if (op->Is<TKNStartPumpOperation>()) {
        if (FRunning)
            return FOutputPin->Notify(Operation);
        FPumpStarted = true;
        return 0;
    }
    if (op->Is<TKNStopOperation>()) {
        if (pin)
            pin->FIgnored = true;
        UpdateOutputSuppression();
        if (pin) {
            if (IsFullStop())
                pin->StopFull();
            else
                pin->Stop();
        }
        bool anyRunning = false;
        for (int i = 0; i < InputCount(); ++i)
            anyRunning = anyRunning || InputPin(i)->Running;
        if (!anyRunning)
            StopOutput();
        return 0;
    }
    if (auto* supplied = op->As<TKNSuppliedBufferOperation>()) {
        auto buffer = THCAudioBuffer::CreateUniversal(*supplied->Buffer);
        if (pin)
            pin->AddBuffer(buffer);
        if (AMixOnData)
            CheckInputsReady();
        return 0;
    }
    if (op->Is<TKNIgnoreStreamOperation>()) {
        if (pin)
            pin->FIgnored = true;
        return FOutputPin->Notify(Operation);
    }
    if (op->Is<TKNQDResumeOperation>()) {
        if (pin) {
            pin->FResumed = true;
            pin->FIgnored = false;
        }
        if (!FRunning)
            Start();
        return 0;
    }
    if (op->Is<TKNQDPauseOperation>()) {
        if (pin)
            pin->FIgnored = true;
        return 0;
    }
    if (auto* room = op->As<THCQueryRoomOperation>()) {
        // Answered for the input it reached; what lies downstream keeps
        // the mixer's pace, not the source's.
        if (pin) {
            pin->FSourceWaits = true;
            if (!(room->CatchUp ? pin->WaitsFor() : pin->HasRoomFor(room->Frames)))
                room->Room = false;
        }
        return 0;
    }
    if (auto* request = op->As<TKNPumpRequestOperation>()) {
        ArbitratePump(*request);
        return ForwardsPumpRequests() ? FOutputPin->Notify(Operation) : 0;
    }
    return FOutputPin->Notify(Operation);
}

TKNNotifyResult THCMultiInput::ProcessOutputOperation(TKNBasicPin*, PDataTypeID DataTypeID,
                                                      IKNNotifyOperation* Operation, TKNNotifyState State)
{
    auto section = FLock->WriteLock();
    if (!section)
        return 0;
    TKNNotifyOperation* op = Operation->Instance();
    if (op->Is<TKNMasterPumpOperation>()) {
        for (int i = 0; i < InputCount(); ++i)
            InputPin(i)->MasterPump(Operation, FCalculatedRate);
        return 0;
    }
    TKNNotifyResult result = 0;
    bool anyConnected = false;
    for (int i = 0; i < InputCount(); ++i) {
        THCKNQueuedAudioSinkPin* pin = InputPin(i);
        if (!pin->IsConnected())
            continue;
        anyConnected = true;
        result = pin->Notify(Operation);
    }
    if (anyConnected)
        return result;
    if (op->Is<TKNStartOperation>()) {
        auto request = KNMakeOperation<TKNPumpRequestOperation>();
        FOutputPin->Notify(request.get());
    }
    return ProcessInputOperation(FOutputPin.get(), DataTypeID, Operation, State);
}

void THCMultiInput::Start()
{
    auto section = FLock->WriteLock();
    if (!section)
        return;
    if (FRunning) {
        UpdateNeededSamples();
        return;
    }
    FInCalculateRate = true;
    if (CalculateRate()) {
        FRunningAudioFormat->SetSampleRate(
            static_cast<uint32_t>(std::clamp(std::nearbyint(FCalculatedRate), 0.0, 4294967295.0)));
        if (!FRunning) {
            SendOutput(KNMakeOperation<TKNStartWaveOperation>(FRunningAudioFormat->CopyWaveFormat(), false));
            FRunning = true;
            // Nobody reads its answer: it follows the start-wave like the stream.
            if (FPumpStarted)
                SendOutput(KNMakeOperation<TKNPumpRequestOperation>());
        }
        FPumpStarted = false;
    }
    FInCalculateRate = false;
}

bool THCMultiInput::CalculateRate()
{
    if (FAudioFormat->GetEnabled()) {
        FCalculatedRate = FAudioFormat->GetSampleRate();
        FRateCalculated = true;
        FRunningAudioFormat->SetChannels(FAudioFormat->GetChannels());
        FRunningAudioFormat->SetBits(FAudioFormat->GetBits());
        FRunningAudioFormat->SetChannelMask(FAudioFormat->GetChannelMask());
    }
    if (!FRateCalculated) {
        FCalculatedRate = 0;
        for (int i = 0; i < InputCount(); ++i)
            if (!InputPin(i)->IsStartReady())
                return false;
        for (int i = 0; i < InputCount(); ++i) {
            THCKNQueuedAudioSinkPin* pin = InputPin(i);
            if (pin->IsConnected() && pin->Running)
                FCalculatedRate = std::max<double>(FCalculatedRate, pin->FWaveFormat.Format.nSamplesPerSec);
        }
        FRateCalculated = true;
    }
    UpdateNeededSamples();
    return true;
}

void THCMultiInput::UpdateNeededSamples()
{
    if (!FRateCalculated)
        return;
    const auto bufferSize = static_cast<int32_t>(FAudioFormat->GetBufferSize());
    for (int i = 0; i < InputCount(); ++i) {
        THCKNQueuedAudioSinkPin* pin = InputPin(i);
        if (pin->IsConnected() && pin->Running)
            pin->CalculateSampleCount(bufferSize, static_cast<float>(FCalculatedRate));
        else
            pin->FDelayed = true;
    }
}

void THCMultiInput::CheckInputsReady()
{
    auto section = FLock->WriteLock();
    if (!section)
        return;
    for (int i = 0; i < InputCount(); ++i) {
        THCKNQueuedAudioSinkPin* pin = InputPin(i);
        if (!pin->IsConnected() || pin->FIgnored)
            continue;
        if (pin->Running ? !pin->IsReady() : !pin->FDelayed && !pin->GetEnabled())
            return;
    }
    MixChannels();
}

void THCMultiInput::StopOutput()
{
    auto section = FLock->WriteLock();
    FRunning = false;
    FRateCalculated = false;
    SendOutput(KNMakeOperation<TKNStopOperation>());
}

void THCMultiInput::SendOutput(const TKNOperationRef& AOperation) { FOutputPin->Notify(AOperation.get()); }

void THCMultiInput::AudioFormatChanged()
{
    if (!FInCalculateRate && FRunning)
        Start();
}
