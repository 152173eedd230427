/*
 * Declares the interfaces for the integer, complex, byte and row-list buffers and the final
 * classes implementing them. The integer, complex and byte classes derive from the
 * TQDElementBuffer template, given the class itself, its element type and its interface, and add
 * only the operations. The matrix class instead derives from TQDMemoryBuffer and stores its own
 * rows and columns; it answers both the row-list calls and the raw-pointer calls of
 * IQDRealMatrixBuffer, with GetRow and SetRow forwarding to GetBuffer and SetBuffer. Each
 * interface carries its own IID constant.
 */
#pragma once
// The typed buffers besides the real vector: 32-bit integers, complex
// values (re, im as two doubles), bytes and a row-major matrix of doubles.
// Copy-on-write, sizes and checks as in QDSimpleDataBuffer.h. Integer
// division or modulo by zero raises kv::platform::EDivByZero, the most
// negative integer divided by -1 EIntOverflow, at that element (the elements
// before it already changed).
#include "framework/buffers/QDSimpleDataBuffer.h"
#include "core/IPPPTypes.h"

// Binary operations change this buffer in place with b as the right operand, over the length both
// buffers share; the Value forms apply one constant to every element.
struct IQDIntegerBuffer : virtual IQDLinearDataBuffer, IQDElementAccess<int32_t> {
    static constexpr kv::platform::Guid IID = kv::platform::Guid::Parse("{51D45274-AF18-4746-BBF1-94C82F07139B}");
    virtual void Add(IQDIntegerBuffer& b) = 0;
    virtual void Subtract(IQDIntegerBuffer& b) = 0;
    virtual void Multiply(IQDIntegerBuffer& b) = 0;
    virtual void Divide(IQDIntegerBuffer& b) = 0;
    // ModBuffer and ModValue give remainders with the dividend's sign: -7 mod 3 is -1.
    virtual void ModBuffer(IQDIntegerBuffer& b) = 0;
    virtual void AndBuffer(IQDIntegerBuffer& b) = 0;
    virtual void OrBuffer(IQDIntegerBuffer& b) = 0;
    virtual void XorBuffer(IQDIntegerBuffer& b) = 0;
    // LShift and RShift take a separate shift count for each element from b.
    virtual void LShift(IQDIntegerBuffer& b) = 0;
    virtual void RShift(IQDIntegerBuffer& b) = 0;
    virtual void SetValue(int32_t AValue) = 0;
    virtual void AddValue(int32_t AValue) = 0;
    virtual void SubtractValue(int32_t AValue) = 0;
    virtual void MultiplyValue(int32_t AValue) = 0;
    virtual void DivideValue(int32_t AValue) = 0;
    virtual void ModValue(int32_t AValue) = 0;
    virtual void AndValue(int32_t AValue) = 0;
    virtual void OrValue(int32_t AValue) = 0;
    virtual void XorValue(int32_t AValue) = 0;
    virtual void LShiftValue(int32_t AValue) = 0;
    virtual void RShiftValue(int32_t AValue) = 0;
    virtual void Zero() = 0;
    // Sum of products over the common length.
    virtual int32_t Dot(IQDIntegerBuffer& b) = 0;
    // Both report 0 for an empty buffer.
    virtual int32_t GetMinValue() = 0;
    virtual int32_t GetMaxValue() = 0;
};

// Elements are Ipp64fc pairs; the Value forms take the real and imaginary parts as two doubles.
struct IQDComplexBuffer : virtual IQDLinearDataBuffer, IQDElementAccess<Ipp64fc> {
    static constexpr kv::platform::Guid IID = kv::platform::Guid::Parse("{FA61019A-FF10-4472-9F8C-89DC48D5C792}");
    // GetReal, GetImaginary, Phase, Magnitude and PowerSpectrum each return a new real buffer with
    // one value per element, leaving this buffer unchanged.
    virtual kv::platform::Ref<IQDRealBuffer> GetReal() = 0;
    virtual kv::platform::Ref<IQDRealBuffer> GetImaginary() = 0;
    virtual void Add(IQDComplexBuffer& b) = 0;
    virtual void Subtract(IQDComplexBuffer& b) = 0;
    virtual void Multiply(IQDComplexBuffer& b) = 0;
    virtual void Divide(IQDComplexBuffer& b) = 0;
    virtual void AddValue(double ARe, double AIm) = 0;
    virtual void SubtractValue(double ARe, double AIm) = 0;
    virtual void MultiplyValue(double ARe, double AIm) = 0;
    virtual void DivideValue(double ARe, double AIm) = 0;
    // Sets this buffer's length to the shorter of the two inputs and interleaves them.
    virtual void SetBuffer(IQDRealBuffer& ARe, IQDRealBuffer& AIm) = 0;
    virtual void SetValue(double ARe, double AIm) = 0;
    virtual void SetValue(Ipp64fc AValue) = 0;
    virtual void Zero() = 0;
    // Writes (s[i] - ASubtract) / ADivide into this buffer; s is only read.
    virtual void NormalizeFrom(IQDComplexBuffer& s, Ipp64fc ASubtract, double ADivide) = 0;
    // A divisor of (almost) zero raises EDivByZero and changes nothing.
    virtual void Normalize(Ipp64fc ASubtract, double ADivide) = 0;
    virtual Ipp64fc Dot(IQDComplexBuffer& b) = 0;
    virtual void Threshold(bool ALess, double ALevel) = 0;
    virtual void ThresholdFrom(IQDComplexBuffer& s, bool ALess, double ALevel) = 0;
    virtual void Sqr() = 0;
    virtual void SqrFrom(IQDComplexBuffer& s) = 0;
    virtual void Sqrt() = 0;
    virtual void SqrtFrom(IQDComplexBuffer& s) = 0;
    // AKind chooses between the plain and two normalised autocorrelations.
    virtual void AutoCorr(IQDComplexBuffer& s, uint8_t AKind) = 0;
    // A and B are the two inputs; ALowLag is the first lag computed.
    virtual void CrossCorr(IQDComplexBuffer& A, IQDComplexBuffer& B, int32_t ALowLag) = 0;
    virtual kv::platform::Ref<IQDRealBuffer> Phase() = 0;
    virtual kv::platform::Ref<IQDRealBuffer> Magnitude() = 0;
    virtual kv::platform::Ref<IQDRealBuffer> PowerSpectrum() = 0;
};

// Byte elements; Divide checks each divisor and raises EDivByZero at a zero.
struct IQDBlockBuffer : virtual IQDLinearDataBuffer, IQDElementAccess<uint8_t> {
    static constexpr kv::platform::Guid IID = kv::platform::Guid::Parse("{1D7F6725-9466-43E9-9B6C-164FAB691FEA}");
    virtual void Add(IQDBlockBuffer& b) = 0;
    virtual void Subtract(IQDBlockBuffer& b) = 0;
    virtual void Multiply(IQDBlockBuffer& b) = 0;
    virtual void Divide(IQDBlockBuffer& b) = 0;
    virtual void SetValue(uint8_t AValue) = 0;
    virtual void Zero() = 0;
};

// A list of equally long rows of doubles.
struct IQDRealBufferArray : virtual IQDData {
    static constexpr kv::platform::Guid IID = kv::platform::Guid::Parse("{7917F92D-A6A1-4209-9491-F36F589B1006}");
    // Takes the other list's shape and then copies its rows.
    virtual void AssignBuffers(IQDRealBufferArray& ASource) = 0;
    // For the matrix, buffer length and column count are both the number of columns.
    virtual int32_t GetBufferLength() = 0;
    virtual int32_t GetBufferCount() = 0;
    virtual int32_t GetColumnCount() = 0;
    // A new real buffer holding a copy of the row.
    virtual kv::platform::Ref<IQDRealBuffer> GetBuffer(int32_t ARow) = 0;
    // Copies at most the row's length of values; a shorter buffer leaves the rest of the row.
    virtual void SetBuffer(int32_t ARow, IQDRealBuffer& ABuffer) = 0;
    virtual double GetItem(int32_t ARow, int32_t ACol) = 0;
    virtual void SetItem(int32_t ARow, int32_t ACol, double AValue) = 0;
    // These work row by row over the rows and columns both lists share.
    virtual void Add(IQDRealBufferArray& ABuffers) = 0;
    virtual void Subtract(IQDRealBufferArray& ABuffers) = 0;
    virtual void Multiply(IQDRealBufferArray& ABuffers) = 0;
    virtual void Divide(IQDRealBufferArray& ABuffers) = 0;
    virtual void SetValue(double AValue) = 0;
    virtual void AddValue(double AValue) = 0;
    virtual void SubtractValue(double AValue) = 0;
    virtual void MultiplyValue(double AValue) = 0;
    virtual void DivideValue(double AValue) = 0;
    virtual void Zero() = 0;
    // APreserve asks to keep existing values.
    virtual void Resize(int32_t ARows, int32_t ACols, bool APreserve) = 0;
};

// Read gives the data without unsharing; Write and Modify unshare first, and Modify is the form
// the in-place arithmetic uses.
struct IQDRealMatrixBuffer : virtual IQDRealBufferArray {
    static constexpr kv::platform::Guid IID = kv::platform::Guid::Parse("{F3CA41F1-2B7E-49F4-8E08-7B78E6031B57}");
    virtual double* Read() = 0;
    virtual double* Write() = 0;
    virtual double* Modify() = 0;
    virtual int32_t GetCols() = 0;
    virtual int32_t GetRows() = 0;
    // GetRow and SetRow behave as GetBuffer and SetBuffer.
    virtual kv::platform::Ref<IQDRealBuffer> GetRow(int32_t ARow) = 0;
    virtual void SetRow(int32_t ARow, IQDRealBuffer& ABuffer) = 0;
};

// The base template gets this class, int32_t and the interface; this class adds only the integer
// operations.
class TQDIntegerBuffer final : public TQDElementBuffer<TQDIntegerBuffer, int32_t, IQDIntegerBuffer> {
public:
    using TQDElementBuffer::TQDElementBuffer;
    // A buffer of ACount elements, each set to AValue.
    static kv::platform::Ref<TQDIntegerBuffer> CreateValue(uint32_t ACount, int32_t AValue);

    // Fast path: element copy into another integer buffer; else bytes.
    void CopyData(uint32_t AOffset, IQDDataBuffer& ADest, uint32_t ADestOffset, uint32_t ACount) override;

    void Add(IQDIntegerBuffer& b) override;
    void Subtract(IQDIntegerBuffer& b) override;
    void Multiply(IQDIntegerBuffer& b) override;
    void Divide(IQDIntegerBuffer& b) override;
    void ModBuffer(IQDIntegerBuffer& b) override;
    void AndBuffer(IQDIntegerBuffer& b) override;
    void OrBuffer(IQDIntegerBuffer& b) override;
    void XorBuffer(IQDIntegerBuffer& b) override;
    // Shift counts are taken modulo 32 (their low five bits).
    void LShift(IQDIntegerBuffer& b) override;
    void RShift(IQDIntegerBuffer& b) override;
    void SetValue(int32_t AValue) override;
    // AddValue, MultiplyValue, AndValue, OrValue, XorValue and both shift Value forms return early
    // for their identity constant; DivideValue also returns early for 0.
    void AddValue(int32_t AValue) override;
    void SubtractValue(int32_t AValue) override;
    void MultiplyValue(int32_t AValue) override;
    void DivideValue(int32_t AValue) override;
    void ModValue(int32_t AValue) override;
    void AndValue(int32_t AValue) override;
    void OrValue(int32_t AValue) override;
    void XorValue(int32_t AValue) override;
    void LShiftValue(int32_t AValue) override;
    void RShiftValue(int32_t AValue) override;
    void Zero() override;
    int32_t Dot(IQDIntegerBuffer& b) override;
    int32_t GetMinValue() override;
    int32_t GetMaxValue() override;
};

// Same template pattern as the integer buffer, with Ipp64fc elements.
class TQDComplexBuffer final : public TQDElementBuffer<TQDComplexBuffer, Ipp64fc, IQDComplexBuffer> {
public:
    using TQDElementBuffer::TQDElementBuffer;
    static kv::platform::Ref<TQDComplexBuffer> CreateValue(uint32_t ACount, Ipp64fc AValue);

    kv::platform::Ref<IQDRealBuffer> GetReal() override;
    kv::platform::Ref<IQDRealBuffer> GetImaginary() override;
    void Add(IQDComplexBuffer& b) override;
    void Subtract(IQDComplexBuffer& b) override;
    void Multiply(IQDComplexBuffer& b) override;
    void Divide(IQDComplexBuffer& b) override;
    void AddValue(double ARe, double AIm) override;
    void SubtractValue(double ARe, double AIm) override;
    void MultiplyValue(double ARe, double AIm) override;
    void DivideValue(double ARe, double AIm) override;
    void SetBuffer(IQDRealBuffer& ARe, IQDRealBuffer& AIm) override;
    void SetValue(double ARe, double AIm) override;
    void SetValue(Ipp64fc AValue) override;
    void Zero() override;
    void NormalizeFrom(IQDComplexBuffer& s, Ipp64fc ASubtract, double ADivide) override;
    void Normalize(Ipp64fc ASubtract, double ADivide) override;
    Ipp64fc Dot(IQDComplexBuffer& b) override;
    void Threshold(bool ALess, double ALevel) override;
    void ThresholdFrom(IQDComplexBuffer& s, bool ALess, double ALevel) override;
    void Sqr() override;
    void SqrFrom(IQDComplexBuffer& s) override;
    void Sqrt() override;
    void SqrtFrom(IQDComplexBuffer& s) override;
    void AutoCorr(IQDComplexBuffer& s, uint8_t AKind) override;
    void CrossCorr(IQDComplexBuffer& A, IQDComplexBuffer& B, int32_t ALowLag) override;
    kv::platform::Ref<IQDRealBuffer> Phase() override;
    kv::platform::Ref<IQDRealBuffer> Magnitude() override;
    kv::platform::Ref<IQDRealBuffer> PowerSpectrum() override;

private:
    // Builds a real buffer of this length filled by op, one output per complex element.
    kv::platform::Ref<IQDRealBuffer> ToReal(IppStatus (*op)(const Ipp64fc*, Ipp64f*, int));
};

// Add, Subtract and Multiply use the scaled byte primitives with scale factor 0.
class TQDBlockBuffer final : public TQDElementBuffer<TQDBlockBuffer, uint8_t, IQDBlockBuffer> {
public:
    using TQDElementBuffer::TQDElementBuffer;

    void Add(IQDBlockBuffer& b) override;
    void Subtract(IQDBlockBuffer& b) override;
    void Multiply(IQDBlockBuffer& b) override;
    void Divide(IQDBlockBuffer& b) override;
    void SetValue(uint8_t AValue) override;
    void Zero() override;
};

// Element (r, c) is element c + r × cols of the block: rows without gaps.
// Shapes with a negative side raise the range error of that side.
class TQDRealMatrixBuffer final : public TQDMemoryBuffer, public virtual IQDRealMatrixBuffer {
public:
    // An empty 0 × 0 matrix.
    static kv::platform::Ref<TQDRealMatrixBuffer> Create() { return CreateSize(0, 0); }
    static kv::platform::Ref<TQDRealMatrixBuffer> CreateSize(int32_t ARows, int32_t ACols);
    // Reads rows × cols doubles from AData.
    static kv::platform::Ref<TQDRealMatrixBuffer> CreateData(const double* AData, int32_t ARows, int32_t ACols);
    static kv::platform::Ref<TQDRealMatrixBuffer> CreateValue(int32_t ARows, int32_t ACols, double AValue);
    // Shares the block; a matrix source gives its shape, any other buffer
    // one row of byte size div 8 values.
    static kv::platform::Ref<TQDRealMatrixBuffer> CreateEx(TQDMemoryBuffer& ASource);
    static kv::platform::Ref<TQDRealMatrixBuffer> CreateCopy(IQDRealMatrixBuffer& ASource);
    // A matrix: shared; another list of rows: copied row by row, padded with
    // 0.0; any other buffer: shared as one row.
    static kv::platform::Ref<TQDRealMatrixBuffer> CreateUniversal(IQDData& ASource);

    // Takes a block and byte size directly, without the factories' shape checks; GetSize derives
    // the element count from AByteSize, so it must equal rows × cols × 8 for the shape to match.
    TQDRealMatrixBuffer(TQDSmartBuffer* ABlock, uint32_t AByteSize, int32_t ARows, int32_t ACols)
        : TQDMemoryBuffer(ABlock, AByteSize), FCols(ACols), FRows(ARows)
    {
    }
    // Built on another memory buffer with the given shape, as CreateEx and MakeCopy do.
    TQDRealMatrixBuffer(TQDMemoryBuffer& ASource, int32_t ARows, int32_t ACols)
        : TQDMemoryBuffer(ASource), FCols(ACols), FRows(ARows)
    {
    }

    kv::platform::Ref<TQDBasicBuffer> MakeCopy() override;
    bool IsEqual(IQDDataBuffer& AOther) override;
    // Element count from the byte size at 8 bytes per double.
    uint32_t GetSize() override { return FCharSize / 8; }
    uint32_t GetElementSize() override { return 8; }

    // Raw pointer to the current data, without unsharing.
    double* Read() override { return reinterpret_cast<double*>(FDataPtr); }
    double* Write() override;
    double* Modify() override;
    int32_t GetCols() override { return FCols; }
    int32_t GetRows() override { return FRows; }
    kv::platform::Ref<IQDRealBuffer> GetRow(int32_t ARow) override { return GetBuffer(ARow); }
    void SetRow(int32_t ARow, IQDRealBuffer& ABuffer) override { SetBuffer(ARow, ABuffer); }

    void AssignBuffers(IQDRealBufferArray& ASource) override;
    // GetBufferLength and GetColumnCount both give FCols.
    int32_t GetBufferLength() override { return FCols; }
    int32_t GetBufferCount() override { return FRows; }
    int32_t GetColumnCount() override { return FCols; }
    kv::platform::Ref<IQDRealBuffer> GetBuffer(int32_t ARow) override;
    void SetBuffer(int32_t ARow, IQDRealBuffer& ABuffer) override;
    double GetItem(int32_t ARow, int32_t ACol) override;
    void SetItem(int32_t ARow, int32_t ACol, double AValue) override;
    void Add(IQDRealBufferArray& ABuffers) override;
    void Subtract(IQDRealBufferArray& ABuffers) override;
    void Multiply(IQDRealBufferArray& ABuffers) override;
    // Zero divisors as in the real buffer's Divide.
    void Divide(IQDRealBufferArray& ABuffers) override;
    void SetValue(double AValue) override;
    void AddValue(double AValue) override;
    void SubtractValue(double AValue) override;
    void MultiplyValue(double AValue) override;
    void DivideValue(double AValue) override;
    void Zero() override;
    // Values keep their positions in the block when the shape changes.
    void Resize(int32_t ARows, int32_t ACols, bool APreserve) override;

private:
    void CheckRow(int32_t ARow);
    void CheckItem(int32_t ARow, int32_t ACol);
    // Element count as int for the primitives' length parameters.
    int Count() { return static_cast<int>(GetSize()); }
    // Row by row over the common rows and columns of ABuffers.
    template <class Op>
    void RowWise(IQDRealBufferArray& ABuffers, Op op);

    // Declared before FRows, matching the constructors' initializer order.
    int32_t FCols = 0;
    int32_t FRows = 0;
};
