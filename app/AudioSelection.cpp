/*
 * Picks the wave-device backend for each direction. A non-empty setting selects a scripted virtual
 * backend for both directions. Otherwise each direction probes the system's default device with a
 * fixed 44.1 kHz PCM format, and falls back to a shared silent backend only when the result is
 * kNoSuchDevice. When the two directions end up with different backends, CombinedWaveBackend joins
 * them and sends each call to the backend for that call's direction.
 */
#include "app/AudioSelection.h"

#include <stdexcept>
#include <utility>

#include "platform/wave/virtual/VirtualWaveBackend.h"

using kv::platform::WaveBackend;
using kv::platform::WaveDirection;

namespace {

// Each direction goes to its own backend.
class CombinedWaveBackend final : public WaveBackend {
public:
    CombinedWaveBackend(std::shared_ptr<WaveBackend> capture, std::shared_ptr<WaveBackend> playback)
        : capture_(std::move(capture)), playback_(std::move(playback))
    {
    }
    std::uint32_t DeviceCount(WaveDirection d) override { return For(d).DeviceCount(d); }
    int DeviceName(WaveDirection d, std::uint32_t device, std::string& name) override
    {
        return For(d).DeviceName(d, device, name);
    }
    int Open(WaveDirection d, std::int32_t device, const kv::platform::WaveFormat& format,
             std::unique_ptr<kv::platform::WaveStream>& stream) override
    {
        return For(d).Open(d, device, format, stream);
    }
    int InjectedResult(kv::platform::WaveCall call, WaveDirection d) override { return For(d).InjectedResult(call, d); }

private:
    // Capture calls go to capture_, and every other direction goes to playback_.
    WaveBackend& For(WaveDirection d) { return d == WaveDirection::Capture ? *capture_ : *playback_; }
    std::shared_ptr<WaveBackend> capture_, playback_;
};

// The format the window opens devices with: 44.1 kHz, 16 bits, stereo.
kv::platform::WaveFormat ProbeFormat()
{
    kv::platform::WaveFormat f;
    f.formatTag = kv::platform::kWaveTagPcm;
    f.channels = 2;
    f.samplesPerSec = 44100;
    f.bitsPerSample = 16;
    // blockAlign is 2 channels times 2 bytes, which is 4. avgBytesPerSec is 44100 * 4 = 176400.
    f.blockAlign = 4;
    f.avgBytesPerSec = 44100 * 4;
    return f;
}

constexpr int kNoSuchDevice = -2;  // ALSA's -ENOENT: "default" has no card behind it

}  // namespace

std::shared_ptr<WaveBackend> CombineWaveBackends(std::shared_ptr<WaveBackend> capture,
                                                 std::shared_ptr<WaveBackend> playback)
{
    return std::make_shared<CombinedWaveBackend>(std::move(capture), std::move(playback));
}

std::shared_ptr<WaveBackend> CreateScriptedWaveBackend(const std::string& setting)
{
    if (setting == "silent")
        return kv::platform::CreateSilentWaveBackend();
    if (setting == "sine1k") {
        kv::platform::VirtualWaveBackend::Options o;
        kv::platform::VirtualSignal sine;
        sine.kind = kv::platform::VirtualSignal::Kind::SineOnBin;
        sine.amplitude = 0.5;
        sine.bin = 10;  // 10 periods in 441 frames: 1000 Hz at 44.1 kHz
        sine.binCount = 441;
        // Capture offers one device, "Sine 1 kHz", and playback offers one device, "Silent".
        o.capture = {{"Sine 1 kHz", sine}};
        o.playback = {"Silent"};
        o.pacing = kv::platform::VirtualPacing::RealTime;
        o.record = false;
        return std::make_shared<kv::platform::VirtualWaveBackend>(std::move(o));
    }
    // Unknown settings return null, and ChooseWaveBackend turns that into an exception.
    return nullptr;
}

std::shared_ptr<WaveBackend> ChooseWaveBackend(const std::string& setting, std::shared_ptr<WaveBackend> system,
                                               const std::function<void(const std::string&)>& notice)
{
    // A setting skips probing completely, so both directions use the scripted backend even when
    // devices exist.
    if (!setting.empty()) {
        auto scripted = CreateScriptedWaveBackend(setting);
        if (!scripted)
            throw std::invalid_argument("KESTROVIA_AUDIO: unknown setting '" + setting +
                                        "' (use 'silent' or 'sine1k')");
        return scripted;
    }
    // The silent backend is made lazily and shared. When both defaults are missing, both
    // directions get the same object and no combiner is needed.
    std::shared_ptr<WaveBackend> silent;
    auto pick = [&](WaveDirection d, const char* what) -> std::shared_ptr<WaveBackend> {
        std::unique_ptr<kv::platform::WaveStream> stream;
        // As the layer does: an injected result stands for the call.
        int result = system->InjectedResult(kv::platform::WaveCall::Open, d);
        // The real Open runs only when no injected result stands in for it.
        if (result == 0)
            result = system->Open(d, kv::platform::kWaveDefaultDevice, ProbeFormat(), stream);
        // The stream is opened only as a test and is closed at once.
        if (stream)
            stream->Close();
        // Other failures stay with the system: opening the device reports them.
        if (result != kNoSuchDevice)
            return system;
        if (!silent)
            silent = kv::platform::CreateSilentWaveBackend();
        notice(std::string("No default ") + what + " device: using the silent virtual device.");
        return silent;
    };
    auto capture = pick(WaveDirection::Capture, "capture");
    auto playback = pick(WaveDirection::Playback, "playback");
    // When both directions got the same object, both system or both silent, it is returned
    // unwrapped.
    if (capture == playback)
        return capture;
    return CombineWaveBackends(std::move(capture), std::move(playback));
}
