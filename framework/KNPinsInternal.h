#pragma once
// Shared between the source files of the pin unit; not for other units.
#include <atomic>
#include <vector>

#include "framework/KNPins.h"

// The pin registry: every live pin, the placeholders (owned), the state
// dispatchers of design and run time, and the pin-event hooks, all guarded
// by Section (re-entrant: a pin being removed is announced to every live
// pin while it is held).
struct KNPinRegistry {
    TKNCriticalSection Section;
    std::vector<TKNBasicPin*> Pins;
    std::vector<TKNUnloadedPin*> Placeholders;
    std::vector<TKNStateDispatcher*> DesignDispatchers;
    std::vector<TKNStateDispatcher*> RunDispatchers;
    std::vector<kv::platform::Ref<IKNPinEventHook>> Hooks;
    // Hooks.size(), read without Section: with no hook (always, in this
    // program) an event costs no lock, so events may be raised under pin locks.
    std::atomic<int> HookCount{0};
};
KNPinRegistry& KNRegistry();

// Defines the class information of a class without published properties of its own.
#define KV_SIMPLE_CLASS(Class, Parent)                                                              \
    const ::kv::platform::ClassInfo& Class::StaticClassInfo()                                      \
    {                                                                                              \
        static const ::kv::platform::ClassInfo info =                                              \
            ::kv::platform::ClassBuilder<Class>(#Class, Parent::StaticClassInfo()).Build();        \
        return info;                                                                               \
    }
