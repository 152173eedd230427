/*
 * Keeps the pin framework's process-wide registries and implements the base pins' connection, type
 * negotiation and state delivery. One registry, guarded by its section, records every live pin in
 * creation order with a serial number. It indexes pins by owner name and placeholders by name, so
 * a name look-up searches only likely candidates, and it passes life events to the pin event
 * hooks. Stream types and format converters are registered at start-up, and negotiation tries the
 * source's own types (last added first), then converters already on the link, then registered
 * ones. A pin is torn down by taking its destroy lock, disconnecting, telling every pin and
 * dispatcher that may name it, and leaving the registry; Free defers the delete until deliveries
 * through the pin end.
 */
#include "framework/pins/KNPins.h"

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <optional>

#include "framework/pins/KNPinsInternal.h"

using namespace kv::platform;

// ---- Process-wide lists ---------------------------------------------------------

namespace {

// One registered stream type. RegisterStreamTypeName and RegisterStreamTypeDispatcher each create
// the record on first use, leaving the other field empty until it is registered too.
struct TKNStreamTypeRecord {
    Guid ID;
    std::string Name;
    TKNStreamDispatchFunction Function = nullptr;
};

// Written only at start-up, before worker threads exist; read afterwards.
std::vector<TKNStreamTypeRecord>& StreamTypes()
{
    // A function-local static is built on its first call, so a registration made during another
    // file's static initialisation still finds a constructed list.
    static std::vector<TKNStreamTypeRecord> types;
    return types;
}
std::vector<TKNFormatConverterRecord>& Converters()
{
    static std::vector<TKNFormatConverterRecord> converters;
    return converters;
}

// Source of operation IDs: fetch_add returns the old value, so the first operation gets 1; the
// unsigned counter wraps after 2^32 operations.
std::atomic<std::uint32_t> gOperationCounter{0};

}  // namespace

namespace {

// Moves a renamed owner to its new name in the look-up by owner name.
void OwnerRenamed(Component* AOwner)
{
    // Owners without indexed pins have no key and are ignored. For an owner renamed from "A" to
    // "B", it leaves OwnersByName["A"] (the "A" entry is dropped if that empties it), its stored
    // key becomes "B" and it is appended under "B".
    KNPinRegistry& r = KNRegistry();
    std::lock_guard guard(r.Section);
    auto key = r.OwnerKeys.find(AOwner);
    if (key == r.OwnerKeys.end())
        return;
    auto& owners = r.OwnersByName[key->second];
    owners.erase(std::remove(owners.begin(), owners.end(), AOwner), owners.end());
    if (owners.empty())
        r.OwnersByName.erase(key->second);
    key->second = AOwner->GetName();
    r.OwnersByName[key->second].push_back(AOwner);
}

// The AIndex-th dot-separated part of AName: for "Form1.Comp1.Out", 0 gives "Form1", 1 gives
// "Comp1", 2 gives "Out", and 3 gives an empty view because there is no further dot.
std::string_view Segment(std::string_view AName, int AIndex)
{
    for (; AIndex > 0; --AIndex) {
        const auto dot = AName.find('.');
        if (dot == std::string_view::npos)
            return {};
        AName.remove_prefix(dot + 1);
    }
    return AName.substr(0, AName.find('.'));
}

}  // namespace

KNPinRegistry& KNRegistry()
{
    // Allocated once and never deleted, so pins freed during static destruction still find it; the
    // rename hook is installed exactly once, on the first use of the registry.
    static KNPinRegistry* registry = [] {
        SetComponentRenamedHook(OwnerRenamed);
        return new KNPinRegistry;
    }();
    return *registry;
}

// Both shown callers hold r.Section. A pin without an owner stays in Unindexed and so is returned
// by every KNPinsMaybeNamed call. The owner's first pin records the owner's current name as its
// key and lists the owner under that name; later pins are only appended to the owner's list.
void KNIndexPinOwner(TKNBasicPin* APin, Component* AOwner)
{
    KNPinRegistry& r = KNRegistry();
    if (!AOwner)
        return;  // stays among the pins searched every time
    r.Unindexed.erase(APin);
    APin->FIndexedOwner = AOwner;
    auto& pins = r.PinsByOwner[AOwner];
    if (pins.empty()) {
        const std::string& name = r.OwnerKeys[AOwner] = AOwner->GetName();
        r.OwnersByName[name].push_back(AOwner);
    }
    pins.push_back(APin);
}

// A placeholder is indexed under its ident name with and without the root and its display name
// with the root; duplicates are removed so each name maps to it once, and the names are kept on
// the pin so KNUnregisterPin erases exactly these keys.
void KNIndexPlaceholder(TKNUnloadedPin* APin)
{
    KNPinRegistry& r = KNRegistry();
    r.Unindexed.erase(APin);
    const std::string ident = APin->GetFullIdentName(true);
    std::vector<std::string> keys{ident, APin->GetFullIdentName(false), APin->GetFullName(true)};
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    for (const std::string& k : keys)
        r.PlaceholdersByName.emplace(k, APin);
    APin->FIndexedNames = std::move(keys);
}

// Both shown callers hold r.Section. FRegistered makes a second call a no-op, which matters
// because the destructor calls it again after BeforeDestruction. When the owner's last indexed pin
// goes, the owner also leaves the name index under its stored key.
void KNUnregisterPin(TKNBasicPin* APin)
{
    KNPinRegistry& r = KNRegistry();
    if (!APin->FRegistered)
        return;
    APin->FRegistered = false;
    r.Pins.erase(APin->FRegistryPlace);
    r.LivePins.erase(APin);
    r.Unindexed.erase(APin);
    r.AfterPinHolders.erase(APin);
    if (Component* owner = APin->FIndexedOwner; owner && r.PinsByOwner.count(owner)) {
        auto& pins = r.PinsByOwner[owner];
        pins.erase(std::remove(pins.begin(), pins.end(), APin), pins.end());
        if (pins.empty()) {
            r.PinsByOwner.erase(owner);
            // Copied before OwnerKeys.erase, since a reference into the map would dangle once the
            // entry is erased.
            const std::string name = r.OwnerKeys[owner];
            r.OwnerKeys.erase(owner);
            auto& owners = r.OwnersByName[name];
            owners.erase(std::remove(owners.begin(), owners.end(), owner), owners.end());
            if (owners.empty())
                r.OwnersByName.erase(name);
        }
    }
    for (const std::string& key : APin->FIndexedNames) {
        auto [first, last] = r.PlaceholdersByName.equal_range(key);
        // erase returns the next iterator; only this pin's entries go, and other placeholders
        // under the same name stay.
        while (first != last)
            first = first->second == APin ? r.PlaceholdersByName.erase(first) : std::next(first);
    }
}

// Returns candidates, not matches: callers still compare the names. For "Form1.Comp1.Out" it
// gathers the pins of owners named "Form1", "Comp1" or "Out", every unindexed pin, and the
// placeholders indexed as "Form1.Comp1.Out" or "Comp1.Out".
std::vector<TKNBasicPin*> KNPinsMaybeNamed(const std::string& AName, bool AOnlyPlaceholders)
{
    KNPinRegistry& r = KNRegistry();
    std::vector<TKNBasicPin*> result;
    // A pin's names are its root's name, its owner's name and its path, joined
    // by dots: a name with or without the root (and an ident name searched
    // without its form) has the owner's name as its first, second or third part.
    if (!AOnlyPlaceholders) {
        std::string_view owners[3] = {Segment(AName, 0), Segment(AName, 1), Segment(AName, 2)};
        for (int i = 0; i < 3; ++i) {
            // A part equal to an earlier one would add the same owners' pins again.
            if (std::find(owners, owners + i, owners[i]) != owners + i)
                continue;
            auto named = r.OwnersByName.find(std::string(owners[i]));
            if (named == r.OwnersByName.end())
                continue;
            for (Component* owner : named->second) {
                const auto& pins = r.PinsByOwner[owner];
                result.insert(result.end(), pins.begin(), pins.end());
            }
        }
        result.insert(result.end(), r.Unindexed.begin(), r.Unindexed.end());
    }
    // The name without its first part. With no dot, find gives npos and npos + 1 wraps to 0, so
    // bare is the whole name; std::min keeps substr in range.
    const std::string bare = std::string(AName.substr(std::min(AName.size(), AName.find('.') + 1)));
    for (const std::string* key : {&AName, &bare}) {
        auto [first, last] = r.PlaceholdersByName.equal_range(*key);
        for (; first != last; ++first)
            result.push_back(first->second);
    }
    // Sorted by serial rather than by address, so the result lists pins in creation order and
    // duplicates become adjacent for unique.
    std::sort(result.begin(), result.end(), [](TKNBasicPin* a, TKNBasicPin* b) { return a->FSerial < b->FSerial; });
    result.erase(std::unique(result.begin(), result.end()), result.end());
    return result;
}

void KNAddPinEventHook(const Ref<IKNPinEventHook>& AHook)
{
    std::lock_guard guard(KNRegistry().Section);
    KNRegistry().Hooks.push_back(AHook);
    // HookCount mirrors the list size in an atomic so KNPinEvent can return without taking the
    // section when no hook is registered.
    KNRegistry().HookCount.store(static_cast<int>(KNRegistry().Hooks.size()));
}

void KNRemovePinEventHook(const Ref<IKNPinEventHook>& AHook)
{
    std::lock_guard guard(KNRegistry().Section);
    auto& hooks = KNRegistry().Hooks;
    hooks.erase(std::remove(hooks.begin(), hooks.end(), AHook), hooks.end());
    KNRegistry().HookCount.store(static_cast<int>(hooks.size()));
}

// Hooks are copied under the section and called outside it, so a hook may add or remove hooks
// during the call. The second emptiness check covers a hook removed after the unlocked count was
// read.
void KNPinEvent(const std::function<void(IKNPinEventHook&)>& AEvent)
{
    if (KNRegistry().HookCount.load() == 0)
        return;
    std::vector<Ref<IKNPinEventHook>> hooks;
    {
        std::lock_guard guard(KNRegistry().Section);
        if (KNRegistry().Hooks.empty())
            return;
        hooks = KNRegistry().Hooks;
    }
    for (auto& h : hooks) {
        try {
            AEvent(*h);
        } catch (...) {
            // A listener's failure must not disturb the pin framework.
        }
    }
}

// Counts registered pins, including one that is inside BeforeDestruction and has not yet left the
// registry.
int KNLivePinCount()
{
    std::lock_guard guard(KNRegistry().Section);
    return static_cast<int>(KNRegistry().Pins.size());
}

// ---- Registries ---------------------------------------------------------------------

int FindOrAddStreamType(const Guid& AID)
{
    // A linear search by ID; an unknown ID is appended with an empty name and no dispatcher, and
    // its new index is returned.
    auto& types = StreamTypes();
    for (std::size_t i = 0; i < types.size(); ++i)
        if (types[i].ID == AID)
            return static_cast<int>(i);
    types.push_back({AID, {}, nullptr});
    return static_cast<int>(types.size() - 1);
}

void RegisterStreamTypeName(const Guid& AID, const std::string& AName)
{
    StreamTypes()[static_cast<std::size_t>(FindOrAddStreamType(AID))].Name = AName;
}

void RegisterStreamTypeDispatcher(const Guid& AID, TKNStreamDispatchFunction AFunction)
{
    StreamTypes()[static_cast<std::size_t>(FindOrAddStreamType(AID))].Function = AFunction;
}

TKNStreamDispatchFunction GetStreamTypeDispatcher(const Guid& AID)
{
    for (const auto& t : StreamTypes())
        if (t.ID == AID)
            return t.Function;
    return nullptr;
}

int FindFormatConverterIndex(const Guid& AFrom, const Guid& ATo)
{
    const auto& c = Converters();
    for (std::size_t i = 0; i < c.size(); ++i)
        if (c[i].From == AFrom && c[i].To == ATo)
            return static_cast<int>(i);
    return -1;
}

// Registering a known pair replaces its class but keeps its position; new pairs go to the end.
// Position decides priority, because FindRegisteredConverter searches from the last record
// backwards.
void RegisterFormatConverter(const Guid& AFrom, const Guid& ATo, TKNFormatConverterClass AClass)
{
    const int i = FindFormatConverterIndex(AFrom, ATo);
    if (i >= 0)
        Converters()[static_cast<std::size_t>(i)].Class = AClass;
    else
        Converters().push_back({AFrom, ATo, AClass});
}

TKNFormatConverterClass GetFormatConverter(const Guid& AFrom, const Guid& ATo)
{
    const int i = FindFormatConverterIndex(AFrom, ATo);
    return i < 0 ? nullptr : Converters()[static_cast<std::size_t>(i)].Class;
}

// Returns a copy of the list.
std::vector<TKNFormatConverterRecord> KNFormatConverters() { return Converters(); }

std::string GUIDToText(const Guid& AID) { return AID.ToString(); }

// Null gives "NIL ID", a registered non-empty name gives that name, and anything else gives the
// GUID's text.
std::string StreamTypeToName(const Guid& AID)
{
    if (AID == GUID_NULL)
        return "NIL ID";
    for (const auto& t : StreamTypes())
        if (t.ID == AID && !t.Name.empty())
            return t.Name;
    return GUIDToText(AID);
}

// Climbs the owners until it reaches a form or a component with no owner or owned by the
// application. A component owned directly by the application is its own root, and null gives null.
Component* GetRootComponent(Component* AComponent)
{
    if (!AComponent)
        return nullptr;
    while (!AComponent->IsForm() && AComponent->Owner() && !AComponent->Owner()->IsApplication())
        AComponent = AComponent->Owner();
    return AComponent;
}

// ---- Operations -----------------------------------------------------------------------

TKNNotifyOperation::TKNNotifyOperation() : FOperationID(gOperationCounter.fetch_add(1) + 1) {}

// ---- Stream-type lists ------------------------------------------------------------------

int TKNPinStreamType::IndexOf(const Guid& AID) const
{
    // Index of the first entry with the ID, or -1. The searches in this file read these lists from
    // the end, so later entries are preferred.
    for (std::size_t i = 0; i < Types.size(); ++i)
        if (Types[i].ID == AID)
            return static_cast<int>(i);
    return -1;
}

// A known ID keeps its position and only its method changes, so re-adding a type does not change
// its priority.
void TKNPinStreamType::AddType(const Guid& AID, TKNSubmit AMethod)
{
    const int i = IndexOf(AID);
    if (i >= 0)
        Types[static_cast<std::size_t>(i)].Method = std::move(AMethod);
    else
        Types.push_back({AID, std::move(AMethod)});
}

void TKNPinStreamType::RemoveType(const Guid& AID)
{
    const int i = IndexOf(AID);
    if (i >= 0)
        Types.erase(Types.begin() + i);
}

// No bounds check: both indices must be valid.
void TKNPinStreamType::SwapPosition(int I, int J)
{
    std::swap(Types[static_cast<std::size_t>(I)], Types[static_cast<std::size_t>(J)]);
}

// ---- Entry lists -------------------------------------------------------------------------

TKNPinEntry& TKNPinEntryList::Add()
{
    // Each entry is kept in its own unique_ptr, so the reference returned stays valid when the
    // vector grows.
    FItems.push_back(std::make_unique<TKNPinEntry>());
    return *FItems.back();
}

void TKNPinEntryList::Remove(const TKNPinEntry* AItem)
{
    auto it = std::find_if(FItems.begin(), FItems.end(), [&](const auto& e) { return e.get() == AItem; });
    if (it != FItems.end())
        FItems.erase(it);
}

void TKNPinEntryList::Delete(int AIndex) { FItems.erase(FItems.begin() + AIndex); }

// Appends copies of AList's entries; entries already in this list stay.
void TKNPinEntryList::CopyFromList(const TKNPinEntryList& AList)
{
    for (const auto& e : AList.FItems) {
        TKNPinEntry& c = Add();
        c.ConnectionPin = e->ConnectionPin;
        c.RealPin = e->RealPin;
        c.ConnectedID = e->ConnectedID;
        c.SubmitFunction = e->SubmitFunction;
        c.ModificationLevel = e->ModificationLevel;
    }
}

TKNPinEntry* TKNPinEntryList::GetItemByPin(const TKNBasicPin* APin) const
{
    for (const auto& e : FItems)
        if (e->RealPin == APin)
            return e.get();
    return nullptr;
}

// The list is guarded by the owner's lock, not a lock of its own.
int TKNSinkPinList::Count() const
{
    auto section = FOwner->ReadLock();
    return static_cast<int>(FList.size());
}

TKNBasicSinkPin* TKNSinkPinList::Items(int AIndex) const
{
    auto section = FOwner->ReadLock();
    return FList.at(static_cast<std::size_t>(AIndex));
}

bool TKNSinkPinList::Contains(const TKNBasicPin* APin) const
{
    auto section = FOwner->ReadLock();
    return std::find(FList.begin(), FList.end(), APin) != FList.end();
}

// A null pin is ignored. The dependency is recorded after the owner's write section ends, so the
// owner's lock is not held while the sink is called.
void TKNSinkPinList::Add(TKNBasicSinkPin* APin)
{
    if (!APin)
        return;
    {
        auto section = FOwner->WriteLock();
        FList.push_back(APin);
    }
    APin->AddDependant(FKind, FOwner);
}

// Every occurrence is removed. A non-null pin is told to drop the dependency even when it was not
// in the list.
void TKNSinkPinList::Remove(TKNBasicSinkPin* APin)
{
    {
        auto section = FOwner->WriteLock();
        FList.erase(std::remove(FList.begin(), FList.end(), APin), FList.end());
    }
    if (APin)
        APin->RemoveDependant(FKind, FOwner);
}

// ---- TKNObject, TKNPinObject, TKNBasicPin -------------------------------------------------

TKNObject::TKNObject() : FIntLock(TKNLock::Create()) {}

KV_SIMPLE_CLASS(TKNObject, Persistent)
KV_SIMPLE_CLASS(TKNPinObject, TKNObject)
KV_SIMPLE_CLASS(TKNBasicPin, TKNPinObject)
KV_SIMPLE_CLASS(TKNPin, TKNBasicPin)
KV_SIMPLE_CLASS(TKNStreamPin, TKNPin)

TKNBasicPin::TKNBasicPin() : FDestroyLock(TKNDestroyLock::Create())
{
    // The serial fixes creation order for look-ups and announcements. The place in r.Pins is kept
    // so that KNUnregisterPin can erase by position, and LivePins answers whether a pointer is
    // still a live pin.
    KNPinRegistry& r = KNRegistry();
    std::lock_guard guard(r.Section);
    FSerial = r.NextSerial++;
    FRegistryPlace = r.Pins.insert(r.Pins.end(), this);
    r.LivePins.insert(this);
    FRegistered = true;
    // Searched by every look-up until its kind indexes it.
    r.Unindexed.insert(this);
}

// DestroyLock waits until other threads' delivery sections end. An editor that points at this pin
// has its pointer cleared, and unregistering again is a no-op if BeforeDestruction already did it.
TKNBasicPin::~TKNBasicPin()
{
    auto destroying = FDestroyLock->DestroyLock();
    if (CurrentEditorPtr)
        *CurrentEditorPtr = nullptr;
    std::lock_guard guard(KNRegistry().Section);
    KNUnregisterPin(this);
}

void TKNBasicPin::AfterConstruction()
{
    auto section = WriteLock();
    KNPinEvent([this](IKNPinEventHook& h) { h.PinCreated(this); });
}

void TKNBasicPin::BeforeDestruction()
{
    // The destroy section first: deliveries in progress may need this pin's
    // lock to finish, so it is not held while they are waited for.
    auto destroying = FDestroyLock->DestroyLock();
    {
        auto section = WriteLock();
        Disconnect();
        KNPinEvent([this](IKNPinEventHook& h) { h.PinDestroying(this, IsDesigning() && IsRootDestroying()); });
    }
    // Every pin that may hold a pointer to this one, including pins that use it as an after-pin,
    // plus the pin itself, so that its own PinRemoved also runs.
    std::vector<TKNBasicPin*> pins = PinsThatMayNameThis();
    std::vector<TKNStateDispatcher*> dispatchers;
    {
        KNPinRegistry& r = KNRegistry();
        std::lock_guard guard(r.Section);
        pins.insert(pins.end(), r.AfterPinHolders.begin(), r.AfterPinHolders.end());
        pins.push_back(this);
        // Each live one once, in the order of the list of live pins (a
        // partner list may still name a pin that went without being freed).
        std::erase_if(pins, [&r](TKNBasicPin* p) { return !r.LivePins.count(p); });
        std::sort(pins.begin(), pins.end(), [](TKNBasicPin* a, TKNBasicPin* b) { return a->FSerial < b->FSerial; });
        pins.erase(std::unique(pins.begin(), pins.end()), pins.end());
        dispatchers = r.RunDispatchers;
        dispatchers.insert(dispatchers.end(), r.DesignDispatchers.begin(), r.DesignDispatchers.end());
        // Under the registry section, so no pin can register or unregister while each one and
        // every run and design dispatcher is told that this pin is gone.
        for (TKNBasicPin* p : pins)
            p->PinRemoved(this);
        for (TKNStateDispatcher* d : dispatchers)
            d->PinRemoved(this);
        // Out of the list before the derived parts go, so no announcement
        // reaches a half-destroyed pin.
        KNUnregisterPin(this);
    }
}

// After BeforeDestruction the pin is out of every link and the registry; only the delete is
// deferred.
void TKNBasicPin::Free()
{
    BeforeDestruction();
    // Deliveries through it on this thread end first; a free from a state
    // group's walk leaves the deletion to the last other walk that holds it.
    const Ref<TKNDestroyLock> lock = FDestroyLock;
    // The lock is held in a local Ref because FDestroyLock goes with the pin: the delete runs
    // inside RunWhenReleased, which must not lose its own object.
    lock->RunWhenReleased([this] { delete this; });
}

// The after-pin recorded for APin's place in this pin's state group; null when this pin is in no
// group or APin is not a member.
TKNBasicPin* TKNBasicPin::GetAfterPin(TKNBasicPin* APin)
{
    auto section = ReadLock();
    if (!FDispatcher)
        return nullptr;
    for (int i = 0; i < FDispatcher->Count(); ++i)
        if (FDispatcher->Pins(i) == APin)
            return FDispatcher->AfterPins(i);
    return nullptr;
}

std::string TKNBasicPin::GetRootName()
{
    // The first dot-separated part of the full ident name, or the whole name when it has no dot.
    const std::string full = GetFullIdentName(true);
    return full.substr(0, full.find('.'));
}

// The text between the first and the last dot: "Form1.Comp1.List._Pin0" gives "Comp1.List". With
// fewer than two dots the result is empty.
std::string TKNBasicPin::GetOwnerName()
{
    const std::string full = GetFullIdentName(true);
    const auto first = full.find('.');
    const auto last = full.rfind('.');
    if (first == std::string::npos || last == first)
        return {};
    return full.substr(first + 1, last - first - 1);
}

bool TKNBasicPin::IsStateConnected()
{
    return LockedRead([this] { return FDispatcher != nullptr; });
}

bool TKNBasicPin::IsConnectedToState(TKNStateDispatcher* ADispatcher)
{
    auto section = ReadLock();
    return ADispatcher && ADispatcher == FDispatcher;
}

bool TKNBasicPin::IsConnectedByStateTo(TKNBasicPin* APin)
{
    auto section = ReadLock();
    return FDispatcher && FDispatcher->IsConnectedTo(APin);
}

bool TKNBasicPin::IsConnectedByStateToAfter(TKNBasicPin* APin, TKNBasicPin* AAfter)
{
    auto section = ReadLock();
    if (!FDispatcher)
        return false;
    for (int i = 0; i < FDispatcher->Count(); ++i)
        if (FDispatcher->Pins(i) == APin && FDispatcher->AfterPins(i) == AAfter)
            return true;
    return false;
}

// A pin is never connected to itself.
bool TKNBasicPin::ConnectAfter(TKNBasicPin* APin, TKNBasicPin* AAfter)
{
    if (APin == this)
        return false;
    return ConnectByStateAfter(APin, AAfter);
}

// With an after-pin, the check is made by this pin's existing group, so a pin with no group cannot
// connect after anything; without an after-pin it is a plain CanConnectTo.
bool TKNBasicPin::CanConnectAfter(TKNBasicPin* APin, TKNBasicPin* AAfter, bool ACheck)
{
    if (AAfter) {
        auto section = ReadLock();
        return FDispatcher && FDispatcher->CanConnectAfter(APin, AAfter, ACheck);
    }
    return CanConnectTo(APin, ACheck);
}

// The state link only: the base's DisconnectFrom, never an override's
// (derived pins call this for their own state link).
void TKNBasicPin::Disconnect() { TKNBasicPin::DisconnectFrom(this); }

void TKNBasicPin::DisconnectFrom(TKNBasicPin* APin)
{
    // Takes the destroy section before the write section, in the same order as BeforeDestruction,
    // so other threads' deliveries are waited for without this pin's lock held.
    auto destroying = FDestroyLock->DestroyLock();
    auto section = WriteLock();
    if (!FDispatcher)
        return;
    TKNStateDispatcher* d = FDispatcher;
    KNPinEvent([this, d](IKNPinEventHook& h) { h.PinDisconnected(this, d); });
    // Decided before RemovePin changes the count. In a group {this, B}, DisconnectFrom(B) leaves
    // this pin alone, so it drops the group too; in a group of three, losing another member keeps
    // it.
    const bool leavesThis = APin == this || d->Count() <= 2;
    d->RemovePin(APin);
    if (leavesThis)
        FDispatcher = nullptr;
    KNPinEvent([this](IKNPinEventHook& h) { h.PinChanged(this); });
}

int TKNBasicPin::GetConnectedDispatcherCount() { return IsStateConnected() ? 1 : 0; }

TKNStateDispatcher* TKNBasicPin::GetConnectedDispatcher()
{
    auto section = ReadLock();
    return FDispatcher;
}

// A group of two shows the other member's full name with root; a larger group shows its own name.
std::string TKNBasicPin::GetConnectionDisplayName()
{
    auto section = ReadLock();
    if (!FDispatcher)
        return "(Disconnected)";
    if (FDispatcher->Count() == 2) {
        TKNBasicPin* other = FDispatcher->Pins(0) == this ? FDispatcher->Pins(1) : FDispatcher->Pins(0);
        return other->GetFullName(true);
    }
    return FDispatcher->Name();
}

bool TKNBasicPin::GetIsRealPin() const { return dynamic_cast<const TKNPin*>(this) != nullptr; }

// ---- TKNPin ------------------------------------------------------------------------------

TKNPin::TKNPin(Component* AOwner, IKNLock* AOwnerLock) : FOwner(AOwner), FOwnerLock(AOwnerLock)
{
    // Called for its effect: it stores the root's name while the owner chain is complete. Indexing
    // by owner needs the registry section.
    GetRootName();
    std::lock_guard guard(KNRegistry().Section);
    KNIndexPinOwner(this, FOwner);
}

TKNPin::~TKNPin() = default;

bool TKNPin::IsRootDestroying() const
{
    Component* root = GetRootComponent(FOwner);
    return root && (root->ComponentState() & Component::csDestroying) != 0;
}

bool TKNPin::IsDesigning() const { return FOwner && FOwner->IsDesigning(); }

// With an owner that has no owner of its own, the last root name stored is returned rather than
// the owner's name.
std::string TKNPin::GetRootName()
{
    if (!FOwner)
        return TKNBasicPin::GetRootName();
    if (FOwner->Owner())
        FLastRootName = GetRootComponent(FOwner)->GetName();
    return FLastRootName;
}

// Visits each published class-typed property. A pin is visited with its path; a list is visited
// itself and then each entry, whose path ends in "._Pin2" (ident) or ".name" (display). Other
// objects are searched recursively up to depth 8, except components and TKNObjects. The first
// visit that returns true ends the walk and makes the result true.
bool KNWalkPublishedPins(const Persistent& AObject, bool AIdent, const KNPinVisitor& AVisit, const std::string& APrefix,
                         int ADepth)
{
    for (const PropInfo& p : AObject.ClassType().Properties) {
        if (p.Kind != TypeKind::Class || !p.GetObject)
            continue;
        Persistent* o = p.GetObject(AObject);
        if (!o)
            continue;
        const std::string path = APrefix + p.Name;
        if (auto* pin = dynamic_cast<TKNBasicPin*>(o)) {
            if (AVisit(pin, nullptr, path))
                return true;
            continue;
        }
        if (auto* list = dynamic_cast<TKNPinList*>(o)) {
            if (AVisit(nullptr, list, path))
                return true;
            for (int i = 0; i < list->EntryCount(); ++i) {
                TKNBasicPin* pin = list->EntryPin(i);
                std::string item(AIdent ? "._Pin" : ".");
                item += AIdent ? std::to_string(i) : list->GetPinName(i);
                if (AVisit(pin, list, path + item))
                    return true;
            }
            continue;
        }
        if (dynamic_cast<Component*>(o) || dynamic_cast<TKNObject*>(o) || ADepth >= 8)
            continue;
        if (KNWalkPublishedPins(*o, AIdent, AVisit, path + ".", ADepth + 1))
            return true;
    }
    return false;
}

namespace {

// The path of published object properties from AObject to APin.
bool FindPinPath(const Persistent& AObject, const TKNBasicPin* APin, bool AIdent, std::string& APath)
{
    return KNWalkPublishedPins(AObject, AIdent, [&](TKNBasicPin* pin, TKNPinList*, const std::string& path) {
        if (pin != APin)
            return false;
        APath = path;
        return true;
    });
}

constexpr const char* kNoOwner = "(No owner)";

}  // namespace

std::string TKNPin::PropertyPath(bool AIdent)
{
    // A pin whose owner is missing or being destroyed has no path, and an exception from the walk
    // also gives an empty path.
    if (!FOwner || (FOwner->ComponentState() & Component::csDestroying) != 0)
        return {};
    try {
        std::string path;
        return FindPinPath(*FOwner, this, AIdent, path) ? path : std::string();
    } catch (...) {
        return {};
    }
}

std::string TKNPin::GetName() { return FOwner ? PropertyPath(false) : kNoOwner; }

std::string TKNPin::GetSaveName() { return FOwner ? PropertyPath(true) : kNoOwner; }

// "Owner.path", prefixed by the root's name when asked, for example "Form1.Comp1.Out"; without an
// owner it is "(No owner)" even when the root was asked for.
std::string TKNPin::FullName(bool AWithRoot, bool AIdent)
{
    if (!FOwner)
        return kNoOwner;
    std::string name = FOwner->GetName() + "." + PropertyPath(AIdent);
    if (AWithRoot)
        name = GetRootName() + "." + name;
    return name;
}

std::string TKNPin::GetFullName(bool AWithRoot) { return FullName(AWithRoot, false); }

std::string TKNPin::GetFullIdentName(bool AWithRoot) { return FullName(AWithRoot, true); }

// A state pin needs a type this pin can send it; a placeholder decides from its own side; any
// other pin is refused here.
bool TKNPin::CanConnectInternal(TKNBasicPin* APin, bool ACheck)
{
    if (auto* state = dynamic_cast<TKNStatePin*>(APin))
        return GetStateConnectionType(state) != GUID_NULL;
    if (auto* placeholder = dynamic_cast<TKNUnloadedPin*>(APin))
        return placeholder->CanConnectTo(this, ACheck);
    return false;
}

bool TKNPin::CanLinkTo(TKNBasicPin* APin, bool ACheck)
{
    // A design-time pin and a run-time pin link only when one of them belongs to a format
    // converter.
    if (APin && IsDesigning() != APin->IsDesigning()) {
        auto* other = APin->GetOwnerComponent();
        if (!dynamic_cast<TKNFormatConverter*>(FOwner) && !dynamic_cast<TKNFormatConverter*>(other))
            return false;
    }
    if (TKNPin::CanConnectInternal(APin, ACheck))
        return true;
    // Otherwise the pin must be a different, compatible pin that does not depend on this one,
    // which keeps links from forming a cycle.
    return APin && APin != this && IsCompatible(APin, ACheck) && !APin->DependsOn(this);
}

bool TKNPin::IsCompatible(TKNBasicPin* APin, bool)
{
    auto* state = dynamic_cast<TKNStatePin*>(APin);
    // Compatible only when a state connection type is found in both directions.
    return state && GetStateConnectionType(state) != GUID_NULL && state->GetStateConnectionType(this) != GUID_NULL;
}

void TKNPin::AddType(const Guid& AID, TKNSubmit AMethod)
{
    auto section = WriteLock();
    StreamType.AddType(AID, std::move(AMethod));
}

void TKNPin::ClearTypes()
{
    auto section = WriteLock();
    StreamType.ClearTypes();
}

TKNSubmit TKNPin::GetSubmitFunction(const Guid& AID)
{
    auto section = ReadLock();
    // A null or unknown type gives no function; a type added without its own method falls back to
    // DefaultNotifyDispatcher.
    if (AID == GUID_NULL)
        return nullptr;
    const int i = StreamType.IndexOf(AID);
    if (i < 0)
        return nullptr;
    if (const TKNSubmit& m = StreamType.GetSubmitFunc(i))
        return m;
    return [this](IKNStream* Handler, PDataTypeID DataTypeID, IKNNotifyOperation* Operation, TKNNotifyState State) {
        return DefaultNotifyDispatcher(Handler, DataTypeID, Operation, State);
    };
}

TKNNotifyResult TKNPin::DefaultNotifyDispatcher(IKNStream* Handler, PDataTypeID DataTypeID,
                                                IKNNotifyOperation* Operation, TKNNotifyState State)
{
    // The dispatch function is looked up under the read section and called after it ends, so the
    // handler runs without this pin's lock; the result is 0 when there is no type or no
    // dispatcher.
    TKNStreamDispatchFunction f = nullptr;
    {
        auto section = ReadLock();
        if (DataTypeID)
            f = GetStreamTypeDispatcher(*DataTypeID);
    }
    return f ? f(this, Handler, DataTypeID, Operation, State) : TKNNotifyResult(0);
}

std::string TKNPin::GetConnectionName(TKNBasicPin* APin)
{
    const Guid id = GetConnectionID(APin);
    return id == GUID_NULL ? std::string() : StreamTypeToName(id);
}

namespace {

// The converter class registered last from one of ATypes (the last type
// first) to a type that ASink receives, into AResult; false for none.
template <class TTypes>
bool FindRegisteredConverter(const TTypes& ATypes, TKNBasicPin* ASink, TKNConnectionType& AResult)
{
    // Records are tried from the last registered, and for each the offered types from the last.
    // With records [A->X, B->X], a sink accepting X and types A and B offered, B->X matches first,
    // so the ID is B. The result names the class to build, not a converter object.
    const auto records = KNFormatConverters();
    for (auto r = records.rbegin(); r != records.rend(); ++r)
        for (int i = ATypes.GetLength() - 1; i >= 0; --i)
            if (ATypes.GetID(i) == r->From && ASink->QueryStreamType(r->To) == 0) {
                AResult.ID = r->From;
                AResult.ConverterClass = r->Class;
                return true;
            }
    return false;
}

}  // namespace

TKNConnectionType TKNPin::FindStateConnectionType(TKNBasicPin* APin, bool AUseRegistry)
{
    TKNConnectionType result;
    if (!APin)
        return result;
    auto section = ReadLock();
    // This pin's own types come first, last added first; QueryStreamType returns 0 when APin
    // accepts the type.
    for (int i = StreamType.GetLength() - 1; i >= 0; --i)
        if (APin->QueryStreamType(StreamType.GetID(i)) == 0) {
            result.ID = StreamType.GetID(i);
            return result;
        }
    const TKNPinType kind = APin->GetPinType();
    if (!AUseRegistry || (kind != TKNPinType::ptSink && kind != TKNPinType::ptMultiSink))
        return result;
    // Converters already on this pin's group are tried next, last first; the ID is then the type
    // from the converter's output pin to APin.
    if (FDispatcher) {
        const auto converters = FDispatcher->GetConverters();
        for (auto it = converters.rbegin(); it != converters.rend(); ++it) {
            const Guid id = FindConnectionType((*it)->OutputPin(), APin, false, false).ID;
            if (id != GUID_NULL) {
                result.ID = id;
                result.Converter = *it;
                return result;
            }
        }
    }
    FindRegisteredConverter(StreamType, APin, result);
    return result;
}

Guid TKNPin::GetStateConnectionType(TKNBasicPin* APin) { return FindStateConnectionType(APin, true).ID; }

Guid TKNPin::GetPrimaryConnectionID()
{
    TKNStateDispatcher* d = GetConnectedDispatcher();
    TKNBasicPin* first = d ? d->Pins(0) : nullptr;
    return first ? GetStateConnectionType(first) : GUID_NULL;
}

// Runs once per list. It moves the types of L that this pin also has to the front, in this pin's
// order: with own [A, B] and L [C, B, A], A swaps with C to give [A, B, C], and B is already in
// second place.
void TKNPin::OrderTypesLike(TKNPinTypeRestricted& L)
{
    if (L.Ordered)
        return;
    auto section = ReadLock();
    int k = 0;
    for (const auto& own : StreamType.Types)
        for (int j = k; j < L.GetLength(); ++j)
            if (L.GetID(j) == own.ID)
                L.SwapPosition(j, k++);
    L.Ordered = true;
}

// Appends this pin's types to L; a type L already has keeps its place and takes this pin's method.
void TKNPin::CollectTypes(TKNPinTypeRestricted& L)
{
    auto section = ReadLock();
    for (const auto& t : StreamType.Types)
        L.AddType(t.ID, t.Method);
}

TKNNotifyResult TKNPin::Notify(IKNNotifyOperation* AOperation)
{
    // Always returns 0, whatever the handlers did.
    NotifyState(AOperation, 0, nullptr);
    return 0;
}

void TKNPin::NotifyState(IKNNotifyOperation* AOperation, TKNNotifyState AState, TKNBasicPin* AOnlyPin)
{
    NotifyStateExcept(AOperation, AState, AOnlyPin, nullptr);
}

void TKNPin::NotifyStateExcept(IKNNotifyOperation* AOperation, TKNNotifyState AState, TKNBasicPin* AOnlyPin,
                               TKNBasicPin* AExcept)
{
    // A handler may free this pin: it stays until the walk is over. Held
    // for the whole walk: a handler on another thread's walk may free it.
    const auto holdFree = FDestroyLock->HoldDeferred();
    // Nil while this pin is being destroyed.
    const auto sending = FDestroyLock->LockForWalk();
    if (!sending)
        return;  // being destroyed: nothing would be delivered
    std::optional<TKNStateDispatcher::TWalk> walk;
    {
        // The group cannot free itself before this pin has left it, which
        // takes this pin's lock: the walk starts on a live group.
        auto section = ReadLock();
        if (!FDispatcher)
            return;
        // The member list is captured by TakeMembers below, outside the read section.
        walk.emplace(FDispatcher);
    }
    walk->TakeMembers();
    // The members present at the start, each served once while it is still
    // a member: a handler may make members leave or dissolve the group.
    const auto& members = walk->Members();
    const int count = static_cast<int>(members.size());
    TKNNotifyState state = AState;
    for (int i = 0; i < count; ++i) {
        const auto& member = members[static_cast<std::size_t>(i)];
        TKNBasicPin* connection = member.DConnectionPin;
        TKNBasicPin* real = member.RealPin;
        TKNNotifyState s = state;
        if (AOnlyPin) {
            if (connection != AOnlyPin)
                continue;
            // With AOnlyPin, only the member joined through that pin is served, and it is always
            // marked as the last iteration.
            s |= nsLastIteration;
        } else if (i == count - 1 || (i == count - 2 && members.back().DConnectionPin == this)) {
            state |= nsLastIteration;
            s = state;
        }
        // The sender, members without a real pin and the excluded pin are skipped.
        if (connection == this || !real || real == AExcept || connection == AExcept)
            continue;
        // The receiver is held before it is looked at: a handler on another
        // thread's walk may free it, and this walk's own hold does not stop
        // that thread. Held and still a member, it is alive until the
        // delivery ends (freeing waits for the section).
        auto receiverAlive = walk->LockReceiver(static_cast<std::size_t>(i));
        if (!receiverAlive || !walk->StillMember(member))
            continue;
        // A member joined through a converter receives at the converter's input.
        TKNBasicPin* receiver = connection ? connection : real;
        const Guid type = GetStateConnectionType(receiver);
        TKNSubmit method = GetSubmitFunction(type);
        // Checked again before each delivery: a handler of an earlier member may have started
        // destroying this pin.
        auto alive = FDestroyLock->LockForWalk();
        if (alive && method)
            method(receiver, &type, AOperation, s);
    }
}

// ---- Type negotiation -----------------------------------------------------------------------

TKNConnectionType FindConnectionType(TKNPin* ASource, TKNBasicPin* ASink, bool AUseConverters, bool AUseRegistry)
{
    // The source's read section is held throughout, including the nested calls, which take the
    // same lock again on this thread. Order: types the sink accepts directly, last first; then the
    // source's own converters, which need a type on both sides; then registered converter classes.
    TKNConnectionType result;
    if (!ASink || !ASource)
        return result;
    auto section = ASource->ReadLock();
    TKNPinTypeRestricted offered;
    ASource->CollectTypes(offered);
    for (int i = offered.GetLength() - 1; i >= 0; --i)
        if (ASink->QueryStreamType(offered.GetID(i)) == 0) {
            result.ID = offered.GetID(i);
            return result;
        }
    if (AUseConverters)
        if (auto* source = dynamic_cast<TKNSourcePin*>(ASource)) {
            const auto converters = source->GetConverters();
            for (auto it = converters.rbegin(); it != converters.rend(); ++it) {
                TKNFormatConverter* conv = *it;
                const TKNConnectionType out = FindConnectionType(conv->OutputPin(), ASink, false, false);
                if (out.ID == GUID_NULL)
                    continue;
                const TKNConnectionType in = FindConnectionType(ASource, conv->InputPin(), false, false);
                if (in.ID == GUID_NULL)
                    continue;
                // The ID here is the type from the source to the converter's input, not the
                // converter's output type.
                result.ID = in.ID;
                result.Converter = conv;
                return result;
            }
        }
    if (AUseRegistry)
        FindRegisteredConverter(offered, ASink, result);
    return result;
}

// ASink is not consulted. Among the collected types for which ASource's QueryStreamType returns 0,
// APreferred wins if present; otherwise the last such type is returned, or GUID_NULL when there is
// none.
Guid ChooseConnectionType(TKNBasicPin* ASink, TKNPin* ASource, const Guid& APreferred)
{
    (void)ASink;
    auto section = ASource->ReadLock();
    TKNPinTypeRestricted offered;
    ASource->CollectTypes(offered);
    Guid first = GUID_NULL;
    for (int i = offered.GetLength() - 1; i >= 0; --i) {
        const Guid& id = offered.GetID(i);
        if (ASource->QueryStreamType(id) != 0)
            continue;
        if (id == APreferred)
            return id;
        if (first == GUID_NULL)
            first = id;
    }
    return first;
}
