// Reading and writing form descriptions with many sibling components: the
// time per component must not grow with the number of siblings, nor with
// the number of stored pin links and of live pins.
#include <benchmark/benchmark.h>

#include <string>

#include "framework/streams/KNStdTypes.h"
#include "framework/components/ZKComponent.h"
#include "platform/FormDescription.h"
#include "framework/pins/KNUnloadedPin.h"

namespace {

using kv::platform::ClassBuilder;
using kv::platform::ClassInfo;
using kv::platform::Component;

// A component with two published properties, Tag and Caption, which the description text sets on
// reading and WriteComponent reads back.
class TBenchLeaf : public Component {
public:
    using Component::Component;
    KV_DECLARE_CLASS()
    std::int32_t GetTag() const { return tag_; }
    void SetTag(std::int32_t v) { tag_ = v; }
    std::string GetCaption() const { return caption_; }
    void SetCaption(const std::string& v) { caption_ = v; }

private:
    std::int32_t tag_ = 0;
    std::string caption_;
};

// Built once in a function-local static. The builder records the property names the descriptions
// use, with Component as the parent class.
const ClassInfo& TBenchLeaf::StaticClassInfo()
{
    static const ClassInfo info = ClassBuilder<TBenchLeaf>("TBenchLeaf", Component::StaticClassInfo())
                                      .Property("Tag", &TBenchLeaf::GetTag, &TBenchLeaf::SetTag)
                                      .Property("Caption", &TBenchLeaf::GetCaption, &TBenchLeaf::SetCaption)
                                      .Build();
    return info;
}

// The top object of every description; it publishes no properties of its own.
class TBenchRoot : public Component {
public:
    using Component::Component;
    KV_DECLARE_CLASS()
};

const ClassInfo& TBenchRoot::StaticClassInfo()
{
    static const ClassInfo info = ClassBuilder<TBenchRoot>("TBenchRoot", Component::StaticClassInfo()).Build();
    return info;
}

// About 55 bytes a component, like the descriptions the program stores.
std::string Description(int components)
{
    // Each component adds four lines; for i = 3 they are "  object Leaf3: TBenchLeaf", "    Tag =
    // 3", "    Caption = 'c3'" and "  end".
    std::string text = "object Root: TBenchRoot\n";
    for (int i = 0; i < components; ++i) {
        const std::string n = std::to_string(i);
        text += "  object Leaf" + n + ": TBenchLeaf\n    Tag = " + n + "\n    Caption = 'c" + n + "'\n  end\n";
    }
    return text + "end\n";
}

// Runs on every entry to a benchmark function, before any text is read, so the class names in the
// descriptions can be resolved.
void Register()
{
    kv::platform::RegisterClass(TBenchRoot::StaticClassInfo());
    kv::platform::RegisterClass(TBenchLeaf::StaticClassInfo());
}

// Creates the tree from its text and frees it.
void BM_ReadSiblingComponents(benchmark::State& state)
{
    Register();
    const std::string text = Description(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        // With no owner, the root is freed explicitly at the end of each pass, so both creating
        // and freeing the tree are timed.
        Component* root = kv::platform::CreateComponent(text, nullptr);
        benchmark::DoNotOptimize(root);
        root->Free();
    }
    // Items are components, so the items-per-second figure shows directly whether time per
    // component grows with the count.
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_ReadSiblingComponents)->Arg(1000)->Arg(20000)->Unit(benchmark::kMillisecond);

void BM_WriteSiblingComponents(benchmark::State& state)
{
    Register();
    // The tree is read once, outside the loop, so only writing is timed.
    Component* root = kv::platform::CreateComponent(Description(static_cast<int>(state.range(0))), nullptr);
    for (auto _ : state) {
        std::string text = kv::platform::WriteComponent(*root);
        benchmark::DoNotOptimize(text.data());
    }
    root->Free();
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_WriteSiblingComponents)->Arg(1000)->Arg(20000)->Unit(benchmark::kMillisecond);

// Components with one pin each, published as OutputPin or InputPin.
class TBenchSource : public TZKComponent {
public:
    // The pin is constructed with this component and with the lock the TZKComponent base holds in
    // FLock.
    explicit TBenchSource(Component* AOwner) : TZKComponent(AOwner)
    {
        FOutput = kv::platform::Construct<TKNRealSourcePin>(this, FLock.get());
    }
    // The pin is freed explicitly when the component is destroyed.
    ~TBenchSource() override { FOutput->Free(); }
    KV_DECLARE_CLASS()
    TKNRealSourcePin* GetOutputPin() const { return FOutput; }
    TKNRealSourcePin* FOutput;
};

const ClassInfo& TBenchSource::StaticClassInfo()
{
    // Published read-only (no setter), so descriptions reach it only through sub-properties such
    // as OutputPin.Form and OutputPin.SinkPins.
    static const ClassInfo info = ClassBuilder<TBenchSource>("TBenchSource", TZKComponent::StaticClassInfo())
                                      .Property("OutputPin", &TBenchSource::GetOutputPin, nullptr)
                                      .Build();
    return info;
}

class TBenchSink : public TZKComponent {
public:
    explicit TBenchSink(Component* AOwner) : TZKComponent(AOwner)
    {
        FInput = kv::platform::Construct<TKNRealSinkPin>(this, FLock.get());
    }
    ~TBenchSink() override { FInput->Free(); }
    KV_DECLARE_CLASS()
    TKNRealSinkPin* GetInputPin() const { return FInput; }
    TKNRealSinkPin* FInput;
};

const ClassInfo& TBenchSink::StaticClassInfo()
{
    static const ClassInfo info = ClassBuilder<TBenchSink>("TBenchSink", TZKComponent::StaticClassInfo())
                                      .Property("InputPin", &TBenchSink::GetInputPin, nullptr)
                                      .Build();
    return info;
}

void RegisterPinComponents()
{
    Register();
    kv::platform::RegisterClass(TBenchSource::StaticClassInfo());
    kv::platform::RegisterClass(TBenchSink::StaticClassInfo());
}

// AFanOut false: N sources, each linked to its own sink; true: one source
// linked to N sinks. Each link is stored on both ends, the source first.
std::string LinkDescription(int ALinks, bool AFanOut)
{
    std::string text = "object Root: TBenchRoot\n";
    // Without fan-out, source i lists only sink i: for ALinks = 2, Src0 has (Root.Snk0.InputPin)
    // and Src1 has (Root.Snk1.InputPin). With fan-out and ALinks = 3, Src0 lists
    // Root.Snk0.InputPin Root.Snk1.InputPin Root.Snk2.InputPin.
    const int sources = AFanOut ? 1 : ALinks;
    for (int i = 0; i < sources; ++i) {
        text += "  object Src" + std::to_string(i) + ": TBenchSource\n    OutputPin.Form = Root\n";
        const int first = AFanOut ? 0 : i;
        const int last = AFanOut ? ALinks : i + 1;
        text += "    OutputPin.SinkPins = (";
        for (int k = first; k < last; ++k) {
            // Piece by piece: GCC 12 at -O3 warns falsely about the temporary of "..." + string.
            text += k > first ? " Root.Snk" : "Root.Snk";
            text += std::to_string(k);
            text += ".InputPin";
        }
        text += ")\n  end\n";
    }
    // All sinks follow all sources, so the sources' SinkPins name sinks that have not yet been
    // read, while each sink's SourcePin names a source already read.
    for (int i = 0; i < ALinks; ++i)
        text += "  object Snk" + std::to_string(i) +
                ": TBenchSink\n    InputPin.Form = Root\n    InputPin.SourcePin = Root.Src" +
                std::to_string(AFanOut ? 0 : i) + ".OutputPin\n  end\n";
    return text + "end\n";
}

// Reads the links (and frees the tree outside the timing).
void ReadLinks(benchmark::State& state, bool AFanOut)
{
    RegisterPinComponents();
    const std::string text = LinkDescription(static_cast<int>(state.range(0)), AFanOut);
    for (auto _ : state) {
        Component* root = kv::platform::CreateComponent(text, nullptr);
        benchmark::DoNotOptimize(root);
        // Freeing the tree and calling KNFreeUnloadedPins are both paused, so only CreateComponent
        // is measured.
        state.PauseTiming();
        root->Free();
        KNFreeUnloadedPins();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_ReadLinksStoredOnBothEnds(benchmark::State& state) { ReadLinks(state, false); }
// The four sizes show whether time per link grows with the number of links.
BENCHMARK(BM_ReadLinksStoredOnBothEnds)->Arg(2000)->Arg(5000)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond);

void BM_ReadOneSourceWithManySinks(benchmark::State& state) { ReadLinks(state, true); }
BENCHMARK(BM_ReadOneSourceWithManySinks)->Arg(2000)->Arg(5000)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond);

// Frees N components with a pin each (made outside the timing).
void BM_FreeComponentsWithPins(benchmark::State& state)
{
    RegisterPinComponents();
    for (auto _ : state) {
        state.PauseTiming();
        // The root and its N sources, each owned by the root, are built while the timer is paused;
        // only root->Free is timed.
        auto* root = kv::platform::Construct<TBenchRoot>(nullptr);
        for (int i = 0; i < state.range(0); ++i)
            kv::platform::Construct<TBenchSource>(root);
        state.ResumeTiming();
        root->Free();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_FreeComponentsWithPins)->Arg(5000)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond);

}  // namespace

// Defines main, which initialises the library and runs every benchmark registered above.
BENCHMARK_MAIN();
