/*
 * A backend for the wave-device layer that needs no sound card: its streams produce synthetic
 * capture signals and take playback frames, paced either by the clock or by frames a test grants
 * with Step. Every stream registers in a Shared record that the backend also holds. Through that
 * record, tests can grant frames, hang devices, inject failing results and read back events,
 * played bytes and dry time. Real-time playback with ringMs set models a sound card's ring: writes
 * fill it up to its capacity, it starts at a threshold, drains by the clock, may pause, and runs
 * empty as an underrun. The layer thread drives a stream through Read or Write, Played and Idle.
 * Grant, SetStalled and Interrupt come from other threads and wake it through the stream's
 * condition variable.
 */
#include "platform/wave/virtual/VirtualWaveBackend.h"
#include "platform/ZeroLevel.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <numbers>
#include <utility>

namespace kv::platform {

namespace {

using Clock = std::chrono::steady_clock;

// Bound on each wait in Take and RingWrite, both for stepped credit and for a hung device, so the
// layer thread gets back to its commands at least this often.
constexpr auto kSteppedWait = std::chrono::milliseconds(50);
// A paced stream that falls this far behind (nobody read or wrote) starts
// afresh, as a device does after an overrun.
constexpr auto kPacedSlack = std::chrono::milliseconds(500);
// A paced playback stream that is written this much later than its last
// frame played has run dry: it plays on from the write, as a sound card
// does, and the time is counted. Less is the layer thread's scheduling, not
// a device without audio.
constexpr auto kDrySlack = std::chrono::milliseconds(5);
// The longest a ring's layer thread waits before it accounts for what the
// ring played.
constexpr auto kRingLook = std::chrono::milliseconds(10);

// Truncated to whole nanoseconds; for example, 480 frames at 48000 Hz give 10 ms. The rate must be
// nonzero.
std::chrono::nanoseconds FramesToTime(std::uint64_t frames, std::uint32_t rate)
{
    return std::chrono::nanoseconds(frames * 1'000'000'000ull / rate);
}

// Declared early because Shared keeps pointers to streams before the class is defined.
class VirtualStream;

// One armed failure. It matches calls of kind `call`, in either direction when `direction` is
// empty. It first lets `after` matching calls run, then answers `code` to the next `times` calls.
struct Injection {
    WaveCall call;
    std::optional<WaveDirection> direction;
    int code;
    int times;
    int after;
};

}  // namespace

// Held through shared_ptr by the backend and by each stream, so it outlives whichever goes first;
// every field is guarded by `mutex`. `streams` lets Step and Stall reach the live streams, and
// `stalled` lets a stream opened later start hung.
struct VirtualWaveBackend::Shared {
    Options options;
    mutable std::mutex mutex;
    std::vector<VirtualStream*> streams;
    std::vector<Injection> injections;
    std::vector<VirtualEvent> events;
    // Counts every Played event, including those not kept because recording is off.
    std::uint64_t playedCount = 0;
    std::vector<std::chrono::nanoseconds> dry;  // by playback device
    std::vector<std::pair<WaveDirection, std::uint32_t>> stalled;

    // Callers hold `mutex` already (the stream constructor and Stall both lock it first).
    bool Stalled(WaveDirection direction, std::uint32_t device) const
    {
        return std::find(stalled.begin(), stalled.end(), std::pair{direction, device}) != stalled.end();
    }

    // Grows the vector on demand, so a device index never seen before starts from zero.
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
        // Entries are tried in injection order, and the first one with calls left decides. For
        // example, after=2 and times=1 lets two calls run and fails the third; after that the
        // entry is spent and a later entry may match.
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

    // Played events always bump playedCount but are appended only when options.record is set; all
    // other kinds are always appended.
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

// One open virtual device, in one of three modes: stepped (moves only frames granted by Step),
// real time without a ring (moves frames at the format's rate), or real-time playback with a ring.
// mutex_ guards pacing and ring state. shared_->mutex is never locked while mutex_ is held,
// because Step and Stall take the two in the other order.
class VirtualStream final : public WaveStream {
public:
    // The ring exists only for real-time playback with ringMs above zero. Capacity is ringMs worth
    // of frames, for example 100 ms at 48000 Hz gives 4800 frames. The start threshold is
    // kRingStartMs worth of frames, capped at that capacity.
    VirtualStream(std::shared_ptr<VirtualWaveBackend::Shared> shared, WaveDirection direction, std::uint32_t device,
                  const WaveFormat& format, VirtualSignal signal)
        : shared_(std::move(shared)),
          direction_(direction),
          device_(device),
          format_(format),
          signal_(signal),
          ring_(direction == WaveDirection::Playback && shared_->options.pacing == VirtualPacing::RealTime &&
                shared_->options.ringMs > 0),
          ringCapacity_(std::uint64_t(shared_->options.ringMs) * format.samplesPerSec / 1000),
          ringStart_(std::min<std::uint64_t>(
              ringCapacity_, std::uint64_t(VirtualWaveBackend::kRingStartMs) * format.samplesPerSec / 1000))
    {
        // Reading `stalled` and registering under one lock means a concurrent Stall either sees
        // this stream or is seen by it.
        std::lock_guard lock(shared_->mutex);
        stalled_ = shared_->Stalled(direction, device);
        shared_->streams.push_back(this);
    }

    // Unregisters so that Step and Stall stop reaching a destroyed stream.
    ~VirtualStream() override
    {
        std::lock_guard lock(shared_->mutex);
        std::erase(shared_->streams, this);
    }

    WaveDirection Direction() const { return direction_; }
    std::uint32_t DeviceIndex() const { return device_; }

    // Credit adds up across calls; it wakes a Take waiting in stepped pacing.
    void Grant(std::uint64_t frames)
    {
        std::lock_guard lock(mutex_);
        credit_ += frames;
        wake_.notify_all();
    }

    // Called by Stall with shared_->mutex held; it wakes a Take or RingWrite waiting out the hang.
    void SetStalled(bool stalled)
    {
        std::lock_guard lock(mutex_);
        stalled_ = stalled;
        // A ring that hung plays on from now, not from before the hang.
        runSince_ = Clock::now();
        runFrames_ = 0;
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
            // Each pass copies the filled prefix after itself, doubling it. With 4-byte frames and
            // n=5, the total is 20 bytes: filled goes 4, 8, 16, and the last copy moves min(16, 4)
            // = 4 bytes.
            for (std::size_t filled = static_cast<std::size_t>(end - frames); filled < total; filled *= 2)
                std::memcpy(frames + filled, frames, std::min(filled, total - filled));
            position_ += n;
            return static_cast<int>(n);
        }
        // One sample per frame at position_, repeated in every channel, so all channels carry the
        // same signal.
        for (std::uint32_t i = 0; i < n; ++i, ++position_) {
            const std::int64_t sample = SampleAt(position_);
            for (unsigned c = 0; c < format_.channels; ++c)
                frames = Store(frames, sample);
        }
        return static_cast<int>(n);
    }

    int Write(const std::uint8_t* frames, std::uint32_t count) override
    {
        // Only a write that has frames to take counts, as a read that has
        // frames to give does.
        if (ring_) {
            // The injected failure applies only when the ring can take frames now; a write against
            // a full or hung ring consumes no injection.
            if (count > 0 && RingHasRoom()) {
                if (const int failed = shared_->Injected(WaveCall::Play, direction_))
                    return failed;
            }
            return RingWrite(frames, count);
        }
        // Only real-time pacing has a clock to fall behind, so stepped streams never count dry
        // time.
        if (shared_->options.pacing == VirtualPacing::RealTime && count > 0)
            CatchUpDry();
        const std::uint32_t n = Take(count);
        if (n > 0) {
            if (const int failed = shared_->Injected(WaveCall::Play, direction_))
                return failed;
        }
        return static_cast<int>(n);
    }

    // Re-anchors pacing at now, so frames are paced from the start rather than from the opening,
    // and clears dropped_.
    int Start() override
    {
        Restarted();
        Record(VirtualEvent::Kind::Start);
        return 0;
    }
    // dropped_ keeps the next CatchUpDry from counting the gap after this reset as dry. A ring
    // loses what it holds and goes back to Prepared.
    int Stop() override
    {
        Events heard;
        {
            std::lock_guard lock(mutex_);
            dropped_ = true;  // what follows a reset starts afresh
            if (ring_)
                DropRing(Clock::now(), heard);
        }
        RecordAll(heard);
        Record(VirtualEvent::Kind::Reset);
        return 0;
    }
    // Advance first, so frames drained before the pause are accounted for. Without canPause, only
    // softPaused_ is set and the ring keeps draining; Advance then counts its running empty as an
    // xrun but not as dry. With canPause, a running ring freezes, and silentSince_ marks where the
    // silence began.
    int Pause() override
    {
        Events heard;
        if (ring_) {
            std::lock_guard lock(mutex_);
            const Clock::time_point now = Clock::now();
            Advance(now, heard);
            if (!shared_->options.canPause) {
                softPaused_ = true;  // the ring plays out
            } else if (state_ == RingState::Running) {
                state_ = RingState::Paused;
                silentSince_ = now;
            }
        }
        RecordAll(heard);
        Record(VirtualEvent::Kind::Pause);
        return 0;
    }
    // A paused ring restarts its clock, and Play's answer (the time since the pause) is added to
    // the device's dry time. An emptied ring returns to Prepared and restarts once a write fills
    // it to ringStart_. Streams without a ring re-anchor as Start does.
    int Resume() override
    {
        Events heard;
        if (ring_) {
            std::chrono::nanoseconds silence{0};
            {
                std::lock_guard lock(mutex_);
                const Clock::time_point now = Clock::now();
                Advance(now, heard);
                softPaused_ = false;
                if (state_ == RingState::Paused)
                    silence = Play(now);
                else if (state_ == RingState::Empty)
                    state_ = RingState::Prepared;  // as ALSA's prepare after an underrun
            }
            AddDry(silence);
        } else {
            Restarted();
        }
        RecordAll(heard);
        Record(VirtualEvent::Kind::Restart);
        return 0;
    }
    int Close() override
    {
        // Only records the event; the stream leaves Shared's list when it is destroyed.
        Record(VirtualEvent::Kind::Close);
        return 0;
    }

    // The flag is consumed by the next Take or RingWrite. That call returns early with no frames,
    // or in real-time Take with the frames the clock has reached.
    void Interrupt() override
    {
        std::lock_guard lock(mutex_);
        interrupt_ = true;
        wake_.notify_all();
    }

    // Without a ring, the buffer counts as heard as soon as the layer hands it over. With a ring,
    // the newest ring buffer is marked complete, so later writes start a new one and Advance may
    // report it once it has drained.
    void Played(const std::uint8_t* bytes, std::uint32_t byteCount) override
    {
        if (!ring_) {
            VirtualEvent e{VirtualEvent::Kind::Played, direction_, device_, {}};
            if (shared_->options.record)
                e.bytes.assign(bytes, bytes + byteCount);
            shared_->Record(std::move(e));
            return;
        }
        // Taken into the ring: played once the ring has drained it.
        Events heard;
        {
            std::lock_guard lock(mutex_);
            if (!ringBuffers_.empty())
                ringBuffers_.back().complete = true;
            Advance(Clock::now(), heard);
        }
        RecordAll(heard);
    }

    std::uint64_t XrunCount() const override
    {
        std::lock_guard lock(mutex_);
        return xruns_;
    }

    // How long the layer thread may sleep before calling again. For a running ring, this is the
    // time until the front complete buffer plays out or the ring empties, clamped to 1..kRingLook
    // ms. For example, 240 frames left at 48000 Hz give 5 ms, and 4800 give 10 ms.
    std::chrono::milliseconds Idle() override
    {
        if (!ring_)
            return std::chrono::milliseconds::max();
        Events heard;
        std::chrono::milliseconds wait = std::chrono::milliseconds::max();
        {
            std::lock_guard lock(mutex_);
            Advance(Clock::now(), heard);
            if (state_ == RingState::Running && !stalled_) {
                // Back when the oldest buffer has played out, or the ring ran empty.
                std::uint64_t next = ringFill_;
                if (!ringBuffers_.empty() && ringBuffers_.front().complete)
                    next = std::min(next, ringBuffers_.front().frames - ringBuffers_.front().played);
                wait =
                    std::clamp(std::chrono::ceil<std::chrono::milliseconds>(FramesToTime(next, format_.samplesPerSec)),
                               std::chrono::milliseconds(1), kRingLook);
            }
        }
        RecordAll(heard);
        return wait;
    }

    std::uint64_t HeldFrames() const override
    {
        if (!ring_)
            return 0;
        std::lock_guard lock(mutex_);
        // The fill minus what the clock has drained but Advance has not yet accounted for; mutable
        // state is left untouched.
        return ringFill_ - Drainable(Clock::now());
    }

    std::uint64_t DryCount() const override
    {
        std::lock_guard lock(mutex_);
        return dryCount_;
    }

    // Public so Open can record the Open event on a stream it just made.
    void Record(VirtualEvent::Kind kind) { shared_->Record({kind, direction_, device_, {}}); }

private:
    using Events = std::vector<VirtualEvent>;
    // Prepared: filling up to its start; Running: draining; Paused: held
    // still; Empty: ran out while running, silent until written again.
    enum class RingState { Prepared, Running, Paused, Empty };

    // One layer buffer as the ring holds it. `frames` is what was written into it across writes,
    // and `played` is how much of that has drained.
    struct RingBuffer {
        std::vector<std::uint8_t> bytes;  // only while recording
        std::uint64_t frames = 0;
        std::uint64_t played = 0;
        bool complete = false;  // the layer took the whole buffer
    };

    // Frames that may move now, at most `count`, waiting a bounded time.
    std::uint32_t Take(std::uint32_t count)
    {
        std::unique_lock lock(mutex_);
        // A pending interrupt is consumed and answered with no frames.
        if (count == 0 || std::exchange(interrupt_, false))
            return 0;
        // A hung device moves nothing; it waits until it is released or interrupted, at most
        // kSteppedWait.
        if (stalled_) {
            wake_.wait_for(lock, kSteppedWait, [&] { return interrupt_ || !stalled_; });
            interrupt_ = false;
            return 0;
        }
        if (shared_->options.pacing == VirtualPacing::Stepped) {
            wake_.wait_for(lock, kSteppedWait, [&] { return credit_ > 0 || interrupt_; });
            interrupt_ = false;
            // Gives what was granted, up to count; for example, credit 1000 and count 256 give 256
            // and leave 744.
            const auto n = static_cast<std::uint32_t>(std::min<std::uint64_t>(credit_, count));
            credit_ -= n;
            return n;
        }
        // These frames are due once the clock passes the anchor by the time of every frame moved
        // since it, plus these. For example, 48000 frames moved and 480 asked at 48000 Hz are due
        // 1.01 s after the anchor.
        const Clock::time_point due = anchor_ + FramesToTime(anchorFrames_ + count, format_.samplesPerSec);
        wake_.wait_until(lock, due, [&] { return interrupt_; });
        const Clock::time_point now = Clock::now();
        std::uint32_t n = count;
        // An early interrupt gives only the frames the clock has reached. For example, at 1.005 s
        // with 48000 already moved, reached is 48240, so n is 240.
        if (std::exchange(interrupt_, false) && now < due) {
            const auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(now - anchor_).count();
            const std::uint64_t reached =
                static_cast<std::uint64_t>(elapsed) * format_.samplesPerSec / 1'000'000'000ull;
            n = static_cast<std::uint32_t>(
                std::min<std::uint64_t>(count, reached > anchorFrames_ ? reached - anchorFrames_ : 0));
        }
        anchorFrames_ += n;
        // Without re-anchoring, a caller this late would find every later due time already past
        // and move a burst of frames without waiting.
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

    // Playback without a ring: a write that comes after the last written
    // frame has played out plays from now; the time between was silence,
    // counted as dry (unless the device was reset meanwhile, or nothing had
    // been written yet).
    void CatchUpDry()
    {
        // For example, the last frame ends at 100 ms. A write at 103 ms is within kDrySlack and
        // keeps the anchor. A write at 130 ms counts 30 ms dry and one dry event, then anchors at
        // now.
        std::chrono::nanoseconds dry{0};
        {
            std::lock_guard lock(mutex_);
            const Clock::time_point now = Clock::now();
            const Clock::time_point end = anchor_ + FramesToTime(anchorFrames_, format_.samplesPerSec);
            const bool dropped = std::exchange(dropped_, false);
            if (!dropped && written_) {
                if (now - end <= kDrySlack)
                    return;
                dry = now - end;
                ++dryCount_;
            }
            // Set only here, so the time between opening and the first write is never counted as
            // dry.
            written_ = true;
            anchor_ = now;
            anchorFrames_ = 0;
        }
        AddDry(dry);
    }

    // ---- the ring (playback like a sound card's) ----

    // Frames the ring's clock has played since they were last accounted for.
    std::uint64_t Drainable(Clock::time_point now) const
    {
        // Frames due since runSince_ minus those already accounted, capped at the fill. For
        // example, 10 ms running at 48000 Hz makes 480 due; with runFrames_ at 300, 180 are
        // drainable.
        if (state_ != RingState::Running || stalled_ || now <= runSince_)
            return 0;
        const auto elapsed = static_cast<std::uint64_t>((now - runSince_) / std::chrono::nanoseconds(1));
        const std::uint64_t due = elapsed * format_.samplesPerSec / 1'000'000'000ull;
        return std::min(due > runFrames_ ? due - runFrames_ : 0, ringFill_);
    }

    // Under mutex_, on the layer thread: plays what the clock has drained
    // since (the buffers played out go to `heard`), and notes an underrun.
    void Advance(Clock::time_point now, Events& heard)
    {
        if (state_ != RingState::Running)
            return;
        // The hung time is discarded by moving the clock's origin, so it is never drained later.
        if (stalled_) {
            runSince_ = now;
            runFrames_ = 0;
            return;
        }
        std::uint64_t drained = Drainable(now);
        ringFill_ -= drained;
        runFrames_ += drained;
        // Drained frames go to buffers oldest first. A complete buffer that has fully played is
        // reported and removed. A fully played buffer that is not complete stops the loop, because
        // more frames may still be written into it.
        while (drained > 0 && !ringBuffers_.empty()) {
            RingBuffer& front = ringBuffers_.front();
            const std::uint64_t n = std::min(drained, front.frames - front.played);
            front.played += n;
            drained -= n;
            if (front.played == front.frames && front.complete)
                HeardFront(heard);
            else if (front.played == front.frames)
                break;
        }
        // silentSince_ is computed from the clock's origin rather than now, so the silence starts
        // when the ring ran out, not when that was noticed.
        if (ringFill_ == 0) {
            // Ran empty: silent from the moment its last frame played.
            state_ = RingState::Empty;
            silentSince_ = runSince_ + FramesToTime(runFrames_, format_.samplesPerSec);
            ++xruns_;
            if (!softPaused_)
                ++dryCount_;
        }
    }

    // The recorded bytes are cut to the frames played, which DropRing may have reduced below those
    // written.
    void HeardFront(Events& heard)
    {
        RingBuffer& front = ringBuffers_.front();
        VirtualEvent e{VirtualEvent::Kind::Played, direction_, device_, {}};
        if (shared_->options.record)
            e.bytes.assign(front.bytes.begin(),
                           front.bytes.begin() + static_cast<std::ptrdiff_t>(front.played * format_.blockAlign));
        heard.push_back(std::move(e));
        ringBuffers_.pop_front();
    }

    // Starts the ring's clock now; answers the silence it ends, if it ends one.
    std::chrono::nanoseconds Play(Clock::time_point now)
    {
        // Returns the silence since a pause or an underrun, and zero when none is pending. Because
        // Empty→Prepared keeps silentSince_, a restart after an underrun counts from the underrun
        // itself.
        state_ = RingState::Running;
        runSince_ = now;
        runFrames_ = 0;
        const std::chrono::nanoseconds silence = silentSince_ ? now - *silentSince_ : std::chrono::nanoseconds{0};
        silentSince_.reset();
        return silence;
    }

    // A reset drops what the ring holds: what was heard of the oldest buffer
    // stays heard. The silence it ends is not counted.
    void DropRing(Clock::time_point now, Events& heard)
    {
        // A partly played front buffer is cut to its played frames and reported, so its heard part
        // shows up as a Played event.
        Advance(now, heard);
        if (!ringBuffers_.empty() && ringBuffers_.front().played > 0) {
            ringBuffers_.front().frames = ringBuffers_.front().played;
            HeardFront(heard);
        }
        ringBuffers_.clear();
        ringFill_ = 0;
        state_ = RingState::Prepared;
        // Cleared so that the silence a reset causes is not counted later by Play.
        silentSince_.reset();
    }

    bool RingHasRoom() const
    {
        std::lock_guard lock(mutex_);
        // The fill net of what the clock has drained, without changing any state.
        return !stalled_ && ringFill_ - Drainable(Clock::now()) < ringCapacity_;
    }

    int RingWrite(const std::uint8_t* frames, std::uint32_t count)
    {
        Events heard;
        std::chrono::nanoseconds silence{0};
        std::uint32_t n = 0;
        {
            std::unique_lock lock(mutex_);
            // A pending interrupt is consumed and answered with no frames.
            if (count == 0 || std::exchange(interrupt_, false))
                return 0;
            Clock::time_point now = Clock::now();
            Advance(now, heard);
            // Frames drained before the hang have already been reported by the Advance above; a
            // hung ring then takes nothing.
            if (stalled_) {
                wake_.wait_for(lock, kSteppedWait, [&] { return interrupt_ || !stalled_; });
                interrupt_ = false;
                lock.unlock();
                RecordAll(heard);
                return 0;
            }
            // A write after an underrun prepares the device again.
            if (state_ == RingState::Empty)
                state_ = RingState::Prepared;
            // Waits for the time of min(max(ringStart_, 1), count) frames; for example, a
            // 960-frame threshold and count 480 at 48000 Hz wait 10 ms. If the ring is still full
            // after that, n comes out 0.
            if (ringFill_ >= ringCapacity_) {
                // Full: wait, as for a period's room, or for an interruption.
                const auto room = std::min<std::uint64_t>(std::max<std::uint64_t>(ringStart_, 1), count);
                wake_.wait_until(lock, now + FramesToTime(room, format_.samplesPerSec), [&] { return interrupt_; });
                interrupt_ = false;
                now = Clock::now();
                Advance(now, heard);
            }
            n = static_cast<std::uint32_t>(std::min<std::uint64_t>(count, ringCapacity_ - ringFill_));
            if (n > 0) {
                // A new entry is started only after Played has closed the previous one; otherwise
                // frames join the layer buffer still being taken.
                if (ringBuffers_.empty() || ringBuffers_.back().complete)
                    ringBuffers_.emplace_back();
                RingBuffer& back = ringBuffers_.back();
                if (shared_->options.record)
                    back.bytes.insert(back.bytes.end(), frames, frames + std::size_t(n) * format_.blockAlign);
                back.frames += n;
                ringFill_ += n;
                // Reaching the start threshold starts the clock and ends any silence left by an
                // underrun.
                if (state_ == RingState::Prepared && ringFill_ >= ringStart_)
                    silence = Play(now);
            }
        }
        AddDry(silence);
        RecordAll(heard);
        return static_cast<int>(n);
    }

    // Called only after mutex_ is released, keeping the lock order of the shared mutex before
    // mutex_.
    void RecordAll(Events& events)
    {
        for (VirtualEvent& e : events)
            shared_->Record(std::move(e));
        events.clear();
    }

    void AddDry(std::chrono::nanoseconds time)
    {
        if (time.count() > 0)
            shared_->AddDry(device_, time);
    }

    // The amplitude is clamped to [-1, 1], scaled to the largest positive value of the valid bits,
    // rounded, and then shifted into the container's top bits. For example, 0.5 with 24 valid bits
    // in 32 gives 8388607×0.5 → 4194304 (half to even), times 256.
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
                // An impulse period of 0 gives a single impulse at the first sample.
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

    // 8-bit samples are stored unsigned, offset by kZeroLevel8. Wider ones are stored little
    // endian in bitsPerSample/8 bytes of the two's complement value; for example, -1 at 24 bits
    // gives FF FF FF.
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
    const bool ring_;
    const std::uint64_t ringCapacity_;  // frames
    const std::uint64_t ringStart_;     // frames
    // Index of the next captured frame, so the signal continues across reads.
    std::uint64_t position_ = 0;        // layer thread only

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    // Frames granted by Step and not yet taken.
    std::uint64_t credit_ = 0;
    bool interrupt_ = false;
    bool stalled_ = false;
    // Real-time pacing origin, with anchorFrames_ counting the frames moved since it.
    Clock::time_point anchor_ = Clock::now();
    std::uint64_t anchorFrames_ = 0;
    std::uint64_t xruns_ = 0;
    std::uint64_t dryCount_ = 0;
    // A reset happened since the last write; the next CatchUpDry counts no dry time.
    bool dropped_ = false;
    bool written_ = false;
    // The ring: changed on the layer thread only, read by HeldFrames too.
    RingState state_ = RingState::Prepared;
    std::uint64_t ringFill_ = 0;
    // Origin of the ring's clock; runFrames_ is what has been drained since then.
    Clock::time_point runSince_;
    std::uint64_t runFrames_ = 0;  // drained since runSince_
    bool softPaused_ = false;
    // When the ring fell silent, by pause or by underrun; Play measures the silence from it.
    std::optional<Clock::time_point> silentSince_;
    std::deque<RingBuffer> ringBuffers_;
};

}  // namespace

VirtualWaveBackend::VirtualWaveBackend(Options options) : shared_(std::make_shared<Shared>())
{
    shared_->options = std::move(options);
}

VirtualWaveBackend::~VirtualWaveBackend() = default;

// Grants to every open stream with that direction and index; with none open, the frames are not
// kept.
void VirtualWaveBackend::Step(WaveDirection direction, std::uint32_t device, std::uint64_t frames)
{
    std::lock_guard lock(shared_->mutex);
    for (VirtualStream* s : shared_->streams)
        if (s->Direction() == direction && s->DeviceIndex() == device)
            s->Grant(frames);
}

void VirtualWaveBackend::Stall(WaveDirection direction, std::uint32_t device, bool stalled)
{
    std::lock_guard lock(shared_->mutex);
    // Erasing first keeps at most one entry per device, however often it is stalled.
    std::erase(shared_->stalled, std::pair{direction, device});
    if (stalled)
        shared_->stalled.emplace_back(direction, device);
    for (VirtualStream* s : shared_->streams)
        if (s->Direction() == direction && s->DeviceIndex() == device)
            s->SetStalled(stalled);
}

void VirtualWaveBackend::InjectFailure(WaveCall call, int code, int times, std::optional<WaveDirection> direction,
                                       int after)
{
    std::lock_guard lock(shared_->mutex);
    shared_->injections.push_back({call, direction, code, times, after});
}

// Lets code outside the streams consume injections for the other call kinds.
int VirtualWaveBackend::InjectedResult(WaveCall call, WaveDirection direction)
{
    return shared_->Injected(call, direction);
}

// Credit granted by Step that no transfer has taken yet, summed over the open streams.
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

// Bytes are empty for each event when recording is off.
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
    // Options never change after construction, so they are read without the lock.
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

// The default device maps to index 0. Playback streams get a default VirtualSignal, since only
// capture uses the signal.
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

// One capture and one playback device, both named Silent, paced in real time without keeping
// played bytes, so callers run at hardware speed with nothing recorded.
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
