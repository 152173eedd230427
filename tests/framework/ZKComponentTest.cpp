// The component lock object's setters and getters, lock sharing between a
// component and its settings objects and collections, the start hook and
// copying by published properties.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <thread>

#include "tests/framework/FormFixtures.h"

using namespace kv::platform;

namespace {

// The lock's change hook and a setter's reaction both capture this, so a HookCounter must stay
// where it was built and never be copied or moved.
struct HookCounter {
    int reactions = 0, changes = 0;
    TZKLockRef lock = TZKLock::Create([this] { ++changes; });
    TZKPropUpdateFunc reaction = [this] { ++reactions; };
};

}  // namespace

TEST(ZKLockSetters, ClampThenStoreOnlyChanges)
{
    enum Op { Plain, Min, Max, MinMax };
    const struct {
        const char* name;
        Op op;
        std::int32_t initial, value, min, max, stored;
        bool changed;
    } cases[] = {
        {"same value", Plain, 4, 4, 0, 0, 4, false},
        {"new value", Plain, 4, 5, 0, 0, 5, true},
        {"below min is raised", Min, 0, -3, 2, 0, 2, true},
        {"raised to a min already held", Min, 2, -3, 2, 0, 2, false},
        {"above max is lowered", Max, 0, 9, 0, 7, 7, true},
        {"min above max gives max", MinMax, 3, 5, 10, 0, 0, true},
        {"inside the range", MinMax, 3, 5, 0, 10, 5, true},
    };
    // Clamping comes before the comparison. For "min above max gives max", 5 is raised to 10 and
    // then lowered to 0, so the maximum wins. For "raised to a min already held", -3 becomes 2,
    // equal to the field, so nothing fires.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HookCounter h;
        std::int32_t field = c.initial;
        bool changed = false;
        switch (c.op) {
            case Plain: changed = h.lock->Setter(field, c.value, h.reaction); break;
            case Min: changed = h.lock->SetterMin(field, c.value, c.min, h.reaction); break;
            case Max: changed = h.lock->SetterMax(field, c.value, c.max, h.reaction); break;
            case MinMax: changed = h.lock->SetterMinMax(field, c.value, c.min, c.max, h.reaction); break;
        }
        EXPECT_EQ(field, c.stored);
        EXPECT_EQ(changed, c.changed);
        // On a change the reaction and the hook each run exactly once; an unchanged value runs
        // neither.
        EXPECT_EQ(h.reactions, c.changed ? 1 : 0);
        EXPECT_EQ(h.changes, c.changed ? 1 : 0);
    }
}

TEST(ZKLockSetters, ComparesInTheValueTypesOwnTerms)
{
    HookCounter h;
    std::uint32_t cardinal = 0;
    // Compared as unsigned, 0xFFFFFFFF is above 5 and kept; a signed comparison would see -1 and
    // raise it.
    EXPECT_TRUE(h.lock->SetterMin(cardinal, 0xFFFFFFFFu, 5u));  // unsigned order: not below the minimum
    EXPECT_EQ(cardinal, 0xFFFFFFFFu);
    std::uint8_t byte = 0;
    EXPECT_TRUE(h.lock->SetterMax(byte, std::uint8_t{200}, std::uint8_t{100}));
    EXPECT_EQ(byte, 100);

    std::int64_t wide = 1;
    // A comparison cut to 32 bits would see 1 == 1 and miss this change.
    EXPECT_TRUE(h.lock->Setter(wide, std::int64_t{1} + (std::int64_t{1} << 40)));  // differs only above bit 31

    double real = 0.1;
    EXPECT_FALSE(h.lock->Setter(real, 0.1));
    // Doubles compare exactly: the next representable value counts as a change.
    EXPECT_TRUE(h.lock->Setter(real, std::nextafter(0.1, 1.0)));
    float single = 1.0f;
    EXPECT_TRUE(h.lock->SetterMinMax(single, 5.0f, 0.0f, 2.5f));
    EXPECT_EQ(single, 2.5f);

    std::string text = "abc";
    EXPECT_FALSE(h.lock->Setter(text, std::string("abc")));  // by content
    std::uint32_t colour = 0x10;
    EXPECT_TRUE(h.lock->Setter(colour, 0x20u, true, nullptr));  // the extra argument is ignored
    // Six changes: cardinal, byte, wide, real's next value, single and colour; the equal double
    // and the equal string add none.
    EXPECT_EQ(h.changes, 6);
    EXPECT_EQ(h.lock->Getter(text), "abc");
}

TEST(ZKLockSetters, ReactionThenHookUnderTheWriteSection)
{
    std::vector<std::string> order;
    TZKLockRef lock;
    // The hook captures lock by reference; it only runs from a later setter, by which time the
    // variable holds the created lock.
    lock = TZKLock::Create([&] {
        order.push_back("hook");
        EXPECT_TRUE(lock->Instance()->HeldByCallingThread());
    });
    int field = 0;
    lock->Setter(field, 1, [&] {
        order.push_back("reaction");
        EXPECT_TRUE(lock->Instance()->HeldByCallingThread());
    });
    // The reaction runs before the hook, both inside the write section; the section is released
    // before Setter returns.
    EXPECT_EQ(order, (std::vector<std::string>{"reaction", "hook"}));
    EXPECT_FALSE(lock->Instance()->HeldByCallingThread());

    // A raising reaction passes its exception on, with the value stored and the lock free.
    EXPECT_THROW(lock->Setter(field, 2, [] { throw EConvertError("refused"); }), EConvertError);
    // The value is stored before the reaction runs, so it remains 2 although the reaction threw.
    EXPECT_EQ(field, 2);
    EXPECT_FALSE(lock->Instance()->GetCounts().Held);
}

TEST(ZKSharing, SettingsObjectsShareTheLockWithTheirOwnHooks)
{
    Owned<TTestComponent> comp(Construct<TTestComponent>(nullptr));
    std::vector<Persistent*> senders;
    Owned<TTestTicks> notify(Construct<TTestTicks>(comp.get(), [&](Persistent* s) { senders.push_back(s); }));
    // A settings object made with an owner takes the owner's lock instance but reports to its own
    // callback.
    EXPECT_EQ(notify->Lock()->Instance(), comp->Lock()->Instance());
    notify->SetStartFrom(3.0);
    notify->SetStartFrom(3.0);
    // The second call stores an equal value, so only one notice arrives, and the component's own
    // hook never hears it.
    EXPECT_EQ(senders, std::vector<Persistent*>{notify.get()});
    EXPECT_EQ(comp->changes, 0);

    // Created with an explicit lock: shares that lock, keeps its own hook.
    Owned<TTestTicks> explicitLock(
        Construct<TTestTicks>(nullptr, comp->GetXAxis()->Lock().get(), [&](Persistent* s) { senders.push_back(s); }));
    EXPECT_EQ(explicitLock->Lock()->Instance(), comp->Lock()->Instance());
    explicitLock->SetCount(20);
    EXPECT_EQ(senders.back(), explicitLock.get());

    // A collection made with an explicit lock object uses it as it is: the
    // changes reach the hook of whoever made that lock.
    HookCounter h;
    // The collection keeps h.lock, so its changes reach h's hook instead of its own counter.
    Owned<TTestChannels> shared(Construct<TTestChannels>(nullptr, h.lock));
    shared->SetTag(5);
    EXPECT_EQ(h.changes, 1);
    EXPECT_EQ(shared->changes, 0);
    comp->GetChannels()->SetTag(5);
    // The component's own collection reports to itself, not to the component whose lock it shares.
    EXPECT_EQ(comp->GetChannels()->changes, 1);
    EXPECT_EQ(comp->changes, 0);
}

TEST(ZKComponent, DoLoadedOnceWhenCreatedByCode)
{
    TTestComponent::log.clear();
    Owned<TTestComponent> running(Construct<TTestComponent>(nullptr));
    EXPECT_EQ(running->loadedCalls, 1);  // at construction

    auto* child = Construct<TTestComponent>(running.get());
    // A child of a component that is not loading is loaded at construction too.
    EXPECT_EQ(child->loadedCalls, 1);  // owned by a running component

    running->SetLoading(true);
    // Loading is looked for up the owner chain: child is not loading, but its owner running is.
    auto* waiting = Construct<TTestComponent>(child);  // an owner up the chain is loading
    EXPECT_EQ(waiting->loadedCalls, 0);
    running->Loaded();
    EXPECT_EQ(running->loadedCalls, 2);  // Loaded is the second path, run by the reader
}

TEST(ZKComponent, AssignCopiesPublishedPropertiesExceptNameAndEvents)
{
    Owned<TTestComponent> from(Construct<TTestComponent>(nullptr)), to(Construct<TTestComponent>(nullptr));
    from->SetName("From");
    to->SetName("To");
    from->SetGain(-4.5);
    from->SetMode(tmFast);
    from->SetCaption("x");
    from->GetXAxis()->GetMajorTicks()->SetStartFrom(0.0);
    from->GetChannels()->Add();
    static_cast<TTestChannel*>(from->GetChannels()->Items(0))->SetLevel(9);
    int handlerCalls = 0;
    to->OnChange = [&](Persistent*) { ++handlerCalls; };
    to->GetXAxis()->GetMajorTicks()->FOnChange = [&](Persistent*) {
        // The test only asserts this if Assign reaches the ticks' setter, which it does, because
        // the start value differs.
        EXPECT_GE(to->Lock()->Instance()->GetCounts().Locks, 2);  // Assign's section and the setter's
    };

    to->Assign(from.get());
    // The name stays, and to's own OnChange handler is kept rather than overwritten.
    EXPECT_EQ(to->GetName(), "To");
    EXPECT_EQ(to->GetGain(), -4.5);
    EXPECT_EQ(to->GetMode(), tmFast);
    EXPECT_EQ(to->GetCaption(), "x");
    EXPECT_EQ(to->GetXAxis()->GetMajorTicks()->GetStartFrom(), 0.0);
    ASSERT_EQ(to->GetChannels()->Count(), 1);
    EXPECT_EQ(static_cast<TTestChannel*>(to->GetChannels()->Items(0))->GetLevel(), 9);
    EXPECT_TRUE(to->OnChange);
    // Assign leaves no section held, nested ones included.
    EXPECT_FALSE(to->Lock()->Instance()->GetCounts().Held);

    // Another component class: only the properties with the same kind.
    Owned<TOtherComponent> other(Construct<TOtherComponent>(nullptr));
    to->Assign(other.get());
    EXPECT_EQ(to->GetCaption(), "other");
    // Properties are copied only between matching kinds; Caption matches, Gain does not.
    EXPECT_EQ(to->GetGain(), -4.5);  // an integer Gain does not go into a float Gain

    Owned<Component> plain(Construct<Component>(nullptr));
    try {
        // A class with neither a shared ancestor nor matching properties raises EConvertError with
        // both class names.
        to->Assign(plain.get());
        FAIL() << "assigned from an unrelated class";
    } catch (const EConvertError& e) {
        EXPECT_STREQ(e.what(), "Cannot assign a TComponent to a TTestComponent.");
    }
}

TEST(ZKCollections, ItemsAnnouncedOnceAndEditorsCleared)
{
    Owned<TTestComponent> comp(Construct<TTestComponent>(nullptr));
    TTestChannels* channels = comp->GetChannels();
    auto* first = static_cast<TTestChannel*>(channels->Add());
    auto* second = static_cast<TTestChannel*>(channels->Add());
    EXPECT_EQ(channels->added, 2);
    // Moving an item changes its index without announcing it again.
    second->SetIndex(0);
    EXPECT_EQ(channels->Items(0), second);
    EXPECT_EQ(channels->added, 2);

    // An item's setter calls the item's own hook, not the collection's, while the item uses the
    // component's lock instance.
    first->SetGain(3.0);
    EXPECT_EQ(first->changes, 1);
    EXPECT_EQ(channels->changes, 0);
    EXPECT_EQ(first->Lock()->Instance(), comp->Lock()->Instance());

    TKNExtCollectionItem* editing = first;
    first->CurrentEditorPtr = &editing;
    // After the move, first sits at index 1; deleting it clears the editor variable it pointed to.
    channels->Delete(1);
    EXPECT_EQ(editing, nullptr);
    EXPECT_EQ(channels->Count(), 1);
}

TEST(ZKCollections, AssignCopiesSettingsAndReplacesItems)
{
    Owned<TTestComponent> a(Construct<TTestComponent>(nullptr)), b(Construct<TTestComponent>(nullptr));
    a->GetChannels()->SetTag(3);
    static_cast<TTestChannel*>(a->GetChannels()->Add())->SetGain(0.5);
    b->GetChannels()->Add();
    b->GetChannels()->Add();
    // Assigning from a collection of the same class copies its own settings such as Tag, and
    // replaces b's two items with a's one.
    b->GetChannels()->Assign(a->GetChannels());
    EXPECT_EQ(b->GetChannels()->GetTag(), 3);
    ASSERT_EQ(b->GetChannels()->Count(), 1);
    EXPECT_EQ(static_cast<TTestChannel*>(b->GetChannels()->Items(0))->GetGain(), 0.5);

    // From a plain collection only the items are replaced.
    Collection plain(TTestChannel::StaticClassInfo());
    // A plain Collection carries no Tag, so Tag keeps 3 while the items are replaced by none.
    b->GetChannels()->Assign(&plain);
    EXPECT_EQ(b->GetChannels()->GetTag(), 3);
    EXPECT_EQ(b->GetChannels()->Count(), 0);
}

TEST(ZKCustomControl, AssignsOnlyFromControlsAndPublishesVisible)
{
    Owned<TZKCustomControl> a(Construct<TZKCustomControl>(nullptr)), b(Construct<TZKCustomControl>(nullptr));
    a->SetVisible(false);
    b->Assign(a.get());
    EXPECT_FALSE(b->GetVisible());
    Owned<TTestComponent> comp(Construct<TTestComponent>(nullptr));
    // Assign accepts only controls; a component that is not a control raises EConvertError.
    EXPECT_THROW(b->Assign(comp.get()), EConvertError);
    const PropInfo* visible = TZKCustomControl::StaticClassInfo().FindProperty("visible");
    ASSERT_NE(visible, nullptr);
    EXPECT_EQ(visible->TypeName, "Boolean");
    EXPECT_EQ(TZKCustomControl::StaticClassInfo().FindProperty("OnResize")->Kind, TypeKind::Method);
}

TEST(ZKCollections, ListenersHearAdditionsAndRemovalsDespiteFailures)
{
    struct Listener : IKNCollectionNotify {
        bool raise = false;
        int added = 0, removed = 0;
        void ItemAdded(TKNExtCollection*, CollectionItem*) override
        {
            ++added;
            if (raise)
                throw EConvertError("listener failed");
        }
        void ItemRemoved(TKNExtCollection*, CollectionItem*) override { ++removed; }
    };
    Ref<Listener> failing(new Listener), quiet(new Listener);
    failing->raise = true;
    Owned<TTestComponent> comp(Construct<TTestComponent>(nullptr));
    comp->GetChannels()->AddNotify(failing);
    comp->GetChannels()->AddNotify(quiet);
    // Add is not wrapped here, so it must catch the failing listener's exception and still call
    // quiet, or the test would error.
    comp->GetChannels()->Add();
    comp->GetChannels()->Delete(0);
    EXPECT_EQ(failing->added, 1);
    EXPECT_EQ(quiet->added, 1);
    EXPECT_EQ(quiet->removed, 1);
}

TEST(ZKLockDeathTest, SectionMustEndOnItsOwnThread)
{
    // The statement starts a thread, so gtest's threadsafe style reruns the test binary to run it
    // in a fresh process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            auto lock = TKNLock::Create();
            auto section = lock->WriteLock();
            std::thread([&] { section.reset(); }).join();
        },
        "must end on the thread that took it");
}
