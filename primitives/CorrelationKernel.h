#pragma once
// Direct correlation kernel shared by the correlations and the FIR filter.
//
// r[n] = sum over i of conj(x[i]) * y[i + lag], lag = lowLag + n, for the i
// with 0 <= i < xLen and 0 <= i + lag < yLen (an empty sum is 0). Each value
// is summed over ascending i in extended precision and rounded to double
// once when it is stored, whatever the grouping; adjacent lags are grouped
// (four real, two complex) so that each loaded x[i] feeds every accumulator
// of the group. Lengths and lags are 64-bit so no input can overflow them.
// dst must not overlap x or y.
#include <algorithm>
#include <cstdint>

#include "core/IPPPTypes.h"

namespace kv::primitives {

struct RealCorrelation {
    using Element = Ipp64f;
    static constexpr int64_t kGroup = 4;
    struct Acc {
        long double v = 0;
    };
    static void Add(Acc& a, const Element& x, const Element& y) { a.v += static_cast<long double>(x) * y; }
    static Element Store(const Acc& a) { return static_cast<double>(a.v); }
};

struct ComplexCorrelation {
    using Element = Ipp64fc;
    static constexpr int64_t kGroup = 2;
    struct Acc {
        long double re = 0;
        long double im = 0;
    };
    // conj(x) * y
    static void Add(Acc& a, const Element& x, const Element& y)
    {
        const long double xr = x.re, xi = x.im;
        a.re += xr * y.re + xi * y.im;
        a.im += xr * y.im - xi * y.re;
    }
    static Element Store(const Acc& a) { return {static_cast<double>(a.re), static_cast<double>(a.im)}; }
};

template <class Traits>
void CorrelateDirect(const typename Traits::Element* x, int64_t xLen, const typename Traits::Element* y, int64_t yLen,
                     int64_t lowLag, typename Traits::Element* dst, int64_t count)
{
    constexpr int64_t G = Traits::kGroup;
    auto first = [&](int64_t lag) { return std::max<int64_t>(0, -lag); };
    auto end = [&](int64_t lag) { return std::min<int64_t>(xLen, yLen - lag); };
    int64_t n = 0;
    for (; n < count; n += G) {
        const int64_t g = std::min(G, count - n);
        const int64_t lag0 = lowLag + n;
        typename Traits::Acc acc[G];
        // A higher lag starts at a lower or equal i and ends at a lower or
        // equal i: the range all lags of the group share is [first(lag0),
        // end(last lag)); each lag adds its own head before it and tail after.
        const int64_t commonFirst = first(lag0);
        const int64_t commonEnd = std::max(commonFirst, end(lag0 + g - 1));
        for (int64_t k = 0; k < g; ++k)
            for (int64_t i = first(lag0 + k); i < std::min(commonFirst, end(lag0 + k)); ++i)
                Traits::Add(acc[k], x[i], y[i + lag0 + k]);
        if (g == G) {
            for (int64_t i = commonFirst; i < commonEnd; ++i) {
                const auto xi = x[i];
                const auto* yi = y + i + lag0;
                for (int64_t k = 0; k < G; ++k)
                    Traits::Add(acc[k], xi, yi[k]);
            }
        } else {
            for (int64_t k = 0; k < g; ++k)
                for (int64_t i = commonFirst; i < commonEnd; ++i)
                    Traits::Add(acc[k], x[i], y[i + lag0 + k]);
        }
        for (int64_t k = 0; k < g; ++k)
            for (int64_t i = std::max(commonEnd, first(lag0 + k)); i < end(lag0 + k); ++i)
                Traits::Add(acc[k], x[i], y[i + lag0 + k]);
        for (int64_t k = 0; k < g; ++k)
            dst[n + k] = Traits::Store(acc[k]);
    }
}

}  // namespace kv::primitives
