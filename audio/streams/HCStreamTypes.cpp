/*
 * Builds start-wave operations and extends the audio source pin to hold the last resume operation
 * and replay it to sinks connected later. It also wires the three converters: their input handler
 * rewraps each supplied audio buffer, and their output handler passes operations upstream. A
 * file-scope object runs the one-time registration of the stream type, its dispatcher and the
 * converters when the program loads.
 */
#include "audio/streams/HCStreamTypes.h"

#include <mutex>

#include "framework/pins/KNPinsInternal.h"

using namespace kv::platform;

// ---- start-wave operation ----

TKNStartWaveOperation::TKNStartWaveOperation(const THCWaveFormatExtensible& AWaveFormat, bool APaused)
    : TKNStartWaveOperation(AWaveFormat.Format.nSamplesPerSec, AWaveFormat, APaused)
{
}

// This constructor lets SampleRate differ from the header's own rate; CreateWave passes the buffer
// rate here.
TKNStartWaveOperation::TKNStartWaveOperation(double ASampleRate, const THCWaveFormatExtensible& AWaveFormat,
                                             bool APaused)
    : TKNStartSampleRateOperation(ASampleRate), WaveFormat(AWaveFormat), Paused(APaused)
{
}

Ref<IKNNotifyOperation> TKNStartWaveOperation::CreateWave(float ABufferRate, const tWAVEFORMATEX* AWaveFormat,
                                                          bool APaused)
{
    // Zero-initialised, so every field not set below stays zero.
    THCWaveFormatExtensible format{};
    if (AWaveFormat) {
        format.Format = *AWaveFormat;
        const uint32_t channels = format.Format.nChannels;
        format.Format.wFormatTag = kWaveFormatExtensible;
        format.Format.cbSize = kWaveFormatExtensibleSize;
        format.wValidBitsPerSample = format.Format.wBitsPerSample;
        // The lowest speakers get one bit per channel; for example, 2 channels give a mask of
        // binary 11. A count of 32 or more sets every bit, which also keeps the shift count below
        // 32. Zero channels give an empty mask.
        format.dwChannelMask = channels >= 32 ? ~THCSpeakers{0} : (THCSpeakers{1} << channels) - 1;
        format.SubFormat = kPCMSubFormat;
    } else {
        // 11,024 Hz, as the stream has always been announced without a format.
        FillWaveFormat(format, 11024, 16, 2, SpeakerBit(spFrontLeft) | SpeakerBit(spFrontRight));
    }
    // ABufferRate becomes SampleRate, whatever rate the header holds.
    return Ref<IKNNotifyOperation>(new TKNStartWaveOperation(ABufferRate, format, APaused));
}

// ---- pins ----

THCKNAudioSourcePin::THCKNAudioSourcePin(Component* AOwner, IKNLock* ALock, TQDOperationEvent AOnOperation,
                                         TQDConnectEvent AOnConnect)
    : TQDKNSourcePin(AOwner, ALock, std::move(AOnOperation), std::move(AOnConnect))
{
    AddUniversalType(GUID_HCAudioStream);
    AddInterface(GUID_HCAudioStream);
}

KV_SIMPLE_CLASS(THCKNAudioSourcePin, TQDKNSourcePin)

TKNNotifyResult THCKNAudioSourcePin::Notify(IKNNotifyOperation* AOperation)
{
    // The base class delivers the operation first; only afterwards is a resume held or dropped.
    const TKNNotifyResult result = TQDKNSourcePin::Notify(AOperation);
    TKNNotifyOperation* op = AOperation->Instance();
    // Plain supplied buffers, the common case on the data path, return here without taking the
    // pin's lock.
    if (op->IsExactly<TKNSuppliedBufferOperation>())
        return result;
    if (op->Is<TKNQDResumeOperation>()) {
        auto section = WriteLock();
        // A later resume replaces this one. The write section pairs with the read section in
        // PinConnected.
        FResumeOperation = AOperation;
    } else if (op->Is<TKNStopOperation>()) {
        auto section = WriteLock();
        // Dropping the resume on stop means a sink connected after a stop is not resumed.
        FResumeOperation = nullptr;
    }
    return result;
}

void THCKNAudioSourcePin::PinConnected(TKNBasicPin* ASink, TKNBasicPin* AAfter)
{
    // The base class sends the held start first, so the resume below always reaches the new sink
    // after it.
    TQDKNSourcePin::PinConnected(ASink, AAfter);
    TKNOperationRef resume;
    {
        // The reference is copied under the read section, and the sink is notified outside it, so
        // the sink's handler never runs while the pin's lock is held.
        auto section = ReadLock();
        resume = FResumeOperation;
    }
    if (resume)
        NotifySinks(ASink, resume.get());
}

THCKNAudioSinkPin::THCKNAudioSinkPin(Component* AOwner, IKNLock* ALock, TQDOperationEvent AOnOperation)
    : TQDKNSinkPin(AOwner, ALock, std::move(AOnOperation))
{
    AddSignalType(GUID_HCAudioStream);
}

KV_SIMPLE_CLASS(THCKNAudioSinkPin, TQDKNSinkPin)

// ---- converters ----

namespace {

// The input's handler: a supplied audio buffer goes on as AMake makes it,
// every other operation unchanged. A buffer of another kind raises
// EIntfCastError towards the sender.
template <class Make>
TQDOperationEvent ConvertAudio(TKNFormatConverter& AConverter, Make AMake)
{
    // The converter is captured by reference, and the pins are constructed with the converter as
    // owner.
    return [&AConverter, AMake](TKNBasicPin*, PDataTypeID, IKNNotifyOperation* Operation,
                                TKNNotifyState) -> TKNNotifyResult {
        if (auto* supplied = Operation->Instance()->As<TKNSuppliedBufferOperation>()) {
            auto audio = THCAudioBuffer::CreateUniversal(*supplied->Buffer);
            Ref<IQDData> converted = AMake(*audio);
            // If the conversion yields nothing, nothing is sent downstream and the handler returns
            // 0.
            if (!converted)
                return 0;
            auto op = KNMakeOperation<TKNSuppliedBufferOperation>(*converted);
            return AConverter.OutputPin()->Notify(op.get());
        }
        // Start, stop and other operations pass to the output unchanged.
        return AConverter.OutputPin()->Notify(Operation);
    };
}

template <class Out, class Make>
void MakeAudioConverter(TKNFormatConverter& AConverter, Make AMake)
{
    // Operations that reach the output pin from downstream are sent back through the converter to
    // its upstream side.
    auto upstream = [&AConverter](TKNBasicPin*, PDataTypeID, IKNNotifyOperation* Operation, TKNNotifyState) {
        return AConverter.ForwardUpstream(Operation);
    };
    auto* output = Construct<Out>(&AConverter, nullptr, upstream);
    auto* input = Construct<THCKNAudioSinkPin>(&AConverter, nullptr, ConvertAudio(AConverter, AMake));
    AConverter.CreateEx(input, output);
}

}  // namespace

KV_SIMPLE_CLASS(TKNAudioToIntFormatConverter, TKNFormatConverter)
KV_SIMPLE_CLASS(TKNAudioToRealFormatConverter, TKNFormatConverter)
KV_SIMPLE_CLASS(TKNAudioToBinaryFormatConverter, TKNFormatConverter)

TKNAudioToIntFormatConverter::TKNAudioToIntFormatConverter()
{
    MakeAudioConverter<TQDKNIntegerSourcePin>(*this, [](THCAudioBuffer& AAudio) {
        Ref<IQDIntegerBuffer> values;
        AAudio.GetChannelIntegers(0, values);
        // The integer values are taken from channel 0 only.
        return Ref<IQDData>(values);
    });
}

TKNAudioToRealFormatConverter::TKNAudioToRealFormatConverter()
{
    MakeAudioConverter<TQDKNRealSourcePin>(*this, [](THCAudioBuffer& AAudio) {
        Ref<IQDRealBuffer> values;
        AAudio.GetChannelReals(0, values);
        return Ref<IQDData>(values);
    });
}

TKNAudioToBinaryFormatConverter::TKNAudioToBinaryFormatConverter()
{
    MakeAudioConverter<TQDKNBinarySourcePin>(*this, [](THCAudioBuffer& AAudio) {
        // The whole audio block is passed on as it stands rather than copied.
        return Ref<IQDData>(TQDGenericBuffer::Construct<TQDBlockBuffer>(AAudio.AudioBlock(), AAudio.GetCharSize()));
    });
}

// ---- start-up ----

void HCStreamTypesInitialization()
{
    static std::once_flag once;
    // call_once makes an explicit call and the static start-up object register everything only
    // once. The signal stream types are initialised first because the converters target their
    // stream types.
    std::call_once(once, [] {
        QDStreamTypesInitialization();
        RegisterStreamTypeName(GUID_HCAudioStream, "HC Audio stream");
        RegisterStreamTypeDispatcher(GUID_HCAudioStream, SignalStreamDispatch);
        using C = TKNFormatConverter;
        RegisterFormatConverter(GUID_HCAudioStream, GUID_QDIntegerArray,
                                C::CreateConverterOf<TKNAudioToIntFormatConverter>);
        RegisterFormatConverter(GUID_HCAudioStream, GUID_QDRealArray,
                                C::CreateConverterOf<TKNAudioToRealFormatConverter>);
        RegisterFormatConverter(GUID_HCAudioStream, GUID_QDBinaryArray,
                                C::CreateConverterOf<TKNAudioToBinaryFormatConverter>);
    });
}

namespace {
struct StreamTypesStartup {
    // Running at static initialisation, this registers the audio type before main begins.
    StreamTypesStartup() { HCStreamTypesInitialization(); }
} startup;
}  // namespace
