// Accuracy of every transform against a long-double reference, for each
// order, flag and kernel path: relative L2 error at most 2 eps log2 N,
// round trips within the same bound, in place equal to out of place, and
// the caller's work buffer (misaligned or absent) not changing the result.
#include <gtest/gtest.h>

#include <cstring>
#include <map>

#include "fft/FFTPacked.h"
#include "fft/FFTReal.h"
#include "tests/fft/FFTTestSupport.h"

using namespace fft_test;

namespace {

struct References {
    std::vector<double> complexInput;  // 2N doubles
    std::vector<LComplex> forward, inverse;
    std::vector<double> realInput;      // N doubles
    std::vector<LComplex> realForward;  // N/2 + 1 values
};

// The spectrum X[0..N/2] of a real signal from one reference transform of
// N/2 points: z[m] = x[2m] + i x[2m+1] gives Z, and with E = (Z[k] +
// conj Z[N/2-k]) / 2, O = (Z[k] - conj Z[N/2-k]) / 2i, X[k] = E + w^k O.
std::vector<LComplex> RealReferenceDFT(const std::vector<double>& x)
{
    const std::size_t n = x.size();
    if (n == 1)
        return {LComplex(x[0])};
    const std::size_t h = n / 2;
    std::vector<LComplex> z(h);
    for (std::size_t m = 0; m < h; ++m)
        z[m] = LComplex(x[2 * m], x[2 * m + 1]);
    const auto zf = ReferenceDFT(std::move(z), -1);
    const long double twoPi = 6.283185307179586476925286766559L;
    std::vector<LComplex> out(h + 1);
    for (std::size_t k = 0; k <= h; ++k) {
        const LComplex a = zf[k % h], b = std::conj(zf[(h - k) % h]);
        const LComplex e = (a + b) * 0.5L;
        const LComplex d = (a - b) * 0.5L;
        const LComplex o(d.imag(), -d.real());
        const long double angle = twoPi * static_cast<long double>(k) / static_cast<long double>(n);
        const long double c = cosl(angle), s = -sinl(angle);
        // Written out: the library's complex product checks for NaNs and is slow.
        out[k] = e + LComplex(c * o.real() - s * o.imag(), c * o.imag() + s * o.real());
    }
    return out;
}

// The inverse transform is the forward one read backwards, X+[k] = X-[(N-k)
// mod N], and the real signal's spectrum takes a transform of half the
// length: half the work of three full reference transforms.
References MakeReferences(int order)
{
    const std::size_t n = std::size_t{1} << order;
    References r;
    r.complexInput = RandomDoubles(2 * n, 1000 + order);
    r.forward = ReferenceDFT(ToLComplex(r.complexInput), -1);
    r.inverse.resize(n);
    for (std::size_t k = 0; k < n; ++k)
        r.inverse[k] = r.forward[(n - k) % n];
    r.realInput = RandomDoubles(n, 2000 + order);
    r.realForward = RealReferenceDFT(r.realInput);
    return r;
}

// The work buffer of a call: none, or the queried size one byte off alignment.
struct WorkBuffer {
    std::vector<Ipp8u> bytes;
    Ipp8u* Misaligned(int32_t size)
    {
        bytes.assign(static_cast<std::size_t>(size) + 17, 0);
        auto* p = bytes.data();
        return reinterpret_cast<std::uintptr_t>(p) % 16 == 1 ? p
                                                             : p + (17 - reinterpret_cast<std::uintptr_t>(p) % 16) % 16;
    }
};

// A round trip also carries the rounding of the stored factor 1/sqrt(N),
// applied in both directions (flag 4), which alone costs up to 2 eps.
double TripBound(int order) { return Bound(order) + 2 * kEps; }

void CheckComplex(int order, int flag, const References& ref)
{
    const std::size_t n = std::size_t{1} << order;
    ComplexSpec spec(order, flag);
    ASSERT_NE(spec.p, nullptr);
    int32_t bufferSize = 0;
    ASSERT_EQ(FFTWorkBufferSize_C(spec.p, &bufferSize), ippStsNoErr);
    const auto* src = reinterpret_cast<const Ipp64fc*>(ref.complexInput.data());

    std::vector<double> fwd(2 * n), inv(2 * n), inPlace(ref.complexInput), back(2 * n);
    ASSERT_EQ(kv::builtin::ippsFFTFwd_CToC_64fc(src, reinterpret_cast<Ipp64fc*>(fwd.data()), spec.p, nullptr), 0);
    EXPECT_LE(RelativeError(fwd.data(), ref.forward, n, FlagFactor(flag, false, order)), Bound(order));
    ASSERT_EQ(kv::builtin::ippsFFTInv_CToC_64fc(src, reinterpret_cast<Ipp64fc*>(inv.data()), spec.p, nullptr), 0);
    EXPECT_LE(RelativeError(inv.data(), ref.inverse, n, FlagFactor(flag, true, order)), Bound(order));

    auto* io = reinterpret_cast<Ipp64fc*>(inPlace.data());
    WorkBuffer wb;
    Ipp8u* buffer = bufferSize > 0 ? wb.Misaligned(bufferSize) : nullptr;
    ASSERT_EQ(kv::builtin::ippsFFTFwd_CToC_64fc(io, io, spec.p, buffer), 0);
    EXPECT_EQ(std::memcmp(inPlace.data(), fwd.data(), fwd.size() * sizeof(double)), 0) << "in place forward";

    ASSERT_EQ(kv::builtin::ippsFFTInv_CToC_64fc(reinterpret_cast<Ipp64fc*>(fwd.data()),
                                                reinterpret_cast<Ipp64fc*>(back.data()), spec.p, buffer),
              0);
    const long double trip = FlagFactor(flag, false, order) * FlagFactor(flag, true, order) * std::ldexp(1.0L, order);
    EXPECT_LE(RelativeDistance(back.data(), ref.complexInput.data(), 2 * n, trip), TripBound(order)) << "round trip";
}

void CheckReal(int order, int flag, const References& ref)
{
    const std::size_t n = std::size_t{1} << order;
    RealSpec spec(order, flag);
    ASSERT_NE(spec.p, nullptr);
    int32_t bufferSize = 0;
    ASSERT_EQ(FFTWorkBufferSize_R(spec.p, &bufferSize), ippStsNoErr);
    WorkBuffer wb;
    Ipp8u* buffer = bufferSize > 0 ? wb.Misaligned(bufferSize) : nullptr;

    const std::size_t ccsSize = n == 1 ? 2 : n + 2;
    std::vector<double> ccs(ccsSize, 99.0);
    ASSERT_EQ(kv::builtin::ippsFFTFwd_RToCCS_64f(ref.realInput.data(), ccs.data(), spec.p, nullptr), 0);
    EXPECT_LE(RelativeError(ccs.data(), ref.realForward, n / 2 + 1, FlagFactor(flag, false, order)), Bound(order));
    EXPECT_EQ(ccs[1], 0.0);
    EXPECT_EQ(ccs[ccsSize - 1], 0.0);

    std::vector<double> inPlace(ref.realInput);
    inPlace.resize(ccsSize);
    ASSERT_EQ(kv::builtin::ippsFFTFwd_RToCCS_64f(inPlace.data(), inPlace.data(), spec.p, buffer), 0);
    EXPECT_EQ(std::memcmp(inPlace.data(), ccs.data(), ccs.size() * sizeof(double)), 0) << "in place forward";

    // Inverse of the exact spectrum (rounded to doubles); imaginary parts of
    // X[0] and X[N/2] are set to garbage, which the inverse must not read.
    std::vector<double> spectrum(ccsSize);
    for (std::size_t k = 0; 2 * k < ccsSize; ++k) {
        spectrum[2 * k] = static_cast<double>(ref.realForward[k].real());
        spectrum[2 * k + 1] = static_cast<double>(ref.realForward[k].imag());
    }
    spectrum[1] = 1e300;
    spectrum[ccsSize - 1] = -1e300;
    const long double invFactor = FlagFactor(flag, true, order) * std::ldexp(1.0L, order);
    std::vector<double> out(n), outInPlace(spectrum);
    ASSERT_EQ(kv::builtin::ippsFFTInv_CCSToR_64f(spectrum.data(), out.data(), spec.p, nullptr), 0);
    EXPECT_LE(RelativeDistance(out.data(), ref.realInput.data(), n, invFactor), Bound(order));
    ASSERT_EQ(kv::builtin::ippsFFTInv_CCSToR_64f(outInPlace.data(), outInPlace.data(), spec.p, buffer), 0);
    EXPECT_EQ(std::memcmp(outInPlace.data(), out.data(), n * sizeof(double)), 0) << "in place inverse";

    // Round trips through both packed layouts, in place and out of place
    // (the layout steps do not depend on the order beyond 4).
    if (order > 16)
        return;
    const long double trip = FlagFactor(flag, false, order) * invFactor;
    for (const bool pack : {false, true}) {
        auto fwdFn = pack ? FFTFwd_RToPackCorr : FFTFwd_RToPerm;
        auto invFn = pack ? FFTInv_PackToRCorr : FFTInv_PermToR;
        std::vector<double> packed(n), packedCopy, back(n), io(ref.realInput);
        ASSERT_EQ(fwdFn(ref.realInput.data(), packed.data(), spec.p, nullptr), 0);
        packedCopy = packed;
        ASSERT_EQ(invFn(packed.data(), back.data(), spec.p, buffer), 0);
        EXPECT_EQ(packed, packedCopy) << "out-of-place inverse keeps its source";
        EXPECT_LE(RelativeDistance(back.data(), ref.realInput.data(), n, trip), TripBound(order)) << pack;
        ASSERT_EQ(fwdFn(io.data(), io.data(), spec.p, buffer), 0);
        EXPECT_EQ(io, packed) << "in place forward, pack " << pack;
        ASSERT_EQ(invFn(io.data(), io.data(), spec.p, nullptr), 0);
        EXPECT_EQ(io, back) << "in place inverse, pack " << pack;
    }
}

class FFTAccuracy : public ::testing::TestWithParam<int> {};

TEST_P(FFTAccuracy, EveryPathFlagAndDirectionMatchesTheReference)
{
    const int order = GetParam();
    if (UnderSanitizer() && order > 18)
        GTEST_SKIP() << "large orders run in the release tree";
    const References ref = MakeReferences(order);
    for (const FFTPath path : kPaths) {
        PathScope scope(path);
        if (!scope.Ok)
            continue;
        for (const int flag : kFlags) {
            // Above order 16 the scaled and unscaled form of each direction
            // (flags 1 and 2) cover every scaling site of the larger plans.
            if (order > 16 && flag != IPP_FFT_DIV_FWD_BY_N && flag != IPP_FFT_DIV_INV_BY_N)
                continue;
            SCOPED_TRACE(PathName(path) + " flag " + std::to_string(flag));
            CheckComplex(order, flag, ref);
            CheckReal(order, flag, ref);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Orders, FFTAccuracy, ::testing::Range(0, 23));

TEST(FFTAccuracyReference, ReferenceFFTAgreesWithTheDirectSum)
{
    const int n = 64;
    const auto x = ToLComplex(RandomDoubles(2 * n, 7));
    const auto fast = ReferenceDFT(x, -1);
    const long double twoPi = 6.283185307179586476925286766559L;
    for (int k = 0; k < n; ++k) {
        LComplex sum = 0;
        for (int j = 0; j < n; ++j)
            sum += x[j] * std::polar(1.0L, -twoPi * j * k / n);
        EXPECT_LT(std::abs(sum - fast[k]), 1e-15L);
    }
}

}  // namespace
