#pragma once
// One piece of the pin framework, over KNPins.h, which describes its
// threads, life and stored links.
#include <functional>

#include "framework/pins/KNPins.h"

// Listener of the life of pins, pin lists and dispatchers. Nothing in the
// program registers one; the calls are the framework's protocol.
class IKNPinEventHook : public virtual kv::platform::RefCounted {
public:
    virtual void PinCreated(TKNBasicPin*) {}
    virtual void PinDestroying(TKNBasicPin*, bool /*ADesignRootDestroying*/) {}
    virtual void PinChanged(TKNBasicPin*) {}
    virtual void PinConnected(TKNBasicPin*, TKNPinObject* /*AOther*/) {}
    virtual void PinDisconnected(TKNBasicPin*, TKNPinObject* /*AOther*/) {}
    virtual void PinListCreated(TKNPinList*) {}
    virtual void PinListDestroyed(TKNPinList*) {}
    virtual void PinListChanged(TKNPinList*) {}
    virtual void PinAddedToList(TKNPinList*, TKNBasicPin*, int) {}
    virtual void PinRemovedFromList(TKNPinList*, TKNBasicPin*, int) {}
    virtual void PinsSwapped(TKNPinList*, TKNBasicPin*, int, int, TKNBasicPin*) {}
    virtual void DispatcherChanged(TKNStateDispatcher*) {}
    virtual void DispatcherDestroying(TKNStateDispatcher*, bool) {}
    virtual void DispatcherMembersChanged(TKNStateDispatcher*) {}
};
void KNAddPinEventHook(const kv::platform::Ref<IKNPinEventHook>& AHook);
void KNRemovePinEventHook(const kv::platform::Ref<IKNPinEventHook>& AHook);
// Calls AEvent on every hook in list order; a hook's exception is dropped.
void KNPinEvent(const std::function<void(IKNPinEventHook&)>& AEvent);

// Every live pin (for diagnostics and look-ups), under the registry section.
int KNLivePinCount();
