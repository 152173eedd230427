#pragma once
// The component model: objects with published properties that are read
// and written by name, owned and named components with a loading state,
// and owned collections of items. Their class records, the registry and
// ClassBuilder are in platform/Reflection.h.
//
// Two-phase life: create objects with Construct<T>(...) (the constructor,
// then the virtual AfterConstruction, which then reaches the most derived
// class) and end them with Free() (the virtual BeforeDestruction, then the
// destructor). A component owned by another is freed by its owner; its own
// components are freed before its C++ destructors run.
//
// Single-threaded: the model is used on the main thread.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/Errors.h"
#include "platform/Reflection.h"

namespace kv::platform {

class Filer;
class Reader;
class Writer;

class Persistent {
public:
    Persistent() = default;
    Persistent(const Persistent&) = delete;
    Persistent& operator=(const Persistent&) = delete;
    virtual ~Persistent() = default;

    static const ClassInfo& StaticClassInfo();
    virtual const ClassInfo& ClassType() const { return StaticClassInfo(); }
    const std::string& ClassName() const { return ClassType().Name; }

    virtual void AfterConstruction() {}
    virtual void BeforeDestruction() {}
    // Ends the object: BeforeDestruction, then the destructor.
    virtual void Free();

    // Copies the source's settings; the default asks the source (AssignTo),
    // which raises EConvertError "Cannot assign a X to a Y.".
    virtual void Assign(Persistent* source);
    // Adds extra stored values (entries that are not published properties).
    virtual void DefineProperties(Filer& filer);
    virtual Persistent* GetOwner() const { return nullptr; }
    // True for objects that a copy by published properties must leave alone.
    virtual bool SkipsAssignByProperty() const { return false; }

protected:
    virtual void AssignTo(Persistent* dest);
};

template <class T, class... Args>
T* Construct(Args&&... args)
{
    std::unique_ptr<T> p(new T(std::forward<Args>(args)...));
    p->AfterConstruction();
    return p.release();
}

// Owning pointer that ends its object with Free().
struct FreeDeleter {
    void operator()(Persistent* p) const { p->Free(); }
};
template <class T>
using Owned = std::unique_ptr<T, FreeDeleter>;

// Copies the published properties of `source` into `dest` by name, in name
// order: only writable properties (readable too, except objects) that the
// source has with the same kind; events are skipped; an object property
// assigns the source's object to the destination's object unless the
// destination's object is a component or skips such copies. Values go
// through the destination's setters.
void CopyPublishedProperties(Persistent& dest, const Persistent& source, bool skipName);

// ---- Components ------------------------------------------------------------

class Component;
// Called after a component's name has changed; one listener for the
// process (the pin framework keeps its look-up by owner name with it).
using ComponentRenamedHook = void (*)(Component* component);
void SetComponentRenamedHook(ComponentRenamedHook hook);

class Component : public Persistent {
public:
    enum State : unsigned { csLoading = 1, csDesigning = 2, csDestroying = 4 };

    explicit Component(Component* owner);
    ~Component() override;
    KV_DECLARE_CLASS()

    void Free() override;

    const std::string& GetName() const { return name_; }
    // A valid identifier (or empty), unique among the owner's components;
    // otherwise EComponentError.
    virtual void SetName(const std::string& name);
    Component* Owner() const { return owner_; }
    int ComponentCount() const { return static_cast<int>(components_.size()); }
    Component* Components(int index) const { return components_.at(static_cast<std::size_t>(index)); }
    Component* FindComponent(std::string_view name) const;

    unsigned ComponentState() const { return state_; }
    bool IsLoading() const { return (state_ & csLoading) != 0; }
    bool IsDesigning() const { return (state_ & csDesigning) != 0; }
    void SetLoading(bool loading);
    // Called on every component read from a form description after the whole
    // description was read; ends the loading state.
    virtual void Loaded();

    Persistent* GetOwner() const override { return owner_; }
    // A form (a window with a stored description of its own), and the
    // application object that owns the program's forms; the window layer's
    // classes answer true.
    virtual bool IsForm() const { return false; }
    virtual bool IsApplication() const { return false; }

    // Frees every owned component (last first).
    void DestroyComponents();
    // Takes AComponent from its owner into this component's components (it
    // is freed with this one from then on); EComponentError, and nothing
    // changes, when a component of that name is here already.
    void InsertComponent(Component* AComponent);

private:
    // Owned components by name, ignoring ASCII case: names are unique among
    // siblings, and reading a description looks up every one.
    struct NameHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view name) const noexcept;
    };
    struct NameEqual {
        using is_transparent = void;
        bool operator()(std::string_view a, std::string_view b) const { return SameText(a, b); }
    };

    std::string name_;
    Component* owner_;
    std::vector<Component*> components_;
    std::unordered_map<std::string, Component*, NameHash, NameEqual> componentsByName_;
    unsigned state_ = 0;
};

// ---- Collections -------------------------------------------------------------

class Collection : public Persistent {
public:
    explicit Collection(const ClassInfo& itemClass);
    ~Collection() override;
    KV_DECLARE_CLASS()

    const ClassInfo& ItemClass() const { return *itemClass_; }
    int Count() const { return static_cast<int>(items_.size()); }
    CollectionItem* Items(int index) const { return items_.at(static_cast<std::size_t>(index)); }
    // Creates an item of the item class and appends it.
    CollectionItem* Add();
    void Delete(int index);
    void Clear();
    // From a collection: replaces the items by copies of the source's items.
    void Assign(Persistent* source) override;

protected:
    // The naming step, run each time an item has been inserted.
    virtual void SetItemName(CollectionItem*) {}
    // An item was inserted (added) or is being removed.
    virtual void Notify(CollectionItem*, bool) {}

private:
    friend class CollectionItem;
    void InsertItem(CollectionItem* item);
    void RemoveItem(CollectionItem* item);
    void MoveItem(int from, int to);

    const ClassInfo* itemClass_;
    std::vector<CollectionItem*> items_;
};

class CollectionItem : public Persistent {
public:
    // Joins `collection` in AfterConstruction, once fully constructed.
    explicit CollectionItem(Collection* collection);
    ~CollectionItem() override;
    KV_DECLARE_CLASS()

    void AfterConstruction() override;
    Collection* GetCollection() const { return collection_; }
    int Index() const;
    void SetIndex(int index);
    Persistent* GetOwner() const override { return collection_; }

private:
    Collection* collection_;
};

// An event with its sender (a click, a change).
using TNotifyEvent = std::function<void(Persistent* Sender)>;

namespace detail {
// The next component constructed on this thread starts in the loading state
// (a form reader creating it), so its AfterConstruction sees it loading.
void MarkNextComponentLoading(bool mark);
}  // namespace detail

}  // namespace kv::platform
