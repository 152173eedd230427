/*
 * Interleaved integer PCM is stored in one block: a wave-format header followed by frames, and the
 * buffer object caches the header's fields to address each frame, channel and sample. Creation
 * runs through BuildBuffer, which sizes the block, copies the header and wraps it. Resize,
 * SetDataContainer and Assign may swap the block, and each calls UpdateDataPtr afterwards so the
 * cached fields follow it. CopyData pairs channels by speaker with PairChannels and converts each
 * paired channel with ConvertColumn; destination channels with no partner are filled by
 * FillSilence. Writers call Unique before touching samples, so buffers that share a block stay
 * apart.
 */
#include "audio/buffers/HCSimpleAudioBuffer.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

#include "audio/buffers/HCSampleCodec.h"
#include "platform/Errors.h"
#include "primitives/HCBasicDispatcher.h"
#include "primitives/QDBasicDispatcher.h"
#include "platform/ZeroLevel.h"

using kv::platform::Ref;

using namespace kv::audio;

namespace {

// Upper bound on a whole block (header plus samples), checked in 64-bit arithmetic so that
// nBlockAlign × frames cannot wrap before the comparison.
constexpr uint64_t kMaxBlockBytes = uint64_t{1} << 30;
constexpr IppHintAlgorithm kScaleHint = ippAlgHintFast;

// The mask of CreateSizeEx: 0 gives the lowest AChannels speakers; bits from
// the first position walked after AChannels set bits are cleared (positions
// 0 to 16 only, so a last speaker at 16 or above leaves the mask unchanged).
THCSpeakers TrimMask(THCSpeakers AMask, uint32_t AChannels)
{
    // A zero mask takes the lowest AChannels bits, e.g. 3 channels gives 0b111; the shift is
    // avoided at 32 or more channels, where it would be undefined.
    if (AMask == 0)
        return AChannels >= 32 ? ~THCSpeakers{0} : (THCSpeakers{1} << AChannels) - 1;
    uint32_t counted = 0;
    for (uint32_t pos = 0; pos <= 16; ++pos) {
        // The check comes before the bit test, so the cut falls just above the AChannels-th set
        // bit: mask 0b10110 with 2 channels returns at pos 3 with 0b00110.
        if (counted >= AChannels)
            return AMask & ((THCSpeakers{1} << pos) - 1);
        if (AMask & (THCSpeakers{1} << pos))
            ++counted;
    }
    return AMask;
}

// A buffer of ASize frames in the format of AHeader (mask as given).
Ref<THCAudioBuffer> BuildBuffer(const THCWaveFormatExtensible& AHeader, uint32_t ASize)
{
    // Frames times nBlockAlign plus the header, e.g. 16-bit stereo (4 bytes a frame) × 1000 frames
    // gives kHCHeaderSize + 4000.
    const uint64_t bytes = kHCHeaderSize + uint64_t{AHeader.Format.nBlockAlign} * ASize;
    if (bytes > kMaxBlockBytes)
        throw kv::platform::EOutOfMemory();
    THCSmartAudioBuffer* block = THCSmartAudioBuffer::Create(static_cast<uint32_t>(bytes));
    // The header goes into the new block before Construct, so the buffer's UpdateDataPtr can read
    // the format from the block.
    std::memcpy(block->Header(), &AHeader, kHCHeaderSize);
    return TQDGenericBuffer::Construct<THCAudioBuffer>(block, static_cast<uint32_t>(bytes));
}

Ref<THCAudioBuffer> BuildBuffer(uint32_t ASampleRate, uint32_t ABits, uint32_t AChannels, uint32_t ASize,
                                THCSpeakers AMask)
{
    THCWaveFormatExtensible header;
    FillWaveFormat(header, ASampleRate, ABits, AChannels, AMask);
    return BuildBuffer(header, ASize);
}

// A region one channel wide and AHeight rows tall; with the frame size as the row step, each row
// is one frame.
IppiSize Column(uint32_t AWidth, uint32_t AHeight) { return {static_cast<int>(AWidth), static_cast<int>(AHeight)}; }

// Silence over ALength frames of one channel.
void FillSilence(uint8_t* ADest, int AStep, uint32_t AWidth, uint32_t ALength)
{
    // Each width fills only this channel's column across ALength frames. 24-bit has no set
    // primitive here, so it is stored three bytes at a time. Any other width leaves the bytes as
    // they are.
    switch (AWidth) {
        case 8: HCBasicPrimitives.ippiSet_8u_C1R(kv::platform::kZeroLevel8, ADest, AStep, Column(1, ALength)); break;
        case 16:
            HCBasicPrimitives.ippiSet_16s_C1R(0, reinterpret_cast<Ipp16s*>(ADest), AStep, Column(1, ALength));
            break;
        case 24:
            for (uint32_t i = 0; i < ALength; ++i)
                Store24(ADest + static_cast<std::size_t>(i) * AStep, 0);
            break;
        case 32:
            HCBasicPrimitives.ippiSet_32s_C1R(0, reinterpret_cast<Ipp32s*>(ADest), AStep, Column(1, ALength));
            break;
        default: break;
    }
}

// The full scale of a signed container (8 bits: byte - 127).
constexpr int64_t FullScale(uint32_t AWidth)
{
    return AWidth == 8 ? 127 : AWidth == 16 ? 32767 : AWidth == 24 ? 8388607 : 2147483647;
}

// The 8-bit case subtracts the silence level, so every width comes back as a signed value centred
// on zero, ready to be rescaled by FullScale.
inline int64_t ReadSigned(const uint8_t* p, uint32_t AWidth)
{
    switch (AWidth) {
        case 8: return int64_t{*p} - kv::platform::kZeroLevel8;
        case 16: return Read16(p);
        case 24: return Read24(p);
        default: return Read32(p);
    }
}

// One channel converted between container widths over ALength frames.
void ConvertColumn(const uint8_t* ASource, int ASourceStep, uint32_t ASourceWidth, uint8_t* ADest, int ADestStep,
                   uint32_t ADestWidth, uint32_t ALength)
{
    auto& hc = HCBasicPrimitives;
    const IppiSize roi = Column(1, ALength);
    const auto* s16 = reinterpret_cast<const Ipp16s*>(ASource);
    const auto* s32 = reinterpret_cast<const Ipp32s*>(ASource);
    // Equal widths need no arithmetic; each case copies one column of ALength rows, stepping by
    // each buffer's frame size.
    if (ASourceWidth == ADestWidth) {
        switch (ASourceWidth) {
            case 8: hc.ippiCopy_8u_C1R(ASource, ASourceStep, ADest, ADestStep, roi); break;
            case 16: hc.ippiCopy_16s_C1R(s16, ASourceStep, reinterpret_cast<Ipp16s*>(ADest), ADestStep, roi); break;
            // Three bytes at once: the same bytes as a 16-bit and an 8-bit column.
            case 24: hc.ippiCopy_8u_C1R(ASource, ASourceStep, ADest, ADestStep, Column(3, ALength)); break;
            case 32:
                QDBasicPrimitives.ippiCopy_32s_C1R(s32, ASourceStep, reinterpret_cast<Ipp32s*>(ADest), ADestStep, roi);
                break;
            default: break;
        }
        return;
    }
    // Four width pairs that involve 8 bits use the library's scaling primitives. Every other pair
    // falls through to the loop below.
    if (ASourceWidth == 8 && ADestWidth == 16)
        return void(hc.ippiScale_8u16s_C1R(ASource, ASourceStep, reinterpret_cast<Ipp16s*>(ADest), ADestStep, roi));
    if (ASourceWidth == 8 && ADestWidth == 32)
        return void(hc.ippiScale_8u32s_C1R(ASource, ASourceStep, reinterpret_cast<Ipp32s*>(ADest), ADestStep, roi));
    if (ASourceWidth == 16 && ADestWidth == 8)
        return void(hc.ippiScale_16s8u_C1R(s16, ASourceStep, ADest, ADestStep, roi, kScaleHint));
    if (ASourceWidth == 32 && ADestWidth == 8)
        return void(hc.ippiScale_32s8u_C1R(s32, ASourceStep, ADest, ADestStep, roi, kScaleHint));
    // Full scales as constants, so that each division is a multiplication.
    auto loop = [&](auto from, auto to) {
        // The widths are compile-time constants taken from the integral_constant types, so
        // FullScale folds into constants inside each instantiation.
        constexpr uint32_t fromWidth = decltype(from)::value, toWidth = decltype(to)::value;
        for (uint32_t i = 0; i < ALength; ++i) {
            // Scales by the ratio of full scales, truncating toward zero. For 16→24, 1 becomes
            // 8388607/32767 = 256 and 32767 becomes 8388607. For 24→16, 255 becomes
            // 8355585/8388607 = 0.
            const int64_t v = ReadSigned(ASource + static_cast<std::size_t>(i) * ASourceStep, fromWidth) *
                              FullScale(toWidth) / FullScale(fromWidth);
            uint8_t* d = ADest + static_cast<std::size_t>(i) * ADestStep;
            if constexpr (toWidth == 8)
                *d = static_cast<uint8_t>(v + kv::platform::kZeroLevel8);
            else if constexpr (toWidth == 16)
                Write16(d, v);
            else if constexpr (toWidth == 24)
                Store24(d, v);
            else
                Write32(d, v);
        }
    };
    using W8 = std::integral_constant<uint32_t, 8>;
    using W16 = std::integral_constant<uint32_t, 16>;
    using W24 = std::integral_constant<uint32_t, 24>;
    using W32 = std::integral_constant<uint32_t, 32>;
    // The pair of widths becomes one key, e.g. 16→24 gives 1624. Pairs already handled above, such
    // as 8→16, never reach this switch.
    switch (ASourceWidth * 100 + ADestWidth) {
        case 824: return loop(W8{}, W24{});
        case 1624: return loop(W16{}, W24{});
        case 1632: return loop(W16{}, W32{});
        case 2408: return loop(W24{}, W8{});
        case 2416: return loop(W24{}, W16{});
        case 2432: return loop(W24{}, W32{});
        case 3216: return loop(W32{}, W16{});
        case 3224: return loop(W32{}, W24{});
        default: return;  // a width other than 8, 16, 24 or 32
    }
}

}  // namespace

// A pairing that maps each of AChannels channels to itself, in order, lets CopyData copy whole
// frames instead of converting channel by channel.
bool IsIdentity(const THCChannelPairs& APairs, uint32_t AChannels)
{
    if (static_cast<uint32_t>(APairs.Count) != AChannels)
        return false;
    for (int i = 0; i < APairs.Count; ++i)
        if (APairs.Source[i] != i || APairs.Dest[i] != i)
            return false;
    return true;
}

// Example: source bits 0 and 2 with 2 channels, destination bits 0, 1 and 2 with 3 channels. Bit 0
// pairs 0→0, bit 1 advances only the destination counter, and bit 2 pairs 1→2, so destination
// channel 1 is left unpaired.
THCChannelPairs PairChannels(THCSpeakers ASourceMask, uint32_t ASourceChannels, THCSpeakers ADestMask,
                             uint32_t ADestChannels)
{
    THCChannelPairs pairs;
    uint32_t source = 0, dest = 0;
    for (int s = 0; s < kHCSpeakerCount; ++s) {
        const bool inSource = (ASourceMask >> s) & 1u, inDest = (ADestMask >> s) & 1u;
        if (inSource && inDest && source < ASourceChannels && dest < ADestChannels) {
            pairs.Source[pairs.Count] = static_cast<uint8_t>(source);
            pairs.Dest[pairs.Count] = static_cast<uint8_t>(dest);
            ++pairs.Count;
        }
        source += inSource;
        dest += inDest;
        const auto count = static_cast<uint32_t>(pairs.Count);
        // Each source channel pairs at most once, so Count can reach both channel counts only when
        // every channel on both sides is paired; the walk stops early only then.
        if (count >= ASourceChannels && count >= ADestChannels)
            break;
    }
    return pairs;
}

// ---- construction ----

Ref<THCAudioBuffer> THCAudioBuffer::Create() { return BuildBuffer(11025, 8, 1, 0, SpeakerBit(spFrontLeft)); }

// The mask is always the lowest AChannels speakers, through the zero-mask case of TrimMask.
Ref<THCAudioBuffer> THCAudioBuffer::CreateSize(uint32_t ASampleRate, uint32_t ABits, uint32_t AChannels, uint32_t ASize)
{
    return BuildBuffer(ASampleRate, ABits, AChannels, ASize, TrimMask(0, AChannels));
}

Ref<THCAudioBuffer> THCAudioBuffer::CreateSizeEx(uint32_t ASampleRate, uint32_t ABits, uint32_t AChannels,
                                                 uint32_t ASize, THCSpeakers AChannelMask)
{
    return BuildBuffer(ASampleRate, ABits, AChannels, ASize, TrimMask(AChannelMask, AChannels));
}

Ref<THCAudioBuffer> THCAudioBuffer::CreateData(const void* AData, uint32_t ASampleRate, uint32_t ABits,
                                               uint32_t AChannels, uint32_t ASize)
{
    return CreateDataEx(AData, ASampleRate, ABits, AChannels, ASize, TrimMask(0, AChannels));
}

Ref<THCAudioBuffer> THCAudioBuffer::CreateDataEx(const void* AData, uint32_t ASampleRate, uint32_t ABits,
                                                 uint32_t AChannels, uint32_t ASize, THCSpeakers AChannelMask)
{
    // Unlike CreateSizeEx, the mask is stored untrimmed. With a null AData or zero frames, no
    // bytes are copied.
    auto buffer = BuildBuffer(ASampleRate, ABits, AChannels, ASize, AChannelMask);
    if (AData && buffer->GetByteSize() > 0)
        QDBasicPrimitives.ippsCopy_8u(static_cast<const Ipp8u*>(AData), buffer->FDataPtr,
                                      static_cast<int>(buffer->GetByteSize()));
    return buffer;
}

// The valid-bits field, not wBitsPerSample, becomes ABits, and the mask passes through TrimMask
// inside CreateSizeEx.
Ref<THCAudioBuffer> THCAudioBuffer::CreateWaveFormat(const THCWaveFormatExtensible& AFormat, uint32_t ASize)
{
    return CreateSizeEx(AFormat.Format.nSamplesPerSec, AFormat.wValidBitsPerSample, AFormat.Format.nChannels, ASize,
                        AFormat.dwChannelMask);
}

// The copy constructor shares ABuffer's block, so MakeCopy, CreateUniversal and CreateCopy all
// share a block rather than duplicate samples.
Ref<THCAudioBuffer> THCAudioBuffer::CreateEx(THCAudioBuffer& ABuffer) { return Construct<THCAudioBuffer>(ABuffer); }

// Returns a reference to the existing object; no new buffer is made and no reference is added.
THCAudioBuffer& THCAudioBuffer::FromData(IQDData& ABuffer)
{
    auto* source = dynamic_cast<THCAudioBuffer*>(ABuffer.GetInstance());
    if (source == nullptr)
        throw kv::platform::EIntfCastError();
    return *source;
}

Ref<THCAudioBuffer> THCAudioBuffer::CreateUniversal(IQDData& ABuffer) { return CreateEx(FromData(ABuffer)); }

Ref<THCAudioBuffer> THCAudioBuffer::CreateCopy(IQDData& ABuffer) { return CreateUniversal(ABuffer); }

Ref<TQDBasicBuffer> THCAudioBuffer::MakeCopy() { return CreateEx(*this); }

void THCAudioBuffer::Assign(IQDData& ASource)
{
    // The type is checked before the base Assign, so a non-audio source raises EIntfCastError and
    // leaves this buffer untouched.
    if (dynamic_cast<THCAudioBuffer*>(ASource.GetInstance()) == nullptr)
        throw kv::platform::EIntfCastError();
    TQDGenericBuffer::Assign(ASource);
    // The base Assign can change the block, so the cached format fields must be read again.
    UpdateDataPtr();
}

// Virtual so that a subclass picks the block class; Resize takes its new blocks from here.
THCSmartAudioBuffer* THCAudioBuffer::CreateDataContainer(uint32_t ASize) { return THCSmartAudioBuffer::Create(ASize); }

// ---- block and sizes ----

void THCAudioBuffer::SetDataContainer(TQDSmartBuffer* ABlock)
{
    // After the base class switches the block, the cached fields and FDataPtr still point into the
    // old one until refreshed here.
    TYTMediaBuffer::SetDataContainer(ABlock);
    UpdateDataPtr();
}

// Every cached field comes from the current block's header. This must run after any block change,
// or sample access would use the old block's layout and address.
void THCAudioBuffer::UpdateDataPtr()
{
    FWaveFormat = AudioBlock()->Header();
    FChannels = FWaveFormat->Format.nChannels;
    FSampleBitWidth = FWaveFormat->Format.wBitsPerSample;
    FDataStep = FWaveFormat->Format.nBlockAlign;
    FChannelMask = FWaveFormat->dwChannelMask;
    FBitsPerSample = FWaveFormat->wValidBitsPerSample;
    // The sample bytes start after the header as sized by its own cbSize field, so a header with
    // another cbSize moves FDataPtr and changes GetByteSize.
    FDataOffset = FWaveFormat->Format.cbSize + 18u;
    FDataPtr = reinterpret_cast<uint8_t*>(FWaveFormat) + FDataOffset;
}

// A block holding no more than its header reports 0 rather than wrapping the unsigned subtraction.
uint32_t THCAudioBuffer::GetByteSize() { return FCharSize > FDataOffset ? FCharSize - FDataOffset : 0; }

uint32_t THCAudioBuffer::GetSize()
{
    const uint32_t bytes = GetByteSize();
    // Whole frames only, e.g. 4003 bytes at 4 bytes a frame gives 1000; a zero frame size gives 0
    // instead of dividing by zero.
    return bytes == 0 || FDataStep == 0 ? 0 : bytes / FDataStep;
}

uint8_t* THCAudioBuffer::GetWriteData()
{
    Unique(false);
    return FDataPtr;
}

uint8_t* THCAudioBuffer::GetModifyData()
{
    Unique(true);
    return FDataPtr;
}

void THCAudioBuffer::Resize(uint32_t ASize, bool APreserve)
{
    // Zero frames is ignored: the size stays as it was.
    if (ASize == 0)
        return;
    const uint64_t bytes = kHCHeaderSize + uint64_t{FDataStep} * ASize;
    if (bytes > kMaxBlockBytes)
        throw kv::platform::EOutOfMemory();
    const auto charSize = static_cast<uint32_t>(bytes);
    // A new block is made only when growing and the current block is shared, or is too small for
    // charSize. Shrinking, or growing within a sole owner's capacity, keeps the block and changes
    // only FCharSize.
    if (ASize > GetSize() && !(AudioBlock()->SingleOwner() && charSize <= AudioBlock()->AllocatedSize())) {
        // The header is copied out of the old block first, because FWaveFormat points into it.
        THCWaveFormatExtensible header = *FWaveFormat;
        THCSmartAudioBuffer* block = CreateDataContainer(charSize);
        if (APreserve)
            block->CopyFrom(*AudioBlock());
        // Written after CopyFrom so the header is present even when APreserve is false and no
        // contents were copied.
        std::memcpy(block->Header(), &header, kHCHeaderSize);
        ReplaceBlock(block);
    }
    // Set in every path that gets this far, so a shrink takes effect through GetSize without
    // touching the block.
    FCharSize = charSize;
    UpdateDataPtr();
}

// ---- sample access ----

void THCAudioBuffer::CheckChannel(uint32_t AChannel) const
{
    if (AChannel >= FChannels)
        RaiseRangeError(kChannelOutOfRange, AChannel);
}

int32_t THCAudioBuffer::GetSample(uint32_t ASample, uint32_t AChannel)
{
    CheckChannel(AChannel);
    // Raised after the channel check, so a call with both arguments out of range reports the
    // channel.
    if (ASample >= GetSize())
        RaiseRangeError(kIndexOutOfRange, ASample);
    // Frame offset plus channel offset, e.g. 24-bit stereo (6 bytes a frame), sample 2, channel 1:
    // 2 × 6 + 1 × 3 = 15.
    const uint8_t* p = FDataPtr + static_cast<std::size_t>(ASample) * FDataStep + AChannel * (FSampleBitWidth / 8);
    // The 8- and 16-bit cases are chosen by valid bits, while 24 against 32 is chosen by container
    // width.
    if (FBitsPerSample <= 8)
        return *p;
    if (FBitsPerSample <= 16)
        return Read16(p);
    return FSampleBitWidth == 24 ? Read24(p) : Read32(p);
}

void THCAudioBuffer::SetSample(uint32_t ASample, uint32_t AChannel, int32_t AValue)
{
    // The block is made unique before the checks, so even a call that then raises has detached
    // this buffer from any block it shared.
    Unique(true);
    CheckChannel(AChannel);
    if (ASample >= GetSize())
        RaiseRangeError(kIndexOutOfRange, ASample);
    uint8_t* p = FDataPtr + static_cast<std::size_t>(ASample) * FDataStep + AChannel * (FSampleBitWidth / 8);
    if (FBitsPerSample <= 8)
        *p = static_cast<uint8_t>(AValue);
    else if (FBitsPerSample <= 16)
        Write16(p, AValue);
    else if (FSampleBitWidth == 24)
        Write24(p, AValue);
    else
        Write32(p, AValue);
}

// ---- copies ----

void THCAudioBuffer::CopyData(uint32_t AOffset, IQDDataBuffer& ADest, uint32_t ADestOffset, uint32_t ALength)
{
    // A destination that is not an audio buffer gets the base class's byte copy, with no frame
    // counting or conversion.
    auto* dest = dynamic_cast<THCAudioBuffer*>(ADest.GetInstance());
    if (dest == nullptr)
        return TQDGenericBuffer::CopyData(AOffset, ADest, ADestOffset, ALength);
    if (ALength == 0)
        return;
    // Both ranges are checked before GetModifyData, so a bad range raises without making the
    // destination's block unique.
    CheckRange(AOffset, ALength, GetSize());
    CheckRange(ADestOffset, ALength, dest->GetSize());
    const uint8_t* source = FDataPtr + static_cast<std::size_t>(FDataStep) * AOffset;
    // GetModifyData makes the destination's block unique before any write, so buffers sharing it
    // are not changed.
    uint8_t* target = dest->GetModifyData() + static_cast<std::size_t>(dest->FDataStep) * ADestOffset;
    const uint32_t sourceBytes = FSampleBitWidth / 8, destBytes = dest->FSampleBitWidth / 8;
    const auto sourceStep = static_cast<int>(FDataStep), destStep = static_cast<int>(dest->FDataStep);

    const THCChannelPairs pairs = PairChannels(FChannelMask, FChannels, dest->FChannelMask, dest->FChannels);
    // Only with equal widths, equal frame sizes and an identity pairing is a frame's byte layout
    // the same on both sides, so whole frames can be copied in one run.
    if (FSampleBitWidth == dest->FSampleBitWidth && FDataStep == dest->FDataStep &&
        IsIdentity(pairs, dest->FChannels)) {
        // The same layout: whole frames at once, the same bytes as channel by channel.
        CopyUnits(source, target, ALength * FDataStep);
        return;
    }
    // Destination channels without a source (pairs use channels below 18) get silence.
    uint32_t fed = 0;
    // Each paired destination channel sets its bit; the loop below silences only the channels left
    // without one.
    for (int i = 0; i < pairs.Count; ++i)
        fed |= 1u << pairs.Dest[i];
    for (uint32_t c = 0; c < dest->FChannels; ++c)
        if (c >= kHCSpeakerCount || !(fed & (1u << c)))
            FillSilence(target + c * destBytes, destStep, dest->FSampleBitWidth, ALength);
    // Each pair converts one source column into one destination column, stepping by each buffer's
    // own frame size.
    for (int i = 0; i < pairs.Count; ++i)
        ConvertColumn(source + pairs.Source[i] * sourceBytes, sourceStep, FSampleBitWidth,
                      target + pairs.Dest[i] * destBytes, destStep, dest->FSampleBitWidth, ALength);
}

namespace {
// One template serves both the integer and the real buffer; each value is read signed and centred,
// as ReadSigned gives it.
template <class Buffer>
void FillChannel(const uint8_t* ASamples, uint32_t AStep, uint32_t AWidth, uint32_t ACount, Buffer& ABuffer)
{
    auto* out = ABuffer.Read();
    for (uint32_t i = 0; i < ACount; ++i)
        out[i] = ReadSigned(ASamples + static_cast<std::size_t>(i) * AStep, AWidth);
}
bool KnownWidth(uint32_t AWidth) { return AWidth == 8 || AWidth == 16 || AWidth == 24 || AWidth == 32; }
}  // namespace

// The channel is checked before the width, so a bad channel raises even for a width that would
// return early. For an unknown width, ABuffer is left as it was.
void THCAudioBuffer::GetChannelIntegers(uint32_t AChannel, Ref<IQDIntegerBuffer>& ABuffer)
{
    CheckChannel(AChannel);
    if (!KnownWidth(FSampleBitWidth))
        return;
    // The result holds one value per frame, GetSize of them, read from this channel's column.
    const uint32_t count = GetSize();
    auto buffer = TQDIntegerBuffer::CreateSize(count);
    FillChannel(FDataPtr + AChannel * (FSampleBitWidth / 8), FDataStep, FSampleBitWidth, count, *buffer);
    ABuffer = buffer;
}

void THCAudioBuffer::GetChannelReals(uint32_t AChannel, Ref<IQDRealBuffer>& ABuffer)
{
    CheckChannel(AChannel);
    if (!KnownWidth(FSampleBitWidth))
        return;
    const uint32_t count = GetSize();
    auto buffer = TQDRealBuffer::CreateSize(count);
    FillChannel(FDataPtr + AChannel * (FSampleBitWidth / 8), FDataStep, FSampleBitWidth, count, *buffer);
    ABuffer = buffer;
}
