#include "audio/mixing/HCAudioMixer.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <thread>

#include "framework/pins/KNPinsInternal.h"
#include "platform/MainThreadDispatcher.h"

using namespace kv::platform;

// ---- channel items ----

THCAudioMixerChannelItem::THCAudioMixerChannelItem(Collection* ACollection)
    : TZKCollectionItem(ACollection),
      FMixer(static_cast<THCAudioMixerChannels*>(ACollection)->GetMixer()),
      FInputPin(FMixer->AddInput())
{
}

THCAudioMixerChannelItem::~THCAudioMixerChannelItem() { FMixer->RemoveInput(FInputPin); }

const ClassInfo& THCAudioMixerChannelItem::StaticClassInfo()
{
    static const ClassInfo info = [] {
        PropOptions notStored;
        notStored.Stored = false;
        const PropOptions wait = EnumValues({"cwNone", "cwStart"}, 0, "TQDMixerChannelWaitType");
        return ClassBuilder<THCAudioMixerChannelItem>("THCAudioMixerChannelItem", TZKCollectionItem::StaticClassInfo())
            .Property("InputPin", &THCAudioMixerChannelItem::GetInputPin, nullptr)
            .Property("Coefficient", &THCAudioMixerChannelItem::GetCoefficient,
                      &THCAudioMixerChannelItem::SetCoefficient, notStored)
            .Property("WaitForDataBefore", &THCAudioMixerChannelItem::GetWaitForDataBefore,
                      &THCAudioMixerChannelItem::SetWaitForDataBefore, wait)
            .Property("Enabled", &THCAudioMixerChannelItem::GetEnabled, &THCAudioMixerChannelItem::SetEnabled,
                      DefaultValue(1))
            .Build();
    }();
    return info;
}

void THCAudioMixerChannelItem::AfterConstruction()
{
    auto section = FMixer->Lock()->WriteLock();  // the item joins the channels that a mix reads
    TZKCollectionItem::AfterConstruction();
}

void THCAudioMixerChannelItem::Free()
{
    // The section keeps the lock alive past the item.
    auto stop = FMixer->Lock()->StopLock();
    TZKCollectionItem::Free();
}

void THCAudioMixerChannelItem::BeforeDestruction()
{
    {
        auto stop = FLock->StopLock();
        FInputPin->Disconnect();
    }
    TZKCollectionItem::BeforeDestruction();
}

void THCAudioMixerChannelItem::DefineProperties(Filer& AFiler)
{
    TZKCollectionItem::DefineProperties(AFiler);
    AFiler.DefineProperty(
        "CoefData",
        [this](Reader& reader) {
            reader.ReadListBegin();
            const double value = reader.ReadDouble();
            reader.ReadListEnd();
            SetCoefficient(value);
        },
        [this](Writer& writer) {
            writer.WriteListBegin();
            writer.WriteDouble(GetCoefficient());
            writer.WriteListEnd();
        },
        true);
}

void THCAudioMixerChannelItem::SetIndex(int AIndex)
{
    auto section = FMixer->Lock()->WriteLock();  // a mix reads the channels in order
    TKNPinList* pins = FMixer->GetInputPins();
    const int from = pins->IndexOf(FInputPin);
    if (from >= 0 && AIndex >= 0 && AIndex < pins->GetCount() && from != AIndex)
        pins->Swap(from, AIndex);
    TZKCollectionItem::SetIndex(AIndex);
}

double THCAudioMixerChannelItem::GetCoefficient() const { return FLock->Getter(FCoefficient); }
void THCAudioMixerChannelItem::SetCoefficient(double AValue) { FLock->Setter(FCoefficient, AValue); }
TQDMixerChannelWaitType THCAudioMixerChannelItem::GetWaitForDataBefore() const
{
    return FLock->Getter(FWaitForActiveBefore);
}
void THCAudioMixerChannelItem::SetWaitForDataBefore(TQDMixerChannelWaitType AValue)
{
    FLock->Setter(FWaitForActiveBefore, AValue);
}

THCAudioMixerChannels::THCAudioMixerChannels(THCAudioMixer* AOwner)
    : TZKCollection(AOwner, THCAudioMixerChannelItem::StaticClassInfo()), FOwner(AOwner)
{
}

KV_SIMPLE_CLASS(THCAudioMixerChannels, TZKCollection)

THCAudioMixerChannelItem* THCAudioMixerChannels::Add()
{
    return static_cast<THCAudioMixerChannelItem*>(TZKCollection::Add());
}

THCAudioMixerChannelItem* THCAudioMixerChannels::Items(int AIndex) const
{
    return static_cast<THCAudioMixerChannelItem*>(TZKCollection::Items(AIndex));
}

// ---- mixer ----

THCAudioMixer::THCAudioMixer(Component* AOwner) : THCMultiInput(AOwner)
{
    FChannels.reset(Construct<THCAudioMixerChannels>(this));
    FInputPins.reset(Construct<TKNPinList>(this, FLock.get(), true));
}

THCAudioMixer::~THCAudioMixer()
{
    {
        // Ticks that wait for the lock pass through while the stop section is
        // held, so the clock threads end.
        auto stop = FLock->StopLock();
        RetireClock();
        ReapRetiredClocks();
        // A thread still delivering the output (the stop left to it, say)
        // ends before the queue goes; its sections pass meanwhile.
        std::unique_lock guard(FOutputSection);
        FOutputDelivered.wait(guard, [this] { return !FDelivering || FDeliverer == std::this_thread::get_id(); });
    }
    FChannels.reset();
    FInputPins.reset();
}

const ClassInfo& THCAudioMixer::StaticClassInfo()
{
    static const ClassInfo info =
        ClassBuilder<THCAudioMixer>("THCAudioMixer", THCMultiInput::StaticClassInfo())
            .Property("InputPins", &THCAudioMixer::GetInputPins, nullptr)
            .Property("Channels", &THCAudioMixer::GetChannels, &THCAudioMixer::SetChannels)
            .Property("PumpPriority", &THCAudioMixer::GetPumpPriority, &THCAudioMixer::SetPumpPriority)
            .Build();
    return info;
}

void THCAudioMixer::DefineProperties(Filer& AFiler)
{
    THCMultiInput::DefineProperties(AFiler);
    // Obsolete: read and dropped, never written.
    AFiler.DefineProperty(
        "BuffersAhead", [](Reader& reader) { reader.ReadInteger(); }, [](Writer&) {}, false);
}

void THCAudioMixer::SetChannels(THCAudioMixerChannels* AValue)
{
    if (AValue)
        FChannels->Assign(AValue);
}

int32_t THCAudioMixer::GetPumpPriority() const { return FLock->Getter(FPumpPriority); }
void THCAudioMixer::SetPumpPriority(int32_t AValue) { FLock->Setter(FPumpPriority, AValue); }

bool THCAudioMixer::HasClock()
{
    auto section = FLock->ReadLock();
    return FClockGen != nullptr;
}

int64_t THCAudioMixer::ClockPeriod(uint32_t ASampleRate, uint32_t ABufferSize)
{
    return HCFramesDuration(ABufferSize, ASampleRate);
}

THCKNQueuedAudioSinkPin* THCAudioMixer::AddInput()
{
    THCKNQueuedAudioSinkPin* pin = THCMultiInput::AddInput();
    FInputPins->Add(pin);
    return pin;
}

void THCAudioMixer::RemoveInput(THCKNQueuedAudioSinkPin* APin)
{
    THCMultiInput::RemoveInput(APin);
    FInputPins->Remove(APin);  // frees the pin
}

void THCAudioMixer::ReapIfUnlocked()
{
    if (!FLock->Instance()->HeldByCallingThread())
        ReapRetiredClocks();
}

TKNNotifyResult THCAudioMixer::ProcessInputOperation(TKNBasicPin* Sender, PDataTypeID, IKNNotifyOperation* Operation,
                                                     TKNNotifyState)
{
    ReapIfUnlocked();
    // A buffer of a source that waits (a file, a generator) is mixed at
    // once only when what lies downstream has room for the mix; else the
    // mixer's clock mixes it when it has. A source that cannot wait (a
    // capture, whose burst after a stall must reach the analyser) is mixed
    // as it comes. Asked before the lock is taken, as the clock asks.
    bool mix = true;
    if (const uint32_t frames = FClockFrames.load();
        frames > 0 && Operation->Instance()->Is<TKNSuppliedBufferOperation>())
        if (auto* pin = dynamic_cast<THCKNQueuedAudioSinkPin*>(Sender); pin && pin->FSourceWaits)
            mix = HasRoomForMix(frames);
    return HandleInputOperation(Sender, Operation, mix);
}

TKNNotifyResult THCAudioMixer::ProcessOutputOperation(TKNBasicPin* Sender, PDataTypeID DataTypeID,
                                                      IKNNotifyOperation* Operation, TKNNotifyState State)
{
    ReapIfUnlocked();
    if (Operation->Instance()->Is<TKNMasterPumpOperation>()) {
        // Each input owes its rate over the output rate in pulls per pump: an
        // output rate of 0 owes no pull (not an endless run of them).
        auto section = FLock->WriteLock();
        if (!section || !(FCalculatedRate > 0))
            return 0;
        return THCMultiInput::ProcessOutputOperation(Sender, DataTypeID, Operation, State);
    }
    return THCMultiInput::ProcessOutputOperation(Sender, DataTypeID, Operation, State);
}

void THCAudioMixer::Start()
{
    auto section = FLock->WriteLock();
    if (!section)
        return;
    FCalculatedRate = FRunningAudioFormat->GetSampleRate();
    FRateCalculated = true;
    THCMultiInput::Start();
    FDontSendOutput = false;
    if (FRunning && FIsPump && !FClockGen) {
        const int64_t period = ClockPeriod(FRunningAudioFormat->GetSampleRate(), FAudioFormat->GetBufferSize());
        if (period == 0)
            return;
        auto live = std::make_shared<std::atomic<bool>>(true);
        const uint32_t size = FAudioFormat->GetBufferSize();
        FClockGen = std::make_unique<TQDClockGen>(this, period, [this, live, size] {
            if (!live->load())
                return;
            // A tick that a playing output has no room for is let go, not
            // owed: after a stall what is heard goes on where it was,
            // paced by its device, instead of the clock catching up and the
            // output dropping what it cannot hold. Asked before the lock is
            // taken, as deliveries are made, since the output's lock is
            // taken on the way.
            if (!HasRoomForMix(size))
                return;
            auto tick = FLock->WriteLock();
            if (!tick || !live->load())
                return;
            CheckInputsReady();
        });
        FClockLive = std::move(live);
        FClockFrames = size;
    }
}

void THCAudioMixer::StopOutput()
{
    auto section = FLock->WriteLock();
    // First, so that no tick mixes behind the stop while it is delivered.
    RetireClock();
    // What was mixed before is the stream's end: it goes out first.
    THCMultiInput::StopOutput();
}

bool THCAudioMixer::HasRoomForMix(uint32_t AFrames)
{
    {
        std::lock_guard guard(FOutputSection);
        if (std::any_of(FOutputQueue.begin(), FOutputQueue.end(), [](const TKNOperationRef& AOperation) {
                return AOperation->Instance()->IsExactly<TKNSuppliedBufferOperation>();
            }))
            return false;
    }
    return HCHasRoomDownstream(*FOutputPin, AFrames);
}

void THCAudioMixer::SendOutput(const TKNOperationRef& AOperation)
{
    {
        std::lock_guard guard(FOutputSection);
        FOutputQueue.push_back(AOperation);
        if (FDelivering)
            return;  // that thread delivers it after the ones before it
        FDelivering = true;
        FDeliverer = std::this_thread::get_id();
    }
    // The first is this thread's own: a raise of one of its receivers
    // reaches it once the queue is out. The rest belong to threads that have
    // moved on: their raises go to the main thread. A buffer's is dropped,
    // as a submit's.
    std::exception_ptr raised;
    for (bool own = true;; own = false) {
        TKNOperationRef next;
        {
            std::lock_guard guard(FOutputSection);
            if (FOutputQueue.empty()) {
                FDelivering = false;
                FDeliverer = {};
                FOutputDelivered.notify_all();  // under the section: the destructor may be waiting
                break;
            }
            next = std::move(FOutputQueue.front());
            FOutputQueue.pop_front();
        }
        try {
            FOutputPin->Notify(next.get());  // the mixer's lock is released meanwhile
        } catch (...) {
            if (next->Instance()->IsExactly<TKNSuppliedBufferOperation>())
                continue;
            if (own)
                raised = std::current_exception();
            else
                RaiseOnMainThread(std::current_exception());
        }
    }
    if (raised)
        std::rethrow_exception(raised);
}

void THCAudioMixer::RetireClock()
{
    if (!FClockGen)
        return;
    FClockFrames = 0;
    FClockLive->store(false);
    FClockLive.reset();
    std::lock_guard guard(FRetiredSection);
    FRetiredClocks.push_back(std::move(FClockGen));
}

void THCAudioMixer::ReapRetiredClocks()
{
    std::vector<std::unique_ptr<TQDClockGen>> retired;
    {
        std::lock_guard guard(FRetiredSection);
        retired.swap(FRetiredClocks);
    }
    retired.clear();  // joins each clock thread
}

bool THCAudioMixer::CanMix()
{
    for (int i = 0; i < FChannels->Count(); ++i) {
        THCAudioMixerChannelItem* item = FChannels->Items(i);
        if (item->GetWaitForDataBefore() == cwStart && !item->GetInputPin()->FResumed)
            return false;
    }
    return true;
}

bool THCAudioMixer::UpdateOutputSuppression()
{
    FDontSendOutput = false;
    for (int i = 0; i < FChannels->Count(); ++i) {
        THCAudioMixerChannelItem* item = FChannels->Items(i);
        if (item->GetWaitForDataBefore() == cwStart && !item->GetInputPin()->Streaming)
            FDontSendOutput = true;
    }
    return FDontSendOutput;
}

void THCAudioMixer::ArbitratePump(TKNPumpRequestOperation& ARequest)
{
    const THCPumpAnswer answer = HCSendPumpRequest(*FOutputPin, this, TKNPumpType::ptMaster, FPumpPriority, 1.0f);
    if (answer.Won) {
        FIsPump = true;
        FPumpFrameRate = answer.DesiredRate;
        return;
    }
    FIsPump = false;
    FMasterPump = answer.Pump;
    KNAnswerPumpRequest(ARequest, answer.Pump, answer.PumpType, answer.PumpPriority);
}

void THCAudioMixer::MixChannels()
{
    // A held mix costs no pooled buffers.
    if (!CanMix())
        return;
    const THCWaveFormatExtensible format = FRunningAudioFormat->CopyWaveFormat();
    const uint32_t size = FAudioFormat->GetBufferSize();
    auto output = THCAudioBuffer::CreateSizeEx(format.Format.nSamplesPerSec, format.wValidBitsPerSample,
                                               format.Format.nChannels, size, format.dwChannelMask);
    auto scratch = THCAudioBuffer::CreateSizeEx(format.Format.nSamplesPerSec, format.wValidBitsPerSample,
                                                format.Format.nChannels, size, format.dwChannelMask);
    bool used = false;
    if (FDontSendOutput) {
        output->Zero();
    } else {
        for (int i = 0; i < FChannels->Count(); ++i) {
            THCAudioMixerChannelItem* item = FChannels->Items(i);
            THCKNQueuedAudioSinkPin* pin = item->GetInputPin();
            if (pin->FDelayed || !pin->IsConnected() || !pin->Running)
                continue;
            pin->MixedAs(item->GetEnabled() && item->GetCoefficient() != 0);
            if (!used) {
                if (!pin->StretchLoadBuffer(*output))
                    output->Zero();
                if (item->GetEnabled())
                    output->MultiplyByReal(item->GetCoefficient());
                else
                    output->Zero();
                used = true;
            } else {
                if (!pin->StretchLoadBuffer(*scratch))
                    scratch->Zero();
                if (item->GetEnabled()) {
                    scratch->MultiplyByReal(item->GetCoefficient());
                    output->Add(*scratch);
                }
            }
        }
    }
    if (!used) {
        for (int i = 0; i < FInputPins->GetCount(); ++i)
            if (!static_cast<THCKNQueuedAudioSinkPin*>(FInputPins->Pins(i))->FIgnored)
                return;
        output->Zero();
    }
    SendOutput(KNMakeOperation<TKNSuppliedBufferOperation>(*output));
}
