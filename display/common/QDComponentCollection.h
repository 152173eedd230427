#pragma once
// Item lists: controls that are items of a list held by a published property
// of their owner (the display's Elements), parked on one hidden widget so
// that they have a window without being shown; the class registry of
// collector classes; and the collection item that refers to a drawing layer.
// In this program no element and no layer is created; the machinery is
// complete all the same.
//
// Unit start-up and shut-down are counted: the first start-up creates the
// registry and the hidden parking widget, the last shut-down frees them.
// Main thread only.
#include <functional>
#include <string>
#include <vector>

#include "display/common/ZKDrawLayers.h"

class QWidget;

void QDComponentCollectionStartup();
void QDComponentCollectionShutdown();
// The hidden parking widget (nullptr outside start-up and shut-down).
QWidget* QDHiddenForm();

// A list of item controls; every change runs the change hook.
class TQDComponentItems : public TZKPersistent {
    friend class TQDCustomControlItem;

public:
    TQDComponentItems(kv::platform::Component* AOwner, IKNLock* ALock);
    ~TQDComponentItems() override;
    KV_DECLARE_CLASS()

    kv::platform::Component* Owner() const { return FOwner; }
    int Count() const { return static_cast<int>(FList.size()); }
    TQDCustomControlItem* Items(int AIndex) const { return FList.at(static_cast<std::size_t>(AIndex)); }
    int IndexOf(const TQDCustomControlItem* AItem) const;
    // The item joins this list (leaving its old one).
    void Add(TQDCustomControlItem* AItem);
    // Takes the item out of the list (list bookkeeping only).
    void Remove(TQDCustomControlItem* AItem);
    // Takes the item out and detaches it (its list and owner component nil).
    void RemoveAndDetach(TQDCustomControlItem* AItem);
    // Moves the item to ANewIndex clamped to 0 .. Count - 1.
    void Move(TQDCustomControlItem* AItem, int ANewIndex);
    // Detaches every item; ADelete also removes each from its owner and frees it.
    void Clear(bool ADelete);
    // Every item whose component is owned by ARoot.
    void GetChildren(const std::function<void(kv::platform::Component*)>& AProc, kv::platform::Component* ARoot);
    void SetChildOrder(kv::platform::Component* AChild, int AOrder);
    // From another list: nothing to copy (items are components, stored by their owner).
    void Assign(kv::platform::Persistent*) override {}

protected:
    void InsertItem(TQDCustomControlItem* AItem);
    void EraseItem(TQDCustomControlItem* AItem);

    kv::platform::Component* FOwner;
    std::vector<TQDCustomControlItem*> FList;
};

class TZKComponentElements : public TQDComponentItems {
public:
    using TSelectionChange = std::function<void(TQDCustomControlItem* ASelected)>;
    TZKComponentElements(kv::platform::Component* AOwner, IKNLock* ALock, TZKPropUpdateFunc AOnInvalidate,
                         TSelectionChange AOnSelectionChange);
    KV_DECLARE_CLASS()
    void DoChange() override { InvalidateOwner(); }
    void InvalidateOwner();
    void SelectionChange(TQDCustomControlItem* ASelected);
    // From the last to the first: each element leaves the list and becomes a
    // component of the list's owner (kept by its own owner when that name is
    // taken there); the list ends empty.
    void DetachAll();

private:
    TZKPropUpdateFunc FOnInvalidate;
    TSelectionChange FOnSelectionChange;
};

class TZKDrawLayers : public TQDComponentItems {
public:
    using TQDComponentItems::TQDComponentItems;
    KV_DECLARE_CLASS()
};

// A collection item that refers to a drawing layer of the same list as the
// collection's owner. Stored as "LayerIndex" (the layer's index, or the
// recorded one while the layer is unresolved).
class TZKLayerCollectionItem : public TZKCollectionItem {
public:
    explicit TZKLayerCollectionItem(kv::platform::Collection* ACollection);
    ~TZKLayerCollectionItem() override;
    KV_DECLARE_CLASS()

    // Resolves a stored index on first use.
    TZKControlDrawLayer* GetLayer();
    kv::platform::Component* GetLayerComponent() const { return const_cast<TZKLayerCollectionItem*>(this)->GetLayer(); }
    // Accepts only a layer of the owner's list other than the owner itself.
    void SetLayer(kv::platform::Component* AValue);
    int LayerIndex() const { return FLayerIndex; }
    std::string GetDisplayName();
    void DefineProperties(kv::platform::Filer& AFiler) override;
    // Called by a layer that goes away.
    void LayerDestroyed() { FLayer = nullptr; }

private:
    TQDCustomControlItem* OwnerItem() const;
    TZKControlDrawLayer* FLayer = nullptr;
    int FLayerIndex = -1;
};

// Registry of collector classes: for each, the classes it can collect with
// their display names.
struct TQDCollectionComponentClass {
    const kv::platform::ClassInfo* ComponentCollectorClass = nullptr;
    std::vector<const kv::platform::ClassInfo*> Classes;
    std::vector<std::string> ClassNames;
    std::vector<std::string> Names;
    int Add(const kv::platform::ClassInfo& AClass, const std::string& AName);
};
std::vector<TQDCollectionComponentClass>* QDCollectionComponentClasses();

// The published properties of an instance.
class TPropInfoList {
public:
    explicit TPropInfoList(const kv::platform::Persistent& AInstance);
    // Same property type and name.
    bool Contains(const kv::platform::PropInfo& AProp) const;
    int Count() const { return static_cast<int>(FList.size()); }

private:
    std::vector<const kv::platform::PropInfo*> FList;
};
