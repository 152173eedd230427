// The chain without a window against a plain reference, in one run, on one
// core. A few minutes of 44.1 kHz stereo 16-bit audio (a tone in noise on
// each channel) are written with libsndfile; then
//  (a) the chain: the wave-file player on the external clock, pumped as fast
//      as it reads, into the analyser (order 8, both channels, the peak of
//      every window reported on the processing thread; the plain main-thread
//      dispatcher carries the player's stop);
//  (b) the reference: the file decoded with libsndfile and an order-8 real
//      STFT of both channels through FFTW (one plan), magnitudes, bin 0
//      zeroed, the peak of every window.
// Both must find the same peaks. Each is timed as the best of a few runs
// and printed as a multiple of real time (its CPU time too, since on a shared
// machine the wall time includes waiting for a core); the pool's peak bytes in use,
// sampled in the chain's handler, are printed for each half of the chain's run
// (they stay flat). Then, when python3 with numpy is present, (c) the same file
// through a plain numpy STFT (numpy_stft.py beside this file: all windows at
// once through np.fft.rfft, magnitudes, bin 0 zeroed, argmax), run as a
// child on the same cores. The closing lines read "chain: <N>x real time",
// "reference: <N>x real time", "ratio: <chain/reference>" and, with numpy,
// "numpy: <N>x real time" and "numpy ratio: <chain/numpy>".
//
// Usage: chain_bench [--seconds=180] [--runs=5] [--chain-only=1]
// (--chain-only=1 runs only the chain, for profiling it.)
#include <fftw3.h>
#include <sndfile.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "audio/analysis/HCSpectrum.h"
#include "audio/sources/HCWavePlayer.h"
#include "framework/buffers/QDInternalStore.h"
#include "platform/MainThreadDispatcher.h"
#include "primitives/PrimitiveLibrary.h"

namespace {

constexpr int kRate = 44100;
constexpr int kOrder = 8;
constexpr int kN = 1 << kOrder;
constexpr double kTone[2] = {440.0, 5000.0};

using Clock = std::chrono::steady_clock;

// CPU time of the calling thread, in seconds: on a shared machine the wall
// time also counts the time the thread waited for a core.
double ThreadSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Wall and CPU seconds of one timed run.
struct Timing {
    double wall = 1e300, cpu = 1e300;
    void Keep(const Timing& ARun)
    {
        wall = std::min(wall, ARun.wall);
        cpu = std::min(cpu, ARun.cpu);
    }
};
using Peaks = std::vector<std::vector<int>>;  // per channel, one bin per window

bool WriteTestFile(const std::string& APath, long AFrames)
{
    SF_INFO info{};
    info.samplerate = kRate;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(APath.c_str(), SFM_WRITE, &info);
    if (!file)
        return false;
    std::mt19937 gen(31192);
    std::uniform_real_distribution<double> noise(-3000.0, 3000.0);
    std::vector<short> block(2 * 4096);
    for (long done = 0; done < AFrames;) {
        const long count = std::min<long>(4096, AFrames - done);
        for (long i = 0; i < count; ++i)
            for (int c = 0; c < 2; ++c) {
                const double t = static_cast<double>(done + i) / kRate;
                block[static_cast<std::size_t>(2 * i + c)] = static_cast<short>(
                    std::nearbyint(10000.0 * std::sin(2 * std::numbers::pi * kTone[c] * t) + noise(gen)));
            }
        if (sf_writef_short(file, block.data(), count) != count) {
            sf_close(file);
            return false;
        }
        done += count;
    }
    return sf_close(file) == 0;
}

Timing RunChain(const std::string& APath, kv::platform::PlainMainThreadDispatcher& ADispatcher, Peaks& APeaks,
                std::uint64_t (&APeakBytes)[2], long AFrames)
{
    APeaks.assign(2, {});
    auto* player = kv::platform::Construct<THCWavePlayer>(nullptr);
    auto* spectrum = kv::platform::Construct<THCSpectrum>(nullptr);
    player->SetClockSource(TQDClockSource::csExternal);
    spectrum->SetOrder(kOrder);
    spectrum->SetSynchronize(false);
    auto& pool = TQDSmartBufferManager::Instance();
    APeakBytes[0] = APeakBytes[1] = 0;
    bool secondHalf = false;
    spectrum->SetOnFrequencyResult([&](kv::platform::Persistent*, std::int32_t c, double f, double) {
        APeaks[static_cast<std::size_t>(c)].push_back(static_cast<int>(std::nearbyint(f * kN / kRate)));
        std::uint64_t& peak = APeakBytes[secondHalf ? 1 : 0];
        peak = std::max(peak, pool.BytesInUse());
    });
    spectrum->GetInputPin()->Connect(player->GetOutputPin());
    bool stopped = false;
    player->FOnStop = [&](kv::platform::Persistent*) { stopped = true; };
    const long pumps = AFrames / player->GetBufferSize() + 2;

    const auto start = Clock::now();
    const double cpuStart = ThreadSeconds();
    player->SetFileName(APath);
    for (long i = 0; !stopped && i < 2 * pumps; ++i) {
        player->Pump();
        ADispatcher.ProcessPending();
        secondHalf = i >= pumps / 2;
    }
    const Timing timing{std::chrono::duration<double>(Clock::now() - start).count(), ThreadSeconds() - cpuStart};
    spectrum->Free();
    player->Free();
    return timing;
}

Timing RunReference(const std::string& APath, fftw_plan APlan, double* AIn, fftw_complex* AOut, Peaks& APeaks)
{
    APeaks.assign(2, {});
    const auto start = Clock::now();
    const double cpuStart = ThreadSeconds();
    SF_INFO info{};
    SNDFILE* file = sf_open(APath.c_str(), SFM_READ, &info);
    if (!file)
        return {};
    std::vector<short> block(static_cast<std::size_t>(2 * kN));
    while (sf_readf_short(file, block.data(), kN) == kN) {
        for (int c = 0; c < 2; ++c) {
            for (int i = 0; i < kN; ++i)
                AIn[i] = block[static_cast<std::size_t>(2 * i + c)];
            fftw_execute_dft_r2c(APlan, AIn, AOut);
            int peak = 0;
            double best = 0.0;  // bin 0 zeroed
            for (int j = 1; j < kN / 2; ++j) {
                const double m = std::sqrt(AOut[j][0] * AOut[j][0] + AOut[j][1] * AOut[j][1]);
                if (m > best) {
                    best = m;
                    peak = j;
                }
            }
            APeaks[static_cast<std::size_t>(c)].push_back(peak);
        }
    }
    sf_close(file);
    return {std::chrono::duration<double>(Clock::now() - start).count(), ThreadSeconds() - cpuStart};
}

// The numpy peer over APath: its peak-bin sum and real-time multiple, or
// false when no python3 with numpy is found or it fails.
bool RunNumpy(const std::string& APath, int ARuns, long long& APeakSum, double& AMultiple)
{
    for (const char* python : {"/usr/bin/python3", "python3"}) {
        const std::string probe = std::string(python) + " -c 'import numpy' >/dev/null 2>&1";
        if (std::system(probe.c_str()) != 0)
            continue;
        const std::string command =
            std::string(python) + " " KV_NUMPY_SCRIPT " '" + APath + "' " + std::to_string(ARuns);
        FILE* child = ::popen(command.c_str(), "r");
        if (!child)
            return false;
        bool havePeaks = false, haveMultiple = false;
        char line[256];
        while (std::fgets(line, sizeof line, child)) {
            havePeaks = havePeaks || std::sscanf(line, "peaks: %lld", &APeakSum) == 1;
            haveMultiple = haveMultiple || std::sscanf(line, "numpy: %lfx", &AMultiple) == 1;
        }
        return ::pclose(child) == 0 && havePeaks && haveMultiple;
    }
    return false;
}

long ArgValue(int argc, char** argv, const char* AName, long ADefault)
{
    const std::size_t len = std::strlen(AName);
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], AName, len) == 0 && argv[i][len] == '=')
            return std::strtol(argv[i] + len + 1, nullptr, 10);
    return ADefault;
}

}  // namespace

int main(int argc, char** argv)
{
    const long seconds = std::max(1L, ArgValue(argc, argv, "--seconds", 180));
    const int runs = static_cast<int>(std::max(1L, ArgValue(argc, argv, "--runs", 5)));
    const bool chainOnly = ArgValue(argc, argv, "--chain-only", 0) != 0;
    const long frames = seconds * kRate;

    StartPrimitiveLibrary();
    kv::platform::PlainMainThreadDispatcher dispatcher;
    kv::platform::SetMainThreadDispatcher(&dispatcher);

    char dir[] = "/tmp/chain_benchXXXXXX";
    if (!::mkdtemp(dir)) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string path = std::string(dir) + "/tones.wav";
    if (!WriteTestFile(path, frames)) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        return 1;
    }

    double* in = fftw_alloc_real(kN);
    fftw_complex* out = fftw_alloc_complex(kN / 2 + 1);
    fftw_plan plan = fftw_plan_dft_r2c_1d(kN, in, out, FFTW_MEASURE);

    Timing chainBest, referenceBest;
    std::uint64_t peakBytes[2] = {0, 0};
    Peaks chainPeaks, referencePeaks;
    for (int r = 0; r < runs; ++r) {
        chainBest.Keep(RunChain(path, dispatcher, chainPeaks, peakBytes, frames));
        if (!chainOnly)
            referenceBest.Keep(RunReference(path, plan, in, out, referencePeaks));
    }
    long long numpyPeakSum = 0;
    double numpyX = 0.0;
    const bool numpy = !chainOnly && RunNumpy(path, runs, numpyPeakSum, numpyX);
    fftw_destroy_plan(plan);
    fftw_free(in);
    fftw_free(out);
    ::unlink(path.c_str());
    ::rmdir(dir);

    if (chainOnly) {
        std::printf("chain: %.0fx real time (cpu time %.0fx)\n", seconds / chainBest.wall, seconds / chainBest.cpu);
        kv::platform::SetMainThreadDispatcher(nullptr);
        StopPrimitiveLibrary();
        return 0;
    }
    long differing = 0;
    const bool sameCounts =
        chainPeaks[0].size() == referencePeaks[0].size() && chainPeaks[1].size() == referencePeaks[1].size();
    if (sameCounts)
        for (int c = 0; c < 2; ++c)
            for (std::size_t w = 0; w < chainPeaks[c].size(); ++w)
                differing += chainPeaks[c][w] != referencePeaks[c][w];
    const double chainX = static_cast<double>(seconds) / chainBest.wall;
    const double referenceX = static_cast<double>(seconds) / referenceBest.wall;
    std::printf("file: %ld s of 44.1 kHz stereo 16-bit, %zu windows of %d per channel, best of %d runs\n", seconds,
                referencePeaks[0].size(), kN, runs);
    std::printf("pool peak bytes in use: %llu in the first half, %llu in the second half\n",
                static_cast<unsigned long long>(peakBytes[0]), static_cast<unsigned long long>(peakBytes[1]));
    if (!sameCounts)
        std::printf("peaks: window counts differ (chain %zu/%zu, reference %zu/%zu)\n", chainPeaks[0].size(),
                    chainPeaks[1].size(), referencePeaks[0].size(), referencePeaks[1].size());
    else
        std::printf("peaks: %s (%ld of %zu windows differ)\n", differing == 0 ? "identical" : "DIFFERENT", differing,
                    2 * chainPeaks[0].size());
    std::printf("cpu time: chain %.0fx, reference %.0fx real time, ratio %.3f\n", seconds / chainBest.cpu,
                seconds / referenceBest.cpu, referenceBest.cpu / chainBest.cpu);
    std::printf("chain: %.0fx real time\n", chainX);
    std::printf("reference: %.0fx real time\n", referenceX);
    std::printf("ratio: %.3f\n", chainX / referenceX);
    if (numpy) {
        long long chainPeakSum = 0;
        for (const auto& channel : chainPeaks)
            for (int bin : channel)
                chainPeakSum += bin;
        if (chainPeakSum != numpyPeakSum)
            std::printf("numpy peaks: DIFFERENT (bin sums %lld and %lld)\n", chainPeakSum, numpyPeakSum);
        std::printf("numpy: %.0fx real time\n", numpyX);
        std::printf("numpy ratio: %.3f\n", chainX / numpyX);
    } else {
        std::printf("numpy: not run (no python3 with numpy)\n");
    }
    kv::platform::SetMainThreadDispatcher(nullptr);
    StopPrimitiveLibrary();
    return sameCounts && differing == 0 ? 0 : 2;
}
