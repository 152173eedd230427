/*
 * Tests of item lists, in which a host component owns a TZKComponentElements list and counts every
 * change notice that list raises. A glass-panel subclass differs from the host only in its class
 * name. A draw layer names TQDComponentItems as its owner list class. The fixture opens the
 * collection module and registers all three classes, so that CreateComponent can build them from
 * the class names in stream text; TearDown closes the module again. The tests cover nested
 * startup, index clamping on move, the _OwnerCollection stream entry, automatic joining on read,
 * and layer links with cached data.
 */
#include "DisplayTestSupport.h"
#include "display/common/QDComponentCollection.h"
#include "platform/FormDescription.h"

namespace kv::display::test {
namespace {

// A form with a list property of elements, and an item control.
class TItemHost : public TZKComponent {
public:
    // The elements list is built over this host and its lock. Its lambda bumps Changes once per
    // notice, and the tests count notices through that field.
    explicit TItemHost(Component* AOwner)
        : TZKComponent(AOwner),
          FElements(Construct<TZKComponentElements>(
              this, FLock.get(), [this] { ++Changes; }, nullptr))
    {
    }
    KV_DECLARE_CLASS()
    TZKComponentElements* GetElements() const { return FElements.get(); }
    // The setter ignores its argument, so the Elements property always reports the list the host
    // constructed.
    void SetElements(TZKComponentElements*) {}
    // Number of change notices the elements list has raised; three Adds take it from 0 to 3.
    int Changes = 0;

private:
    Owned<TZKComponentElements> FElements;
};

// Class info for the host, under the stream name "TItemHost", with a single Elements property
// wired to the getter and the no-op setter.
const ClassInfo& TItemHost::StaticClassInfo()
{
    static const ClassInfo info = ClassBuilder<TItemHost>("TItemHost", TZKComponent::StaticClassInfo())
                                      .Property("Elements", &TItemHost::GetElements, &TItemHost::SetElements)
                                      .Build();
    return info;
}

// A parent of the excepted class name: its lists are never joined automatically.
class TWVGlassPanel : public TItemHost {
public:
    using TItemHost::TItemHost;
    KV_DECLARE_CLASS()
};
// No properties are added here, so Elements comes from the parent's class info; only the name
// "TWVGlassPanel" tells this class apart.
const ClassInfo& TWVGlassPanel::StaticClassInfo()
{
    static const ClassInfo info = ClassBuilder<TWVGlassPanel>("TWVGlassPanel", TItemHost::StaticClassInfo()).Build();
    return info;
}

class TTestLayer : public TZKControlDrawLayer {
public:
    using TZKControlDrawLayer::TZKControlDrawLayer;
    KV_DECLARE_CLASS()
    const ClassInfo& GetOwnerListClass() const override { return TQDComponentItems::StaticClassInfo(); }
};
// Class info for the test layer, registered under the name used in the stream text "object L:
// TTestLayer".
const ClassInfo& TTestLayer::StaticClassInfo()
{
    static const ClassInfo info =
        ClassBuilder<TTestLayer>("TTestLayer", TZKControlDrawLayer::StaticClassInfo()).Build();
    return info;
}

class ItemLists : public ::testing::Test {
protected:
    // Startup here pairs with the Shutdown in TearDown. Registration lets stream text name these
    // classes.
    void SetUp() override
    {
        QDComponentCollectionStartup();
        RegisterClass(TItemHost::StaticClassInfo());
        RegisterClass(TWVGlassPanel::StaticClassInfo());
        RegisterClass(TTestLayer::StaticClassInfo());
    }
    void TearDown() override { QDComponentCollectionShutdown(); }
};

// A second Startup inside the fixture's, followed by one Shutdown, must leave the hidden form and
// the class list alive, because the fixture's own start is still open.
TEST_F(ItemLists, StartUpIsCounted)
{
    QWidget* form = QDHiddenForm();
    ASSERT_NE(form, nullptr);
    QDComponentCollectionStartup();
    EXPECT_EQ(QDHiddenForm(), form);
    QDComponentCollectionShutdown();
    EXPECT_EQ(QDHiddenForm(), form);
    EXPECT_NE(QDCollectionComponentClasses(), nullptr);
}

TEST_F(ItemLists, ItemsMoveWithClampedIndices)
{
    Owned<TItemHost> host(Construct<TItemHost>(nullptr));
    TTestLayer* a = Construct<TTestLayer>(host.get());
    TTestLayer* b = Construct<TTestLayer>(host.get());
    TTestLayer* c = Construct<TTestLayer>(host.get());
    // A layer that belongs to no list reports index -1.
    EXPECT_EQ(a->GetItemIndex(), -1);
    for (TTestLayer* l : {a, b, c})
        host->GetElements()->Add(l);
    // Three Adds raise three notices.
    EXPECT_EQ(host->Changes, 3);
    EXPECT_EQ(a->GetParentComponent(), host.get());
    // An index below zero clamps to 0, and 99 clamps to Count - 1, which is 2 with three items.
    c->SetItemIndex(-5);
    EXPECT_EQ(c->GetItemIndex(), 0);
    c->SetItemIndex(99);
    EXPECT_EQ(c->GetItemIndex(), 2);
    const int changes = host->Changes;
    // Setting the index the item already holds raises no notice.
    c->SetItemIndex(2);
    EXPECT_EQ(host->Changes, changes) << "no change, no notice";
    // Freeing a member removes it from its list, so the count drops from 3 to 2.
    b->Free();
    EXPECT_EQ(host->GetElements()->Count(), 2);
}

TEST_F(ItemLists, OwnerCollectionEntryAndAutomaticJoining)
{
    Owned<TItemHost> host(Construct<TItemHost>(nullptr));
    host->SetName("Host");
    TTestLayer* layer = Construct<TTestLayer>(host.get());
    layer->SetName("Layer1");
    host->GetElements()->Add(layer);
    // The writer records which list property the layer belongs to. Reading the text back puts
    // Layer1 into the new host's Elements.
    const std::string text = WriteComponent(*host);
    EXPECT_NE(text.find("_OwnerCollection = Elements"), std::string::npos) << text;

    Owned<Component> read(CreateComponent(text, nullptr));
    auto* readHost = dynamic_cast<TItemHost*>(read.get());
    ASSERT_NE(readHost, nullptr);
    ASSERT_EQ(readHost->GetElements()->Count(), 1);
    EXPECT_EQ(readHost->GetElements()->Items(0)->GetName(), "Layer1");

    // Without the entry, a loaded control joins the parent's first fitting list...
    Owned<Component> joined(CreateComponent("object H: TItemHost\n  object L: TTestLayer\n  end\nend\n", nullptr));
    EXPECT_EQ(static_cast<TItemHost*>(joined.get())->GetElements()->Count(), 1);
    // ...except under a "TWVGlassPanel".
    Owned<Component> glass(CreateComponent("object G: TWVGlassPanel\n  object L: TTestLayer\n  end\nend\n", nullptr));
    // Under the glass panel the layer is created as a component but joins no list and gets no
    // parent.
    EXPECT_EQ(static_cast<TItemHost*>(glass.get())->GetElements()->Count(), 0);
    EXPECT_FALSE(static_cast<TTestLayer*>(glass->Components(0))->HasParent());
}

TEST_F(ItemLists, LayerLinksAndCachedData)
{
    Owned<TItemHost> host(Construct<TItemHost>(nullptr));
    TTestLayer* a = Construct<TTestLayer>(host.get());
    TTestLayer* b = Construct<TTestLayer>(host.get());
    host->GetElements()->Add(a);
    host->GetElements()->Add(b);
    // A link collection owned by layer a, whose items are of class TZKLayerCollectionItem.
    Owned<TZKCollection> links(Construct<TZKCollection>(a, TZKLayerCollectionItem::StaticClassInfo()));
    auto* link = static_cast<TZKLayerCollectionItem*>(links->Add());
    link->SetLayer(a);  // the collection's owner itself: refused
    EXPECT_EQ(link->GetLayer(), nullptr);
    link->SetLayer(b);
    EXPECT_EQ(link->GetLayer(), b);
    // LayerIndex is b's position in the host's list: a is at 0 and b is at 1.
    EXPECT_EQ(link->LayerIndex(), 1);
    // The target layer keeps a record of each link that points at it.
    ASSERT_EQ(b->LayerLinks().size(), 1u);

    // Cached data is keyed by link, and the layer takes ownership of the value it is given;
    // setting nullptr clears the entry.
    a->SetChachedData(link, Owned<Persistent>(Construct<TQDDisplayBrush>()));
    EXPECT_NE(a->GetChachedData(link), nullptr);
    a->SetChachedData(link, nullptr);
    EXPECT_EQ(a->GetChachedData(link), nullptr);

    b->Free();  // frees the link that points at it
    EXPECT_EQ(links->Count(), 0);
}

}  // namespace
}  // namespace kv::display::test
