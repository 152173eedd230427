/*
 * Implements the integer, complex, byte and real-matrix buffers declared in the header, mostly by
 * forwarding each operation to a routine from the primitive table that P() returns. Binary
 * operations read the operand through Read(), take the destination through Modify() and limit the
 * work to CommonCount of the two buffers, while whole-buffer setters such as SetValue and Zero use
 * Write(). Operations with no matching primitive (modulo, per-element shifts, byte division) run
 * through Elementwise with explicit checks. The matrix keeps its shape in FRows and FCols beside
 * the byte size, and its row and item accessors check their indices before touching the block.
 */
#include "framework/buffers/QDTypedBuffers.h"

#include <algorithm>
#include <climits>

#include "framework/buffers/QDBufferOps.h"
#include "platform/Errors.h"
#include "core/PrimitiveCore.h"

using kv::platform::Ref;

using namespace kv::buffers;

namespace {

// Shorthand for the primitive table; every P().name below calls through it.
auto& P() { return Primitives(); }

// Views int32 storage as uint32 for the bitwise primitives; the bit patterns are identical, so
// AND, OR and XOR give the same bits as on the signed values.
uint32_t* Bits(int32_t* p) { return reinterpret_cast<uint32_t*>(p); }

// Signed remainder with the dividend's sign; zero divisors and INT_MIN % -1
// raise instead of faulting.
int32_t CheckedMod(int32_t dividend, int32_t divisor)
{
    if (divisor == 0)
        throw kv::platform::EDivByZero();
    // Any dividend modulo -1 is 0, so returning early keeps INT32_MIN % -1, which overflows in
    // C++, from ever being evaluated.
    if (divisor == -1) {
        if (dividend == INT32_MIN)
            throw kv::platform::EIntOverflow();
        return 0;
    }
    // C++ truncates toward zero: -7 % 3 is -1 and 7 % -3 is 1.
    return dividend % divisor;
}

// x[i] := op(x[i], b[i]) over the common length, element by element, so an
// exception leaves the elements before it changed.
template <class E, class Op>
void Elementwise(E* x, const E* b, int count, Op op)
{
    for (int i = 0; i < count; ++i)
        x[i] = op(x[i], b[i]);
}

}  // namespace

// ---- integer ----

Ref<TQDIntegerBuffer> TQDIntegerBuffer::CreateValue(uint32_t ACount, int32_t AValue)
{
    // ACount 0 gives an empty buffer, and SetValue then has no elements to write.
    auto buffer = CreateSize(ACount);
    buffer->SetValue(AValue);
    return buffer;
}

void TQDIntegerBuffer::CopyData(uint32_t AOffset, IQDDataBuffer& ADest, uint32_t ADestOffset, uint32_t ACount)
{
    // The same four arguments go to the base-class copy whenever CopyElements returns false.
    if (!CopyElements(AOffset, ADest, ADestOffset, ACount))
        TQDGenericBuffer::CopyData(AOffset, ADest, ADestOffset, ACount);
}

namespace {
using IntOp = IppStatus (*)(const Ipp32s*, Ipp32s*, int, int);
// Argument order is source b, then in-place destination x, then the common count; scale factor 0
// leaves results unscaled. So Subtract computes x[i] - b[i] and Divide x[i] / b[i].
void RunScaled(TQDIntegerBuffer& x, IQDIntegerBuffer& b, IntOp op) { op(b.Read(), x.Modify(), CommonCount(x, b), 0); }
}  // namespace

void TQDIntegerBuffer::Add(IQDIntegerBuffer& b) { RunScaled(*this, b, P().ippsAdd_32s_ISfs); }
void TQDIntegerBuffer::Subtract(IQDIntegerBuffer& b) { RunScaled(*this, b, P().ippsSub_32s_ISfs); }
void TQDIntegerBuffer::Multiply(IQDIntegerBuffer& b) { RunScaled(*this, b, P().ippsMul_32s_ISfs); }
void TQDIntegerBuffer::Divide(IQDIntegerBuffer& b) { RunScaled(*this, b, P().ippsDiv_32s_ISfs); }

void TQDIntegerBuffer::ModBuffer(IQDIntegerBuffer& b)
{
    const int n = CommonCount(*this, b);
    // b supplies the divisors: x = {7, -7} with b = {3, 3} becomes {1, -1}.
    Elementwise(Modify(), b.Read(), n, CheckedMod);
}

void TQDIntegerBuffer::AndBuffer(IQDIntegerBuffer& b)
{
    const int n = CommonCount(*this, b);
    // Same in-place order as RunScaled, but the bitwise primitives take unsigned pointers and no
    // scale factor.
    P().ippsAnd_32u_I(Bits(b.Read()), Bits(Modify()), n);
}
void TQDIntegerBuffer::OrBuffer(IQDIntegerBuffer& b)
{
    const int n = CommonCount(*this, b);
    P().ippsOr_32u_I(Bits(b.Read()), Bits(Modify()), n);
}
void TQDIntegerBuffer::XorBuffer(IQDIntegerBuffer& b)
{
    const int n = CommonCount(*this, b);
    P().ippsXor_32u_I(Bits(b.Read()), Bits(Modify()), n);
}

void TQDIntegerBuffer::LShift(IQDIntegerBuffer& b)
{
    Elementwise(Modify(), b.Read(), CommonCount(*this, b), [](int32_t v, int32_t s) {
        // Casting to unsigned avoids undefined behaviour for negative values and bits shifted out,
        // and the mask keeps the count below 32: a count of 33 shifts by 1, and -1 shifts by 31.
        return static_cast<int32_t>(static_cast<uint32_t>(v) << (static_cast<uint32_t>(s) & 31));
    });
}

void TQDIntegerBuffer::RShift(IQDIntegerBuffer& b)
{
    Elementwise(Modify(), b.Read(), CommonCount(*this, b), [](int32_t v, int32_t s) {
        // The shift is logical, since it runs on the unsigned value: -8 shifted by 1 gives
        // 0x7FFFFFFC, which is 2147483644.
        return static_cast<int32_t>(static_cast<uint32_t>(v) >> (static_cast<uint32_t>(s) & 31));
    });
}

// Write() rather than Modify(), because every element is overwritten.
void TQDIntegerBuffer::SetValue(int32_t AValue) { P().ippsSet_32s(AValue, Write(), Len()); }
void TQDIntegerBuffer::AddValue(int32_t AValue)
{
    // Adding 0 changes nothing, so both Modify() and the primitive are skipped.
    if (AValue != 0)
        P().ippsAddC_32s_ISfs(AValue, Modify(), Len(), 0);
}
// Unlike AddValue, subtracting 0 still calls Modify() and the primitive.
void TQDIntegerBuffer::SubtractValue(int32_t AValue) { P().ippsSubC_32s_ISfs(AValue, Modify(), Len(), 0); }
void TQDIntegerBuffer::MultiplyValue(int32_t AValue)
{
    // Multiplying by 1 is the identity and is skipped.
    if (AValue != 1)
        P().ippsMulC_32s_ISfs(AValue, Modify(), Len(), 0);
}
void TQDIntegerBuffer::DivideValue(int32_t AValue)
{
    // A divisor of 1 is the identity; a divisor of 0 also returns here, leaving every element
    // unchanged without raising.
    if (AValue != 0 && AValue != 1)
        DivideInt32ByConstant(AValue, Modify(), Len(), 0);
}
void TQDIntegerBuffer::ModValue(int32_t AValue)
{
    int32_t* x = Modify();
    // With Len() 0 no iteration runs, so even AValue 0 raises only when the buffer has elements.
    for (int i = 0; i < Len(); ++i)
        x[i] = CheckedMod(x[i], AValue);
}
void TQDIntegerBuffer::AndValue(int32_t AValue)
{
    // -1 has all 32 bits set, so AND with it is the identity and is skipped.
    if (AValue != -1)
        P().ippsAndC_32u_I(static_cast<uint32_t>(AValue), Bits(Modify()), Len());
}
void TQDIntegerBuffer::OrValue(int32_t AValue)
{
    // OR with 0 is the identity.
    if (AValue != 0)
        P().ippsOrC_32u_I(static_cast<uint32_t>(AValue), Bits(Modify()), Len());
}
void TQDIntegerBuffer::XorValue(int32_t AValue)
{
    // XOR with 0 is the identity.
    if (AValue != 0)
        P().ippsXorC_32u_I(static_cast<uint32_t>(AValue), Bits(Modify()), Len());
}
void TQDIntegerBuffer::LShiftValue(int32_t AValue)
{
    // A shift by 0 is skipped.
    if (AValue != 0)
        P().ippsLShiftC_32s_I(AValue, Modify(), Len());
}
void TQDIntegerBuffer::RShiftValue(int32_t AValue)
{
    if (AValue != 0)
        P().ippsRShiftC_32s_I(AValue, Modify(), Len());
}
// Clears the same bytes as twice as many 16-bit zeros: 5 integers become 10 halfwords, 20 bytes
// either way.
void TQDIntegerBuffer::Zero() { P().ippsZero_16s(reinterpret_cast<Ipp16s*>(Write()), 2 * Len()); }

int32_t TQDIntegerBuffer::Dot(IQDIntegerBuffer& b)
{
    // The product runs over the common length; ResultOr gets 0 as its fallback and the primitive's
    // status from the lambda.
    return ResultOr(int32_t{0},
                    [&](int32_t* r) { return P().ippsDotProd_32s_Sfs(b.Read(), Read(), CommonCount(*this, b), r, 0); });
}

int32_t TQDIntegerBuffer::GetMinValue()
{
    // An empty buffer reports 0, which can't be told apart from a true minimum of 0.
    if (GetSize() == 0)
        return 0;
    return *std::min_element(Read(), Read() + GetSize());
}

int32_t TQDIntegerBuffer::GetMaxValue()
{
    // Same empty rule as GetMinValue.
    if (GetSize() == 0)
        return 0;
    return *std::max_element(Read(), Read() + GetSize());
}

// ---- complex ----

Ref<TQDComplexBuffer> TQDComplexBuffer::CreateValue(uint32_t ACount, Ipp64fc AValue)
{
    auto buffer = CreateSize(ACount);
    buffer->SetValue(AValue);
    return buffer;
}

Ref<IQDRealBuffer> TQDComplexBuffer::ToReal(IppStatus (*op)(const Ipp64fc*, Ipp64f*, int))
{
    // The result is a separate buffer with one double per complex element; this buffer is only
    // read.
    auto result = TQDRealBuffer::CreateSize(GetSize());
    op(Read(), result->Write(), Len());
    return result;
}

// Each accessor passes the routine mapping one complex value to one double: real part, imaginary
// part, angle, modulus, or squared modulus.
Ref<IQDRealBuffer> TQDComplexBuffer::GetReal() { return ToReal(P().ippsReal_64fc); }
Ref<IQDRealBuffer> TQDComplexBuffer::GetImaginary() { return ToReal(P().ippsImag_64fc); }
Ref<IQDRealBuffer> TQDComplexBuffer::Phase() { return ToReal(P().ippsPhase_64fc); }
Ref<IQDRealBuffer> TQDComplexBuffer::Magnitude() { return ToReal(P().ippsMagnitude_64fc); }
Ref<IQDRealBuffer> TQDComplexBuffer::PowerSpectrum() { return ToReal(P().ippsPowerSpectr_64fc); }

void TQDComplexBuffer::Add(IQDComplexBuffer& b) { RunWith(*this, b, P().ippsAdd_64fc_I); }
void TQDComplexBuffer::Subtract(IQDComplexBuffer& b) { RunWith(*this, b, P().ippsSub_64fc_I); }
void TQDComplexBuffer::Multiply(IQDComplexBuffer& b) { RunWith(*this, b, P().ippsMul_64fc_I); }
void TQDComplexBuffer::Divide(IQDComplexBuffer& b) { RunWith(*this, b, P().ippsDiv_64fc_I); }

// The two doubles are packed into one Ipp64fc applied to every element; unlike the integer Value
// forms, no identity constant is skipped.
void TQDComplexBuffer::AddValue(double ARe, double AIm) { P().ippsAddC_64fc_I({ARe, AIm}, Modify(), Len()); }
void TQDComplexBuffer::SubtractValue(double ARe, double AIm) { P().ippsSubC_64fc_I({ARe, AIm}, Modify(), Len()); }
void TQDComplexBuffer::MultiplyValue(double ARe, double AIm) { P().ippsMulC_64fc_I({ARe, AIm}, Modify(), Len()); }
void TQDComplexBuffer::DivideValue(double ARe, double AIm) { P().ippsDivC_64fc_I({ARe, AIm}, Modify(), Len()); }

void TQDComplexBuffer::SetBuffer(IQDRealBuffer& ARe, IQDRealBuffer& AIm)
{
    // The shorter input sets the length: 5 real parts and 3 imaginary parts give 3 complex values.
    const uint32_t n = std::min(ARe.GetSize(), AIm.GetSize());
    // Resized without preserving, since every element is written next.
    Resize(n, false);
    // The pointer is fetched after Resize so it refers to the resized storage.
    Ipp64fc* x = Write();
    P().ippsRealToCplx_64f(ARe.Read(), AIm.Read(), x, static_cast<int>(n));
}

void TQDComplexBuffer::SetValue(double ARe, double AIm) { SetValue(Ipp64fc{ARe, AIm}); }
void TQDComplexBuffer::SetValue(Ipp64fc AValue) { P().ippsSet_64fc(AValue, Write(), Len()); }
void TQDComplexBuffer::Zero() { P().ippsZero_64fc(Write(), Len()); }

void TQDComplexBuffer::NormalizeFrom(IQDComplexBuffer& s, Ipp64fc ASubtract, double ADivide)
{
    Ipp64fc* x = Write();
    // this[i] = (s[i] - ASubtract) / ADivide for each index below the common length; s is only
    // read.
    P().ippsNormalize_64fc(s.Read(), x, CommonCount(*this, s), ASubtract, ADivide);
}

void TQDComplexBuffer::Normalize(Ipp64fc ASubtract, double ADivide)
{
    // The lambda binds ASubtract and ADivide, so NormalizeInPlace only has to supply source,
    // destination and count.
    NormalizeInPlace(*this, [&](const Ipp64fc* s, Ipp64fc* x, int n) {
        return P().ippsNormalize_64fc(s, x, n, ASubtract, ADivide);
    });
}

Ipp64fc TQDComplexBuffer::Dot(IQDComplexBuffer& b)
{
    return ResultOr(Ipp64fc{0.0, 0.0},
                    [&](Ipp64fc* r) { return P().ippsDotProd_64fc(b.Read(), Read(), CommonCount(*this, b), r); });
}

void TQDComplexBuffer::Threshold(bool ALess, double ALevel)
{
    ThresholdInPlace(*this, ALess, ALevel, P().ippsThreshold_64fc_I);
}

void TQDComplexBuffer::ThresholdFrom(IQDComplexBuffer& s, bool ALess, double ALevel)
{
    ThresholdInto(*this, s, ALess, ALevel, P().ippsThreshold_64fc);
}

void TQDComplexBuffer::Sqr() { RunInPlace(*this, P().ippsSqr_64fc_I); }
void TQDComplexBuffer::SqrFrom(IQDComplexBuffer& s) { RunFrom(*this, s, P().ippsSqr_64fc); }
void TQDComplexBuffer::Sqrt() { RunInPlace(*this, P().ippsSqrt_64fc_I); }
void TQDComplexBuffer::SqrtFrom(IQDComplexBuffer& s) { RunFrom(*this, s, P().ippsSqrt_64fc); }

void TQDComplexBuffer::AutoCorr(IQDComplexBuffer& s, uint8_t AKind)
{
    // The plain routine and the two normalised ones are all passed; AutoCorrInto chooses among
    // them by AKind.
    AutoCorrInto(*this, s, AKind, P().ippsAutoCorr_64fc, P().ippsAutoCorr_NormA_64fc, P().ippsAutoCorr_NormB_64fc);
}

void TQDComplexBuffer::CrossCorr(IQDComplexBuffer& A, IQDComplexBuffer& B, int32_t ALowLag)
{
    // ALowLag is forwarded as the first lag of the cross-correlation.
    CrossCorrInto(*this, A, B, ALowLag, P().ippsCrossCorr_64fc);
}

// ---- bytes ----

namespace {
using ByteOp = IppStatus (*)(const Ipp8u*, Ipp8u*, int, int);
// Byte overload of RunScaled with the same order: b as source, x as destination, scale factor 0.
void RunScaled(TQDBlockBuffer& x, IQDBlockBuffer& b, ByteOp op) { op(b.Read(), x.Modify(), CommonCount(x, b), 0); }
}  // namespace

void TQDBlockBuffer::Add(IQDBlockBuffer& b) { RunScaled(*this, b, P().ippsAdd_8u_ISfs); }
void TQDBlockBuffer::Subtract(IQDBlockBuffer& b) { RunScaled(*this, b, P().ippsSub_8u_ISfs); }
void TQDBlockBuffer::Multiply(IQDBlockBuffer& b) { RunScaled(*this, b, P().ippsMul_8u_ISfs); }

void TQDBlockBuffer::Divide(IQDBlockBuffer& b)
{
    // Division runs element by element so a zero divisor can throw at its index; quotients
    // truncate, so 7 / 2 gives 3.
    Elementwise(Modify(), b.Read(), CommonCount(*this, b), [](uint8_t v, uint8_t d) -> uint8_t {
        if (d == 0)
            throw kv::platform::EDivByZero();
        return static_cast<uint8_t>(v / d);
    });
}

void TQDBlockBuffer::SetValue(uint8_t AValue) { P().ippsSet_8u(AValue, Write(), Len()); }
void TQDBlockBuffer::Zero() { P().ippsZero_8u(Write(), Len()); }

// ---- matrix ----

namespace {
constexpr const char* kRowOutOfRange = "Row out of range = ";
constexpr const char* kColumnOutOfRange = "Column out of range = ";

// Columns are checked first, so a shape negative on both sides reports the column. The value is
// reinterpreted as unsigned, so -1 is passed as 4294967295.
void CheckShape(int32_t ARows, int32_t ACols)
{
    if (ACols < 0)
        RaiseRangeError(kColumnOutOfRange, static_cast<uint32_t>(ACols));
    if (ARows < 0)
        RaiseRangeError(kRowOutOfRange, static_cast<uint32_t>(ARows));
}
}  // namespace

Ref<TQDRealMatrixBuffer> TQDRealMatrixBuffer::CreateSize(int32_t ARows, int32_t ACols)
{
    CheckShape(ARows, ACols);
    // The product is taken in 64 bits so two int32 sides can't wrap before ByteCount sees them; 8
    // is the size of a double.
    const uint32_t bytes = ByteCount(uint64_t(ARows) * uint64_t(ACols), 8);
    return Construct<TQDRealMatrixBuffer>(TQDSmartMemoryBuffer::Create(bytes), bytes, ARows, ACols);
}

Ref<TQDRealMatrixBuffer> TQDRealMatrixBuffer::CreateData(const double* AData, int32_t ARows, int32_t ACols)
{
    CheckShape(ARows, ACols);
    const uint32_t bytes = ByteCount(uint64_t(ARows) * uint64_t(ACols), 8);
    // Same size rule as CreateSize; AData must hold at least rows × cols doubles.
    return Construct<TQDRealMatrixBuffer>(TQDSmartMemoryBuffer::CreateData(AData, bytes), bytes, ARows, ACols);
}

Ref<TQDRealMatrixBuffer> TQDRealMatrixBuffer::CreateValue(int32_t ARows, int32_t ACols, double AValue)
{
    auto matrix = CreateSize(ARows, ACols);
    matrix->SetValue(AValue);
    return matrix;
}

Ref<TQDRealMatrixBuffer> TQDRealMatrixBuffer::CreateEx(TQDMemoryBuffer& ASource)
{
    // A matrix source passes on its own rows and columns.
    if (auto* matrix = dynamic_cast<TQDRealMatrixBuffer*>(&ASource))
        return Construct<TQDRealMatrixBuffer>(ASource, matrix->FRows, matrix->FCols);
    // Integer division drops trailing bytes: a 20-byte block gives one row of 2 doubles.
    return Construct<TQDRealMatrixBuffer>(ASource, 1, static_cast<int32_t>(ASource.GetByteSize() / 8));
}

Ref<TQDRealMatrixBuffer> TQDRealMatrixBuffer::CreateCopy(IQDRealMatrixBuffer& ASource)
{
    // The new matrix is built on the buffer FromData returns, with the source's shape.
    return Construct<TQDRealMatrixBuffer>(FromData(ASource), ASource.GetRows(), ASource.GetCols());
}

Ref<TQDRealMatrixBuffer> TQDRealMatrixBuffer::CreateUniversal(IQDData& ASource)
{
    if (auto* matrix = dynamic_cast<IQDRealMatrixBuffer*>(&ASource))
        return CreateCopy(*matrix);
    if (auto* rows = dynamic_cast<IQDRealBufferArray*>(&ASource)) {
        // The shape comes from the list's count and length before any row is read.
        auto result = CreateSize(rows->GetBufferCount(), rows->GetBufferLength());
        double* x = result->Write();
        for (int32_t r = 0; r < result->FRows; ++r) {
            // The row Ref keeps the returned buffer alive while it is copied.
            auto row = rows->GetBuffer(r);
            // Each row is cut or padded to FCols: with 4 columns, a row of 2 values gives those
            // two then two 0.0s, and a row of 6 gives its first 4.
            const int32_t n = std::min<int32_t>(result->FCols, static_cast<int32_t>(row->GetSize()));
            // The offset is formed in ptrdiff_t so r × cols can't overflow int32.
            double* target = x + static_cast<std::ptrdiff_t>(r) * result->FCols;
            std::copy_n(row->Read(), n, target);
            std::fill(target + n, target + result->FCols, 0.0);
        }
        return result;
    }
    // Any other source becomes one row of byte size div 8 doubles, as in CreateEx.
    TQDMemoryBuffer& buffer = FromData(ASource);
    return Construct<TQDRealMatrixBuffer>(buffer, 1, static_cast<int32_t>(buffer.GetByteSize() / 8));
}

// Built on this buffer as source with the same shape.
Ref<TQDBasicBuffer> TQDRealMatrixBuffer::MakeCopy() { return Construct<TQDRealMatrixBuffer>(*this, FRows, FCols); }

bool TQDRealMatrixBuffer::IsEqual(IQDDataBuffer& AOther)
{
    // A buffer that is not a real matrix is unequal even with the same bytes; otherwise the
    // generic comparison decides.
    return dynamic_cast<TQDRealMatrixBuffer*>(AOther.GetInstance()) != nullptr && TQDGenericBuffer::IsEqual(AOther);
}

double* TQDRealMatrixBuffer::Write()
{
    // Write passes false and Modify true to Unique; SetValue and Zero, which overwrite every
    // element, use Write, while operations reading the old values use Modify.
    Unique(false);
    // Read() comes after Unique so the returned pointer is whatever FDataPtr holds afterwards.
    return Read();
}

double* TQDRealMatrixBuffer::Modify()
{
    Unique(true);
    return Read();
}

void TQDRealMatrixBuffer::CheckRow(int32_t ARow)
{
    // Valid rows are 0 through FRows - 1, so an empty matrix rejects every row.
    if (ARow < 0 || ARow >= FRows)
        RaiseRangeError(kRowOutOfRange, static_cast<uint32_t>(ARow));
}

void TQDRealMatrixBuffer::CheckItem(int32_t ARow, int32_t ACol)
{
    // Column before row, as in CheckShape.
    if (ACol < 0 || ACol >= FCols)
        RaiseRangeError(kColumnOutOfRange, static_cast<uint32_t>(ACol));
    CheckRow(ARow);
}

void TQDRealMatrixBuffer::AssignBuffers(IQDRealBufferArray& ASource)
{
    // Not preserved, since rows are overwritten next; if the shape already matches, Resize returns
    // early and the old values stay until each row is set.
    Resize(ASource.GetBufferCount(), ASource.GetBufferLength(), false);
    // SetBuffer copies at most FCols values, so a shorter source row leaves the tail of that
    // matrix row unwritten, unlike the 0.0 padding in CreateUniversal.
    for (int32_t r = 0; r < FRows; ++r)
        SetBuffer(r, *ASource.GetBuffer(r));
}

Ref<IQDRealBuffer> TQDRealMatrixBuffer::GetBuffer(int32_t ARow)
{
    CheckRow(ARow);
    // Row ARow starts at element ARow × FCols and spans FCols values.
    return TQDRealBuffer::CreateData(Read() + static_cast<std::ptrdiff_t>(ARow) * FCols, static_cast<uint32_t>(FCols));
}

void TQDRealMatrixBuffer::SetBuffer(int32_t ARow, IQDRealBuffer& ABuffer)
{
    CheckRow(ARow);
    // Modify keeps the other rows; only the first min(FCols, size) values of this row are
    // replaced.
    double* x = Modify();
    const int n = std::min<int>(FCols, static_cast<int>(ABuffer.GetSize()));
    P().ippsCopy_64f(ABuffer.Read(), x + static_cast<std::ptrdiff_t>(ARow) * FCols, n);
}

double TQDRealMatrixBuffer::GetItem(int32_t ARow, int32_t ACol)
{
    CheckItem(ARow, ACol);
    return Read()[static_cast<std::ptrdiff_t>(ARow) * FCols + ACol];
}

void TQDRealMatrixBuffer::SetItem(int32_t ARow, int32_t ACol, double AValue)
{
    // Unique(true) runs before CheckItem, so it takes effect even when the indices then raise.
    Unique(true);
    CheckItem(ARow, ACol);
    Read()[static_cast<std::ptrdiff_t>(ARow) * FCols + ACol] = AValue;
}

template <class Op>
void TQDRealMatrixBuffer::RowWise(IQDRealBufferArray& ABuffers, Op op)
{
    // Modify is called once for all rows.
    double* x = Modify();
    // Rows beyond the other array's count, and columns beyond each of its rows, keep their values.
    const int32_t rows = std::min(FRows, ABuffers.GetBufferCount());
    for (int32_t r = 0; r < rows; ++r) {
        auto row = ABuffers.GetBuffer(r);
        const int n = std::min<int>(FCols, static_cast<int>(row->GetSize()));
        // op gets the source row, the matching destination row and the common column count, the
        // order of the in-place IPP routines.
        op(row->Read(), x + static_cast<std::ptrdiff_t>(r) * FCols, n);
    }
}

void TQDRealMatrixBuffer::Add(IQDRealBufferArray& ABuffers) { RowWise(ABuffers, P().ippsAdd_64f_I); }
void TQDRealMatrixBuffer::Subtract(IQDRealBufferArray& ABuffers) { RowWise(ABuffers, P().ippsSub_64f_I); }
void TQDRealMatrixBuffer::Multiply(IQDRealBufferArray& ABuffers) { RowWise(ABuffers, P().ippsMul_64f_I); }
void TQDRealMatrixBuffer::Divide(IQDRealBufferArray& ABuffers)
{
    RowWise(ABuffers, [](const double* b, double* x, int n) {
        // Only the status ippStsDivByZero sends the row on, with its quotients x, divisors b and
        // count, to MendZeroDivisorQuotients.
        if (P().ippsDiv_64f_I(b, x, n) == ippStsDivByZero)
            MendZeroDivisorQuotients(x, b, n);
    });
}

void TQDRealMatrixBuffer::SetValue(double AValue) { P().ippsSet_64f(AValue, Write(), Count()); }
// ApplyRealValue gets the operation kind, the value and the element count from Count().
void TQDRealMatrixBuffer::AddValue(double AValue) { ApplyRealValue(*this, RealValueOp::Add, AValue, Count()); }
void TQDRealMatrixBuffer::SubtractValue(double AValue)
{
    ApplyRealValue(*this, RealValueOp::Subtract, AValue, Count());
}
void TQDRealMatrixBuffer::MultiplyValue(double AValue)
{
    ApplyRealValue(*this, RealValueOp::Multiply, AValue, Count());
}
void TQDRealMatrixBuffer::DivideValue(double AValue) { ApplyRealValue(*this, RealValueOp::Divide, AValue, Count()); }
void TQDRealMatrixBuffer::Zero() { P().ippsZero_64f(Write(), Count()); }

void TQDRealMatrixBuffer::Resize(int32_t ARows, int32_t ACols, bool APreserve)
{
    CheckShape(ARows, ACols);
    // The empty case runs before the same-shape test, so a zero side always clears the byte size
    // and refreshes the data pointer; the sides are still stored, so 0 × 5 keeps 5 columns.
    if (ARows == 0 || ACols == 0) {
        FCharSize = 0;
        FRows = ARows;
        FCols = ACols;
        UpdateDataPtr();
        return;
    }
    // An unchanged nonempty shape keeps everything, whatever APreserve says.
    if (ARows == FRows && ACols == FCols)
        return;
    // Element count and byte size use 64-bit math as in CreateSize.
    const uint64_t total = uint64_t(ARows) * uint64_t(ACols);
    const uint32_t bytes = ByteCount(total, 8);
    FRows = ARows;
    FCols = ACols;
    // FCharSize hasn't changed yet, so GetSize() is still the old element count. Shrinking keeps
    // the block; growing keeps it only for a sole owner whose allocation already holds total
    // doubles. An equal count, as 2 × 3 to 3 × 2, falls to the second test.
    const bool keepBlock =
        APreserve &&
        (GetSize() > total || (pDataContainer->SingleOwner() && MemoryBlock()->AllocatedSize() / 8 >= total));
    if (keepBlock) {
        // Only the byte size changes, so values keep their block offsets: 2 × 3 rows a b c / d e f
        // read as 3 × 2 become a b / c d / e f.
        FCharSize = bytes;
        UpdateDataPtr();
    } else {
        RenewBlock(static_cast<uint32_t>(total), bytes, APreserve);
    }
}
