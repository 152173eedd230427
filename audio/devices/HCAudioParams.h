#pragma once
// The shared state of an open sound device (capture and output): the open
// and pump flags and the list of wave buffers queued at the device, guarded
// by one re-entrant critical section.
//
// Threads: any; hold Lock/Unlock around every read or change of the list
// and around the flags where a step depends on them together.
#include <bit>
#include <memory>
#include <utility>
#include <vector>

#include "audio/buffers/HCSimpleAudioBuffer.h"
#include "framework/locks/KNPinsLocks.h"
#include "platform/wave/WaveDevice.h"

// The device-error texts of capture and output.
inline constexpr const char* kHCCantOpenDevice = "Can't open audio device.";
inline constexpr const char* kHCCantStartDevice = "Can't start audio device.";
inline constexpr const char* kHCCantPauseDevice = "Can't pause audio device.";
inline constexpr const char* kHCCantRestartDevice = "Can't restart audio device.";
inline constexpr const char* kHCCantCloseDevice = "Can't close audio device.";

// The layer's format record and the audio header share one 40-byte layout.
static_assert(sizeof(THCWaveFormatExtensible) == sizeof(kv::platform::WaveFormat));
inline kv::platform::WaveFormat HCToWaveFormat(const THCWaveFormatExtensible& AFormat)
{
    return std::bit_cast<kv::platform::WaveFormat>(AFormat);
}

class IHCAudioParams;

// The error and warning events of a sound-device component live under its
// lock: reporters copy them out and call them with no lock held.
template <class Event>
Event HCCopyEvent(IKNLock& ALock, const Event& AEvent)
{
    auto section = ALock.ReadLock();
    return AEvent;
}
template <class Event>
void HCStoreEvent(IKNLock& ALock, Event& AEvent, Event AValue)
{
    auto section = ALock.WriteLock();
    AEvent = std::move(AValue);
}

// One buffer queued at a device: its header's user value is the wave
// buffer itself, so a returned header leads back to it.
struct THCWaveBuffer {
    kv::platform::WaveHandle HWave = 0;  // the device it was queued on
    kv::platform::WaveHeader WaveHdr;
    // Not a counted reference: the params own their wave buffers.
    IHCAudioParams* Params = nullptr;
    kv::platform::Ref<IHCAudioBuffer> Data;  // the audio buffer whose memory the device fills or plays
};
using THCWaveBufferList = std::vector<std::unique_ptr<THCWaveBuffer>>;

class IHCAudioParams : public virtual kv::platform::RefCounted {
public:
    virtual bool GetIsOpen() = 0;
    virtual void SetIsOpen(bool AValue) = 0;
    virtual bool GetIsPump() = 0;
    virtual void SetIsPump(bool AValue) = 0;
    virtual THCWaveBufferList& GetList() = 0;
    virtual void Lock() = 0;
    virtual void Unlock() = 0;
    // For std::lock_guard.
    void lock() { Lock(); }
    void unlock() { Unlock(); }
};

class THCAudioParams final : public IHCAudioParams {
public:
    static kv::platform::Ref<IHCAudioParams> Create() { return kv::platform::Ref<IHCAudioParams>(new THCAudioParams); }

    bool GetIsOpen() override
    {
        return Locked([&] { return FIsOpen; });
    }
    void SetIsOpen(bool AValue) override
    {
        Locked([&] { return FIsOpen = AValue; });
    }
    bool GetIsPump() override
    {
        return Locked([&] { return FIsPump; });
    }
    void SetIsPump(bool AValue) override
    {
        Locked([&] { return FIsPump = AValue; });
    }
    THCWaveBufferList& GetList() override { return FBufferList; }
    void Lock() override { FSection.Enter(); }
    void Unlock() override { FSection.Leave(); }

private:
    THCAudioParams() = default;
    template <class F>
    bool Locked(F f)
    {
        std::lock_guard lock(FSection);
        return f();
    }

    bool FIsOpen = false;
    bool FIsPump = false;
    THCWaveBufferList FBufferList;
    TKNCriticalSection FSection;
};

// The bookkeeping of the buffers at a device that capture and output share.
// Each takes AParams' section itself (it is re-entrant).
//
// Wraps AData in a wave buffer for the device AHandle, prepares its header
// there and lists it; answers the header, for the caller to queue.
kv::platform::WaveHeader* HCListWaveBuffer(IHCAudioParams& AParams, kv::platform::WaveHandle AHandle,
                                           const kv::platform::Ref<THCAudioBuffer>& AData);
// A header the device gave back: unprepared and its buffer taken off the
// list (and freed); nothing more when it is no longer listed.
void HCUnlistWaveBuffer(IHCAudioParams& AParams, kv::platform::WaveHandle AHandle, kv::platform::WaveHeader* AHeader);
// Every listed buffer unprepared at the device it was queued on, and the
// list emptied with the freeing (a failed close leaves no dangling entries).
void HCUnlistAllWaveBuffers(IHCAudioParams& AParams);
