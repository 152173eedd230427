// FFT spec records: statuses and their order, the tables, plan shapes
// and sizes of every order, allocation failures and the memory check.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <utility>

#include "fft/FFTCore.h"
#include "core/PrimitiveCore.h"
#include "tests/fft/FFTTestSupport.h"

using namespace fft_test;
using kv::builtin::ippsFFTFree_C_64fc;
using kv::builtin::ippsFFTFree_R_64f;
using kv::builtin::ippsFFTInitAlloc_C_64fc;
using kv::builtin::ippsFFTInitAlloc_R_64f;

namespace {

// A non-null pointer value that is only compared and never dereferenced; each creation call starts
// with it in the caller's variable, so a call that fails and writes the variable anyway is caught
// by comparing afterwards.
auto* const kSentinelC = reinterpret_cast<IppsFFTSpec_C_64fc*>(0x1234);

// The precedence is pinned by the rows. A null output wins even with order 99 and flag 0. An order
// of -1 or 31 gives the order error even when the flag is also bad (order 31, flag 3). Only with a
// valid order 5 do flags 0, 3, 5 and 16 give the flag error. Flag 8 passes every check.
TEST(FFTSpecCreation, NullOutputIsReportedBeforeABadOrderAndABadOrderBeforeABadFlag)
{
    struct Case {
        bool nullOut;
        int order, flag;
        IppStatus want;
    };
    const Case cases[] = {
        {true, 5, 8, ippStsNullPtrErr},    {true, 99, 0, ippStsNullPtrErr},   {false, -1, 8, ippStsFftOrderErr},
        {false, 31, 8, ippStsFftOrderErr}, {false, 31, 3, ippStsFftOrderErr}, {false, 5, 0, ippStsFftFlagErr},
        {false, 5, 3, ippStsFftFlagErr},   {false, 5, 5, ippStsFftFlagErr},   {false, 5, 16, ippStsFftFlagErr},
    };
    for (const Case& c : cases) {
        IppsFFTSpec_C_64fc* cs = kSentinelC;
        IppsFFTSpec_R_64f* rs = reinterpret_cast<IppsFFTSpec_R_64f*>(0x1234);
        // The same case goes through both the complex and the real creator, so the two must apply
        // identical checks in the same order.
        EXPECT_EQ(ippsFFTInitAlloc_C_64fc(c.nullOut ? nullptr : &cs, c.order, c.flag, ippAlgHintNone), c.want);
        EXPECT_EQ(ippsFFTInitAlloc_R_64f(c.nullOut ? nullptr : &rs, c.order, c.flag, ippAlgHintNone), c.want);
        // Every case here is refused, so neither variable may be touched.
        EXPECT_EQ(cs, kSentinelC);
        EXPECT_EQ(rs, reinterpret_cast<IppsFFTSpec_R_64f*>(0x1234));
    }
    // Refused calls must not leave any plan block allocated.
    EXPECT_EQ(kv::fft::testing::LivePlanBlocks(), 0);
}

// Orders 0 to 3 keep only the record: no bit-reversal list, twiddles, recombination tables or work
// area.
TEST(FFTSpecCreation, SmallOrdersHaveNoTablesAndTheirScaling)
{
    for (int order = 0; order <= 3; ++order) {
        ComplexSpec c(order, IPP_FFT_DIV_BY_SQRTN);
        RealSpec r(order, IPP_FFT_DIV_FWD_BY_N);
        // Both handles are viewed as the shared TFFTSpec record, so one loop checks the common
        // fields of each.
        for (const TFFTSpec* s : {static_cast<const TFFTSpec*>(c.p), static_cast<const TFFTSpec*>(r.p)}) {
            EXPECT_EQ(s->BitReversalList, nullptr);
            EXPECT_EQ(s->Twiddles, nullptr);
            EXPECT_EQ(s->RecombineForward, nullptr);
            EXPECT_EQ(s->WorkBufferBytes, 0);
            EXPECT_EQ(s->Order, order);
        }
        EXPECT_EQ(c.p->Kind, 7);
        EXPECT_EQ(r.p->Kind, 9);
        // Compared exactly, so the engine must round the factor the same way. For example, order 2
        // under DIV_BY_SQRTN gives 1/sqrt(4) = 0.5, and order 3 under DIV_FWD_BY_N gives 2^-3 =
        // 0.125.
        EXPECT_EQ(c.p->ScaleFactor, 1.0 / std::sqrt(std::ldexp(1.0, order)));
        EXPECT_EQ(r.p->ScaleFactor, std::ldexp(1.0, -order));
        // DIV_FWD_BY_N marks only the forward direction as scaled.
        EXPECT_EQ(r.p->ScaleForward, 1);
        EXPECT_EQ(r.p->ScaleInverse, 0);
    }
    ComplexSpec zero(0, IPP_FFT_DIV_BY_SQRTN);
    // Order 0 is a single point, so 1/sqrt(1) is exactly 1.
    EXPECT_EQ(zero.p->ScaleFactor, 1.0);
    ComplexSpec none(5, IPP_FFT_NODIV_BY_ANY);
    // With no division the stored factor is 0.0, not 1.0, and neither direction is marked as
    // scaled.
    EXPECT_EQ(none.p->ScaleFactor, 0.0);
    EXPECT_EQ(none.p->ScaleForward + none.p->ScaleInverse, 0);
}

TEST(FFTSpecRelease, ChecksNullThenKind)
{
    ComplexSpec c(5, IPP_FFT_NODIV_BY_ANY);
    RealSpec r(5, IPP_FFT_NODIV_BY_ANY);
    // A spec of the other kind is refused with ContextMatchErr, and the refused release must leave
    // it allocated and intact.
    EXPECT_EQ(ippsFFTFree_R_64f(reinterpret_cast<IppsFFTSpec_R_64f*>(c.p)), ippStsContextMatchErr);
    EXPECT_EQ(ippsFFTFree_C_64fc(reinterpret_cast<IppsFFTSpec_C_64fc*>(r.p)), ippStsContextMatchErr);
    EXPECT_EQ(ippsFFTFree_R_64f(nullptr), ippStsNullPtrErr);
    EXPECT_EQ(ippsFFTFree_C_64fc(nullptr), ippStsNullPtrErr);
    // The complex spec is still usable after the refused release.
    std::vector<double> x(64, 1.0), y(64);
    // 64 doubles of 1.0 are 32 complex values 1+1i. Unscaled bin 0 is their sum 32+32i, so its
    // real part must be 32.
    EXPECT_EQ(kv::builtin::ippsFFTFwd_CToC_64fc(reinterpret_cast<Ipp64fc*>(x.data()),
                                                reinterpret_cast<Ipp64fc*>(y.data()), c.p, nullptr),
              0);
    EXPECT_EQ(y[0], 32.0);
}

TEST(FFTSpecWorkBuffer, QueriesReportPlanBytesPlusAlignmentRoom)
{
    int32_t bytes = -1;
    ComplexSpec c12(12, IPP_FFT_NODIV_BY_ANY), c9(9, IPP_FFT_NODIV_BY_ANY);
    RealSpec r13(13, IPP_FFT_NODIV_BY_ANY);
    EXPECT_EQ(FFTWorkBufferSize_C(c12.p, &bytes), 0);
    // The plan's own work area for order 12 is 1024 bytes (see the placement test), and the query
    // reports 16 bytes more for alignment.
    EXPECT_EQ(bytes, 1040);
    EXPECT_EQ(FFTWorkBufferSize_C(c9.p, &bytes), 0);
    // Order 9 is unsplit and needs no work area, so the query reports 0 with no alignment room
    // added.
    EXPECT_EQ(bytes, 0);
    EXPECT_EQ(FFTWorkBufferSize_R(r13.p, &bytes), 0);
    // Real order 13 reports the same 1040 bytes as complex order 12.
    EXPECT_EQ(bytes, 1040);
    // Reset to -1 so the failing queries below can be shown not to write the output.
    bytes = -1;
    EXPECT_EQ(FFTWorkBufferSize_R(reinterpret_cast<IppsFFTSpec_R_64f*>(c12.p), &bytes), ippStsContextMatchErr);
    EXPECT_EQ(FFTWorkBufferSize_C(reinterpret_cast<IppsFFTSpec_C_64fc*>(r13.p), &bytes), ippStsContextMatchErr);
    EXPECT_EQ(FFTWorkBufferSize_C(nullptr, &bytes), ippStsNullPtrErr);
    EXPECT_EQ(FFTWorkBufferSize_C(c12.p, nullptr), ippStsNullPtrErr);
    EXPECT_EQ(bytes, -1);
}

// The table holds sin(2 pi k / 16) for k = 0..4, a quarter wave. The entries are compared exactly:
// s[3] must equal std::cos(h) bit for bit (sin 3h = cos h), and s[4] must be exactly 1.0.
TEST(FFTSpecTables, SineTableOfOrderFour)
{
    double s[5];
    FFTBuildSineTable(4, s);
    const double h = 6.283185307179586 / 16;
    EXPECT_EQ(s[0], 0.0);
    EXPECT_EQ(s[1], std::sin(h));
    EXPECT_EQ(s[2], std::sin(2 * h));
    EXPECT_EQ(s[3], std::cos(h));
    EXPECT_EQ(s[4], 1.0);
}

TEST(FFTSpecTables, BitReversalLists)
{
    const std::pair<int, std::vector<int32_t>> cases[] = {
        {2, {0, 0}}, {3, {0, 4, 0}}, {4, {4, 8, 0, 12, 0}}, {5, {4, 16, 12, 24, 0, 28, 20, 8, 0}}};
    for (const auto& [order, want] : cases) {
        // The buffer has 8 spare entries filled with -7, so writes past the listed entries, up to
        // the aligned end, stay inside it.
        std::vector<int32_t> list(want.size() + 8, -7);
        int32_t* end = FFTBuildBitReversalList(order, list.data());
        EXPECT_EQ(std::vector<int32_t>(list.begin(), list.begin() + want.size()), want) << order;
        // The returned end pointer is 16-byte aligned and lies at or past the last listed entry.
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(end) % 16, 0u);
        EXPECT_GE(end, list.data() + want.size());
    }
    int32_t untouched = -7;
    // Order 1 writes nothing and returns its argument unchanged as the end.
    EXPECT_EQ(FFTBuildBitReversalList(1, &untouched), &untouched);
    EXPECT_EQ(untouched, -7);
}

// Every twiddle of a spec, in any of its tables, equals bit for bit the one
// of the same angle in the others: all come from the one sine table.
TEST(FFTSpecTables, EqualAnglesGiveIdenticalTwiddlesAcrossTables)
{
    ComplexSpec spec(12, IPP_FFT_NODIV_BY_ANY);  // base 8 radix table, level a = 4, cross order 12
    const TFFTSpec* s = spec.p;
    std::map<int64_t, std::pair<double, double>> byAngle;  // angle in units of 2 pi / 4096
    // Angles are reduced modulo a full turn. The first sighting of an angle stores its pair; each
    // later sighting is compared with memcmp, so even +0.0 against -0.0 counts as a mismatch.
    auto record = [&](int64_t units, const double* w) {
        units %= 4096;
        auto [it, fresh] = byAngle.emplace(units, std::make_pair(w[0], w[1]));
        if (!fresh) {
            EXPECT_EQ(std::memcmp(&it->second.first, &w[0], 8), 0) << units;
            EXPECT_EQ(std::memcmp(&it->second.second, &w[1], 8), 0) << units;
        }
    };
    // The order 8 table uses 6 doubles per index k, holding W^k, W^2k and W^3k. One step of 2 pi /
    // 256 is 16 units, so entry p of row k lies at 16 p k units.
    for (int k = 0; k <= 64; ++k)
        for (int p = 1; p <= 3; ++p)
            record(16 * p * k, s->Twiddles + 6 * k + 2 * (p - 1));  // order 8
    // The order 4 split table has 5 rows, and its step of 2 pi / 16 is 256 units.
    for (int k = 0; k <= 4; ++k)
        for (int p = 1; p <= 3; ++p)
            record(256 * p * k, s->SplitTwiddles[0] + 6 * k + 2 * (p - 1));  // order 4
    // rev4[k] is k with its 4 bits reversed.
    const int rev4[16] = {0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15};
    // The cross table holds 64 groups of 16 rows of 4 pairs. Pair (g, k, u) has angle rev4[k] * (4
    // g + u) units; for example g = 1, k = 1, u = 0 gives 8 * 4 = 32 units.
    for (int g = 0; g < 64; ++g)
        for (int k = 0; k < 16; ++k)
            for (int u = 0; u < 4; ++u)
                record(rev4[k] * (4 * g + u), s->SplitCrossTwiddles[0] + 2 * ((g * 16 + k) * 4 + u));
    // And the values are the angles' cosines and negated sines.
    for (const auto& [units, w] : byAngle) {
        const long double a = 6.283185307179586476925L * units / 4096;
        // A tolerance of 2e-16 is about one unit in the last place for values near 1.
        EXPECT_NEAR(w.first, cosl(a), 2e-16);
        EXPECT_NEAR(w.second, -sinl(a), 2e-16);
    }
}

TEST(FFTSpecTables, RealOrderFourHoldsOrderThreeTablesAndRecombination)
{
    RealSpec spec(4, IPP_FFT_NODIV_BY_ANY);
    const TFFTSpec* s = spec.p;
    // The list equals the order 3 list {0, 4, 0} from the bit-reversal test.
    EXPECT_EQ(std::vector<int32_t>(s->BitReversalList, s->BitReversalList + 3), (std::vector<int32_t>{0, 4, 0}));
    double sine[5];
    FFTBuildSineTable(4, sine);
    // Radix-4 table of order 3 (read with stride 2), 3 entries; entry 1 =
    // W8, W8^2, W8^3.
    const double c = sine[2];
    EXPECT_EQ(s->Twiddles[6], c);
    EXPECT_EQ(s->Twiddles[7], -c);
    EXPECT_EQ(s->Twiddles[8], 0.0);
    EXPECT_EQ(s->Twiddles[9], -1.0);
    EXPECT_EQ(s->Twiddles[10], -c);
    EXPECT_EQ(s->Twiddles[11], -c);
    // With angle k * 2 pi / 16, the forward pair is (0.5 cos, 0.5 - 0.5 sin) and the inverse pair
    // is (cos, -sin). cos comes from the table read backwards: sine[4 - k].
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(s->RecombineForward[2 * k], 0.5 * sine[4 - k]);
        EXPECT_EQ(s->RecombineForward[2 * k + 1], 0.5 - 0.5 * sine[k]);
        EXPECT_EQ(s->RecombineInverse[2 * k], sine[4 - k]);
        EXPECT_EQ(s->RecombineInverse[2 * k + 1], -sine[k]);
    }
    // RecombineInverse[1] is -sine[0], which is -0.0. EXPECT_EQ cannot tell the two zeros apart,
    // so the sign is checked separately.
    EXPECT_TRUE(std::signbit(s->RecombineInverse[1]));
}

TEST(FFTSpecTables, PlacementOfUnsplitAndSplitPlans)
{
    ComplexSpec c9(9, IPP_FFT_NODIV_BY_ANY), c10(10, IPP_FFT_NODIV_BY_ANY), c12(12, IPP_FFT_NODIV_BY_ANY);
    EXPECT_EQ(c9.p->MergeTwiddles, nullptr);
    EXPECT_EQ(c10.p->MergeTwiddles, c10.p->Twiddles + 6 * 129);  // right after the 129-entry leaf table
    // Order 10 is unsplit, so it needs no work area even though it has merge twiddles.
    EXPECT_EQ(c10.p->WorkBufferBytes, 0);
    EXPECT_EQ(c12.p->MergeTwiddles, nullptr);
    EXPECT_EQ(c12.p->SplitTwiddles[0], c12.p->Twiddles + 6 * 65);  // after the base table of order 8
    EXPECT_EQ(c12.p->SplitCrossTwiddles[0], c12.p->SplitTwiddles[0] + 6 * 5);
    // Order 12 has a single split level, so the second slot stays null.
    EXPECT_EQ(c12.p->SplitTwiddles[1], nullptr);
    EXPECT_EQ(c12.p->WorkBufferBytes, 1024);
}

// Plan shape, work-area bytes and table-block bytes of every blocked order,
// computed without allocating anything.
TEST(FFTSpecPlan, ShapesAndSizesOfOrdersTenToThirty)
{
    // In every row the split levels plus the innermost order add up to the order; for example 21 =
    // 8 + 5 + 8. Every nonzero work size equals 64 bytes shifted left by the first level: order 13
    // with level 5 gives 64 << 5 = 2048.
    struct Row {
        int order;
        std::vector<int> levels;
        int innermost;
        int32_t work;
    };
    const Row rows[] = {
        {10, {}, 10, 0},           {11, {}, 11, 0},        {12, {4}, 8, 1024},      {13, {5}, 8, 2048},
        {14, {6}, 8, 4096},        {15, {7}, 8, 8192},     {16, {7}, 9, 8192},      {17, {8}, 9, 16384},
        {18, {9}, 9, 32768},       {19, {9}, 10, 32768},   {20, {9}, 11, 32768},    {21, {8, 5}, 8, 16384},
        {22, {8, 6}, 8, 16384},    {23, {9, 6}, 8, 32768}, {24, {9, 7}, 8, 32768},  {25, {9, 7}, 9, 32768},
        {26, {9, 8}, 9, 32768},    {27, {9, 9}, 9, 32768}, {28, {9, 9}, 10, 32768}, {29, {9, 9}, 11, 32768},
        {30, {9, 8, 5}, 8, 32768},
    };
    for (const Row& row : rows) {
        const TFFTPlanShape shape = FFTPlanShapeOf(row.order);
        EXPECT_EQ(std::vector<int>(shape.LevelA, shape.LevelA + shape.LevelCount), row.levels) << row.order;
        EXPECT_EQ(shape.InnermostOrder, row.innermost) << row.order;
        // The innermost block runs unsplit exactly when its order is 10 or more, as for orders 19,
        // 20, 28 and 29.
        EXPECT_EQ(shape.InnermostUnsplit, row.innermost >= 10) << row.order;
        EXPECT_EQ(FFTPlanWorkBufferBytes(row.order), row.work) << row.order;
    }
    EXPECT_EQ(FFTPlanTableSizes(10).TableBytes, 256 * 16 + 8208);
    EXPECT_EQ(FFTPlanTableSizes(12).TableBytes, 257 * 16 + 17 * 16 + 4096 * 16);
    EXPECT_EQ(FFTPlanTableSizes(12).ScratchBytes, 64 * 16 + 32);
    // The order 30 total is near 2^34 bytes, so the sizes must be 64-bit; the shifts are done on
    // int64_t for the same reason.
    EXPECT_EQ(FFTPlanTableSizes(30).TableBytes, 257 * 16 + 33 * 16 + (int64_t{1} << 13) * 16 + 257 * 16 +
                                                    (int64_t{1} << 21) * 16 + 513 * 16 + (int64_t{1} << 30) * 16);
    // For each of the levels 9, 8 and 5, the scratch term is 64 * 2^L + 2^L + 16 bytes.
    EXPECT_EQ(FFTPlanTableSizes(30).ScratchBytes, (64 * 512 + 528) + (64 * 256 + 272) + (64 * 32 + 48));
    // Orders outside the blocked range report split order 0.
    EXPECT_EQ(FFTSplitOrderOf(9), 0);
    EXPECT_EQ(FFTSplitOrderOf(31), 0);
}

TEST(FFTSpecPlan, CreatedSpecsMatchTheirComputedPlans)
{
    for (const int order : {10, 11, 12, 16, 19, 21}) {
        ComplexSpec spec(order, IPP_FFT_NODIV_BY_ANY);
        const TFFTPlanShape shape = FFTPlanShapeOf(order);
        EXPECT_EQ(spec.p->WorkBufferBytes, FFTPlanWorkBufferBytes(order)) << order;
        // Cross twiddles exist for exactly the first LevelCount levels, and no slot past them is
        // filled.
        for (int l = 0; l < kFFTMaxSplitLevels; ++l)
            EXPECT_EQ(spec.p->SplitCrossTwiddles[l] != nullptr, l < shape.LevelCount) << order;
        EXPECT_EQ(spec.p->MergeTwiddles != nullptr, shape.InnermostUnsplit) << order;
    }
}

// Each allocation of a creation fails in turn: the call reports -9, the
// caller's variable keeps its value and nothing stays allocated.
TEST(FFTSpecCreation, AllocationFailureAtEachStepLeaksNothing)
{
    for (const auto& [order, real] : {std::pair{3, false}, {6, false}, {6, true}, {12, false}, {13, true}}) {
        // step is the number of allocations allowed to succeed before the failing one. The first
        // step at which creation succeeds equals the number of allocations creation makes.
        int step = 0;
        for (;; ++step) {
            IppsFFTSpec_C_64fc* cs = kSentinelC;
            IppsFFTSpec_R_64f* rs = reinterpret_cast<IppsFFTSpec_R_64f*>(0x1234);
            kv::fft::testing::FailAllocationAfter(step);
            const IppStatus status = real ? ippsFFTInitAlloc_R_64f(&rs, order, 8, ippAlgHintNone)
                                          : ippsFFTInitAlloc_C_64fc(&cs, order, 8, ippAlgHintNone);
            // Failures are switched off before the successful spec is freed and before the leak
            // count is read.
            kv::fft::testing::FailAllocationAfter(-1);
            if (status == ippStsNoErr) {
                if (real)
                    ippsFFTFree_R_64f(rs);
                else
                    ippsFFTFree_C_64fc(cs);
                break;
            }
            EXPECT_EQ(status, ippStsMemAllocErr) << order << " step " << step;
            EXPECT_EQ(cs, kSentinelC);
            EXPECT_EQ(rs, reinterpret_cast<IppsFFTSpec_R_64f*>(0x1234));
            EXPECT_EQ(kv::fft::testing::LivePlanBlocks(), 0) << order << " step " << step;
        }
        // Record; sine, list, table (block and scratch); recombination pair.
        const int blocks = order < 4 ? 1 : 4 + (order - real >= 12 ? 1 : 0) + (real ? 2 : 0);
        EXPECT_EQ(step, blocks) << order;
    }
}

TEST(FFTSpecCreation, TablesBeyondPhysicalMemoryFailBeforeAllocating)
{
    // A 1 MiB limit: real order 20 must be refused from its estimate before any block is
    // allocated.
    kv::fft::testing::SetPhysicalMemoryLimit(1 << 20);
    IppsFFTSpec_R_64f* rs = reinterpret_cast<IppsFFTSpec_R_64f*>(0x1234);
    EXPECT_EQ(ippsFFTInitAlloc_R_64f(&rs, 20, IPP_FFT_DIV_INV_BY_N, ippAlgHintNone), ippStsMemAllocErr);
    EXPECT_EQ(rs, reinterpret_cast<IppsFFTSpec_R_64f*>(0x1234));
    EXPECT_EQ(kv::fft::testing::LivePlanBlocks(), 0);
    // Small orders still fit.
    EXPECT_EQ(ippsFFTInitAlloc_R_64f(&rs, 10, IPP_FFT_DIV_INV_BY_N, ippAlgHintNone), ippStsNoErr);
    ippsFFTFree_R_64f(rs);
    // The limit is set back to 0 so later creations are not held to 1 MiB.
    kv::fft::testing::SetPhysicalMemoryLimit(0);
    // Order 30's tables take about 20 GB; the estimate never overflows.
    EXPECT_GT(FFTPlanPeakBytes(FFTSpecKindComplex, 30), int64_t{19} << 30);
}

TEST(FFTVectorRoutines, CopyAndConjugate)
{
    const Ipp64fc src[3] = {{1, 2}, {3, -4}, {-5, 0}};
    Ipp64fc dst[3] = {};
    EXPECT_EQ(CopyComplexVector(src, dst, 3), 0);
    EXPECT_EQ(std::memcmp(src, dst, sizeof(src)), 0);
    EXPECT_EQ(ConjugateCopyComplexVector(src, dst, 3), 0);
    EXPECT_EQ(dst[1].im, 4.0);
    EXPECT_EQ(ConjugateComplexVector(dst, 3), 0);
    EXPECT_EQ(dst[1].im, -4.0);
    // A null pointer is reported even with count 0, so null is checked before size.
    EXPECT_EQ(CopyComplexVector(nullptr, dst, 0), ippStsNullPtrErr);
    // Valid pointers with count 0 give SizeErr.
    EXPECT_EQ(ConjugateCopyComplexVector(src, dst, 0), ippStsSizeErr);
    EXPECT_EQ(ConjugateComplexVector(nullptr, 1), ippStsNullPtrErr);
    // Counts of 0 or less allocate nothing and return null.
    EXPECT_EQ(AlignedMalloc_64fc(0), nullptr);
    EXPECT_EQ(AlignedMalloc_64f(-1), nullptr);
    Ipp64fc* block = AlignedMalloc_64fc(3);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % 32, 0u);
    AlignedFree(block);
}

}  // namespace
