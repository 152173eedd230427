#pragma once
// The FFT engine's entry points in the primitive tables (namespace
// kv::builtin, beside the other built-ins). The tables bind them from here;
// primitives/Builtins.h declares every entry again from the table lists and
// refuses to compile when a signature here differs from its entry's.
// Any thread; a spec is read-only between its creation and its release.
// The semantics are those of fft/FFTSpec.h, fft/FFTComplex.cpp and
// fft/FFTReal.h.
#include "core/IPPPTypes.h"

namespace kv::builtin {

// Spec records: created with order 0..30, a scaling flag and a hint; freed
// with the call of their kind.
IppStatus ippsFFTInitAlloc_C_64fc(IppsFFTSpec_C_64fc** ppSpec, int order, int flag, IppHintAlgorithm hint);
IppStatus ippsFFTInitAlloc_R_64f(IppsFFTSpec_R_64f** ppSpec, int order, int flag, IppHintAlgorithm hint);
IppStatus ippsFFTFree_C_64fc(IppsFFTSpec_C_64fc* pSpec);
IppStatus ippsFFTFree_R_64f(IppsFFTSpec_R_64f* pSpec);

// Complex transforms, in place when pSrc == pDst.
IppStatus ippsFFTFwd_CToC_64fc(const Ipp64fc* pSrc, Ipp64fc* pDst, const IppsFFTSpec_C_64fc* pSpec, Ipp8u* pBuffer);
IppStatus ippsFFTInv_CToC_64fc(const Ipp64fc* pSrc, Ipp64fc* pDst, const IppsFFTSpec_C_64fc* pSpec, Ipp8u* pBuffer);

// Real transforms to and from the CCS layout, and the conjugate-symmetric
// completion of a CCS spectrum in place.
IppStatus ippsFFTFwd_RToCCS_64f(const Ipp64f* pSrc, Ipp64f* pDst, const IppsFFTSpec_R_64f* pSpec, Ipp8u* pBuffer);
IppStatus ippsFFTInv_CCSToR_64f(const Ipp64f* pSrc, Ipp64f* pDst, const IppsFFTSpec_R_64f* pSpec, Ipp8u* pBuffer);
IppStatus ippsConjCcs_64fc_I(Ipp64fc* pSrcDst, int len);

}  // namespace kv::builtin
