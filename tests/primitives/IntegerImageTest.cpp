/*
 * Checks the scaled integer arithmetic, division, range mapping, fill, copy and conversion entries
 * from the builtin primitives against exact expectations. Arithmetic results are compared with
 * Reference. Reference scales an int64 result from Exact by 2^-f, rounds half to even and
 * saturates. The operand sets come from Operands and always start with the type's extremes. Other
 * tests pin single values, the status each entry returns for null pointers, sizes, steps and zero
 * divisors, and which inputs take the fill shortcut. Range mapping is checked against integer
 * nearest-byte formulas that need no floating point.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "primitives/Builtins.h"

namespace {

using namespace kv::builtin;

// Exact r x 2^-f, rounded to nearest with halves to even, saturated to T.
template <class T>
T Reference(std::int64_t r, int f)
{
    // std::nearbyint rounds in the current rounding mode, which by default is to nearest with ties
    // to even. ldexp with -f divides by 2^f for positive f and multiplies for negative f.
    const long double q = std::nearbyint(std::ldexp(static_cast<long double>(r), -f));
    // Clamping is done in long double before the cast, so an out-of-range value never reaches the
    // narrowing conversion.
    const long double lo = std::numeric_limits<T>::min(), hi = std::numeric_limits<T>::max();
    return static_cast<T>(q < lo ? lo : (q > hi ? hi : q));
}

// Works in int64 so that a sum, difference or product of two 8- or 16-bit operands cannot overflow
// before scaling. Any op other than '+' or '-' is treated as multiplication.
std::int64_t Exact(char op, std::int64_t a, std::int64_t b) { return op == '+' ? a + b : op == '-' ? a - b : a * b; }

// Signature of the in-place image entries: the source, the source step in bytes, the
// source-destination, its step, the region size and the scale factor.
template <class T>
using BinaryFn = IppStatus (*)(const T*, int, T*, int, IppiSize, int);
// Signature of the in-place vector entries: a constant, the data, its length and the scale factor.
template <class T>
using VectorCFn = IppStatus (*)(T, T*, int, int);
// Signature of the in-place image entries with a constant: the constant, the data, its step in
// bytes, the region size and the scale factor.
template <class T>
using ImageCFn = IppStatus (*)(T, T*, int, IppiSize, int);

// Groups the three entries of one operation, so one loop can check the image, vector-constant and
// image-constant forms against the same op character.
template <class T>
struct ArithEntries {
    char op;
    BinaryFn<T> image;
    VectorCFn<T> vectorC;
    ImageCFn<T> imageC;
};

// Returns the minimum, maximum, 0, 1, maximum minus one and, for signed types, -1, followed by
// uniform random values over the full range. A count below the number of seeds still returns all
// the seeds.
template <class T>
std::vector<T> Operands(std::mt19937& rng, int count)
{
    // int holds every value of the 8- and 16-bit types used here, so the distribution bounds and
    // hi - 1 stay exact.
    const int lo = std::numeric_limits<T>::min(), hi = std::numeric_limits<T>::max();
    std::vector<T> v{static_cast<T>(lo), static_cast<T>(hi), 0, 1, static_cast<T>(hi - 1)};
    if (lo < 0)
        v.push_back(static_cast<T>(-1));
    std::uniform_int_distribution<int> dist(lo, hi);
    while (static_cast<int>(v.size()) < count)
        v.push_back(static_cast<T>(dist(rng)));
    return v;
}

// Every scale factor from -20 to 35 against the exact rule, shortcuts
// included: they must store what the rule gives.
template <class T>
void CheckArithmeticAgainstReference(const std::vector<ArithEntries<T>>& entries)
{
    // A fixed seed keeps the random operands, and so any failure message, the same from run to
    // run.
    std::mt19937 rng(12345);
    const int n = 48;
    // Step in bytes of the single n-element row. With height 1 it never reaches a second row.
    const int step = n * static_cast<int>(sizeof(T));
    // d0 and s have the same edge values at the same leading indices, so each extreme is paired
    // with itself. Their random tails differ because the generator has advanced between the two
    // calls.
    const std::vector<T> d0 = Operands<T>(rng, n);
    const std::vector<T> s = Operands<T>(rng, n);
    for (const auto& e : entries) {
        for (int f = -20; f <= 35; ++f) {
            // Each scale factor starts from a fresh copy, because the entries overwrite their
            // destination in place.
            std::vector<T> d = d0;
            ASSERT_EQ(e.image(s.data(), step, d.data(), step, {n, 1}, f), ippStsNoErr);
            for (int i = 0; i < n; ++i)
                ASSERT_EQ(d[i], Reference<T>(Exact(e.op, d0[i], s[i]), f))
                    << e.op << " f=" << f << " " << +d0[i] << " " << +s[i];
            // The constants are the five leading edge values of s and one random value at index 9,
            // which lies past the seeds for both types.
            for (T c : {s[0], s[1], s[2], s[3], s[4], s[9]}) {
                // The vector and image forms each get their own copy, so both are compared with
                // the same expected value.
                std::vector<T> v = d0, img = d0;
                ASSERT_EQ(e.vectorC(c, v.data(), n, f), ippStsNoErr);
                ASSERT_EQ(e.imageC(c, img.data(), step, {n, 1}, f), ippStsNoErr);
                for (int i = 0; i < n; ++i) {
                    const T want = Reference<T>(Exact(e.op, d0[i], c), f);
                    ASSERT_EQ(v[i], want) << e.op << "C f=" << f << " " << +d0[i] << " " << +c;
                    ASSERT_EQ(img[i], want) << e.op << "C f=" << f << " " << +d0[i] << " " << +c;
                }
            }
        }
    }
}

TEST(ScaledArithmetic, EveryScaleFactorMatchesTheExactRule)
{
    CheckArithmeticAgainstReference<Ipp8u>({
        {'+', ippiAdd_8u_C1IRSfs, ippsAddC_8u_ISfs, ippiAddC_8u_C1IRSfs},
        {'-', ippiSub_8u_C1IRSfs, ippsSubC_8u_ISfs, ippiSubC_8u_C1IRSfs},
        {'*', ippiMul_8u_C1IRSfs, ippsMulC_8u_ISfs, ippiMulC_8u_C1IRSfs},
    });
    CheckArithmeticAgainstReference<Ipp16s>({
        {'+', ippiAdd_16s_C1IRSfs, ippsAddC_16s_ISfs, ippiAddC_16s_C1IRSfs},
        {'-', ippiSub_16s_C1IRSfs, ippsSubC_16s_ISfs, ippiSubC_16s_C1IRSfs},
        {'*', ippiMul_16s_C1IRSfs, ippsMulC_16s_ISfs, ippiMulC_16s_C1IRSfs},
    });
}

// Runs a binary entry on a 1x1 region and returns the new destination value. The status is
// ignored, so only the stored value is checked.
template <class T>
T RunOne(BinaryFn<T> fn, T d, T s, int f)
{
    fn(&s, static_cast<int>(sizeof(T)), &d, static_cast<int>(sizeof(T)), {1, 1}, f);
    return d;
}

TEST(ScaledArithmetic, ResultsAreScaledRoundedHalfToEvenAndSaturated)
{
    struct Case {
        const char* name;
        int got, want;
    };
    // Ties go to even: 1+2 at scale 1 is 1.5 and gives 2, and 2+3 is 2.5 and also gives 2. 250+255
    // is 252.5 and gives 252. 100+50 at scale -1 is 300 and saturates to 255. 32767 - -32768 at
    // scale 1 is 32767.5, which rounds to 32768 and saturates to 32767. -32768 x -32768 is 2^30,
    // so scale 16 gives 16384, scale 30 gives 1 and scale 31 gives 0.5, which rounds to 0. At
    // scale INT32_MIN, -3000 saturates to -32768.
    const Case cases[] = {
        {"1 + 2 at 1", RunOne<Ipp8u>(ippiAdd_8u_C1IRSfs, 1, 2, 1), 2},
        {"2 + 3 at 1", RunOne<Ipp8u>(ippiAdd_8u_C1IRSfs, 2, 3, 1), 2},
        {"0 + 1 at 1", RunOne<Ipp8u>(ippiAdd_8u_C1IRSfs, 0, 1, 1), 0},
        {"250 + 255 at 1", RunOne<Ipp8u>(ippiAdd_8u_C1IRSfs, 250, 255, 1), 252},
        {"100 + 50 at -1", RunOne<Ipp8u>(ippiAdd_8u_C1IRSfs, 100, 50, -1), 255},
        {"10 - 20 at -10", RunOne<Ipp8u>(ippiSub_8u_C1IRSfs, 10, 20, -10), 0},
        {"10 - 20 at 0", RunOne<Ipp8u>(ippiSub_8u_C1IRSfs, 10, 20, 0), 0},
        {"32767 - -32768 at 1", RunOne<Ipp16s>(ippiSub_16s_C1IRSfs, 32767, -32768, 1), 32767},
        {"-1 + -2 at 1", RunOne<Ipp16s>(ippiAdd_16s_C1IRSfs, -1, -2, 1), -2},
        {"0 + -1 at 1", RunOne<Ipp16s>(ippiAdd_16s_C1IRSfs, 0, -1, 1), 0},
        {"-32768 * -32768 at 0", RunOne<Ipp16s>(ippiMul_16s_C1IRSfs, -32768, -32768, 0), 32767},
        {"-32768 * -32768 at 16", RunOne<Ipp16s>(ippiMul_16s_C1IRSfs, -32768, -32768, 16), 16384},
        {"-32768 * -32768 at 30", RunOne<Ipp16s>(ippiMul_16s_C1IRSfs, -32768, -32768, 30), 1},
        {"-32768 * -32768 at 31", RunOne<Ipp16s>(ippiMul_16s_C1IRSfs, -32768, -32768, 31), 0},
        {"16384 * 16384 at 15", RunOne<Ipp16s>(ippiMul_16s_C1IRSfs, 16384, 16384, 15), 8192},
        {"-3 * 1000 at 40000", RunOne<Ipp16s>(ippiMul_16s_C1IRSfs, -3, 1000, 40000), 0},
        {"-3 * 1000 at INT_MIN", RunOne<Ipp16s>(ippiMul_16s_C1IRSfs, -3, 1000, INT32_MIN), -32768},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.got, c.want) << c.name;
}

// Where the scale factor alone decides the result, the image entries fill
// through the region fill and return its status: a step of 0 shows it.
TEST(ScaledArithmetic, ShortPathStatusesOfTheImageEntries)
{
    struct Case {
        const char* name;
        IppStatus got, want;
    };
    Ipp8u b[4] = {1, 2, 3, 4};
    Ipp16s w[4] = {1, 2, 3, 4};
    // StepErr marks the fill path. NoErr marks the arithmetic path, which does not check the
    // destination step. 8u sums reach at most 510, and 510/1024 rounds to 0 for every input, while
    // 510/512 can round to 1. 8u products reach 65025, below half of 2^17. 16s sums lie in
    // [-65536, 65534], and at scale 17 even -0.5 rounds to 0. A nonzero AddC at -8 multiplies a
    // value of at least 1 by 256, so it always saturates. SubC at -8 can still give 0 or 255.
    const Case cases[] = {
        {"Add 8u above 9", ippiAdd_8u_C1IRSfs(b, 1, b, 0, {1, 2}, 10), ippStsStepErr},
        {"Sub 8u above 8", ippiSub_8u_C1IRSfs(b, 1, b, 0, {1, 2}, 9), ippStsStepErr},
        {"Sub 8u at 8", ippiSub_8u_C1IRSfs(b, 1, b, 0, {1, 2}, 8), ippStsNoErr},
        {"Mul 8u above 16", ippiMul_8u_C1IRSfs(b, 1, b, 0, {1, 2}, 17), ippStsStepErr},
        {"Mul 8u at 16", ippiMul_8u_C1IRSfs(b, 1, b, 0, {1, 2}, 16), ippStsNoErr},
        {"Add 16s above 16", ippiAdd_16s_C1IRSfs(w, 2, w, 0, {1, 2}, 17), ippStsStepErr},
        {"Sub 16s at 16", ippiSub_16s_C1IRSfs(w, 2, w, 0, {1, 2}, 16), ippStsNoErr},
        {"Mul 16s above 30", ippiMul_16s_C1IRSfs(w, 2, w, 0, {1, 2}, 31), ippStsStepErr},
        {"Mul 16s at 30", ippiMul_16s_C1IRSfs(w, 2, w, 0, {1, 2}, 30), ippStsNoErr},
        {"AddC 8u above 9", ippiAddC_8u_C1IRSfs(1, b, 0, {1, 2}, 10), ippStsStepErr},
        {"AddC 8u nonzero at -8", ippiAddC_8u_C1IRSfs(1, b, 0, {1, 2}, -8), ippStsStepErr},
        {"AddC 8u nonzero at -7", ippiAddC_8u_C1IRSfs(1, b, 0, {1, 2}, -7), ippStsNoErr},
        {"SubC 8u nonzero at -8", ippiSubC_8u_C1IRSfs(1, b, 0, {1, 2}, -8), ippStsNoErr},
        {"MulC 8u by 0", ippiMulC_8u_C1IRSfs(0, b, 0, {1, 2}, 0), ippStsStepErr},
        {"MulC 16s by 0", ippiMulC_16s_C1IRSfs(0, w, 0, {1, 2}, -3), ippStsStepErr},
        {"AddC 16s 0 at 0", ippiAddC_16s_C1IRSfs(0, w, 0, {1, 2}, 0), ippStsNoErr},
        {"SubC 16s above 16", ippiSubC_16s_C1IRSfs(0, w, 0, {1, 2}, 17), ippStsStepErr},
        {"MulC 16s by 1 at 0", ippiMulC_16s_C1IRSfs(1, w, -7, {1, 2}, 0), ippStsNoErr},
        {"null before size", ippiAdd_8u_C1IRSfs(nullptr, 1, b, 1, {0, 0}, 10), ippStsNullPtrErr},
        {"size before shortcut", ippiMulC_8u_C1IRSfs(0, b, 0, {1, 0}, 0), ippStsSizeErr},
        {"vector null", ippsAddC_16s_ISfs(1, nullptr, 0, 0), ippStsNullPtrErr},
        {"vector length", ippsMulC_8u_ISfs(0, b, 0, 0), ippStsSizeErr},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.got, c.want) << c.name;
}

TEST(ScaledArithmetic, UncheckedStepAtScaleZeroAddsEverySourceRowIntoRowZero)
{
    const Ipp8u src[3] = {10, 20, 30};
    Ipp8u dst[2] = {1, 77};
    // With a destination step of 0 every source row lands on dst[0], giving 1 + 10 + 20 + 30 = 61.
    // dst[1] is never touched.
    EXPECT_EQ(ippiAdd_8u_C1IRSfs(src, 1, dst, 0, {1, 3}, 0), ippStsNoErr);
    EXPECT_EQ(dst[0], 61);
    EXPECT_EQ(dst[1], 77);
}

TEST(ScaledArithmetic, SaturatingVectorConstantsAtMinusEight)
{
    std::vector<Ipp8u> v{0, 3, 5, 6, 200};
    // At scale -8 each result is multiplied by 256. Adding 1 gives at least 256, so every byte
    // saturates to 255.
    ASSERT_EQ(ippsAddC_8u_ISfs(1, v.data(), 5, -8), ippStsNoErr);
    EXPECT_EQ(v, std::vector<Ipp8u>(5, 255));
    v = {0, 3, 5, 6, 200};
    // Subtracting 5 from 0, 3 and 5 gives a value of zero or below, which clamps to 0. 6 gives 256
    // and 200 gives 50176, and both saturate to 255.
    ASSERT_EQ(ippsSubC_8u_ISfs(5, v.data(), 5, -8), ippStsNoErr);
    EXPECT_EQ(v, (std::vector<Ipp8u>{0, 0, 0, 255, 255}));
}

TEST(Divide, ElementWiseRoundsToEvenAndWarnsOnZeroDivisors)
{
    // Two rows: the zero divisors sit in the second, and both rows are done.
    const std::vector<Ipp16s> divisors{2, 2, 2, -1, 0, 0, 0, 3};
    std::vector<Ipp16s> data{7, 5, -5, -32768, 5, -5, 0, 9};
    // A step of 8 bytes is four Ipp16s, so the region is two rows of four. 7/2 is 3.5 and gives 4;
    // 5/2 gives 2 and -5/2 gives -2. -32768 / -1 saturates to 32767. A zero divisor gives the
    // upper limit for a positive dividend, the lower limit for a negative one and 0 for 0.
    ASSERT_EQ(ippiDiv_16s_C1IRSfs(divisors.data(), 8, data.data(), 8, {4, 2}, 0), ippStsDivByZero);
    EXPECT_EQ(data, (std::vector<Ipp16s>{4, 2, -2, 32767, 32767, -32768, 0, 3}));

    const std::vector<Ipp8u> bd{2, 0, 0, 3};
    std::vector<Ipp8u> bytes{5, 9, 0, 9};
    // 5/2 is 2.5 and gives 2, 9/0 gives 255, 0/0 gives 0 and 9/3 gives 3.
    ASSERT_EQ(ippiDiv_8u_C1IRSfs(bd.data(), 4, bytes.data(), 4, {4, 1}, 0), ippStsDivByZero);
    EXPECT_EQ(bytes, (std::vector<Ipp8u>{2, 255, 0, 3}));
    bytes = {9, 1, 0, 200};
    ASSERT_EQ(ippiDiv_8u_C1IRSfs(bd.data(), 4, bytes.data(), 4, {4, 1}, 1), ippStsDivByZero);
    EXPECT_EQ(bytes, (std::vector<Ipp8u>{2, 255, 0, 33}));  // 9/4 = 2.25, 200/6 = 33.3
    bytes = {1, 1, 0, 1};
    // At scale -16 each quotient is multiplied by 65536, so 1/2 and 1/3 saturate to 255 like 1/0,
    // while 0/0 stays 0.
    ASSERT_EQ(ippiDiv_8u_C1IRSfs(bd.data(), 4, bytes.data(), 4, {4, 1}, -16), ippStsDivByZero);
    EXPECT_EQ(bytes, (std::vector<Ipp8u>{255, 255, 0, 255}));

    // A zero source or destination step is rejected. With a null pointer and a zero width, the
    // null check wins.
    EXPECT_EQ(ippiDiv_8u_C1IRSfs(bd.data(), 0, bytes.data(), 4, {4, 1}, 0), ippStsStepErr);
    EXPECT_EQ(ippiDiv_16s_C1IRSfs(divisors.data(), 8, data.data(), 0, {4, 1}, 0), ippStsStepErr);
    EXPECT_EQ(ippiDiv_16s_C1IRSfs(nullptr, 8, data.data(), 0, {0, 1}, 0), ippStsNullPtrErr);
}

// The 8-bit divide by a constant multiplies by six-decimal reciprocals, so
// exact halves may round up; the 16-bit one divides in extended precision.
TEST(Divide, ByConstantRoundsAsEachWidthDividesAndSaturates)
{
    struct Case {
        int value, x, f, want8u, want16s;
    };
    // Exact halves split the widths. 3/6 and 64/128 give 1 in 8 bits and 0 in 16 bits by ties to
    // even. 9/3 at scale 1 is 1.5, giving 1 in 8 bits and 2 in 16. 5/2 gives 2 and 7/2 gives 4 in
    // both widths. 255/1 at scale -1 is 510, which saturates only in 8 bits. 200/7 at scale 20000
    // scales to 0.
    const Case cases[] = {
        {6, 3, 0, 1, 0},        {3, 9, 1, 1, 2},     {128, 64, 0, 1, 0},    {2, 5, 0, 2, 2},       {2, 7, 0, 4, 4},
        {1, 255, -1, 255, 510}, {255, 255, 0, 1, 1}, {3, 0, -100000, 0, 0}, {7, 200, 20000, 0, 0},
    };
    for (const auto& c : cases) {
        const auto v8 = static_cast<Ipp8u>(c.value);
        // b goes to HCBasicDivC8uEntry, which must match the 8-bit image entry value for value.
        Ipp8u a = static_cast<Ipp8u>(c.x), b = a;
        Ipp16s w = static_cast<Ipp16s>(c.x), iw = w;
        ASSERT_EQ(ippiDivC_8u_C1IRSfs(v8, &a, 1, {1, 1}, c.f), ippStsNoErr);
        ASSERT_EQ(HCBasicDivC8uEntry(v8, &b, 1, c.f), ippStsNoErr);
        ASSERT_EQ(ippsDivC_16s_ISfs(static_cast<Ipp16s>(c.value), &w, 1, c.f), ippStsNoErr);
        // The 16-bit image entry gets a step of 2 bytes, exactly one element, for its single
        // pixel.
        ASSERT_EQ(ippiDivC_16s_C1IRSfs(static_cast<Ipp16s>(c.value), &iw, 2, {1, 1}, c.f), ippStsNoErr);
        EXPECT_EQ(a, c.want8u) << c.x << "/" << c.value;
        EXPECT_EQ(b, c.want8u) << c.x << "/" << c.value;
        EXPECT_EQ(w, c.want16s) << c.x << "/" << c.value;
        EXPECT_EQ(iw, c.want16s) << c.x << "/" << c.value;
    }
    Ipp16s w[3] = {-32768, 32767, -7};
    // Dividing by -1 turns -32768 into 32768, which saturates to 32767. The other two values just
    // change sign.
    ASSERT_EQ(ippsDivC_16s_ISfs(-1, w, 3, 0), ippStsNoErr);
    EXPECT_EQ(w[0], 32767);
    EXPECT_EQ(w[1], -32767);
    EXPECT_EQ(w[2], 7);
    // Scale -100000 drives each nonzero quotient to the limit of its sign: 32767/3 stays 32767 and
    // -32767/3 becomes -32768.
    ASSERT_EQ(ippsDivC_16s_ISfs(3, w, 3, -100000), ippStsNoErr);
    EXPECT_EQ(w[0], 32767);
    EXPECT_EQ(w[1], -32768);
}

TEST(Divide, ByZeroConstantRefusesAndWritesNothing)
{
    Ipp8u b[2] = {7, 9};
    Ipp16s w[2] = {7, 9};
    // A zero constant is the DivByZeroErr error rather than the warning the element-wise divide
    // returns, and the data must come back unchanged.
    EXPECT_EQ(ippiDivC_8u_C1IRSfs(0, b, 2, {2, 1}, 0), ippStsDivByZeroErr);
    EXPECT_EQ(HCBasicDivC8uEntry(0, b, 2, 0), ippStsDivByZeroErr);
    EXPECT_EQ(ippsDivC_16s_ISfs(0, w, 2, 0), ippStsDivByZeroErr);
    EXPECT_EQ(ippiDivC_16s_C1IRSfs(0, w, 4, {2, 1}, 0), ippStsDivByZeroErr);
    EXPECT_EQ(b[0], 7);
    EXPECT_EQ(b[1], 9);
    EXPECT_EQ(w[0], 7);
    EXPECT_EQ(w[1], 9);
    // Operand checks come first.
    EXPECT_EQ(HCBasicDivC8uEntry(0, nullptr, 2, 0), ippStsNullPtrErr);
    EXPECT_EQ(HCBasicDivC8uEntry(0, b, 0, 0), ippStsSizeErr);
    // With a zero step the image entry reports the step error, even though the divisor is also
    // zero.
    EXPECT_EQ(ippiDivC_8u_C1IRSfs(0, b, 0, {2, 1}, 0), ippStsStepErr);
}

// Nearest byte to (v + 32768) x 255 / 65535 in integers: never a half.
int Nearest16s(int v) { return static_cast<int>(((v + 32768) * 510LL + 65535) / 131070); }
// Same rounding over the 32-bit span 2^32 - 1. With x = v + 2^31 the result is floor((510x + den)
// / (2den)). The product fits in int64 because x < 2^32.
int Nearest32s(std::int64_t v)
{
    const std::int64_t den = 4294967295LL;
    return static_cast<int>(((v + 2147483648LL) * 510 + den) / (2 * den));
}

TEST(RangeMapping, EndsAndMiddleMapExactlyForEachWidthAndHint)
{
    struct Case {
        const char* name;
        std::int64_t got, want;
    };
    // Each wrapper runs one pixel and returns the stored value, ignoring the status. The hint
    // arrives as an int and is cast, so values outside the named hints are used as well.
    auto s8u16s = [](Ipp8u v) {
        Ipp16s d;
        ippiScale_8u16s_C1R(&v, 1, &d, 2, {1, 1});
        return d;
    };
    auto s8u32s = [](Ipp8u v) {
        Ipp32s d;
        ippiScale_8u32s_C1R(&v, 1, &d, 4, {1, 1});
        return d;
    };
    auto s16s8u = [](Ipp16s v, int hint) {
        Ipp8u d;
        ippiScale_16s8u_C1R(&v, 2, &d, 1, {1, 1}, static_cast<IppHintAlgorithm>(hint));
        return d;
    };
    auto s32s8u = [](Ipp32s v, int hint) {
        Ipp8u d;
        ippiScale_32s8u_C1R(&v, 4, &d, 1, {1, 1}, static_cast<IppHintAlgorithm>(hint));
        return d;
    };
    // The widening maps stretch 0..255 linearly over the target range: 128 x 257 - 32768 = 128 for
    // 16 bits, and 128 x 16843009 - 2^31 = 8421504 for 32 bits. For -32640, x = 128 and 128 x 255
    // / 65535 is about 0.498. So the accurate path gives 0 while the fast path gives 1.
    const Case cases[] = {
        {"8u16s 0", s8u16s(0), -32768},
        {"8u16s 128", s8u16s(128), 128},
        {"8u16s 255", s8u16s(255), 32767},
        {"8u32s 0", s8u32s(0), INT32_MIN},
        {"8u32s 128", s8u32s(128), 8421504},
        {"8u32s 255", s8u32s(255), INT32_MAX},
        {"16s8u fast -32640", s16s8u(-32640, 1), 1},
        {"16s8u accurate -32640", s16s8u(-32640, 2), 0},
        {"16s8u fast -32768", s16s8u(-32768, 0), 0},
        {"16s8u accurate 32767", s16s8u(32767, 2), 255},
        {"16s8u fast 0", s16s8u(0, 1), 128},
        {"16s8u accurate 0", s16s8u(0, 2), 128},
        {"32s8u fast min", s32s8u(INT32_MIN, 1), 0},
        {"32s8u accurate min", s32s8u(INT32_MIN, 2), 0},
        {"32s8u fast max", s32s8u(INT32_MAX, 1), 255},
        {"32s8u accurate max", s32s8u(INT32_MAX, 2), 255},
        {"32s8u fast 0", s32s8u(0, 7), 128},
        {"32s8u accurate 0", s32s8u(0, 2), 128},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.got, c.want) << c.name;
}

// Every 16-bit input in one contiguous run, and a strided region of 32-bit
// inputs, against the exact nearest byte.
TEST(RangeMapping, AccurateMappingsAreTheNearestByte)
{
    // Inputs -32768..32767 in order, laid out as a 256 x 256 region. The source step is 512 bytes
    // and the destination step 256, so the rows are contiguous.
    std::vector<Ipp16s> src(65536);
    for (int i = 0; i < 65536; ++i)
        src[i] = static_cast<Ipp16s>(i - 32768);
    std::vector<Ipp8u> accurate(65536), fast(65536);
    ASSERT_EQ(ippiScale_16s8u_C1R(src.data(), 512, accurate.data(), 256, {256, 256}, ippAlgHintAccurate), ippStsNoErr);
    ASSERT_EQ(ippiScale_16s8u_C1R(src.data(), 512, fast.data(), 256, {256, 256}, ippAlgHintFast), ippStsNoErr);
    int differ = 0;
    for (int i = 0; i < 65536; ++i) {
        ASSERT_EQ(accurate[i], Nearest16s(i - 32768)) << i - 32768;
        // The fast hint may be off by at most one, and it must differ from the accurate result for
        // exactly 128 inputs.
        ASSERT_LE(std::abs(fast[i] - accurate[i]), 1);
        differ += fast[i] != accurate[i];
    }
    EXPECT_EQ(differ, 128);

    std::vector<Ipp32s> wide;
    // Coarse samples every 8388593 values across the int32 range. The loop below adds five values
    // around each point where x x 255 / (2^32 - 1) equals k + 1/2, where an off-by-one in rounding
    // would show.
    for (std::int64_t v = INT32_MIN; v <= INT32_MAX; v += 8388593)
        wide.push_back(static_cast<Ipp32s>(v));
    for (std::int64_t k = 0; k <= 255; ++k) {  // around every half-way point
        // mid is floored, so the exact half-way point lies between mid and mid + 1. Values near
        // the ends that fall outside int32 are dropped.
        const std::int64_t mid = (2 * k + 1) * 4294967295LL / 510 - 2147483648LL;
        for (std::int64_t v = mid - 2; v <= mid + 2; ++v)
            if (v >= INT32_MIN && v <= INT32_MAX)
                wide.push_back(static_cast<Ipp32s>(v));
    }
    const int count = static_cast<int>(wide.size());
    // Two-element rows with a padded destination step: the row-by-row path.
    std::vector<Ipp8u> out(static_cast<std::size_t>(count) * 2, 0);
    // A source step of 8 bytes is exactly two elements, and a destination step of 4 bytes leaves
    // two padding bytes per row. Using count/2 rows drops a last odd element. Row r starts at
    // out[4r], which is out[2i] for its first element i = 2r.
    ASSERT_EQ(ippiScale_32s8u_C1R(wide.data(), 8, out.data(), 4, {2, count / 2}, ippAlgHintAccurate), ippStsNoErr);
    for (int i = 0; i + 1 < count; i += 2) {
        EXPECT_EQ(out[2 * i], Nearest32s(wide[i])) << wide[i];
        EXPECT_EQ(out[2 * i + 1], Nearest32s(wide[i + 1])) << wide[i + 1];
    }
}

TEST(FillsCopiesConversions, ValuesAndChecks)
{
    std::vector<Ipp16s> v(5, 0);
    // Writing three elements at offset 1 checks that the neighbours stay 0. After that, a null
    // pointer is reported before a zero length.
    ASSERT_EQ(ippsSet_16s(-9, v.data() + 1, 3), ippStsNoErr);
    EXPECT_EQ(v, (std::vector<Ipp16s>{0, -9, -9, -9, 0}));
    EXPECT_EQ(ippsSet_16s(1, nullptr, 0), ippStsNullPtrErr);
    EXPECT_EQ(ippsSet_16s(1, v.data(), 0), ippStsSizeErr);

    std::vector<Ipp32s> img(6, 0);
    EXPECT_EQ(ippiSet_32s_C1R(5, img.data(), 0, {2, 2}), ippStsStepErr);
    // A step of 12 bytes is three Ipp32s, so the third element of each row is skipped and stays 0.
    ASSERT_EQ(ippiSet_32s_C1R(5, img.data(), 12, {2, 2}), ippStsNoErr);
    EXPECT_EQ(img, (std::vector<Ipp32s>{5, 5, 0, 5, 5, 0}));
    Ipp8u bytes[4] = {};
    ASSERT_EQ(ippiSet_8u_C1R(3, bytes, 2, {1, 2}), ippStsNoErr);
    // Step 2 with width 1 writes bytes 0 and 2 only. The weighted sum 3 + 300 shows that exactly
    // those two bytes got 3.
    EXPECT_EQ(bytes[0] + bytes[1] * 10 + bytes[2] * 100 + bytes[3] * 1000, 3 + 300);
    Ipp16s words[2] = {};
    EXPECT_EQ(ippiSet_16s_C1R(3, words, 2, {0, 2}), ippStsSizeErr);

    const Ipp16s rows[4] = {1, 2, 3, 4};
    Ipp16s copy[4] = {};
    ASSERT_EQ(ippiCopy_16s_C1R(rows, 0, copy, 4, {2, 2}), ippStsNoErr);  // steps unchecked
    // With a source step of 0, both destination rows are copied from source row 0, so copy[2] and
    // copy[3] repeat 1 and 2.
    EXPECT_EQ(copy[2], 1);
    EXPECT_EQ(copy[3], 2);
    const Ipp8u brow[2] = {8, 9};
    Ipp8u bcopy[2] = {};
    ASSERT_EQ(ippiCopy_8u_C1R(brow, 1, bcopy, 1, {1, 2}), ippStsNoErr);
    EXPECT_EQ(bcopy[1], 9);

    const Ipp8s signedBytes[3] = {-128, -1, 127};
    Ipp16s widened[3] = {};
    // Widening sign-extends, so -128 and -1 keep their values.
    ASSERT_EQ(ippsConvert_8s16s(signedBytes, widened, 3), ippStsNoErr);
    EXPECT_EQ(widened[0], -128);
    EXPECT_EQ(widened[1], -1);
    EXPECT_EQ(widened[2], 127);

    const Ipp8u u[2] = {255, 7};
    Ipp16u u16[2] = {};
    Ipp32f f32[2] = {};
    // 8u16u runs one row of two elements. 8u32f runs two rows of one, with a 4-byte destination
    // step.
    ASSERT_EQ(ippiConvert_8u16u_C1R(u, 2, u16, 4, {2, 1}), ippStsNoErr);
    ASSERT_EQ(ippiConvert_8u32f_C1R(u, 1, f32, 4, {1, 2}), ippStsNoErr);
    EXPECT_EQ(u16[0], 255);
    EXPECT_EQ(f32[1], 7.0f);
    // A zero source step and a zero destination step each fail the step check.
    EXPECT_EQ(ippiConvert_8u16u_C1R(u, 0, u16, 4, {2, 1}), ippStsStepErr);
    EXPECT_EQ(ippiScale_8u16s_C1R(u, 2, widened, 0, {2, 1}), ippStsStepErr);
}

}  // namespace
