// Bartlett, Blackman, Hamming and Hann windows, each in place on doubles,
// source to destination of doubles and in place on complex doubles.
//
// The cosine windows evaluate one cosine and one square root per call and
// continue with a rotation recurrence in extended precision; Bartlett makes
// no library call. Every length below 3 gives -6.
#include <cmath>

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
    explicit CosineRecurrence(int len) {
        const double theta = kTwoPi / (len - 1);
        c_ = std::cos(theta);
        s_ = std::sqrt(static_cast<double>(1 - static_cast<long double>(c_) * c_));
    }

    // C(n) for the next n; the first call gives C(0) = 1.
    long double Next() {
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
void ApplyCosineWindow(const Access& access, int len, OfCosine ofCosine) {
    CosineRecurrence rec(len);
    WalkSymmetric(access, len, 0, [&](int n) { return ofCosine(rec.Next(), n); });
}

// The window coefficients are doubles, widened for the arithmetic.
constexpr long double kHamming0 = 0.54;
constexpr long double kHamming1 = 0.46;

struct Hamming {
    template <typename Access>
    void operator()(const Access& access, int len) const {
        ApplyCosineWindow(access, len, [](long double c, int) { return kHamming0 - kHamming1 * c; });
    }
};

struct Hann {
    template <typename Access>
    void operator()(const Access& access, int len) const {
        ApplyCosineWindow(access, len, [](long double c, int) { return 0.5L - 0.5L * c; });
    }
};

struct Blackman {
    double alpha;

    template <typename Access>
    void operator()(const Access& access, int len) const {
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
    void operator()(const Access& access, int len) const {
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
IppStatus RunCosineOrBartlett(const Window& window, const Access& access, int len) {
    return RunWindow(access, len, kMinCosineWindowLen, NoExtraCheck, window);
}

}  // namespace

IppStatus kv::builtin::ippsWinBartlett_64f_I(Ipp64f* pSrcDst, int len) {
    return RunCosineOrBartlett(Bartlett{}, RealInPlace(pSrcDst), len);
}
IppStatus kv::builtin::ippsWinBartlett_64f(const Ipp64f* pSrc, Ipp64f* pDst, int len) {
    return RunCosineOrBartlett(Bartlett{}, RealToDestination(pSrc, pDst), len);
}
IppStatus kv::builtin::ippsWinBartlett_64fc_I(Ipp64fc* pSrcDst, int len) {
    return RunCosineOrBartlett(Bartlett{}, ComplexInPlace(pSrcDst), len);
}

IppStatus kv::builtin::ippsWinBlackman_64f_I(Ipp64f* pSrcDst, int len, Ipp64f alpha) {
    return RunCosineOrBartlett(Blackman{alpha}, RealInPlace(pSrcDst), len);
}
IppStatus kv::builtin::ippsWinBlackman_64f(const Ipp64f* pSrc, Ipp64f* pDst, int len, Ipp64f alpha) {
    return RunCosineOrBartlett(Blackman{alpha}, RealToDestination(pSrc, pDst), len);
}
IppStatus kv::builtin::ippsWinBlackman_64fc_I(Ipp64fc* pSrcDst, int len, Ipp64f alpha) {
    return RunCosineOrBartlett(Blackman{alpha}, ComplexInPlace(pSrcDst), len);
}

IppStatus kv::builtin::ippsWinHamming_64f_I(Ipp64f* pSrcDst, int len) {
    return RunCosineOrBartlett(Hamming{}, RealInPlace(pSrcDst), len);
}
IppStatus kv::builtin::ippsWinHamming_64f(const Ipp64f* pSrc, Ipp64f* pDst, int len) {
    return RunCosineOrBartlett(Hamming{}, RealToDestination(pSrc, pDst), len);
}
IppStatus kv::builtin::ippsWinHamming_64fc_I(Ipp64fc* pSrcDst, int len) {
    return RunCosineOrBartlett(Hamming{}, ComplexInPlace(pSrcDst), len);
}

IppStatus kv::builtin::ippsWinHann_64f_I(Ipp64f* pSrcDst, int len) {
    return RunCosineOrBartlett(Hann{}, RealInPlace(pSrcDst), len);
}
IppStatus kv::builtin::ippsWinHann_64f(const Ipp64f* pSrc, Ipp64f* pDst, int len) {
    return RunCosineOrBartlett(Hann{}, RealToDestination(pSrc, pDst), len);
}
IppStatus kv::builtin::ippsWinHann_64fc_I(Ipp64fc* pSrcDst, int len) {
    return RunCosineOrBartlett(Hann{}, ComplexInPlace(pSrcDst), len);
}
