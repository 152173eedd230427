// Speed of the built-ins on the audio chain's hot paths, each beside the
// plain loop it replaces (compiled at -O3 in this program), on 256, 4096 and
// 1 M elements. The plain loops are the reference the built-ins must keep up
// with.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "primitives/Builtins.h"

namespace {

using namespace kv::builtin;

std::vector<Ipp64f> Doubles(std::size_t n, double seed) {
    std::vector<Ipp64f> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = std::sin(seed + static_cast<double>(i)) * 1000.0;
    return v;
}

std::vector<Ipp64fc> Complexes(std::size_t n) {
    std::vector<Ipp64fc> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = {std::sin(0.3 * i), std::cos(0.7 * i)};
    return v;
}

std::vector<Ipp16s> Shorts(std::size_t n) {
    std::vector<Ipp16s> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<Ipp16s>((i * 7919) & 0xFFFF);
    return v;
}

template <class T>
void Finish(benchmark::State& state, const std::vector<T>& dst, std::size_t bytesPerElement) {
    benchmark::DoNotOptimize(dst.data());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0) *
                            static_cast<std::int64_t>(bytesPerElement));
}

// Each benchmark pair runs the built-in (builtin = 1) or the plain loop (0).
void Copy_64f(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const bool builtin = state.range(1) != 0;
    const auto src = Doubles(n, 1);
    std::vector<Ipp64f> dst(n);
    for (auto _ : state) {
        if (builtin) {
            ippsCopy_64f(src.data(), dst.data(), n);
        } else {
            for (int i = 0; i < n; ++i) dst[i] = src[i];
        }
        benchmark::ClobberMemory();
    }
    Finish(state, dst, 16);
}

// The analyser's shift of retained samples to the front of its window.
void Move_64f(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const bool builtin = state.range(1) != 0;
    auto window = Doubles(n + 1, 2);
    for (auto _ : state) {
        if (builtin) {
            ippsMove_64f(window.data() + 1, window.data(), n);
        } else {
            Ipp64f* d = window.data();
            const Ipp64f* s = window.data() + 1;
            for (int i = 0; i < n; ++i) d[i] = s[i];
        }
        benchmark::ClobberMemory();
    }
    Finish(state, window, 16);
}

void Add_64f(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const bool builtin = state.range(1) != 0;
    const auto a = Doubles(n, 3), b = Doubles(n, 4);
    std::vector<Ipp64f> dst(n);
    for (auto _ : state) {
        if (builtin) {
            ippsAdd_64f(a.data(), b.data(), dst.data(), n);
        } else {
            for (int i = 0; i < n; ++i) dst[i] = a[i] + b[i];
        }
        benchmark::ClobberMemory();
    }
    Finish(state, dst, 24);
}

void Magnitude_64fc(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const bool builtin = state.range(1) != 0;
    const auto src = Complexes(n);
    std::vector<Ipp64f> dst(n);
    for (auto _ : state) {
        if (builtin) {
            ippsMagnitude_64fc(src.data(), dst.data(), n);
        } else {
            for (int i = 0; i < n; ++i) dst[i] = std::sqrt(src[i].re * src[i].re + src[i].im * src[i].im);
        }
        benchmark::ClobberMemory();
    }
    Finish(state, dst, 24);
}

void Convert_16s64f_Sfs(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const bool builtin = state.range(1) != 0;
    const auto src = Shorts(n);
    std::vector<Ipp64f> dst(n);
    for (auto _ : state) {
        if (builtin) {
            ippsConvert_16s64f_Sfs(src.data(), dst.data(), n, 0);
        } else {
            for (int i = 0; i < n; ++i) dst[i] = src[i];
        }
        benchmark::ClobberMemory();
    }
    Finish(state, dst, 10);
}

void Sizes(benchmark::internal::Benchmark* b) {
    b->ArgNames({"n", "builtin"});
    for (int n : {256, 4096, 1 << 20})
        for (int builtin : {0, 1}) b->Args({n, builtin});
    b->Repetitions(5)->ReportAggregatesOnly(true);
}

BENCHMARK(Copy_64f)->Apply(Sizes);
BENCHMARK(Move_64f)->Apply(Sizes);
BENCHMARK(Add_64f)->Apply(Sizes);
BENCHMARK(Magnitude_64fc)->Apply(Sizes);
BENCHMARK(Convert_16s64f_Sfs)->Apply(Sizes);

}  // namespace

BENCHMARK_MAIN();
