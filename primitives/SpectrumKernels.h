#pragma once
// The hand-vectorised loops of the spectrum analyser and its splitter: the
// peak search over a window and the conversion of 16-bit samples. Each
// branch follows the library's one vector switch (VectorPath.h); every
// branch gives the values of the one-at-a-time loop, bit for bit.
#include <cstdint>

#include "core/IPPPTypes.h"

namespace kv::primitives {
// The peak of a window: the first bin whose value is strictly greater than
// every earlier one's, starting from bin 0's (0 unless exceeded; NaN never
// wins).
std::uint32_t PeakBin(const double* AValues, std::uint32_t ACount);
// The same peak over the magnitudes of ABins[0..ACount-1] (each the correctly
// rounded root of re * re + im * im, bin 0 taken as 0) without a root per
// bin; AScratch receives the squares.
std::uint32_t PeakBinOfSquares(const Ipp64fc* ABins, std::uint32_t ACount, double* AScratch);
// The leading frames of 16-bit mono or stereo data, four per step, as the
// one-at-a-time loop converts them (the same conversion and product);
// returns how many were done. Reads stay within whole frames.
std::uint32_t Split16(const std::uint8_t* AData, std::uint32_t AFrames, unsigned AAlign, unsigned AChannel,
                      double AFactor, double* AOut);
}  // namespace kv::primitives
