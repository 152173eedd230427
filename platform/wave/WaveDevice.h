#pragma once
// The wave-device layer: capture and playback of interleaved integer PCM
// through caller-owned buffers, behind exchangeable backends (ALSA for real
// use, a virtual device for tests and for machines without a sound card).
//
// Call shapes: open a device of one direction with a 40-byte format record,
// a callback and an instance value, getting a handle or an error code;
// prepare and add (capture) or write (playback) buffers; start (capture);
// pause and restart (playback); reset; close. Every call answers 0 or an
// error code: the layer's own codes below (positive) or the backend's
// (ALSA's negative error numbers).
//
// Contract kept for every backend:
// - Buffers come back in the order they were queued, once each, through the
//   callback with the message kWaveInData / kWaveOutDone; a capture buffer
//   comes back with bytesRecorded set and the rest of it silent (0, or 127
//   at 8 bits).
// - A capture device whose transfer fails for good (a read error that the
//   backend does not recover, such as an unplugged device) sends
//   kWaveInFailed once, with a null header, and then moves nothing until a
//   reset, a start or a close; its buffers stay queued until then.
//   WaveDeviceError tells the error. A playback device whose transfer fails
//   for good (a write error that the backend does not recover) sends
//   kWaveOutFailed the same way, once, and then plays nothing until a reset,
//   a restart or a close. Only these four messages are sent.
// - Callbacks run on the device's own layer thread (one per open device),
//   never inside the caller's call and never after WaveClose has returned.
//   A callback must not close its own device (WaveClose answers
//   kWaveInvalidParam there); other calls from a callback are run inline.
//   A callback must not wait for a thread that may be inside a call on the
//   same device: that call waits for the layer thread.
// - WaveReset hands back every pending buffer before it returns; a capture
//   device is stopped by it, a playback device keeps its paused state.
// - WaveClose hands back what is still pending, then closes.
// - A paused output is fed nothing and keeps its buffers in order; a device
//   that can pause plays nothing more, one that cannot plays out what it
//   already took (at most its ring, as a sound card's) and drops nothing. A
//   playback device is running when opened; a capture device records after
//   WaveStart.
// - A playback device tells what it holds (WaveGetPlayback): a backend may
//   hand a buffer back once it has taken its frames (into a sound card's
//   ring), before they are played, so the callbacks alone do not tell it.
// - Each opening gets a handle never used before in the process.
// - Overruns and underruns are recovered by the backend, not reported.
// - The caller leaves a queued buffer alone until it has come back.
//
// Threads: every call may come from any thread; calls that change the
// device's state (start, pause, restart, reset, close) are carried out by
// the device's layer thread and return when done.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace kv::platform {

// Packed in the layout of the audio format header: 40 bytes, little endian.
struct WaveFormat {
    std::uint16_t formatTag = 0;
    std::uint16_t channels = 0;
    std::uint32_t samplesPerSec = 0;
    std::uint32_t avgBytesPerSec = 0;
    std::uint16_t blockAlign = 0;
    std::uint16_t bitsPerSample = 0;  // container width
    std::uint16_t cbSize = 0;
    std::uint16_t validBitsPerSample = 0;
    std::uint32_t channelMask = 0;
    std::uint8_t subFormat[16] = {};
};
static_assert(sizeof(WaveFormat) == 40);
static_assert(offsetof(WaveFormat, cbSize) == 16 && offsetof(WaveFormat, channelMask) == 20 &&
              offsetof(WaveFormat, subFormat) == 24);

inline constexpr std::uint16_t kWaveTagPcm = 1;
inline constexpr std::uint16_t kWaveTagExtensible = 0xFFFE;
// {00000001-0000-0010-8000-00AA00389B71} as stored.
inline constexpr std::uint8_t kWavePcmSubFormat[16] = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                                       0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

// An extensible PCM record with its derived fields filled in.
WaveFormat MakeWaveFormat(std::uint16_t channels, std::uint32_t samplesPerSec, std::uint16_t validBits,
                          std::uint32_t channelMask);
// 0 when the record describes integer PCM whose fields agree (tag PCM or
// extensible PCM, 1..32 channels, a rate, container 8/16/24/32 bits, valid
// bits within it, block alignment and byte rate derived from them), else
// kWaveBadFormat.
int CheckWaveFormat(const WaveFormat& format);

// One buffer, owned by the caller. The layer writes bytesRecorded and flags.
struct WaveHeader {
    std::uint8_t* data = nullptr;
    std::uint32_t bufferLength = 0;   // bytes
    std::uint32_t bytesRecorded = 0;  // capture: bytes filled when it came back
    std::uintptr_t user = 0;          // the caller's own value
    std::uint32_t flags = 0;
};
inline constexpr std::uint32_t kWaveHdrDone = 0x01;
inline constexpr std::uint32_t kWaveHdrPrepared = 0x02;
inline constexpr std::uint32_t kWaveHdrInQueue = 0x10;

enum class WaveDirection { Capture, Playback };

// 0 never names an open device.
using WaveHandle = std::uint32_t;

inline constexpr std::uint32_t kWaveOutDone = 957;
inline constexpr std::uint32_t kWaveInData = 960;
inline constexpr std::uint32_t kWaveInFailed = 961;
inline constexpr std::uint32_t kWaveOutFailed = 962;

// Runs on the device's layer thread; must not throw (what it throws is dropped).
using WaveCallback = void (*)(WaveHandle handle, std::uint32_t message, void* instance, WaveHeader* header);

// Result codes of the layer itself.
inline constexpr int kWaveOk = 0;
inline constexpr int kWaveError = 1;
inline constexpr int kWaveBadDeviceId = 2;
inline constexpr int kWaveInvalidHandle = 5;
inline constexpr int kWaveNotSupported = 8;
inline constexpr int kWaveInvalidParam = 11;
inline constexpr int kWaveBadFormat = 32;
inline constexpr int kWaveStillPlaying = 33;
inline constexpr int kWaveUnprepared = 34;

// The default device of a direction.
inline constexpr std::int32_t kWaveDefaultDevice = -1;

// Devices of a direction, numbered from 0 in a stable order.
std::uint32_t WaveGetDeviceCount(WaveDirection direction);
// The device's name (its capabilities); kWaveBadDeviceId past the count.
int WaveGetDeviceName(WaveDirection direction, std::uint32_t device, std::string& name);

// Validation done here, for every backend: the handle pointer, the format
// (CheckWaveFormat) and the device number (kWaveDefaultDevice or below the
// count). The backend still checks that the device can take the format.
// `callback` may be null (a probe opening). On failure *handle is 0.
int WaveOpen(WaveDirection direction, std::int32_t device, const WaveFormat& format, WaveCallback callback,
             void* instance, WaveHandle* handle);
int WavePrepareHeader(WaveHandle handle, WaveHeader* header);
// kWaveStillPlaying while the buffer is queued.
int WaveUnprepareHeader(WaveHandle handle, WaveHeader* header);
// Capture: queue an empty buffer (prepared, not queued).
int WaveAddBuffer(WaveHandle handle, WaveHeader* header);
// Playback: queue a buffer to be played (prepared, not queued).
int WaveWrite(WaveHandle handle, WaveHeader* header);
// Capture: begin recording into the queued buffers.
int WaveStart(WaveHandle handle);
// Playback: stop playing at once, keeping the queued buffers.
int WavePause(WaveHandle handle);
// Playback: play again after WavePause.
int WaveRestart(WaveHandle handle);
int WaveReset(WaveHandle handle);
int WaveClose(WaveHandle handle);

// Overruns or underruns recovered on this device so far.
std::uint64_t WaveXrunCount(WaveHandle handle);

// What a playback device holds, as it says: the frames written and not yet
// played (those queued in the layer, the part of the head buffer not yet
// taken, and those the device took and has not played), the frames it has
// taken from the layer's queue since it opened (they move while it plays),
// and how many times it ran out of audio while it played (not while
// paused; a soft pause's running out is not counted).
struct WavePlayback {
    std::uint64_t heldFrames = 0;
    std::uint64_t takenFrames = 0;
    std::uint64_t dryCount = 0;
};
// kWaveInvalidHandle for a handle that names no open device, kWaveNotSupported
// for a capture device.
int WaveGetPlayback(WaveHandle handle, WavePlayback* playback);
// The backend's error that last failed the device's transfer for good
// (kept until the device closes); 0 while none has, and for a handle that
// names no open device.
int WaveDeviceError(WaveHandle handle);
// Devices open in the process (a leak check for tests).
std::size_t WaveOpenDeviceCount();

class WaveBackend;
// Makes `backend` serve every later enumeration and opening; null returns
// to ALSA. Devices already open keep the backend they were opened on.
// Returns the backend that served until now.
std::shared_ptr<WaveBackend> InstallWaveBackend(std::shared_ptr<WaveBackend> backend);
std::shared_ptr<WaveBackend> CurrentWaveBackend();

}  // namespace kv::platform
