// Drawing calls of the gui canvas on a picture of the display's default
// size (450 × 280, 24-bit as the display's cache): time per call, and heap
// allocations per call counted by a replaced operator new (the canvas keeps
// its Qt pen, brush, font and text buffer between calls).
#include <benchmark/benchmark.h>

#include <QGuiApplication>

#include <atomic>
#include <cstdlib>
#include <new>

#include "platform/gui/Bitmap.h"

namespace {
std::atomic<long long> gAllocations{0};
}

void* operator new(std::size_t size)
{
    gAllocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {
using namespace kv::platform;

template <class Draw>
void RunDrawing(benchmark::State& state, Draw draw)
{
    TBitmap bitmap(450, 280, pf24bit);
    TCanvas& canvas = bitmap.Canvas();
    canvas.Font().SetName("Arial");
    canvas.Font().SetSize(8);
    draw(canvas, 0);  // builds the cached Qt forms once
    const long long before = gAllocations.load();
    int i = 0;
    for (auto _ : state) {
        draw(canvas, i);
        i = (i + 1) & 255;
    }
    state.counters["allocs/call"] =
        benchmark::Counter(static_cast<double>(gAllocations.load() - before), benchmark::Counter::kAvgIterations);
}

void BM_HorizontalLine(benchmark::State& state)
{
    RunDrawing(state, [](TCanvas& c, int i) {
        c.MoveTo(10, 10 + i);
        c.LineTo(440, 10 + i);
    });
}
void BM_DiagonalLine(benchmark::State& state)
{
    RunDrawing(state, [](TCanvas& c, int i) {
        c.MoveTo(10, 10);
        c.LineTo(440, 20 + i);
    });
}
void BM_FillRect(benchmark::State& state)
{
    RunDrawing(state, [](TCanvas& c, int i) { c.FillRect(Rect(i, 5, i + 100, 60)); });
}
void BM_Rectangle(benchmark::State& state)
{
    RunDrawing(state, [](TCanvas& c, int i) { c.Rectangle(i, 5, i + 100, 60); });
}
void BM_Ellipse(benchmark::State& state)
{
    RunDrawing(state, [](TCanvas& c, int i) { c.Ellipse(i, 5, i + 9, 14); });
}
void BM_TriangleMarker(benchmark::State& state)
{
    RunDrawing(state, [](TCanvas& c, int i) {
        const TPoint p[] = {{i + 4, 5}, {i, 13}, {i + 8, 13}};
        c.Polygon(p);
    });
}
void BM_TextOutLabel(benchmark::State& state)
{
    RunDrawing(state, [](TCanvas& c, int i) { c.TextOut(20 + i, 40, "-12.50"); });
}
// Two labels in turn: each measure is a real one (the last text's extent is kept).
void BM_TextWidthLabel(benchmark::State& state)
{
    RunDrawing(state, [](TCanvas& c, int i) { benchmark::DoNotOptimize(c.TextWidth((i & 1) ? "-12.50" : "100.0")); });
}

BENCHMARK(BM_HorizontalLine);
BENCHMARK(BM_DiagonalLine);
BENCHMARK(BM_FillRect);
BENCHMARK(BM_Rectangle);
BENCHMARK(BM_Ellipse);
BENCHMARK(BM_TriangleMarker);
BENCHMARK(BM_TextOutLabel);
BENCHMARK(BM_TextWidthLabel);
}  // namespace

int main(int argc, char** argv)
{
    // Fonts need a gui application; the offscreen platform needs no display.
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
