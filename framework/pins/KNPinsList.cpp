// Pin lists and the placeholder pins that keep their places while a form
// description is read.
#include <algorithm>
#include <memory>

#include "framework/pins/KNPins.h"
#include "framework/pins/KNPinsInternal.h"

using namespace kv::platform;

// ---- Placeholders ------------------------------------------------------------------

KV_SIMPLE_CLASS(TKNUnloadedPin, TKNBasicPin)

namespace {
// Takes a placeholder out of the list of placeholders and frees it.
void FreePlaceholder(TKNUnloadedPin* APin)
{
    {
        // The registry section guards the shared placeholder list; erase-remove drops every
        // occurrence of APin, so a pin listed twice is fully removed.
        std::lock_guard guard(KNRegistry().Section);
        auto& list = KNRegistry().Placeholders;
        list.erase(std::remove(list.begin(), list.end(), APin), list.end());
    }
    // Free runs after the registry section is released, so anything it triggers that takes the
    // registry section again finds it free.
    APin->Free();
}

// Returns the text after the first dot, or the whole name when there is none: "Form1.Gen.Out"
// gives "Gen.Out".
std::string AfterFirstDot(const std::string& AName)
{
    const auto dot = AName.find('.');
    return dot == std::string::npos ? AName : AName.substr(dot + 1);
}

// Shared by the list accessors below; the message carries the bad index, so -1 gives "List index
// out of bounds (-1)".
[[noreturn]] void ListIndexError(int AIndex)
{
    throw ERangeError("List index out of bounds (" + std::to_string(AIndex) + ")");
}
}  // namespace

// The count covers every live placeholder, whether or not a pin list holds it.
int KNUnloadedPinCount()
{
    std::lock_guard guard(KNRegistry().Section);
    return static_cast<int>(KNRegistry().Placeholders.size());
}

// Frees every placeholder, last first. The registry section is held only to read the last entry,
// because FreePlaceholder takes it again; each pass removes one entry, so the loop ends when the
// list is empty.
void KNFreeUnloadedPins()
{
    while (true) {
        TKNUnloadedPin* pin;
        {
            std::lock_guard guard(KNRegistry().Section);
            if (KNRegistry().Placeholders.empty())
                return;
            pin = KNRegistry().Placeholders.back();
        }
        // No list counts as holding this pin any more; the list that had it is not told.
        pin->FOwnedByList = false;
        FreePlaceholder(pin);
    }
}

// The pin is not yet in any registry, so an exception before push_back leaves only the unique_ptr
// to free it.
TKNUnloadedPin* TKNUnloadedPin::Create(Component* ARoot, TKNPinType AType, const std::string& APinIdentName,
                                       const std::string& APinDisplayName, const std::string& ACreatedFrom)
{
    // Owned here until the list of placeholders holds it.
    std::unique_ptr<TKNUnloadedPin, FreeDeleter> pin(new TKNUnloadedPin());
    pin->FIdentName = APinIdentName;
    pin->FDisplayName = APinDisplayName;
    pin->FType = AType;
    pin->FCreatedFrom = ACreatedFrom;
    if (ARoot) {
        pin->FDesignTime = ARoot->IsDesigning();
        // ARoot is kept only when its name matches the part of the ident name before the first
        // dot: for "Form1.Gen.Out" that is "Form1". Otherwise FRoot stays unset, though
        // FDesignTime still follows ARoot.
        if (ARoot->GetName() == pin->GetRootName())
            pin->FRoot = ARoot;
    }
    pin->AfterConstruction();
    std::lock_guard guard(KNRegistry().Section);
    // Listing and indexing happen under the same registry section, so the pin is either in both
    // or, if either throws, freed by the unique_ptr.
    KNRegistry().Placeholders.push_back(pin.get());
    KNIndexPlaceholder(pin.get());
    return pin.release();
}

std::string TKNUnloadedPin::GetName()
{
    // The last dotted segment of the display name: "Form1.Gen.Out" gives "Out"; a name without a
    // dot is returned whole.
    const auto dot = FDisplayName.rfind('.');
    return dot == std::string::npos ? FDisplayName : FDisplayName.substr(dot + 1);
}

// With the root this is the display name; without it, the ident name after its first dot, so the
// two forms can come from different names.
std::string TKNUnloadedPin::GetFullName(bool AWithRoot) { return AWithRoot ? FDisplayName : AfterFirstDot(FIdentName); }

std::string TKNUnloadedPin::GetFullIdentName(bool AWithRoot)
{
    return AWithRoot ? FIdentName : AfterFirstDot(FIdentName);
}

// Empty when the ident name has no dot, so a name like "Out" never matches a root component.
std::string TKNUnloadedPin::GetRootName()
{
    const auto dot = FIdentName.find('.');
    return dot == std::string::npos ? std::string() : FIdentName.substr(0, dot);
}

bool TKNUnloadedPin::IsConnected()
{
    // Each query below holds the placeholder's own read section only while it reads
    // FConnectedPins.
    auto section = ReadLock();
    return FConnectedPins.Count() > 0;
}

bool TKNUnloadedPin::IsConnectedTo(TKNBasicPin* APin)
{
    auto section = ReadLock();
    return FConnectedPins.GetItemByPin(APin) != nullptr;
}

int TKNUnloadedPin::GetConnectedPinCount()
{
    auto section = ReadLock();
    return FConnectedPins.Count();
}

TKNBasicPin* TKNUnloadedPin::GetConnectedPin(int I)
{
    auto section = ReadLock();
    return FConnectedPins[I].RealPin;
}

bool TKNUnloadedPin::ConnectAfter(TKNBasicPin* APin, TKNBasicPin* AAfter)
{
    // A null pin or a link to itself is refused without touching either side.
    if (!APin || APin == this)
        return false;
    bool recorded;
    {
        auto section = WriteLock();
        // A second link to the same pin is not recorded again; the first after-pin stays.
        recorded = FConnectedPins.GetItemByPin(APin) != nullptr;
        if (!recorded) {
            TKNPinEntry& e = FConnectedPins.Add();
            e.ConnectionPin = e.RealPin = APin;
            e.NotifyAfterPin = AAfter;
        }
    }
    // Only a newly recorded link that names an after-pin enters the registry of after-pin holders,
    // which PopulatePinAndDestroy searches later.
    if (AAfter && !recorded)
        NoteAfterPinHolder();
    // A link may be recorded already for a pin that has just replaced a
    // placeholder; that pin's own side of the link is made here all the same.
    if (auto* other = dynamic_cast<TKNUnloadedPin*>(APin)) {
        // Both placeholders record the link, so that whichever real pin
        // comes first hands it on to the other placeholder.
        if (!recorded)
            other->ConnectAfter(this, AAfter);
    } else if (auto* source = dynamic_cast<TKNSourcePin*>(APin)) {
        // A source records the placeholder as one of its sinks, with the same after-pin, unless it
        // already has it.
        if (!source->IsConnectedTo(this))
            source->PinConnected(this, AAfter);
    } else if (auto* sink = dynamic_cast<TKNSinkPin*>(APin)) {
        // The sink's write section is held throughout; DropSource releases and retakes it around
        // the old source's callback.
        auto section = sink->WriteLock();
        if (sink->FRealSourcePin != this) {
            // Any earlier source is dropped and told after the sink's fields are cleared, so a
            // sink has one upstream at a time.
            if (TKNBasicPin* old = sink->DropSource(section))
                old->PinDisconnected();
            // All three source fields point at the placeholder, so GetUpstreamPin and
            // ConnectionSourcePin report it until a real pin replaces it.
            sink->FConnectionSourcePin = sink->FRealSourcePin = sink->FIntRealSourcePin = this;
        }
    }
    // True also when the link was already recorded.
    return true;
}

void TKNUnloadedPin::Forget(TKNBasicPin* APin)
{
    auto section = WriteLock();
    // Walking backwards keeps the indexes still to visit valid as entries are deleted; every entry
    // naming APin goes.
    for (int i = FConnectedPins.Count() - 1; i >= 0; --i)
        if (FConnectedPins[i].RealPin == APin)
            FConnectedPins.Delete(i);
}

// Losing a link may leave the placeholder unused, in which case it frees itself.
void TKNUnloadedPin::PinDisconnected() { ReleaseIfUnused(); }

void TKNUnloadedPin::SetInEditor(bool AValue)
{
    FInEditor = AValue;
    // Closing the editor can free the placeholder; opening it only blocks that.
    if (!AValue)
        ReleaseIfUnused();
}

void TKNUnloadedPin::ReleaseIfUnused()
{
    // The placeholder frees itself only when nothing still needs it: not already going, not shown
    // in an editor, not held by a pin list, and with no links left.
    if (FInRemove || FInEditor || FOwnedByList || IsConnected())
        return;
    // Set before freeing so that callbacks during FreePlaceholder cannot reach FreePlaceholder a
    // second time.
    FInRemove = true;
    FreePlaceholder(this);
}

void TKNUnloadedPin::Disconnect()
{
    // No self-release while the links are being dropped.
    const bool wasInRemove = FInRemove;
    FInRemove = true;
    std::vector<TKNBasicPin*> linked;
    {
        // The links are copied and cleared under the section, then undone outside it; when
        // partners call back, Forget and DisconnectFrom find nothing left.
        auto section = WriteLock();
        for (const auto& e : FConnectedPins.Items())
            linked.push_back(e->RealPin);
        FConnectedPins.Clear();
    }
    for (TKNBasicPin* p : linked)
        p->DisconnectFrom(this);
    // The previous value comes back, so the placeholder stays even with no links; it is not freed
    // here.
    FInRemove = wasInRemove;
}

void TKNUnloadedPin::DisconnectFrom(TKNBasicPin* APin)
{
    if (!IsConnectedTo(APin))
        return;
    // Forgotten before the partner is told, so the partner's call back finds no link and the
    // exchange stops after one round.
    Forget(APin);
    APin->DisconnectFrom(this);
}

// Both callbacks only drop the record; neither frees the placeholder.
void TKNUnloadedPin::PinDisconnecting(TKNBasicPin* APin, bool) { Forget(APin); }

void TKNUnloadedPin::PinRemoved(TKNBasicPin* APin) { Forget(APin); }

void TKNUnloadedPin::ReplaceAfterPin(TKNBasicPin* AOld, TKNBasicPin* ANew)
{
    auto section = WriteLock();
    for (auto& e : FConnectedPins.Items()) {
        // A link that named AOld now names ANew for both its real and its connection side.
        if (e->RealPin == AOld)
            e->RealPin = e->ConnectionPin = ANew;
        if (e->NotifyAfterPin == AOld) {
            e->NotifyAfterPin = ANew;
            // Registered again because the entry now names ANew as an after-pin.
            NoteAfterPinHolder();
        }
    }
}

void TKNUnloadedPin::PopulatePinAndDestroy(TKNBasicPin* APin)
{
    std::vector<std::pair<TKNBasicPin*, TKNBasicPin*>> links;
    {
        // A snapshot of links and after-pins, so the loops below run without this section.
        auto section = ReadLock();
        for (const auto& e : FConnectedPins.Items())
            links.emplace_back(e->RealPin, e->NotifyAfterPin);
    }
    // Only pins linked to it and pins whose links name after-pins can refer to it.
    std::vector<TKNBasicPin*> pins;
    {
        KNPinRegistry& r = KNRegistry();
        std::lock_guard guard(r.Section);
        // Registered after-pin holders plus every linked pin: any of them may name this
        // placeholder as an after-pin.
        pins.assign(r.AfterPinHolders.begin(), r.AfterPinHolders.end());
        for (const auto& link : links)
            pins.push_back(link.first);
        // Sorting by FSerial gives a fixed call order; std::unique then drops repeats that sit
        // side by side.
        std::sort(pins.begin(), pins.end(), [](TKNBasicPin* a, TKNBasicPin* b) { return a->FSerial < b->FSerial; });
        pins.erase(std::unique(pins.begin(), pins.end()), pins.end());
    }
    // Each pin rewrites its own references from this placeholder to APin before any link moves.
    for (TKNBasicPin* p : pins)
        if (p != this)
            p->ReplaceAfterPin(this, APin);
    // Set before the links are moved so that partners' disconnect callbacks cannot free the
    // placeholder mid-loop; it is freed at the end instead.
    FInRemove = true;
    // In recorded order: a link delivered after another needs that one first.
    for (auto it = links.begin(); it != links.end(); ++it) {
        // APin receives each link with the after-pin it was recorded with.
        APin->ConnectAfter(it->first, it->second);
        // APin takes the placeholder's place in the source's delivery order.
        if (auto* source = dynamic_cast<TKNSourcePin*>(it->first))
            source->MoveSinkEntry(APin, this);
        // If the link is still recorded here, it is dropped on both sides so the partner keeps
        // only the new link to APin.
        if (IsConnectedTo(it->first)) {
            Forget(it->first);
            it->first->DisconnectFrom(this);
        }
    }
    // Freed whatever number of links it had; the pointer is invalid after this call.
    FreePlaceholder(this);
}

// ---- Pin list -------------------------------------------------------------------------

const ClassInfo& TKNPinList::StaticClassInfo()
{
    // Built once, on first call; Count is exposed as a property backed by CountProperty and
    // SetCount.
    static const ClassInfo info = ClassBuilder<TKNPinList>("TKNPinList", TKNObject::StaticClassInfo())
                                      .Property("Count", &TKNPinList::CountProperty, &TKNPinList::SetCount)
                                      .Build();
    return info;
}

// Without an owner lock the list uses its own sections; FPinsOwner decides whether Released frees
// real pins.
TKNPinList::TKNPinList(Component* AOwner, bool IsPinsOwner) : FOwner(AOwner), FPinsOwner(IsPinsOwner) {}

// With AOwnerLock, the list shares the owner's sections rather than its own.
TKNPinList::TKNPinList(Component* AOwner, IKNLock* AOwnerLock, bool IsPinsOwner)
    : FOwner(AOwner), FOwnerLock(AOwnerLock), FPinsOwner(IsPinsOwner)
{
}

TKNPinList::~TKNPinList() = default;

void TKNPinList::AfterConstruction()
{
    TKNObject::AfterConstruction();
    // Hooks hear of the list only once construction is complete.
    KNPinEvent([this](IKNPinEventHook& h) { h.PinListCreated(this); });
}

void TKNPinList::BeforeDestruction()
{
    // Hooks are told before Clear, so they still see the list with its pins.
    KNPinEvent([this](IKNPinEventHook& h) { h.PinListDestroyed(this); });
    Clear();
    TKNObject::BeforeDestruction();
}

TKNSection TKNPinList::ReadLock()
{
    // A list given an owner lock takes that lock's sections, so list and owner cannot change at
    // the same time.
    return FOwnerLock ? FOwnerLock->Instance()->ReadSection(nullptr) : TKNObject::ReadLock();
}

TKNSection TKNPinList::WriteLock()
{
    return FOwnerLock ? FOwnerLock->Instance()->WriteSection(nullptr) : TKNObject::WriteLock();
}

// Index 2 gives "Pin [2]".
std::string TKNPinList::DefaultName(int AIndex) { return "Pin [" + std::to_string(AIndex) + "]"; }

void TKNPinList::Released(TKNBasicPin* APin)
{
    // Placeholders always go back to the registry and are freed, whatever FPinsOwner says, and
    // they leave the count.
    if (auto* placeholder = dynamic_cast<TKNUnloadedPin*>(APin)) {
        --FUnloadedCount;
        FreePlaceholder(placeholder);
    } else if (FPinsOwner)
        APin->Free();
    else if (APin->FOwnerPinList == this)
        APin->FOwnerPinList = nullptr;
}

void TKNPinList::DropUnfilledPlaceholders()
{
    // Nothing is dropped while the owner loads or is designed, or while this list is already
    // unloading or clearing.
    if (FUnloadedCount <= 0 || FInUnload || (FOwner && (FOwner->IsLoading() || FOwner->IsDesigning())))
        return;
    auto section = WriteLock();
    FInUnload = true;
    // Placeholders at the end stay: the owner's next pins replace them.
    for (int i = EntryCount() - FUnloadedCount - 1; i >= 0 && FUnloadedCount > 0; --i) {
        auto* placeholder = dynamic_cast<TKNUnloadedPin*>(FPinsList[static_cast<std::size_t>(i)].Pin);
        if (!placeholder)
            continue;
        FPinsList.erase(FPinsList.begin() + i);
        Released(placeholder);
    }
    FInUnload = false;
    // Every change to the entries resets LastIndicatedCount to -1.
    LastIndicatedCount = -1;
}

int TKNPinList::EntryCount()
{
    auto section = ReadLock();
    // Counts placeholders too, unlike GetCount.
    return static_cast<int>(FPinsList.size());
}

TKNBasicPin* TKNPinList::EntryPin(int AIndex)
{
    auto section = ReadLock();
    // Out-of-range indexes give null rather than an exception.
    return AIndex >= 0 && AIndex < static_cast<int>(FPinsList.size()) ? FPinsList[static_cast<std::size_t>(AIndex)].Pin
                                                                      : nullptr;
}

int TKNPinList::GetCount()
{
    // Unfilled placeholders are dropped first, so 5 entries with 2 placeholders left at the end
    // give 3.
    DropUnfilledPlaceholders();
    auto section = ReadLock();
    return static_cast<int>(FPinsList.size()) - FUnloadedCount;
}

TKNBasicPin* TKNPinList::Pins(int AIndex)
{
    DropUnfilledPlaceholders();
    auto section = ReadLock();
    // The bound is the full entry count, so an index past GetCount can return a placeholder.
    if (AIndex < 0 || AIndex >= static_cast<int>(FPinsList.size()))
        ListIndexError(AIndex);
    return FPinsList[static_cast<std::size_t>(AIndex)].Pin;
}

std::string TKNPinList::GetPinName(int AIndex)
{
    auto section = ReadLock();
    if (AIndex < 0 || AIndex >= static_cast<int>(FPinsList.size()))
        ListIndexError(AIndex);
    const std::string& name = FPinsList[static_cast<std::size_t>(AIndex)].Name;
    // An empty stored name shows as the default for the current index.
    return name.empty() ? DefaultName(AIndex) : name;
}

int TKNPinList::IndexOf(const TKNBasicPin* APin)
{
    auto section = ReadLock();
    // The first match wins; -1 when the pin is absent.
    for (std::size_t i = 0; i < FPinsList.size(); ++i)
        if (FPinsList[i].Pin == APin)
            return static_cast<int>(i);
    return -1;
}

void TKNPinList::AddNamed(TKNBasicPin* AItem, const std::string& AName)
{
    int index;
    {
        auto section = WriteLock();
        // A placeholder is appended and counted; the list now holds it, so it does not free itself
        // when unused.
        if (auto* placeholder = dynamic_cast<TKNUnloadedPin*>(AItem)) {
            placeholder->FOwnedByList = true;
            ++FUnloadedCount;
            FPinsList.push_back({AName, AItem});
            index = static_cast<int>(FPinsList.size()) - 1;
        } else {
            // A real pin takes the first placeholder's slot: with [A, P1, P2], adding B gives [A,
            // B, P2] and FUnloadedCount goes from 2 to 1.
            auto first = std::find_if(FPinsList.begin(), FPinsList.end(),
                                      [](const Entry& e) { return dynamic_cast<TKNUnloadedPin*>(e.Pin); });
            if (first != FPinsList.end()) {
                auto* placeholder = static_cast<TKNUnloadedPin*>(first->Pin);
                *first = {AName, AItem};
                index = static_cast<int>(first - FPinsList.begin());
                --FUnloadedCount;
                // Cleared before PopulatePinAndDestroy, which hands the placeholder's links to
                // AItem and frees it; the count is lowered here because Released is not called.
                placeholder->FOwnedByList = false;
                placeholder->PopulatePinAndDestroy(AItem);
                JoinPendingStates(AItem, index);
            } else {
                // With no placeholder to fill, the pin goes to the end.
                FPinsList.push_back({AName, AItem});
                index = static_cast<int>(FPinsList.size()) - 1;
            }
        }
        // The back-reference is set only for pins owned by this list's owner.
        if (AItem->GetOwnerComponent() == FOwner)
            AItem->FOwnerPinList = this;
        LastIndicatedCount = -1;
    }
    // Events go out after the list's section is released.
    KNPinEvent([this, AItem, index](IKNPinEventHook& h) {
        h.PinAddedToList(this, AItem, index);
        h.PinListChanged(this);
    });
    // Named now: it takes over the links made to its name so far.
    AItem->ResolvePlaceholders();
}

void TKNPinList::InsertNamed(int AIndex, TKNBasicPin* AItem, const std::string& AName)
{
    {
        auto section = WriteLock();
        // Only slots before the placeholders take an insert: with 5 entries and 2 placeholders,
        // indexes 0 to 2 insert in place and anything else goes through AddNamed.
        if (AIndex >= 0 && AIndex < static_cast<int>(FPinsList.size()) - FUnloadedCount) {
            if (auto* placeholder = dynamic_cast<TKNUnloadedPin*>(AItem)) {
                placeholder->FOwnedByList = true;
                ++FUnloadedCount;
            }
            FPinsList.insert(FPinsList.begin() + AIndex, Entry{AName, AItem});
            if (AItem->GetOwnerComponent() == FOwner)
                AItem->FOwnerPinList = this;
            LastIndicatedCount = -1;
        } else {
            // AddNamed sends its own events and resolves placeholders, hence the return.
            AddNamed(AItem, AName);
            return;
        }
    }
    KNPinEvent([this, AItem, AIndex](IKNPinEventHook& h) {
        h.PinAddedToList(this, AItem, AIndex);
        h.PinListChanged(this);
    });
    // As in AddNamed, the pin takes over links made to its name.
    AItem->ResolvePlaceholders();
}

void TKNPinList::Delete(int AIndex)
{
    TKNBasicPin* pin;
    {
        auto section = WriteLock();
        if (AIndex < 0 || AIndex >= static_cast<int>(FPinsList.size()))
            ListIndexError(AIndex);
        pin = FPinsList[static_cast<std::size_t>(AIndex)].Pin;
        FPinsList.erase(FPinsList.begin() + AIndex);
        // The removed-from-list hooks run before Released, which may free the pin.
        KNPinEvent([this, pin, AIndex](IKNPinEventHook& h) { h.PinRemovedFromList(this, pin, AIndex); });
        Released(pin);
        LastIndicatedCount = -1;
    }
    // The change event goes out after the section is released.
    KNPinEvent([this](IKNPinEventHook& h) { h.PinListChanged(this); });
}

void TKNPinList::Remove(TKNBasicPin* AItem)
{
    // Indexes shift after each Delete, so the search restarts until no occurrence is left.
    for (int i = IndexOf(AItem); i >= 0; i = IndexOf(AItem))
        Delete(i);
}

void TKNPinList::Swap(int AIndex1, int AIndex2)
{
    auto section = WriteLock();
    const int n = static_cast<int>(FPinsList.size());
    if (AIndex1 < 0 || AIndex1 >= n)
        ListIndexError(AIndex1);
    if (AIndex2 < 0 || AIndex2 >= n)
        ListIndexError(AIndex2);
    // Bounds are checked for both indexes before anything moves, so a bad index changes nothing.
    std::swap(FPinsList[static_cast<std::size_t>(AIndex1)], FPinsList[static_cast<std::size_t>(AIndex2)]);
    LastIndicatedCount = -1;
    TKNBasicPin* first = FPinsList[static_cast<std::size_t>(AIndex1)].Pin;
    TKNBasicPin* second = FPinsList[static_cast<std::size_t>(AIndex2)].Pin;
    // Hooks run while the write section is held; first and second are the pins now at AIndex1 and
    // AIndex2.
    KNPinEvent([&](IKNPinEventHook& h) {
        h.PinsSwapped(this, first, AIndex1, AIndex2, second);
        h.PinListChanged(this);
    });
}

void TKNPinList::Clear()
{
    auto section = WriteLock();
    const bool wasInUnload = FInUnload;
    // FInUnload stops DropUnfilledPlaceholders from running while pins are released.
    FInUnload = true;
    std::vector<Entry> entries;
    // The list is emptied before any pin is released, so callbacks that look at it see no entries.
    entries.swap(FPinsList);
    for (const Entry& e : entries)
        Released(e.Pin);
    // Set to 0 whatever the Released calls left.
    FUnloadedCount = 0;
    FInUnload = wasInUnload;
    LastIndicatedCount = -1;
}

void TKNPinList::SetPinName(TKNBasicPin* APin, const std::string& AName)
{
    // A pin not in the list is ignored.
    const int i = IndexOf(APin);
    if (i < 0)
        return;
    auto section = WriteLock();
    // A name equal to the default for the pin's current index is stored empty, so after a move it
    // shows the default of its new index.
    const std::string stored = AName == DefaultName(i) ? std::string() : AName;
    if (FPinsList[static_cast<std::size_t>(i)].Name != stored)
        FPinsList[static_cast<std::size_t>(i)].Name = stored;
}
