// State pins, the state dispatcher and the joining of state groups.
#include <algorithm>
#include <memory>

#include "framework/pins/KNPins.h"
#include "framework/pins/KNPinsInternal.h"

using namespace kv::platform;

namespace {
// Design-time and run-time groups are kept in separate lists, so a lookup by name in one mode
// never finds a group of the other. Every caller reaches it while holding KNRegistry().Section.
std::vector<TKNStateDispatcher*>& Registry(bool ADesignTime)
{
    return ADesignTime ? KNRegistry().DesignDispatchers : KNRegistry().RunDispatchers;
}
}  // namespace

// ---- Joining a group (the pin side) -------------------------------------------------

bool TKNBasicPin::CanJoinDispatcher(TKNStateDispatcher* ADispatcher, bool ACheck)
{
    if (!ADispatcher)
        return false;
    auto section = ReadLock();
    // A pin that is already in the group can always stay there; the partner checks below apply
    // only to a pin joining from outside.
    if (ADispatcher == FDispatcher)
        return true;
    // Two sinks in one group are never tested against each other, because only pairs that include
    // a non-sink must be connectable. For example, a sink joining a group of one source and two
    // sinks is checked against the source alone.
    const bool sink = dynamic_cast<TKNBasicSinkPin*>(this) != nullptr;
    for (int i = 0; i < ADispatcher->Count(); ++i) {
        TKNBasicPin* member = ADispatcher->Pins(i);
        if (sink && dynamic_cast<TKNBasicSinkPin*>(member))
            continue;
        if (!CanConnectInternal(member, ACheck))
            return false;
    }
    return true;
}

// Returns false when the pin is already in ADispatcher. Because the old group is left before the
// compatibility check, a pin whose check fails ends up in no group at all.
bool TKNBasicPin::ConnectToStateAfter(TKNStateDispatcher* ADispatcher, TKNBasicPin* AAfter)
{
    auto section = WriteLock();
    if (ADispatcher == FDispatcher)
        return false;
    if (FDispatcher)
        TKNBasicPin::Disconnect();
    if (!ADispatcher || !CanConnectToState(ADispatcher))
        return false;
    // The pin is passed as both its connection pin and its real pin. Only JoinThroughConverter
    // stores a different connection pin, and that difference is what ConnectionPinOf and
    // HasStateConverter detect.
    ADispatcher->AddPinAfter(this, this, AAfter);
    FDispatcher = ADispatcher;
    StateConnected();
    KNPinEvent([this, ADispatcher](IKNPinEventHook& h) { h.PinConnected(this, ADispatcher); });
    return true;
}

// For a sink, the partners choose the connection type. Each other member is asked to
// ConnectByStateAfter this sink, and the loop stops at the first success. The partner then calls
// back into this method, and FInConnect sends that nested call to the plain base join.
bool TKNSinkPin::ConnectToStateAfter(TKNStateDispatcher* ADispatcher, TKNBasicPin* AAfter)
{
    auto section = WriteLock();
    if (ADispatcher == FDispatcher)
        return false;
    if (FDispatcher)
        Disconnect();
    if (!ADispatcher)
        return false;
    DropSourceLink();
    if (FInConnect) {
        // The write lock is released before the base version takes its own write lock.
        section.reset();
        return TKNBasicPin::ConnectToStateAfter(ADispatcher, AAfter);
    }
    // The partners decide the type (and whether a converter sits between).
    FInConnect = true;
    bool result = false;
    try {
        for (int i = 0; i < ADispatcher->Count() && !result; ++i)
            if (TKNBasicPin* member = ADispatcher->Pins(i); member && member != this)
                result = member->ConnectByStateAfter(this, AAfter);
    } catch (...) {
        // FInConnect is cleared on every exit, including an exception from a partner. Otherwise
        // later joins would always take the nested path above.
        FInConnect = false;
        throw;
    }
    FInConnect = false;
    if (result) {
        StateConnected();
        KNPinEvent([this, ADispatcher](IKNPinEventHook& h) { h.PinConnected(this, ADispatcher); });
    }
    return result;
}

// The group is looked up by name, or created, in the registry that matches the pin's design mode.
// This path returns true even when nothing changes.
bool TKNBasicPin::ConnectToStateName(const std::string& AName)
{
    auto section = WriteLock();
    TKNStateDispatcher* d = TKNStateDispatcher::GetByNameCreate(this, AName, IsDesigning());
    if (d == FDispatcher)
        return true;
    if (FDispatcher)
        TKNBasicPin::Disconnect();
    FDispatcher = d;
    d->AddPin(this, this);
    StateConnected();
    return true;
}

// The converter from AType is used if there is one; otherwise a new one is made from
// ConverterClass. The dispatcher takes ownership through AddConverter before release, so a throw
// in AddConverter frees the new converter. The converter's output feeds the sink directly, while
// its input joins the group in the sink's place, with the input as connection pin and the sink as
// real pin.
void TKNBasicPin::JoinThroughConverter(TKNStateDispatcher* ADispatcher, TKNBasicPin* AState, TKNSinkPin* ASink,
                                       TKNBasicPin* AAfter, const TKNConnectionType& AType)
{
    TKNFormatConverter* converter = AType.Converter;
    if (!converter) {
        std::unique_ptr<TKNFormatConverter, FreeDeleter> made(AType.ConverterClass());
        ADispatcher->AddConverter(made.get());
        converter = made.release();
    }
    converter->OutputPin()->ConnectAfter(ASink, AAfter);
    TKNSinkPin* input = converter->InputPin();
    {
        auto section = input->WriteLock();
        input->FDispatcher = ADispatcher;
        // GetPrimaryConnectionID later reports this ID for the converter input.
        input->FConnectedID = AType.ID;
    }
    ADispatcher->AddPinAfter(input, ASink, AAfter);
    auto section = ASink->WriteLock();
    // AState is null when called from JoinStateThroughConverter, and then the sink's recorded
    // source pins are left as they were.
    if (AState)
        ASink->FRealSourcePin = ASink->FIntRealSourcePin = AState;
    ASink->FDispatcher = ADispatcher;
}

// Brings APin into a group with this pin. There are three cases. If neither pin has a group, a new
// group is made holding both. If this pin has a group and a converter is needed, the converter
// path is used. Otherwise APin joins this pin's group, or, if this pin has none, this pin joins
// APin's group.
bool TKNBasicPin::ConnectByStateAfter(TKNBasicPin* APin, TKNBasicPin* AAfter)
{
    if (!APin || APin == this || !CanConnectInternal(APin, true))
        return false;
    TKNConnectionType type;
    auto* sink = dynamic_cast<TKNSinkPin*>(APin);
    if (auto* pin = dynamic_cast<TKNPin*>(this); pin && sink)
        type = pin->FindStateConnectionType(sink, true);
    // A converter is needed only when the type search ran, which requires this pin to be a TKNPin
    // and APin a sink, and the result names a converter or a converter class.
    const bool converted = sink && (type.Converter || type.ConverterClass);
    TKNStateDispatcher* mine;
    TKNStateDispatcher* other = APin->GetConnectedDispatcher();
    bool result = true;
    {
        auto section = WriteLock();
        mine = FDispatcher;
        if (!mine && !other) {
            // CreateDispatcher gives the new group a unique LinkN name in the registry for
            // GetRoot()'s mode.
            TKNStateDispatcher* d = CreateDispatcher(GetRoot());
            d->AddPin(this, this);
            FDispatcher = d;
            if (converted) {
                JoinThroughConverter(d, this, sink, AAfter, type);
            } else {
                {
                    auto otherSection = APin->WriteLock();
                    APin->FDispatcher = d;
                }
                d->AddPinAfter(APin, APin, AAfter);
            }
            KNPinEvent([this, APin, d](IKNPinEventHook& h) {
                h.DispatcherChanged(d);
                h.PinConnected(this, d);
                h.PinConnected(APin, d);
                h.PinChanged(APin);
            });
            // The lock is released before StateConnected and the remaining event.
            section.reset();
            StateConnected();
            KNPinEvent([this](IKNPinEventHook& h) { h.PinChanged(this); });
            return true;
        }
        if (mine && converted) {
            JoinThroughConverter(mine, this, sink, AAfter, type);
            other = nullptr;
        }
    }
    if (!(mine && converted))
        result = mine ? APin->ConnectToStateAfter(mine, AAfter) : ConnectToState(other);
    StateConnected();
    KNPinEvent([this](IKNPinEventHook& h) { h.PinChanged(this); });
    return result;
}

Guid TKNSinkPin::GetPrimaryConnectionID()
{
    {
        auto section = ReadLock();
        // A non-null FConnectedID, set when this sink joined as a converter input, takes
        // precedence over the inherited answer.
        if (FConnectedID != GUID_NULL)
            return FConnectedID;
    }
    return TKNPin::GetPrimaryConnectionID();
}

bool TKNSinkPin::HasStateConverter()
{
    TKNStateDispatcher* d = GetConnectedDispatcher();
    TKNBasicPin* connection = d ? d->ConnectionPinOf(this) : nullptr;
    // True only when the group's entry for this sink holds a connection pin other than the sink
    // itself, meaning it joined behind a converter's input. It is false when the sink is in no
    // group or is not found.
    return connection && connection != this;
}

// Returns false when no converter class exists for AFrom to ATo. Returns true without any change
// when the named group is already the current one. Otherwise the sink leaves its group and joins
// the named one behind a new converter.
bool TKNSinkPin::JoinStateThroughConverter(const std::string& AName, const Guid& AFrom, const Guid& ATo)
{
    TKNConnectionType type;
    type.ID = AFrom;
    type.ConverterClass = GetFormatConverter(AFrom, ATo);
    if (!type.ConverterClass)
        return false;
    TKNStateDispatcher* d = TKNStateDispatcher::GetByNameCreate(this, AName, IsDesigning());
    if (d == GetConnectedDispatcher())
        return true;
    Disconnect();
    JoinThroughConverter(d, nullptr, this, nullptr, type);
    StateConnected();
    return true;
}

TKNStateDispatcher* TKNBasicPin::CreateDispatcher(Component* ARoot) { return TKNStateDispatcher::Create(ARoot); }

// GetByNameCreate creates named groups through this pin method rather than calling CreateNamed
// directly.
TKNStateDispatcher* TKNBasicPin::CreateNamedDispatcher(const std::string& AName, bool ADesign)
{
    return TKNStateDispatcher::CreateNamed(AName, ADesign);
}

// ---- State pins ---------------------------------------------------------------------------

KV_SIMPLE_CLASS(TKNStatePin, TKNPin)

bool TKNStatePin::IsCompatible(TKNBasicPin* APin, bool)
{
    // A null partner counts as compatible. The direction of the check depends on the partner's
    // kind: a sink needs a type offered by this pin, a source must offer a type to this pin, and
    // another state pin may offer a type either way. A partner that is not a TKNPin is never
    // compatible.
    if (!APin)
        return true;
    auto* other = dynamic_cast<TKNPin*>(APin);
    if (!other)
        return false;
    if (dynamic_cast<TKNStatePin*>(APin))
        return GetStateConnectionType(other) != GUID_NULL || other->GetStateConnectionType(this) != GUID_NULL;
    if (dynamic_cast<TKNBasicSinkPin*>(APin))
        return GetStateConnectionType(other) != GUID_NULL;
    if (dynamic_cast<TKNSourcePin*>(APin))
        return other->GetStateConnectionType(this) != GUID_NULL;
    return false;
}

Guid TKNStatePin::GetConnectionID(TKNBasicPin* APin)
{
    // The pin's own type toward APin is tried first, then APin's type toward this pin.
    if (!IsConnectedTo(APin))
        return GUID_NULL;
    const Guid id = GetStateConnectionType(APin);
    if (id != GUID_NULL)
        return id;
    auto* other = dynamic_cast<TKNPin*>(APin);
    return other ? other->GetStateConnectionType(this) : GUID_NULL;
}

bool TKNStatePin::CanConnectInternal(TKNBasicPin* APin, bool ACheck) { return CanLinkTo(APin, ACheck); }

// Runs under the group's write lock. If the group has any source pin, only the first one found
// sends a single notification, passing this pin as the excepted pin unless this pin is that
// source. Without a source, every other TKNPin member notifies, each excepting this pin.
void TKNStatePin::Refresh()
{
    TKNStateDispatcher* d = GetConnectedDispatcher();
    if (!d)
        return;
    auto group = d->WriteLock();
    auto operation = KNMakeOperation<TKNNotifyOperation>();
    TKNPin* sender = nullptr;
    for (int i = 0; i < d->Count() && !sender; ++i)
        if (auto* source = dynamic_cast<TKNSourcePin*>(d->Pins(i)))
            sender = source;
    if (sender) {
        sender->NotifyStateExcept(operation.get(), 0, nullptr, sender == this ? nullptr : this);
        return;
    }
    for (int i = 0; i < d->Count(); ++i)
        if (auto* member = dynamic_cast<TKNPin*>(d->Pins(i)); member && member != this)
            member->NotifyStateExcept(operation.get(), 0, nullptr, this);
}

bool TKNStatePin::SetConnectionName(int, const std::string& AName)
{
    // An empty name or the literal "(Disconnected)" both clear the connection. Named groups are
    // looked up only in the design-time list. A name that matches no group is tried as a pin name.
    if (AName.empty() || AName == "(Disconnected)") {
        Disconnect();
        return true;
    }
    if (TKNStateDispatcher* d = TKNStateDispatcher::GetByName(AName, true))
        return ConnectToState(d);
    return TryLinkTo(GetRoot(), AName);
}

bool TKNStatePin::TryLinkTo(Component* ARoot, const std::string& AName)
{
    std::vector<TKNConnectablePin> pins;
    EnumerateConnectablePins(pins, ARoot, this, KNEnumCompatible, {}, ".");
    // A listed name N matches AName either as N alone or as the root's name, a dot, and N. The
    // first match is connected.
    const std::string withRoot = ARoot ? ARoot->GetName() + "." : std::string();
    for (const TKNConnectablePin& p : pins)
        if (p.Name == AName || withRoot + p.Name == AName)
            return Connect(p.Pin);
    return false;
}

// ---- The dispatcher --------------------------------------------------------------------------

const ClassInfo& TKNStateDispatcher::StaticClassInfo()
{
    // The name is published, so that it is found and shown like a component's.
    static const ClassInfo info =
        ClassBuilder<TKNStateDispatcher>("TKNStateDispatcher", TKNPinObject::StaticClassInfo())
            .Property("Name", &TKNStateDispatcher::Name, nullptr)
            .Build();
    return info;
}

// The unique_ptr frees the group if AfterConstruction or push_back throws. The registry lock is
// held only for the push.
TKNStateDispatcher* TKNStateDispatcher::CreateNamed(const std::string& AName, bool ADesignTime)
{
    // Owned until the registry holds it.
    std::unique_ptr<TKNStateDispatcher, FreeDeleter> d(new TKNStateDispatcher(AName, ADesignTime));
    d->AfterConstruction();
    std::lock_guard guard(KNRegistry().Section);
    Registry(ADesignTime).push_back(d.get());
    return d.release();
}

TKNStateDispatcher* TKNStateDispatcher::Create(Component* AOwnerForm)
{
    // The lock is held across GetUniqueName and CreateNamed, so the chosen LinkN name cannot be
    // registered by another caller in between.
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

TKNStateDispatcher* TKNStateDispatcher::GetByNameCreate(TKNBasicPin* APin, const std::string& AName, bool ADesignTime)
{
    // Holding the lock across the lookup and the create keeps two callers from creating two groups
    // with the same name.
    std::lock_guard guard(KNRegistry().Section);
    TKNStateDispatcher* d = GetByName(AName, ADesignTime);
    return d ? d : APin->CreateNamedDispatcher(AName, ADesignTime);
}

bool TKNStateDispatcher::IsUniqueName(const std::string& AName, bool ADesignTime)
{
    return GetByName(AName, ADesignTime) == nullptr;
}

// Picks the first free name in the owner's mode: with Link1 and Link2 taken, it returns Link3. A
// null owner counts as run-time.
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
    // Both lists are searched, so removal does not depend on the mode the group was created in.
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

// Matches by real pin only and returns -1 when the pin is absent. Callers hold the group lock.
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
    // Indexes at or past the end yield null, so a caller looping against an older Count() gets
    // null rather than a stale entry.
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

// A real pin already present is ignored, and in that case no event fires. The event is sent after
// the lock is released.
void TKNStateDispatcher::AddPinAfter(TKNBasicPin* AConnectionPin, TKNBasicPin* ARealPin, TKNBasicPin* ANotifyAfterPin)
{
    {
        auto section = WriteLock();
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
    // The pin is changed only while it still points at AOnlyWhen, so a pin that has already moved
    // to another group is left alone.
    auto section = APin->WriteLock();
    if (APin->FDispatcher == AOnlyWhen)
        APin->FDispatcher = ADispatcher;
}

void TKNStateDispatcher::RemovePin(TKNBasicPin* APin)
{
    bool empty;
    std::vector<TKNDispatcherPinStorage> left;
    {
        auto section = WriteLock();
        const int i = IndexOfPin(APin);
        if (i >= 0) {
            left.push_back(FPins[static_cast<std::size_t>(i)]);
            FPins.erase(FPins.begin() + i);
        }
        // A group cannot keep a single member, so the last one leaves too. Removing one pin from a
        // group of two empties the group; from a group of three, two members remain.
        if (FPins.size() == 1) {
            left.push_back(FPins[0]);
            FPins.clear();
        }
        for (const TKNDispatcherPinStorage& e : left) {
            SetDispatcherOf(e.RealPin, nullptr, this);
            SetDispatcherOf(e.DConnectionPin, nullptr, this);
        }
        empty = FPins.empty();
    }
    // A member that joined through a converter leaves it: the converter's
    // output no longer feeds it, and a converter that feeds nothing goes.
    for (const TKNDispatcherPinStorage& e : left) {
        // Members that joined directly have no converter to clean up.
        if (!e.DConnectionPin || e.DConnectionPin == e.RealPin)
            continue;
        Owned<TKNFormatConverter> unused;
        {
            auto section = WriteLock();
            auto it = std::find_if(FFormatConverters.begin(), FFormatConverters.end(),
                                   [&](const auto& c) { return c->InputPin() == e.DConnectionPin; });
            if (it == FFormatConverters.end())
                continue;
            (*it)->OutputPin()->DisconnectFrom(e.RealPin);
            // A converter still feeding other sinks stays; one that feeds nothing is taken out of
            // the list.
            if (!(*it)->OutputPin()->IsConnected()) {
                unused = std::move(*it);
                FFormatConverters.erase(it);
            }
        }
        // A walk may be inside the converter, serving its input: it goes
        // once the walks that hold the input let go.
        if (unused) {
            const Ref<TKNDestroyLock> input = unused->InputPin()->DestroyLockObject()->Instance();
            input->RunWhenReleased([converter = unused.release()] { converter->Free(); });
        }
    }
    KNPinEvent([this](IKNPinEventHook& h) { h.DispatcherMembersChanged(this); });
    // FFreeing keeps the group from being freed twice. While any TWalk is active, freeing is
    // deferred to the last walk's destructor.
    if (empty && !FFreeing) {
        {
            std::lock_guard guard(FWalkSection);
            if (FWalks > 0) {
                FFreeAfterWalks = true;
                return;
            }
        }
        FFreeing = true;
        Free();
    }
}

// Counting the walk here lets RemovePin see it and postpone freeing the group while the walk still
// uses it.
TKNStateDispatcher::TWalk::TWalk(TKNStateDispatcher* ADispatcher) : FDispatcher(ADispatcher)
{
    {
        std::lock_guard guard(FDispatcher->FWalkSection);
        ++FDispatcher->FWalks;
    }
}

void TKNStateDispatcher::TWalk::TakeMembers()
{
    auto section = FDispatcher->ReadLock();
    // The walk works on a copy of the entries, so members that join or leave during the walk do
    // not disturb it. Deferred destroy holds on both pins of each entry delay their deletion until
    // the walk ends.
    FMembers = FDispatcher->FPins;
    for (const TKNDispatcherPinStorage& m : FMembers) {
        for (TKNBasicPin* p : {m.DConnectionPin, m.RealPin})
            if (p)
                FHeld.push_back(p->DestroyLockObject()->Instance()->HoldDeferred());
        // The receiver is the converter input when there is one, otherwise the real pin.
        // FReceiverLocks stays index-aligned with FMembers.
        TKNBasicPin* receiver = m.DConnectionPin ? m.DConnectionPin : m.RealPin;
        FReceiverLocks.emplace_back(receiver ? receiver->DestroyLockObject()->Instance() : nullptr);
    }
}

TKNDestroySection TKNStateDispatcher::TWalk::LockReceiver(std::size_t AIndex)
{
    // at() throws for an index outside the snapshot. A member without a receiver yields an empty
    // section.
    TKNDestroyLock* lock = FReceiverLocks.at(AIndex).get();
    return lock ? lock->LockForWalk() : TKNDestroySection();
}

TKNStateDispatcher::TWalk::~TWalk()
{
    bool free = false;
    {
        std::lock_guard guard(FDispatcher->FWalkSection);
        // Only the last walk to finish acts on a free deferred by RemovePin, and it clears the
        // flag so the free happens at most once.
        free = --FDispatcher->FWalks == 0 && FDispatcher->FFreeAfterWalks;
        if (free)
            FDispatcher->FFreeAfterWalks = false;
    }
    // A group that someone joined meanwhile lives on.
    if (free && FDispatcher->Count() == 0 && !FDispatcher->FFreeing) {
        FDispatcher->FFreeing = true;
        FDispatcher->Free();
    }
    // The members' deferred deletions run last (FHeld ends after this body).
}

bool TKNStateDispatcher::TWalk::StillMember(const TKNDispatcherPinStorage& AMember)
{
    auto section = FDispatcher->ReadLock();
    const int i = FDispatcher->IndexOfPin(AMember.RealPin);
    // The same real pin counts as still a member only if its connection pin is unchanged. A pin
    // that left and rejoined behind a different converter does not count.
    return i >= 0 && FDispatcher->FPins[static_cast<std::size_t>(i)].DConnectionPin == AMember.DConnectionPin;
}

TKNBasicPin* TKNStateDispatcher::ConnectionPinOf(TKNBasicPin* APin)
{
    auto section = ReadLock();
    const int i = IndexOfPin(APin);
    return i < 0 ? nullptr : FPins[static_cast<std::size_t>(i)].DConnectionPin;
}

void TKNStateDispatcher::AddConverter(TKNFormatConverter* AConverter)
{
    auto section = WriteLock();
    FFormatConverters.emplace_back(AConverter);
}

std::vector<TKNFormatConverter*> TKNStateDispatcher::GetConverters()
{
    auto section = ReadLock();
    std::vector<TKNFormatConverter*> result;
    for (const auto& c : FFormatConverters)
        result.push_back(c.get());
    return result;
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
        // Each pass reads a fresh count. With three or more members a disconnect leaves the group
        // alive, so the loop goes on with the new first member.
        if (count < 3)
            return;  // the group dissolved and freed itself
    }
}

// Follows the after-pin chain starting at ANotifyAfterPin. Reaching AOtherPin would close a loop
// and gives false, and an after-pin outside the group also gives false. For example, if A follows
// B and B follows nothing, placing X after A walks A, then B, then null, and succeeds.
bool TKNStateDispatcher::CanConnectAfter(TKNBasicPin* AOtherPin, TKNBasicPin* ANotifyAfterPin, bool)
{
    auto section = ReadLock();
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
    // Compares every member's root name with the first member's; a group of zero or one member
    // gives false.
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
        // Matches on name equality between a member's root name and the component's name, not on
        // object identity.
        return e.RealPin->GetRootName() == AOwnerComponent->GetName();
    });
}

void TKNStateDispatcher::PinRemoved(TKNBasicPin* APin)
{
    auto section = WriteLock();
    // Clears every after-link that names the removed pin, so no ordering chain keeps a pointer to
    // it.
    for (auto& e : FPins)
        if (e.AfterPin == APin)
            e.AfterPin = nullptr;
}

std::string TKNStateDispatcher::GetPinDisplayName(TKNBasicPin* APin)
{
    // Non-members get an empty name rather than their full name.
    return IsConnectedTo(APin) ? APin->GetFullName(true) : std::string();
}

bool TKNStateDispatcher::SetAfterPinByName(TKNBasicPin* APin, const std::string& AName)
{
    auto section = WriteLock();
    const int i = IndexOfPin(APin);
    if (i < 0)
        return false;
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
    // FSavedForms holds each form once, while FCountSaved counts every call: noting one form twice
    // gives one listed form and a count of two.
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
