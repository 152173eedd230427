/*
 * Plays a wave file as an audio stream: a segment object keeps a start and a stop frame in order,
 * a common player reads buffers of frames and submits them on its output pin, and the wave player
 * opens the file, reads its frames and reports its errors. Reads come from the internal clock
 * generator's ticks, from clock-pin ticks with an external clock, from master-pump pulls arriving
 * on the output pin, or from Pump. The component lock guards the settings while FReadSection
 * guards the stream state only around reading it, so FStreamSerial lets a read that let go of the
 * locks see that the stream changed. Stops, stopping notices and progress go to the main thread
 * through notifies.
 */
#include "audio/sources/HCWavePlayer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "audio/sources/HCSourceClock.h"
#include "audio/streams/HCPumping.h"
#include "platform/wavefile/WaveFile.h"

using namespace kv::platform;

namespace {
constexpr std::int64_t kUnitsPerSecond = 10000000;  // 100-ns units
// With the file's name and " ." (as the open errors).
constexpr const char* kHCCantReadFile = "Can't read file : ";

// The buffer width that holds the stream's frames: the valid bits when their
// container is the stream's, else the container itself (24 valid bits stored
// in 32 would otherwise give 3-byte samples for 4-byte frames).
std::uint32_t BufferBits(const THCWaveFormatExtensible& AFormat)
{
    const std::uint32_t valid = AFormat.wValidBitsPerSample;
    // A valid-bit count of 0, or one whose container differs from the stored width, falls back to
    // the stored width.
    return valid != 0 && ContainerBits(valid) == AFormat.Format.wBitsPerSample ? valid : AFormat.Format.wBitsPerSample;
}
}  // namespace

// ---- THCAudioPlayerSegment ---------------------------------------------------------

const ClassInfo& THCAudioPlayerSegment::StaticClassInfo()
{
    static const ClassInfo info =
        ClassBuilder<THCAudioPlayerSegment>("THCAudioPlayerSegment", TZKPersistent::StaticClassInfo())
            .Property("StartSample", &THCAudioPlayerSegment::GetStartSample, &THCAudioPlayerSegment::SetStartSample,
                      DefaultValue(0))
            .Property("StopSample", &THCAudioPlayerSegment::GetStopSample, &THCAudioPlayerSegment::SetStopSample,
                      DefaultValue(100))
            .Property("Enabled", &THCAudioPlayerSegment::GetEnabled, &THCAudioPlayerSegment::SetEnabled,
                      DefaultValue(0))
            .Build();
    return info;
}

void THCAudioPlayerSegment::Assign(Persistent* ASource)
{
    // Another segment's three values are copied under this segment's write lock, each read through
    // the source's own getter; any other source goes to the base class.
    if (auto* source = dynamic_cast<THCAudioPlayerSegment*>(ASource)) {
        auto section = FLock->WriteLock();
        FStartSample = source->GetStartSample();
        FStopSample = source->GetStopSample();
        FEnabled = source->GetEnabled();
        return;
    }
    TZKPersistent::Assign(ASource);
}

void THCAudioPlayerSegment::DefineProperties(Filer& AFiler)
{
    TZKPersistent::DefineProperties(AFiler);
    // Obsolete names of the two ends: read, never written.
    AFiler.DefineProperty(
        "StartFrame", [this](Reader& R) { SetStartSample(R.ReadInteger()); }, nullptr, false);
    AFiler.DefineProperty(
        "StopFrame", [this](Reader& R) { SetStopSample(R.ReadInteger()); }, nullptr, false);
}

std::int64_t THCAudioPlayerSegment::GetStartSample() const { return FLock->Getter(FStartSample); }
std::int64_t THCAudioPlayerSegment::GetStopSample() const { return FLock->Getter(FStopSample); }
bool THCAudioPlayerSegment::GetEnabled() const { return FLock->Getter(FEnabled); }
void THCAudioPlayerSegment::SetEnabled(bool AValue) { FLock->Setter(FEnabled, AValue); }

void THCAudioPlayerSegment::SetStartSample(std::int64_t AValue)
{
    // The callback keeps start at or below stop by moving stop up: with 0 .. 100, a start of 150
    // gives 150 .. 150.
    FLock->SetterMin(FStartSample, AValue, std::int64_t{0}, [this] {
        if (FStopSample < FStartSample)
            FStopSample = FStartSample;
    });
}

void THCAudioPlayerSegment::SetStopSample(std::int64_t AValue)
{
    // Here start moves down instead: with 50 .. 100, a stop of 20 gives 20 .. 20.
    FLock->SetterMin(FStopSample, AValue, std::int64_t{0}, [this] {
        if (FStartSample > FStopSample)
            FStartSample = FStopSample;
    });
}

// ---- THCCommonPlayer ------------------------------------------------------------------

THCCommonPlayer::THCCommonPlayer(Component* AOwner) : TZKComponent(AOwner)
{
    // Made outside design mode only; the progress and stop notifies are checked for null where
    // they are used.
    if (!IsDesigning()) {
        FProcessNotify = std::make_unique<TQDMainThreadNotify>([this](TQDMainThreadNotify*) { DoProgress(); });
        FStopNotify = std::make_unique<TQDMainThreadNotify>([this](TQDMainThreadNotify*) { DoStop(); });
        FStoppingNotify = std::make_unique<TQDMainThreadNotify>([this](TQDMainThreadNotify*) { DoStopping(); });
    }
    FPlaySegment.reset(Construct<THCAudioPlayerSegment>(this));
    FOutputPin.reset(Construct<THCKNAudioSourcePin>(
        this, FLock.get(), [this](TKNBasicPin*, PDataTypeID, IKNNotifyOperation* O, TKNNotifyState) {
            return ProcessOutputOperation(O);
        }));
    FFileNamePin.reset(Construct<TKNStringSinkPin>(this, FLock.get()));
    FFileNamePin->FOnDataChange = [this](TKNPin*, const std::string& AValue) { SetFileName(AValue); };
    FProgressPin.reset(Construct<TKNInt64TimeRangedStatePin>(this, FLock.get()));
    FProgressPin->FOnDataChange = [this](TKNPin*, std::int64_t AValue, std::int64_t, std::int64_t, TDateTime, TDateTime,
                                         bool) { SetPosition(AValue); };
    FEnablePin.reset(Construct<TKNBoolStatePin>(this, FLock.get()));
    FEnablePin->FOnDataChange = [this](TKNPin*, bool AValue) { SetEnabled(AValue); };
    FPausePin.reset(Construct<TKNBoolStatePin>(this, FLock.get()));
    FPausePin->FOnDataChange = [this](TKNPin*, bool AValue) { SetPaused(AValue); };
    FClockPin.reset(Construct<TKNClockSinkPin>(this, FLock.get()));
    // Every operation on the clock pin is answered with whether a clock is needed, and the result
    // is always 0.
    FClockPin->FOnPinNotificationEvent = [this](TKNBasicPin*, PDataTypeID, IKNNotifyOperation* O, TKNNotifyState) {
        ClockPinNeeded(O);
        return TKNNotifyResult(0);
    };
    // Clock-pin ticks read a buffer only while paused or as the pump on an external clock.
    FClockPin->FOnClock = [this](TKNPin*) { ClockPinTick(); };
    FClockPin->AddFunctionDependant(FOutputPin.get());
}

THCCommonPlayer::~THCCommonPlayer()
{
    // Under the stop lock the clock generator goes first, before the pins and notifies its ticks
    // use.
    auto stop = FLock->StopLock();
    FClockGen.reset();
    FClockPin.reset();
    FPausePin.reset();
    FEnablePin.reset();
    FProgressPin.reset();
    FFileNamePin.reset();
    FOutputPin.reset();
    FPlaySegment.reset();
    FProcessNotify.reset();
    FStoppingNotify.reset();
    FStopNotify.reset();
}

const ClassInfo& THCCommonPlayer::StaticClassInfo()
{
    static const ClassInfo info =
        ClassBuilder<THCCommonPlayer>("THCCommonPlayer", TZKComponent::StaticClassInfo())
            .Property("FileName", &THCCommonPlayer::GetFileName, &THCCommonPlayer::SetFileName)
            .Property("RestartOnNewFile", &THCCommonPlayer::GetRestartOnNewFile, &THCCommonPlayer::SetRestartOnNewFile,
                      DefaultValue(1))
            .Property("PumpPriority", &THCCommonPlayer::GetPumpPriority, &THCCommonPlayer::SetPumpPriority,
                      DefaultValue(0))
            .Property("Enabled", &THCCommonPlayer::GetEnabled, &THCCommonPlayer::SetEnabled, DefaultValue(1))
            .Property("Paused", &THCCommonPlayer::GetPaused, &THCCommonPlayer::SetPaused, DefaultValue(0))
            .Property("Loop", &THCCommonPlayer::GetLoop, &THCCommonPlayer::SetLoop, DefaultValue(0))
            .Property("ClockSource", &THCCommonPlayer::GetClockSource, &THCCommonPlayer::SetClockSource,
                      QDClockSourceOptions())
            .Property("PlaySegment", &THCCommonPlayer::GetPlaySegment, &THCCommonPlayer::SetPlaySegment)
            .Property("BufferSize", &THCCommonPlayer::GetBufferSize, &THCCommonPlayer::SetBufferSize,
                      DefaultValue(1024))
            .Event("OnProgress", &THCCommonPlayer::FOnProgress, "THCAudioProgressEvent")
            .Event("OnStop", &THCCommonPlayer::FOnStop)
            .Property("OutputPin", &THCCommonPlayer::GetOutputPin, nullptr)
            .Property("FileNamePin", &THCCommonPlayer::GetFileNamePin, nullptr)
            .Property("ProgressPin", &THCCommonPlayer::GetProgressPin, nullptr)
            .Property("EnablePin", &THCCommonPlayer::GetEnablePin, nullptr)
            .Property("PausePin", &THCCommonPlayer::GetPausePin, nullptr)
            .Property("ClockPin", &THCCommonPlayer::GetClockPin, nullptr)
            .Build();
    return info;
}

void THCCommonPlayer::BeforeDestruction()
{
    {
        // Stop sent and clock destroyed; an exception from the close is swallowed so the output
        // pin is still disconnected and the base still runs.
        auto stop = FLock->StopLock();
        try {
            CloseAndStop(true, true, false);
        } catch (const std::exception&) {
        }
        FOutputPin->Disconnect();
    }
    TZKComponent::BeforeDestruction();
}

void THCCommonPlayer::DoLoaded()
{
    TZKComponent::DoLoaded();
    // SetEnabled skips starting while loading; the start is made here once the properties are in.
    if (FEnabled)
        RequestPumpAndStart(false);
}

void THCCommonPlayer::Open()
{
    auto section = FLock->WriteLock();
    if (section && !FOpened)
        OpenFile();
}

void THCCommonPlayer::Close()
{
    auto section = FLock->WriteLock();
    if (!section || !FOpened)
        return;
    // The end stop goes downstream, and FRunning is cleared so the next start sends a start
    // operation again.
    FOutputPin->EndStop();
    FRunning = false;
    CloseStream();
}

void THCCommonPlayer::CloseStream()
{
    std::lock_guard read(FReadSection);
    CloseFile();
    FOpened = false;
    FReadFailed = false;
    // A new serial tells a SendNextBuffer that let go of the locks that its stream is gone.
    ++FStreamSerial;
}

void THCCommonPlayer::Pump()
{
    auto section = FLock->WriteLock();
    // Only with an external clock or while paused; paused, SendNextBuffer reads nothing.
    if (section && (FClockSource == TQDClockSource::csExternal || FPaused))
        SendNextBuffer(true);
}

void THCCommonPlayer::Pause()
{
    auto section = FLock->WriteLock();
    if (!section || FPaused)
        return;
    FPaused = true;
    FPausePin->SetValue(true);
    // In design mode only the flag and the pin change.
    if (IsDesigning())
        return;
    if (FEnabled) {
        auto pause = KNMakeOperation<TKNQDPauseOperation>();
        FOutputPin->Notify(pause.get());
    }
    // No ticks while paused; Resume starts the clock again.
    StopClock();
}

void THCCommonPlayer::Resume()
{
    auto section = FLock->WriteLock();
    if (!section || !FPaused)
        return;
    FPaused = false;
    FPausePin->SetValue(false);
    if (IsDesigning() || !FEnabled)
        return;
    auto resume = KNMakeOperation<TKNQDResumeOperation>();
    FOutputPin->Notify(resume.get());
    // One buffer goes out at once, asking for room, before the clock restarts.
    ReadAndSendBuffer(true);
    StartClock();
    // Pumps counted while paused during a start are made up now, one read each.
    while (FPumpCounter > 0) {
        --FPumpCounter;
        ReadAndSendBuffer();
    }
}

std::string THCCommonPlayer::GetFileName() const { return FLock->Getter(FFileName); }

void THCCommonPlayer::SetFileName(std::string AValue)
{
    auto section = FLock->WriteLock();
    if (!section || FFileName == AValue)
        return;
    FFileName = std::move(AValue);
    if (!FEnabled)
        return;
    // Toggling Enabled closes the old stream with an end stop (RestartOnNewFile is on) and starts
    // the new one from its first frame.
    if (FRestartOnNewFile) {
        SetEnabled(false);
        SetEnabled(true);
    } else if (!IsDesigning() && !IsLoading()) {
        // The old stream closes without a stop downstream; the new one
        // continues it.
        RequestStop(false, false, false);
        RequestPumpAndStart(false);
    }
}

bool THCCommonPlayer::GetRestartOnNewFile() const { return FLock->Getter(FRestartOnNewFile); }
void THCCommonPlayer::SetRestartOnNewFile(bool AValue) { FLock->Setter(FRestartOnNewFile, AValue); }
std::int32_t THCCommonPlayer::GetPumpPriority() const { return FLock->Getter(FPumpPriority); }
void THCCommonPlayer::SetPumpPriority(std::int32_t AValue) { FLock->Setter(FPumpPriority, AValue); }
bool THCCommonPlayer::GetEnabled() const { return FLock->Getter(FEnabled); }

void THCCommonPlayer::SetEnabled(bool AValue)
{
    auto section = FLock->WriteLock();
    if (!section)
        return;
    // Enabling an enabled player that failed to open goes on, so it tries again; disabling a
    // disabled one returns.
    if (FEnabled == AValue && (!FEnabled || FOpened))
        return;
    FEnabled = AValue;
    if (AValue) {
        if (!IsDesigning() && !IsLoading())
            RequestPumpAndStart(false);
    } else {
        // Sends a stop and destroys the clock; with RestartOnNewFile the stop is an end stop.
        CloseAndStop(true, true, FRestartOnNewFile);
    }
    FEnablePin->SetValue(AValue);
}

bool THCCommonPlayer::GetPaused() const { return FLock->Getter(FPaused); }

void THCCommonPlayer::SetPaused(bool AValue)
{
    auto section = FLock->WriteLock();
    if (!section || FPaused == AValue)
        return;
    // Pause and Resume take the lock again and carry the pin, the downstream operations and the
    // clock along.
    if (FPaused)
        Resume();
    else
        Pause();
}

bool THCCommonPlayer::GetLoop() const { return FLock->Getter(FLoop); }
void THCCommonPlayer::SetLoop(bool AValue) { FLock->Setter(FLoop, AValue); }
TQDClockSource THCCommonPlayer::GetClockSource() const { return FLock->Getter(FClockSource); }
void THCCommonPlayer::SetClockSource(TQDClockSource AValue) { FLock->Setter(FClockSource, AValue); }

void THCCommonPlayer::SetPlaySegment(THCAudioPlayerSegment* AValue)
{
    if (AValue)
        FPlaySegment->Assign(AValue);
}

std::int32_t THCCommonPlayer::GetBufferSize() const { return FLock->Getter(FBufferSize); }
void THCCommonPlayer::SetBufferSize(std::int32_t AValue) { FLock->SetterMin(FBufferSize, AValue, 1); }

// The stream's getters take the read section alone: a read holds it only
// around the read itself, while the player's lock may be held (or passed,
// by a stop) for as long as a question or a delivery takes.
THCWaveFormatExtensible THCCommonPlayer::GetWaveFormat()
{
    std::lock_guard read(FReadSection);
    // A closed stream gives a default-constructed format.
    return FOpened ? FWaveFormat : THCWaveFormatExtensible{};
}

std::int64_t THCCommonPlayer::Length() { return StreamGetter(FLength); }
std::int64_t THCCommonPlayer::GetPosition() { return StreamGetter(FSample); }

void THCCommonPlayer::SetPosition(std::int64_t AValue)
{
    auto section = FLock->WriteLock();
    if (!section)
        return;
    {
        std::lock_guard read(FReadSection);
        FSample = AValue;
        // Rewind clears the end flag and, in the wave player, moves the read position; nothing
        // bounds the value: past the stop, the next read loops or ends.
        Rewind();
    }
    // The flush goes out on the output pin after the move, outside the read section.
    auto flush = KNMakeOperation<TKNFlushStreamOperation>();
    FOutputPin->Notify(flush.get());
}

std::int64_t THCCommonPlayer::GetPositionTime()
{
    std::lock_guard read(FReadSection);
    const std::int64_t rate = FWaveFormat.Format.nSamplesPerSec;
    // The 128-bit product keeps frames × 10^7 from overflowing: 48,000 frames at 48,000 Hz give
    // 10,000,000 units, one second; a rate of 0 gives 0.
    return rate == 0 ? 0 : static_cast<std::int64_t>(static_cast<__int128>(FSample) * kUnitsPerSecond / rate);
}

void THCCommonPlayer::SetPositionTime(std::int64_t AValue)
{
    auto section = FLock->WriteLock();
    if (!section)
        return;
    std::lock_guard read(FReadSection);
    const std::int64_t rate = FWaveFormat.Format.nSamplesPerSec;
    // Truncates toward zero: 5,000,000 units at 44,100 Hz give frame 22,050; a rate of 0 gives
    // frame 0.
    FSample = static_cast<std::int64_t>(static_cast<__int128>(AValue) * rate / kUnitsPerSecond);
    Rewind();
}

std::int64_t THCCommonPlayer::Duration()
{
    std::lock_guard read(FReadSection);
    const std::int64_t rate = FWaveFormat.Format.nSamplesPerSec;
    // The length in the same units; a rate of 0 gives 0.
    return rate == 0 ? 0 : static_cast<std::int64_t>(static_cast<__int128>(FLength) * kUnitsPerSecond / rate);
}

bool THCCommonPlayer::IsOpen() { return StreamGetter(FOpened); }
bool THCCommonPlayer::IsPump() { return FLock->Getter(FIsPump); }
std::int32_t THCCommonPlayer::FrameDelay() { return StreamGetter(FFrameDelay); }

bool THCCommonPlayer::SendPumpRequest(float ADesiredRate)
{
    return HCRequestMasterPump(*FOutputPin, this, FPumpPriority, ADesiredRate, FMasterPump);
}

void THCCommonPlayer::RequestPumpAndStart(bool ARestart)
{
    auto section = FLock->WriteLock();
    if (!section)
        return;
    // An external clock sends no request: the player counts as the pump.
    if (FClockSource == TQDClockSource::csExternal) {
        FIsPump = true;
        StartPlaying(ARestart);
        return;
    }
    FIsPump = SendPumpRequest(1.0f);
    if (FIsPump) {
        StartPlaying(ARestart);
    } else {
        // Lost: FInStartPump marks the start, so a read that finds the player paused during it
        // counts pumps for Resume.
        FInStartPump = true;
        StartPlaying(ARestart);
        FInStartPump = false;
    }
}

void THCCommonPlayer::StartClock()
{
    // Only the pump on the internal clock starts one, and only while none runs.
    if (!FIsPump || FClockSource != TQDClockSource::csInternal || FClockGen)
        return;
    // The period is the buffer's exact duration: a whole-millisecond period
    // would run fast and pile latency up downstream.
    std::uint32_t rate = 0;
    std::int64_t period = 0;
    {
        std::lock_guard read(FReadSection);
        rate = FWaveFormat.Format.nSamplesPerSec;
        // The fallback for a rate of 0: the delay in milliseconds, as 100-ns units.
        period = static_cast<std::int64_t>(FFrameDelay) * 10000;
    }
    // 1,024 frames at 44,100 Hz last about 23.22 ms, where a 23 ms period would tick about 1%
    // fast.
    if (rate > 0)
        period = HCFramesDuration(static_cast<std::uint64_t>(std::max(FBufferSize, 0)), rate);
    // At least one unit; a new clock starts owing no reads.
    FClockPeriod = std::max<std::int64_t>(period, 1);
    FOwedReads.Clear();
    FClockGen = std::make_unique<TQDClockGen>(this, FClockPeriod, [this] { ClockTick(); });
}

void THCCommonPlayer::StopClock() { HCStopClock(*FLock, FClockGen); }

void THCCommonPlayer::ClockTick()
{
    // GetPaused takes the lock on its own, before the write lock is tried.
    if (GetPaused())
        return;
    auto section = FLock->WriteLock();
    if (!section)
        return;
    // Due gives the reads owed at this tick; each after the first is sent as a catch-up.
    const std::int32_t due = FOwedReads.Due(FClockPeriod);
    for (std::int32_t made = 0; made < due; ++made) {
        switch (SendNextBuffer(true, made > 0)) {
            case TPlayerRead::Sent: continue;
            // No room downstream: Owe records the due count and the reads made; the position did
            // not move, so no frame is skipped.
            case TPlayerRead::NoRoom: FOwedReads.Owe(due, made); return;
            // Nothing to send (disabled, paused, ended, closed): the debt is dropped.
            case TPlayerRead::Nothing: FOwedReads.Clear(); return;
        }
    }
    FOwedReads.Clear();
}

void THCCommonPlayer::ClockPinTick()
{
    // Paused, SendNextBuffer reads nothing; it may only count pumps during a start.
    if (GetPaused())
        ReadAndSendBuffer(true);
    else if (IsPump() && GetClockSource() == TQDClockSource::csExternal)
        ReadAndSendBuffer(true);
}

void THCCommonPlayer::ClockPinNeeded(IKNNotifyOperation* AOperation)
{
    HCAnswerClockNeeded(*FClockPin, AOperation, [this] { return GetEnabled() && !GetPaused(); });
}

void THCCommonPlayer::ReadAndSendBuffer(bool AAskRoom)
{
    auto section = FLock->WriteLock();
    if (section)
        SendNextBuffer(AAskRoom);
}

THCCommonPlayer::TPlayerRead THCCommonPlayer::SendNextBuffer(bool AAskRoom, bool ACatchUp)
{
    if (!FEnabled)
        return TPlayerRead::Nothing;
    if (FPaused) {
        // A pump during a paused start is remembered as two reads that Resume makes up.
        if (FInStartPump)
            FPumpCounter = 2;
        return TPlayerRead::Nothing;
    }
    TPlayerRead sent = TPlayerRead::Nothing;
    std::uint64_t stream = 0;
    bool inSegment = false, opened = false;
    {
        // A snapshot of the serial, the segment and the open state; the section is let go before
        // asking downstream.
        std::lock_guard guard(FReadSection);
        if (FAtEnd)
            return sent;
        stream = FStreamSerial;
        // The stop is inclusive: at the stop frame the position is still inside.
        inSegment = FSample <= FStopSample;
        opened = FOpened;
    }
    if (inSegment)
        UpdateCaption();
    // Outside the segment or closed, nothing is read and the end handling below decides.
    if (inSegment && opened) {
        // The read waits: the pace gives way, no frame is lost.
        if (AAskRoom && FBufferSize > 0 &&
            !HCHasRoomDownstream(*FOutputPin, static_cast<std::uint32_t>(FBufferSize), ACatchUp))
            return TPlayerRead::NoRoom;
        // Nothing is read for a pin connected to nothing.
        const bool connected = FOutputPin->IsConnected();
        Ref<THCAudioBuffer> buffer;
        {
            std::lock_guard guard(FReadSection);
            // The lock was let go while the question travelled: the stream
            // may have been closed, changed, paused or ended meanwhile.
            if (!FEnabled || FPaused || FAtEnd || !FOpened || FStreamSerial != stream || FSample > FStopSample)
                return sent;
            // Unconnected, the buffer stays null and the return below leaves the position
            // unchanged.
            if (connected)
                buffer = ReadBuffer();
            // A stream that gave out early has its stop moved to its last frame.
            if (!buffer && FSample <= FStopSample)
                return sent;
        }
        // The buffer goes out after the read section is let go, so a slow delivery does not hold
        // the stream's getters.
        if (buffer) {
            // Progress goes to the main thread only when a handler or a connected progress pin
            // listens.
            if ((FOnProgress || FProgressPin->IsConnected()) && FProcessNotify)
                FProcessNotify->Notify(false);
            FOutputPin->SubmitBuffer(*buffer);
            sent = TPlayerRead::Sent;
        }
    }
    {
        std::lock_guard guard(FReadSection);
        // Still inside the segment, already ended, or another stream by now: no end handling.
        if (FSample <= FStopSample || FAtEnd || FStreamSerial != stream)
            return sent;
        // A failing stream is not read again, and a segment left empty by a
        // stream that gave out early has nothing to loop over.
        if (FLoop && !FReadFailed && FStartSample <= FStopSample) {
            // Looping restarts at the segment's start: with stop 99 and buffers of 64, frames
            // 0..63, then 64..99, then 0 again.
            FSample = FStartSample;
            Rewind();
            return sent;
        }
        // The position is clamped to the stop, and the end flag stops further reads until a
        // rewind.
        FSample = FStopSample;
        FAtEnd = true;
    }
    // DoStopping runs on the main thread and checks FAtEnd again before stopping.
    FStoppingNotify->Notify(false);
    return sent;
}

Ref<THCAudioBuffer> THCCommonPlayer::ReadBuffer()
{
    // Reads end at the segment's stop (inclusive) and at the stream's end.
    const std::int64_t end = std::min({FSample + FBufferSize, FStopSample + 1, FLength});
    // end is the earliest of a full buffer, one past the stop and the stream's length: at 64 with
    // stop 99 and buffers of 64, end is 100, so 36 frames.
    if (end <= FSample)
        return nullptr;
    const std::int64_t count = end - FSample;
    // The previous buffer is filled again when nobody kept it and it has the
    // stream's format and this size (a receiver that kept its samples keeps
    // them: the write below gives the buffer a block of its own).
    const bool reuse = FReadBuffer && FReadBuffer->RefCount() == 1 && FReadBuffer->GetSize() == count &&
                       std::memcmp(&FReadBufferFormat, &FWaveFormat, sizeof FWaveFormat) == 0;
    // A new buffer takes the stream's rate, channels and mask, and its width from BufferBits.
    if (!reuse) {
        FReadBuffer = THCAudioBuffer::CreateSizeEx(FWaveFormat.Format.nSamplesPerSec, BufferBits(FWaveFormat),
                                                   FWaveFormat.Format.nChannels, static_cast<std::uint32_t>(count),
                                                   FWaveFormat.dwChannelMask);
        FReadBufferFormat = FWaveFormat;
    }
    Ref<THCAudioBuffer> buffer = FReadBuffer;
    std::uint8_t* data = buffer->GetWriteData();
    const std::uint32_t step = buffer->GetDataStep();
    // A read may return fewer frames than asked (a decoder's block end):
    // read on until the buffer is full or the stream gives nothing.
    std::int64_t done = 0;
    while (done < count) {
        // Each read writes after the frames already filled, done × the data step bytes in.
        const std::int64_t more = ReadSamples(data + done * step, count - done);
        if (more <= 0) {
            // Nothing more (or a failure) before the stated length: a cut or
            // damaged stream ends here, as at its end, after these frames.
            FReadFailed = FReadFailed || more < 0;
            // E.g. length 1,000, a read at 600 that ends after 10 frames: length 610, stop at most
            // 609; FReadFailed is set only by a negative result and never cleared here.
            FLength = FSample + done;
            FStopSample = std::min(FStopSample, FLength - 1);
            break;
        }
        done += more;
    }
    // No frame at all: null, and FSample stays.
    if (done == 0)
        return nullptr;
    // A short read shrinks the buffer to the frames it holds.
    if (done < count)
        buffer->Resize(static_cast<std::uint32_t>(done), true);
    FSample += done;
    return buffer;
}

// Only the end flag here; the wave player also moves its read position.
void THCCommonPlayer::Rewind() { FAtEnd = false; }

void THCCommonPlayer::DoProgress()
{
    std::int64_t start = 0, stop = 0, current = 0;
    double rate = 0;
    THCAudioProgressEvent handler;
    {
        // The handler and the values are copied under the locks; the handler and the pin run
        // outside them.
        auto section = FLock->WriteLock();
        handler = FOnProgress;
        std::lock_guard read(FReadSection);
        start = FStartSample;
        stop = FStopSample;
        current = FSample;
        rate = FWaveFormat.Format.nSamplesPerSec;
    }
    if (handler)
        handler(this, start, stop, current);
    // Frames become fractions of a day for the pin's times: at 44,100 Hz frame 44,100 is 1/86,400
    // day, one second; a rate of 0 divides by 1.
    const double day = rate > 0 ? rate * 86400.0 : 1.0;
    FProgressPin->SubmitValueRange(current, start, stop, start / day, stop / day);
}

void THCCommonPlayer::RequestStop(bool ASendStop, bool ADestroyTimer, bool AIsEndStop)
{
    {
        auto stop = FLock->StopLock();
        // A closed player posts nothing; a second request before DoStop runs overwrites the first
        // one's flags.
        if (!FOpened)
            return;
        FRequestSendStop = ASendStop;
        FRequestDestroyTimer = ADestroyTimer;
        FIsEndStop = AIsEndStop;
    }
    // Posted to the main thread; in design mode there is no notify and nothing is posted.
    if (FStopNotify)
        FStopNotify->Notify(false);
}

void THCCommonPlayer::DoStop()
{
    bool sendStop = false, destroyTimer = false, isEndStop = false, readFailed = false;
    {
        auto section = FLock->WriteLock();
        sendStop = FRequestSendStop;
        destroyTimer = FRequestDestroyTimer;
        isEndStop = FIsEndStop;
        std::lock_guard read(FReadSection);
        // FReadFailed is taken before the close, as CloseStream clears it.
        readFailed = FReadFailed;
    }
    CloseAndStop(sendStop, destroyTimer, isEndStop);
    if (isEndStop) {
        auto section = FLock->WriteLock();
        // An end stop leaves the player disabled.
        FEnabled = false;
    }
    // Reported once the stop is complete, so an unhandled report leaves the
    // player stopped.
    if (readFailed)
        ReportReadError();
}

void THCCommonPlayer::DoStopping()
{
    // The notice belongs to the play that reached its end. A play started
    // since (stopped and started again, a new file) or moved away from the
    // end has been rewound: it is not stopped, and no OnStop tells the window
    // it was.
    bool restart = false;
    {
        auto section = FLock->ReadLock();
        // With RestartOnNewFile the end sends an end stop downstream; without it, the stream
        // closes with no stop sent.
        restart = FRestartOnNewFile;
        std::lock_guard read(FReadSection);
        if (!FAtEnd)
            return;
    }
    RequestStop(restart, true, true);
}

void THCCommonPlayer::CloseAndStop(bool ASendStop, bool ADestroyTimer, bool AIsEndStop)
{
    auto stop = FLock->StopLock();
    if (!FOpened)
        return;
    // So the first master pull after the close gets a buffer whatever its operation ID.
    FFirstRequest = true;
    // OnStop runs under the stop lock, before the clock and the stream go.
    if (FOnStop)
        FOnStop(this);
    if (ADestroyTimer)
        StopClock();
    if (ASendStop) {
        if (AIsEndStop)
            FOutputPin->EndStop();
        else
            FOutputPin->Stop();
        // Without a stop sent FRunning stays set, so the next StartPlaying sends no start
        // operation and the stream goes on.
        FRunning = false;
    }
    CloseStream();
}

TKNNotifyResult THCCommonPlayer::ProcessOutputOperation(IKNNotifyOperation* AOperation)
{
    auto section = FLock->WriteLock();
    if (!section)
        return 0;
    TKNNotifyOperation* op = AOperation->Instance();
    if (op->Is<TKNStartSampleRateOperation>()) {
        // A sample-rate start reaching the output pin starts playing, then goes on through the
        // pin.
        StartPlaying(false);
        return FOutputPin->Notify(AOperation);
    }
    if (op->Is<TKNStopOperation>()) {
        // The stop is carried out on the main thread, with the clock destroyed.
        RequestStop(true, true, false);
        return FOutputPin->Notify(AOperation);
    }
    if (auto* master = op->As<TKNMasterPumpOperation>()) {
        // Master pulls are handled here and not passed on.
        MasterPumpReceived(master->Pump, op->FOperationID);
        return 0;
    }
    // A disabled player, or one without a file, sends an ignore operation before the query goes
    // on.
    if (op->Is<TKNQueryStreamOperation>() && (!FEnabled || FFileName.empty())) {
        auto ignore = KNMakeOperation<TKNIgnoreStreamOperation>();
        FOutputPin->Notify(ignore.get());
    }
    return FOutputPin->Notify(AOperation);
}

void THCCommonPlayer::MasterPumpReceived(Persistent* APump, std::uint32_t AOperationID)
{
    auto section = FLock->WriteLock();
    if (!section)
        return;
    // A master pull that reaches the player by two routes gives one buffer.
    if (!FIsPump && APump == FMasterPump && (AOperationID != FLastOperationID || FFirstRequest))
        ReadAndSendBuffer();
    // The first-request mark lasts only until the first pull after a close, whether it read or
    // not.
    FFirstRequest = false;
    FLastOperationID = AOperationID;
}

// ---- THCWavePlayer ----------------------------------------------------------------------

THCWavePlayer::THCWavePlayer(Component* AOwner) : THCCommonPlayer(AOwner) {}

THCWavePlayer::~THCWavePlayer() = default;

const ClassInfo& THCWavePlayer::StaticClassInfo()
{
    static const ClassInfo info = ClassBuilder<THCWavePlayer>("THCWavePlayer", THCCommonPlayer::StaticClassInfo())
                                      .Event("OnCaptionText", &THCWavePlayer::FOnCaptionText, "TQDTextCaptionEvent")
                                      .Event("OnError", &THCWavePlayer::FOnError, "TQDErrorEvent")
                                      .Build();
    return info;
}

void THCWavePlayer::SetOnError(TQDErrorEvent AValue)
{
    auto section = FLock->WriteLock();
    if (section)
        FOnError = std::move(AValue);
}

void THCWavePlayer::RaiseDeviceError(const std::string& AErrorText, std::int32_t AErrorCode)
{
    TQDErrorEvent handler;
    {
        auto section = FLock->ReadLock();
        // Copied under the read lock and raised outside it, so a handler may call back into the
        // player.
        handler = FOnError;
    }
    QDRaiseDeviceError(handler, this, AErrorText, AErrorCode);
}

void THCWavePlayer::OpenFile()
{
    auto section = FLock->WriteLock();
    if (!section)
        return;
    // FFirstBuffer is set even when no name is given or the open fails; in those cases FOpened is
    // left as it was.
    FFirstBuffer = true;
    if (FFileName.empty())
        return;
    WaveFileError error;
    std::unique_ptr<WaveFile> file = WaveFile::Open(FFileName, error);
    if (!file) {
        // An open failure goes to OnError with the file's error text and code.
        RaiseDeviceError(error.text, error.code);
        return;
    }
    static_assert(sizeof(THCWaveFormatExtensible) == sizeof(WaveFormatExtensible));
    std::lock_guard read(FReadSection);
    // Copied byte for byte; the static_assert keeps the two layouts the same size.
    std::memcpy(static_cast<void*>(&FWaveFormat), &file->Format(), sizeof(FWaveFormat));
    const WaveStreamInfo& info = file->Info();
    FLength = info.lengthFrames;
    // E.g. 1,024 frames at 44,100 Hz: round(1,024,000 / 44,100) = 23 ms; decoded, round(999 /
    // 43.07) = 23 ms as well.
    const double rate = FWaveFormat.Format.nSamplesPerSec;
    // Milliseconds per buffer, for the pump request; a decoded stream's is
    // taken from 999 ms.
    if (file->Decoded())
        FFrameDelay = static_cast<std::int32_t>(std::nearbyint(999.0 / (rate / FBufferSize)));
    else
        FFrameDelay = static_cast<std::int32_t>(std::nearbyint(static_cast<double>(FBufferSize) * 1000.0 / rate));
    FAudioStart = info.startFrame;
    FReadPosition = FAudioStart;
    // Opening again drops the file held before; the serial bump marks a new stream.
    FFile = std::move(file);
    FOpened = true;
    FReadFailed = false;
    ++FStreamSerial;
}

void THCWavePlayer::CloseFile()
{
    FFile.reset();
    FWaveFormat = THCWaveFormatExtensible{};
}

void THCWavePlayer::StartPlaying(bool ARestart)
{
    auto section = FLock->WriteLock();
    if (!section || FFileName.empty())
        return;
    // Each start opens the file again, which gives a new stream serial.
    OpenFile();
    const bool segment = GetPlaySegment()->GetEnabled();
    const std::int64_t segmentStart = GetPlaySegment()->GetStartSample();
    const std::int64_t segmentStop = GetPlaySegment()->GetStopSample();
    std::int32_t frameDelay = 0;
    {
        std::lock_guard read(FReadSection);
        if (segment) {
            // Both ends are clamped to the last frame: a length of 1,000 and a segment of
            // 200..5,000 give 200..999.
            FStartSample = std::min(segmentStart, FLength - 1);
            FStopSample = std::min(segmentStop, FLength - 1);
        } else {
            // Without a segment, from the file's first audio frame to its last.
            FStartSample = FAudioStart;
            FStopSample = FLength - 1;
        }
        FSample = FStartSample;
        FFirstBuffer = true;
        Rewind();
        // The pump request asks with the delay as opened; 0 is kept as 10 ms.
        frameDelay = FFrameDelay;
        if (FFrameDelay == 0)
            FFrameDelay = 10;
    }
    if (FOpened) {
        // A start operation goes out only on a restart or after a stop that cleared FRunning.
        if (ARestart || !FRunning) {
            auto start = KNMakeOperation<TKNStartWaveOperation>(FWaveFormat, FPaused);
            GetOutputPin()->Notify(start.get());
            // An internal clock that did not win the earlier request sends a start-pump operation.
            if (FClockSource == TQDClockSource::csInternal && !FIsPump) {
                auto startPump = KNMakeOperation<TKNStartPumpOperation>();
                GetOutputPin()->Notify(startPump.get());
            }
        }
    }
    // The desired rate sent is the delay in milliseconds as opened, and the answer replaces
    // FIsPump.
    const bool won = SendPumpRequest(static_cast<float>(frameDelay));
    FIsPump = won;
    if (FOpened && !FPaused)
        StartClock();
    // FRunning is set even when the open failed.
    FRunning = true;
}

void THCWavePlayer::Rewind()
{
    THCCommonPlayer::Rewind();
    // The next ReadSamples seeks to the moved position.
    FReadPosition = FSample;
}

std::int64_t THCWavePlayer::ReadSamples(void* ADest, std::int64_t ACount)
{
    if (!FFile)
        return -1;
    // Seeks only when the file stands elsewhere, as after a rewind; a failed seek keeps the file's
    // error code.
    if (FFile->Position() != FReadPosition && !FFile->Seek(FReadPosition)) {
        FReadError = FFile->LastError();
        return -1;
    }
    const std::int64_t frames = FFile->Read(ADest, ACount);
    if (frames > 0)
        FReadPosition += frames;
    if (frames < 0)
        FReadError = FFile->LastError();
    // 0 tells ReadBuffer that the stream gave nothing more; a negative result marks a failure.
    return frames;
}

void THCWavePlayer::ReportReadError()
{
    std::string name;
    std::int32_t code = 0;
    {
        auto section = FLock->ReadLock();
        name = FFileName;
        code = FReadError;
    }
    // The message is kHCCantReadFile, the name and " ."; the code is the last read error stored.
    RaiseDeviceError(std::string(kHCCantReadFile) + name + " .", code);
}
