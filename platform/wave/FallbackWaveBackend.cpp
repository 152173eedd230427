/*
 * Wraps two backends so that device counts, names, injected results and opens all go to the
 * primary. The one exception is an open of the default device that the primary refuses: it is
 * retried on the fallback's default device and reported as success. The first such substitution in
 * each direction prints one line to standard error.
 */
#include "platform/wave/FallbackWaveBackend.h"

#include <atomic>
#include <cstdio>

namespace kv::platform {

namespace {

class FallbackBackend final : public WaveBackend {
public:
    FallbackBackend(std::shared_ptr<WaveBackend> primary, std::shared_ptr<WaveBackend> fallback)
        : primary_(std::move(primary)), fallback_(std::move(fallback))
    {
    }

    // Device lists come only from the primary, so the fallback's devices are never listed or
    // opened by number.
    std::uint32_t DeviceCount(WaveDirection direction) override { return primary_->DeviceCount(direction); }

    int DeviceName(WaveDirection direction, std::uint32_t device, std::string& name) override
    {
        return primary_->DeviceName(direction, device, name);
    }

    int Open(WaveDirection direction, std::int32_t device, const WaveFormat& format,
             std::unique_ptr<WaveStream>& stream) override
    {
        const int result = primary_->Open(direction, device, format, stream);
        // Only a refused default-device open falls back; a failure for a numbered device is
        // returned unchanged.
        if (result == kWaveOk || device != kWaveDefaultDevice)
            return result;
        // If the fallback refuses too, the caller sees the primary's error, not the fallback's.
        if (fallback_->Open(direction, kWaveDefaultDevice, format, stream) != kWaveOk)
            return result;
        std::atomic<bool>& told = direction == WaveDirection::Capture ? toldCapture_ : toldPlayback_;
        // exchange returns the old value, so only the first substitution in each direction prints,
        // even when threads race.
        if (!told.exchange(true))
            std::fprintf(stderr, "No default sound %s device (error %d): using a silent device instead.\n",
                         direction == WaveDirection::Capture ? "capture" : "playback", result);
        return kWaveOk;
    }

    int InjectedResult(WaveCall call, WaveDirection direction) override
    {
        return primary_->InjectedResult(call, direction);
    }

private:
    const std::shared_ptr<WaveBackend> primary_;
    const std::shared_ptr<WaveBackend> fallback_;
    std::atomic<bool> toldCapture_{false};
    std::atomic<bool> toldPlayback_{false};
};

}  // namespace

std::shared_ptr<WaveBackend> CreateFallbackWaveBackend(std::shared_ptr<WaveBackend> primary,
                                                       std::shared_ptr<WaveBackend> fallback)
{
    return std::make_shared<FallbackBackend>(std::move(primary), std::move(fallback));
}

}  // namespace kv::platform
