/*
 * Registers CX, CY and CoordinateMode as published properties, with defaults that match the field
 * initializers.
 */
#include "framework/components/QDOffset.h"

using namespace kv::platform;

const ClassInfo& TQDOffset::StaticClassInfo()
{
    // DefaultValue(0) matches the initial 0 of FCX and FCY.
    static const ClassInfo info = ClassBuilder<TQDOffset>("TQDOffset", TZKLockedPersistentNotify::StaticClassInfo())
                                      .Property("CX", &TQDOffset::GetCX, &TQDOffset::SetCX, DefaultValue(0))
                                      .Property("CY", &TQDOffset::GetCY, &TQDOffset::SetCY, DefaultValue(0))
                                      .Build();
    return info;
}

const ClassInfo& TQDCoordinateOffset::StaticClassInfo()
{
    static const ClassInfo info = [] {
        // The value names and the type name come from EnumTypeInfo; the default cmLeftTop matches
        // FCoordinateMode's initial value.
        const PropOptions o = QDEnumOptions(TQDCoordinateMode::cmLeftTop);
        return ClassBuilder<TQDCoordinateOffset>("TQDCoordinateOffset", TQDOffset::StaticClassInfo())
            .Property("CoordinateMode", &TQDCoordinateOffset::GetCoordinateMode,
                      &TQDCoordinateOffset::SetCoordinateMode, o)
            .Build();
    }();
    return info;
}
