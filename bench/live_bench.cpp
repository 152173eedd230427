// The live chain in real time: capture from the virtual device paced by the
// clock (a sine, 16-bit stereo, 1,024 frames at 44,100 Hz) into the mixer,
// whose output goes to the monitoring output on a virtual playback device
// paced by the clock too. Reports the process's CPU time per second of audio
// and the share of one core, and the shares of the threads.
#include <benchmark/benchmark.h>
#include <time.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>

#include "audio/devices/HCAudioIn.h"
#include "audio/mixing/HCAudioMixer.h"
#include "audio/devices/HCAudioOut.h"
#include "platform/wave/virtual/VirtualWaveBackend.h"
#include "primitives/PrimitiveLibrary.h"

using namespace kv::platform;

namespace {

double ProcessCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// CPU seconds used so far by this process's threads, summed by thread name.
std::map<std::string, double> ThreadCpuSeconds()
{
    std::map<std::string, double> byName;
    const double tick = static_cast<double>(sysconf(_SC_CLK_TCK));
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream stat(task.path() / "stat");
        std::string line;
        std::getline(stat, line);
        // The name sits in parentheses; utime and stime are fields 14 and 15.
        const auto open = line.find('('), close = line.rfind(')');
        if (open == std::string::npos || close == std::string::npos)
            continue;
        std::istringstream rest(line.substr(close + 2));
        std::string field;
        double utime = 0, stime = 0;
        for (int i = 3; i <= 15 && rest >> field; ++i) {
            if (i == 14)
                utime = std::stod(field);
            if (i == 15)
                stime = std::stod(field);
        }
        byName[line.substr(open + 1, close - open - 1)] += (utime + stime) / tick;
    }
    return byName;
}

void BM_LiveCaptureMixerOutput(benchmark::State& state)
{
    const auto seconds = static_cast<double>(state.range(0));
    StartPrimitiveLibrary();
    VirtualWaveBackend::Options o;
    o.capture = {{"Live", {VirtualSignal::Kind::SineOnBin, 0.5, 20, 1024}}};
    o.playback = {"Speakers"};
    o.pacing = VirtualPacing::RealTime;
    o.record = false;
    auto backend = std::make_shared<VirtualWaveBackend>(std::move(o));
    auto previous = InstallWaveBackend(backend);
    for (auto _ : state) {
        Owned<THCAudioMixer> mixer(Construct<THCAudioMixer>(nullptr));
        mixer->GetAudioFormat()->SetEnabled(true);
        mixer->GetAudioFormat()->SetSampleRate(44100);
        mixer->GetAudioFormat()->SetBufferSize(1024);
        mixer->GetChannels()->Add();
        Owned<THCAudioOut> out(Construct<THCAudioOut>(nullptr));
        out->GetInputPin()->Connect(mixer->GetOutputPin());
        Owned<THCAudioIn> in(Construct<THCAudioIn>(nullptr));
        in->SetEnabled(false);
        in->GetAudioFormat()->SetSampleRate(44100);
        mixer->GetChannels()->Items(0)->GetInputPin()->Connect(in->GetOutputPin());

        in->SetEnabled(true);
        // Capture should drive the chain: the mixer then needs no clock of its own.
        state.counters["capture_is_pump"] = in->Params()->GetIsPump();
        state.counters["mixer_clock"] = mixer->HasClock();
        const std::uint64_t played0 = backend->PlayedCount();
        const double cpu0 = ProcessCpuSeconds();
        const auto threads0 = ThreadCpuSeconds();
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        const double cpu = ProcessCpuSeconds() - cpu0;
        // Shares by thread (clock-tick resolution): the capture thread (which
        // also mixes and queues for the output), the wave devices' layer
        // threads, the output's playback thread, the master clock's tick thread.
        for (const auto& [name, used] : ThreadCpuSeconds()) {
            const auto before = threads0.find(name);
            const double share = (used - (before == threads0.end() ? 0.0 : before->second)) / seconds * 100.0;
            if (name.rfind("THCAudioIn", 0) == 0)
                state.counters["capture_thread_percent"] = share;
            if (name.rfind("WaveIn", 0) == 0)
                state.counters["layer_thread_percent"] = share;
            if (name.rfind("WaveOut", 0) == 0)
                state.counters["out_layer_thread_percent"] = share;
            if (name.rfind("THCAudioOut", 0) == 0)
                state.counters["playback_thread_percent"] = share;
            if (name.rfind("KVTickSource", 0) == 0)
                state.counters["tick_thread_percent"] = share;
        }
        const double played = static_cast<double>(backend->PlayedCount() - played0);
        in->SetEnabled(false);
        out.reset();

        state.counters["core_percent"] = cpu / seconds * 100.0;
        state.counters["buffers_played"] = played;
        state.counters["cpu_ms_per_audio_s"] = played > 0 ? cpu * 1000.0 / (played * 1024.0 / 44100.0) : 0.0;
        state.counters["buffers_expected"] = seconds * 44100.0 / 1024.0;
    }
    InstallWaveBackend(previous);
    StopPrimitiveLibrary();
}
BENCHMARK(BM_LiveCaptureMixerOutput)->Arg(30)->Arg(3)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
