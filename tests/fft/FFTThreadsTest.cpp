// One spec serves several threads at once: each transforms its own data
// (with its own per-call work area) and gets the single-threaded result.
#include <gtest/gtest.h>

#include <thread>

#include "tests/fft/FFTTestSupport.h"

using namespace fft_test;

namespace {

TEST(FFTThreads, OneSpecManyThreads)
{
    for (const int order : {8, 13}) {
        const std::size_t n = std::size_t{1} << order;
        RealSpec spec(order, IPP_FFT_DIV_INV_BY_N);
        ASSERT_NE(spec.p, nullptr);
        const auto x = RandomDoubles(n, 9);
        std::vector<double> want(n + 2);
        ASSERT_EQ(kv::builtin::ippsFFTFwd_RToCCS_64f(x.data(), want.data(), spec.p, nullptr), 0);
        std::vector<std::vector<double>> got(4, std::vector<double>(n + 2));
        // The first status other than ippStsNoErr that each thread saw.
        std::vector<IppStatus> statuses(got.size(), ippStsNoErr);
        std::vector<std::thread> threads;
        for (std::size_t t = 0; t < got.size(); ++t) {
            threads.emplace_back([&, t] {
                for (int i = 0; i < 20 && statuses[t] == ippStsNoErr; ++i)
                    statuses[t] = kv::builtin::ippsFFTFwd_RToCCS_64f(x.data(), got[t].data(), spec.p, nullptr);
            });
        }
        for (auto& t : threads)
            t.join();
        for (std::size_t t = 0; t < got.size(); ++t) {
            EXPECT_EQ(statuses[t], ippStsNoErr) << order << " thread " << t;
            EXPECT_EQ(got[t], want) << order << " thread " << t;
        }
    }
}

}  // namespace
