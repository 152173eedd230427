// Kernel bodies of the FFT engine, written once against a small set of
// complex-vector operations and included by one source file per instruction
// set (FFTKernelsScalar.cpp, FFTKernelsSSE2.cpp, FFTKernelsAVX2.cpp,
// FFTKernelsAVX512.cpp), each compiled with its own flags, and by the
// known-answer tests of the operation sets. Everything here has internal
// linkage so that the copies of different instruction sets never merge.
//
// An operation set O provides a vector type V of O::W complex values and:
//   Load/Store (W consecutive complex values), Splat(double),
//   LoadTw(rec0, recStride): W twiddles, the first at rec0, the next
//   recStride doubles further on,
//   Add, Sub, Mul(V, Vscalar) (element-wise by a splat),
//   MulTw(x, w) = x*w, MulConjTw(x, w) = x*conj(w),
//   MulI(x) = i*x, MulNegI(x) = -i*x,
//   E8P(x) = (re + im, im - re), E8Q(x) = (re - im, re + im),
//   and for the vector sets (not the scalar reference) also Swap (parts
//   exchanged), NegLo/NegHi (real/imaginary part negated), DupLo/DupHi (real
//   or imaginary part in both), LoadBackwards/StoreBackwards(p) (the values
//   at p, p - 1, ...), StoreTransposed(p0, p1, a, b) (first values of a and b
//   to p0, second values to p1) and KeepFirst(twiddled, raw) (the first value
//   from raw, the rest twiddled).
// Sets with W = 4 give, in place of LoadSplit and StoreTransposed,
// LoadLanes(p, laneStride) (lane l from p + l laneStride), StoreLanes(p,
// laneStride, r, reversedLanes) and Transpose(r, out) (W vectors
// transposed: lane l of r[0..3] to out[l], stored at p + l laneStride) and
// LoadSplitTw(p) (split twiddle parts of four columns from a table laid out
// in column pairs, see LastStageTwiddles). Sets may give AddSub and SubAdd
// (one operation each, see below), MulTwSplit/MulConjTwSplit and
// LoadTwSplit (see TwSplitLoadable).
// Sets wider than two values name the set of two values of their instruction
// set as Pair (for the loops that move pairs).
// O1 is the operation set with W = 1 of the same instruction set.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "fft/FFTKernels.h"

namespace {

// W values, lane l from p + l laneStride (doubles).
template <class O>
inline typename O::V LoadLanes(const double* p, int64_t laneStride)
{
    if constexpr (O::W == 1)
        return O::Load(p);
    else if constexpr (O::W == 2)
        return O::LoadSplit(p, p + laneStride);
    else
        return O::LoadLanes(p, laneStride);
}

// r[0 .. W-1] transposed: lane l of r[i] to value i at p + l' laneStride,
// l' = l, or l with its bits reversed (the same for W <= 2).
template <class O>
inline void StoreLanes(double* p, int64_t laneStride, const typename O::V* r, bool reversedLanes)
{
    if constexpr (O::W == 1)
        O::Store(p, r[0]);
    else if constexpr (O::W == 2)
        O::StoreTransposed(p, p + laneStride, r[0], r[1]);
    else
        O::StoreLanes(p, laneStride, r, reversedLanes);
}

// One split twiddle part of W columns from a table in column pairs.
template <class O>
inline typename O::V LoadSplitTw(const double* p)
{
    if constexpr (O::W == 2)
        return O::Load(p);
    else
        return O::LoadSplitTw(p);
}

// (a.re - b.re, a.im + b.im) and (a.re + b.re, a.im - b.im): one operation
// on sets with AddSub, else b's sign flipped and added (the same values).
template <class O>
inline typename O::V AddSub(typename O::V a, typename O::V b)
{
    if constexpr (requires { O::AddSub(a, b); })
        return O::AddSub(a, b);
    else
        return O::Add(a, O::NegLo(b));
}
template <class O>
inline typename O::V SubAdd(typename O::V a, typename O::V b)
{
    if constexpr (requires { O::SubAdd(a, b); })
        return O::SubAdd(a, b);
    else
        return O::Add(a, O::NegHi(b));
}

// Sets that load twiddles with their parts apart (LoadTwSplit(rec0,
// recStride, re, im): the parts of LoadTw's twiddles, each in both halves of
// its value) without a shuffle.
template <class O>
concept TwSplitLoadable = requires(const double* p, typename O::V& v)
{
    O::LoadTwSplit(p, int64_t{}, v, v);
};

// W twiddles as the products take them: the parts apart where the set loads
// them so (TwSplitLoadable), else the twiddles themselves.
template <class O>
struct TTwiddle {
    typename O::V W;
};
template <class O>
requires TwSplitLoadable<O>
struct TTwiddle<O> {
    typename O::V Re, Im;
};

// LoadTw(rec0, recStride) as a TTwiddle.
template <class O>
inline TTwiddle<O> LoadTwiddle(const double* rec, int64_t recStride)
{
    TTwiddle<O> t;
    if constexpr (TwSplitLoadable<O>)
        O::LoadTwSplit(rec, recStride, t.Re, t.Im);
    else
        t.W = O::LoadTw(rec, recStride);
    return t;
}

template <class O, bool Inv>
struct Dir {
    using V = typename O::V;
    // The factor that the forward transform writes as -i.
    static V Turn(V x) { return Inv ? O::MulI(x) : O::MulNegI(x); }
    static V Tw(V x, V w) { return Inv ? O::MulConjTw(x, w) : O::MulTw(x, w); }
    // The same product with the twiddle's parts given apart, each in both
    // halves of its value (vector sets with MulTwSplit only).
    static V TwSplit(V x, V wr, V wi) { return Inv ? O::MulConjTwSplit(x, wr, wi) : O::MulTwSplit(x, wr, wi); }
    // The product by a loaded TTwiddle: the same values as Tw.
    static V Tw(V x, const TTwiddle<O>& w)
    {
        if constexpr (TwSplitLoadable<O>)
            return TwSplit(x, w.Re, w.Im);
        else
            return Tw(x, w.W);
    }
    // x * W8 and x * W8^3 (conjugated for the inverse), by sums of the parts.
    static V W8(V x, V c) { return O::Mul(Inv ? O::E8Q(x) : O::E8P(x), c); }
    static V W83(V x, V negC) { return O::Mul(Inv ? O::E8P(x) : O::E8Q(x), negC); }
    // d + Turn(z) and d - Turn(z); sets with AddSub fold the turn into the
    // sum of d and the swapped z (the same values).
    static V AddTurn(V d, V z)
    {
        if constexpr (requires { O::AddSub(d, z); })
            return Inv ? O::AddSub(d, O::Swap(z)) : O::SubAdd(d, O::Swap(z));
        else
            return O::Add(d, Turn(z));
    }
    static V SubTurn(V d, V z)
    {
        if constexpr (requires { O::AddSub(d, z); })
            return Inv ? O::SubAdd(d, O::Swap(z)) : O::AddSub(d, O::Swap(z));
        else
            return O::Sub(d, Turn(z));
    }
};

template <class O, bool Scaled>
inline void StoreOut(double* p, typename O::V v, typename O::V f)
{
    if constexpr (Scaled)
        v = O::Mul(v, f);
    O::Store(p, v);
}

// Span-4 stage on four values in registers (the twiddle-free radix-4 j = 0).
template <class O, bool Inv>
inline void Span4(typename O::V (&x)[4])
{
    using V = typename O::V;
    const V s1 = O::Add(x[0], x[1]), d1 = O::Sub(x[0], x[1]);
    const V s2 = O::Add(x[2], x[3]), t = O::Sub(x[2], x[3]);
    x[0] = O::Add(s1, s2);
    x[1] = Dir<O, Inv>::AddTurn(d1, t);
    x[2] = O::Sub(s1, s2);
    x[3] = Dir<O, Inv>::SubTurn(d1, t);
}

// Radix-4 butterfly on twiddled inputs, results in out[0..3] (positions
// j, j + q, j + 2q, j + 3q).
template <class O, bool Inv>
inline void Radix4(typename O::V a, typename O::V b, typename O::V c, typename O::V d, typename O::V (&out)[4])
{
    using V = typename O::V;
    const V s1 = O::Add(a, b), d1 = O::Sub(a, b);
    const V s2 = O::Add(c, d), t = O::Sub(c, d);
    out[0] = O::Add(s1, s2);
    out[1] = Dir<O, Inv>::AddTurn(d1, t);
    out[2] = O::Sub(s1, s2);
    out[3] = Dir<O, Inv>::SubTurn(d1, t);
}

// Radix4 with b given as z, b = Turn(z): the turn rides on the sums (the
// same values as turning first, see Dir::AddTurn).
template <class O, bool Inv>
inline void Radix4TurnedB(typename O::V a, typename O::V z, typename O::V c, typename O::V d, typename O::V (&out)[4])
{
    using V = typename O::V;
    using D = Dir<O, Inv>;
    const V s1 = D::AddTurn(a, z), d1 = D::SubTurn(a, z);
    const V s2 = O::Add(c, d), t = O::Sub(c, d);
    out[0] = O::Add(s1, s2);
    out[1] = D::AddTurn(d1, t);
    out[2] = O::Sub(s1, s2);
    out[3] = D::SubTurn(d1, t);
}

// Radix-4 butterfly on twiddled inputs, results to p + 2*{0, q, 2q, 3q}.
template <class O, bool Inv, bool Scaled>
inline void Butterfly4(double* p, int64_t q, typename O::V a, typename O::V b, typename O::V c, typename O::V d,
                       typename O::V f)
{
    typename O::V out[4];
    Radix4<O, Inv>(a, b, c, d, out);
    for (int u = 0; u < 4; ++u)
        StoreOut<O, Scaled>(p + 2 * q * u, out[u], f);
}

// First stages of an odd order on one group of eight: span 4 on both halves,
// then the radix-2 stage of span 8. ld(i) gives input i of the group (in
// bit-reversed order), st(i, v) takes output i.
template <class O, bool Inv, class Ld, class St>
inline void Group8(Ld ld, St st, typename O::V c, typename O::V negC)
{
    using V = typename O::V;
    using D = Dir<O, Inv>;
    V lo[4] = {ld(0), ld(1), ld(2), ld(3)};
    V hi[4] = {ld(4), ld(5), ld(6), ld(7)};
    Span4<O, Inv>(lo);
    Span4<O, Inv>(hi);
    // z[2] = Turn(hi[2]) rides on its sums.
    const V z[4] = {hi[0], D::W8(hi[1], c), hi[2], D::W83(hi[3], negC)};
    for (int k = 0; k < 4; ++k) {
        st(k, k == 2 ? D::AddTurn(lo[k], z[k]) : O::Add(lo[k], z[k]));
        st(k + 4, k == 2 ? D::SubTurn(lo[k], z[k]) : O::Sub(lo[k], z[k]));
    }
}

// First stages of an even order on one group of sixteen: span 4 on the four
// quarters, then the radix-4 stage of span 16, whose twiddles all come from
// record n/16 (W16, W16^2, W16^3): j = 0 no products; j = 1: W16^2, W16,
// W16^3; j = 2: -i, W16^2, W16^6; j = 3: W16^6, W16^3, W16^9 = -W16.
template <class O, bool Inv, class Ld, class St>
inline void Group16(Ld ld, St st, typename O::V c, typename O::V negC, typename O::V w1, typename O::V w3)
{
    using V = typename O::V;
    using D = Dir<O, Inv>;
    V v[4][4];
    for (int r = 0; r < 4; ++r) {
        for (int k = 0; k < 4; ++k)
            v[r][k] = ld(4 * r + k);
        Span4<O, Inv>(v[r]);
    }
    V out[4][4];
    Radix4<O, Inv>(v[0][0], v[1][0], v[2][0], v[3][0], out[0]);
    Radix4<O, Inv>(v[0][1], D::W8(v[1][1], c), D::Tw(v[2][1], w1), D::Tw(v[3][1], w3), out[1]);
    Radix4TurnedB<O, Inv>(v[0][2], v[1][2], D::W8(v[2][2], c), D::W83(v[3][2], negC), out[2]);
    Radix4<O, Inv>(v[0][3], D::W83(v[1][3], negC), D::Tw(v[2][3], w3), O::Sub(O::Splat(0.0), D::Tw(v[3][3], w1)),
                   out[3]);
    for (int j = 0; j < 4; ++j)
        for (int u = 0; u < 4; ++u)
            st(j + 4 * u, out[j][u]);
}

// The successor of v in a counter whose bits run backwards (topBit is its
// lowest-order digit).
inline int64_t ReversedIncrement(int64_t v, int64_t topBit)
{
    while (topBit > 0 && (v & topBit)) {
        v ^= topBit;
        topBit >>= 1;
    }
    return v | topBit;
}

inline constexpr int kRev3[8] = {0, 4, 2, 6, 1, 5, 3, 7};
inline constexpr int kRev4[16] = {0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15};

// The inverse recombination read on demand: Z[k] .. Z[k + W - 1] computed
// from the spectrum pairs (X[k] at doubles 2k, 2k + 1) lane by lane with the
// formulas of InvRecombineStep, so the values are those a recombination pass
// stores. Z[0] and Z[H/2] come from x0 = X[0], xHalf = X[N/2] and X[H/2].
struct TInvRecombineSource {
    const double* Pairs;
    const double* Table;  // RecombineInverse
    int64_t H;
    double X0, XHalf;
};

template <class O1, class O, bool Ends = true>
typename O::V InvRecombinedLoad(const TInvRecombineSource& rs, int64_t k, bool upper);

// The first stages' constants from the radix table built for tableN points:
// cos(pi/4) as the table holds it (record N/8, or W16^2 of record N/16) and
// W16, W16^3 (record N/16), and the stages on one group (of each lane).
template <class O, int Size>
struct TFirstStageConsts {
    using V = typename O::V;
    V C, NegC, W1, W3;
    TFirstStageConsts(const double* tw, int64_t tableN)
    {
        const double* rec = tw + 6 * (tableN / 16);
        const double c8 = Size == 8 ? tw[6 * (tableN / 8)] : rec[2];
        C = O::Splat(c8);
        NegC = O::Splat(-c8);
        W1 = O::LoadTw(Size == 16 ? rec : tw, 0);
        W3 = O::LoadTw(Size == 16 ? rec + 4 : tw, 0);
    }
    template <bool Inv, class Ld, class St>
    void Group(Ld ld, St st) const
    {
        if constexpr (Size == 8)
            Group8<O, Inv>(ld, st, C, NegC);
        else
            Group16<O, Inv>(ld, st, C, NegC, W1, W3);
    }
};

// The first stages over the whole array. With src null they run in place on
// bit-reversed data; otherwise they read src in natural order and do the
// bit-reversal permutation on the way (the copy and the stages fused), two
// groups per vector when O is wider than one value: groups g and g + G/2
// read neighbouring source values.
// tableN is the length the radix table was built for (n itself, or the
// length of the blocks whose first stages run over the whole array at once).
// With rs non-null (fused only) the source values are the inverse
// recombination of rs, computed on the way; src is then unused.
template <class O, bool Inv, bool Scaled, int Size, class O1 = O, bool Recombined = false>
void FirstStages(const double* src, double* x, int64_t n, const double* tw, double scale, int64_t tableN,
                 const TInvRecombineSource* rs = nullptr)
{
    using V = typename O::V;
    const V f = O::Splat(scale);
    const TFirstStageConsts<O, Size> consts(tw, tableN);
    const int64_t groups = n / Size;
    // In place the lanes of a vector hold groups g, g + 1, ... Fused, they
    // hold groups g + k groups/W, whose source values are neighbours; the
    // loop then walks the source in order (r = rev(g) ascending, so every
    // source stream is read sequentially) and writes whole groups wherever
    // rev(r) puts them.
    const bool fused = src != nullptr || Recombined;
    const int* rev = Size == 8 ? kRev3 : kRev4;
    // Source values k .. k + W - 1 of stream i (k = r + rev[i] * groups, in
    // the upper half when rev[i] >= Size/2).
    // With `ends` false the values hold neither Z[0] nor Z[H/2] (which only
    // the step r = 0 reads).
    auto load = [&](int i, int64_t k, auto ends) {
        if constexpr (Recombined)
            return InvRecombinedLoad<O1, O, decltype(ends)::value>(*rs, k, rev[i] >= Size / 2);
        else
            return O::Load(src + 2 * k);
    };
    const int64_t laneGap = fused ? groups / O::W : 1;
    const int64_t laneStride = 2 * Size * laneGap;
    // Group g in the first lane from the values ld(i); outputs i .. i + W - 1
    // of each lane's group stored together. In place lane l holds group
    // g + l; fused, g + rev(l) laneGap (the source values r + l belong to the
    // groups rev(r + l) = rev(r) + rev(l) groups/W).
    auto group = [&](int64_t g, auto ld) {
        double* out = x + 2 * Size * g;
        V result[Size];
        consts.template Group<Inv>(ld, [&](int i, V v) { result[i] = v; });
        if constexpr (Scaled) {
#pragma GCC unroll 16
            for (int i = 0; i < Size; ++i)
                result[i] = O::Mul(result[i], f);
        }
#pragma GCC unroll 16
        for (int i = 0; i < Size; i += O::W)
            StoreLanes<O>(out + 2 * i, laneStride, result + i, fused);
    };
    if (!fused) {
        for (int64_t g = 0; g < groups; g += O::W) {
            const double* in = x + 2 * Size * g;
            group(g, [&](int i) { return LoadLanes<O>(in + 2 * i, laneStride); });
        }
        return;
    }
    // The values of the groups g + rev(l) laneGap, r = rev(g).
    auto groupAt = [&](int64_t g, int64_t r) {
        V in[Size];
        if (Recombined && r == 0) {
            for (int i = 0; i < Size; ++i)
                in[i] = load(i, r + rev[i] * groups, std::true_type{});
        } else {
#pragma GCC unroll 16
            for (int i = 0; i < Size; ++i)
                in[i] = load(i, r + rev[i] * groups, std::false_type{});
        }
        group(g, [&](int i) { return in[i]; });
    };
    // g := rev(r + W) from g = rev(r), a reversed-counter step.
    auto next = [groups](int64_t g) { return ReversedIncrement(g, groups / (2 * O::W)); };
    int64_t g = 0;
    // Recombined values computed on the way for two steps at once (below)
    // would not stay in the registers of a set of two values: one step.
    // Sets of four values read whole cache lines in one step; past 2^14
    // points (arrays of 256 KB) they walk the source in order too, whose
    // streams the hardware prefetcher follows: 8 to 16 % faster at 2^15 to
    // 2^20 points than the destination order below with prefetches (on
    // arrays aligned to 64 bytes; about the same on others).
    if (groups * 16 < 4096 || (Recombined && O::W < 4) || (O::W >= 4 && n > 16384)) {
        for (int64_t r = 0; r < groups; r += O::W) {
            groupAt(g, r);
            g = next(g);
        }
        return;
    }
    if constexpr (O::W >= 4) {
        // Every source access is a whole cache line: the destination is
        // walked in order instead (W sequential store streams), the source
        // lines in bit-reversed order.
        int64_t r = 0;
        for (g = 0; g < laneGap; ++g) {
            groupAt(g, r);
            r = ReversedIncrement(r, groups / 2);
        }
        return;
    }
    // Source streams 4 KB or more apart compete for the same cache sets: two
    // steps' values (whole cache lines) are read at once, before the other
    // streams can evict them. groups is then a multiple of 2W.
    for (int64_t r = 0; r < groups; r += 2 * O::W) {
        V in0[Size], in1[Size];
#pragma GCC unroll 16
        for (int i = 0; i < Size; ++i) {
            const int64_t k = r + rev[i] * groups;
            in0[i] = load(i, k, std::true_type{});
            in1[i] = load(i, k + O::W, std::true_type{});
        }
        group(g, [&](int i) { return in0[i]; });
        g = next(g);
        group(g, [&](int i) { return in1[i]; });
        g = next(g);
    }
}

// One twiddled radix-4 butterfly column j of a stage (all groups).
template <class O, bool Inv, bool Scaled>
inline void Radix4Column(double* x, int64_t n, int64_t span, int64_t j, const double* rec, int64_t recStride,
                         typename O::V f)
{
    using V = typename O::V;
    const int64_t q = span / 4;
    V w1, w2, w3;
    if constexpr (requires(V & w) { O::LoadRecords(rec, w, w, w); }) {
        if (recStride == 6) {
            O::LoadRecords(rec, w1, w2, w3);
        } else {
            w1 = O::LoadTw(rec, recStride);
            w2 = O::LoadTw(rec + 2, recStride);
            w3 = O::LoadTw(rec + 4, recStride);
        }
    } else {
        w1 = O::LoadTw(rec, recStride);
        w2 = O::LoadTw(rec + 2, recStride);
        w3 = O::LoadTw(rec + 4, recStride);
    }
    for (int64_t g = 0; g < n; g += span) {
        double* p = x + 2 * (g + j);
        const V a = O::Load(p);
        const V b = Dir<O, Inv>::Tw(O::Load(p + 2 * q), w2);
        const V c = Dir<O, Inv>::Tw(O::Load(p + 4 * q), w1);
        const V d = Dir<O, Inv>::Tw(O::Load(p + 6 * q), w3);
        Butterfly4<O, Inv, Scaled>(p, q, a, b, c, d, f);
    }
}

// Radix-4 stage of span 32 or more: b takes W^(2j), c W^j, d W^(3j), the
// input being in radix-2 bit-reversed order.
// Columns 0 .. W-1 in one vector: column 0 takes no product (the twiddled
// value of its lane is discarded).
template <class O, bool Inv, bool Scaled>
inline void Radix4FirstPair(double* x, int64_t n, int64_t span, const double* tw, int64_t recStride, typename O::V f)
{
    using V = typename O::V;
    using D = Dir<O, Inv>;
    const int64_t q = span / 4;
    const V w1 = O::LoadTw(tw, recStride), w2 = O::LoadTw(tw + 2, recStride);
    const V w3 = O::LoadTw(tw + 4, recStride);
    for (int64_t g = 0; g < n; g += span) {
        double* p = x + 2 * g;
        const V bRaw = O::Load(p + 2 * q), cRaw = O::Load(p + 4 * q), dRaw = O::Load(p + 6 * q);
        const V b = O::KeepFirst(D::Tw(bRaw, w2), bRaw);
        const V c = O::KeepFirst(D::Tw(cRaw, w1), cRaw);
        const V d = O::KeepFirst(D::Tw(dRaw, w3), dRaw);
        Butterfly4<O, Inv, Scaled>(p, q, O::Load(p), b, c, d, f);
    }
}

// The inputs b, c, d of the last stage's columns j .. j + W - 1 twiddled
// (W^(2j), W^j, W^(3j)), the twiddles read split from `split`
// (FFTBuildLastStageSplit: 24 doubles per column pair); column 0 takes no
// product (the twiddled value of its lane is discarded).
template <class O, bool Inv>
inline void LastStageTwiddles(typename O::V& b, typename O::V& c, typename O::V& d, int64_t j, const double* split)
{
    using D = Dir<O, Inv>;
    const double* w = split + 12 * j;
    const typename O::V bt = D::TwSplit(b, LoadSplitTw<O>(w + 8), LoadSplitTw<O>(w + 12));
    const typename O::V ct = D::TwSplit(c, LoadSplitTw<O>(w), LoadSplitTw<O>(w + 4));
    const typename O::V dt = D::TwSplit(d, LoadSplitTw<O>(w + 16), LoadSplitTw<O>(w + 20));
    if (j == 0) {
        b = O::KeepFirst(bt, b);
        c = O::KeepFirst(ct, c);
        d = O::KeepFirst(dt, d);
    } else {
        b = bt;
        c = ct;
        d = dt;
    }
}

// The last stage (one group of n) with the split twiddles.
template <class O, bool Inv, bool Scaled>
inline void Radix4LastSplit(double* x, int64_t n, const double* split, typename O::V f)
{
    using V = typename O::V;
    const int64_t q = n / 4;
    for (int64_t j = 0; j < q; j += O::W) {
        double* p = x + 2 * j;
        V b = O::Load(p + 2 * q), c = O::Load(p + 4 * q), d = O::Load(p + 6 * q);
        LastStageTwiddles<O, Inv>(b, c, d, j, split);
        Butterfly4<O, Inv, Scaled>(p, q, O::Load(p), b, c, d, f);
    }
}

// The last two radix-4 stages (spans n/4 and n, n >= 128) in one pass:
// for each column j of the n/16 columns (W at once), the sixteen values
// j + m n/16 (m = 0..15) go through both stages in registers. The first
// stage takes the table's twiddles as Radix4Column does, the second the
// split ones (FFTBuildLastStageSplit), column 0 no products in either:
// the same operations as the two stages one after another.
// Cols = n/16 is a constant so that every offset is one too. The scale comes
// as a double: a vector argument would keep GCC from clearing the upper
// register halves on return, and a tail call of this function then hands
// SSE code a dirty state (a stall of a hundred cycles and more). The results of
// each last butterfly (positions k + u n/4, scaled) go to sink(k, out),
// or, without a sink, are stored there.
template <class O, bool Inv, bool Scaled, int64_t Cols, class Sink = std::nullptr_t>
void Radix16Last(double* x, const double* tw, const double* split, double scale, Sink sink = nullptr)
{
    using V = typename O::V;
    using D = Dir<O, Inv>;
    constexpr int64_t cols = Cols, n = 16 * Cols;
    const V f = O::Splat(scale);
    auto columns = [&](int64_t j, auto firstBlock) {
        constexpr bool kFirst = decltype(firstBlock)::value;
        // The vector stores may alias any memory: captures read through the
        // closure would be read again after each of them, locals are not.
        double* const data = x;
        const double* const splitTw = split;
        const double* rec = tw + 24 * j;
        const TTwiddle<O> w1 = LoadTwiddle<O>(rec, 24), w2 = LoadTwiddle<O>(rec + 2, 24);
        const TTwiddle<O> w3 = LoadTwiddle<O>(rec + 4, 24);
        // v[g][i]: output i of the group g of the stage of span n/4.
        V v[4][4];
        for (int g = 0; g < 4; ++g) {
            const double* p = data + 2 * (4 * cols * g + j);
            const V bRaw = O::Load(p + 2 * cols), cRaw = O::Load(p + 4 * cols), dRaw = O::Load(p + 6 * cols);
            V b = D::Tw(bRaw, w2), c = D::Tw(cRaw, w1), d = D::Tw(dRaw, w3);
            if constexpr (kFirst) {
                b = O::KeepFirst(b, bRaw);
                c = O::KeepFirst(c, cRaw);
                d = O::KeepFirst(d, dRaw);
            }
            Radix4<O, Inv>(O::Load(p), b, c, d, v[g]);
        }
#pragma GCC unroll 4
        for (int i = 0; i < 4; ++i) {
            const int64_t k = j + cols * i;
            LastStageTwiddles<O, Inv>(v[1][i], v[2][i], v[3][i], k, splitTw);
            if constexpr (std::is_same_v<Sink, std::nullptr_t>) {
                Butterfly4<O, Inv, Scaled>(data + 2 * k, n / 4, v[0][i], v[1][i], v[2][i], v[3][i], f);
            } else {
                V out[4];
                Radix4<O, Inv>(v[0][i], v[1][i], v[2][i], v[3][i], out);
                if constexpr (Scaled) {
                    for (int u = 0; u < 4; ++u)
                        out[u] = O::Mul(out[u], f);
                }
                sink(k, out);
            }
        }
    };
    columns(0, std::true_type{});
    for (int64_t j = O::W; j < cols; j += O::W)
        columns(j, std::false_type{});
}

// Radix16Last for n = 128, 256 or 512; false for any other n.
template <class O, bool Inv, bool Scaled>
bool Radix16LastOf(double* x, int64_t n, const double* tw, const double* split, double scale)
{
    switch (n) {
        case 128: Radix16Last<O, Inv, Scaled, 8>(x, tw, split, scale); return true;
        case 256: Radix16Last<O, Inv, Scaled, 16>(x, tw, split, scale); return true;
        case 512: Radix16Last<O, Inv, Scaled, 32>(x, tw, split, scale); return true;
        default: return false;
    }
}

template <class O1, class OW, bool Inv, bool Scaled>
void Radix4Stage(double* x, int64_t n, int64_t span, const double* tw, double scale, const double* split = nullptr)
{
    const int64_t q = span / 4;
    const int64_t recStep = 6 * (n / span);
    const typename O1::V f1 = O1::Splat(scale);
    const typename OW::V fw = OW::Splat(scale);
    int64_t j = 0;
    if constexpr (OW::W >= 2) {
        if constexpr (requires(typename OW::V v) { OW::MulTwSplit(v, v, v); }) {
            if (split != nullptr && span == n) {
                Radix4LastSplit<OW, Inv, Scaled>(x, n, split, fw);
                return;
            }
        }
        Radix4FirstPair<OW, Inv, Scaled>(x, n, span, tw, recStep, fw);
        j = OW::W;
    } else {
        for (int64_t g = 0; g < n; g += span) {
            double* p = x + 2 * g;
            Butterfly4<O1, Inv, Scaled>(p, q, O1::Load(p), O1::Load(p + 2 * q), O1::Load(p + 4 * q),
                                        O1::Load(p + 6 * q), f1);
        }
        j = 1;
    }
    for (; j < q; j += OW::W)
        Radix4Column<OW, Inv, Scaled>(x, n, span, j, tw + j * recStep, recStep, fw);
}

template <class O1, class OW, bool Inv, bool Scaled, int Size>
void FirstStagesOf(const double* src, double* x, int64_t n, const double* tw, double scale, int64_t tableN)
{
    if (n / Size >= OW::W)
        FirstStages<OW, Inv, Scaled, Size>(src, x, n, tw, scale, tableN);
    else
        FirstStages<O1, Inv, Scaled, Size>(src, x, n, tw, scale, tableN);
}

// The whole transform of n = Size W points (W = 4) in registers: the first
// stages of the four groups, one per lane, a transpose, and the last radix-4
// stage (span n) across the groups with the twiddles Radix4Stage takes.
// With src non-null the bit-reversal copy from src is fused (lane l then
// holds group rev(l), as in FirstStages).
template <class O, bool Inv, bool Scaled, int Size>
void WholeInRegisters(const double* src, double* x, const double* tw, double scale, const double* split)
{
    using V = typename O::V;
    static_assert(O::W == 4);
    constexpr int64_t n = Size * O::W;
    constexpr int kRev2[4] = {0, 2, 1, 3};
    const int* rev = Size == 8 ? kRev3 : kRev4;
    V in[Size], result[Size];
    for (int i = 0; i < Size; ++i)
        in[i] = src != nullptr ? O::Load(src + 2 * (rev[i] * O::W)) : LoadLanes<O>(x + 2 * i, 2 * Size);
    TFirstStageConsts<O, Size>(tw, n).template Group<Inv>([&](int i) { return in[i]; },
                                                          [&](int i, V v) { result[i] = v; });
    // t[b][g]: outputs 4b .. 4b + 3 of group g.
    V t[Size / 4][4];
    for (int b = 0; b < Size / 4; ++b) {
        V lanes[4];
        O::Transpose(result + 4 * b, lanes);
        for (int l = 0; l < 4; ++l)
            t[b][src != nullptr ? kRev2[l] : l] = lanes[l];
    }
    const V f = O::Splat(scale);
    for (int b = 0; b < Size / 4; ++b) {
        LastStageTwiddles<O, Inv>(t[b][1], t[b][2], t[b][3], 4 * b, split);
        Butterfly4<O, Inv, Scaled>(x + 8 * b, Size, t[b][0], t[b][1], t[b][2], t[b][3], f);
    }
}

// Bytes of one column strip of a cross stage (all rows).
inline constexpr int64_t kCrossStripBytes = 1048576;

inline bool OddOrder(int64_t n) { return (__builtin_ctzll(static_cast<unsigned long long>(n)) & 1) != 0; }

// The set of two values of OW's instruction set (OW itself, or OW::Pair),
// or nullptr_t when there is none.
template <class OW>
auto PairSetOf()
{
    if constexpr (OW::W == 2)
        return OW{};
    else if constexpr (requires { typename OW::Pair; })
        return typename OW::Pair{};
    else
        return nullptr;
}

// A set of two values whose vectors can be transposed (not nullptr_t).
template <class P>
concept PairTransposable = requires(const typename P::V* r, typename P::V* o)
{
    P::Transpose(r, o);
};

// The whole transform of 8 or 16 points in registers of two values, with
// exactly the operations of the first stages on one group (Group8,
// Group16): the lanes hold the group's halves (8) or the quarter pairs
// 0, 2 and 1, 3 (16), so that the last butterflies pair the two values of a
// vector; transposing two columns' vectors lines those up as neighbouring
// outputs. With src non-null the inputs come from src in natural order
// (every load before any store, so src may be x); else x holds them
// bit-reversed. WholePairs8Of is WholePairs8 from its loaded vectors v
// (v[k]: the values kRev3[k] and kRev3[k] + 1 of the natural order).
template <class O, bool Inv, bool Scaled>
inline void WholePairs8Of(typename O::V (&v)[4], double* x, const double* tw, double scale)
{
    using V = typename O::V;
    using D = Dir<O, Inv>;
    Span4<O, Inv>(v);
    const V c = O::Splat(tw[6]), negC = O::Splat(-tw[6]);
    // (lo, z) of each column: the second half times W8^k.
    const V z[4] = {v[0], O::KeepFirst(D::W8(v[1], c), v[1]), O::KeepFirst(D::Turn(v[2]), v[2]),
                    O::KeepFirst(D::W83(v[3], negC), v[3])};
    const V f = O::Splat(scale);
    for (int k = 0; k < 4; k += 2) {
        // lo + z to k, k + 1 and lo - z to k + 4, k + 5.
        V t[2];
        O::Transpose(z + k, t);
        StoreOut<O, Scaled>(x + 2 * k, O::Add(t[0], t[1]), f);
        StoreOut<O, Scaled>(x + 2 * (k + 4), O::Sub(t[0], t[1]), f);
    }
}

template <class O, bool Inv, bool Scaled>
void WholePairs8(const double* src, double* x, const double* tw, double scale)
{
    // Two 16-byte loads each: the real inverse's recombination has just
    // stored its source in halves, which a 32-byte load would not forward.
    typename O::V v[4];
    for (int k = 0; k < 4; ++k) {
        const double* p = src != nullptr ? src + 2 * kRev3[k] : x + 2 * k;
        v[k] = O::LoadSplit(p, src != nullptr ? p + 2 : p + 8);
    }
    WholePairs8Of<O, Inv, Scaled>(v, x, tw, scale);
}

template <class O, bool Inv, bool Scaled>
void WholePairs16(const double* src, double* x, const double* tw, double scale)
{
    using V = typename O::V;
    using D = Dir<O, Inv>;
    constexpr int kRev2[4] = {0, 2, 1, 3};
    // a[k] = (quarter 0, quarter 2) and b[k] = (quarter 1, quarter 3) at k.
    V a[4], b[4];
    for (int k = 0; k < 4; ++k) {
        if (src != nullptr) {
            a[k] = O::Load(src + 8 * kRev2[k]);
            b[k] = O::Load(src + 8 * kRev2[k] + 4);
        } else {
            a[k] = O::LoadSplit(x + 2 * k, x + 2 * (k + 8));
            b[k] = O::LoadSplit(x + 2 * (k + 4), x + 2 * (k + 12));
        }
    }
    Span4<O, Inv>(a);
    Span4<O, Inv>(b);
    const double* rec = tw + 6;  // record 1 of the 16-point table: W16, W16^2, W16^3
    const V c = O::Splat(rec[2]), negC = O::Splat(-rec[2]);
    const V w1 = O::LoadTw(rec, 0), w3 = O::LoadTw(rec + 4, 0);
    // Products by a twiddle with both products rounded, as the sets of one
    // value form them (16 points have always run on those).
    auto tw16 = [](V v, V w) {
        const V p = O::Mul(v, O::DupLo(w)), q = O::Mul(O::Swap(v), O::DupHi(w));
        return O::Add(p, Inv ? O::NegHi(q) : O::NegLo(q));
    };
    // Column j's twiddled inputs: quarter 0 raw, 1, 2, 3 as in Group16.
    a[1] = O::KeepFirst(tw16(a[1], w1), a[1]);
    b[1] = O::KeepFirst(tw16(b[1], w3), D::W8(b[1], c));
    a[2] = O::KeepFirst(D::W8(a[2], c), a[2]);
    b[2] = O::KeepFirst(D::W83(b[2], negC), D::Turn(b[2]));
    a[3] = O::KeepFirst(tw16(a[3], w3), a[3]);
    b[3] = O::KeepFirst(O::Sub(O::Splat(0.0), tw16(b[3], w1)), D::W83(b[3], negC));
    // (s1, s2) and (d1, t) of each column's radix-4 butterfly.
    V s[4], d[4];
    for (int j = 0; j < 4; ++j) {
        s[j] = O::Add(a[j], b[j]);
        d[j] = O::Sub(a[j], b[j]);
    }
    const V f = O::Splat(scale);
    for (int j = 0; j < 4; j += 2) {
        // Columns j, j + 1: outputs 0 and 2 (s1 +- s2) to j and j + 8,
        // outputs 1 and 3 (d1 +- Turn(t)) to j + 4 and j + 12.
        V e[2], o[2];
        O::Transpose(s + j, e);
        O::Transpose(d + j, o);
        StoreOut<O, Scaled>(x + 2 * j, O::Add(e[0], e[1]), f);
        StoreOut<O, Scaled>(x + 2 * (j + 8), O::Sub(e[0], e[1]), f);
        StoreOut<O, Scaled>(x + 2 * (j + 4), D::AddTurn(o[0], o[1]), f);
        StoreOut<O, Scaled>(x + 2 * (j + 12), D::SubTurn(o[0], o[1]), f);
    }
}

// WholePairs8 or WholePairs16 with the scale pointer of the table entries.
template <class O, bool Inv, int N>
void WholeSmall(const double* src, double* dst, const double* tw, const double* scale)
{
    if (scale != nullptr) {
        if constexpr (N == 8)
            WholePairs8<O, Inv, true>(src, dst, tw, *scale);
        else
            WholePairs16<O, Inv, true>(src, dst, tw, *scale);
    } else {
        if constexpr (N == 8)
            WholePairs8<O, Inv, false>(src, dst, tw, 1.0);
        else
            WholePairs16<O, Inv, false>(src, dst, tw, 1.0);
    }
}

// The radix passes. With src non-null the bit-reversal copy from src is
// fused into the first stages (src and x must not overlap); with firstDone
// the first stages have already run (fused over a larger array).
template <class O1, class OW, bool Inv, bool Scaled>
void RadixPassesT(const double* src, double* x, int64_t n, const double* tw, double scale, bool firstDone,
                  const double* split)
{
    if constexpr (PairTransposable<decltype(PairSetOf<OW>())>) {
        using OP = decltype(PairSetOf<OW>());
        if (!firstDone && n == 8) {
            WholePairs8<OP, Inv, Scaled>(src, x, tw, scale);
            return;
        }
        if (!firstDone && n == 16) {
            WholePairs16<OP, Inv, Scaled>(src, x, tw, scale);
            return;
        }
    }
    if (n == 4) {
        const typename O1::V f = O1::Splat(scale);
        const double* in = src != nullptr ? src : x;
        const int step = src != nullptr ? 2 : 1;  // copy order 0, 2, 1, 3
        typename O1::V v[4] = {O1::Load(in), O1::Load(in + 2 * step), O1::Load(in + 2 * (3 - step)), O1::Load(in + 6)};
        Span4<O1, Inv>(v);
        for (int k = 0; k < 4; ++k)
            StoreOut<O1, Scaled>(x + 2 * k, v[k], f);
        return;
    }
    const bool odd = OddOrder(n);
    const int64_t first = odd ? 8 : 16;
    if constexpr (OW::W == 4) {
        if (!firstDone && split != nullptr && n == first * OW::W) {
            if (odd)
                WholeInRegisters<OW, Inv, Scaled, 8>(src, x, tw, scale, split);
            else
                WholeInRegisters<OW, Inv, Scaled, 16>(src, x, tw, scale, split);
            return;
        }
    }
    if (!firstDone) {
        if (n == first) {
            if (odd)
                FirstStagesOf<O1, OW, Inv, Scaled, 8>(src, x, n, tw, scale, n);
            else
                FirstStagesOf<O1, OW, Inv, Scaled, 16>(src, x, n, tw, scale, n);
            return;
        }
        if (odd)
            FirstStagesOf<O1, OW, Inv, false, 8>(src, x, n, tw, scale, n);
        else
            FirstStagesOf<O1, OW, Inv, false, 16>(src, x, n, tw, scale, n);
    }
    int64_t span = first * 4;
    if constexpr (requires(typename OW::V v) { OW::MulTwSplit(v, v, v); }) {
        if (split != nullptr && n / 4 >= span) {
            for (; span < n / 4; span *= 4)
                Radix4Stage<O1, OW, Inv, false>(x, n, span, tw, scale);
            if (Radix16LastOf<OW, Inv, Scaled>(x, n, tw, split, scale))
                return;
        }
    }
    for (; span < n; span *= 4)
        Radix4Stage<O1, OW, Inv, false>(x, n, span, tw, scale);
    Radix4Stage<O1, OW, Inv, Scaled>(x, n, n, tw, scale, split);
}

template <class O1, class OW, bool Inv>
void RadixPasses(double* x, int64_t n, const double* tw, const double* scale, const double* split)
{
    if (scale != nullptr)
        RadixPassesT<O1, OW, Inv, true>(nullptr, x, n, tw, *scale, false, split);
    else
        RadixPassesT<O1, OW, Inv, false>(nullptr, x, n, tw, 1.0, false, split);
}

template <class O1, class OW, bool Inv>
void PermutedPasses(const double* src, double* x, int64_t n, const double* tw, const double* scale, const double* split)
{
    if (scale != nullptr)
        RadixPassesT<O1, OW, Inv, true>(src, x, n, tw, *scale, false, split);
    else
        RadixPassesT<O1, OW, Inv, false>(src, x, n, tw, 1.0, false, split);
}

// Radix passes of n = 32..512 points whose first stages have run.
template <class O1, class OW, bool Inv>
void LaterPasses(double* x, int64_t n, const double* tw, const double* scale, const double* split)
{
    if (scale != nullptr)
        RadixPassesT<O1, OW, Inv, true>(nullptr, x, n, tw, *scale, true, split);
    else
        RadixPassesT<O1, OW, Inv, false>(nullptr, x, n, tw, 1.0, true, split);
}

// The bit-reversal copy of n points from src with the first stages of the
// blocks of blockN points (32..512) that the array consists of, fused.
template <class O1, class OW, bool Inv>
void PermutedFirstStages(const double* src, double* x, int64_t n, int64_t blockN, const double* tw)
{
    if (OddOrder(blockN))
        FirstStagesOf<O1, OW, Inv, false, 8>(src, x, n, tw, 1.0, blockN);
    else
        FirstStagesOf<O1, OW, Inv, false, 16>(src, x, n, tw, 1.0, blockN);
}

// PermutedFirstStages of the inverse with the inverse recombination of a
// real transform fused into the loads (vector sets only).
template <class O1, class OW>
void InvRecombinedFirstStages(const double* pairs, double x0, double xHalf, const double* table, double* x, int64_t n,
                              int64_t blockN, const double* tw)
{
    const TInvRecombineSource rs{pairs, table, n, x0, xHalf};
    if (OddOrder(blockN))
        FirstStages<OW, true, false, 8, O1, true>(nullptr, x, n, tw, 1.0, blockN, &rs);
    else
        FirstStages<OW, true, false, 16, O1, true>(nullptr, x, n, tw, 1.0, blockN, &rs);
}

// Merge stages: radix-2 decimation-in-time from m-point blocks up to l
// points, butterflies walked in columns of 64 consecutive k across all block
// pairs. W_2M^(k + M/2) is taken as W_2M^k x (-i). Two stages run at once
// where there are four blocks or more: for each k < m/2 the values at k and
// k + m/2 of four neighbouring blocks go through both stages' butterflies in
// registers (the same operations, one pass over the data).
template <class OW, bool Inv>
struct TMerge {
    using V = typename OW::V;
    using D = Dir<OW, Inv>;
    // t := w x b; (a, b) := (a + t, a - t), the turned form for the upper half.
    static void Pair(V& a, V& b, const TTwiddle<OW>& w)
    {
        const V t = D::Tw(b, w);
        b = OW::Sub(a, t);
        a = OW::Add(a, t);
    }
    static void PairTurned(V& a, V& b, const TTwiddle<OW>& w)
    {
        const V u = D::Turn(D::Tw(b, w));
        b = OW::Sub(a, u);
        a = OW::Add(a, u);
    }
    // Two stages on four neighbouring blocks of m points: v the values at k,
    // h those at k + m/2 of each block; stride1 = blocks/2, stride2 =
    // blocks/4 (the table's steps of the two stages).
    static void Quad(V (&v)[4], V (&h)[4], const double* table, int64_t k, int64_t half, int64_t stride1,
                     int64_t stride2)
    {
        const auto w1 = LoadTwiddle<OW>(table + 2 * k * stride1, 2 * stride1);
        Pair(v[0], v[1], w1);
        PairTurned(h[0], h[1], w1);
        Pair(v[2], v[3], w1);
        PairTurned(h[2], h[3], w1);
        // Second stage: blocks of 2m, k and k + m/2 of the lower half (w2lo,
        // w2hi), k + m and k + 3m/2 turned.
        const auto w2lo = LoadTwiddle<OW>(table + 2 * k * stride2, 2 * stride2);
        const auto w2hi = LoadTwiddle<OW>(table + 2 * (k + half) * stride2, 2 * stride2);
        Pair(v[0], v[2], w2lo);
        PairTurned(v[1], v[3], w2lo);
        Pair(h[0], h[2], w2hi);
        PairTurned(h[1], h[3], w2hi);
    }
};

template <class O1, class OW, bool Inv>
void MergeStages(double* x, int64_t l, int64_t m, const double* table)
{
    using V = typename OW::V;
    using M = TMerge<OW, Inv>;
    int64_t blocks = l / m;
    for (; blocks >= 4; blocks /= 4, m *= 4) {
        const int64_t half = m / 2;
        const int64_t stride1 = blocks / 2, stride2 = blocks / 4;
        for (int64_t k0 = 0; k0 < half; k0 += 64) {
            const int64_t kEnd = k0 + 64 < half ? k0 + 64 : half;
            for (int64_t quad = 0; quad < blocks / 4; ++quad) {
                double* b = x + 2 * (4 * quad * m);
                for (int64_t k = k0; k < kEnd; k += OW::W) {
                    const int64_t lo = 2 * k, hi = 2 * (k + half);
                    V v[4], h[4];
                    for (int i = 0; i < 4; ++i) {
                        v[i] = OW::Load(b + 2 * m * i + lo);
                        h[i] = OW::Load(b + 2 * m * i + hi);
                    }
                    M::Quad(v, h, table, k, half, stride1, stride2);
                    for (int i = 0; i < 4; ++i) {
                        OW::Store(b + 2 * m * i + lo, v[i]);
                        OW::Store(b + 2 * m * i + hi, h[i]);
                    }
                }
            }
        }
    }
    if (blocks == 2) {
        const int64_t half = m / 2;
        double* p1 = x;
        double* p2 = x + 2 * m;
        for (int64_t k = 0; k < half; k += OW::W) {
            const auto w = LoadTwiddle<OW>(table + 2 * k, 2);
            V a = OW::Load(p1 + 2 * k), b = OW::Load(p2 + 2 * k);
            V c = OW::Load(p1 + 2 * (k + half)), d = OW::Load(p2 + 2 * (k + half));
            M::Pair(a, b, w);
            M::PairTurned(c, d, w);
            OW::Store(p1 + 2 * k, a), OW::Store(p2 + 2 * k, b);
            OW::Store(p1 + 2 * (k + half), c), OW::Store(p2 + 2 * (k + half), d);
        }
    }
}

// The 512-point leaves of an l-point block (l = 1024 or 2048, two or four
// leaves) with the merge stages run inside the last leaf's last stage: as
// each of its butterflies ends, the merge butterflies that take its results
// run at once on them and on the other leaves' finished values at the same
// positions. The same operations as the leaves' radix passes followed by
// MergeStages(x, l, 512): one pass over the data less. With firstDone the
// leaves' first stages have run. False (nothing done) for any other l.
template <class O1, class OW, bool Inv, bool Scaled>
bool MergedLeavesT(double* x, int64_t l, const double* tw, double scale, const double* split, const double* table,
                   bool firstDone)
{
    using V = typename OW::V;
    using M = TMerge<OW, Inv>;
    constexpr int64_t m = 512, half = m / 2, quarter = m / 4;
    if (l != 2 * m && l != 4 * m)
        return false;
    for (int64_t leaf = 0; leaf + m < l; leaf += m)
        RadixPassesT<O1, OW, Inv, Scaled>(nullptr, x + 2 * leaf, m, tw, scale, firstDone, split);
    double* last = x + 2 * (l - m);
    // The stages of RadixPassesT for 512 points before the last two.
    if (!firstDone)
        FirstStagesOf<O1, OW, Inv, false, 8>(nullptr, last, m, tw, scale, m);
    Radix4Stage<O1, OW, Inv, false>(last, m, 32, tw, scale);
    // out[u] is the last leaf's value at k + u m/4: u = 0, 1 in the lower
    // half, u = 2, 3 at the same positions of the upper half.
    if (l == 2 * m) {
        Radix16Last<OW, Inv, Scaled, m / 16>(last, tw, split, scale, [x, last, table](int64_t k, V(&out)[4]) {
            double* const first = x;
            double* const second = last;
            const double* const mergeTw = table;
            for (int u = 0; u < 2; ++u) {
                const int64_t lo = 2 * (k + quarter * u), hi = lo + 2 * half;
                const auto w = LoadTwiddle<OW>(mergeTw + lo, 2);
                V a = OW::Load(first + lo), c = OW::Load(first + hi);
                M::Pair(a, out[u], w);
                M::PairTurned(c, out[u + 2], w);
                OW::Store(first + lo, a), OW::Store(second + lo, out[u]);
                OW::Store(first + hi, c), OW::Store(second + hi, out[u + 2]);
            }
        });
        return true;
    }
    Radix16Last<OW, Inv, Scaled, m / 16>(last, tw, split, scale, [x, table](int64_t k, V(&out)[4]) {
        double* const data = x;
        const double* const mergeTw = table;
        for (int u = 0; u < 2; ++u) {
            const int64_t kk = k + quarter * u, lo = 2 * kk, hi = lo + 2 * half;
            V v[4], h[4];
            for (int i = 0; i < 3; ++i) {
                v[i] = OW::Load(data + 2 * m * i + lo);
                h[i] = OW::Load(data + 2 * m * i + hi);
            }
            v[3] = out[u];
            h[3] = out[u + 2];
            M::Quad(v, h, mergeTw, kk, half, 2, 1);
            for (int i = 0; i < 4; ++i) {
                OW::Store(data + 2 * m * i + lo, v[i]);
                OW::Store(data + 2 * m * i + hi, h[i]);
            }
        }
    });
    return true;
}

template <class O1, class OW, bool Inv>
bool MergedLeaves(double* x, int64_t l, const double* tw, const double* scale, const double* split,
                  const double* mergeTable, bool firstDone)
{
    if (scale != nullptr)
        return MergedLeavesT<O1, OW, Inv, true>(x, l, tw, *scale, split, mergeTable, firstDone);
    return MergedLeavesT<O1, OW, Inv, false>(x, l, tw, 1.0, split, mergeTable, firstDone);
}

// Cross stage of a split level with the column transforms walked along the
// rows: x is rowCount (A) blocks of cols (R) values; value k of block s is
// multiplied by its cross twiddle (cross[(k/4 * A + s) * 4 + k % 4]), then
// the A-point radix passes (the same stages, butterflies and twiddles as
// over a gathered column) run down all columns at once, every butterfly
// taking whole row segments. So every access streams along a row, and a
// butterfly's rows (at most eight) fit the ways of one cache set.
// Columns are taken in strips narrow enough for the strip's A segments to
// stay cached across all stages. Unscaled; twiddles are the A-point table.
template <class O, bool Inv>
void CrossColumns(double* x, int64_t rowCount, int64_t cols, const double* cross, const double* tw)
{
    using V = typename O::V;
    using D = Dir<O, Inv>;
    const int64_t a = rowCount;
    int64_t strip = kCrossStripBytes / (16 * a);
    if (strip < 8)
        strip = 8;
    if (strip > cols)
        strip = cols;
    const bool odd = OddOrder(a);
    const double c8 = odd ? tw[6 * (a / 8)] : tw[6 * (a / 16) + 2];
    const V c = O::Splat(c8), negC = O::Splat(-c8);
    // Row-segment butterfly over columns k0..k1 of rows r0 + {0, q, 2q, 3q}.
    auto rows4 = [&](int64_t r0, int64_t q, int64_t k0, int64_t k1, auto twiddle) {
        double* p0 = x + 2 * r0 * cols;
        const int64_t d = 2 * q * cols;
        for (int64_t k = k0; k < k1; k += O::W) {
            double* p = p0 + 2 * k;
            V b = O::Load(p + d), cc = O::Load(p + 2 * d), dd = O::Load(p + 3 * d);
            twiddle(b, cc, dd);
            V out[4];
            Radix4<O, Inv>(O::Load(p), b, cc, dd, out);
            for (int u = 0; u < 4; ++u)
                O::Store(p + u * d, out[u]);
        }
    };
    // The first pass reads a strip's rows and cross twiddles in runs of a
    // few lines, too short for the hardware prefetcher: past 2 MB of values
    // (beyond the second-level cache) the next rows' lines are asked for
    // while the current ones are worked on (9 to 19 % at 2^19 points).
    const bool prefetch = a * cols > 131072;
    for (int64_t k0 = 0; k0 < cols; k0 += strip) {
        const int64_t k1 = k0 + strip;
        // Cross twiddles and the span-4 stage in one pass; for odd orders the
        // radix-2 stage of span 8 joins them (eight rows at once).
        const int group = odd ? 8 : 4;
        for (int64_t s = 0; s < a; s += group) {
            double* p = x + 2 * s * cols;
            for (int64_t k = k0; k < k1; k += O::W) {
                const double* t = cross + 2 * (((k >> 2) * a + s) * 4 + (k & 3));
                // One line of each row and of the cross twiddles of the next
                // rows (k & 3 == 0: a new line of both).
                if (prefetch && (k & 3) == 0 && s + group < a) {
                    for (int u = 0; u < group; ++u) {
                        __builtin_prefetch(t + 8 * group + 8 * u);
                        __builtin_prefetch(p + 2 * ((group + u) * cols + k));
                    }
                }
                V v[2][4];
                for (int h = 0; h < group / 4; ++h) {
                    for (int u = 0; u < 4; ++u)
                        v[h][u] = D::Tw(O::Load(p + 2 * ((4 * h + u) * cols + k)), O::Load(t + 8 * (4 * h + u)));
                    Span4<O, Inv>(v[h]);
                }
                if (odd) {
                    // Radix-2 stage of span 8: z = x[j + 4] W8^j.
                    const V z[4] = {v[1][0], D::W8(v[1][1], c), D::Turn(v[1][2]), D::W83(v[1][3], negC)};
                    for (int j = 0; j < 4; ++j) {
                        O::Store(p + 2 * (j * cols + k), O::Add(v[0][j], z[j]));
                        O::Store(p + 2 * ((j + 4) * cols + k), O::Sub(v[0][j], z[j]));
                    }
                } else {
                    for (int u = 0; u < 4; ++u)
                        O::Store(p + 2 * (u * cols + k), v[0][u]);
                }
            }
        }
        for (int64_t span = odd ? 32 : 16; span <= a; span *= 4) {
            const int64_t q = span / 4;
            const int64_t recStep = 6 * (a / span);
            for (int64_t g = 0; g < a; g += span) {
                rows4(g, q, k0, k1, [](V&, V&, V&) {});
                if (span == 16) {
                    // Span 16 from record A/16 alone, as in the row passes.
                    const double* rec = tw + recStep;
                    const V w1 = O::LoadTw(rec, 0), w3 = O::LoadTw(rec + 4, 0);
                    rows4(g + 1, q, k0, k1, [&](V& b, V& cc, V& dd) {
                        b = D::W8(b, c);
                        cc = D::Tw(cc, w1);
                        dd = D::Tw(dd, w3);
                    });
                    rows4(g + 2, q, k0, k1, [&](V& b, V& cc, V& dd) {
                        b = D::Turn(b);
                        cc = D::W8(cc, c);
                        dd = D::W83(dd, negC);
                    });
                    rows4(g + 3, q, k0, k1, [&](V& b, V& cc, V& dd) {
                        b = D::W83(b, negC);
                        cc = D::Tw(cc, w3);
                        dd = O::Sub(O::Splat(0.0), D::Tw(dd, w1));
                    });
                    continue;
                }
                for (int64_t j = 1; j < q; ++j) {
                    const double* rec = tw + j * recStep;
                    const V w1 = O::LoadTw(rec, 0), w2 = O::LoadTw(rec + 2, 0), w3 = O::LoadTw(rec + 4, 0);
                    rows4(g + j, q, k0, k1, [&](V& b, V& cc, V& dd) {
                        b = D::Tw(b, w2);
                        cc = D::Tw(cc, w1);
                        dd = D::Tw(dd, w3);
                    });
                }
            }
        }
    }
}

// In-place bit reversal with whole vectors of two (n >= 8): one list entry
// exchanges the pairs (e, e+1), (e+H, e+H+1) with (f, f+1), (f+H, f+H+1),
// each pair transposed on the way (rev(e + 1) = f + H).
template <class O>
void BitRevInPlaceVector(double* x, int64_t n, const int32_t* list)
{
    using V = typename O::V;
    const int64_t h = n / 2;
    const int32_t* p = list;
    for (int64_t e = *p / 2; e > 0; e = *p / 2) {
        const int64_t f = p[1] / 2;
        p += 2;
        double* pe = x + 2 * e;
        double* pf = x + 2 * f;
        const V a = O::Load(pe), b = O::Load(pe + 2 * h), c = O::Load(pf), d = O::Load(pf + 2 * h);
        O::StoreTransposed(pe, pe + 2 * h, c, d);
        O::StoreTransposed(pf, pf + 2 * h, a, b);
    }
    int64_t e = 0;
    do {
        double* pe = x + 2 * e;
        const V a = O::Load(pe), b = O::Load(pe + 2 * h);
        O::StoreTransposed(pe, pe + 2 * h, a, b);
        e = *++p / 2;
    } while (e > 0);
}

void ScaleDoubles(double f, double* data, int64_t count)
{
    for (int64_t i = 0; i < count; ++i)
        data[i] *= f;
}

// Forward recombination of the real transform (see FFTReal.h), scalar: the
// pair (k, h - k) per step, every value from the inputs of that step.
void FwdRecombineScalar(double* data, int64_t h, const double* t)
{
    for (int64_t k = 1; 2 * k < h; ++k) {
        double* zk = data + 2 * k;
        double* zh = data + 2 * (h - k);
        const double a = zk[0], b = zk[1], c = zh[0], d = zh[1];
        const double A = t[2 * k], B = t[2 * k + 1];
        const double sum = b + d, diff = a - c;
        zk[0] = c + A * sum + B * diff;
        zh[0] = a - A * sum - B * diff;
        zk[1] = -d + B * sum - A * diff;
        zh[1] = -b + B * sum - A * diff;
    }
    data[h + 1] = -data[h + 1];
}

void InvRecombineScalar(const double* src, double* dst, int64_t h, const double* t)
{
    for (int64_t k = 1; 2 * k < h; ++k) {
        const double p = src[2 * k], q = src[2 * k + 1];
        const double r = src[2 * (h - k)], s = src[2 * (h - k) + 1];
        const double C = t[2 * k], S = t[2 * k + 1];
        const double pr = p + r, pmr = p - r, qs = q + s;
        dst[2 * k] = pr + S * pmr - C * qs;
        dst[2 * k + 1] = (q - s) + S * qs + C * pmr;
        dst[2 * (h - k)] = pr - S * pmr + C * qs;
        dst[2 * (h - k) + 1] = (s - q) + S * qs + C * pmr;
    }
    dst[h] = 2.0 * src[h];
    dst[h + 1] = -2.0 * src[h + 1];
}

// The recombination passes on vectors: the same formulas as the scalar
// ones, evaluated in the same order, for W values of k at once (the mirrored
// values H - k run backwards). With (a, b) = Z[k],
// (c, d) = Z[H-k], (A, B) = T[k]:
//   X[k]   = (c, -d) + (A, B) (b + d) + (B, -A) (a - c)
//   X[H-k] = (a, -b) + (-A, B) (b + d) + (-B, -A) (a - c)
template <class O>
inline void FwdRecombineStep(double* data, int64_t h, int64_t k, const double* t)
{
    using V = typename O::V;
    double* pk = data + 2 * k;
    double* ph = data + 2 * (h - k);
    const V v = O::Load(pk), w = O::LoadBackwards(ph), tab = O::Load(t + 2 * k);
    // (a - c, b + d), then each part in both lanes.
    const V sumDiff = AddSub<O>(v, w);
    const V sum = O::DupHi(sumDiff);
    const V diff = O::DupLo(sumDiff);
    // The table's sign changes commute with the products (exactly), so both
    // results share p = (A, B) (b + d) and q = (B, A) (a - c), whose signs
    // ride on the add-subtracts: the values of the formulas as written.
    const V p = O::Mul(tab, sum);
    const V q = O::Mul(O::Swap(tab), diff);
    const V xk = SubAdd<O>(SubAdd<O>(p, w), q);
    const V xh = O::Sub(AddSub<O>(O::NegHi(v), p), q);
    O::Store(pk, xk);
    O::StoreBackwards(ph, xh);
}

// With (p, q) = X[k], (r, s) = X[H-k], (C, S) = T[k] and M = (p - r, q + s):
//   Z[k]   = (p + r, q - s) + (S, S) M + (C, C) (-(q + s), p - r)
//   Z[H-k] = (p + r, s - q) + (S, S) (-(p - r), q + s) + (C, C) (q + s, p - r)
// v = X[k], w = X[H-k] (lanes in step), tab = T[k]; lane by lane.
// The sign changes ride on AddSub/SubAdd (exact, so the values are those
// of the formulas as written).
template <class O>
inline typename O::V InvRecombineLow(typename O::V v, typename O::V w, typename O::V tab)
{
    const auto m = AddSub<O>(v, w);
    return AddSub<O>(O::Add(SubAdd<O>(v, w), O::Mul(O::DupHi(tab), m)), O::Mul(O::DupLo(tab), O::Swap(m)));
}
template <class O>
inline typename O::V InvRecombineHigh(typename O::V v, typename O::V w, typename O::V tab)
{
    const auto m = AddSub<O>(v, w);
    return O::Add(AddSub<O>(SubAdd<O>(w, v), O::Mul(O::DupHi(tab), m)), O::Mul(O::DupLo(tab), O::Swap(m)));
}

template <class O>
inline void InvRecombineStep(const double* src, double* dst, int64_t h, int64_t k, const double* t)
{
    using V = typename O::V;
    const V v = O::Load(src + 2 * k), w = O::LoadBackwards(src + 2 * (h - k)), tab = O::Load(t + 2 * k);
    O::Store(dst + 2 * k, InvRecombineLow<O>(v, w, tab));
    O::StoreBackwards(dst + 2 * (h - k), InvRecombineHigh<O>(v, w, tab));
}

// Z[k] .. Z[k + W - 1] of the inverse recombination of rs (see
// TInvRecombineSource).

// upper: k >= H/2.
template <class O1, class O, bool Ends>
inline typename O::V InvRecombinedLoad(const TInvRecombineSource& rs, int64_t k, bool upper)
{
    const int64_t h = rs.H;
    const double* x = rs.Pairs;
    if (Ends && (k == 0 || k == h / 2)) {
        // The lanes that hold Z[0] or Z[H/2] one value at a time.
        alignas(64) double z[2 * O::W];
        for (int l = 0; l < O::W; ++l) {
            const int64_t j = k + l;
            if (j == 0) {
                z[2 * l] = rs.X0 + rs.XHalf;
                z[2 * l + 1] = rs.X0 - rs.XHalf;
            } else if (j == h / 2) {
                z[2 * l] = 2.0 * x[h];
                z[2 * l + 1] = -2.0 * x[h + 1];
            } else {
                O1::Store(z + 2 * l, InvRecombinedLoad<O1, O1>(rs, j, upper));
            }
        }
        return O::Load(z);
    }
    if (!upper)
        return InvRecombineLow<O>(O::Load(x + 2 * k), O::LoadBackwards(x + 2 * (h - k)), O::Load(rs.Table + 2 * k));
    // Z[H - j] for j = H - k, H - k - 1, ...: the mirrored inputs read backwards.
    const int64_t j = h - k;
    return InvRecombineHigh<O>(O::LoadBackwards(x + 2 * j), O::Load(x + 2 * k), O::LoadBackwards(rs.Table + 2 * j));
}

template <class O1, class OW>
void FwdRecombineVector(double* data, int64_t h, const double* t)
{
    int64_t k = 1;
    for (; k < OW::W && 2 * k < h; ++k)
        FwdRecombineStep<O1>(data, h, k, t);
    for (; 2 * k < h; k += OW::W)
        FwdRecombineStep<OW>(data, h, k, t);
    data[h + 1] = -data[h + 1];
}

template <class O1, class OW>
void InvRecombineVector(const double* src, double* dst, int64_t h, const double* t)
{
    // Z[H/2] first: in place, a vector step must not see it half written.
    const double mid0 = src[h], mid1 = src[h + 1];
    int64_t k = 1;
    for (; k < OW::W && 2 * k < h; ++k)
        InvRecombineStep<O1>(src, dst, h, k, t);
    for (; 2 * k < h; k += OW::W)
        InvRecombineStep<OW>(src, dst, h, k, t);
    dst[h] = 2.0 * mid0;
    dst[h + 1] = -2.0 * mid1;
}

// The inverse recombination of 16 real points' spectrum (InvRecombineVector
// on h = 8, Z[0] from x0 and xHalf) with WholePairs8 of the result, the
// values Z[k] going from one to the other in registers: the same values as
// recombining into a scratch array and transforming it from there. Every
// read comes before any write, so x may hold the pairs.
template <class O1, class O, bool Scaled>
inline void InvRecombinedPairs8(const double* pairs, double x0, double xHalf, const double* table, double* x,
                                const double* tw, double scale)
{
    using V1 = typename O1::V;
    V1 z[8];
    const double ends[4] = {x0 + xHalf, x0 - xHalf, 2.0 * pairs[8], -2.0 * pairs[9]};
    z[0] = O1::Load(ends);
    z[4] = O1::Load(ends + 2);
    for (int k = 1; k < 4; ++k) {
        const V1 v = O1::Load(pairs + 2 * k), w = O1::LoadBackwards(pairs + 2 * (8 - k));
        const V1 tab = O1::Load(table + 2 * k);
        z[k] = InvRecombineLow<O1>(v, w, tab);
        z[8 - k] = InvRecombineHigh<O1>(v, w, tab);
    }
    typename O::V v[4];
    for (int k = 0; k < 4; ++k)
        v[k] = O::Join(z[kRev3[k]], z[kRev3[k] + 1]);
    WholePairs8Of<O, true, Scaled>(v, x, tw, scale);
}

template <class O1, class O>
void InvRecombinedWhole8(const double* pairs, double x0, double xHalf, const double* table, double* x, const double* tw,
                         const double* scale)
{
    if (scale != nullptr)
        InvRecombinedPairs8<O1, O, true>(pairs, x0, xHalf, table, x, tw, *scale);
    else
        InvRecombinedPairs8<O1, O, false>(pairs, x0, xHalf, table, x, tw, 1.0);
}

template <class O1, class OW>
constexpr TFFTKernels MakeKernels(FFTPath path, const char* name)
{
    TFFTKernels k{
        path,
        name,
        {&RadixPasses<O1, OW, false>, &RadixPasses<O1, OW, true>},
        {&PermutedPasses<O1, OW, false>, &PermutedPasses<O1, OW, true>},
        {&LaterPasses<O1, OW, false>, &LaterPasses<O1, OW, true>},
        {&PermutedFirstStages<O1, OW, false>, &PermutedFirstStages<O1, OW, true>},
        {&MergeStages<O1, OW, false>, &MergeStages<O1, OW, true>},
        {&CrossColumns<OW, false>, &CrossColumns<OW, true>},
        &ScaleDoubles,
        &FFTBitRevInPlaceScalar,
        &FwdRecombineScalar,
        &InvRecombineScalar,
        {{nullptr, nullptr}, {nullptr, nullptr}},
        nullptr,
        {nullptr, nullptr},
        nullptr,
    };
    if constexpr (PairTransposable<decltype(PairSetOf<OW>())>) {
        using OP = decltype(PairSetOf<OW>());
        k.WholeSmall[0][0] = &WholeSmall<OP, false, 8>;
        k.WholeSmall[0][1] = &WholeSmall<OP, true, 8>;
        k.WholeSmall[1][0] = &WholeSmall<OP, false, 16>;
        k.WholeSmall[1][1] = &WholeSmall<OP, true, 16>;
    }
    if constexpr (OW::W == 2)
        k.BitRevInPlace = &BitRevInPlaceVector<OW>;
    if constexpr (requires { typename OW::Pair; })
        k.BitRevInPlace = &BitRevInPlaceVector<typename OW::Pair>;
    // The scalar reference keeps the recombination written out value by value.
    if constexpr (PairTransposable<decltype(PairSetOf<OW>())> && requires(const double* p) { OW::LoadBackwards(p); })
        k.InvRecombinedWhole8 = &InvRecombinedWhole8<O1, decltype(PairSetOf<OW>())>;
    if constexpr (requires(typename OW::V v) { OW::MulTwSplit(v, v, v); }) {
        k.MergedLeaves[0] = &MergedLeaves<O1, OW, false>;
        k.MergedLeaves[1] = &MergedLeaves<O1, OW, true>;
    }
    if constexpr (requires(const double* p) { OW::LoadBackwards(p); }) {
        k.FwdRecombine = &FwdRecombineVector<O1, OW>;
        k.InvRecombine = &InvRecombineVector<O1, OW>;
        k.InvRecombinedFirstStages = &InvRecombinedFirstStages<O1, OW>;
    }
    return k;
}

}  // namespace
