// Bartlett, Blackman, Hamming and Hann windows: values on vectors of ones,
// the three forms agreeing bit for bit, end elements and argument checks.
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

const WindowForms kBartlett{ippsWinBartlett_64f_I, ippsWinBartlett_64f, ippsWinBartlett_64fc_I};
const WindowForms kHamming{ippsWinHamming_64f_I, ippsWinHamming_64f, ippsWinHamming_64fc_I};
const WindowForms kHann{ippsWinHann_64f_I, ippsWinHann_64f, ippsWinHann_64fc_I};

WindowForms Blackman(double alpha) {
    return {[alpha](Ipp64f* p, int n) { return ippsWinBlackman_64f_I(p, n, alpha); },
            [alpha](const Ipp64f* s, Ipp64f* d, int n) { return ippsWinBlackman_64f(s, d, n, alpha); },
            [alpha](Ipp64fc* p, int n) { return ippsWinBlackman_64fc_I(p, n, alpha); }};
}

// Completes a symmetric window from its first half (middle included).
std::vector<double> Mirror(std::vector<double> half, int len) {
    for (int n = static_cast<int>(half.size()); n < len; ++n) half.push_back(half[len - 1 - n]);
    return half;
}

struct WindowCase {
    std::string name;
    WindowForms forms;
    int len;
    std::vector<double> firstHalf;
};

TEST(Windows, ValuesOnVectorsOfOnes) {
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
        EXPECT_EQ(ApplyAllForms(c.forms, std::vector<double>(c.len, 1.0)), Mirror(c.firstHalf, c.len));
    }
}

TEST(Windows, BlackmanRoundsItsWeightsBeforeCombiningThem) {
    const auto w = ApplyAllForms(Blackman(-0.16), std::vector<double>(5, 1.0));
    EXPECT_LT(w[0], 0.0);
    EXPECT_NEAR(w[0], -1.39e-17, 0.01e-17);
    EXPECT_EQ(w[1], 0.33999999999999997);
    EXPECT_EQ(w[2], 1.0);
    EXPECT_EQ(w[3], w[1]);
    EXPECT_EQ(w[4], w[0]);
}

TEST(Windows, LongWindowsFollowTheClosedForm) {
    // The rotation recurrence drifts from the closed form only slowly: its
    // sine comes from the rounded cosine of a small angle.
    const int len = 1001;
    const auto hann = ApplyAllForms(kHann, std::vector<double>(len, 1.0));
    const auto blackman = ApplyAllForms(Blackman(-0.16), std::vector<double>(len, 1.0));
    for (int n = 0; n < len; ++n) {
        const double x = 2 * M_PI * n / (len - 1);
        EXPECT_NEAR(hann[n], 0.5 - 0.5 * std::cos(x), 1e-11) << n;
        EXPECT_NEAR(blackman[n], 0.42 - 0.5 * std::cos(x) + 0.08 * std::cos(2 * x), 1e-11) << n;
    }
}

TEST(Windows, BartlettStoresItsEndsHannMultipliesThem) {
    const double inf = std::numeric_limits<double>::infinity();
    const auto bartlett = ApplyAllForms(kBartlett, {inf, 2.0, 4.0, -inf});
    EXPECT_EQ(bartlett, (std::vector<double>{0.0, 2 * 0.6666666666666666, 4 * 0.6666666666666666, 0.0}));
    std::vector<double> hann{inf, 2.0, 3.0};
    ASSERT_EQ(ippsWinHann_64f_I(hann.data(), 3), ippStsNoErr);
    EXPECT_TRUE(std::isnan(hann[0]));
    EXPECT_EQ(hann[1], 2.0);  // the middle keeps its value
    EXPECT_EQ(hann[2], 0.0);
}

TEST(Windows, DestinationMayBeTheSource) {
    std::vector<double> v(6, 2.0);
    ASSERT_EQ(ippsWinHamming_64f(v.data(), v.data(), 6), ippStsNoErr);
    std::vector<double> ref(6, 2.0);
    ippsWinHamming_64f_I(ref.data(), 6);
    EXPECT_EQ(v, ref);
}

TEST(Windows, ChecksPointersThenLength) {
    for (const auto& forms : {kBartlett, kHamming, kHann, Blackman(0.3)}) {
        ApplyAllForms(forms, {1.0, 2.0}, ippStsSizeErr);
        EXPECT_EQ(forms.inPlace(nullptr, 0), ippStsNullPtrErr);
        double d[3];
        EXPECT_EQ(forms.toDestination(nullptr, d, 3), ippStsNullPtrErr);
        EXPECT_EQ(forms.toDestination(d, nullptr, 0), ippStsNullPtrErr);
        EXPECT_EQ(forms.complexInPlace(nullptr, 3), ippStsNullPtrErr);
    }
}

}  // namespace
