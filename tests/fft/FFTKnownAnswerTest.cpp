// Known answers on every kernel path, the path being the test parameter (a
// path this CPU lacks shows as skipped): each operation set's primitives
// against a scalar reference on fixed inputs, and the spectra of exact
// signals through every transform, with a sentinel past each output.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <complex>
#include <cstdint>
#include <vector>

#include "fft/FFTSpec.h"
#include "tests/fft/FFTOpsProbe.h"
#include "tests/fft/FFTTestSupport.h"

using namespace fft_test;

namespace {

// Fixture for every path-parameterised suite below: SetUp skips an instance whose path this CPU
// cannot run, so each test body may enter the path and treat a failed PathScope as an error rather
// than a missing feature.
class FFTPathTest : public ::testing::TestWithParam<FFTPath> {
protected:
    void SetUp() override
    {
        if (!FFTPathSupported(GetParam()))
            GTEST_SKIP() << "this CPU lacks the " << PathName(GetParam()) << " path";
    }
};

// Instances are named by PathName instead of their index, so a failing or skipped instance shows
// which kernel path it ran.
std::string PathParamName(const ::testing::TestParamInfo<FFTPath>& info) { return PathName(info.param); }

// Small dyadic values, different in every double: products and sums of two
// of them are exact, so fused and separate roundings agree.
std::vector<double> Dyadic(std::size_t count, int seed)
{
    // Each value is ((7i + 13 seed) mod 23 − 11) / 8, a multiple of 1/8 between −11/8 and 11/8;
    // for example i = 0, seed = 1 gives 2/8 = 0.25 and i = 1 gives 9/8. Products and sums of two
    // stay exact in a double.
    std::vector<double> v(count);
    for (std::size_t i = 0; i < count; ++i)
        v[i] = static_cast<double>((static_cast<int>(i) * 7 + seed * 13) % 23 - 11) / 8.0;
    return v;
}

using Ops = FFTPathTest;

TEST_P(Ops, ElementOperationsGiveTheirFormulas)
{
    const TFFTOpsProbe probe = FFTOpsProbeOf(GetParam());
    // W is the number of complex values per vector in this operation set; each buffer holds 2W
    // doubles, real and imaginary parts interleaved, one pair per lane.
    const int w = probe.W;
    const auto x = Dyadic(2 * w, 1), y = Dyadic(2 * w, 2);
    for (const ProbeOp op : kProbeOps) {
        // Prefilled with 99.0 so a lane the operation leaves unwritten fails the comparison below.
        std::vector<double> out(2 * w, 99.0);
        const bool has = probe.Element(op, x.data(), y.data(), out.data());
        // Split products must be reported present exactly when W ≥ 2; when absent there is no
        // formula to check, so the op is skipped.
        if (op == ProbeOp::MulTwSplit || op == ProbeOp::MulConjTwSplit) {
            EXPECT_EQ(has, w >= 2) << "split products exist on the vector sets of two values or more";
            if (!has)
                continue;
        }
        // The combined add/subtract ops must exist on every path except Scalar.
        if (op == ProbeOp::AddSub || op == ProbeOp::SubAdd) {
            EXPECT_EQ(has, GetParam() != FFTPath::Scalar) << "every vector set adds and subtracts at once";
            if (!has)
                continue;
        }
        // Every other op is required on every path.
        ASSERT_TRUE(has) << static_cast<int>(op);
        // c is the real part of y's first lane, used by the W8 ops as one shared scale for all
        // lanes.
        const double c = y[0];
        // Each lane is checked on its own, with (a, b) the lane of x and (p, q) the lane of y;
        // MulTw is the complex product (a + ib)(p + iq), MulConjTw the product with conj(p + iq).
        for (int l = 0; l < w; ++l) {
            const double a = x[2 * l], b = x[2 * l + 1], p = y[2 * l], q = y[2 * l + 1];
            std::array<double, 2> want{};
            switch (op) {
                case ProbeOp::MulTw:
                case ProbeOp::MulTwSplit: want = {a * p - b * q, b * p + a * q}; break;
                case ProbeOp::MulConjTw:
                case ProbeOp::MulConjTwSplit: want = {a * p + b * q, b * p - a * q}; break;
                case ProbeOp::MulI: want = {-b, a}; break;
                case ProbeOp::MulNegI: want = {b, -a}; break;
                case ProbeOp::E8P: want = {a + b, b - a}; break;
                case ProbeOp::E8Q: want = {a - b, a + b}; break;
                // AddSub subtracts in the real part and adds in the imaginary: lanes (1, 2) and
                // (3, 4) give (−2, 6).
                case ProbeOp::AddSub: want = {a - p, b + q}; break;
                case ProbeOp::SubAdd: want = {a + p, b - q}; break;
                // These add or subtract y turned by a quarter: a + q, b − p equals x − i·y, and a
                // − q, b + p equals x + i·y.
                case ProbeOp::AddTurnFwd:
                case ProbeOp::SubTurnInv: want = {a + q, b - p}; break;
                case ProbeOp::SubTurnFwd:
                case ProbeOp::AddTurnInv: want = {a - q, b + p}; break;
                // W8Fwd is c(1 − i)(a + ib) and W83Fwd is −c(1 + i)(a + ib); W8Inv and W83Inv are
                // the conjugate-side forms.
                case ProbeOp::W8Fwd: want = {(a + b) * c, (b - a) * c}; break;
                case ProbeOp::W83Fwd: want = {(a - b) * -c, (a + b) * -c}; break;
                case ProbeOp::W8Inv: want = {(a - b) * c, (a + b) * c}; break;
                case ProbeOp::W83Inv: want = {(a + b) * -c, (b - a) * -c}; break;
            }
            // Exact equality holds because the dyadic inputs make every rounding, fused or not,
            // exact.
            EXPECT_EQ(out[2 * l], want[0]) << "op " << static_cast<int>(op) << " lane " << l;
            EXPECT_EQ(out[2 * l + 1], want[1]) << "op " << static_cast<int>(op) << " lane " << l;
        }
    }
}

// Loads and stores that gather, scatter, transpose or reverse lanes put every
// value where the index formula says and touch nothing else.
TEST_P(Ops, LaneLoadsAndStoresMoveEveryValueToItsPlace)
{
    const TFFTOpsProbe probe = FFTOpsProbeOf(GetParam());
    const int w = probe.W;
    const auto src = Dyadic(64, 3);
    constexpr double kSentinel = -777.0;
    // Strides 2 (adjacent complex values), 2W (one vector apart) and 10 (a stride unrelated to W).
    for (const int64_t stride : {int64_t{2}, int64_t{2} * w, int64_t{10}}) {
        std::vector<double> out(2 * w);
        // LoadLanes gathers lane l from the pair at src[l·stride].
        probe.LoadLanes(src.data(), stride, out.data());
        for (int l = 0; l < w; ++l) {
            EXPECT_EQ(out[2 * l], src[l * stride]) << stride;
            EXPECT_EQ(out[2 * l + 1], src[l * stride + 1]) << stride;
        }
        // Only the real parts of the loaded twiddles are checked; with W = 1 the single lane reads
        // src[0].
        probe.LoadTw(src.data(), stride, out.data());
        for (int l = 0; l < w; ++l)
            EXPECT_EQ(out[2 * l], src[w == 1 ? 0 : l * stride]) << "twiddles " << stride;
    }
    std::vector<double> out(2 * w);
    // Stride 0 must broadcast the pair at src + 6 to every lane, real and imaginary part alike.
    probe.LoadTw(src.data() + 6, 0, out.data());
    for (int l = 0; l < w; ++l)
        EXPECT_EQ((std::array{out[2 * l], out[2 * l + 1]}), (std::array{src[6], src[7]}));

    // StoreLanes: W vectors of W values, lane l of vector i to value i of row l'.
    const auto in = Dyadic(2 * w * w, 4);
    for (const bool reversed : {false, true}) {
        // Each destination row leaves six doubles after its W values, and dst has eight spare at
        // the end, so any write outside the expected cells overwrites a sentinel and fails the
        // comparison.
        const int64_t stride = 2 * w + 6;
        std::vector<double> dst(static_cast<std::size_t>(stride * w + 8), kSentinel);
        probe.StoreLanes(in.data(), dst.data(), stride, reversed);
        std::vector<double> want(dst.size(), kSentinel);
        for (int i = 0; i < w; ++i) {
            for (int l = 0; l < w; ++l) {
                // Only with W = 4 does reversed change the layout: the two bits of l swap, so
                // lanes 1 and 2 trade rows (0→0, 1→2, 2→1, 3→3); other widths write as unreversed.
                const int row = reversed && w == 4 ? ((l & 1) << 1 | l >> 1) : l;
                // Lane l of input vector i lands in column i of its row.
                want[row * stride + 2 * i] = in[2 * (w * i + l)];
                want[row * stride + 2 * i + 1] = in[2 * (w * i + l) + 1];
            }
        }
        EXPECT_EQ(dst, want) << "reversed " << reversed;
    }

    // Transpose (the vector sets): out vector l, value i = in vector i, value l.
    EXPECT_EQ(probe.Transpose != nullptr, w >= 2);
    if (probe.Transpose != nullptr) {
        std::vector<double> t(2 * w * w);
        probe.Transpose(in.data(), t.data());
        for (int i = 0; i < w; ++i) {
            for (int l = 0; l < w; ++l) {
                EXPECT_EQ(t[2 * (w * l + i)], in[2 * (w * i + l)]) << i << " " << l;
                EXPECT_EQ(t[2 * (w * l + i) + 1], in[2 * (w * i + l) + 1]) << i << " " << l;
            }
        }
    }

    // Backwards: values p, p - 1, ..., and the store that undoes the load.
    const double* p = src.data() + 2 * (w + 2);
    // LoadBackwards puts the pair at p − 2l into lane l.
    probe.LoadBackwards(p, out.data());
    for (int l = 0; l < w; ++l)
        EXPECT_EQ((std::array{out[2 * l], out[2 * l + 1]}), (std::array{p[-2 * l], p[-2 * l + 1]})) << l;
    std::vector<double> back(2 * w + 8, kSentinel);
    // StoreBackwards writes lane l at its pointer minus 2l, so the expected buffer is the W values
    // in their original order at back[4], with sentinels on both sides.
    probe.StoreBackwards(back.data() + 2 * (w - 1) + 4, out.data());
    std::vector<double> wantBack(back.size(), kSentinel);
    std::copy(p - 2 * (w - 1), p + 2, wantBack.begin() + 4);
    EXPECT_EQ(back, wantBack);

    // KeepFirst: value 0 from raw, the rest twiddled.
    const auto twiddled = Dyadic(2 * w, 5), raw = Dyadic(2 * w, 6);
    // KeepFirst must take complex value 0 from raw and every other value from twiddled.
    probe.KeepFirst(twiddled.data(), raw.data(), out.data());
    std::vector<double> wantKeep(twiddled);
    wantKeep[0] = raw[0];
    wantKeep[1] = raw[1];
    EXPECT_EQ(out, wantKeep);
}

// The split last-stage table read by the vector sets: the parts of W^j,
// W^2j, W^3j of W neighbouring columns, each in both halves of its value, and
// the twiddles applied to b (W^2j), c (W^j) and d (W^3j), column 0 untouched.
TEST_P(Ops, TwiddleProductsTakeTheTwiddlesOfTheirRecords)
{
    const TFFTOpsProbe probe = FFTOpsProbeOf(GetParam());
    const int w = probe.W;
    const auto x = Dyadic(2 * w, 5), table = Dyadic(128, 6);
    for (const int64_t stride : {int64_t{0}, int64_t{2}, int64_t{6}, int64_t{10}, int64_t{24}}) {
        std::vector<double> twiddles(2 * w);
        // Twiddles are loaded from table + 4 with the same stride the fused product gets; stride 0
        // covers the broadcast case.
        probe.LoadTw(table.data() + 4, stride, twiddles.data());
        for (const bool inverse : {false, true}) {
            std::vector<double> want(2 * w), got(2 * w, 99.0);
            ASSERT_TRUE(
                probe.Element(inverse ? ProbeOp::MulConjTw : ProbeOp::MulTw, x.data(), twiddles.data(), want.data()));
            // Index 0 is forward and 1 inverse; each loads its own twiddles, and must match bit
            // for bit a separate LoadTw followed by MulTw or MulConjTw.
            probe.TwiddleProducts[inverse ? 1 : 0](x.data(), table.data() + 4, stride, got.data());
            EXPECT_EQ(got, want) << "stride " << stride << (inverse ? " inverse" : " forward");
        }
    }
}

TEST_P(Ops, SplitTwiddleLoadsFollowTheTableLayout)
{
    const TFFTOpsProbe probe = FFTOpsProbeOf(GetParam());
    const int w = probe.W;
    if (w == 1)
        GTEST_SKIP() << "the sets of one value read the unsplit records";
    constexpr int kOrder = 6;
    // kColumns = 2^6 / 4 = 16; the unsplit table holds six doubles per column, the pairs of W^k,
    // W^2k and W^3k.
    constexpr int64_t kColumns = (int64_t{1} << kOrder) / 4;
    const auto table = Dyadic(6 * kColumns, 7);  // record k: W^k, W^2k, W^3k
    // FFTLastStageSplitBytes counts bytes; dividing by 8 gives the number of doubles to allocate.
    std::vector<double> split(static_cast<std::size_t>(FFTLastStageSplitBytes(kOrder) / 8));
    FFTBuildLastStageSplit(kOrder, table.data(), split.data());
    // One group of W neighbouring columns per step, matching how the vector sets read the split
    // table.
    for (int64_t j = 0; j < kColumns; j += w) {
        for (int t = 0; t < 3; ++t) {
            for (int part = 0; part < 2; ++part) {
                std::vector<double> out(2 * w);
                // For the group starting at column j this reads power t + 1, part 0 (real) or 1
                // (imaginary); every lane must carry its own column's value in both halves.
                probe.LoadSplitTw(split.data() + 12 * j + 8 * t + 4 * part, out.data());
                for (int l = 0; l < w; ++l) {
                    const double v = table[6 * (j + l) + 2 * t + part];
                    EXPECT_EQ((std::array{out[2 * l], out[2 * l + 1]}), (std::array{v, v}))
                        << "column " << j + l << " power " << t + 1 << " part " << part;
                }
            }
        }
        for (const bool inverse : {false, true}) {
            const auto b0 = Dyadic(2 * w, 8), c0 = Dyadic(2 * w, 9), d0 = Dyadic(2 * w, 10);
            std::vector<double> b(b0), c(c0), d(d0);
            // The call updates b, c and d in place; the arrays below map c to power 1, b to power
            // 2 and d to power 3, matching the order of the table records.
            probe.LastStageTwiddles[inverse](b.data(), c.data(), d.data(), j, split.data());
            const std::vector<double>* in[3] = {&c0, &b0, &d0};  // by power 1, 2, 3
            const std::vector<double>* got[3] = {&c, &b, &d};
            for (int t = 0; t < 3; ++t) {
                for (int l = 0; l < w; ++l) {
                    const double xr = (*in[t])[2 * l], xi = (*in[t])[2 * l + 1];
                    double wr = table[6 * (j + l) + 2 * t], wi = table[6 * (j + l) + 2 * t + 1];
                    // The inverse multiplies by the conjugate twiddle, so only the imaginary part
                    // changes sign.
                    if (inverse)
                        wi = -wi;
                    // Column 0 keeps its input untouched, whatever the table holds in that record.
                    const bool keep = j + l == 0;
                    EXPECT_EQ((*got[t])[2 * l], keep ? xr : xr * wr - xi * wi) << j + l << " " << t << inverse;
                    EXPECT_EQ((*got[t])[2 * l + 1], keep ? xi : xi * wr + xr * wi) << j + l << " " << t << inverse;
                }
            }
        }
    }
}

// The first stages on groups of eight and sixteen: lane by lane the scalar
// set's values (dyadic inputs, so the fused products agree), and those are
// the group's DFT (inputs in bit-reversed order, the table's twiddles).
TEST_P(Ops, FirstStageGroupsMatchTheScalarSet)
{
    const TFFTOpsProbe probe = FFTOpsProbeOf(GetParam());
    const TFFTOpsProbe scalar = FFTOpsProbeScalar();
    const int w = probe.W;
    // Fixed constants handed identically to the probed set and the scalar set, so this loop
    // compares lane arithmetic only, not the twiddles themselves.
    const double c = 0.7071067811865476;
    const double w1[2] = {0.921875, -0.375}, w3[2] = {0.375, -0.921875};
    for (const int size : {8, 16}) {
        // Value i of lane l sits at complex index W·i + l, so the input is size vectors of W
        // interleaved lanes.
        const auto in = Dyadic(2 * w * size, size);
        for (const bool inverse : {false, true}) {
            std::vector<double> out(in.size());
            if (size == 8)
                probe.Group8[inverse](in.data(), c, out.data());
            else
                probe.Group16[inverse](in.data(), c, w1, w3, out.data());
            for (int l = 0; l < w; ++l) {
                // Gather lane l of each of the size vectors into one scalar group to feed the
                // scalar set.
                std::vector<double> lane(2 * size), want(2 * size);
                for (int i = 0; i < size; ++i) {
                    lane[2 * i] = in[2 * (w * i + l)];
                    lane[2 * i + 1] = in[2 * (w * i + l) + 1];
                }
                if (size == 8)
                    scalar.Group8[inverse](lane.data(), c, want.data());
                else
                    scalar.Group16[inverse](lane.data(), c, w1, w3, want.data());
                for (int i = 0; i < size; ++i) {
                    EXPECT_EQ(out[2 * (w * i + l)], want[2 * i]) << size << " inverse " << inverse << " lane " << l;
                    EXPECT_EQ(out[2 * (w * i + l) + 1], want[2 * i + 1]) << size << " " << inverse << " " << l;
                }
            }
        }
    }
    // The scalar groups with the true twiddles are the DFT of their group.
    const long double twoPi = 6.283185307179586476925286766559L;
    for (const int size : {8, 16}) {
        const auto x = RandomDoubles(2 * size, size);
        // True twiddles e^(−2πi/16) and e^(−6πi/16), computed from the long-double 2π and rounded
        // to doubles; the same pair is passed for both directions.
        const double tw1[2] = {std::cos(twoPi / 16), -std::sin(twoPi / 16)};
        const double tw3[2] = {std::cos(3 * twoPi / 16), -std::sin(3 * twoPi / 16)};
        const int bits = size == 8 ? 3 : 4;
        std::vector<double> reversed(2 * size);
        // Bit reversal of the input index: with size 8, i = 1 (001) goes to 4 (100) and i = 3
        // (011) to 6 (110).
        for (int i = 0; i < size; ++i) {
            int r = 0;
            for (int b = 0; b < bits; ++b)
                r |= ((i >> b) & 1) << (bits - 1 - b);
            reversed[2 * r] = x[2 * i];
            reversed[2 * r + 1] = x[2 * i + 1];
        }
        for (const bool inverse : {false, true}) {
            std::vector<double> out(2 * size);
            if (size == 8)
                scalar.Group8[inverse](reversed.data(), c, out.data());
            else
                scalar.Group16[inverse](reversed.data(), c, tw1, tw3, out.data());
            // Reference sign +1 for the inverse, with no scaling, so the groups are checked
            // unscaled both ways.
            const auto want = ReferenceDFT(ToLComplex(x), inverse ? 1 : -1);
            // Bound(bits) is the bound for a transform of order 3 or 4, the group's own length.
            EXPECT_LE(RelativeError(out.data(), want, size), Bound(bits)) << size << " inverse " << inverse;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, Ops, ::testing::ValuesIn(kPaths), PathParamName);

// ---------------------------------------------------------------------------
// Exact signals and their spectra.

enum class Signal { DC, Impulse0, Impulse1, CosBin1, SinBin1, CosQuarter, SinQuarter, Nyquist };
// kSignalNames is indexed by the enum's value, so both arrays must stay in the enum's order.
constexpr Signal kSignals[] = {Signal::DC,      Signal::Impulse0,   Signal::Impulse1,   Signal::CosBin1,
                               Signal::SinBin1, Signal::CosQuarter, Signal::SinQuarter, Signal::Nyquist};
const char* const kSignalNames[] = {
    "DC",          "impulse at 0", "impulse at 1", "cosine at bin 1", "sine at bin 1", "cosine at N/4",
    "sine at N/4", "Nyquist"};

constexpr long double kTwoPi = 6.283185307179586476925286766559L;

// Sample n of N (every signal is real; the bin of the N/4 ones is 0 below N = 4).
double Sample(Signal s, int64_t n, int64_t N)
{
    // Below N = 4, N / 4 is 0, so the quarter signals become cos 0 (all ones) and sin 0 (all
    // zeros).
    const int64_t bin = s == Signal::CosQuarter || s == Signal::SinQuarter ? N / 4 : 1;
    // Reducing bin·n modulo N keeps the angle in [0, 2π); for N = 8, bin 2, n = 5, 10 mod 8 = 2
    // gives π/2.
    const long double a = kTwoPi * static_cast<long double>((bin * n) % N) / static_cast<long double>(N);
    switch (s) {
        case Signal::DC: return 1.0;
        case Signal::Impulse0: return n == 0 ? 1.0 : 0.0;
        // With N = 1, 1 % N is 0, so the impulse at 1 wraps onto sample 0.
        case Signal::Impulse1: return n == 1 % N ? 1.0 : 0.0;
        case Signal::CosBin1:
        case Signal::CosQuarter: return static_cast<double>(cosl(a));
        case Signal::SinBin1:
        case Signal::SinQuarter: return static_cast<double>(sinl(a));
        case Signal::Nyquist: return n % 2 == 0 ? 1.0 : -1.0;
    }
    return 0.0;
}

// X[k] = sum x[n] e^(sign 2 pi i nk/N) of the exact signal.
LComplex Spectrum(Signal s, int64_t k, int64_t N, int sign)
{
    const long double half = static_cast<long double>(N) / 2;
    const int64_t bin = s == Signal::CosQuarter || s == Signal::SinQuarter ? N / 4 : 1;
    switch (s) {
        case Signal::DC: return k == 0 ? LComplex(N) : 0;
        case Signal::Impulse0: return 1;
        // An impulse at sample 1 has X[k] = e^(sign·2πik/N), of magnitude 1 at every bin.
        case Signal::Impulse1: return std::polar(1.0L, sign * kTwoPi * static_cast<long double>(k % N) / N);
        case Signal::CosBin1:
        case Signal::CosQuarter:
            if (N == 1)
                return 1;
            // Bin 0 is the constant and bin N/2 the alternation (N = 2 for the bin-1 cosine); all
            // N of the energy falls on k = bin.
            if (bin == 0 || 2 * bin == N)
                return k == bin ? LComplex(N) : 0;  // a constant or the alternation
            // Otherwise the cosine splits into N/2 at its bin and at the mirror N − bin; N = 8 at
            // bin 1 gives X[1] = X[7] = 4.
            return k == bin || k == N - bin ? LComplex(half) : 0;
        case Signal::SinBin1:
        case Signal::SinQuarter:
            if (bin == 0 || 2 * bin == N || N == 1)
                return 0;  // sin(0) and sin(pi n) vanish
            // The forward transform (sign −1) puts −iN/2 at the bin and +iN/2 at its mirror; the
            // inverse swaps them.
            if (k == bin)
                return LComplex(0, sign * half);
            if (k == N - bin)
                return LComplex(0, -sign * half);
            return 0;
        case Signal::Nyquist:
            if (N == 1)
                return 1;
            // The alternation sums to N at k = N/2; with N = 1 the single sample is 1.
            return k == N / 2 ? LComplex(N) : 0;
    }
    return 0;
}

constexpr double kSentinel = -12345.5;

// Largest distance from the exact spectrum, allowed: a few roundings of the
// largest value per stage (the inputs themselves are rounded sines).
void ExpectSpectrum(const double* got, Signal s, int64_t N, int64_t count, int sign, LComplex factor, const char* what)
{
    // The allowance scales with N since the largest spectral value reaches N; for N = 8 it is
    // 4·eps·8·4 = 128 eps.
    const double allowed = 4 * kEps * static_cast<double>(N) * (std::log2(static_cast<double>(N)) + 1);
    double worst = 0;
    int64_t worstK = 0;
    for (int64_t k = 0; k < count; ++k) {
        const LComplex want = factor * Spectrum(s, k, N, sign);
        const double err = static_cast<double>(std::abs(LComplex(got[2 * k], got[2 * k + 1]) - want));
        // Written negated so a NaN error becomes the worst and fails the final check instead of
        // slipping past it.
        if (!(err <= worst)) {
            worst = err;
            worstK = k;
        }
    }
    EXPECT_LE(worst, allowed) << what << ", worst at bin " << worstK;
}

using ExactSignals = FFTPathTest;

TEST_P(ExactSignals, EveryTransformGivesTheKnownSpectrum)
{
    PathScope scope(GetParam());
    ASSERT_TRUE(scope.Ok);
    // Orders are capped lower under a sanitizer, where the transforms run far slower.
    const int maxOrder = UnderSanitizer() ? 14 : 18;
    for (int order = 0; order <= maxOrder; ++order) {
        const int64_t n = int64_t{1} << order;
        // Unscaled plans, so outputs compare directly with the exact sums of Spectrum.
        ComplexSpec cspec(order, IPP_FFT_NODIV_BY_ANY);
        RealSpec rspec(order, IPP_FFT_NODIV_BY_ANY);
        ASSERT_NE(cspec.p, nullptr);
        ASSERT_NE(rspec.p, nullptr);
        for (const Signal s : kSignals) {
            SCOPED_TRACE(std::string(kSignalNames[static_cast<int>(s)]) + ", order " + std::to_string(order));
            std::vector<double> x(n);
            for (int64_t i = 0; i < n; ++i)
                x[i] = Sample(s, i, n);
            // Complex transforms of x and of i x, forward and inverse.
            for (const bool imaginary : {false, true}) {
                std::vector<Ipp64fc> in(n);
                for (int64_t i = 0; i < n; ++i)
                    in[i] = imaginary ? Ipp64fc{0.0, x[i]} : Ipp64fc{x[i], 0.0};
                const LComplex factor = imaginary ? LComplex(0, 1) : LComplex(1);
                for (const bool inverse : {false, true}) {
                    // One complex value past the n outputs stays a sentinel, which catches any
                    // write beyond the transform's length.
                    std::vector<Ipp64fc> out(n + 1, Ipp64fc{kSentinel, kSentinel});
                    const auto fn = inverse ? kv::builtin::ippsFFTInv_CToC_64fc : kv::builtin::ippsFFTFwd_CToC_64fc;
                    ASSERT_EQ(fn(in.data(), out.data(), cspec.p, nullptr), ippStsNoErr);
                    ExpectSpectrum(&out[0].re, s, n, n, inverse ? 1 : -1, factor,
                                   inverse ? "complex inverse" : "complex forward");
                    EXPECT_EQ(out[n].re, kSentinel);
                    EXPECT_EQ(out[n].im, kSentinel);
                }
            }
            // Real forward into CCS (N/2 + 1 values), and back.
            const int64_t ccsDoubles = n == 1 ? 2 : n + 2;
            std::vector<double> ccs(ccsDoubles + 2, kSentinel);
            ASSERT_EQ(kv::builtin::ippsFFTFwd_RToCCS_64f(x.data(), ccs.data(), rspec.p, nullptr), ippStsNoErr);
            ExpectSpectrum(ccs.data(), s, n, ccsDoubles / 2, -1, 1, "real forward");
            EXPECT_EQ(ccs[ccsDoubles], kSentinel);
            EXPECT_EQ(ccs[ccsDoubles + 1], kSentinel);
            // The forward output is overwritten with the exact spectrum, so the inverse is judged
            // on exact input and not on the forward's rounding.
            for (int64_t k = 0; 2 * k < ccsDoubles; ++k) {
                const LComplex v = Spectrum(s, k, n, -1);
                ccs[2 * k] = static_cast<double>(v.real());
                ccs[2 * k + 1] = static_cast<double>(v.imag());
            }
            std::vector<double> back(n + 2, kSentinel);
            ASSERT_EQ(kv::builtin::ippsFFTInv_CCSToR_64f(ccs.data(), back.data(), rspec.p, nullptr), ippStsNoErr);
            // The inverse gives N x[n]: compare as the spectrum of N x through
            // pairs (x[2m], x[2m + 1]) is awkward, so value by value.
            double worst = 0;
            for (int64_t i = 0; i < n; ++i)
                worst = std::max(worst, std::abs(back[i] - static_cast<double>(n) * x[i]));
            // The inverse is unscaled and returns N·x, hence the comparison with n·x[i] and a
            // bound that grows with N.
            EXPECT_LE(worst, 4 * kEps * static_cast<double>(n) * (order + 1)) << "real inverse";
            EXPECT_EQ(back[n], kSentinel);
            EXPECT_EQ(back[n + 1], kSentinel);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, ExactSignals, ::testing::ValuesIn(kPaths), PathParamName);

// A record of every output as it stands, per order: each path's transforms
// must keep giving these values bit for bit (changes for speed may reorder
// work, never the arithmetic). The digest runs over the four transforms, out
// of place and in place, under every scaling flag, in that nesting.
uint64_t OutputDigest(int order)
{
    const int64_t n = int64_t{1} << order;
    // The seed differs per order, so each order's inputs differ.
    uint64_t state = 0x9E3779B97F4A7C15u + static_cast<uint64_t>(order);
    // splitmix64, so that the inputs do not depend on the standard library.
    const auto next = [&state] {
        uint64_t z = (state += 0x9E3779B97F4A7C15u);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
        // The top 53 bits times 2^−52 lie in [0, 2); subtracting 1 gives inputs in [−1, 1).
        return static_cast<double>((z ^ (z >> 31)) >> 11) * 0x1p-52 - 1.0;
    };
    // 2n + 2 doubles: enough for the complex transforms' 2n and the CCS forward's n + 2 written in
    // place.
    std::vector<double> input(2 * n + 2);
    for (double& v : input)
        v = next();
    uint64_t digest = 0xCBF29CE484222325u;  // FNV-1a over the output bytes
    const auto absorb = [&digest](const double* d, int64_t count) {
        const auto* bytes = reinterpret_cast<const unsigned char*>(d);
        for (std::size_t i = 0; i < static_cast<std::size_t>(count) * sizeof(double); ++i)
            digest = (digest ^ bytes[i]) * 0x100000001B3u;
    };
    // The loop nesting fixes the byte order of the digest; reordering flags, placement or kinds
    // changes every recorded value.
    for (const int flag : kFlags) {
        ComplexSpec cspec(order, flag);
        RealSpec rspec(order, flag);
        for (const bool inPlace : {false, true}) {
            for (int kind = 0; kind < 4; ++kind) {
                // A fresh copy per call, so an in-place run never feeds its output into the next
                // transform.
                std::vector<double> data(input);
                std::vector<double> out(2 * n + 2, kSentinel);
                double* dst = inPlace ? data.data() : out.data();
                auto* cdst = reinterpret_cast<Ipp64fc*>(dst);
                const auto* csrc = reinterpret_cast<const Ipp64fc*>(data.data());
                IppStatus status = ippStsNoErr;
                // Complex transforms hash all 2n doubles; the real ones set their own count below.
                int64_t count = 2 * n;
                switch (kind) {
                    case 0:
                        status = kv::builtin::ippsFFTFwd_RToCCS_64f(data.data(), dst, rspec.p, nullptr);
                        count = n == 1 ? 2 : n + 2;
                        break;
                    case 1:
                        // The random input is read as a CCS spectrum, and only the n real outputs
                        // are hashed.
                        status = kv::builtin::ippsFFTInv_CCSToR_64f(data.data(), dst, rspec.p, nullptr);
                        count = n;
                        break;
                    case 2: status = kv::builtin::ippsFFTFwd_CToC_64fc(csrc, cdst, cspec.p, nullptr); break;
                    default: status = kv::builtin::ippsFFTInv_CToC_64fc(csrc, cdst, cspec.p, nullptr); break;
                }
                EXPECT_EQ(status, ippStsNoErr);
                absorb(dst, count);
            }
        }
    }
    return digest;
}

// Per order: the paths that round every product (scalar, SSE2), then the
// paths that fuse one (AVX2, AVX-512).
constexpr uint64_t kOutputDigests[21][2] = {
    {0xABD6EC29E7CC4465u, 0xABD6EC29E7CC4465u}, {0x6B826D6CA2D95E19u, 0x6B826D6CA2D95E19u},
    {0xEA6B9105C983AC45u, 0xEA6B9105C983AC45u}, {0x60CC269439C688A5u, 0x60CC269439C688A5u},
    {0x2146A6DD0005AAC5u, 0x2146A6DD0005AAC5u}, {0xD2CCBD3B2107A461u, 0x01E83362BCD57705u},
    {0xC7B2A8F3D8142489u, 0xDB43298AE4372BFDu}, {0x914115145C6B1409u, 0x59508285A142D7C9u},
    {0xF23C45DDB40F932Du, 0xF78450C6F799487Du}, {0xF1ACC33346A6D621u, 0x20B5AA03450FF965u},
    {0xBC2DDB902A859189u, 0x48B56241AF5DF01Du}, {0x1C68CE2B195441B5u, 0xDFE670A44D624625u},
    {0x8F170B2F8F1F369Du, 0xB28731594947C7EDu}, {0x505B0540F1743275u, 0x27DA1DDB3B7E4CA5u},
    {0x89D51C97971D7795u, 0x4136A7FF8A77E7C5u}, {0x84B32DA651F50A15u, 0xC74F18112C856061u},
    {0x54A23B6DC465062Du, 0x5B0799D31B349BB5u}, {0x2C7FC2D8F67C02CDu, 0x9EF3A4768B699F89u},
    {0x00C811AB13328185u, 0x63BD6ED57FBF42FDu}, {0xD6312F24E555B399u, 0x3BC8B93D60C8A0F1u},
    {0x03892F0D0C712EE1u, 0x47D448C133DF4BF9u},
};

using Digests = FFTPathTest;

TEST_P(Digests, EveryOutputKeepsItsRecordedValues)
{
    PathScope scope(GetParam());
    ASSERT_TRUE(scope.Ok);
    // AVX2 and AVX-512 read the fused column; every other path reads the rounded one.
    const bool fused = GetParam() == FFTPath::AVX2 || GetParam() == FFTPath::AVX512;
    // The table has 21 rows, orders 0 to 20, so maxOrder must not exceed 20.
    const int maxOrder = UnderSanitizer() ? 14 : 20;
    for (int order = 0; order <= maxOrder; ++order)
        EXPECT_EQ(OutputDigest(order), kOutputDigests[order][fused ? 1 : 0]) << "order " << order;
}

INSTANTIATE_TEST_SUITE_P(Paths, Digests, ::testing::ValuesIn(kPaths), PathParamName);

// Paths that round their products alike give the same values bit for bit:
// scalar and SSE2 (every product rounded), AVX2 and AVX-512 (fused).
TEST(FFTPathAgreement, PathsOfTheSameRoundingAgreeBitForBit)
{
    // The four outputs are packed into one vector: complex forward at 0, complex inverse at 2n,
    // CCS forward at 4n (n + 2 doubles), real inverse at 5n + 2 (n doubles).
    const auto run = [](FFTPath path, int order) {
        PathScope scope(path);
        const int64_t n = int64_t{1} << order;
        const auto x = RandomDoubles(2 * n + 2, 500 + order);
        // The √N flag scales both directions, so both sides of each pair get the same scaling
        // work.
        ComplexSpec cspec(order, IPP_FFT_DIV_BY_SQRTN);
        RealSpec rspec(order, IPP_FFT_DIV_BY_SQRTN);
        std::vector<double> out(6 * n + 4);
        const auto* cx = reinterpret_cast<const Ipp64fc*>(x.data());
        EXPECT_EQ(kv::builtin::ippsFFTFwd_CToC_64fc(cx, reinterpret_cast<Ipp64fc*>(&out[0]), cspec.p, nullptr), 0);
        EXPECT_EQ(kv::builtin::ippsFFTInv_CToC_64fc(cx, reinterpret_cast<Ipp64fc*>(&out[2 * n]), cspec.p, nullptr), 0);
        EXPECT_EQ(kv::builtin::ippsFFTFwd_RToCCS_64f(x.data(), &out[4 * n], rspec.p, nullptr), 0);
        // The real inverse reads the same random x as a CCS spectrum; only agreement between paths
        // matters here, not the values.
        EXPECT_EQ(kv::builtin::ippsFFTInv_CCSToR_64f(x.data(), &out[5 * n + 2], rspec.p, nullptr), 0);
        return out;
    };
    const std::pair<FFTPath, FFTPath> pairs[] = {{FFTPath::Scalar, FFTPath::SSE2}, {FFTPath::AVX2, FFTPath::AVX512}};
    for (const auto& [a, b] : pairs) {
        // A pair is compared only when this CPU runs both of its paths.
        if (!FFTPathSupported(a) || !FFTPathSupported(b))
            continue;
        for (int order = 0; order <= 16; ++order)
            EXPECT_EQ(run(a, order), run(b, order)) << PathName(a) << " and " << PathName(b) << ", order " << order;
    }
}

}  // namespace
