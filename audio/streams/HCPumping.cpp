/*
 * Implements the pumping helpers: each request or room question is built as an operation, sent
 * synchronously through the pin, and read back from that same operation once the receivers have
 * answered it. The owed-read count and the buffer duration are worked out in 100 ns units.
 */
#include "audio/streams/HCPumping.h"

#include <algorithm>
#include <cmath>
#include <limits>

using kv::platform::Persistent;

bool KNPumpClaimWins(TKNPumpType AType, int32_t APriority, const TKNPumpRequestOperation& ARequest)
{
    // Ties keep the claim already written. For example, type equal and priority 5 against 5 gives
    // false, so the first claimant stays the pump.
    return AType > ARequest.PumpType || (AType == ARequest.PumpType && APriority > ARequest.PumpPriority);
}

bool KNAnswerPumpRequest(TKNPumpRequestOperation& ARequest, Persistent* APump, TKNPumpType AType, int32_t APriority)
{
    if (!KNPumpClaimWins(AType, APriority, ARequest))
        return false;
    ARequest.Pump = APump;
    ARequest.PumpType = AType;
    ARequest.PumpPriority = APriority;
    return true;
}

THCPumpAnswer HCSendPumpRequest(TKNBasicPin& APin, Persistent* ASource, TKNPumpType AType, int32_t APriority,
                                float ADesiredRate)
{
    // The request starts out naming ASource as its own pump, so a chain with no stronger claim
    // leaves it there.
    auto op = KNMakeOperation<TKNPumpRequestOperation>(ASource, AType, APriority, ADesiredRate);
    APin.Notify(op.get());
    // Instance() is the operation as the receivers left it. Won holds only when no receiver
    // replaced Pump with a winning claim of its own.
    const auto* answer = op->Instance()->As<TKNPumpRequestOperation>();
    return {answer->Pump == ASource, answer->Pump, answer->PumpType, answer->PumpPriority, answer->DesiredRate};
}

bool HCHasRoomDownstream(TKNBasicPin& APin, uint32_t AFrames, bool ACatchUp)
{
    auto op = KNMakeOperation<THCQueryRoomOperation>(AFrames, ACatchUp);
    APin.Notify(op.get());
    return op->Instance()->As<THCQueryRoomOperation>()->Room;
}

int32_t THCOwedReads::Due(int64_t APeriod)
{
    // Kept at least 1 so that the division in Owe never divides by zero or by a negative period.
    FPeriod = std::max<int64_t>(APeriod, 1);
    if (FOwed > 0) {
        FSinceMiss += FPeriod;
        // kOwedForMs * 10000 is 10,000,000 units, one second. At a period of 232,200 (1,024 frames
        // at 44,100 Hz), 43 periods sum to 9,984,600 and the 44th passes the limit, so the debt is
        // dropped on that tick.
        if (FSinceMiss > kOwedForMs * 10000)
            FOwed = 0;
    }
    // The 1 is the tick's own read.
    return FOwed + 1;
}

void THCOwedReads::Owe(int32_t ADue, int32_t AMade)
{
    // The cap is a number of periods. For example, 10,000,000 / 232,200 gives 43 reads. The floor
    // of 1 covers periods longer than one second.
    const int64_t cap = std::max<int64_t>(1, kMaxOwedMs * 10000 / FPeriod);
    // Making more than was due clamps the debt to 0 instead of going negative.
    FOwed = static_cast<int32_t>(std::clamp<int64_t>(ADue - AMade, 0, cap));
    // Only a tick that made nothing restarts the timer, so partial catch-ups do not extend how
    // long the debt is kept.
    if (AMade == 0)
        FSinceMiss = 0;
}

int64_t HCFramesDuration(uint64_t AFrames, double ARate)
{
    constexpr double kMaxRate = 9.0e18;
    // The min keeps the later 128-bit conversion in range. With NaN, std::min returns NaN, and the
    // test below then gives 0.
    const double rounded = std::nearbyint(std::min(ARate, kMaxRate));
    if (!(rounded >= 1))
        return 0;
    const auto rate = static_cast<unsigned __int128>(rounded);
    // A 128-bit product cannot overflow: the largest 64-bit frame count times 10^7 stays far below
    // 2^128.
    const unsigned __int128 units = static_cast<unsigned __int128>(AFrames) * 10000000u;
    unsigned __int128 q = units / rate;
    const unsigned __int128 twice = 2 * (units % rate);
    // Round half to even. For example, 1,024 frames at 44,100 Hz gives 10,240,000,000 / 44,100 =
    // 232,199 remainder 24,100. Twice the remainder, 48,200, exceeds 44,100, so the result is
    // 232,200.
    if (twice > rate || (twice == rate && (q & 1) != 0))
        ++q;
    // Saturates rather than wrapping for a duration beyond the 64-bit range.
    return static_cast<int64_t>(std::min<unsigned __int128>(q, std::numeric_limits<int64_t>::max()));
}
