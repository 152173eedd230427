// Bartlett, Blackman, Hamming, Hann and Kaiser windows, each in place on
// doubles, source to destination of doubles and in place on complex doubles.
//
// The cosine windows evaluate one cosine and one square root per call and
// continue with a rotation recurrence in extended precision; Bartlett makes
// no library call; both take lengths from 3 on. Kaiser takes lengths from 1
// on and evaluates one Bessel function I0 (at most one exponential) and one
// square root per element pair, through the library's own exponential and
// square root built-ins.
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "primitives/Builtins.h"
#include "primitives/WindowWalk.h"

namespace {

using kv::primitives::ComplexInPlace;
using kv::primitives::RealInPlace;
using kv::primitives::RealToDestination;
using kv::primitives::RunWindow;
using kv::primitives::WalkSymmetric;

constexpr double kTwoPi = 6.283185307179586;
constexpr int kMinCosineWindowLen = 3;

IppStatus NoExtraCheck(int) { return ippStsNoErr; }

// cos(n theta) for n = 0, 1, 2, ... with theta = 2 pi / (len - 1), by
// rotating (C, S) through the double cosine and sine of theta.
class CosineRecurrence {
public:
    explicit CosineRecurrence(int len)
    {
        const double theta = kTwoPi / (len - 1);
        c_ = std::cos(theta);
        s_ = std::sqrt(static_cast<double>(1 - static_cast<long double>(c_) * c_));
    }

    // C(n) for the next n; the first call gives C(0) = 1.
    long double Next()
    {
        const long double current = cos_;
        const long double nextCos = cos_ * c_ - sin_ * s_;
        sin_ = sin_ * c_ + cos_ * s_;
        cos_ = nextCos;
        return current;
    }

private:
    double c_;
    double s_;
    long double cos_ = 1;
    long double sin_ = 0;
};

// w[n] = f(C(n), n) over the whole symmetric walk.
template <typename Access, typename OfCosine>
void ApplyCosineWindow(const Access& access, int len, OfCosine ofCosine)
{
    CosineRecurrence rec(len);
    WalkSymmetric(access, len, 0, [&](int n) { return ofCosine(rec.Next(), n); });
}

// The window coefficients are doubles, widened for the arithmetic.
constexpr long double kHamming0 = 0.54;
constexpr long double kHamming1 = 0.46;

struct Hamming {
    template <typename Access>
    void operator()(const Access& access, int len) const
    {
        ApplyCosineWindow(access, len, [](long double c, int) { return kHamming0 - kHamming1 * c; });
    }
};

struct Hann {
    template <typename Access>
    void operator()(const Access& access, int len) const
    {
        ApplyCosineWindow(access, len, [](long double c, int) { return 0.5L - 0.5L * c; });
    }
};

struct Blackman {
    double alpha;

    template <typename Access>
    void operator()(const Access& access, int len) const
    {
        if (len == kMinCosineWindowLen) {
            access.Set(0, 0.0);
            access.Set(2, 0.0);
            access.Keep(1);
            return;
        }
        const double a0 = (static_cast<long double>(alpha) + 1) * 0.5L;
        const double a2 = 0.5L * alpha;
        ApplyCosineWindow(access, len, [&](long double c, int n) {
            // cos(2 n theta) from cos(n theta); exactly 1 at n = 0.
            const long double c2 = n == 0 ? 1.0L : (c + c) * c - 1;
            return (a0 - 0.5L * c) - a2 * c2;
        });
    }
};

struct Bartlett {
    template <typename Access>
    void operator()(const Access& access, int len) const
    {
        // The ends are stored, not multiplied: an infinite end becomes 0 too.
        access.Set(0, 0.0);
        access.Set(len - 1, 0.0);
        // A running sum of the step, not n * step.
        const long double step = 2.0L / (len - 1);
        long double w = 0;
        WalkSymmetric(access, len, 1, [&](int) { return w += step; });
    }
};

template <typename Window, typename Access>
IppStatus RunCosineOrBartlett(const Window& window, const Access& access, int len)
{
    return RunWindow(access, len, kMinCosineWindowLen, NoExtraCheck, window);
}

// The largest accepted |alpha| * (len - 1) / 2; above it the call gives -39.
constexpr long double kKaiserLimit = 308.0;

// Coefficients (doubles) of I0 below 4, in powers of (x / 4)^2.
constexpr double kI0Small[] = {0.9999999985, 4.0000001935, 3.9999959541, 1.777809969,
                               0.4443189384, 0.0713758187, 0.0075942968, 0.0008267816};
// Coefficients of sqrt(x) exp(-x) I0(x) from 4 on, in powers of 4 / x.
constexpr double kI0Large[] = {0.3989422809,  0.0124667783,  0.0017623668,  0.00026,      0.0022585672,
                               -0.0128314822, 0.0495811118,  -0.1209940805, 0.1895476618, -0.1867783276,
                               0.1113315511,  -0.0366694767, 0.0051246015};

template <std::size_t N>
long double Horner(const double (&coeffs)[N], long double t)
{
    long double sum = coeffs[N - 1];
    for (std::size_t i = N - 1; i-- > 0;)
        sum = coeffs[i] + t * sum;
    return sum;
}

double BuiltinExp(double x)
{
    kv::builtin::ippsExp_64f_I(&x, 1);
    return x;
}

double BuiltinSqrt(double x)
{
    kv::builtin::ippsSqrt_64f_I(&x, 1);
    return x;
}

long double BesselI0(long double x)
{
    const long double a = std::fabs(x);
    if (a < 4.0L) {
        const long double q = a * 0.25L;
        return Horner(kI0Small, q * q);
    }
    // NaN takes this branch too.
    const double r = static_cast<double>(Horner(kI0Large, 4.0L / a));
    const double nearest = static_cast<double>(a);
    return (r * static_cast<long double>(BuiltinExp(nearest))) / std::sqrt(static_cast<long double>(nearest));
}

IppStatus CheckKaiserLimit(Ipp32f alpha, int len)
{
    return std::fabs(static_cast<long double>(alpha)) * (len - 1) * 0.5L > kKaiserLimit ? ippStsHugeWinErr
                                                                                        : ippStsNoErr;
}

struct Kaiser {
    Ipp32f alpha;

    // w[n] = I0(alpha sqrt(n (len-1-n))) / I0(alpha (len-1) / 2); a single
    // element keeps its value.
    template <typename Access>
    void operator()(const Access& access, int len) const
    {
        if (len == 1) {
            access.Keep(0);
            return;
        }
        const double r = static_cast<double>(1.0L / BesselI0(0.5L * (len - 1) * alpha));
        WalkSymmetric(access, len, 0, [&](int n) {
            const int64_t m = int64_t{n} * (len - 1 - n);
            const double root = BuiltinSqrt(static_cast<double>(m));
            return BesselI0(static_cast<long double>(alpha) * root) * r;
        });
    }
};

template <typename Access>
IppStatus RunKaiser(const Access& access, int len, Ipp32f alpha)
{
    return RunWindow(
        access, len, 1, [alpha](int n) { return CheckKaiserLimit(alpha, n); }, Kaiser{alpha});
}

}  // namespace

IppStatus kv::builtin::ippsWinBartlett_64f_I(Ipp64f* pSrcDst, int len)
{
    return RunCosineOrBartlett(Bartlett{}, RealInPlace(pSrcDst), len);
}
IppStatus kv::builtin::ippsWinBartlett_64f(const Ipp64f* pSrc, Ipp64f* pDst, int len)
{
    return RunCosineOrBartlett(Bartlett{}, RealToDestination(pSrc, pDst), len);
}
IppStatus kv::builtin::ippsWinBartlett_64fc_I(Ipp64fc* pSrcDst, int len)
{
    return RunCosineOrBartlett(Bartlett{}, ComplexInPlace(pSrcDst), len);
}

IppStatus kv::builtin::ippsWinBlackman_64f_I(Ipp64f* pSrcDst, int len, Ipp64f alpha)
{
    return RunCosineOrBartlett(Blackman{alpha}, RealInPlace(pSrcDst), len);
}
IppStatus kv::builtin::ippsWinBlackman_64f(const Ipp64f* pSrc, Ipp64f* pDst, int len, Ipp64f alpha)
{
    return RunCosineOrBartlett(Blackman{alpha}, RealToDestination(pSrc, pDst), len);
}
IppStatus kv::builtin::ippsWinBlackman_64fc_I(Ipp64fc* pSrcDst, int len, Ipp64f alpha)
{
    return RunCosineOrBartlett(Blackman{alpha}, ComplexInPlace(pSrcDst), len);
}

IppStatus kv::builtin::ippsWinHamming_64f_I(Ipp64f* pSrcDst, int len)
{
    return RunCosineOrBartlett(Hamming{}, RealInPlace(pSrcDst), len);
}
IppStatus kv::builtin::ippsWinHamming_64f(const Ipp64f* pSrc, Ipp64f* pDst, int len)
{
    return RunCosineOrBartlett(Hamming{}, RealToDestination(pSrc, pDst), len);
}
IppStatus kv::builtin::ippsWinHamming_64fc_I(Ipp64fc* pSrcDst, int len)
{
    return RunCosineOrBartlett(Hamming{}, ComplexInPlace(pSrcDst), len);
}

IppStatus kv::builtin::ippsWinHann_64f_I(Ipp64f* pSrcDst, int len)
{
    return RunCosineOrBartlett(Hann{}, RealInPlace(pSrcDst), len);
}
IppStatus kv::builtin::ippsWinHann_64f(const Ipp64f* pSrc, Ipp64f* pDst, int len)
{
    return RunCosineOrBartlett(Hann{}, RealToDestination(pSrc, pDst), len);
}
IppStatus kv::builtin::ippsWinHann_64fc_I(Ipp64fc* pSrcDst, int len)
{
    return RunCosineOrBartlett(Hann{}, ComplexInPlace(pSrcDst), len);
}

IppStatus kv::builtin::ippsWinKaiser_64f_I(Ipp64f* pSrcDst, int len, Ipp32f alpha)
{
    return RunKaiser(RealInPlace(pSrcDst), len, alpha);
}
IppStatus kv::builtin::ippsWinKaiser_64f(const Ipp64f* pSrc, Ipp64f* pDst, int len, Ipp32f alpha)
{
    return RunKaiser(RealToDestination(pSrc, pDst), len, alpha);
}
IppStatus kv::builtin::ippsWinKaiser_64fc_I(Ipp64fc* pSrcDst, int len, Ipp32f alpha)
{
    return RunKaiser(ComplexInPlace(pSrcDst), len, alpha);
}
