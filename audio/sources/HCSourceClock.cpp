#include "audio/sources/HCSourceClock.h"

#include "framework/streams/KNStdTypes.h"

bool HCRequestMasterPump(TKNBasicPin& APin, kv::platform::Persistent* ASource, std::int32_t APriority,
                         float ADesiredRate, kv::platform::Persistent*& AMasterPump)
{
    auto op = KNMakeOperation<TKNPumpRequestOperation>(ASource, TKNPumpType::ptMaster, APriority, ADesiredRate);
    auto* request = static_cast<TKNPumpRequestOperation*>(op->Instance());
    APin.Notify(op.get());
    if (request->Pump == ASource)
        return true;
    AMasterPump = request->Pump;
    return false;
}

void HCStopClock(IKNLock& ALock, std::unique_ptr<TQDClockGen>& AClock)
{
    auto stop = ALock.StopLock();
    AClock.reset();
}

void HCAnswerClockNeeded(TKNBasicPin& AClockPin, IKNNotifyOperation* AOperation, const std::function<bool()>& ANeeded)
{
    if (AOperation->Instance()->Is<TKNClockOperation>())
        return;
    auto needed = KNMakeOperation<TKNClockNeededOperation>(ANeeded());
    AClockPin.Notify(needed.get());
}
