// Windows: values on vectors of ones, the three forms agreeing bit for bit,
// end elements, the Kaiser limit and argument checks.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "primitives/Builtins.h"
#include "tests/primitives/WindowForms.h"

namespace {

using namespace kv::builtin;
using kv::test::ApplyAllForms;
using kv::test::WindowForms;

// The three members go in the order inPlace, toDestination, complexInPlace, the names used on them
// in ChecksPointersThenLength.
const WindowForms kBartlett{ippsWinBartlett_64f_I, ippsWinBartlett_64f, ippsWinBartlett_64fc_I};
const WindowForms kHamming{ippsWinHamming_64f_I, ippsWinHamming_64f, ippsWinHamming_64fc_I};
const WindowForms kHann{ippsWinHann_64f_I, ippsWinHann_64f, ippsWinHann_64fc_I};

// Each lambda captures alpha by value, so the returned forms keep the signatures of the
// parameterless windows and stay valid after Blackman returns.
WindowForms Blackman(double alpha)
{
    return {[alpha](Ipp64f* p, int n) { return ippsWinBlackman_64f_I(p, n, alpha); },
            [alpha](const Ipp64f* s, Ipp64f* d, int n) { return ippsWinBlackman_64f(s, d, n, alpha); },
            [alpha](Ipp64fc* p, int n) { return ippsWinBlackman_64fc_I(p, n, alpha); }};
}

// Completes a symmetric window from its first half (middle included).
std::vector<double> Mirror(std::vector<double> half, int len)
{
    // Each appended element copies the one at its mirror index len - 1 - n; for half {0, 0.5, 1}
    // and len 5, n = 3 appends half[1] and n = 4 appends half[0], giving {0, 0.5, 1, 0.5, 0}.
    for (int n = static_cast<int>(half.size()); n < len; ++n)
        half.push_back(half[len - 1 - n]);
    return half;
}

// firstHalf holds the first (len + 1) / 2 values, which Mirror completes to len.
struct WindowCase {
    std::string name;
    WindowForms forms;
    int len;
    std::vector<double> firstHalf;
};

TEST(Windows, ValuesOnVectorsOfOnes)
{
    // EXPECT_EQ compares exact doubles, so last-bit results such as 0.08000000000000002 at the
    // Hamming ends and 0.7499999999999999 in Hann 4 are part of what is checked.
    const WindowCase cases[] = {
        {"Bartlett 3", kBartlett, 3, {0, 1}},
        {"Bartlett 4", kBartlett, 4, {0, 0.6666666666666666}},
        {"Bartlett 5", kBartlett, 5, {0, 0.5, 1}},
        {"Bartlett 8", kBartlett, 8, {0, 0.2857142857142857, 0.5714285714285714, 0.8571428571428571}},
        {"Hamming 3", kHamming, 3, {0.08000000000000002, 1}},
        {"Hamming 5", kHamming, 5, {0.08000000000000002, 0.54, 1}},
        {"Hann 4", kHann, 4, {0, 0.7499999999999999}},
        {"Hann 9", kHann, 9, {0, 0.1464466094067262, 0.49999999999999994, 0.8535533905932736, 1}},
        {"Blackman 3", Blackman(-0.16), 3, {0, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // On a vector of ones the output is the window itself, so the whole result must equal the
        // mirrored expectation.
        EXPECT_EQ(ApplyAllForms(c.forms, std::vector<double>(c.len, 1.0)), Mirror(c.firstHalf, c.len));
    }
}

TEST(Windows, BlackmanRoundsItsWeightsBeforeCombiningThem)
{
    // Here the end element is not zero but a tiny negative value, pinned near -1.39e-17 to within
    // 1e-19, while the middle stays exactly 1 and the window stays symmetric.
    const auto w = ApplyAllForms(Blackman(-0.16), std::vector<double>(5, 1.0));
    EXPECT_LT(w[0], 0.0);
    EXPECT_NEAR(w[0], -1.39e-17, 0.01e-17);
    EXPECT_EQ(w[1], 0.33999999999999997);
    EXPECT_EQ(w[2], 1.0);
    EXPECT_EQ(w[3], w[1]);
    EXPECT_EQ(w[4], w[0]);
}

TEST(Windows, LongWindowsFollowTheClosedForm)
{
    // The rotation recurrence drifts from the closed form only slowly: its
    // sine comes from the rounded cosine of a small angle.
    const int len = 1001;
    const auto hann = ApplyAllForms(kHann, std::vector<double>(len, 1.0));
    const auto blackman = ApplyAllForms(Blackman(-0.16), std::vector<double>(len, 1.0));
    for (int n = 0; n < len; ++n) {
        // x runs from 0 to 2π over the 1001 points, and the 1e-11 tolerance bounds how far the
        // computed values may drift from it.
        const double x = 2 * M_PI * n / (len - 1);
        EXPECT_NEAR(hann[n], 0.5 - 0.5 * std::cos(x), 1e-11) << n;
        // With alpha -0.16 the reference uses the coefficients 0.42, 0.5 and 0.08.
        EXPECT_NEAR(blackman[n], 0.42 - 0.5 * std::cos(x) + 0.08 * std::cos(2 * x), 1e-11) << n;
    }
}

TEST(Windows, BartlettStoresItsEndsHannMultipliesThem)
{
    const double inf = std::numeric_limits<double>::infinity();
    // The infinite ends still come out as 0, so Bartlett writes its ends rather than multiplying
    // them (inf * 0 would give NaN); the inner elements are scaled by 2/3.
    const auto bartlett = ApplyAllForms(kBartlett, {inf, 2.0, 4.0, -inf});
    EXPECT_EQ(bartlett, (std::vector<double>{0.0, 2 * 0.6666666666666666, 4 * 0.6666666666666666, 0.0}));
    std::vector<double> hann{inf, 2.0, 3.0};
    // Only the in-place form is called here, and an infinite end times its zero weight gives NaN.
    ASSERT_EQ(ippsWinHann_64f_I(hann.data(), 3), ippStsNoErr);
    EXPECT_TRUE(std::isnan(hann[0]));
    EXPECT_EQ(hann[1], 2.0);  // the middle keeps its value
    EXPECT_EQ(hann[2], 0.0);
}

TEST(Windows, DestinationMayBeTheSource)
{
    std::vector<double> v(6, 2.0);
    // Passing the same buffer as source and destination must match the in-place form exactly.
    ASSERT_EQ(ippsWinHamming_64f(v.data(), v.data(), 6), ippStsNoErr);
    std::vector<double> ref(6, 2.0);
    ippsWinHamming_64f_I(ref.data(), 6);
    EXPECT_EQ(v, ref);
}

TEST(Windows, ChecksPointersThenLength)
{
    for (const auto& forms : {kBartlett, kHamming, kHann, Blackman(0.3)}) {
        // Length 2 is rejected with a size error by every form, while length 3 is accepted above.
        ApplyAllForms(forms, {1.0, 2.0}, ippStsSizeErr);
        // A null pointer with length 0 yields the pointer error, so pointers are checked before
        // the length.
        EXPECT_EQ(forms.inPlace(nullptr, 0), ippStsNullPtrErr);
        double d[3];
        EXPECT_EQ(forms.toDestination(nullptr, d, 3), ippStsNullPtrErr);
        EXPECT_EQ(forms.toDestination(d, nullptr, 0), ippStsNullPtrErr);
        EXPECT_EQ(forms.complexInPlace(nullptr, 3), ippStsNullPtrErr);
    }
}

// Unlike Blackman, Kaiser takes its alpha as a float.
WindowForms Kaiser(float alpha)
{
    return {[alpha](Ipp64f* p, int n) { return ippsWinKaiser_64f_I(p, n, alpha); },
            [alpha](const Ipp64f* s, Ipp64f* d, int n) { return ippsWinKaiser_64f(s, d, n, alpha); },
            [alpha](Ipp64fc* p, int n) { return ippsWinKaiser_64fc_I(p, n, alpha); }};
}

TEST(KaiserWindow, ValuesOnVectorsOfOnes)
{
    struct Case {
        float alpha;
        int len;
        std::vector<double> expected;
    } cases[] = {
        // p0 / I0(1): the first Bessel coefficient over the approximation at 1.
        {2.0f, 2, {0.789848313036, 0.789848313036}},
        {1.0f, 5, {0.43867627903, 0.834761432698, 1, 0.834761432698, 0.43867627903}},
        {-1.0f, 5, {0.43867627903, 0.834761432698, 1, 0.834761432698, 0.43867627903}},
    };
    // The alpha 1 and alpha -1 cases expect the same values, so only the magnitude of alpha
    // matters here.
    for (const auto& c : cases) {
        const auto w = ApplyAllForms(Kaiser(c.alpha), std::vector<double>(c.len, 1.0));
        for (int n = 0; n < c.len; ++n)
            EXPECT_NEAR(w[n], c.expected[n], 1e-12) << c.alpha << " " << n;
    }
}

TEST(KaiserWindow, LargeArgumentsFollowTheClosedForm)
{
    // alpha (len - 1) / 2 = 20 takes the large-argument branch for most pairs.
    const int len = 41;
    const float alpha = 1.0f;
    const auto w = ApplyAllForms(Kaiser(alpha), std::vector<double>(len, 1.0));
    const double half = (len - 1) / 2.0;
    for (int n = 0; n < len; ++n) {
        // At the ends x is 0, so the expected value is 1 / I0(20); in the middle x is 20 and the
        // ratio is 1.
        const double x = alpha * std::sqrt(half * half - (n - half) * (n - half));
        EXPECT_NEAR(w[n], std::cyl_bessel_i(0.0, x) / std::cyl_bessel_i(0.0, alpha * half), 1e-7) << n;
    }
}

TEST(KaiserWindow, SingleElementIsLeftAsItIs)
{
    // With one element, (len - 1) is 0, so even alpha -1e30 leaves the input unchanged and raises
    // no error.
    for (float alpha : {0.0f, 3.0f, -1e30f}) {
        const auto w = ApplyAllForms(Kaiser(alpha), {-3.5});
        EXPECT_EQ(w, std::vector<double>{-3.5});
    }
}

TEST(KaiserWindow, LimitOnAlphaTimesHalfLength)
{
    // 154 * 4 * 0.5 is exactly 308 and accepted.
    const auto w = ApplyAllForms(Kaiser(154.0f), std::vector<double>(5, 1.0));
    EXPECT_EQ(w[2], 1.0);
    EXPECT_GT(w[1], 0.0);
    // 154.01 * 2 exceeds 308, and the negative alpha is rejected the same way.
    ApplyAllForms(Kaiser(154.01f), std::vector<double>(5, 1.0), ippStsHugeWinErr);
    ApplyAllForms(Kaiser(-154.01f), std::vector<double>(5, 1.0), ippStsHugeWinErr);
}

TEST(KaiserWindow, ChecksPointersThenLengthThenLimit)
{
    // The null pointer is reported even though the length 0 and alpha 1e9 would also fail.
    EXPECT_EQ(ippsWinKaiser_64f_I(nullptr, 0, 1e9f), ippStsNullPtrErr);
    double d = 1;
    EXPECT_EQ(ippsWinKaiser_64f(nullptr, &d, 1, 1.0f), ippStsNullPtrErr);
    EXPECT_EQ(ippsWinKaiser_64f(&d, nullptr, 1, 1.0f), ippStsNullPtrErr);
    EXPECT_EQ(ippsWinKaiser_64fc_I(nullptr, 1, 1.0f), ippStsNullPtrErr);
    // Length 0 gives a size error before the huge alpha is looked at.
    EXPECT_EQ(ippsWinKaiser_64f_I(&d, 0, 1e9f), ippStsSizeErr);
    EXPECT_EQ(ippsWinKaiser_64f_I(&d, 1, 1e30f), ippStsNoErr);  // (len - 1) is 0
    // The single element keeps its value.
    EXPECT_EQ(d, 1.0);
}

}  // namespace
