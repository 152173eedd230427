// Four complex doubles per AVX-512 register (W = 4), for FFTKernelsImpl.h.
// Included by the AVX-512 kernel file only, which is compiled with AVX-512F
// on top of AVX2 and FMA and runs after the CPU was checked (and by the
// known-answer tests of this set, compiled the same way).
#pragma once

// GCC 12's AVX-512 intrinsics start some results from a deliberately
// undefined vector, which its uninitialized-use check reports.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>

#include "fft/FFTOpsAVX2.h"

namespace {

struct OpsAVX512 {
    static constexpr int W = 4;
    using V = __m512d;
    // The set of two values of the same instruction set, for the loops that
    // move pairs (the in-place bit reversal).
    using Pair = OpsAVX2;
    static V Load(const double* p) { return _mm512_loadu_pd(p); }
    static void Store(double* p, V v) { _mm512_storeu_pd(p, v); }
    static V Splat(double d) { return _mm512_set1_pd(d); }
    static V Join(__m256d lo, __m256d hi) { return _mm512_insertf64x4(_mm512_castpd256_pd512(lo), hi, 1); }
    static V LoadLanes(const double* p, int64_t laneStride)
    {
        return Join(OpsAVX2::LoadSplit(p, p + laneStride), OpsAVX2::LoadSplit(p + 2 * laneStride, p + 3 * laneStride));
    }
    static V LoadTw(const double* rec, int64_t stride)
    {
        if (stride == 0)
            return _mm512_castps_pd(_mm512_broadcast_f32x4(_mm_castpd_ps(_mm_loadu_pd(rec))));
        // Consecutive twiddles (the merge stages'): one access.
        if (stride == 2)
            return Load(rec);
        return LoadLanes(rec, stride);
    }
    // Columns j, j + 1 from the pair block at p, j + 2, j + 3 from the next
    // pair block 24 doubles on.
    static V LoadSplitTw(const double* p) { return Join(_mm256_loadu_pd(p), _mm256_loadu_pd(p + 24)); }
    // A 4 x 4 transpose of complex values: out[l] = (r0[l], r1[l], r2[l], r3[l]).
    static void Transpose(const V* r, V* out)
    {
        const V t0 = _mm512_shuffle_f64x2(r[0], r[1], 0x44), t1 = _mm512_shuffle_f64x2(r[2], r[3], 0x44);
        const V t2 = _mm512_shuffle_f64x2(r[0], r[1], 0xEE), t3 = _mm512_shuffle_f64x2(r[2], r[3], 0xEE);
        out[0] = _mm512_shuffle_f64x2(t0, t1, 0x88);
        out[1] = _mm512_shuffle_f64x2(t0, t1, 0xDD);
        out[2] = _mm512_shuffle_f64x2(t2, t3, 0x88);
        out[3] = _mm512_shuffle_f64x2(t2, t3, 0xDD);
    }
    static void StoreLanes(double* p, int64_t laneStride, const V* r, bool reversedLanes)
    {
        V out[4];
        Transpose(r, out);
        Store(p, out[0]);
        Store(p + (reversedLanes ? 2 : 1) * laneStride, out[1]);
        Store(p + (reversedLanes ? 1 : 2) * laneStride, out[2]);
        Store(p + 3 * laneStride, out[3]);
    }
    // The first value from raw, the rest from twiddled.
    static V KeepFirst(V twiddled, V raw) { return _mm512_mask_blend_pd(0x03, twiddled, raw); }
    static V Add(V a, V b) { return _mm512_add_pd(a, b); }
    static V Sub(V a, V b) { return _mm512_sub_pd(a, b); }
    static V Mul(V a, V b) { return _mm512_mul_pd(a, b); }
    static V Swap(V x) { return _mm512_permute_pd(x, 0x55); }
    static V DupLo(V x) { return _mm512_movedup_pd(x); }
    static V DupHi(V x) { return _mm512_permute_pd(x, 0xFF); }
    // The values at p, p - 1, p - 2, p - 3: one access, lanes reversed.
    static V Reverse(V x) { return _mm512_shuffle_f64x2(x, x, 0x1B); }
    static V LoadBackwards(const double* p) { return Reverse(Load(p - 6)); }
    static void StoreBackwards(double* p, V v) { Store(p - 6, Reverse(v)); }
    static V Xor(V x, V mask)
    {
        return _mm512_castsi512_pd(_mm512_xor_si512(_mm512_castpd_si512(x), _mm512_castpd_si512(mask)));
    }
    static V NegLo(V x) { return Xor(x, _mm512_set_pd(0.0, -0.0, 0.0, -0.0, 0.0, -0.0, 0.0, -0.0)); }
    static V NegHi(V x) { return Xor(x, _mm512_set_pd(-0.0, 0.0, -0.0, 0.0, -0.0, 0.0, -0.0, 0.0)); }
    static V MulTw(V x, V w)
    {
        return _mm512_fmaddsub_pd(x, _mm512_movedup_pd(w), _mm512_mul_pd(Swap(x), _mm512_permute_pd(w, 0xFF)));
    }
    static V MulConjTw(V x, V w)
    {
        return _mm512_fmsubadd_pd(x, _mm512_movedup_pd(w), _mm512_mul_pd(Swap(x), _mm512_permute_pd(w, 0xFF)));
    }
    static V MulTwSplit(V x, V wr, V wi) { return _mm512_fmaddsub_pd(x, wr, _mm512_mul_pd(Swap(x), wi)); }
    static V MulConjTwSplit(V x, V wr, V wi) { return _mm512_fmsubadd_pd(x, wr, _mm512_mul_pd(Swap(x), wi)); }
    // (a.re - b.re, a.im + b.im) and (a.re + b.re, a.im - b.im), fused with
    // a factor 1 (exact).
    static V AddSub(V a, V b) { return _mm512_fmaddsub_pd(a, _mm512_set1_pd(1.0), b); }
    static V SubAdd(V a, V b) { return _mm512_fmsubadd_pd(a, _mm512_set1_pd(1.0), b); }
    static V MulI(V x) { return NegLo(Swap(x)); }
    static V MulNegI(V x) { return NegHi(Swap(x)); }
    static V E8P(V x) { return SubAdd(x, Swap(x)); }
    static V E8Q(V x) { return AddSub(_mm512_movedup_pd(x), _mm512_permute_pd(x, 0xFF)); }
};

}  // namespace
