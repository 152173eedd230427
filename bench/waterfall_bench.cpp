// The waterfall's 100 ms refresh tick: rows appended to a full history, then
// the picture brought up to date and stretched (smoothed) onto a 1000 × 600
// view; beside a naive refresh that recolours the whole picture every tick.
// The first summary line is "<ms> ms per tick" for the 4096-row case.
#include <chrono>
#include <cstdio>
#include <vector>

#include "display/QDLevelColors.h"
#include "display/QDWaterfallPicture.h"
#include "framework/QDInternalStore.h"
#include "platform/gui/Bitmap.h"
#include "platform/gui/Canvas.h"
#include "primitives/PrimitiveLibrary.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Case {
    const char* name;
    int32_t rows;  // history (Samples)
    int32_t bins;  // per row
    int32_t rowsPerTick;
};

// The level view's default palette, in the picture's byte order.
uint32_t Palette(double ARange, double AValue)
{
    return static_cast<uint32_t>(QDValueToColorGBR(false, {}, AValue, ARange));
}

TQDRealBufferRef MakeRow(int32_t bins, int32_t seed)
{
    auto row = TQDRealBuffer::CreateSize(static_cast<uint32_t>(bins));
    double* v = row->Write();
    for (int32_t k = 0; k < bins; ++k)
        v[k] = static_cast<double>((k * 7 + seed * 13) % 101);
    return row;
}

// The data view's drawing: the whole picture stretched, smoothed and
// bottom-up, onto the view.
void Paint(const TQDWaterfallPicture& APicture, kv::platform::TBitmap& ATarget)
{
    ATarget.Canvas().StretchPixels({0, 0, ATarget.Width(), ATarget.Height()},
                                   reinterpret_cast<const uint8_t*>(APicture.Pixels()), APicture.Width(),
                                   APicture.Height(), APicture.Stride() * 4, true,
                                   {0, 0, APicture.Width(), APicture.Height()}, true);
}

// Mean ms per tick over ATicks ticks after the history is full.
double RunTicks(const Case& c, bool naive, int ticks)
{
    TQDWaterfallBuffers store;
    store.SetSamples(c.rows);
    TQDWaterfallPicture picture;
    const TQDWaterfallGeometry geometry{c.rows, false, false};
    TQDWaterfallLevels levels{0.0, 100.0, false};
    kv::platform::TBitmap target(1000, 600, kv::platform::pf32bit);
    std::vector<TQDRealBufferRef> rows;
    for (int32_t i = 0; i < 64; ++i)
        rows.push_back(MakeRow(c.bins, i));
    for (int32_t i = 0; i < c.rows; ++i)
        store.AddBuffer(*rows[static_cast<size_t>(i % 64)]);
    int32_t shift = 0;
    picture.Update(store, geometry, levels, Palette, 0, shift);
    Paint(picture, target);
    const auto start = Clock::now();
    for (int t = 0; t < ticks; ++t) {
        for (int32_t i = 0; i < c.rowsPerTick; ++i)
            store.AddBuffer(*rows[static_cast<size_t>((t * c.rowsPerTick + i) % 64)]);
        if (naive)
            levels.Min = (t % 2 == 0) ? -1e-9 : 0.0;
        picture.Update(store, geometry, levels, Palette, 0, shift);
        Paint(picture, target);
    }
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count() / ticks;
}

}  // namespace

int main()
{
    StartPrimitiveLibrary();
    // 44.1 kHz, 256-point transforms: 172 spectra a second, 17 in 100 ms.
    const Case cases[] = {{"4096 rows x 128 bins", 4096, 128, 17}, {"1000 rows x 600 bins", 1000, 600, 17}};
    double results[2][2] = {};
    for (int i = 0; i < 2; ++i)
        for (int naive = 0; naive < 2; ++naive) {
            double best = 1e300;
            for (int run = 0; run < 3; ++run)
                best = std::min(best, RunTicks(cases[i], naive != 0, 100));
            results[i][naive] = best;
        }
    std::printf("%.3f ms per tick\n", results[0][0]);
    for (int i = 0; i < 2; ++i)
        std::printf("%s: ours %.3f ms per tick (%.1f%% of 100 ms), naive full recolour %.3f ms (%.1f%%)\n",
                    cases[i].name, results[i][0], results[i][0], results[i][1], results[i][1]);

    // Memory over 10^5 appended rows: the pool's bytes in use stay flat.
    TQDWaterfallBuffers store;
    store.SetSamples(4096);
    auto row = MakeRow(128, 1);
    std::uint64_t at10k = 0;
    for (int i = 0; i < 100000; ++i) {
        auto fresh = TQDRealBuffer::CreateCopy(*row);
        fresh->Modify()[0] = i;  // a block of its own, as a producer's spectrum has
        store.AddBuffer(*fresh);
        if (i == 9999)
            at10k = TQDSmartBufferManager::Instance().BytesInUse();
    }
    std::printf("pool bytes in use: %llu after 10^4 rows, %llu after 10^5 rows\n",
                static_cast<unsigned long long>(at10k),
                static_cast<unsigned long long>(TQDSmartBufferManager::Instance().BytesInUse()));
    StopPrimitiveLibrary();
    return 0;
}
