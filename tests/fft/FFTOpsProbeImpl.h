// The probes of FFTOpsProbe.h for one operation set O, through the same
// helpers the kernels use. Included once per set by FFTOpsProbe<Set>.cpp,
// each compiled with its set's flags; nothing of the test framework is
// compiled with them.
#pragma once

#include "fft/FFTKernelsImpl.h"
#include "tests/fft/FFTOpsProbe.h"

namespace {

// Each static member adapts one operation or kernel helper of O to plain double arrays. It loads
// inputs into V with O::Load, runs the helper and stores the result with O::Store, so a vector is
// 2 W doubles and vector i of a batch starts at double 2 W i.
template <class O>
struct Probes {
    using V = typename O::V;
    static constexpr int W = O::W;

    static V Ld(const double* p) { return O::Load(p); }
    static void St(double* p, V v) { O::Store(p, v); }

    static bool Element(fft_test::ProbeOp op, const double* xp, const double* yp, double* out)
    {
        using fft_test::ProbeOp;
        // Both operands are loaded whole even for one-operand operations, so the caller must give
        // 2 W readable doubles at yp as well as at xp.
        const V x = Ld(xp), y = Ld(yp);
        // The constant comes from y's first double alone and is splatted to every lane; the W83
        // probes get its negation, as the ProbeOp comments state.
        const V c = O::Splat(yp[0]), negC = O::Splat(-yp[0]);
        using F = Dir<O, false>;
        using I = Dir<O, true>;
        V r;
        switch (op) {
            case ProbeOp::MulTw: r = O::MulTw(x, y); break;
            case ProbeOp::MulConjTw: r = O::MulConjTw(x, y); break;
            case ProbeOp::MulTwSplit:
            case ProbeOp::MulConjTwSplit:
                // Sets without O::MulTwSplit return false here rather than failing to compile; y's
                // parts are passed apart through O::DupLo and O::DupHi.
                if constexpr (requires { O::MulTwSplit(x, x, x); }) {
                    const V wr = O::DupLo(y), wi = O::DupHi(y);
                    r = op == ProbeOp::MulTwSplit ? F::TwSplit(x, wr, wi) : I::TwSplit(x, wr, wi);
                    // Without this break, control would fall through into the MulI case and
                    // overwrite r.
                    break;
                } else {
                    return false;
                }
            case ProbeOp::MulI: r = O::MulI(x); break;
            case ProbeOp::MulNegI: r = O::MulNegI(x); break;
            case ProbeOp::E8P: r = O::E8P(x); break;
            case ProbeOp::E8Q: r = O::E8Q(x); break;
            case ProbeOp::AddSub:
            case ProbeOp::SubAdd:
                // The vector sets' own (or their sign-flip form); the scalar
                // set has neither.
                if constexpr (requires { O::NegLo(x); }) {
                    // Only sets with O::NegLo reach these helpers.
                    r = op == ProbeOp::AddSub ? AddSub<O>(x, y) : SubAdd<O>(x, y);
                    break;
                } else {
                    return false;
                }
            case ProbeOp::AddTurnFwd: r = F::AddTurn(x, y); break;
            case ProbeOp::SubTurnFwd: r = F::SubTurn(x, y); break;
            case ProbeOp::AddTurnInv: r = I::AddTurn(x, y); break;
            case ProbeOp::SubTurnInv: r = I::SubTurn(x, y); break;
            case ProbeOp::W8Fwd: r = F::W8(x, c); break;
            case ProbeOp::W83Fwd: r = F::W83(x, negC); break;
            case ProbeOp::W8Inv: r = I::W8(x, c); break;
            case ProbeOp::W83Inv: r = I::W83(x, negC); break;
            // An unlisted op returns false and leaves out unwritten.
            default: return false;
        }
        St(out, r);
        return true;
    }

    static void LoadLanesP(const double* p, int64_t laneStride, double* out) { St(out, LoadLanes<O>(p, laneStride)); }

    static void StoreLanesP(const double* in, double* p, int64_t laneStride, bool reversedLanes)
    {
        V r[W];
        // The W vectors are gathered from consecutive 2 W-double blocks before StoreLanes scatters
        // them to p.
        for (int i = 0; i < W; ++i)
            r[i] = Ld(in + 2 * W * i);
        StoreLanes<O>(p, laneStride, r, reversedLanes);
    }

    static void TransposeP(const double* in, double* out)
    {
        // For sets without O::Transpose the body is empty and out is left as it was.
        if constexpr (requires(const V* r, V* o) { O::Transpose(r, o); }) {
            V r[W], o[W];
            for (int i = 0; i < W; ++i)
                r[i] = Ld(in + 2 * W * i);
            O::Transpose(r, o);
            for (int i = 0; i < W; ++i)
                St(out + 2 * W * i, o[i]);
        }
    }

    // The same requirement as TransposeP's, so Make's null pointer and the empty body always
    // agree.
    static constexpr bool kHasTranspose = requires(const V* r, V* o) { O::Transpose(r, o); };

    static void LoadTwP(const double* rec, int64_t stride, double* out) { St(out, O::LoadTw(rec, stride)); }

    template <bool Inv>
    static void TwiddleProductsP(const double* x, const double* rec, int64_t stride, double* out)
    {
        // LoadTwiddle is the load the kernels use, which may differ from O::LoadTw, so the product
        // matches the kernels' own; Inv selects the conjugated product.
        St(out, Dir<O, Inv>::Tw(Ld(x), LoadTwiddle<O>(rec, stride)));
    }

    static void LoadSplitTwP(const double* p, double* out)
    {
        // With W = 1 nothing is stored and out is left unchanged.
        if constexpr (W >= 2)
            St(out, LoadSplitTw<O>(p));
    }

    static void LoadBackwardsP(const double* p, double* out)
    {
        // The plain load gives the same values as a backwards load only when W is 1, where the run
        // holds just the value at p.
        if constexpr (requires { O::LoadBackwards(p); })
            St(out, O::LoadBackwards(p));
        else
            St(out, Ld(p));
    }

    static void StoreBackwardsP(double* p, const double* in)
    {
        if constexpr (requires(V v) { O::StoreBackwards(p, v); })
            O::StoreBackwards(p, Ld(in));
        else
            St(p, Ld(in));
    }

    static void KeepFirstP(const double* twiddled, const double* raw, double* out)
    {
        // Returning raw whole agrees with keeping the first value only when W is 1.
        if constexpr (requires(V v) { O::KeepFirst(v, v); })
            St(out, O::KeepFirst(Ld(twiddled), Ld(raw)));
        else
            St(out, Ld(raw));
    }

    template <bool Inv>
    static void Group8P(const double* in, double c, double* out)
    {
        // The lambdas map index i to vector i at in or out plus 2 W i, the same layout as the
        // other probes; c and -c are splatted to every lane.
        Group8<O, Inv>([&](int i) { return Ld(in + 2 * W * i); }, [&](int i, V v) { St(out + 2 * W * i, v); },
                       O::Splat(c), O::Splat(-c));
    }

    template <bool Inv>
    static void Group16P(const double* in, double c, const double* w1, const double* w3, double* out)
    {
        // w1 and w3 are loaded with stride 0, so every lane gets the same single twiddle.
        Group16<O, Inv>([&](int i) { return Ld(in + 2 * W * i); }, [&](int i, V v) { St(out + 2 * W * i, v); },
                        O::Splat(c), O::Splat(-c), O::LoadTw(w1, 0), O::LoadTw(w3, 0));
    }

    template <bool Inv>
    static void LastStageTwiddlesP(double* b, double* c, double* d, int64_t j, const double* split)
    {
        // For sets without split multiplies, b, c and d are left unchanged.
        if constexpr (requires(V v) { O::MulTwSplit(v, v, v); }) {
            V vb = Ld(b), vc = Ld(c), vd = Ld(d);
            // vb, vc and vd are lvalues that LastStageTwiddles updates in place, hence the load
            // before and the store after.
            LastStageTwiddles<O, Inv>(vb, vc, vd, j, split);
            St(b, vb), St(c, vc), St(d, vd);
        }
    }

    static fft_test::TFFTOpsProbe Make(FFTPath path)
    {
        // The order follows TFFTOpsProbe's members; in each two-entry array, index 0 is the
        // forward form and index 1 the inverse, conjugated one.
        return {path,
                W,
                &Element,
                &LoadLanesP,
                &StoreLanesP,
                &LoadTwP,
                {&TwiddleProductsP<false>, &TwiddleProductsP<true>},
                kHasTranspose ? &TransposeP : nullptr,
                &LoadSplitTwP,
                &LoadBackwardsP,
                &StoreBackwardsP,
                &KeepFirstP,
                {&Group8P<false>, &Group8P<true>},
                {&Group16P<false>, &Group16P<true>},
                {&LastStageTwiddlesP<false>, &LastStageTwiddlesP<true>}};
    }
};

}  // namespace
