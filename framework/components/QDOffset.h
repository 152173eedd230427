/*
 * TQDOffset holds two integer offsets, and TQDCoordinateOffset adds a coordinate mode; each setter
 * goes through the shared lock's Setter.
 */
#pragma once
// Offset settings of a display part; changes reach the owner's OnChange.
#include <cstdint>

#include "framework/components/QDFilterTypes.h"
#include "framework/components/ZKComponent.h"

class TQDOffset : public TZKLockedPersistentNotify {
public:
    using TZKLockedPersistentNotify::TZKLockedPersistentNotify;
    KV_DECLARE_CLASS()

    std::int32_t GetCX() const { return FCX; }
    // Stores under the write section only when the value differs, then runs the lock's change
    // hook, which reaches DoChange and so FOnChange.
    void SetCX(std::int32_t AValue) { FLock->Setter(FCX, AValue); }
    std::int32_t GetCY() const { return FCY; }
    void SetCY(std::int32_t AValue) { FLock->Setter(FCY, AValue); }

protected:
    std::int32_t FCX = 0;
    std::int32_t FCY = 0;
};

class TQDCoordinateOffset : public TQDOffset {
public:
    using TQDOffset::TQDOffset;
    KV_DECLARE_CLASS()

    TQDCoordinateMode GetCoordinateMode() const { return FCoordinateMode; }
    void SetCoordinateMode(TQDCoordinateMode AValue) { FLock->Setter(FCoordinateMode, AValue); }

protected:
    TQDCoordinateMode FCoordinateMode = TQDCoordinateMode::cmLeftTop;
};
