#pragma once
// One piece of the pin framework, over KNPins.h, which describes its
// threads, life and stored links.
#include <string>

#include "framework/pins/KNPins.h"

// Stands for a pin that a stored link names before it exists; records the
// links made to it and hands them over to the real pin.
class TKNUnloadedPin final : public TKNBasicPin {
public:
    // Registers itself in the list of placeholders, which owns it.
    static TKNUnloadedPin* Create(kv::platform::Component* ARoot, TKNPinType AType, const std::string& APinIdentName,
                                  const std::string& APinDisplayName, const std::string& ACreatedFrom);
    KV_DECLARE_CLASS()

    TKNPinType GetPinType() const override { return FType; }
    bool IsDesigning() const override { return FDesignTime; }
    bool CanConnectInternal(TKNBasicPin* APin, bool) override { return APin != this; }
    bool IsCompatible(TKNBasicPin*, bool) override { return true; }
    bool DependsOn(TKNBasicPin*) override { return false; }
    std::string GetName() override;
    std::string GetFullName(bool AWithRoot) override;
    std::string GetFullIdentName(bool AWithRoot) override;
    std::string GetRootName() override;
    kv::platform::Component* GetRoot() const override { return nullptr; }
    bool IsConnected() override;
    bool IsConnectedTo(TKNBasicPin* APin) override;
    bool ConnectAfter(TKNBasicPin* APin, TKNBasicPin* AAfter) override;
    void Disconnect() override;
    void DisconnectFrom(TKNBasicPin* APin) override;
    void PinDisconnecting(TKNBasicPin* APin, bool) override;
    void PinRemoved(TKNBasicPin* APin) override;
    void ReplaceAfterPin(TKNBasicPin* AOld, TKNBasicPin* ANew) override;
    int GetConnectedPinCount() override;
    TKNBasicPin* GetConnectedPin(int I) override;
    // A pin left it: frees the placeholder when nothing holds it any more.
    void PinDisconnected() override;
    // The recorded links: "Sinks" and their references when it stands for a
    // source, else the reference of the source it was linked to.
    bool WriteLinks(kv::platform::Writer& AWriter) override;
    // Hands every recorded link over to APin, then frees the placeholder.
    // APin takes the placeholder's place in each source's delivery order.
    void PopulatePinAndDestroy(TKNBasicPin* APin);
    // An editor holds the placeholder while the flag is set.
    void SetInEditor(bool AValue);
    // The root in which the link that made it was read (null when that
    // root's name is not the one in the placeholder's name).
    kv::platform::Component* PlaceholderRoot() const { return FRoot; }
    bool FOwnedByList = false;

private:
    TKNUnloadedPin() = default;
    void Forget(TKNBasicPin* APin);
    // Frees the placeholder when it has no link, no list and no editor.
    void ReleaseIfUnused();
    bool FInRemove = false;
    bool FInEditor = false;

    std::string FDisplayName;
    std::string FIdentName;
    kv::platform::Component* FRoot = nullptr;
    TKNPinType FType = TKNPinType::ptSource;
    bool FDesignTime = false;
    TKNPinEntryList FConnectedPins;
    std::string FCreatedFrom;
};

// The number of placeholders alive (they are freed when taken over).
int KNUnloadedPinCount();
// Hands each placeholder (not held by a pin list) whose pin exists now over
// to that pin: for pins that have no stored links of their own to read.
void KNTakeOverPlaceholders();
// Frees every placeholder still alive: the pin unit's shut-down step, for
// when every component (and so every pin list) is gone.
void KNFreeUnloadedPins();

// Look-ups by name in the list of all pins (placeholders included), under
// the pin registry's section; the first match in list order wins.
class TKNInternalPinList {
public:
    // A pin of ARoot (or of no root) whose ident name with or without its
    // root form is APinName; a pin of another root only through its full
    // ident name, when that root's name differs from ARoot's.
    static TKNBasicPin* GetByIdentName(kv::platform::Component* ARoot, const std::string& APinName);
    // A pin of ARoot (or of no root, or any pin without ARoot) whose display
    // name with or without its root form is APinName.
    static TKNBasicPin* GetByDisplayName(kv::platform::Component* ARoot, const std::string& APinName);
    // The pin by ident, else by display name, else a new placeholder of
    // AType; nothing for an empty ident name.
    static TKNBasicPin* GetByNameCreate(kv::platform::Component* ARoot, TKNPinType AType,
                                        const std::string& APinIdentName, const std::string& APinDisplayName,
                                        const std::string& ACreatedFrom);
    // The placeholder named APinName (as GetByIdentName), or nothing.
    static TKNUnloadedPin* GetPlaceholder(kv::platform::Component* ARoot, const std::string& APinName);
};
