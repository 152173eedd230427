/*
 * Generator components that produce real-sample buffers, either from their own clock thread or
 * from ticks on a clock pin. TQDCommonGen holds the shared state under one lock: starting
 * negotiates the pump master, resets state, announces the sample rate downstream and, for the
 * master with the internal clock, creates a clock that calls ClockTick once per period. Each tick
 * calls Pump, which the subclasses implement: TQDCommonRealGen fills a buffer through FillBuffer
 * and submits it. A stop asked for off the main thread only sets FInStopping and is posted, and
 * StopGen then tears the clock down on the main thread.
 */
#include "audio/sources/QDGenerators.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "audio/sources/HCSourceClock.h"
#include "platform/MainThreadDispatcher.h"
#include "primitives/QDBasicDispatcher.h"
#include "audio/streams/HCPumping.h"

using namespace kv::platform;

// Index 0 makes csInternal the default.
PropOptions QDClockSourceOptions() { return EnumValues({"csInternal", "csExternal"}, 0); }

bool QDOnMainThread()
{
    if (auto* dispatcher = GetMainThreadDispatcher())
        return dispatcher->IsMainThread();
    return IsMainThreadID();
}

namespace {
// The clock period (100-ns units) and buffers per period for ABufferSize
// samples at ASampleRate: the fewest buffers per period that keep it at
// 1 ms or more.
void GenClockPeriod(double ASampleRate, std::int32_t ABufferSize, std::int64_t& APeriod, std::int32_t& ABuffers)
{
    constexpr double kMaxRate = 9.0e18;
    // Rates below 1 become 1, and the upper bound keeps the rounded value within the 128-bit
    // integer it is cast to.
    const double rounded = std::nearbyint(std::clamp(ASampleRate, 1.0, kMaxRate));
    const auto r = static_cast<unsigned __int128>(rounded);
    // A buffer size under 1 counts as 1, so the divisor 1000 b is never zero.
    const auto b = static_cast<unsigned __int128>(std::max(ABufferSize, 1));
    // 10^7 b n div r >= 10^4  <=>  n >= r / (1000 b); the period, that
    // duration rounded, is no shorter.
    unsigned __int128 n = (r + 1000 * b - 1) / (1000 * b);
    // For example, a rate of 192000 with 16-frame buffers gives n = (192000 + 15999) / 16000 = 12,
    // so each period covers 192 frames, exactly 1 ms. At 100000 with 1024 frames n is 1. The clamp
    // keeps n within range for the int32 ABuffers.
    n = std::clamp<unsigned __int128>(n, 1, std::numeric_limits<std::int32_t>::max());
    ABuffers = static_cast<std::int32_t>(n);
    // The period is the length of b·n frames at the rounded rate.
    APeriod = HCFramesDuration(static_cast<std::uint64_t>(b * n), rounded);
}
}  // namespace

// ---- TQDCommonGen ---------------------------------------------------------------------

TQDCommonGen::TQDCommonGen(Component* AOwner) : TZKComponent(AOwner)
{
    // No stop notifier is made at design time, so StopGen then runs directly on whatever thread
    // calls it.
    if (!IsDesigning())
        FStopNotify = std::make_unique<TQDMainThreadNotify>([this](TQDMainThreadNotify*) { StopGen(); });
    // Both sink pins share the component's lock.
    FEnablePin.reset(Construct<TKNBoolSinkPin>(this, FLock.get()));
    FEnablePin->FOnDataChange = [this](TKNPin*, bool AValue) { SetEnabled(AValue); };
    FClockPin.reset(Construct<TKNClockSinkPin>(this, FLock.get()));
    // The clock pin's query is answered from GetEnabled, and the result is always 0.
    FClockPin->FOnPinNotificationEvent = [this](TKNBasicPin*, PDataTypeID, IKNNotifyOperation* O, TKNNotifyState) {
        ClockPinNeeded(O);
        return TKNNotifyResult(0);
    };
    // Ticks on the clock pin pump only under the conditions that ClockPinTick checks.
    FClockPin->FOnClock = [this](TKNPin*) { ClockPinTick(); };
}

TQDCommonGen::~TQDCommonGen()
{
    // The pins and the stop notifier are released while the stop lock is held.
    auto stop = FLock->StopLock();
    FEnablePin.reset();
    FClockPin.reset();
    FStopNotify.reset();
}

const ClassInfo& TQDCommonGen::StaticClassInfo()
{
    // Stored is forced, so PumpPriority is written out even when it holds its default.
    PropOptions always;
    always.Stored = true;
    static const ClassInfo info =
        ClassBuilder<TQDCommonGen>("TQDCommonGen", TZKComponent::StaticClassInfo())
            .Property("EnablePin", &TQDCommonGen::GetEnablePin, nullptr)
            .Property("ClockPin", &TQDCommonGen::GetClockPin, nullptr)
            .Property("Enabled", &TQDCommonGen::GetEnabled, &TQDCommonGen::SetEnabled, DefaultValue(1))
            .Property("PumpPriority", &TQDCommonGen::GetPumpPriority, &TQDCommonGen::SetPumpPriority, always)
            .Property("ClockSource", &TQDCommonGen::GetClockSource, &TQDCommonGen::SetClockSource,
                      QDClockSourceOptions())
            .Property("SampleRate", &TQDCommonGen::GetSampleRate, &TQDCommonGen::SetSampleRate)
            .Event("OnStop", &TQDCommonGen::FOnStop)
            .Build();
    return info;
}

void TQDCommonGen::BeforeDestruction()
{
    {
        auto stop = FLock->StopLock();
        // A failing stop is swallowed so that the base BeforeDestruction still runs after the stop
        // lock is released.
        try {
            StopGen();
        } catch (const std::exception&) {
        }
    }
    TZKComponent::BeforeDestruction();
}

void TQDCommonGen::DoLoaded()
{
    TZKComponent::DoLoaded();
    // Loading ends by starting an enabled generator. FEnabled defaults to true, and no design-time
    // check is made here.
    if (FEnabled)
        RequestPumpAndStart();
}

bool TQDCommonGen::GetEnabled() const { return FLock->Getter(FEnabled); }

void TQDCommonGen::SetEnabled(bool AValue)
{
    auto section = FLock->WriteLock();
    // A refused section or an unchanged value does nothing.
    if (!section || FEnabled == AValue)
        return;
    FEnabled = AValue;
    if (AValue) {
        if (!IsDesigning())
            RequestPumpAndStart();
    } else {
        // StopGen also clears FEnabled and stops the output pin.
        StopGen();
    }
}

std::int32_t TQDCommonGen::GetPumpPriority() const { return FLock->Getter(FPumpPriority); }
void TQDCommonGen::SetPumpPriority(std::int32_t AValue) { FLock->Setter(FPumpPriority, AValue); }
TQDClockSource TQDCommonGen::GetClockSource() const { return FLock->Getter(FClockSource); }

void TQDCommonGen::SetClockSource(TQDClockSource AValue)
{
    auto section = FLock->WriteLock();
    if (!section || FClockSource == AValue)
        return;
    // Only the internal clock has a clock to stop, and it is stopped before the source changes.
    if (FIsRunning && FClockSource == TQDClockSource::csInternal)
        StopClock();
    FClockSource = AValue;
    // Negotiating again under the new source also marks the generator as running. StartGenClock
    // then starts a clock only for the internal pump master.
    NegotiatePump();
    StartGenClock();
}

double TQDCommonGen::GetSampleRate() const { return FLock->Getter(FSampleRate); }

void TQDCommonGen::SetSampleRate(double AValue)
{
    // A rate below 1 would make the clock period divide by zero or never
    // reach 1 ms.
    if (std::isnan(AValue))
        return;
    FLock->SetterMin(FSampleRate, AValue, 1.0);
}

bool TQDCommonGen::IsPump() { return FLock->Getter(FIsPump); }
std::int32_t TQDCommonGen::BuffersPerGen() { return FLock->Getter(FBufersPerGen); }

void TQDCommonGen::SendPumpRequest()
{
    // The requested rate is buffers per second, for example 100000 / 1024 ≈ 97.7. The answer sets
    // FIsPump, and the call fills FMasterPump.
    FIsPump = HCRequestMasterPump(*GetOutputPin(), this, FPumpPriority,
                                  static_cast<float>(FSampleRate / static_cast<double>(GetBufferSize())), FMasterPump);
}

void TQDCommonGen::RequestPumpAndStart()
{
    auto section = FLock->WriteLock();
    if (!section)
        return;
    // With an external clock, this generator always pumps itself, on clock pin ticks.
    if (FClockSource == TQDClockSource::csExternal)
        FIsPump = true;
    else
        SendPumpRequest();
    StartGen();
}

void TQDCommonGen::NegotiatePump()
{
    auto section = FLock->WriteLock();
    if (!section)
        return;
    FIsRunning = true;
    // Reset to 1 here. StartGenClock recomputes it for the internal clock.
    FBufersPerGen = 1;
    if (FClockSource == TQDClockSource::csExternal)
        FIsPump = true;
    else
        SendPumpRequest();
}

void TQDCommonGen::StartGen()
{
    auto section = FLock->WriteLock();
    if (!section)
        return;
    // Clearing a pending stop lets Pump run again.
    FInStopping = false;
    NegotiatePump();
    // The state is reset before StartHook and the downstream start, so the first buffer begins
    // from fresh state.
    ResetState();
    StartHook(FSampleRate);
    auto start = KNMakeOperation<TKNStartSampleRateOperation>(FSampleRate);
    GetOutputPin()->Notify(start.get());
    // A generator that is not the master asks for the pump. It then pumps on master-pump
    // operations from FMasterPump (see ProcessOutputOperation).
    if (FClockSource == TQDClockSource::csInternal && !FIsPump) {
        auto startPump = KNMakeOperation<TKNStartPumpOperation>();
        GetOutputPin()->Notify(startPump.get());
    }
    StartGenClock();
}

void TQDCommonGen::StartGenClock()
{
    // Only the pump master on the internal clock gets a clock, and an existing clock is kept.
    if (!FIsPump || FClockSource != TQDClockSource::csInternal || FClockGen)
        return;
    std::int64_t period = 0;
    GenClockPeriod(FSampleRate, GetBufferSize(), period, FBufersPerGen);
    // The frames per tick are buffer size times buffers per period, clamped to uint32, for example
    // 16 × 12 = 192.
    const auto frames = static_cast<std::uint32_t>(
        std::max<std::int64_t>(0, std::min<std::int64_t>(std::int64_t{GetBufferSize()} * FBufersPerGen, 0xFFFFFFFF)));
    // The new clock starts with no owed ticks.
    FOwedTicks.Clear();
    // Frames and period are captured by value, so a later buffer-size or rate change takes effect
    // only when a new clock is made.
    FClockGen = std::make_unique<TQDClockGen>(this, period, [this, frames, period] { ClockTick(frames, period); });
}

void TQDCommonGen::StopClock() { HCStopClock(*FLock, FClockGen); }

void TQDCommonGen::StopGen()
{
    // Stopping waits for the clock thread, so off the main thread the stop is only posted. Until
    // it runs, FInStopping keeps Pump idle.
    if (FStopNotify && !QDOnMainThread()) {
        RequestStop();
        return;
    }
    auto stop = FLock->StopLock();
    FInStopping = false;
    // The clock is stopped before the output pin, so no tick pumps into a stopped pin.
    StopClock();
    FIsRunning = false;
    GetOutputPin()->Stop();
    // With Enabled cleared, a later SetEnabled(true) counts as a change and starts again.
    FEnabled = false;
    if (FOnStop)
        FOnStop(this);
}

void TQDCommonGen::RequestStop()
{
    FInStopping = true;
    if (FStopNotify)
        FStopNotify->Notify(true);
}

void TQDCommonGen::ClockTick(std::uint32_t AFrames, std::int64_t APeriod)
{
    // Generated sound can wait, as a file can: a tick whose buffers the
    // receivers have no room for waits, owed for a while (THCOwedReads), so
    // after a stall the generator stays a short lead ahead of the mix
    // instead of bursting every tick it missed. Asked before the lock is
    // taken: the question travels down.
    const std::int32_t due = FOwedTicks.Due(APeriod);
    for (std::int32_t made = 0; made < due; ++made) {
        // A zero-frame tick skips the room check. The second argument is true for every tick after
        // the first in this run.
        if (AFrames > 0 && !HCHasRoomDownstream(*GetOutputPin(), AFrames, made > 0)) {
            // The ticks not yet made stay owed for later calls.
            FOwedTicks.Owe(due, made);
            return;
        }
        // The lock is taken per tick, so room checks run outside it.
        auto section = FLock->WriteLock();
        if (!section)
            return;
        // Each tick pumps FBufersPerGen buffers, which makes up the tick's frames.
        for (std::int32_t i = 0; i < FBufersPerGen; ++i)
            Pump();
    }
    // Every due tick was made, so nothing is owed.
    FOwedTicks.Clear();
}

void TQDCommonGen::ClockPinNeeded(IKNNotifyOperation* AOperation)
{
    HCAnswerClockNeeded(*FClockPin, AOperation, [this] { return GetEnabled(); });
}

void TQDCommonGen::ClockPinTick()
{
    auto section = FLock->WriteLock();
    // Pumping on clock pin ticks happens only for the external source and only while this
    // generator is the pump.
    if (section && FIsPump && FClockSource == TQDClockSource::csExternal)
        Pump();
}

// ---- TQDCommonBufferGen ----------------------------------------------------------------

TQDCommonBufferGen::TQDCommonBufferGen(Component* AOwner) : TQDCommonGen(AOwner) {}

const ClassInfo& TQDCommonBufferGen::StaticClassInfo()
{
    static const ClassInfo info =
        ClassBuilder<TQDCommonBufferGen>("TQDCommonBufferGen", TQDCommonGen::StaticClassInfo())
            .Property("BufferSize", &TQDCommonBufferGen::GetBufferSizeProperty, &TQDCommonBufferGen::SetBufferSize,
                      DefaultValue(1024))
            .Event("OnStart", &TQDCommonBufferGen::FOnStart, "TQDStartNotify")
            .Build();
    return info;
}

std::int32_t TQDCommonBufferGen::GetBufferSizeProperty() const { return FLock->Getter(FBufferSize); }
// SetterMin keeps the size at 1 or more.
void TQDCommonBufferGen::SetBufferSize(std::int32_t AValue) { FLock->SetterMin(FBufferSize, AValue, 1); }

void TQDCommonBufferGen::StartGen()
{
    auto section = FLock->WriteLock();
    if (!section)
        return;
    // The event carries the buffer size in its rate parameter; nothing here
    // assigns it.
    if (FOnStart)
        FOnStart(this, static_cast<double>(FBufferSize));
    // OnStart runs before pump negotiation and the state reset.
    TQDCommonGen::StartGen();
}

// ---- TQDCommonBaseRealGen -----------------------------------------------------------------

const ClassInfo& TQDCommonBaseRealGen::StaticClassInfo()
{
    static const ClassInfo info =
        ClassBuilder<TQDCommonBaseRealGen>("TQDCommonBaseRealGen", TQDCommonBufferGen::StaticClassInfo()).Build();
    return info;
}

void TQDCommonBaseRealGen::GenerateValue(double& AValue)
{
    // A one-element buffer seeded with AValue is used. When FillBuffer clears send, AValue keeps
    // its input value.
    auto buffer = TQDRealBuffer::CreateValue(1, AValue);
    bool send = true, stop = false;
    FillBuffer(*buffer, send, stop);
    if (send)
        AValue = buffer->Read()[0];
    // The stop here is immediate through StopGen, where Pump only requests one.
    if (stop)
        StopGen();
}

// ---- TQDCommonRealGen -----------------------------------------------------------------------

TQDCommonRealGen::TQDCommonRealGen(Component* AOwner) : TQDCommonBaseRealGen(AOwner)
{
    // Every notification on the output pin goes through ProcessOutputOperation.
    FOutputPin.reset(Construct<TQDKNComboRealSourcePin>(
        this, FLock.get(), [this](TKNBasicPin*, PDataTypeID, IKNNotifyOperation* O, TKNNotifyState) {
            return ProcessOutputOperation(O);
        }));
    GetClockPin()->AddFunctionDependant(FOutputPin.get());
}

TQDCommonRealGen::~TQDCommonRealGen()
{
    // The output pin is released under the stop lock before the base destructor releases the sink
    // pins.
    auto stop = FLock->StopLock();
    FOutputPin.reset();
}

const ClassInfo& TQDCommonRealGen::StaticClassInfo()
{
    static const ClassInfo info =
        ClassBuilder<TQDCommonRealGen>("TQDCommonRealGen", TQDCommonBaseRealGen::StaticClassInfo())
            .Property("OutputPin", &TQDCommonRealGen::GetOutputPinProperty, nullptr)
            .Build();
    return info;
}

void TQDCommonRealGen::Pump()
{
    auto section = FLock->WriteLock();
    // While disabled or stopping, a pump makes nothing.
    if (!section || !FEnabled || FInStopping)
        return;
    // A fresh buffer of FBufferSize samples is made for each pump.
    auto buffer = TQDRealBuffer::CreateSize(static_cast<std::uint32_t>(FBufferSize));
    bool send = true, stop = false;
    FillBuffer(*buffer, send, stop);
    if (send)
        FOutputPin->SubmitBuffer(*buffer);
    // Pump can run on the clock thread, which StopGen would wait for, so here a stop is only
    // requested.
    if (stop)
        RequestStop();
}

TKNNotifyResult TQDCommonRealGen::ProcessOutputOperation(IKNNotifyOperation* AOperation)
{
    auto section = FLock->WriteLock();
    if (!section)
        return 0;
    // The concrete operation is matched by its type.
    TKNNotifyOperation* op = AOperation->Instance();
    if (auto* start = op->As<TKNStartSampleRateOperation>()) {
        // The start rate reaches StartHook and is then passed on through the output pin.
        StartHook(start->SampleRate);
        FOutputPin->Notify(AOperation);
    } else if (op->Is<TKNStopOperation>()) {
        StopGen();
    } else if (op->Is<TKNQueryStreamOperation>()) {
        // While disabled, the generator answers a stream query with an ignore operation.
        if (!FEnabled) {
            auto ignore = KNMakeOperation<TKNIgnoreStreamOperation>();
            FOutputPin->Notify(ignore.get());
        }
    } else if (auto* master = op->As<TKNMasterPumpOperation>()) {
        // A non-master pumps when its own master pumps. The master pumps from its clock instead.
        if (!FIsPump && master->Pump == FMasterPump)
            Pump();
    }
    return 0;
}

// ---- TQDRandomGen ------------------------------------------------------------------------------

TQDRandomGen::TQDRandomGen(Component* AOwner) : TQDCommonRealGen(AOwner) {}

const ClassInfo& TQDRandomGen::StaticClassInfo()
{
    static const ClassInfo info =
        ClassBuilder<TQDRandomGen>("TQDRandomGen", TQDCommonRealGen::StaticClassInfo())
            .Property("Low", &TQDRandomGen::GetLow, &TQDRandomGen::SetLow)
            .Property("High", &TQDRandomGen::GetHigh, &TQDRandomGen::SetHigh)
            .Property("Seed", &TQDRandomGen::GetSeed, &TQDRandomGen::SetSeed, DefaultValue(31192))
            .Build();
    return info;
}

double TQDRandomGen::GetLow() const { return FLock->Getter(FLow); }
double TQDRandomGen::GetHigh() const { return FLock->Getter(FHigh); }
std::uint32_t TQDRandomGen::GetSeed() const { return FLock->Getter(FSeed); }
void TQDRandomGen::SetSeed(std::uint32_t AValue) { FLock->Setter(FSeed, AValue); }

void TQDRandomGen::SetLow(double AValue)
{
    auto section = FLock->WriteLock();
    if (!section)
        return;
    FLow = AValue;
    // Keeps Low ≤ High, as SetHigh does from the other side.
    if (FLow > FHigh)
        FHigh = FLow;
}

void TQDRandomGen::SetHigh(double AValue)
{
    auto section = FLock->WriteLock();
    if (!section)
        return;
    FHigh = AValue;
    if (FHigh < FLow)
        FLow = FHigh;
}

void TQDRandomGen::ResetState()
{
    auto section = FLock->WriteLock();
    // Each start restarts the sequence from Seed. This override does not call InitState.
    if (section)
        FStateSeed = FSeed;
}

void TQDRandomGen::FillBuffer(TQDRealBuffer& ABuffer, bool&, bool&)
{
    // An empty buffer leaves the running seed unchanged.
    if (ABuffer.GetSize() == 0)
        return;
    // The running seed is passed as unsigned int and written back, so the next buffer continues
    // the same sequence.
    unsigned int seed = FStateSeed;
    QDBasicPrimitives.ippsRandUniform_Direct_64f(ABuffer.Write(), static_cast<int>(ABuffer.GetSize()), FLow, FHigh,
                                                 &seed);
    FStateSeed = seed;
}
