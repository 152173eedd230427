/*
 * Helpers the sources share: asking through a pin to be master pump, ending a clock generator
 * under a stop lock, and answering clock-pin operations.
 */
#include "audio/sources/HCSourceClock.h"

#include "audio/streams/HCPumping.h"

#include "framework/streams/KNStdTypes.h"

bool HCRequestMasterPump(TKNBasicPin& APin, kv::platform::Persistent* ASource, std::int32_t APriority,
                         float ADesiredRate, kv::platform::Persistent*& AMasterPump)
{
    const THCPumpAnswer answer = HCSendPumpRequest(APin, ASource, TKNPumpType::ptMaster, APriority, ADesiredRate);
    // AMasterPump is written only on a loss; a win leaves it as it was.
    if (!answer.Won)
        AMasterPump = answer.Pump;
    return answer.Won;
}

void HCStopClock(IKNLock& ALock, std::unique_ptr<TQDClockGen>& AClock)
{
    // The stop section lasts until AClock's reset has returned.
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
