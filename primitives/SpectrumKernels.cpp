#include "primitives/SpectrumKernels.h"

#include <cmath>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "primitives/VectorPath.h"

namespace {
#if defined(__x86_64__)
// The largest of a vector loop's lanes.
template <std::size_t N>
double LargestLane(const double (&ALanes)[N])
{
    double largest = ALanes[0];
    for (std::size_t k = 1; k < N; ++k)
        largest = ALanes[k] > largest ? ALanes[k] : largest;
    return largest;
}

// The squares of bins 1.. four at a time into AScratch (in order), and the
// largest of them (0 when none is larger; NaN never wins); AFirst receives
// the first bin not done.
// Bins k .. k + 3: re * re + im * im of bins k, k + 2, k + 1, k + 3 by the
// pairwise sum, then put in order and stored.
__attribute__((target("avx2"))) inline __m256d SquaresOfFour(const Ipp64fc* ABins, std::uint32_t k, double* AScratch)
{
    const __m256d a = _mm256_loadu_pd(&ABins[k].re);
    const __m256d b = _mm256_loadu_pd(&ABins[k + 2].re);
    const __m256d ordered = _mm256_permute4x64_pd(_mm256_hadd_pd(_mm256_mul_pd(a, a), _mm256_mul_pd(b, b)), 0xD8);
    _mm256_storeu_pd(AScratch + k, ordered);
    return ordered;
}

// The squares of bins 1.. four at a time into AScratch, and the largest of
// them (0 when none is larger; NaN never wins: _mm256_max_pd gives its
// second operand when unordered); AFirst receives the first bin not done.
__attribute__((target("avx2"))) double SquaresAvx2(const Ipp64fc* ABins, std::uint32_t ACount, double* AScratch,
                                                   std::uint32_t& AFirst)
{
    __m256d lane0 = _mm256_setzero_pd(), lane1 = _mm256_setzero_pd();
    std::uint32_t j = 1;
    for (; j + 8 <= ACount; j += 8) {
        lane0 = _mm256_max_pd(SquaresOfFour(ABins, j, AScratch), lane0);
        lane1 = _mm256_max_pd(SquaresOfFour(ABins, j + 4, AScratch), lane1);
    }
    for (; j + 4 <= ACount; j += 4)
        lane0 = _mm256_max_pd(SquaresOfFour(ABins, j, AScratch), lane0);
    double lanes[4];
    _mm256_storeu_pd(lanes, _mm256_max_pd(lane0, lane1));
    AFirst = j;
    return LargestLane(lanes);
}

// Bins k .. k + 7 with AVX-512: their products put in bin order by two
// permutes (each square is still re * re + im * im, the products rounded
// before the sum), stored and returned.
__attribute__((target("avx512f"))) inline __m512d SquaresOfEight(const Ipp64fc* ABins, std::uint32_t k,
                                                                 double* AScratch)
{
    const __m512i reIndex = _mm512_setr_epi64(0, 2, 4, 6, 8, 10, 12, 14);
    const __m512i imIndex = _mm512_setr_epi64(1, 3, 5, 7, 9, 11, 13, 15);
    const __m512d a = _mm512_loadu_pd(&ABins[k].re);
    const __m512d b = _mm512_loadu_pd(&ABins[k + 4].re);
    const __m512d aa = _mm512_mul_pd(a, a), bb = _mm512_mul_pd(b, b);
    const __m512d squares =
        _mm512_add_pd(_mm512_permutex2var_pd(aa, reIndex, bb), _mm512_permutex2var_pd(aa, imIndex, bb));
    _mm512_storeu_pd(AScratch + k, squares);
    return squares;
}

// SquaresAvx2 with AVX-512: eight bins a step.
__attribute__((target("avx512f"))) double SquaresAvx512(const Ipp64fc* ABins, std::uint32_t ACount, double* AScratch,
                                                        std::uint32_t& AFirst)
{
    __m512d lane0 = _mm512_setzero_pd(), lane1 = _mm512_setzero_pd();
    // (The zero-masking max with every lane set: the plain one trips a false
    // uninitialised-value warning in this compiler.) NaN never wins: the
    // max gives its second operand when unordered.
    std::uint32_t j = 1;
    for (; j + 16 <= ACount; j += 16) {
        lane0 = _mm512_maskz_max_pd(0xFF, SquaresOfEight(ABins, j, AScratch), lane0);
        lane1 = _mm512_maskz_max_pd(0xFF, SquaresOfEight(ABins, j + 8, AScratch), lane1);
    }
    for (; j + 8 <= ACount; j += 8)
        lane0 = _mm512_maskz_max_pd(0xFF, SquaresOfEight(ABins, j, AScratch), lane0);
    double lanes[8];
    _mm512_storeu_pd(lanes, _mm512_maskz_max_pd(0xFF, lane0, lane1));
    AFirst = j;
    return LargestLane(lanes);
}

// Split16 with AVX2: each step converts four samples at once, from frame
// AFirst on; a factor of 1.0 is not applied (the product would change no
// value).
__attribute__((target("avx2"))) std::uint32_t Split16Avx2(const std::uint8_t* AData, std::uint32_t AFrames,
                                                          unsigned AAlign, unsigned AChannel, double AFactor,
                                                          double* AOut, std::uint32_t AFirst = 0)
{
    std::uint32_t i = AFirst;
    const __m256d factor = _mm256_set1_pd(AFactor);
    const bool scale = AFactor != 1.0;
    for (; i + 4 <= AFrames; i += 4) {
        __m128i x;
        if (AAlign == 2) {
            x = _mm_cvtepi16_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(AData + std::size_t{i} * 2)));
        } else {
            // Four frames: each 32-bit lane holds channel 0 low, channel 1 high.
            x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(AData + std::size_t{i} * 4));
            x = AChannel == 0 ? _mm_srai_epi32(_mm_slli_epi32(x, 16), 16) : _mm_srai_epi32(x, 16);
        }
        const __m256d v = _mm256_cvtepi32_pd(x);
        _mm256_storeu_pd(AOut + i, scale ? _mm256_mul_pd(v, factor) : v);
    }
    return i;
}

// Split16 with AVX-512: eight samples a step, then the AVX2 loop's four.
__attribute__((target("avx512f,avx2"))) std::uint32_t Split16Avx512(const std::uint8_t* AData, std::uint32_t AFrames,
                                                                    unsigned AAlign, unsigned AChannel, double AFactor,
                                                                    double* AOut)
{
    std::uint32_t i = 0;
    const __m512d factor = _mm512_set1_pd(AFactor);
    const bool scale = AFactor != 1.0;
    for (; i + 8 <= AFrames; i += 8) {
        __m256i x;
        if (AAlign == 2) {
            x = _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(AData + std::size_t{i} * 2)));
        } else {
            // Eight frames: each 32-bit lane holds channel 0 low, channel 1 high.
            x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(AData + std::size_t{i} * 4));
            x = AChannel == 0 ? _mm256_srai_epi32(_mm256_slli_epi32(x, 16), 16) : _mm256_srai_epi32(x, 16);
        }
        // (The zero-masking form with every lane set: the plain one trips a
        // false uninitialised-value warning in this compiler.)
        const __m512d v = _mm512_maskz_cvtepi32_pd(0xFF, x);
        _mm512_storeu_pd(AOut + i, scale ? _mm512_mul_pd(v, factor) : v);
    }
    return Split16Avx2(AData, AFrames, AAlign, AChannel, AFactor, AOut, i);
}
#endif
}  // namespace

namespace kv::primitives {

// The largest value is found in four independent lanes, then its first bin.
std::uint32_t PeakBin(const double* AValues, std::uint32_t ACount)
{
    double lane[4] = {AValues[0], AValues[0], AValues[0], AValues[0]};
    std::uint32_t j = 1;
    for (; j + 4 <= ACount; j += 4)
        for (std::uint32_t k = 0; k < 4; ++k)
            lane[k] = AValues[j + k] > lane[k] ? AValues[j + k] : lane[k];
    double best = lane[0];
    for (std::uint32_t k = 1; k < 4; ++k)
        best = lane[k] > best ? lane[k] : best;
    for (; j < ACount; ++j)
        best = AValues[j] > best ? AValues[j] : best;
    if (!(best > AValues[0]))
        return 0;
    for (j = 1; j < ACount; ++j)
        if (AValues[j] == best)
            return j;
    return 0;
}

// The root is monotonic: the largest root is the root of the largest square,
// and the first bin with that root has a square above half of it.
std::uint32_t PeakBinOfSquares(const Ipp64fc* ABins, std::uint32_t ACount, double* AScratch)
{
    double largest = 0.0;
    std::uint32_t j = 1;
#if defined(__x86_64__)
    if (VectorPath() >= FFTPath::AVX512)
        largest = SquaresAvx512(ABins, ACount, AScratch, j);
    else if (VectorPathHasAvx2())
        largest = SquaresAvx2(ABins, ACount, AScratch, j);
#endif
    for (; j < ACount; ++j) {
        const double s = ABins[j].re * ABins[j].re + ABins[j].im * ABins[j].im;
        AScratch[j] = s;
        largest = s > largest ? s : largest;
    }
    const double best = std::sqrt(largest);
    if (!(best > 0.0))
        return 0;
    const double near = largest * 0.5;
    for (j = 1; j < ACount; ++j)
        if (AScratch[j] >= near && std::sqrt(AScratch[j]) == best)
            return j;
    return 0;
}

std::uint32_t Split16(const std::uint8_t* AData, std::uint32_t AFrames, unsigned AAlign, unsigned AChannel,
                      double AFactor, double* AOut)
{
    std::uint32_t i = 0;
#if defined(__x86_64__)
    if (AAlign != 2 && AAlign != 4)
        return 0;
    if (VectorPath() >= FFTPath::AVX512)
        return Split16Avx512(AData, AFrames, AAlign, AChannel, AFactor, AOut);
    if (VectorPathHasAvx2())
        return Split16Avx2(AData, AFrames, AAlign, AChannel, AFactor, AOut);
    if (!VectorPathHasSse2())
        return 0;
    const __m128d factor = _mm_set1_pd(AFactor);
    auto store = [&](__m128i AValues) {
        _mm_storeu_pd(AOut + i, _mm_mul_pd(_mm_cvtepi32_pd(AValues), factor));
        _mm_storeu_pd(AOut + i + 2, _mm_mul_pd(_mm_cvtepi32_pd(_mm_shuffle_epi32(AValues, 0xEE)), factor));
    };
    for (; i + 4 <= AFrames; i += 4) {
        if (AAlign == 2) {
            const __m128i x = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(AData + std::size_t{i} * 2));
            store(_mm_srai_epi32(_mm_unpacklo_epi16(x, x), 16));
        } else {
            // Four frames: each 32-bit lane holds channel 0 low, channel 1 high.
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(AData + std::size_t{i} * 4));
            store(AChannel == 0 ? _mm_srai_epi32(_mm_slli_epi32(x, 16), 16) : _mm_srai_epi32(x, 16));
        }
    }
#else
    (void)AData, (void)AFrames, (void)AAlign, (void)AChannel, (void)AFactor, (void)AOut;
#endif
    return i;
}
}  // namespace kv::primitives
