#pragma once
// Internal to the control units: property options and the parent widget
// that every control class uses.
#include "app/Controls.h"

inline kv::platform::PropOptions Names(std::vector<std::string> names, std::int64_t def, std::string typeName)
{
    kv::platform::PropOptions o = kv::platform::DefaultValue(def);
    o.Names = std::move(names);
    o.TypeName = std::move(typeName);
    return o;
}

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
