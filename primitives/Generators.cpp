// Signal generators: uniform and normal pseudo-random numbers, a sampled
// cosine tone, a triangle wave and the Jaehne test signal.
//
// Intermediates are long double (64-bit significand) and rounded only where a
// value is stored: the white-noise source of the audio chain depends on the
// uniform generator's stream bit for bit. The caller owns the seed word and
// the phase; a call that fails its checks leaves both untouched.
#include <cmath>
#include <cstdint>

#include "primitives/Builtins.h"
#include "core/PrimitiveCore.h"
#include "primitives/SaturateRound.h"

namespace {

using kv::primitives::Saturate;
using kv::primitives::TruncToInt16Wrap;
using kv::primitives::TruncToInt32;

constexpr double kTwoPi = 6.283185307179586;
constexpr double kPi = 3.141592653589793;
constexpr double kHalfPi = 1.5707963267948966;
constexpr double kFourPi = 12.566370614359172;
constexpr double kInvTwoPi = 0.15915494309189535;

// Slightly above 2^-32 (bits 3DF0000000000007): the uniform stream depends on it.
constexpr double kUniformScale = 2.3283064365387e-10;
// Slightly below 2^-31 (bits 3DFFFFFFFFFFFD09).
constexpr double kGaussScale = 4.656612873077e-10;

constexpr uint32_t kLcgMul = 69069;
constexpr uint32_t kLcgAdd = 1013904243;

// Subtract-with-borrow source combined with a congruential word. Every call
// of a random member sets it up afresh from the caller's seed word and hands
// back the newest word `a` as the next seed.
class DirectRandomGenerator {
public:
    explicit DirectRandomGenerator(uint32_t seed) : a_(seed), b_(seed * kLcgMul + kLcgAdd), d_(b_ * kLcgMul + kLcgAdd)
    {
    }

    int32_t Next()
    {
        l_ = l_ * kLcgMul + kLcgAdd;
        uint32_t x = b_ - d_ - borrow_;
        if (x & 0x80000000u) {
            x -= 18;
            borrow_ = 1;
        } else {
            borrow_ = 0;
        }
        d_ = b_;
        b_ = a_;
        a_ = x;
        return static_cast<int32_t>(x + l_);
    }

    uint32_t Seed() const { return a_; }

private:
    uint32_t a_;
    uint32_t b_;
    uint32_t d_;
    uint32_t borrow_ = 1;
    uint32_t l_ = 1131199209;  // 436CBAE9
};

// Fills len values mid + u * scale, each stored through `store`, and writes
// the next seed word.
template <typename T, typename Store>
void FillUniform(T* pDst, int len, long double mid, long double scale, unsigned int* pSeed, Store store)
{
    DirectRandomGenerator gen(*pSeed);
    for (int i = 0; i < len; ++i)
        pDst[i] = store(mid + static_cast<long double>(gen.Next()) * scale);
    *pSeed = gen.Seed();
}

bool PhaseInRange(Ipp32f phase) { return phase >= 0.0f && static_cast<double>(phase) < kTwoPi; }

bool RelFreqOutOfRange(Ipp32f rFreq) { return rFreq < 0.0f || rFreq >= 0.5f; }

// The phase after len samples, reduced to [0, 2pi); 0 when the reduction
// misses that range. The tone floors a double-rounded product, the triangle
// an extended one.
template <bool ExtendedFloor>
Ipp32f PhaseAfter(long double w, int len, Ipp32f phase)
{
    const long double p = w * len + phase;
    const long double turns = p * static_cast<long double>(kInvTwoPi);
    const long double f = ExtendedFloor ? std::floor(turns) : std::floor(static_cast<double>(turns));
    const long double q = p - f * static_cast<long double>(kTwoPi);
    if (q < 0 || q >= static_cast<long double>(kTwoPi))
        return 0.0f;
    return static_cast<Ipp32f>(q);
}

}  // namespace

IppStatus kv::builtin::ippsRandUniform_Direct_64f(Ipp64f* pDst, int len, Ipp64f low, Ipp64f high, unsigned int* pSeed)
{
    if (pDst == nullptr || pSeed == nullptr)
        return ippStsNullPtrErr;
    if (len < 1)
        return ippStsSizeErr;
    const long double scale = (static_cast<long double>(high) - static_cast<long double>(low)) * kUniformScale;
    const long double mid = (static_cast<long double>(low) + static_cast<long double>(high)) * 0.5L;
    FillUniform(pDst, len, mid, scale, pSeed, [](long double v) { return static_cast<Ipp64f>(v); });
    return ippStsNoErr;
}

IppStatus kv::builtin::ippsRandUniform_Direct_16s(Ipp16s* pDst, int len, Ipp16s low, Ipp16s high, unsigned int* pSeed)
{
    if (pDst == nullptr || pSeed == nullptr)
        return ippStsNullPtrErr;
    if (len < 1)
        return ippStsSizeErr;
    const int32_t span = static_cast<int32_t>(high) - low;
    const int32_t sum = static_cast<int32_t>(low) + high;
    const long double scale = static_cast<long double>(span) * kUniformScale;
    const long double mid = static_cast<long double>(sum) * 0.5L;
    FillUniform(pDst, len, mid, scale, pSeed, TruncToInt16Wrap);
    return ippStsNoErr;
}

IppStatus kv::builtin::ippsRandGauss_Direct_16s(Ipp16s* pDst, int len, Ipp16s mean, Ipp16s stdDev, unsigned int* pSeed)
{
    if (pDst == nullptr || pSeed == nullptr)
        return ippStsNullPtrErr;
    if (len < 1)
        return ippStsSizeErr;
    DirectRandomGenerator gen(*pSeed);
    double z1 = 0, z2 = 0, f = 0;
    // Polar method: rejected pairs stay consumed from the stream.
    auto drawPair = [&] {
        long double e1, e2, s;
        do {
            e1 = static_cast<long double>(gen.Next()) * kGaussScale;
            e2 = static_cast<long double>(gen.Next()) * kGaussScale;
            s = e1 * e1 + e2 * e2;
        } while (s >= 1 || s == 0);
        z1 = static_cast<double>(e1);
        z2 = static_cast<double>(e2);
        const double sd = static_cast<double>(s);
        f = std::sqrt(static_cast<double>(-2.0L * std::log(sd) / sd));
    };
    auto sample = [&](double z) {
        const long double g = static_cast<long double>(f) * stdDev;
        return Saturate<Ipp16s>(TruncToInt32(mean + z * g));
    };
    drawPair();
    int i = 0;
    for (; len - i >= 2; i += 2) {
        pDst[i] = sample(z2);
        pDst[i + 1] = sample(z1);
        drawPair();
    }
    if (i < len)
        pDst[i] = sample(z2);
    *pSeed = gen.Seed();
    return ippStsNoErr;
}

IppStatus kv::builtin::ippsTone_Direct_16s(Ipp16s* pDst, int len, Ipp16s magn, Ipp32f rFreq, Ipp32f* pPhase,
                                           IppHintAlgorithm /*hint*/)
{
    if (pPhase == nullptr)
        return ippStsNullPtrErr;
    if (magn < 1)
        return ippStsToneMagnErr;
    if (RelFreqOutOfRange(rFreq))
        return ippStsToneFreqErr;
    if (!PhaseInRange(*pPhase))
        return ippStsTonePhaseErr;
    if (pDst == nullptr)
        return ippStsNullPtrErr;
    if (len < 1)
        return ippStsSizeErr;

    const Ipp32f phase = *pPhase;
    const long double w = static_cast<long double>(kTwoPi) * rFreq;
    *pPhase = PhaseAfter<false>(w, len, phase);

    // Two interleaved recurrences (even and odd samples) on cos(2w) after
    // the first four samples; y0 and y1 enter them rounded to double.
    long double y[4];
    y[0] = static_cast<double>(magn * static_cast<long double>(std::cos(static_cast<double>(phase))));
    pDst[0] = TruncToInt16Wrap(y[0]);
    if (len == 1)
        return ippStsNoErr;
    y[1] = static_cast<double>(magn * static_cast<long double>(std::cos(static_cast<double>(phase + w))));
    pDst[1] = TruncToInt16Wrap(y[1]);
    const long double k = 2.0 * std::cos(static_cast<double>(w));
    if (len > 2) {
        y[2] = k * y[1] - y[0];
        pDst[2] = TruncToInt16Wrap(y[2]);
    }
    if (len > 3) {
        y[3] = k * y[2] - y[1];
        pDst[3] = TruncToInt16Wrap(y[3]);
    }
    const long double bigK = k * k - 2;
    for (int n = 4; n < len; ++n) {
        // y[n & 3] holds y[n-4]; y[(n-2) & 3] holds y[n-2].
        const long double next = bigK * y[(n - 2) & 3] - y[n & 3];
        y[n & 3] = next;
        pDst[n] = TruncToInt16Wrap(next);
    }
    return ippStsNoErr;
}

IppStatus kv::builtin::ippsTriangle_Direct_16s(Ipp16s* pDst, int len, Ipp16s magn, Ipp32f rFreq, Ipp32f asym,
                                               Ipp32f* pPhase)
{
    if (pPhase == nullptr)
        return ippStsNullPtrErr;
    if (magn < 1)
        return ippStsTrnglMagnErr;
    if (RelFreqOutOfRange(rFreq))
        return ippStsTrnglFreqErr;
    if (!(asym >= -kPi && asym < kPi))
        return ippStsTrnglAsymErr;
    if (!PhaseInRange(*pPhase))
        return ippStsTrnglPhaseErr;
    if (pDst == nullptr)
        return ippStsNullPtrErr;
    if (len < 1)
        return ippStsSizeErr;

    const Ipp32f phase = *pPhase;
    const long double w = static_cast<long double>(kTwoPi) * rFreq;
    *pPhase = PhaseAfter<true>(w, len, phase);

    // Falls from +magn to -magn over A radians of phase, rises back over B.
    const long double m = magn;
    const long double a = kPi + static_cast<long double>(asym);
    const long double b = kPi - static_cast<long double>(asym);
    const long double slope = kFourPi * m * rFreq;
    const long double d1 = static_cast<double>(-slope / a);
    const long double d2 = static_cast<double>(slope / b);
    const long double e1 = static_cast<double>(kFourPi * m / a);
    const long double e2 = static_cast<double>(kFourPi * m / b);
    const long double rB = -b / a;
    const long double rA = -a / b;
    const long double h = m - m * rB;
    const long double g = static_cast<double>(m * rA - m);

    long double y;
    long double step;
    if (phase < a) {
        y = m * (1 - (static_cast<long double>(phase) + phase) / a);
        step = d1;
    } else {
        y = m * (((phase - a) * 2) / b - 1);
        step = d2;
    }
    bool rising = step > 0;
    for (int n = 0; n < len; ++n) {
        pDst[n] = TruncToInt16Wrap(y);
        const long double next = y + step;
        if (rising && next > m) {
            // Reflect the overshoot off the top with the falling slope.
            const long double r = next * rB + h;
            if (r >= -m) {
                y = r;
                step = d1;
                rising = false;
            } else {
                y = next - e2;
            }
        } else if (!rising && next < -m) {
            const long double r = next * rA + g;
            if (r <= m) {
                y = r;
                step = d2;
                rising = true;
            } else {
                y = next + e1;
            }
        } else {
            y = next;
        }
    }
    return ippStsNoErr;
}

IppStatus kv::builtin::ippsVectorJaehne_64f(Ipp64f* pDst, int len, Ipp64f magn)
{
    if (pDst == nullptr)
        return ippStsNullPtrErr;
    if (len < 1)
        return ippStsSizeErr;
    if (magn < 0)
        return ippStsJaehneErr;
    if (len == 1) {
        pDst[0] = 0.0;
        return ippStsNoErr;
    }
    // pDst[n] = magn * sin(pi n^2 / (2 len)).
    const long double k = static_cast<double>(kHalfPi / len);
    for (int n = 0; n < len; ++n) {
        const double arg = static_cast<double>(n * (k * n));
        pDst[n] = static_cast<Ipp64f>(magn * static_cast<long double>(std::sin(arg)));
    }
    return ippStsNoErr;
}
