/*
 * Describes the four size limits to the reflection system, each read and written through its
 * getter and setter with a default of 0. It also copies the limits between instances and clamps
 * one dimension to its pair of limits.
 */
#include "platform/SizeConstraints.h"

#include "platform/Reflection.h"

namespace kv::platform {

const ClassInfo& TSizeConstraints::StaticClassInfo()
{
    static const ClassInfo info = [] {
        auto zero = [] { return DefaultValue(0); };
        return ClassBuilder<TSizeConstraints>("TSizeConstraints", Persistent::StaticClassInfo())
            .Property("MaxHeight", &TSizeConstraints::GetMaxHeight, &TSizeConstraints::SetMaxHeight, zero())
            .Property("MaxWidth", &TSizeConstraints::GetMaxWidth, &TSizeConstraints::SetMaxWidth, zero())
            .Property("MinHeight", &TSizeConstraints::GetMinHeight, &TSizeConstraints::SetMinHeight, zero())
            .Property("MinWidth", &TSizeConstraints::GetMinWidth, &TSizeConstraints::SetMinWidth, zero())
            .Build();
    }();
    return info;
}

void TSizeConstraints::Assign(Persistent* ASource)
{
    if (auto* s = dynamic_cast<TSizeConstraints*>(ASource)) {
        FMinWidth = s->FMinWidth;
        FMinHeight = s->FMinHeight;
        FMaxWidth = s->FMaxWidth;
        FMaxHeight = s->FMaxHeight;
        return;
    }
    Persistent::Assign(ASource);
}

int TSizeConstraints::Constrain(int AValue, int AMin, int AMax)
{
    // The maximum is applied before the minimum, so when both are positive and the minimum is
    // larger, the minimum wins: Constrain(500, 300, 200) first gives 200, then 300.
    if (AMax > 0 && AValue > AMax)
        AValue = AMax;
    if (AMin > 0 && AValue < AMin)
        AValue = AMin;
    return AValue;
}

}  // namespace kv::platform
