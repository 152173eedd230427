/*
 * Implements controls that sit in a TQDComponentItems list held by a published property of their
 * owner, and the drawing-layer control built on them. An item's SetOwnerList keeps the item's list
 * pointer and owner component in step with the list's vector, and streaming records which owner
 * property holds the list so loading can rejoin it. TZKControlDrawLayer keeps per-link cached data
 * in two parallel vectors, and a list of TZKLayerCollectionItem links that it notifies and frees
 * when it is destroyed.
 */
#include "display/common/ZKDrawLayers.h"

#include <QWidget>

#include <algorithm>

#include "display/common/QDComponentCollection.h"
#include "platform/FormDescription.h"

using namespace kv::platform;

// ---- TQDCustomControlItem ---------------------------------------------------------------

TQDCustomControlItem::TQDCustomControlItem(Component* AOwner) : TZKCustomControl(AOwner) {}

const ClassInfo& TQDCustomControlItem::StaticClassInfo()
{
    static const ClassInfo info =
        ClassBuilder<TQDCustomControlItem>("TQDCustomControlItem", TZKCustomControl::StaticClassInfo()).Build();
    return info;
}

const ClassInfo& TQDCustomControlItem::GetOwnerListClass() const { return TQDComponentItems::StaticClassInfo(); }

void TQDCustomControlItem::SetOwnerList(TQDComponentItems* AList)
{
    // Rejoining the same list is a no-op, so no duplicate change notice is sent.
    if (AList == FOwnerList)
        return;
    // Leaving goes through Remove, so the old list erases the item and sends its own change notice
    // before FOwnerList is overwritten.
    if (FOwnerList)
        FOwnerList->Remove(this);
    FOwnerList = AList;
    if (AList) {
        AList->InsertItem(this);
        // The owner component follows the list's owner while in a list and is null outside one.
        FOwnerComponent = AList->Owner();
        AList->DoChange();
    } else {
        FOwnerComponent = nullptr;
    }
}

int TQDCustomControlItem::GetItemIndex() const { return FOwnerList ? FOwnerList->IndexOf(this) : -1; }

void TQDCustomControlItem::SetItemIndex(int AIndex)
{
    // Outside a list setting the index does nothing; inside, Move clamps it to the list's range.
    if (FOwnerList)
        FOwnerList->Move(this, AIndex);
}

Component* TQDCustomControlItem::GetParentComponent() const { return FOwnerList ? FOwnerList->Owner() : nullptr; }

namespace {

// The first published object property of AInstance holding a list of AClass.
TQDComponentItems* FindListProperty(Persistent& AInstance, const ClassInfo& AClass, std::string* AName = nullptr)
{
    // Properties are checked in declaration order: only class-typed ones with a getter whose
    // declared class inherits AClass, and the first whose current object really is a list wins.
    for (const PropInfo& p : AInstance.ClassType().Properties) {
        if (p.Kind != TypeKind::Class || !p.GetObject || !p.ObjectClass || !p.ObjectClass().InheritsFrom(AClass))
            continue;
        if (auto* list = dynamic_cast<TQDComponentItems*>(p.GetObject(AInstance))) {
            if (AName)
                *AName = p.Name;
            return list;
        }
    }
    return nullptr;
}

}  // namespace

bool TQDCustomControlItem::JoinParentList(Persistent* AParent)
{
    // Null parents and parents of class "TWVGlassPanel" are refused without searching.
    if (!AParent || AParent->ClassName() == "TWVGlassPanel")
        return false;
    TQDComponentItems* list = FindListProperty(*AParent, GetOwnerListClass());
    if (!list)
        return false;
    SetOwnerList(list);
    return true;
}

void TQDCustomControlItem::Loaded()
{
    TZKCustomControl::Loaded();
    // A list set while streaming via _OwnerCollection takes precedence; only otherwise does the
    // item join the first fitting list of its owner.
    if (!FOwnerList)
        JoinParentList(Owner());
}

void TQDCustomControlItem::DefineProperties(Filer& AFiler)
{
    TZKCustomControl::DefineProperties(AFiler);
    AFiler.DefineProperty(
        "_OwnerCollection",
        [this](Reader& r) {
            // The stored identifier names a property of the owner; an unknown name, a missing
            // owner or a non-list value is ignored, leaving the item outside any list.
            const std::string name = r.ReadIdent();
            Component* parent = Owner();
            if (!parent)
                return;
            const PropInfo* p = parent->ClassType().FindProperty(name);
            if (p && p->Kind == TypeKind::Class && p->GetObject)
                if (auto* list = dynamic_cast<TQDComponentItems*>(p->GetObject(*parent)))
                    SetOwnerList(list);
        },
        [this](Writer& w) {
            std::string name;
            // Searches the list owner's properties for the one holding this list; if several
            // match, the last one is written, and an empty name is written when none does.
            if (FOwnerList && FOwnerList->Owner())
                for (const PropInfo& p : FOwnerList->Owner()->ClassType().Properties)
                    if (p.Kind == TypeKind::Class && p.GetObject && p.GetObject(*FOwnerList->Owner()) == FOwnerList)
                        name = p.Name;
            w.WriteIdent(name);
        },
        FOwnerList != nullptr);
}

void TQDCustomControlItem::BeforeDestruction()
{
    // Leaves the list first so it holds no pointer to a control being destroyed.
    SetOwnerList(nullptr);
    TZKCustomControl::BeforeDestruction();
}

// ---- TZKControlDrawLayer ------------------------------------------------------------------

TZKControlDrawLayer::TZKControlDrawLayer(Component* AOwner) : TQDCustomControlItem(AOwner) {}

TZKControlDrawLayer::~TZKControlDrawLayer()
{
    // The links that still point here go with the layer.
    auto section = FLock->StopLock();
    // Each link has its layer pointer cleared before Free, so its destructor does not try to
    // unlink from this layer; popping first keeps the loop from seeing the same link again.
    while (!FLinkList.empty()) {
        TZKLayerCollectionItem* link = FLinkList.back();
        FLinkList.pop_back();
        link->LayerDestroyed();
        link->Free();
    }
}

const ClassInfo& TZKControlDrawLayer::StaticClassInfo()
{
    static const ClassInfo info =
        ClassBuilder<TZKControlDrawLayer>("TZKControlDrawLayer", TQDCustomControlItem::StaticClassInfo()).Build();
    return info;
}

Persistent* TZKControlDrawLayer::GetChachedData(const void* ALink) const
{
    // Links are matched by pointer identity; the data sits at the same index in FCachedList.
    const auto it = std::find(FCachedLayersList.begin(), FCachedLayersList.end(), ALink);
    return it == FCachedLayersList.end() ? nullptr
                                         : FCachedList[static_cast<std::size_t>(it - FCachedLayersList.begin())].get();
}

void TZKControlDrawLayer::SetChachedData(const void* ALink, Owned<Persistent> AData)
{
    const auto it = std::find(FCachedLayersList.begin(), FCachedLayersList.end(), ALink);
    if (it == FCachedLayersList.end()) {
        // Null data for an unknown link adds nothing.
        if (AData) {
            FCachedLayersList.push_back(ALink);
            FCachedList.push_back(std::move(AData));
        }
        return;
    }
    const auto i = static_cast<std::size_t>(it - FCachedLayersList.begin());
    // With links A and B cached, null data for A erases index 0 from both vectors so B's entry
    // moves to index 0 in each.
    if (AData) {
        FCachedList[i] = std::move(AData);
    } else {
        FCachedLayersList.erase(it);
        FCachedList.erase(FCachedList.begin() + static_cast<std::ptrdiff_t>(i));
    }
}

void TZKControlDrawLayer::ClearCachedData()
{
    FCachedLayersList.clear();
    FCachedList.clear();
}

void TZKControlDrawLayer::AddLayerLink(TZKLayerCollectionItem* ALink)
{
    // A link is registered only once, however often it resolves.
    if (std::find(FLinkList.begin(), FLinkList.end(), ALink) == FLinkList.end())
        FLinkList.push_back(ALink);
}

void TZKControlDrawLayer::RemoveLayerLink(TZKLayerCollectionItem* ALink)
{
    // Removes every occurrence, and does nothing for a link that is not registered.
    FLinkList.erase(std::remove(FLinkList.begin(), FLinkList.end(), ALink), FLinkList.end());
}
