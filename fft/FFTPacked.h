#pragma once
// Packed-spectrum transforms and spectrum products, for the convolution,
// correlation and FIR filter, which call them directly. A spectrum of N real
// points takes N doubles (the two zero imaginary parts and the conjugate
// upper half are not stored), so every transform can run in place in the
// signal's own array.
//
// Convolution family: FFTFwd_RToPerm, MulPerm, FFTInv_PermToR on PermFormat
//   X[0], X[N/2], Re X[1], Im X[1], ..., Re X[N/2-1], Im X[N/2-1].
// Correlation family: FFTFwd_RToPackCorr, MulPackConj, FFTInv_PackToRCorr on
//   PackFormat X[0], Re X[1], Im X[1], ..., Im X[N/2-1], X[N/2].
// N = 1: X[0]; N = 2: X[0], X[1] in both.
//
// Transforms: pSrc and pDst hold N doubles and are the same array or do not
// overlap; pSpec is a real spec (scaling as its flag says; the callers use
// flag 2, so forward, product and inverse give the circular convolution or
// correlation); pBuffer null or FFTWorkBufferSize_R bytes. Status: null spec
// -8, spec not real -17, null data -8, work area not allocated -9; nothing is
// written on failure. An out-of-place inverse leaves pSrc unchanged.
//
// Products: element by element over len doubles, pSrc and pSrcDst may be the
// same array; null pointer -8 (before the length), len < 1 -6.
#include "fft/FFTSpec.h"

IppStatus FFTFwd_RToPerm(const Ipp64f* pSrc, Ipp64f* pDst, const IppsFFTSpec_R_64f* pSpec, Ipp8u* pBuffer);
IppStatus FFTFwd_RToPackCorr(const Ipp64f* pSrc, Ipp64f* pDst, const IppsFFTSpec_R_64f* pSpec, Ipp8u* pBuffer);
IppStatus FFTInv_PermToR(const Ipp64f* pSrc, Ipp64f* pDst, const IppsFFTSpec_R_64f* pSpec, Ipp8u* pBuffer);
IppStatus FFTInv_PackToRCorr(const Ipp64f* pSrc, Ipp64f* pDst, const IppsFFTSpec_R_64f* pSpec, Ipp8u* pBuffer);

// pSrcDst := pSrcDst x pSrc in PermFormat: element 0 (and element 1 for even
// len) real, the rest complex pairs.
IppStatus MulPerm(const Ipp64f* pSrc, Ipp64f* pSrcDst, int len);
// pSrcDst := pSrc x conj(pSrcDst) in PackFormat: element 0 (and the last for
// even len) real, the pairs between complex. MulPackConj(A, A, N) leaves
// Re^2 + Im^2 and an exact 0.0 in every pair.
IppStatus MulPackConj(const Ipp64f* pSrc, Ipp64f* pSrcDst, int len);
