#pragma once
// Shared between the source files of the pin unit; not for other units.
#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "framework/pins/KNPinEventHooks.h"
#include "framework/pins/KNPinList.h"
#include "framework/pins/KNPins.h"
#include "framework/pins/KNStatePins.h"
#include "framework/pins/KNUnloadedPin.h"

// The pin registry: every live pin, the placeholders (owned), the state
// dispatchers of design and run time, and the pin-event hooks, all guarded
// by Section (re-entrant: a pin being removed is announced to every live
// pin while it is held).
struct KNPinRegistry {
    TKNCriticalSection Section;
    // Every live pin in creation order (each pin keeps its place: O(1) removal).
    std::list<TKNBasicPin*> Pins;
    // The same pins, to ask whether a pointer still names a live pin.
    std::unordered_set<TKNBasicPin*> LivePins;
    std::vector<TKNUnloadedPin*> Placeholders;
    // The look-ups by name search these instead of every pin: the pins of
    // each owner component, the owners by their current name (kept by the
    // rename hook), the pins that have no owner or are not indexed, and the
    // placeholders by the names they stand for.
    std::unordered_map<kv::platform::Component*, std::vector<TKNBasicPin*>> PinsByOwner;
    std::unordered_map<kv::platform::Component*, std::string> OwnerKeys;
    std::unordered_map<std::string, std::vector<kv::platform::Component*>> OwnersByName;
    std::unordered_set<TKNBasicPin*> Unindexed;
    std::unordered_multimap<std::string, TKNUnloadedPin*> PlaceholdersByName;
    // Pins whose links name after-pins: told when any pin goes, as are the
    // placeholders and the dispatchers; other pins hold no such reference.
    std::unordered_set<TKNBasicPin*> AfterPinHolders;
    std::uint64_t NextSerial = 0;
    std::vector<TKNStateDispatcher*> DesignDispatchers;
    std::vector<TKNStateDispatcher*> RunDispatchers;
    std::vector<kv::platform::Ref<IKNPinEventHook>> Hooks;
    // Hooks.size(), read without Section: with no hook (always, in this
    // program) an event costs no lock, so events may be raised under pin locks.
    std::atomic<int> HookCount{0};
};
KNPinRegistry& KNRegistry();

// Under the registry's section: the name index of APin (its owner's, or the
// placeholder's names, or none) and its removal from every index and list.
void KNIndexPinOwner(TKNBasicPin* APin, kv::platform::Component* AOwner);
void KNIndexPlaceholder(TKNUnloadedPin* APin);
void KNUnregisterPin(TKNBasicPin* APin);
// Under the registry's section: the live pins that a pin named AName (ident
// or display, with or without its root form) may be, in creation order; the
// placeholders only, when AOnlyPlaceholders.
std::vector<TKNBasicPin*> KNPinsMaybeNamed(const std::string& AName, bool AOnlyPlaceholders);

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
