/*
 * Persistent objects copy each other through Assign, which dispatches to the source's AssignTo,
 * and are freed through Free so that BeforeDestruction runs first. Components form an owner tree:
 * each constructor appends itself to its owner's list, a case-folded name index lets FindComponent
 * look children up by name, and destructors free children and then unlink themselves. Collection
 * items register in AfterConstruction and unregister in their destructor, so Delete and Clear only
 * need to free them. CopyPublishedProperties copies matching properties by name and kind through
 * the class info.
 */
#include "platform/Classes.h"

#include <algorithm>
#include <utility>

namespace kv::platform {

namespace {
// Identifiers are ASCII only: a letter or underscore first, then letters, digits or underscores.
// An empty name is invalid.
bool IsIdentStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool IsIdentChar(char c) { return IsIdentStart(c) || (c >= '0' && c <= '9'); }

bool IsValidIdent(std::string_view s)
{
    if (s.empty() || !IsIdentStart(s[0]))
        return false;
    return std::all_of(s.begin(), s.end(), IsIdentChar);
}
}  // namespace

// ---- Persistent -----------------------------------------------------------------

const ClassInfo& Persistent::StaticClassInfo()
{
    static const ClassInfo info = [] {
        ClassInfo i;
        i.Name = "TPersistent";
        return i;
    }();
    return info;
}

void Persistent::Free()
{
    // BeforeDestruction runs while the object is still whole, so its virtual overrides are still
    // reached.
    BeforeDestruction();
    delete this;
}

void Persistent::Assign(Persistent* source)
{
    // The source's class decides how to copy. The base AssignTo always throws, naming both
    // classes.
    if (source)
        source->AssignTo(this);
    else
        throw EConvertError("Cannot assign a nil to a " + ClassName() + ".");
}

void Persistent::AssignTo(Persistent* dest)
{
    throw EConvertError("Cannot assign a " + ClassName() + " to a " + (dest ? dest->ClassName() : "nil") + ".");
}

void Persistent::DefineProperties(Filer&) {}

void CopyPublishedProperties(Persistent& dest, const Persistent& source, bool skipName)
{
    const ClassInfo& sourceClass = source.ClassType();
    for (const PropInfo* p : dest.ClassType().SortedProperties) {
        // A class-kind property passes here even when dest cannot read it, but it is skipped below
        // when no dest object is returned.
        if (!p->Writable() || (p->Kind != TypeKind::Class && !p->Readable()))
            continue;
        if (skipName && SameText(p->Name, "Name"))
            continue;
        const PropInfo* s = sourceClass.FindProperty(p->Name);
        // Properties are paired by name and must have the same kind. Method properties are never
        // copied.
        if (!s || s->Kind != p->Kind || !s->Readable())
            continue;
        switch (p->Kind) {
            case TypeKind::Float: p->SetFloat(dest, s->GetFloat(source)); break;
            case TypeKind::String: p->SetStr(dest, s->GetStr(source)); break;
            case TypeKind::Method: break;
            case TypeKind::Class: {
                Persistent* d = p->Readable() ? p->GetObject(dest) : nullptr;
                Persistent* from = s->GetObject(source);
                // Owned objects are copied into dest's existing instance. Components and objects
                // that skip assign-by-property are left alone.
                if (!d || !from || dynamic_cast<Component*>(d) || d->SkipsAssignByProperty())
                    break;
                d->Assign(from);
                break;
            }
            default: p->SetOrd(dest, s->GetOrd(source)); break;
        }
    }
}

// ---- Component --------------------------------------------------------------------

namespace {
thread_local bool tNextComponentLoading = false;
}

void detail::MarkNextComponentLoading(bool mark) { tNextComponentLoading = mark; }

Component::Component(Component* owner) : owner_(owner)
{
    // std::exchange clears the flag, so one MarkNextComponentLoading(true) marks only the next
    // component built on this thread.
    if (std::exchange(tNextComponentLoading, false))
        state_ |= csLoading;
    if (owner_)
        owner_->components_.push_back(this);
}

Component::~Component()
{
    // Children go first, while this component and its name are still whole.
    DestroyComponents();
    if (owner_) {
        // Owners free their components last first: search from the end.
        auto& siblings = owner_->components_;
        auto it = std::find(siblings.rbegin(), siblings.rend(), this);
        if (it != siblings.rend())
            siblings.erase(std::next(it).base());
        auto named = owner_->componentsByName_.find(name_);
        // The index entry is erased only if it points to this component, not to a sibling that now
        // holds the name.
        if (named != owner_->componentsByName_.end() && named->second == this)
            owner_->componentsByName_.erase(named);
    }
}

std::size_t Component::NameHash::operator()(std::string_view name) const noexcept
{
    std::size_t h = 14695981039346656037ull;  // FNV-1a over the lower-case letters
    for (char c : name) {
        // FNV-1a over ASCII-lowercased characters, so names that differ only in case fall into the
        // same bucket.
        h ^= static_cast<unsigned char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        h *= 1099511628211ull;
    }
    return h;
}

const ClassInfo& Component::StaticClassInfo()
{
    static const ClassInfo info = [] {
        PropOptions notStored;
        notStored.Stored = false;  // the name stands in the object's header
        return ClassBuilder<Component>("TComponent", Persistent::StaticClassInfo())
            .Property("Name", &Component::GetName, &Component::SetName, notStored)
            .Build();
    }();
    return info;
}

void Component::Free()
{
    // csDestroying is set before BeforeDestruction, so hooks and children can see it.
    state_ |= csDestroying;
    BeforeDestruction();
    DestroyComponents();
    delete this;
}

void Component::DestroyComponents()
{
    while (!components_.empty())
        components_.back()->Free();  // removes itself from the list
}

void Component::InsertComponent(Component* AComponent)
{
    // Null, self, and a component this one already owns are ignored.
    if (!AComponent || AComponent->owner_ == this || AComponent == this)
        return;
    const std::string& name = AComponent->name_;
    // A name clash throws before anything moves between owners.
    if (!name.empty() && FindComponent(name))
        throw EComponentError("A component named " + name + " already exists");
    if (Component* old = AComponent->owner_) {
        std::erase(old->components_, AComponent);
        auto named = old->componentsByName_.find(name);
        if (named != old->componentsByName_.end() && named->second == AComponent)
            old->componentsByName_.erase(named);
    }
    AComponent->owner_ = this;
    components_.push_back(AComponent);
    if (!name.empty())
        componentsByName_.emplace(name, AComponent);
}

namespace {
ComponentRenamedHook gRenamedHook = nullptr;
}  // namespace

void Component::SetName(const std::string& name)
{
    if (name == name_)
        return;
    if (!name.empty() && !IsValidIdent(name))
        throw EComponentError("'" + name + "' is not a valid component name");
    if (!name.empty() && owner_) {
        Component* other = owner_->FindComponent(name);
        if (other && other != this)
            throw EComponentError("A component named " + name + " already exists");
    }
    std::string newName = name;
    // A change in case alone leaves the owner's index entry as it is. Otherwise the new key is
    // added before the old entry, if it is this component's, is erased.
    if (owner_ && !SameText(name, name_)) {
        auto& byName = owner_->componentsByName_;
        if (!name.empty())
            byName.emplace(name, this);
        auto old = byName.find(name_);
        if (old != byName.end() && old->second == this)
            byName.erase(old);
    }
    name_ = std::move(newName);
    // The hook fires only after name_ has changed.
    if (gRenamedHook)
        gRenamedHook(this);
}

void SetComponentRenamedHook(ComponentRenamedHook hook) { gRenamedHook = hook; }

Component* Component::FindComponent(std::string_view name) const
{
    if (name.empty())
        return nullptr;
    auto it = componentsByName_.find(name);
    return it == componentsByName_.end() ? nullptr : it->second;
}

void Component::SetLoading(bool loading) { state_ = loading ? state_ | csLoading : state_ & ~unsigned{csLoading}; }

void Component::Loaded() { SetLoading(false); }

// ---- Collections ----------------------------------------------------------------------

Collection::Collection(const ClassInfo& itemClass) : itemClass_(&itemClass) {}

Collection::~Collection() { Clear(); }

const ClassInfo& Collection::StaticClassInfo()
{
    static const ClassInfo info = ClassBuilder<Collection>("TCollection", Persistent::StaticClassInfo()).Build();
    return info;
}

CollectionItem* Collection::Add()
{
    if (!itemClass_->CreateItem)
        throw EConvertError("Cannot create an item of class " + itemClass_->Name);
    // Items are built by the item class's CreateItem, which must be registered, or Add throws.
    return itemClass_->CreateItem(this);
}

// Free ends in the item's destructor, which calls RemoveItem, so Delete needs no bookkeeping of
// its own.
void Collection::Delete(int index) { Items(index)->Free(); }

void Collection::Clear()
{
    while (!items_.empty())
        items_.back()->Free();
}

void Collection::Assign(Persistent* source)
{
    auto* from = dynamic_cast<Collection*>(source);
    if (!from) {
        // A non-collection source goes through Persistent::Assign, which hands it to that source's
        // AssignTo.
        Persistent::Assign(source);
        return;
    }
    Clear();
    // Each new item comes from this collection's own item class and then copies one source item.
    for (CollectionItem* item : from->items_)
        Add()->Assign(item);
}

void Collection::InsertItem(CollectionItem* item)
{
    items_.push_back(item);
    SetItemName(item);
    // Notify runs only after the item is listed and named.
    Notify(item, true);
}

void Collection::RemoveItem(CollectionItem* item)
{
    // Listeners are told while the item is still in items_.
    Notify(item, false);
    std::erase(items_, item);
}

void Collection::MoveItem(int from, int to)
{
    auto f = items_.begin() + from;
    auto t = items_.begin() + to;
    // Moving from 0 to 2 turns ABCD into BCAD, and moving from 2 to 0 turns ABCD into CABD. Bounds
    // are checked by SetIndex, not here.
    if (from < to)
        std::rotate(f, f + 1, t + 1);
    else
        std::rotate(t, f, f + 1);
}

CollectionItem::CollectionItem(Collection* collection) : collection_(collection) {}

CollectionItem::~CollectionItem()
{
    if (collection_)
        collection_->RemoveItem(this);
}

const ClassInfo& CollectionItem::StaticClassInfo()
{
    static const ClassInfo info =
        ClassBuilder<CollectionItem>("TCollectionItem", Persistent::StaticClassInfo()).Build();
    return info;
}

void CollectionItem::AfterConstruction()
{
    // The item joins in AfterConstruction rather than in the constructor, so InsertItem and Notify
    // see a fully built item.
    if (collection_)
        collection_->InsertItem(this);
}

int CollectionItem::Index() const
{
    if (!collection_)
        return -1;
    const auto& items = collection_->items_;
    return static_cast<int>(std::find(items.begin(), items.end(), this) - items.begin());
}

void CollectionItem::SetIndex(int index)
{
    const int current = Index();
    // A missing collection, an index outside 0..Count-1, or the current index leaves the order
    // unchanged.
    if (current < 0 || index < 0 || index >= collection_->Count() || index == current)
        return;
    collection_->MoveItem(current, index);
}

}  // namespace kv::platform
