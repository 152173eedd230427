#pragma once
// One piece of the pin framework, over KNPins.h, which describes its
// threads, life and stored links.
#include <mutex>
#include <string>
#include <vector>

#include "framework/pins/KNFormatConverter.h"
#include "framework/pins/KNPins.h"

class TKNStatePin : public TKNPin {
public:
    using TKNPin::TKNPin;
    KV_DECLARE_CLASS()

    TKNPinType GetPinType() const override { return TKNPinType::ptState; }
    bool IsCompatible(TKNBasicPin* APin, bool ACheck) override;
    bool DependsOn(TKNBasicPin* APin) override { return DirectDependsOn(APin); }
    bool DirectDependsOn(TKNBasicPin* APin) override { return IsConnectedTo(APin); }
    kv::platform::Guid GetConnectionID(TKNBasicPin* APin) override;
    // Stream pins too: a sink it can feed, a source that can feed it.
    bool CanConnectInternal(TKNBasicPin* APin, bool ACheck) override;
    // Under the group's write section, sends a plain operation through the
    // group; nothing goes back to this pin.
    virtual void Refresh();
    // The link by text: empty or "(Disconnected)" disconnects; the name of a
    // design-time dispatcher joins it; else a compatible pin of that full
    // name in the root form.
    bool SetConnectionName(int AIndex, const std::string& AName) override;
    bool TryLinkTo(kv::platform::Component* ARoot, const std::string& AName);
};

class TKNStateDispatcher : public TKNPinObject {
public:
    struct TKNDispatcherPinStorage {
        TKNBasicPin* DConnectionPin;
        TKNBasicPin* RealPin;
        TKNBasicPin* AfterPin;
    };
    // Registered in the registry of DesignTime.
    static TKNStateDispatcher* CreateNamed(const std::string& AName, bool ADesignTime);
    static TKNStateDispatcher* Create(kv::platform::Component* AOwnerForm);
    static TKNStateDispatcher* GetByName(const std::string& AName, bool ADesignTime);
    // That dispatcher, or one that APin makes for the name.
    static TKNStateDispatcher* GetByNameCreate(TKNBasicPin* APin, const std::string& AName, bool ADesignTime);
    static std::string GetUniqueName(kv::platform::Component* AOwnerForm);
    static bool IsUniqueName(const std::string& AName, bool ADesignTime);
    ~TKNStateDispatcher() override;
    KV_DECLARE_CLASS()

    void BeforeDestruction() override;
    const std::string& Name() const { return FName; }
    int Count();
    TKNBasicPin* Pins(int AIndex);
    TKNBasicPin* ConnectionPins(int AIndex);
    TKNBasicPin* AfterPins(int AIndex);
    void AddPin(TKNBasicPin* AConnectionPin, TKNBasicPin* ARealPin) { AddPinAfter(AConnectionPin, ARealPin, nullptr); }
    void AddPinAfter(TKNBasicPin* AConnectionPin, TKNBasicPin* ARealPin, TKNBasicPin* ANotifyAfterPin);
    // Removes APin's entry; one member left dissolves the group, and a group
    // left empty frees itself.
    void RemovePin(TKNBasicPin* APin);
    bool IsConnectedTo(TKNBasicPin* APin);
    void DisconnectAll();
    bool CanConnectAfter(TKNBasicPin* AOtherPin, TKNBasicPin* ANotifyAfterPin, bool AUseConverters);
    bool IsCrosForm();
    bool ConnectedToForm(kv::platform::Component* AOwnerComponent);
    void PinRemoved(TKNBasicPin* APin) override;
    bool DesignTime() const { return FDesignTime; }
    // The pin through which APin is a member (a converter's input, or APin); null for no member.
    TKNBasicPin* ConnectionPinOf(TKNBasicPin* APin);
    // Takes ownership of a converter made for a member.
    void AddConverter(TKNFormatConverter* AConverter);
    std::vector<TKNFormatConverter*> GetConverters();
    // A member's full name with its root form; empty for a pin that is no member.
    std::string GetPinDisplayName(TKNBasicPin* APin);
    // Makes the member named AName (with or without its root form) APin's after-pin.
    bool SetAfterPinByName(TKNBasicPin* APin, const std::string& AName) override;

    // The members as they stand, each kept from being deleted on this thread
    // (HoldDeferred) and the group kept from freeing itself, until the walk
    // ends. For a walk that calls out to members, which may leave the group
    // or dissolve it meanwhile.
    class TWalk {
    public:
        // Takes no lock of the group: a pin may start a walk on its group
        // under its own lock (the group is live while the pin is a member).
        explicit TWalk(TKNStateDispatcher* ADispatcher);
        ~TWalk();
        TWalk(const TWalk&) = delete;
        TWalk& operator=(const TWalk&) = delete;
        // Takes the members (under the group's lock).
        void TakeMembers();
        const std::vector<TKNDispatcherPinStorage>& Members() const { return FMembers; }
        // Whether the member's entry still stands as it did at the start.
        bool StillMember(const TKNDispatcherPinStorage& AMember);
        // A counted walk section on member AIndex's receiver (its
        // converter's input, or the pin), taken through the lock object kept
        // since TakeMembers, never through the pin: another thread's walk
        // may have freed the pin meanwhile. While the section is held the pin
        // is not deleted (a free on another thread either waits for it or,
        // from a walk, leaves the deletion to it); nil when it is being freed.
        TKNDestroySection LockReceiver(std::size_t AIndex);

    private:
        TKNStateDispatcher* FDispatcher;
        std::vector<TKNDispatcherPinStorage> FMembers;
        std::vector<TKNDestroySection> FHeld;
        std::vector<kv::platform::Ref<TKNDestroyLock>> FReceiverLocks;  // by member
    };

    // Bookkeeping of the writer of state links: the forms it wrote the link for.
    void ClearSaved();
    void NoteSaved(kv::platform::Component* AForm);
    bool IsSaved(kv::platform::Component* AForm);
    int CountSaved();

private:
    TKNStateDispatcher(const std::string& AName, bool ADesignTime) : FName(AName), FDesignTime(ADesignTime) {}
    int IndexOfPin(const TKNBasicPin* APin) const;
    // Sets APin's group to ADispatcher when it is AOnlyWhen.
    static void SetDispatcherOf(TKNBasicPin* APin, TKNStateDispatcher* ADispatcher, TKNStateDispatcher* AOnlyWhen);

    std::string FName;
    bool FDesignTime;
    std::vector<TKNDispatcherPinStorage> FPins;
    std::vector<kv::platform::Owned<TKNFormatConverter>> FFormatConverters;
    std::vector<kv::platform::Component*> FSavedForms;
    int FCountSaved = 0;
    bool FFreeing = false;
    // Walks in progress; a group left empty meanwhile is freed by the last.
    std::mutex FWalkSection;
    int FWalks = 0;
    bool FFreeAfterWalks = false;
};
