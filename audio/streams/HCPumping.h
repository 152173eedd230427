#pragma once
// Who sets a chain's pace, and at what period: the rule of pump arbitration
// that every component answering pump requests follows, the request that a
// would-be pump sends downstream, and the duration of one buffer, which is
// the period of a clock that sends (or mixes) one buffer per tick.
#include <cstdint>

#include "framework/pins/KNPins.h"
#include "framework/streams/KNStdTypes.h"

// A claim of a higher type wins; between equal types only a strictly higher
// priority wins.
bool KNPumpClaimWins(TKNPumpType AType, int32_t APriority, const TKNPumpRequestOperation& ARequest);
// Writes APump's claim into ARequest when it wins; true when it did.
bool KNAnswerPumpRequest(TKNPumpRequestOperation& ARequest, kv::platform::Persistent* APump, TKNPumpType AType,
                         int32_t APriority);

// A pump request as it came back from downstream.
struct THCPumpAnswer {
    bool Won = false;  // the request still names its sender: the sender is the master of its chain
    kv::platform::Persistent* Pump = nullptr;
    TKNPumpType PumpType = TKNPumpType::ptNone;
    int32_t PumpPriority = 0;
    float DesiredRate = 0;
};
// Sends ASource's request (AType, APriority, ADesiredRate) through APin;
// the receivers downstream answer it by the rule above.
THCPumpAnswer HCSendPumpRequest(TKNBasicPin& APin, kv::platform::Persistent* ASource, TKNPumpType AType,
                                int32_t APriority, float ADesiredRate);

// Asked downstream before a source that can wait (a file) sends AFrames
// more frames: a receiver that would have to drop frames to take them now
// (its queue full, because its own pace is slower) clears Room. The source
// then sends them later, and only its pace gives way.
class THCQueryRoomOperation final : public TKNNotifyOperation {
public:
    explicit THCQueryRoomOperation(uint32_t AFrames) : Frames(AFrames) {}
    const uint32_t Frames;
    bool Room = true;
};
// Sends the question through APin: true when every receiver has room.
bool HCHasRoomDownstream(TKNBasicPin& APin, uint32_t AFrames);

// The duration of AFrames frames at ARate frames a second (rounded to a
// whole rate, ties to even) in 100 ns units, rounded half to even and
// computed exactly; 0 for a rate that rounds below 1 (one half or less, or
// NaN), the largest 64-bit count for a duration beyond it.
int64_t HCFramesDuration(uint64_t AFrames, double ARate);
