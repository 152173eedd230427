#include "platform/Classes.h"

#include <gtest/gtest.h>

namespace {

using kv::platform::Component;
using kv::platform::Construct;
using kv::platform::EComponentError;
using kv::platform::Owned;

// Names are looked up ignoring ASCII case; a rename or a free releases the old name.
TEST(ComponentNames, LookupFollowsRenamesAndFrees)
{
    Owned<Component> owner(Construct<Component>(nullptr));
    Component* a = Construct<Component>(owner.get());
    Component* b = Construct<Component>(owner.get());
    a->SetName("Alpha");
    EXPECT_EQ(owner->FindComponent("ALPHA"), a);
    EXPECT_EQ(owner->FindComponent(""), nullptr);  // unnamed components are never found
    EXPECT_THROW(b->SetName("alpha"), EComponentError);
    EXPECT_EQ(b->GetName(), "");

    a->SetName("ALPHA");  // a change of case only
    EXPECT_EQ(owner->FindComponent("alpha"), a);
    a->SetName("Beta");
    EXPECT_EQ(owner->FindComponent("Alpha"), nullptr);
    b->SetName("Alpha");
    EXPECT_EQ(owner->FindComponent("alpha"), b);

    a->Free();
    EXPECT_EQ(owner->FindComponent("Beta"), nullptr);
    b->SetName("");
    EXPECT_EQ(owner->FindComponent("Alpha"), nullptr);
    Component* c = Construct<Component>(owner.get());
    c->SetName("Beta");
    EXPECT_EQ(owner->FindComponent("beta"), c);
    EXPECT_EQ(owner->ComponentCount(), 2);
}

}  // namespace

namespace {

// A component taken into another owner leaves the first one's lists, is
// found by name in the new one and is freed with it; a taken name refuses
// the move and changes nothing.
TEST(ComponentNames, InsertComponentMovesOwnership)
{
    Owned<Component> first(Construct<Component>(nullptr));
    Owned<Component> second(Construct<Component>(nullptr));
    Component* moved = Construct<Component>(first.get());
    moved->SetName("Layer1");
    second->InsertComponent(moved);
    EXPECT_EQ(moved->Owner(), second.get());
    EXPECT_EQ(first->ComponentCount(), 0);
    EXPECT_EQ(first->FindComponent("Layer1"), nullptr);
    EXPECT_EQ(second->FindComponent("layer1"), moved);

    Component* clash = Construct<Component>(first.get());
    clash->SetName("Layer1");
    EXPECT_THROW(second->InsertComponent(clash), EComponentError);
    EXPECT_EQ(clash->Owner(), first.get());
    EXPECT_EQ(first->FindComponent("Layer1"), clash);

    second.reset();  // frees what it took
    EXPECT_EQ(first->ComponentCount(), 1);
}

}  // namespace
