// Shared types of the primitive tables: the status type and its values,
// element types, image region size, the enumerations and flags that the
// primitive signatures take, and the opaque records they pass around.
//
// All names here are the published names of the IPP 5.1 signal and image
// interfaces, declared as plain global names so that table entries can be
// bound either to an outside library's entry point or to our built-in.
#pragma once

#include <cstdint>

// ---------------------------------------------------------------------------
// Element types
// ---------------------------------------------------------------------------
using Ipp8u = std::uint8_t;
using Ipp8s = std::int8_t;
using Ipp16u = std::uint16_t;
using Ipp16s = std::int16_t;
using Ipp32u = std::uint32_t;
using Ipp32s = std::int32_t;
using Ipp64u = std::uint64_t;
using Ipp64s = std::int64_t;
using Ipp32f = float;
using Ipp64f = double;

// Complex values: real part first, then imaginary part.
struct Ipp32fc {
    Ipp32f re;
    Ipp32f im;
};

struct Ipp64fc {
    Ipp64f re;
    Ipp64f im;
};

static_assert(sizeof(Ipp32fc) == 8, "Ipp32fc must be two packed floats");
static_assert(sizeof(Ipp64fc) == 16, "Ipp64fc must be two packed doubles");

// Size of an image region in elements, passed by value: width, then height.
struct IppiSize {
    int width;
    int height;
};

static_assert(sizeof(IppiSize) == 8, "IppiSize must be two 32-bit integers");

// ---------------------------------------------------------------------------
// Status
// ---------------------------------------------------------------------------
// 0 is success, a negative value an error (returned before anything is
// written unless the primitive documents otherwise), a positive value a
// warning (the work was done completely, but met a notable input).
using IppStatus = std::int32_t;

// Warnings
constexpr IppStatus ippStsNoErr = 0;
constexpr IppStatus ippStsSqrtNegArg = 3;
constexpr IppStatus ippStsDivByZero = 6;
constexpr IppStatus ippStsLnZeroArg = 7;
constexpr IppStatus ippStsLnNegArg = 8;

// Errors
constexpr IppStatus ippStsSizeErr = -6;
constexpr IppStatus ippStsRangeErr = -7;
constexpr IppStatus ippStsNullPtrErr = -8;
constexpr IppStatus ippStsMemAllocErr = -9;
constexpr IppStatus ippStsDivByZeroErr = -10;
constexpr IppStatus ippStsStepErr = -14;
constexpr IppStatus ippStsFftOrderErr = -15;
constexpr IppStatus ippStsFftFlagErr = -16;
constexpr IppStatus ippStsContextMatchErr = -17;
constexpr IppStatus ippStsThresholdErr = -18;
constexpr IppStatus ippStsThreshNegLevelErr = -19;
constexpr IppStatus ippStsMirrorFlipErr = -21;
constexpr IppStatus ippStsIIROrderErr = -25;
constexpr IppStatus ippStsFIRLenErr = -26;
constexpr IppStatus ippStsSamplePhaseErr = -30;
constexpr IppStatus ippStsSampleFactorErr = -31;
constexpr IppStatus ippStsShiftErr = -32;
constexpr IppStatus ippStsJaehneErr = -38;
constexpr IppStatus ippStsHugeWinErr = -39;
constexpr IppStatus ippStsTrnglAsymErr = -40;
constexpr IppStatus ippStsTrnglPhaseErr = -41;
constexpr IppStatus ippStsTrnglFreqErr = -42;
constexpr IppStatus ippStsTrnglMagnErr = -43;
constexpr IppStatus ippStsTonePhaseErr = -44;
constexpr IppStatus ippStsToneFreqErr = -45;
constexpr IppStatus ippStsToneMagnErr = -46;
constexpr IppStatus ippStsAlphaTypeErr = -50;
constexpr IppStatus ippStsLUTNofLevelsErr = -106;

// The periodicity estimate returns -119 when the vector length does not fit
// the requested period range. The published interface gives this value no
// name; kvStsPeriodLengthErr is our own name for it.
constexpr IppStatus kvStsPeriodLengthErr = -119;

// ---------------------------------------------------------------------------
// Enumerations taken by value
// ---------------------------------------------------------------------------
// Each has a fixed 32-bit underlying type: callers may pass values outside
// the named ones (for example a relation of 7), and the primitives define
// what such values mean, so every int must be representable.

// Algorithm hint. Accepted and ignored by most primitives; the range
// mappings from wider to 8-bit images select the accurate form with
// ippAlgHintAccurate and the fast one with every other value.
enum IppHintAlgorithm : int {
    ippAlgHintNone = 0,
    ippAlgHintFast = 1,
    ippAlgHintAccurate = 2,
};

// Rounding mode of the float-to-integer conversions: ippRndNear rounds to
// nearest with halves to even; every other value truncates toward zero.
enum IppRoundMode : int {
    ippRndZero = 0,
    ippRndNear = 1,
};

// Comparison of the thresholds: ippCmpGreater (4) selects the greater
// relation; every other value selects the less relation.
enum IppCmpOp : int {
    ippCmpLess = 0,
    ippCmpLessEq = 1,
    ippCmpEq = 2,
    ippCmpGreaterEq = 3,
    ippCmpGreater = 4,
};

// Mirror axis: horizontal reverses the rows, vertical reverses the pixels
// of each row, both is a half turn.
enum IppiAxis : int {
    ippAxsHorizontal = 0,
    ippAxsVertical = 1,
    ippAxsBoth = 2,
};

// Compositing operation of the alpha compositing primitive.
enum IppiAlphaType : int {
    ippAlphaOver = 0,
    ippAlphaIn = 1,
    ippAlphaOut = 2,
    ippAlphaATop = 3,
    ippAlphaXor = 4,
    ippAlphaPlus = 5,
    ippAlphaOverPremul = 6,
    ippAlphaInPremul = 7,
    ippAlphaOutPremul = 8,
    ippAlphaATopPremul = 9,
    ippAlphaXorPremul = 10,
    ippAlphaPlusPremul = 11,
};

// ---------------------------------------------------------------------------
// FFT normalisation flags (the flag argument of the FFT creation calls)
// ---------------------------------------------------------------------------
constexpr int IPP_FFT_DIV_FWD_BY_N = 1;  // forward result scaled by 1/N
constexpr int IPP_FFT_DIV_INV_BY_N = 2;  // inverse result scaled by 1/N
constexpr int IPP_FFT_DIV_BY_SQRTN = 4;  // both directions scaled by 1/sqrt(N)
constexpr int IPP_FFT_NODIV_BY_ANY = 8;  // neither direction scaled

// ---------------------------------------------------------------------------
// Opaque records
// ---------------------------------------------------------------------------
// Callers only hold pointers to these. The FFT engine defines the two FFT
// set-up records, the FIR and IIR filters their state records; each
// begins with a 32-bit kind tag.
struct IppsFFTSpec_C_64fc;
struct IppsFFTSpec_R_64f;
struct IppsFIRState_64f;
struct IppsIIRState_32f;
// The transforms' plan records under the engine's own names.
using TFFTComplexPlan64fc = IppsFFTSpec_C_64fc;
using TFFTRealPlan64f = IppsFFTSpec_R_64f;
