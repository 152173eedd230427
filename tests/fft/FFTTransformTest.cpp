// Small kernels, the core's permutations, the entry points' statuses and
// layouts, the spectrum products and the table bindings.
#include <gtest/gtest.h>

#include <cstring>

#include "fft/FFTBlocked.h"
#include "fft/FFTCore.h"
#include "fft/FFTPacked.h"
#include "fft/FFTReal.h"
#include "fft/SmallFFTKernels.h"
#include "primitives/HCDispatcher.h"
#include "primitives/PrimitiveLibrary.h"
#include "primitives/QDBasicDispatcher.h"
#include "tests/fft/FFTTestSupport.h"

using namespace fft_test;
using namespace kv::builtin;

namespace {

// The double nearest sqrt(1/2), the magnitude of both parts of the eighth roots W8 and W8^3.
constexpr double kC = 0.7071067811865476;

TEST(SmallFFTKernels, EightPointRealForwardKnownAnswers)
{
    const double impulse0[8] = {1, 0, 0, 0, 0, 0, 0, 0}, impulse1[8] = {0, 1, 0, 0, 0, 0, 0, 0};
    double y[8];
    SmallFFT_R8Fwd(impulse0, y);
    // An impulse at 0 has an all-ones spectrum. The output holds X0, then X4, then the re/im pairs
    // of X1..X3.
    EXPECT_EQ(std::vector<double>(y, y + 8), (std::vector<double>{1, 1, 1, 0, 1, 0, 1, 0}));
    SmallFFT_R8Fwd(impulse1, y);
    // An impulse at 1 gives X_k = e^(-2 pi i k / 8): X0 = 1, X4 = -1, X1 = (c, -c), X2 = (0, -1),
    // X3 = (-c, -c).
    EXPECT_EQ(std::vector<double>(y, y + 8), (std::vector<double>{1, -1, kC, -kC, 0, -1, -kC, -kC}));
}

// Every member gives the same result in place as out of place, and each
// inverse undoes its forward up to the factor N.
TEST(SmallFFTKernels, InPlaceAndInverses)
{
    // doubles is the buffer length: 2n for the complex members and n for the real ones. Some
    // members of length 1 and 2 serve as both forward and inverse.
    struct Member {
        TSmallFFTKernel fwd, inv;
        TScaledSmallFFTKernel fwdScaled, invScaled;
        int doubles, n;
    };
    const Member members[] = {
        {SmallFFT_C1, SmallFFT_C1, SmallFFT_C1Scaled, SmallFFT_C1Scaled, 2, 1},
        {SmallFFT_C2, SmallFFT_C2, SmallFFT_C2Scaled, SmallFFT_C2Scaled, 4, 2},
        {SmallFFT_C4Fwd, SmallFFT_C4Inv, SmallFFT_C4FwdScaled, SmallFFT_C4InvScaled, 8, 4},
        {SmallFFT_C8Fwd, SmallFFT_C8Inv, SmallFFT_C8FwdScaled, SmallFFT_C8InvScaled, 16, 8},
        {SmallFFT_R1, SmallFFT_R1, SmallFFT_R1Scaled, SmallFFT_R1Scaled, 1, 1},
        {SmallFFT_R2, SmallFFT_R2, SmallFFT_R2Scaled, SmallFFT_R2Scaled, 2, 2},
        {SmallFFT_R4Fwd, SmallFFT_R4Inv, SmallFFT_R4FwdScaled, SmallFFT_R4InvScaled, 4, 4},
        {SmallFFT_R8Fwd, SmallFFT_R8Inv, SmallFFT_R8FwdScaled, SmallFFT_R8InvScaled, 8, 8},
    };
    for (const Member& m : members) {
        // The length doubles as the seed, so each member gets a fixed but different signal.
        const auto x = RandomDoubles(m.doubles, m.doubles);
        std::vector<double> out(m.doubles), io(x), back(m.doubles), scaled(m.doubles), scaledIo(x);
        m.fwd(x.data(), out.data());
        // In place must equal out of place bit for bit.
        m.fwd(io.data(), io.data());
        EXPECT_EQ(io, out) << m.doubles;
        m.fwdScaled(x.data(), scaled.data(), 0.125);
        m.fwdScaled(scaledIo.data(), scaledIo.data(), 0.125);
        EXPECT_EQ(scaledIo, scaled);
        m.inv(out.data(), back.data());
        io = out;
        m.inv(io.data(), io.data());
        EXPECT_EQ(io, back);
        // The unscaled round trip returns n times the input, so the comparison scales x by n.
        EXPECT_LE(RelativeDistance(back.data(), x.data(), m.doubles, m.n), 4 * kEps) << m.doubles;
        // Scaling the inverse by 1/n must recover x itself.
        m.invScaled(out.data(), back.data(), 1.0 / m.n);
        EXPECT_LE(RelativeDistance(back.data(), x.data(), m.doubles), 4 * kEps) << m.doubles;
        // A forward scaled by 0.125 stays within two epsilon of 0.125 times the unscaled forward.
        EXPECT_LE(RelativeDistance(scaled.data(), out.data(), m.doubles, 0.125L), 2 * kEps);
    }
}

TEST(FFTCorePermutation, SmallCasesAndCopyEqualsInPlace)
{
    const double four[8] = {0, 0, 1, 1, 2, 2, 3, 3};
    double out[8];
    // A null list on 4 points swaps indices 1 and 2 (binary 01 and 10); indices 0 and 3 stay put.
    FFTBitRevCopy(four, out, 4, nullptr);
    EXPECT_EQ(std::vector<double>(out, out + 8), (std::vector<double>{0, 0, 2, 2, 1, 1, 3, 3}));
    double two[4] = {1, 2, 3, 4};
    // Two points are their own bit reversal, so nothing moves.
    FFTBitRevInPlace(two, 2, nullptr);
    EXPECT_EQ(std::vector<double>(two, two + 4), (std::vector<double>{1, 2, 3, 4}));
    const int32_t list3[3] = {0, 4, 0};
    std::vector<double> eight(16);
    for (int k = 0; k < 8; ++k)
        eight[2 * k] = k;
    // Using the order 3 list, element k moves to its 3-bit reversal; for example 1 goes to 4 and 3
    // goes to 6.
    FFTBitRevInPlace(eight.data(), 8, list3);
    for (int k = 0; k < 8; ++k)
        EXPECT_EQ(eight[2 * k], (std::vector<int>{0, 4, 2, 6, 1, 5, 3, 7})[k]);
    for (int order = 4; order <= 9; ++order) {
        const int n = 1 << order;
        // n/4 + 8 entries leave room for the list and its aligned end.
        std::vector<int32_t> list(n / 4 + 8);
        FFTBuildBitReversalList(order, list.data());
        const auto x = RandomDoubles(2 * n, order);
        std::vector<double> copy(2 * n), io(x);
        FFTBitRevCopy(x.data(), copy.data(), n, list.data());
        FFTBitRevInPlace(io.data(), n, list.data());
        EXPECT_EQ(copy, io) << order;
        // Checked against a direct bit reversal: for order 4, k = 1 gives r = 8.
        for (int k = 0; k < n; ++k) {
            int r = 0;
            for (int b = 0; b < order; ++b)
                r |= ((k >> b) & 1) << (order - 1 - b);
            ASSERT_EQ(copy[2 * r], x[2 * k]) << order << " " << k;
        }
    }
}

// The entry points fuse the copy permutation into the first stages; on every
// path that gives exactly the values of the separate steps.
TEST(FFTCorePermutation, FusedCopyEqualsCopyThenPasses)
{
    for (const FFTPath path : kPaths) {
        PathScope scope(path);
        if (!scope.Ok)
            continue;
        for (int order = 4; order <= 13; ++order) {
            const int n = 1 << order;
            ComplexSpec spec(order, IPP_FFT_DIV_FWD_BY_N);
            const auto x = RandomDoubles(2 * n, order);
            // 4096 doubles, or 32768 bytes, cover the order 13 work area of 2048 bytes.
            std::vector<double> fused(2 * n), steps(2 * n), work(4096);
            ASSERT_EQ(ippsFFTFwd_CToC_64fc(reinterpret_cast<const Ipp64fc*>(x.data()),
                                           reinterpret_cast<Ipp64fc*>(fused.data()), spec.p, nullptr),
                      0);
            FFTBitRevCopy(x.data(), steps.data(), n, spec.p->BitReversalList);
            // Orders up to 9 run permutation, radix passes and scaling as separate steps. Above
            // that, the blocked routine receives no separate scaling call, so the fused result
            // only matches if it applies ScaleFactor itself.
            if (order <= 9) {
                FFTFwdRadixPasses(steps.data(), n, spec.p->Twiddles);
                FFTScaleDoubles(spec.p->ScaleFactor, steps.data(), 2 * n);
            } else {
                FFTFwdBlocked(spec.p, steps.data(), order, work.data());
            }
            // Compared exactly: fusing may change when values are moved, not how they are
            // computed.
            EXPECT_EQ(fused, steps) << PathName(path) << " order " << order;
        }
    }
}

// The vector recombination passes evaluate the scalar formulas in the same
// order: every path gives the scalar path's values bit for bit.
TEST(FFTRecombination, EveryPathMatchesTheScalarReference)
{
    for (const int order : {4, 5, 8, 11}) {
        const int n = 1 << order;
        RealSpec spec(order, IPP_FFT_NODIV_BY_ANY);
        const auto data = RandomDoubles(n, 60 + order);
        auto run = [&](FFTPath path) {
            PathScope scope(path);
            // fwd is recombined in place. inv reads data out of place, and invInPlace runs the
            // same inverse in place.
            std::vector<double> fwd(data), inv(n, 0.0), invInPlace(data);
            FFTFwdRecombine(fwd.data(), n / 2, spec.p->RecombineForward);
            FFTInvRecombine(data.data(), inv.data(), n / 2, spec.p->RecombineInverse);
            FFTInvRecombine(invInPlace.data(), invInPlace.data(), n / 2, spec.p->RecombineInverse);
            // The first two doubles are left out of this comparison.
            EXPECT_EQ(std::vector<double>(inv.begin() + 2, inv.end()),
                      std::vector<double>(invInPlace.begin() + 2, invInPlace.end()));
            return std::make_pair(fwd, inv);
        };
        const auto reference = run(FFTPath::Scalar);
        for (const FFTPath path : {FFTPath::SSE2, FFTPath::AVX2, FFTPath::AVX512}) {
            if (!FFTPathSupported(path))
                continue;
            // fwd and inv from each supported vector path must equal the scalar pair bit for bit.
            EXPECT_EQ(run(path), reference) << PathName(path) << " order " << order;
        }
    }
}

TEST(FFTCoreScale, CountsZeroAndOdd)
{
    double v[5] = {1, 2, 3, 4, 5};
    // A count of 0 must leave the data untouched.
    FFTScaleDoubles(2.0, v, 0);
    EXPECT_EQ(v[0], 1.0);
    // An odd count of 5 must scale the last element too.
    FFTScaleDoubles(2.0, v, 5);
    EXPECT_EQ(std::vector<double>(v, v + 5), (std::vector<double>{2, 4, 6, 8, 10}));
}

TEST(FFTComplexEntry, StatusesAndWorkArea)
{
    ComplexSpec c12(12, IPP_FFT_NODIV_BY_ANY), c11(11, IPP_FFT_NODIV_BY_ANY);
    RealSpec r(5, IPP_FFT_NODIV_BY_ANY);
    std::vector<Ipp64fc> x(4096, Ipp64fc{1, 0}), y(4096, Ipp64fc{7, 7});
    const auto* rc = reinterpret_cast<const IppsFFTSpec_C_64fc*>(r.p);
    // A spec of the wrong kind is reported even when both buffers are null, so kind comes before
    // the pointer checks.
    EXPECT_EQ(ippsFFTFwd_CToC_64fc(nullptr, nullptr, rc, nullptr), ippStsContextMatchErr);
    EXPECT_EQ(ippsFFTInv_CToC_64fc(x.data(), y.data(), nullptr, nullptr), ippStsNullPtrErr);
    EXPECT_EQ(ippsFFTFwd_CToC_64fc(nullptr, y.data(), c12.p, nullptr), ippStsNullPtrErr);
    EXPECT_EQ(ippsFFTInv_CToC_64fc(x.data(), nullptr, c12.p, nullptr), ippStsNullPtrErr);
    // A split plan without a buffer allocates its area; failing, nothing is written.
    kv::fft::testing::FailAllocationAfter(0);
    EXPECT_EQ(ippsFFTFwd_CToC_64fc(x.data(), y.data(), c12.p, nullptr), ippStsMemAllocErr);
    EXPECT_EQ(y[0].re, 7.0);
    // Orders up to 11 never allocate.
    kv::fft::testing::FailAllocationAfter(0);
    EXPECT_EQ(ippsFFTFwd_CToC_64fc(x.data(), y.data(), c11.p, nullptr), ippStsNoErr);
    kv::fft::testing::FailAllocationAfter(-1);
    // 2048 points of 1+0i sum to 2048 in bin 0.
    EXPECT_EQ(y[0].re, 2048.0);
    EXPECT_EQ(ippsFFTFwd_CToC_64fc(x.data(), y.data(), c12.p, nullptr), ippStsNoErr);
    EXPECT_EQ(y[0].re, 4096.0);
    // Only the specs stay allocated: record, list and table block of each
    // complex spec, record, list, table and two recombination tables of the real one.
    EXPECT_EQ(kv::fft::testing::LivePlanBlocks(), 3 + 3 + 5);
}

TEST(FFTRealEntry, StatusesAndWorkArea)
{
    RealSpec r13(13, IPP_FFT_NODIV_BY_ANY), r12(12, IPP_FFT_NODIV_BY_ANY);
    ComplexSpec c(5, IPP_FFT_NODIV_BY_ANY);
    const auto* cr = reinterpret_cast<const IppsFFTSpec_R_64f*>(c.p);
    std::vector<double> x(8194, 1.0), y(8194, 7.0);
    using Fn = IppStatus (*)(const Ipp64f*, Ipp64f*, const IppsFFTSpec_R_64f*, Ipp8u*);
    // All six real entry points follow the same order of checks: kind first, then null spec, then
    // null buffers.
    for (const Fn fn : {Fn(ippsFFTFwd_RToCCS_64f), Fn(ippsFFTInv_CCSToR_64f), Fn(FFTFwd_RToPerm),
                        Fn(FFTFwd_RToPackCorr), Fn(FFTInv_PermToR), Fn(FFTInv_PackToRCorr)}) {
        EXPECT_EQ(fn(nullptr, nullptr, cr, nullptr), ippStsContextMatchErr);
        EXPECT_EQ(fn(x.data(), y.data(), nullptr, nullptr), ippStsNullPtrErr);
        EXPECT_EQ(fn(nullptr, y.data(), r13.p, nullptr), ippStsNullPtrErr);
        EXPECT_EQ(fn(x.data(), nullptr, r13.p, nullptr), ippStsNullPtrErr);
        kv::fft::testing::FailAllocationAfter(0);
        EXPECT_EQ(fn(x.data(), y.data(), r13.p, nullptr), ippStsMemAllocErr);
        EXPECT_EQ(y[0], 7.0);
        // Failure is still armed here, yet order 12 succeeds because it allocates nothing.
        EXPECT_EQ(fn(x.data(), y.data(), r12.p, nullptr), ippStsNoErr);  // order 12 allocates nothing
        kv::fft::testing::FailAllocationAfter(-1);
        y.assign(y.size(), 7.0);
    }
}

// The three layouts of one spectrum, N = 1 to 16; the ones below 16 go
// through the small kernels, 16 through recombination.
TEST(FFTRealLayouts, CcsPermAndPackHoldTheSameValues)
{
    for (int order = 0; order <= 4; ++order) {
        const int n = 1 << order;
        RealSpec spec(order, IPP_FFT_NODIV_BY_ANY);
        const auto x = RandomDoubles(n, 40 + order);
        // CCS takes n + 2 doubles, namely X0, 0, the re/im pairs of bins 1..n/2-1, then X(n/2), 0.
        // Perm puts X(n/2) second, and Pack puts it last.
        std::vector<double> ccs(n + 2, 9.0), perm(n), pack(n);
        ASSERT_EQ(ippsFFTFwd_RToCCS_64f(x.data(), ccs.data(), spec.p, nullptr), 0);
        ASSERT_EQ(FFTFwd_RToPerm(x.data(), perm.data(), spec.p, nullptr), 0);
        ASSERT_EQ(FFTFwd_RToPackCorr(x.data(), pack.data(), spec.p, nullptr), 0);
        EXPECT_EQ(ccs[1], 0.0);
        EXPECT_EQ(perm[0], ccs[0]);
        EXPECT_EQ(pack[0], ccs[0]);
        if (n == 1) {
            // With N = 1 only X0 and its zero imaginary part are written, so the third double
            // keeps its 9.
            EXPECT_EQ(ccs[2], 9.0) << "N = 1 writes two doubles";
            continue;
        }
        EXPECT_EQ(ccs[n + 1], 0.0);
        EXPECT_EQ(perm[1], ccs[n]);
        EXPECT_EQ(pack[n - 1], ccs[n]);
        for (int j = 2; j < n; ++j) {
            EXPECT_EQ(perm[j], ccs[j]) << n;
            EXPECT_EQ(pack[j - 1], ccs[j]) << n;
        }
    }
    RealSpec two(1, IPP_FFT_NODIV_BY_ANY);
    const double x2[2] = {3, 5};
    double ccs2[4];
    ippsFFTFwd_RToCCS_64f(x2, ccs2, two.p, nullptr);
    // For {3, 5}: X0 = 3 + 5 = 8 and X1 = 3 - 5 = -2, with zero imaginary parts.
    EXPECT_EQ(std::vector<double>(ccs2, ccs2 + 4), (std::vector<double>{8, 0, -2, 0}));
    RealSpec one(0, IPP_FFT_DIV_BY_SQRTN);
    double ccs1[2] = {9, 9}, back = 0;
    const double x1 = 3;
    ippsFFTFwd_RToCCS_64f(&x1, ccs1, one.p, nullptr);
    // With one point, 1/sqrt(1) scaling leaves the value at 3 in both directions.
    EXPECT_EQ(ccs1[0], 3.0);
    EXPECT_EQ(ccs1[1], 0.0);
    ippsFFTInv_CCSToR_64f(ccs1, &back, one.p, nullptr);
    EXPECT_EQ(back, 3.0);
}

// The first element of an in-place inverse: both inputs (X[0] and X[N/2])
// are read before either output is written.
TEST(FFTRealInverse, InPlaceFirstElementMatchesOutOfPlace)
{
    for (const auto layout : {FFTRealLayout::CCS, FFTRealLayout::Perm, FFTRealLayout::Pack}) {
        for (const int order : {2, 4, 6}) {
            const int n = 1 << order;
            RealSpec spec(order, IPP_FFT_DIV_INV_BY_N);
            const auto x = RandomDoubles(n, 3);
            std::vector<double> spectrum(n + 2), out(n);
            ASSERT_EQ(FFTRealForward(x.data(), spectrum.data(), spec.p, nullptr, layout), 0);
            std::vector<double> io(spectrum);
            ASSERT_EQ(FFTRealInverse(spectrum.data(), out.data(), spec.p, nullptr, layout), 0);
            ASSERT_EQ(FFTRealInverse(io.data(), io.data(), spec.p, nullptr, layout), 0);
            // Only the first n doubles of the in-place buffer are the real output.
            EXPECT_EQ(std::vector<double>(io.begin(), io.begin() + n), out) << order;
            // The round trip is scaled by 1/N on the inverse; order 6 allows 12 + 2 epsilon.
            EXPECT_LE(RelativeDistance(out.data(), x.data(), n), Bound(order) + 2 * kEps) << order;
        }
    }
}

TEST(FFTConjCcs, ExpandsAndChecks)
{
    Ipp64fc v[5] = {{1, 0}, {2, 3}, {4, 5}, {9, 9}, {9, 9}};
    // Length 5 holds bins 0..2 in CCS form. The rest is filled by symmetry: v[3] = conj(v[2]) and
    // v[4] = conj(v[1]).
    EXPECT_EQ(ippsConjCcs_64fc_I(v, 5), 0);
    EXPECT_EQ(v[3].re, 4.0);
    EXPECT_EQ(v[3].im, -5.0);
    EXPECT_EQ(v[4].re, 2.0);
    EXPECT_EQ(v[4].im, -3.0);
    Ipp64fc w[2] = {{1, 2}, {3, 4}};
    EXPECT_EQ(ippsConjCcs_64fc_I(w, 1), 0);
    // With length 2 both entries are stored bins, so nothing is mirrored and w[1] keeps +4.
    EXPECT_EQ(ippsConjCcs_64fc_I(w, 2), 0);
    EXPECT_EQ(w[1].im, 4.0);
    EXPECT_EQ(ippsConjCcs_64fc_I(w, 0), ippStsSizeErr);
    EXPECT_EQ(ippsConjCcs_64fc_I(w, -3), ippStsSizeErr);
    // Null with size 0 gives NullPtrErr, so null is checked before size.
    EXPECT_EQ(ippsConjCcs_64fc_I(nullptr, 0), ippStsNullPtrErr);
}

TEST(FFTProducts, ElementKindsAndExactZeros)
{
    double d2[2] = {2, 3};
    const double s2[2] = {5, 7};
    // With n = 2 both entries are real bins and are multiplied element by element.
    EXPECT_EQ(MulPerm(s2, d2, 2), 0);
    EXPECT_EQ(d2[0], 10.0);
    EXPECT_EQ(d2[1], 21.0);
    double d4[4] = {2, 3, 1, 2};
    const double s4[4] = {5, 7, 3, 4};
    EXPECT_EQ(MulPerm(s4, d4, 4), 0);
    // After the two real entries, the pair (1, 2) times (3, 4) gives (3 - 8, 4 + 6).
    EXPECT_EQ(std::vector<double>(d4, d4 + 4), (std::vector<double>{10, 21, 3 * 1 - 4 * 2, 4 * 1 + 3 * 2}));
    double p4[4] = {2, 1, 2, 3};
    EXPECT_EQ(MulPackConj(s4, p4, 4), 0);  // s x conj(d): (7 + 3i)(1 - 2i)
    // The Pack ends p[0] and p[3] are real: 5 * 2 = 10 and 4 * 3 = 12. The middle pair is (7 +
    // 3i)(1 - 2i) = 13 - 11i.
    EXPECT_EQ(std::vector<double>(p4, p4 + 4), (std::vector<double>{10, 7 + 6, 3 - 14, 12}));
    auto a = RandomDoubles(16, 5);
    auto b = a;
    EXPECT_EQ(MulPackConj(a.data(), a.data(), 16), 0);
    EXPECT_EQ(MulPerm(b.data(), b.data(), 16), 0);
    const auto orig = RandomDoubles(16, 5);
    EXPECT_EQ(a[0], orig[0] * orig[0]);
    EXPECT_EQ(a[15], orig[15] * orig[15]);
    EXPECT_EQ(b[1], orig[1] * orig[1]);
    for (int i = 1; i < 15; i += 2) {
        EXPECT_EQ(a[i], orig[i] * orig[i] + orig[i + 1] * orig[i + 1]);
        EXPECT_EQ(a[i + 1], 0.0);
        // z times conj(z) must give an imaginary part of exactly +0.0, never -0.0.
        EXPECT_FALSE(std::signbit(a[i + 1]));
    }
    for (int i = 2; i < 16; i += 2)
        EXPECT_EQ(b[i], orig[i] * orig[i] - orig[i + 1] * orig[i + 1]);
    EXPECT_EQ(MulPerm(nullptr, d2, 0), ippStsNullPtrErr);
    EXPECT_EQ(MulPackConj(s2, nullptr, 0), ippStsNullPtrErr);
    EXPECT_EQ(MulPerm(s2, d2, 0), ippStsSizeErr);
    EXPECT_EQ(MulPackConj(s2, d2, -1), ippStsSizeErr);
}

// Circular convolution and correlation through the packed families match the
// direct sums on both sides of the kernel/recombination switch.
TEST(FFTProducts, ConvolutionAndCorrelationMatchDirectSums)
{
    // N = 4 and 8 go through the small kernels; N = 16 and 32 go through recombination.
    for (const int order : {2, 3, 4, 5}) {
        const int n = 1 << order;
        RealSpec spec(order, IPP_FFT_DIV_INV_BY_N);
        const auto p = RandomDoubles(n, 11), q = RandomDoubles(n, 12);
        std::vector<double> a(p), b(q);
        ASSERT_EQ(FFTFwd_RToPerm(a.data(), a.data(), spec.p, nullptr), ippStsNoErr);
        ASSERT_EQ(FFTFwd_RToPerm(b.data(), b.data(), spec.p, nullptr), ippStsNoErr);
        // b becomes FFT(p) times FFT(q); the 1/N on the inverse turns this into the circular
        // convolution.
        ASSERT_EQ(MulPerm(a.data(), b.data(), n), ippStsNoErr);
        ASSERT_EQ(FFTInv_PermToR(b.data(), b.data(), spec.p, nullptr), ippStsNoErr);
        std::vector<double> P(p), Q(q), r(n);
        ASSERT_EQ(FFTFwd_RToPackCorr(P.data(), P.data(), spec.p, nullptr), ippStsNoErr);
        ASSERT_EQ(FFTFwd_RToPackCorr(Q.data(), Q.data(), spec.p, nullptr), ippStsNoErr);
        // MulPackConj(s, d) writes s times conj(d) into d, so P becomes Q conj(P), whose inverse
        // is sum over j of p[j] q[j + k].
        ASSERT_EQ(MulPackConj(Q.data(), P.data(), n), ippStsNoErr);
        ASSERT_EQ(FFTInv_PackToRCorr(P.data(), r.data(), spec.p, nullptr), ippStsNoErr);
        for (int k = 0; k < n; ++k) {
            long double conv = 0, corr = 0;
            for (int j = 0; j < n; ++j) {
                conv += static_cast<long double>(p[j]) * q[(k - j + n) % n];
                corr += static_cast<long double>(p[j]) * q[(j + k) % n];
            }
            EXPECT_NEAR(b[k], conv, 1e-14) << order << " " << k;
            EXPECT_NEAR(r[k], corr, 1e-14) << order << " " << k;
        }
    }
}

TEST(FFTBinding, TableEntriesReachTheEngine)
{
    // The tables are filled here, and each entry must be the engine's own function.
    StartPrimitiveLibrary();
    EXPECT_EQ(HCPrimitives.ippsFFTFwd_RToCCS_64f, &ippsFFTFwd_RToCCS_64f);
    EXPECT_EQ(HCPrimitives.ippsConjCcs_64fc_I, &ippsConjCcs_64fc_I);
    EXPECT_EQ(HCPrimitives.ippsFFTInitAlloc_R_64f, &ippsFFTInitAlloc_R_64f);
    EXPECT_EQ(HCPrimitives.ippsFFTFree_R_64f, &ippsFFTFree_R_64f);
    EXPECT_EQ(QDBasicPrimitives.ippsFFTFwd_CToC_64fc, &ippsFFTFwd_CToC_64fc);
    EXPECT_EQ(QDBasicPrimitives.ippsFFTInv_CToC_64fc, &ippsFFTInv_CToC_64fc);
    EXPECT_EQ(QDBasicPrimitives.ippsFFTInv_CCSToR_64f, &ippsFFTInv_CCSToR_64f);
    EXPECT_EQ(QDBasicPrimitives.ippsFFTInitAlloc_C_64fc, &ippsFFTInitAlloc_C_64fc);
    EXPECT_EQ(QDBasicPrimitives.ippsFFTFree_C_64fc, &ippsFFTFree_C_64fc);
    // The analyser's road: a spectrum of a bin-centred cosine, expanded.
    IppsFFTSpec_R_64f* spec = nullptr;
    ASSERT_EQ(HCPrimitives.ippsFFTInitAlloc_R_64f(&spec, 8, IPP_FFT_NODIV_BY_ANY, ippAlgHintAccurate), ippStsNoErr);
    std::vector<double> x(256);
    for (int k = 0; k < 256; ++k)
        x[k] = std::cos(6.283185307179586 * 10 * k / 256);
    std::vector<Ipp64fc> bins(256);
    EXPECT_EQ(HCPrimitives.ippsFFTFwd_RToCCS_64f(x.data(), reinterpret_cast<double*>(bins.data()), spec, nullptr),
              ippStsNoErr);
    // The CCS spectrum fills bins 0..128, and ConjCcs mirrors them up to 255.
    EXPECT_EQ(HCPrimitives.ippsConjCcs_64fc_I(bins.data(), 256), ippStsNoErr);
    EXPECT_NEAR(bins[10].re, 128.0, 1e-12);
    EXPECT_NEAR(bins[246].re, 128.0, 1e-12);
    // The mirror bin's imaginary part is the exact negation.
    EXPECT_EQ(bins[246].im, -bins[10].im);
    EXPECT_EQ(HCPrimitives.ippsFFTFree_R_64f(spec), 0);
    StopPrimitiveLibrary();
}

}  // namespace
