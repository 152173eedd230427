/*
 * Registers the stored properties of the tick, label format and axis value settings, and
 * implements their clamping setters and the cached limit read. Each setter goes through the shared
 * lock's Setter helpers. Each StaticClassInfo builds its class's property table once, chained to
 * its base class's table. TQDDisplayCachedValue::Value computes on the first read and after
 * Invalidate, and on every read while caching is off.
 */
#include "display/axes/QDAxisParams.h"

#include <cmath>

#include "platform/FormDescription.h"

using namespace kv::platform;

namespace {

// A float property without a default: the form writer leaves out 0.0, and
// "_Floats" keeps it.
PropOptions AlwaysStored() { return PropOptions{}; }

}  // namespace

// ---- TQDMajorTicksParam -------------------------------------------------------------

void TQDMajorTicksParam::SetMode(TQDMajorTicksMode AValue) { FLock->Setter(FMode, AValue); }

const ClassInfo& TQDMajorTicksParam::StaticClassInfo()
{
    // Mode defaults to index 0, mtmAuto, which matches FMode's initial value.
    static const ClassInfo info =
        ClassBuilder<TQDMajorTicksParam>("TQDMajorTicksParam", TZKLockedPersistentNotify::StaticClassInfo())
            .Property("Mode", &TQDMajorTicksParam::GetMode, &TQDMajorTicksParam::SetMode,
                      EnumValues({"mtmAuto", "mtmCustom", "mtmOverride"}, 0, "TQDMajorTicksMode"))
            .Build();
    return info;
}

// ---- TQDTicksStart --------------------------------------------------------------------

void TQDTicksStart::SetStartFrom(double AValue) { FLock->Setter(FStartFrom, AValue); }

const ClassInfo& TQDTicksStart::StaticClassInfo()
{
    static const ClassInfo info =
        ClassBuilder<TQDTicksStart>("TQDTicksStart", TQDMajorTicksParam::StaticClassInfo())
            .Property("StartFrom", &TQDTicksStart::GetStartFrom, &TQDTicksStart::SetStartFrom, AlwaysStored())
            .Build();
    return info;
}

// ---- TQDMajorTicks ----------------------------------------------------------------------

void TQDMajorTicks::SetStep(double AValue)
{
    // "!(x > 0)" also catches NaN: a step must walk somewhere.
    FLock->Setter(FStep, !(AValue > 0.0) ? 1.0 : AValue);
}

const ClassInfo& TQDMajorTicks::StaticClassInfo()
{
    static const ClassInfo info =
        ClassBuilder<TQDMajorTicks>("TQDMajorTicks", TQDMajorTicksParam::StaticClassInfo())
            .Property("Step", &TQDMajorTicks::GetStep, &TQDMajorTicks::SetStep, AlwaysStored())
            .Property("StartFrom", &TQDMajorTicks::GetStartFrom, &TQDMajorTicks::SetStartFrom)
            .Build();
    return info;
}

// ---- TQDMinorTicks ----------------------------------------------------------------------

void TQDMinorTicks::SetCount(std::int32_t AValue) { FLock->SetterMin(FCount, AValue, 0); }

const ClassInfo& TQDMinorTicks::StaticClassInfo()
{
    static const ClassInfo info =
        ClassBuilder<TQDMinorTicks>("TQDMinorTicks", TZKLockedPersistentNotify::StaticClassInfo())
            .Property("Count", &TQDMinorTicks::GetCount, &TQDMinorTicks::SetCount, AlwaysStored())
            .Build();
    return info;
}

// ---- TQDAxisFormat ------------------------------------------------------------------------

TQDAxisFormat::TQDAxisFormat(Persistent* AOwnerProperty, IKNLock* ALock, TZKPropUpdateFunc AOnChange)
    : TZKPersistent(AOwnerProperty, ALock), FOnChange(std::move(AOnChange))
{
}

void TQDAxisFormat::DoChange()
{
    // With no callback assigned, a change reaches no one.
    if (FOnChange)
        FOnChange();
}

const ClassInfo& TQDAxisFormat::StaticClassInfo()
{
    static const ClassInfo info =
        ClassBuilder<TQDAxisFormat>("TQDAxisFormat", TZKPersistent::StaticClassInfo())
            .Property("Precision", &TQDAxisFormat::GetPrecision, &TQDAxisFormat::SetPrecision, AlwaysStored())
            .Property("FixedPrecision", &TQDAxisFormat::GetFixedPrecision, &TQDAxisFormat::SetFixedPrecision,
                      DefaultValue(0))
            .Property("PrecisionMode", &TQDAxisFormat::GetPrecisionMode, &TQDAxisFormat::SetPrecisionMode,
                      [] {
                          PropOptions o = EnumValues({"dpmGeneral", "dpmScientific"}, 0, "TQDPrecisionMode");
                          // PrecisionMode is registered without a default value, so dpmGeneral is
                          // stored too.
                          o.HasDefault = false;
                          return o;
                      }())
            .Build();
    return info;
}

// ---- TQDBasicAxisValue ---------------------------------------------------------------------

void TQDBasicAxisValue::DefineProperties(Filer& AFiler)
{
    // The base class's entries are defined first.
    TZKLockedPersistentNotify::DefineProperties(AFiler);
    // Read straight into the field: loading a form is no change.
    AFiler.DefineProperty(
        "Value", [this](Reader& AReader) { FValue = AReader.ReadDouble(); },
        [this](Writer& AWriter) { AWriter.WriteDouble(FValue); }, true);
}

const ClassInfo& TQDBasicAxisValue::StaticClassInfo()
{
    static const ClassInfo info = [] {
        PropOptions value;
        // The published Value is not stored, so "Value" is written once, through DefineProperties.
        value.Stored = false;
        return ClassBuilder<TQDBasicAxisValue>("TQDBasicAxisValue", TZKLockedPersistentNotify::StaticClassInfo())
            .Property("AutoScale", &TQDBasicAxisValue::GetAutoScale, &TQDBasicAxisValue::SetAutoScale, DefaultValue(1))
            .Property("Value", &TQDBasicAxisValue::GetValue, &TQDBasicAxisValue::SetValue, value)
            .Build();
    }();
    return info;
}

// ---- TQDDisplayCachedValue -------------------------------------------------------------------

double TQDDisplayCachedValue::Value()
{
    // With caching off the callback runs on every read, although FPopulated is still set.
    if (FPopulated && FCache)
        return FValue;
    FPopulated = true;
    // E.g. a kept 5 recomputed as 8 reports +3; the first read reports the new value minus 0.
    const double old = FValue;
    FValue = FGetLimit();
    if (OnChange)
        OnChange(FValue - old);
    return FValue;
}
