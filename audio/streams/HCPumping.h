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
// A source that makes up a read it owes (THCOwedReads) asks with CatchUp:
// a receiver then has room only while it waits for the source's frames, so
// that what is made up is taken at once and the source's lead stays as it
// was.
class THCQueryRoomOperation final : public TKNNotifyOperation {
public:
    explicit THCQueryRoomOperation(uint32_t AFrames, bool ACatchUp = false) : Frames(AFrames), CatchUp(ACatchUp) {}
    const uint32_t Frames;
    const bool CatchUp;
    bool Room = true;
};
// Sends the question through APin: true when every receiver has room.
bool HCHasRoomDownstream(TKNBasicPin& APin, uint32_t AFrames, bool ACatchUp = false);

// The periods of a source's own clock whose reads found no room downstream
// (the chain's mix waited, say for a capture held up), owed for a while:
// once the chain takes reads again they are made up at once, each asking
// for room first, so that the source keeps its place in time and a
// monitoring whose cushion wore down meanwhile gets it back; the room
// downstream bounds them, so nothing is read that would be dropped. They
// are forgotten once kOwedForMs of periods have passed since the last one
// that found no room for its own read (a clock a little faster than the
// chain finds none now and then: that is not owed for long), and at most
// kMaxOwedMs of periods are owed. Time is counted in the clock's periods,
// as the clock releases them. Used by one thread at a time (the source's
// clock thread).
class THCOwedReads {
public:
    static constexpr int64_t kOwedForMs = 1000;
    static constexpr int64_t kMaxOwedMs = 1000;

    // The reads due at a tick of a clock whose period is APeriod (100 ns
    // units): its own and those still owed.
    int32_t Due(int64_t APeriod);
    // After a tick made AMade of its ADue reads, the next one finding no
    // room: the rest stay owed; when not even the tick's own read was made,
    // the time since the last miss starts again.
    void Owe(int32_t ADue, int32_t AMade);
    void Clear() { FOwed = 0; }

private:
    int32_t FOwed = 0;
    int64_t FPeriod = 1;
    int64_t FSinceMiss = 0;  // 100 ns units
};

// The duration of AFrames frames at ARate frames a second (rounded to a
// whole rate, ties to even) in 100 ns units, rounded half to even and
// computed exactly; 0 for a rate that rounds below 1 (one half or less, or
// NaN), the largest 64-bit count for a duration beyond it.
int64_t HCFramesDuration(uint64_t AFrames, double ARate);
