// Two complex doubles per AVX register (W = 2), for FFTKernelsImpl.h.
// Included by the AVX2 and AVX-512 kernel files only, which are compiled
// with AVX2 and FMA enabled and run after the CPU was checked.
#pragma once

#include <immintrin.h>

namespace {

struct OpsAVX2 {
    static constexpr int W = 2;
    using V = __m256d;
    static V Load(const double* p) { return _mm256_loadu_pd(p); }
    static void Store(double* p, V v) { _mm256_storeu_pd(p, v); }
    static V Splat(double d) { return _mm256_set1_pd(d); }
    static V LoadSplit(const double* p0, const double* p1)
    {
        return _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_loadu_pd(p0)), _mm_loadu_pd(p1), 1);
    }
    static void StoreSplit(double* p0, double* p1, V v)
    {
        _mm_storeu_pd(p0, _mm256_castpd256_pd128(v));
        _mm_storeu_pd(p1, _mm256_extractf128_pd(v, 1));
    }
    static V Join(__m128d lo, __m128d hi) { return _mm256_insertf128_pd(_mm256_castpd128_pd256(lo), hi, 1); }
    static V LoadTw(const double* rec, int64_t stride) { return LoadSplit(rec, rec + stride); }
    // LoadTw's parts apart, each in both halves of its value: broadcasts
    // (loads alone) and a blend, where LoadTw and the duplications would
    // take three shuffles.
    static void LoadTwSplit(const double* rec, int64_t stride, V& re, V& im)
    {
        re = _mm256_blend_pd(_mm256_broadcast_sd(rec), _mm256_broadcast_sd(rec + stride), 0xC);
        im = _mm256_blend_pd(_mm256_broadcast_sd(rec + 1), _mm256_broadcast_sd(rec + stride + 1), 0xC);
    }
    // W, W^2, W^3 of two neighbouring radix-table records (12 doubles at rec).
    static void LoadRecords(const double* rec, V& w1, V& w2, V& w3)
    {
        const V a = Load(rec), b = Load(rec + 4), c = Load(rec + 8);
        w1 = _mm256_blend_pd(a, b, 0xC);
        w2 = _mm256_permute2f128_pd(a, c, 0x21);
        w3 = _mm256_blend_pd(b, c, 0xC);
    }
    static V Add(V a, V b) { return _mm256_add_pd(a, b); }
    static V Sub(V a, V b) { return _mm256_sub_pd(a, b); }
    static V Mul(V a, V b) { return _mm256_mul_pd(a, b); }
    static V Swap(V x) { return _mm256_permute_pd(x, 0x5); }
    static V DupLo(V x) { return _mm256_movedup_pd(x); }
    static V DupHi(V x) { return _mm256_permute_pd(x, 0xF); }
    // Two 16-byte accesses: they forward from the earlier stores of whole
    // vectors, which a misaligned 32-byte load would not.
    static V LoadBackwards(const double* p) { return LoadSplit(p, p - 2); }
    static void StoreBackwards(double* p, V v) { StoreSplit(p, p - 2, v); }
    // Four 16-byte stores, no shuffle (a transpose in registers takes two).
    static void StoreTransposed(double* p0, double* p1, V a, V b)
    {
        _mm_storeu_pd(p0, _mm256_castpd256_pd128(a));
        _mm_storeu_pd(p0 + 2, _mm256_castpd256_pd128(b));
        _mm_storeu_pd(p1, _mm256_extractf128_pd(a, 1));
        _mm_storeu_pd(p1 + 2, _mm256_extractf128_pd(b, 1));
    }
    // The first value from raw, the second from twiddled.
    static V KeepFirst(V twiddled, V raw) { return _mm256_blend_pd(twiddled, raw, 0x3); }
    static V NegLo(V x) { return _mm256_xor_pd(x, _mm256_set_pd(0.0, -0.0, 0.0, -0.0)); }
    static V NegHi(V x) { return _mm256_xor_pd(x, _mm256_set_pd(-0.0, 0.0, -0.0, 0.0)); }
    // x w with one rounding for the product of the real parts (fused
    // multiply with the alternating add and subtract).
    static V MulTw(V x, V w)
    {
        const V b = _mm256_mul_pd(Swap(x), _mm256_permute_pd(w, 0xF));
        return _mm256_fmaddsub_pd(x, _mm256_movedup_pd(w), b);
    }
    // With the imaginary part of w negated first, addsub gives
    // (xr wr + xi wi, xi wr - xr wi) directly.
    static V MulConjTw(V x, V w)
    {
        const V b = _mm256_mul_pd(Swap(x), _mm256_permute_pd(w, 0xF));
        return _mm256_fmsubadd_pd(x, _mm256_movedup_pd(w), b);
    }
    // The same products with wr = (re, re) and wi = (im, im) of each twiddle
    // given apart: no shuffle of the twiddle.
    static V MulTwSplit(V x, V wr, V wi) { return _mm256_fmaddsub_pd(x, wr, _mm256_mul_pd(Swap(x), wi)); }
    static V MulConjTwSplit(V x, V wr, V wi) { return _mm256_fmsubadd_pd(x, wr, _mm256_mul_pd(Swap(x), wi)); }
    // (a.re - b.re, a.im + b.im) and (a.re + b.re, a.im - b.im) in one
    // instruction each (the second fused with a factor 1, which is exact).
    static V AddSub(V a, V b) { return _mm256_addsub_pd(a, b); }
    static V SubAdd(V a, V b) { return _mm256_fmsubadd_pd(a, _mm256_set1_pd(1.0), b); }
    // Two vectors transposed: out[l] = (r[0]'s value l, r[1]'s value l).
    static void Transpose(const V* r, V* out)
    {
        out[0] = _mm256_permute2f128_pd(r[0], r[1], 0x20);
        out[1] = _mm256_permute2f128_pd(r[0], r[1], 0x31);
    }
    static V MulI(V x) { return NegLo(Swap(x)); }
    static V MulNegI(V x) { return NegHi(Swap(x)); }
    // (re + im, im - re) and (re - im, im + re), signs riding on the
    // add-subtract (a sum is the same in either order).
    static V E8P(V x) { return SubAdd(x, Swap(x)); }
    static V E8Q(V x) { return AddSub(x, Swap(x)); }
};

}  // namespace
