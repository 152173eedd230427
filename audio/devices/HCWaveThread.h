#pragma once
// The thread that receives a sound device's returned buffers: the wave
// device's callback only queues a small record (PushRecord); on each
// wake-up this thread hands every queued record, in order, to its owner's
// handler. Capture (THCAudioIn) and the audio output (THCAudioOut) each run
// one.
//
// Threads: PushRecord on the wave device's layer thread (or any thread);
// the handler on this thread with no lock of this class held; Lock, Unlock,
// ClearRecords, SetIdleWait on any thread; construction, Terminate and
// destruction by the owner, never on this thread. What the handlers raise
// ends the loop.
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>

#include "framework/clocks/ZKThread.h"
#include "framework/locks/KNPinsLocks.h"
#include "platform/wave/WaveDevice.h"

class THCWaveThread : public TZKThread {
public:
    using THCWaveProcessMessage =
        std::function<void(std::uint32_t uMsg, kv::platform::WaveHandle hwo, kv::platform::WaveHeader* AWaveHdr)>;
    static constexpr std::int32_t kMaxPendingRecords = 2000;

    // Named GetThreadName(AOwner) + ".THCWaveThread"; runs at the highest
    // priority. AOnIdle runs on it after each idle wait (SetIdleWait).
    THCWaveThread(const kv::platform::Component* AOwner, THCWaveProcessMessage AOnProcess,
                  std::function<void()> AOnIdle = {});
    // Terminates first when the owner has not.
    ~THCWaveThread() override;

    // Queues one record and wakes the thread once; nothing once terminated.
    // Wake-ups past 2,000 pending are lost, their records are not: each
    // wake-up takes every record queued by then.
    void PushRecord(std::uint32_t uMsg, kv::platform::WaveHandle hwo, kv::platform::WaveHeader* AWaveHdr);
    void Lock() { FSection.Enter(); }
    void Unlock() { FSection.Leave(); }
    // Drops every queued record.
    void ClearRecords();
    // Ends the loop and waits for the thread; records left are discarded.
    void Terminate();
    bool Terminated() const { return FTerminated.load(); }
    std::size_t PendingRecords();
    // While AMilliseconds is set (0: not), a wait that long without a record
    // runs the idle handler: for an owner with work that waits on time, not
    // on a record (audio waiting for a sound card's ring to drain, which
    // hands its buffers back before it plays them).
    void SetIdleWait(std::uint32_t AMilliseconds);

    // The wave device's callback: PushRecord on the THCWaveThread given as
    // the instance value (none for a probe opening).
    static void WaveCallback(kv::platform::WaveHandle hwo, std::uint32_t uMsg, void* dwInstance,
                             kv::platform::WaveHeader* AWaveHdr);

private:
    struct Record {
        std::uint32_t uMsg;
        kv::platform::WaveHandle hwo;
        kv::platform::WaveHeader* WaveHdr;
    };
    bool PopRecord(Record& ARecord);
    void Execute();

    TKNCriticalSection FSection;
    std::deque<Record> FRecords;  // the FIFO, under FSection
    TKNSemaphore FSemaphore{0, kMaxPendingRecords};
    std::atomic<bool> FTerminated{false};
    std::atomic<std::uint32_t> FIdleWait{0};
    THCWaveProcessMessage FOnProcess;
    std::function<void()> FOnIdle;
};
