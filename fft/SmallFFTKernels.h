#pragma once
// SmallFFTKernels: straight-line transforms of 1, 2, 4 and 8 points, used by
// every entry point for orders 0 to 3 (such specs carry no tables).
//
// Complex kernels read and write N interleaved complex values; real forward
// kernels write, and real inverse kernels read, N doubles in the order X0,
// X(N/2), Re X1, Im X1, ..., Re X(N/2 - 1), Im X(N/2 - 1) (PermFormat).
// Neither direction divides by N; the scaled forms multiply the first-stage
// values by the given factor. Source and destination may be the same array.

using TSmallFFTKernel = void (*)(const double* src, double* dst);
using TScaledSmallFFTKernel = void (*)(const double* src, double* dst, double factor);

// A plain and a scaled kernel per order 0..3, as one entry point uses them.
struct TSmallFFTKernelSet {
    TSmallFFTKernel Plain[4];
    TScaledSmallFFTKernel Scaled[4];
};

extern const TSmallFFTKernelSet kSmallComplexForward;
extern const TSmallFFTKernelSet kSmallComplexInverse;
extern const TSmallFFTKernelSet kSmallRealForward;
extern const TSmallFFTKernelSet kSmallRealInverse;

// The members themselves (C1, C2, R1 and R2 serve both directions).
void SmallFFT_C1(const double* src, double* dst);
void SmallFFT_C2(const double* src, double* dst);
void SmallFFT_C4Fwd(const double* src, double* dst);
void SmallFFT_C4Inv(const double* src, double* dst);
void SmallFFT_C8Fwd(const double* src, double* dst);
void SmallFFT_C8Inv(const double* src, double* dst);
void SmallFFT_R1(const double* src, double* dst);
void SmallFFT_R2(const double* src, double* dst);
void SmallFFT_R4Fwd(const double* src, double* dst);
void SmallFFT_R4Inv(const double* src, double* dst);
void SmallFFT_R8Fwd(const double* src, double* dst);
void SmallFFT_R8Inv(const double* src, double* dst);
void SmallFFT_C1Scaled(const double* src, double* dst, double f);
void SmallFFT_C2Scaled(const double* src, double* dst, double f);
void SmallFFT_C4FwdScaled(const double* src, double* dst, double f);
void SmallFFT_C4InvScaled(const double* src, double* dst, double f);
void SmallFFT_C8FwdScaled(const double* src, double* dst, double f);
void SmallFFT_C8InvScaled(const double* src, double* dst, double f);
void SmallFFT_R1Scaled(const double* src, double* dst, double f);
void SmallFFT_R2Scaled(const double* src, double* dst, double f);
void SmallFFT_R4FwdScaled(const double* src, double* dst, double f);
void SmallFFT_R4InvScaled(const double* src, double* dst, double f);
void SmallFFT_R8FwdScaled(const double* src, double* dst, double f);
void SmallFFT_R8InvScaled(const double* src, double* dst, double f);

// Runs set.Scaled[order] with `factor` when `scaled`, else set.Plain[order].
inline void RunSmallFFTKernel(const TSmallFFTKernelSet& set, int order, const double* src, double* dst, bool scaled,
                              double factor)
{
    if (scaled)
        set.Scaled[order](src, dst, factor);
    else
        set.Plain[order](src, dst);
}
