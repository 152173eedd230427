// Our FFT against FFTW (FFTW_MEASURE, double, out of place), side by side in
// one run: real and complex, forward and inverse, orders 4 to 20 in steps of
// 2. After the run a table gives the ratio ours/FFTW per order of the CPU
// time, which leaves out the time the process waited for the processor on a
// shared machine: from the single run, or with repetitions two tables, from
// the medians and from the minima (the least disturbed repetitions). Each order runs ours and FFTW one after the other,
// so that both see the same load; --benchmark_enable_random_interleaving=true spreads the repetitions over the run as
// well.
//
// Usage: fft_bench [--benchmark_repetitions=5] [--benchmark_min_time=0.2]
//        [--benchmark_enable_random_interleaving=true]
//        [--path=scalar|sse2|avx2|avx512]
#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "fft/FFTKernels.h"
#include "fft/FFTSpec.h"
#include "primitives/Builtins.h"

namespace {

enum Kind { RealFwd, RealInv, ComplexFwd, ComplexInv };
const char* const kKindNames[] = {"RealFwd", "RealInv", "ComplexFwd", "ComplexInv"};

// 32-byte aligned doubles, filled with a fixed random signal.
struct Doubles {
    double* p;
    explicit Doubles(std::size_t count) : p(fftw_alloc_real(count))
    {
        std::mt19937_64 gen(42);
        std::uniform_real_distribution<double> dist(-1, 1);
        for (std::size_t i = 0; i < count; ++i)
            p[i] = dist(gen);
    }
    ~Doubles() { fftw_free(p); }
    Doubles(const Doubles&) = delete;
    Doubles& operator=(const Doubles&) = delete;
};

void Ours(benchmark::State& state, Kind kind)
{
    const int order = static_cast<int>(state.range(0));
    const std::size_t n = std::size_t{1} << order;
    Doubles in(2 * n + 2), out(2 * n + 2);
    const bool real = kind == RealFwd || kind == RealInv;
    int32_t bufferSize = 0;
    IppsFFTSpec_R_64f* rs = nullptr;
    IppsFFTSpec_C_64fc* cs = nullptr;
    if (real) {
        kv::builtin::ippsFFTInitAlloc_R_64f(&rs, order, IPP_FFT_NODIV_BY_ANY, ippAlgHintNone);
        FFTWorkBufferSize_R(rs, &bufferSize);
    } else {
        kv::builtin::ippsFFTInitAlloc_C_64fc(&cs, order, IPP_FFT_NODIV_BY_ANY, ippAlgHintNone);
        FFTWorkBufferSize_C(cs, &bufferSize);
    }
    std::vector<Ipp8u> buffer(static_cast<std::size_t>(bufferSize) + 1);
    auto* src = in.p;
    auto* dst = out.p;
    auto* csrc = reinterpret_cast<Ipp64fc*>(in.p);
    auto* cdst = reinterpret_cast<Ipp64fc*>(out.p);
    for (auto _ : state) {
        switch (kind) {
            case RealFwd: kv::builtin::ippsFFTFwd_RToCCS_64f(src, dst, rs, buffer.data()); break;
            case RealInv: kv::builtin::ippsFFTInv_CCSToR_64f(src, dst, rs, buffer.data()); break;
            case ComplexFwd: kv::builtin::ippsFFTFwd_CToC_64fc(csrc, cdst, cs, buffer.data()); break;
            case ComplexInv: kv::builtin::ippsFFTInv_CToC_64fc(csrc, cdst, cs, buffer.data()); break;
        }
        benchmark::DoNotOptimize(out.p);
        benchmark::ClobberMemory();
    }
    if (rs)
        kv::builtin::ippsFFTFree_R_64f(rs);
    if (cs)
        kv::builtin::ippsFFTFree_C_64fc(cs);
}

void Fftw(benchmark::State& state, Kind kind)
{
    const int n = 1 << state.range(0);
    Doubles in(2 * static_cast<std::size_t>(n) + 2), out(2 * static_cast<std::size_t>(n) + 2);
    auto* cin = reinterpret_cast<fftw_complex*>(in.p);
    auto* cout = reinterpret_cast<fftw_complex*>(out.p);
    fftw_plan plan = nullptr;
    // Planning with FFTW_MEASURE overwrites the arrays; refill afterwards.
    std::vector<double> saved(in.p, in.p + 2 * n + 2);
    switch (kind) {
        case RealFwd: plan = fftw_plan_dft_r2c_1d(n, in.p, cout, FFTW_MEASURE); break;
        case RealInv: plan = fftw_plan_dft_c2r_1d(n, cin, out.p, FFTW_MEASURE); break;
        case ComplexFwd: plan = fftw_plan_dft_1d(n, cin, cout, FFTW_FORWARD, FFTW_MEASURE); break;
        case ComplexInv: plan = fftw_plan_dft_1d(n, cin, cout, FFTW_BACKWARD, FFTW_MEASURE); break;
    }
    std::memcpy(in.p, saved.data(), saved.size() * sizeof(double));
    for (auto _ : state) {
        fftw_execute(plan);
        benchmark::DoNotOptimize(out.p);
        benchmark::ClobberMemory();
    }
    fftw_destroy_plan(plan);
}

// Console output as usual, and the time of every run kept for the table.
// Console output as usual, and per statistic ("" for a single run, "median",
// "min") the time of every benchmark kept for the tables.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            const std::string statistic = run.run_type == Run::RT_Aggregate ? run.aggregate_name : "";
            times[statistic][run.run_name.function_name + "/" + run.run_name.args] = run.GetAdjustedCPUTime();
        }
    }
    std::map<std::string, std::map<std::string, double>> times;
};

void PrintRatios(const std::map<std::string, double>& times, const char* statistic)
{
    std::printf("\nratio ours/FFTW, CPU time%s (kernel path %s)\n%-6s", statistic, FFTActiveKernels().Name, "order");
    for (const char* name : kKindNames)
        std::printf(" %11s", name);
    std::printf("\n");
    for (int order = 4; order <= 20; order += 2) {
        std::printf("%-6d", order);
        for (const char* name : kKindNames) {
            const std::string suffix = std::string("/") + name + "/" + std::to_string(order);
            const auto ours = times.find("Ours" + suffix);
            const auto theirs = times.find("FFTW" + suffix);
            if (ours == times.end() || theirs == times.end())
                std::printf(" %11s", "-");
            else
                std::printf(" %11.2f", ours->second / theirs->second);
        }
        std::printf("\n");
    }
}

}  // namespace

int main(int argc, char** argv)
{
    std::vector<char*> args;
    for (int i = 0; i < argc; ++i) {
        const std::string a = argv[i];
        if (a.rfind("--path=", 0) == 0) {
            const std::string p = a.substr(7);
            const std::map<std::string, FFTPath> paths{{"scalar", FFTPath::Scalar},
                                                       {"sse2", FFTPath::SSE2},
                                                       {"avx2", FFTPath::AVX2},
                                                       {"avx512", FFTPath::AVX512}};
            const auto found = paths.find(p);
            if (found == paths.end() || !FFTForcePath(found->second)) {
                std::fprintf(stderr, "path %s not supported here\n", p.c_str());
                return 1;
            }
        } else {
            args.push_back(argv[i]);
        }
    }
    int count = static_cast<int>(args.size());
    for (int k = RealFwd; k <= ComplexInv; ++k) {
        const Kind kind = static_cast<Kind>(k);
        for (int order = 4; order <= 20; order += 2) {
            for (const char* lib : {"Ours", "FFTW"}) {
                auto fn = lib[0] == 'O' ? Ours : Fftw;
                const std::string name = std::string(lib) + "/" + kKindNames[k];
                benchmark::RegisterBenchmark(name.c_str(), [fn, kind](benchmark::State& s) { fn(s, kind); })
                    ->Arg(order)
                    ->ComputeStatistics(
                        "min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); });
            }
        }
    }
    benchmark::Initialize(&count, args.data());
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    if (reporter.times.count("median") != 0) {
        PrintRatios(reporter.times["median"], " of the medians");
        PrintRatios(reporter.times["min"], " of the minima");
    } else {
        PrintRatios(reporter.times[""], "");
    }
    benchmark::Shutdown();
    return 0;
}
