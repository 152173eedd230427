/*
 * Builds and frees the FFT specs. InitAlloc checks order and flag, allocates the record, rejects
 * plans whose blocks would exceed physical memory, fills a sine table of the full order and
 * derives from it the bit-reversal list, the twiddle tables of the complex order (order - 1 for
 * real specs) and, for real specs, two recombination tables. Orders above 9 split into levels
 * whose tables nest in one block, innermost first, and the byte-count functions follow that
 * layout. Every block goes through a counted allocator that tests can make fail.
 */
#include "fft/FFTSpec.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#include "fft/FFTCore.h"
#include "core/PrimitiveCore.h"

// Split order a peeled off complex order c. A 0 from order 10 up leaves the order unsplit: 20
// takes 9 and leaves 11, which is unsplit.
const int8_t FFTSplitOrder[kFFTMaxOrder + 1] = {
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 0..9: no entry, never consulted
    0, 0, 4, 5, 6, 7, 7, 8, 9, 9,  // 10..19
    9, 8, 8, 9, 9, 9, 9, 9, 9, 9,  // 20..29
    9,                             // 30
};

int FFTSplitOrderOf(int c) { return c >= 10 && c <= kFFTMaxOrder ? FFTSplitOrder[c] : 0; }

// ---------------------------------------------------------------------------
// Blocks of the engine, counted so that tests can see leaks and inject
// allocation failures.
// ---------------------------------------------------------------------------
namespace {

// Number of further allocations that succeed before one fails; -1 means no injection.
std::atomic<int> gFailCountdown{-1};
// Blocks handed out by FFTAllocateBlock and not yet released; the vector routines at the end
// allocate without it and are not counted.
std::atomic<int64_t> gLiveBlocks{0};
std::atomic<int64_t> gPhysicalLimit{0};

constexpr int64_t kComplexBytes = 16;

int64_t Pow2(int x) { return int64_t{1} << x; }
int64_t RoundDown16(int64_t v) { return v & ~int64_t{15}; }

template <typename T>
T* Align16(T* p)
{
    const auto a = reinterpret_cast<std::uintptr_t>(p);
    return reinterpret_cast<T*>((a + 15) & ~std::uintptr_t{15});
}

int64_t PhysicalMemoryBytes()
{
    const int64_t limit = gPhysicalLimit.load(std::memory_order_relaxed);
    if (limit > 0)
        return limit;
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    // If either query fails the size is INT64_MAX, so the memory check in InitAlloc never rejects.
    if (pages <= 0 || pageSize <= 0)
        return INT64_MAX;
    return static_cast<int64_t>(pages) * static_cast<int64_t>(pageSize);
}

}  // namespace

void* FFTAllocateBlock(int64_t bytes)
{
    if (bytes <= 0)
        return nullptr;
    // The countdown drops on each call while not negative: FailAllocationAfter(2) lets two
    // allocations through, fails the third and leaves -1, so only one failure is injected.
    int countdown = gFailCountdown.load(std::memory_order_relaxed);
    if (countdown >= 0) {
        gFailCountdown.store(countdown - 1, std::memory_order_relaxed);
        if (countdown == 0)
            return nullptr;
    }
    void* p = AlignedMallocBytes(static_cast<std::size_t>(bytes));
    if (p != nullptr)
        gLiveBlocks.fetch_add(1, std::memory_order_relaxed);
    return p;
}

void FFTReleaseBlock(void* p)
{
    if (p == nullptr)
        return;
    gLiveBlocks.fetch_sub(1, std::memory_order_relaxed);
    AlignedFree(p);
}

namespace kv::fft::testing {
void FailAllocationAfter(int n) { gFailCountdown.store(n < 0 ? -1 : n, std::memory_order_relaxed); }
int64_t LivePlanBlocks() { return gLiveBlocks.load(std::memory_order_relaxed); }
void SetPhysicalMemoryLimit(int64_t bytes) { gPhysicalLimit.store(bytes, std::memory_order_relaxed); }
}  // namespace kv::fft::testing

// ---------------------------------------------------------------------------
// Plan shapes and byte counts
// ---------------------------------------------------------------------------
TFFTPlanShape FFTPlanShapeOf(int c)
{
    TFFTPlanShape shape{};
    int rest = c;
    // Peels split orders from the outside in, level 0 first, until the rest has none or the level
    // array is full: c = 16 gives level 7 and innermost 9, c = 20 gives level 9 and an unsplit
    // innermost 11.
    while (FFTSplitOrderOf(rest) > 0 && shape.LevelCount < kFFTMaxSplitLevels) {
        const int a = FFTSplitOrderOf(rest);
        shape.LevelA[shape.LevelCount++] = a;
        rest -= a;
    }
    shape.InnermostOrder = rest;
    shape.InnermostUnsplit = rest >= 10;
    return shape;
}

namespace {

// Room of an unsplit pair: the 512-point leaf table, then the merge table.
int64_t UnsplitPairBytes(int c) { return Pow2(c) / 4 * kComplexBytes + 8208; }

// Follows the order BuildSplitLevel fills the block: the rest's tables, this level's radix-4 table
// of order a, then 2^c complex cross twiddles. For c = 16: 513 x 16 for the order-9 leaf, 129 x 16
// for order 7, 65536 x 16 for the cross twiddles.
int64_t TableBlockBytes(int c)
{
    if (c <= 9)
        return (Pow2(c) + 1) * kComplexBytes;
    const int a = FFTSplitOrderOf(c);
    if (a == 0)
        return UnsplitPairBytes(c);
    return TableBlockBytes(c - a) + (Pow2(a) + 1) * kComplexBytes + Pow2(c) * kComplexBytes;
}

// Four rows of 2^a complex values (64 x 2^a bytes), then the bit-reversal list of order a, whose
// 2^(a-2) + 1 int32 entries take 2^a + 4 bytes rounded up to 16: for a = 7, 8192 + 144 bytes.
int64_t LevelScratchBytes(int a) { return 64 * Pow2(a) + RoundDown16(Pow2(a) + 19); }

}  // namespace

TFFTPlanSizes FFTPlanTableSizes(int c)
{
    TFFTPlanSizes sizes{TableBlockBytes(c), 0};
    const TFFTPlanShape shape = FFTPlanShapeOf(c);
    // Each level's build writes from the start of the one scratch block, so the sum covers the
    // largest level.
    for (int l = 0; l < shape.LevelCount; ++l)
        sizes.ScratchBytes += LevelScratchBytes(shape.LevelA[l]);
    return sizes;
}

// The largest 64 x 2^a over the levels, the value BuildSplitLevel leaves in WorkBufferBytes; 0
// without levels. For c = 20 (one level of 9) it is 32768.
int32_t FFTPlanWorkBufferBytes(int c)
{
    const TFFTPlanShape shape = FFTPlanShapeOf(c);
    int32_t bytes = 0;
    for (int l = 0; l < shape.LevelCount; ++l)
        bytes = std::max(bytes, static_cast<int32_t>(64 * Pow2(shape.LevelA[l])));
    return bytes;
}

// The sine table holds 2^m / 4 + 1 doubles; the 23 is those 8 extra bytes plus 15 to round up. For
// m = 4: 40 bytes, rounded to 48.
int64_t FFTSineTableBytes(int m) { return RoundDown16(Pow2(m) / 4 * 8 + 23); }
int64_t FFTBitReversalListBytes(int c) { return RoundDown16(Pow2(c) + 19); }
int64_t FFTRadix4TableBytes(int c) { return (Pow2(c) + 1) * kComplexBytes; }

// Order of the radix-4 table at the start of the table block: c itself up to 9, 9 for an unsplit
// pair, else that of the rest; c = 12 gives 8, c = 20 gives 9.
int FFTLeafTableOrder(int c)
{
    if (c <= 9)
        return c;
    const int a = FFTSplitOrderOf(c);
    return a == 0 ? 9 : FFTLeafTableOrder(c - a);
}

int64_t FFTLastStageSplitBytes(int c)
{
    const int leaf = FFTLeafTableOrder(c);
    return leaf >= 5 ? Pow2(leaf) * 24 : 0;
}

void FFTBuildLastStageSplit(int c, const double* tw, double* dst)
{
    // For each two consecutive radix-4 records j, j + 1 and each of their three twiddles, writes
    // four real parts then four imaginary parts as (w_j, w_j, w_j+1, w_j+1); a pair takes 24
    // doubles, so the copy takes 2^c x 24 bytes, as FFTLastStageSplitBytes counts.
    const int64_t q = Pow2(c) / 4;
    for (int64_t j = 0; j < q; j += 2) {
        double* out = dst + 12 * j;
        for (int t = 0; t < 3; ++t) {
            for (int half = 0; half < 2; ++half) {
                double* v = out + 8 * t + 4 * half;
                v[0] = v[1] = tw[6 * j + 2 * t + half];
                v[2] = v[3] = tw[6 * (j + 1) + 2 * t + half];
            }
        }
    }
}

namespace {

// The record's block: the fields, then (from a 64-byte boundary) the split
// last-stage copy of its complex order.
constexpr int64_t kRecordFieldBytes = (static_cast<int64_t>(sizeof(TFFTSpec)) + 63) / 64 * 64;

// Orders below 4 need only the fields; from 4 up the split copy of the complex order (m - 1 for
// real) follows the fields at a 64-byte multiple, when its order gives one.
int64_t RecordBytes(int kind, int m)
{
    if (m < 4)
        return static_cast<int64_t>(sizeof(TFFTSpec));
    const int64_t split = FFTLastStageSplitBytes(kind == FFTSpecKindReal ? m - 1 : m);
    return split > 0 ? kRecordFieldBytes + split : static_cast<int64_t>(sizeof(TFFTSpec));
}

}  // namespace

// Sums every block InitAlloc holds at its peak, including the sine table and scratch freed before
// it returns; the last term is the two recombination tables of 2^m / 4 complex values each.
int64_t FFTPlanPeakBytes(int kind, int m)
{
    int64_t bytes = RecordBytes(kind, m);
    if (m < 4)
        return bytes;
    const int c = kind == FFTSpecKindReal ? m - 1 : m;
    bytes += FFTSineTableBytes(m) + FFTBitReversalListBytes(c);
    if (c <= 9) {
        bytes += FFTRadix4TableBytes(c);
    } else {
        const TFFTPlanSizes sizes = FFTPlanTableSizes(c);
        bytes += sizes.TableBytes + sizes.ScratchBytes;
    }
    if (kind == FFTSpecKindReal)
        bytes += 2 * (Pow2(m) / 4 * kComplexBytes);
    return bytes;
}

// ---------------------------------------------------------------------------
// Table builders
// ---------------------------------------------------------------------------
void FFTBuildSineTable(int M, double* dst)
{
    const int64_t n = Pow2(M);
    // 6.283185307179586 is 2 pi, so entry k is sin(2 pi k / N) for k = 0..N/4, evaluated in long
    // double.
    const double h = 6.283185307179586 / static_cast<double>(n);
    // Every argument stays within pi/4: sine up to N/8, cosine beyond.
    for (int64_t k = 0; k <= n / 8; ++k) {
        const double angle = static_cast<double>(k) * h;
        dst[k] = static_cast<double>(std::sin(static_cast<long double>(angle)));
    }
    for (int64_t k = n / 8 + 1; k <= n / 4; ++k) {
        // cos((N/4 - k) h) equals sin(k h); for N = 16, entries 3 and 4 are cos(h) and cos(0) = 1.
        const double angle = static_cast<double>(n / 4 - k) * h;
        dst[k] = static_cast<double>(std::cos(static_cast<long double>(angle)));
    }
}

namespace {

// w^t of order x, t in 0..2^x - 1, from the sine table of order M by
// quadrant folding (sign changes only).
void FoldedTwiddle(int64_t t, int x, const double* s, int M, double* out)
{
    const int64_t n = Pow2(x);
    const int64_t q = n / 4;
    const int64_t d = Pow2(M - x);
    // In the first quadrant w^t = (cos, -sin) is read at stride 2^(M - x), so x must not exceed M;
    // the other quadrants reflect the angle. t = 0 gives (s[q d], -s[0]) = (1, -0).
    if (t <= q) {
        out[0] = s[(q - t) * d];
        out[1] = -s[t * d];
    } else if (t <= 2 * q) {
        out[0] = -s[(t - q) * d];
        out[1] = -s[(2 * q - t) * d];
    } else if (t <= 3 * q) {
        out[0] = -s[(3 * q - t) * d];
        out[1] = s[(t - 2 * q) * d];
    } else {
        out[0] = s[(t - 3 * q) * d];
        out[1] = s[(n - t) * d];
    }
}

}  // namespace

int32_t* FFTBuildBitReversalList(int x, int32_t* dst)
{
    if (x < 2)
        return dst;
    const int64_t p = Pow2(x - 2);
    int64_t pairPos = 0;
    int64_t selfPos = p - 1;
    int64_t j = 0;
    // j steps through the bit reversals of i over x - 2 bits; each swapping pair is stored once as
    // (4i, 4j) from the front, each self-reversed index from entry p - 1 down; index 0 is left
    // out.
    for (int64_t i = 1; i < p; ++i) {
        int64_t bit = p / 2;
        while (bit <= j) {
            j -= bit;
            bit /= 2;
        }
        j += bit;
        if (i < j) {
            dst[pairPos++] = static_cast<int32_t>(4 * i);
            dst[pairPos++] = static_cast<int32_t>(4 * j);
        } else if (i == j) {
            dst[selfPos--] = static_cast<int32_t>(4 * i);
        }
    }
    // The lists meet here: pairs, 0, self-reversed entries, 0, p + 1 entries in all. For x = 5: 4,
    // 16, 12, 24, 0, 28, 20, 8, 0.
    dst[pairPos] = 0;
    dst[p] = 0;
    return Align16(dst + p + 1);
}

double* FFTBuildRadix4Twiddles(int x, const double* sine, int M, double* dst)
{
    // One six-double record per k in 0..2^x/4, holding w^k, w^2k and w^3k of order x.
    const int64_t entries = Pow2(x) / 4 + 1;
    for (int64_t k = 0; k < entries; ++k) {
        double* rec = dst + 6 * k;
        FoldedTwiddle(k, x, sine, M, rec);
        FoldedTwiddle(2 * k, x, sine, M, rec + 2);
        FoldedTwiddle(3 * k, x, sine, M, rec + 4);
    }
    return Align16(dst + 6 * entries);
}

double* FFTBuildMergeTwiddles(int x, const double* sine, int M, double* dst)
{
    const int64_t count = Pow2(x) / 4;
    for (int64_t k = 0; k < count; ++k)
        FoldedTwiddle(k, x, sine, M, dst + 2 * k);
    return Align16(dst + 2 * count);
}

void FFTBuildRecombineForward(int m, const double* s, double* dst)
{
    const int64_t q = Pow2(m) / 4;
    for (int64_t k = 0; k < q; ++k) {
        // Entry k is (cos(2 pi k/N) / 2, (1 - sin(2 pi k/N)) / 2) for k below N/4; k = 0 gives
        // (0.5, 0.5).
        dst[2 * k] = 0.5 * s[q - k];
        dst[2 * k + 1] = 0.5 - 0.5 * s[k];
    }
}

void FFTBuildRecombineInverse(int m, const double* s, double* dst)
{
    const int64_t q = Pow2(m) / 4;
    for (int64_t k = 0; k < q; ++k) {
        dst[2 * k] = s[q - k];
        dst[2 * k + 1] = -s[k];
    }
}

namespace {

double* BuildUnsplitPair(TFFTSpec* plan, int c, const double* s, int M, double* block)
{
    // The order-9 leaf table at the block start, then from the next 16-byte boundary the merge
    // table of order c; returns the boundary after it.
    plan->Twiddles = block;
    plan->MergeTwiddles = FFTBuildRadix4Twiddles(9, s, M, block);
    plan->WorkBufferBytes = 0;
    return FFTBuildMergeTwiddles(c, s, M, plan->MergeTwiddles);
}

// One split level of order m: the rest first (at the block start), then this
// level's radix-4 table and its cross twiddles. Returns the boundary after
// the last table built.
double* BuildSplitLevel(TFFTSpec* plan, int m, int level, const double* s, int M, double* block, void* scratch)
{
    const int a = FFTSplitOrderOf(m);
    const int r = m - a;
    const int64_t rows = Pow2(a);
    const int64_t cols = Pow2(r);

    // The rest is built first, so inner levels sit at the block start and Twiddles always ends up
    // at the leaf table there; WorkBufferBytes is reset at the leaf and raised on the way out.
    double* next;
    if (r <= 9) {
        plan->Twiddles = block;
        plan->WorkBufferBytes = 0;
        next = FFTBuildRadix4Twiddles(r, s, M, block);
    } else if (FFTSplitOrderOf(r) == 0) {
        next = BuildUnsplitPair(plan, r, s, M, block);
    } else {
        next = BuildSplitLevel(plan, r, level + 1, s, M, block, scratch);
    }

    plan->SplitTwiddles[level] = next;
    double* cross = FFTBuildRadix4Twiddles(a, s, M, next);
    plan->SplitCrossTwiddles[level] = cross;

    // Scratch: four rows of A complex values, then the list of order a.
    auto* rowBase = static_cast<double*>(scratch);
    auto* list = reinterpret_cast<int32_t*>(rowBase + 8 * rows);
    FFTBuildBitReversalList(a, list);
    double* out = cross;
    // For each group of four columns, row u holds w^(i (j0 + u)) of order m for i below 2^a,
    // bit-reversed; the rows are interleaved so each k gives four consecutive columns side by
    // side. The exponent stays below 2^m, as FoldedTwiddle needs.
    for (int64_t j0 = 0; j0 < cols; j0 += 4) {
        for (int u = 0; u < 4; ++u) {
            double* row = rowBase + 2 * rows * u;
            for (int64_t i = 0; i < rows; ++i)
                FoldedTwiddle(i * (j0 + u), m, s, M, row + 2 * i);
            FFTBitRevInPlace(row, rows, list);
        }
        for (int64_t k = 0; k < rows; ++k) {
            for (int u = 0; u < 4; ++u) {
                const double* row = rowBase + 2 * rows * u;
                out[0] = row[2 * k];
                out[1] = row[2 * k + 1];
                out += 2;
            }
        }
    }
    plan->WorkBufferBytes = std::max(plan->WorkBufferBytes, static_cast<int32_t>(64 * rows));
    return out;
}

}  // namespace

void FFTBuildPlan(TFFTSpec* plan, int c, const double* sine, int M, double* block, void* scratch)
{
    if (FFTSplitOrderOf(c) == 0)
        BuildUnsplitPair(plan, c, sine, M, block);
    else
        BuildSplitLevel(plan, c, 0, sine, M, block, scratch);
}

IppStatus FFTBuildComplexTables(TFFTSpec* plan, int c, const double* sine, int M)
{
    // Blocks go into the record as they are allocated, so on failure FFTReleaseSpec in InitAlloc
    // frees what was made.
    plan->BitReversalList = static_cast<int32_t*>(FFTAllocateBlock(FFTBitReversalListBytes(c)));
    if (plan->BitReversalList == nullptr)
        return ippStsMemAllocErr;
    FFTBuildBitReversalList(c, plan->BitReversalList);

    if (c <= 9) {
        plan->Twiddles = static_cast<double*>(FFTAllocateBlock(FFTRadix4TableBytes(c)));
        if (plan->Twiddles == nullptr)
            return ippStsMemAllocErr;
        FFTBuildRadix4Twiddles(c, sine, M, plan->Twiddles);
        plan->WorkBufferBytes = 0;
        return ippStsNoErr;
    }

    const TFFTPlanSizes sizes = FFTPlanTableSizes(c);
    auto* block = static_cast<double*>(FFTAllocateBlock(sizes.TableBytes));
    if (block == nullptr)
        return ippStsMemAllocErr;
    void* scratch = nullptr;
    if (sizes.ScratchBytes > 0) {
        scratch = FFTAllocateBlock(sizes.ScratchBytes);
        if (scratch == nullptr) {
            // The table block is not yet in the record (FFTBuildPlan puts it in Twiddles), so it
            // is released here.
            FFTReleaseBlock(block);
            return ippStsMemAllocErr;
        }
    }
    FFTBuildPlan(plan, c, sine, M, block, scratch);
    FFTReleaseBlock(scratch);
    return ippStsNoErr;
}

void FFTReleaseSpec(TFFTSpec* plan)
{
    // MergeTwiddles, the split tables and LastStageSplit point into the Twiddles block or the
    // record, so these releases cover every block; null fields are skipped.
    FFTReleaseBlock(plan->BitReversalList);
    FFTReleaseBlock(plan->Twiddles);
    FFTReleaseBlock(plan->RecombineForward);
    FFTReleaseBlock(plan->RecombineInverse);
    FFTReleaseBlock(plan);
}

// ---------------------------------------------------------------------------
// Creation and release
// ---------------------------------------------------------------------------
namespace {

IppStatus InitAlloc(TFFTSpec** out, int order, int flag, FFTSpecKind kind)
{
    if (out == nullptr)
        return ippStsNullPtrErr;
    if (order < 0 || order > kFFTMaxOrder)
        return ippStsFftOrderErr;

    const int64_t recordBytes = RecordBytes(kind, order);
    auto* plan = static_cast<TFFTSpec*>(FFTAllocateBlock(recordBytes));
    if (plan == nullptr)
        return ippStsMemAllocErr;
    // Only the fields are cleared, so every pointer starts null for FFTReleaseSpec; the split copy
    // past them is written later.
    std::memset(static_cast<void*>(plan), 0, sizeof(TFFTSpec));
    plan->Kind = kind;
    plan->Order = order;

    const double n = static_cast<double>(Pow2(order));
    // Each flag picks the scaled directions and their shared factor: 1/sqrt(N) for both or 1/N for
    // one; an unknown flag frees the record and leaves *out untouched.
    if (flag == IPP_FFT_NODIV_BY_ANY) {
        plan->ScaleForward = plan->ScaleInverse = 0;
    } else if (flag == IPP_FFT_DIV_BY_SQRTN) {
        plan->ScaleForward = plan->ScaleInverse = 1;
        plan->ScaleFactor = 1.0 / std::sqrt(n);
    } else if (flag == IPP_FFT_DIV_FWD_BY_N) {
        plan->ScaleForward = 1;
        plan->ScaleFactor = 1.0 / n;
    } else if (flag == IPP_FFT_DIV_INV_BY_N) {
        plan->ScaleInverse = 1;
        plan->ScaleFactor = 1.0 / n;
    } else {
        FFTReleaseBlock(plan);
        return ippStsFftFlagErr;
    }

    if (order < 4) {
        plan->WorkBufferBytes = 0;
        *out = plan;
        return ippStsNoErr;
    }

    // Tables the machine cannot hold would be committed page by page while
    // they are filled; fail now instead, with the caller's variable intact.
    if (FFTPlanPeakBytes(kind, order) > PhysicalMemoryBytes()) {
        FFTReleaseBlock(plan);
        return ippStsMemAllocErr;
    }

    auto* sine = static_cast<double*>(FFTAllocateBlock(FFTSineTableBytes(order)));
    if (sine == nullptr) {
        FFTReleaseBlock(plan);
        return ippStsMemAllocErr;
    }
    FFTBuildSineTable(order, sine);

    // The sine table has the full order even for real specs: their complex tables of order - 1
    // read it at twice the stride, and the recombination tables need the full order.
    const int c = kind == FFTSpecKindReal ? order - 1 : order;
    IppStatus status = FFTBuildComplexTables(plan, c, sine, order);
    if (status == ippStsNoErr && kind == FFTSpecKindReal) {
        const int64_t bytes = Pow2(order) / 4 * kComplexBytes;
        plan->RecombineForward = static_cast<double*>(FFTAllocateBlock(bytes));
        if (plan->RecombineForward != nullptr) {
            FFTBuildRecombineForward(order, sine, plan->RecombineForward);
            plan->RecombineInverse = static_cast<double*>(FFTAllocateBlock(bytes));
            if (plan->RecombineInverse != nullptr)
                FFTBuildRecombineInverse(order, sine, plan->RecombineInverse);
        }
        if (plan->RecombineForward == nullptr || plan->RecombineInverse == nullptr)
            status = ippStsMemAllocErr;
    }
    FFTReleaseBlock(sine);
    // The split copy comes from the leaf table at the start of Twiddles, of order
    // FFTLeafTableOrder(c), only when RecordBytes made room (leaf order 5 and up).
    if (status == ippStsNoErr && recordBytes > static_cast<int64_t>(sizeof(TFFTSpec))) {
        plan->LastStageSplit = reinterpret_cast<double*>(reinterpret_cast<char*>(plan) + kRecordFieldBytes);
        FFTBuildLastStageSplit(FFTLeafTableOrder(c), plan->Twiddles, plan->LastStageSplit);
    }
    // *out is written only on success, so a failed call leaves the caller's variable as it was.
    if (status != ippStsNoErr) {
        FFTReleaseSpec(plan);
        return status;
    }
    *out = plan;
    return ippStsNoErr;
}

IppStatus Release(TFFTSpec* plan, FFTSpecKind kind)
{
    if (plan == nullptr)
        return ippStsNullPtrErr;
    if (plan->Kind != kind)
        return ippStsContextMatchErr;
    FFTReleaseSpec(plan);
    return ippStsNoErr;
}

// A plan needing a buffer reports 16 bytes more than WorkBufferBytes; 0 stays 0.
IppStatus WorkBufferSize(const TFFTSpec* plan, int32_t* bytes, FFTSpecKind kind)
{
    if (plan == nullptr || bytes == nullptr)
        return ippStsNullPtrErr;
    if (plan->Kind != kind)
        return ippStsContextMatchErr;
    *bytes = plan->WorkBufferBytes > 0 ? plan->WorkBufferBytes + 16 : 0;
    return ippStsNoErr;
}

}  // namespace

IppStatus kv::builtin::ippsFFTInitAlloc_C_64fc(IppsFFTSpec_C_64fc** ppSpec, int order, int flag,
                                               IppHintAlgorithm /*hint*/)
{
    return InitAlloc(reinterpret_cast<TFFTSpec**>(ppSpec), order, flag, FFTSpecKindComplex);
}

IppStatus kv::builtin::ippsFFTInitAlloc_R_64f(IppsFFTSpec_R_64f** ppSpec, int order, int flag,
                                              IppHintAlgorithm /*hint*/)
{
    return InitAlloc(reinterpret_cast<TFFTSpec**>(ppSpec), order, flag, FFTSpecKindReal);
}

IppStatus kv::builtin::ippsFFTFree_C_64fc(IppsFFTSpec_C_64fc* pSpec) { return Release(pSpec, FFTSpecKindComplex); }

IppStatus kv::builtin::ippsFFTFree_R_64f(IppsFFTSpec_R_64f* pSpec) { return Release(pSpec, FFTSpecKindReal); }

IppStatus FFTWorkBufferSize_C(const TFFTComplexPlan64fc* plan, int32_t* bytes)
{
    return WorkBufferSize(plan, bytes, FFTSpecKindComplex);
}

IppStatus FFTWorkBufferSize_R(const TFFTRealPlan64f* plan, int32_t* bytes)
{
    return WorkBufferSize(plan, bytes, FFTSpecKindReal);
}

// ---------------------------------------------------------------------------
// Vector routines
// ---------------------------------------------------------------------------
Ipp64fc* AlignedMalloc_64fc(int32_t count)
{
    if (count < 1)
        return nullptr;
    return static_cast<Ipp64fc*>(AlignedMallocBytes(static_cast<std::size_t>(count) * 16));
}

Ipp64f* AlignedMalloc_64f(int32_t count)
{
    if (count < 1)
        return nullptr;
    return static_cast<Ipp64f*>(AlignedMallocBytes(static_cast<std::size_t>(count) * 8));
}

IppStatus CopyComplexVector(const Ipp64fc* src, Ipp64fc* dst, int32_t len)
{
    if (src == nullptr || dst == nullptr)
        return ippStsNullPtrErr;
    if (len < 1)
        return ippStsSizeErr;
    std::memcpy(dst, src, static_cast<std::size_t>(len) * sizeof(Ipp64fc));
    return ippStsNoErr;
}

IppStatus ConjugateCopyComplexVector(const Ipp64fc* src, Ipp64fc* dst, int32_t len)
{
    if (src == nullptr || dst == nullptr)
        return ippStsNullPtrErr;
    if (len < 1)
        return ippStsSizeErr;
    // Each element is read before it is written, so src and dst may be the same array, as
    // ConjugateComplexVector uses.
    for (int32_t k = 0; k < len; ++k)
        dst[k] = Ipp64fc{src[k].re, -src[k].im};
    return ippStsNoErr;
}

IppStatus ConjugateComplexVector(Ipp64fc* data, int32_t len) { return ConjugateCopyComplexVector(data, data, len); }
