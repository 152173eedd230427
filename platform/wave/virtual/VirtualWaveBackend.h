#pragma once
// A deterministic wave-device backend: fixed named devices, capture from a
// scripted signal, playback recorded buffer by buffer together with the
// pause, restart and reset events, and failures injected into any call.
//
// Pacing: Stepped moves frames only when the test calls Step (a Read or
// Write waits up to 50 ms for them, then returns with none); RealTime moves
// them at the format's rate by the steady clock. Device -1 is device 0.
//
// Real-time playback comes in two kinds (Options::ringMs):
// - Without a ring, the device plays each buffer as it takes it and hands
//   it back once played. A stream that runs out of written frames while it
//   runs does not catch up later: it plays on from the next write, and the
//   gap is counted as dry time (pauses, resets and the time before the
//   first write are not).
// - With a ring it behaves as a sound card through ALSA does: it takes
//   frames into a ring of ringMs that its clock drains, hands a buffer back
//   once the ring has taken it (and records it as played once drained),
//   starts playing once the ring holds a period (kRingStartMs), and when
//   the ring runs empty while playing it stops (an underrun: a dry count)
//   until it holds a period again. A device that can pause keeps its ring
//   still while paused; one that cannot (canPause false) plays its ring out
//   meanwhile, dropping nothing, as the ALSA backend has it. Dry time is the
//   silence heard between two sounds: from the ring running empty, or a
//   pause, until it plays again (not a silence that a reset or close ends).
//
// Threads: every method may be called from any thread. Streams run on the
// layer's device threads; Step and InjectFailure from the test's.
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/wave/WaveBackend.h"

namespace kv::platform {

struct VirtualSignal {
    enum class Kind { Silence, Dc, SineOnBin, Nyquist, Impulse };
    Kind kind = Kind::Silence;
    // Peak as a fraction of the largest positive sample of the valid bits;
    // every channel carries the same value. Samples are rounded half to even
    // and left-justified in their container; 8 bits are centred on 127.
    double amplitude = 0.5;
    // SineOnBin: sin(2π × bin × n / binCount) at frame n, the centre of bin
    // `bin` of a binCount-point transform.
    std::uint32_t bin = 1;
    std::uint32_t binCount = 1024;
    // Impulse: one frame of `amplitude` every impulsePeriod frames from
    // frame 0 (0: at frame 0 only). Frames count from the device's opening.
    std::uint32_t impulsePeriod = 0;
};

struct VirtualCaptureDevice {
    std::string name;
    VirtualSignal signal;
};

enum class VirtualPacing { Stepped, RealTime };

struct VirtualEvent {
    // Reset is recorded when the device drops what it holds: on a reset and
    // at the start of a close.
    enum class Kind { Open, Start, Played, Pause, Restart, Reset, Close };
    Kind kind;
    WaveDirection direction;
    std::uint32_t device;
    std::vector<std::uint8_t> bytes;  // Played: the buffer's bytes
};

class VirtualWaveBackend final : public WaveBackend {
public:
    struct Options {
        std::vector<VirtualCaptureDevice> capture;
        std::vector<std::string> playback;
        VirtualPacing pacing = VirtualPacing::Stepped;
        // Off: played buffers are counted, not kept (long real-time runs).
        bool record = true;
        // Real-time playback: the device's ring in milliseconds (0: none).
        std::uint32_t ringMs = 0;
        // With a ring: whether the device can pause.
        bool canPause = true;
    };
    // A ring starts playing once it holds this much (a period).
    static constexpr std::uint32_t kRingStartMs = 20;

    explicit VirtualWaveBackend(Options options);
    ~VirtualWaveBackend() override;

    // Stepped pacing: `frames` more frames may move on each open stream of the device.
    void Step(WaveDirection direction, std::uint32_t device, std::uint64_t frames);
    // After `after` calls of `call` (of `direction`, or of either) that run
    // normally, the next `times` answer `code`. WaveCall::Read counts the
    // capture reads that have frames to give, WaveCall::Play the playback
    // writes that have frames to take (or a ring with room); a failed one
    // loses them and answers `code`, which must be negative (a backend's
    // error).
    void InjectFailure(WaveCall call, int code, int times = 1, std::optional<WaveDirection> direction = {},
                       int after = 0);
    // While stalled, the device's streams move no frame and report no error
    // (a device that hangs): reads and writes return none after a bounded
    // wait, and a ring does not drain. Also for streams opened later.
    void Stall(WaveDirection direction, std::uint32_t device, bool stalled);
    // Frames stepped on the device's open streams and not yet taken; once 0,
    // the layer thread has them in hand and finishes moving them before it
    // carries out any later call.
    std::uint64_t UntakenSteps(WaveDirection direction, std::uint32_t device) const;
    std::vector<VirtualEvent> Events() const;
    // Played buffers of a playback device, in order (only while recording).
    std::vector<std::vector<std::uint8_t>> Played(std::uint32_t device) const;
    std::uint64_t PlayedCount() const;
    // Real-time pacing: how long the playback device had nothing to play
    // while its streams ran, over all its openings (see above).
    std::chrono::nanoseconds DryTime(std::uint32_t device) const;
    std::size_t OpenStreams() const;

    std::uint32_t DeviceCount(WaveDirection direction) override;
    int DeviceName(WaveDirection direction, std::uint32_t device, std::string& name) override;
    int Open(WaveDirection direction, std::int32_t device, const WaveFormat& format,
             std::unique_ptr<WaveStream>& stream) override;
    int InjectedResult(WaveCall call, WaveDirection direction) override;

    struct Shared;

private:
    std::shared_ptr<Shared> shared_;
};

// For a machine without a sound card: one device each way named "Silent",
// capture silent and playback discarded, both paced in real time.
std::shared_ptr<VirtualWaveBackend> CreateSilentWaveBackend();

}  // namespace kv::platform
