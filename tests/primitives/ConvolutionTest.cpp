// Convolution and correlations against brute-force sums, on both sides of
// every path threshold, plus the argument checks and the edge cases.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <functional>
#include <limits>
#include <ostream>
#include <vector>

#include "fft/FFTSpec.h"
#include "primitives/Builtins.h"
#include "primitives/PrimitiveLibrary.h"
#include "primitives/QDBasicDispatcher.h"
#include "tests/primitives/RandomSignals.h"

namespace {

using namespace kv::builtin;
using kv::test::RandomComplex;
using kv::test::RandomReals;
using cd = std::complex<long double>;

// Destination slots that the call must not write are preset to this value, so any write past the
// expected output, or any write by a call that fails, shows as a changed value.
constexpr double kSentinel = 12345.678;

// Value and Conj lift both element types into long double arithmetic, so one CorrAt template
// serves real and Ipp64fc vectors; for a real value Conj returns it as is, so the real correlation
// is a plain sum of products.
long double Value(double x) { return x; }
cd Value(const Ipp64fc& x) { return {x.re, x.im}; }
long double Conj(long double x) { return x; }
cd Conj(cd x) { return std::conj(x); }
// Euclidean norm summed in long double. By Cauchy-Schwarz no convolution or correlation value can
// exceed the product of the two sources' norms, so this product is the scale for the tolerance in
// ExpectNear.
long double Norm2(const std::vector<double>& v)
{
    long double s = 0;
    for (double x : v)
        s += static_cast<long double>(x) * x;
    return std::sqrt(s);
}
long double Norm2(const std::vector<Ipp64fc>& v)
{
    long double s = 0;
    for (auto x : v)
        s += static_cast<long double>(x.re) * x.re + static_cast<long double>(x.im) * x.im;
    return std::sqrt(s);
}

// sum over i of conj(x[i]) * y[i + lag]
template <class T>
auto CorrAt(const std::vector<T>& x, const std::vector<T>& y, int64_t lag)
{
    // The accumulator type follows Value: long double for real data, std::complex<long double> for
    // complex data. x[0] sits in an unevaluated operand, so an empty x is never read here.
    decltype(Value(x[0])) s{};
    // Indices whose partner y[i + lag] falls outside y add nothing. Example: x of 4, y of 6, lag
    // -3 leaves only i = 3, so the result is conj(x[3]) * y[0].
    for (int64_t i = 0; i < static_cast<int64_t>(x.size()); ++i)
        if (i + lag >= 0 && i + lag < static_cast<int64_t>(y.size()))
            s += Conj(Value(x[i])) * Value(y[i + lag]);
    return s;
}

// Every value within tol times the product of the sources' norms.
void ExpectNear(const std::vector<double>& got, const std::vector<long double>& want, long double scale)
{
    // An ASSERT here returns from this helper only, on the first bad element, so one failing case
    // does not flood the log.
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t k = 0; k < got.size(); ++k)
        ASSERT_NEAR(got[k], static_cast<double>(want[k]), 1e-13 * static_cast<double>(scale) + 1e-300) << "at " << k;
}
void ExpectNear(const std::vector<Ipp64fc>& got, const std::vector<cd>& want, long double scale)
{
    ASSERT_EQ(got.size(), want.size());
    // One tolerance serves both the real and the imaginary part of every element.
    const double tol = 1e-13 * static_cast<double>(scale) + 1e-300;
    for (std::size_t k = 0; k < got.size(); ++k) {
        ASSERT_NEAR(got[k].re, static_cast<double>(want[k].real()), tol) << "at " << k;
        ASSERT_NEAR(got[k].im, static_cast<double>(want[k].imag()), tol) << "at " << k;
    }
}

// ---------------------------------------------------------------------------
// Convolution
// ---------------------------------------------------------------------------

struct ConvCase {
    // The convolution writes len1 + len2 - 1 values.
    int len1, len2;
};
// Names each parameter set in test output, for example "118x32".
void PrintTo(const ConvCase& c, std::ostream* os) { *os << c.len1 << "x" << c.len2; }

class ConvPaths : public ::testing::TestWithParam<ConvCase> {};

TEST_P(ConvPaths, MatchesBruteForceAndIsSymmetric)
{
    const auto [n1, n2] = GetParam();
    const auto a = RandomReals(n1, 1), b = RandomReals(n2, 2);
    const int dstLen = n1 + n2 - 1;
    // Brute-force reference in long double: each product a[i] * b[j] is added to output index i +
    // j.
    std::vector<long double> want(dstLen);
    for (int i = 0; i < n1; ++i)
        for (int j = 0; j < n2; ++j)
            want[i + j] += static_cast<long double>(a[i]) * b[j];
    // One extra slot holding the sentinel catches a write past dstLen.
    std::vector<double> got(dstLen + 1, kSentinel);
    ASSERT_EQ(ippsConv_64f(a.data(), n1, b.data(), n2, got.data()), ippStsNoErr);
    EXPECT_EQ(got.back(), kSentinel);
    // The sentinel slot is dropped before comparing, because ExpectNear requires equal sizes.
    got.pop_back();
    ExpectNear(got, want, Norm2(a) * Norm2(b));

    // Convolution is commutative, so swapping the sources must give the same values. It also runs
    // the swapped length pairs, for example 32x119 against 119x32.
    std::vector<double> swapped(dstLen);
    ASSERT_EQ(ippsConv_64f(b.data(), n2, a.data(), n1, swapped.data()), ippStsNoErr);
    ExpectNear(swapped, want, Norm2(a) * Norm2(b));
}

INSTANTIATE_TEST_SUITE_P(
    Thresholds, ConvPaths,
    ::testing::Values(ConvCase{1, 1}, ConvCase{3, 7}, ConvCase{100, 49},
                      ConvCase{118, 32},                       // output 148 and 149: direct
                      ConvCase{119, 32}, ConvCase{32, 119},    // output 150, nS 32: FFT
                      ConvCase{31, 5000}, ConvCase{8200, 20},  // nS below 32: direct, blocks of 4096
                      ConvCase{149, 50}, ConvCase{150, 50},    // 3 nS - 1 one transform, 3 nS sections
                      ConvCase{1000, 32}, ConvCase{33, 1000},  // sections of 97 (N 128) and 224 (N 256)
                      ConvCase{500, 200}));                    // one transform of 1024

// 3 * -2.5 = -7.5 is exact in double, so exact equality is expected. d[1] staying at the sentinel
// shows that exactly one value is written.
TEST(Conv, LengthsOneAndOne)
{
    const double a = 3.0, b = -2.5;
    double d[2] = {0, kSentinel};
    EXPECT_EQ(ippsConv_64f(&a, 1, &b, 1, d), ippStsNoErr);
    EXPECT_EQ(d[0], -7.5);
    EXPECT_EQ(d[1], kSentinel);
}

// ---------------------------------------------------------------------------
// Auto-correlation
// ---------------------------------------------------------------------------

enum class Mode { Plain, NormA, NormB };

// Maps a Mode onto one of the three real entry points; Plain takes the default branch.
IppStatus AutoCorr(Mode m, const double* s, int n, double* d, int dn)
{
    switch (m) {
        case Mode::NormA: return ippsAutoCorr_NormA_64f(s, n, d, dn);
        case Mode::NormB: return ippsAutoCorr_NormB_64f(s, n, d, dn);
        default: return ippsAutoCorr_64f(s, n, d, dn);
    }
}
// The complex twin of the overload above, so CheckAutoCorr can call one name for both element
// types.
IppStatus AutoCorr(Mode m, const Ipp64fc* s, int n, Ipp64fc* d, int dn)
{
    switch (m) {
        case Mode::NormA: return ippsAutoCorr_NormA_64fc(s, n, d, dn);
        case Mode::NormB: return ippsAutoCorr_NormB_64fc(s, n, d, dn);
        default: return ippsAutoCorr_64fc(s, n, d, dn);
    }
}

// Builds the expected lags up to min(n, dstLen) - 1; lags from n on stay zero in want, which
// checks the zero tail. NormA divides by n and NormB by n - k, the number of overlapping terms; k
// < n, so that divisor is never zero. Example: n 5, dstLen 9 expects lags 5 to 8 to be 0.
template <class T>
void CheckAutoCorr(Mode mode, const std::vector<T>& src, int dstLen)
{
    const int n = static_cast<int>(src.size());
    using V = decltype(Value(src[0]));
    std::vector<V> want(dstLen);
    for (int k = 0; k < std::min(n, dstLen); ++k) {
        want[k] = CorrAt(src, src, k);
        if (mode == Mode::NormA)
            want[k] /= n;
        if (mode == Mode::NormB)
            want[k] /= (n - k);
    }
    std::vector<T> got(dstLen);
    ASSERT_EQ(AutoCorr(mode, src.data(), n, got.data(), dstLen), ippStsNoErr);
    // Each autocorrelation lag is bounded by the squared norm of the source.
    ExpectNear(got, want, Norm2(src) * Norm2(src));
}

struct AutoCase {
    int srcLen, dstLen;
};
// Names each case in test output, for example "src599_dst599".
void PrintTo(const AutoCase& c, std::ostream* os) { *os << "src" << c.srcLen << "_dst" << c.dstLen; }

class AutoCorrReal : public ::testing::TestWithParam<AutoCase> {};
class AutoCorrComplex : public ::testing::TestWithParam<AutoCase> {};

// All three modes run on the same source, so they differ only in their normalization.
TEST_P(AutoCorrReal, AllModesMatchBruteForce)
{
    const auto [n, dn] = GetParam();
    const auto src = RandomReals(n, 3);
    for (Mode m : {Mode::Plain, Mode::NormA, Mode::NormB})
        CheckAutoCorr(m, src, dn);
}

TEST_P(AutoCorrComplex, AllModesMatchBruteForce)
{
    const auto [n, dn] = GetParam();
    const auto src = RandomComplex(n, 4);
    for (Mode m : {Mode::Plain, Mode::NormA, Mode::NormB})
        CheckAutoCorr(m, src, dn);
}

// 599 lags direct, 600 by FFT; longer destinations get a zero tail.
INSTANTIATE_TEST_SUITE_P(Thresholds, AutoCorrReal,
                         ::testing::Values(AutoCase{1, 1}, AutoCase{5, 9}, AutoCase{10, 3}, AutoCase{599, 599},
                                           AutoCase{600, 600}, AutoCase{2000, 599}, AutoCase{2000, 600},
                                           AutoCase{700, 900}));
// 95 lags direct, 96 by FFT.
INSTANTIATE_TEST_SUITE_P(Thresholds, AutoCorrComplex,
                         ::testing::Values(AutoCase{1, 2}, AutoCase{7, 4}, AutoCase{95, 95}, AutoCase{96, 96},
                                           AutoCase{300, 95}, AutoCase{300, 96}, AutoCase{100, 130}));

// NormA on the single sample 3 gives 9 / 1 at lag 0 and writes zeros over the sentinels at lags 1
// and 2. NormB on {1, 2, 4}: lag 0 is 1 + 4 + 16 = 21 over 3 terms, lag 1 is 2 + 8 = 10 over 2,
// and lag 2 is 4 over 1. All of these quotients are exact, so exact equality is expected.
TEST(AutoCorr, NormAOfOneSampleAndNormBOfTheLastLag)
{
    const double x = 3.0;
    double d[3] = {kSentinel, kSentinel, kSentinel};
    EXPECT_EQ(ippsAutoCorr_NormA_64f(&x, 1, d, 3), ippStsNoErr);
    EXPECT_EQ(d[0], 9.0);
    EXPECT_EQ(d[1], 0.0);
    EXPECT_EQ(d[2], 0.0);

    const double s[3] = {1.0, 2.0, 4.0};
    EXPECT_EQ(ippsAutoCorr_NormB_64f(s, 3, d, 3), ippStsNoErr);
    EXPECT_EQ(d[0], 21.0 / 3);
    EXPECT_EQ(d[1], 10.0 / 2);
    EXPECT_EQ(d[2], 4.0);  // the last lag divided by 1
}

// ---------------------------------------------------------------------------
// Cross-correlation
// ---------------------------------------------------------------------------

IppStatus CrossCorr(const double* x, int lx, const double* y, int ly, double* d, int dn, int low)
{
    // The overloads let CheckCrossCorr pick the real or complex entry from the element type.
    return ippsCrossCorr_64f(x, lx, y, ly, d, dn, low);
}
IppStatus CrossCorr(const Ipp64fc* x, int lx, const Ipp64fc* y, int ly, Ipp64fc* d, int dn, int low)
{
    return ippsCrossCorr_64fc(x, lx, y, ly, d, dn, low);
}

// Destination index n holds lag lowLag + n. Widening to int64_t keeps that sum from overflowing
// int near the ends of the int range.
template <class T>
void CheckCrossCorr(const std::vector<T>& x, const std::vector<T>& y, int dstLen, int lowLag)
{
    using V = decltype(Value(x[0]));
    std::vector<V> want(dstLen);
    for (int n = 0; n < dstLen; ++n)
        want[n] = CorrAt(x, y, static_cast<int64_t>(lowLag) + n);
    std::vector<T> got(dstLen);
    // The entry points take int lengths, so the vector sizes are narrowed here.
    ASSERT_EQ(CrossCorr(x.data(), static_cast<int>(x.size()), y.data(), static_cast<int>(y.size()), got.data(), dstLen,
                        lowLag),
              ippStsNoErr);
    ExpectNear(got, want, Norm2(x) * Norm2(y));
}

struct CrossCase {
    // The first destination element holds lag lowLag; dstLen lags follow it.
    int lx, ly, dstLen, lowLag;
};
void PrintTo(const CrossCase& c, std::ostream* os)
{
    *os << c.lx << "x" << c.ly << "_dst" << c.dstLen << "_low" << c.lowLag;
}

class CrossCorrPaths : public ::testing::TestWithParam<CrossCase> {};

// The real and complex paths run on the same lengths and lags but with different random data.
TEST_P(CrossCorrPaths, RealAndComplexMatchBruteForce)
{
    const auto [lx, ly, dn, low] = GetParam();
    CheckCrossCorr(RandomReals(lx, 5), RandomReals(ly, 6), dn, low);
    CheckCrossCorr(RandomComplex(lx, 7), RandomComplex(ly, 8), dn, low);
}

// The estimate is trunc(lags * shorter / longer) after cutting the empty lags:
// 1022 * 500 / 1000 = 511 direct, 1024 * 500 / 1000 = 512 by FFT.
INSTANTIATE_TEST_SUITE_P(
    Thresholds, CrossCorrPaths,
    ::testing::Values(CrossCase{1, 1, 1, 0}, CrossCase{5, 3, 12, -6},  // partial, whole and empty lags
                      CrossCase{3, 9, 15, -4}, CrossCase{7, 7, 4, 2}, CrossCase{500, 1000, 1022, -400},
                      CrossCase{500, 1000, 1024, -400}, CrossCase{1000, 500, 1022, -900},
                      CrossCase{1000, 500, 1024, -900},
                      CrossCase{600, 600, 1300, -650},  // empty lags on both ends around the FFT path
                      CrossCase{40, 3000, 2000, 100}));

// Vectors of 4 and 6 overlap only at lags -3 to 5. The first low, -4 - 3 + 1 = -6, covers lags -6
// to -4, which end just below that range; low 6 starts just above it. INT_MIN and INT_MAX check
// the extreme lows, and each call must replace all three sentinels with zeros.
TEST(CrossCorr, LagsWithoutOverlapAreZero)
{
    const auto x = RandomReals(4, 9), y = RandomReals(6, 10);
    for (int low : {-4 - 3 + 1, -100, 6, 50, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()}) {
        std::vector<double> d(3, kSentinel);
        EXPECT_EQ(ippsCrossCorr_64f(x.data(), 4, y.data(), 6, d.data(), 3, low), ippStsNoErr) << low;
        EXPECT_EQ(d, std::vector<double>(3, 0.0)) << low;
    }
    double first = 0;
    // Lag 1 - 4 = -3, the first lag with overlap, holds the single product x[3] * y[0], which is
    // rounded once, so equality is exact.
    ASSERT_EQ(ippsCrossCorr_64f(x.data(), 4, y.data(), 6, &first, 1, 1 - 4), ippStsNoErr);
    EXPECT_EQ(first, x[3] * y[0]);
}

// x with itself at lag 0 gives the sum of |x|^2, 5 + 9.25 + 1 = 15.25, with no imaginary part.
// Then a = i and b = 1 give conj(i) * 1 = -i; conjugating the second source would give +i.
TEST(CrossCorr, ComplexConjugatesTheFirstSource)
{
    const std::vector<Ipp64fc> x = {{1, 2}, {-3, 0.5}, {0, -1}};
    Ipp64fc d{};
    ASSERT_EQ(ippsCrossCorr_64fc(x.data(), 3, x.data(), 3, &d, 1, 0), ippStsNoErr);
    EXPECT_EQ(d.re, 1 + 4 + 9 + 0.25 + 1);
    EXPECT_EQ(d.im, 0.0);
    const Ipp64fc a{0, 1}, b{1, 0};
    ASSERT_EQ(ippsCrossCorr_64fc(&a, 1, &b, 1, &d, 1, 0), ippStsNoErr);
    EXPECT_EQ(d.re, 0.0);
    EXPECT_EQ(d.im, -1.0);
}

// Each direct value is summed in extended precision and rounded once: 1e16 + 1
// survives there, so the sum below is 1, not the 0 of double sums.
TEST(CrossCorr, DirectSumsInExtendedPrecision)
{
    const double ones[3] = {1, 1, 1}, y[3] = {1e16, 1, -1e16};
    double d = 0;
    ASSERT_EQ(ippsCrossCorr_64f(ones, 3, y, 3, &d, 1, 0), ippStsNoErr);
    EXPECT_EQ(d, 1.0);
    // With the first source all real ones, the real parts sum 1e16 + 1 - 1e16 and the imaginary
    // parts sum -1e16 + 1 + 1e16. Both must come out as exactly 1.
    const Ipp64fc cx[3] = {{1, 0}, {1, 0}, {1, 0}}, cy[3] = {{1e16, -1e16}, {1, 1}, {-1e16, 1e16}};
    Ipp64fc c{};
    ASSERT_EQ(ippsCrossCorr_64fc(cx, 3, cy, 3, &c, 1, 0), ippStsNoErr);
    EXPECT_EQ(c.re, 1.0);
    EXPECT_EQ(c.im, 1.0);
}

// ---------------------------------------------------------------------------
// FFT failures
// ---------------------------------------------------------------------------

// An FFT spec that cannot be created ends the call with its status, before
// the destination is touched (the cross-correlation's empty lags excepted),
// and leaves nothing allocated.
TEST(ConvCorrFFTFailure, SpecFailureReturnsItsStatusAndWritesNothing)
{
    // The lengths follow the thresholds pinned above: conv 500x300 takes one transform and
    // 1200x300 takes sections; real autocorr with 700 lags and complex autocorr with 100 lags take
    // the FFT path.
    const auto a = RandomReals(1200, 31), b = RandomReals(300, 32);
    const auto c = RandomComplex(200, 33);
    // This is the count before any call. After each failed call the count must return to it, which
    // shows that nothing stays allocated.
    const int64_t live = kv::fft::testing::LivePlanBlocks();
    struct Call {
        const char* name;
        std::function<IppStatus(double*)> run;  // into a destination of 2000 doubles
        int zeroedBelow = 0;                    // empty lags written anyway: [0, zeroedBelow)
        int zeroedFrom = 0;                     // and [zeroedFrom, zeroedTo)
        int zeroedTo = 0;
    };
    // In the cross-correlation, index k holds lag k - 610. The vectors overlap at lags -599 to
    // 599, so indices 0 to 10 and 1210 to 1599 are empty lags. The complex autocorrelation writes
    // 100 Ipp64fc values, which take up 200 doubles of the buffer.
    const std::vector<Call> calls = {
        {"conv one transform", [&](double* d) { return ippsConv_64f(a.data(), 500, b.data(), 300, d); }},
        {"conv sections", [&](double* d) { return ippsConv_64f(a.data(), 1200, b.data(), 300, d); }},
        {"autocorr", [&](double* d) { return ippsAutoCorr_NormB_64f(a.data(), 1200, d, 700); }},
        {"autocorr complex",
         [&](double* d) { return ippsAutoCorr_64fc(c.data(), 200, reinterpret_cast<Ipp64fc*>(d), 100); }},
        // Lags -610 .. 989 of two 600-sample vectors: -610 .. -600 and 600 on are empty.
        {"crosscorr", [&](double* d) { return ippsCrossCorr_64f(a.data(), 600, a.data() + 600, 600, d, 1600, -610); },
         11, 1210, 1600},
    };
    for (const auto& call : calls) {
        // The buffer is longer than every destination and is refilled for each call, so writes
        // past a destination are caught too.
        std::vector<double> d(2000, kSentinel);
        kv::fft::testing::FailAllocationAfter(0);
        const IppStatus status = call.run(d.data());
        // Failures are switched off again before any ASSERT below can return from the test, so
        // later tests do not run with failing allocations.
        kv::fft::testing::FailAllocationAfter(-1);
        EXPECT_EQ(status, ippStsMemAllocErr) << call.name;
        for (int k = 0; k < 2000; ++k) {
            // Only the empty lags of the cross-correlation may hold zeros; every other element
            // must still hold the sentinel.
            const bool zeroed = k < call.zeroedBelow || (k >= call.zeroedFrom && k < call.zeroedTo);
            ASSERT_EQ(d[k], zeroed ? 0.0 : kSentinel) << call.name << " at " << k;
        }
        EXPECT_EQ(kv::fft::testing::LivePlanBlocks(), live) << call.name;
    }
}

// Each dispatch table entry is compared by address with the built-in of the same name, between a
// start call and its matching stop call.
TEST(ConvCorrTable, EntriesHoldTheBuiltins)
{
    StartPrimitiveLibrary();
    EXPECT_EQ(QDBasicPrimitives.ippsConv_64f, &ippsConv_64f);
    EXPECT_EQ(QDBasicPrimitives.ippsAutoCorr_64f, &ippsAutoCorr_64f);
    EXPECT_EQ(QDBasicPrimitives.ippsAutoCorr_NormA_64f, &ippsAutoCorr_NormA_64f);
    EXPECT_EQ(QDBasicPrimitives.ippsAutoCorr_NormB_64f, &ippsAutoCorr_NormB_64f);
    EXPECT_EQ(QDBasicPrimitives.ippsCrossCorr_64f, &ippsCrossCorr_64f);
    EXPECT_EQ(QDBasicPrimitives.ippsAutoCorr_64fc, &ippsAutoCorr_64fc);
    EXPECT_EQ(QDBasicPrimitives.ippsAutoCorr_NormA_64fc, &ippsAutoCorr_NormA_64fc);
    EXPECT_EQ(QDBasicPrimitives.ippsAutoCorr_NormB_64fc, &ippsAutoCorr_NormB_64fc);
    EXPECT_EQ(QDBasicPrimitives.ippsCrossCorr_64fc, &ippsCrossCorr_64fc);
    StopPrimitiveLibrary();
}

// ---------------------------------------------------------------------------
// Argument checks
// ---------------------------------------------------------------------------

TEST(ConvCorrArguments, PointersBeforeLengthsAndNothingWritten)
{
    // Every call below must fail, so these sentinels must survive all of them; this is checked at
    // the end.
    double s[2] = {1, 2}, d[4] = {kSentinel, kSentinel, kSentinel, kSentinel};
    Ipp64fc c[2] = {{1, 1}, {2, 2}}, cd4[2] = {{kSentinel, 0}, {kSentinel, 0}};
    // The pointer check comes first: a null source is reported even when its length, 0, is also
    // invalid.
    EXPECT_EQ(ippsConv_64f(nullptr, 0, s, 2, d), ippStsNullPtrErr);
    EXPECT_EQ(ippsConv_64f(s, 2, nullptr, 2, d), ippStsNullPtrErr);
    EXPECT_EQ(ippsConv_64f(s, 2, s, 2, nullptr), ippStsNullPtrErr);
    // A zero or negative length is refused once all pointers are non-null.
    EXPECT_EQ(ippsConv_64f(s, 0, s, 2, d), ippStsSizeErr);
    EXPECT_EQ(ippsConv_64f(s, 2, s, -1, d), ippStsSizeErr);
    for (auto f : {ippsAutoCorr_64f, ippsAutoCorr_NormA_64f, ippsAutoCorr_NormB_64f}) {
        EXPECT_EQ(f(nullptr, 0, d, 2), ippStsNullPtrErr);
        // Null destination with dstLen 0: again the pointer error wins.
        EXPECT_EQ(f(s, 2, nullptr, 0), ippStsNullPtrErr);
        EXPECT_EQ(f(s, 0, d, 2), ippStsSizeErr);
        EXPECT_EQ(f(s, 2, d, 0), ippStsSizeErr);
    }
    for (auto f : {ippsAutoCorr_64fc, ippsAutoCorr_NormA_64fc, ippsAutoCorr_NormB_64fc}) {
        EXPECT_EQ(f(nullptr, 2, cd4, 2), ippStsNullPtrErr);
        EXPECT_EQ(f(c, -3, cd4, 2), ippStsSizeErr);
    }
    // The null second source wins over the zero first length.
    EXPECT_EQ(ippsCrossCorr_64f(s, 0, nullptr, 2, d, 2, 0), ippStsNullPtrErr);
    EXPECT_EQ(ippsCrossCorr_64f(s, 2, s, 2, d, 0, 0), ippStsSizeErr);
    EXPECT_EQ(ippsCrossCorr_64f(s, 2, s, 0, d, 2, 0), ippStsSizeErr);
    EXPECT_EQ(ippsCrossCorr_64fc(c, 2, c, 2, nullptr, 2, 0), ippStsNullPtrErr);
    EXPECT_EQ(ippsCrossCorr_64fc(c, 0, c, 2, cd4, 2, 0), ippStsSizeErr);
    for (double v : d)
        EXPECT_EQ(v, kSentinel);
    // The complex destination must also be untouched.
    EXPECT_EQ(cd4[0].re, kSentinel);
}

}  // namespace
