// The ALSA backend of the wave-device layer. The only file that includes
// ALSA's headers. Device -1 is "default"; the others are the PCM names that
// ALSA's hints list for the direction, in the order the hints give them.
// Result codes are ALSA's own negative error numbers.
#include <alsa/asoundlib.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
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

// Every ALSA call goes through one checker, which keeps the latest failure:
// The one place every ALSA call's result passes, with the call's name: the
// result is ALSA's code, which is also ours.
class AlsaChecker {
public:
    int operator()(int result, const char* /*call*/) { return result; }
};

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
        silence_ = f.bitsPerSample == 8 ? kZeroLevel8 : 0;
        snd_pcm_t* pcm = pcm_.get();
        snd_pcm_hw_params_t* rawHw = nullptr;
        if (int r = check_(snd_pcm_hw_params_malloc(&rawHw), "snd_pcm_hw_params_malloc"))
            return r;
        std::unique_ptr<snd_pcm_hw_params_t, HwParamsFree> hw(rawHw);
        unsigned bufferTime = kBufferMicroseconds;
        unsigned periodTime = kPeriodMicroseconds;
        int r = check_(snd_pcm_hw_params_any(pcm, hw.get()), "snd_pcm_hw_params_any");
        if (r >= 0)
            r = check_(snd_pcm_hw_params_set_access(pcm, hw.get(), SND_PCM_ACCESS_RW_INTERLEAVED),
                       "snd_pcm_hw_params_set_access");
        if (r >= 0)
            r = check_(snd_pcm_hw_params_set_format(pcm, hw.get(), PcmFormat(f)), "snd_pcm_hw_params_set_format");
        if (r >= 0)
            r = check_(snd_pcm_hw_params_set_channels(pcm, hw.get(), f.channels), "snd_pcm_hw_params_set_channels");
        if (r >= 0)
            r = check_(snd_pcm_hw_params_set_rate(pcm, hw.get(), f.samplesPerSec, 0), "snd_pcm_hw_params_set_rate");
        if (r >= 0)
            r = check_(snd_pcm_hw_params_set_buffer_time_near(pcm, hw.get(), &bufferTime, nullptr),
                       "snd_pcm_hw_params_set_buffer_time_near");
        if (r >= 0)
            r = check_(snd_pcm_hw_params_set_period_time_near(pcm, hw.get(), &periodTime, nullptr),
                       "snd_pcm_hw_params_set_period_time_near");
        if (r >= 0)
            r = check_(snd_pcm_hw_params(pcm, hw.get()), "snd_pcm_hw_params");
        if (r < 0)
            return r;
        canPause_ = snd_pcm_hw_params_can_pause(hw.get()) == 1;
        snd_pcm_uframes_t period = 0;
        snd_pcm_hw_params_get_period_size(hw.get(), &period, nullptr);

        snd_pcm_sw_params_t* rawSw = nullptr;
        if ((r = check_(snd_pcm_sw_params_malloc(&rawSw), "snd_pcm_sw_params_malloc")))
            return r;
        std::unique_ptr<snd_pcm_sw_params_t, SwParamsFree> sw(rawSw);
        r = check_(snd_pcm_sw_params_current(pcm, sw.get()), "snd_pcm_sw_params_current");
        // Playback starts once a period is queued, not with the first frame.
        if (r >= 0 && direction_ == WaveDirection::Playback && period > 0)
            r = check_(snd_pcm_sw_params_set_start_threshold(pcm, sw.get(), period),
                       "snd_pcm_sw_params_set_start_threshold");
        if (r >= 0 && period > 0)
            r = check_(snd_pcm_sw_params_set_avail_min(pcm, sw.get(), period), "snd_pcm_sw_params_set_avail_min");
        if (r >= 0)
            r = check_(snd_pcm_sw_params(pcm, sw.get()), "snd_pcm_sw_params");
        if (r >= 0)
            r = check_(snd_pcm_prepare(pcm), "snd_pcm_prepare");
        return r < 0 ? r : 0;
    }

    int Read(std::uint8_t* frames, std::uint32_t count) override
    {
        // Some plugins ("null") report frames read without writing them:
        // what they leave is silence, never the buffer's old contents.
        std::memset(frames, silence_, std::size_t(count) * frameBytes_);
        return Move(
            count, [&] { return snd_pcm_readi(pcm_.get(), frames, count); }, "snd_pcm_readi");
    }

    int Write(const std::uint8_t* frames, std::uint32_t count) override
    {
        return Move(
            count, [&] { return snd_pcm_writei(pcm_.get(), frames, count); }, "snd_pcm_writei");
    }

    int Start() override
    {
        if (snd_pcm_state(pcm_.get()) == SND_PCM_STATE_RUNNING)
            return 0;
        if (snd_pcm_state(pcm_.get()) != SND_PCM_STATE_PREPARED) {
            if (int r = check_(snd_pcm_prepare(pcm_.get()), "snd_pcm_prepare"))
                return r;
        }
        return check_(snd_pcm_start(pcm_.get()), "snd_pcm_start");
    }

    int Stop() override
    {
        int r = check_(snd_pcm_drop(pcm_.get()), "snd_pcm_drop");
        if (r >= 0)
            r = check_(snd_pcm_prepare(pcm_.get()), "snd_pcm_prepare");
        return r < 0 ? r : 0;
    }

    int Pause() override
    {
        if (snd_pcm_state(pcm_.get()) != SND_PCM_STATE_RUNNING)
            return 0;
        // Without hardware pause the queued audio is dropped instead.
        if (canPause_)
            return check_(snd_pcm_pause(pcm_.get(), 1), "snd_pcm_pause");
        return check_(snd_pcm_drop(pcm_.get()), "snd_pcm_drop");
    }

    int Resume() override
    {
        switch (snd_pcm_state(pcm_.get())) {
            case SND_PCM_STATE_PAUSED: return check_(snd_pcm_pause(pcm_.get(), 0), "snd_pcm_pause");
            case SND_PCM_STATE_SETUP:
            case SND_PCM_STATE_XRUN: return check_(snd_pcm_prepare(pcm_.get()), "snd_pcm_prepare");
            default: return 0;
        }
    }

    int Close() override { return check_(snd_pcm_close(pcm_.release()), "snd_pcm_close"); }

    void Interrupt() override { interrupt_.store(true, std::memory_order_release); }

    std::uint64_t XrunCount() const override { return xruns_.load(std::memory_order_relaxed); }

private:
    template <class Transfer>
    int Move(std::uint32_t count, Transfer transfer, const char* call)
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
        return Recover(static_cast<int>(n), call);
    }

    // Overruns, underruns and suspends are recovered and counted, not reported.
    int Recover(int error, const char* call)
    {
        if (error != -EPIPE && error != -ESTRPIPE)
            return check_(error, call);
        xruns_.fetch_add(1, std::memory_order_relaxed);
        int r = check_(snd_pcm_recover(pcm_.get(), error, 1), "snd_pcm_recover");
        if (r >= 0 && direction_ == WaveDirection::Capture)
            r = check_(snd_pcm_start(pcm_.get()), "snd_pcm_start");
        return r < 0 ? r : 0;
    }

    PcmHandle pcm_;
    const WaveDirection direction_;
    bool canPause_ = false;
    std::uint32_t frameBytes_ = 0;
    int silence_ = 0;
    AlsaChecker check_;
    std::atomic<bool> interrupt_{false};
    std::atomic<std::uint64_t> xruns_{0};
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
        AlsaChecker check;
        snd_pcm_t* raw = nullptr;
        const auto kind = direction == WaveDirection::Capture ? SND_PCM_STREAM_CAPTURE : SND_PCM_STREAM_PLAYBACK;
        if (int r = check(snd_pcm_open(&raw, name.c_str(), kind, SND_PCM_NONBLOCK), "snd_pcm_open"))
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
        AlsaChecker check;
        void** raw = nullptr;
        if (int r = check(snd_device_name_hint(-1, "pcm", &raw), "snd_device_name_hint"))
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
