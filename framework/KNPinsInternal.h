#pragma once
// Shared between the source files of the pin unit; not for other units.
#include <atomic>
#include <functional>
#include <string>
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

// Visits the pins reachable from an object through its published object
// properties, in declaration order and through nested persistent objects
// (not sub-components): a plain pin (list null), a pin list (pin null),
// then each pin of that list. The path is in display or ident form
// ("InputPins.Pin [0]" or "InputPins._Pin0"). A visit answering true ends
// the walk, which then answers true.
using KNPinVisitor = std::function<bool(TKNBasicPin* APin, TKNPinList* AList, const std::string& APath)>;
bool KNWalkPublishedPins(const kv::platform::Persistent& AObject, bool AIdent, const KNPinVisitor& AVisit,
                         const std::string& APrefix = {}, int ADepth = 0);

// Defines the class information of a class without published properties of its own.
#define KV_SIMPLE_CLASS(Class, Parent)                                                      \
    const ::kv::platform::ClassInfo& Class::StaticClassInfo()                               \
    {                                                                                       \
        static const ::kv::platform::ClassInfo info =                                       \
            ::kv::platform::ClassBuilder<Class>(#Class, Parent::StaticClassInfo()).Build(); \
        return info;                                                                        \
    }
