/*
 * Keeps the shared state of display item lists (a counted start-up that owns a collector-class
 * registry and one hidden parking widget) and implements the lists themselves. A control joins a
 * TQDComponentItems list through its own SetOwnerList, which calls back into InsertItem, Remove
 * and DoChange here, so the list vector and each item's FOwnerList change together.
 * TZKComponentElements routes change notices to an invalidate callback and can hand every element
 * back to the list's owner. TZKLayerCollectionItem stores a layer by index and resolves it lazily,
 * registering itself with the layer so either side can drop the link.
 */
#include "display/common/QDComponentCollection.h"

#include <QWidget>

#include <algorithm>
#include <memory>

#include "platform/Errors.h"
#include "platform/FormDescription.h"
#include "platform/gui/Window.h"

using namespace kv::platform;

// ---- Unit start-up ------------------------------------------------------------------------

namespace {
// Nesting depth of start-up calls; only the 0 to 1 and 1 to 0 transitions create or free the
// shared objects.
int gStartups = 0;
std::unique_ptr<std::vector<TQDCollectionComponentClass>> gClasses;
QWidget* gHiddenForm = nullptr;

// Item controls with a window are parked on the hidden widget: alive, never shown.
void Park(TQDCustomControlItem* AItem)
{
    // Only items that are also windows are reparented, and nothing happens before start-up has
    // created the hidden widget.
    if (auto* window = dynamic_cast<TWindow*>(AItem); window && gHiddenForm)
        window->SetParent(gHiddenForm);
}
}  // namespace

void QDComponentCollectionStartup()
{
    // Every call after the first only counts, e.g. two start-ups need two shut-downs before
    // anything is freed.
    if (gStartups++ > 0)
        return;
    gClasses = std::make_unique<std::vector<TQDCollectionComponentClass>>();
    // Created without a parent and hidden at once, so parked windows exist but are never shown.
    gHiddenForm = new QWidget;
    gHiddenForm->hide();
}

void QDComponentCollectionShutdown()
{
    // The zero test keeps an unmatched shut-down from driving the count negative; only the call
    // that brings it back to zero frees.
    if (gStartups == 0 || --gStartups > 0)
        return;
    // The parking widget is deleted before the registry is released.
    delete gHiddenForm;
    gHiddenForm = nullptr;
    gClasses.reset();
}

QWidget* QDHiddenForm() { return gHiddenForm; }
std::vector<TQDCollectionComponentClass>* QDCollectionComponentClasses() { return gClasses.get(); }

int TQDCollectionComponentClass::Add(const ClassInfo& AClass, const std::string& AName)
{
    // The three vectors grow together, so one index addresses the class, its class name and its
    // display name; duplicates are not filtered.
    Classes.push_back(&AClass);
    ClassNames.push_back(AClass.Name);
    Names.push_back(AName);
    return static_cast<int>(Classes.size()) - 1;
}

TPropInfoList::TPropInfoList(const Persistent& AInstance)
{
    // Keeps pointers into the class's property table, so the list is only valid while that class
    // info lives.
    for (const PropInfo& p : AInstance.ClassType().Properties)
        FList.push_back(&p);
}

bool TPropInfoList::Contains(const PropInfo& AProp) const
{
    return std::any_of(FList.begin(), FList.end(), [&](const PropInfo* p) {
        // TypeName must match exactly while the name is compared with SameText.
        return p->TypeName == AProp.TypeName && SameText(p->Name, AProp.Name);
    });
}

// ---- TQDComponentItems ----------------------------------------------------------------------

TQDComponentItems::TQDComponentItems(Component* AOwner, IKNLock* ALock) : TZKPersistent(AOwner, ALock), FOwner(AOwner)
{
}

// Clear(true) frees every item still in the list when the list itself goes away.
TQDComponentItems::~TQDComponentItems() { Clear(true); }

const ClassInfo& TQDComponentItems::StaticClassInfo()
{
    static const ClassInfo info =
        ClassBuilder<TQDComponentItems>("TQDComponentItems", TZKPersistent::StaticClassInfo()).Build();
    return info;
}

int TQDComponentItems::IndexOf(const TQDCustomControlItem* AItem) const
{
    // Linear search by pointer identity; -1 means the item is not in the list.
    const auto it = std::find(FList.begin(), FList.end(), AItem);
    return it == FList.end() ? -1 : static_cast<int>(it - FList.begin());
}

void TQDComponentItems::InsertItem(TQDCustomControlItem* AItem)
{
    // Guards against a second entry when an item is re-inserted; parking still runs either way.
    if (IndexOf(AItem) < 0)
        FList.push_back(AItem);
    Park(AItem);
}

void TQDComponentItems::EraseItem(TQDCustomControlItem* AItem)
{
    const int i = IndexOf(AItem);
    if (i >= 0)
        FList.erase(FList.begin() + i);
}

// The list is never edited here: the item's SetOwnerList leaves its old list and calls InsertItem
// and DoChange on this one, so both sides stay in step.
void TQDComponentItems::Add(TQDCustomControlItem* AItem) { AItem->SetOwnerList(this); }

void TQDComponentItems::Remove(TQDCustomControlItem* AItem)
{
    // An item not in the list produces no change notice.
    if (IndexOf(AItem) < 0)
        return;
    EraseItem(AItem);
    DoChange();
}

void TQDComponentItems::RemoveAndDetach(TQDCustomControlItem* AItem)
{
    // When this list owns the item, SetOwnerList(nullptr) does the erase and change notice and
    // also clears the item's owner component; otherwise only the list entry, if any, is removed.
    if (AItem->GetOwnerList() == this)
        AItem->SetOwnerList(nullptr);
    else
        Remove(AItem);
}

void TQDComponentItems::Move(TQDCustomControlItem* AItem, int ANewIndex)
{
    const int from = IndexOf(AItem);
    if (from < 0)
        return;
    // Count is at least 1 here because the item was found. With three items, moving index 0 to 10
    // clamps to 2, so the item ends up last after the erase and insert.
    const int to = std::clamp(ANewIndex, 0, Count() - 1);
    if (to == from)
        return;
    FList.erase(FList.begin() + from);
    FList.insert(FList.begin() + to, AItem);
    DoChange();
}

void TQDComponentItems::Clear(bool ADelete)
{
    // Takes items from the front and clears FOwnerList directly rather than through SetOwnerList,
    // so no per-item Remove or change notice runs.
    while (!FList.empty()) {
        TQDCustomControlItem* item = FList.front();
        FList.erase(FList.begin());
        item->FOwnerList = nullptr;
        item->SetOwnerComponent(nullptr);
        if (ADelete)
            item->Free();  // the owner forgets a component when it is freed
    }
}

void TQDComponentItems::GetChildren(const std::function<void(Component*)>& AProc, Component* ARoot)
{
    // Iterates over a copy so AProc may add or remove items without invalidating the loop.
    for (TQDCustomControlItem* item : std::vector<TQDCustomControlItem*>(FList))
        if (item->Owner() == ARoot)
            AProc(item);
}

void TQDComponentItems::SetChildOrder(Component* AChild, int AOrder)
{
    // Children that are not list items are ignored.
    if (auto* item = dynamic_cast<TQDCustomControlItem*>(AChild))
        item->SetItemIndex(AOrder);
}

// ---- TZKComponentElements ----------------------------------------------------------------

TZKComponentElements::TZKComponentElements(Component* AOwner, IKNLock* ALock, TZKPropUpdateFunc AOnInvalidate,
                                           TSelectionChange AOnSelectionChange)
    : TQDComponentItems(AOwner, ALock),
      FOnInvalidate(std::move(AOnInvalidate)),
      FOnSelectionChange(std::move(AOnSelectionChange))
{
}

const ClassInfo& TZKComponentElements::StaticClassInfo()
{
    static const ClassInfo info =
        ClassBuilder<TZKComponentElements>("TZKComponentElements", TQDComponentItems::StaticClassInfo()).Build();
    return info;
}

void TZKComponentElements::InvalidateOwner()
{
    // Without a callback a change is simply dropped.
    if (FOnInvalidate)
        FOnInvalidate();
}

void TZKComponentElements::SelectionChange(TQDCustomControlItem* ASelected)
{
    if (FOnSelectionChange)
        FOnSelectionChange(ASelected);
}

void TZKComponentElements::DetachAll()
{
    // Works from the back, resetting the item's list and owner component directly, so no change
    // notice is sent while the list empties.
    while (!FList.empty()) {
        TQDCustomControlItem* item = FList.back();
        FList.pop_back();
        item->FOwnerList = nullptr;
        item->SetOwnerComponent(nullptr);
        if (FOwner) {
            try {
                // Each element is offered to the list's owner; a name clash raises
                // EComponentError, which is swallowed so the remaining elements are still
                // detached.
                FOwner->InsertComponent(item);
            } catch (const EComponentError&) {
                // That name is taken there: the element stays with its own owner.
            }
        }
    }
}

const ClassInfo& TZKDrawLayers::StaticClassInfo()
{
    static const ClassInfo info =
        ClassBuilder<TZKDrawLayers>("TZKDrawLayers", TQDComponentItems::StaticClassInfo()).Build();
    return info;
}

// ---- TZKLayerCollectionItem -----------------------------------------------------------------

TZKLayerCollectionItem::TZKLayerCollectionItem(Collection* ACollection) : TZKCollectionItem(ACollection) {}

TZKLayerCollectionItem::~TZKLayerCollectionItem()
{
    // Only a resolved layer knows about this item; the unlink runs inside the section returned by
    // StopLock, which is held to the end of the scope.
    if (FLayer) {
        auto section = FLock->StopLock();
        FLayer->RemoveLayerLink(this);
    }
}

const ClassInfo& TZKLayerCollectionItem::StaticClassInfo()
{
    static const ClassInfo info = [] {
        PropOptions o;
        // The Layer property is not streamed itself; DefineProperties stores it as LayerIndex
        // instead.
        o.Stored = false;
        return ClassBuilder<TZKLayerCollectionItem>("TZKLayerCollectionItem", TZKCollectionItem::StaticClassInfo())
            .Property("Layer", &TZKLayerCollectionItem::GetLayerComponent, &TZKLayerCollectionItem::SetLayer, o)
            .Build();
    }();
    return info;
}

TQDCustomControlItem* TZKLayerCollectionItem::OwnerItem() const
{
    // Null when the item has no collection or the collection's owner is not a list item control.
    Persistent* owner = GetCollection() ? GetCollection()->GetOwner() : nullptr;
    return dynamic_cast<TQDCustomControlItem*>(owner);
}

TZKControlDrawLayer* TZKLayerCollectionItem::GetLayer()
{
    // Resolves at most once: only while unresolved and given a recorded index. For example, index
    // 2 in an owner list of 3 items picks the third item if it is a layer and registers this item
    // with it; otherwise the result stays null and the next call tries again.
    if (!FLayer && FLayerIndex >= 0) {
        TQDCustomControlItem* owner = OwnerItem();
        if (owner && owner->GetOwnerList() && FLayerIndex < owner->GetOwnerList()->Count())
            if (auto* layer = dynamic_cast<TZKControlDrawLayer*>(owner->GetOwnerList()->Items(FLayerIndex))) {
                FLayer = layer;
                layer->AddLayerLink(this);
            }
    }
    return FLayer;
}

void TZKLayerCollectionItem::SetLayer(Component* AValue)
{
    auto* layer = dynamic_cast<TZKControlDrawLayer*>(AValue);
    TQDCustomControlItem* owner = OwnerItem();
    // Rejects, silently and leaving the old link in place, a non-layer, the owner itself, a layer
    // in another list or in no list, or any value when there is no owner. Null passes and clears
    // the link.
    if (AValue && (!layer || layer == owner || !owner || layer->GetOwnerList() != owner->GetOwnerList() ||
                   !layer->GetOwnerList()))
        return;
    if (FLayer)
        FLayer->RemoveLayerLink(this);
    FLayer = layer;
    // The index is recorded along with the pointer, so streaming gives the same number whether or
    // not the layer is later resolved.
    FLayerIndex = layer ? layer->GetItemIndex() : -1;
    if (layer)
        layer->AddLayerLink(this);
}

std::string TZKLayerCollectionItem::GetDisplayName()
{
    TZKControlDrawLayer* layer = GetLayer();
    // An unresolved layer shows as an empty name.
    return layer ? layer->GetName() : std::string();
}

void TZKLayerCollectionItem::DefineProperties(Filer& AFiler)
{
    TZKCollectionItem::DefineProperties(AFiler);
    // Reading only records the index; the layer is found later by GetLayer. Writing prefers the
    // resolved layer's current position over the recorded one.
    AFiler.DefineProperty(
        "LayerIndex", [this](Reader& r) { FLayerIndex = r.ReadInteger(); },
        [this](Writer& w) { w.WriteInteger(FLayer ? FLayer->GetItemIndex() : FLayerIndex); }, true);
}
