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

std::vector<Ipp64f> Doubles(std::size_t n, double seed)
{
    std::vector<Ipp64f> v(n);
    for (std::size_t i = 0; i < n; ++i)
        v[i] = std::sin(seed + static_cast<double>(i)) * 1000.0;
    return v;
}

std::vector<Ipp64fc> Complexes(std::size_t n)
{
    std::vector<Ipp64fc> v(n);
    for (std::size_t i = 0; i < n; ++i)
        v[i] = {std::sin(0.3 * i), std::cos(0.7 * i)};
    return v;
}

std::vector<Ipp16s> Shorts(std::size_t n)
{
    std::vector<Ipp16s> v(n);
    for (std::size_t i = 0; i < n; ++i)
        v[i] = static_cast<Ipp16s>((i * 7919) & 0xFFFF);
    return v;
}

// Runs the built-in (second argument 1) or the plain loop (0) in the timed
// loop; the plain loops are inlined here at -O3.
template <class Builtin, class Plain>
void Run(benchmark::State& state, std::int64_t bytesPerElement, Builtin builtin, Plain plain)
{
    const bool useBuiltin = state.range(1) != 0;
    for (auto _ : state) {
        if (useBuiltin) {
            builtin();
        } else {
            plain();
        }
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0) * bytesPerElement);
}

void Copy_64f(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    const auto src = Doubles(n, 1);
    std::vector<Ipp64f> dst(n);
    Run(
        state, 16, [&] { ippsCopy_64f(src.data(), dst.data(), n); },
        [&] {
            for (int i = 0; i < n; ++i)
                dst[i] = src[i];
        });
}

// The analyser's shift of retained samples to the front of its window.
void Move_64f(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    auto window = Doubles(n + 1, 2);
    Ipp64f* d = window.data();
    const Ipp64f* s = window.data() + 1;
    Run(
        state, 16, [&] { ippsMove_64f(s, d, n); },
        [&] {
            for (int i = 0; i < n; ++i)
                d[i] = s[i];
        });
}

void Add_64f(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    const auto a = Doubles(n, 3), b = Doubles(n, 4);
    std::vector<Ipp64f> dst(n);
    Run(
        state, 24, [&] { ippsAdd_64f(a.data(), b.data(), dst.data(), n); },
        [&] {
            for (int i = 0; i < n; ++i)
                dst[i] = a[i] + b[i];
        });
}

void Magnitude_64fc(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    const auto src = Complexes(n);
    std::vector<Ipp64f> dst(n);
    Run(
        state, 24, [&] { ippsMagnitude_64fc(src.data(), dst.data(), n); },
        [&] {
            for (int i = 0; i < n; ++i)
                dst[i] = std::sqrt(src[i].re * src[i].re + src[i].im * src[i].im);
        });
}

void Convert_16s64f_Sfs(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    const auto src = Shorts(n);
    std::vector<Ipp64f> dst(n);
    Run(
        state, 10, [&] { ippsConvert_16s64f_Sfs(src.data(), dst.data(), n, 0); },
        [&] {
            for (int i = 0; i < n; ++i)
                dst[i] = src[i];
        });
}

void Sizes(benchmark::internal::Benchmark* b)
{
    b->ArgNames({"n", "builtin"});
    for (int n : {256, 4096, 1 << 20})
        for (int builtin : {0, 1})
            b->Args({n, builtin});
    b->Repetitions(5)->ReportAggregatesOnly(true);
}

BENCHMARK(Copy_64f)->Apply(Sizes);
BENCHMARK(Move_64f)->Apply(Sizes);
BENCHMARK(Add_64f)->Apply(Sizes);
BENCHMARK(Magnitude_64fc)->Apply(Sizes);
BENCHMARK(Convert_16s64f_Sfs)->Apply(Sizes);

}  // namespace

BENCHMARK_MAIN();
