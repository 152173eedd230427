// Reading and writing form descriptions with many sibling components: the
// time per component must not grow with the number of siblings.
#include <benchmark/benchmark.h>

#include <string>

#include "platform/FormDescription.h"

namespace {

using kv::platform::ClassBuilder;
using kv::platform::ClassInfo;
using kv::platform::Component;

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

const ClassInfo& TBenchLeaf::StaticClassInfo()
{
    static const ClassInfo info = ClassBuilder<TBenchLeaf>("TBenchLeaf", Component::StaticClassInfo())
                                      .Property("Tag", &TBenchLeaf::GetTag, &TBenchLeaf::SetTag)
                                      .Property("Caption", &TBenchLeaf::GetCaption, &TBenchLeaf::SetCaption)
                                      .Build();
    return info;
}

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
    std::string text = "object Root: TBenchRoot\n";
    for (int i = 0; i < components; ++i) {
        const std::string n = std::to_string(i);
        text += "  object Leaf" + n + ": TBenchLeaf\n    Tag = " + n + "\n    Caption = 'c" + n + "'\n  end\n";
    }
    return text + "end\n";
}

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
        Component* root = kv::platform::CreateComponent(text, nullptr);
        benchmark::DoNotOptimize(root);
        root->Free();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_ReadSiblingComponents)->Arg(1000)->Arg(20000)->Unit(benchmark::kMillisecond);

void BM_WriteSiblingComponents(benchmark::State& state)
{
    Register();
    Component* root = kv::platform::CreateComponent(Description(static_cast<int>(state.range(0))), nullptr);
    for (auto _ : state) {
        std::string text = kv::platform::WriteComponent(*root);
        benchmark::DoNotOptimize(text.data());
    }
    root->Free();
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_WriteSiblingComponents)->Arg(1000)->Arg(20000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
