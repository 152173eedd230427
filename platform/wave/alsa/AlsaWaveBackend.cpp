// The ALSA backend of the wave-device layer. The only file that includes
// ALSA's headers. Device -1 is "default"; the others are the PCM names that
// ALSA's hints list for the direction, in the order the hints give them.
// Result codes are ALSA's own negative error numbers.
#include <alsa/asoundlib.h>

#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/wave/alsa/AlsaWaveBackend.h"
#include "platform/ZeroLevel.h"

namespace kv::platform {

namespace {

// The longest a Read or Write waits for the device before returning to the
// layer thread, which then looks at its commands again.
constexpr int kWaitMilliseconds = 20;
constexpr unsigned kBufferMicroseconds = 200000;
constexpr unsigned kPeriodMicroseconds = 20000;

struct PcmCloser {
    void operator()(snd_pcm_t* pcm) const { snd_pcm_close(pcm); }
};
using PcmHandle = std::unique_ptr<snd_pcm_t, PcmCloser>;

struct HwParamsFree {
    void operator()(snd_pcm_hw_params_t* p) const { snd_pcm_hw_params_free(p); }
};
struct SwParamsFree {
    void operator()(snd_pcm_sw_params_t* p) const { snd_pcm_sw_params_free(p); }
};

struct HintsFree {
    void operator()(void** hints) const { snd_device_name_free_hint(hints); }
};

// ALSA prints its own diagnostics on standard error; our callers get codes.
void QuietErrorHandler(const char*, int, const char*, int, const char*, ...) {}

snd_pcm_format_t PcmFormat(const WaveFormat& f)
{
    switch (f.bitsPerSample) {
        case 8: return SND_PCM_FORMAT_U8;
        case 16: return SND_PCM_FORMAT_S16_LE;
        case 24: return SND_PCM_FORMAT_S24_3LE;
        default: return SND_PCM_FORMAT_S32_LE;
    }
}

class AlsaStream final : public WaveStream {
public:
    AlsaStream(PcmHandle pcm, WaveDirection direction) : pcm_(std::move(pcm)), direction_(direction) {}

    int Configure(const WaveFormat& f)
    {
        frameBytes_ = f.blockAlign;
        rate_ = f.samplesPerSec;
        silence_ = f.bitsPerSample == 8 ? kZeroLevel8 : 0;
        snd_pcm_t* pcm = pcm_.get();
        snd_pcm_hw_params_t* rawHw = nullptr;
        if (int r = snd_pcm_hw_params_malloc(&rawHw))
            return r;
        std::unique_ptr<snd_pcm_hw_params_t, HwParamsFree> hw(rawHw);
        unsigned bufferTime = kBufferMicroseconds;
        unsigned periodTime = kPeriodMicroseconds;
        int r = snd_pcm_hw_params_any(pcm, hw.get());
        if (r >= 0)
            r = snd_pcm_hw_params_set_access(pcm, hw.get(), SND_PCM_ACCESS_RW_INTERLEAVED);
        if (r >= 0)
            r = snd_pcm_hw_params_set_format(pcm, hw.get(), PcmFormat(f));
        if (r >= 0)
            r = snd_pcm_hw_params_set_channels(pcm, hw.get(), f.channels);
        if (r >= 0)
            r = snd_pcm_hw_params_set_rate(pcm, hw.get(), f.samplesPerSec, 0);
        if (r >= 0)
            r = snd_pcm_hw_params_set_buffer_time_near(pcm, hw.get(), &bufferTime, nullptr);
        if (r >= 0)
            r = snd_pcm_hw_params_set_period_time_near(pcm, hw.get(), &periodTime, nullptr);
        if (r >= 0)
            r = snd_pcm_hw_params(pcm, hw.get());
        if (r < 0)
            return r;
        canPause_ = snd_pcm_hw_params_can_pause(hw.get()) == 1;
        snd_pcm_uframes_t period = 0;
        snd_pcm_hw_params_get_period_size(hw.get(), &period, nullptr);

        snd_pcm_sw_params_t* rawSw = nullptr;
        if ((r = snd_pcm_sw_params_malloc(&rawSw)))
            return r;
        std::unique_ptr<snd_pcm_sw_params_t, SwParamsFree> sw(rawSw);
        r = snd_pcm_sw_params_current(pcm, sw.get());
        // Playback starts once a period is queued, not with the first frame.
        if (r >= 0 && direction_ == WaveDirection::Playback && period > 0)
            r = snd_pcm_sw_params_set_start_threshold(pcm, sw.get(), period);
        if (r >= 0 && period > 0)
            r = snd_pcm_sw_params_set_avail_min(pcm, sw.get(), period);
        if (r >= 0)
            r = snd_pcm_sw_params(pcm, sw.get());
        if (r >= 0)
            r = snd_pcm_prepare(pcm);
        return r < 0 ? r : 0;
    }

    int Read(std::uint8_t* frames, std::uint32_t count) override
    {
        // Some plugins ("null") report frames read without writing them:
        // what they leave is silence, never the buffer's old contents.
        std::memset(frames, silence_, std::size_t(count) * frameBytes_);
        return Move(count, [&] { return snd_pcm_readi(pcm_.get(), frames, count); });
    }

    int Write(const std::uint8_t* frames, std::uint32_t count) override
    {
        const int moved = Move(count, [&] { return snd_pcm_writei(pcm_.get(), frames, count); });
        if (moved >= 0)
            Measure();
        return moved;
    }

    int Start() override
    {
        if (snd_pcm_state(pcm_.get()) == SND_PCM_STATE_RUNNING)
            return 0;
        if (snd_pcm_state(pcm_.get()) != SND_PCM_STATE_PREPARED) {
            if (int r = snd_pcm_prepare(pcm_.get()))
                return r;
        }
        return snd_pcm_start(pcm_.get());
    }

    int Stop() override
    {
        int r = snd_pcm_drop(pcm_.get());
        if (r >= 0)
            r = snd_pcm_prepare(pcm_.get());
        Measure();
        return r < 0 ? r : 0;
    }

    int Pause() override
    {
        // The layer feeds a paused device nothing. A card without hardware
        // pause plays out what its ring holds instead of dropping it: a
        // pause to prefill again must lose nothing.
        softPaused_ = !canPause_;
        if (!canPause_ || snd_pcm_state(pcm_.get()) != SND_PCM_STATE_RUNNING)
            return 0;
        const int r = snd_pcm_pause(pcm_.get(), 1);
        Measure();
        return r;
    }

    int Resume() override
    {
        softPaused_ = false;
        int r = 0;
        switch (snd_pcm_state(pcm_.get())) {
            case SND_PCM_STATE_PAUSED: r = snd_pcm_pause(pcm_.get(), 0); break;
            // An underrun while paused (a ring played out) is no running dry.
            case SND_PCM_STATE_XRUN: dryNoted_ = true; [[fallthrough]];
            case SND_PCM_STATE_SETUP: r = snd_pcm_prepare(pcm_.get()); break;
            default: break;
        }
        Measure();
        return r;
    }

    std::chrono::milliseconds Idle() override
    {
        Measure();
        std::lock_guard lock(heldMutex_);
        // While the ring plays, its underrun is noted as it comes.
        return heldRunning_ ? std::chrono::milliseconds(kWaitMilliseconds) : std::chrono::milliseconds::max();
    }

    std::uint64_t HeldFrames() const override
    {
        std::lock_guard lock(heldMutex_);
        if (!heldRunning_ || rate_ == 0)
            return held_;
        // Played since it was measured, at the card's rate.
        const auto elapsed = static_cast<std::uint64_t>((Clock::now() - heldAt_) / std::chrono::microseconds(1));
        const std::uint64_t played = elapsed * rate_ / 1'000'000;
        return held_ > played ? held_ - played : 0;
    }

    std::uint64_t DryCount() const override { return dryCount_.load(std::memory_order_relaxed); }

    int Close() override { return snd_pcm_close(pcm_.release()); }

    void Interrupt() override { interrupt_.store(true, std::memory_order_release); }

    std::uint64_t XrunCount() const override { return xruns_.load(std::memory_order_relaxed); }

private:
    using Clock = std::chrono::steady_clock;

    // On the layer thread, playback: what the ring holds now (ALSA's delay),
    // and whether it ran empty while playing (an underrun, noted once).
    void Measure()
    {
        if (direction_ != WaveDirection::Playback)
            return;
        snd_pcm_t* pcm = pcm_.get();
        const snd_pcm_state_t state = snd_pcm_state(pcm);
        snd_pcm_sframes_t delay = 0;
        if (state == SND_PCM_STATE_XRUN || snd_pcm_delay(pcm, &delay) < 0 || delay < 0)
            delay = 0;
        if (state == SND_PCM_STATE_XRUN)
            NoteDry();
        else if (state == SND_PCM_STATE_RUNNING)
            dryNoted_ = false;
        std::lock_guard lock(heldMutex_);
        held_ = static_cast<std::uint64_t>(delay);
        heldAt_ = Clock::now();
        heldRunning_ = state == SND_PCM_STATE_RUNNING;
    }

    void NoteDry()
    {
        if (std::exchange(dryNoted_, true) || softPaused_)
            return;
        dryCount_.fetch_add(1, std::memory_order_relaxed);
    }

    template <class Transfer>
    int Move(std::uint32_t count, Transfer transfer)
    {
        if (count == 0 || interrupt_.exchange(false, std::memory_order_acq_rel))
            return 0;
        snd_pcm_sframes_t n = transfer();
        if (n > 0)
            return static_cast<int>(n);
        if (n == 0 || n == -EAGAIN) {
            // Non-blocking device: wait a bounded time so that a command is never held up.
            n = snd_pcm_wait(pcm_.get(), kWaitMilliseconds);
            if (n >= 0)
                return 0;
        }
        return Recover(static_cast<int>(n));
    }

    // Overruns, underruns and suspends are recovered and counted, not
    // reported; an error of any other kind fails the device (the layer).
    int Recover(int error)
    {
        if (error != -EPIPE && error != -ESTRPIPE)
            return error;
        xruns_.fetch_add(1, std::memory_order_relaxed);
        if (direction_ == WaveDirection::Playback && error == -EPIPE)
            NoteDry();
        int r = snd_pcm_recover(pcm_.get(), error, 1);
        if (r >= 0 && direction_ == WaveDirection::Capture)
            r = snd_pcm_start(pcm_.get());
        return r < 0 ? r : 0;
    }

    PcmHandle pcm_;
    const WaveDirection direction_;
    bool canPause_ = false;
    std::uint32_t frameBytes_ = 0;
    int silence_ = 0;
    std::atomic<bool> interrupt_{false};
    std::atomic<std::uint64_t> xruns_{0};
    // Playback, layer thread only.
    bool softPaused_ = false;  // paused on a card that cannot pause: the ring plays out
    bool dryNoted_ = false;    // the current underrun is counted
    std::uint32_t rate_ = 0;
    std::atomic<std::uint64_t> dryCount_{0};
    // What the ring held when last measured, and whether it was playing.
    mutable std::mutex heldMutex_;
    std::uint64_t held_ = 0;
    Clock::time_point heldAt_;
    bool heldRunning_ = false;
};

class AlsaBackend final : public WaveBackend {
public:
    std::uint32_t DeviceCount(WaveDirection direction) override
    {
        std::vector<std::string> names;
        return List(direction, names) < 0 ? 0 : static_cast<std::uint32_t>(names.size());
    }

    int DeviceName(WaveDirection direction, std::uint32_t device, std::string& name) override
    {
        std::vector<std::string> names;
        if (int r = List(direction, names); r < 0)
            return r;
        if (device >= names.size())
            return kWaveBadDeviceId;
        name = names[device];
        return 0;
    }

    int Open(WaveDirection direction, std::int32_t device, const WaveFormat& format,
             std::unique_ptr<WaveStream>& stream) override
    {
        std::string name = "default";
        if (device != kWaveDefaultDevice) {
            if (int r = DeviceName(direction, static_cast<std::uint32_t>(device), name))
                return r;
        }
        snd_pcm_t* raw = nullptr;
        const auto kind = direction == WaveDirection::Capture ? SND_PCM_STREAM_CAPTURE : SND_PCM_STREAM_PLAYBACK;
        if (int r = snd_pcm_open(&raw, name.c_str(), kind, SND_PCM_NONBLOCK))
            return r;
        auto s = std::make_unique<AlsaStream>(PcmHandle(raw), direction);
        if (int r = s->Configure(format))
            return r;
        stream = std::move(s);
        return 0;
    }

private:
    static int List(WaveDirection direction, std::vector<std::string>& names)
    {
        void** raw = nullptr;
        if (int r = snd_device_name_hint(-1, "pcm", &raw))
            return r;
        std::unique_ptr<void*, HintsFree> hints(raw);
        const char* wanted = direction == WaveDirection::Capture ? "Input" : "Output";
        for (void** h = raw; *h != nullptr; ++h) {
            std::unique_ptr<char, decltype(&free)> name(snd_device_name_get_hint(*h, "NAME"), &free);
            std::unique_ptr<char, decltype(&free)> io(snd_device_name_get_hint(*h, "IOID"), &free);
            if (!name)
                continue;
            if (io && std::string(io.get()) != wanted)
                continue;
            std::string n(name.get());
            bool seen = false;
            for (const auto& other : names)
                seen = seen || other == n;
            if (!seen)
                names.push_back(std::move(n));
        }
        return 0;
    }
};

}  // namespace

std::shared_ptr<WaveBackend> CreateAlsaWaveBackend()
{
    static std::once_flag quiet;
    std::call_once(quiet, [] { snd_lib_error_set_handler(&QuietErrorHandler); });
    return std::make_shared<AlsaBackend>();
}

}  // namespace kv::platform
