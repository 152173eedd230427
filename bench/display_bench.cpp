// The level colour mapping, once per sample of every new waterfall row:
// nanoseconds per mapped value over 10^6 values in each mode, value by
// value and through a colour table, and heap allocations per value
// (counted by a replaced operator new; must be 0).
// And one full draw of a 1000-pixel axis: ticks, minor ticks and labels.
#include <benchmark/benchmark.h>

#include <QGuiApplication>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "display/axes/QDAxisScale.h"
#include "display/levels/QDLevelColors.h"
#include "platform/gui/Bitmap.h"
#include "platform/gui/Canvas.h"
#include "primitives/PrimitiveLibrary.h"

namespace {
// Counts every call of the replaced global operator new in the whole process. MapValues reads it
// just before and just after the timed loop, so only allocations made while the rows are mapped
// enter allocs_per_value.
std::atomic<long long> gAllocations{0};
}

// Every allocation in the program passes through this replacement, including those of the
// libraries and of the benchmark framework. A request for 0 bytes asks malloc for 1, so it still
// gets a distinct non-null pointer. A malloc failure throws bad_alloc, as the throwing form must.
void* operator new(std::size_t size)
{
    gAllocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}
// Memory from the replaced new comes from malloc, so both the plain and the sized delete give it
// back with free.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {
using namespace kv::platform;

// Values mapped per iteration; ns_per_value and allocs_per_value both divide by iterations times
// this.
constexpr int kValues = 1000000;

const std::vector<double>& Values()
{
    // Built once, on first use, by a linear congruential sequence with a fixed seed, so every run
    // and every mode maps the same values.
    static const std::vector<double> values = [] {
        std::vector<double> v(kValues);
        std::uint32_t x = 12345;
        for (double& d : v) {
            // Unsigned arithmetic, so the product wraps modulo 2^32.
            x = x * 1664525u + 1013904223u;
            // The top 24 bits are scaled into [0, 100), the range later passed as the maximum
            // 100.0. For example, (x >> 8) = 8388608 gives 50.0, and the largest, 16777215, gives
            // about 99.999994.
            d = (x >> 8) * (100.0 / 16777216.0);
        }
        return v;
    }();
    return values;
}

// The values rounded to whole numbers (as integer spectra give them).
const std::vector<double>& WholeValues()
{
    static const std::vector<double> values = [] {
        // A copy of Values, rounded with nearbyint. The results lie in 0..100 inclusive, since the
        // largest values round up to 100.
        std::vector<double> v = Values();
        for (double& d : v)
            d = std::nearbyint(d);
        return v;
    }();
    return values;
}

enum class TMapBy { Mapping, Table, TableWhole };

// Each value through the mapping, or through a colour table prepared once
// (real values, or whole ones that index it directly).
void MapValues(benchmark::State& state, bool AGrey, std::vector<TColor> AColors, TMapBy ABy = TMapBy::Mapping)
{
    const std::vector<double>& values = ABy == TMapBy::TableWhole ? WholeValues() : Values();
    // Allocated, and the table prepared, before the counter is read, so neither allocation counts
    // against the mapping.
    std::vector<std::uint32_t> row(values.size());
    TQDLevelColorTable table;
    table.Prepare(TQDLevelPalette{AGrey, AColors}, 100.0);
    const long long before = gAllocations.load();
    for (auto _ : state) {
        // The mode is tested once per pass, outside the per-value loops.
        if (ABy == TMapBy::Mapping)
            for (std::size_t i = 0; i < values.size(); ++i)
                row[i] = static_cast<std::uint32_t>(QDValueToColorGBR(AGrey, AColors, values[i], 100.0));
        else
            for (std::size_t i = 0; i < values.size(); ++i)
                row[i] = table.Pixel(values[i]);
        // Keeps the writes to row from being dropped, since nothing else reads them.
        benchmark::DoNotOptimize(row.data());
        benchmark::ClobberMemory();
    }
    // kIsRate divides the mapped-value count by the time, and kInvert turns that rate into time
    // per value.
    state.counters["ns_per_value"] = benchmark::Counter(static_cast<double>(state.iterations()) * kValues,
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    // Allocations over all iterations divided by all values mapped; for example, one stray
    // allocation per pass would show as 1e-6.
    state.counters["allocs_per_value"] =
        static_cast<double>(gAllocations.load() - before) / (static_cast<double>(state.iterations()) * kValues);
}

// An empty colour list with AGrey false is what the default-palette cases pass; grey passes AGrey
// true with no colours.
void BM_MapGrey(benchmark::State& s) { MapValues(s, true, {}); }
void BM_MapDefaultPalette(benchmark::State& s) { MapValues(s, false, {}); }
void BM_MapOneColour(benchmark::State& s) { MapValues(s, false, {clLime}); }
void BM_MapTwoColours(benchmark::State& s) { MapValues(s, false, {clBlack, clWhite}); }
void BM_MapFiveColours(benchmark::State& s) { MapValues(s, false, {clBlack, clBlue, clLime, clYellow, clRed}); }
BENCHMARK(BM_MapGrey)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MapDefaultPalette)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MapOneColour)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MapTwoColours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MapFiveColours)->Unit(benchmark::kMillisecond);
void BM_TableGrey(benchmark::State& s) { MapValues(s, true, {}, TMapBy::Table); }
void BM_TableDefaultPalette(benchmark::State& s) { MapValues(s, false, {}, TMapBy::Table); }
void BM_TableFiveColours(benchmark::State& s)
{
    MapValues(s, false, {clBlack, clBlue, clLime, clYellow, clRed}, TMapBy::Table);
}
void BM_TableWholeDefaultPalette(benchmark::State& s) { MapValues(s, false, {}, TMapBy::TableWhole); }
void BM_TableWholeFiveColours(benchmark::State& s)
{
    MapValues(s, false, {clBlack, clBlue, clLime, clYellow, clRed}, TMapBy::TableWhole);
}
BENCHMARK(BM_TableGrey)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TableDefaultPalette)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TableFiveColours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TableWholeDefaultPalette)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TableWholeFiveColours)->Unit(benchmark::kMillisecond);

// A bottom axis 1000 pixels long over 0..20000 with the automatic step,
// 4 minor ticks per major and "%.0f" labels.
void BM_DrawAxis1000(benchmark::State& state)
{
    // 1040 pixels wide, leaving 20 pixels on each side of the 1000-pixel view from 20 to 1020.
    TBitmap bitmap(1040, 60, pf24bit);
    TCanvas& canvas = bitmap.Canvas();
    // The font must be set before the TextExtent calls below, because the automatic step depends
    // on the measured label size.
    canvas.Font().SetName("Arial");
    canvas.Font().SetSize(8);
    canvas.Brush().SetStyle(bsClear);
    const TRect view{20, 0, 1020, 40};
    TQDTickWalk walk;
    walk.Min = 0;
    walk.Max = 20000;
    walk.Lo = view.Left;
    walk.Hi = view.Right;
    walk.MinorCount = 4;
    // QDCalcScale fills Offset and Scale for 0..20000 over the view width; the next two lines
    // adapt them to the walker.
    QDCalcScale(walk.Offset, walk.Scale, walk.Min, walk.Max, false, false, view.Width());
    walk.Offset = view.Left - walk.Offset;  // walker B counts the pixel as Offset - value × Scale
    walk.Scale = -walk.Scale;
    TQDAutoStepInputs in;
    in.ViewWidth = view.Width();
    in.SizeWidth = view.Width();
    // Both widths get the same 20000.
    in.RangeWidth = in.ScaledRangeWidth = walk.Max - walk.Min;
    // "20000" is the widest label on this axis, so its width bounds every label.
    in.LabelExtent = canvas.TextExtent("20000").cx;
    in.LabelSpacing = canvas.TextExtent("Xg").cy;
    walk.Step = QDCalcAutoStep(in);
    // Labels need their width plus a 4-pixel gap between them.
    walk.Spacing = in.LabelExtent + 4;
    std::string text;
    int ticks = 0;
    // Called once per major or minor tick. text lives outside the loop, so its storage is reused
    // from tick to tick.
    const TQDTickProc proc = [&](bool, int LabelOffset, bool Minor, double Value, int Pixel) {
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "%.0f", Value);
        text = buffer;
        QDDrawTick(canvas, 1, view, 3, text, Minor, LabelOffset, Pixel);
        ++ticks;
    };
    for (auto _ : state) {
        // Reset each pass, so the counter reports the ticks of one draw.
        ticks = 0;
        canvas.MoveTo(view.Left, view.Top + 3);
        canvas.LineTo(view.Right, view.Top + 3);
        QDWalkTicksB(walk, proc);
    }
    // Taken from the last pass; every pass draws the same ticks.
    state.counters["ticks"] = ticks;
    state.counters["step"] = walk.Step;
}
BENCHMARK(BM_DrawAxis1000)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv)
{
    // Made before anything else and kept until main returns. QGuiApplication takes argc by
    // reference and removes the Qt options it recognises before benchmark::Initialize parses the
    // rest.
    QGuiApplication app(argc, argv);
    // Started before any benchmark runs and stopped only after all of them.
    StartPrimitiveLibrary();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    StopPrimitiveLibrary();
    return 0;
}
