/*
 * Builds an interleaved audio stream out of per-channel streams of real numbers. Each input pin
 * carries one channel, and the number of pins follows the audio format's channel count. Real
 * buffers that arrive are queued on their pin. Once the output has started and every connected
 * input is ready, SendCheck stretches each input to the output rate and writes it into its own
 * channel of one output buffer. The output rate is the highest rate among the running connected
 * inputs. Every handler runs under the component's write lock and returns 0 when that lock cannot
 * be taken.
 */
#include "audio/mixing/HCRealToAudio.h"

#include <algorithm>
#include <cmath>

#include "audio/buffers/HCSampleCodec.h"
#include "framework/pins/KNPinsInternal.h"
#include "platform/ZeroLevel.h"

using namespace kv::platform;
using namespace kv::audio;

// Writes ACount values into channel AChannel of an interleaved buffer, one per frame. A channel
// index past the buffer's channels, or a sample width other than 8, 16, 24 or 32 bits, writes
// nothing.
void WriteRealChannel(THCAudioBuffer& ABuffer, uint32_t AChannel, const double* AValues, uint32_t ACount,
                      bool ANormalize)
{
    const uint32_t width = ABuffer.GetSampleBitWidth(), step = ABuffer.GetDataStep();
    if (AChannel >= ABuffer.GetChannels() || (width != 8 && width != 16 && width != 24 && width != 32))
        return;
    // Values past the buffer's frame count are ignored.
    ACount = std::min(ACount, ABuffer.GetSize());
    // Full scale of the normalized path and the container's range.
    const double scale = width == 8 ? 128.0 : width == 16 ? 32768.0 : width == 24 ? 8388608.0 : 2147483648.0;
    // Normalized values are clamped to this range. For 16 bits the range is -32768..32767: 0.5
    // becomes 16384, 1.0 becomes 32767 and -1.0 becomes -32768.
    const int64_t low = width == 8 ? -kv::platform::kZeroLevel8 : -static_cast<int64_t>(scale),
                  high = width == 8 ? 128 : static_cast<int64_t>(scale) - 1;
    // Starts at the channel's byte offset within the first frame and advances by the buffer's data
    // step for each frame.
    uint8_t* d = ABuffer.GetModifyData() + AChannel * (width / 8);
    for (uint32_t i = 0; i < ACount; ++i, d += step) {
        int64_t v;
        if (ANormalize) {
            // +1.0 would otherwise wrap to the most negative value.
            const double r = std::nearbyint(AValues[i] * scale);
            // A NaN input gives silence instead of an undefined cast.
            v = std::isnan(r)
                    ? 0
                    : static_cast<int64_t>(std::clamp(r, static_cast<double>(low), static_cast<double>(high)));
        } else {
            // Without normalization, values are taken as sample values already and are only
            // rounded.
            v = RoundToInteger(AValues[i]);
        }
        switch (width) {
            // 8-bit samples are stored unsigned, offset by the platform's zero level.
            case 8: *d = static_cast<uint8_t>(v + kv::platform::kZeroLevel8); break;
            case 16: Write16(d, v); break;
            case 24: Store24(d, v); break;
            default: Write32(d, v); break;
        }
    }
}

THCRealToAudio::THCRealToAudio(Component* AOwner) : TZKComponent(AOwner)
{
    // Any change to the format rebuilds the input pins, so that there is one pin per channel.
    FAudioFormat.reset(Construct<THCAudioFormat>(this, FLock.get(), [this](Persistent*) { UpdateInputPins(); }));
    FOutputPin.reset(Construct<THCKNAudioSourcePin>(
        this, FLock.get(), [this](TKNBasicPin*, PDataTypeID, IKNNotifyOperation* O, TKNNotifyState) {
            return ProcessOutputOperation(O);
        }));
    FInputPins.reset(Construct<TKNPinList>(this, FLock.get(), true));
    // Creates the initial pins from the format's channel count.
    UpdateInputPins();
}

THCRealToAudio::~THCRealToAudio()
{
    // The stop lock is held while the pins and the format are freed, so handlers that need the
    // write lock return early.
    auto stop = FLock->StopLock();
    FInputPins.reset();
    FOutputPin.reset();
    FAudioFormat.reset();
}

const ClassInfo& THCRealToAudio::StaticClassInfo()
{
    static const ClassInfo info =
        ClassBuilder<THCRealToAudio>("THCRealToAudio", TZKComponent::StaticClassInfo())
            .Property("OutputPin", &THCRealToAudio::GetOutputPin, nullptr)
            .Property("InputPins", &THCRealToAudio::GetInputPins, nullptr)
            .Property("Normalize", &THCRealToAudio::GetNormalize, &THCRealToAudio::SetNormalize, DefaultValue(0))
            .Property("AudioFormat", &THCRealToAudio::GetAudioFormat, &THCRealToAudio::SetAudioFormat)
            .Build();
    return info;
}

void THCRealToAudio::BeforeDestruction()
{
    {
        auto stop = FLock->StopLock();
        // Inputs are disconnected first, so that no buffer arrives while the final stop goes
        // downstream.
        for (int i = 0; i < FInputPins->GetCount(); ++i)
            FInputPins->Pins(i)->Disconnect();
        // Tear-down goes on whatever a receiver of the final stop raises.
        try {
            StopOutput();
        } catch (const std::exception&) {
        }
        FOutputPin->Disconnect();
    }
    TZKComponent::BeforeDestruction();
}

TQDKNQueuedRealSinkPin* THCRealToAudio::InputPin(int AIndex)
{
    // The static cast holds because UpdateInputPins adds only queued real pins to the list.
    return static_cast<TQDKNQueuedRealSinkPin*>(FInputPins->Pins(AIndex));
}

bool THCRealToAudio::GetNormalize() const { return FLock->Getter(FNormalize); }
void THCRealToAudio::SetNormalize(bool AValue) { FLock->Setter(FNormalize, AValue); }

void THCRealToAudio::SetAudioFormat(THCAudioFormat* AValue)
{
    // A null value leaves the current format unchanged. Otherwise its settings are copied into the
    // owned format.
    if (AValue)
        FAudioFormat->Assign(AValue);
}

void THCRealToAudio::UpdateInputPins()
{
    auto section = FLock->WriteLock();
    if (!section)
        return;
    const int channels = static_cast<int>(FAudioFormat->GetChannels());
    // Pins are removed from the end, so the pins that remain keep their channel indices. For
    // example, when the format goes from 2 channels to 1, pin 1 goes.
    while (FInputPins->GetCount() > channels)
        FInputPins->Delete(FInputPins->GetCount() - 1);
    while (FInputPins->GetCount() < channels)
        FInputPins->Add(Construct<TQDKNQueuedRealSinkPin>(
            this, FLock.get(), [this](TKNBasicPin* S, PDataTypeID, IKNNotifyOperation* O, TKNNotifyState) {
                return ProcessInputOperation(S, O);
            }));
    RecalculateRate();
}

void THCRealToAudio::RecalculateRate()
{
    // Each call recomputes the rate from scratch. With no connected running input, it stays 0.
    FCalculatedRate = 0;
    const int count = FInputPins->GetCount();
    for (int i = 0; i < count; ++i) {
        TQDKNQueuedRealSinkPin* pin = InputPin(i);
        if (pin->IsConnected() && pin->Queue().IsRunning())
            FCalculatedRate = std::max(FCalculatedRate, pin->Queue().GetRate());
    }
    // While any connected input has not started, the rate is updated but no input gets its share.
    // Shares are assigned only once all inputs' rates are known.
    for (int i = 0; i < count; ++i)
        if (InputPin(i)->IsConnected() && !InputPin(i)->Queue().IsRunning())
            return;
    // For example, with inputs at 48000 and 44100 Hz the rate is 48000, and each input gets its
    // share of one output buffer at that rate.
    const auto bufferSize = static_cast<int32_t>(FAudioFormat->GetBufferSize());
    for (int i = 0; i < count; ++i) {
        TQDKNQueuedRealSinkPin* pin = InputPin(i);
        if (pin->IsConnected() && pin->Queue().IsRunning())
            pin->Queue().CalculateSampleCount(bufferSize, static_cast<float>(FCalculatedRate));
    }
}

void THCRealToAudio::Start()
{
    RecalculateRate();
    if (FRunning)
        return;
    for (int i = 0; i < FInputPins->GetCount(); ++i)
        if (InputPin(i)->IsConnected() && !InputPin(i)->Queue().IsRunning())
            return;
    // The value is rounded and clamped to the uint32 range before the cast, so 44099.6 becomes
    // 44100.
    FAudioFormat->SetSampleRate(static_cast<uint32_t>(std::clamp(std::nearbyint(FCalculatedRate), 0.0, 4294967295.0)));
    auto start = KNMakeOperation<TKNStartWaveOperation>(FAudioFormat->CopyWaveFormat(), false);
    FOutputPin->Notify(start.get());
    FRunning = true;
}

void THCRealToAudio::StopOutput()
{
    FOutputPin->Stop();
    FRunning = false;
}

TKNNotifyResult THCRealToAudio::ProcessInputOperation(TKNBasicPin* Sender, IKNNotifyOperation* Operation)
{
    auto section = FLock->WriteLock();
    if (!section)
        return 0;
    auto* pin = dynamic_cast<TQDKNQueuedRealSinkPin*>(Sender);
    // A sender that is no longer in the pin list, such as a pin deleted by a channel change, still
    // reaches Start and StopOutput, but it queues nothing.
    if (pin && FInputPins->IndexOf(pin) < 0)
        pin = nullptr;
    TKNNotifyOperation* op = Operation->Instance();
    // Start and stop operations are handled here and then also forwarded downstream at the end of
    // this method.
    if (auto* start = op->As<TKNStartSampleRateOperation>()) {
        if (pin)
            pin->Queue().StartRate(start->SampleRate);
        Start();
    } else if (op->Is<TKNStopOperation>()) {
        // A stop from any one input stops the whole output. The next start from an input sends a
        // new start wave.
        if (pin)
            pin->Queue().Stop();
        StopOutput();
    } else if (auto* supplied = op->As<TKNSuppliedBufferOperation>()) {
        auto buffer = TQDRealBuffer::CreateUniversal(*supplied->Buffer);
        if (pin) {
            pin->Queue().AddBuffer(buffer);
            // Marks this input as served, so that ProcessOutputOperation does not ask it again for
            // the same downstream operation.
            pin->Queue().FServed = true;
        }
        SendCheck();
        // Buffers are consumed here and never forwarded.
        return 0;
    }
    return FOutputPin->Notify(Operation);
}

TKNNotifyResult THCRealToAudio::ProcessOutputOperation(IKNNotifyOperation* Operation)
{
    auto section = FLock->WriteLock();
    if (!section)
        return 0;
    const int count = FInputPins->GetCount();
    // Clearing the flags first lets each downstream operation reach each input at most once.
    for (int i = 0; i < count; ++i)
        InputPin(i)->Queue().FServed = false;
    // An earlier send may make a source deliver to another input as well.
    for (int i = 0; i < FInputPins->GetCount(); ++i)
        if (!InputPin(i)->Queue().FServed)
            InputPin(i)->Notify(Operation);
    return 0;
}

void THCRealToAudio::SendCheck()
{
    if (!FRunning)
        return;
    const int count = FInputPins->GetCount();
    // A connected input that is not yet ready holds back the whole output buffer. Unconnected
    // inputs never hold it back.
    for (int i = 0; i < count; ++i)
        if (InputPin(i)->IsConnected() && !InputPin(i)->Queue().IsReady())
            return;
    const THCWaveFormatExtensible format = FAudioFormat->CopyWaveFormat();
    const uint32_t size = FAudioFormat->GetBufferSize();
    auto output = THCAudioBuffer::CreateSizeEx(format.Format.nSamplesPerSec, format.wValidBitsPerSample,
                                               format.Format.nChannels, size, format.dwChannelMask);
    // One real buffer is reused for every channel in turn.
    auto reals = TQDRealBuffer::CreateSize(size);
    const bool normalize = FNormalize;
    for (int i = 0; i < count; ++i) {
        TQDKNQueuedRealSinkPin* pin = InputPin(i);
        if (pin->IsConnected())
            pin->StretchLoadBuffer(*reals);
        else
            reals->Zero();
        // Input pin i fills channel i, so the channel order follows the pin order.
        WriteRealChannel(*output, static_cast<uint32_t>(i), reals->Read(), size, normalize);
    }
    FOutputPin->SubmitBuffer(*output);
}
