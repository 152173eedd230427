#pragma once
// The audio stream type "HC Audio stream", its pins, the start-wave
// operation that opens an audio stream, and the converters from audio to the
// integer, real and binary signal streams (channel 0, or the whole block).
//
// Data on the audio stream is always an audio buffer (IHCAudioBuffer) in a
// supplied-buffer operation. Registered when the program starts (static
// initialisation of this unit, after the signal stream types).
//
// Threads: as every signal pin (QDStreamTypes.h): operations are delivered
// synchronously on the sending thread to the receiving pin's handler.
#include "audio/buffers/HCSimpleAudioBuffer.h"
#include "framework/pins/KNFormatConverter.h"
#include "framework/streams/QDStreamTypes.h"

inline constexpr kv::platform::Guid GUID_HCAudioStream =
    kv::platform::Guid::Parse("{1D5BD085-492E-4979-8F76-9C97D5C3C5B6}");

// Announces an audio stream; every receiver copies WaveFormat.
class TKNStartWaveOperation : public TKNStartSampleRateOperation {
public:
    // SampleRate is AWaveFormat's rate.
    TKNStartWaveOperation(const THCWaveFormatExtensible& AWaveFormat, bool APaused);
    // SampleRate is ABufferRate; the header is built from a plain 18-byte
    // wave format (container width as valid bits, the lowest speakers), or,
    // without one, 2 channels of 16 bits at 11,024 Hz.
    static kv::platform::Ref<IKNNotifyOperation> CreateWave(float ABufferRate, const tWAVEFORMATEX* AWaveFormat,
                                                            bool APaused);

    THCWaveFormatExtensible WaveFormat;
    bool Paused;

private:
    TKNStartWaveOperation(double ASampleRate, const THCWaveFormatExtensible& AWaveFormat, bool APaused);
};

// An audio output. Besides the held start of every signal source, it holds
// the last resume sent (until a stop) and sends it to a sink connected later,
// after the held start.
class THCKNAudioSourcePin : public TQDKNSourcePin {
public:
    THCKNAudioSourcePin(kv::platform::Component* AOwner, IKNLock* ALock, TQDOperationEvent AOnOperation,
                        TQDConnectEvent AOnConnect = nullptr);
    KV_DECLARE_CLASS()

    TKNNotifyResult Notify(IKNNotifyOperation* AOperation) override;
    void PinConnected(TKNBasicPin* ASink, TKNBasicPin* AAfter) override;

private:
    TKNOperationRef FResumeOperation;
};

class THCKNAudioSinkPin : public TQDKNSinkPin {
public:
    THCKNAudioSinkPin(kv::platform::Component* AOwner, IKNLock* ALock, TQDOperationEvent AOnOperation);
    KV_DECLARE_CLASS()
};

// Channel 0 of each audio buffer as integers (8 bits: byte - 127).
class TKNAudioToIntFormatConverter final : public TKNFormatConverter {
public:
    TKNAudioToIntFormatConverter();
    KV_DECLARE_CLASS()
};
// Channel 0 of each audio buffer as reals (the same values).
class TKNAudioToRealFormatConverter final : public TKNFormatConverter {
public:
    TKNAudioToRealFormatConverter();
    KV_DECLARE_CLASS()
};
// Each audio buffer's whole block, header and samples, as bytes (shared).
class TKNAudioToBinaryFormatConverter final : public TKNFormatConverter {
public:
    TKNAudioToBinaryFormatConverter();
    KV_DECLARE_CLASS()
};

// Registers the audio stream type, its delivery and the three converters.
// Runs at static initialisation, once.
void HCStreamTypesInitialization();
