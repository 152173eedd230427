// In-place arithmetic of the audio buffer, one member per container width:
// the primitive table where it has the operation (with its saturation),
// loops of our own elsewhere (wrapping in the container). The 8-bit
// buffer-with-buffer members and the 8-bit scaling keep 127 as zero.
#include <algorithm>
#include <climits>
#include <cmath>

#include "audio/buffers/HCSampleCodec.h"
#include "audio/buffers/HCSimpleAudioBuffer.h"
#include "platform/Errors.h"
#include "primitives/HCBasicDispatcher.h"
#include "core/PrimitiveCore.h"
#include "primitives/QDBasicDispatcher.h"
#include "platform/ZeroLevel.h"

using namespace kv::audio;

namespace {

// A region one sample wide and AHeight rows tall, so that an image primitive walks a single
// channel's column using the buffer's data step.
IppiSize Column(uint32_t AHeight) { return {1, static_cast<int>(AHeight)}; }

// d div s for the 24- and 32-bit members, truncating toward zero.
int64_t CheckedQuotient(int64_t d, int64_t s, bool A32Bits)
{
    if (s == 0)
        throw kv::platform::EDivByZero();
    // INT32_MIN / -1 has no 32-bit result; 24-bit samples never reach that value, so only the
    // 32-bit callers ask for this check.
    if (A32Bits && d == INT32_MIN && s == -1)
        throw kv::platform::EIntOverflow();
    return d / s;
}

// One wide sample combined in 64 bits; the caller stores the low bits.
int64_t Combine(int64_t d, int64_t s, int AOp, bool A32Bits)
{
    switch (AOp) {
        // AOp values 1 to 4 are add, subtract, multiply and divide, the order the 16-bit primitive
        // table also follows; any other value (the set case) returns s.
        case 1: return d + s;
        case 2: return d - s;
        // The product is taken as unsigned, so it never overflows as signed; its low bits, the
        // only ones the caller stores, equal those of the signed product.
        case 3: return static_cast<int64_t>(static_cast<uint64_t>(d) * static_cast<uint64_t>(s));
        case 4: return CheckedQuotient(d, s, A32Bits);
        default: return s;
    }
}

// The 8-bit buffer-with-buffer members, centred on 127.
uint8_t Combine8(int d, int s, int AOp)
{
    constexpr int kZero = kv::platform::kZeroLevel8;
    switch (AOp) {
        // The source is moved onto a zero of 0 before it is added, so d = 130 and s = 140 give
        // 143; the result wraps in the byte.
        case 1: return static_cast<uint8_t>(d + (s - kZero));
        case 2: return static_cast<uint8_t>(d + (kZero - s));
        // Both samples are centred, multiplied and moved back onto 127, so 129 and 130 give 2 × 3
        // + 127 = 133.
        case 3: return static_cast<uint8_t>((d - kZero) * (s - kZero) + kZero);
        // A source at the zero level leaves the sample at 127 rather than dividing by zero; other
        // quotients truncate toward zero.
        default: return s == kZero ? uint8_t{kZero} : static_cast<uint8_t>((d - kZero) / (s - kZero) + kZero);
    }
}

// Frames of a column at byte offset AOffset, AWidth bytes wide, that lie
// inside ABytes bytes read with the step AStep (at most ALimit).
uint32_t FramesInside(uint32_t ABytes, uint32_t AOffset, uint32_t AWidth, uint32_t AStep, uint32_t ALimit)
{
    // A column that reaches past the source's bytes yields no frames; the 64-bit sum cannot wrap.
    if (uint64_t{AOffset} + AWidth > ABytes)
        return 0;
    // A step of 0 reads the same row for every frame, so every one of ALimit frames lies inside.
    if (AStep == 0)
        return ALimit;
    // The last row read must still hold the whole column; for example, 100 bytes, offset 2, width
    // 2 and step 4 give (100 − 2 − 2) / 4 + 1 = 25 frames.
    return std::min<uint64_t>(ALimit, (ABytes - AOffset - AWidth) / AStep + 1);
}

}  // namespace

void THCAudioBuffer::Add(IHCAudioBuffer& ABuffer) { CombineWith(ABuffer, Arith::Add); }
void THCAudioBuffer::Subtract(IHCAudioBuffer& ABuffer) { CombineWith(ABuffer, Arith::Subtract); }
void THCAudioBuffer::Multiply(IHCAudioBuffer& ABuffer) { CombineWith(ABuffer, Arith::Multiply); }
void THCAudioBuffer::Divide(IHCAudioBuffer& ABuffer) { CombineWith(ABuffer, Arith::Divide); }

void THCAudioBuffer::CombineWith(IHCAudioBuffer& ABuffer, Arith AOp)
{
    // Samples of up to 8 or 16 valid bits are handled at that width, wider ones at the container
    // width; any width other than 8, 16, 24 or 32 leaves the buffer unchanged.
    const uint32_t width = FBitsPerSample <= 8 ? 8 : FBitsPerSample <= 16 ? 16 : FSampleBitWidth;
    if (width != 8 && width != 16 && width != 24 && width != 32)
        return;
    // Only frames that both buffers hold are combined, so an empty buffer on either side does
    // nothing.
    const uint32_t frames = std::min(GetSize(), ABuffer.GetSize());
    if (frames == 0)
        return;
    uint8_t* dest = GetModifyData();
    const uint8_t* source = ABuffer.GetReadData();
    const uint32_t bytes = width / 8, sourceStep = ABuffer.GetDataStep(), sourceBytes = ABuffer.GetByteSize();
    // op indexes the 16-bit primitive table and selects the cases of Combine and Combine8.
    const int op = static_cast<int>(AOp);

    // AColumns adjacent channels from channel AFrom of ABuffer onto channel ATo.
    auto columns = [&](uint32_t AFrom, uint32_t ATo, uint32_t AColumns) {
        // ABuffer is read with this buffer's width: stay inside its samples.
        const uint32_t n = FramesInside(sourceBytes, AFrom * bytes, AColumns * bytes, sourceStep, frames);
        // The source column lies wholly outside the source's bytes, so this channel is left as it
        // is.
        if (n == 0)
            return;
        const uint8_t* s = source + AFrom * bytes;
        uint8_t* d = dest + ATo * bytes;
        // 16-bit columns go to the primitives with a scale factor of 0, which saturate; one call
        // covers AColumns samples by n rows.
        if (width == 16) {
            using Op = IppStatus (*)(const Ipp16s*, int, Ipp16s*, int, IppiSize, int);
            auto& hc = HCBasicPrimitives;
            const Op ops[] = {nullptr, hc.ippiAdd_16s_C1IRSfs, hc.ippiSub_16s_C1IRSfs, hc.ippiMul_16s_C1IRSfs,
                              hc.ippiDiv_16s_C1IRSfs};
            ops[op](reinterpret_cast<const Ipp16s*>(s), static_cast<int>(sourceStep), reinterpret_cast<Ipp16s*>(d),
                    static_cast<int>(FDataStep), {static_cast<int>(AColumns), static_cast<int>(n)}, 0);
            return;
        }
        // The other widths walk both buffers row by row, each with its own data step; 24-bit
        // results keep their sign through Store24, and 32-bit results keep their low 32 bits.
        for (uint32_t i = 0; i < n; ++i, s += sourceStep, d += FDataStep) {
            for (uint32_t c = 0; c < AColumns; ++c) {
                uint8_t* dc = d + c * bytes;
                const uint8_t* sc = s + c * bytes;
                if (width == 8)
                    *dc = Combine8(*dc, *sc, op);
                else if (width == 24)
                    Store24(dc, Combine(Read24(dc), Read24(sc), op, false));
                else
                    Write32(dc, Combine(Read32(dc), Read32(sc), op, true));
            }
        }
    };

    // A mono source is combined into every channel of this buffer.
    if (ABuffer.GetChannels() == 1) {
        for (uint32_t c = 0; c < FChannels; ++c)
            columns(0, c, 1);
        return;
    }
    // Only the channel pairs that PairChannels returns are touched; a destination channel missing
    // from the pairs keeps its samples.
    const THCChannelPairs pairs =
        PairChannels(ABuffer.GetChannelMask(), ABuffer.GetChannels(), FChannelMask, FChannels);
    // The same layout: every channel onto its namesake in one region.
    if (IsIdentity(pairs, FChannels) && sourceStep == FDataStep)
        return columns(0, 0, FChannels);
    // Any other layout, or equal layouts with different steps, takes one single-column pass per
    // pair.
    for (int i = 0; i < pairs.Count; ++i)
        columns(pairs.Source[i], pairs.Dest[i], 1);
}

void THCAudioBuffer::SetValue(int32_t AValue) { ApplyValue(Arith::Set, AValue); }
void THCAudioBuffer::AddValue(int32_t AValue) { ApplyValue(Arith::Add, AValue); }
void THCAudioBuffer::SubtractValue(int32_t AValue) { ApplyValue(Arith::Subtract, AValue); }
void THCAudioBuffer::MultiplyValue(int32_t AValue) { ApplyValue(Arith::Multiply, AValue); }
void THCAudioBuffer::DivideValue(int32_t AValue) { ApplyValue(Arith::Divide, AValue); }

void THCAudioBuffer::ApplyValue(Arith AOp, int32_t AValue)
{
    // The value members treat the whole area as a single run of FSampleBitWidth-bit samples across
    // all channels; an empty area returns at once.
    const uint32_t bytes = GetByteSize();
    if (bytes == 0)
        return;
    auto& hc = HCBasicPrimitives;
    auto& qd = QDBasicPrimitives;
    switch (FSampleBitWidth) {
        case 8: {
            // The value is truncated to the byte; apart from Set, the 8-bit value members use it
            // as is, without the 127 offset, and the primitives saturate.
            const auto v = static_cast<Ipp8u>(AValue);
            const int n = static_cast<int>(bytes);
            switch (AOp) {
                case Arith::Set:
                    // Only Set adds the zero level, so SetValue(0) writes 127, which is silence.
                    qd.ippsSet_8u(static_cast<Ipp8u>(AValue + kv::platform::kZeroLevel8), GetWriteData(), n);
                    break;
                case Arith::Add: hc.ippsAddC_8u_ISfs(v, GetModifyData(), n, 0); break;
                case Arith::Subtract: hc.ippsSubC_8u_ISfs(v, GetModifyData(), n, 0); break;
                case Arith::Multiply: hc.ippsMulC_8u_ISfs(v, GetModifyData(), n, 0); break;
                case Arith::Divide: hc.HCBasicDivC8uEntry(v, GetModifyData(), n, 0); break;
            }
            break;
        }
        case 16: {
            const auto v = static_cast<Ipp16s>(AValue);
            // n counts whole 16-bit samples; the value is truncated to its low 16 bits above.
            const int n = static_cast<int>(bytes / 2);
            switch (AOp) {
                case Arith::Set: hc.ippsSet_16s(v, reinterpret_cast<Ipp16s*>(GetWriteData()), n); break;
                case Arith::Add: hc.ippsAddC_16s_ISfs(v, reinterpret_cast<Ipp16s*>(GetModifyData()), n, 0); break;
                case Arith::Subtract: hc.ippsSubC_16s_ISfs(v, reinterpret_cast<Ipp16s*>(GetModifyData()), n, 0); break;
                case Arith::Multiply: hc.ippsMulC_16s_ISfs(v, reinterpret_cast<Ipp16s*>(GetModifyData()), n, 0); break;
                case Arith::Divide: hc.ippsDivC_16s_ISfs(v, reinterpret_cast<Ipp16s*>(GetModifyData()), n, 0); break;
            }
            break;
        }
        case 24: {
            // n counts whole 3-byte samples only, so any trailing partial sample is left alone.
            const uint32_t n = bytes / 3;
            if (AOp == Arith::Set) {
                // Only the value's low 24 bits, in every sample of the area.
                uint8_t* d = GetWriteData();
                for (uint32_t i = 0; i < n; ++i, d += 3)
                    Write24(d, AValue);
                break;
            }
            // A zero divisor throws before any sample changes.
            if (AOp == Arith::Divide && AValue == 0)
                throw kv::platform::EDivByZero();
            uint8_t* d = GetModifyData();
            // Each result is computed in 64 bits, and Store24 keeps its low 24 bits with the sign
            // of the full result.
            for (uint32_t i = 0; i < n; ++i, d += 3)
                Store24(d, Combine(Read24(d), AValue, static_cast<int>(AOp), false));
            break;
        }
        case 32: {
            const int n = static_cast<int>(bytes / 4);
            switch (AOp) {
                case Arith::Set: qd.ippsSet_32s(AValue, reinterpret_cast<Ipp32s*>(GetWriteData()), n); break;
                case Arith::Add: qd.ippsAddC_32s_ISfs(AValue, reinterpret_cast<Ipp32s*>(GetModifyData()), n, 0); break;
                case Arith::Subtract:
                    qd.ippsSubC_32s_ISfs(AValue, reinterpret_cast<Ipp32s*>(GetModifyData()), n, 0);
                    break;
                case Arith::Multiply:
                    qd.ippsMulC_32s_ISfs(AValue, reinterpret_cast<Ipp32s*>(GetModifyData()), n, 0);
                    break;
                case Arith::Divide:
                    if (AValue == 0)
                        throw kv::platform::EDivByZero();
                    // This path skips Combine, so the zero divisor is checked just above instead.
                    DivideInt32ByConstant(AValue, reinterpret_cast<int32_t*>(GetModifyData()), n, 0);
                    break;
            }
            break;
        }
        default: break;
    }
}

void THCAudioBuffer::SetChannelValue(uint32_t AChannel, int32_t AValue)
{
    ApplyChannelValue(AChannel, Arith::Set, AValue);
}
void THCAudioBuffer::AddChannelValue(uint32_t AChannel, int32_t AValue)
{
    ApplyChannelValue(AChannel, Arith::Add, AValue);
}
void THCAudioBuffer::SubtractChannelValue(uint32_t AChannel, int32_t AValue)
{
    ApplyChannelValue(AChannel, Arith::Subtract, AValue);
}
void THCAudioBuffer::MultiplyChannelValue(uint32_t AChannel, int32_t AValue)
{
    ApplyChannelValue(AChannel, Arith::Multiply, AValue);
}
void THCAudioBuffer::DivideChannelValue(uint32_t AChannel, int32_t AValue)
{
    ApplyChannelValue(AChannel, Arith::Divide, AValue);
}

void THCAudioBuffer::ApplyChannelValue(uint32_t AChannel, Arith AOp, int32_t AValue)
{
    // The channel index is validated before any frame count or width test, so a bad channel throws
    // even for an empty buffer.
    CheckChannel(AChannel);
    const uint32_t frames = GetSize();
    if (frames == 0 ||
        (FSampleBitWidth != 8 && FSampleBitWidth != 16 && FSampleBitWidth != 24 && FSampleBitWidth != 32))
        return;
    // Only the 24- and 32-bit paths run their own loops and need this check; the 8- and 16-bit
    // paths hand the divisor to the primitives.
    if (AOp == Arith::Divide && AValue == 0 && FSampleBitWidth >= 24)
        throw kv::platform::EDivByZero();
    // This points at the channel's first sample; each further row lies FDataStep bytes on.
    uint8_t* d = GetModifyData() + AChannel * (FSampleBitWidth / 8);
    const auto step = static_cast<int>(FDataStep);
    auto& hc = HCBasicPrimitives;
    switch (FSampleBitWidth) {
        case 8: {
            const auto v = static_cast<Ipp8u>(AValue);
            switch (AOp) {
                case Arith::Set: hc.ippiSet_8u_C1R(v, d, step, Column(frames)); break;
                case Arith::Add: hc.ippiAddC_8u_C1IRSfs(v, d, step, Column(frames), 0); break;
                case Arith::Subtract: hc.ippiSubC_8u_C1IRSfs(v, d, step, Column(frames), 0); break;
                case Arith::Multiply: hc.ippiMulC_8u_C1IRSfs(v, d, step, Column(frames), 0); break;
                case Arith::Divide: hc.ippiDivC_8u_C1IRSfs(v, d, step, Column(frames), 0); break;
            }
            break;
        }
        case 16: {
            const auto v = static_cast<Ipp16s>(AValue);
            auto* d16 = reinterpret_cast<Ipp16s*>(d);
            switch (AOp) {
                case Arith::Set: hc.ippiSet_16s_C1R(v, d16, step, Column(frames)); break;
                case Arith::Add: hc.ippiAddC_16s_C1IRSfs(v, d16, step, Column(frames), 0); break;
                case Arith::Subtract: hc.ippiSubC_16s_C1IRSfs(v, d16, step, Column(frames), 0); break;
                case Arith::Multiply: hc.ippiMulC_16s_C1IRSfs(v, d16, step, Column(frames), 0); break;
                case Arith::Divide: hc.ippiDivC_16s_C1IRSfs(v, d16, step, Column(frames), 0); break;
            }
            break;
        }
        case 24:
            // 24-bit channels have no primitive path, so each row is combined through Combine and
            // stored with Store24.
            for (uint32_t i = 0; i < frames; ++i, d += FDataStep)
                Store24(d, Combine(Read24(d), AValue, static_cast<int>(AOp), false));
            break;
        case 32:
            if (AOp == Arith::Set) {
                hc.ippiSet_32s_C1R(AValue, reinterpret_cast<Ipp32s*>(d), step, Column(frames));
                break;
            }
            // Passing A32Bits as true makes INT32_MIN divided by −1 throw EIntOverflow.
            for (uint32_t i = 0; i < frames; ++i, d += FDataStep)
                Write32(d, Combine(Read32(d), AValue, static_cast<int>(AOp), true));
            break;
        default: break;
    }
}

void THCAudioBuffer::Zero()
{
    const uint32_t bytes = GetByteSize();
    if (bytes == 0)
        return;
    auto& qd = QDBasicPrimitives;
    switch (FSampleBitWidth) {
        // Silence in 8 bits is the level 127, which SetValue(0) writes.
        case 8: SetValue(0); break;
        case 16: qd.ippsZero_16s(reinterpret_cast<Ipp16s*>(GetWriteData()), static_cast<int>(bytes / 2)); break;
        // Only whole 3-byte samples are cleared.
        case 24: qd.ippsZero_8u(GetWriteData(), static_cast<int>(bytes / 3 * 3)); break;
        case 32: qd.ippsZero_32s(reinterpret_cast<Ipp32s*>(GetWriteData()), static_cast<int>(bytes / 4)); break;
        default: break;
    }
}

void THCAudioBuffer::MultiplyByReal(double AFactor)
{
    uint8_t* d = GetModifyData();
    // A factor of 1 changes no sample, so the method returns before the loops.
    if (AFactor == 1.0)
        return;
    // count covers every channel's samples, walked as one contiguous run of FSampleBitWidth-bit
    // samples.
    const std::size_t count = std::size_t{GetSize()} * FChannels;
    switch (FSampleBitWidth) {
        case 8:
            // Around the zero level 127, so that 0 gives silence.
            for (std::size_t i = 0; i < count; ++i)
                d[i] = static_cast<uint8_t>(RoundToInteger((d[i] - kv::platform::kZeroLevel8) * AFactor) +
                                            kv::platform::kZeroLevel8);
            break;
        case 16:
            // A sample's magnitude is at most 32768, and 32768 × 65535 is below 2^31, so every
            // product fits an int32.
            if (std::fabs(AFactor) < 65535.0) {
                // Every product stays below 2^31: rounded by the shift (half to
                // even, as RoundToInteger) and wrapped through 32 bits, a loop
                // the compiler can vectorise.
                constexpr double kShift = 6755399441055744.0;
                auto* s = reinterpret_cast<int16_t*>(d);
                for (std::size_t i = 0; i < count; ++i) {
                    // For example, s = 1000 with a factor of 40 gives 40000, which is stored
                    // wrapped as −25536.
                    const auto r = static_cast<int32_t>((s[i] * AFactor + kShift) - kShift);
                    s[i] = static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(r)));
                }
                break;
            }
            // Larger factors are rounded through RoundToInteger one sample at a time, and Write16
            // keeps the low 16 bits.
            for (std::size_t i = 0; i < count; ++i, d += 2)
                Write16(d, RoundToInteger(Read16(d) * AFactor));
            break;
        case 24:
            // Store24 keeps the low 24 bits and the sign of the rounded product.
            for (std::size_t i = 0; i < count; ++i, d += 3)
                Store24(d, RoundToInteger(Read24(d) * AFactor));
            break;
        case 32:
            // Write32 keeps the low 32 bits, which RoundToInteger leaves exact even for products
            // past the 32-bit range.
            for (std::size_t i = 0; i < count; ++i, d += 4)
                Write32(d, RoundToInteger(Read32(d) * AFactor));
            break;
        default: break;
    }
}
