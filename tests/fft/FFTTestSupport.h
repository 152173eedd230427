// Shared helpers of the FFT engine tests: a long-double reference FFT, fixed
// random signals, error measures, owning spec handles and the kernel paths.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "fft/FFTKernels.h"
#include "fft/FFTSpec.h"

namespace fft_test {

using LComplex = std::complex<long double>;

constexpr double kEps = 0x1p-53;

// Allowed relative L2 error of a transform of 2^order points.
inline double Bound(int order) { return 2.0 * kEps * order; }

// Reference DFT in extended precision, O(N log N): iterative radix-2 with
// twiddles from sinl/cosl of exact angles. sign -1 forward, +1 inverse.
// The stages of up to kReferenceBlock points run block by block while the
// block is in cache, and each stage reads its twiddles side by side: the same
// butterflies on the same values in another order, so the same bits.
inline std::vector<LComplex> ReferenceDFT(std::vector<LComplex> x, int sign)
{
    const std::size_t n = x.size();
    for (std::size_t i = 1, j = 0; i < n; ++i) {
        std::size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap(x[i], x[j]);
    }
    const long double twoPi = 6.283185307179586476925286766559L;
    std::vector<LComplex> w(n / 2 + 1);
    for (std::size_t k = 0; k < n / 2; ++k) {
        const long double a = twoPi * static_cast<long double>(k) / static_cast<long double>(n);
        w[k] = LComplex(cosl(a), sign * sinl(a));
    }
    // One stage of `len` points over x[begin, end), its twiddles t[k] = w[k N / len] side by side.
    const auto stage = [&x](std::size_t len, std::size_t begin, std::size_t end, const LComplex* t) {
        for (std::size_t i = begin; i < end; i += len) {
            for (std::size_t k = 0; k < len / 2; ++k) {
                // Written out: the library's complex product checks for NaNs and is slow.
                const LComplex a = x[i + k + len / 2], b = t[k];
                const LComplex c(a.real() * b.real() - a.imag() * b.imag(), a.real() * b.imag() + a.imag() * b.real());
                x[i + k + len / 2] = x[i + k] - c;
                x[i + k] += c;
            }
        }
    };
    const auto twiddles = [&w, n](std::size_t len) {
        std::vector<LComplex> t(len / 2);
        for (std::size_t k = 0; k < len / 2; ++k)
            t[k] = w[k * (n / len)];
        return t;
    };
    constexpr std::size_t kReferenceBlock = std::size_t{1} << 13;
    const std::size_t block = std::min(n, kReferenceBlock);
    std::vector<std::vector<LComplex>> blockTwiddles;
    for (std::size_t len = 2; len <= block; len <<= 1)
        blockTwiddles.push_back(twiddles(len));
    for (std::size_t begin = 0; begin < n; begin += block) {
        std::size_t s = 0;
        for (std::size_t len = 2; len <= block; len <<= 1)
            stage(len, begin, begin + block, blockTwiddles[s++].data());
    }
    for (std::size_t len = 2 * block; len <= n; len <<= 1)
        stage(len, 0, n, twiddles(len).data());
    return x;
}

inline std::vector<double> RandomDoubles(std::size_t count, unsigned seed)
{
    std::mt19937_64 gen(seed);
    std::uniform_real_distribution<double> dist(-1.0, 1.0);
    std::vector<double> v(count);
    for (auto& d : v)
        d = dist(gen);
    return v;
}

inline std::vector<LComplex> ToLComplex(const std::vector<double>& interleaved)
{
    std::vector<LComplex> v(interleaved.size() / 2);
    for (std::size_t k = 0; k < v.size(); ++k)
        v[k] = LComplex(interleaved[2 * k], interleaved[2 * k + 1]);
    return v;
}

// Relative L2 error of `got` (interleaved doubles, count complex values)
// against `want` scaled by `factor`.
inline double RelativeError(const double* got, const std::vector<LComplex>& want, std::size_t count,
                            long double factor = 1.0L)
{
    long double err = 0, norm = 0;
    for (std::size_t k = 0; k < count; ++k) {
        const LComplex w = want[k] * factor;
        const LComplex g(got[2 * k], got[2 * k + 1]);
        err += std::norm(g - w);
        norm += std::norm(w);
    }
    return norm == 0 ? static_cast<double>(std::sqrt(err)) : static_cast<double>(std::sqrt(err / norm));
}

// Relative L2 distance of two real vectors.
inline double RelativeDistance(const double* got, const double* want, std::size_t count, long double factor = 1.0L)
{
    long double err = 0, norm = 0;
    for (std::size_t k = 0; k < count; ++k) {
        const long double w = want[k] * factor;
        err += (got[k] - w) * (got[k] - w);
        norm += w * w;
    }
    return static_cast<double>(std::sqrt(err / norm));
}

// Factor the reference result is multiplied by for a flag and direction.
inline long double FlagFactor(int flag, bool inverse, int order)
{
    const long double n = std::ldexp(1.0L, order);
    switch (flag) {
        case IPP_FFT_DIV_FWD_BY_N: return inverse ? 1.0L : 1.0L / n;
        case IPP_FFT_DIV_INV_BY_N: return inverse ? 1.0L / n : 1.0L;
        case IPP_FFT_DIV_BY_SQRTN: return 1.0L / std::sqrt(n);
        default: return 1.0L;
    }
}

inline constexpr int kFlags[] = {IPP_FFT_DIV_FWD_BY_N, IPP_FFT_DIV_INV_BY_N, IPP_FFT_DIV_BY_SQRTN,
                                 IPP_FFT_NODIV_BY_ANY};

// Owning handles of created specs.
struct ComplexSpec {
    IppsFFTSpec_C_64fc* p = nullptr;
    ComplexSpec(int order, int flag)
    {
        EXPECT_EQ(kv::builtin::ippsFFTInitAlloc_C_64fc(&p, order, flag, ippAlgHintNone), ippStsNoErr);
    }
    ~ComplexSpec()
    {
        if (p)
            kv::builtin::ippsFFTFree_C_64fc(p);
    }
    ComplexSpec(const ComplexSpec&) = delete;
    ComplexSpec& operator=(const ComplexSpec&) = delete;
};

struct RealSpec {
    IppsFFTSpec_R_64f* p = nullptr;
    RealSpec(int order, int flag)
    {
        EXPECT_EQ(kv::builtin::ippsFFTInitAlloc_R_64f(&p, order, flag, ippAlgHintNone), ippStsNoErr);
    }
    ~RealSpec()
    {
        if (p)
            kv::builtin::ippsFFTFree_R_64f(p);
    }
    RealSpec(const RealSpec&) = delete;
    RealSpec& operator=(const RealSpec&) = delete;
};

// Forces one kernel path for the lifetime of the object and restores the
// engine's own choice afterwards. Ok is false (nothing forced) when the CPU
// lacks the path: the caller then skips it.
class PathScope {
public:
    explicit PathScope(FFTPath path) : Ok(FFTForcePath(path)) {}
    ~PathScope() { FFTForcePath(FFTBestPath()); }
    bool Ok;
};

inline const FFTPath kPaths[] = {FFTPath::Scalar, FFTPath::SSE2, FFTPath::AVX2, FFTPath::AVX512};

inline std::string PathName(FFTPath p)
{
    switch (p) {
        case FFTPath::Scalar: return "Scalar";
        case FFTPath::SSE2: return "SSE2";
        case FFTPath::AVX2: return "AVX2";
        default: return "AVX512";
    }
}

inline bool UnderSanitizer()
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return true;
#else
    return false;
#endif
}

}  // namespace fft_test
