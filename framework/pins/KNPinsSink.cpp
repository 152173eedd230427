// The sink pin: connection, type negotiation and the upstream send.
#include <algorithm>

#include "framework/pins/KNPins.h"
#include "framework/pins/KNPinsInternal.h"

using namespace kv::platform;

namespace {
// Tells the pin event hooks that APin changed.
void PinChanged(TKNBasicPin* APin)
{
    KNPinEvent([APin](IKNPinEventHook& h) { h.PinChanged(APin); });
}

// Keeps each source once in the list.
void AddOnce(std::vector<TKNSourcePin*>& AList, TKNSourcePin* APin)
{
    if (std::find(AList.begin(), AList.end(), APin) == AList.end())
        AList.push_back(APin);
}

// Removes every occurrence of APin.
void RemoveAll(std::vector<TKNSourcePin*>& AList, TKNBasicPin* APin)
{
    AList.erase(std::remove(AList.begin(), AList.end(), APin), AList.end());
}
}  // namespace

KV_SIMPLE_CLASS(TKNBasicSinkPin, TKNStreamPin)
KV_SIMPLE_CLASS(TKNSinkPin, TKNBasicSinkPin)

// ---- TKNBasicSinkPin ---------------------------------------------------------------

bool TKNBasicSinkPin::IsUntyped()
{
    auto section = ReadLock();
    // An untyped sink, one that ignores upstream or has no stream type, accepts any source.
    return FIgnoreUpstream || StreamType.GetLength() == 0;
}

bool TKNBasicSinkPin::CanAcceptFrom(TKNBasicPin* ASource, bool AUseConverters)
{
    if (IsUntyped())
        return true;
    auto* source = dynamic_cast<TKNPin*>(ASource);
    // Only a TKNPin can carry a stream type; any other source is refused by a typed sink.
    if (!source)
        return false;
    const TKNConnectionType preferred = FindConnectionType(source, this, AUseConverters, false);
    // Acceptable when a connection type can be chosen from the preferred one; GUID_NULL means none
    // fits.
    return ChooseConnectionType(this, source, preferred.ID) != GUID_NULL;
}

void TKNBasicSinkPin::AddDependant(TKNDependantKind AKind, TKNSourcePin* APin)
{
    auto section = WriteLock();
    // Dependants(AKind) picks the list that AKind names; AddOnce keeps each source once.
    AddOnce(Dependants(AKind), APin);
}

void TKNBasicSinkPin::RemoveDependant(TKNDependantKind AKind, TKNSourcePin* APin)
{
    auto section = WriteLock();
    RemoveAll(Dependants(AKind), APin);
}

std::vector<TKNBasicPin*> TKNBasicSinkPin::PinsThatMayNameThis()
{
    auto section = ReadLock();
    // Function dependants come first; a pin in both lists appears twice.
    std::vector<TKNBasicPin*> pins(FFunctionDependants.begin(), FFunctionDependants.end());
    pins.insert(pins.end(), FDataTypeDependants.begin(), FDataTypeDependants.end());
    return pins;
}

void TKNBasicSinkPin::PinRemoved(TKNBasicPin* APin)
{
    auto section = WriteLock();
    // A removed pin leaves both dependant lists.
    RemoveAll(FFunctionDependants, APin);
    RemoveAll(FDataTypeDependants, APin);
}

// ---- TKNSinkPin ------------------------------------------------------------------------

TKNSinkPin::TKNSinkPin(Component* AOwner, IKNLock* AOwnerLock) : TKNBasicSinkPin(AOwner, AOwnerLock) {}

TKNSinkPin::~TKNSinkPin() = default;

TKNBasicPin* TKNSinkPin::GetUpstreamPin()
{
    // FIntRealSourcePin is the upstream used for sends, even while a converter stands between.
    auto section = ReadLock();
    return FIntRealSourcePin;
}

TKNBasicPin* TKNSinkPin::ConnectionSourcePin()
{
    auto section = ReadLock();
    // May be a converter's output pin rather than the real source.
    return FConnectionSourcePin;
}

bool TKNSinkPin::CanConnectAfter(TKNBasicPin* ASource, TKNBasicPin* AAfter, bool ACheck)
{
    // A null source is always allowed, since it means disconnecting; otherwise the source decides,
    // with this pin as its sink.
    return !ASource || ASource->CanConnectAfter(this, AAfter, ACheck);
}

bool TKNSinkPin::CanConnectInternal(TKNBasicPin* APin, bool ACheck) { return CanLinkTo(APin, ACheck); }

bool TKNSinkPin::IsCompatible(TKNBasicPin* APin, bool ACheck)
{
    // Null is compatible, so connecting to nothing passes.
    if (!APin)
        return true;
    if (auto* source = dynamic_cast<TKNSourcePin*>(APin))
        return source->CanConnectSinkType(this, ACheck) && (FIgnoreUpstream || CanAcceptFrom(APin, ACheck));
    if (auto* state = dynamic_cast<TKNStatePin*>(APin))
        return state->GetStateConnectionType(this) != GUID_NULL;
    // Any other kind of pin is refused.
    return false;
}

TKNBasicPin* TKNSinkPin::DropSource(TKNSection& ASection)
{
    // The caller's write section comes in through ASection and is held again on return.
    TKNBasicPin* old = FRealSourcePin;
    if (old) {
        // Never both locks at once: the source takes its own in PinDisconnecting.
        ASection.reset();
        old->PinDisconnecting(this, false);
        ASection = WriteLock();
        KNPinEvent([this, old](IKNPinEventHook& h) { h.PinDisconnected(this, old); });
    }
    // Cleared even when there was no source, so the pin ends with no upstream and no submit
    // method.
    FRealSourcePin = FIntRealSourcePin = FConnectionSourcePin = nullptr;
    FSubmitFunction = nullptr;
    // The old source is returned so the caller can call PinDisconnected once its section is
    // released.
    return old;
}

bool TKNSinkPin::ConnectAfter(TKNBasicPin* ASource, TKNBasicPin* AAfter)
{
    if (ASource == this)
        return false;
    auto section = WriteLock();
    // Already linked through the same connection pin: success without change.
    if (ASource && ASource == FConnectionSourcePin)
        return true;
    // Same real source with the same after-pin, or no source asked while none is set: nothing to
    // do.
    if (ASource == FRealSourcePin && (!ASource || ASource->GetAfterPin(this) == AAfter))
        return true;
    // A null source disconnects; the old source hears PinDisconnected only after this pin's
    // section is released.
    if (!ASource) {
        TKNBasicPin* old = DropSource(section);
        PinChanged(this);
        section.reset();
        if (old)
            old->PinDisconnected();
        return true;
    }
    if (!CanConnectTo(ASource, true))
        return false;
    // State links are dropped before a stream source is taken.
    if (FDispatcher)
        TKNBasicPin::Disconnect();
    if (FRealSourcePin) {
        if (TKNBasicPin* old = DropSource(section))
            old->PinDisconnected();
    }
    // The fields are set before PinConnected so that callbacks during it see the new source; the
    // section is released so the source can take it.
    if (auto* source = dynamic_cast<TKNSourcePin*>(ASource)) {
        FConnectionSourcePin = FIntRealSourcePin = source;
        section.reset();
        source->PinConnected(this, AAfter);
        section = WriteLock();
        // FConnectionSourcePin is not set again, so a converter output set during PinConnected
        // stays.
        FRealSourcePin = FIntRealSourcePin = source;
        const TKNConnectionType preferred = FindConnectionType(source, this, true, false);
        FConnectedID = ChooseConnectionType(this, source, preferred.ID);
        FSubmitFunction = GetSubmitFunction(FConnectedID);
        section.reset();
        // The source is called without this pin's section held; the chain is then retyped from the
        // link's type.
        source->RetypeSink(this);
        const TKNConnectionType linkType = FindConnectionType(source, this, true, false);
        section = WriteLock();
        RetypeChain(linkType.ID);
    } else {
        section.reset();
        // Other pins, such as placeholders or state pins, make the link from their side, which
        // fills these fields.
        if (!ASource->ConnectAfter(this, AAfter))
            return false;
        section = WriteLock();
    }
    KNPinEvent([this, ASource](IKNPinEventHook& h) { h.PinConnected(this, ASource); });
    PinChanged(this);
    return true;
}

void TKNSinkPin::RetypeChain(const Guid& ID)
{
    // With no source pin delivering, only this pin's own type is chosen again.
    auto* deliverer = dynamic_cast<TKNSourcePin*>(ConnectionSourcePin());
    if (!deliverer) {
        RetypeSelf();
        return;
    }
    std::vector<std::pair<TKNBasicPin*, TKNSubmit>> retyped;
    std::vector<std::pair<TKNSinkPin*, Guid>> sinks;
    {
        // All entries of the delivering pin are rechecked under its write section; notifications
        // wait until it is released.
        auto section = deliverer->WriteLock();
        for (auto& e : deliverer->FSinkPins.Items()) {
            // A placeholder receives no stream type: its entry keeps the null type.
            const bool changed = e->ConnectedID != ID && !dynamic_cast<TKNUnloadedPin*>(e->RealPin);
            if (changed) {
                // The new type is found for that entry's own sink, not taken from ID.
                e->ConnectedID = FindConnectionType(deliverer, e->RealPin, true, false).ID;
                e->SubmitFunction = deliverer->GetSubmitFunction(e->ConnectedID);
                retyped.emplace_back(e->RealPin, e->SubmitFunction);
            }
            // A sink's own choice follows from its entry's type alone: an
            // entry left as it was would choose again what it chose before.
            if (auto* sink = dynamic_cast<TKNSinkPin*>(e->ConnectionPin); sink && (changed || sink == this))
                sinks.emplace_back(sink, e->ConnectedID);
        }
    }
    // (RetypeSink, with the methods in hand.)
    for (const auto& [pin, method] : retyped)
        deliverer->NotifyNewLink(pin, method);
    // Each collected sink chooses its type from its entry's type; this pin always chooses again.
    for (const auto& [sink, type] : sinks)
        sink->RetypeSelfPreferring(type);
}

void TKNSinkPin::RetypeSelf()
{
    TKNBasicPin* deliverer = ConnectionSourcePin();
    // Prefers the type the delivering pin recorded for this sink, or none without a deliverer.
    RetypeSelfPreferring(deliverer ? deliverer->GetConnectionID(this) : GUID_NULL);
}

void TKNSinkPin::RetypeSelfPreferring(const Guid& APreferred)
{
    auto section = WriteLock();
    auto* source = dynamic_cast<TKNPin*>(FIntRealSourcePin);
    // Without a TKNPin upstream, the type and submit method stay as they are.
    if (!source)
        return;
    FConnectedID = ChooseConnectionType(this, source, APreferred);
    FSubmitFunction = GetSubmitFunction(FConnectedID);
}

void TKNSinkPin::Disconnect()
{
    TKNBasicPin* source = GetUpstreamPin();
    TKNDestroySection sourceHeld;
    // The real source and this pin are kept from destruction while both kinds of link are dropped.
    if (source && source->GetIsRealPin())
        sourceHeld = source->DestroyLockObject()->DestroyLock();
    auto destroying = FDestroyLock->DestroyLock();
    TKNBasicPin::Disconnect();
    Connect(nullptr);
}

void TKNSinkPin::DisconnectFrom(TKNBasicPin* APin)
{
    // Only a stream link to APin makes the sink drop its source; a state link goes through the
    // base class.
    if (IsConnectedTo(APin) && !IsConnectedByStateTo(APin))
        Disconnect();
    else
        TKNBasicPin::DisconnectFrom(APin);
}

void TKNSinkPin::PinDisconnecting(TKNBasicPin*, bool)
{
    // Takes the destroy section before the write section; the source is not called back.
    auto destroying = FDestroyLock->DestroyLock();
    auto section = WriteLock();
    // Clears the source fields but leaves the connected type and submit method.
    FRealSourcePin = FIntRealSourcePin = FConnectionSourcePin = nullptr;
}

void TKNSinkPin::PinRemoved(TKNBasicPin* APin)
{
    TKNBasicSinkPin::PinRemoved(APin);
    TKNBasicPin* source;
    {
        // The source is read under the section and acted on after it is released.
        auto section = ReadLock();
        source = FRealSourcePin;
    }
    // Losing its real source disconnects the sink completely.
    if (APin && APin == source)
        Disconnect();
}

TKNNotifyResult TKNSinkPin::Notify(IKNNotifyOperation* AOperation)
{
    TKNSubmit method;
    Guid type;
    TKNBasicPin* upstream;
    TKNDestroySection upstreamAlive;
    {
        // The method, type and upstream are copied so the send runs without this pin's section.
        auto section = ReadLock();
        upstream = FIntRealSourcePin;
        // No upstream or no submit method gives 0 without any call.
        if (!upstream || !FSubmitFunction)
            return 0;
        method = FSubmitFunction;
        type = FConnectedID;
        // The source cannot drop this link without this pin's lock, so it is
        // alive here; its destroy section keeps it so during the send.
        upstreamAlive = upstream->DestroyLockObject()->Lock();
    }
    // An upstream already being destroyed is not called.
    if (!upstreamAlive)
        return 0;
    auto alive = FDestroyLock->Lock();
    if (!alive)
        return 0;
    TKNSection ownerUnlocked;
    // The owner's lock is released for the whole send, so the upstream can call into the owner.
    if (FOwnerLock)
        ownerUnlocked = FOwnerLock->UnlockAll();
    // A sink's request is a single send, so it always carries nsLastIteration.
    return method(upstream, &type, AOperation, nsLastIteration);
}

void TKNSinkPin::DropSourceLink()
{
    // Does nothing without an upstream.
    TKNBasicPin* source = GetUpstreamPin();
    if (!source)
        return;
    // The source drops its entry, hooks hear of it, this pin clears its fields, and the source is
    // finally told the link is gone.
    source->PinDisconnecting(this, false);
    KNPinEvent([this, source](IKNPinEventHook& h) { h.PinDisconnected(this, source); });
    PinDisconnecting(source, false);
    source->PinDisconnected();
}

void TKNSinkPin::Assign(Persistent* ASource)
{
    // Assigning from another sink links to the same upstream; assigning null disconnects.
    if (auto* sink = dynamic_cast<TKNSinkPin*>(ASource))
        Connect(sink->GetUpstreamPin());
    else if (!ASource)
        Connect(nullptr);
    else
        TKNBasicSinkPin::Assign(ASource);
}

bool TKNSinkPin::IsConnected()
{
    auto section = ReadLock();
    // A state dispatcher counts as a connection, as well as a stream source.
    return FIntRealSourcePin || FDispatcher;
}

bool TKNSinkPin::IsConnectedTo(TKNBasicPin* APin)
{
    {
        auto section = ReadLock();
        // A direct upstream match answers at once; otherwise the base class checks other links.
        if (APin && APin == FIntRealSourcePin)
            return true;
    }
    return TKNBasicPin::IsConnectedTo(APin);
}

bool TKNSinkPin::IsConnectedByConverterTo(TKNBasicPin* APin)
{
    auto section = ReadLock();
    // True when a converter stands between: the connection pin is then not the real source.
    return APin && APin == FIntRealSourcePin && FConnectionSourcePin != FIntRealSourcePin;
}

Guid TKNSinkPin::GetConnectionID(TKNBasicPin*)
{
    auto section = ReadLock();
    return FConnectedID;
}

Guid TKNSinkPin::UpStreamID()
{
    auto section = ReadLock();
    // The sink's own chosen type, or null without an upstream.
    return FIntRealSourcePin ? FConnectedID : GUID_NULL;
}

Guid TKNSinkPin::DownStreamID()
{
    TKNBasicPin* source = GetUpstreamPin();
    // The type the source recorded for this sink, which may differ from UpStreamID.
    return source ? source->GetConnectionID(this) : GUID_NULL;
}

TKNFormatConverter* TKNSinkPin::FormatConverter()
{
    auto section = ReadLock();
    // No converter when the connection pin is the real source itself.
    if (!FConnectionSourcePin || FConnectionSourcePin == FRealSourcePin)
        return nullptr;
    // The converter is the component that owns the connection pin.
    return dynamic_cast<TKNFormatConverter*>(FConnectionSourcePin->GetOwnerComponent());
}

std::string TKNSinkPin::GetConnectionTypeName()
{
    auto section = ReadLock();
    // Empty when no type has been chosen.
    return FConnectedID == GUID_NULL ? std::string() : StreamTypeToName(FConnectedID);
}

bool TKNSinkPin::DirectDependsOn(TKNBasicPin* APin)
{
    TKNBasicPin* upstream = GetUpstreamPin();
    // The sink depends on what its upstream depends on.
    return upstream && upstream->DirectDependsOn(APin);
}

bool TKNSinkPin::DependsOn(TKNBasicPin* APin)
{
    TKNBasicPin* upstream = GetUpstreamPin();
    if (!upstream)
        return false;
    // True for the upstream itself or anything it depends on.
    return upstream == APin || upstream->DependsOn(APin);
}

std::string TKNSinkPin::GetConnectionDisplayName()
{
    TKNBasicPin* upstream = GetUpstreamPin();
    if (!upstream)
        return TKNBasicPin::GetConnectionDisplayName();
    // The root is shown only when the upstream sits under another root.
    return upstream->GetFullIdentName(upstream->GetRootName() != GetRootName());
}

// ---- Format converters ------------------------------------------------------------------

KV_SIMPLE_CLASS(TKNFormatConverter, Component)

TKNFormatConverter::~TKNFormatConverter()
{
    // The converter frees both of its pins.
    if (FInputPin)
        FInputPin->Free();
    if (FOutputPin)
        FOutputPin->Free();
}

void TKNFormatConverter::CreateEx(TKNSinkPin* AInputPin, TKNSourcePin* AOutputPin)
{
    FInputPin = AInputPin;
    FOutputPin = AOutputPin;
    // The output lists the input as a function source, so DependsOn through the output reaches the
    // input.
    FOutputPin->FunctionSources().Add(FInputPin);
}

TKNNotifyResult TKNFormatConverter::ForwardUpstream(IKNNotifyOperation* AOperation)
{
    // Requests at the output are passed on as the input's own Notify.
    return FInputPin->Notify(AOperation);
}
