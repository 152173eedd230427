#pragma once
// The component lock object and the base classes of components, settings
// objects and collections.
//
// TZKLock wraps a component's TKNLock and adds the property setters and
// getters: a setter clamps (before any lock), takes the write section,
// stores only a different value, then runs the property's own reaction and
// the owner's change hook, both under the write section, and reports
// whether the value changed. Settings objects, collections and items share
// their owner's TKNLock through TZKLock::CreateCopy, each with its own
// change hook. Setters are normally called on the main thread while worker
// threads process under the same lock.
//
// "_Floats": the form writer leaves out float properties equal to 0.0, so
// TZKComponent, TZKCustomControl and TZKPersistent store those in the entry
// "_Floats" = ((Name 0.0) ...), sorted by name ignoring ASCII case;
// TDateTime, TDate and TTime properties never count.
#include <algorithm>
#include <functional>
#include <type_traits>

#include "framework/components/KNPinsCollection.h"
#include "framework/locks/KNPinsLocks.h"
#include "platform/Classes.h"
#include "platform/FormDescription.h"

// A property's reaction or an owner's change hook (a method without parameters).
using TZKPropUpdateFunc = std::function<void()>;
using kv::platform::TNotifyEvent;

class IZKLock : public IKNLock {
public:
    static constexpr kv::platform::Guid IID = kv::platform::Guid::Parse("{41898A42-8C0F-4C05-AEE4-C2DE0BAB1869}");

    // Stores AValue into PropValue when it differs; true when it changed.
    template <class T>
    bool Setter(T& PropValue, const std::type_identity_t<T>& AValue, const TZKPropUpdateFunc& AUpdatedFunc = nullptr)
    {
        auto section = WriteSectionForSetter();
        if (PropValue == AValue)
            return false;
        PropValue = AValue;
        if (AUpdatedFunc)
            AUpdatedFunc();
        Changed();
        return true;
    }
    // The colour setter's form with its ignored extra argument.
    template <class T>
    bool Setter(T& PropValue, const std::type_identity_t<T>& AValue, bool /*Unused*/,
                const TZKPropUpdateFunc& AUpdatedFunc)
    {
        return Setter(PropValue, AValue, AUpdatedFunc);
    }
    template <class T>
    bool SetterMin(T& PropValue, std::type_identity_t<T> AValue, std::type_identity_t<T> AMinValue,
                   const TZKPropUpdateFunc& AUpdatedFunc = nullptr)
    {
        static_assert(std::is_arithmetic_v<T>);
        return Setter(PropValue, std::max(AValue, AMinValue), AUpdatedFunc);
    }
    template <class T>
    bool SetterMax(T& PropValue, std::type_identity_t<T> AValue, std::type_identity_t<T> AMaxValue,
                   const TZKPropUpdateFunc& AUpdatedFunc = nullptr)
    {
        static_assert(std::is_arithmetic_v<T>);
        return Setter(PropValue, std::min(AValue, AMaxValue), AUpdatedFunc);
    }
    // Raises to the minimum, then lowers to the maximum (the maximum wins
    // when the minimum is above it).
    template <class T>
    bool SetterMinMax(T& PropValue, std::type_identity_t<T> AValue, std::type_identity_t<T> AMinValue,
                      std::type_identity_t<T> AMaxValue, const TZKPropUpdateFunc& AUpdatedFunc = nullptr)
    {
        static_assert(std::is_arithmetic_v<T>);
        return Setter(PropValue, std::min(std::max(AValue, AMinValue), AMaxValue), AUpdatedFunc);
    }
    // Reads the field under the read section.
    template <class T>
    T Getter(const T& APropValue)
    {
        auto section = Instance()->ReadSection(nullptr);
        return APropValue;
    }

protected:
    virtual void Changed() = 0;

private:
    TKNSection WriteSectionForSetter() { return Instance()->WriteSection(nullptr); }
};
using TZKLockRef = kv::platform::Ref<IZKLock>;

class TZKLock final : public IZKLock {
public:
    // A new lock; ANotify is the owner's change hook (may be empty).
    static TZKLockRef Create(TZKPropUpdateFunc ANotify);
    // Shares ALock's TKNLock, with its own change hook.
    static TZKLockRef CreateCopy(IKNLock* ALock, TZKPropUpdateFunc ANotify);

    TKNSection ReadLock() override { return FLock->ReadLock(); }
    TKNSection WriteLock() override { return FLock->WriteLock(); }
    TKNSection StopLock() override { return FLock->StopLock(); }
    TKNSection UnlockAll() override { return FLock->UnlockAll(); }
    TKNLock* Instance() override { return FLock->Instance(); }

protected:
    void Changed() override
    {
        if (FNotify)
            FNotify();
    }

private:
    TZKLock(kv::platform::Ref<IKNLock> ALock, TZKPropUpdateFunc ANotify)
        : FLock(std::move(ALock)), FNotify(std::move(ANotify))
    {
    }
    kv::platform::Ref<IKNLock> FLock;
    TZKPropUpdateFunc FNotify;
};

// What every lock-sharing class has: its lock object and its change hook
// (the notification method given to that lock object).
class TZKLockOwner {
public:
    // AOwnLock when given; else a copy sharing AShared's TKNLock; else a new lock.
    TZKLockOwner(IKNLock* AShared, TZKLockRef AOwnLock);
    virtual ~TZKLockOwner() = default;
    virtual void DoChange() {}
    const TZKLockRef& Lock() const { return FLock; }

protected:
    TZKLockRef FLock;
};

// Adds "_Floats" for AObject to AFiler.
void ZKDefineFloats(kv::platform::Filer& AFiler, kv::platform::Persistent& AObject);

class TZKComponent : public kv::platform::Component, public TZKLockOwner {
public:
    explicit TZKComponent(kv::platform::Component* AOwner);
    KV_DECLARE_CLASS()

    void AfterConstruction() override;
    void Loaded() override;
    // From a TZKComponent: its published properties except Name, under the
    // write section; otherwise the platform's assignment error.
    void Assign(kv::platform::Persistent* ASource) override;
    void DefineProperties(kv::platform::Filer& AFiler) override;

    // Runs once the component is complete: after the whole form description
    // was read, or at construction when created by code.
    virtual void DoLoaded() {}
};

// The non-window part of the base of components that are also windows.
class TZKCustomControl : public kv::platform::Component, public TZKLockOwner {
public:
    explicit TZKCustomControl(kv::platform::Component* AOwner);
    KV_DECLARE_CLASS()

    void Assign(kv::platform::Persistent* ASource) override;
    void DefineProperties(kv::platform::Filer& AFiler) override;

    bool GetVisible() const { return FVisible; }
    void SetVisible(bool AValue) { FLock->Setter(FVisible, AValue); }
    TNotifyEvent OnResize;

private:
    bool FVisible = true;
};

class TZKCollectionItem;

class TZKPersistent : public kv::platform::Persistent, public TZKLockOwner {
public:
    TZKPersistent(kv::platform::Persistent* AOwnerProperty, IKNLock* ALock);
    explicit TZKPersistent(TZKComponent* AOwner);
    explicit TZKPersistent(TZKCustomControl* AOwner);
    explicit TZKPersistent(TZKPersistent* AOwner);
    explicit TZKPersistent(TZKCollectionItem* AOwner);
    KV_DECLARE_CLASS()

    kv::platform::Persistent* GetOwner() const override { return FOwnerProperty; }
    // From a TZKPersistent: its published properties, Name included.
    void Assign(kv::platform::Persistent* ASource) override;
    void DefineProperties(kv::platform::Filer& AFiler) override;

protected:
    kv::platform::Persistent* FOwnerProperty;
};

// A settings object whose owner reacts to any change through OnChange.
class TZKLockedPersistentNotify : public TZKPersistent {
public:
    TZKLockedPersistentNotify(kv::platform::Persistent* AOwnerProperty, IKNLock* ALock,
                              TNotifyEvent AOnChange = nullptr)
        : TZKPersistent(AOwnerProperty, ALock), FOnChange(std::move(AOnChange))
    {
    }
    template <class Owner>
    explicit TZKLockedPersistentNotify(Owner* AOwner, TNotifyEvent AOnChange = nullptr)
        : TZKPersistent(AOwner), FOnChange(std::move(AOnChange))
    {
    }
    KV_DECLARE_CLASS()

    void DoChange() override;
    TNotifyEvent FOnChange;
};

class TZKCollectionItem : public TKNExtCollectionItem, public TZKLockOwner {
public:
    // ALock: a lock object the descendant made itself; otherwise one is made
    // from the collection's lock (the collection must then be a TZKCollection).
    explicit TZKCollectionItem(kv::platform::Collection* ACollection, TZKLockRef ALock = nullptr);
    KV_DECLARE_CLASS()

    // From a TZKCollectionItem: its published properties except Name.
    void Assign(kv::platform::Persistent* ASource) override;
};

class TZKCollection : public TKNExtCollection, public TZKLockOwner {
public:
    // Uses ALock itself: changes through it reach that lock's own hook.
    TZKCollection(kv::platform::Persistent* AOwner, TZKLockRef ALock, const kv::platform::ClassInfo& ItemClass);
    TZKCollection(TZKPersistent* AOwner, const kv::platform::ClassInfo& ItemClass);
    TZKCollection(TZKComponent* AOwner, const kv::platform::ClassInfo& ItemClass);
    TZKCollection(TZKCustomControl* AOwner, const kv::platform::ClassInfo& ItemClass);
    TZKCollection(TZKCollectionItem* AOwner, const kv::platform::ClassInfo& ItemClass);
    KV_DECLARE_CLASS()

    // From a TZKCollection: its published properties except Name; then, from
    // any collection, the items are replaced by copies of the source's.
    void Assign(kv::platform::Persistent* ASource) override;
};
