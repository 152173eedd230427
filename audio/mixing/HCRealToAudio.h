#pragma once
// Turns real-valued signal streams into one interleaved audio stream: input
// pin i feeds channel i. The output runs at the highest rate among the
// running inputs; slower inputs are stretched to the output buffer's length.
//
// Threads: every handler runs under the component's write lock on the
// delivering thread (operations that arrive while it cannot be taken are
// dropped); the output buffer is built and sent on the thread that
// completed the inputs. Created, configured and freed on the main thread.
#include "audio/streams/HCAudioFormat.h"
#include "audio/streams/HCStreamTypes.h"
#include "audio/mixing/QDMultiInput.h"
#include "framework/components/ZKComponent.h"
#include "framework/pins/KNPinList.h"

class THCRealToAudio : public TZKComponent {
public:
    explicit THCRealToAudio(kv::platform::Component* AOwner);
    ~THCRealToAudio() override;
    KV_DECLARE_CLASS()

    void BeforeDestruction() override;

    THCKNAudioSourcePin* GetOutputPin() const { return FOutputPin.get(); }
    TKNPinList* GetInputPins() const { return FInputPins.get(); }
    TQDKNQueuedRealSinkPin* InputPin(int AIndex);
    bool GetNormalize() const;
    // With Normalize, inputs in -1.0 .. 1.0 scale to the container's full
    // range (saturated); without, they are the container's integers (wrapped).
    void SetNormalize(bool AValue);
    THCAudioFormat* GetAudioFormat() const { return FAudioFormat.get(); }
    void SetAudioFormat(THCAudioFormat* AValue);
    bool IsRunning() const { return FRunning; }

    // Adds or removes input pins at the end to match AudioFormat.Channels.
    void UpdateInputPins();

private:
    TKNNotifyResult ProcessInputOperation(TKNBasicPin* Sender, IKNNotifyOperation* Operation);
    TKNNotifyResult ProcessOutputOperation(IKNNotifyOperation* Operation);
    void RecalculateRate();
    void Start();
    void SendCheck();
    void StopOutput();

    kv::platform::Owned<THCAudioFormat> FAudioFormat;
    kv::platform::Owned<THCKNAudioSourcePin> FOutputPin;
    kv::platform::Owned<TKNPinList> FInputPins;
    bool FNormalize = false;
    double FCalculatedRate = 0;
    bool FRunning = false;
};

// Writes AValues into channel AChannel of ABuffer, rounded half to even;
// with ANormalize scaled to the container's full scale and saturated,
// otherwise wrapped into the container (8 bits: offset by 127).
void WriteRealChannel(THCAudioBuffer& ABuffer, uint32_t AChannel, const double* AValues, uint32_t ACount,
                      bool ANormalize);
