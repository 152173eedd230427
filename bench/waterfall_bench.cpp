// The waterfall's 100 ms refresh tick: rows appended through the input pin to
// a full history, then one whole paint of the control (title, legend, level
// scale, axes and the picture stretched, smoothed, onto a 1000 × 600 data
// view); beside a naive refresh that recolours the whole picture every tick.
// The first summary line is "<ms> ms per tick" for the 4096-row case.
#include <QApplication>

#include <chrono>
#include <cstdio>
#include <vector>

#include "display/waterfall/QDWaterfall.h"
#include "framework/buffers/QDInternalStore.h"
#include "platform/gui/Bitmap.h"
#include "platform/gui/Canvas.h"
#include "platform/qt/QtMainThreadDispatcher.h"
#include "primitives/PrimitiveLibrary.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace kv::platform;

struct Case {
    const char* name;
    int32_t rows;  // history (Samples)
    int32_t bins;  // per row
    int32_t rowsPerTick;
};

TQDRealBufferRef MakeRow(int32_t bins, int32_t seed)
{
    auto row = TQDRealBuffer::CreateSize(static_cast<uint32_t>(bins));
    double* v = row->Write();
    for (int32_t k = 0; k < bins; ++k)
        v[k] = static_cast<double>((k * 7 + seed * 13) % 101);
    return row;
}

// A control sized so that its data view is 1000 × 600 (the other views take
// what they need around it).
void SizeForDataView(TQDWaterfall& AControl, TBitmap& AProbe)
{
    int width = 1200, height = 800;
    for (int i = 0; i < 3; ++i) {
        AControl.SetBounds(0, 0, width, height);
        AControl.CopyToBitmap(AProbe);
        const TRect v = AControl.DataView()->GetDrawRect();
        if (v.Width() == 1000 && v.Height() == 600)
            return;
        width += 1000 - v.Width();
        height += 600 - v.Height();
    }
    const TRect v = AControl.DataView()->GetDrawRect();
    std::fprintf(stderr, "data view is %d x %d\n", v.Width(), v.Height());
}

// Mean ms per tick over ATicks ticks after the history is full.
double RunTicks(const Case& c, bool naive, int ticks)
{
    Owned<TQDWaterfall> control(Construct<TQDWaterfall>());
    Owned<TQDKNRealSourcePin> source(Construct<TQDKNRealSourcePin>(nullptr, nullptr, nullptr));
    source->Connect(control->GetInputPin());
    source->Notify(KNMakeOperation<TKNStartSpectrumOperation>(44100.0).get());
    control->GetXAxis()->SetSamples(c.rows);
    std::vector<TQDRealBufferRef> rows;
    for (int32_t i = 0; i < 64; ++i)
        rows.push_back(MakeRow(c.bins, i));
    for (int32_t i = 0; i < c.rows; ++i)
        source->SubmitBuffer(*rows[static_cast<size_t>(i % 64)]);
    QCoreApplication::processEvents();
    TBitmap probe;
    SizeForDataView(*control, probe);
    TBitmap target(control->Width(), control->Height(), pf32bit);
    const TRect all{0, 0, control->Width(), control->Height()};
    const QRegion region(0, 0, all.Width(), all.Height());
    const auto tick = [&](int t) {
        for (int32_t i = 0; i < c.rowsPerTick; ++i)
            source->SubmitBuffer(*rows[static_cast<size_t>((t * c.rowsPerTick + i) % 64)]);
        QCoreApplication::processEvents();  // the rows' notices
        if (naive)
            control->ForceRedraw();
        control->RefreshTimerTick();
        control->PaintCached(target.Canvas(), all, region);
    };
    tick(0);
    const auto start = Clock::now();
    for (int t = 1; t <= ticks; ++t)
        tick(t);
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count() / ticks;
    source->Disconnect();
    return ms;
}

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    StartPrimitiveLibrary();
    QtMainThreadDispatcher dispatcher;
    SetMainThreadDispatcher(&dispatcher);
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
    SetMainThreadDispatcher(nullptr);
    StopPrimitiveLibrary();
    return 0;
}
