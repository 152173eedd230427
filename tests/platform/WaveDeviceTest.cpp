// The wave-device contract, run on the virtual backend and (where this
// machine has it) on ALSA's "null" PCM.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "platform/wave/WaveDevice.h"
#include "platform/wave/alsa/AlsaWaveBackend.h"
#include "platform/wave/virtual/VirtualWaveBackend.h"
#include "tests/platform/TimingBounds.h"

namespace {

using namespace kv::platform;
using namespace std::chrono_literals;

constexpr auto kLimit = 10s;

// What came back through the callback, and on which thread.
struct Returned {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<WaveHeader*> headers;
    std::vector<std::uint32_t> messages;
    std::set<std::thread::id> threads;
    std::thread::id caller = std::this_thread::get_id();
    WaveHandle selfCloseHandle = 0;
    int selfCloseResult = -1;

    static void Callback(WaveHandle handle, std::uint32_t message, void* instance, WaveHeader* header)
    {
        auto* self = static_cast<Returned*>(instance);
        if (self->selfCloseHandle == handle)
            self->selfCloseResult = WaveClose(handle);
        std::lock_guard lock(self->mutex);
        self->headers.push_back(header);
        self->messages.push_back(message);
        self->threads.insert(std::this_thread::get_id());
        self->changed.notify_all();
    }
    std::size_t Count()
    {
        std::lock_guard lock(mutex);
        return headers.size();
    }
    bool WaitFor(std::size_t n)
    {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, kLimit, [&] { return headers.size() >= n; });
    }
};

// Caller-owned buffers, filled with a pattern that no device produces.
struct Buffers {
    std::vector<std::vector<std::uint8_t>> memory;
    std::vector<WaveHeader> headers;
    Buffers(std::size_t count, std::uint32_t bytes)
        : memory(count, std::vector<std::uint8_t>(bytes, 0xAA)), headers(count)
    {
        for (std::size_t i = 0; i < count; ++i) {
            headers[i].data = memory[i].data();
            headers[i].bufferLength = bytes;
        }
    }
    WaveHeader* operator[](std::size_t i) { return &headers[i]; }
    std::vector<WaveHeader*> All()
    {
        std::vector<WaveHeader*> all;
        for (auto& h : headers)
            all.push_back(&h);
        return all;
    }
};

const WaveFormat kStereo16 = MakeWaveFormat(2, 44100, 16, 3);

std::shared_ptr<VirtualWaveBackend> MakeVirtual(VirtualSignal signal = {})
{
    VirtualWaveBackend::Options o;
    o.capture = {{"Line In", signal}, {"Mic", {}}, {"Mic 2", {}}};
    o.playback = {"Speakers", "Headphones"};
    return std::make_shared<VirtualWaveBackend>(std::move(o));
}

// One playback device paced in real time, with a sound card's ring of
// ARingMs (0: none), recording what it plays.
std::shared_ptr<VirtualWaveBackend> RealTimeSpeakers(std::uint32_t ARingMs = 0, bool ACanPause = true)
{
    VirtualWaveBackend::Options o;
    o.playback = {"Speakers"};
    o.pacing = VirtualPacing::RealTime;
    o.ringMs = ARingMs;
    o.canPause = ACanPause;
    return std::make_shared<VirtualWaveBackend>(std::move(o));
}

// Installs a backend for one test and puts back the previous one.
class InstalledBackend {
public:
    explicit InstalledBackend(std::shared_ptr<WaveBackend> backend) : previous_(InstallWaveBackend(std::move(backend)))
    {
    }
    ~InstalledBackend() { InstallWaveBackend(previous_); }

private:
    std::shared_ptr<WaveBackend> previous_;
};

// Closes the device when it goes. Declared after what the device's callback
// and buffers use, so that a test ended early by a failed assertion leaves
// no device running into them (closing a closed handle does nothing).
struct ClosedAtEnd {
    const WaveHandle& Handle;
    ~ClosedAtEnd() { WaveClose(Handle); }
};

// Prepares every buffer and queues it: added for capture, written for playback.
void Queue(WaveHandle h, WaveDirection direction, Buffers& buffers)
{
    for (WaveHeader* b : buffers.All()) {
        ASSERT_EQ(WavePrepareHeader(h, b), kWaveOk);
        ASSERT_EQ(direction == WaveDirection::Capture ? WaveAddBuffer(h, b) : WaveWrite(h, b), kWaveOk);
    }
}

// True once every frame granted on device 0 has been taken by its stream.
bool WaitUntilStepsTaken(const VirtualWaveBackend& backend, WaveDirection direction)
{
    const auto deadline = std::chrono::steady_clock::now() + kLimit;
    while (backend.UntakenSteps(direction, 0) != 0) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::yield();
    }
    return true;
}

std::int32_t FindDevice(WaveDirection direction, const std::string& wanted)
{
    const std::uint32_t count = WaveGetDeviceCount(direction);
    for (std::uint32_t i = 0; i < count; ++i) {
        std::string name;
        if (WaveGetDeviceName(direction, i, name) == kWaveOk && name == wanted)
            return static_cast<std::int32_t>(i);
    }
    return -2;
}

// ---- The contract on every backend -----------------------------------------

enum class Backend { Virtual, AlsaNull };

class WaveContract : public ::testing::TestWithParam<Backend> {
protected:
    void SetUp() override
    {
        if (GetParam() == Backend::Virtual) {
            virtual_ = MakeVirtual();
            installed_ = std::make_unique<InstalledBackend>(virtual_);
            device_ = 0;
        } else {
            installed_ = std::make_unique<InstalledBackend>(CreateAlsaWaveBackend());
            device_ = FindDevice(WaveDirection::Capture, "null");
            if (device_ < 0 || FindDevice(WaveDirection::Playback, "null") < 0)
                GTEST_SKIP() << "no ALSA null PCM";
        }
    }

    WaveHandle Open(WaveDirection direction, Returned& returned)
    {
        WaveHandle h = 0;
        const std::int32_t device = GetParam() == Backend::Virtual ? 0 : FindDevice(direction, "null");
        EXPECT_EQ(WaveOpen(direction, device, kStereo16, &Returned::Callback, &returned, &h), kWaveOk);
        return h;
    }

    // Lets `frames` move on the virtual device; ALSA's null PCM moves at once.
    void Step(WaveDirection direction, std::uint64_t frames)
    {
        if (virtual_)
            virtual_->Step(direction, 0, frames);
    }

    std::shared_ptr<VirtualWaveBackend> virtual_;
    std::unique_ptr<InstalledBackend> installed_;
    std::int32_t device_ = 0;
};

TEST_P(WaveContract, CaptureReturnsEveryBufferOnceInQueueOrderOnALayerThread)
{
    Returned returned;
    const WaveHandle h = Open(WaveDirection::Capture, returned);
    Buffers buffers(6, 256 * 4);
    ClosedAtEnd closer{h};
    Queue(h, WaveDirection::Capture, buffers);
    ASSERT_EQ(WaveStart(h), kWaveOk);
    Step(WaveDirection::Capture, 6 * 256);
    ASSERT_TRUE(returned.WaitFor(6));
    EXPECT_EQ(returned.headers, buffers.All());
    for (WaveHeader* b : buffers.All()) {
        EXPECT_EQ(b->bytesRecorded, 256u * 4);
        EXPECT_EQ(b->flags & (kWaveHdrDone | kWaveHdrInQueue), kWaveHdrDone);
    }
    EXPECT_EQ(std::count(returned.messages.begin(), returned.messages.end(), kWaveInData), 6);
    EXPECT_FALSE(returned.threads.contains(returned.caller));
    // Silence from both: the null PCM and the virtual device's default signal.
    for (auto& m : buffers.memory) {
        EXPECT_TRUE(std::all_of(m.begin(), m.end(), [](auto b) { return b == 0; }));
    }
    EXPECT_EQ(WaveClose(h), kWaveOk);
    EXPECT_EQ(returned.Count(), 6u);
}

TEST_P(WaveContract, PlaybackReturnsEveryBufferInQueueOrder)
{
    Returned returned;
    const WaveHandle h = Open(WaveDirection::Playback, returned);
    Buffers buffers(5, 300 * 4);
    ClosedAtEnd closer{h};
    Queue(h, WaveDirection::Playback, buffers);
    Step(WaveDirection::Playback, 5 * 300);
    ASSERT_TRUE(returned.WaitFor(5));
    EXPECT_EQ(returned.headers, buffers.All());
    EXPECT_EQ(std::count(returned.messages.begin(), returned.messages.end(), kWaveOutDone), 5);
    EXPECT_FALSE(returned.threads.contains(returned.caller));
    EXPECT_EQ(WaveClose(h), kWaveOk);
}

// Reset and close both hand back every pending buffer before they return;
// after a close nothing comes back and the handle is dead.
TEST_P(WaveContract, ResetAndCloseHandBackEveryPendingBufferBeforeTheyReturn)
{
    for (bool close : {false, true}) {
        for (WaveDirection direction : {WaveDirection::Capture, WaveDirection::Playback}) {
            SCOPED_TRACE(close ? "close" : "reset");
            Returned returned;
            const WaveHandle h = Open(direction, returned);
            if (direction == WaveDirection::Playback) {
                ASSERT_EQ(WavePause(h), kWaveOk);
            }
            Buffers buffers(8, 4096);
            ClosedAtEnd closer{h};
            Queue(h, direction, buffers);
            if (close && direction == WaveDirection::Capture) {
                ASSERT_EQ(WaveStart(h), kWaveOk);
            }
            ASSERT_EQ(close ? WaveClose(h) : WaveReset(h), kWaveOk);
            EXPECT_EQ(returned.Count(), 8u);
            EXPECT_EQ(returned.headers, buffers.All());
            for (WaveHeader* b : buffers.All())
                EXPECT_EQ(b->flags & kWaveHdrInQueue, 0u);
            if (!close) {
                EXPECT_EQ(WaveClose(h), kWaveOk);
            }
            EXPECT_EQ(WaveReset(h), kWaveInvalidHandle);
            EXPECT_EQ(WaveClose(h), kWaveInvalidHandle);
            EXPECT_EQ(returned.Count(), 8u);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Backends, WaveContract, ::testing::Values(Backend::Virtual, Backend::AlsaNull),
                         [](const auto& info) { return info.param == Backend::Virtual ? "Virtual" : "AlsaNull"; });

// ---- The virtual backend ----------------------------------------------------

struct SignalCase {
    const char* name;
    VirtualSignal signal;
    WaveFormat format;
    std::vector<std::int32_t> firstSamples;  // channel 0 of frames 0..
};

std::int32_t SampleAt(const std::vector<std::uint8_t>& bytes, const WaveFormat& f, std::size_t frame)
{
    const std::uint8_t* p = bytes.data() + frame * f.blockAlign;
    switch (f.bitsPerSample) {
        case 8: return p[0];
        case 16: return static_cast<std::int16_t>(p[0] | p[1] << 8);
        case 24: return static_cast<std::int32_t>(static_cast<std::uint32_t>(p[0] | p[1] << 8 | p[2] << 16) << 8) >> 8;
        default: return static_cast<std::int32_t>(p[0] | p[1] << 8 | p[2] << 16 | std::uint32_t(p[3]) << 24);
    }
}

TEST(VirtualWave, CaptureSignalsAreExactInEveryContainer)
{
    using K = VirtualSignal::Kind;
    const SignalCase cases[] = {
        // 0.5 × 32767 = 16383.5 rounds half to even.
        {"dc16", {K::Dc, 0.5}, MakeWaveFormat(2, 44100, 16, 3), {16384, 16384, 16384}},
        {"dc8", {K::Dc, 0.5}, MakeWaveFormat(1, 8000, 8, 4), {191, 191}},
        {"silence8", {K::Silence}, MakeWaveFormat(1, 8000, 8, 4), {127, 127}},
        {"nyquist24", {K::Nyquist, 0.5}, MakeWaveFormat(2, 48000, 24, 3), {4194304, -4194304, 4194304}},
        // 20 valid bits sit left-justified in the 24-bit container.
        {"nyquist20", {K::Nyquist, 1.0}, MakeWaveFormat(1, 48000, 20, 4), {524287 * 16, -524287 * 16}},
        {"sineQuarterBin", {K::SineOnBin, 1.0, 256, 1024}, MakeWaveFormat(1, 44100, 16, 4), {0, 32767, 0, -32767, 0}},
        {"impulse32",
         {K::Impulse, 1.0, 1, 1024, 3},
         MakeWaveFormat(1, 44100, 32, 4),
         {2147483647, 0, 0, 2147483647, 0}},
    };
    for (const SignalCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto backend = MakeVirtual(c.signal);
        InstalledBackend installed(backend);
        Returned returned;
        WaveHandle h = 0;
        ASSERT_EQ(WaveOpen(WaveDirection::Capture, kWaveDefaultDevice, c.format, &Returned::Callback, &returned, &h),
                  kWaveOk);
        Buffers buffers(2, 4 * c.format.blockAlign);
        Queue(h, WaveDirection::Capture, buffers);
        ASSERT_EQ(WaveStart(h), kWaveOk);
        backend->Step(WaveDirection::Capture, 0, 8);
        ASSERT_TRUE(returned.WaitFor(2));
        std::vector<std::uint8_t> all = buffers.memory[0];
        all.insert(all.end(), buffers.memory[1].begin(), buffers.memory[1].end());
        for (std::size_t i = 0; i < c.firstSamples.size(); ++i) {
            EXPECT_EQ(SampleAt(all, c.format, i), c.firstSamples[i]) << "frame " << i;
            // Every channel carries the same sample.
            if (c.format.channels == 2) {
                std::vector<std::uint8_t> shifted(all.begin() + c.format.blockAlign / 2, all.end());
                EXPECT_EQ(SampleAt(shifted, c.format, i), c.firstSamples[i]);
            }
        }
        EXPECT_EQ(WaveClose(h), kWaveOk);
    }
}

TEST(VirtualWave, AShortReadLeavesTheUnrecordedTailSilent)
{
    for (std::uint16_t bits : {8, 16}) {
        // 0.3 of full scale: no byte of a sample equals the silent byte.
        auto backend = MakeVirtual({VirtualSignal::Kind::Dc, 0.3});
        InstalledBackend installed(backend);
        Returned returned;
        const WaveFormat f = MakeWaveFormat(2, 8000, bits, 3);
        WaveHandle h = 0;
        ASSERT_EQ(WaveOpen(WaveDirection::Capture, 0, f, &Returned::Callback, &returned, &h), kWaveOk);
        Buffers buffers(2, 100 * f.blockAlign + 1);  // a stray byte past the last whole frame
        Queue(h, WaveDirection::Capture, buffers);
        ASSERT_EQ(WaveStart(h), kWaveOk);
        backend->Step(WaveDirection::Capture, 0, 130);
        ASSERT_TRUE(returned.WaitFor(1));
        // Once the steps are taken the 30 frames are in the second buffer; reset hands it back.
        ASSERT_TRUE(WaitUntilStepsTaken(*backend, WaveDirection::Capture));
        ASSERT_EQ(WaveReset(h), kWaveOk);
        ASSERT_EQ(returned.Count(), 2u);
        const std::uint8_t silent = bits == 8 ? 127 : 0;
        const auto& first = buffers.memory[0];
        EXPECT_EQ(buffers[0]->bytesRecorded, 100u * f.blockAlign);
        EXPECT_EQ(first.back(), silent);
        const auto& second = buffers.memory[1];
        const std::uint32_t recorded = buffers[1]->bytesRecorded;
        EXPECT_EQ(recorded, 30u * f.blockAlign);
        EXPECT_TRUE(std::all_of(second.begin(), second.begin() + recorded, [&](auto b) { return b != silent; }));
        EXPECT_TRUE(std::all_of(second.begin() + recorded, second.end(), [&](auto b) { return b == silent; }));
        EXPECT_EQ(WaveClose(h), kWaveOk);
    }
}

TEST(VirtualWave, APausedOutputPlaysNothingAndKeepsItsBuffersInOrder)
{
    auto backend = MakeVirtual();
    InstalledBackend installed(backend);
    Returned returned;
    WaveHandle h = 0;
    ASSERT_EQ(WaveOpen(WaveDirection::Playback, 1, kStereo16, &Returned::Callback, &returned, &h), kWaveOk);
    ASSERT_EQ(WavePause(h), kWaveOk);
    Buffers buffers(3, 64 * 4);
    for (std::size_t i = 0; i < 3; ++i) {
        std::fill(buffers.memory[i].begin(), buffers.memory[i].end(), static_cast<std::uint8_t>(i + 1));
        ASSERT_EQ(WavePrepareHeader(h, buffers[i]), kWaveOk);
        ASSERT_EQ(WaveWrite(h, buffers[i]), kWaveOk);
    }
    backend->Step(WaveDirection::Playback, 1, 3 * 64);
    ASSERT_EQ(WaveRestart(h), kWaveOk);
    ASSERT_TRUE(returned.WaitFor(3));
    EXPECT_EQ(returned.headers, buffers.All());
    ASSERT_EQ(WaveReset(h), kWaveOk);
    ASSERT_EQ(WaveClose(h), kWaveOk);

    using K = VirtualEvent::Kind;
    std::vector<K> kinds;
    for (const VirtualEvent& e : backend->Events()) {
        EXPECT_EQ(e.direction, WaveDirection::Playback);
        EXPECT_EQ(e.device, 1u);
        kinds.push_back(e.kind);
    }
    EXPECT_EQ(kinds, (std::vector<K>{K::Open, K::Pause, K::Restart, K::Played, K::Played, K::Played, K::Reset, K::Reset,
                                     K::Close}));
    const auto played = backend->Played(1);
    ASSERT_EQ(played.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(played[i], buffers.memory[i]);
    }
}

TEST(VirtualWave, PlaybackMovesOnlyTheSteppedFramesAndResetReturnsTheRest)
{
    auto backend = MakeVirtual();
    InstalledBackend installed(backend);
    Returned returned;
    WaveHandle h = 0;
    ASSERT_EQ(WaveOpen(WaveDirection::Playback, 0, kStereo16, &Returned::Callback, &returned, &h), kWaveOk);
    Buffers buffers(3, 100 * 4);
    Queue(h, WaveDirection::Playback, buffers);
    backend->Step(WaveDirection::Playback, 0, 150);
    ASSERT_TRUE(returned.WaitFor(1));
    ASSERT_TRUE(WaitUntilStepsTaken(*backend, WaveDirection::Playback));
    EXPECT_EQ(returned.Count(), 1u);
    ASSERT_EQ(WaveReset(h), kWaveOk);
    EXPECT_EQ(returned.headers, buffers.All());
    // The half-played second buffer came back through the reset, unplayed.
    EXPECT_EQ(backend->Played(0).size(), 1u);
    ASSERT_EQ(WaveClose(h), kWaveOk);
}

TEST(VirtualWave, InjectedFailuresAnswerTheirCodeOnce)
{
    auto backend = MakeVirtual();
    InstalledBackend installed(backend);
    std::string name;
    backend->InjectFailure(WaveCall::DeviceName, 7, 1, WaveDirection::Capture);
    EXPECT_EQ(WaveGetDeviceName(WaveDirection::Playback, 0, name), kWaveOk);
    EXPECT_EQ(WaveGetDeviceName(WaveDirection::Capture, 0, name), 7);
    EXPECT_EQ(WaveGetDeviceName(WaveDirection::Capture, 0, name), kWaveOk);
    EXPECT_EQ(name, "Line In");
    backend->InjectFailure(WaveCall::DeviceCount, 1);
    EXPECT_EQ(WaveGetDeviceCount(WaveDirection::Capture), 0u);
    EXPECT_EQ(WaveGetDeviceCount(WaveDirection::Capture), 3u);

    Returned returned;
    WaveHandle h = 99;
    backend->InjectFailure(WaveCall::Open, 4);
    EXPECT_EQ(WaveOpen(WaveDirection::Playback, 0, kStereo16, &Returned::Callback, &returned, &h), 4);
    EXPECT_EQ(h, 0u);
    EXPECT_EQ(WaveOpenDeviceCount(), 0u);
    ASSERT_EQ(WaveOpen(WaveDirection::Playback, 0, kStereo16, &Returned::Callback, &returned, &h), kWaveOk);
    Buffers buffers(1, 64);
    const struct {
        WaveCall call;
        int (*run)(WaveHandle, WaveHeader*);
    } calls[] = {
        {WaveCall::Prepare, [](WaveHandle x, WaveHeader* b) { return WavePrepareHeader(x, b); }},
        {WaveCall::Write, [](WaveHandle x, WaveHeader* b) { return WaveWrite(x, b); }},
        {WaveCall::Pause, [](WaveHandle x, WaveHeader*) { return WavePause(x); }},
        {WaveCall::Restart, [](WaveHandle x, WaveHeader*) { return WaveRestart(x); }},
        {WaveCall::Reset, [](WaveHandle x, WaveHeader*) { return WaveReset(x); }},
        {WaveCall::Unprepare, [](WaveHandle x, WaveHeader* b) { return WaveUnprepareHeader(x, b); }},
        {WaveCall::Close, [](WaveHandle x, WaveHeader*) { return WaveClose(x); }},
    };
    int code = 100;
    for (const auto& c : calls) {
        backend->InjectFailure(c.call, code);
        EXPECT_EQ(c.run(h, buffers[0]), code);
        ++code;
    }
    EXPECT_EQ(returned.Count(), 0u);
    // A failed close leaves the device open.
    EXPECT_EQ(WaveOpenDeviceCount(), 1u);
    EXPECT_EQ(WaveClose(h), kWaveOk);
    EXPECT_EQ(WaveOpenDeviceCount(), 0u);
}

// A capture read that fails for good (an unplugged device) is told once,
// with no buffer, and nothing moves until the owner resets the device; a
// start after the reset records again, and a second failure is told again.
TEST(WaveLayer, ACaptureThatFailsForGoodTellsItsOwnerOnceAndWaitsForAReset)
{
    constexpr std::uint32_t kFrames = 100;
    auto backend = MakeVirtual({VirtualSignal::Kind::Dc, 0.25});
    InstalledBackend installed(backend);
    Returned returned;
    WaveHandle h = 0;
    ASSERT_EQ(WaveOpen(WaveDirection::Capture, 0, kStereo16, &Returned::Callback, &returned, &h), kWaveOk);
    Buffers buffers(4, kFrames * 4);
    ClosedAtEnd closer{h};
    Queue(h, WaveDirection::Capture, buffers);
    EXPECT_EQ(WaveDeviceError(h), 0);
    // The first read records a buffer; the second fails, losing its frames.
    backend->InjectFailure(WaveCall::Read, -19, 1, WaveDirection::Capture, 1);
    ASSERT_EQ(WaveStart(h), kWaveOk);
    backend->Step(WaveDirection::Capture, 0, 2 * kFrames + 50);
    ASSERT_TRUE(returned.WaitFor(2));
    EXPECT_EQ(returned.messages, (std::vector<std::uint32_t>{kWaveInData, kWaveInFailed}));
    EXPECT_EQ(returned.headers, (std::vector<WaveHeader*>{buffers[0], nullptr}));
    EXPECT_FALSE(returned.threads.contains(returned.caller));
    EXPECT_EQ(WaveDeviceError(h), -19);
    // Told after the failure: the layer reads no more, and the last 50 stepped frames stay.
    EXPECT_EQ(backend->UntakenSteps(WaveDirection::Capture, 0), 50u);

    // The reset hands back the three buffers, none recorded; the error stays.
    ASSERT_EQ(WaveReset(h), kWaveOk);
    ASSERT_EQ(returned.Count(), 5u);
    for (std::size_t i = 1; i < 4; ++i)
        EXPECT_EQ(buffers[i]->bytesRecorded, 0u) << i;
    EXPECT_EQ(WaveDeviceError(h), -19);

    // Started again, the device reads again: a new failure is told again.
    ASSERT_EQ(WaveAddBuffer(h, buffers[0]), kWaveOk);
    backend->InjectFailure(WaveCall::Read, -5, 1, WaveDirection::Capture);
    ASSERT_EQ(WaveStart(h), kWaveOk);
    backend->Step(WaveDirection::Capture, 0, kFrames);
    ASSERT_TRUE(returned.WaitFor(6));
    EXPECT_EQ(returned.messages, (std::vector<std::uint32_t>{kWaveInData, kWaveInFailed, kWaveInData, kWaveInData,
                                                             kWaveInData, kWaveInFailed}));
    EXPECT_EQ(WaveDeviceError(h), -5);
    ASSERT_EQ(WaveClose(h), kWaveOk);
    EXPECT_EQ(returned.Count(), 7u);
    EXPECT_EQ(WaveDeviceError(h), 0) << "a closed handle names no device";
}

// A playback device says what it holds (queued, and the head's frames not
// yet taken) and how much it took. Its writes failing for good, it tells
// its owner once with kWaveOutFailed, takes nothing more and keeps its
// buffers until a reset; restarted, it plays again.
TEST(WaveLayer, APlaybackDeviceSaysWhatItHoldsAndAFailureIsToldOnce)
{
    constexpr std::uint32_t kFrames = 100;
    auto backend = MakeVirtual();
    InstalledBackend installed(backend);
    Returned returned;
    WaveHandle h = 0;
    ASSERT_EQ(WaveOpen(WaveDirection::Playback, 0, kStereo16, &Returned::Callback, &returned, &h), kWaveOk);
    Buffers buffers(3, kFrames * 4);
    ClosedAtEnd closer{h};
    const auto playback = [&] {
        WavePlayback p;
        EXPECT_EQ(WaveGetPlayback(h, &p), kWaveOk);
        return std::vector<std::uint64_t>{p.heldFrames, p.takenFrames, p.dryCount};
    };
    Queue(h, WaveDirection::Playback, buffers);
    EXPECT_EQ(playback(), (std::vector<std::uint64_t>{300, 0, 0}));
    backend->Step(WaveDirection::Playback, 0, kFrames + 40);
    ASSERT_TRUE(returned.WaitFor(1));
    ASSERT_TRUE(WaitUntilStepsTaken(*backend, WaveDirection::Playback));
    EXPECT_EQ(playback(), (std::vector<std::uint64_t>{160, 140, 0}));

    // The next write that has frames to take fails, losing them.
    backend->InjectFailure(WaveCall::Play, -19, 1, WaveDirection::Playback);
    backend->Step(WaveDirection::Playback, 0, 10);
    ASSERT_TRUE(returned.WaitFor(2));
    EXPECT_EQ(returned.messages, (std::vector<std::uint32_t>{kWaveOutDone, kWaveOutFailed}));
    EXPECT_EQ(returned.headers, (std::vector<WaveHeader*>{buffers[0], nullptr}));
    EXPECT_EQ(WaveDeviceError(h), -19);
    // Failed, it takes no more: what is stepped now stays.
    backend->Step(WaveDirection::Playback, 0, kFrames);
    EXPECT_EQ(playback(), (std::vector<std::uint64_t>{160, 140, 0}));
    ASSERT_EQ(WaveReset(h), kWaveOk);
    EXPECT_EQ(returned.Count(), 4u);
    EXPECT_EQ(playback()[0], 0u);
    EXPECT_EQ(backend->UntakenSteps(WaveDirection::Playback, 0), kFrames);

    // Restarted, it plays again.
    ASSERT_EQ(WaveRestart(h), kWaveOk);
    ASSERT_EQ(WaveWrite(h, buffers[0]), kWaveOk);
    ASSERT_TRUE(returned.WaitFor(5));
    EXPECT_EQ(returned.messages.back(), kWaveOutDone);
    EXPECT_EQ(playback()[1], 240u);

    WaveHandle capture = 0;
    ASSERT_EQ(WaveOpen(WaveDirection::Capture, 0, kStereo16, nullptr, nullptr, &capture), kWaveOk);
    WavePlayback p;
    EXPECT_EQ(WaveGetPlayback(capture, &p), kWaveNotSupported);
    ASSERT_EQ(WaveClose(capture), kWaveOk);
    EXPECT_EQ(WaveGetPlayback(capture, &p), kWaveInvalidHandle);
}

// A virtual sound card's ring (100 ms here) takes buffers as it has room and
// hands them back at once; it plays them in real time, in order, and says
// what it still holds. Paused, a card that can pause keeps its ring still;
// one that cannot plays it out, dropping nothing, and that running out is no
// underrun. Playing on, the ring running empty is one.
TEST(WaveLayer, ASoundCardsRingTakesBuffersAsItHasRoomAndPlaysThemOutWholeAndInOrder)
{
    for (const bool canPause : {true, false}) {
        SCOPED_TRACE(canPause ? "a card that can pause" : "a card that cannot");
        auto backend = RealTimeSpeakers(100, canPause);
        InstalledBackend installed(backend);
        Returned returned;
        WaveHandle h = 0;
        const WaveFormat f = MakeWaveFormat(1, 8000, 16, 4);
        ASSERT_EQ(WaveOpen(WaveDirection::Playback, 0, f, &Returned::Callback, &returned, &h), kWaveOk);
        ClosedAtEnd closer{h};
        Buffers buffers(4, 160 * 2);  // 20 ms each
        for (std::size_t i = 0; i < 4; ++i)
            std::fill(buffers.memory[i].begin(), buffers.memory[i].end(), static_cast<std::uint8_t>(i + 1));
        const auto playback = [&] {
            WavePlayback p;
            EXPECT_EQ(WaveGetPlayback(h, &p), kWaveOk);
            return p;
        };
        // Paused while the ring takes them: they wait in the layer.
        ASSERT_EQ(WavePause(h), kWaveOk);
        Queue(h, WaveDirection::Playback, buffers);
        EXPECT_EQ(playback().heldFrames, 640u);
        EXPECT_EQ(returned.Count(), 0u);
        // Playing: the ring takes all four at once, and hands them back.
        ASSERT_EQ(WaveRestart(h), kWaveOk);
        ASSERT_TRUE(returned.WaitFor(4));
        EXPECT_EQ(playback().takenFrames, 640u);
        EXPECT_GT(playback().heldFrames, 0u) << "handed back before it was played";
        ASSERT_EQ(WavePause(h), kWaveOk);
        const std::uint64_t heldPaused = playback().heldFrames;
        // A slow machine may let the ring run out before the pause: that counts.
        const std::uint64_t dryPaused = playback().dryCount;
        if (canPause) {
            std::this_thread::sleep_for(30ms);  // time passing is the scenario
            EXPECT_EQ(playback().heldFrames, heldPaused) << "a paused ring drained";
        } else {
            const auto deadline = std::chrono::steady_clock::now() + kLimit;
            while (playback().heldFrames > 0 && std::chrono::steady_clock::now() < deadline)
                std::this_thread::yield();
            EXPECT_EQ(playback().heldFrames, 0u) << "a card that cannot pause plays its ring out";
        }
        ASSERT_EQ(WaveRestart(h), kWaveOk);
        const auto deadline = std::chrono::steady_clock::now() + kLimit;
        while ((backend->PlayedCount() < 4 || (canPause && heldPaused > 0 && playback().dryCount == dryPaused)) &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        const auto played = backend->Played(0);
        ASSERT_EQ(played.size(), 4u);
        for (std::size_t i = 0; i < 4; ++i)
            EXPECT_EQ(played[i], buffers.memory[i]) << i;
        EXPECT_EQ(playback().heldFrames, 0u);
        // Ran empty playing; the card without pause ran out while paused.
        EXPECT_EQ(playback().dryCount, dryPaused + (canPause && heldPaused > 0 ? 1u : 0u));
    }
}

TEST(WaveLayer, RefusesFormatsWhoseFieldsDisagreeAndUnknownDevices)
{
    auto backend = MakeVirtual();
    InstalledBackend installed(backend);
    struct Case {
        const char* name;
        void (*spoil)(WaveFormat&);
    } cases[] = {
        {"container 12 bits", [](WaveFormat& f) { f.bitsPerSample = 12; }},
        {"no channels", [](WaveFormat& f) { f.channels = 0; }},
        {"no rate", [](WaveFormat& f) { f.samplesPerSec = 0, f.avgBytesPerSec = 0; }},
        {"block alignment", [](WaveFormat& f) { f.blockAlign = 3; }},
        {"byte rate", [](WaveFormat& f) { f.avgBytesPerSec += 1; }},
        {"valid bits above the container", [](WaveFormat& f) { f.validBitsPerSample = 17; }},
        {"extension too short", [](WaveFormat& f) { f.cbSize = 0; }},
        {"not PCM", [](WaveFormat& f) { f.subFormat[0] = 3; }},
        {"unknown tag", [](WaveFormat& f) { f.formatTag = 3; }},
    };
    for (const Case& c : cases) {
        WaveFormat f = kStereo16;
        c.spoil(f);
        WaveHandle h = 1;
        EXPECT_EQ(WaveOpen(WaveDirection::Capture, 0, f, nullptr, nullptr, &h), kWaveBadFormat) << c.name;
        EXPECT_EQ(h, 0u);
    }
    WaveFormat plain = kStereo16;
    plain.formatTag = kWaveTagPcm;
    plain.cbSize = 0;
    WaveHandle h = 0;
    ASSERT_EQ(WaveOpen(WaveDirection::Capture, 0, plain, nullptr, nullptr, &h), kWaveOk);
    EXPECT_EQ(WaveClose(h), kWaveOk);
    EXPECT_EQ(WaveOpen(WaveDirection::Capture, 3, kStereo16, nullptr, nullptr, &h), kWaveBadDeviceId);
    EXPECT_EQ(WaveOpen(WaveDirection::Playback, -2, kStereo16, nullptr, nullptr, &h), kWaveBadDeviceId);
    std::string name;
    EXPECT_EQ(WaveGetDeviceName(WaveDirection::Playback, 2, name), kWaveBadDeviceId);
    EXPECT_EQ(WaveOpen(WaveDirection::Playback, 0, kStereo16, nullptr, nullptr, nullptr), kWaveInvalidParam);
}

TEST(WaveLayer, BufferRulesAndHandlesNeverUsedTwice)
{
    auto backend = MakeVirtual();
    InstalledBackend installed(backend);
    Returned returned;
    std::set<WaveHandle> seen;
    WaveHandle h = 0;
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(WaveOpen(WaveDirection::Capture, 0, kStereo16, &Returned::Callback, &returned, &h), kWaveOk);
        EXPECT_NE(h, 0u);
        EXPECT_TRUE(seen.insert(h).second);
        ASSERT_EQ(WaveClose(h), kWaveOk);
    }
    EXPECT_EQ(WaveStart(h), kWaveInvalidHandle);

    ASSERT_EQ(WaveOpen(WaveDirection::Capture, 0, kStereo16, &Returned::Callback, &returned, &h), kWaveOk);
    EXPECT_TRUE(seen.insert(h).second);
    Buffers buffers(1, 64);
    EXPECT_EQ(WaveAddBuffer(h, buffers[0]), kWaveUnprepared);
    ASSERT_EQ(WavePrepareHeader(h, buffers[0]), kWaveOk);
    EXPECT_EQ(WaveWrite(h, buffers[0]), kWaveNotSupported);
    EXPECT_EQ(WavePause(h), kWaveNotSupported);
    ASSERT_EQ(WaveAddBuffer(h, buffers[0]), kWaveOk);
    EXPECT_EQ(WaveAddBuffer(h, buffers[0]), kWaveStillPlaying);
    EXPECT_EQ(WaveUnprepareHeader(h, buffers[0]), kWaveStillPlaying);
    ASSERT_EQ(WaveReset(h), kWaveOk);
    EXPECT_EQ(WaveUnprepareHeader(h, buffers[0]), kWaveOk);
    EXPECT_EQ(buffers[0]->flags & kWaveHdrPrepared, 0u);
    EXPECT_EQ(WaveClose(h), kWaveOk);
}

TEST(WaveLayer, ACallbackCannotCloseItsOwnDevice)
{
    auto backend = MakeVirtual();
    InstalledBackend installed(backend);
    Returned returned;
    WaveHandle h = 0;
    ASSERT_EQ(WaveOpen(WaveDirection::Playback, 0, kStereo16, &Returned::Callback, &returned, &h), kWaveOk);
    returned.selfCloseHandle = h;
    Buffers buffers(1, 64);
    ASSERT_EQ(WavePrepareHeader(h, buffers[0]), kWaveOk);
    ASSERT_EQ(WaveWrite(h, buffers[0]), kWaveOk);
    backend->Step(WaveDirection::Playback, 0, 16);
    ASSERT_TRUE(returned.WaitFor(1));
    EXPECT_EQ(returned.selfCloseResult, kWaveInvalidParam);
    EXPECT_EQ(WaveClose(h), kWaveOk);
}

TEST(WaveLayer, ASilentMachineCapturesSilenceAndDiscardsPlaybackInRealTime)
{
    auto backend = CreateSilentWaveBackend();
    InstalledBackend installed(backend);
    const WaveFormat f = MakeWaveFormat(1, 44100, 8, 4);
    for (WaveDirection direction : {WaveDirection::Capture, WaveDirection::Playback}) {
        Returned returned;
        WaveHandle h = 0;
        ASSERT_EQ(WaveOpen(direction, kWaveDefaultDevice, f, &Returned::Callback, &returned, &h), kWaveOk);
        Buffers buffers(3, 441);  // 10 ms each
        ClosedAtEnd closer{h};
        Queue(h, direction, buffers);
        if (direction == WaveDirection::Capture) {
            ASSERT_EQ(WaveStart(h), kWaveOk);
        }
        ASSERT_TRUE(returned.WaitFor(3));
        if (direction == WaveDirection::Capture)
            for (auto& m : buffers.memory) {
                EXPECT_TRUE(std::all_of(m.begin(), m.end(), [](auto b) { return b == 127; }));
            }
        EXPECT_EQ(WaveClose(h), kWaveOk);
    }
    EXPECT_EQ(backend->PlayedCount(), 3u);
    EXPECT_TRUE(backend->Played(0).empty());
}

// A real-time playback device that runs out of audio while it runs plays
// the next buffer from when it comes, as a sound card does, and counts the
// gap as dry; the time before its first buffer, and a pause or a reset
// between two, is not a gap. The bounds on how little is counted hold
// where the tree runs at full speed.
TEST(WaveLayer, ARealTimePlaybackThatRunsDryCountsTheGapAndDoesNotCatchUp)
{
    using Clock = std::chrono::steady_clock;
    auto backend = RealTimeSpeakers();
    InstalledBackend installed(backend);
    Returned returned;
    WaveHandle h = 0;
    const WaveFormat f = MakeWaveFormat(1, 8000, 16, 3);
    ASSERT_EQ(WaveOpen(WaveDirection::Playback, 0, f, &Returned::Callback, &returned, &h), kWaveOk);
    ClosedAtEnd closer{h};
    Buffers buffers(4, 320);  // 20 ms each
    for (WaveHeader* b : buffers.All())
        ASSERT_EQ(WavePrepareHeader(h, b), kWaveOk);
    constexpr auto kGap = 150ms;
    std::vector<Clock::duration> took;  // by each step, its wait included
    const auto playAfter = [&](std::size_t i, auto before) {
        const auto start = Clock::now();
        before();
        ASSERT_EQ(WaveWrite(h, buffers[i]), kWaveOk);
        ASSERT_TRUE(returned.WaitFor(i + 1));
        took.push_back(Clock::now() - start);
    };
    // Nothing is dry before anything was written: whatever the speed, the
    // first step counts no more than it took beside its wait.
    playAfter(0, [&] { std::this_thread::sleep_for(kGap); });
    ASSERT_EQ(took.size(), 1u);
    EXPECT_LE(backend->DryTime(0), took[0] - kGap) << "the time before the first write counted as dry";
    if (kTimingBounds) {
        EXPECT_LT(backend->DryTime(0), kGap / 10) << "a device that had audio throughout ran dry";
    }
    // Nothing written for a while: that long was silence.
    playAfter(1, [&] { std::this_thread::sleep_for(kGap); });
    const auto dry = backend->DryTime(0);
    EXPECT_GE(dry, kGap);
    if (kTimingBounds) {
        EXPECT_LT(dry, kGap * 4);
    }
    // Paused, or reset, meanwhile: the device did not play, so it did not
    // run dry. Whatever the speed, such a step counts no more dry time than
    // it took beside its wait, which a device that missed the pause or the
    // reset would count too.
    playAfter(2, [&] {
        ASSERT_EQ(WavePause(h), kWaveOk);
        std::this_thread::sleep_for(kGap);
        ASSERT_EQ(WaveRestart(h), kWaveOk);
    });
    const auto dryAfterPause = backend->DryTime(0);
    playAfter(3, [&] {
        ASSERT_EQ(WaveReset(h), kWaveOk);
        std::this_thread::sleep_for(kGap);
    });
    ASSERT_EQ(took.size(), 4u);
    EXPECT_LE(dryAfterPause - dry, took[2] - kGap) << "the pause counted as dry";
    EXPECT_LE(backend->DryTime(0) - dryAfterPause, took[3] - kGap) << "the reset counted as dry";
    if (kTimingBounds) {
        EXPECT_LT(backend->DryTime(0) - dry, kGap / 2);
    }
    EXPECT_EQ(backend->PlayedCount(), 4u);
}

TEST(WaveLayer, AThousandOpenCloseCyclesLeaveNothingOpen)
{
    auto backend = MakeVirtual();
    InstalledBackend installed(backend);
    Returned returned;
    Buffers buffers(2, 64);
    for (int i = 0; i < 1000; ++i) {
        const WaveDirection direction = i % 2 ? WaveDirection::Playback : WaveDirection::Capture;
        WaveHandle h = 0;
        ASSERT_EQ(WaveOpen(direction, 0, kStereo16, &Returned::Callback, &returned, &h), kWaveOk);
        if (i % 4 < 2) {
            Queue(h, direction, buffers);
            if (direction == WaveDirection::Capture) {
                ASSERT_EQ(WaveStart(h), kWaveOk);
            }
            backend->Step(direction, 0, 16);
        }
        ASSERT_EQ(WaveClose(h), kWaveOk);
    }
    EXPECT_EQ(returned.Count(), 1000u);
    EXPECT_EQ(WaveOpenDeviceCount(), 0u);
    EXPECT_EQ(backend->OpenStreams(), 0u);
}

// ---- ALSA ------------------------------------------------------------------

TEST(AlsaWave, ListsNullInAStableOrderForBothDirections)
{
    InstalledBackend installed(CreateAlsaWaveBackend());
    for (WaveDirection direction : {WaveDirection::Capture, WaveDirection::Playback}) {
        const std::int32_t null = FindDevice(direction, "null");
        EXPECT_GE(null, 0);
        EXPECT_EQ(FindDevice(direction, "null"), null);
    }
}

TEST(AlsaWave, DefaultWithoutACardFailsWithAlsasOwnCode)
{
    InstalledBackend installed(CreateAlsaWaveBackend());
    Returned returned;
    WaveHandle h = 0;
    const int result =
        WaveOpen(WaveDirection::Capture, kWaveDefaultDevice, kStereo16, &Returned::Callback, &returned, &h);
    if (result == kWaveOk) {
        WaveClose(h);
        GTEST_SKIP() << "this machine has a sound card";
    }
    EXPECT_EQ(result, -2);
    EXPECT_EQ(static_cast<std::uint32_t>(result), 4294967294u);
    EXPECT_EQ(h, 0u);
    EXPECT_EQ(WaveOpenDeviceCount(), 0u);
}

TEST(AlsaWave, EveryContainerWidthOpensOnNull)
{
    InstalledBackend installed(CreateAlsaWaveBackend());
    const std::int32_t null = FindDevice(WaveDirection::Playback, "null");
    if (null < 0)
        GTEST_SKIP() << "no ALSA null PCM";
    for (std::uint16_t bits : {8, 16, 20, 24, 32}) {
        WaveHandle h = 0;
        EXPECT_EQ(WaveOpen(WaveDirection::Playback, null, MakeWaveFormat(2, 44100, bits, 3), nullptr, nullptr, &h),
                  kWaveOk)
            << bits;
        EXPECT_EQ(WaveClose(h), kWaveOk);
    }
}

}  // namespace
