// The live chain in real time: a capture device → mixer → monitoring output,
// both devices virtual and paced by the clock, for 30 s (KV_LIVE_SECONDS
// overrides). Reports the whole process's CPU time per second of audio
// played. The capture leg is a minimal source on the wave-device layer: each
// filled buffer is copied into an audio buffer, sent down its pin and queued
// again, as the capture component does. The second run, with nothing
// connected to the capture, gives the share of the devices and the capture
// leg alone.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <thread>
#include <vector>

#include "audio/HCAudioMixer.h"
#include "audio/HCAudioOut.h"
#include "platform/Classes.h"
#include "platform/wave/virtual/VirtualWaveBackend.h"
#include "primitives/PrimitiveLibrary.h"

namespace {

using namespace kv::platform;

constexpr std::uint32_t kFrames = 1024;
constexpr std::uint32_t kRate = 44100;
constexpr int kQueued = 40;

double ProcessCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

THCWaveFormatExtensible Stereo16() {
    THCWaveFormatExtensible f;
    FillWaveFormat(f, kRate, 16, 2, 3);
    return f;
}

// Capture device 0 feeding an audio source pin from the device's layer thread.
class MinimalCapture {
public:
    MinimalCapture() : Pin(Construct<THCKNAudioSourcePin>(nullptr, nullptr, nullptr)), Memory(kQueued) {}

    bool Start() {
        const THCWaveFormatExtensible format = Stereo16();
        auto request = KNMakeOperation<TKNPumpRequestOperation>(nullptr, TKNPumpType::ptHardware, 0, 1.0f);
        Pin->Notify(request.get());
        Pin->Notify(KNMakeOperation<TKNStartWaveOperation>(format, false).get());
        if (WaveOpen(WaveDirection::Capture, 0, HCToWaveFormat(format), &Callback, this, &Handle) != kWaveOk)
            return false;
        for (int i = 0; i < kQueued; ++i) {
            Memory[i].assign(kFrames * 4, 0);
            Headers[i].data = Memory[i].data();
            Headers[i].bufferLength = kFrames * 4;
            WavePrepareHeader(Handle, &Headers[i]);
            WaveAddBuffer(Handle, &Headers[i]);
        }
        Running = true;
        return WaveStart(Handle) == kWaveOk;
    }
    void Stop() {
        Running = false;
        WaveReset(Handle);
        WaveClose(Handle);
        Pin->EndStop();
    }

    Owned<THCKNAudioSourcePin> Pin;

private:
    static void Callback(WaveHandle AHandle, std::uint32_t AMessage, void* AInstance, WaveHeader* AHeader) {
        auto* self = static_cast<MinimalCapture*>(AInstance);
        if (AMessage != kWaveInData || !self->Running) return;
        auto buffer = THCAudioBuffer::CreateWaveFormat(Stereo16(), kFrames);
        std::memcpy(buffer->GetWriteData(), AHeader->data, kFrames * 4);
        self->Pin->SubmitBuffer(*buffer);
        WaveAddBuffer(AHandle, AHeader);
    }

    std::vector<std::vector<std::uint8_t>> Memory;
    WaveHeader Headers[kQueued];
    WaveHandle Handle = 0;
    std::atomic<bool> Running{false};
};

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
        MinimalCapture capture;
        if (state.range(0) == 1) mixer->GetChannels()->Items(0)->GetInputPin()->Connect(capture.Pin.get());

        const double cpuBefore = ProcessCpuSeconds();
        const std::uint64_t playedBefore = backend->PlayedCount();
        if (!capture.Start()) {
            state.SkipWithError("capture did not start");
            break;
        }
        std::this_thread::sleep_for(std::chrono::seconds(seconds));
        const double cpu = ProcessCpuSeconds() - cpuBefore;
        const double audio =
            static_cast<double>(backend->PlayedCount() - playedBefore) * kFrames / static_cast<double>(kRate);
        capture.Stop();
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
