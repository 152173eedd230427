// Pooled blocks against the heap, copy-on-write and the buffer queue.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <thread>

#include "framework/buffers/QDSimpleDataBuffer.h"
#include "framework/buffers/QDVariantStorages.h"
#include "primitives/PrimitiveLibrary.h"

using kv::platform::Ref;

namespace {

constexpr uint32_t kBlockBytes = 8192;

void BM_PoolAllocateFree8K(benchmark::State& state)
{
    for (auto _ : state) {
        void* p = QDAllocate(kBlockBytes);
        benchmark::DoNotOptimize(p);
        QDDeallocate(p, kBlockBytes);
    }
}
BENCHMARK(BM_PoolAllocateFree8K);

void BM_MallocFree8K(benchmark::State& state)
{
    for (auto _ : state) {
        void* p = std::malloc(kBlockBytes);
        benchmark::DoNotOptimize(p);
        std::free(p);
    }
}
BENCHMARK(BM_MallocFree8K);

// A whole buffer: block object, data block and buffer object.
void BM_RealBufferCreateDestroy1024(benchmark::State& state)
{
    for (auto _ : state) {
        auto b = TQDRealBuffer::CreateSize(1024);
        benchmark::DoNotOptimize(b.get());
    }
}
BENCHMARK(BM_RealBufferCreateDestroy1024);

// MakeCopy shares; the first write copies the 8 KB block once.
void BM_MakeCopyAndFirstWrite1024(benchmark::State& state)
{
    auto source = TQDRealBuffer::CreateValue(1024, 1.0);
    for (auto _ : state) {
        Ref<TQDBasicBuffer> copy = source->MakeCopy();
        auto* real = static_cast<TQDRealBuffer*>(copy.get());
        real->SetItem(0, 2.0);
        benchmark::DoNotOptimize(real->Read());
    }
    state.SetBytesProcessed(state.iterations() * 8192);
}
BENCHMARK(BM_MakeCopyAndFirstWrite1024);

// One 1,024-sample buffer in, 1,024 samples out.
void BM_QueuePushPop1024(benchmark::State& state)
{
    TQDBufferQueue queue;
    auto input = TQDRealBuffer::CreateValue(1024, 1.0);
    auto target = TQDRealBuffer::CreateSize(1024);
    for (auto _ : state) {
        queue.Push(Ref<IQDDataBuffer>(TQDRealBuffer::CreateCopy(*input)));
        benchmark::DoNotOptimize(queue.Pop(*target));
    }
    state.SetItemsProcessed(state.iterations() * 1024);
}
BENCHMARK(BM_QueuePushPop1024);

}  // namespace

int main(int argc, char** argv)
{
    // The program runs with worker threads, as the analyser does: the C
    // library's heap skips its locking while a process has never had a
    // second thread, which would flatter malloc/free here.
    std::thread([] {}).join();
    StartPrimitiveLibrary();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    StopPrimitiveLibrary();
    return 0;
}
