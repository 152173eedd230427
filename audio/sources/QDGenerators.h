#pragma once
// Signal generators: sources that produce buffers of real samples at their
// own pace. TQDCommonGen negotiates the pump at start, runs the clock thread
// that pumps once per period (several buffers per tick at high rates, so the
// period keeps at least 1 ms; a tick whose frames the receivers have no room
// for is let go, as a file's is) and stops; TQDCommonBufferGen adds the buffer
// size, TQDCommonRealGen the real output pin and the pump, and TQDRandomGen
// fills each buffer with uniformly distributed values.
//
// Threads: construction, setters, start, stop and destruction run on the
// main thread. The clock thread runs ClockTick and through it Pump and the
// whole chain downstream, under the generator's write lock. A stop requested
// on any other thread than the main one (the generator itself, or a stop
// sent up from a sink) is posted to the main thread, because stopping ends
// the clock thread and waits for it. OnStop is raised on the main thread.
// ProcessOutputOperation runs on whatever thread a sink sends from (a master
// pump arrives on the master's thread).
#include <cstdint>
#include <functional>
#include <memory>

#include "audio/streams/HCPumping.h"
#include "framework/clocks/QDClockGen.h"
#include "framework/streams/QDStreamTypes.h"
#include "framework/components/ZKComponent.h"

enum class TQDClockSource { csInternal, csExternal };

// The published form of a TQDClockSource property (default csInternal).
kv::platform::PropOptions QDClockSourceOptions();

// Whether the calling thread is the main thread (the installed dispatcher's,
// else the one recorded at start-up).
bool QDOnMainThread();

using TQDStartNotify = std::function<void(kv::platform::Persistent* Sender, double SampleRate)>;

class TQDCommonGen : public TZKComponent {
public:
    explicit TQDCommonGen(kv::platform::Component* AOwner);
    ~TQDCommonGen() override;
    KV_DECLARE_CLASS()

    void BeforeDestruction() override;
    void DoLoaded() override;

    void Start() { SetEnabled(true); }
    void Stop() { SetEnabled(false); }

    TKNBoolSinkPin* GetEnablePin() const { return FEnablePin.get(); }
    TKNClockSinkPin* GetClockPin() const { return FClockPin.get(); }
    bool GetEnabled() const;
    void SetEnabled(bool AValue);
    std::int32_t GetPumpPriority() const;
    void SetPumpPriority(std::int32_t AValue);
    TQDClockSource GetClockSource() const;
    void SetClockSource(TQDClockSource AValue);
    double GetSampleRate() const;
    // At least 1.0 (NaN keeps the old value); takes effect at the next start.
    void SetSampleRate(double AValue);

    // Diagnostics: whether it is its chain's pump master, buffers per clock
    // period, and the clock generator (null without one).
    bool IsPump();
    std::int32_t BuffersPerGen();
    TQDClockGen* ClockGen() const { return FClockGen.get(); }

    TNotifyEvent FOnStop;

protected:
    virtual TQDKNSourcePin* GetOutputPin() = 0;
    virtual std::int32_t GetBufferSize() { return 1; }
    virtual void NegotiatePump();
    virtual void StartGenClock();
    virtual void InitState() {}
    virtual void ResetState() { InitState(); }
    virtual void StartHook(double) {}
    virtual void StartGen();
    virtual void StopGen();
    virtual void Pump() = 0;

    void RequestPumpAndStart();
    // Sends the pump request and records its answer.
    void SendPumpRequest();
    void RequestStop();
    void StopClock();
    // A tick of the internal clock of APeriod (100 ns units), for AFrames frames.
    void ClockTick(std::uint32_t AFrames, std::int64_t APeriod);

    bool FEnabled = true;
    std::int32_t FPumpPriority = 0;
    TQDClockSource FClockSource = TQDClockSource::csInternal;
    double FSampleRate = 100000.0;
    bool FIsRunning = false;
    std::int32_t FBufersPerGen = 1;
    bool FIsPump = false;
    kv::platform::Persistent* FMasterPump = nullptr;
    bool FInStopping = false;
    std::unique_ptr<TQDClockGen> FClockGen;
    // The ticks the internal clock owes; its thread's alone.
    THCOwedReads FOwedTicks;

private:
    void ClockPinNeeded(IKNNotifyOperation* AOperation);
    void ClockPinTick();

    kv::platform::Owned<TKNBoolSinkPin> FEnablePin;
    kv::platform::Owned<TKNClockSinkPin> FClockPin;
    // Carries a stop requested off the main thread to the main thread.
    std::unique_ptr<TQDMainThreadNotify> FStopNotify;
};

class TQDCommonBufferGen : public TQDCommonGen {
public:
    explicit TQDCommonBufferGen(kv::platform::Component* AOwner);
    KV_DECLARE_CLASS()

    std::int32_t GetBufferSizeProperty() const;
    // At least 1; takes effect at the next start.
    void SetBufferSize(std::int32_t AValue);

    TQDStartNotify FOnStart;

protected:
    std::int32_t GetBufferSize() override { return FBufferSize; }
    void StartGen() override;

    std::int32_t FBufferSize = 1024;
};

class TQDCommonBaseRealGen : public TQDCommonBufferGen {
public:
    using TQDCommonBufferGen::TQDCommonBufferGen;
    KV_DECLARE_CLASS()

    // One value through FillBuffer; stops at once when it asks to.
    void GenerateValue(double& AValue);

protected:
    virtual void FillBuffer(TQDRealBuffer& ABuffer, bool& ASend, bool& AStop) = 0;
};

class TQDCommonRealGen : public TQDCommonBaseRealGen {
public:
    explicit TQDCommonRealGen(kv::platform::Component* AOwner);
    ~TQDCommonRealGen() override;
    KV_DECLARE_CLASS()

    TQDKNComboRealSourcePin* GetOutputPinProperty() const { return FOutputPin.get(); }

protected:
    TQDKNSourcePin* GetOutputPin() override { return FOutputPin.get(); }
    void Pump() override;
    TKNNotifyResult ProcessOutputOperation(IKNNotifyOperation* AOperation);

private:
    kv::platform::Owned<TQDKNComboRealSourcePin> FOutputPin;
};

class TQDRandomGen : public TQDCommonRealGen {
public:
    explicit TQDRandomGen(kv::platform::Component* AOwner);
    KV_DECLARE_CLASS()

    double GetLow() const;
    // Raises High to Low when Low passes it.
    void SetLow(double AValue);
    double GetHigh() const;
    // Lowers Low to High when High falls below it.
    void SetHigh(double AValue);
    std::uint32_t GetSeed() const;
    // Takes effect at the next start.
    void SetSeed(std::uint32_t AValue);

protected:
    void ResetState() override;
    void FillBuffer(TQDRealBuffer& ABuffer, bool& ASend, bool& AStop) override;

private:
    double FLow = -20000.0;
    double FHigh = 20000.0;
    std::uint32_t FSeed = 31192;
    std::uint32_t FStateSeed = 31192;
};
