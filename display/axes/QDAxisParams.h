#pragma once
// Small stored settings of the axes and the level scale: the major tick
// step with its mode and start, the minor tick count, the number format of
// an axis' labels and an axis value; and the cached limits through which an
// axis reads its data and zoom ranges, with the plain link lists in which
// an axis keeps the views and cursors that refer to it.
//
// Setters run on the main thread under the owner's lock (the lock object
// the settings share); a change raises OnChange, assigned by the owner.
// The cached values and link lists are plain objects of their axis, used
// on the main thread only.
#include <cstdint>
#include <functional>
#include <vector>

#include "framework/components/ZKComponent.h"

enum class TQDMajorTicksMode : std::uint8_t { mtmAuto, mtmCustom, mtmOverride };
enum class TQDPrecisionMode : std::uint8_t { dpmGeneral, dpmScientific };

class TQDMajorTicksParam : public TZKLockedPersistentNotify {
public:
    template <class Owner>
    TQDMajorTicksParam(Owner* AOwner, TNotifyEvent AOnChange) : TZKLockedPersistentNotify(AOwner, std::move(AOnChange))
    {
    }
    TQDMajorTicksParam(kv::platform::Persistent* AOwnerProperty, IKNLock* ALock, TNotifyEvent AOnChange)
        : TZKLockedPersistentNotify(AOwnerProperty, ALock, std::move(AOnChange))
    {
    }
    KV_DECLARE_CLASS()

    TQDMajorTicksMode GetMode() const { return FMode; }
    void SetMode(TQDMajorTicksMode AValue);

protected:
    TQDMajorTicksMode FMode = TQDMajorTicksMode::mtmAuto;
};

// Where the ticks start: its Mode says whether StartFrom is in effect.
class TQDTicksStart : public TQDMajorTicksParam {
public:
    using TQDMajorTicksParam::TQDMajorTicksParam;
    KV_DECLARE_CLASS()

    double GetStartFrom() const { return FStartFrom; }
    void SetStartFrom(double AValue);

private:
    double FStartFrom = 0.0;
};

class TQDMajorTicks : public TQDMajorTicksParam {
public:
    template <class Owner>
    TQDMajorTicks(Owner* AOwner, TNotifyEvent AOnChange)
        : TQDMajorTicksParam(AOwner, AOnChange), FStartFrom(kv::platform::Construct<TQDTicksStart>(this, AOnChange))
    {
    }
    TQDMajorTicks(kv::platform::Persistent* AOwnerProperty, IKNLock* ALock, TNotifyEvent AOnChange)
        : TQDMajorTicksParam(AOwnerProperty, ALock, AOnChange),
          FStartFrom(kv::platform::Construct<TQDTicksStart>(this, AOnChange))
    {
    }
    KV_DECLARE_CLASS()

    double GetStep() const { return FStep; }
    // A step not above 0 (or NaN) is stored as 1.0.
    void SetStep(double AValue);
    TQDTicksStart* GetStartFrom() const { return FStartFrom.get(); }
    void SetStartFrom(TQDTicksStart* AValue) { FStartFrom->Assign(AValue); }

private:
    double FStep = 10.0;
    kv::platform::Owned<TQDTicksStart> FStartFrom;
};

class TQDMinorTicks : public TZKLockedPersistentNotify {
public:
    template <class Owner>
    TQDMinorTicks(Owner* AOwner, TNotifyEvent AOnChange) : TZKLockedPersistentNotify(AOwner, std::move(AOnChange))
    {
    }
    TQDMinorTicks(kv::platform::Persistent* AOwnerProperty, IKNLock* ALock, TNotifyEvent AOnChange)
        : TZKLockedPersistentNotify(AOwnerProperty, ALock, std::move(AOnChange))
    {
    }
    KV_DECLARE_CLASS()

    std::int32_t GetCount() const { return FCount; }
    // A negative count is stored as 0.
    void SetCount(std::int32_t AValue);

private:
    std::int32_t FCount = 0;
};

// The number format of an axis' labels. Shares the display's lock; any
// change runs AOnChange (the display's layout invalidation).
class TQDAxisFormat : public TZKPersistent {
public:
    TQDAxisFormat(kv::platform::Persistent* AOwnerProperty, IKNLock* ALock, TZKPropUpdateFunc AOnChange);
    KV_DECLARE_CLASS()

    void DoChange() override;

    std::int32_t GetPrecision() const { return FPrecision; }
    void SetPrecision(std::int32_t AValue) { FLock->SetterMinMax(FPrecision, AValue, 0, 18); }
    bool GetFixedPrecision() const { return FFixedPrecision; }
    void SetFixedPrecision(bool AValue) { FLock->Setter(FFixedPrecision, AValue); }
    TQDPrecisionMode GetPrecisionMode() const { return FPrecisionMode; }
    void SetPrecisionMode(TQDPrecisionMode AValue) { FLock->Setter(FPrecisionMode, AValue); }

private:
    TZKPropUpdateFunc FOnChange;
    std::int32_t FPrecision = 3;
    bool FFixedPrecision = false;
    TQDPrecisionMode FPrecisionMode = TQDPrecisionMode::dpmGeneral;
};

// A number with an automatic flag (the waterfall X axis' first and last
// tick). Value is stored as the entry "Value", always, and read back
// without a change notification.
class TQDBasicAxisValue : public TZKLockedPersistentNotify {
public:
    TQDBasicAxisValue(kv::platform::Persistent* AOwner, IKNLock* ALock, TNotifyEvent AOnChange)
        : TZKLockedPersistentNotify(AOwner, ALock, std::move(AOnChange))
    {
    }
    KV_DECLARE_CLASS()

    void DefineProperties(kv::platform::Filer& AFiler) override;

    bool GetAutoScale() const { return FAutoScale; }
    void SetAutoScale(bool AValue) { FLock->Setter(FAutoScale, AValue); }
    double GetValue() const { return FValue; }
    void SetValue(double AValue) { FLock->Setter(FValue, AValue); }

private:
    bool FAutoScale = true;
    double FValue = 0.0;
};

// ---- Cached limits ---------------------------------------------------------------

using TQDGetLimitEvent = std::function<double()>;
using TQDChangeLimitEvent = std::function<void(double AChange)>;

// A limit computed once through its callback and kept until invalidated.
class TQDDisplayCachedValue {
public:
    explicit TQDDisplayCachedValue(TQDGetLimitEvent AGetLimit) : FGetLimit(std::move(AGetLimit)) {}
    // The kept value; else calls the callback, reports the difference to
    // the previous value (0 included) through OnChange, and keeps it.
    double Value();
    void Invalidate() { FPopulated = false; }
    // Caching on (the default); off, every read calls the callback.
    void SetCache(bool AValue) { FCache = AValue; }

    TQDChangeLimitEvent OnChange;

private:
    bool FPopulated = false;
    double FValue = 0.0;
    TQDGetLimitEvent FGetLimit;
    bool FCache = true;
};

class TQDScaleCachedMinMaxValue {
public:
    TQDScaleCachedMinMaxValue(TQDGetLimitEvent AGetMin, TQDGetLimitEvent AGetMax)
        : FMin(std::move(AGetMin)), FMax(std::move(AGetMax))
    {
    }
    void Invalidate()
    {
        FMin.Invalidate();
        FMax.Invalidate();
    }
    TQDDisplayCachedValue& Min() { return FMin; }
    TQDDisplayCachedValue& Max() { return FMax; }

private:
    TQDDisplayCachedValue FMin, FMax;
};

class TQDLimitCachedMinMaxValue {
public:
    TQDLimitCachedMinMaxValue(TQDGetLimitEvent AGetFullMin, TQDGetLimitEvent AGetFullMax,
                              TQDGetLimitEvent AGetZoomedMin, TQDGetLimitEvent AGetZoomedMax)
        : FFull(std::move(AGetFullMin), std::move(AGetFullMax)),
          FZoomed(std::move(AGetZoomedMin), std::move(AGetZoomedMax))
    {
    }
    void Invalidate()
    {
        FFull.Invalidate();
        FZoomed.Invalidate();
    }
    TQDScaleCachedMinMaxValue& Full() { return FFull; }
    TQDScaleCachedMinMaxValue& Zoomed() { return FZoomed; }

private:
    TQDScaleCachedMinMaxValue FFull, FZoomed;
};

// A list of references it does not own (the views or cursors bound to an axis).
template <class T>
class TQDAxisLinkList {
public:
    int Count() const { return static_cast<int>(FItems.size()); }
    T* Item(int AIndex) const { return FItems.at(static_cast<std::size_t>(AIndex)); }
    void Add(T* AItem) { FItems.push_back(AItem); }
    // Removes the first entry of AItem; nothing when it is not listed.
    void Remove(T* AItem)
    {
        for (auto it = FItems.begin(); it != FItems.end(); ++it)
            if (*it == AItem) {
                FItems.erase(it);
                return;
            }
    }

private:
    std::vector<T*> FItems;
};
