#pragma once
// What a wave-device backend supplies to the layer (WaveDevice.h). The layer
// keeps the buffer queue, the handles, the per-device thread and the
// callbacks; a backend only lists devices and moves frames.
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
    // Not a call of the layer's callers: a capture stream's read of frames.
    Read,
};

// One open device. Threads: everything except Interrupt runs on the
// device's layer thread (Open's caller creates it, the layer thread
// destroys it). Read and Write return within a bounded time (tens of
// milliseconds) even when no frame moves, and at once after Interrupt.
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
    // Playback: Pause stops output keeping nothing queued in the layer, Resume
    // plays again, Stop drops what the device holds (reset).
    virtual int Start() = 0;
    virtual int Stop() = 0;
    virtual int Pause() = 0;
    virtual int Resume() = 0;
    // Releases the device; the stream is destroyed afterwards either way.
    virtual int Close() = 0;
    // Any thread: a Read or Write in progress (or the next one) returns early.
    virtual void Interrupt() = 0;
    // A playback buffer has been played in full (a recording backend keeps it).
    virtual void Played(const std::uint8_t* /*bytes*/, std::uint32_t /*byteCount*/) {}
    virtual std::uint64_t XrunCount() const { return 0; }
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
