#pragma once
// The monitoring output: THCAudioOut plays the audio stream at its input
// through a playback device of the wave-device layer. Operations that
// arrive while it is enabled go into an operation list, worked off by the
// delivering thread while the device prefills or has room, and otherwise by
// the playback thread each time the device returns a played buffer. The
// device is opened paused and restarted once more than PrefillInterval ms
// of audio have been written. Once running, the device is fed up to what
// the prefill would hold, so a buffer that arrives while it has room is
// written at once. What the device holds is what it says it holds
// (WaveGetPlayback: its queue and a sound card's ring), not the buffers
// not yet handed back, which a card hands back as soon as its ring has
// taken them. What arrives while it is full (after the process was
// stalled, or from a clock running ahead) waits in the list; only when more
// than kMaxWaitingAudioMs waits behind the full device is the waiting audio
// dropped, oldest first, as a sound card drops it after an overrun: nothing
// that can be played in time is lost, and the latency of what is heard
// comes back to about the prefill. (A device overdue handing back the
// buffer it plays, its thread held up by the scheduler, plays on once it
// runs: that long, up to kMaxWaitingAudioMs more, may wait too.) A device
// that really ran dry while its stream went on (it says so, or holds
// nothing: the mix waited longer than its cushion) is paused at the next
// write and prefills again, what it still holds counted: one gap, then the
// whole cushion, instead of running dry at every later disturbance; a
// shorter wait that its cushion covered leaves no gap. Asked for room (by a
// mixer whose clock it paces), a playing device answers no while it holds
// more than the prefill or buffers wait for it: what is heard is paced by
// the device.
// A device that fails (its writes fail, the layer refuses a buffer, or it
// takes nothing for kStalledPrefills prefills while it should play) is fed
// nothing and paces nothing from then on; the main thread closes it and
// reports kHCPlaybackDeviceFailed once through RaiseDeviceError (what it
// answers its reset and close belongs to that failure). The output stays
// enabled: enabling it again, or a new stream, tries the device again. A
// stop closes the device at once on the notify thread; an end-stop lets the
// written audio play out.
// The output can offer itself as the hardware pump of its chain
// (MasterPumping, off by default).
//
// Threads:
// - The delivering thread (the mixer's) runs ProcessInputOperation and, at
//   times, the operation list.
// - The playback thread (a THCWaveThread, highest priority; exists while
//   the device is open) runs BufferDone and the operation list. It never
//   reopens or closes the device: a start-wave that would reopen is handed
//   to the main thread.
// - The notify thread (highest priority) runs CloseDevice.
// - The main thread runs construction, the setters, DrainOperations and
//   destruction. The device's layer thread only queues records.
// Lock order: the component's lock (write or stop), then the device state's
// section, then the playback thread's records; the device state's section
// is never held while a buffer is sent down or up a pin. Errors raised on
// the playback or notify thread end that thread's loop; on the delivering
// thread they go to the sender.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "audio/devices/HCAudioDevice.h"
#include "audio/devices/HCAudioParams.h"
#include "audio/streams/HCStreamTypes.h"
#include "audio/devices/HCWaveThread.h"
#include "framework/streams/KNStdTypes.h"
#include "framework/clocks/QDClockGen.h"
#include "framework/components/QDDeviceErrors.h"
#include "framework/buffers/QDVariantStorages.h"
#include "framework/components/ZKComponent.h"

// The device error of a playback device that failed while playing.
inline constexpr const char* kHCPlaybackDeviceFailed =
    "The audio output device stopped working; monitoring has stopped.";

// Whether, and with which priority, an output claims to be the hardware
// pump of its chain. Shares its owner's lock.
class THCMasterPumping : public TZKPersistent {
public:
    explicit THCMasterPumping(TZKComponent* AOwner);
    KV_DECLARE_CLASS()

    bool GetEnabled() const;
    void SetEnabled(bool AValue);
    std::int32_t GetPriority() const;
    void SetPriority(std::int32_t AValue);

private:
    bool FEnabled = false;
    std::int32_t FPriority = 0;
};

// The pins and settings of an output that do not depend on the device.
class THCBasicAudioOut : public TZKComponent {
public:
    explicit THCBasicAudioOut(kv::platform::Component* AOwner);
    ~THCBasicAudioOut() override;
    KV_DECLARE_CLASS()

    // Reads the obsolete "PumpPriority" and "EnableMasterPumping" into
    // MasterPumping; neither is written.
    void DefineProperties(kv::platform::Filer& AFiler) override;

    bool GetEnabled() const;
    // Runs EnabledChanged when the value changed.
    void SetEnabled(bool AValue);
    THCMasterPumping* GetMasterPumping() const { return FMasterPumping.get(); }
    void SetMasterPumping(THCMasterPumping* AValue);
    THCKNAudioSinkPin* GetInputPin() const { return FInputPin.get(); }
    TKNBoolStatePin* GetEnablePin() const { return FEnablePin.get(); }
    TKNClockSourcePin* GetClockOutputPin() const { return FClockOutputPin.get(); }

    // The remembered stream format, if any.
    std::optional<THCWaveFormatExtensible> GetWaveFormat();

protected:
    virtual void EnabledChanged() {}
    virtual TKNNotifyResult ProcessInputOperation(IKNNotifyOperation* AOperation) = 0;

    void SetWaveFormat(const THCWaveFormatExtensible& AFormat);
    void FreeWaveFormat();

    bool FEnabled = true;
    std::optional<THCWaveFormatExtensible> FWaveFormat;  // under the lock
    kv::platform::Owned<THCMasterPumping> FMasterPumping;
    kv::platform::Owned<THCKNAudioSinkPin> FInputPin;
    kv::platform::Owned<TKNBoolStatePin> FEnablePin;
    kv::platform::Owned<TKNClockSourcePin> FClockOutputPin;
};

class THCAudioOut : public THCBasicAudioOut, public IHCDeviceWarningOwner {
public:
    // Buffers that may wait behind a start-wave that waits for the
    // previous stream's stop; older ones are dropped.
    static constexpr std::int32_t kMaxBuffersBehindStart = 100;
    // Audio that may wait in the list behind a full device (and as long
    // again as the device is overdue). More, in more than two buffers (two
    // may wait in a normal run, however long they are), is an overrun: every
    // waiting buffer but the newest is dropped.
    static constexpr std::int64_t kMaxWaitingAudioMs = 100;
    // A device that takes nothing for this many prefills (and at least
    // kMinStalledMs) while it should play has failed: a sound card that
    // hangs hands nothing back and reports nothing. Long enough that a
    // loaded machine's scheduling never looks like it.
    static constexpr std::int64_t kStalledPrefills = 5;
    static constexpr std::int64_t kMinStalledMs = 1000;

    explicit THCAudioOut(kv::platform::Component* AOwner);
    ~THCAudioOut() override;
    // The format a pump request's probe opens the device with: PCM, 1
    // channel of 16 bits at 11,025 Hz.
    static THCWaveFormatExtensible ProbeFormat();
    KV_DECLARE_CLASS()

    void DefineProperties(kv::platform::Filer& AFiler) override;
    // Stop lock, input disconnected, device closed (what closing raises is dropped).
    void BeforeDestruction() override;

    // Empties the operation list; an open device is reset and paused and
    // prefills again.
    void Flush();

    std::uint32_t GetPrefillInterval() const;
    void SetPrefillInterval(std::uint32_t AValue);
    THCAudioOutDevice* GetDevice() const { return FDevice.get(); }
    void SetDevice(THCAudioOutDevice* AValue);
    void SetOnError(TQDErrorEvent AValue);
    void SetOnWarning(TQDWarningEvent AValue);

    void RaiseDeviceError(const std::string& ErrorText, std::int32_t ErrorCode);
    void ReportDeviceWarning(const std::string& ErrorText, std::int32_t ErrorCode) override;

    // Diagnostics for tests and benchmarks.
    IHCAudioParams* Params() const { return FParams.get(); }
    std::int32_t QueuedOperations() { return FBufferQueue.ItemsCount(); }
    // Buffers dropped from the list, on an overrun or behind a waiting start.
    std::int64_t DroppedBuffers() const { return FDroppedBuffers.load(); }
    bool IsPaused();
    kv::platform::WaveHandle GetHOut();
    // What the open device holds, as it says, in milliseconds (0 with none).
    double HeldMs();

    TQDErrorEvent FOnError;
    TQDWarningEvent FOnWarning;

protected:
    void EnabledChanged() override;
    TKNNotifyResult ProcessInputOperation(IKNNotifyOperation* AOperation) override;

private:
    void ProcessOperations(bool AFromWaveThread);
    // Under the write lock: has the playback thread look again, a buffer's
    // time later, while buffers wait behind the device.
    void WatchWaiting();
    bool ExecuteOperation(const kv::platform::Ref<IKNNotifyOperation>& AOperation, bool AFromWaveThread);
    void AnswerPumpRequest(TKNPumpRequestOperation& ARequest);
    void OpenDevice(const THCWaveFormatExtensible& AWaveFormat);
    void WriteBuffer(IQDData& ABuffer);
    void ResumeDevice();
    void PauseDevice();
    void BufferDone(kv::platform::WaveHandle hwo, kv::platform::WaveHeader* AWaveHdr);
    // AReport false: what the reset and the close answer is not reported.
    void CloseDevice(bool AClearPump, kv::platform::WaveHandle AOnly = 0, bool AReport = true);
    // Has the notify thread close the device opened as AHandle (and no later one).
    void RequestClose(kv::platform::WaveHandle AHandle);
    // The notify thread, after an end-stop: waits until the device has
    // played what it still holds (a sound card's ring, after the buffers
    // came back), within a bound.
    void PlayOut(kv::platform::WaveHandle AHandle);
    // Closes a device whose reset or close failed, before its playback
    // thread and wave buffers, which it may still call back with, are freed.
    void CloseLeftOpen();
    void ProcessWaveOutMessage(std::uint32_t uMsg, kv::platform::WaveHandle hwo, kv::platform::WaveHeader* AWaveHdr);
    void PullOnce();
    void QueueOperation(IKNNotifyOperation* AOperation);
    // The device opened as AHandle has failed (once per opening): it is fed
    // nothing and paces nothing, and the main thread is told. Any thread.
    void DeviceFailed(kv::platform::WaveHandle AHandle, std::int32_t ACode);
    // The main thread: closes the failed device and reports it, unless it
    // was closed or replaced meanwhile.
    void StopFailedDevice();
    // Under the write lock, where the device is asked for room: whether a
    // playing device has taken nothing for too long (it is failed then).
    bool DeviceStalled();
    // Every waiting buffer but the newest dropped when the device is full
    // and too much waits behind it.
    void DropOverrun();
    // More than kMaxWaitingAudioMs + AAllowance waits, in more than two buffers.
    bool Overrun(std::int64_t AAllowance);
    // Under the device state's section: written buffers the device has
    // handed back already; what it holds, as it says; whether it holds more
    // than the prefill; how long it is overdue handing back the buffer it
    // plays (up to kMaxWaitingAudioMs).
    std::size_t ReturnedBuffers();
    kv::platform::WavePlayback DevicePlayback();
    double DeviceHeldMs();
    // Frames of the device in whole milliseconds as the prefill counts them.
    std::int64_t FramesToMs(std::uint64_t AFrames) const;
    bool DeviceFull();
    std::int64_t DeviceLateness();
    // Prefilling, or the device holds no more than the prefill.
    bool HasRoom();
    // Under the write lock: whether a mixed buffer made now would be
    // written to a playing device at once (the answer to a room question).
    bool HasRoomToPlay();
    // Before a write to a playing device that ran dry since the last one:
    // it pauses and prefills again, what it still holds counted.
    void RanDry(const kv::platform::WavePlayback& APlayback);

    kv::platform::Ref<IHCAudioParams> FParams;
    kv::platform::WaveHandle HOut = 0;          // under the device state's section
    kv::platform::WaveHandle FLeftOpen = 0;     // under the device state's section
    kv::platform::WaveHandle FCloseHandle = 0;  // under the device state's section
    // The opening that failed, and its error; under the device state's section.
    kv::platform::WaveHandle FFailedHOut = 0;
    std::int32_t FFailureCode = 0;
    std::uint32_t FDeviceRate = 0;  // of the open device; under the device state's section
    // The newest written buffer's whole milliseconds and frames; under the write lock.
    std::int64_t FLastBufferMs = 0;
    std::uint32_t FLastBufferFrames = 0;
    std::uint64_t FSeenDryCount = 0;  // the device's dry count at the last write; under the write lock
    // The stall watch, under the write lock: the device's taken frames at
    // the last look, when that was, and how long it has taken nothing.
    std::uint64_t FStallTaken = 0;
    std::chrono::steady_clock::time_point FStallLookAt;
    std::int64_t FStalledMs = 0;
    // When the device began the buffer it plays, as far as is known: its
    // restart, the last buffer it handed back, or a write to an idle device.
    // Under the device state's section.
    std::chrono::steady_clock::time_point FHeadSince;
    std::uint32_t FPrefillInterval = 300;
    kv::platform::Owned<THCAudioOutDevice> FDevice;
    std::unique_ptr<THCWaveThread> FWaveThread;
    TQDOperationList FBufferQueue;
    // A stop or end-stop was executed for the current stream; read by the
    // playback thread without the component's lock.
    std::atomic<bool> FStopped{false};
    // That stop was an end-stop: the written audio plays out before the close.
    std::atomic<bool> FPlayOut{false};
    bool FResumed = false;
    bool FPaused = false;
    std::int32_t FMissedPumps = 0;
    bool FStartResumed = false;
    std::int64_t FStartInterval = 0;
    // The serial number of the start-wave that opened the current stream: a
    // source pin re-sends its held start to sinks connected later, and that
    // repetition must not wait behind the stream it opened.
    std::uint32_t FStreamStartID = 0;
    bool FStartWaiting = false;  // a start-wave waits at the front of the list
    std::atomic<std::int64_t> FDroppedBuffers{0};
    std::unique_ptr<TQDMainThreadNotify> FProcessNotify;
    std::unique_ptr<TQDMainThreadNotify> FFailureNotify;
    std::unique_ptr<TQDNotifyThread> FNotifyThread;
};
