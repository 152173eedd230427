// The live chain in real time: the capture component → mixer → monitoring
// output, both devices virtual and paced by the clock, for 30 s
// (KV_LIVE_SECONDS overrides). Reports the whole process's CPU time per
// second of audio played. The second run, with the capture connected to
// nothing, gives the share of the capture and the devices alone.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <thread>
#include <vector>

#include "audio/HCAudioIn.h"
#include "audio/HCAudioMixer.h"
#include "audio/HCAudioOut.h"
#include "platform/Classes.h"
#include "platform/wave/virtual/VirtualWaveBackend.h"
#include "primitives/PrimitiveLibrary.h"

namespace {

using namespace kv::platform;

constexpr std::uint32_t kFrames = 1024;
constexpr std::uint32_t kRate = 44100;

double ProcessCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

void BM_LiveChain(benchmark::State& state) {
    const char* env = std::getenv("KV_LIVE_SECONDS");
    const int seconds = env ? std::max(1, std::atoi(env)) : 30;
    VirtualWaveBackend::Options o;
    VirtualSignal sine;
    sine.kind = VirtualSignal::Kind::SineOnBin;
    sine.bin = 10;
    o.capture = {{"Line In", sine}};
    o.playback = {"Speakers"};
    o.pacing = VirtualPacing::RealTime;
    o.record = false;
    auto backend = std::make_shared<VirtualWaveBackend>(std::move(o));
    auto previous = InstallWaveBackend(backend);

    for (auto _ : state) {
        Owned<THCAudioMixer> mixer(Construct<THCAudioMixer>(nullptr));
        auto* format = mixer->GetAudioFormat();
        format->SetEnabled(true);
        format->SetSampleRate(kRate);
        format->SetBufferSize(kFrames);
        mixer->GetChannels()->Add();
        Owned<THCAudioOut> out(Construct<THCAudioOut>(nullptr));
        out->GetInputPin()->Connect(mixer->GetOutputPin());
        Owned<THCAudioIn> capture(Construct<THCAudioIn>(nullptr));
        capture->SetEnabled(false);
        capture->GetAudioFormat()->SetSampleRate(kRate);
        capture->GetAudioFormat()->SetBufferSize(kFrames);
        if (state.range(0) == 1) mixer->GetChannels()->Items(0)->GetInputPin()->Connect(capture->GetOutputPin());

        const double cpuBefore = ProcessCpuSeconds();
        const std::uint64_t playedBefore = backend->PlayedCount();
        capture->SetEnabled(true);
        std::this_thread::sleep_for(std::chrono::seconds(seconds));
        const double cpu = ProcessCpuSeconds() - cpuBefore;
        const double audio =
            static_cast<double>(backend->PlayedCount() - playedBefore) * kFrames / static_cast<double>(kRate);
        capture.reset();
        out.reset();
        mixer.reset();

        state.counters["audio_s"] = audio;
        state.counters["cpu_ms_per_audio_s"] = audio > 0 ? cpu * 1000.0 / audio : 0.0;
        state.counters["cpu_percent_of_core"] = cpu * 100.0 / seconds;
    }
    InstallWaveBackend(previous);
}
BENCHMARK(BM_LiveChain)->ArgName("chain")->Arg(1)->Arg(0)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    StartPrimitiveLibrary();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    StopPrimitiveLibrary();
    return 0;
}
