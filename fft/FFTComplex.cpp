// Complex FFT entry points of the primitive table.
#include "fft/FFTCore.h"
#include "fft/SmallFFTKernels.h"

namespace {

template <bool Inv>
IppStatus ComplexTransform(const Ipp64fc* pSrc, Ipp64fc* pDst, const TFFTSpec* spec, Ipp8u* buffer)
{
    // The spec is checked before its Kind is read, and a wrong kind is reported before null data
    // pointers are.
    if (spec == nullptr)
        return ippStsNullPtrErr;
    if (spec->Kind != FFTSpecKindComplex)
        return ippStsContextMatchErr;
    if (pSrc == nullptr || pDst == nullptr)
        return ippStsNullPtrErr;
    const int m = spec->Order;
    const auto* src = reinterpret_cast<const double*>(pSrc);
    auto* dst = reinterpret_cast<double*>(pDst);
    const bool scaled = (Inv ? spec->ScaleInverse : spec->ScaleForward) != 0;
    // Orders 0 to 3 (1 to 8 points) go to the small kernels, which need no twiddle tables or work
    // area.
    if (m <= 3) {
        RunSmallFFTKernel(Inv ? kSmallComplexInverse : kSmallComplexForward, m, src, dst, scaled, spec->ScaleFactor);
        return ippStsNoErr;
    }
    // On failure nothing has been written to pDst; on success the destructor releases any block
    // allocated for this call when the function returns.
    TFFTWorkArea work;
    if (!work.Acquire(spec, buffer))
        return ippStsMemAllocErr;
    FFTTransformComplex(spec, src, dst, m, Inv, work.Data());
    return ippStsNoErr;
}

}  // namespace

IppStatus kv::builtin::ippsFFTFwd_CToC_64fc(const Ipp64fc* pSrc, Ipp64fc* pDst, const IppsFFTSpec_C_64fc* pSpec,
                                            Ipp8u* pBuffer)
{
    return ComplexTransform<false>(pSrc, pDst, pSpec, pBuffer);
}

IppStatus kv::builtin::ippsFFTInv_CToC_64fc(const Ipp64fc* pSrc, Ipp64fc* pDst, const IppsFFTSpec_C_64fc* pSpec,
                                            Ipp8u* pBuffer)
{
    return ComplexTransform<true>(pSrc, pDst, pSpec, pBuffer);
}
