#include "platform/wave/virtual/VirtualWaveBackend.h"
#include "platform/ZeroLevel.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <numbers>
#include <utility>

namespace kv::platform {

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kSteppedWait = std::chrono::milliseconds(50);
// A paced stream that falls this far behind (nobody read or wrote) starts
// afresh, as a device does after an overrun.
constexpr auto kPacedSlack = std::chrono::milliseconds(500);
// A paced playback stream that is written this much later than its last
// frame played has run dry: it plays on from the write, as a sound card
// does, and the time is counted. Less is the layer thread's scheduling, not
// a device without audio.
constexpr auto kDrySlack = std::chrono::milliseconds(5);

std::chrono::nanoseconds FramesToTime(std::uint64_t frames, std::uint32_t rate)
{
    return std::chrono::nanoseconds(frames * 1'000'000'000ull / rate);
}

class VirtualStream;

struct Injection {
    WaveCall call;
    std::optional<WaveDirection> direction;
    int code;
    int times;
    int after;
};

}  // namespace

struct VirtualWaveBackend::Shared {
    Options options;
    mutable std::mutex mutex;
    std::vector<VirtualStream*> streams;
    std::vector<Injection> injections;
    std::vector<VirtualEvent> events;
    std::uint64_t playedCount = 0;
    std::vector<std::chrono::nanoseconds> dry;  // by playback device

    void AddDry(std::uint32_t device, std::chrono::nanoseconds time)
    {
        std::lock_guard lock(mutex);
        if (dry.size() <= device)
            dry.resize(device + 1);
        dry[device] += time;
    }

    // The injected result of `call` (0: run it), counting the call.
    int Injected(WaveCall call, WaveDirection direction)
    {
        std::lock_guard lock(mutex);
        for (Injection& i : injections) {
            if (i.call != call || i.times <= 0 || (i.direction && *i.direction != direction))
                continue;
            if (i.after > 0) {
                --i.after;
                return 0;
            }
            --i.times;
            return i.code;
        }
        return 0;
    }

    void Record(VirtualEvent event)
    {
        std::lock_guard lock(mutex);
        if (event.kind == VirtualEvent::Kind::Played) {
            ++playedCount;
            if (!options.record)
                return;
        }
        events.push_back(std::move(event));
    }
};

namespace {

class VirtualStream final : public WaveStream {
public:
    VirtualStream(std::shared_ptr<VirtualWaveBackend::Shared> shared, WaveDirection direction, std::uint32_t device,
                  const WaveFormat& format, VirtualSignal signal)
        : shared_(std::move(shared)), direction_(direction), device_(device), format_(format), signal_(signal)
    {
        std::lock_guard lock(shared_->mutex);
        shared_->streams.push_back(this);
    }

    ~VirtualStream() override
    {
        std::lock_guard lock(shared_->mutex);
        std::erase(shared_->streams, this);
    }

    WaveDirection Direction() const { return direction_; }
    std::uint32_t DeviceIndex() const { return device_; }

    void Grant(std::uint64_t frames)
    {
        std::lock_guard lock(mutex_);
        credit_ += frames;
        wake_.notify_all();
    }

    std::uint64_t Credit() const
    {
        std::lock_guard lock(mutex_);
        return credit_;
    }

    int Read(std::uint8_t* frames, std::uint32_t count) override
    {
        const std::uint32_t n = Take(count);
        // Only a read that has frames to give counts: the calls that find
        // none come as time passes, not as the signal does.
        if (n > 0) {
            if (const int failed = shared_->Injected(WaveCall::Read, direction_))
                return failed;
        }
        if (n > 0 && (signal_.kind == VirtualSignal::Kind::Silence || signal_.kind == VirtualSignal::Kind::Dc)) {
            // A level that never changes: one frame, copied.
            std::uint8_t* end = frames;
            for (unsigned c = 0; c < format_.channels; ++c)
                end = Store(end, SampleAt(position_));
            // Doubling what is filled so far.
            const std::size_t total = static_cast<std::size_t>(end - frames) * n;
            for (std::size_t filled = static_cast<std::size_t>(end - frames); filled < total; filled *= 2)
                std::memcpy(frames + filled, frames, std::min(filled, total - filled));
            position_ += n;
            return static_cast<int>(n);
        }
        for (std::uint32_t i = 0; i < n; ++i, ++position_) {
            const std::int64_t sample = SampleAt(position_);
            for (unsigned c = 0; c < format_.channels; ++c)
                frames = Store(frames, sample);
        }
        return static_cast<int>(n);
    }

    int Write(const std::uint8_t*, std::uint32_t count) override
    {
        if (shared_->options.pacing == VirtualPacing::RealTime && count > 0)
            CatchUpDry();
        return static_cast<int>(Take(count));
    }

    int Start() override
    {
        Restarted();
        Record(VirtualEvent::Kind::Start);
        return 0;
    }
    int Stop() override
    {
        {
            std::lock_guard lock(mutex_);
            dropped_ = true;  // what follows a reset starts afresh
        }
        Record(VirtualEvent::Kind::Reset);
        return 0;
    }
    int Pause() override
    {
        Record(VirtualEvent::Kind::Pause);
        return 0;
    }
    int Resume() override
    {
        Restarted();
        Record(VirtualEvent::Kind::Restart);
        return 0;
    }
    int Close() override
    {
        Record(VirtualEvent::Kind::Close);
        return 0;
    }

    void Interrupt() override
    {
        std::lock_guard lock(mutex_);
        interrupt_ = true;
        wake_.notify_all();
    }

    void Played(const std::uint8_t* bytes, std::uint32_t byteCount) override
    {
        VirtualEvent e{VirtualEvent::Kind::Played, direction_, device_, {}};
        if (shared_->options.record)
            e.bytes.assign(bytes, bytes + byteCount);
        shared_->Record(std::move(e));
    }

    std::uint64_t XrunCount() const override
    {
        std::lock_guard lock(mutex_);
        return xruns_;
    }

    void Record(VirtualEvent::Kind kind) { shared_->Record({kind, direction_, device_, {}}); }

private:
    // Frames that may move now, at most `count`, waiting a bounded time.
    std::uint32_t Take(std::uint32_t count)
    {
        std::unique_lock lock(mutex_);
        if (count == 0 || std::exchange(interrupt_, false))
            return 0;
        if (shared_->options.pacing == VirtualPacing::Stepped) {
            wake_.wait_for(lock, kSteppedWait, [&] { return credit_ > 0 || interrupt_; });
            interrupt_ = false;
            const auto n = static_cast<std::uint32_t>(std::min<std::uint64_t>(credit_, count));
            credit_ -= n;
            return n;
        }
        const Clock::time_point due = anchor_ + FramesToTime(anchorFrames_ + count, format_.samplesPerSec);
        wake_.wait_until(lock, due, [&] { return interrupt_; });
        const Clock::time_point now = Clock::now();
        std::uint32_t n = count;
        if (std::exchange(interrupt_, false) && now < due) {
            const auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(now - anchor_).count();
            const std::uint64_t reached =
                static_cast<std::uint64_t>(elapsed) * format_.samplesPerSec / 1'000'000'000ull;
            n = static_cast<std::uint32_t>(
                std::min<std::uint64_t>(count, reached > anchorFrames_ ? reached - anchorFrames_ : 0));
        }
        anchorFrames_ += n;
        if (now - due > kPacedSlack) {
            ++xruns_;
            anchor_ = now;
            anchorFrames_ = 0;
        }
        return n;
    }

    void Restarted()
    {
        std::lock_guard lock(mutex_);
        anchor_ = Clock::now();
        anchorFrames_ = 0;
        dropped_ = false;
    }

    // Playback: a write that comes after the last written frame has played
    // out plays from now; the time between was silence, counted as dry
    // (unless the device was reset meanwhile).
    void CatchUpDry()
    {
        std::chrono::nanoseconds dry{0};
        {
            std::lock_guard lock(mutex_);
            const Clock::time_point now = Clock::now();
            const Clock::time_point end = anchor_ + FramesToTime(anchorFrames_, format_.samplesPerSec);
            const bool dropped = std::exchange(dropped_, false);
            if (!dropped) {
                if (now - end <= kDrySlack)
                    return;
                dry = now - end;
            }
            anchor_ = now;
            anchorFrames_ = 0;
        }
        if (dry.count() > 0)
            shared_->AddDry(device_, dry);
    }

    std::int64_t SampleAt(std::uint64_t n) const
    {
        const VirtualSignal& s = signal_;
        double x = 0.0;
        switch (s.kind) {
            case VirtualSignal::Kind::Silence: break;
            case VirtualSignal::Kind::Dc: x = s.amplitude; break;
            case VirtualSignal::Kind::SineOnBin: {
                // The phase index is reduced exactly, so long runs keep their accuracy.
                const std::uint64_t k = s.binCount == 0 ? 0 : (std::uint64_t(s.bin) * n) % s.binCount;
                x = s.binCount == 0
                        ? 0.0
                        : s.amplitude * std::sin(2.0 * std::numbers::pi * static_cast<double>(k) / s.binCount);
                break;
            }
            case VirtualSignal::Kind::Nyquist: x = (n % 2 == 0) ? s.amplitude : -s.amplitude; break;
            case VirtualSignal::Kind::Impulse:
                x = (s.impulsePeriod == 0 ? n == 0 : n % s.impulsePeriod == 0) ? s.amplitude : 0.0;
                break;
        }
        const unsigned valid =
            format_.formatTag == kWaveTagExtensible ? format_.validBitsPerSample : format_.bitsPerSample;
        const double full = static_cast<double>((std::int64_t(1) << (valid - 1)) - 1);
        const double clamped = std::fmax(-1.0, std::fmin(1.0, x));
        return static_cast<std::int64_t>(std::nearbyint(clamped * full)) *
               (std::int64_t(1) << (format_.bitsPerSample - valid));
    }

    std::uint8_t* Store(std::uint8_t* out, std::int64_t sample) const
    {
        if (format_.bitsPerSample == 8) {
            *out++ = static_cast<std::uint8_t>(kZeroLevel8 + sample);
            return out;
        }
        const auto bits = static_cast<std::uint32_t>(sample);
        for (unsigned b = 0; b < format_.bitsPerSample; b += 8)
            *out++ = static_cast<std::uint8_t>(bits >> b);
        return out;
    }

    const std::shared_ptr<VirtualWaveBackend::Shared> shared_;
    const WaveDirection direction_;
    const std::uint32_t device_;
    const WaveFormat format_;
    const VirtualSignal signal_;
    std::uint64_t position_ = 0;  // layer thread only

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::uint64_t credit_ = 0;
    bool interrupt_ = false;
    Clock::time_point anchor_ = Clock::now();
    std::uint64_t anchorFrames_ = 0;
    std::uint64_t xruns_ = 0;
    bool dropped_ = false;
};

}  // namespace

VirtualWaveBackend::VirtualWaveBackend(Options options) : shared_(std::make_shared<Shared>())
{
    shared_->options = std::move(options);
}

VirtualWaveBackend::~VirtualWaveBackend() = default;

void VirtualWaveBackend::Step(WaveDirection direction, std::uint32_t device, std::uint64_t frames)
{
    std::lock_guard lock(shared_->mutex);
    for (VirtualStream* s : shared_->streams)
        if (s->Direction() == direction && s->DeviceIndex() == device)
            s->Grant(frames);
}

void VirtualWaveBackend::InjectFailure(WaveCall call, int code, int times, std::optional<WaveDirection> direction,
                                       int after)
{
    std::lock_guard lock(shared_->mutex);
    shared_->injections.push_back({call, direction, code, times, after});
}

int VirtualWaveBackend::InjectedResult(WaveCall call, WaveDirection direction)
{
    return shared_->Injected(call, direction);
}

std::uint64_t VirtualWaveBackend::UntakenSteps(WaveDirection direction, std::uint32_t device) const
{
    std::lock_guard lock(shared_->mutex);
    std::uint64_t untaken = 0;
    for (const VirtualStream* s : shared_->streams)
        if (s->Direction() == direction && s->DeviceIndex() == device)
            untaken += s->Credit();
    return untaken;
}

std::vector<VirtualEvent> VirtualWaveBackend::Events() const
{
    std::lock_guard lock(shared_->mutex);
    return shared_->events;
}

std::vector<std::vector<std::uint8_t>> VirtualWaveBackend::Played(std::uint32_t device) const
{
    std::lock_guard lock(shared_->mutex);
    std::vector<std::vector<std::uint8_t>> played;
    for (const VirtualEvent& e : shared_->events)
        if (e.kind == VirtualEvent::Kind::Played && e.device == device)
            played.push_back(e.bytes);
    return played;
}

std::uint64_t VirtualWaveBackend::PlayedCount() const
{
    std::lock_guard lock(shared_->mutex);
    return shared_->playedCount;
}

std::chrono::nanoseconds VirtualWaveBackend::DryTime(std::uint32_t device) const
{
    std::lock_guard lock(shared_->mutex);
    return device < shared_->dry.size() ? shared_->dry[device] : std::chrono::nanoseconds{0};
}

std::size_t VirtualWaveBackend::OpenStreams() const
{
    std::lock_guard lock(shared_->mutex);
    return shared_->streams.size();
}

std::uint32_t VirtualWaveBackend::DeviceCount(WaveDirection direction)
{
    const Options& o = shared_->options;  // fixed after construction
    return static_cast<std::uint32_t>(direction == WaveDirection::Capture ? o.capture.size() : o.playback.size());
}

int VirtualWaveBackend::DeviceName(WaveDirection direction, std::uint32_t device, std::string& name)
{
    if (device >= DeviceCount(direction))
        return kWaveBadDeviceId;
    const Options& o = shared_->options;
    name = direction == WaveDirection::Capture ? o.capture[device].name : o.playback[device];
    return 0;
}

int VirtualWaveBackend::Open(WaveDirection direction, std::int32_t device, const WaveFormat& format,
                             std::unique_ptr<WaveStream>& stream)
{
    const std::uint32_t index = device == kWaveDefaultDevice ? 0 : static_cast<std::uint32_t>(device);
    if (index >= DeviceCount(direction))
        return kWaveBadDeviceId;
    const VirtualSignal signal =
        direction == WaveDirection::Capture ? shared_->options.capture[index].signal : VirtualSignal{};
    auto s = std::make_unique<VirtualStream>(shared_, direction, index, format, signal);
    s->Record(VirtualEvent::Kind::Open);
    stream = std::move(s);
    return 0;
}

std::shared_ptr<VirtualWaveBackend> CreateSilentWaveBackend()
{
    VirtualWaveBackend::Options o;
    o.capture = {{"Silent", {}}};
    o.playback = {"Silent"};
    o.pacing = VirtualPacing::RealTime;
    o.record = false;
    return std::make_shared<VirtualWaveBackend>(std::move(o));
}

}  // namespace kv::platform
