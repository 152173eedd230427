#include "fft/FFTBlocked.h"

#include "fft/FFTKernels.h"

namespace {

constexpr int64_t kLeafPoints = 512;

const double* ScaleOf(const TFFTSpec* spec, bool inverse) {
    const int32_t flag = inverse ? spec->ScaleInverse : spec->ScaleForward;
    return flag != 0 ? &spec->ScaleFactor : nullptr;
}

void LeafDriver(const TFFTSpec* spec, double* data, int64_t l, bool inverse) {
    const TFFTKernels& k = FFTActiveKernels();
    const int dir = inverse ? 1 : 0;
    const double* scale = ScaleOf(spec, inverse);
    for (int64_t leaf = 0; leaf < l; leaf += kLeafPoints)
        k.RadixPasses[dir](data + 2 * leaf, kLeafPoints, spec->Twiddles, scale);
    k.MergeStages[dir](data, l, kLeafPoints, spec->MergeTwiddles);
}

void SplitLevel(const TFFTSpec* spec, double* data, int m, int level, double* work, bool inverse) {
    const TFFTKernels& k = FFTActiveKernels();
    const int dir = inverse ? 1 : 0;
    const int a = FFTSplitOrderOf(m);
    const int r = m - a;
    const int64_t rows = int64_t{1} << a;
    const int64_t cols = int64_t{1} << r;

    // Block s holds the samples x[A n + rev_a(s)] in bit-reversed order.
    const double* scale = ScaleOf(spec, inverse);
    for (int64_t s = 0; s < rows; ++s) {
        double* block = data + 2 * s * cols;
        if (r <= 9)
            k.RadixPasses[dir](block, cols, spec->Twiddles, scale);
        else if (FFTSplitOrderOf(r) == 0)
            LeafDriver(spec, block, cols, inverse);
        else
            SplitLevel(spec, block, r, level + 1, work, inverse);
    }

    // Cross stage, four columns at a time; the twiddles are read in sequence.
    const double* cross = spec->SplitCrossTwiddles[level];
    const double* rowTwiddles = spec->SplitTwiddles[level];
    for (int64_t g = 0; g < cols / 4; ++g) {
        double* column = data + 8 * g;
        k.CrossGather[dir](column, cols, rows, cross + 8 * g * rows, work);
        for (int c = 0; c < 4; ++c) k.RadixPasses[dir](work + 2 * c * rows, rows, rowTwiddles, nullptr);
        k.CrossScatter(work, rows, column, cols);
    }
}

void Blocked(const TFFTSpec* spec, double* data, int m, double* work, bool inverse) {
    if (FFTSplitOrderOf(m) == 0)
        LeafDriver(spec, data, int64_t{1} << m, inverse);
    else
        SplitLevel(spec, data, m, 0, work, inverse);
}

}  // namespace

void FFTFwdBlocked(const TFFTSpec* spec, double* data, int m, double* work) { Blocked(spec, data, m, work, false); }
void FFTInvBlocked(const TFFTSpec* spec, double* data, int m, double* work) { Blocked(spec, data, m, work, true); }

void FFTFwdSplitLevel(const TFFTSpec* spec, double* data, int m, int level, double* work) {
    SplitLevel(spec, data, m, level, work, false);
}
void FFTInvSplitLevel(const TFFTSpec* spec, double* data, int m, int level, double* work) {
    SplitLevel(spec, data, m, level, work, true);
}

void FFTFwdLeafDriver(const TFFTSpec* spec, double* data, int64_t l) { LeafDriver(spec, data, l, false); }
void FFTInvLeafDriver(const TFFTSpec* spec, double* data, int64_t l) { LeafDriver(spec, data, l, true); }

void FFTFwdMergeStages(double* data, int64_t l, int64_t m, const double* table) {
    FFTActiveKernels().MergeStages[0](data, l, m, table);
}
void FFTInvMergeStages(double* data, int64_t l, int64_t m, const double* table) {
    FFTActiveKernels().MergeStages[1](data, l, m, table);
}
