/*
 * Implements copy-on-write sample buffers over reference-counted blocks of the internal store.
 * TQDGenericBuffer holds a block, a byte count and a data pointer, and counts itself as an owner
 * of the block. Its writing accessors call Unique, which swaps in a cloned block while other
 * owners share it. TQDMemoryBuffer takes its data pointer from the memory block and renews blocks.
 * TQDLinearMemoryBuffer resizes in place where the allocation allows. TQDRealBuffer sends its
 * arithmetic, conversions, statistics and searches through the ipps primitives of Primitives(),
 * taking its destination through Write or Modify before it reads any source.
 */
#include "framework/buffers/QDSimpleDataBuffer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>

#include "framework/buffers/QDBufferOps.h"
#include "platform/Errors.h"

using kv::platform::Ref;

using namespace kv::buffers;

namespace {

// GetMinRestricted and GetMaxRestricted treat this value and its negation as missing-value marks.
constexpr double kMissingMark = 1.7e308;
// Upper limit for ByteCount: 2^27 doubles give exactly 2^30 bytes and pass, while one more element
// raises EOutOfMemory.
constexpr uint32_t kMaxBlockBytes = 1u << 30;

auto& P() { return Primitives(); }

}  // namespace

void RaiseRangeError(const char* prefix, uint32_t index)
{
    throw kv::platform::ERangeError(prefix + std::to_string(index));
}

// ---- sequence stamp ----

bool TQDSequenceStamp::GetAvailable() const { return FIntBuffer.DataContainer()->GetBufferNumberAvailable(); }
// The stamp reads and writes the buffer's current block at call time, so a buffer that has just
// been given a block of its own sees whatever that new block holds.
void TQDSequenceStamp::SetAvailable(bool value) { FIntBuffer.DataContainer()->SetBufferNumberAvailable(value); }
int64_t TQDSequenceStamp::GetBufferNumber() const { return FIntBuffer.DataContainer()->GetBufferNumber(); }
void TQDSequenceStamp::SetBufferNumber(int64_t value) { FIntBuffer.DataContainer()->SetBufferNumber(value); }

// ---- generic buffer ----

TQDGenericBuffer::TQDGenericBuffer(TQDSmartBuffer* ABlock, uint32_t AByteSize)
    : FCharSize(AByteSize), pDataContainer(ABlock)
{
    // The new buffer counts as an owner, and FOwnsData starts true. The destructor's
    // RemoveReff(FOwnsData) balances this.
    ABlock->AddReff(true);
}

TQDGenericBuffer::TQDGenericBuffer(TQDGenericBuffer& ASource)
    : kv::platform::RefCounted(),  // a new object: its own count, not the source's
      FDataPtr(ASource.FDataPtr),
      FCharSize(ASource.FCharSize),
      pDataContainer(ASource.pDataContainer)
{
    // The copy is always attached as an owner, whatever ownership the source has kept.
    pDataContainer->AddReff(true);
}

TQDGenericBuffer::~TQDGenericBuffer()
{
    // Releases with the buffer's own flag, so a buffer that called RemoveOwnerShip drops only its
    // reference and no ownership.
    if (pDataContainer)
        pDataContainer->RemoveReff(FOwnsData);
}

// Construct runs SetDataContainer again once the copy is complete.
Ref<TQDBasicBuffer> TQDGenericBuffer::MakeCopy() { return Construct<TQDGenericBuffer>(*this); }

void TQDGenericBuffer::CheckRange(uint32_t offset, uint32_t count, uint32_t size)
{
    // The sum is widened to 64 bits so it cannot wrap. With offset 8, count 4 and size 10, this
    // raises with index 11, the last unit the range would touch.
    if (uint64_t{offset} + count > size)
        RaiseRangeError(kIndexOutOfRange, offset + count - 1);
}

void TQDGenericBuffer::CheckCopyRanges(uint32_t AOffset, IQDDataBuffer& ADest, uint32_t ADestOffset, uint32_t ACount,
                                       uint32_t unit)
{
    // An empty copy passes at any offset, even one past the end.
    if (ACount == 0)
        return;
    // Sizes in units truncate: a 20-byte buffer checked with 8-byte units holds 2 units.
    CheckRange(AOffset, ACount, GetByteSize() / unit);
    CheckRange(ADestOffset, ACount, ADest.GetByteSize() / unit);
}

void TQDGenericBuffer::CopyData(uint32_t AOffset, IQDDataBuffer& ADest, uint32_t ADestOffset, uint32_t ACount)
{
    CheckCopyRanges(AOffset, ADest, ADestOffset, ACount, 1);
    const uint8_t* source = ByteRead() + AOffset;
    // The source pointer is taken before ADest.ByteModify. If ADest shares this block, ADest gets
    // a copied block while this buffer still reads the old one. CopyUnits handles overlap when
    // ADest is this buffer.
    CopyUnits(source, ADest.ByteModify() + ADestOffset, ACount);
}

void TQDGenericBuffer::ReplaceBlock(TQDSmartBuffer* ABlock)
{
    TQDSmartBuffer* old = pDataContainer;
    pDataContainer = ABlock;
    // The new block is attached before the old one is released, so its count never falls to zero
    // when ABlock is the current block. FDataPtr is left unchanged; callers run UpdateDataPtr
    // afterwards.
    ABlock->AddReff(FOwnsData);
    SetDataContainer(ABlock);
    if (old)
        old->RemoveReff(FOwnsData);
}

void TQDGenericBuffer::Assign(IQDData& ASource)
{
    // Any TQDGenericBuffer descendant passes, so buffers of different element classes can end up
    // sharing one block.
    auto* source = dynamic_cast<TQDGenericBuffer*>(ASource.GetInstance());
    if (source == nullptr)
        throw kv::platform::EIntfCastError();
    // The counts change only when the block really differs, and the new block is counted using
    // this buffer's own ownership flag.
    if (source != this && source->pDataContainer != pDataContainer) {
        TQDSmartBuffer* old = pDataContainer;
        pDataContainer = source->pDataContainer;
        pDataContainer->AddReff(FOwnsData);
        if (old)
            old->RemoveReff(FOwnsData);
        SetDataContainer(pDataContainer);
        UpdateDataPtr();
    }
    // Size and pointer are always taken from the source, overriding UpdateDataPtr, so this buffer
    // views exactly the source's bytes.
    FCharSize = source->FCharSize;
    FDataPtr = source->FDataPtr;
}

bool TQDGenericBuffer::IsEqual(IQDDataBuffer& AOther)
{
    const uint32_t size = GetByteSize();
    if (size != AOther.GetByteSize())
        return false;
    // Empty buffers, whose data pointer may still be null, never reach memcmp.
    return size == 0 || std::memcmp(ByteRead(), AOther.ByteRead(), size) == 0;
}

bool TQDGenericBuffer::MakeUnique(bool ACopyData)
{
    if (pDataContainer->SingleOwner())
        return false;
    // Clone copies the contents only when ACopyData is set. The base UpdateDataPtr does nothing,
    // so only descendants re-derive FDataPtr from the new block.
    ReplaceBlock(pDataContainer->Clone(ACopyData));
    UpdateDataPtr();
    return true;
}

uint8_t* TQDGenericBuffer::ByteWrite()
{
    // A fresh block need not hold the old bytes, so the caller must write everything it later
    // reads.
    Unique(false);
    return FDataPtr;
}

uint8_t* TQDGenericBuffer::ByteModify()
{
    Unique(true);
    return FDataPtr;
}

void TQDGenericBuffer::RemoveOwnerShip()
{
    // The flag makes a second call return early, so the block's ownership is dropped only once.
    if (!FOwnsData)
        return;
    pDataContainer->RemoveOwnerShip();
    FOwnsData = false;
}

void TQDGenericBuffer::SaveToFile(const std::string& AFileName)
{
    // Truncates any existing file. A zero-size buffer leaves an empty file.
    std::ofstream file(AFileName, std::ios::binary | std::ios::trunc);
    if (!file)
        throw kv::platform::Exception("Cannot create file \"" + AFileName + "\"");
    file.write(reinterpret_cast<const char*>(ByteRead()), GetByteSize());
    if (!file)
        throw kv::platform::Exception("Cannot write file \"" + AFileName + "\"");
}

void TQDGenericBuffer::LoadFromFile(const std::string& AFileName)
{
    std::ifstream file(AFileName, std::ios::binary);
    if (!file)
        throw kv::platform::Exception("Cannot open file \"" + AFileName + "\"");
    // Exactly GetByteSize bytes are read from the start of the file, and any further bytes are
    // ignored. ByteWrite is called only after the length check, so a short file does not unshare
    // the block.
    const uint32_t size = GetByteSize();
    // Check the length first, so a short file leaves the buffer as it was.
    file.seekg(0, std::ios::end);
    if (file.tellg() < static_cast<std::streamoff>(size))
        throw kv::platform::Exception("Stream read error");
    file.seekg(0);
    file.read(reinterpret_cast<char*>(ByteWrite()), size);
    if (!file)
        throw kv::platform::Exception("Stream read error");
}

// ---- memory buffers ----

TQDMemoryBuffer::TQDMemoryBuffer(TQDSmartBuffer* ABlock, uint32_t AByteSize) : TQDGenericBuffer(ABlock, AByteSize)
{
    // The generic constructor leaves FDataPtr null, so it is set here to the start of the block.
    FDataPtr = static_cast<uint8_t*>(MemoryBlock()->GetRawData());
}

Ref<TQDMemoryBuffer> TQDMemoryBuffer::CreateSize(uint32_t AByteSize)
{
    return Construct<TQDMemoryBuffer>(TQDSmartMemoryBuffer::Create(AByteSize), AByteSize);
}

// The copy constructor delegates to the block-and-size constructor, so the data pointer is
// re-derived from the block start rather than copied.
Ref<TQDMemoryBuffer> TQDMemoryBuffer::CreateEx(TQDMemoryBuffer& ASource) { return Construct<TQDMemoryBuffer>(ASource); }

Ref<TQDBasicBuffer> TQDMemoryBuffer::MakeCopy() { return CreateEx(*this); }

void TQDMemoryBuffer::UpdateDataPtr() { FDataPtr = static_cast<uint8_t*>(MemoryBlock()->GetRawData()); }

uint32_t TQDMemoryBuffer::ByteCount(uint64_t count, uint32_t elementSize)
{
    // The product is formed in 64 bits: 2^28 elements of 8 bytes give 2^31 bytes and raise, where
    // 32-bit arithmetic would have wrapped to 0.
    const uint64_t bytes = count * elementSize;
    if (bytes > kMaxBlockBytes)
        throw kv::platform::EOutOfMemory();
    return static_cast<uint32_t>(bytes);
}

TQDSmartBuffer* TQDMemoryBuffer::CreateDataContainer(uint32_t ACount)
{
    return TQDSmartMemoryBuffer::Create(ByteCount(ACount, GetElementSize()));
}

void TQDMemoryBuffer::RenewBlock(uint32_t ACount, uint32_t byteCount, bool APreserve)
{
    TQDSmartBuffer* block = CreateDataContainer(ACount);
    // The old contents are copied before ReplaceBlock, which may free the old block when it
    // releases it.
    if (APreserve)
        static_cast<TQDSmartMemoryBuffer*>(block)->CopyFrom(*MemoryBlock());
    ReplaceBlock(block);
    FCharSize = byteCount;
    UpdateDataPtr();
}

void TQDLinearMemoryBuffer::Resize(uint32_t ACount, bool APreserve)
{
    const uint32_t E = GetElementSize();
    // Size zero keeps the current block and only reports no bytes, before ByteCount is ever
    // reached.
    if (ACount == 0) {
        FCharSize = 0;
        UpdateDataPtr();
        return;
    }
    if (ACount == GetSize())
        return;
    const uint32_t bytes = ByteCount(ACount, E);
    // The block's capacity counts only when no other owner could see the changed size of the
    // shared data.
    const bool fitsOwnBlock = ACount <= MemoryBlock()->AllocatedSize() / E && pDataContainer->SingleOwner();
    // Example: 10 doubles in an 80-byte block resized to 6 with preservation keep the block with
    // 48 bytes used. Growing back to 10 as the sole owner reuses bytes 48 to 79 as the block holds
    // them. Without APreserve, any change of a nonzero size renews the block, even when shrinking.
    if (APreserve && (ACount < GetSize() || fitsOwnBlock)) {
        FCharSize = bytes;
        UpdateDataPtr();
        return;
    }
    RenewBlock(ACount, bytes, APreserve);
}

// ---- typed vectors ----

void CopyUnits(const void* source, void* target, uint32_t byteCount)
{
    if (byteCount == 0)
        return;
    const auto* s = static_cast<const uint8_t*>(source);
    auto* t = static_cast<uint8_t*>(target);
    // A copy within one block may overlap.
    if (t < s + byteCount && s < t + byteCount)
        std::memmove(t, s, byteCount);
    else
        P().ippsCopy_8u(s, t, static_cast<int>(byteCount));
}

TQDMemoryBuffer& TQDMemoryBuffer::FromData(IQDData& ASource)
{
    // TQDMemoryBuffer and every descendant pass.
    auto* source = dynamic_cast<TQDMemoryBuffer*>(ASource.GetInstance());
    if (source == nullptr)
        throw kv::platform::EIntfCastError();
    return *source;
}

// ---- real buffer ----

Ref<TQDRealBuffer> TQDRealBuffer::CreateValue(uint32_t ACount, double AValue)
{
    auto buffer = CreateSize(ACount);
    // The fresh block has one owner, so Write does not clone it.
    buffer->SetValue(AValue);
    return buffer;
}

namespace {
// Every uint16_t and uint32_t value is exactly representable as a double, so a plain cast
// suffices. Writing through Read is in place because the new buffer is the only owner.
template <class Source>
Ref<TQDRealBuffer> ConvertedExactly(const Source* AData, uint32_t ACount)
{
    auto buffer = TQDRealBuffer::CreateSize(ACount);
    double* x = buffer->Read();
    for (uint32_t i = 0; i < ACount; ++i)
        x[i] = static_cast<double>(AData[i]);
    return buffer;
}
}  // namespace

Ref<TQDRealBuffer> TQDRealBuffer::CreateWordData(const uint16_t* AData, uint32_t ACount)
{
    return ConvertedExactly(AData, ACount);
}
Ref<TQDRealBuffer> TQDRealBuffer::CreateCardinalData(const uint32_t* AData, uint32_t ACount)
{
    return ConvertedExactly(AData, ACount);
}
Ref<TQDRealBuffer> TQDRealBuffer::CreateSmallIntData(const int16_t* AData, uint32_t ACount)
{
    auto buffer = CreateSize(ACount);
    // Scale factor 0 converts values without scaling.
    P().ippsConvert_16s64f_Sfs(AData, buffer->Read(), static_cast<int>(ACount), 0);
    return buffer;
}
Ref<TQDRealBuffer> TQDRealBuffer::CreateIntegerData(const int32_t* AData, uint32_t ACount)
{
    auto buffer = CreateSize(ACount);
    P().ippsConvert_32s64f(AData, buffer->Read(), static_cast<int>(ACount));
    return buffer;
}
Ref<TQDRealBuffer> TQDRealBuffer::CreateSingleData(const float* AData, uint32_t ACount)
{
    auto buffer = CreateSize(ACount);
    P().ippsConvert_32f64f(AData, buffer->Read(), static_cast<int>(ACount));
    return buffer;
}

void TQDRealBuffer::CopyData(uint32_t AOffset, IQDDataBuffer& ADest, uint32_t ADestOffset, uint32_t ACount)
{
    // Example: CopyData(2, dest, 0, 3) copies elements 2 to 4 (bytes 16 to 39) into a real buffer.
    // For a buffer of another class, the same numbers copy bytes 2 to 4.
    if (!CopyElements(AOffset, ADest, ADestOffset, ACount))
        TQDGenericBuffer::CopyData(AOffset, ADest, ADestOffset, ACount);
}

// Write skips copying the old contents, since the whole buffer is overwritten.
void TQDRealBuffer::VectorJaehne(double AMagnitude) { P().ippsVectorJaehne_64f(Write(), Len(), AMagnitude); }

void TQDRealBuffer::Add(IQDRealBuffer& b) { RunWith(*this, b, P().ippsAdd_64f_I); }
void TQDRealBuffer::Subtract(IQDRealBuffer& b) { RunWith(*this, b, P().ippsSub_64f_I); }
void TQDRealBuffer::Multiply(IQDRealBuffer& b) { RunWith(*this, b, P().ippsMul_64f_I); }

void MendZeroDivisorQuotients(double* quotients, const double* divisors, int count)
{
    for (int i = 0; i < count; ++i)
        if (divisors[i] == 0.0)
            quotients[i] = quotients[i] > 0.0 ? 1e15 : -1e14;
}

void TQDRealBuffer::Divide(IQDRealBuffer& b)
{
    const int n = CommonCount(*this, b);
    // Modify comes before b.Read: if b shares this block, this buffer gets a copy and b still
    // reads the old data.
    double* x = Modify();
    if (P().ippsDiv_64f_I(b.Read(), x, n) == ippStsDivByZero)
        MendZeroDivisorQuotients(x, b.Read(), n);
}

void TQDRealBuffer::SetValue(double AValue) { P().ippsSet_64f(AValue, Write(), Len()); }
void TQDRealBuffer::AddValue(double AValue) { ApplyRealValue(*this, RealValueOp::Add, AValue, Len()); }
void TQDRealBuffer::SubtractValue(double AValue) { ApplyRealValue(*this, RealValueOp::Subtract, AValue, Len()); }
void TQDRealBuffer::MultiplyValue(double AValue) { ApplyRealValue(*this, RealValueOp::Multiply, AValue, Len()); }
void TQDRealBuffer::DivideValue(double AValue) { ApplyRealValue(*this, RealValueOp::Divide, AValue, Len()); }
void TQDRealBuffer::Zero() { P().ippsZero_64f(Write(), Len()); }

namespace {
// The caller's array must hold `needed` elements.
void CheckArray(std::size_t available, uint32_t needed)
{
    if (available < needed)
        RaiseRangeError(kIndexOutOfRange, static_cast<uint32_t>(available));
}
}  // namespace

void TQDRealBuffer::ToInt(std::span<int32_t> ADest, bool ARound)
{
    CheckArray(ADest.size(), GetSize());
    // ippRndNear rounds to the nearest value, ippRndZero truncates, and scale 0 leaves values
    // unscaled.
    P().ippsConvert_64f32s_Sfs(Read(), ADest.data(), Len(), ARound ? ippRndNear : ippRndZero, 0);
}

void TQDRealBuffer::ToShort(std::span<int16_t> ADest, bool ARound)
{
    CheckArray(ADest.size(), GetSize());
    const double* x = Read();
    for (int i = 0; i < Len(); ++i) {
        // nearbyint follows the current rounding mode, which by default gives 2.5 -> 2 and 3.5 ->
        // 4.
        const double v = ARound ? std::nearbyint(x[i]) : std::trunc(x[i]);
        // The low 16 bits of the integer value, taken without converting a
        // value outside the 64-bit range; not-a-number and infinities give 0.
        const double low = std::isfinite(v) ? std::fmod(v, 65536.0) : 0.0;
        // Examples: 70000 -> fmod 4464 -> 4464; 40000 -> 40000 -> -25536; -1 -> fmod -1 -> low
        // bits 65535 -> -1.
        ADest[static_cast<std::size_t>(i)] =
            static_cast<int16_t>(static_cast<uint16_t>(static_cast<int64_t>(low) & 0xFFFF));
    }
}

void TQDRealBuffer::ToSingle(std::span<float> ADest)
{
    CheckArray(ADest.size(), GetSize());
    P().ippsConvert_64f32f(Read(), ADest.data(), Len());
}

void TQDRealBuffer::FromInt(std::span<const int32_t> ASource)
{
    CheckArray(ASource.size(), GetSize());
    // Write skips the old contents because every element is replaced; the source must hold GetSize
    // elements.
    P().ippsConvert_32s64f(ASource.data(), Write(), Len());
}

void TQDRealBuffer::FromShort(std::span<const int16_t> ASource)
{
    CheckArray(ASource.size(), GetSize());
    P().ippsConvert_16s64f_Sfs(ASource.data(), Write(), Len(), 0);
}

void TQDRealBuffer::FromSingle(std::span<const float> ASource)
{
    CheckArray(ASource.size(), GetSize());
    P().ippsConvert_32f64f(ASource.data(), Write(), Len());
}

void TQDRealBuffer::NormalizeFrom(IQDRealBuffer& s, double ASubtract, double ADivide)
{
    double* x = Write();
    // The destination is taken before the source is read, so a source sharing this block is read
    // from the old block.
    P().ippsNormalize_64f(s.Read(), x, CommonCount(*this, s), ASubtract, ADivide);
}

void TQDRealBuffer::Normalize(double ASubtract, double ADivide)
{
    NormalizeInPlace(
        *this, [&](const double* s, double* x, int n) { return P().ippsNormalize_64f(s, x, n, ASubtract, ADivide); });
}

double TQDRealBuffer::Dot(IQDRealBuffer& b)
{
    return ResultOr(0.0, [&](double* r) { return P().ippsDotProd_64f(b.Read(), Read(), CommonCount(*this, b), r); });
}

void TQDRealBuffer::Threshold(bool ALess, double ALevel)
{
    ThresholdInPlace(*this, ALess, ALevel, P().ippsThreshold_64f_I);
}

void TQDRealBuffer::ThresholdFrom(IQDRealBuffer& s, bool ALess, double ALevel)
{
    ThresholdInto(*this, s, ALess, ALevel, P().ippsThreshold_64f);
}

void TQDRealBuffer::Sqr() { RunInPlace(*this, P().ippsSqr_64f_I); }
void TQDRealBuffer::SqrFrom(IQDRealBuffer& s) { RunFrom(*this, s, P().ippsSqr_64f); }
void TQDRealBuffer::Sqrt() { RunInPlace(*this, P().ippsSqrt_64f_I); }
void TQDRealBuffer::SqrtFrom(IQDRealBuffer& s) { RunFrom(*this, s, P().ippsSqrt_64f); }
void TQDRealBuffer::Abs() { RunInPlace(*this, P().ippsAbs_64f_I); }
void TQDRealBuffer::AbsFrom(IQDRealBuffer& s) { RunFrom(*this, s, P().ippsAbs_64f); }
void TQDRealBuffer::Exp() { RunInPlace(*this, P().ippsExp_64f_I); }
void TQDRealBuffer::ExpFrom(IQDRealBuffer& s) { RunFrom(*this, s, P().ippsExp_64f); }
void TQDRealBuffer::Ln() { RunInPlace(*this, P().ippsLn_64f_I); }
void TQDRealBuffer::LnFrom(IQDRealBuffer& s) { RunFrom(*this, s, P().ippsLn_64f); }

void TQDRealBuffer::AutoCorr(IQDRealBuffer& s, uint8_t AKind)
{
    AutoCorrInto(*this, s, AKind, P().ippsAutoCorr_64f, P().ippsAutoCorr_NormA_64f, P().ippsAutoCorr_NormB_64f);
}

void TQDRealBuffer::CrossCorr(IQDRealBuffer& A, IQDRealBuffer& B, int32_t ALowLag)
{
    CrossCorrInto(*this, A, B, ALowLag, P().ippsCrossCorr_64f);
}

double TQDRealBuffer::Mean()
{
    // An empty buffer yields 0 without calling the primitive.
    if (GetSize() == 0)
        return 0.0;
    return ResultOr(0.0, [&](double* r) { return P().ippsMean_64f(Read(), Len(), r); });
}

double TQDRealBuffer::StdDev()
{
    // Fewer than two values yield 0.
    if (GetSize() < 2)
        return 0.0;
    return ResultOr(0.0, [&](double* r) { return P().ippsStdDev_64f(Read(), Len(), r); });
}

void TQDRealBuffer::Convolve(IQDRealBuffer& A, IQDRealBuffer& B)
{
    const uint32_t a = A.GetSize(), b = B.GetSize();
    if (a == 0 || b == 0)
        return;
    // The full result has a + b - 1 values: for a = 3 and b = 4, 6 are needed, and a buffer of 5
    // raises with index 5. An empty input returns and leaves this buffer untouched.
    if (uint64_t{a} + b - 1 > GetSize())
        RaiseRangeError(kIndexOutOfRange, a + b - 2);
    double* x = Write();
    P().ippsConv_64f(A.Read(), static_cast<int>(a), B.Read(), static_cast<int>(b), x);
}

double TQDRealBuffer::Norm(IQDRealBuffer& b, uint8_t AKind)
{
    using NormOp = IppStatus (*)(const Ipp64f*, const Ipp64f*, int, Ipp64f*);
    // Kinds 0, 1 and 2 select the L1, L2 and maximum norm of the difference; any other kind
    // returns 0 without computing.
    NormOp op = AKind == 0   ? P().ippsNormDiff_L1_64f
                : AKind == 1 ? P().ippsNormDiff_L2_64f
                : AKind == 2 ? P().ippsNormDiff_Inf_64f
                             : nullptr;
    if (op == nullptr)
        return 0.0;
    return ResultOr(0.0, [&](double* r) { return op(b.Read(), Read(), CommonCount(*this, b), r); });
}

namespace {
using ExtremeOp = IppStatus (*)(const Ipp64f*, int, Ipp64f*);
using ExtremeIndexOp = IppStatus (*)(const Ipp64f*, int, Ipp64f*, int*);

double Extreme(const double* x, int count, ExtremeOp op)
{
    // An empty range yields 0.
    if (count < 1)
        return 0.0;
    return ResultOr(0.0, [&](double* r) { return op(x, count, r); });
}

double ExtremeIndex(const double* x, int count, int32_t& AIndex, ExtremeIndexOp op)
{
    double result = 0.0;
    int index = 0;
    // AIndex is reset first, so an empty range or a failed primitive leaves it 0.
    AIndex = 0;
    if (count < 1 || op(x, count, &result, &index) != ippStsNoErr)
        return 0.0;
    AIndex = index;
    return result;
}

// The range [from, to) of GetMin and the like, clamped to the buffer.
struct ClampedRange {
    int32_t from, to;
};
ClampedRange Clamp(int32_t AFrom, int32_t ATo, int32_t n)
{
    // Example with n = 10: (-3, 20) gives [0, 10), and (12, 15) gives [9, 10), the last element
    // only.
    ClampedRange r{std::max(AFrom, 0), std::max(ATo, 0)};
    if (r.to > n)
        r.to = n;
    if (r.from >= n)
        r.from = n - 1;
    return r;
}

// Only exact equality with the mark or its negation counts as missing.
bool IsMark(double v) { return v == kMissingMark || v == -kMissingMark; }

// Missing-value marks are skipped; a first element that startsAtZero
// accepts puts 0.0 in its place. When the range runs backwards only the
// first element counts.
template <class StartsAtZero, class Better>
double Restricted(const double* x, int32_t n, int32_t AFrom, int32_t ATo, StartsAtZero startsAtZero, Better better)
{
    if (n == 0)
        return 0.0;
    const ClampedRange r = Clamp(AFrom, ATo, n);
    if (r.to == r.from)
        return 0.0;
    // The first element is tested by startsAtZero instead of IsMark, so an accepted first value
    // becomes 0.0 and takes part in the comparison.
    double running = startsAtZero(x[r.from]) ? 0.0 : x[r.from];
    for (int32_t i = r.from + 1; i < r.to; ++i)
        if (!IsMark(x[i]) && better(x[i], running))
            running = x[i];
    return running;
}
}  // namespace

// These search the whole buffer; an empty buffer yields 0, and an index of 0.
double TQDRealBuffer::GetMinValue() { return Extreme(Read(), Len(), P().ippsMin_64f); }
double TQDRealBuffer::GetMaxValue() { return Extreme(Read(), Len(), P().ippsMax_64f); }
double TQDRealBuffer::GetMinIndex(int32_t& AIndex) { return ExtremeIndex(Read(), Len(), AIndex, P().ippsMinIndx_64f); }
double TQDRealBuffer::GetMaxIndex(int32_t& AIndex) { return ExtremeIndex(Read(), Len(), AIndex, P().ippsMaxIndx_64f); }

double TQDRealBuffer::GetMin(int32_t AFrom, int32_t ATo)
{
    const ClampedRange r = Clamp(AFrom, ATo, Len());
    // A range that is empty or runs backwards after clamping yields 0.
    if (r.to <= r.from)
        return 0.0;
    return Extreme(Read() + r.from, r.to - r.from, P().ippsMin_64f);
}

double TQDRealBuffer::GetMax(int32_t AFrom, int32_t ATo)
{
    const ClampedRange r = Clamp(AFrom, ATo, Len());
    if (r.to <= r.from)
        return 0.0;
    return Extreme(Read() + r.from, r.to - r.from, P().ippsMax_64f);
}

double TQDRealBuffer::GetMinRestricted(int32_t AFrom, int32_t ATo)
{
    // Any first value at or below the negated mark, or equal to the mark, starts the minimum at 0.
    // Example: {mark, 5, -2} over [0, 3) starts at 0, skips 5 and returns -2.
    return Restricted(
        Read(), Len(), AFrom, ATo, [](double v) { return v <= -kMissingMark || v == kMissingMark; },
        [](double v, double best) { return v < best; });
}

double TQDRealBuffer::GetMaxRestricted(int32_t AFrom, int32_t ATo)
{
    // Example: {-mark, 3, mark} over [0, 3) starts at 0, takes 3 and skips the mark, returning 3.
    return Restricted(Read(), Len(), AFrom, ATo, IsMark, [](double v, double best) { return v > best; });
}
