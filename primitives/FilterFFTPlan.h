#pragma once
// The FFT plan of the filter families: the convolution, the correlations
// and the FIR filter call the FFT engine directly (not through the tables)
// with a spec record of their own per call. Every spec has scaling flag 2
// (forward unscaled, inverse divided by N) and hint 0, so forward, spectrum
// product and inverse give the circular convolution or correlation without
// a further division.
#include <cstdint>
#include <utility>

#include "core/PrimitiveCore.h"
#include "fft/FFTEntryPoints.h"
#include "fft/FFTPacked.h"
#include "fft/FFTSpec.h"

namespace kv::primitives {

struct RealSpecOps {
    using Spec = IppsFFTSpec_R_64f;
    static IppStatus Create(Spec** spec, int order)
    {
        return kv::builtin::ippsFFTInitAlloc_R_64f(spec, order, IPP_FFT_DIV_INV_BY_N, ippAlgHintNone);
    }
    static IppStatus Free(Spec* spec) { return kv::builtin::ippsFFTFree_R_64f(spec); }
    static IppStatus WorkBytes(const Spec* spec, int32_t* bytes) { return FFTWorkBufferSize_R(spec, bytes); }
};

struct ComplexSpecOps {
    using Spec = IppsFFTSpec_C_64fc;
    static IppStatus Create(Spec** spec, int order)
    {
        return kv::builtin::ippsFFTInitAlloc_C_64fc(spec, order, IPP_FFT_DIV_INV_BY_N, ippAlgHintNone);
    }
    static IppStatus Free(Spec* spec) { return kv::builtin::ippsFFTFree_C_64fc(spec); }
    static IppStatus WorkBytes(const Spec* spec, int32_t* bytes) { return FFTWorkBufferSize_C(spec, bytes); }
};

// An FFT spec record and its work-area size; the record is released with the plan unless
// Release() handed it on.
template <class Ops>
class FFTPlan {
public:
    using Spec = typename Ops::Spec;
    FFTPlan() = default;
    FFTPlan(const FFTPlan&) = delete;
    FFTPlan& operator=(const FFTPlan&) = delete;
    ~FFTPlan()
    {
        if (spec_ != nullptr)
            Ops::Free(spec_);
    }

    // Any non-zero creation status, or a negative work-size status, fails.
    IppStatus Create(int order)
    {
        IppStatus status = Ops::Create(&spec_, order);
        if (status != ippStsNoErr)
            return status;
        status = Ops::WorkBytes(spec_, &workBytes_);
        if (status < 0) {
            Ops::Free(std::exchange(spec_, nullptr));
            return status;
        }
        length_ = int64_t{1} << order;
        return ippStsNoErr;
    }

    const Spec* Get() const { return spec_; }
    Spec* Release() { return std::exchange(spec_, nullptr); }
    int64_t Length() const { return length_; }  // N
    int32_t WorkBytes() const { return workBytes_; }

private:
    Spec* spec_ = nullptr;
    int32_t workBytes_ = 0;
    int64_t length_ = 0;
};

// Smallest order m >= minOrder with 2^m >= length. Orders beyond the
// engine's 30 are passed on, and creating the FFT record refuses them.
inline int OrderAtLeast(int64_t length, int minOrder)
{
    int m = minOrder;
    while ((int64_t{1} << m) < length)
        ++m;
    return m;
}

}  // namespace kv::primitives
