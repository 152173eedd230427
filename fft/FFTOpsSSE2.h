// One complex double per SSE2 register (W = 1), for FFTKernelsImpl.h.
// Included by the SSE2 and AVX2 kernel files (the AVX2 file gets the VEX
// encodings of the same operations).
#pragma once

#include <emmintrin.h>

namespace {

struct OpsSSE2 {
    static constexpr int W = 1;
    using V = __m128d;
    static V Load(const double* p) { return _mm_loadu_pd(p); }
    static void Store(double* p, V v) { _mm_storeu_pd(p, v); }
    static V Splat(double d) { return _mm_set1_pd(d); }
    static V LoadTw(const double* rec, int64_t) { return _mm_loadu_pd(rec); }
    static void StoreSplit(double* p0, double*, V v) { Store(p0, v); }
    static V LoadSplit(const double* p0, const double*) { return Load(p0); }
    static V Add(V a, V b) { return _mm_add_pd(a, b); }
    static V Sub(V a, V b) { return _mm_sub_pd(a, b); }
    static V Mul(V a, V b) { return _mm_mul_pd(a, b); }
    static V Swap(V x) { return _mm_shuffle_pd(x, x, 1); }
    static V DupLo(V x) { return _mm_unpacklo_pd(x, x); }
    static V DupHi(V x) { return _mm_unpackhi_pd(x, x); }
    static V LoadBackwards(const double* p) { return Load(p); }
    static void StoreBackwards(double* p, V v) { Store(p, v); }
    static void StoreTransposed(double* p0, double*, V a, V b)
    {
        Store(p0, a);
        Store(p0 + 2, b);
    }
    static V KeepFirst(V, V raw) { return raw; }
    // Sign masks: negate the low (real) or the high (imaginary) lane.
    static V NegLo(V x) { return _mm_xor_pd(x, _mm_set_pd(0.0, -0.0)); }
    static V NegHi(V x) { return _mm_xor_pd(x, _mm_set_pd(-0.0, 0.0)); }
    static V MulTw(V x, V w)
    {
        const V a = _mm_mul_pd(x, _mm_unpacklo_pd(w, w));
        const V b = _mm_mul_pd(Swap(x), _mm_unpackhi_pd(w, w));
        return _mm_add_pd(a, NegLo(b));
    }
    static V MulConjTw(V x, V w)
    {
        const V a = _mm_mul_pd(x, _mm_unpacklo_pd(w, w));
        const V b = _mm_mul_pd(Swap(x), _mm_unpackhi_pd(w, w));
        return _mm_add_pd(a, NegHi(b));
    }
    static V MulI(V x) { return NegLo(Swap(x)); }
    static V MulNegI(V x) { return NegHi(Swap(x)); }
    static V E8P(V x) { return _mm_add_pd(x, NegHi(Swap(x))); }
    static V E8Q(V x) { return _mm_add_pd(_mm_unpacklo_pd(x, x), NegLo(_mm_unpackhi_pd(x, x))); }
};

}  // namespace
