// State pins, the state dispatcher and the joining of state groups.
#include <algorithm>

#include "framework/KNPins.h"
#include "framework/KNPinsInternal.h"

using namespace kv::platform;

namespace {
// Design-time and run-time dispatchers live in separate lists, so a name only has to be unique
// within one mode; every caller here holds KNRegistry().Section while using the list.
std::vector<TKNStateDispatcher*>& Registry(bool ADesignTime)
{
    return ADesignTime ? KNRegistry().DesignDispatchers : KNRegistry().RunDispatchers;
}
}  // namespace

// ---- Joining a group (the pin side) -------------------------------------------------

bool TKNBasicPin::ConnectToStateAfter(TKNStateDispatcher* ADispatcher, TKNBasicPin* AAfter)
{
    // The whole join runs under this pin's write lock. Joining the group the pin is already in
    // returns false and changes nothing. A pin in another group leaves it first through the base
    // Disconnect, so a null dispatcher only disconnects the pin and returns false.
    auto section = WriteLock();
    if (ADispatcher == FDispatcher)
        return false;
    if (FDispatcher)
        TKNBasicPin::Disconnect();
    if (!ADispatcher)
        return false;
    // Every current member must accept this pin, except that a sink meeting another sink is not
    // checked. A refusal returns false after the pin has already left its former group.
    for (int i = 0; i < ADispatcher->Count(); ++i) {
        TKNBasicPin* member = ADispatcher->Pins(i);
        const bool skip = dynamic_cast<TKNBasicSinkPin*>(this) && dynamic_cast<TKNBasicSinkPin*>(member);
        if (!skip && !CanConnectInternal(member, true))
            return false;
    }
    // The pin is its own connection pin here; AAfter decides which member it is notified after.
    ADispatcher->AddPinAfter(this, this, AAfter);
    FDispatcher = ADispatcher;
    StateConnected();
    KNPinEvent([this, ADispatcher](IKNPinEventHook& h) { h.PinConnected(this, ADispatcher); });
    return true;
}

bool TKNBasicPin::ConnectByStateAfter(TKNBasicPin* APin, TKNBasicPin* AAfter)
{
    if (!APin || APin == this || !CanConnectInternal(APin, true))
        return false;
    TKNStateDispatcher* mine;
    // APin's group is read before this pin's lock is taken.
    TKNStateDispatcher* other = APin->GetConnectedDispatcher();
    bool result = true;
    {
        auto section = WriteLock();
        mine = FDispatcher;
        // When neither pin is grouped, a new dispatcher is made for this pin's root. This pin is
        // added first and APin after AAfter, and APin's group is set under its own lock nested
        // inside this one.
        if (!mine && !other) {
            TKNStateDispatcher* d = CreateDispatcher(GetRoot());
            d->AddPin(this, this);
            FDispatcher = d;
            {
                auto otherSection = APin->WriteLock();
                APin->FDispatcher = d;
            }
            d->AddPinAfter(APin, APin, AAfter);
            KNPinEvent([this, APin, d](IKNPinEventHook& h) {
                h.DispatcherChanged(d);
                h.PinConnected(this, d);
                h.PinConnected(APin, d);
                h.PinChanged(APin);
            });
        }
    }
    // When both pins are grouped, this pin's group wins and APin leaves its own to join it. When
    // only APin is grouped, this pin joins that group without an after-pin. StateConnected and the
    // change event then run for this pin even if that join failed.
    if (mine || other)
        result = mine ? APin->ConnectToStateAfter(mine, AAfter) : ConnectToState(other);
    StateConnected();
    KNPinEvent([this](IKNPinEventHook& h) { h.PinChanged(this); });
    return result;
}

TKNStateDispatcher* TKNBasicPin::CreateDispatcher(Component* ARoot) { return TKNStateDispatcher::Create(ARoot); }

TKNStateDispatcher* TKNBasicPin::CreateNamedDispatcher(const std::string& AName, bool ADesign)
{
    return TKNStateDispatcher::CreateNamed(AName, ADesign);
}

// ---- State pins ---------------------------------------------------------------------------

KV_SIMPLE_CLASS(TKNStatePin, TKNPin)

bool TKNStatePin::IsCompatible(TKNBasicPin* APin, bool)
{
    // A null pin counts as compatible, while a pin that is not a TKNPin never does.
    if (!APin)
        return true;
    auto* other = dynamic_cast<TKNPin*>(APin);
    if (!other)
        return false;
    // Between two state pins, a non-null connection type from either side is enough. A sink is
    // checked only by this pin's type for it, a source only by its type for this pin, and any
    // other kind is refused.
    if (dynamic_cast<TKNStatePin*>(APin))
        return GetStateConnectionType(other) != GUID_NULL || other->GetStateConnectionType(this) != GUID_NULL;
    if (dynamic_cast<TKNBasicSinkPin*>(APin))
        return GetStateConnectionType(other) != GUID_NULL;
    if (dynamic_cast<TKNSourcePin*>(APin))
        return other->GetStateConnectionType(this) != GUID_NULL;
    return false;
}

// The id is null unless the pins share a group; this pin's type for APin is preferred, then APin's
// type for this pin.
Guid TKNStatePin::GetConnectionID(TKNBasicPin* APin)
{
    if (!IsConnectedTo(APin))
        return GUID_NULL;
    const Guid id = GetStateConnectionType(APin);
    if (id != GUID_NULL)
        return id;
    auto* other = dynamic_cast<TKNPin*>(APin);
    return other ? other->GetStateConnectionType(this) : GUID_NULL;
}

void TKNStatePin::Refresh()
{
    TKNStateDispatcher* d = GetConnectedDispatcher();
    if (!d)
        return;
    auto operation = KNMakeOperation<TKNNotifyOperation>();
    // When the group holds a source pin, only the first one in member order is asked to notify.
    // Only a group without sources has every member other than this one notify, all with the same
    // operation.
    TKNPin* sender = nullptr;
    for (int i = 0; i < d->Count() && !sender; ++i)
        if (auto* source = dynamic_cast<TKNSourcePin*>(d->Pins(i)))
            sender = source;
    if (sender) {
        sender->NotifyState(operation.get(), 0, nullptr);
        return;
    }
    for (int i = 0; i < d->Count(); ++i)
        if (auto* member = dynamic_cast<TKNPin*>(d->Pins(i)); member && member != this)
            member->NotifyState(operation.get(), 0, nullptr);
}

// ---- The dispatcher --------------------------------------------------------------------------

KV_SIMPLE_CLASS(TKNStateDispatcher, TKNPinObject)

TKNStateDispatcher* TKNStateDispatcher::CreateNamed(const std::string& AName, bool ADesignTime)
{
    // AfterConstruction completes the object before it appears in the registry. The name is not
    // checked here; with duplicate names, GetByName finds the one registered first.
    auto* d = new TKNStateDispatcher(AName, ADesignTime);
    d->AfterConstruction();
    std::lock_guard guard(KNRegistry().Section);
    Registry(ADesignTime).push_back(d);
    return d;
}

TKNStateDispatcher* TKNStateDispatcher::Create(Component* AOwnerForm)
{
    // The section is held from choosing the name to registering it. CreateNamed locks it again, so
    // it must allow re-entry by the same thread.
    std::lock_guard guard(KNRegistry().Section);
    return CreateNamed(GetUniqueName(AOwnerForm), AOwnerForm && AOwnerForm->IsDesigning());
}

TKNStateDispatcher* TKNStateDispatcher::GetByName(const std::string& AName, bool ADesignTime)
{
    std::lock_guard guard(KNRegistry().Section);
    for (TKNStateDispatcher* d : Registry(ADesignTime))
        if (d->FName == AName)
            return d;
    return nullptr;
}

// Lookup and creation run under one hold of the section, so two callers using the base
// CreateNamedDispatcher with one name share one dispatcher.
TKNStateDispatcher* TKNStateDispatcher::GetByNameCreate(TKNBasicPin* APin, const std::string& AName, bool ADesignTime)
{
    std::lock_guard guard(KNRegistry().Section);
    TKNStateDispatcher* d = GetByName(AName, ADesignTime);
    return d ? d : APin->CreateNamedDispatcher(AName, ADesignTime);
}

bool TKNStateDispatcher::IsUniqueName(const std::string& AName, bool ADesignTime)
{
    return GetByName(AName, ADesignTime) == nullptr;
}

// Tries Link1, Link2, ... in the owner's mode and returns the first free name; with Link1 and
// Link2 taken the result is Link3.
std::string TKNStateDispatcher::GetUniqueName(Component* AOwnerForm)
{
    const bool design = AOwnerForm && AOwnerForm->IsDesigning();
    for (int n = 1;; ++n) {
        std::string name = "Link" + std::to_string(n);
        if (IsUniqueName(name, design))
            return name;
    }
}

TKNStateDispatcher::~TKNStateDispatcher()
{
    std::lock_guard guard(KNRegistry().Section);
    for (bool design : {false, true}) {
        auto& list = Registry(design);
        list.erase(std::remove(list.begin(), list.end(), this), list.end());
    }
}

void TKNStateDispatcher::BeforeDestruction()
{
    KNPinEvent([this](IKNPinEventHook& h) { h.DispatcherDestroying(this, false); });
    TKNPinObject::BeforeDestruction();
}

// Linear search on the real pin; it takes no lock, so callers hold the dispatcher's lock.
int TKNStateDispatcher::IndexOfPin(const TKNBasicPin* APin) const
{
    for (std::size_t i = 0; i < FPins.size(); ++i)
        if (FPins[i].RealPin == APin)
            return static_cast<int>(i);
    return -1;
}

int TKNStateDispatcher::Count()
{
    auto section = ReadLock();
    return static_cast<int>(FPins.size());
}

TKNBasicPin* TKNStateDispatcher::Pins(int AIndex)
{
    auto section = ReadLock();
    return AIndex < static_cast<int>(FPins.size()) ? FPins[static_cast<std::size_t>(AIndex)].RealPin : nullptr;
}

TKNBasicPin* TKNStateDispatcher::ConnectionPins(int AIndex)
{
    auto section = ReadLock();
    return AIndex < static_cast<int>(FPins.size()) ? FPins[static_cast<std::size_t>(AIndex)].DConnectionPin : nullptr;
}

TKNBasicPin* TKNStateDispatcher::AfterPins(int AIndex)
{
    auto section = ReadLock();
    return AIndex < static_cast<int>(FPins.size()) ? FPins[static_cast<std::size_t>(AIndex)].AfterPin : nullptr;
}

void TKNStateDispatcher::AddPinAfter(TKNBasicPin* AConnectionPin, TKNBasicPin* ARealPin, TKNBasicPin* ANotifyAfterPin)
{
    {
        auto section = WriteLock();
        // A pin already present is ignored and raises no event; otherwise the event fires after
        // the lock is left.
        if (IndexOfPin(ARealPin) >= 0)
            return;
        FPins.push_back({AConnectionPin, ARealPin, ANotifyAfterPin});
    }
    KNPinEvent([this](IKNPinEventHook& h) { h.DispatcherMembersChanged(this); });
}

void TKNStateDispatcher::SetDispatcherOf(TKNBasicPin* APin, TKNStateDispatcher* ADispatcher,
                                         TKNStateDispatcher* AOnlyWhen)
{
    if (!APin)
        return;
    // The group is cleared only while the pin still points at AOnlyWhen, so a pin that has
    // meanwhile joined another dispatcher keeps it.
    auto section = APin->WriteLock();
    if (APin->FDispatcher == AOnlyWhen)
        APin->FDispatcher = ADispatcher;
}

void TKNStateDispatcher::RemovePin(TKNBasicPin* APin)
{
    bool empty;
    {
        auto section = WriteLock();
        const int i = IndexOfPin(APin);
        if (i >= 0) {
            const TKNDispatcherPinStorage removed = FPins[static_cast<std::size_t>(i)];
            FPins.erase(FPins.begin() + i);
            SetDispatcherOf(removed.RealPin, nullptr, this);
            SetDispatcherOf(removed.DConnectionPin, nullptr, this);
        }
        // A group of one is not kept, so the last member is detached too. With two members,
        // removing one empties the list and frees the dispatcher; with three, two remain and the
        // group stays.
        if (FPins.size() == 1) {
            SetDispatcherOf(FPins[0].RealPin, nullptr, this);
            SetDispatcherOf(FPins[0].DConnectionPin, nullptr, this);
            FPins.clear();
        }
        empty = FPins.empty();
    }
    KNPinEvent([this](IKNPinEventHook& h) { h.DispatcherMembersChanged(this); });
    // FFreeing makes Free run only once, even if RemovePin is reached again while the dispatcher
    // is being freed.
    if (empty && !FFreeing) {
        FFreeing = true;
        Free();
    }
}

bool TKNStateDispatcher::IsConnectedTo(TKNBasicPin* APin)
{
    auto section = ReadLock();
    return IndexOfPin(APin) >= 0;
}

void TKNStateDispatcher::DisconnectAll()
{
    while (true) {
        const int count = Count();
        if (count == 0)
            return;
        TKNBasicPin* first = Pins(0);
        first->TKNBasicPin::Disconnect();
        // A count of three becomes two and the loop repeats on the new first pin. A count of two
        // becomes none, so the loop stops before reading the freed dispatcher.
        if (count < 3)
            return;  // the group dissolved and freed itself
    }
}

bool TKNStateDispatcher::CanConnectAfter(TKNBasicPin* AOtherPin, TKNBasicPin* ANotifyAfterPin, bool)
{
    auto section = ReadLock();
    // Follows the after-chain from ANotifyAfterPin. Reaching its end allows the join, reaching
    // AOtherPin would close a loop, and a pin outside the group refuses it. Example: with A after
    // B and B after none, placing C after A walks A, B, null and returns true, while placing B
    // after A reaches B and returns false.
    TKNBasicPin* after = ANotifyAfterPin;
    for (std::size_t guard = 0; guard <= FPins.size(); ++guard) {
        if (!after)
            return true;
        if (after == AOtherPin)
            return false;
        const int i = IndexOfPin(after);
        if (i < 0)
            return false;
        after = FPins[static_cast<std::size_t>(i)].AfterPin;
    }
    return false;  // the after-pins name each other in a ring
}

bool TKNStateDispatcher::IsCrosForm()
{
    auto section = ReadLock();
    // Members are compared by root name; an empty or one-member group is never cross-form.
    for (std::size_t i = 1; i < FPins.size(); ++i)
        if (FPins[i].RealPin->GetRootName() != FPins[0].RealPin->GetRootName())
            return true;
    return false;
}

bool TKNStateDispatcher::ConnectedToForm(Component* AOwnerComponent)
{
    if (!AOwnerComponent)
        return false;
    auto section = ReadLock();
    return std::any_of(FPins.begin(), FPins.end(), [&](const TKNDispatcherPinStorage& e) {
        return e.RealPin->GetRootName() == AOwnerComponent->GetName();
    });
}

void TKNStateDispatcher::PinRemoved(TKNBasicPin* APin)
{
    auto section = WriteLock();
    // Only references to APin as an after-pin are cleared; its own entry is left for RemovePin.
    for (auto& e : FPins)
        if (e.AfterPin == APin)
            e.AfterPin = nullptr;
}

std::string TKNStateDispatcher::GetPinDisplayName(TKNBasicPin* APin)
{
    return IsConnectedTo(APin) ? APin->GetFullName(true) : std::string();
}

bool TKNStateDispatcher::SetAfterPinByName(TKNBasicPin* APin, const std::string& AName)
{
    auto section = WriteLock();
    const int i = IndexOfPin(APin);
    if (i < 0)
        return false;
    // Either form of a member's full name matches, and the first member in group order wins. No
    // match leaves the after-pin unchanged and returns false.
    for (const auto& e : FPins)
        if (e.RealPin->GetFullName(true) == AName || e.RealPin->GetFullName(false) == AName) {
            FPins[static_cast<std::size_t>(i)].AfterPin = e.RealPin;
            return true;
        }
    return false;
}

void TKNStateDispatcher::ClearSaved()
{
    auto section = WriteLock();
    FSavedForms.clear();
    FCountSaved = 0;
}

void TKNStateDispatcher::NoteSaved(Component* AForm)
{
    auto section = WriteLock();
    // Each form is recorded once, but every call counts: noting form F twice makes IsSaved(F) true
    // and CountSaved 2.
    if (std::find(FSavedForms.begin(), FSavedForms.end(), AForm) == FSavedForms.end())
        FSavedForms.push_back(AForm);
    ++FCountSaved;
}

bool TKNStateDispatcher::IsSaved(Component* AForm)
{
    auto section = ReadLock();
    return std::find(FSavedForms.begin(), FSavedForms.end(), AForm) != FSavedForms.end();
}

int TKNStateDispatcher::CountSaved()
{
    auto section = ReadLock();
    return FCountSaved;
}
