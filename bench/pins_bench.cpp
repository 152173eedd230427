// The cost of one send through signal pins: SubmitBuffer of a 1,024-value
// real buffer to one and two sinks with empty handlers and through the
// real-to-binary converter, beside a plain loop of virtual calls. Every
// delivery checks that its buffer stands on the submitted block: the
// counter "copied" must stay 0 (no sample is copied on the way). Then one
// component lock's write section: taken on a free lock, and taken again by
// the thread that holds it (as nested calls of a component do).
#include <benchmark/benchmark.h>

#include "framework/streams/QDStreamTypes.h"
#include "platform/Classes.h"

namespace {

using kv::platform::Construct;
using kv::platform::Guid;
using kv::platform::Owned;
using kv::platform::Ref;

constexpr uint32_t kValues = 1024;

// The baseline: one virtual call per receiver and buffer.
struct Receiver {
    virtual ~Receiver() = default;
    virtual int Deliver(void* AOperation) = 0;
};
struct EmptyReceiver final : Receiver {
    int Deliver(void* AOperation) override
    {
        benchmark::DoNotOptimize(AOperation);
        return 0;
    }
};

void BM_VirtualCalls(benchmark::State& state)
{
    std::vector<std::unique_ptr<Receiver>> receivers;
    for (int i = 0; i < state.range(0); ++i)
        receivers.push_back(std::make_unique<EmptyReceiver>());
    int op = 0;
    for (auto _ : state)
        for (auto& r : receivers)
            benchmark::DoNotOptimize(r->Deliver(&op));
}
BENCHMARK(BM_VirtualCalls)->Arg(1)->Arg(2);

// Counts the deliveries whose buffer does not stand on the submitted block.
struct BlockCheck {
    TQDSmartBuffer* Expected = nullptr;
    int64_t Copied = 0;
    TQDOperationEvent Handler()
    {
        return [this](TKNBasicPin*, PDataTypeID, IKNNotifyOperation* op, TKNNotifyState) {
            if (auto* supplied = op->Instance()->As<TKNSuppliedBufferOperation>()) {
                auto* buffer = static_cast<TQDGenericBuffer*>(supplied->Buffer->GetInstance());
                Copied += buffer->DataContainer() != Expected;
            }
            return TKNNotifyResult(0);
        };
    }
};

// A signal input of exactly one stream type.
class TOneTypeSink : public TQDKNSinkPin {
public:
    TOneTypeSink(IKNLock* ALock, Guid AType, TQDOperationEvent AOnOperation)
        : TQDKNSinkPin(nullptr, ALock, std::move(AOnOperation))
    {
        AddSignalType(AType);
    }
};

void RunSubmit(benchmark::State& state, int ASinks, Guid ASinkType)
{
    // Each pin on its own component lock, as components have them.
    auto sourceLock = TKNLock::Create();
    Owned<TQDKNRealSourcePin> source(Construct<TQDKNRealSourcePin>(nullptr, sourceLock.get(), nullptr));
    BlockCheck check;
    std::vector<Ref<TKNLock>> locks;
    std::vector<Owned<TOneTypeSink>> sinks;
    for (int i = 0; i < ASinks; ++i) {
        locks.push_back(TKNLock::Create());
        sinks.emplace_back(Construct<TOneTypeSink>(locks.back().get(), ASinkType, check.Handler()));
        sinks.back()->Connect(source.get());
    }
    auto buffer = TQDRealBuffer::CreateSize(kValues);
    check.Expected = buffer->DataContainer();
    for (auto _ : state)
        source->SubmitBuffer(*buffer);
    state.counters["copied"] = static_cast<double>(check.Copied);
    state.counters["converters"] = source->GetConverterCount();
}

void BM_SubmitBuffer(benchmark::State& state) { RunSubmit(state, static_cast<int>(state.range(0)), GUID_QDRealArray); }
BENCHMARK(BM_SubmitBuffer)->Arg(1)->Arg(2);

void BM_SubmitBufferThroughRealToBinary(benchmark::State& state) { RunSubmit(state, 1, GUID_QDBinaryArray); }
BENCHMARK(BM_SubmitBufferThroughRealToBinary);

void BM_WriteSection(benchmark::State& state)
{
    auto lock = TKNLock::Create();
    for (auto _ : state) {
        auto section = lock->WriteLock();
        benchmark::DoNotOptimize(section.get());
    }
}
BENCHMARK(BM_WriteSection);

void BM_NestedWriteSection(benchmark::State& state)
{
    auto lock = TKNLock::Create();
    auto outer = lock->WriteLock();
    for (auto _ : state) {
        auto section = lock->WriteLock();
        benchmark::DoNotOptimize(section.get());
    }
}
BENCHMARK(BM_NestedWriteSection);

}  // namespace

BENCHMARK_MAIN();
