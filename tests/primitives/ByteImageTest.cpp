/*
 * Tests the byte image built-ins: four-channel alpha compositing, linear lookup tables built from
 * levels and values, three-channel mirroring, four-channel fill and copy, and 32-bit copy. One
 * helper composites a single pixel pair; another runs one lookup over all 256 byte values in every
 * channel and splits the output into one table per channel. Each group also pins the order in
 * which arguments are checked and that failed calls leave the destination as it was.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "primitives/Builtins.h"

namespace {

using namespace kv::builtin;
using Pixel = std::array<Ipp8u, 4>;

// Composites one pixel pair; steps of 4 bytes cover the single row, and the int operation lets
// loops and out-of-range values be cast in.
IppStatus Composite(const Pixel& a, const Pixel& b, Pixel& out, int type)
{
    return ippiAlphaComp_8u_AC4R(a.data(), 4, b.data(), 4, out.data(), 4, {1, 1}, static_cast<IppiAlphaType>(type));
}

// The byte product m(x, y) = floor(x * y / 255) shows in the premultiplied
// In: colour = m(A.c, aB). One row of 256 x 256 pixels covers every pair.
TEST(AlphaComp, ByteProductIsTheFloorOfTheProductOver255ForEveryPair)
{
    // 65536 pixels in one row: the first image's first channel holds x, the second image's alpha
    // holds y, all other bytes are zero.
    std::vector<Ipp8u> a(4 * 65536), b(4 * 65536), d(4 * 65536);
    for (int x = 0; x < 256; ++x)
        for (int y = 0; y < 256; ++y) {
            const std::size_t p = 4 * static_cast<std::size_t>(x * 256 + y);
            a[p] = static_cast<Ipp8u>(x);
            b[p + 3] = static_cast<Ipp8u>(y);
        }
    // Zero steps are accepted here because the region has a single row.
    ASSERT_EQ(ippiAlphaComp_8u_AC4R(a.data(), 0, b.data(), 0, d.data(), 0, {65536, 1}, ippAlphaInPremul), ippStsNoErr);
    for (int x = 0; x < 256; ++x)
        for (int y = 0; y < 256; ++y)
            ASSERT_EQ(d[4 * static_cast<std::size_t>(x * 256 + y)], x * y / 255) << x << " " << y;
    // 255 * 255 / 255 is 255; 128 * 128 = 16384 over 255 is 64.25, floored to 64; 1 * 254 / 255
    // floors to 0.
    EXPECT_EQ(d[4 * (255 * 256 + 255)], 255);
    EXPECT_EQ(d[4 * (128 * 256 + 128)], 64);
    EXPECT_EQ(d[4 * (1 * 256 + 254)], 0);
}

// A = (200, 100, 50 | alpha 128) composited with B = (60, 240, 10 | alpha 200).
TEST(AlphaComp, EveryOperationOnOnePixel)
{
    const Pixel a{200, 100, 50, 128}, b{60, 240, 10, 200};
    const Pixel expected[12] = {
        {123, 143, 28, 227}, {78, 39, 19, 100},   {21, 10, 5, 27},     {101, 132, 22, 200},
        {44, 103, 8, 126},   {147, 238, 32, 255}, {229, 219, 54, 227}, {156, 78, 39, 100},
        {43, 21, 10, 27},    {185, 197, 43, 200}, {72, 140, 14, 126},  {255, 255, 60, 255},
    };
    for (int type = 0; type < 12; ++type) {
        Pixel out{};
        ASSERT_EQ(Composite(a, b, out, type), ippStsNoErr);
        EXPECT_EQ(out, expected[type]) << "operation " << type;
    }
}

TEST(AlphaComp, OverWithOpaqueOrTransparentSource)
{
    const Pixel b{60, 240, 10, 200};
    Pixel out{};
    // An opaque source under Over replaces the other pixel entirely.
    Composite({1, 2, 3, 255}, b, out, ippAlphaOver);
    EXPECT_EQ(out, (Pixel{1, 2, 3, 255}));
    Composite({1, 2, 3, 0}, b, out, ippAlphaOver);
    // Worked: 60 * 200 / 255 = 47.06, 240 * 200 / 255 = 188.2 and 10 * 200 / 255 = 7.8 floor to
    // 47, 188 and 7.
    EXPECT_EQ(out, (Pixel{47, 188, 7, 200}));  // B weighted by its own alpha
    // Premultiplied plus adds the colours, 200 + 100 = 300, which saturates to 255.
    Composite({200, 0, 0, 9}, {100, 0, 0, 9}, out, ippAlphaPlusPremul);
    EXPECT_EQ(out[0], 255);
    // ATop keeps the second image's alpha, 33.
    Composite({9, 9, 9, 77}, {9, 9, 9, 33}, out, ippAlphaATop);
    EXPECT_EQ(out[3], 33);
}

// The display composites over its second image in place: destination and
// second source are one region. Both alphas and each channel's inputs are
// read before the outputs are stored.
TEST(AlphaComp, InPlaceOverEitherSourceMatchesSeparateDestination)
{
    const std::vector<Ipp8u> first{200, 100, 50, 128, 0, 255, 7, 3, 90, 90, 90, 255};
    const std::vector<Ipp8u> second{60, 240, 10, 200, 255, 0, 0, 255, 1, 2, 3, 0};
    // For every operation the result written to a separate buffer must equal the result when the
    // destination is the second source and when it is the first.
    for (int type = 0; type < 12; ++type) {
        std::vector<Ipp8u> separate(12);
        ippiAlphaComp_8u_AC4R(first.data(), 12, second.data(), 12, separate.data(), 12, {3, 1},
                              static_cast<IppiAlphaType>(type));
        std::vector<Ipp8u> overSecond = second, overFirst = first;
        ippiAlphaComp_8u_AC4R(first.data(), 12, overSecond.data(), 12, overSecond.data(), 12, {3, 1},
                              static_cast<IppiAlphaType>(type));
        ippiAlphaComp_8u_AC4R(overFirst.data(), 12, second.data(), 12, overFirst.data(), 12, {3, 1},
                              static_cast<IppiAlphaType>(type));
        EXPECT_EQ(overSecond, separate) << type;
        EXPECT_EQ(overFirst, separate) << type;
    }
}

TEST(AlphaComp, ArgumentChecksWriteNothing)
{
    Pixel a{1, 2, 3, 4}, out{9, 9, 9, 9};
    // Operation values 12 and -1 lie outside the 0 to 11 range and give the alpha-type error.
    EXPECT_EQ(ippiAlphaComp_8u_AC4R(a.data(), 4, a.data(), 4, out.data(), 4, {1, 1}, static_cast<IppiAlphaType>(12)),
              ippStsAlphaTypeErr);
    EXPECT_EQ(ippiAlphaComp_8u_AC4R(a.data(), 4, a.data(), 4, out.data(), 4, {1, 1}, static_cast<IppiAlphaType>(-1)),
              ippStsAlphaTypeErr);
    // With a bad operation too, a null pointer is reported first and then a zero size, so pointers
    // come before size and size before the operation; out stays untouched throughout.
    EXPECT_EQ(ippiAlphaComp_8u_AC4R(a.data(), 4, nullptr, 4, out.data(), 4, {0, 1}, static_cast<IppiAlphaType>(12)),
              ippStsNullPtrErr);
    EXPECT_EQ(ippiAlphaComp_8u_AC4R(a.data(), 4, a.data(), 4, out.data(), 4, {1, 0}, static_cast<IppiAlphaType>(12)),
              ippStsSizeErr);
    EXPECT_EQ(out, (Pixel{9, 9, 9, 9}));
}

// One lookup call over a single pixel per byte value: channel c of pixel i
// holds i, so the output lists each channel's table.
struct LutCase {
    const char* name;
    std::vector<Ipp32s> levels, values;
    // Pairs checked in every channel's table.
    std::vector<std::pair<int, int>> expect;  // (input byte, output byte)
};

std::array<std::vector<Ipp8u>, 4> RunLut(const std::vector<Ipp32s>& levels, const std::vector<Ipp32s>& values)
{
    // 256 pixels, each with all four channels equal to its index.
    std::vector<Ipp8u> src(4 * 256), dst(4 * 256);
    for (int i = 0; i < 256; ++i)
        for (int c = 0; c < 4; ++c)
            src[4 * i + c] = static_cast<Ipp8u>(i);
    const Ipp32s* pValues[4] = {values.data(), values.data(), values.data(), values.data()};
    const Ipp32s* pLevels[4] = {levels.data(), levels.data(), levels.data(), levels.data()};
    int n = static_cast<int>(levels.size());
    int nLevels[4] = {n, n, n, n};
    // All channels share one levels and one values array, so the four output tables must agree; a
    // step of 1024 bytes is the whole row of 256 pixels.
    EXPECT_EQ(ippiLUT_Linear_8u_C4R(src.data(), 1024, dst.data(), 1024, {256, 1}, pValues, pLevels, nLevels),
              ippStsNoErr);
    std::array<std::vector<Ipp8u>, 4> tables;
    for (int c = 0; c < 4; ++c)
        for (int i = 0; i < 256; ++i)
            tables[c].push_back(dst[4 * i + c]);
    return tables;
}

TEST(LinearLookup, TablesFromLevelsAndValues)
{
    // Inputs from one level up to the next are interpolated and the last level and everything
    // outside keep their own value: 19 gives 100 + 9 = 109 while 20 stays 20; 128 on the falling
    // ramp gives 255 - 127.5, expected as 128. Results clamp to bytes (300 gives 255, -4 gives 0),
    // and a later pair overwrites an earlier one, so 60 gets 0 from the pair 50..200 rather than
    // 60 from 0..100.
    const std::vector<LutCase> cases{
        {"falling ramp over the whole table", {0, 256}, {255, 0}, {{0, 255}, {128, 128}, {255, 1}}},
        {"last level maps to itself", {0, 255}, {255, 0}, {{0, 255}, {254, 1}, {255, 255}}},
        {"identity outside the levels", {10, 20}, {100, 110}, {{9, 9}, {10, 100}, {19, 109}, {20, 20}}},
        {"one-entry pair takes its value", {5, 6, 7}, {300, -4, 0}, {{5, 255}, {6, 0}, {7, 7}}},
        {"falling levels are skipped", {0, 100, 50, 200}, {0, 100, 0, 0}, {{40, 40}, {60, 0}, {199, 0}, {200, 200}}},
        // Levels far outside the table clamp their ranges to its 256 entries.
        {"levels far outside", {-100000, 100000}, {-100000, 100000}, {{0, 0}, {77, 77}, {255, 255}}},
        {"levels below the table", {-50, -10}, {9, 9}, {{0, 0}, {255, 255}}},
        {"levels above the table", {1000, 2000}, {9, 9}, {{0, 0}, {255, 255}}},
        {"extreme levels", {INT32_MIN, INT32_MAX}, {INT32_MAX, INT32_MIN}, {{0, 0}, {255, 0}}},
    };
    for (const auto& c : cases) {
        const auto tables = RunLut(c.levels, c.values);
        for (auto [in, out] : c.expect)
            for (int ch = 0; ch < 4; ++ch)
                EXPECT_EQ(tables[ch][in], out) << c.name << " at " << in;
    }
}

TEST(LinearLookup, ChecksChannelsBeforeTheRegion)
{
    Ipp8u px[4] = {1, 2, 3, 4};
    const Ipp32s lv[2] = {0, 256}, va[2] = {0, 255};
    const Ipp32s* pValues[4] = {va, va, va, va};
    const Ipp32s* pLevels[4] = {lv, lv, lv, lv};
    int nLevels[4] = {2, 2, 1, 2};
    // A channel with fewer than two levels is reported even for an empty region, so level counts
    // and per-channel pointers are checked before size, and size before steps.
    EXPECT_EQ(ippiLUT_Linear_8u_C4R(px, 4, px, 4, {0, 0}, pValues, pLevels, nLevels), ippStsLUTNofLevelsErr);
    nLevels[2] = 2;
    pValues[3] = nullptr;
    EXPECT_EQ(ippiLUT_Linear_8u_C4R(px, 4, px, 4, {0, 0}, pValues, pLevels, nLevels), ippStsNullPtrErr);
    pValues[3] = va;
    EXPECT_EQ(ippiLUT_Linear_8u_C4R(px, 4, px, 4, {1, 0}, pValues, pLevels, nLevels), ippStsSizeErr);
    EXPECT_EQ(ippiLUT_Linear_8u_C4R(px, 0, px, 4, {1, 1}, pValues, pLevels, nLevels), ippStsStepErr);
    EXPECT_EQ(ippiLUT_Linear_8u_C4R(px, 4, px, 0, {1, 1}, pValues, pLevels, nLevels), ippStsStepErr);
    // A null value-pointer array gives the pointer error; px keeps its first byte through every
    // failed call.
    EXPECT_EQ(ippiLUT_Linear_8u_C4R(px, 4, px, 4, {1, 1}, nullptr, pLevels, nLevels), ippStsNullPtrErr);
    EXPECT_EQ(px[0], 1);
}

// 3 x 3 three-channel region, pixel (x, y) = 10 * y + x in all bytes, rows
// padded by 2 bytes that must stay untouched.
TEST(Mirror, AxesOnThreeByThree)
{
    const struct {
        int axis;
        std::array<int, 9> expected;
    } cases[] = {
        {ippAxsHorizontal, {20, 21, 22, 10, 11, 12, 0, 1, 2}},
        {ippAxsVertical, {2, 1, 0, 12, 11, 10, 22, 21, 20}},
        {ippAxsBoth, {22, 21, 20, 12, 11, 10, 2, 1, 0}},
    };
    for (const auto& c : cases) {
        // Rows are 11 bytes: nine pixel bytes and two padding bytes filled with 0xEE.
        std::vector<Ipp8u> img(3 * 11, 0xEE);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 3; ++x)
                for (int b = 0; b < 3; ++b)
                    img[11 * y + 3 * x + b] = static_cast<Ipp8u>(10 * y + x);
        // Horizontal swaps the rows, vertical swaps the columns, and both does the two, turning
        // the image half round.
        ASSERT_EQ(ippiMirror_8u_C3IR(img.data(), 11, {3, 3}, static_cast<IppiAxis>(c.axis)), ippStsNoErr);
        for (int y = 0; y < 3; ++y) {
            for (int x = 0; x < 3; ++x)
                for (int b = 0; b < 3; ++b)
                    EXPECT_EQ(img[11 * y + 3 * x + b], c.expected[3 * y + x]) << c.axis;
            EXPECT_EQ(img[11 * y + 9], 0xEE);
            EXPECT_EQ(img[11 * y + 10], 0xEE);
        }
    }
    Ipp8u px[3] = {1, 2, 3};
    // Axis 3 is out of range and gives the flip error, but a zero-width region is reported first
    // as the size error.
    EXPECT_EQ(ippiMirror_8u_C3IR(px, 3, {1, 1}, static_cast<IppiAxis>(3)), ippStsMirrorFlipErr);
    EXPECT_EQ(ippiMirror_8u_C3IR(px, 3, {0, 1}, static_cast<IppiAxis>(3)), ippStsSizeErr);
    EXPECT_EQ(ippiMirror_8u_C3IR(nullptr, 3, {1, 1}, ippAxsBoth), ippStsNullPtrErr);
}

TEST(FourChannelCopyAndFill, FillsPixelsAndChecksTheStep)
{
    std::vector<Ipp8u> img(2 * 10, 0);
    const Ipp8u value[4] = {1, 2, 3, 4};
    // A zero step or a null value fails without writing; with a 10-byte step each row of two
    // pixels leaves two padding bytes at zero.
    EXPECT_EQ(ippiSet_8u_C4R(value, img.data(), 0, {2, 2}), ippStsStepErr);
    EXPECT_EQ(ippiSet_8u_C4R(nullptr, img.data(), 10, {2, 2}), ippStsNullPtrErr);
    EXPECT_EQ(img, std::vector<Ipp8u>(20, 0));
    ASSERT_EQ(ippiSet_8u_C4R(value, img.data(), 10, {2, 2}), ippStsNoErr);
    EXPECT_EQ(img, (std::vector<Ipp8u>{1, 2, 3, 4, 1, 2, 3, 4, 0, 0, 1, 2, 3, 4, 1, 2, 3, 4, 0, 0}));
}

TEST(FourChannelCopyAndFill, CopiesRowsWithUncheckedSteps)
{
    const std::vector<Ipp8u> src{1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    std::vector<Ipp8u> dst(3 * 5, 0);
    // Source step 0: the first source row lands in every destination row.
    ASSERT_EQ(ippiCopy_8u_C4R(src.data(), 0, dst.data(), 5, {1, 3}), ippStsNoErr);
    EXPECT_EQ(dst, (std::vector<Ipp8u>{1, 2, 3, 4, 0, 1, 2, 3, 4, 0, 1, 2, 3, 4, 0}));
    // A null destination gives the pointer error and a zero height the size error; the steps
    // themselves are never rejected.
    EXPECT_EQ(ippiCopy_8u_C4R(src.data(), 4, nullptr, 4, {1, 1}), ippStsNullPtrErr);
    EXPECT_EQ(ippiCopy_8u_C4R(src.data(), 4, dst.data(), 4, {1, 0}), ippStsSizeErr);

    const std::vector<Ipp32s> words{-1, 2, 99, -4, 5, 99};
    std::vector<Ipp32s> out(4, 0);
    // A 12-byte source step is three words, so each 99 is skipped; an 8-byte destination step
    // packs the two rows.
    ASSERT_EQ(ippiCopy_32s_C1R(words.data(), 12, out.data(), 8, {2, 2}), ippStsNoErr);
    EXPECT_EQ(out, (std::vector<Ipp32s>{-1, 2, -4, 5}));
    // A null source is reported even for an empty region.
    EXPECT_EQ(ippiCopy_32s_C1R(nullptr, 4, out.data(), 4, {0, 0}), ippStsNullPtrErr);
}

}  // namespace
