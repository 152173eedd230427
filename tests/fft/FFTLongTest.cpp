// Orders 23 to 26 (long label, skipped by the default test command). The
// O(N^2) reference is out of reach here: each order is checked by a round
// trip, by Parseval's relation and by a few bins summed directly in
// extended precision.
#include <gtest/gtest.h>

#include "tests/fft/FFTTestSupport.h"

using namespace fft_test;

namespace {

class FFTLongOrders : public ::testing::TestWithParam<int> {};

TEST_P(FFTLongOrders, RoundTripParsevalAndSampledBins)
{
    const int order = GetParam();
    const std::size_t n = std::size_t{1} << order;
    ComplexSpec spec(order, IPP_FFT_DIV_INV_BY_N);
    ASSERT_NE(spec.p, nullptr);
    const auto x = RandomDoubles(2 * n, 77);
    std::vector<double> y(2 * n), back(2 * n);
    ASSERT_EQ(kv::builtin::ippsFFTFwd_CToC_64fc(reinterpret_cast<const Ipp64fc*>(x.data()),
                                                reinterpret_cast<Ipp64fc*>(y.data()), spec.p, nullptr),
              0);
    long double ex = 0, ey = 0;
    for (std::size_t i = 0; i < 2 * n; ++i) {
        ex += static_cast<long double>(x[i]) * x[i];
        ey += static_cast<long double>(y[i]) * y[i];
    }
    EXPECT_LE(std::fabs(static_cast<double>(ey / (ex * n) - 1)), 2 * Bound(order));
    const long double twoPi = 6.283185307179586476925286766559L;
    for (const std::size_t k : {std::size_t{0}, std::size_t{1}, n / 3, n - 1}) {
        LComplex sum = 0;
        for (std::size_t j = 0; j < n; ++j) {
            const long double a = -twoPi * static_cast<long double>((j * k) % n) / static_cast<long double>(n);
            sum += LComplex(x[2 * j], x[2 * j + 1]) * LComplex(cosl(a), sinl(a));
        }
        // Each bin is within the transform's bound of the signal's RMS size.
        EXPECT_LE(std::abs(LComplex(y[2 * k], y[2 * k + 1]) - sum), 4 * Bound(order) * std::sqrt(ex)) << "bin " << k;
    }
    ASSERT_EQ(kv::builtin::ippsFFTInv_CToC_64fc(reinterpret_cast<const Ipp64fc*>(y.data()),
                                                reinterpret_cast<Ipp64fc*>(back.data()), spec.p, nullptr),
              0);
    EXPECT_LE(RelativeDistance(back.data(), x.data(), 2 * n), Bound(order));
}

INSTANTIATE_TEST_SUITE_P(Orders, FFTLongOrders, ::testing::Range(23, 27));

}  // namespace
