#pragma once
// Internal to the control units: the names and the parent widget that every
// control class uses.
#include "app/Controls.h"

using kv::platform::ClassBuilder;
using kv::platform::ClassInfo;
using kv::platform::ColorOptions;
using kv::platform::Component;
using kv::platform::Construct;
using kv::platform::EnumValues;
using kv::platform::Persistent;
using kv::platform::PropOptions;
using kv::platform::TColor;
using kv::platform::TFont;
using kv::platform::TGraphicsObject;
using kv::platform::TRect;

inline QWidget* ParentWidgetOf(kv::platform::Component* owner)
{
    auto* c = dynamic_cast<TControl*>(owner);
    return c ? c->Widget() : nullptr;
}
