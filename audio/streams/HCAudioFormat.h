#pragma once
// The audio format settings that audio components publish. The record
// behind them is always a complete extensible wave header: after each change
// of Channels, Bits, SampleRate or ChannelMask the container width, block
// align and byte rate are derived again.
//
// Threads: the settings share their owner's lock; setters (main thread)
// take its write section, getters its read section. A worker that needs a
// consistent record copies it with CopyWaveFormat (or under the owner's lock).
#include "audio/buffers/HCInternalStore.h"
#include "framework/components/ZKComponent.h"

class THCAudioFormatBasic : public TZKLockedPersistentNotify {
public:
    // AOwnerProperty owns the object; ALock is the owner's lock to share;
    // AOnChange (may be empty) runs after a change of a format field.
    THCAudioFormatBasic(kv::platform::Persistent* AOwnerProperty, IKNLock* ALock, TNotifyEvent AOnChange = nullptr);
    KV_DECLARE_CLASS()

    uint32_t GetChannels() const;
    bool SetChannels(uint32_t AValue);  // clamped to 1 .. 32
    uint32_t GetBits() const;
    bool SetBits(uint32_t AValue);  // clamped to 1 .. 32
    uint32_t GetSampleRate() const;
    bool SetSampleRate(uint32_t AValue);
    THCSpeakers GetChannelMask() const;
    bool SetChannelMask(THCSpeakers AValue);

    // The record's address, taken under the read section: copy it at once.
    const THCWaveFormatExtensible* GetWaveFormat() const;
    // A copy of the record taken under the read section.
    THCWaveFormatExtensible CopyWaveFormat() const;

protected:
    THCWaveFormatExtensible FWaveFormat{};

private:
    // Stores a format field through the lock's setter protocol, then derives
    // the dependent fields.
    bool SetFormatField(uint32_t (THCAudioFormatBasic::*AGet)() const,
                        void (*AStore)(THCWaveFormatExtensible&, uint32_t), uint32_t AValue);
    void UpdateDerived();
};

class THCAudioFormat : public THCAudioFormatBasic {
public:
    THCAudioFormat(kv::platform::Persistent* AOwnerProperty, IKNLock* ALock, TNotifyEvent AOnChange = nullptr);
    KV_DECLARE_CLASS()

    uint32_t GetBufferSize() const;
    // At least 1 frame; no change notification.
    bool SetBufferSize(uint32_t AValue);

private:
    uint32_t FBufferSize = 1024;
};

// The format a multi-input component imposes on its output when Enabled.
class THCOptionalAudioFormat : public THCAudioFormat {
public:
    THCOptionalAudioFormat(kv::platform::Persistent* AOwnerProperty, IKNLock* ALock, TNotifyEvent AOnChange = nullptr);
    KV_DECLARE_CLASS()

    bool GetEnabled() const;
    // Stored plainly: no change notification.
    bool SetEnabled(bool AValue);

private:
    bool FEnabled = false;
};
