#pragma once
// Sound-card capture: THCAudioIn records from a capture device through the
// wave-device layer and sends every filled buffer, as an audio buffer in the
// capture format, down its output pin. While it has won its pump request,
// 40 buffers stay queued at the device; each one that comes back is
// submitted once and replaced by one fresh buffer.
//
// Threads:
// - The device's layer thread only queues a record on the capture thread
//   (THCWaveThread::WaveCallback).
// - The capture thread (highest priority) runs CaptureBufferDone and,
//   through SubmitBuffer, the whole chain downstream of the buffer, holding
//   the device state's section; Stop therefore waits until the buffer in
//   flight has left the chain.
// - The main thread runs construction, DoLoaded, Start, Stop, the setters
//   and destruction; device errors are reported there and, unless OnError
//   handles them, raised as EQDException to the caller.
// - ProcessOutputOperation runs on whatever thread a sink sends from.
// - A device that fails while it captures (the layer's kWaveInFailed, or a
//   buffer it refuses to queue, after which it would run dry) fails once per
//   opening, on the thread that finds it: the stream ends there at once
//   (the end-stop goes downstream, so a mixer goes on with its other inputs
//   whatever the main thread is doing) and no buffer of that opening is
//   submitted any more. The main thread is then told (a posted notice, as
//   the capture must not stop itself from its own thread): it runs Stop,
//   which sends no second end-stop, and reports kHCCaptureDeviceFailed with
//   the device's error through RaiseDeviceError, unless the opening was
//   stopped or replaced meanwhile. What the failed device answers its reset
//   and close belongs to that failure and is not reported apart.
// Lock order: the component's write or stop section, then the device
// state's section.
#include <cstdint>
#include <memory>
#include <string>

#include "audio/devices/HCAudioDevice.h"
#include "audio/streams/HCAudioFormat.h"
#include "audio/devices/HCAudioParams.h"
#include "audio/streams/HCStreamTypes.h"
#include "audio/devices/HCWaveThread.h"
#include "framework/clocks/QDClockGen.h"
#include "framework/streams/KNStdTypes.h"
#include "framework/components/QDDeviceErrors.h"
#include "framework/components/ZKComponent.h"

// The device error of a capture device that failed while capturing.
inline constexpr const char* kHCCaptureDeviceFailed = "The audio input device stopped working; capture has stopped.";

class THCAudioIn : public TZKComponent, public IHCDeviceWarningOwner {
public:
    static constexpr int kQueuedBuffers = 40;

    explicit THCAudioIn(kv::platform::Component* AOwner);
    ~THCAudioIn() override;
    KV_DECLARE_CLASS()

    // Stop lock, Stop, end of the capture thread; what Stop raises is dropped.
    void BeforeDestruction() override;
    void DoLoaded() override;

    // Negotiates and starts when not Enabled; otherwise nothing. A start
    // that fails (the device does not open or start) leaves no device open
    // and ends the stream it began with an end-stop at once, then reports.
    void Start();
    // When Enabled: closes the device, releases every wave buffer, sends an
    // end-stop and clears Enabled, whatever the device answers; then a
    // refused reset or close is reported.
    void Stop();

    bool GetEnabled() const;
    void SetEnabled(bool AValue);
    std::int32_t GetPumpPriority() const;
    void SetPumpPriority(std::int32_t AValue);
    THCAudioCaptureDevice* GetDevice() const { return FDevice.get(); }
    void SetDevice(THCAudioCaptureDevice* AValue);
    THCAudioFormat* GetAudioFormat() const { return FAudioFormat.get(); }
    void SetAudioFormat(THCAudioFormat* AValue);
    THCKNAudioSourcePin* GetOutputPin() const { return FOutputPin.get(); }
    TKNBoolStatePin* GetEnablePin() const { return FEnablePin.get(); }
    void SetOnError(TQDErrorEvent AValue);
    void SetOnWarning(TQDWarningEvent AValue);

    void RaiseDeviceError(const std::string& ErrorText, std::int32_t ErrorCode);
    void ReportDeviceWarning(const std::string& ErrorText, std::int32_t ErrorCode) override;

    IHCAudioParams* Params() const { return FParams.get(); }
    THCWaveThread* WaveThread() const { return FWaveThread.get(); }
    kv::platform::WaveHandle GetHIn();

    TQDErrorEvent FOnError;
    TQDWarningEvent FOnWarning;

private:
    void RequestPumpAndStart();
    void StartCapture();
    void StartCaptureWithBuffers();
    void OpenCaptureDevice(const THCWaveFormatExtensible& AWaveFormat);
    // One fresh buffer queued at the opening AHandle while it captures.
    void AddCaptureBuffer(kv::platform::WaveHandle AHandle);
    void CaptureBufferDone(kv::platform::WaveHandle hwi, kv::platform::WaveHeader* AWaveHdr);
    void ProcessWaveMessage(std::uint32_t uMsg, kv::platform::WaveHandle hwo, kv::platform::WaveHeader* AWaveHdr);
    TKNNotifyResult ProcessOutputOperation(IKNNotifyOperation* AOperation);
    // Under the device state's section: AHandle is the open device's and
    // has not failed.
    bool IsCapturing(kv::platform::WaveHandle AHandle);
    // Any thread: the opening AHandle failed with ACode (see the header).
    void DeviceFailed(kv::platform::WaveHandle AHandle, std::int32_t ACode);
    // Main thread, the failure's notice: Stop (what the device answers there
    // is part of the failure), then the report.
    void StopFailedDevice();

    // A device call that failed, for the report (no text: none did).
    struct TDeviceError {
        const char* Text = nullptr;
        std::int32_t Code = 0;
    };
    // Stop without its report: the device's first refusal is answered.
    TDeviceError StopCapture();
    // Steps of Stop after its Enabled test: reset, release the buffers,
    // close. The device is closed whatever its reset answers (an unplugged
    // one refuses it); one that refuses the close as well is left to
    // CloseLeftOpen, and its buffers with it. AError: the first call that
    // failed. Answers whether an opening was closed; AStreamEnded: whether
    // its stream had ended already (its device failed).
    bool CloseCaptureDevice(TDeviceError& AError, bool* AStreamEnded = nullptr);
    // CloseCaptureDevice, its failure raised.
    void CloseAndReport();
    // Closes a device that refused its close, then releases its buffers,
    // which it may call back with until then; results are not reported (the
    // failure was, when it happened).
    void CloseLeftOpen();
    // Enabled written with its pin, not through the setter (which would
    // negotiate or stop again).
    void StoreEnabled(bool AValue);

    kv::platform::Ref<IHCAudioParams> FParams;
    std::unique_ptr<TQDMainThreadNotify> FFailureNotify;
    std::unique_ptr<THCWaveThread> FWaveThread;
    kv::platform::Owned<THCAudioFormat> FAudioFormat;
    kv::platform::Owned<THCAudioCaptureDevice> FDevice;
    kv::platform::Owned<THCKNAudioSourcePin> FOutputPin;
    kv::platform::Owned<TKNBoolStatePin> FEnablePin;
    kv::platform::WaveHandle HIn = 0;        // under the device state's section
    kv::platform::WaveHandle FLeftOpen = 0;  // under the device state's section
    // Under the device state's section: the opening that failed, and its error.
    kv::platform::WaveHandle FFailedHIn = 0;
    std::int32_t FFailureCode = 0;
    bool FEnabled = true;
    std::int32_t FPumpPriority = 0;
};
