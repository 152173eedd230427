#pragma once
// The file player. THCCommonPlayer opens the stream that FileName names,
// announces its format downstream and reads one audio buffer of BufferSize
// frames per period of its own clock (or per pull of the chain's master pump,
// or per external clock tick) from the start to the stop of the play segment,
// looping or stopping at the end. THCWavePlayer reads wave files through the
// platform's wave-file layer: integer PCM (FLAC too) at its stored width,
// every other encoding decoded to 16-bit PCM. The layer's formats carry no
// text stream, so OnCaptionText never fires.
//
// A stream that gives out before its stated length (a file cut while it
// plays, a damaged one, a length the decoder could not tell) ends where it
// gave out, as at its end: the frames read are delivered, then the stop.
// A failed read ends it too, never loops, and is reported through OnError
// ("Can't read file : <name> .") on the main thread once the stop is done.
//
// Threads: construction, setters, Start/Stop, Pause/Resume, the progress
// report, OnStop and destruction run on the main thread. The clock thread
// (or the master's thread, or the thread of an external clock) reads and
// submits under the player's write lock. The end of the segment, found on
// that thread, is handed to the main thread, because stopping ends the clock
// thread and waits for it; until then the player produces nothing further.
// The notice stops only a play still at its end: one started since (a stop
// and a start, a new file) plays on.
// Stop completes synchronously when called on the main thread.
// A read lets the player's lock go while it asks downstream for room (and
// passes it while another thread holds a stop section): the stream and the
// position are therefore read, changed, opened and closed under a section
// of their own, and a read whose stream was closed or changed meanwhile is
// let go.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "audio/streams/HCPumping.h"
#include "audio/streams/HCStreamTypes.h"
#include "audio/sources/QDGenerators.h"
#include "framework/clocks/QDClockGen.h"
#include "framework/components/QDDeviceErrors.h"
#include "framework/components/ZKComponent.h"

namespace kv::platform {
class WaveFile;
}

using THCAudioProgressEvent = std::function<void(kv::platform::Persistent* Sender, std::int64_t SartSample,
                                                 std::int64_t EndSample, std::int64_t CurrenSample)>;

// The part of the stream to play, in frames; both ends inclusive.
class THCAudioPlayerSegment : public TZKPersistent {
public:
    explicit THCAudioPlayerSegment(TZKComponent* AOwner) : TZKPersistent(AOwner) {}
    KV_DECLARE_CLASS()

    void Assign(kv::platform::Persistent* ASource) override;
    void DefineProperties(kv::platform::Filer& AFiler) override;

    std::int64_t GetStartSample() const;
    // Negative values store 0; a StopSample below it is raised to it.
    void SetStartSample(std::int64_t AValue);
    std::int64_t GetStopSample() const;
    // Negative values store 0; a StartSample above it is lowered to it.
    void SetStopSample(std::int64_t AValue);
    bool GetEnabled() const;
    void SetEnabled(bool AValue);

private:
    std::int64_t FStartSample = 0;
    std::int64_t FStopSample = 100;
    bool FEnabled = false;
};

class THCCommonPlayer : public TZKComponent {
public:
    explicit THCCommonPlayer(kv::platform::Component* AOwner);
    ~THCCommonPlayer() override;
    KV_DECLARE_CLASS()

    void BeforeDestruction() override;
    void DoLoaded() override;

    void Start() { SetEnabled(true); }
    void Stop() { SetEnabled(false); }
    void Open();
    void Close();
    // One buffer, with the external clock or while paused.
    void Pump();
    void Pause();
    void Resume();

    std::string GetFileName() const;
    void SetFileName(std::string AValue);
    bool GetRestartOnNewFile() const;
    void SetRestartOnNewFile(bool AValue);
    std::int32_t GetPumpPriority() const;
    void SetPumpPriority(std::int32_t AValue);
    bool GetEnabled() const;
    void SetEnabled(bool AValue);
    bool GetPaused() const;
    void SetPaused(bool AValue);
    bool GetLoop() const;
    void SetLoop(bool AValue);
    TQDClockSource GetClockSource() const;
    void SetClockSource(TQDClockSource AValue);
    THCAudioPlayerSegment* GetPlaySegment() const { return FPlaySegment.get(); }
    void SetPlaySegment(THCAudioPlayerSegment* AValue);
    std::int32_t GetBufferSize() const;
    // At least 1; takes effect at the next start.
    void SetBufferSize(std::int32_t AValue);

    THCKNAudioSourcePin* GetOutputPin() const { return FOutputPin.get(); }
    TKNStringSinkPin* GetFileNamePin() const { return FFileNamePin.get(); }
    TKNInt64TimeRangedStatePin* GetProgressPin() const { return FProgressPin.get(); }
    TKNBoolStatePin* GetEnablePin() const { return FEnablePin.get(); }
    TKNBoolStatePin* GetPausePin() const { return FPausePin.get(); }
    TKNClockSinkPin* GetClockPin() const { return FClockPin.get(); }

    // The open stream's format (all zero when none is open).
    THCWaveFormatExtensible GetWaveFormat();
    std::int64_t Length();
    std::int64_t GetPosition();
    // Moves the next frame to read and flushes the stream downstream.
    void SetPosition(std::int64_t AValue);
    // In 100-ns units; setting moves without a flush.
    std::int64_t GetPositionTime();
    void SetPositionTime(std::int64_t AValue);
    std::int64_t Duration();
    bool IsOpen();
    bool IsPump();
    std::int32_t FrameDelay();
    TQDClockGen* ClockGen() const { return FClockGen.get(); }

    THCAudioProgressEvent FOnProgress;
    TNotifyEvent FOnStop;

protected:
    virtual void OpenFile() = 0;
    virtual void CloseFile() = 0;
    virtual void StartPlaying(bool ARestart) = 0;
    // ReadBuffer and ReadSamples run under the write lock (ReadAndSendBuffer's)
    // and the read section, only while the output pin is connected; neither
    // sends anything or takes a lock.
    virtual kv::platform::Ref<THCAudioBuffer> ReadBuffer();
    virtual void Rewind();
    // Frames delivered into ADest (room for ACount frames), -1 on failure.
    virtual std::int64_t ReadSamples(void* ADest, std::int64_t ACount) = 0;
    virtual void UpdateCaption() {}
    // Main thread, after the stop that a failed read caused.
    virtual void ReportReadError() {}

    void RequestPumpAndStart(bool ARestart);
    // The pump request: true when the player won it.
    bool SendPumpRequest(float ADesiredRate);
    void StartClock();
    void StopClock();
    // With AAskRoom (a read that downstream did not ask for: a tick of the
    // player's own clock or of an external one, a resume) the buffer is read
    // only when downstream has room for it: a file can wait, so a chain
    // paced by another source (a sound card's capture) after a stall takes
    // it later instead of dropping it; the file then ends later.
    void ReadAndSendBuffer(bool AAskRoom = false);
    // ReadAndSendBuffer's work, with the write lock held: whether a buffer
    // went out, or the room question kept it back. ACatchUp: an owed read
    // (THCOwedReads) asks for room as such.
    enum class TPlayerRead { Sent, NoRoom, Nothing };
    TPlayerRead SendNextBuffer(bool AAskRoom = false, bool ACatchUp = false);
    void RequestStop(bool ASendStop, bool ADestroyTimer, bool AIsEndStop);
    void CloseAndStop(bool ASendStop, bool ADestroyTimer, bool AIsEndStop);

    std::string FFileName;
    bool FRestartOnNewFile = true;
    std::int32_t FPumpPriority = 0;
    bool FEnabled = true;
    bool FPaused = false;
    bool FLoop = false;
    TQDClockSource FClockSource = TQDClockSource::csInternal;
    std::int32_t FBufferSize = 1024;

    std::int32_t FFrameDelay = 0;
    THCWaveFormatExtensible FWaveFormat{};
    std::int64_t FStartSample = 0;
    std::int64_t FStopSample = 0;
    std::int64_t FSample = 0;
    std::int64_t FLength = 0;
    std::unique_ptr<TQDClockGen> FClockGen;
    bool FOpened = false;
    bool FRequestSendStop = false;
    bool FRequestDestroyTimer = false;
    bool FIsEndStop = false;
    bool FIsPump = false;
    kv::platform::Persistent* FMasterPump = nullptr;
    bool FFirstRequest = true;
    bool FFirstBuffer = true;
    bool FRunning = false;
    std::uint32_t FLastOperationID = 0;
    bool FInStartPump = false;
    std::int32_t FPumpCounter = 0;
    // The own clock's period (100 ns units) and the reads it owes; the
    // clock thread's, under the write lock.
    std::int64_t FClockPeriod = 1;
    THCOwedReads FOwedReads;
    // The segment's end was reached; nothing is read until the stop or a
    // rewind.
    bool FAtEnd = false;
    // A read failed: the stream ended there, and the stop reports it.
    bool FReadFailed = false;
    // The last buffer read, and the format it was made for.
    kv::platform::Ref<THCAudioBuffer> FReadBuffer;
    THCWaveFormatExtensible FReadBufferFormat{};
    // Guards the open stream and the position (see the header comment).
    // Taken last: while it is held nothing is sent, no handler runs and no
    // other lock is taken.
    std::mutex FReadSection;
    // Changes whenever a stream opens or closes, under the read section.
    std::uint64_t FStreamSerial = 0;

    // AField read under the read section.
    template <class T>
    T StreamGetter(const T& AField)
    {
        std::lock_guard read(FReadSection);
        return AField;
    }

private:
    void ClockTick();
    void ClockPinTick();
    void ClockPinNeeded(IKNNotifyOperation* AOperation);
    void DoProgress();
    void DoStop();
    void DoStopping();
    // Under the read section: the stream closes.
    void CloseStream();
    TKNNotifyResult ProcessOutputOperation(IKNNotifyOperation* AOperation);
    void MasterPumpReceived(kv::platform::Persistent* APump, std::uint32_t AOperationID);

    kv::platform::Owned<THCAudioPlayerSegment> FPlaySegment;
    kv::platform::Owned<THCKNAudioSourcePin> FOutputPin;
    kv::platform::Owned<TKNStringSinkPin> FFileNamePin;
    kv::platform::Owned<TKNInt64TimeRangedStatePin> FProgressPin;
    kv::platform::Owned<TKNBoolStatePin> FEnablePin;
    kv::platform::Owned<TKNBoolStatePin> FPausePin;
    kv::platform::Owned<TKNClockSinkPin> FClockPin;
    std::unique_ptr<TQDMainThreadNotify> FStopNotify;
    std::unique_ptr<TQDMainThreadNotify> FStoppingNotify;
    std::unique_ptr<TQDMainThreadNotify> FProcessNotify;
};

class THCWavePlayer : public THCCommonPlayer {
public:
    explicit THCWavePlayer(kv::platform::Component* AOwner);
    ~THCWavePlayer() override;
    KV_DECLARE_CLASS()

    void SetOnError(TQDErrorEvent AValue);

    TQDTextCaptionEvent FOnCaptionText;
    TQDErrorEvent FOnError;

protected:
    void OpenFile() override;
    void CloseFile() override;
    void StartPlaying(bool ARestart) override;
    void Rewind() override;
    std::int64_t ReadSamples(void* ADest, std::int64_t ACount) override;
    void ReportReadError() override;

private:
    void RaiseDeviceError(const std::string& AErrorText, std::int32_t AErrorCode);

    std::unique_ptr<kv::platform::WaveFile> FFile;
    std::int64_t FReadPosition = 0;
    std::int64_t FAudioStart = 0;
    std::int32_t FReadError = 0;  // the layer's number for the last failed read
};
