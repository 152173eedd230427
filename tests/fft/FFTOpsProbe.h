// Known-answer probes of the FFT's operation sets: each probe runs one
// primitive of one set (or one of the kernels' helpers built on it) on plain
// arrays, so that a test compiled without the set's flags can compare it with
// a scalar reference. A vector of the set is W complex values: 2 W doubles,
// value l (lane l) at doubles 2l, 2l + 1. Each set's probes are compiled with
// that set's flags (FFTOpsProbe<Set>.cpp): call them only when
// FFTPathSupported says the CPU has the set.
#pragma once

#include <cstdint>

#include "fft/FFTKernels.h"

namespace fft_test {

// Element-wise operations of a set, lane by lane: out = op(x, y).
enum class ProbeOp {
    MulTw,           // x y
    MulConjTw,       // x conj(y)
    MulTwSplit,      // x y, y's parts given apart (vector sets only)
    MulConjTwSplit,  // x conj(y), the same
    MulI,            // i x
    MulNegI,         // -i x
    E8P,             // (re + im, im - re)
    E8Q,             // (re - im, re + im)
    AddSub,          // (x.re - y.re, x.im + y.im)
    SubAdd,          // (x.re + y.re, x.im - y.im)
    AddTurnFwd,      // x - i y
    SubTurnFwd,      // x + i y
    AddTurnInv,      // x + i y
    SubTurnInv,      // x - i y
    W8Fwd,           // E8P(x) c, c = y[0]
    W83Fwd,          // E8Q(x) (-c)
    W8Inv,           // E8Q(x) c
    W83Inv,          // E8P(x) (-c)
};
inline constexpr ProbeOp kProbeOps[] = {
    ProbeOp::MulTw,      ProbeOp::MulConjTw,  ProbeOp::MulTwSplit, ProbeOp::MulConjTwSplit, ProbeOp::MulI,
    ProbeOp::MulNegI,    ProbeOp::E8P,        ProbeOp::E8Q,        ProbeOp::AddSub,         ProbeOp::SubAdd,
    ProbeOp::AddTurnFwd, ProbeOp::SubTurnFwd, ProbeOp::AddTurnInv, ProbeOp::SubTurnInv,     ProbeOp::W8Fwd,
    ProbeOp::W83Fwd,     ProbeOp::W8Inv,      ProbeOp::W83Inv,
};

struct TFFTOpsProbe {
    FFTPath Path;
    int W;
    // False when the set lacks the operation.
    bool (*Element)(ProbeOp op, const double* x, const double* y, double* out);
    // Lane l from p + l laneStride (doubles).
    void (*LoadLanes)(const double* p, int64_t laneStride, double* out);
    // W vectors at in (vector i at in + 2 W i) transposed: lane l of vector i
    // to value i at p + l' laneStride, l' = l or l with its two bits
    // reversed (reversedLanes, W = 4).
    void (*StoreLanes)(const double* in, double* p, int64_t laneStride, bool reversedLanes);
    // W twiddles, the first at rec, the next stride doubles on (0: the same).
    void (*LoadTw)(const double* rec, int64_t stride, double* out);
    // x times LoadTw's twiddles ([1]: conjugated), loaded as the kernels load
    // them for their products (with their parts apart where the set can).
    void (*TwiddleProducts[2])(const double* x, const double* rec, int64_t stride, double* out);
    // W vectors at in transposed into out: value i of out's vector l is
    // value l of in's vector i. Null for sets without a transpose.
    void (*Transpose)(const double* in, double* out);
    // One split twiddle part of W columns from a last-stage split table
    // (vector sets only; W = 1 gives nothing).
    void (*LoadSplitTw)(const double* p, double* out);
    // Complex values p, p - 1, ..., p - W + 1 (p at its first double), and
    // the store that puts them back there.
    void (*LoadBackwards)(const double* p, double* out);
    void (*StoreBackwards)(double* p, const double* in);
    // The first value from raw, the others from twiddled.
    void (*KeepFirst)(const double* twiddled, const double* raw, double* out);
    // The first stages on one group of eight (sixteen) values per lane: in
    // and out hold 8 (16) vectors, input i of lane l's group in vector i.
    // c = cos(pi/4) as a table holds it; w1, w3 one complex value each.
    void (*Group8[2])(const double* in, double c, double* out);
    void (*Group16[2])(const double* in, double c, const double* w1, const double* w3, double* out);
    // The last stage's twiddles of columns j .. j + W - 1 from a split table
    // applied to the vectors b, c, d in place (column 0 keeps its values).
    void (*LastStageTwiddles[2])(double* b, double* c, double* d, int64_t j, const double* split);
};

TFFTOpsProbe FFTOpsProbeScalar();
TFFTOpsProbe FFTOpsProbeSSE2();
TFFTOpsProbe FFTOpsProbeAVX2();
TFFTOpsProbe FFTOpsProbeAVX512();

inline TFFTOpsProbe FFTOpsProbeOf(FFTPath path)
{
    switch (path) {
        case FFTPath::Scalar: return FFTOpsProbeScalar();
        case FFTPath::SSE2: return FFTOpsProbeSSE2();
        case FFTPath::AVX2: return FFTOpsProbeAVX2();
        default: return FFTOpsProbeAVX512();
    }
}

}  // namespace fft_test
