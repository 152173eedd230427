/*
 * Builds the lock objects and the shared behaviour of the component, settings and collection
 * bases. Each object's TZKLockOwner base picks a lock: a given one, a copy sharing the owner's
 * TKNLock, or a new one. The last two are hooked to the object's DoChange. Assign copies published
 * properties while holding the write section of that shared TKNLock. DefineProperties adds the
 * "_Floats" entry for zero-valued floats. Components run DoLoaded either at construction, when
 * made by code, or from Loaded.
 */
#include "framework/components/ZKComponent.h"

#include "framework/pins/KNUnloadedPin.h"

using namespace kv::platform;

// ---- TZKLock ---------------------------------------------------------------------

TZKLockRef TZKLock::Create(TZKPropUpdateFunc ANotify)
{
    return TZKLockRef(new TZKLock(TKNLock::Create(), std::move(ANotify)));
}

TZKLockRef TZKLock::CreateCopy(IKNLock* ALock, TZKPropUpdateFunc ANotify)
{
    // Wraps ALock->Instance(), the underlying TKNLock, so copies of copies still share one TKNLock
    // while each keeps its own hook. ALock must not be null.
    return TZKLockRef(new TZKLock(Ref<IKNLock>(ALock->Instance()), std::move(ANotify)));
}

TZKLockOwner::TZKLockOwner(IKNLock* AShared, TZKLockRef AOwnLock)
{
    // The lambda holds the call back until a setter runs, by which time construction has finished.
    auto hook = [this] { DoChange(); };  // reaches the most derived override
    // A given lock keeps whatever hook it was made with, so this object's DoChange is not attached
    // to it.
    FLock = AOwnLock ? std::move(AOwnLock) : AShared ? TZKLock::CreateCopy(AShared, hook) : TZKLock::Create(hook);
}

// ---- "_Floats" ------------------------------------------------------------------------

namespace {

bool CountsForFloats(const PropInfo& p)
{
    // Date and time types are floats too but are left out; type names compare ignoring case.
    return p.Kind == TypeKind::Float && p.Readable() && !SameText(p.TypeName, "TDateTime") &&
           !SameText(p.TypeName, "TDate") && !SameText(p.TypeName, "TTime");
}

// Only properties whose value is exactly 0 need the entry, since the form writer leaves those out.
bool IsStoredZero(const PropInfo& p, const Persistent& obj) { return CountsForFloats(p) && p.GetFloat(obj) == 0; }

// Runs `copy` under ALock's write section when ASource is a Source, else the
// platform's assignment (which reports that the source cannot be assigned).
template <class Source, class Self, class Base>
void AssignUnderLock(Self& self, const TZKLockRef& ALock, Persistent* ASource, bool skipName, Base baseAssign)
{
    // The section spans the whole copy, or the base call when the source has another type.
    auto section = ALock->Instance()->WriteSection(nullptr);
    if (auto* from = dynamic_cast<Source*>(ASource))
        CopyPublishedProperties(self, *from, skipName);
    else
        baseAssign(ASource);
}

bool OwnersLoading(const Component* c)
{
    // Starts at c itself, so a component that is loading also counts.
    for (; c; c = c->Owner())
        if (c->IsLoading())
            return true;
    return false;
}

}  // namespace

void ZKDefineFloats(Filer& AFiler, Persistent& AObject)
{
    const ClassInfo& cls = AObject.ClassType();
    // hasData is true when at least one counting float is 0; it tells the filer whether to write
    // the entry.
    const bool hasData = std::any_of(cls.Properties.begin(), cls.Properties.end(),
                                     [&](const PropInfo& p) { return IsStoredZero(p, AObject); });
    auto read = [&AObject](Reader& reader) {
        reader.ReadListBegin();
        while (!reader.EndOfList()) {
            reader.ReadListBegin();
            const std::string name = reader.ReadIdent();
            const PropInfo* p = AObject.ClassType().FindProperty(name);
            // An unknown name, a non-float or a read-only property is reported through
            // reader.Error.
            if (!p || p->Kind != TypeKind::Float || !p->Writable())
                reader.Error("_Floats: " + name + " is not a float property");
            p->SetFloat(AObject, reader.ReadFloat(p->Float));
            reader.ReadListEnd();
        }
        reader.ReadListEnd();
    };
    auto write = [&AObject](Writer& writer) {
        writer.WriteListBegin();
        // SortedProperties gives the order the entry is written in; only zero-valued floats are
        // listed.
        for (const PropInfo* p : AObject.ClassType().SortedProperties)
            if (IsStoredZero(*p, AObject)) {
                writer.WriteListBegin();
                writer.WriteIdent(p->Name);
                writer.WriteFloat(p->GetFloat(AObject), p->Float);
                writer.WriteListEnd();
            }
        writer.WriteListEnd();
    };
    AFiler.DefineProperty("_Floats", read, write, hasData);
}

// ---- TZKComponent ----------------------------------------------------------------------

TZKComponent::TZKComponent(Component* AOwner) : Component(AOwner), TZKLockOwner(nullptr, nullptr) {}

const ClassInfo& TZKComponent::StaticClassInfo()
{
    static const ClassInfo info = ClassBuilder<TZKComponent>("TZKComponent", Component::StaticClassInfo()).Build();
    return info;
}

void TZKComponent::AfterConstruction()
{
    Component::AfterConstruction();
    // When created by code, DoLoaded runs now. While the component or any owner is loading, Loaded
    // runs it after reading instead. At design time neither path runs it.
    if (!IsDesigning() && !OwnersLoading(this))
        DoLoaded();
}

void TZKComponent::Loaded()
{
    Component::Loaded();
    if (!IsDesigning())
        DoLoaded();
    // A pin named by a link stored only on the other end has no entry of its
    // own to read: it takes the link over once its owner is loaded.
    KNTakeOverPlaceholders();
}

void TZKComponent::Assign(Persistent* ASource)
{
    // skipName is true, so Name is not copied from the source component.
    AssignUnderLock<TZKComponent>(*this, FLock, ASource, true, [this](Persistent* s) { Component::Assign(s); });
}

void TZKComponent::DefineProperties(Filer& AFiler)
{
    Component::DefineProperties(AFiler);
    ZKDefineFloats(AFiler, *this);
}

// ---- TZKCustomControl -------------------------------------------------------------------

TZKCustomControl::TZKCustomControl(Component* AOwner) : Component(AOwner), TZKLockOwner(nullptr, nullptr) {}

const ClassInfo& TZKCustomControl::StaticClassInfo()
{
    static const ClassInfo info =
        ClassBuilder<TZKCustomControl>("TZKCustomControl", Component::StaticClassInfo())
            .Property("Visible", &TZKCustomControl::GetVisible, &TZKCustomControl::SetVisible, DefaultValue(1))
            .Event("OnResize", &TZKCustomControl::OnResize)
            .Build();
    return info;
}

void TZKCustomControl::Assign(Persistent* ASource)
{
    // As in TZKComponent: Name is left out, and other sources go to Component::Assign.
    AssignUnderLock<TZKCustomControl>(*this, FLock, ASource, true, [this](Persistent* s) { Component::Assign(s); });
}

void TZKCustomControl::DefineProperties(Filer& AFiler)
{
    Component::DefineProperties(AFiler);
    ZKDefineFloats(AFiler, *this);
}

// ---- TZKPersistent ------------------------------------------------------------------------

TZKPersistent::TZKPersistent(Persistent* AOwnerProperty, IKNLock* ALock)
    : TZKLockOwner(ALock, nullptr), FOwnerProperty(AOwnerProperty)
{
}

// Each owner-typed form shares that owner's TKNLock and records the owner as GetOwner; AOwner must
// not be null.
TZKPersistent::TZKPersistent(TZKComponent* AOwner) : TZKPersistent(AOwner, AOwner->Lock().get()) {}
TZKPersistent::TZKPersistent(TZKCustomControl* AOwner) : TZKPersistent(AOwner, AOwner->Lock().get()) {}
TZKPersistent::TZKPersistent(TZKPersistent* AOwner) : TZKPersistent(AOwner, AOwner->Lock().get()) {}
TZKPersistent::TZKPersistent(TZKCollectionItem* AOwner) : TZKPersistent(AOwner, AOwner->Lock().get()) {}

const ClassInfo& TZKPersistent::StaticClassInfo()
{
    static const ClassInfo info = ClassBuilder<TZKPersistent>("TZKPersistent", Persistent::StaticClassInfo()).Build();
    return info;
}

void TZKPersistent::Assign(Persistent* ASource)
{
    // skipName is false, so Name is copied too, unlike for components, items and collections.
    AssignUnderLock<TZKPersistent>(*this, FLock, ASource, false, [this](Persistent* s) { Persistent::Assign(s); });
}

void TZKPersistent::DefineProperties(Filer& AFiler)
{
    Persistent::DefineProperties(AFiler);
    ZKDefineFloats(AFiler, *this);
}

const ClassInfo& TZKLockedPersistentNotify::StaticClassInfo()
{
    static const ClassInfo info =
        ClassBuilder<TZKLockedPersistentNotify>("TZKLockedPersistentNotify", TZKPersistent::StaticClassInfo()).Build();
    return info;
}

void TZKLockedPersistentNotify::DoChange()
{
    // Runs from the lock's Changed, so FOnChange is called while the setter holds the write
    // section.
    if (FOnChange)
        FOnChange(this);
}

// ---- Collections ----------------------------------------------------------------------------

namespace {
IKNLock* CollectionLock(Collection* ACollection, const TZKLockRef& AOwnLock)
{
    // An item with its own lock needs nothing from the collection, and the collection's type is
    // not checked.
    if (AOwnLock)
        return nullptr;
    auto* owner = dynamic_cast<TZKCollection*>(ACollection);
    // Thrown while the bases are being built, so no item is constructed.
    if (!owner)
        throw EConvertError("A TZKCollectionItem belongs in a TZKCollection");
    return owner->Lock().get();
}
}  // namespace

// ALock is passed on too, so when given it becomes the item's lock as it is.
TZKCollectionItem::TZKCollectionItem(Collection* ACollection, TZKLockRef ALock)
    : TKNExtCollectionItem(ACollection), TZKLockOwner(CollectionLock(ACollection, ALock), ALock)
{
}

const ClassInfo& TZKCollectionItem::StaticClassInfo()
{
    static const ClassInfo info =
        ClassBuilder<TZKCollectionItem>("TZKCollectionItem", TKNExtCollectionItem::StaticClassInfo()).Build();
    return info;
}

void TZKCollectionItem::Assign(Persistent* ASource)
{
    AssignUnderLock<TZKCollectionItem>(*this, FLock, ASource, true,
                                       [this](Persistent* s) { TKNExtCollectionItem::Assign(s); });
}

// ALock becomes the lock unchanged. When it is null, TZKLockOwner makes a new lock hooked to this
// collection's DoChange.
TZKCollection::TZKCollection(Persistent* AOwner, TZKLockRef ALock, const ClassInfo& ItemClass)
    : TKNExtCollection(AOwner, ItemClass), TZKLockOwner(nullptr, std::move(ALock))
{
}

// The owner-typed forms share the owner's TKNLock, each with a hook of its own.
TZKCollection::TZKCollection(TZKPersistent* AOwner, const ClassInfo& ItemClass)
    : TKNExtCollection(AOwner, ItemClass), TZKLockOwner(AOwner->Lock().get(), nullptr)
{
}
TZKCollection::TZKCollection(TZKComponent* AOwner, const ClassInfo& ItemClass)
    : TKNExtCollection(AOwner, ItemClass), TZKLockOwner(AOwner->Lock().get(), nullptr)
{
}
TZKCollection::TZKCollection(TZKCustomControl* AOwner, const ClassInfo& ItemClass)
    : TKNExtCollection(AOwner, ItemClass), TZKLockOwner(AOwner->Lock().get(), nullptr)
{
}
TZKCollection::TZKCollection(TZKCollectionItem* AOwner, const ClassInfo& ItemClass)
    : TKNExtCollection(AOwner, ItemClass), TZKLockOwner(AOwner->Lock().get(), nullptr)
{
}

const ClassInfo& TZKCollection::StaticClassInfo()
{
    static const ClassInfo info =
        ClassBuilder<TZKCollection>("TZKCollection", TKNExtCollection::StaticClassInfo()).Build();
    return info;
}

void TZKCollection::Assign(Persistent* ASource)
{
    // Unlike the other Assigns, the base runs for every source and replaces the items, all inside
    // one write section.
    auto section = FLock->Instance()->WriteSection(nullptr);
    if (auto* from = dynamic_cast<TZKCollection*>(ASource))
        CopyPublishedProperties(*this, *from, true);
    TKNExtCollection::Assign(ASource);
}
