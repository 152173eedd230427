/*
 * Implements the announcing collection and its item base. Insertion reaches SetItemName, which
 * announces an item through ItemAdded and then the listeners. Removal reaches Notify, which tells
 * only the listeners. Items clear an editor's pointer to them when destroyed.
 */
#include "framework/components/KNPinsCollection.h"

using namespace kv::platform;

TKNExtCollection::TKNExtCollection(Persistent* AOwner, const ClassInfo& AItemClass)
    : Collection(AItemClass), FOwner(AOwner)
{
}

const ClassInfo& TKNExtCollection::StaticClassInfo()
{
    static const ClassInfo info =
        ClassBuilder<TKNExtCollection>("TKNExtCollection", Collection::StaticClassInfo()).Build();
    return info;
}

void TKNExtCollection::SetItemName(CollectionItem* AItem)
{
    Collection::SetItemName(AItem);
    auto* ext = dynamic_cast<TKNExtCollectionItem*>(AItem);
    // TKNExtCollectionItem items are announced only on the first call; items of other classes on
    // every call.
    if (ext) {
        if (ext->FInitialized)
            return;
        ext->FInitialized = true;
    }
    ItemAdded(AItem);
    NotifyListeners(AItem, true);
}

void TKNExtCollection::Notify(CollectionItem* AItem, bool AAdded)
{
    Collection::Notify(AItem, AAdded);
    // Additions are announced from SetItemName, so only removals go to the listeners here.
    if (!AAdded)
        NotifyListeners(AItem, false);
}

void TKNExtCollection::NotifyListeners(CollectionItem* AItem, bool AAdded)
{
    for (auto& l : FNotifyList) {
        try {
            if (AAdded)
                l->ItemAdded(this, AItem);
            else
                l->ItemRemoved(this, AItem);
        } catch (...) {
            // A listener's failure must not stop the others.
        }
    }
}

TKNExtCollectionItem::~TKNExtCollectionItem()
{
    if (CurrentEditorPtr)
        *CurrentEditorPtr = nullptr;
}

const ClassInfo& TKNExtCollectionItem::StaticClassInfo()
{
    static const ClassInfo info =
        ClassBuilder<TKNExtCollectionItem>("TKNExtCollectionItem", CollectionItem::StaticClassInfo()).Build();
    return info;
}
