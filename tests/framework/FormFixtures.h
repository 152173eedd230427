/*
 * Declares the persistent classes that the form-description tests and the form reader's fuzz
 * target build from stored text. A TTestComponent owns a TTestAxis, which in turn owns a
 * TTestTicks, and a TTestChannels collection of TTestChannel items. Every setter shown passes
 * through the shared lock's Setter or SetterMinMax, while a sub-object setter calls Assign on the
 * held object and keeps the pointer unchanged. The collection, the items and the components count
 * their DoChange and ItemAdded calls. TTestComponent's static live and log fields can be read
 * across instances, so a test can check how many are alive and in what order they loaded.
 */
#pragma once
// Model classes for the component and form-description tests and the form
// reader's fuzz target: nested settings objects, a collection, an
// enumeration, a set, floats with non-zero defaults, a component reference
// and an entry of the component's own ("Links").
#include <string>
#include <vector>

#include "framework/components/ZKComponent.h"

// Stored as an enumeration property; TTestComponent starts at tmOff.
enum TTestMode { tmOff, tmSlow, tmFast };
// Forward declaration, so that TTestChannel can hold a component pointer before the component
// class is declared.
class TTestComponent;

// A nested settings object with notifications; it takes its base's constructors unchanged.
class TTestTicks : public TZKLockedPersistentNotify {
public:
    using TZKLockedPersistentNotify::TZKLockedPersistentNotify;
    KV_DECLARE_CLASS()
    double GetStartFrom() const { return FStartFrom; }
    void SetStartFrom(double v) { FLock->Setter(FStartFrom, v); }
    std::int32_t GetCount() const { return FCount; }
    // Hands the bounds 1 and 100 to the lock's SetterMinMax, so the handling of an out-of-range
    // count belongs to that call, not to this class.
    void SetCount(std::int32_t v) { FLock->SetterMinMax(FCount, v, 1, 100); }
    double GetWhen() const { return FWhen; }
    void SetWhen(double v) { FLock->Setter(FWhen, v); }

    double FStartFrom = 1.5;  // a default that a stored 0.0 must override
    std::int32_t FCount = 10;
    double FWhen = 0;  // a TDateTime: never in "_Floats"
};

// A plain persistent that owns a ticks object and adds a string and a float with a non-zero
// default.
class TTestAxis : public TZKPersistent {
public:
    explicit TTestAxis(TZKComponent* AOwner);
    ~TTestAxis() override;
    KV_DECLARE_CLASS()
    TTestTicks* GetMajorTicks() const { return FMajorTicks; }
    // Copies the given ticks into the object already held through Assign, so FMajorTicks keeps
    // pointing at the same instance.
    void SetMajorTicks(TTestTicks* v) { FMajorTicks->Assign(v); }
    std::string GetTitle() const { return FTitle; }
    void SetTitle(const std::string& v) { FLock->Setter(FTitle, v); }
    float GetMin() const { return FMin; }
    void SetMin(float v) { FLock->Setter(FMin, v); }

    TTestTicks* FMajorTicks;
    std::string FTitle;
    // A non-zero default: when a 0.0f is stored, reading it back has to replace -1.0f.
    float FMin = -1.0f;
};

// A collection item whose properties cover an integer, a double and a reference to another
// component.
class TTestChannel : public TZKCollectionItem {
public:
    using TZKCollectionItem::TZKCollectionItem;
    KV_DECLARE_CLASS()
    std::int32_t GetLevel() const { return FLevel; }
    void SetLevel(std::int32_t v) { FLock->Setter(FLevel, v); }
    double GetGain() const { return FGain; }
    void SetGain(double v) { FLock->Setter(FGain, v); }
    TTestComponent* GetTarget() const { return FTarget; }
    // Holds a pointer to another component, which the reader has to resolve by name; it starts as
    // nullptr.
    void SetTarget(TTestComponent* v) { FLock->Setter(FTarget, v); }
    void DoChange() override { ++changes; }

    TTestComponent* FTarget = nullptr;
    std::int32_t FLevel = 0;
    double FGain = 0.0;  // items keep no "_Floats": a stored 0.0 must be the default
    // Counts the DoChange calls this item receives.
    int changes = 0;
};

// A collection whose item class is TTestChannel, identified through the class info passed to the
// base.
class TTestChannels : public TZKCollection {
public:
    explicit TTestChannels(TZKComponent* AOwner) : TZKCollection(AOwner, TTestChannel::StaticClassInfo()) {}
    // This overload takes a persistent owner together with its lock. The lock is moved into the
    // base, so the collection uses the lock handed in and creates none of its own.
    TTestChannels(kv::platform::Persistent* AOwner, TZKLockRef ALock)
        : TZKCollection(AOwner, std::move(ALock), TTestChannel::StaticClassInfo())
    {
    }
    KV_DECLARE_CLASS()
    std::int32_t GetTag() const { return FTag; }
    void SetTag(std::int32_t v) { FLock->Setter(FTag, v); }
    // Counts additions and ignores which item was added.
    void ItemAdded(kv::platform::CollectionItem*) override { ++added; }
    void DoChange() override { ++changes; }

    std::int32_t FTag = 0;
    int added = 0;
    int changes = 0;
};

// The main fixture component, which covers every property kind named in the opening comment.
class TTestComponent : public TZKComponent {
public:
    explicit TTestComponent(kv::platform::Component* AOwner);
    ~TTestComponent() override;
    KV_DECLARE_CLASS()

    TTestAxis* GetXAxis() const { return FXAxis; }
    // Assign copies into the axis the component already owns, so FXAxis keeps its pointer.
    void SetXAxis(TTestAxis* v) { FXAxis->Assign(v); }
    TTestChannels* GetChannels() const { return FChannels; }
    void SetChannels(TTestChannels* v) { FChannels->Assign(v); }
    TTestMode GetMode() const { return FMode; }
    void SetMode(TTestMode v) { FLock->Setter(FMode, v); }
    // A set property kept as a bit mask; 0 is the empty set.
    std::uint32_t GetOptions() const { return FOptions; }
    void SetOptions(std::uint32_t v) { FLock->Setter(FOptions, v); }
    double GetGain() const { return FGain; }
    void SetGain(double v) { FLock->Setter(FGain, v); }
    double GetLevel() const { return FLevel; }
    void SetLevel(double v) { FLock->Setter(FLevel, v); }
    double GetAttack() const { return FAttack; }
    void SetAttack(double v) { FLock->Setter(FAttack, v); }
    bool GetEnabled() const { return FEnabled; }
    void SetEnabled(bool v) { FLock->Setter(FEnabled, v); }
    std::int64_t GetPosition() const { return FPosition; }
    void SetPosition(std::int64_t v) { FLock->Setter(FPosition, v); }
    std::string GetCaption() const { return FCaption; }
    void SetCaption(const std::string& v) { FLock->Setter(FCaption, v); }
    TTestComponent* GetSource() const { return FSource; }
    void SetSource(TTestComponent* v) { FLock->Setter(FSource, v); }

    void DoLoaded() override;
    void DoChange() override { ++changes; }
    void DefineProperties(kv::platform::Filer& AFiler) override;

    TTestAxis* FXAxis;
    TTestChannels* FChannels;
    TTestMode FMode = tmOff;
    std::uint32_t FOptions = 0;
    // Three doubles with distinct non-zero defaults, so each stored 0.0 has to be told apart from
    // its own default.
    double FGain = 2.0, FLevel = 0.5, FAttack = 0.25;
    bool FEnabled = false;
    std::int64_t FPosition = 0;
    std::string FCaption;
    TTestComponent* FSource = nullptr;
    std::vector<std::string> FLinks;  // stored through the "Links" entry
    // An event field; nothing in this header fires it.
    TNotifyEvent OnChange;
    int loadedCalls = 0;
    int componentsAtLoaded = -1;  // the root's component count when DoLoaded ran
    int changes = 0;

    static int live;                      // instances alive
    static std::vector<std::string> log;  // names in DoLoaded order
};

// A component of another class with some properties of the same names.
class TOtherComponent : public TZKComponent {
public:
    using TZKComponent::TZKComponent;
    KV_DECLARE_CLASS()
    std::int32_t GetGain() const { return FGain; }  // same name, another kind
    void SetGain(std::int32_t v) { FLock->Setter(FGain, v); }
    std::string GetCaption() const { return FCaption; }
    void SetCaption(const std::string& v) { FLock->Setter(FCaption, v); }
    // Its default of 7 is an integer, while TTestComponent's Gain is a double with default 2.0;
    // reading one class's value into the other shows the mix-up.
    std::int32_t FGain = 7;
    std::string FCaption = "other";
};

// A form-level TTestComponent. FormChanged appends each Sender to senders in call order, and
// Refresh does nothing.
class TTestForm : public TTestComponent {
public:
    using TTestComponent::TTestComponent;
    KV_DECLARE_CLASS()
    void FormChanged(kv::platform::Persistent* Sender) { senders.push_back(Sender); }
    void Refresh() {}
    std::vector<kv::platform::Persistent*> senders;
};

// A component whose start hook fails (like a device that cannot open).
class TFailingComponent : public TTestComponent {
public:
    using TTestComponent::TTestComponent;
    // Shares every property with TTestComponent and overrides only DoLoaded.
    KV_DECLARE_CLASS()
    void DoLoaded() override;
};

void RegisterFixtureClasses();
