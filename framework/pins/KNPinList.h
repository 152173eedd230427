#pragma once
// One piece of the pin framework, over KNPins.h, which describes its
// threads, life and stored links.
#include <string>
#include <utility>
#include <vector>

#include "framework/pins/KNPins.h"

// The counted, named list of a component's variable pins. Queries take the
// read section and changes the write section of the owner's lock (or the
// list's own lock without one).
class TKNPinList : public TKNObject {
public:
    TKNPinList(kv::platform::Component* AOwner, bool IsPinsOwner);
    TKNPinList(kv::platform::Component* AOwner, IKNLock* AOwnerLock, bool IsPinsOwner);
    ~TKNPinList() override;
    KV_DECLARE_CLASS()

    void AfterConstruction() override;
    void BeforeDestruction() override;
    TKNSection ReadLock() override;
    TKNSection WriteLock() override;

    // Entries minus placeholders (the published Count).
    int GetCount();
    int CountProperty() const { return const_cast<TKNPinList*>(this)->GetCount(); }
    // The owner makes and frees the pins: a stored Count is read without effect.
    virtual void SetCount(int) {}
    TKNBasicPin* Pins(int AIndex);
    std::string GetPinName(int AIndex);
    int IndexOf(const TKNBasicPin* APin);
    void Add(TKNBasicPin* AItem) { AddNamed(AItem, {}); }
    void AddNamed(TKNBasicPin* AItem, const std::string& AName);
    void Insert(int AIndex, TKNBasicPin* AItem) { InsertNamed(AIndex, AItem, {}); }
    void InsertNamed(int AIndex, TKNBasicPin* AItem, const std::string& AName);
    void Delete(int AIndex);
    void Remove(TKNBasicPin* AItem);
    void Swap(int AIndex1, int AIndex2);
    void Clear();
    void SetPinName(TKNBasicPin* APin, const std::string& AName);
    // Entries held, placeholders included.
    int EntryCount();
    // The pin or placeholder of an entry (no placeholder is dropped); null past the end.
    TKNBasicPin* EntryPin(int AIndex);
    kv::platform::Component* Owner() const { return FOwner; }
    int LastIndicatedCount = -1;

    // ---- Stored links: "Form", "Pins", "PinsOwner" (read and ignored)
    void DefineProperties(kv::platform::Filer& AFiler) override;
    virtual void ReadPins(kv::platform::Reader& AReader);
    virtual void WritePins(kv::platform::Writer& AWriter);
    // Whether a pin of the list is connected ("Pins" is written then).
    virtual bool HasConnectedPins();
    // Links the pin at AIndex (placeholders of APinType fill the list up to
    // it) to the pin named ALinkName, found or made as a placeholder of
    // ALinkType; AAfterName names the sink after which it is delivered.
    void LinkPinAt(int AIndex, TKNPinType APinType, const std::string& ALinkName, const std::string& ALinkDisplayName,
                   TKNPinType ALinkType, const std::string& AAfterName = {});
    // The name of the root form of the list's owner.
    std::string RootName();

private:
    struct Entry {
        std::string Name;
        TKNBasicPin* Pin;
    };
    std::string QualifyName(const std::string& AName);
    // "Pin", ".", owner, ".", list property, "._Pin" and the index (ident)
    // or " [index]" (display), with the root form in front.
    std::string StorageName(int AIndex, bool AIdent);
    // Adds placeholders of APinType named after their indices until AIndex exists.
    void FillUpTo(int AIndex, TKNPinType APinType);
    // Joins the state names recorded for the index of APin's entry.
    void JoinPendingStates(TKNBasicPin* APin, int AIndex);
    std::string FLoadFormName;
    // State links read for indices without a pin yet.
    std::vector<std::pair<int, std::string>> FPendingStates;
    void DropUnfilledPlaceholders();
    void Released(TKNBasicPin* APin);
    static std::string DefaultName(int AIndex);

    kv::platform::Component* FOwner;
    kv::platform::Ref<IKNLock> FOwnerLock;
    std::vector<Entry> FPinsList;
    bool FPinsOwner;
    int FUnloadedCount = 0;
    bool FInUnload = false;
};
