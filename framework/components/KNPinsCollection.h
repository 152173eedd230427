#pragma once
// Owned collection base of the pin framework. TKNExtCollection knows its
// owner and announces each item exactly once (ItemAdded, then its
// listeners), when the item is fully inserted. Main thread only.
#include <vector>

#include "platform/Classes.h"
#include "platform/RefCounted.h"

class TKNExtCollection;
class TKNExtCollectionItem;

// Listener of item additions and removals; nothing in the program registers one.
class IKNCollectionNotify : public virtual kv::platform::RefCounted {
public:
    virtual void ItemAdded(TKNExtCollection* ACollection, kv::platform::CollectionItem* AItem) = 0;
    virtual void ItemRemoved(TKNExtCollection* ACollection, kv::platform::CollectionItem* AItem) = 0;
};

class TKNExtCollection : public kv::platform::Collection {
public:
    TKNExtCollection(kv::platform::Persistent* AOwner, const kv::platform::ClassInfo& AItemClass);
    KV_DECLARE_CLASS()

    kv::platform::Persistent* GetOwner() const override { return FOwner; }
    // The new item's defaults or the owner's repaint; called once per item.
    virtual void ItemAdded(kv::platform::CollectionItem*) {}
    void AddNotify(const kv::platform::Ref<IKNCollectionNotify>& AListener) { FNotifyList.push_back(AListener); }

    int LastIndicatedCount = 0;

protected:
    void SetItemName(kv::platform::CollectionItem* AItem) override;
    void Notify(kv::platform::CollectionItem* AItem, bool AAdded) override;

private:
    void NotifyListeners(kv::platform::CollectionItem* AItem, bool AAdded);

    kv::platform::Persistent* FOwner;
    std::vector<kv::platform::Ref<IKNCollectionNotify>> FNotifyList;
};

class TKNExtCollectionItem : public kv::platform::CollectionItem {
public:
    using kv::platform::CollectionItem::CollectionItem;
    ~TKNExtCollectionItem() override;
    KV_DECLARE_CLASS()

    // An editor's variable that refers to this item; cleared when the item goes.
    TKNExtCollectionItem** CurrentEditorPtr = nullptr;
    bool FInitialized = false;  // the collection has announced the item
};
