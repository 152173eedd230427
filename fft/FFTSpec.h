#pragma once
// FFT spec records (TFFTSpec) and their planning.
//
// A spec fixes the order, the scaling of each direction and every table a
// transform needs, so that a transform evaluates no sine or cosine and
// allocates nothing but, for split plans without a caller's buffer, its work
// area. A created spec is read-only: any number of threads may transform with
// it at once, each with its own data and work buffer. Creation and release
// must not overlap with its use.
//
// The entry points ippsFFTInitAlloc_C_64fc, ippsFFTInitAlloc_R_64f,
// ippsFFTFree_C_64fc and ippsFFTFree_R_64f are the built-ins of the
// primitive tables, declared in fft/FFTEntryPoints.h (namespace
// kv::builtin); the library's own callers may call them directly.
#include <cstddef>
#include <cstdint>

#include "core/IPPPTypes.h"
#include "fft/FFTEntryPoints.h"

// Kind tags at the start of every spec.
enum FFTSpecKind : int32_t {
    FFTSpecKindComplex = 7,
    FFTSpecKindReal = 9,
};

// One block from the aligned allocator, zero-filled before any field is set.
// Tables hold complex values as two doubles, real part first.
struct TFFTSpec {
    int32_t Kind;                   // FFTSpecKind
    int32_t Order;                  // 0..30; N = 2^Order (complex length, or real length)
    int32_t ScaleForward;           // 1: forward result multiplied by ScaleFactor
    int32_t ScaleInverse;           // 1: inverse result multiplied by ScaleFactor
    double ScaleFactor;             // 1/N or 1/sqrt(N); 0 when neither direction scales
    int32_t WorkBufferBytes;        // work area a transform needs besides its data
    int32_t* BitReversalList;       // owned; null below order 4
    double* Twiddles;               // owned table block (or lone radix-4 table); null below order 4
    double* MergeTwiddles;          // inside the Twiddles block, unsplit plans only
    double* RecombineForward;       // owned; real specs of order 4 and more
    double* RecombineInverse;       // owned; real specs of order 4 and more
    double* SplitTwiddles[3];       // per split level, inside the Twiddles block
    double* SplitCrossTwiddles[3];  // per split level, inside the Twiddles block
    // The last radix stage's twiddles of the table at the start of Twiddles
    // (order FFTLeafTableOrder, when 5 or more; else null), split for vector
    // products (FFTBuildLastStageSplit), in the record's own block after the
    // fields.
    double* LastStageSplit;
};

// The published opaque records are the TFFTSpec record itself.
struct IppsFFTSpec_C_64fc : TFFTSpec {};
struct IppsFFTSpec_R_64f : TFFTSpec {};

inline constexpr int kFFTMaxOrder = 30;
inline constexpr int kFFTMaxSplitLevels = 3;

// Split exponent a of a complex order 10..30 (0: unsplit, 512-point leaves
// merged up to 2^c). Orders outside 10..30 have no entry: use FFTSplitOrderOf.
extern const int8_t FFTSplitOrder[kFFTMaxOrder + 1];
// FFTSplitOrder[c] for c in 10..30, else 0 (never reads outside the table).
int FFTSplitOrderOf(int c);

// Plan of a complex order 10..30 as the transforms run it, derived from the
// split table without allocating anything.
struct TFFTPlanShape {
    int LevelCount;                  // split levels, outermost first
    int LevelA[kFFTMaxSplitLevels];  // first-stage order a of each level
    int InnermostOrder;              // order of the innermost rest
    bool InnermostUnsplit;           // true: 512-point leaves and merges
};
TFFTPlanShape FFTPlanShapeOf(int c);

// Byte counts of a plan of complex order c (10..30), without overflow.
struct TFFTPlanSizes {
    int64_t TableBytes;    // the one table block
    int64_t ScratchBytes;  // build scratch, released after creation (0: none)
};
TFFTPlanSizes FFTPlanTableSizes(int c);
// WorkBufferBytes of a complex order 0..30: 0 up to 11, else 64 x 2^a for
// the largest a of the split levels.
int32_t FFTPlanWorkBufferBytes(int c);

// Sizes of the other blocks (m the record's own order, c its complex order).
int64_t FFTSineTableBytes(int m);
int64_t FFTBitReversalListBytes(int c);
int64_t FFTRadix4TableBytes(int c);  // lone table of an order up to 9
// Total bytes every block of a new spec needs at once (record, sine table,
// bit-reversal list, table block, scratch, recombination tables).
int64_t FFTPlanPeakBytes(int kind, int m);

// Table builders. Each writes its table at `dst`; those that return a
// pointer return the first 16-byte boundary at or after the table's end.
void FFTBuildSineTable(int M, double* dst);
int32_t* FFTBuildBitReversalList(int x, int32_t* dst);
double* FFTBuildRadix4Twiddles(int x, const double* sine, int M, double* dst);
double* FFTBuildMergeTwiddles(int x, const double* sine, int M, double* dst);
void FFTBuildRecombineForward(int m, const double* sine, double* dst);
void FFTBuildRecombineInverse(int m, const double* sine, double* dst);
// Fills the table block of complex order c (>= 10) and the plan's fields.
void FFTBuildPlan(TFFTSpec* spec, int c, const double* sine, int M, double* block, void* scratch);
// Order of the radix-4 table at the start of the Twiddles block of complex
// order c >= 4 (the innermost blocks' length).
int FFTLeafTableOrder(int c);
// Bytes of the split last-stage copy a record of complex order c carries
// (0 when its leaf table is below order 5), and its builder from the radix-4
// table of order c: per
// column pair j, j + 1 (j even) 24 doubles, W^j, W^2j, W^3j in turn, each as
// four real parts (re_j, re_j, re_j+1, re_j+1), then four imaginary parts.
int64_t FFTLastStageSplitBytes(int c);
void FFTBuildLastStageSplit(int c, const double* twiddles, double* dst);
// Allocates and fills every table of complex order c; 0 or ippStsMemAllocErr.
IppStatus FFTBuildComplexTables(TFFTSpec* spec, int c, const double* sine, int M);
// Releases the record's blocks and the record.
void FFTReleaseSpec(TFFTSpec* spec);

// Every block of the engine (spec records, tables, build scratch, per-call
// work areas) comes from here: 32-byte aligned, no size limit below the
// address space; null on failure. Released with FFTReleaseBlock (null ignored).
void* FFTAllocateBlock(int64_t bytes);
void FFTReleaseBlock(void* block);

// Work-buffer queries: WorkBufferBytes + 16 (room to align a caller's
// buffer to 16 bytes) when positive, else 0. Null: -8; wrong kind: -17.
IppStatus FFTWorkBufferSize_C(const IppsFFTSpec_C_64fc* spec, int32_t* bytes);
IppStatus FFTWorkBufferSize_R(const IppsFFTSpec_R_64f* spec, int32_t* bytes);

// Vector routines of the convolution and the correlations.
// Aligned blocks of count complex doubles / doubles; null when count < 1 or
// the heap fails. Released with AlignedFree.
Ipp64fc* AlignedMalloc_64fc(int32_t count);
Ipp64f* AlignedMalloc_64f(int32_t count);
// Null pointer: -8; length < 1: -6. Source and destination do not overlap
// (the conjugating copy may also run in place).
IppStatus CopyComplexVector(const Ipp64fc* src, Ipp64fc* dst, int32_t len);
IppStatus ConjugateCopyComplexVector(const Ipp64fc* src, Ipp64fc* dst, int32_t len);
IppStatus ConjugateComplexVector(Ipp64fc* data, int32_t len);

namespace kv::fft::testing {
// Makes the n-th following block allocation of the engine fail (0: the
// next one); a negative n switches the failure off. Not thread-safe: tests only.
void FailAllocationAfter(int n);
// Blocks of the engine currently allocated and not yet released.
int64_t LivePlanBlocks();
// Replaces the machine's physical memory size in the creation check
// (0: use the machine's own again).
void SetPhysicalMemoryLimit(int64_t bytes);
}  // namespace kv::fft::testing
