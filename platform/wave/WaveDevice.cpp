/*
 * Implements a handle-based wave-device API over a replaceable backend. WaveOpen checks the format
 * and device number, opens a stream from the current backend, and registers a Device that owns the
 * stream along with a highest-priority layer thread. Callers queue prepared headers; the layer
 * thread moves frames between the head buffer and the stream with the lock released, then marks
 * the buffer done and hands it back through the callback. Control commands are queued to the layer
 * thread while the caller waits for their result, except from a callback, where they run inline.
 * Every public call first honours a failure injected by the backend.
 */
#include "platform/wave/WaveDevice.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <unordered_map>

#include "platform/Thread.h"
#include "platform/wave/WaveBackend.h"
#include "platform/wave/alsa/AlsaWaveBackend.h"
#include "platform/ZeroLevel.h"

namespace kv::platform {

WaveFormat MakeWaveFormat(std::uint16_t channels, std::uint32_t samplesPerSec, std::uint16_t validBits,
                          std::uint32_t channelMask)
{
    WaveFormat f;
    f.formatTag = kWaveTagExtensible;
    f.channels = channels;
    f.samplesPerSec = samplesPerSec;
    // Valid bits round up to whole bytes: 20 valid bits give (20+7)/8*8 = 24 bits. With 2 channels
    // blockAlign is 6, and at 48000 Hz avgBytesPerSec is 288000.
    f.bitsPerSample = static_cast<std::uint16_t>((validBits + 7) / 8 * 8);
    f.blockAlign = static_cast<std::uint16_t>(f.bitsPerSample / 8 * channels);
    f.avgBytesPerSec = f.blockAlign * samplesPerSec;
    // 22 is the smallest extension size CheckWaveFormat accepts for the extensible tag.
    f.cbSize = 22;
    f.validBitsPerSample = validBits;
    f.channelMask = channelMask;
    std::memcpy(f.subFormat, kWavePcmSubFormat, sizeof f.subFormat);
    return f;
}

int CheckWaveFormat(const WaveFormat& f)
{
    const unsigned bits = f.bitsPerSample;
    if (bits != 8 && bits != 16 && bits != 24 && bits != 32)
        return kWaveBadFormat;
    if (f.channels < 1 || f.channels > 32 || f.samplesPerSec == 0)
        return kWaveBadFormat;
    if (f.blockAlign != bits / 8 * f.channels)
        return kWaveBadFormat;
    // The product is formed in 64 bits so that an overflowing rate cannot wrap into a match.
    if (std::uint64_t(f.avgBytesPerSec) != std::uint64_t(f.blockAlign) * f.samplesPerSec)
        return kWaveBadFormat;
    // Plain PCM needs no extension; only the extensible tag is checked for cbSize, subformat and
    // valid bits.
    if (f.formatTag == kWaveTagPcm)
        return kWaveOk;
    if (f.formatTag != kWaveTagExtensible || f.cbSize < 22)
        return kWaveBadFormat;
    if (std::memcmp(f.subFormat, kWavePcmSubFormat, sizeof f.subFormat) != 0)
        return kWaveBadFormat;
    if (f.validBitsPerSample < 1 || f.validBitsPerSample > bits)
        return kWaveBadFormat;
    return kWaveOk;
}

namespace {

// One open device and its layer thread. The queue, the flags and the
// commands are guarded by `mutex_`; frames move with it released, into or
// out of the head buffer, which only the layer thread touches while queued.
class Device {
public:
    Device(WaveDirection direction, WaveHandle handle, WaveCallback callback, void* instance, const WaveFormat& format,
           std::shared_ptr<WaveBackend> backend, std::unique_ptr<WaveStream> stream)
        : direction_(direction),
          handle_(handle),
          callback_(callback),
          instance_(instance),
          blockAlign_(format.blockAlign),
          silence_(format.bitsPerSample == 8 ? kZeroLevel8 : 0),
          backend_(std::move(backend)),
          stream_(std::move(stream)),
          running_(direction == WaveDirection::Playback),
          thread_((direction == WaveDirection::Capture ? "WaveIn #" : "WaveOut #") + std::to_string(handle))
    {
    }

    void Start()
    {
        // WaveOpen calls this before registering the handle, so no caller can reach the device
        // before its loop exists.
        thread_.Start([this] { Loop(); }, Thread::Priority::Highest);
    }

    WaveDirection Direction() const { return direction_; }
    WaveBackend& Backend() { return *backend_; }
    std::uint64_t Xruns() const { return xruns_.load(std::memory_order_relaxed); }
    // Stays at the last read or write error; neither a reset nor a later start clears it.
    int Error()
    {
        std::lock_guard lock(mutex_);
        return error_;
    }

    int Playback(WavePlayback* playback)
    {
        if (playback == nullptr)
            return kWaveInvalidParam;
        if (direction_ != WaveDirection::Playback)
            return kWaveNotSupported;
        std::lock_guard lock(mutex_);
        // The stream lives until the layer thread has seen closed_.
        if (closed_)
            return kWaveInvalidHandle;
        std::uint64_t queued = 0;
        for (const WaveHeader* h : queue_)
            queued += Usable(h) / blockAlign_;
        // Counts whole frames of all queued buffers, less those already written from the head,
        // plus what the stream holds. For example, two 4800-byte buffers with blockAlign 4 and
        // 1200 bytes written give 2400 - 300 = 2100 frames, plus the stream's count.
        playback->heldFrames = queued - headPlayed_ / blockAlign_ + stream_->HeldFrames();
        playback->takenFrames = takenFrames_;
        playback->dryCount = stream_->DryCount();
        return kWaveOk;
    }

    int Prepare(WaveHeader* h)
    {
        // An empty buffer may have a null data pointer; a non-empty one may not.
        if (h == nullptr || (h->data == nullptr && h->bufferLength != 0))
            return kWaveInvalidParam;
        std::lock_guard lock(mutex_);
        if (closed_)
            return kWaveInvalidHandle;
        h->flags |= kWaveHdrPrepared;
        return kWaveOk;
    }

    int Unprepare(WaveHeader* h)
    {
        if (h == nullptr)
            return kWaveInvalidParam;
        std::lock_guard lock(mutex_);
        if (closed_)
            return kWaveInvalidHandle;
        if (h->flags & kWaveHdrInQueue)
            return kWaveStillPlaying;
        h->flags &= ~kWaveHdrPrepared;
        return kWaveOk;
    }

    int Queue(WaveHeader* h)
    {
        if (h == nullptr)
            return kWaveInvalidParam;
        std::lock_guard lock(mutex_);
        // Tests closing_, not closed_, so buffers are refused from the moment a Close starts,
        // including from the callbacks that hand back its queue.
        if (closing_)
            return kWaveInvalidHandle;
        if (!(h->flags & kWaveHdrPrepared))
            return kWaveUnprepared;
        if (h->flags & kWaveHdrInQueue)
            return kWaveStillPlaying;
        h->bytesRecorded = 0;
        // Clearing the done flag and the recorded count lets a returned header be queued again.
        h->flags = (h->flags & ~kWaveHdrDone) | kWaveHdrInQueue;
        queue_.push_back(h);
        wake_.notify_all();
        return kWaveOk;
    }

    enum class Command { Start, Pause, Restart, Reset, Close };

    // Carried out by the layer thread; inline when called from it (a callback).
    int Run(Command command)
    {
        if (thread_.IsCurrent()) {
            // Close is refused from the layer thread, because WaveClose would then join the thread
            // it runs on.
            if (command == Command::Close)
                return kWaveInvalidParam;
            std::unique_lock lock(mutex_);
            return Execute(command, lock);
        }
        // pending lives on this stack; the caller returns only once done is set, by Execute or by
        // Loop's exit, so the pointer in commands_ never outlives it.
        Pending pending{command};
        std::unique_lock lock(mutex_);
        if (closed_)
            return kWaveInvalidHandle;
        commands_.push_back(&pending);
        wake_.notify_all();
        // The layer thread may be inside a Read or Write (bounded anyway): cut it short.
        stream_->Interrupt();
        // The predicate guards against spurious wakes and against wakes meant for other waiters,
        // which share this condition variable.
        wake_.wait(lock, [&] { return pending.done; });
        return pending.result;
    }

    // After a successful Close command: the layer thread has ended its loop.
    void Join() { thread_.Join(); }

private:
    struct Pending {
        Command command;
        int result = kWaveOk;
        bool done = false;
    };

    void Loop()
    {
        std::unique_lock lock(mutex_);
        // Commands come before transfers, so a Reset or Close never waits behind queued buffers;
        // with no work the thread sleeps in Wait.
        while (!closed_) {
            if (!commands_.empty()) {
                Pending* p = commands_.front();
                commands_.pop_front();
                p->result = Execute(p->command, lock);
                p->done = true;
                wake_.notify_all();
            } else if (!running_ || failed_ || queue_.empty()) {
                Wait(lock);
            } else {
                Transfer(lock);
            }
        }
        // Commands still queued when closed_ was set are answered with an invalid handle, so their
        // callers wake.
        for (Pending* p : commands_) {
            p->result = kWaveInvalidHandle;
            p->done = true;
        }
        commands_.clear();
        wake_.notify_all();
        lock.unlock();
        // The stream is destroyed here on the layer thread, after the lock is released.
        stream_.reset();
    }

    // Nothing to move: a playback device is given the time to account for
    // what it plays meanwhile (a ring that drains), when it asks for it.
    void Wait(std::unique_lock<std::mutex>& lock)
    {
        // busy mirrors the loop's conditions for work, so a wake for any other reason goes back to
        // sleep.
        const auto busy = [&] { return closed_ || !commands_.empty() || (running_ && !failed_ && !queue_.empty()); };
        auto wait = std::chrono::milliseconds::max();
        if (direction_ == WaveDirection::Playback && !failed_) {
            // Idle runs unlocked, so calls that only need the mutex are not held up while the
            // device accounts for time.
            lock.unlock();
            wait = stream_->Idle();
            lock.lock();
        }
        // max means no timed call is needed, so the thread sleeps until woken; any other answer
        // wakes it after that interval to call Idle again.
        if (wait == std::chrono::milliseconds::max())
            wake_.wait(lock, busy);
        else
            wake_.wait_for(lock, wait, busy);
    }

    // A trailing partial frame is dropped: a 1001-byte buffer with blockAlign 4 uses 1000 bytes.
    std::uint32_t Usable(const WaveHeader* h) const { return h->bufferLength - h->bufferLength % blockAlign_; }

    void Transfer(std::unique_lock<std::mutex>& lock)
    {
        WaveHeader* head = queue_.front();
        const bool capture = direction_ == WaveDirection::Capture;
        // Capture keeps its progress in the header's bytesRecorded, which the owner sees; playback
        // keeps it in headPlayed_.
        std::uint32_t done = capture ? head->bytesRecorded : headPlayed_;
        const std::uint32_t usable = Usable(head);
        if (done < usable) {
            // Asks for all remaining whole frames; the stream may move fewer, and the head stays
            // at the front until later passes finish it.
            const std::uint32_t frames = (usable - done) / blockAlign_;
            lock.unlock();
            const int moved =
                capture ? stream_->Read(head->data + done, frames) : stream_->Write(head->data + done, frames);
            // Stored under the atomic, so Xruns can read it without the mutex.
            xruns_.store(stream_->XrunCount(), std::memory_order_relaxed);
            lock.lock();
            if (moved < 0) {
                // A device that fails for good waits for a reset or close;
                // its owner would otherwise wait for its buffers for ever.
                failed_ = true;
                error_ = moved;
                Call(capture ? kWaveInFailed : kWaveOutFailed, nullptr, lock);
                return;
            }
            // takenFrames_ only grows and is never reset, so WaveGetPlayback reports a running
            // total.
            if (!capture)
                takenFrames_ += static_cast<std::uint32_t>(moved);
            done += static_cast<std::uint32_t>(moved) * blockAlign_;
            (capture ? head->bytesRecorded : headPlayed_) = done;
        }
        // A buffer with no usable bytes skips the transfer and is handed back at once.
        if (done >= usable) {
            queue_.pop_front();
            HandBack(head, lock);
        }
    }

    // Called with the lock held; releases it during the callback.
    void HandBack(WaveHeader* h, std::unique_lock<std::mutex>& lock)
    {
        std::uint32_t message;
        if (direction_ == WaveDirection::Capture) {
            // The caller may use the whole buffer: what was not recorded is silence.
            std::memset(h->data + h->bytesRecorded, silence_, h->bufferLength - h->bytesRecorded);
            message = kWaveInData;
        } else {
            // Played receives a buffer only when it was taken in full; a buffer cut short by a
            // reset or close comes back without it.
            if (headPlayed_ >= Usable(h))
                stream_->Played(h->data, headPlayed_);
            headPlayed_ = 0;
            message = kWaveOutDone;
        }
        // The flags change before the callback, so the callback may unprepare or requeue the
        // header.
        h->flags = (h->flags & ~kWaveHdrInQueue) | kWaveHdrDone;
        Call(message, h, lock);
    }

    // Called with the lock held; releases it during the callback.
    void Call(std::uint32_t message, WaveHeader* h, std::unique_lock<std::mutex>& lock)
    {
        // With no callback the buffer is still marked done; only its flags tell the owner.
        if (callback_ == nullptr)
            return;
        lock.unlock();
        // Exceptions from the callback are swallowed, so the layer thread keeps running.
        try {
            callback_(handle_, message, instance_, h);
        } catch (...) {
        }
        lock.lock();
    }

    void HandBackAll(std::unique_lock<std::mutex>& lock)
    {
        // On a reset, buffers queued while the callbacks run stay queued.
        for (std::size_t n = queue_.size(); n > 0 && !queue_.empty(); --n) {
            WaveHeader* h = queue_.front();
            queue_.pop_front();
            HandBack(h, lock);
        }
    }

    int Execute(Command command, std::unique_lock<std::mutex>& lock)
    {
        const bool capture = direction_ == WaveDirection::Capture;
        int result = kWaveOk;
        switch (command) {
            case Command::Start:
                if (!capture)
                    return kWaveNotSupported;
                result = stream_->Start();
                if (result == kWaveOk) {
                    running_ = true;
                    // A successful start also clears a failure, so frames move again.
                    failed_ = false;
                }
                return result;
            case Command::Pause:
            case Command::Restart:
                if (capture)
                    return kWaveNotSupported;
                result = command == Command::Pause ? stream_->Pause() : stream_->Resume();
                if (result == kWaveOk) {
                    // Both Pause and Restart clear failed_ on success; running_ becomes true only
                    // for Restart.
                    running_ = command == Command::Restart;
                    failed_ = false;
                }
                return result;
            case Command::Reset:
            case Command::Close:
                if (command == Command::Close)
                    closing_ = true;
                // Reset returns Stop's result; for Close, Close's result replaces it. Capture
                // stops running after either, while playback keeps running_ as it was.
                result = stream_->Stop();
                if (capture)
                    running_ = false;
                failed_ = false;
                headPlayed_ = 0;
                HandBackAll(lock);
                if (command == Command::Close) {
                    result = stream_->Close();
                    // Setting closed_ makes Loop exit once this command is answered.
                    closed_ = true;
                }
                return result;
        }
        // Reached only for a value outside the enumerators.
        return kWaveError;
    }

    const WaveDirection direction_;
    const WaveHandle handle_;
    const WaveCallback callback_;
    void* const instance_;
    const std::uint32_t blockAlign_;
    const int silence_;
    const std::shared_ptr<WaveBackend> backend_;
    std::unique_ptr<WaveStream> stream_;

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<WaveHeader*> queue_;
    std::deque<Pending*> commands_;
    std::uint32_t headPlayed_ = 0;
    std::uint64_t takenFrames_ = 0;  // playback: frames the stream took
    bool running_;
    bool failed_ = false;
    int error_ = 0;         // what failed the device last
    bool closing_ = false;  // no more buffers are taken
    bool closed_ = false;
    std::atomic<std::uint64_t> xruns_{0};
    Thread thread_;
};

// Lives for the whole process, so that a device still open at exit is never
// destroyed (its thread joined) during static destruction.
struct Registry {
    std::mutex mutex;
    std::unordered_map<WaveHandle, std::shared_ptr<Device>> devices;
    WaveHandle lastHandle = 0;
    std::shared_ptr<WaveBackend> backend;
};

Registry& TheRegistry()
{
    static Registry* registry = new Registry;
    return *registry;
}

std::shared_ptr<Device> Find(WaveHandle handle)
{
    Registry& r = TheRegistry();
    std::lock_guard lock(r.mutex);
    auto it = r.devices.find(handle);
    return it == r.devices.end() ? nullptr : it->second;
}

// Runs `body` on the device of `handle`, after an injected failure of `call`.
template <class Body>
int WithDevice(WaveHandle handle, WaveCall call, Body body)
{
    std::shared_ptr<Device> d = Find(handle);
    if (!d)
        return kWaveInvalidHandle;
    // A nonzero injected result is returned without running the body.
    if (int injected = d->Backend().InjectedResult(call, d->Direction()))
        return injected;
    return body(*d);
}

}  // namespace

std::shared_ptr<WaveBackend> InstallWaveBackend(std::shared_ptr<WaveBackend> backend)
{
    Registry& r = TheRegistry();
    std::lock_guard lock(r.mutex);
    // The previous backend is returned even when none was installed, because a default ALSA
    // backend is created for that case, so the caller can reinstall it later.
    std::shared_ptr<WaveBackend> previous = r.backend ? r.backend : CreateAlsaWaveBackend();
    r.backend = std::move(backend);
    return previous;
}

std::shared_ptr<WaveBackend> CurrentWaveBackend()
{
    Registry& r = TheRegistry();
    std::lock_guard lock(r.mutex);
    if (!r.backend)
        r.backend = CreateAlsaWaveBackend();
    return r.backend;
}

std::uint32_t WaveGetDeviceCount(WaveDirection direction)
{
    auto backend = CurrentWaveBackend();
    // Because the count has no error channel, an injected failure reports zero devices.
    if (backend->InjectedResult(WaveCall::DeviceCount, direction) != 0)
        return 0;
    return backend->DeviceCount(direction);
}

int WaveGetDeviceName(WaveDirection direction, std::uint32_t device, std::string& name)
{
    auto backend = CurrentWaveBackend();
    if (int injected = backend->InjectedResult(WaveCall::DeviceName, direction))
        return injected;
    // The index is checked against the current count before the backend sees it.
    if (device >= backend->DeviceCount(direction))
        return kWaveBadDeviceId;
    return backend->DeviceName(direction, device, name);
}

int WaveOpen(WaveDirection direction, std::int32_t device, const WaveFormat& format, WaveCallback callback,
             void* instance, WaveHandle* handle)
{
    if (handle == nullptr)
        return kWaveInvalidParam;
    *handle = 0;
    auto backend = CurrentWaveBackend();
    if (int injected = backend->InjectedResult(WaveCall::Open, direction))
        return injected;
    if (int bad = CheckWaveFormat(format))
        return bad;
    // Numbers below kWaveDefaultDevice, and non-negative numbers at or past the device count, are
    // refused.
    if (device < kWaveDefaultDevice ||
        (device >= 0 && static_cast<std::uint32_t>(device) >= backend->DeviceCount(direction)))
        return kWaveBadDeviceId;
    std::unique_ptr<WaveStream> stream;
    if (int failed = backend->Open(direction, device, format, stream))
        return failed;
    // A backend that reports success without a stream counts as an error.
    if (!stream)
        return kWaveError;

    Registry& r = TheRegistry();
    WaveHandle opened;
    {
        std::lock_guard lock(r.mutex);
        do
            ++r.lastHandle;  // wraps after 2^32 openings, skipping 0
        while (r.lastHandle == 0);
        opened = r.lastHandle;
    }
    auto d = std::make_shared<Device>(direction, opened, callback, instance, format, backend, std::move(stream));
    // The handle is registered only after the thread starts, so a registered device always has a
    // layer thread.
    try {
        d->Start();
    } catch (...) {
        return kWaveError;  // no thread to be had: the device closes with `d`
    }
    {
        std::lock_guard lock(r.mutex);
        r.devices.emplace(opened, d);
    }
    *handle = opened;
    return kWaveOk;
}

int WavePrepareHeader(WaveHandle handle, WaveHeader* header)
{
    return WithDevice(handle, WaveCall::Prepare, [&](Device& d) { return d.Prepare(header); });
}

int WaveUnprepareHeader(WaveHandle handle, WaveHeader* header)
{
    return WithDevice(handle, WaveCall::Unprepare, [&](Device& d) { return d.Unprepare(header); });
}

int WaveAddBuffer(WaveHandle handle, WaveHeader* header)
{
    return WithDevice(handle, WaveCall::Add, [&](Device& d) {
        return d.Direction() == WaveDirection::Capture ? d.Queue(header) : kWaveNotSupported;
    });
}

int WaveWrite(WaveHandle handle, WaveHeader* header)
{
    return WithDevice(handle, WaveCall::Write, [&](Device& d) {
        return d.Direction() == WaveDirection::Playback ? d.Queue(header) : kWaveNotSupported;
    });
}

int WaveStart(WaveHandle handle)
{
    return WithDevice(handle, WaveCall::Start, [](Device& d) { return d.Run(Device::Command::Start); });
}

int WavePause(WaveHandle handle)
{
    return WithDevice(handle, WaveCall::Pause, [](Device& d) { return d.Run(Device::Command::Pause); });
}

int WaveRestart(WaveHandle handle)
{
    return WithDevice(handle, WaveCall::Restart, [](Device& d) { return d.Run(Device::Command::Restart); });
}

int WaveReset(WaveHandle handle)
{
    return WithDevice(handle, WaveCall::Reset, [](Device& d) { return d.Run(Device::Command::Reset); });
}

int WaveClose(WaveHandle handle)
{
    std::shared_ptr<Device> d = Find(handle);
    if (!d)
        return kWaveInvalidHandle;
    if (int injected = d->Backend().InjectedResult(WaveCall::Close, d->Direction()))
        return injected;
    const int result = d->Run(Device::Command::Close);
    // These two results mean no Close ran, either because it was called from the callback or
    // because the device was already closed, so the thread is not joined and the handle is not
    // dropped. Any other result, including a failed stream Close, has ended the thread.
    if (result == kWaveInvalidParam || result == kWaveInvalidHandle)
        return result;
    // The handle stays findable until the thread has finished, so concurrent calls see either a
    // live device or an invalid handle.
    d->Join();
    Registry& r = TheRegistry();
    std::lock_guard lock(r.mutex);
    r.devices.erase(handle);
    return result;
}

std::uint64_t WaveXrunCount(WaveHandle handle)
{
    std::shared_ptr<Device> d = Find(handle);
    // An unknown handle reads as zero xruns.
    return d ? d->Xruns() : 0;
}

int WaveGetPlayback(WaveHandle handle, WavePlayback* playback)
{
    std::shared_ptr<Device> d = Find(handle);
    return d ? d->Playback(playback) : kWaveInvalidHandle;
}

int WaveDeviceError(WaveHandle handle)
{
    std::shared_ptr<Device> d = Find(handle);
    // An unknown handle reads as no error.
    return d ? d->Error() : 0;
}

std::size_t WaveOpenDeviceCount()
{
    Registry& r = TheRegistry();
    std::lock_guard lock(r.mutex);
    return r.devices.size();
}

}  // namespace kv::platform
