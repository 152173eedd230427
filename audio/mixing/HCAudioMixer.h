#pragma once
// The mixer: the multi-input component whose mix scales each input by its
// channel's coefficient and adds them into one buffer. It also decides, by
// pump arbitration, which component clocks its chain, and runs a clock of
// its own (one tick per output buffer) while it is its own master.
//
// Threads: as THCMultiInput (HCMultiInput.h). The mix runs under the mixer's
// write lock on the thread that completed the inputs or on the clock's
// thread. A delivery downstream runs with that lock released, so another
// thread's mix, stop or start could pass it on the way out. Every operation
// of the output stream (its start-wave and the pump request after it, each
// mixed buffer, its stop) therefore goes through one queue: they leave in
// the order they were made, each delivered to every sink before the next
// reaches any, by the thread that made it unless another thread is
// delivering then, which takes it after the ones before it (no thread ever
// waits for another's delivery). A receiver's raise reaches the maker when
// the maker delivered its own operation, and is raised on the main thread
// otherwise (a buffer's is dropped, as a submit's). What was mixed before a stop
// goes out before it; nothing of a stream follows its stop. Operations
// whose sender reads the answer (the arbitration's pump request, queries,
// an ignore passed on) go straight through. Destruction waits until a
// thread that still delivers the queue (the final stop left to it) is done
// with it.
// A tick of the clock first asks downstream for room (a playing monitoring
// output answers for its device) and is let go, not owed, when there is
// none: after a stall what is heard goes on where it was instead of the
// clock catching up. A buffer of a source that waits (one that asks for
// room: a file, a generator) is likewise mixed on arrival only when there
// is room, else at a later tick; a capture's buffers are mixed as they come.
// The clock is made and retired under the lock; a retired clock's ticks do
// nothing, and its thread is joined later where the lock is not held (the
// next operation that reaches the mixer on another thread, or
// destruction), so retiring never waits for a tick that waits for the lock.
// Channel settings are written on the main thread through the lock. A
// channel joins, moves within and leaves the channels (its pin the input
// lists) on the main thread, under the lock; it leaves under a stop
// section, so that a worker delivering into its pin meanwhile passes
// through instead of being waited for.
#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "audio/mixing/HCMultiInput.h"
#include "audio/streams/HCPumping.h"
#include "framework/clocks/QDClockGen.h"
#include "framework/pins/KNPinList.h"

enum TQDMixerChannelWaitType : uint8_t { cwNone = 0, cwStart = 1 };

class THCAudioMixer;

class THCAudioMixerChannelItem : public TZKCollectionItem {
public:
    explicit THCAudioMixerChannelItem(kv::platform::Collection* ACollection);
    ~THCAudioMixerChannelItem() override;
    KV_DECLARE_CLASS()

    void AfterConstruction() override;
    void BeforeDestruction() override;
    // The whole destruction (the item leaves the channels, its pin the
    // mixer's input lists) under the mixer's stop section: a mix reads both.
    void Free() override;
    void DefineProperties(kv::platform::Filer& AFiler) override;
    // Moves the input pin to AIndex in the mixer's InputPins, then the item.
    void SetIndex(int AIndex);

    THCKNQueuedAudioSinkPin* GetInputPin() const { return FInputPin; }
    double GetCoefficient() const;
    void SetCoefficient(double AValue);
    TQDMixerChannelWaitType GetWaitForDataBefore() const;
    void SetWaitForDataBefore(TQDMixerChannelWaitType AValue);
    bool GetEnabled() const { return FInputPin->GetEnabled(); }
    void SetEnabled(bool AValue) { FInputPin->SetEnabled(AValue); }

private:
    THCAudioMixer* FMixer;
    THCKNQueuedAudioSinkPin* FInputPin;
    double FCoefficient = 1.0;
    TQDMixerChannelWaitType FWaitForActiveBefore = cwNone;
};

class THCAudioMixerChannels : public TZKCollection {
public:
    explicit THCAudioMixerChannels(THCAudioMixer* AOwner);
    KV_DECLARE_CLASS()

    THCAudioMixer* GetMixer() const { return FOwner; }
    THCAudioMixerChannelItem* Add();
    THCAudioMixerChannelItem* Items(int AIndex) const;

private:
    THCAudioMixer* FOwner;
};

class THCAudioMixer : public THCMultiInput {
public:
    explicit THCAudioMixer(kv::platform::Component* AOwner);
    ~THCAudioMixer() override;
    KV_DECLARE_CLASS()

    void DefineProperties(kv::platform::Filer& AFiler) override;

    TKNPinList* GetInputPins() const { return FInputPins.get(); }
    THCAudioMixerChannels* GetChannels() const { return FChannels.get(); }
    void SetChannels(THCAudioMixerChannels* AValue);
    int32_t GetPumpPriority() const;
    void SetPumpPriority(int32_t AValue);
    bool IsPump() const { return FIsPump; }
    bool HasClock();
    // The clock's period in 100 ns units for a rate and buffer size; 0 when
    // there is none (a rate or size of 0).
    static int64_t ClockPeriod(uint32_t ASampleRate, uint32_t ABufferSize);

    TKNNotifyResult ProcessInputOperation(TKNBasicPin* Sender, PDataTypeID DataTypeID, IKNNotifyOperation* Operation,
                                          TKNNotifyState State) override;
    TKNNotifyResult ProcessOutputOperation(TKNBasicPin* Sender, PDataTypeID DataTypeID, IKNNotifyOperation* Operation,
                                           TKNNotifyState State) override;
    void Start() override;
    void StopOutput() override;
    bool IsFullStop() override { return false; }
    bool CanMix() override;
    bool UpdateOutputSuppression() override;
    void ArbitratePump(TKNPumpRequestOperation& ARequest) override;
    void MixChannels() override;
    THCKNQueuedAudioSinkPin* AddInput() override;
    void RemoveInput(THCKNQueuedAudioSinkPin* APin) override;

private:
    // Under the write lock: the clock stops ticking and waits to be joined.
    void RetireClock();
    // Joins retired clocks; only where the calling thread does not hold the lock.
    void ReapRetiredClocks();
    void ReapIfUnlocked();
    // Asked before a mix that downstream paces: whether it has room for one
    // of AFrames. Not while mixes made before still wait to be delivered:
    // downstream cannot count them yet, so a burst of mixes (a source
    // making up reads it owes, while a slow receiver holds the delivering
    // thread) would each be told there is room, and pile up behind it.
    bool HasRoomForMix(uint32_t AFrames);
    // Queues an operation of the output stream and, unless another thread
    // is delivering, delivers every queued one in order.
    void SendOutput(const TKNOperationRef& AOperation) override;

    kv::platform::Owned<TKNPinList> FInputPins;
    kv::platform::Owned<THCAudioMixerChannels> FChannels;
    bool FDontSendOutput = true;
    std::unique_ptr<TQDClockGen> FClockGen;
    std::shared_ptr<std::atomic<bool>> FClockLive;  // the current clock's ticks mix
    // Frames of a mix while the mixer's own clock runs, else 0; read
    // without the lock.
    std::atomic<uint32_t> FClockFrames{0};
    bool FIsPump = false;
    int32_t FPumpPriority = 0;
    float FPumpFrameRate = 0;
    kv::platform::Persistent* FMasterPump = nullptr;

    // Guards the queue and the two after it, not the mixer's lock: a thread
    // back from a delivery may find that lock passed through (a stop section
    // was wanted meanwhile), and must still take the next operation or clear
    // the flag.
    std::mutex FOutputSection;
    std::condition_variable FOutputDelivered;  // the delivering thread is done
    std::deque<TKNOperationRef> FOutputQueue;  // made, not yet delivered
    bool FDelivering = false;                  // a thread delivers them
    std::thread::id FDeliverer;

    std::mutex FRetiredSection;
    std::vector<std::unique_ptr<TQDClockGen>> FRetiredClocks;
};
