/*
 * Straight-line DFTs of 1, 2, 4 and 8 points, for interleaved complex data and for real data in
 * PermFormat. Each size is one template with a Scaled flag that multiplies only the first-stage
 * sums and differences, so each output carries the factor exactly once, since later steps only
 * add, subtract, turn or multiply by constants. A macro turns each template into a plain and a
 * scaled exported function, and the four kernel sets index these by order. Each kernel reads all
 * its inputs into locals before its first store, which is what lets source and destination be the
 * same array.
 */
#include "fft/SmallFFTKernels.h"

namespace {

// The double nearest to sqrt(1/2) and to sqrt(2): only these make the
// 8-point outputs equal the DFT values.
constexpr double kC = 0.7071067811865476;
constexpr double kBigC = 1.4142135623730951;

// One complex value as two doubles, real part first, matching the interleaved layout Ld and St
// use.
struct Cx {
    double re, im;
};

// The k-th complex value sits at doubles 2k and 2k+1; for example, k = 3 reads p[6] and p[7].
inline Cx Ld(const double* p, int k) { return {p[2 * k], p[2 * k + 1]}; }
inline void St(double* p, int k, Cx v)
{
    p[2 * k] = v.re;
    p[2 * k + 1] = v.im;
}
inline Cx operator+(Cx a, Cx b) { return {a.re + b.re, a.im + b.im}; }
inline Cx operator-(Cx a, Cx b) { return {a.re - b.re, a.im - b.im}; }
inline Cx operator*(Cx a, double f) { return {a.re * f, a.im * f}; }
// Quarter turns: i*z and -i*z by exchanging the parts.
inline Cx TurnI(Cx z) { return {-z.im, z.re}; }
inline Cx TurnNegI(Cx z) { return {z.im, -z.re}; }

// First-stage values are multiplied by the factor in the scaled forms.
template <bool Scaled>
struct Stage {
    // Read only when Scaled; the plain forms pass 1.0, and their calls return the value untouched.
    double f;
    template <typename T>
    T operator()(T v) const
    {
        if constexpr (Scaled)
            return v * f;
        return v;
    }
};

template <bool Scaled>
void C1(const double* src, double* dst, double f)
{
    St(dst, 0, Stage<Scaled>{f}(Ld(src, 0)));
}

template <bool Scaled>
void C2(const double* src, double* dst, double f)
{
    const Stage<Scaled> s{f};
    const Cx x0 = Ld(src, 0), x1 = Ld(src, 1);
    St(dst, 0, s(x0 + x1));
    St(dst, 1, s(x0 - x1));
}

template <bool Inv, bool Scaled>
void C4(const double* src, double* dst, double f)
{
    const Stage<Scaled> s{f};
    const Cx x0 = Ld(src, 0), x1 = Ld(src, 1), x2 = Ld(src, 2), x3 = Ld(src, 3);
    // Radix-2 first stage pairs inputs two apart; the factor is applied here, once per path.
    const Cx a0 = s(x0 + x2), b0 = s(x0 - x2), a1 = s(x1 + x3), b1 = s(x1 - x3);
    // Forward X1 = b0 - i b1, X3 = b0 + i b1; the inverse exchanges them.
    const Cx t = Inv ? TurnI(b1) : TurnNegI(b1);
    St(dst, 0, a0 + a1);
    St(dst, 1, b0 + t);
    St(dst, 2, a0 - a1);
    St(dst, 3, b0 - t);
}

template <bool Inv, bool Scaled>
void C8(const double* src, double* dst, double f)
{
    const Stage<Scaled> s{f};
    Cx a[4], b[4];
    // a[p] and b[p] are the first-stage sums and differences of inputs four apart. e is then the
    // 4-point DFT of the even samples x0, x2, x4, x6, and o is the same for the odd samples.
    for (int p = 0; p < 4; ++p) {
        const Cx lo = Ld(src, p), hi = Ld(src, p + 4);
        a[p] = s(lo + hi);
        b[p] = s(lo - hi);
    }
    auto turn = [](Cx z) { return Inv ? TurnI(z) : TurnNegI(z); };
    const Cx e[4] = {a[0] + a[2], b[0] + turn(b[2]), a[0] - a[2], b[0] - turn(b[2])};
    const Cx o[4] = {a[1] + a[3], b[1] + turn(b[3]), a[1] - a[3], b[1] - turn(b[3])};
    // t[k] = W^k·o[k] with W = e^(−iπ/4) forward, and its conjugate inverse. For example, forward
    // t1 = o1·(kC − i·kC) = ((re+im)·kC, (im−re)·kC).
    Cx t[4];
    t[0] = o[0];
    if (Inv) {
        t[1] = {(o[1].re - o[1].im) * kC, (o[1].re + o[1].im) * kC};
        t[2] = TurnI(o[2]);
        t[3] = {(o[3].re + o[3].im) * -kC, (o[3].im - o[3].re) * -kC};
    } else {
        t[1] = {(o[1].re + o[1].im) * kC, (o[1].im - o[1].re) * kC};
        t[2] = TurnNegI(o[2]);
        t[3] = {(o[3].re - o[3].im) * -kC, (o[3].re + o[3].im) * -kC};
    }
    // Final butterfly: X_k = e_k + t_k and X_(k+4) = e_k − t_k.
    for (int k = 0; k < 4; ++k) {
        St(dst, k, e[k] + t[k]);
        St(dst, k + 4, e[k] - t[k]);
    }
}

template <bool Scaled>
void R1(const double* src, double* dst, double f)
{
    dst[0] = Stage<Scaled>{f}(src[0]);
}

template <bool Scaled>
void R2(const double* src, double* dst, double f)
{
    const Stage<Scaled> s{f};
    const double x0 = src[0], x1 = src[1];
    dst[0] = s(x0 + x1);
    dst[1] = s(x0 - x1);
}

template <bool Scaled>
void R4Fwd(const double* src, double* dst, double f)
{
    const Stage<Scaled> s{f};
    const double x0 = src[0], x1 = src[1], x2 = src[2], x3 = src[3];
    // For x = (1, 2, 3, 4): s02 = 4, s31 = 6, d02 = −2, d31 = 2, giving (10, −2, −2, 2). That is
    // X0, X2, and X1 = −2 + 2i.
    const double s02 = s(x0 + x2), s31 = s(x3 + x1), d02 = s(x0 - x2), d31 = s(x3 - x1);
    dst[0] = s02 + s31;
    dst[1] = s02 - s31;
    dst[2] = d02;
    dst[3] = d31;
}

template <bool Scaled>
void R4Inv(const double* src, double* dst, double f)
{
    const Stage<Scaled> s{f};
    const double p0 = src[0], p1 = src[1], p2 = src[2], p3 = src[3];
    // Each pair X1 and X3 = conj(X1) adds 2·Re(X1·i^n), hence the doubled terms. Input (10, −2,
    // −2, 2) gives (4, 8, 12, 16), which is N times the original, since nothing divides by N.
    const double sum = s(p0 + p1), diff = s(p0 - p1), two2 = s(p2 + p2), two3 = s(p3 + p3);
    dst[0] = sum + two2;
    dst[1] = diff - two3;
    dst[2] = sum - two2;
    dst[3] = diff + two3;
}

template <bool Scaled>
void R8Fwd(const double* src, double* dst, double f)
{
    const Stage<Scaled> s{f};
    double a[4], b[4];
    for (int p = 0; p < 4; ++p) {
        a[p] = s(src[p] + src[p + 4]);
        b[p] = s(src[p] - src[p + 4]);
    }
    // u and v are the real and imaginary parts of W·b1 + W³·b3. So X1 = b0 + u + i(v − b2), and X3
    // = b0 − u + i(b2 + v).
    const double u = (b[1] - b[3]) * kC, v = (b[1] + b[3]) * -kC;
    const double y0 = (a[0] + a[2]) + (a[1] + a[3]);
    const double y1 = (a[0] + a[2]) - (a[1] + a[3]);
    const double y4 = a[0] - a[2], y5 = a[3] - a[1];
    dst[0] = y0;
    dst[1] = y1;
    dst[2] = b[0] + u;
    dst[3] = v - b[2];
    dst[4] = y4;
    dst[5] = y5;
    dst[6] = b[0] - u;
    dst[7] = b[2] + v;
}

template <bool Scaled>
void R8Inv(const double* src, double* dst, double f)
{
    const Stage<Scaled> s{f};
    const double p0 = src[0], p1 = src[1], p2 = src[2], p3 = src[3];
    const double p4 = src[4], p5 = src[5], p6 = src[6], p7 = src[7];
    const double sum = s(p0 + p1), diff = s(p0 - p1), two4 = s(p4 + p4), two5 = s(p5 + p5);
    const double d26 = s(p2 - p6), s37 = s(p3 + p7), s26 = s(p2 + p6), d37 = s(p3 - p7);
    const double e0 = sum + two4, e1 = sum - two4, g0 = diff - two5, g1 = diff + two5;
    // Conjugate pairs contribute twice their real part, so the twist uses sqrt(2) = 2·kC instead
    // of kC.
    const double u = (d26 - s37) * kBigC, v = (d26 + s37) * -kBigC;
    const double t26 = s26 + s26, t37 = d37 + d37;
    dst[0] = e0 + t26;
    dst[4] = e0 - t26;
    dst[2] = e1 - t37;
    dst[6] = e1 + t37;
    dst[1] = g0 + u;
    dst[5] = g0 - u;
    dst[3] = g1 + v;
    dst[7] = g1 - v;
}

}  // namespace

// The plain function passes 1.0, which the unscaled template never reads.
#define KV_SMALL_KERNEL(name, impl)                                                      \
    void SmallFFT_##name(const double* src, double* dst) { impl<false>(src, dst, 1.0); } \
    void SmallFFT_##name##Scaled(const double* src, double* dst, double f) { impl<true>(src, dst, f); }

namespace {
// These fix the direction flag, so that C4 and C8 match the macro's one-parameter template form.
template <bool S>
void C4F(const double* a, double* b, double f)
{
    C4<false, S>(a, b, f);
}
template <bool S>
void C4I(const double* a, double* b, double f)
{
    C4<true, S>(a, b, f);
}
template <bool S>
void C8F(const double* a, double* b, double f)
{
    C8<false, S>(a, b, f);
}
template <bool S>
void C8I(const double* a, double* b, double f)
{
    C8<true, S>(a, b, f);
}
}  // namespace

KV_SMALL_KERNEL(C1, C1)
KV_SMALL_KERNEL(C2, C2)
KV_SMALL_KERNEL(C4Fwd, C4F)
KV_SMALL_KERNEL(C4Inv, C4I)
KV_SMALL_KERNEL(C8Fwd, C8F)
KV_SMALL_KERNEL(C8Inv, C8I)
KV_SMALL_KERNEL(R1, R1)
KV_SMALL_KERNEL(R2, R2)
KV_SMALL_KERNEL(R4Fwd, R4Fwd)
KV_SMALL_KERNEL(R4Inv, R4Inv)
KV_SMALL_KERNEL(R8Fwd, R8Fwd)
KV_SMALL_KERNEL(R8Inv, R8Inv)
#undef KV_SMALL_KERNEL

const TSmallFFTKernelSet kSmallComplexForward = {
    {SmallFFT_C1, SmallFFT_C2, SmallFFT_C4Fwd, SmallFFT_C8Fwd},
    {SmallFFT_C1Scaled, SmallFFT_C2Scaled, SmallFFT_C4FwdScaled, SmallFFT_C8FwdScaled}};
// Entry k is the 2^k-point kernel; forward and inverse share the 1- and 2-point members.
const TSmallFFTKernelSet kSmallComplexInverse = {
    {SmallFFT_C1, SmallFFT_C2, SmallFFT_C4Inv, SmallFFT_C8Inv},
    {SmallFFT_C1Scaled, SmallFFT_C2Scaled, SmallFFT_C4InvScaled, SmallFFT_C8InvScaled}};
const TSmallFFTKernelSet kSmallRealForward = {
    {SmallFFT_R1, SmallFFT_R2, SmallFFT_R4Fwd, SmallFFT_R8Fwd},
    {SmallFFT_R1Scaled, SmallFFT_R2Scaled, SmallFFT_R4FwdScaled, SmallFFT_R8FwdScaled}};
const TSmallFFTKernelSet kSmallRealInverse = {
    {SmallFFT_R1, SmallFFT_R2, SmallFFT_R4Inv, SmallFFT_R8Inv},
    {SmallFFT_R1Scaled, SmallFFT_R2Scaled, SmallFFT_R4InvScaled, SmallFFT_R8InvScaled}};
