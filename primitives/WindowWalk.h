#pragma once
// The symmetric walk shared by the window built-ins, and the three forms a
// window is applied in: in place on doubles, source to destination of
// doubles (the two may be the same vector), in place on complex doubles
// (both parts multiplied by the same value).
//
// Window values are long double; an element is multiplied in extended
// precision and rounded to double when stored, so the three forms give
// bit-identical results for the same inputs.
#include "core/IPPPTypes.h"

namespace kv::primitives {

class RealInPlace {
public:
    explicit RealInPlace(Ipp64f* pSrcDst) : p_(pSrcDst) {}
    bool HasNull() const { return p_ == nullptr; }
    void Scale(int i, long double w) const { p_[i] = static_cast<Ipp64f>(p_[i] * w); }
    void Set(int i, Ipp64f v) const { p_[i] = v; }
    void Keep(int) const {}

private:
    Ipp64f* p_;
};

class RealToDestination {
public:
    RealToDestination(const Ipp64f* pSrc, Ipp64f* pDst) : src_(pSrc), dst_(pDst) {}
    bool HasNull() const { return src_ == nullptr || dst_ == nullptr; }
    void Scale(int i, long double w) const { dst_[i] = static_cast<Ipp64f>(src_[i] * w); }
    void Set(int i, Ipp64f v) const { dst_[i] = v; }
    void Keep(int i) const { dst_[i] = src_[i]; }

private:
    const Ipp64f* src_;
    Ipp64f* dst_;
};

class ComplexInPlace {
public:
    explicit ComplexInPlace(Ipp64fc* pSrcDst) : p_(pSrcDst) {}
    bool HasNull() const { return p_ == nullptr; }
    void Scale(int i, long double w) const
    {
        p_[i].re = static_cast<Ipp64f>(p_[i].re * w);
        p_[i].im = static_cast<Ipp64f>(p_[i].im * w);
    }
    void Set(int i, Ipp64f v) const { p_[i] = {v, v}; }
    void Keep(int) const {}

private:
    Ipp64fc* p_;
};

// Applies window values to the pairs (n, len-1-n) for n = first ..
// len/2 - 1, from the ends toward the middle; windowAt(n) is called once per
// pair, in increasing n. The middle element of an odd length (window value
// 1) keeps its value.
template <typename Access, typename WindowAt>
void WalkSymmetric(const Access& access, int len, int first, WindowAt&& windowAt)
{
    for (int n = first; n < len / 2; ++n) {
        const long double w = windowAt(n);
        access.Scale(n, w);
        access.Scale(len - 1 - n, w);
    }
    if (len % 2 != 0)
        access.Keep(len / 2);
}

// Checks in order: null vector pointer (-8), length below minLen (-6), then
// the window's own check (`extraCheck(len)`, a status); then applies it.
template <typename Access, typename ExtraCheck, typename Apply>
IppStatus RunWindow(const Access& access, int len, int minLen, ExtraCheck&& extraCheck, Apply&& apply)
{
    if (access.HasNull())
        return ippStsNullPtrErr;
    if (len < minLen)
        return ippStsSizeErr;
    if (const IppStatus st = extraCheck(len); st != ippStsNoErr)
        return st;
    apply(access, len);
    return ippStsNoErr;
}

}  // namespace kv::primitives
