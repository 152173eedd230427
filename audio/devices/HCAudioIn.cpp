#include "audio/devices/HCAudioIn.h"
#include "audio/streams/HCPumping.h"
#include "platform/MainThreadDispatcher.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <mutex>

using namespace kv::platform;

THCAudioIn::THCAudioIn(Component* AOwner) : TZKComponent(AOwner), FParams(THCAudioParams::Create())
{
    FFailureNotify = std::make_unique<TQDMainThreadNotify>([this](TQDMainThreadNotify*) { StopFailedDevice(); });
    FWaveThread = std::make_unique<THCWaveThread>(
        this, [this](std::uint32_t uMsg, WaveHandle hwo, WaveHeader* hdr) { ProcessWaveMessage(uMsg, hwo, hdr); });
    FAudioFormat.reset(Construct<THCAudioFormat>(this, FLock.get()));
    FDevice.reset(Construct<THCAudioCaptureDevice>(this));
    FOutputPin.reset(Construct<THCKNAudioSourcePin>(
        this, FLock.get(), [this](TKNBasicPin*, PDataTypeID, IKNNotifyOperation* O, TKNNotifyState) {
            return ProcessOutputOperation(O);
        }));
    FEnablePin.reset(Construct<TKNBoolStatePin>(this, FLock.get()));
    FEnablePin->FOnDataChange = [this](TKNPin*, bool AValue) { SetEnabled(AValue); };
}

THCAudioIn::~THCAudioIn()
{
    auto stop = FLock->StopLock();
    FEnablePin.reset();
    FOutputPin.reset();
    FDevice.reset();
    FAudioFormat.reset();
    FWaveThread.reset();
    // A notice still on its way is skipped.
    FFailureNotify.reset();
}

const ClassInfo& THCAudioIn::StaticClassInfo()
{
    static const ClassInfo info =
        ClassBuilder<THCAudioIn>("THCAudioIn", TZKComponent::StaticClassInfo())
            .Property("Enabled", &THCAudioIn::GetEnabled, &THCAudioIn::SetEnabled, DefaultValue(1))
            .Property("PumpPriority", &THCAudioIn::GetPumpPriority, &THCAudioIn::SetPumpPriority)
            .Property("Device", &THCAudioIn::GetDevice, &THCAudioIn::SetDevice)
            .Property("AudioFormat", &THCAudioIn::GetAudioFormat, &THCAudioIn::SetAudioFormat)
            .Event("OnError", &THCAudioIn::FOnError, "TQDErrorEvent")
            .Event("OnWarning", &THCAudioIn::FOnWarning, "TQDWarningEvent")
            .Property("OutputPin", &THCAudioIn::GetOutputPin, nullptr)
            .Property("EnablePin", &THCAudioIn::GetEnablePin, nullptr)
            .Build();
    return info;
}

void THCAudioIn::BeforeDestruction()
{
    {
        auto stop = FLock->StopLock();
        // Destruction goes on whatever the device reports.
        try {
            Stop();
            // A device opened by a sink's start-wave while disabled is closed too.
            CloseAndReport();
        } catch (const std::exception&) {
        }
        CloseLeftOpen();
        FWaveThread->Terminate();
        FOutputPin->Disconnect();
    }
    TZKComponent::BeforeDestruction();
}

void THCAudioIn::DoLoaded()
{
    TZKComponent::DoLoaded();
    if (GetEnabled())
        RequestPumpAndStart();
}

void THCAudioIn::Start()
{
    if (!GetEnabled())
        RequestPumpAndStart();
}

bool THCAudioIn::GetEnabled() const { return FLock->Getter(FEnabled); }

void THCAudioIn::SetEnabled(bool AValue)
{
    auto section = FLock->WriteLock();
    if (AValue == FEnabled)
        return;
    if (AValue && !IsDesigning() && !IsLoading())
        RequestPumpAndStart();
    if (!AValue)
        Stop();
    StoreEnabled(AValue);
}

void THCAudioIn::StoreEnabled(bool AValue)
{
    {
        auto section = FLock->WriteLock();
        FEnabled = AValue;
    }
    FEnablePin->SetValue(AValue);
}

std::int32_t THCAudioIn::GetPumpPriority() const { return FLock->Getter(FPumpPriority); }
void THCAudioIn::SetPumpPriority(std::int32_t AValue) { FLock->Setter(FPumpPriority, AValue); }

void THCAudioIn::SetDevice(THCAudioCaptureDevice* AValue)
{
    if (AValue)
        FDevice->Assign(AValue);
}

void THCAudioIn::SetAudioFormat(THCAudioFormat* AValue)
{
    if (AValue)
        FAudioFormat->Assign(AValue);
}

void THCAudioIn::SetOnError(TQDErrorEvent AValue) { HCStoreEvent(*FLock, FOnError, std::move(AValue)); }
void THCAudioIn::SetOnWarning(TQDWarningEvent AValue) { HCStoreEvent(*FLock, FOnWarning, std::move(AValue)); }

void THCAudioIn::RaiseDeviceError(const std::string& ErrorText, std::int32_t ErrorCode)
{
    QDRaiseDeviceError(HCCopyEvent(*FLock, FOnError), this, ErrorText, ErrorCode);
}

void THCAudioIn::ReportDeviceWarning(const std::string& ErrorText, std::int32_t ErrorCode)
{
    QDReportDeviceWarning(HCCopyEvent(*FLock, FOnWarning), this, ErrorText, ErrorCode);
}

WaveHandle THCAudioIn::GetHIn()
{
    std::lock_guard lock(*FParams);
    return HIn;
}

// ---- starting ----

void THCAudioIn::RequestPumpAndStart()
{
    if (HCSendPumpRequest(*FOutputPin, this, TKNPumpType::ptHardware, GetPumpPriority(), 1.0f).Won) {
        FParams->SetIsPump(true);
        StartCaptureWithBuffers();
    } else {
        FParams->SetIsPump(false);
        StartCapture();
    }
    StoreEnabled(true);
}

void THCAudioIn::StartCapture()
{
    const THCWaveFormatExtensible format = FAudioFormat->CopyWaveFormat();
    FOutputPin->Notify(KNMakeOperation<TKNStartWaveOperation>(format, false).get());
    // A start that fails ends the stream it began at once: a sink that waits
    // for every running input (a mixer) would otherwise wait for it for good.
    try {
        OpenCaptureDevice(format);
        if (FParams->GetIsOpen()) {
            if (int result = WaveStart(GetHIn()))
                RaiseDeviceError(kHCCantStartDevice, result);
            return;
        }
    } catch (...) {
        {
            // Nothing is left open for a stream that has ended; what the
            // device answers belongs to the failure being raised.
            auto stop = FLock->StopLock();
            TDeviceError ignored;
            CloseCaptureDevice(ignored);
        }
        // The device's error is the one to raise here.
        try {
            FOutputPin->EndStop();
        } catch (...) {
            RaiseOnMainThread(std::current_exception());
        }
        throw;
    }
    // A device that did not open (its error handled) is neither started nor
    // given buffers.
    FOutputPin->EndStop();
}

void THCAudioIn::StartCaptureWithBuffers()
{
    StartCapture();
    const WaveHandle handle = GetHIn();
    for (int i = 0; i < kQueuedBuffers; ++i)
        AddCaptureBuffer(handle);
}

void THCAudioIn::OpenCaptureDevice(const THCWaveFormatExtensible& AWaveFormat)
{
    auto section = FLock->WriteLock();
    if (!section)
        return;
    if (FParams->GetIsOpen()) {
        Stop();
        // Disabled, Stop leaves the device alone; it must not stay open unowned.
        CloseAndReport();
    }
    CloseLeftOpen();
    {
        // No handle until the opening has one: records still queued for the
        // previous opening match neither.
        std::lock_guard lock(*FParams);
        FParams->SetIsOpen(true);
        HIn = 0;
    }
    const std::int32_t id = FDevice->GetDeviceID();
    WaveHandle handle = 0;
    const int result = WaveOpen(WaveDirection::Capture, id, HCToWaveFormat(AWaveFormat), &THCWaveThread::WaveCallback,
                                FWaveThread.get(), &handle);
    {
        std::lock_guard lock(*FParams);
        HIn = handle;
        // A device that failed to open is closed: nothing may be queued on it.
        if (result != kWaveOk)
            FParams->SetIsOpen(false);
    }
    if (result != kWaveOk)
        RaiseDeviceError(kHCCantOpenDevice, result);
}

void THCAudioIn::AddCaptureBuffer(WaveHandle AHandle)
{
    const THCWaveFormatExtensible format = FAudioFormat->CopyWaveFormat();
    const std::uint32_t frames = FAudioFormat->GetBufferSize();
    // Queued under the device state's section, so that Stop never frees a
    // buffer between its listing and its queueing; a closed, reopened or
    // failed device gets none.
    std::lock_guard lock(*FParams);
    if (!IsCapturing(AHandle))
        return;
    Ref<THCAudioBuffer> data = THCAudioBuffer::CreateSizeEx(format.Format.nSamplesPerSec, format.wValidBitsPerSample,
                                                            format.Format.nChannels, frames, format.dwChannelMask);
    // A device that takes no more buffers runs dry and would hold up its
    // sinks for good: it has failed (the buffer stays listed for Stop).
    if (const int result = WaveAddBuffer(HIn, HCListWaveBuffer(*FParams, HIn, data)))
        DeviceFailed(AHandle, result);
}

bool THCAudioIn::IsCapturing(WaveHandle AHandle)
{
    return AHandle != 0 && FParams->GetIsOpen() && AHandle == HIn && AHandle != FFailedHIn;
}

void THCAudioIn::DeviceFailed(WaveHandle AHandle, std::int32_t ACode)
{
    {
        std::lock_guard lock(*FParams);
        if (!IsCapturing(AHandle))
            return;  // stopped, reopened, or failed already
        FFailedHIn = AHandle;
        FFailureCode = ACode;
        // Told first: the report comes before whatever the end-stop raises
        // downstream, and a sink that sees the end finds the notice on its
        // way. Its Stop waits for the section.
        FFailureNotify->Notify(true);
        // Under the section, as a buffer's delivery: a Stop meanwhile waits
        // for it, and then knows the stream has ended.
        try {
            FOutputPin->EndStop();
        } catch (...) {
            RaiseOnMainThread(std::current_exception());
        }
    }
}

void THCAudioIn::StopFailedDevice()
{
    std::int32_t code;
    {
        std::lock_guard lock(*FParams);
        if (!FParams->GetIsOpen() || FFailedHIn == 0 || FFailedHIn != HIn)
            return;  // stopped or reopened since: nothing is left to stop or tell
        code = FFailureCode;
    }
    StopCapture();
    RaiseDeviceError(kHCCaptureDeviceFailed, code);
}

// ---- the capture thread ----

void THCAudioIn::ProcessWaveMessage(std::uint32_t uMsg, WaveHandle hwo, WaveHeader* AWaveHdr)
{
    if (uMsg == kWaveInData)
        CaptureBufferDone(hwo, AWaveHdr);
    else if (uMsg == kWaveInFailed)
        DeviceFailed(hwo, WaveDeviceError(hwo));
}

void THCAudioIn::CaptureBufferDone(WaveHandle hwi, WaveHeader* AWaveHdr)
{
    FParams->Lock();
    // A closed device's buffers belong to Stop; a record of an earlier
    // opening names a buffer that is already freed: neither is touched. A
    // failed device's stream has ended: nothing of it follows its end-stop.
    if (!IsCapturing(hwi)) {
        FParams->Unlock();
        return;
    }
    auto* buffer = reinterpret_cast<THCWaveBuffer*>(AWaveHdr->user);
    try {
        FOutputPin->SubmitBuffer(*buffer->Data);
    } catch (...) {
        FParams->Unlock();
        throw;
    }
    // Downstream may have stopped or reopened the device meanwhile.
    if (!FParams->GetIsOpen() || hwi != HIn) {
        FParams->Unlock();
        return;
    }
    HCUnlistWaveBuffer(*FParams, hwi, AWaveHdr);
    FParams->Unlock();
    AddCaptureBuffer(hwi);
}

// ---- stopping ----

bool THCAudioIn::CloseCaptureDevice(TDeviceError& AError, bool* AStreamEnded)
{
    WaveHandle handle;
    {
        std::lock_guard lock(*FParams);
        if (!FParams->GetIsOpen())
            return false;
        FParams->SetIsOpen(false);
        handle = HIn;
        if (AStreamEnded)
            *AStreamEnded = handle != 0 && handle == FFailedHIn;
    }
    // Closed even when the reset is refused: left open, the device would
    // keep its thread and its buffers for good.
    const int reset = WaveReset(handle);
    int closed;
    {
        std::lock_guard lock(*FParams);
        // Reset, the device has handed every buffer back.
        if (reset == kWaveOk)
            HCUnlistAllWaveBuffers(*FParams);
        closed = WaveClose(handle);
        // Closed, it can no longer call back with the buffers it still held.
        if (closed == kWaveOk)
            HCUnlistAllWaveBuffers(*FParams);
        else
            FLeftOpen = handle;
    }
    if (reset != kWaveOk)
        AError = {kHCCantRestartDevice, reset};
    else if (closed != kWaveOk)
        AError = {kHCCantCloseDevice, closed};
    return true;
}

void THCAudioIn::CloseAndReport()
{
    TDeviceError error;
    CloseCaptureDevice(error);
    if (error.Text)
        RaiseDeviceError(error.Text, error.Code);
}

void THCAudioIn::CloseLeftOpen()
{
    WaveHandle handle;
    {
        std::lock_guard lock(*FParams);
        handle = FLeftOpen;
    }
    if (handle == 0)
        return;
    WaveReset(handle);
    const int closed = WaveClose(handle);
    std::lock_guard lock(*FParams);
    // Still open, it may still call back with its buffers: they wait for the next try.
    if (closed != kWaveOk && closed != kWaveInvalidHandle)
        return;
    FLeftOpen = 0;
    // Before any later opening lists a buffer: every listed one is the closed device's.
    HCUnlistAllWaveBuffers(*FParams);
}

void THCAudioIn::Stop()
{
    const TDeviceError error = StopCapture();
    if (error.Text)
        RaiseDeviceError(error.Text, error.Code);
}

THCAudioIn::TDeviceError THCAudioIn::StopCapture()
{
    auto stop = FLock->StopLock();
    if (!GetEnabled())
        return {};
    TDeviceError error;
    bool ended = false;
    // The stream ends and the component is disabled whatever the device
    // answers, so that a later Start opens afresh.
    if (CloseCaptureDevice(error, &ended) && !ended)
        FOutputPin->EndStop();
    StoreEnabled(false);
    return error;
}

// ---- operations from the sinks ----

TKNNotifyResult THCAudioIn::ProcessOutputOperation(IKNNotifyOperation* AOperation)
{
    auto section = FLock->WriteLock();
    if (!section)
        return 0;
    TKNNotifyOperation* op = AOperation->Instance();
    if (auto* wave = op->As<TKNStartWaveOperation>())
        OpenCaptureDevice(wave->WaveFormat);
    else if (op->Is<TKNStopOperation>())
        Stop();
    else if (op->Is<TKNMasterPumpOperation>())
        return 0;
    return FOutputPin->Notify(AOperation);
}
