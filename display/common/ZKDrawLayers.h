#pragma once
// Controls that can be items of a list held by a property of their owner,
// and the drawing-layer base from which the data display derives. Nothing in
// this program creates a layer; the data display is one (it draws itself
// onto another surface through DoDraw).
//
// Main thread only.
#include <cstdint>
#include <memory>
#include <vector>

#include "framework/components/ZKComponent.h"
#include "platform/gui/Canvas.h"

class TQDComponentItems;
class TZKLayerCollectionItem;

// A control that can join a TQDComponentItems list of its owner.
class TQDCustomControlItem : public TZKCustomControl {
public:
    explicit TQDCustomControlItem(kv::platform::Component* AOwner);
    KV_DECLARE_CLASS()

    TQDComponentItems* GetOwnerList() const { return FOwnerList; }
    // The list class this control can join.
    virtual const kv::platform::ClassInfo& GetOwnerListClass() const;
    // Leaves the old list and joins AList (nil: only leaves).
    virtual void SetOwnerList(TQDComponentItems* AList);
    virtual void SetOwnerComponent(kv::platform::Component* AComponent) { FOwnerComponent = AComponent; }
    virtual bool GetHasEnable() const { return true; }
    virtual bool GetCanDisable() const { return true; }
    // The position in the list (-1 without one); setting clamps it.
    int GetItemIndex() const;
    void SetItemIndex(int AIndex);
    // Joins the first published list of AParent that fits GetOwnerListClass
    // (not for a parent of class "TWVGlassPanel"); answers whether it joined.
    bool JoinParentList(kv::platform::Persistent* AParent);
    void SetParentComponent(kv::platform::Persistent* AParent) { JoinParentList(AParent); }
    // The list's owner while in a list.
    kv::platform::Component* GetParentComponent() const;
    bool HasParent() const { return FOwnerList != nullptr; }
    void Loaded() override;
    void DefineProperties(kv::platform::Filer& AFiler) override;
    void BeforeDestruction() override;

protected:
    friend class TQDComponentItems;
    friend class TZKComponentElements;
    TQDComponentItems* FOwnerList = nullptr;
    kv::platform::Component* FOwnerComponent = nullptr;
};

// Operations that a layer offers its host: a set of these bits.
using TZKDrawLayerOperations = std::uint8_t;
constexpr TZKDrawLayerOperations dlmDraw = 1, dlmInvertAlpha = 2, dlmFilter = 4;

class TZKControlDrawLayer : public TQDCustomControlItem {
public:
    explicit TZKControlDrawLayer(kv::platform::Component* AOwner);
    ~TZKControlDrawLayer() override;
    KV_DECLARE_CLASS()

    virtual void DoBegin(kv::platform::TCanvas&, std::uint32_t /*AWidth*/, std::uint32_t /*AHeight*/, float /*AXCoeff*/,
                         float /*AYCoeff*/)
    {
    }
    virtual void DoEnd() {}
    virtual void DoDraw(kv::platform::TCanvas&, std::uint32_t /*AWidth*/, std::uint32_t /*AHeight*/, float /*AXCoeff*/,
                        float /*AYCoeff*/, bool /*AContoursOnly*/)
    {
    }
    virtual TZKDrawLayerOperations GetOperations() const { return dlmDraw; }

    // Data that a host keeps per link (owned by the layer): nil when none.
    kv::platform::Persistent* GetChachedData(const void* ALink) const;
    // nil removes the entry; new data for a known link frees the old.
    void SetChachedData(const void* ALink, kv::platform::Owned<kv::platform::Persistent> AData);
    void ClearCachedData();
    TKNSection WriteLock() { return FLock->WriteLock(); }
    void AddLayerLink(TZKLayerCollectionItem* ALink);
    void RemoveLayerLink(TZKLayerCollectionItem* ALink);
    const std::vector<TZKLayerCollectionItem*>& LayerLinks() const { return FLinkList; }

private:
    std::vector<TZKLayerCollectionItem*> FLinkList;
    std::vector<const void*> FCachedLayersList;
    std::vector<kv::platform::Owned<kv::platform::Persistent>> FCachedList;
};
