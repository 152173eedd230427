// The source pin: its side of connections and the delivery of operations.
#include <algorithm>

#include "framework/pins/KNPins.h"
#include "framework/pins/KNPinsInternal.h"

using namespace kv::platform;

namespace {
// More nested sends than this throw instead of recursing.
constexpr int kMaxNestedSends = 200;
// Lower limit for new-link notifications, counted on the same FInSending.
constexpr int kMaxNestedNewLinks = 10;
// Modification levels stop rising at this value.
constexpr std::int32_t kMaxModificationLevel = 10000;

void PinChanged(TKNBasicPin* APin)
{
    KNPinEvent([APin](IKNPinEventHook& h) { h.PinChanged(APin); });
}
}  // namespace

KV_SIMPLE_CLASS(TKNSourcePin, TKNStreamPin)

TKNSourcePin::TKNSourcePin(Component* AOwner, IKNLock* AOwnerLock) : TKNStreamPin(AOwner, AOwnerLock) {}

TKNSourcePin::~TKNSourcePin()
{
    // The destroy section is held while converters and entries are cleared.
    auto destroying = FDestroyLock->DestroyLock();
    FFormatConverters.clear();
    FSinkPins.Clear();
}

int TKNSourcePin::GetSinkCount()
{
    auto section = ReadLock();
    return FSinkPins.Count();
}

TKNBasicPin* TKNSourcePin::GetSink(int I)
{
    auto section = ReadLock();
    // The real sink, not the converter input that a converted link runs through.
    return FSinkPins[I].RealPin;
}

int TKNSourcePin::GetConverterCount()
{
    auto section = ReadLock();
    return static_cast<int>(FFormatConverters.size());
}

std::vector<TKNFormatConverter*> TKNSourcePin::GetConverters()
{
    auto section = ReadLock();
    std::vector<TKNFormatConverter*> result;
    for (const auto& c : FFormatConverters)
        result.push_back(c.get());
    return result;
}

bool TKNSourcePin::CanConnectSinkType(TKNBasicPin* ASink, bool AUseConverters)
{
    // AUseConverters is passed for both lookup flags; any type found means the sink can be served.
    return FindConnectionType(this, ASink, AUseConverters, AUseConverters).ID != GUID_NULL;
}

bool TKNSourcePin::HasSinks()
{
    auto section = ReadLock();
    return FSinkPins.Count() > 0;
}

// ---- Connecting -----------------------------------------------------------------

bool TKNSourcePin::ConnectAfter(TKNBasicPin* ASink, TKNBasicPin* AAfter)
{
    // Self-links are refused; a null sink skips the check and ConnectSink refuses it.
    if (ASink == this)
        return false;
    if (ASink && !CanConnectAfter(ASink, AAfter, true))
        return false;
    return ConnectSink(ASink, AAfter);
}

bool TKNSourcePin::ConnectSink(TKNBasicPin* ASink, TKNBasicPin* AAfter)
{
    if (!ASink)
        return false;
    // Only sinks, state pins and placeholders can be sinks of a source.
    if (!dynamic_cast<TKNBasicSinkPin*>(ASink) && !dynamic_cast<TKNStatePin*>(ASink) &&
        !dynamic_cast<TKNUnloadedPin*>(ASink))
        return false;
    // The sink side makes the link and calls PinConnected back; this pin's
    // lock is not held meanwhile, so that the sink may take it.
    return ASink->ConnectAfter(this, AAfter);
}

bool TKNSourcePin::CanConnectAfter(TKNBasicPin* ASink, TKNBasicPin* AAfter, bool ACheck)
{
    // Each failed check follows the after-pin recorded for the current after-pin: with B after A,
    // connecting after B may fall back to A. A chain that ends in an entry with no after-pin
    // accepts.
    TKNBasicPin* after = AAfter;
    // Each step follows one after-pin; a chain longer than the entries loops.
    for (int guard = 0; guard <= GetSinkCount() + 1; ++guard) {
        if (TKNBasicPin::CanConnectAfter(ASink, after, ACheck))
            return true;
        // A sink cannot come after itself.
        if (ASink == after)
            return false;
        // While loading or in the editor, the order is not checked.
        if ((FOwner && FOwner->IsLoading()) || FInEditor)
            return true;
        auto section = ReadLock();
        TKNPinEntry* e = FSinkPins.GetItemByPin(after);
        // An after-pin that is not this pin's sink is refused.
        if (!e)
            return false;
        if (!e->NotifyAfterPin)
            return true;
        after = e->NotifyAfterPin;
    }
    return false;
}

bool TKNSourcePin::CanConnectInternal(TKNBasicPin* APin, bool ACheck)
{
    // A sink pin decides for itself whether it accepts this source.
    if (auto* sink = dynamic_cast<TKNBasicSinkPin*>(APin))
        return sink->CanConnectTo(this, ACheck);
    if (TKNPin::CanConnectInternal(APin, ACheck))
        return true;
    // Otherwise the pin must be compatible and must not already depend on this pin, which would
    // close a loop.
    return APin && APin != this && IsCompatible(APin, ACheck) && !APin->DependsOn(this);
}

void TKNSourcePin::PinConnected(TKNBasicPin* ASink, TKNBasicPin* AAfter)
{
    auto section = WriteLock();
    TKNPinEntry& e = FSinkPins.Add();
    e.RealPin = ASink;
    e.NotifyAfterPin = AAfter;
    if (AAfter)
        NoteAfterPinHolder();
    // The type is looked up with converters allowed.
    const TKNConnectionType type = FindConnectionType(this, ASink, true, true);
    e.ConnectedID = type.ID;
    TKNFormatConverter* converter = type.Converter;
    if (!converter && type.ConverterClass) {
        // A converter made from the class is kept by this pin in FFormatConverters.
        converter = type.ConverterClass();
        FFormatConverters.emplace_back(converter);
    }
    if (converter) {
        TKNSinkPin* input = converter->InputPin();
        // Sends to this sink go to the converter's input.
        e.ConnectionPin = input;
        {
            // The converter's input answers to this pin for upstream sends.
            auto inputSection = input->WriteLock();
            // The converter input is wired straight to this pin, so its upstream sends reach here.
            input->FConnectionSourcePin = input->FRealSourcePin = input->FIntRealSourcePin = this;
            input->FConnectedID = ChooseConnectionType(input, this, type.ID);
            input->FSubmitFunction = input->GetSubmitFunction(input->FConnectedID);
        }
        // The converter's output links to the real sink with the same after-pin.
        converter->OutputPin()->ConnectAfter(ASink, AAfter);
        if (auto* sink = dynamic_cast<TKNSinkPin*>(ASink)) {
            auto sinkSection = sink->WriteLock();
            // The sink's connection pin becomes the converter output, which ConnectAfter keeps.
            sink->FConnectionSourcePin = converter->OutputPin();
        }
    } else
        e.ConnectionPin = ASink;
    // The entry may have moved while the converter connected; find it again.
    if (TKNPinEntry* live = FSinkPins.GetItemByPin(ASink)) {
        // The submit method follows the entry's type; the modification level starts at 0.
        live->SubmitFunction = GetSubmitFunction(live->ConnectedID);
        live->ModificationLevel = 0;
    }
}

void TKNSourcePin::RemoveSinkEntry(TKNBasicPin* ASink)
{
    TKNPinEntry* entry = nullptr;
    // Searches from the end and removes only the last entry for ASink.
    for (int i = FSinkPins.Count() - 1; i >= 0 && !entry; --i)
        if (FSinkPins[i].RealPin == ASink)
            entry = &FSinkPins[i];
    if (!entry)
        return;
    // A link through a converter also has the converter outputs disconnect from ASink.
    const bool throughConverter = entry->ConnectionPin != ASink;
    FSinkPins.Remove(entry);
    if (!throughConverter)
        return;
    for (int c = static_cast<int>(FFormatConverters.size()) - 1; c >= 0; --c) {
        TKNSourcePin* output = FFormatConverters[static_cast<std::size_t>(c)]->OutputPin();
        output->DisconnectFrom(ASink);
        // A converter with no remaining link is removed.
        if (!output->IsConnected())
            FFormatConverters.erase(FFormatConverters.begin() + c);
    }
}

void TKNSourcePin::PinDisconnecting(TKNBasicPin* ASink, bool)
{
    // Re-entry during a disconnect does nothing.
    if (FInDisconnect)
        return;
    {
        // The destroy section before the lock: a delivery in progress may
        // need this pin's lock to end.
        auto destroying = FDestroyLock->DestroyLock();
        auto section = WriteLock();
        FInDisconnect = true;
        RemoveSinkEntry(ASink);
        FInDisconnect = false;
    }
    PinChanged(this);
    // The sink hears of it after this pin's section is released.
    ASink->PinDisconnected();
}

void TKNSourcePin::DisconnectOne(TKNBasicPin* ASink)
{
    // Hooks are told before anything is removed.
    KNPinEvent([this, ASink](IKNPinEventHook& h) { h.PinDisconnected(this, ASink); });
    const bool wasInDisconnect = FInDisconnect;
    FInDisconnect = true;
    try {
        // With FInDisconnect set, this call returns at once; the caller removes the entry through
        // RemoveSinkEntry.
        PinDisconnecting(ASink, false);
    } catch (...) {
        // The flag is restored even when the call throws.
        FInDisconnect = wasInDisconnect;
        throw;
    }
    FInDisconnect = wasInDisconnect;
    // The sink clears its side, then hears the link is gone.
    ASink->PinDisconnecting(this, false);
    ASink->PinDisconnected();
}

void TKNSourcePin::Disconnect()
{
    auto destroying = FDestroyLock->DestroyLock();
    auto section = WriteLock();
    // State links go first.
    TKNBasicPin::Disconnect();
    while (FSinkPins.Count() > 0) {
        // Sinks are undone from the last entry; each pass removes one entry.
        TKNBasicPin* sink = FSinkPins[FSinkPins.Count() - 1].RealPin;
        DisconnectOne(sink);
        RemoveSinkEntry(sink);
    }
}

void TKNSourcePin::DisconnectFrom(TKNBasicPin* ASink)
{
    // No link, or only a state link, is left to the base class.
    if (!IsConnectedTo(ASink) || IsConnectedByStateTo(ASink)) {
        TKNBasicPin::DisconnectFrom(ASink);
        return;
    }
    auto destroying = FDestroyLock->DestroyLock();
    auto section = WriteLock();
    DisconnectOne(ASink);
    RemoveSinkEntry(ASink);
}

void TKNSourcePin::PinRemoved(TKNBasicPin* APin)
{
    if (auto* sink = dynamic_cast<TKNBasicSinkPin*>(APin)) {
        // A removed sink stops being a function or data-type source.
        if (FFunctionSources.Contains(sink))
            FFunctionSources.Remove(sink);
        if (FDataTypeSources.Contains(sink))
            FDataTypeSources.Remove(sink);
    }
    // Each entry of APin goes through PinDisconnecting, which waits for the
    // deliveries in progress: no lock of this pin is held meanwhile.
    auto hasEntry = [this, APin] {
        auto section = ReadLock();
        return FSinkPins.GetItemByPin(APin) != nullptr;
    };
    // (While this pin disconnects, that disconnection removes the entries.)
    while (!FInDisconnect && hasEntry())
        PinDisconnecting(APin, false);
    auto section = WriteLock();
    // Entries that came after APin lose their after-pin.
    for (auto& e : FSinkPins.Items())
        if (e->NotifyAfterPin == APin)
            e->NotifyAfterPin = nullptr;
}

void TKNSourcePin::ReplaceAfterPin(TKNBasicPin* AOld, TKNBasicPin* ANew)
{
    auto section = WriteLock();
    for (auto& e : FSinkPins.Items())
        if (e->NotifyAfterPin == AOld) {
            e->NotifyAfterPin = ANew;
            // Registered so that PopulatePinAndDestroy finds this pin.
            NoteAfterPinHolder();
        }
}

void TKNBasicPin::NoteAfterPinHolder()
{
    std::lock_guard guard(KNRegistry().Section);
    // Only registered pins are added; the set keeps each pin once.
    if (FRegistered)
        KNRegistry().AfterPinHolders.insert(this);
}

std::vector<TKNBasicPin*> TKNSourcePin::PinsThatMayNameThis()
{
    std::vector<TKNBasicPin*> pins;
    // Function sources come first, then data-type sources.
    for (TKNSinkPinList* list :
         {static_cast<TKNSinkPinList*>(&FFunctionSources), static_cast<TKNSinkPinList*>(&FDataTypeSources)})
        for (int i = 0; i < list->Count(); ++i)
            pins.push_back(list->Items(i));
    return pins;
}

// ---- Sending ---------------------------------------------------------------------

TKNNotifyResult TKNSourcePin::NotifySinks(TKNBasicPin* AOnlyPin, IKNNotifyOperation* AOperation)
{
    // A normal send; AOnlyPin limits it to one sink when set.
    return DeliverToSinks(AOnlyPin, AOperation, false);
}

TKNNotifyResult TKNSourcePin::NotifyLeavingSink(TKNBasicPin* ASink, IKNNotifyOperation* AOperation)
{
    // A null sink gives 0 without any delivery.
    return ASink ? DeliverToSinks(ASink, AOperation, true) : TKNNotifyResult(0);
}

TKNNotifyResult TKNSourcePin::DeliverToSinks(TKNBasicPin* AOnlyPin, IKNNotifyOperation* AOperation, bool AToLeavingSink)
{
    // A link being torn down by this thread may hold the destroy sections
    // of both pins; its last operation still passes.
    auto keepAlive = [AToLeavingSink](IKNDestroyLock* ALock) {
        // The leaving sink is held with LockForDestroyer; a normal send uses Lock.
        return AToLeavingSink ? ALock->Instance()->LockForDestroyer() : ALock->Lock();
    };
    // A handler may free this pin (or the converter that owns it): the
    // object stays until this send, its clean-up included, is over.
    const auto holdFree = FDestroyLock->HoldDeferred();
    TKNPinEntryList copy;
    auto section = ReadLock();
    // Even with nothing to serve, too deep a nesting still throws.
    if (FSinkPins.Count() == 0 && !FDispatcher) {
        // Nobody to serve: nothing to copy, re-order or count.
        if (FInSending.load() > kMaxNestedSends) {
            section.reset();
            throw EKNException(KNPinDependsOnItselfText);
        }
        return 0;
    }
    copy.CopyFromList(FSinkPins);
    // A converter shared by several sinks receives each operation once.
    for (int i = copy.Count() - 1; i > 0; --i) {
        if (copy[i].ConnectionPin == copy[i].RealPin)
            continue;
        for (int j = 0; j < i; ++j)
            if (copy[j].ConnectionPin == copy[i].ConnectionPin) {
                copy.Delete(i);
                break;
            }
    }
    // More than 200 nested sends throw before FInSending is raised.
    if (FInSending.load() > kMaxNestedSends) {
        section.reset();
        throw EKNException(KNPinDependsOnItselfText);
    }
    ++FInSending;

    // Runs also when a delivery raises: re-orders and counts the send back.
    struct SendEnd {
        TKNSourcePin* Pin;
        // Runs also when a delivery throws: it reorders the sinks unless this pin is
        // disconnecting, then lowers FInSending.
        ~SendEnd()
        {
            auto w = Pin->WriteLock();
            if (!Pin->FInDisconnect)
                Pin->ReorderSinks();
            --Pin->FInSending;
        }
    };
    // The copy is freed before the end of the send takes the write lock.
    SendEnd end{this};

    // The state partners first; without any, this pin's section stays held.
    if (FDispatcher) {
        // State partners are served first, without this pin's section.
        section.reset();
        NotifyState(AOperation, 0, AOnlyPin);
        section = ReadLock();
    }

    const int count = copy.Count();
    bool held = true;
    for (int i = 0; i < count; ++i) {
        const TKNPinEntry& e = copy[i];
        if (AOnlyPin && e.RealPin != AOnlyPin)
            continue;
        if (!e.SubmitFunction)
            continue;
        // nsLastIteration goes with the copy's last entry.
        const TKNNotifyState state = i == count - 1 ? nsLastIteration : 0;
        // The copy may be stale: the receiver is served only while its link
        // still stands, and its destroy section keeps it alive meanwhile (its
        // disconnection needs this pin's lock, held here).
        if (!held) {
            section = ReadLock();
            held = true;
        }
        TKNDestroySection receiver;
        // A receiver is served only if a live entry with the same real and connection pins
        // remains.
        for (const auto& live : FSinkPins.Items())
            if (live->RealPin == e.RealPin && live->ConnectionPin == e.ConnectionPin) {
                receiver = keepAlive(e.ConnectionPin->DestroyLockObject());
                break;
            }
        if (!receiver)
            continue;
        section.reset();
        held = false;
        TKNNotifyResult result = 0;
        bool delivered = false;
        {
            auto alive = keepAlive(FDestroyLock.get());
            if (alive) {
                // (Only a thread that holds the owner's lock has anything to give up.)
                TKNSection ownerUnlocked;
                // The owner's lock is released only when the calling thread holds it.
                if (FOwnerLock && FOwnerLock->Instance()->HeldByCallingThread())
                    ownerUnlocked = FOwnerLock->UnlockAll();
                Guid type = e.ConnectedID;
                // Each sink gets its own copy of the type.
                result = e.SubmitFunction(e.ConnectionPin, &type, AOperation, state);
                delivered = true;
            }
        }
        receiver.reset();
        // A delivery that changed data raises the entry by 4; ReorderSinks lowers it by 1 each
        // send.
        if (delivered && (result & nrDataChanged)) {
            section = ReadLock();
            held = true;
            if (TKNPinEntry* live = FSinkPins.GetItemByPin(e.RealPin))
                if (live->ModificationLevel < kMaxModificationLevel)
                    live->ModificationLevel += 4;
        }
    }
    section.reset();
    // The result is always 0; sink results affect only ordering.
    return 0;
}

void TKNSourcePin::ReorderSinks()
{
    auto& items = FSinkPins.Items();
    bool raised = false;
    // Positive levels fall by 1 each send; a level raised to 4 comes back to 0 after four more
    // sends without changes.
    for (auto& e : items)
        if (e->ModificationLevel > 0) {
            --e->ModificationLevel;
            raised = true;
        }
    // Levels that were all 0 leave the order as it is.
    if (raised)
        std::stable_sort(items.begin(), items.end(),
                         [](const auto& a, const auto& b) { return a->ModificationLevel < b->ModificationLevel; });
    // An entry served after another moves just behind it; the moves are
    // bounded, so after-pins that name each other cannot loop.
    int moves = 0;
    // At most n squared moves, so after-pins that name each other cannot loop.
    const int maxMoves = static_cast<int>(items.size() * items.size());
    for (std::size_t i = 0; i < items.size();) {
        TKNBasicPin* after = items[i]->NotifyAfterPin;
        std::size_t target = i;
        // The after-pin is looked for only after the current entry.
        if (after)
            for (std::size_t j = i + 1; j < items.size(); ++j)
                if (items[j]->RealPin == after) {
                    target = j;
                    break;
                }
        if (target == i || moves++ >= maxMoves) {
            ++i;
            continue;
        }
        // Erasing shifts the after-pin down by one, so the entry lands right behind it: [A after
        // B, B, C] becomes [B, A, C].
        auto moved = std::move(items[i]);
        items.erase(items.begin() + static_cast<std::ptrdiff_t>(i));
        items.insert(items.begin() + static_cast<std::ptrdiff_t>(target), std::move(moved));
    }
}

std::vector<std::int32_t> TKNSourcePin::ModificationLevels()
{
    auto section = ReadLock();
    std::vector<std::int32_t> levels;
    // Levels are listed in current delivery order.
    for (const auto& e : FSinkPins.Items())
        levels.push_back(e->ModificationLevel);
    return levels;
}

void TKNSourcePin::NotifyNewLink(TKNBasicPin* ASink, const TKNSubmit& AMethod)
{
    // A null method does nothing.
    if (!AMethod)
        return;
    Guid type;
    // The end of the notification touches this pin after the handler ran.
    const auto holdFree = FDestroyLock->HoldDeferred();
    {
        auto section = WriteLock();
        // New-link notifications share the FInSending count with sends, but the limit is 10.
        if (FInSending.load() > kMaxNestedNewLinks)
            throw EKNException(KNPinDependsOnItselfText);
        ++FInSending;
        // The type is looked up again for ASink.
        type = FindConnectionType(this, ASink, true, false).ID;
    }
    struct NewLinkEnd {
        TKNSourcePin* Pin;
        // Runs also when the handler throws: the change event goes out and FInSending falls.
        ~NewLinkEnd()
        {
            auto w = Pin->WriteLock();
            PinChanged(Pin);
            --Pin->FInSending;
        }
    } end{this};
    // This pin's own lock is fully released so the handler can call back.
    auto ownUnlocked = FIntLock->UnlockAll();
    auto alive = FDestroyLock->Lock();
    if (!alive)
        return;
    TKNSection ownerUnlocked;
    if (FOwnerLock)
        ownerUnlocked = FOwnerLock->UnlockAll();
    auto operation = KNMakeOperation<TKNNotifyOperation>();
    // A fresh operation marked as a new link and as the last iteration.
    AMethod(ASink, &type, operation.get(), nsNewLink | nsLastIteration);
}

void TKNSourcePin::RetypeSink(TKNBasicPin* ASink)
{
    TKNSubmit method;
    {
        auto section = ReadLock();
        // A sink without an entry gets no method, and NotifyNewLink then returns.
        if (TKNPinEntry* e = FSinkPins.GetItemByPin(ASink))
            method = e->SubmitFunction;
    }
    NotifyNewLink(ASink, method);
}

// ---- Queries ---------------------------------------------------------------------

bool TKNSourcePin::IsConnected()
{
    // A state dispatcher counts as a connection too.
    return LockedRead([this] { return FSinkPins.Count() > 0 || FDispatcher; });
}

bool TKNSourcePin::IsConnectedTo(TKNBasicPin* APin)
{
    auto section = ReadLock();
    return FSinkPins.GetItemByPin(APin) || TKNBasicPin::IsConnectedTo(APin);
}

bool TKNSourcePin::IsConnectedToAfter(TKNBasicPin* APin, TKNBasicPin* AAfter)
{
    auto section = ReadLock();
    // True only for a link to APin that names exactly AAfter.
    for (const auto& e : FSinkPins.Items())
        if (e->RealPin == APin && e->NotifyAfterPin == AAfter)
            return true;
    return TKNBasicPin::IsConnectedToAfter(APin, AAfter);
}

bool TKNSourcePin::IsConnectedByConverterTo(TKNBasicPin* APin)
{
    if (!IsConnectedTo(APin))
        return false;
    const auto converters = GetConverters();
    // Checked from the last converter; true when any converter output is linked to APin.
    return std::any_of(converters.rbegin(), converters.rend(),
                       [APin](TKNFormatConverter* c) { return c->OutputPin()->IsConnectedTo(APin); });
}

Guid TKNSourcePin::GetConnectionID(TKNBasicPin* APin)
{
    {
        auto section = ReadLock();
        if (TKNPinEntry* e = FSinkPins.GetItemByPin(APin))
            return e->ConnectedID;
    }
    return TKNPin::GetConnectionID(APin);
}

Guid TKNSourcePin::GetPrimaryConnectionID()
{
    {
        auto section = ReadLock();
        // The type of the first entry, or the state type of the dispatcher's first pin.
        if (FSinkPins.Count() > 0)
            return FSinkPins[0].ConnectedID;
        if (!FDispatcher || FDispatcher->Count() == 0)
            return GUID_NULL;
    }
    return GetStateConnectionType(FDispatcher->Pins(0));
}

TKNBasicPin* TKNSourcePin::GetAfterPin(TKNBasicPin* ASink)
{
    auto section = ReadLock();
    TKNPinEntry* e = FSinkPins.GetItemByPin(ASink);
    return e ? e->NotifyAfterPin : nullptr;
}

std::string TKNSourcePin::GetAfterPinDisplayName(TKNBasicPin* ASink)
{
    TKNBasicPin* after = GetAfterPin(ASink);
    if (!after)
        return {};
    // The root is shown only when the sink's root differs from this pin's.
    return after->GetFullName(ASink->GetRootName() != GetRootName());
}

bool TKNSourcePin::IsCompatible(TKNBasicPin* APin, bool ACheck)
{
    if (auto* sink = dynamic_cast<TKNBasicSinkPin*>(APin))
        return sink->IsCompatible(this, ACheck);
    if (auto* state = dynamic_cast<TKNStatePin*>(APin))
        return GetStateConnectionType(state) != GUID_NULL;
    return false;
}

bool TKNSourcePin::DirectDependsOn(TKNBasicPin* APin)
{
    if (!APin || FInDependOn)
        return false;
    // Only direct function sources count.
    return FFunctionSources.Contains(APin);
}

bool TKNSourcePin::DependsOn(TKNBasicPin* APin)
{
    if (!APin || FInDependOn)
        return false;
    // FInDependOn stops loops: a pin asked again during its own check answers false.
    FInDependOn = true;
    bool result = FFunctionSources.Contains(APin);
    for (int i = 0; !result && i < FFunctionSources.Count(); ++i)
        result = FFunctionSources.Items(i)->DependsOn(APin);
    FInDependOn = false;
    return result;
}

std::string TKNSourcePin::GetConnectionDisplayName()
{
    int sinks;
    TKNBasicPin* first = nullptr;
    int partners = 0;
    {
        auto section = ReadLock();
        sinks = FSinkPins.Count();
        if (sinks > 0)
            first = FSinkPins[0].RealPin;
        if (FDispatcher)
            partners = FDispatcher->Count() - 1;
    }
    if (sinks == 0)
        return TKNBasicPin::GetConnectionDisplayName();
    if (sinks == 1 && partners == 0)
        return first->GetFullName(first->GetRootName() != GetRootName());
    // Sinks plus state partners: two sinks and a dispatcher of 3 give "( 4 Links )".
    return "( " + std::to_string(sinks + partners) + " Links )";
}
