/*
 * Runs the blocked complex transform on data already in bit-reversed order by walking the split
 * plan. Blocked chooses between the leaf driver (512-point leaves, then merge stages) and
 * SplitLevel, which transforms every row block recursively and then runs the in-place cross stage
 * across the rows. Each helper fetches the active kernel table itself. The FromSource and
 * FromRecombined entries first run a fused permutation that already performs the first stages of
 * every innermost block. They then pass firstDone, so those blocks continue with the later-pass
 * kernels. Scaling is applied only on the innermost blocks, through ScaleOf.
 */
#include "fft/FFTBlocked.h"

#include <cstdlib>

#include "fft/FFTKernels.h"

namespace {

// 2^9 points, the largest block the radix-pass kernels take, so larger unsplit orders are tiled by
// it.
constexpr int64_t kLeafPoints = 512;

const double* ScaleOf(const TFFTSpec* spec, bool inverse)
{
    const int32_t flag = inverse ? spec->ScaleInverse : spec->ScaleForward;
    // A null pointer tells the kernels not to scale; otherwise they multiply by the spec's factor
    // once, at the end of the block.
    return flag != 0 ? &spec->ScaleFactor : nullptr;
}

// The innermost radix passes of a block; with firstDone its first stages
// already ran (fused with the permutation over the whole array).
void InnermostPasses(const TFFTSpec* spec, double* block, int64_t points, bool inverse, bool firstDone)
{
    const TFFTKernels& k = FFTActiveKernels();
    const int dir = inverse ? 1 : 0;
    (firstDone ? k.LaterPasses : k.RadixPasses)[dir](block, points, spec->Twiddles, ScaleOf(spec, inverse),
                                                     spec->LastStageSplit);
}

void LeafDriver(const TFFTSpec* spec, double* data, int64_t l, bool inverse, bool firstDone)
{
    const TFFTKernels& k = FFTActiveKernels();
    const int dir = inverse ? 1 : 0;
    // The fused kernel is tried first and counts only when it exists, a split last-stage table is
    // present and it returns true; any refusal falls through to the separate loop with nothing
    // done.
    if (const auto merged = k.MergedLeaves[dir];
        merged != nullptr && spec->LastStageSplit != nullptr &&
        merged(data, l, spec->Twiddles, ScaleOf(spec, inverse), spec->LastStageSplit, spec->MergeTwiddles, firstDone))
        return;
    // For l = 2048 this runs four leaves at double offsets 0, 1024, 2048 and 3072.
    for (int64_t leaf = 0; leaf < l; leaf += kLeafPoints)
        InnermostPasses(spec, data + 2 * leaf, kLeafPoints, inverse, firstDone);
    // The merge stages must follow every leaf, since they combine the leaves' finished 512-point
    // DFTs into one l-point DFT.
    k.MergeStages[dir](data, l, kLeafPoints, spec->MergeTwiddles);
}

void SplitLevel(const TFFTSpec* spec, double* data, int m, int level, double* work, bool inverse, bool firstDone)
{
    // The split table gives every plan at most three levels.
    if (level >= kFFTMaxSplitLevels)
        std::abort();
    const TFFTKernels& k = FFTActiveKernels();
    const int dir = inverse ? 1 : 0;
    // For example, if FFTSplitOrderOf gives a = 8 for m = 20, then r = 12 and the level holds 256
    // row blocks of 4096 points.
    const int a = FFTSplitOrderOf(m);
    const int r = m - a;
    const int64_t rows = int64_t{1} << a;
    const int64_t cols = int64_t{1} << r;

    // Block s holds the samples x[A n + rev_a(s)] in bit-reversed order.
    for (int64_t s = 0; s < rows; ++s) {
        // Offsets are in doubles, two per complex value, hence the factor 2.
        double* block = data + 2 * s * cols;
        // A block of at most 512 points gets radix passes directly; a larger one goes to the leaf
        // driver when its order is unsplit, else one level deeper with the same work area.
        if (r <= 9)
            InnermostPasses(spec, block, cols, inverse, firstDone);
        else if (FFTSplitOrderOf(r) == 0)
            LeafDriver(spec, block, cols, inverse, firstDone);
        else
            SplitLevel(spec, block, r, level + 1, work, inverse, firstDone);
    }

    // Cross stage: the column transforms walked along the rows, in place.
    k.CrossColumns[dir](data, rows, cols, spec->SplitCrossTwiddles[level], spec->SplitTwiddles[level]);
}

// Points of the innermost blocks (radix passes or leaves) of order m's plan.
int64_t InnermostBlockPoints(int m)
{
    const TFFTPlanShape shape = FFTPlanShapeOf(m);
    // The fused permutation needs this size to know where each innermost block's first stages
    // begin and end.
    return shape.InnermostUnsplit ? kLeafPoints : int64_t{1} << shape.InnermostOrder;
}

void Blocked(const TFFTSpec* spec, double* data, int m, double* work, bool inverse, bool firstDone = false)
{
    // Orders whose split order is 0 run entirely as leaves joined by merge stages.
    if (FFTSplitOrderOf(m) == 0)
        LeafDriver(spec, data, int64_t{1} << m, inverse, firstDone);
    else
        SplitLevel(spec, data, m, 0, work, inverse, firstDone);
}

}  // namespace

void FFTBlockedFromSource(const TFFTSpec* spec, const double* src, double* data, int m, double* work, bool inverse)
{
    // The block size handed to the fused first stages must match the innermost blocks that Blocked
    // later processes with firstDone set, or stages would be skipped or repeated.
    FFTActiveKernels().PermutedFirstStages[inverse ? 1 : 0](src, data, int64_t{1} << m, InnermostBlockPoints(m),
                                                            spec->Twiddles);
    Blocked(spec, data, m, work, inverse, true);
}

bool FFTInvBlockedFromRecombined(const TFFTSpec* spec, const double* pairs, double x0, double xHalf, double* data,
                                 int m, double* work)
{
    const auto fused = FFTActiveKernels().InvRecombinedFirstStages;
    // Returns before touching data, so the caller can still run the unfused recombine, permute and
    // transform sequence.
    if (fused == nullptr)
        return false;
    fused(pairs, x0, xHalf, spec->RecombineInverse, data, int64_t{1} << m, InnermostBlockPoints(m), spec->Twiddles);
    Blocked(spec, data, m, work, true, true);
    return true;
}

// firstDone stays false here, because the data were permuted in place and no stage has run yet.
void FFTFwdBlocked(const TFFTSpec* spec, double* data, int m, double* work) { Blocked(spec, data, m, work, false); }
void FFTInvBlocked(const TFFTSpec* spec, double* data, int m, double* work) { Blocked(spec, data, m, work, true); }

void FFTFwdSplitLevel(const TFFTSpec* spec, double* data, int m, int level, double* work)
{
    SplitLevel(spec, data, m, level, work, false, false);
}
void FFTInvSplitLevel(const TFFTSpec* spec, double* data, int m, int level, double* work)
{
    SplitLevel(spec, data, m, level, work, true, false);
}

void FFTFwdLeafDriver(const TFFTSpec* spec, double* data, int64_t l) { LeafDriver(spec, data, l, false, false); }
void FFTInvLeafDriver(const TFFTSpec* spec, double* data, int64_t l) { LeafDriver(spec, data, l, true, false); }

// Unscaled: the table index only picks the twiddle direction.
void FFTFwdMergeStages(double* data, int64_t l, int64_t m, const double* table)
{
    FFTActiveKernels().MergeStages[0](data, l, m, table);
}
void FFTInvMergeStages(double* data, int64_t l, int64_t m, const double* table)
{
    FFTActiveKernels().MergeStages[1](data, l, m, table);
}
