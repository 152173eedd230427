#pragma once
// State record of the built-in single-rate FIR filter on doubles.
//
// y[n] = sum for m = 0 .. T-1 of h[m] * x[n - m]; samples before the first
// input come from the delay line. The state carries the delay line from call
// to call, so filtering a signal in pieces (blocks or single samples, mixed
// freely) gives the output of filtering it at once. A state is changed by
// every filtering call and takes no lock: one thread at a time per state.
#include <cstdint>

#include "core/IPPPTypes.h"

// Kind tag of every state this library creates.
inline constexpr uint32_t kFIRStateTag = 0x46493133u;
// Kind tag of a multi-rate state. No entry creates one and this library does
// not filter with one: the entries refuse it like any foreign record.
inline constexpr uint32_t kFIRMultiRateStateTag = 0x46493135u;

// One aligned block: this header, then the arrays it points to, each
// starting on a 16-byte boundary.
struct TFIRState {
    uint32_t Tag;                // kFIRStateTag
    Ipp64f* Taps;                // T doubles, reversed: Taps[j] = h[T-1-j]
    Ipp64f* DelayLine;           // 3T + 4 doubles; the window is DelayLine[DelayIndex .. +T-1]
    int32_t TapCount;            // T
    int64_t BlockLimit;          // R + 1, R = T rounded up to a multiple of 4 (may pass 2^31)
    IppsFFTSpec_R_64f* FFTSpec;  // real spec of the block path (scaling flag 2), or null
    Ipp64f* TapsSpectrum;        // N doubles: h zero-padded to N in the convolution layout, or null
    int32_t FFTLength;           // N, or -1 when the state has no block path
    int32_t DelayIndex;          // start of the current delay window, 0..T-1
    Ipp64f* BlockArray;          // N doubles of working space for the block path
    Ipp8u* WorkArea;             // the transforms' work area, or null when none is needed
    int32_t Owned;               // 1: the release entry frees the block
};

struct IppsFIRState_64f : TFIRState {};
