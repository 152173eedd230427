/*
 * Keeps an extensible wave-format record behind the owner's lock, starting at 2 channels, 16 bits
 * and 11025 Hz with front left and right speakers. Setters for the record's primary fields clamp
 * their input and go through SetFormatField, which stores the new value and recomputes the derived
 * fields in one write section. THCAudioFormat adds a buffer size and THCOptionalAudioFormat an
 * enabled flag. Both are held outside the record, and both store plainly without a change
 * notification.
 */
#include "audio/streams/HCAudioFormat.h"

#include <algorithm>

using namespace kv::platform;

namespace {
const std::vector<std::string>& SpeakerNames()
{
    // The element names of the THCSpeakers set property ChannelMask, built once on first use.
    static const std::vector<std::string> names = {
        "spFrontLeft",   "spFrontRight",        "spFrontCenter",        "spSubwoofer",      "spBackLeft",
        "spBackRight",   "spFrontLeftOfCenter", "spFrontRightOfCenter", "spBackCenter",     "spSideLeft",
        "spSideRight",   "spTopCenter",         "spTopFrontLeft",       "spTopFrontCenter", "spTopFrontRight",
        "spTopBackLeft", "spTopBackCenter",     "spTopBackRight"};
    return names;
}

// A plain store under the owner's write section, without a change notification.
template <class Lock, class T>
bool StorePlainly(const Lock& ALock, T& AField, T AValue)
{
    auto section = ALock->Instance()->WriteSection(nullptr);
    // An equal value is neither stored nor reported, and the result is true only on a change.
    if (AField == AValue)
        return false;
    AField = AValue;
    return true;
}
}  // namespace

// ---- THCAudioFormatBasic ----

THCAudioFormatBasic::THCAudioFormatBasic(Persistent* AOwnerProperty, IKNLock* ALock, TNotifyEvent AOnChange)
    : TZKLockedPersistentNotify(AOwnerProperty, ALock, std::move(AOnChange))
{
    // Tag, extension size and PCM subformat are fixed. Only the four primary fields change later.
    FWaveFormat.Format.wFormatTag = kWaveFormatExtensible;
    FWaveFormat.Format.cbSize = kWaveFormatExtensibleSize;
    FWaveFormat.SubFormat = kPCMSubFormat;
    // The defaults, stored directly: nobody is told about them.
    FWaveFormat.Format.nChannels = 2;
    FWaveFormat.wValidBitsPerSample = 16;
    FWaveFormat.Format.nSamplesPerSec = 11025;
    FWaveFormat.dwChannelMask = SpeakerBit(spFrontLeft) | SpeakerBit(spFrontRight);
    // The derived fields are filled once here from the defaults.
    UpdateDerived();
}

const ClassInfo& THCAudioFormatBasic::StaticClassInfo()
{
    static const ClassInfo info =
        ClassBuilder<THCAudioFormatBasic>("THCAudioFormatBasic", TZKLockedPersistentNotify::StaticClassInfo())
            .Property("Channels", &THCAudioFormatBasic::GetChannels, &THCAudioFormatBasic::SetChannels, DefaultValue(2))
            .Property("Bits", &THCAudioFormatBasic::GetBits, &THCAudioFormatBasic::SetBits, DefaultValue(16))
            .Property("SampleRate", &THCAudioFormatBasic::GetSampleRate, &THCAudioFormatBasic::SetSampleRate,
                      DefaultValue(11025))
            .SetProperty("ChannelMask", &THCAudioFormatBasic::GetChannelMask, &THCAudioFormatBasic::SetChannelMask,
                         SpeakerNames(), "THCSpeakers")
            .Build();
    return info;
}

bool THCAudioFormatBasic::SetFormatField(uint32_t (THCAudioFormatBasic::*AGet)() const,
                                         void (*AStore)(THCWaveFormatExtensible&, uint32_t), uint32_t AValue)
{
    // The record's fields are packed: the setter protocol runs on a copy
    // that the reaction stores back.
    auto section = FLock->Instance()->WriteSection(nullptr);
    // The getter's current value seeds the copy that FLock->Setter compares with AValue.
    uint32_t value = (this->*AGet)();
    // Only a change runs the reaction, which stores into the packed record and recomputes the
    // derived fields. The result is whatever Setter returns.
    return FLock->Setter(value, AValue, [&] {
        AStore(FWaveFormat, value);
        UpdateDerived();
    });
}

void THCAudioFormatBasic::UpdateDerived()
{
    // FillWaveFormat recomputes the rest from rate, bits, channels and mask.
    FillWaveFormat(FWaveFormat, FWaveFormat.Format.nSamplesPerSec, FWaveFormat.wValidBitsPerSample,
                   FWaveFormat.Format.nChannels, FWaveFormat.dwChannelMask);
}

uint32_t THCAudioFormatBasic::GetChannels() const
{
    auto section = FLock->Instance()->ReadSection(nullptr);
    return FWaveFormat.Format.nChannels;
}
bool THCAudioFormatBasic::SetChannels(uint32_t AValue)
{
    // Channels are clamped to 1–32 before the narrowing store: 0 becomes 1 and 40 becomes 32.
    return SetFormatField(
        &THCAudioFormatBasic::GetChannels,
        [](THCWaveFormatExtensible& f, uint32_t v) { f.Format.nChannels = static_cast<uint16_t>(v); },
        std::clamp<uint32_t>(AValue, 1, 32));
}

uint32_t THCAudioFormatBasic::GetBits() const
{
    auto section = FLock->Instance()->ReadSection(nullptr);
    return FWaveFormat.wValidBitsPerSample;
}
bool THCAudioFormatBasic::SetBits(uint32_t AValue)
{
    // Bits are clamped to 1–32 in the same way.
    return SetFormatField(
        &THCAudioFormatBasic::GetBits,
        [](THCWaveFormatExtensible& f, uint32_t v) { f.wValidBitsPerSample = static_cast<uint16_t>(v); },
        std::clamp<uint32_t>(AValue, 1, 32));
}

uint32_t THCAudioFormatBasic::GetSampleRate() const
{
    auto section = FLock->Instance()->ReadSection(nullptr);
    return FWaveFormat.Format.nSamplesPerSec;
}
bool THCAudioFormatBasic::SetSampleRate(uint32_t AValue)
{
    // The sample rate is stored unclamped.
    return SetFormatField(
        &THCAudioFormatBasic::GetSampleRate,
        [](THCWaveFormatExtensible& f, uint32_t v) { f.Format.nSamplesPerSec = v; }, AValue);
}

THCSpeakers THCAudioFormatBasic::GetChannelMask() const
{
    auto section = FLock->Instance()->ReadSection(nullptr);
    return FWaveFormat.dwChannelMask;
}
bool THCAudioFormatBasic::SetChannelMask(THCSpeakers AValue)
{
    // The mask is stored as given, whatever the channel count.
    return SetFormatField(
        &THCAudioFormatBasic::GetChannelMask, [](THCWaveFormatExtensible& f, uint32_t v) { f.dwChannelMask = v; },
        AValue);
}

const THCWaveFormatExtensible* THCAudioFormatBasic::GetWaveFormat() const
{
    auto section = FLock->Instance()->ReadSection(nullptr);
    // The pointer refers to the live record, and the read section lasts only for this call.
    return &FWaveFormat;
}

THCWaveFormatExtensible THCAudioFormatBasic::CopyWaveFormat() const
{
    auto section = FLock->Instance()->ReadSection(nullptr);
    // A copy taken entirely under the read section.
    return FWaveFormat;
}

// ---- THCAudioFormat ----

THCAudioFormat::THCAudioFormat(Persistent* AOwnerProperty, IKNLock* ALock, TNotifyEvent AOnChange)
    : THCAudioFormatBasic(AOwnerProperty, ALock, std::move(AOnChange))
{
}

const ClassInfo& THCAudioFormat::StaticClassInfo()
{
    static const ClassInfo info =
        ClassBuilder<THCAudioFormat>("THCAudioFormat", THCAudioFormatBasic::StaticClassInfo())
            .Property("BufferSize", &THCAudioFormat::GetBufferSize, &THCAudioFormat::SetBufferSize, DefaultValue(1024))
            .Build();
    return info;
}

uint32_t THCAudioFormat::GetBufferSize() const
{
    auto section = FLock->Instance()->ReadSection(nullptr);
    return FBufferSize;
}
bool THCAudioFormat::SetBufferSize(uint32_t AValue)
{
    // Sizes below 1 become 1. The value is outside the record, so UpdateDerived does not run.
    return StorePlainly(FLock, FBufferSize, std::max<uint32_t>(AValue, 1));
}

// ---- THCOptionalAudioFormat ----

THCOptionalAudioFormat::THCOptionalAudioFormat(Persistent* AOwnerProperty, IKNLock* ALock, TNotifyEvent AOnChange)
    : THCAudioFormat(AOwnerProperty, ALock, std::move(AOnChange))
{
}

const ClassInfo& THCOptionalAudioFormat::StaticClassInfo()
{
    static const ClassInfo info =
        ClassBuilder<THCOptionalAudioFormat>("THCOptionalAudioFormat", THCAudioFormat::StaticClassInfo())
            .Property("Enabled", &THCOptionalAudioFormat::GetEnabled, &THCOptionalAudioFormat::SetEnabled,
                      DefaultValue(0))
            .Build();
    return info;
}

bool THCOptionalAudioFormat::GetEnabled() const
{
    auto section = FLock->Instance()->ReadSection(nullptr);
    return FEnabled;
}
// Enabled defaults to false and changes without notifying the owner.
bool THCOptionalAudioFormat::SetEnabled(bool AValue) { return StorePlainly(FLock, FEnabled, AValue); }
