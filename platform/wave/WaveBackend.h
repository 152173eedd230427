#pragma once
// What a wave-device backend supplies to the layer (WaveDevice.h). The layer
// keeps the buffer queue, the handles, the per-device thread and the
// callbacks; a backend only lists devices and moves frames.
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/wave/WaveDevice.h"

namespace kv::platform {

// Every layer call, for injected failures.
enum class WaveCall {
    DeviceCount,
    DeviceName,
    Open,
    Prepare,
    Unprepare,
    Add,
    Write,
    Start,
    Pause,
    Restart,
    Reset,
    Close,
    // Not calls of the layer's callers: a capture stream's read of frames,
    // a playback stream's write of frames.
    Read,
    Play,
};

// One open device. Threads: everything except Interrupt, HeldFrames and
// DryCount runs on the device's layer thread (Open's caller creates it, the
// layer thread destroys it). Read and Write return within a bounded time
// (tens of milliseconds) even when no frame moves, and at once after
// Interrupt.
class WaveStream {
public:
    virtual ~WaveStream() = default;

    // Capture: frames recorded into `frames` (at most `count`, possibly 0),
    // or a negative error. Playback: frames taken from `frames`. A negative
    // error fails the device for good (WaveDevice.h): what the backend can
    // recover (an overrun) it recovers and does not report.
    virtual int Read(std::uint8_t* frames, std::uint32_t count) = 0;
    virtual int Write(const std::uint8_t* frames, std::uint32_t count) = 0;
    // Capture: Start records, Stop ends recording and drops what was not read.
    // Playback: Pause stops output (the layer feeds it nothing meanwhile; a
    // device that cannot pause plays out what it holds, dropping nothing),
    // Resume plays again, Stop drops what the device holds (reset).
    virtual int Start() = 0;
    virtual int Stop() = 0;
    virtual int Pause() = 0;
    virtual int Resume() = 0;
    // Releases the device; the stream is destroyed afterwards either way.
    virtual int Close() = 0;
    // Any thread: a Read or Write in progress (or the next one) returns early.
    virtual void Interrupt() = 0;
    // A playback buffer has been taken in full, and handed back (a recording
    // backend keeps it: at once when the device plays what it takes, else as
    // the device plays it).
    virtual void Played(const std::uint8_t* /*bytes*/, std::uint32_t /*byteCount*/) {}
    virtual std::uint64_t XrunCount() const { return 0; }
    // Playback, on the layer thread while it has nothing to write (its queue
    // empty, or paused): the device accounts for the time that passed.
    // Answers how long the layer may wait before calling again.
    virtual std::chrono::milliseconds Idle() { return std::chrono::milliseconds::max(); }
    // Playback, any thread: frames the device took and has not played yet
    // (a sound card's ring); 0 for a device that plays what it takes.
    virtual std::uint64_t HeldFrames() const { return 0; }
    // Playback, any thread: how many times the device ran out of audio
    // while it played.
    virtual std::uint64_t DryCount() const { return 0; }
};

// Threads: any thread may call any method.
class WaveBackend {
public:
    virtual ~WaveBackend() = default;
    virtual std::uint32_t DeviceCount(WaveDirection direction) = 0;
    virtual int DeviceName(WaveDirection direction, std::uint32_t device, std::string& name) = 0;
    // `device` is kWaveDefaultDevice or below DeviceCount; `format` has
    // passed CheckWaveFormat.
    virtual int Open(WaveDirection direction, std::int32_t device, const WaveFormat& format,
                     std::unique_ptr<WaveStream>& stream) = 0;
    // The result that `call` is to give instead of running (0: run it).
    virtual int InjectedResult(WaveCall /*call*/, WaveDirection /*direction*/) { return 0; }
};

}  // namespace kv::platform
