// One complex double as two plain doubles (W = 1), for FFTKernelsImpl.h:
// the reference operation set, built for every CPU. Included by the scalar
// kernel file and by the known-answer tests of the other sets.
#pragma once

#include <cstdint>

namespace {

struct OpsScalar {
    static constexpr int W = 1;
    struct V {
        double re, im;
    };
    static V Load(const double* p) { return {p[0], p[1]}; }
    static void Store(double* p, V v)
    {
        p[0] = v.re;
        p[1] = v.im;
    }
    static V Splat(double d) { return {d, d}; }
    static V LoadTw(const double* rec, int64_t) { return Load(rec); }
    static void StoreSplit(double* p0, double*, V v) { Store(p0, v); }
    static V LoadSplit(const double* p0, const double*) { return Load(p0); }
    static void StoreTransposed(double* p0, double*, V a, V b)
    {
        Store(p0, a);
        Store(p0 + 2, b);
    }
    static V Add(V a, V b) { return {a.re + b.re, a.im + b.im}; }
    static V Sub(V a, V b) { return {a.re - b.re, a.im - b.im}; }
    static V Mul(V a, V b) { return {a.re * b.re, a.im * b.im}; }
    static V MulTw(V x, V w) { return {x.re * w.re - x.im * w.im, x.im * w.re + x.re * w.im}; }
    static V MulConjTw(V x, V w) { return {x.re * w.re + x.im * w.im, x.im * w.re - x.re * w.im}; }
    static V MulI(V x) { return {-x.im, x.re}; }
    static V MulNegI(V x) { return {x.im, -x.re}; }
    static V E8P(V x) { return {x.re + x.im, x.im - x.re}; }
    static V E8Q(V x) { return {x.re - x.im, x.re + x.im}; }
};

}  // namespace
