#include "audio/devices/HCAudioOut.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>

#include "audio/mixing/HCAudioMixer.h"
#include "audio/streams/HCPumping.h"

using namespace kv::platform;
using kv::platform::Ref;

namespace {

bool IsBufferOperation(const Ref<IKNNotifyOperation>& AOperation)
{
    return AOperation->Instance()->Is<TKNSuppliedBufferOperation>();
}

// Whole milliseconds of audio, the remainder dropped: the measure of the
// prefill and of the bounds that follow from it.
std::int64_t AudioMilliseconds(IHCAudioBuffer& ABuffer)
{
    const std::uint32_t rate = ABuffer.GetSampleRate();
    return rate == 0 ? 0 : static_cast<std::int64_t>(ABuffer.GetSize()) * 1000 / rate;
}

}  // namespace

// ---- THCMasterPumping ----

THCMasterPumping::THCMasterPumping(TZKComponent* AOwner) : TZKPersistent(AOwner) {}

const ClassInfo& THCMasterPumping::StaticClassInfo()
{
    static const ClassInfo info =
        ClassBuilder<THCMasterPumping>("THCMasterPumping", TZKPersistent::StaticClassInfo())
            .Property("Enabled", &THCMasterPumping::GetEnabled, &THCMasterPumping::SetEnabled, DefaultValue(0))
            .Property("Priority", &THCMasterPumping::GetPriority, &THCMasterPumping::SetPriority, DefaultValue(0))
            .Build();
    return info;
}

bool THCMasterPumping::GetEnabled() const { return FLock->Getter(FEnabled); }
void THCMasterPumping::SetEnabled(bool AValue) { FLock->Setter(FEnabled, AValue); }
std::int32_t THCMasterPumping::GetPriority() const { return FLock->Getter(FPriority); }
void THCMasterPumping::SetPriority(std::int32_t AValue) { FLock->Setter(FPriority, AValue); }

// ---- THCBasicAudioOut ----

THCBasicAudioOut::THCBasicAudioOut(Component* AOwner) : TZKComponent(AOwner)
{
    FMasterPumping.reset(Construct<THCMasterPumping>(this));
    FInputPin.reset(Construct<THCKNAudioSinkPin>(
        this, FLock.get(),
        [this](TKNBasicPin*, PDataTypeID, IKNNotifyOperation* O, TKNNotifyState) { return ProcessInputOperation(O); }));
    FEnablePin.reset(Construct<TKNBoolStatePin>(this, FLock.get()));
    FEnablePin->SetValue(true);
    FEnablePin->FOnDataChange = [this](TKNPin*, bool AValue) { SetEnabled(AValue); };
    // What sinks send up the clock pin is ignored (the pin answers nothing).
    FClockOutputPin.reset(Construct<TKNClockSourcePin>(this, FLock.get()));
}

THCBasicAudioOut::~THCBasicAudioOut()
{
    auto stop = FLock->StopLock();
    FClockOutputPin.reset();
    FEnablePin.reset();
    FInputPin.reset();
    FMasterPumping.reset();
    FWaveFormat.reset();
}

const ClassInfo& THCBasicAudioOut::StaticClassInfo()
{
    static const ClassInfo info =
        ClassBuilder<THCBasicAudioOut>("THCBasicAudioOut", TZKComponent::StaticClassInfo())
            .Property("Enabled", &THCBasicAudioOut::GetEnabled, &THCBasicAudioOut::SetEnabled, DefaultValue(1))
            .Property("MasterPumping", &THCBasicAudioOut::GetMasterPumping, &THCBasicAudioOut::SetMasterPumping)
            .Property("InputPin", &THCBasicAudioOut::GetInputPin, nullptr)
            .Property("EnablePin", &THCBasicAudioOut::GetEnablePin, nullptr)
            .Property("ClockOutputPin", &THCBasicAudioOut::GetClockOutputPin, nullptr)
            .Build();
    return info;
}

void THCBasicAudioOut::DefineProperties(Filer& AFiler)
{
    TZKComponent::DefineProperties(AFiler);
    // Obsolete entries of older descriptions: read into MasterPumping, never written.
    AFiler.DefineProperty(
        "PumpPriority", [this](Reader& reader) { FMasterPumping->SetPriority(reader.ReadInteger()); }, [](Writer&) {},
        false);
    AFiler.DefineProperty(
        "EnableMasterPumping", [this](Reader& reader) { FMasterPumping->SetEnabled(reader.ReadBoolean()); },
        [](Writer&) {}, false);
}

bool THCBasicAudioOut::GetEnabled() const { return FLock->Getter(FEnabled); }

void THCBasicAudioOut::SetEnabled(bool AValue)
{
    if (FLock->Setter(FEnabled, AValue, [this] { EnabledChanged(); }))
        FEnablePin->SetValue(AValue);
}

void THCBasicAudioOut::SetMasterPumping(THCMasterPumping* AValue)
{
    if (AValue)
        FMasterPumping->Assign(AValue);
}

std::optional<THCWaveFormatExtensible> THCBasicAudioOut::GetWaveFormat()
{
    auto section = FLock->ReadLock();
    return FWaveFormat;
}

void THCBasicAudioOut::SetWaveFormat(const THCWaveFormatExtensible& AFormat)
{
    auto section = FLock->WriteLock();
    FWaveFormat = AFormat;
}

void THCBasicAudioOut::FreeWaveFormat()
{
    auto section = FLock->WriteLock();
    FWaveFormat.reset();
}

// ---- THCAudioOut ----

THCAudioOut::THCAudioOut(Component* AOwner)
    : THCBasicAudioOut(AOwner), FParams(THCAudioParams::Create()), FBufferQueue(Ref<IKNLock>(FLock.get()))
{
    FDevice.reset(Construct<THCAudioOutDevice>(this));
    if (!IsDesigning()) {
        FProcessNotify = std::make_unique<TQDMainThreadNotify>([this](TQDMainThreadNotify* ASender) {
            auto section = FLock->WriteLock();
            // Passed through while the notify thread closes the device: try again.
            if (!section) {
                ASender->Notify(true);
                return;
            }
            ProcessOperations(false);
        });
        FNotifyThread = std::make_unique<TQDNotifyThread>(this, [this](TQDNotifyThread*) {
            WaveHandle handle;
            {
                std::lock_guard lock(*FParams);
                handle = std::exchange(FCloseHandle, 0);
                // The stream asked to be closed was replaced meanwhile.
                if (!FParams->GetIsOpen() || handle != HOut)
                    handle = 0;
            }
            if (handle != 0 && FPlayOut)
                PlayOut(handle);
            if (handle != 0)
                CloseDevice(true, handle);
            // What waits behind the stream just closed (a new start) would
            // otherwise wait for the next input operation.
            if (FBufferQueue.ItemsCount() > 0)
                FProcessNotify->Notify(true);
        });
        FFailureNotify = std::make_unique<TQDMainThreadNotify>([this](TQDMainThreadNotify*) { StopFailedDevice(); });
    }
}

THCAudioOut::~THCAudioOut()
{
    if (FNotifyThread)
        FNotifyThread->Terminate();
    FNotifyThread.reset();
    FProcessNotify.reset();
    FFailureNotify.reset();
    FBufferQueue.Clear();
    FDevice.reset();
}

const ClassInfo& THCAudioOut::StaticClassInfo()
{
    static const ClassInfo info = ClassBuilder<THCAudioOut>("THCAudioOut", THCBasicAudioOut::StaticClassInfo())
                                      .Property("PrefillInterval", &THCAudioOut::GetPrefillInterval,
                                                &THCAudioOut::SetPrefillInterval, DefaultValue(300))
                                      .Property("Device", &THCAudioOut::GetDevice, &THCAudioOut::SetDevice)
                                      .Event("OnError", &THCAudioOut::FOnError, "TQDErrorEvent")
                                      .Event("OnWarning", &THCAudioOut::FOnWarning, "TQDWarningEvent")
                                      .Build();
    return info;
}

void THCAudioOut::DefineProperties(Filer& AFiler)
{
    THCBasicAudioOut::DefineProperties(AFiler);
    // Obsolete: read and dropped, never written.
    AFiler.DefineProperty(
        "PreFillEnabled", [](Reader& reader) { reader.ReadBoolean(); }, [](Writer&) {}, false);
}

void THCAudioOut::BeforeDestruction()
{
    {
        auto stop = FLock->StopLock();
        THCBasicAudioOut::BeforeDestruction();
        FInputPin->Disconnect();
        // Destruction goes on whatever the device reports.
        try {
            CloseDevice(true);
        } catch (const std::exception&) {
        }
        CloseLeftOpen();
    }
}

std::uint32_t THCAudioOut::GetPrefillInterval() const { return FLock->Getter(FPrefillInterval); }
void THCAudioOut::SetPrefillInterval(std::uint32_t AValue) { FLock->Setter(FPrefillInterval, AValue); }

void THCAudioOut::SetDevice(THCAudioOutDevice* AValue)
{
    if (AValue)
        FDevice->Assign(AValue);
}

void THCAudioOut::SetOnError(TQDErrorEvent AValue) { HCStoreEvent(*FLock, FOnError, std::move(AValue)); }
void THCAudioOut::SetOnWarning(TQDWarningEvent AValue) { HCStoreEvent(*FLock, FOnWarning, std::move(AValue)); }

void THCAudioOut::RaiseDeviceError(const std::string& ErrorText, std::int32_t ErrorCode)
{
    QDRaiseDeviceError(HCCopyEvent(*FLock, FOnError), this, ErrorText, ErrorCode);
}

void THCAudioOut::ReportDeviceWarning(const std::string& ErrorText, std::int32_t ErrorCode)
{
    QDReportDeviceWarning(HCCopyEvent(*FLock, FOnWarning), this, ErrorText, ErrorCode);
}

bool THCAudioOut::IsPaused()
{
    auto section = FLock->ReadLock();
    return FPaused;
}

WaveHandle THCAudioOut::GetHOut()
{
    std::lock_guard lock(*FParams);
    return HOut;
}

double THCAudioOut::HeldMs()
{
    std::lock_guard lock(*FParams);
    return DeviceHeldMs();
}

void THCAudioOut::Flush()
{
    auto section = FLock->WriteLock();
    if (!section)
        return;
    FBufferQueue.Clear();
    FStartWaiting = false;
    std::lock_guard lock(*FParams);
    if (!FParams->GetIsOpen())
        return;
    FStartResumed = false;
    FPaused = true;
    FStartInterval = 0;
    WaveReset(HOut);
    WavePause(HOut);
}

// ---- the input ----

void THCAudioOut::QueueOperation(IKNNotifyOperation* AOperation)
{
    Ref<IKNNotifyOperation> operation(AOperation);
    FBufferQueue.Push(operation, false);
    // Behind a start-wave that waits for the previous stream's stop, only
    // the newest buffers are kept; every other operation stays.
    if (FStartWaiting && IsBufferOperation(operation) &&
        FBufferQueue.CountIf(IsBufferOperation) > kMaxBuffersBehindStart &&
        FBufferQueue.RemoveFirstIf(IsBufferOperation))
        ++FDroppedBuffers;
}

void THCAudioOut::DropOverrun()
{
    // Two buffers may wait in a normal run: no need to look at the device.
    if (FStartWaiting || FBufferQueue.CountIf(IsBufferOperation) <= 2)
        return;
    std::int64_t late;
    {
        std::lock_guard lock(*FParams);
        // What the device has room for is written, not dropped.
        if (!FStartResumed || !DeviceFull())
            return;
        late = FPaused ? 0 : DeviceLateness();
    }
    if (!Overrun(late))
        return;
    // The oldest first, buffers only; every other operation stays.
    for (std::int32_t n = FBufferQueue.CountIf(IsBufferOperation); n > 1; --n)
        if (FBufferQueue.RemoveFirstIf(IsBufferOperation))
            ++FDroppedBuffers;
}

bool THCAudioOut::Overrun(std::int64_t AAllowance)
{
    std::int32_t buffers = 0;
    std::int64_t waiting = 0;
    FBufferQueue.ForEach([&](const Ref<IKNNotifyOperation>& AOperation) {
        if (auto* supplied = AOperation->Instance()->As<TKNSuppliedBufferOperation>()) {
            ++buffers;
            if (auto* audio = dynamic_cast<THCAudioBuffer*>(supplied->Buffer->GetInstance()))
                waiting += AudioMilliseconds(*audio);
        }
    });
    return buffers > 2 && waiting > kMaxWaitingAudioMs + AAllowance;
}

std::size_t THCAudioOut::ReturnedBuffers()
{
    // The device hands its buffers back in the order they were written; the
    // oldest may be back already, their records waiting for a playback
    // thread held up by the scheduler.
    return FWaveThread ? std::min(FWaveThread->PendingRecords(), FParams->GetList().size()) : 0;
}

WavePlayback THCAudioOut::DevicePlayback()
{
    WavePlayback playback;
    if (FParams->GetIsOpen() && WaveGetPlayback(HOut, &playback) != kWaveOk)
        playback = WavePlayback{};
    return playback;
}

double THCAudioOut::DeviceHeldMs()
{
    if (!FParams->GetIsOpen() || FDeviceRate == 0)
        return 0;
    return 1000.0 * static_cast<double>(DevicePlayback().heldFrames) / FDeviceRate;
}

std::int64_t THCAudioOut::FramesToMs(std::uint64_t AFrames) const
{
    // As the prefill counts them: the whole milliseconds of a buffer.
    if (FLastBufferFrames > 0)
        return static_cast<std::int64_t>(AFrames * static_cast<std::uint64_t>(FLastBufferMs) / FLastBufferFrames);
    return FDeviceRate == 0 ? 0 : static_cast<std::int64_t>(AFrames * 1000 / FDeviceRate);
}

bool THCAudioOut::DeviceFull()
{
    // A failed device takes nothing more and holds up nothing.
    if (!FParams->GetIsOpen() || HOut == FFailedHOut)
        return false;
    const std::int64_t held = FramesToMs(DevicePlayback().heldFrames);
    // More than a buffer at least, so that the device never waits for the next one.
    return held > static_cast<std::int64_t>(FPrefillInterval) && held > FLastBufferMs;
}

std::int64_t THCAudioOut::DeviceLateness()
{
    const THCWaveBufferList& written = FParams->GetList();
    const std::size_t returned = ReturnedBuffers();
    if (returned >= written.size())
        return 0;
    const std::int64_t playing =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - FHeadSince).count();
    return std::clamp<std::int64_t>(playing - AudioMilliseconds(*written[returned]->Data), 0, kMaxWaitingAudioMs);
}

bool THCAudioOut::HasRoom()
{
    std::lock_guard lock(*FParams);
    return !FStartResumed || !DeviceFull();
}

bool THCAudioOut::HasRoomToPlay()
{
    // A device that prefills, is paused or is not playing this stream takes
    // what comes; so does one that is not enabled, and one that failed.
    if (!FEnabled || FStopped || FPaused || !FStartResumed || FStartWaiting)
        return true;
    {
        std::lock_guard lock(*FParams);
        if (!FParams->GetIsOpen() || HOut == FFailedHOut)
            return true;
    }
    if (DeviceStalled())
        return true;
    if (FBufferQueue.CountIf(IsBufferOperation) > 0)
        return false;
    std::lock_guard lock(*FParams);
    return !DeviceFull();
}

bool THCAudioOut::DeviceStalled()
{
    WaveHandle handle;
    WavePlayback playback;
    bool playing;
    {
        std::lock_guard lock(*FParams);
        handle = HOut;
        playing = FParams->GetIsOpen() && handle != FFailedHOut && !FPaused && FStartResumed;
        if (playing)
            playback = DevicePlayback();
    }
    const auto now = std::chrono::steady_clock::now();
    const auto since =
        std::chrono::duration_cast<std::chrono::milliseconds>(now - std::exchange(FStallLookAt, now)).count();
    if (!playing || playback.heldFrames == 0 || playback.takenFrames != FStallTaken) {
        FStallTaken = playback.takenFrames;
        FStalledMs = 0;
        return false;
    }
    // Each look adds at most two buffers' worth: a process that was stopped
    // (a debugger, a suspend) saw no device stall meanwhile, and its threads
    // resume in no particular order.
    FStalledMs += std::clamp<std::int64_t>(since, 0, std::max<std::int64_t>(FLastBufferMs, 1) * 2);
    const std::int64_t bound = std::max<std::int64_t>(kStalledPrefills * FPrefillInterval, kMinStalledMs);
    if (FStalledMs <= bound)
        return false;
    DeviceFailed(handle, kWaveError);
    return true;
}

void THCAudioOut::DeviceFailed(WaveHandle AHandle, std::int32_t ACode)
{
    std::lock_guard lock(*FParams);
    if (!FParams->GetIsOpen() || AHandle != HOut || AHandle == FFailedHOut)
        return;  // closed, reopened, or failed already
    FFailedHOut = AHandle;
    FFailureCode = ACode;
    // The output must not close its device from the playback thread (nor
    // from a delivering thread, which holds its lock): the main thread does.
    if (FFailureNotify)
        FFailureNotify->Notify(true);
}

void THCAudioOut::StopFailedDevice()
{
    WaveHandle handle;
    std::int32_t code;
    {
        std::lock_guard lock(*FParams);
        if (!FParams->GetIsOpen() || FFailedHOut == 0 || FFailedHOut != HOut)
            return;  // closed or reopened since: nothing is left to close or tell
        handle = HOut;
        code = FFailureCode;
    }
    CloseDevice(true, handle, false);
    RaiseDeviceError(kHCPlaybackDeviceFailed, code);
}

TKNNotifyResult THCAudioOut::ProcessInputOperation(IKNNotifyOperation* AOperation)
{
    auto section = FLock->WriteLock();
    if (!section)
        return 0;
    TKNNotifyOperation* op = AOperation->Instance();
    if (auto* room = op->As<THCQueryRoomOperation>()) {
        // What is heard is paced by the device: a mix it has no room for
        // would only wait, and behind a full device be dropped.
        if (!HasRoomToPlay())
            room->Room = false;
        return 0;
    }
    if (op->Is<TKNQDResumeOperation>()) {
        ResumeDevice();
    } else if (op->Is<TKNFlushStreamOperation>()) {
        Flush();
    } else if (FEnabled) {
        QueueOperation(AOperation);
    } else {
        if (auto* wave = op->As<TKNStartWaveOperation>())
            SetWaveFormat(wave->WaveFormat);
        else if (op->Is<TKNStopOperation>())
            FreeWaveFormat();
    }
    // While the device prefills or has room, the delivering thread writes
    // at once; otherwise the playback thread does as played buffers return.
    if (!FResumed || HasRoom())
        ProcessOperations(false);
    else
        WatchWaiting();
    if (FEnabled && op->Is<TKNSuppliedBufferOperation>()) {
        DeviceStalled();
        DropOverrun();
    }
    return 0;
}

void THCAudioOut::ProcessOperations(bool AFromWaveThread)
{
    auto section = FLock->WriteLock();
    if (!section)
        return;
    while (Ref<IKNNotifyOperation> operation = FBufferQueue.Pop())
        if (!ExecuteOperation(operation, AFromWaveThread))
            break;
    WatchWaiting();
}

void THCAudioOut::WatchWaiting()
{
    // Audio that waits behind a full device is written as its device drains:
    // a sound card hands its buffers back before it plays them, so no
    // returned buffer need come to wake the playback thread for it. It looks
    // again every buffer's time while any waits.
    if (FWaveThread) {
        const bool waits = !FStartWaiting && FBufferQueue.CountIf(IsBufferOperation) > 0;
        FWaveThread->SetIdleWait(waits ? static_cast<std::uint32_t>(std::max<std::int64_t>(FLastBufferMs, 1)) : 0);
    }
}

bool THCAudioOut::ExecuteOperation(const Ref<IKNNotifyOperation>& AOperation, bool AFromWaveThread)
{
    auto section = FLock->WriteLock();
    if (!section)
        return false;
    TKNNotifyOperation* op = AOperation->Instance();
    if (auto* wave = op->As<TKNStartWaveOperation>()) {
        const bool open = FParams->GetIsOpen();
        // The held start of a source pin, sent again to a sink connected
        // later, is the one that opened this stream: nothing to wait for.
        if (open && !FStopped && op->FOperationID == FStreamStartID)
            return true;
        FStartResumed = false;
        FStartInterval = 0;
        FPaused = true;
        if (open && (!FStopped || AFromWaveThread)) {
            FBufferQueue.PushBack(AOperation);
            FStartWaiting = true;
            // Reopening ends the playback thread: the main thread does it.
            if (FStopped && FProcessNotify)
                FProcessNotify->Notify(false);
            return false;
        }
        FStartWaiting = false;
        FResumed = false;
        OpenDevice(wave->WaveFormat);
        FStreamStartID = op->FOperationID;
        FStopped = false;
    } else if (op->Is<TKNStartPumpOperation>()) {
        if (FParams->GetIsPump() && FMasterPumping->GetEnabled()) {
            PullOnce();
            if (FPrefillInterval > 0)
                PullOnce();
        }
    } else if (op->Is<TKNStopOperation>()) {
        FStopped = true;
        FPlayOut = op->Is<TKNEndStopOperation>();
        bool closeNow, open;
        WaveHandle handle;
        {
            std::lock_guard lock(*FParams);
            open = FParams->GetIsOpen();
            handle = HOut;
            // With nothing written still out, the last buffer is already back.
            closeNow = open && (!op->Is<TKNEndStopOperation>() || FParams->GetList().empty());
        }
        if (closeNow) {
            RequestClose(handle);
        } else if (open && FPaused && !FStartResumed) {
            // A stream shorter than the prefill plays out instead of
            // waiting in a paused device for ever.
            FStartResumed = true;
            ResumeDevice();
        }
    } else if (op->Is<TKNQDPauseOperation>()) {
        PauseDevice();
    } else if (auto* request = op->As<TKNPumpRequestOperation>()) {
        if (FMasterPumping->GetEnabled())
            AnswerPumpRequest(*request);
    } else if (auto* supplied = op->As<TKNSuppliedBufferOperation>()) {
        // Once running, the device holds what the prefill would: the buffer
        // waits first in the list for a played one to come back. (Waits for
        // a running BufferDone or CloseDevice step.)
        if (!HasRoom()) {
            FBufferQueue.PushBack(AOperation);
            return false;
        }
        WriteBuffer(*supplied->Buffer);
        if (FMasterPumping->GetEnabled() && !FStartResumed)
            PullOnce();
    }
    return true;
}

void THCAudioOut::AnswerPumpRequest(TKNPumpRequestOperation& ARequest)
{
    const std::int32_t priority = FMasterPumping->GetPriority();
    // A request that our claim would not beat is left to its sender.
    if (!KNPumpClaimWins(TKNPumpType::ptHardware, priority, ARequest))
        return;
    const THCWaveFormatExtensible probe = ProbeFormat();
    const std::int32_t id = FDevice->GetDeviceID();
    WaveHandle handle = 0;
    if (WaveOpen(WaveDirection::Playback, id, HCToWaveFormat(probe), nullptr, nullptr, &handle) == kWaveOk) {
        KNAnswerPumpRequest(ARequest, this, TKNPumpType::ptHardware, priority);
        FParams->SetIsPump(true);
        WaveClose(handle);
    } else {
        FParams->SetIsPump(false);
    }
}

THCWaveFormatExtensible THCAudioOut::ProbeFormat()
{
    THCWaveFormatExtensible probe;
    FillWaveFormat(probe, 11025, 16, 1, 1);
    return probe;
}

void THCAudioOut::PullOnce() { FInputPin->MasterPump(this); }

// ---- the device ----

void THCAudioOut::OpenDevice(const THCWaveFormatExtensible& AWaveFormat)
{
    if (!FEnabled)
        return;
    if (FParams->GetIsOpen())
        CloseDevice(false);
    CloseLeftOpen();
    FParams->Lock();
    FParams->SetIsOpen(true);
    FWaveThread = std::make_unique<THCWaveThread>(
        this, [this](std::uint32_t uMsg, WaveHandle hwo, WaveHeader* hdr) { ProcessWaveOutMessage(uMsg, hwo, hdr); },
        [this] { ProcessOperations(true); });
    const std::int32_t id = FDevice->GetDeviceID();
    WaveHandle handle = 0;
    const int result = WaveOpen(WaveDirection::Playback, id, HCToWaveFormat(AWaveFormat), &THCWaveThread::WaveCallback,
                                FWaveThread.get(), &handle);
    HOut = handle;
    FDeviceRate = AWaveFormat.Format.nSamplesPerSec;
    FLastBufferMs = 0;
    FLastBufferFrames = 0;
    FSeenDryCount = 0;
    FStallTaken = 0;
    FStalledMs = 0;
    SetWaveFormat(AWaveFormat);
    if (result != kWaveOk) {
        // A device that did not open is closed: nothing is written to it,
        // and no later close reports a failure for it.
        FParams->SetIsOpen(false);
        std::unique_ptr<THCWaveThread> thread = std::move(FWaveThread);
        FParams->Unlock();
        thread.reset();
        RaiseDeviceError(kHCCantOpenDevice, result);
        return;
    }
    const int paused = WavePause(handle);
    FParams->Unlock();
    if (paused != kWaveOk)
        RaiseDeviceError(kHCCantPauseDevice, paused);
}

void THCAudioOut::WriteBuffer(IQDData& ABuffer)
{
    if (!FEnabled)
        return;
    Ref<THCAudioBuffer> data = THCAudioBuffer::CreateUniversal(ABuffer);
    WavePlayback playback;
    {
        std::lock_guard lock(*FParams);
        // A failed device is fed nothing: it would only hold the buffer.
        if (!FParams->GetIsOpen() || HOut == FFailedHOut)
            return;
        playback = DevicePlayback();
    }
    if (FStartResumed && !FPaused && (playback.heldFrames == 0 || playback.dryCount != FSeenDryCount))
        RanDry(playback);
    FSeenDryCount = playback.dryCount;
    FLastBufferMs = AudioMilliseconds(*data);
    FLastBufferFrames = data->GetSize();
    WaveHandle handle;
    int result;
    {
        std::lock_guard lock(*FParams);
        if (!FParams->GetIsOpen() || HOut == FFailedHOut)
            return;
        handle = HOut;
        if (ReturnedBuffers() >= FParams->GetList().size())
            FHeadSince = std::chrono::steady_clock::now();  // it has nothing else to play first
        // Written under the section, so that a buffer the layer refuses is
        // never seen listed.
        WaveHeader* header = HCListWaveBuffer(*FParams, handle, data);
        result = WaveWrite(handle, header);
        if (result != kWaveOk)
            HCUnlistWaveBuffer(*FParams, handle, header);
    }
    if (result != kWaveOk) {
        DeviceFailed(handle, result);
        return;
    }
    if (!FStartResumed) {
        FStartInterval += AudioMilliseconds(*data);
        if (FStartInterval > static_cast<std::int64_t>(FPrefillInterval)) {
            if (FPaused)
                ResumeDevice();
            FStartResumed = true;
        }
    }
}

void THCAudioOut::ResumeDevice()
{
    if (!FEnabled || !FPaused)
        return;
    FResumed = true;
    FPaused = false;
    const int result = WaveRestart(GetHOut());
    {
        std::lock_guard lock(*FParams);
        FHeadSince = std::chrono::steady_clock::now();
    }
    if (result != kWaveOk)
        RaiseDeviceError(kHCCantRestartDevice, result);
    for (; FMissedPumps > 0; --FMissedPumps)
        PullOnce();
}

void THCAudioOut::PauseDevice()
{
    FPaused = true;
    WavePause(GetHOut());
}

void THCAudioOut::EnabledChanged()
{
    if (!FEnabled)
        return;  // the device runs dry
    FStartResumed = false;
    FStartInterval = 0;
    FPaused = true;
    if (FWaveFormat) {
        FResumed = false;
        const THCWaveFormatExtensible format = *FWaveFormat;
        OpenDevice(format);
        FStopped = false;
    } else {
        PauseDevice();
    }
}

// ---- the playback thread ----

void THCAudioOut::ProcessWaveOutMessage(std::uint32_t uMsg, WaveHandle hwo, WaveHeader* AWaveHdr)
{
    if (uMsg == kWaveOutDone)
        BufferDone(hwo, AWaveHdr);
    else if (uMsg == kWaveOutFailed)
        DeviceFailed(hwo, WaveDeviceError(hwo));
}

void THCAudioOut::BufferDone(WaveHandle hwo, WaveHeader* AWaveHdr)
{
    FParams->Lock();
    // A record of an earlier opening names a buffer that is already freed.
    if (!FParams->GetIsOpen() || hwo != HOut) {
        FParams->Unlock();
        return;
    }
    if (FParams->GetIsPump() || FClockOutputPin->IsConnected()) {
        FParams->Unlock();
        {
            auto section = FLock->WriteLock();
            if (section && FPaused)
                ++FMissedPumps;
        }
        FClockOutputPin->Clock();
        if (FParams->GetIsPump())
            PullOnce();
        FParams->Lock();
        if (!FParams->GetIsOpen() || hwo != HOut) {
            FParams->Unlock();
            return;
        }
    }
    HCUnlistWaveBuffer(*FParams, hwo, AWaveHdr);
    FHeadSince = std::chrono::steady_clock::now();  // the next buffer plays from now
    const bool close = FStopped && FParams->GetList().empty();
    FParams->Unlock();
    if (close)
        RequestClose(hwo);
    ProcessOperations(true);
}

void THCAudioOut::RanDry(const WavePlayback& APlayback)
{
    // A device that ran dry waits until it holds its prefill again, so that
    // one gap buys back the whole cushion instead of running dry again at
    // the next disturbance. Decided from what the device says, not from the
    // buffers it handed back: a sound card hands them back as its ring takes
    // them. What it still holds is kept and counted: nothing is dropped.
    FStartResumed = false;
    FStartInterval = FramesToMs(APlayback.heldFrames);
    PauseDevice();
}

void THCAudioOut::PlayOut(WaveHandle AHandle)
{
    // Bounded: a device that hangs, or was paused, is closed all the same.
    std::chrono::steady_clock::time_point deadline{};
    for (;;) {
        std::int64_t held;
        {
            std::lock_guard lock(*FParams);
            if (!FParams->GetIsOpen() || HOut != AHandle || HOut == FFailedHOut)
                return;
            held = static_cast<std::int64_t>(DeviceHeldMs());
        }
        const auto now = std::chrono::steady_clock::now();
        if (deadline == std::chrono::steady_clock::time_point{})
            deadline = now + std::chrono::milliseconds(held + kMinStalledMs);
        if (held == 0 || now > deadline)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(std::clamp<std::int64_t>(held, 1, 20)));
    }
}

void THCAudioOut::RequestClose(WaveHandle AHandle)
{
    if (!FNotifyThread)
        return;
    {
        std::lock_guard lock(*FParams);
        FCloseHandle = AHandle;
    }
    FNotifyThread->Notify();
}

void THCAudioOut::CloseDevice(bool AClearPump, WaveHandle AOnly, bool AReport)
{
    auto stop = FLock->StopLock();
    WaveHandle handle;
    {
        std::lock_guard lock(*FParams);
        // A close asked for an earlier opening leaves the current one alone.
        if (!FParams->GetIsOpen() || (AOnly != 0 && AOnly != HOut))
            return;
        FWaveThread->Lock();
        FWaveThread->ClearRecords();
        if (AClearPump)
            FParams->SetIsPump(false);
        FWaveThread->Unlock();
        FParams->SetIsOpen(false);
        handle = HOut;
    }
    if (int result = WaveReset(handle)) {
        {
            std::lock_guard lock(*FParams);
            FLeftOpen = handle;
        }
        if (AReport)
            RaiseDeviceError(kHCCantRestartDevice, result);
        return;
    }
    FWaveThread->Terminate();
    int result;
    {
        std::lock_guard lock(*FParams);
        HCUnlistAllWaveBuffers(*FParams);
        result = WaveClose(handle);
        if (result != kWaveOk)
            FLeftOpen = handle;
    }
    FWaveThread.reset();
    if (result != kWaveOk && AReport)
        RaiseDeviceError(kHCCantCloseDevice, result);
}

void THCAudioOut::CloseLeftOpen()
{
    auto stop = FLock->StopLock();
    WaveHandle handle;
    {
        std::lock_guard lock(*FParams);
        handle = std::exchange(FLeftOpen, 0);
    }
    if (handle != 0) {
        // Results are not reported: the failure was, when it happened.
        WaveReset(handle);
        WaveClose(handle);
    }
    // Ended before the device state is locked: it may be waiting for that lock.
    FWaveThread.reset();
    std::lock_guard lock(*FParams);
    if (FParams->GetIsOpen())
        return;
    HCUnlistAllWaveBuffers(*FParams);
}
