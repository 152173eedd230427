#pragma once
// State record of the single-precision IIR filters (arbitrary order and
// biquad cascade), both in transposed direct form II.
//
// The record is a header followed by the delay line and then the normalised
// coefficients, each array on a 16-byte boundary; header and alignment slack
// fit in the 64 bytes that the size rules add. A state is changed by every
// filtering call and takes no lock: one state belongs to one thread at a time.
#include <cstdint>

#include "core/IPPPTypes.h"

inline constexpr std::uint32_t kIIRArbitraryTag = 0x49493031;
inline constexpr std::uint32_t kIIRBiQuadTag = 0x49493032;

struct TIIRState {
    std::uint32_t tag;        // kIIRArbitraryTag or kIIRBiQuadTag; first, as in every kind-tagged record
    Ipp32f* coefficients;     // arbitrary order: b0..bN, a1..aN; biquad: b0 b1 b2 a1 a2 per section; all divided by a0
    Ipp32f* delayLine;        // arbitrary order: d[0..N], d[N] always 0; biquad: (d0, d1) per section
    std::int32_t delayCount;  // N, or 2 x sections
    std::int32_t sectionCount;  // sections of a cascade; 0 for arbitrary order
    std::int32_t owned;         // 1: the block is released by ippsIIRFree_32f; 0: it lives in the caller's buffer
};

struct IppsIIRState_32f : TIIRState {};
