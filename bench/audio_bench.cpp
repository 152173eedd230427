// The mixer's output buffer from three inputs and the audio buffer
// operations it rests on, each per 1,024-frame stereo 16-bit buffer and as a
// multiple of real time (such a buffer lasts 23.2 ms at 44,100 Hz).
#include <benchmark/benchmark.h>

#include <algorithm>

#include "audio/mixing/HCAudioMixer.h"
#include "framework/buffers/QDInternalStore.h"
#include "platform/Classes.h"
#include "primitives/PrimitiveLibrary.h"

using kv::platform::Ref;

namespace {

constexpr uint32_t kFrames = 1024;
constexpr double kBufferSeconds = kFrames / 44100.0;

void ReportRealTime(benchmark::State& state)
{
    state.counters["x_realtime"] = benchmark::Counter(kBufferSeconds, benchmark::Counter::kIsIterationInvariantRate);
}

THCWaveFormatExtensible Stereo16(uint32_t ARate)
{
    THCWaveFormatExtensible f;
    FillWaveFormat(f, ARate, 16, 2, 3);
    return f;
}

Ref<THCAudioBuffer> Noise(uint32_t ARate, uint32_t AFrames)
{
    auto b = THCAudioBuffer::CreateWaveFormat(Stereo16(ARate), AFrames);
    int16_t* s = reinterpret_cast<int16_t*>(b->GetWriteData());
    uint32_t seed = 1;
    for (uint32_t i = 0; i < AFrames * 2; ++i) {
        seed = seed * 1664525u + 1013904223u;
        s[i] = static_cast<int16_t>(seed >> 20);
    }
    return b;
}

// Three inputs, two at the output rate and one at 100 kHz (2,322 frames
// stretched into each output buffer); the output goes to a sink that keeps
// nothing. One iteration delivers one buffer to each input and so makes
// one output buffer.
void BM_MixerOutputBuffer(benchmark::State& state)
{
    using kv::platform::Construct;
    using kv::platform::Owned;
    Owned<THCAudioMixer> mixer{Construct<THCAudioMixer>(nullptr)};
    auto* format = mixer->GetAudioFormat();
    format->SetEnabled(true);
    format->SetSampleRate(44100);
    format->SetBufferSize(kFrames);
    int64_t outputs = 0;
    // Pooled bytes held while the output is delivered (the mix's own
    // buffers), above what the inputs' buffers hold.
    auto& pool = TQDSmartBufferManager::Instance();
    uint64_t baseline = 0, inMix = 0;
    Owned<THCKNAudioSinkPin> out{Construct<THCKNAudioSinkPin>(
        nullptr, nullptr, [&](TKNBasicPin*, PDataTypeID, IKNNotifyOperation* O, TKNNotifyState) {
            if (O->Instance()->Is<TKNSuppliedBufferOperation>()) {
                ++outputs;
                inMix = std::max(inMix, pool.BytesInUse() - baseline);
            }
            return TKNNotifyResult(0);
        })};
    out->Connect(mixer->GetOutputPin());
    const uint32_t rates[] = {44100, 44100, 100000};
    std::vector<Owned<THCKNAudioSourcePin>> sources;
    std::vector<Ref<THCAudioBuffer>> buffers;
    for (uint32_t rate : rates) {
        auto* item = mixer->GetChannels()->Add();
        item->SetCoefficient(0.5);
        sources.emplace_back(Construct<THCKNAudioSourcePin>(nullptr, nullptr, nullptr));
        item->GetInputPin()->Connect(sources.back().get());
        buffers.push_back(Noise(rate, rate == 44100 ? kFrames : 2322));
    }
    for (std::size_t i = 0; i < sources.size(); ++i) {
        auto start = KNMakeOperation<TKNStartWaveOperation>(Stereo16(rates[i]), false);
        sources[i]->Notify(start.get());
    }
    // One output buffer's pooled size, to count the buffers.
    baseline = pool.BytesInUse();
    const uint64_t bufferBytes = [&] {
        auto one = THCAudioBuffer::CreateWaveFormat(Stereo16(44100), kFrames);
        return pool.BytesInUse() - baseline;
    }();
    // The last input to arrive completes the mix.
    for (auto _ : state)
        for (std::size_t i = 0; i < sources.size(); ++i)
            sources[i]->SubmitBuffer(*buffers[i]);
    if (outputs != static_cast<int64_t>(state.iterations()))
        state.SkipWithError("not one output per round");
    const uint64_t afterRun = pool.BytesInUse() - baseline;
    ReportRealTime(state);
    state.counters["pool_bytes_in_mix"] = static_cast<double>(inMix);
    state.counters["pool_buffers_in_mix"] = static_cast<double>(inMix) / static_cast<double>(bufferBytes);
    state.counters["pool_bytes_after"] = static_cast<double>(afterRun);
}
BENCHMARK(BM_MixerOutputBuffer);

void BM_CopyData16To32(benchmark::State& state)
{
    auto source = Noise(44100, kFrames);
    auto dest = THCAudioBuffer::CreateSize(44100, 32, 2, kFrames);
    for (auto _ : state) {
        source->CopyData(0, *dest, 0, kFrames);
        benchmark::DoNotOptimize(dest->GetReadData());
    }
    ReportRealTime(state);
}
BENCHMARK(BM_CopyData16To32);

void BM_MultiplyByReal(benchmark::State& state)
{
    auto b = Noise(44100, kFrames);
    for (auto _ : state) {
        b->MultiplyByReal(0.999);
        benchmark::DoNotOptimize(b->GetReadData());
    }
    ReportRealTime(state);
}
BENCHMARK(BM_MultiplyByReal);

void BM_Add(benchmark::State& state)
{
    auto a = Noise(44100, kFrames), b = Noise(44100, kFrames);
    for (auto _ : state) {
        a->Add(*b);
        benchmark::DoNotOptimize(a->GetReadData());
    }
    ReportRealTime(state);
}
BENCHMARK(BM_Add);

}  // namespace

int main(int argc, char** argv)
{
    StartPrimitiveLibrary();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    StopPrimitiveLibrary();
    return 0;
}
