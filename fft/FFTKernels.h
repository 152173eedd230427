#pragma once
// Inner loops of the FFT engine, one table of functions per instruction set.
//
// The scalar table is always built and is the reference; the SSE2, AVX2 and
// AVX-512 tables are compiled with their own flags. Every table evaluates the
// same formulas in the same order. The scalar and SSE2 tables round every
// product and give the same values; the AVX2 and AVX-512 tables fuse one
// product of each multiplication by a twiddle into the following sum (one
// rounding less) and give the same values as each other, which may differ
// from the first two in the last bits, never in accuracy. The kernels check,
// allocate and keep nothing.
//
// Which table runs is the one piece of process-wide state: chosen once, on
// the first transform, as the best the CPU supports (FFTBestPath), and never
// changed afterwards except by FFTForcePath, which only tests and the
// benchmark call, between transforms. A caller may rely on every transform
// of the process running on the same path, so that equal inputs give equal
// results bit for bit, whichever thread calls and whichever spec it uses.
//
// Complex data are interleaved doubles (real part first). Counts are complex
// elements unless named otherwise, 64-bit so that 2^30-point transforms and
// their double offsets stay exact.
#include <atomic>
#include <cstdint>

enum class FFTPath : int { Scalar = 0, SSE2 = 1, AVX2 = 2, AVX512 = 3 };

struct TFFTKernels {
    FFTPath Path;
    const char* Name;
    // Radix passes over n (4..512) bit-reversed values in place, [0] forward,
    // [1] inverse, with the radix table built for n. A non-null scale
    // multiplies every output once, as the last step (fused scaling). A
    // non-null lastSplit is the last stage's twiddles split for vectors
    // (FFTBuildLastStageSplit of the same table), used where the set can.
    void (*RadixPasses[2])(double* data, int64_t n, const double* twiddles, const double* scale,
                           const double* lastSplit);
    // The bit-reversal copy from src (natural order, not overlapping dst)
    // followed by the radix passes, as one fused pass where possible.
    void (*PermutedPasses[2])(const double* src, double* dst, int64_t n, const double* twiddles, const double* scale,
                              const double* lastSplit);
    // The radix passes of n = 32..512 points after their first stages (span
    // 4 and 8, or 4 and 16) ran as part of PermutedFirstStages.
    void (*LaterPasses[2])(double* data, int64_t n, const double* twiddles, const double* scale,
                           const double* lastSplit);
    // Bit-reversal copy of n points from src into dst fused with the first
    // stages of every block of blockN points, blockN's radix table given.
    void (*PermutedFirstStages[2])(const double* src, double* dst, int64_t n, int64_t blockN, const double* twiddles);
    // Merge stages turning l/m contiguous m-point DFTs into one l-point DFT.
    void (*MergeStages[2])(double* data, int64_t l, int64_t m, const double* mergeTable);
    // A whole cross stage in place: rowCount blocks of cols values, each
    // multiplied by its cross twiddle, then rowCount-point transforms down
    // the columns with the rowCount-point radix table (unscaled).
    void (*CrossColumns[2])(double* data, int64_t rowCount, int64_t cols, const double* cross, const double* twiddles);
    // data[i] *= factor for count doubles.
    void (*Scale)(double factor, double* data, int64_t count);
    // In-place bit reversal of n >= 4 values with the list of their order.
    void (*BitRevInPlace)(double* data, int64_t n, const int32_t* bitReversalList);
    // Recombination passes of the real transforms (h = N/2 complex values).
    void (*FwdRecombine)(double* data, int64_t h, const double* table);
    void (*InvRecombine)(const double* src, double* dst, int64_t h, const double* table);
    // Null, or the whole transform of 8 ([0]) or 16 ([1]) points, forward
    // ([.][0]) or inverse ([.][1]), from src in natural order into dst, which
    // may be src; scale as in RadixPasses. The values PermutedPasses gives.
    void (*WholeSmall[2][2])(const double* src, double* dst, const double* twiddles, const double* scale);
    // Null (scalar table), or PermutedFirstStages of the inverse reading
    // the inverse recombination of the spectrum pairs (X[k] at doubles 2k,
    // 2k + 1 of `pairs`, X[0] = x0, X[n] = xHalf, not overlapping dst): the
    // same values as recombining into dst, then permuting and the stages.
    void (*InvRecombinedFirstStages)(const double* pairs, double x0, double xHalf, const double* table, double* dst,
                                     int64_t n, int64_t blockN, const double* twiddles);
    // Null, or LeafDriver's work on an l-point block (1024 or 2048) of
    // 512-point leaves with the merge stages fused into the last leaf:
    // the leaves' radix passes (LaterPasses with firstDone, else
    // RadixPasses; table, scale and lastSplit as there, lastSplit non-null)
    // followed by MergeStages with mergeTable, the same values. False,
    // nothing done, for any other l.
    bool (*MergedLeaves[2])(double* data, int64_t l, const double* twiddles, const double* scale,
                            const double* lastSplit, const double* mergeTable, bool firstDone);
    // Null, or the whole real inverse of 16 points: the inverse
    // recombination of the spectrum pairs (as InvRecombinedFirstStages
    // reads them, h = 8) and WholeSmall[0][1] on the result, into dst (which
    // may hold the pairs); the values of the two one after the other.
    void (*InvRecombinedWhole8)(const double* pairs, double x0, double xHalf, const double* table, double* dst,
                                const double* twiddles, const double* scale);
};

// The in-place bit reversal one exchange at a time (the scalar table's).
void FFTBitRevInPlaceScalar(double* data, int64_t n, const int32_t* bitReversalList);

extern const TFFTKernels kFFTKernelsScalar;
extern const TFFTKernels kFFTKernelsSSE2;
extern const TFFTKernels kFFTKernelsAVX2;
extern const TFFTKernels kFFTKernelsAVX512;

namespace kv::fft::detail {
// The table in use (null until the first transform) and its first choice.
extern std::atomic<const TFFTKernels*> gActiveKernels;
const TFFTKernels& ChooseKernels();
}  // namespace kv::fft::detail

// The table the transforms use: the best the CPU supports, unless a test
// forced another. Any thread; inline, as the smallest transforms feel a call.
inline const TFFTKernels& FFTActiveKernels()
{
    const TFFTKernels* k = kv::fft::detail::gActiveKernels.load(std::memory_order_acquire);
    return k != nullptr ? *k : kv::fft::detail::ChooseKernels();
}
// Whether this CPU can run a path.
bool FFTPathSupported(FFTPath path);
// Makes every following transform use `path` (false, nothing changed, when
// the CPU cannot run it). Tests and benchmarks only, never while another
// thread transforms: a transform reads the table more than once.
bool FFTForcePath(FFTPath path);
// The path the engine chooses by itself.
FFTPath FFTBestPath();
