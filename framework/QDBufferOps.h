#pragma once
// Internal to the buffer units: the call shapes shared by the typed buffers
// (in place through Modify, from a source through Write then Read, over the
// common length of two buffers).
#include <algorithm>

#include "framework/QDSimpleDataBuffer.h"
#include "primitives/QDBasicDispatcher.h"

namespace kv::buffers {

inline auto& Primitives() { return QDBasicPrimitives; }

inline int CommonCount(IQDDataBuffer& a, IQDDataBuffer& b) {
    return static_cast<int>(std::min(a.GetSize(), b.GetSize()));
}

// x[i] := op(x[i]) over all of x.
template <class X, class E>
void RunInPlace(X& x, IppStatus (*op)(E*, int)) {
    op(x.Modify(), static_cast<int>(x.GetSize()));
}

// x[i] := op(s[i]) over the common length; the destination is taken first.
template <class X, class S, class E>
void RunFrom(X& x, S& s, IppStatus (*op)(const E*, E*, int)) {
    E* dest = x.Write();
    op(s.Read(), dest, CommonCount(x, s));
}

// b[i] applied to x[i] in place over the common length.
template <class X, class B, class E>
void RunWith(X& x, B& b, IppStatus (*op)(const E*, E*, int)) {
    op(b.Read(), x.Modify(), CommonCount(x, b));
}

// Autocorrelation of the first n values of s into x, n the common length.
// kind 1 divides by n, 2 by n - lag, anything else leaves it unnormalised.
template <class X, class S, class E>
void AutoCorrInto(X& x, S& s, uint8_t kind, IppStatus (*plain)(const E*, int, E*, int),
                  IppStatus (*normA)(const E*, int, E*, int), IppStatus (*normB)(const E*, int, E*, int)) {
    const int n = CommonCount(x, s);
    E* dest = x.Write();
    (kind == 1 ? normA : kind == 2 ? normB : plain)(s.Read(), n, dest, n);
}

// Cross-correlation of all of A with all of B for lags lowLag ... into x.
template <class X, class S, class E>
void CrossCorrInto(X& x, S& A, S& B, int32_t lowLag,
                   IppStatus (*op)(const E*, int, const E*, int, E*, int, int)) {
    E* dest = x.Write();
    op(A.Read(), static_cast<int>(A.GetSize()), B.Read(), static_cast<int>(B.GetSize()), dest,
       static_cast<int>(x.GetSize()), lowLag);
}

// A scalar result of a primitive, or `fallback` when it fails.
template <class R, class Op>
R ResultOr(R fallback, Op op) {
    R result = fallback;
    return op(&result) == ippStsNoErr ? result : fallback;
}

}  // namespace kv::buffers
