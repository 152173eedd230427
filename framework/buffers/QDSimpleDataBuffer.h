#pragma once
// Sample buffers: small reference-counted objects over the shared blocks of
// QDInternalStore, copied on write.
//
// Copies (MakeCopy, CreateEx, CreateUniversal, CreateCopy, Assign) share
// the block. Every writing access (Write, Modify, ByteWrite, ByteModify,
// SetItem, the operations that write) first gives the buffer a block of its
// own while the block has two or more owners; Write and ByteWrite do not copy
// the old contents, Modify and ByteModify do. "From" operations take their
// destination (Write) before their source (Read), so an operation whose
// source shares this buffer's block reads the old block and writes a new one.
//
// Sizes: GetByteSize is bytes; GetSize, offsets and counts of typed
// operations are elements of the buffer's type. CopyData counts elements on
// the fast paths named below and bytes otherwise.
//
// Threads: a buffer object is used by one thread at a time; its reference
// count is atomic, so the last reference may go on any thread. Buffers on
// several threads may share one block.
//
// Checks: element indices, the ranges of CopyData, the sizes of the caller's
// arrays of the conversions and the result size of Convolve are checked and
// raise kv::platform::ERangeError ("Index out of range = %u").
#include <complex>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "framework/buffers/QDInternalStore.h"
#include "platform/Guid.h"
#include "platform/RefCounted.h"

class TQDBasicBuffer;
class TQDGenericBuffer;
class TQDSequenceStamp;

// ---- interfaces ----
// Each interface carries its identity (IID). Whether an object offers an
// interface is the class-membership test (dynamic_cast): descendants pass.

struct IQDData : virtual kv::platform::RefCounted {
    static constexpr kv::platform::Guid IID = kv::platform::Guid::Parse("{B9246BCA-4961-415C-945F-257B3EA0ECFC}");
    virtual TQDBasicBuffer* GetInstance() = 0;
    // A new object of this buffer's class sharing its block and size.
    virtual kv::platform::Ref<TQDBasicBuffer> MakeCopy() = 0;
};

struct IQDDataBuffer : virtual IQDData {
    static constexpr kv::platform::Guid IID = kv::platform::Guid::Parse("{CA519E69-AECD-43D8-89CF-3B55E15541ED}");
    // Shares ASource's block; raises EIntfCastError when it is no buffer.
    virtual void Assign(IQDData& ASource) = 0;
    virtual bool IsEqual(IQDDataBuffer& AOther) = 0;
    virtual uint8_t* ByteRead() = 0;
    virtual uint8_t* ByteWrite() = 0;
    virtual uint8_t* ByteModify() = 0;
    virtual uint32_t GetByteSize() = 0;
    virtual uint32_t GetSize() = 0;
    virtual TQDSequenceStamp& GetSequenceStamp() = 0;
    // ACount units from unit AOffset into ADest from unit ADestOffset.
    virtual void CopyData(uint32_t AOffset, IQDDataBuffer& ADest, uint32_t ADestOffset, uint32_t ACount) = 0;
    virtual void Unique(bool ACopyData) = 0;
    // Raw bytes, GetByteSize of them; raise kv::platform::Exception on file errors.
    virtual void SaveToFile(const std::string& AFileName) = 0;
    virtual void LoadFromFile(const std::string& AFileName) = 0;
};

struct IQDGenericBuffer : virtual IQDDataBuffer {
    static constexpr kv::platform::Guid IID = kv::platform::Guid::Parse("{D4612012-7681-404F-ACCB-1086DA16207B}");
};

struct IQDLinearDataBuffer : virtual IQDDataBuffer {
    static constexpr kv::platform::Guid IID = kv::platform::Guid::Parse("{4C550C77-77FF-4AF4-A959-C1085B1DE2F4}");
    virtual void Resize(uint32_t ACount, bool APreserve) = 0;
};

// The element access that opens every typed vector interface.
template <class E>
struct IQDElementAccess {
    virtual ~IQDElementAccess() = default;
    virtual E* Read() = 0;
    virtual E* Write() = 0;
    virtual E* Modify() = 0;
    virtual E GetItem(int32_t AIndex) = 0;
    virtual void SetItem(int32_t AIndex, E AValue) = 0;
};

struct IQDRealBuffer : virtual IQDLinearDataBuffer, IQDElementAccess<double> {
    static constexpr kv::platform::Guid IID = kv::platform::Guid::Parse("{032C61EC-364E-4739-A2FE-E7DA0BA64939}");
    virtual void VectorJaehne(double AMagnitude) = 0;
    virtual void Add(IQDRealBuffer& b) = 0;
    virtual void Subtract(IQDRealBuffer& b) = 0;
    virtual void Multiply(IQDRealBuffer& b) = 0;
    virtual void Divide(IQDRealBuffer& b) = 0;
    virtual void SetValue(double AValue) = 0;
    virtual void AddValue(double AValue) = 0;
    virtual void SubtractValue(double AValue) = 0;
    virtual void MultiplyValue(double AValue) = 0;
    virtual void DivideValue(double AValue) = 0;
    virtual void Zero() = 0;
    // The caller's arrays hold at least GetSize elements (checked).
    virtual void ToInt(std::span<int32_t> ADest, bool ARound) = 0;
    virtual void ToShort(std::span<int16_t> ADest, bool ARound) = 0;
    virtual void ToSingle(std::span<float> ADest) = 0;
    virtual void FromInt(std::span<const int32_t> ASource) = 0;
    virtual void FromShort(std::span<const int16_t> ASource) = 0;
    virtual void FromSingle(std::span<const float> ASource) = 0;
    virtual void NormalizeFrom(IQDRealBuffer& s, double ASubtract, double ADivide) = 0;
    // A divisor of (almost) zero raises EDivByZero and changes nothing.
    virtual void Normalize(double ASubtract, double ADivide) = 0;
    virtual double Dot(IQDRealBuffer& b) = 0;
    virtual void Threshold(bool ALess, double ALevel) = 0;
    virtual void ThresholdFrom(IQDRealBuffer& s, bool ALess, double ALevel) = 0;
    virtual void Sqr() = 0;
    virtual void SqrFrom(IQDRealBuffer& s) = 0;
    virtual void Sqrt() = 0;
    virtual void SqrtFrom(IQDRealBuffer& s) = 0;
    virtual void AutoCorr(IQDRealBuffer& s, uint8_t AKind) = 0;
    virtual void CrossCorr(IQDRealBuffer& A, IQDRealBuffer& B, int32_t ALowLag) = 0;
    virtual void Abs() = 0;
    virtual void AbsFrom(IQDRealBuffer& s) = 0;
    virtual void Exp() = 0;
    virtual void ExpFrom(IQDRealBuffer& s) = 0;
    virtual void Ln() = 0;
    virtual void LnFrom(IQDRealBuffer& s) = 0;
    virtual double Mean() = 0;
    virtual double StdDev() = 0;
    virtual void Convolve(IQDRealBuffer& A, IQDRealBuffer& B) = 0;
    virtual double Norm(IQDRealBuffer& b, uint8_t AKind) = 0;
    virtual double GetMinValue() = 0;
    virtual double GetMaxValue() = 0;
    virtual double GetMinIndex(int32_t& AIndex) = 0;
    virtual double GetMaxIndex(int32_t& AIndex) = 0;
    virtual double GetMin(int32_t AFrom, int32_t ATo) = 0;
    virtual double GetMax(int32_t AFrom, int32_t ATo) = 0;
    virtual double GetMinRestricted(int32_t AFrom, int32_t ATo) = 0;
    virtual double GetMaxRestricted(int32_t AFrom, int32_t ATo) = 0;
};

// ---- classes ----

// Buffer number and its flag, kept in the buffer's block.
class TQDSequenceStamp {
public:
    explicit TQDSequenceStamp(TQDGenericBuffer& buffer) : FIntBuffer(buffer) {}
    bool GetAvailable() const;
    void SetAvailable(bool value);
    int64_t GetBufferNumber() const;
    void SetBufferNumber(int64_t value);

private:
    TQDGenericBuffer& FIntBuffer;
};

class TQDBasicBuffer : public virtual IQDData {
public:
    TQDBasicBuffer* GetInstance() override { return this; }
};

// Raises ERangeError with the text prefix followed by the index as an
// unsigned 32-bit number (so -1 reads 4294967295).
[[noreturn]] void RaiseRangeError(const char* prefix, uint32_t index);
// Copies byteCount bytes; the two ranges may overlap.
void CopyUnits(const void* source, void* target, uint32_t byteCount);
inline constexpr const char* kIndexOutOfRange = "Index out of range = ";

class TQDGenericBuffer : public TQDBasicBuffer, public virtual IQDGenericBuffer {
public:
    // Attaches ABlock as an owner (AddReff(True)); FDataPtr is the
    // descendants' to set.
    TQDGenericBuffer(TQDSmartBuffer* ABlock, uint32_t AByteSize);
    // Shares ASource's block, byte size and data pointer.
    explicit TQDGenericBuffer(TQDGenericBuffer& ASource);
    ~TQDGenericBuffer() override;

    kv::platform::Ref<TQDBasicBuffer> MakeCopy() override;
    void CopyData(uint32_t AOffset, IQDDataBuffer& ADest, uint32_t ADestOffset, uint32_t ACount) override;
    void Assign(IQDData& ASource) override;
    bool IsEqual(IQDDataBuffer& AOther) override;
    void Unique(bool ACopyData) override { MakeUnique(ACopyData); }
    // Gives the buffer a block of its own while another owner shares it;
    // true when it did.
    virtual bool MakeUnique(bool ACopyData);
    uint32_t GetByteSize() override { return FCharSize; }
    uint32_t GetSize() override { return FCharSize; }
    virtual void UpdateDataPtr() {}
    uint8_t* ByteRead() override { return FDataPtr; }
    uint8_t* ByteWrite() override;
    uint8_t* ByteModify() override;
    // Stores the block, counts unchanged. Runs once more after construction
    // (see Construct), so descendants may track their block here.
    virtual void SetDataContainer(TQDSmartBuffer* ABlock) { pDataContainer = ABlock; }
    // Stops counting as an owner; the reference stays, so the owners may
    // write in place while this buffer still reads the block.
    virtual void RemoveOwnerShip();
    TQDSequenceStamp& GetSequenceStamp() override { return FSequenceStamp; }
    void SaveToFile(const std::string& AFileName) override;
    void LoadFromFile(const std::string& AFileName) override;

    bool OwnsData() const { return FOwnsData; }
    TQDSmartBuffer* DataContainer() const { return pDataContainer; }

    // new T(args...) with its first reference, then the second
    // SetDataContainer, so overrides of it see the finished object.
    template <class T, class... Args>
    static kv::platform::Ref<T> Construct(Args&&... args)
    {
        kv::platform::Ref<T> buffer(new T(std::forward<Args>(args)...));
        buffer->SetDataContainer(buffer->pDataContainer);
        return buffer;
    }

protected:
    // Checks that [offset, offset + count) lies within size units.
    static void CheckRange(uint32_t offset, uint32_t count, uint32_t size);
    // Checks both ranges of a CopyData in units of `unit` bytes.
    void CheckCopyRanges(uint32_t AOffset, IQDDataBuffer& ADest, uint32_t ADestOffset, uint32_t ACount, uint32_t unit);
    void ReplaceBlock(TQDSmartBuffer* ABlock);

    TQDSequenceStamp FSequenceStamp{*this};
    uint8_t* FDataPtr = nullptr;
    uint32_t FCharSize = 0;
    TQDSmartBuffer* pDataContainer = nullptr;
    bool FOwnsData = true;
};

class TQDMemoryBuffer : public TQDGenericBuffer {
public:
    static kv::platform::Ref<TQDMemoryBuffer> CreateSize(uint32_t AByteSize);
    static kv::platform::Ref<TQDMemoryBuffer> CreateEx(TQDMemoryBuffer& ASource);

    TQDMemoryBuffer(TQDSmartBuffer* ABlock, uint32_t AByteSize);
    explicit TQDMemoryBuffer(TQDMemoryBuffer& ASource) : TQDMemoryBuffer(ASource.pDataContainer, ASource.FCharSize) {}

    kv::platform::Ref<TQDBasicBuffer> MakeCopy() override;
    void UpdateDataPtr() override;
    // A fresh block (counts 0) for ACount elements; the caller attaches it.
    // More than 2^30 bytes raises "Out of memory".
    virtual TQDSmartBuffer* CreateDataContainer(uint32_t ACount);
    virtual uint32_t GetElementSize() { return 1; }
    uint32_t GetCharSize() const { return FCharSize; }
    TQDSmartMemoryBuffer* MemoryBlock() const { return static_cast<TQDSmartMemoryBuffer*>(pDataContainer); }
    // The memory buffer behind any buffer interface; EIntfCastError otherwise.
    static TQDMemoryBuffer& FromData(IQDData& ASource);

protected:
    // count × element size in bytes; more than 2^30 raises "Out of memory".
    static uint32_t ByteCount(uint64_t count, uint32_t elementSize);
    // Attaches a new block for ACount elements (byteCount bytes used) in
    // place of the current one, its contents copied from the old block
    // (the smaller capacity) when APreserve.
    void RenewBlock(uint32_t ACount, uint32_t byteCount, bool APreserve);
};

class TQDLinearMemoryBuffer : public TQDMemoryBuffer, public virtual IQDLinearDataBuffer {
public:
    using TQDMemoryBuffer::TQDMemoryBuffer;
    explicit TQDLinearMemoryBuffer(TQDMemoryBuffer& ASource) : TQDMemoryBuffer(ASource) {}
    void Resize(uint32_t ACount, bool APreserve) override;
};

// The typed vectors: element access, constructors and the overrides that
// every one of them shares. Derived is the final class.
template <class Derived, class E, class Interface>
class TQDElementBuffer : public TQDLinearMemoryBuffer, public virtual Interface {
public:
    using Element = E;

    static kv::platform::Ref<Derived> Create() { return CreateSize(0); }
    static kv::platform::Ref<Derived> CreateSize(uint32_t ACount)
    {
        const uint32_t bytes = ByteCount(ACount, sizeof(E));
        return Construct<Derived>(TQDSmartMemoryBuffer::Create(bytes), bytes);
    }
    static kv::platform::Ref<Derived> CreateData(const E* AData, uint32_t ACount)
    {
        const uint32_t bytes = ByteCount(ACount, sizeof(E));
        return Construct<Derived>(TQDSmartMemoryBuffer::CreateData(AData, bytes), bytes);
    }
    static kv::platform::Ref<Derived> CreateEx(TQDMemoryBuffer& ASource) { return Construct<Derived>(ASource); }
    static kv::platform::Ref<Derived> CreateUniversal(IQDData& ASource) { return CreateEx(FromData(ASource)); }
    static kv::platform::Ref<Derived> CreateCopy(IQDData& ASource) { return CreateEx(FromData(ASource)); }

    TQDElementBuffer(TQDSmartBuffer* ABlock, uint32_t AByteSize) : TQDLinearMemoryBuffer(ABlock, AByteSize) {}
    explicit TQDElementBuffer(TQDMemoryBuffer& ASource) : TQDLinearMemoryBuffer(ASource) {}

    E* Read() override { return reinterpret_cast<E*>(FDataPtr); }
    E* Write() override
    {
        Unique(false);
        return Read();
    }
    E* Modify() override
    {
        Unique(true);
        return Read();
    }
    E GetItem(int32_t AIndex) override
    {
        CheckIndex(AIndex);
        return Read()[AIndex];
    }
    void SetItem(int32_t AIndex, E AValue) override
    {
        Unique(true);
        CheckIndex(AIndex);
        Read()[AIndex] = AValue;
    }

    uint32_t GetSize() override { return FCharSize / sizeof(E); }
    uint32_t GetElementSize() override { return sizeof(E); }
    kv::platform::Ref<TQDBasicBuffer> MakeCopy() override { return CreateEx(*this); }
    bool IsEqual(IQDDataBuffer& AOther) override
    {
        return dynamic_cast<Derived*>(AOther.GetInstance()) != nullptr && TQDGenericBuffer::IsEqual(AOther);
    }

protected:
    int Len() { return static_cast<int>(GetSize()); }
    void CheckIndex(int32_t AIndex)
    {
        if (AIndex < 0 || static_cast<uint32_t>(AIndex) >= GetSize())
            RaiseRangeError(kIndexOutOfRange, static_cast<uint32_t>(AIndex));
    }
    // Element-wise copy into a buffer of the same class (the CopyData fast
    // path); false when ADest is of another class.
    bool CopyElements(uint32_t AOffset, IQDDataBuffer& ADest, uint32_t ADestOffset, uint32_t ACount)
    {
        auto* dest = dynamic_cast<Derived*>(ADest.GetInstance());
        if (dest == nullptr)
            return false;
        CheckCopyRanges(AOffset, ADest, ADestOffset, ACount, sizeof(E));
        const E* source = Read() + AOffset;
        CopyUnits(source, dest->Modify() + ADestOffset, ACount * static_cast<uint32_t>(sizeof(E)));
        return true;
    }
};

class TQDRealBuffer final : public TQDElementBuffer<TQDRealBuffer, double, IQDRealBuffer> {
public:
    using TQDElementBuffer::TQDElementBuffer;

    static kv::platform::Ref<TQDRealBuffer> CreateValue(uint32_t ACount, double AValue);
    static kv::platform::Ref<TQDRealBuffer> CreateWordData(const uint16_t* AData, uint32_t ACount);
    static kv::platform::Ref<TQDRealBuffer> CreateSmallIntData(const int16_t* AData, uint32_t ACount);
    static kv::platform::Ref<TQDRealBuffer> CreateCardinalData(const uint32_t* AData, uint32_t ACount);
    static kv::platform::Ref<TQDRealBuffer> CreateIntegerData(const int32_t* AData, uint32_t ACount);
    static kv::platform::Ref<TQDRealBuffer> CreateSingleData(const float* AData, uint32_t ACount);

    // Fast path: element copy into another real buffer (ippsCopy_64f);
    // otherwise the byte copy with the same numbers.
    void CopyData(uint32_t AOffset, IQDDataBuffer& ADest, uint32_t ADestOffset, uint32_t ACount) override;

    void VectorJaehne(double AMagnitude) override;
    void Add(IQDRealBuffer& b) override;
    void Subtract(IQDRealBuffer& b) override;
    void Multiply(IQDRealBuffer& b) override;
    // Zero divisors: 1e15 where the quotient left was positive, else -1e14.
    void Divide(IQDRealBuffer& b) override;
    void SetValue(double AValue) override;
    void AddValue(double AValue) override;
    void SubtractValue(double AValue) override;
    void MultiplyValue(double AValue) override;
    void DivideValue(double AValue) override;
    void Zero() override;
    void ToInt(std::span<int32_t> ADest, bool ARound) override;
    void ToShort(std::span<int16_t> ADest, bool ARound) override;
    void ToSingle(std::span<float> ADest) override;
    void FromInt(std::span<const int32_t> ASource) override;
    void FromShort(std::span<const int16_t> ASource) override;
    void FromSingle(std::span<const float> ASource) override;
    void NormalizeFrom(IQDRealBuffer& s, double ASubtract, double ADivide) override;
    void Normalize(double ASubtract, double ADivide) override;
    double Dot(IQDRealBuffer& b) override;
    void Threshold(bool ALess, double ALevel) override;
    void ThresholdFrom(IQDRealBuffer& s, bool ALess, double ALevel) override;
    void Sqr() override;
    void SqrFrom(IQDRealBuffer& s) override;
    void Sqrt() override;
    void SqrtFrom(IQDRealBuffer& s) override;
    void AutoCorr(IQDRealBuffer& s, uint8_t AKind) override;
    void CrossCorr(IQDRealBuffer& A, IQDRealBuffer& B, int32_t ALowLag) override;
    void Abs() override;
    void AbsFrom(IQDRealBuffer& s) override;
    void Exp() override;
    void ExpFrom(IQDRealBuffer& s) override;
    void Ln() override;
    void LnFrom(IQDRealBuffer& s) override;
    double Mean() override;
    double StdDev() override;
    // This buffer must hold A.GetSize() + B.GetSize() - 1 values (checked).
    void Convolve(IQDRealBuffer& A, IQDRealBuffer& B) override;
    double Norm(IQDRealBuffer& b, uint8_t AKind) override;
    double GetMinValue() override;
    double GetMaxValue() override;
    double GetMinIndex(int32_t& AIndex) override;
    double GetMaxIndex(int32_t& AIndex) override;
    double GetMin(int32_t AFrom, int32_t ATo) override;
    double GetMax(int32_t AFrom, int32_t ATo) override;
    double GetMinRestricted(int32_t AFrom, int32_t ATo) override;
    double GetMaxRestricted(int32_t AFrom, int32_t ATo) override;
};

// Replaces the quotients of zero divisors after an in-place divide that
// reported them (status 6): 1e15 for a positive quotient, else -1e14.
void MendZeroDivisorQuotients(double* quotients, const double* divisors, int count);
