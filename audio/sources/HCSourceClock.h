#pragma once
// What the noise generator and the file player share as sources that may
// set a stream's pace: the master-pump request, and the clock generator and
// clock pin of their own pace.
#include <cstdint>
#include <functional>
#include <memory>

#include "framework/pins/KNPins.h"
#include "framework/clocks/QDClockGen.h"

// Sends a master-pump request for ASource (APriority, ADesiredRate buffers a
// second) through APin: true when ASource won; otherwise AMasterPump receives
// the winner.
bool HCRequestMasterPump(TKNBasicPin& APin, kv::platform::Persistent* ASource, std::int32_t APriority,
                         float ADesiredRate, kv::platform::Persistent*& AMasterPump);
// Ends AClock. The stop section lets a tick in progress pass without the
// lock, so the clock thread can be joined while the caller holds the write
// lock.
void HCStopClock(IKNLock& ALock, std::unique_ptr<TQDClockGen>& AClock);
// Answers an operation that reaches the clock pin, other than a tick, with
// whether the source needs a clock (ANeeded, asked only then).
void HCAnswerClockNeeded(TKNBasicPin& AClockPin, IKNNotifyOperation* AOperation, const std::function<bool()>& ANeeded);
