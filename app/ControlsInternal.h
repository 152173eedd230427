#pragma once
// Internal to the control units: the colour property options and the
// parent widget that every control class uses.
#include "app/Controls.h"

using kv::platform::EnumValues;

inline kv::platform::PropOptions ColorProp(kv::platform::TColor def)
{
    kv::platform::PropOptions o = kv::platform::DefaultValue(def);
    o.TypeName = "TColor";
    o.Idents = kv::platform::ColorIdents();
    return o;
}

inline QWidget* ParentWidgetOf(kv::platform::Component* owner)
{
    auto* c = dynamic_cast<TControl*>(owner);
    return c ? c->Widget() : nullptr;
}
