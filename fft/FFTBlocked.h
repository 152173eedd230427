#pragma once
// Blocked complex transform of 2^10 to 2^30 points. Orders 10 and 11 run as
// 512-point leaves joined by radix-2 merge stages; orders 12 to 30 split into
// 2^a x 2^r: 2^a sub-transforms of 2^r points, then 2^a-point transforms
// across them, run in place along the rows (column strips, no gathering).
//
// Data arrive in bit-reversed order and leave as the natural-order DFT,
// multiplied once by ScaleFactor when the direction's flag is set (on the
// innermost blocks, before any cross stage or merge). The work area (64 x 2^a
// bytes for the largest a of the plan, the record's WorkBufferBytes, 16-byte
// aligned, owned by the caller) is passed through every level; the in-place
// cross stages leave it untouched.
#include <cstdint>

#include "fft/FFTSpec.h"

void FFTFwdBlocked(const TFFTSpec* spec, double* data, int m, double* work);
void FFTInvBlocked(const TFFTSpec* spec, double* data, int m, double* work);
void FFTFwdSplitLevel(const TFFTSpec* spec, double* data, int m, int level, double* work);
void FFTInvSplitLevel(const TFFTSpec* spec, double* data, int m, int level, double* work);
// The bit-reversal copy from src (not overlapping data) followed by the
// blocked transform, the copy fused with the first stages of the innermost
// blocks: the same values as FFTBitRevCopy and then FFTFwdBlocked/FFTInvBlocked.
void FFTBlockedFromSource(const TFFTSpec* spec, const double* src, double* data, int m, double* work, bool inverse);
// The inverse recombination of a real spectrum (pairs X[k] at doubles 2k,
// 2k + 1 for k = 1 .. 2^m - 1, X[0] = x0, X[N/2] = xHalf; pairs must not
// overlap data) fused into the bit-reversal copy, then FFTInvBlocked: the
// same values as FFTInvRecombine, FFTBitRevInPlace and FFTInvBlocked. False,
// nothing done, on a kernel path without the fused form.
bool FFTInvBlockedFromRecombined(const TFFTSpec* spec, const double* pairs, double x0, double xHalf, double* data,
                                 int m, double* work);
// l = 1024 or 2048.
void FFTFwdLeafDriver(const TFFTSpec* spec, double* data, int64_t l);
void FFTInvLeafDriver(const TFFTSpec* spec, double* data, int64_t l);
// Turns l/m contiguous m-point DFTs into one l-point DFT, unscaled.
void FFTFwdMergeStages(double* data, int64_t l, int64_t m, const double* mergeTable);
void FFTInvMergeStages(double* data, int64_t l, int64_t m, const double* mergeTable);
