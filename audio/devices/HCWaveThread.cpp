/*
 * Runs a highest-priority loop that waits on a semaphore, which PushRecord counts up once per
 * record. After each wake-up it pops the queued records one by one under the section and calls the
 * owner's handler for each outside it. When an idle wait is set and it times out with no record,
 * the idle handler runs instead. Terminate sets the flag and counts the semaphore up, so the wait
 * returns and the loop ends.
 */
#include "audio/devices/HCWaveThread.h"

#include <mutex>

THCWaveThread::THCWaveThread(const kv::platform::Component* AOwner, THCWaveProcessMessage AOnProcess,
                             std::function<void()> AOnIdle)
    : TZKThread(GetThreadName(AOwner) + ".THCWaveThread"),
      FOnProcess(std::move(AOnProcess)),
      FOnIdle(std::move(AOnIdle))
{
    FThread.Start([this] { Execute(); }, kv::platform::Thread::Priority::Highest);
}

THCWaveThread::~THCWaveThread()
{
    if (!FTerminated.load())
        Terminate();
    FThread.Join();
    ClearRecords();
}

void THCWaveThread::PushRecord(std::uint32_t uMsg, kv::platform::WaveHandle hwo, kv::platform::WaveHeader* AWaveHdr)
{
    if (FTerminated.load())
        return;
    {
        std::lock_guard lock(FSection);
        FRecords.push_back({uMsg, hwo, AWaveHdr});
    }
    // Counted up only after the section is left, so the thread it wakes always finds the record
    // already queued.
    FSemaphore.Increment(1);
}

bool THCWaveThread::PopRecord(Record& ARecord)
{
    std::lock_guard lock(FSection);
    if (FRecords.empty())
        return false;
    ARecord = FRecords.front();
    FRecords.pop_front();
    return true;
}

void THCWaveThread::Execute()
{
    while (!FTerminated.load()) {
        // Without an idle handler, the wait is infinite whatever SetIdleWait stored. For example,
        // a stored 20 with a handler waits 20 ms and runs the handler on a timeout.
        const std::uint32_t idle = FOnIdle ? FIdleWait.load() : 0;
        if (!FSemaphore.Decrement(idle > 0 ? idle : kv::platform::kInfinite)) {
            if (!FTerminated.load())
                FOnIdle();
            continue;
        }
        // Every queued record, not just one: a wake-up lost to the
        // semaphore's cap must not leave its record behind for good.
        for (;;) {
            if (FTerminated.load())
                break;
            // The pop happens under the owner-visible Lock, so an owner holding Lock sees no
            // record half taken. The flag is read again under it, so a record popped after
            // termination is dropped, not handled.
            Lock();
            Record record{};
            const bool taken = PopRecord(record);
            if (FTerminated.load()) {
                Unlock();
                break;
            }
            Unlock();
            if (!taken)
                break;
            // The handler runs with no section of this class held.
            FOnProcess(record.uMsg, record.hwo, record.WaveHdr);
        }
    }
    ClearRecords();
}

void THCWaveThread::ClearRecords()
{
    std::lock_guard lock(FSection);
    FRecords.clear();
}

void THCWaveThread::Terminate()
{
    FTerminated.store(true);
    FSemaphore.Increment(1);
    FThread.Join();
}

void THCWaveThread::SetIdleWait(std::uint32_t AMilliseconds)
{
    // A thread waiting for ever is woken to wait the shorter time.
    if (FIdleWait.exchange(AMilliseconds) == 0 && AMilliseconds > 0)
        FSemaphore.Increment(1);
}

std::size_t THCWaveThread::PendingRecords()
{
    std::lock_guard lock(FSection);
    return FRecords.size();
}

void THCWaveThread::WaveCallback(kv::platform::WaveHandle hwo, std::uint32_t uMsg, void* dwInstance,
                                 kv::platform::WaveHeader* AWaveHdr)
{
    if (dwInstance != nullptr)
        static_cast<THCWaveThread*>(dwInstance)->PushRecord(uMsg, hwo, AWaveHdr);
}
