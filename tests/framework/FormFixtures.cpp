/*
 * These are the test classes the descriptions name. Each StaticClassInfo builds its class
 * description once, on first call, from its parent's description plus its own properties, events
 * or methods. RegisterFixtureClasses adds the component classes and the channel item class to the
 * registry. TTestComponent creates an axis and a channel collection in its constructor and frees
 * them in its destructor. It also keeps a live-instance count and a log of names written by its
 * start hook, which the tests inspect. TFailingComponent's hook throws after logging, so a read
 * can be made to fail at that step.
 */
#include "tests/framework/FormFixtures.h"

#include <stdexcept>

using namespace kv::platform;

// The count rises in each TTestComponent constructor and falls in each destructor, derived classes
// included. It therefore counts instances still alive.
int TTestComponent::live = 0;
// DoLoaded appends names here in call order. The tests clear the log before the reads they check.
std::vector<std::string> TTestComponent::log;

const ClassInfo& TTestTicks::StaticClassInfo()
{
    // The lambda runs only on the first call, and later calls return the same object.
    static const ClassInfo info = [] {
        PropOptions dateTime;
        // The TDateTime type name marks When as a date, which the tests expect never to appear in
        // "_Floats".
        dateTime.TypeName = "TDateTime";
        return ClassBuilder<TTestTicks>("TTestTicks", TZKLockedPersistentNotify::StaticClassInfo())
            .Property("StartFrom", &TTestTicks::GetStartFrom, &TTestTicks::SetStartFrom)
            .Property("Count", &TTestTicks::GetCount, &TTestTicks::SetCount, DefaultValue(10))
            .Property("When", &TTestTicks::GetWhen, &TTestTicks::SetWhen, dateTime)
            .Build();
    }();
    return info;
}

// The ticks are constructed with the axis itself passed as their owner.
TTestAxis::TTestAxis(TZKComponent* AOwner) : TZKPersistent(AOwner), FMajorTicks(Construct<TTestTicks>(this)) {}

// Frees the ticks object that the constructor created.
TTestAxis::~TTestAxis() { FMajorTicks->Free(); }

const ClassInfo& TTestAxis::StaticClassInfo()
{
    // Registration order is also the write order. The fixture text shows MajorTicks entries before
    // Title and Min.
    static const ClassInfo info = ClassBuilder<TTestAxis>("TTestAxis", TZKPersistent::StaticClassInfo())
                                      .Property("MajorTicks", &TTestAxis::GetMajorTicks, &TTestAxis::SetMajorTicks)
                                      .Property("Title", &TTestAxis::GetTitle, &TTestAxis::SetTitle)
                                      .Property("Min", &TTestAxis::GetMin, &TTestAxis::SetMin)
                                      .Build();
    return info;
}

const ClassInfo& TTestChannel::StaticClassInfo()
{
    static const ClassInfo info =
        ClassBuilder<TTestChannel>("TTestChannel", TZKCollectionItem::StaticClassInfo())
            .Property("Level", &TTestChannel::GetLevel, &TTestChannel::SetLevel, DefaultValue(0))
            .Property("Gain", &TTestChannel::GetGain, &TTestChannel::SetGain)
            .Property("Target", &TTestChannel::GetTarget, &TTestChannel::SetTarget)
            .Build();
    return info;
}

const ClassInfo& TTestChannels::StaticClassInfo()
{
    static const ClassInfo info = ClassBuilder<TTestChannels>("TTestChannels", TZKCollection::StaticClassInfo())
                                      .Property("Tag", &TTestChannels::GetTag, &TTestChannels::SetTag, DefaultValue(0))
                                      .Build();
    return info;
}

TTestComponent::TTestComponent(Component* AOwner)
    : TZKComponent(AOwner), FXAxis(Construct<TTestAxis>(this)), FChannels(Construct<TTestChannels>(this))
{
    ++live;
}

TTestComponent::~TTestComponent()
{
    // The channels are freed before the axis, which is the reverse of construction order.
    FChannels->Free();
    FXAxis->Free();
    --live;
}

const ClassInfo& TTestComponent::StaticClassInfo()
{
    static const ClassInfo info = [] {
        PropOptions mode;
        // The names map to the values 0, 1 and 2 by position. A name outside this list, such as
        // tmWarp, fails the read.
        mode.Names = {"tmOff", "tmSlow", "tmFast"};
        mode.HasDefault = true;
        mode.TypeName = "TTestMode";
        // Property order here is the write order that the fixture text follows. OnChange comes
        // last, which is why it is written after attack.
        return ClassBuilder<TTestComponent>("TTestComponent", TZKComponent::StaticClassInfo())
            .Property("XAxis", &TTestComponent::GetXAxis, &TTestComponent::SetXAxis)
            .Property("Channels", &TTestComponent::GetChannels, &TTestComponent::SetChannels)
            .Property("Mode", &TTestComponent::GetMode, &TTestComponent::SetMode, mode)
            .SetProperty("Options", &TTestComponent::GetOptions, &TTestComponent::SetOptions, {"toA", "toB", "toC"})
            .Property("Gain", &TTestComponent::GetGain, &TTestComponent::SetGain)
            .Property("Level", &TTestComponent::GetLevel, &TTestComponent::SetLevel)
            .Property("attack", &TTestComponent::GetAttack, &TTestComponent::SetAttack)
            .Property("Enabled", &TTestComponent::GetEnabled, &TTestComponent::SetEnabled, DefaultValue(0))
            .Property("Position", &TTestComponent::GetPosition, &TTestComponent::SetPosition, DefaultValue(0))
            .Property("Caption", &TTestComponent::GetCaption, &TTestComponent::SetCaption)
            .Property("Source", &TTestComponent::GetSource, &TTestComponent::SetSource)
            .Event("OnChange", &TTestComponent::OnChange)
            .Build();
    }();
    return info;
}

void TTestComponent::DoLoaded()
{
    // The base hook runs first, then the counter and the log are updated.
    TZKComponent::DoLoaded();
    ++loadedCalls;
    const Component* root = this;
    // Walks up the owners to the top-level root, so the count covers the whole tree as it stands
    // when this hook runs.
    while (root->Owner())
        root = root->Owner();
    componentsAtLoaded = root->ComponentCount();
    log.push_back(GetName());
}

void TTestComponent::DefineProperties(Filer& AFiler)
{
    TZKComponent::DefineProperties(AFiler);
    // Links is read and written through these two lambdas. The final argument is true only when
    // the list is non-empty, and the fixture writes Links only for Mixer1.
    AFiler.DefineProperty(
        "Links",
        [this](Reader& r) {
            // Clearing first makes a repeated Links entry replace the list rather than append to
            // it.
            FLinks.clear();
            r.ReadListBegin();
            while (!r.EndOfList())
                FLinks.push_back(r.ReadIdent());
            r.ReadListEnd();
        },
        [this](Writer& w) {
            w.WriteListBegin();
            for (const auto& l : FLinks)
                w.WriteIdent(l);
            w.WriteListEnd();
        },
        !FLinks.empty());
}

const ClassInfo& TOtherComponent::StaticClassInfo()
{
    static const ClassInfo info = ClassBuilder<TOtherComponent>("TOtherComponent", TZKComponent::StaticClassInfo())
                                      .Property("Gain", &TOtherComponent::GetGain, &TOtherComponent::SetGain)
                                      .Property("Caption", &TOtherComponent::GetCaption, &TOtherComponent::SetCaption)
                                      .Build();
    return info;
}

const ClassInfo& TTestForm::StaticClassInfo()
{
    // Events may refer only to methods registered here. FormChanged matches OnChange's
    // void(Persistent*) type but Refresh does not, and the tests use that mismatch to get a read
    // error.
    static const ClassInfo info = ClassBuilder<TTestForm>("TTestForm", TTestComponent::StaticClassInfo())
                                      .Method<void(Persistent*)>("FormChanged", &TTestForm::FormChanged)
                                      .Method<void()>("Refresh", &TTestForm::Refresh)
                                      .Build();
    return info;
}

const ClassInfo& TFailingComponent::StaticClassInfo()
{
    static const ClassInfo info =
        ClassBuilder<TFailingComponent>("TFailingComponent", TTestComponent::StaticClassInfo()).Build();
    return info;
}

void TFailingComponent::DoLoaded()
{
    // The parent hook runs first, so B is logged and counted before the throw.
    TTestComponent::DoLoaded();
    throw std::runtime_error("device busy");
}

// Registers the four component classes and the channel item class. The axis, ticks and channel
// collection are not registered here; their owners' constructors create them.
void RegisterFixtureClasses()
{
    RegisterClass(TTestComponent::StaticClassInfo());
    RegisterClass(TOtherComponent::StaticClassInfo());
    RegisterClass(TTestForm::StaticClassInfo());
    RegisterClass(TFailingComponent::StaticClassInfo());
    RegisterClass(TTestChannel::StaticClassInfo());
}
