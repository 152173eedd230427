#pragma once
// Stand-in for the audio stream's pins and start-wave operation until the
// audio pins land; replaced wholesale by that version at the merge.
#include "audio/HCSimpleAudioBuffer.h"
#include "framework/QDStreamTypes.h"

class TKNStartWaveOperation : public TKNStartSampleRateOperation {
public:
    TKNStartWaveOperation(const THCWaveFormatExtensible& AWaveFormat, bool APaused)
        : TKNStartSampleRateOperation(AWaveFormat.Format.nSamplesPerSec), WaveFormat(AWaveFormat), Paused(APaused)
    {
    }
    THCWaveFormatExtensible WaveFormat;
    bool Paused;
};

class THCKNAudioSourcePin : public TQDKNRealSourcePin {
public:
    THCKNAudioSourcePin(kv::platform::Component* AOwner, IKNLock* ALock, TQDOperationEvent AOnOperation,
                        TQDConnectEvent = nullptr)
        : TQDKNRealSourcePin(AOwner, ALock, std::move(AOnOperation))
    {
    }
};

class THCKNAudioSinkPin : public TQDKNRealSinkPin {
public:
    THCKNAudioSinkPin(kv::platform::Component* AOwner, IKNLock* ALock, TQDOperationEvent AOnOperation)
        : TQDKNRealSinkPin(AOwner, ALock, std::move(AOnOperation))
    {
    }
};
