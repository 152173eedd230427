#pragma once
// Internal to the buffer units: the call shapes shared by the typed buffers
// (in place through Modify, from a source through Write then Read, over the
// common length of two buffers).
#include <algorithm>

#include "framework/buffers/QDSimpleDataBuffer.h"
#include "platform/Errors.h"
#include "primitives/QDBasicDispatcher.h"

namespace kv::buffers {

inline auto& Primitives() { return QDBasicPrimitives; }

inline int CommonCount(IQDDataBuffer& a, IQDDataBuffer& b)
{
    return static_cast<int>(std::min(a.GetSize(), b.GetSize()));
}

// x[i] := op(x[i]) over all of x.
template <class X, class E>
void RunInPlace(X& x, IppStatus (*op)(E*, int))
{
    op(x.Modify(), static_cast<int>(x.GetSize()));
}

// x[i] := op(s[i]) over the common length; the destination is taken first.
template <class X, class S, class E>
void RunFrom(X& x, S& s, IppStatus (*op)(const E*, E*, int))
{
    E* dest = x.Write();
    op(s.Read(), dest, CommonCount(x, s));
}

// b[i] applied to x[i] in place over the common length.
template <class X, class B, class E>
void RunWith(X& x, B& b, IppStatus (*op)(const E*, E*, int))
{
    op(b.Read(), x.Modify(), CommonCount(x, b));
}

// Autocorrelation of the first n values of s into x, n the common length.
// kind 1 divides by n, 2 by n - lag, anything else leaves it unnormalised.
template <class X, class S, class E>
void AutoCorrInto(X& x, S& s, uint8_t kind, IppStatus (*plain)(const E*, int, E*, int),
                  IppStatus (*normA)(const E*, int, E*, int), IppStatus (*normB)(const E*, int, E*, int))
{
    const int n = CommonCount(x, s);
    E* dest = x.Write();
    (kind == 1 ? normA : kind == 2 ? normB : plain)(s.Read(), n, dest, n);
}

// Cross-correlation of all of A with all of B for lags lowLag ... into x.
template <class X, class S, class E>
void CrossCorrInto(X& x, S& A, S& B, int32_t lowLag, IppStatus (*op)(const E*, int, const E*, int, E*, int, int))
{
    E* dest = x.Write();
    op(A.Read(), static_cast<int>(A.GetSize()), B.Read(), static_cast<int>(B.GetSize()), dest,
       static_cast<int>(x.GetSize()), lowLag);
}

// Thresholds: ALess False limits values above level (comparison "greater"),
// True raises values below it ("less").
inline IppCmpOp ThresholdComparison(bool less) { return less ? ippCmpLess : ippCmpGreater; }

template <class X, class E>
void ThresholdInPlace(X& x, bool less, double level, IppStatus (*op)(E*, int, Ipp64f, IppCmpOp))
{
    op(x.Modify(), static_cast<int>(x.GetSize()), level, ThresholdComparison(less));
}

template <class X, class S, class E>
void ThresholdInto(X& x, S& s, bool less, double level, IppStatus (*op)(const E*, E*, int, Ipp64f, IppCmpOp))
{
    E* dest = x.Write();
    op(s.Read(), dest, CommonCount(x, s), level, ThresholdComparison(less));
}

// The constant operations of the 64-bit float buffers over count values.
// Those that change nothing (adding or subtracting 0, multiplying by 1,
// dividing by 0 or 1) are skipped, so a shared block stays shared.
enum class RealValueOp { Add, Subtract, Multiply, Divide };

template <class X>
void ApplyRealValue(X& x, RealValueOp op, double value, int count)
{
    auto& p = Primitives();
    switch (op) {
        case RealValueOp::Add:
            if (value != 0.0)
                p.ippsAddC_64f_I(value, x.Modify(), count);
            break;
        case RealValueOp::Subtract:
            if (value != 0.0)
                p.ippsSubC_64f_I(value, x.Modify(), count);
            break;
        case RealValueOp::Multiply:
            if (value != 1.0)
                p.ippsMulC_64f_I(value, x.Modify(), count);
            break;
        case RealValueOp::Divide:
            if (value != 0.0 && value != 1.0)
                p.ippsDivC_64f_I(value, x.Modify(), count);
            break;
    }
}

// Normalize in place through a shared copy: the copy keeps the old block
// while the primitive writes the buffer's fresh one. When the primitive
// fails, the buffer takes the old block back, so its values stay as they
// were; a divisor of (almost) zero raises EDivByZero.
template <class X, class Op>
void NormalizeInPlace(X& x, Op op)
{
    auto copy = X::CreateCopy(x);
    auto* dest = x.Write();
    const IppStatus status = op(copy->Read(), dest, CommonCount(x, *copy));
    if (status >= 0)
        return;
    x.Assign(*copy);
    if (status == ippStsDivByZeroErr)
        throw kv::platform::EDivByZero();
}

// A scalar result of a primitive, or `fallback` when it fails.
template <class R, class Op>
R ResultOr(R fallback, Op op)
{
    R result = fallback;
    return op(&result) == ippStsNoErr ? result : fallback;
}

}  // namespace kv::buffers
