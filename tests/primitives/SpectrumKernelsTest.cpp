// The spectrum analyser's vector loops on every vector path: the peak of a
// window from the squared magnitudes, and the conversion of 16-bit samples,
// each against the one-at-a-time result.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "primitives/Builtins.h"
#include "primitives/SpectrumKernels.h"
#include "tests/primitives/VectorPathSupport.h"

namespace {

using kv::test::VectorPathTest;
using SpectrumPeak = VectorPathTest;
using SampleSplit = VectorPathTest;

// Without receivers for the magnitudes the peak is found from the squared
// magnitudes; it must be the bin the magnitudes give, also where distinct
// squares share a root (the first such bin wins), with NaN, infinity and
// silence; on every vector path.
TEST_P(SpectrumPeak, SquaresGiveTheMagnitudesPeak)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Two squares that differ in the last place and have the same root.
    const Ipp64fc lower{1.6422943629324456, 0.0}, higher{1.6422943629324456, 1.859062658947177e-08};
    ASSERT_LT(lower.re * lower.re, higher.re * higher.re + higher.im * higher.im);
    auto magnitudesPeak = [](const std::vector<Ipp64fc>& ABins) {
        std::vector<double> v(ABins.size());
        kv::builtin::ippsMagnitude_64fc(ABins.data(), v.data(), static_cast<int>(v.size()));
        v[0] = 0.0;
        return kv::primitives::PeakBin(v.data(), static_cast<std::uint32_t>(v.size()));
    };
    auto squaresPeak = [](const std::vector<Ipp64fc>& ABins) {
        std::vector<double> scratch(ABins.size());
        return kv::primitives::PeakBinOfSquares(ABins.data(), static_cast<std::uint32_t>(ABins.size()), scratch.data());
    };
    const struct {
        const char* name;
        std::vector<Ipp64fc> bins;
        std::uint32_t peak;
    } rows[] = {
        {"silence", std::vector<Ipp64fc>(128, Ipp64fc{0.0, 0.0}), 0},
        {"bin 0 is ignored", {{9.0, 9.0}, {0.0, 0.0}, {0.0, 0.0}}, 0},
        {"equal roots: the first", {{0, 0}, {1, 0}, lower, {1, 0}, higher, {1, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}}, 2},
        {"equal roots, larger square first",
         {{0, 0}, {1, 0}, higher, {1, 0}, lower, {1, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}},
         2},
        {"NaN never wins", {{0, 0}, {nan, 0}, {0, 2}, {nan, nan}, {1, 1}, {0, 0}, {0, 0}, {0, 0}, {0, 0}}, 2},
        {"an overflowing square", {{0, 0}, {1, 0}, {1e300, 1e300}, {inf, 0}, {2, 0}}, 2},
        {"in the tail after the vector steps",
         {{0, 0}, {1, 0}, {1, 0}, {1, 0}, {1, 0}, {1, 0}, {1, 0}, {1, 0}, {1, 0}, {3, 0}, {2, 0}},
         9},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(magnitudesPeak(row.bins), row.peak);
        EXPECT_EQ(squaresPeak(row.bins), row.peak);
    }
    // Random spectra of every length, with repeated bins and the equal-root
    // pair dropped in at random places.
    std::mt19937 gen(7);
    std::uniform_real_distribution<double> value(-1000.0, 1000.0);
    std::uniform_int_distribution<int> pick(0, 9);
    for (std::uint32_t count = 2; count <= 130; ++count)
        for (int round = 0; round < 20; ++round) {
            std::vector<Ipp64fc> bins(count);
            for (auto& b : bins) {
                const int p = pick(gen);
                b = p == 0 ? lower : p == 1 ? higher : p == 2 ? Ipp64fc{0.0, 0.0} : Ipp64fc{value(gen), value(gen)};
            }
            ASSERT_EQ(squaresPeak(bins), magnitudesPeak(bins)) << count << " bins, round " << round;
        }
}

KV_INSTANTIATE_ON_EVERY_VECTOR_PATH(SpectrumPeak);

// 16-bit mono and stereo frames (either channel of stereo), unscaled and
// scaled, extremes included: what Split16 converts equals the one-at-a-time
// conversion, and it writes nothing past the frames it reports.
TEST_P(SampleSplit, SixteenBitFramesConvertAsOneAtATime)
{
    const std::int16_t pattern[] = {-32768, 32767, -1, 0, 1, -12345, 23456, 255, -256, 7, 12, -32767};
    for (unsigned align : {2u, 4u})
        for (unsigned channel = 0; channel < align / 2; ++channel)
            for (double factor : {1.0, 1.0 / 32768.0})
                for (std::uint32_t frames = 0; frames <= 13; ++frames) {
                    SCOPED_TRACE(testing::Message() << "align " << align << ", channel " << channel << ", factor "
                                                    << factor << ", " << frames << " frames");
                    std::vector<std::uint8_t> data(std::size_t{frames} * align);
                    for (std::size_t k = 0; k < data.size() / 2; ++k) {
                        const std::int16_t v = pattern[(k * 5) % std::size(pattern)];
                        std::memcpy(&data[k * 2], &v, 2);
                    }
                    std::vector<double> out(frames + 1, -99.0);
                    const std::uint32_t done =
                        kv::primitives::Split16(data.data(), frames, align, channel, factor, out.data());
                    // A vector path leaves only the tail; the scalar path leaves all.
                    EXPECT_EQ(done, GetParam() == FFTPath::Scalar ? 0u : frames - frames % 4);
                    for (std::uint32_t i = 0; i < done; ++i) {
                        std::int16_t v;
                        std::memcpy(&v, &data[std::size_t{i} * align + channel * 2], 2);
                        EXPECT_EQ(out[i], static_cast<double>(v) * factor) << "frame " << i;
                    }
                    for (std::uint32_t i = done; i <= frames; ++i)
                        EXPECT_EQ(out[i], -99.0) << "frame " << i;
                }
}

KV_INSTANTIATE_ON_EVERY_VECTOR_PATH(SampleSplit);

}  // namespace
