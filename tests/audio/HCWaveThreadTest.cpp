// The capture and playback threads' record queue: order, the thread that
// handles records, the wave device's callback, and termination.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <numeric>
#include <stdexcept>
#include <thread>
#include <vector>

#include "audio/devices/HCWaveThread.h"
#include "platform/wave/virtual/VirtualWaveBackend.h"
#include "tests/framework/WaitSupport.h"

using namespace kv::platform;
using namespace std::chrono_literals;

namespace {

// Records every call the handler gets, under one mutex. While gateOpen is false, each call blocks
// before it records anything, so later records pile up in the thread's queue.
struct Handled {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::uint32_t> messages;
    std::vector<WaveHandle> handles;
    std::vector<WaveHeader*> headers;
    std::vector<std::string> threadNames;
    bool gateOpen = true;

    THCWaveThread::THCWaveProcessMessage Handler()
    {
        return [this](std::uint32_t uMsg, WaveHandle hwo, WaveHeader* hdr) {
            std::unique_lock lock(mutex);
            // The record has already left the queue when the handler blocks here, so with four
            // pushed and the gate shut, three stay pending.
            changed.wait(lock, [&] { return gateOpen; });
            messages.push_back(uMsg);
            handles.push_back(hwo);
            headers.push_back(hdr);
            threadNames.push_back(Thread::CurrentThreadName());
            changed.notify_all();
        };
    }
    // Gives up after 10 s and returns false, so a stuck handler thread fails the test instead of
    // hanging it.
    bool WaitFor(std::size_t n)
    {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, 10s, [&] { return messages.size() >= n; });
    }
    void SetGate(bool open)
    {
        std::lock_guard lock(mutex);
        gateOpen = open;
        // Handlers waiting on the gate and WaitFor callers share this condition variable, so all
        // of them are woken.
        changed.notify_all();
    }
};

TEST(HCWaveThread, HandsRecordsOverInOrderOnItsOwnNamedThread)
{
    Owned<Component> owner(Construct<Component>(nullptr));
    owner->SetName("HCAudioIn1");
    Handled handled;
    THCWaveThread thread(owner.get(), handled.Handler());
    // The thread is named after its owner with ".THCWaveThread" added, and the handler runs under
    // that name.
    EXPECT_EQ(thread.Name(), "HCAudioIn1.THCWaveThread");
    WaveHeader headers[5];
    for (std::uint32_t i = 0; i < 5; ++i)
        thread.PushRecord(960 + i % 2, 40 + i, &headers[i]);
    ASSERT_TRUE(handled.WaitFor(5));
    EXPECT_EQ(handled.messages, (std::vector<std::uint32_t>{960, 961, 960, 961, 960}));
    EXPECT_EQ(handled.handles, (std::vector<WaveHandle>{40, 41, 42, 43, 44}));
    for (std::size_t i = 0; i < 5; ++i)
        EXPECT_EQ(handled.headers[i], &headers[i]);
    EXPECT_EQ(handled.threadNames[0], "HCAudioIn1.THCWaveThread");
}

TEST(HCWaveThread, ReceivesTheWaveDevicesReturnedBuffers)
{
    VirtualWaveBackend::Options o;
    o.capture = {{"In", {}}};
    auto backend = std::make_shared<VirtualWaveBackend>(std::move(o));
    auto previous = InstallWaveBackend(backend);
    Handled handled;
    {
        THCWaveThread thread(nullptr, handled.Handler());
        WaveHandle h = 0;
        // The thread object is the callback's user data, so the buffers the device returns reach
        // the queue through WaveCallback.
        ASSERT_EQ(WaveOpen(WaveDirection::Capture, 0, MakeWaveFormat(1, 8000, 16, 4), &THCWaveThread::WaveCallback,
                           &thread, &h),
                  kWaveOk);
        std::vector<std::uint8_t> memory(3 * 32);
        WaveHeader headers[3];
        for (int i = 0; i < 3; ++i) {
            headers[i].data = memory.data() + 32 * i;
            headers[i].bufferLength = 32;
            ASSERT_EQ(WavePrepareHeader(h, &headers[i]), kWaveOk);
            ASSERT_EQ(WaveAddBuffer(h, &headers[i]), kWaveOk);
        }
        ASSERT_EQ(WaveStart(h), kWaveOk);
        // Advances the virtual capture device so that it fills and returns the three queued
        // buffers.
        backend->Step(WaveDirection::Capture, 0, 48);
        ASSERT_TRUE(handled.WaitFor(3));
        EXPECT_EQ(WaveClose(h), kWaveOk);
        EXPECT_EQ(handled.messages, (std::vector<std::uint32_t>{kWaveInData, kWaveInData, kWaveInData}));
        EXPECT_EQ(handled.handles, (std::vector<WaveHandle>{h, h, h}));
        EXPECT_EQ(handled.headers, (std::vector<WaveHeader*>{&headers[0], &headers[1], &headers[2]}));
    }
    // The thread was destroyed at the end of the block above, while the virtual backend was still
    // installed.
    InstallWaveBackend(previous);
}

TEST(HCWaveThread, TerminateDiscardsWhatIsLeftAndTakesNoMore)
{
    Handled handled;
    THCWaveThread thread(nullptr, handled.Handler());
    // The gate is shut before the pushes, so the first record blocks inside the handler.
    handled.SetGate(false);
    WaveHeader header;
    for (int i = 0; i < 4; ++i)
        thread.PushRecord(957, 1, &header);
    // The first record is in the handler; the other three wait.
    ASSERT_TRUE(Eventually([&] { return thread.PendingRecords() == 3; }));
    // Opens the gate only after Terminate has marked the thread terminated. The blocked handler
    // can then return and Terminate can finish. Opening it earlier would let the queued records be
    // handled.
    std::thread opener([&] {
        while (!thread.Terminated())
            std::this_thread::yield();
        handled.SetGate(true);
    });
    thread.Terminate();
    opener.join();
    // Only the record that was already in the handler was delivered. The three queued ones were
    // dropped, and a push after termination is not kept.
    EXPECT_EQ(handled.messages.size(), 1u);
    EXPECT_EQ(thread.PendingRecords(), 0u);
    thread.PushRecord(957, 1, &header);
    EXPECT_EQ(thread.PendingRecords(), 0u);
}

// More records than the wake-up count can hold, queued while the handler is
// busy: the wake-ups past the cap are lost, the records are not.
TEST(HCWaveThread, ABurstPastTheWakeUpCapIsHandedOverWhole)
{
    // 500 more records than the wake-up count can hold.
    constexpr std::uint32_t kBurst = THCWaveThread::kMaxPendingRecords + 500;
    Handled handled;
    THCWaveThread thread(nullptr, handled.Handler());
    handled.SetGate(false);
    WaveHeader header;
    for (std::uint32_t i = 0; i < kBurst; ++i)
        thread.PushRecord(i, 1, &header);
    // One record is held in the blocked handler, so kBurst - 1 wait in the queue.
    ASSERT_TRUE(Eventually([&] { return thread.PendingRecords() == kBurst - 1; }));
    handled.SetGate(true);
    ASSERT_TRUE(handled.WaitFor(kBurst));
    std::vector<std::uint32_t> inOrder(kBurst);
    std::iota(inOrder.begin(), inOrder.end(), 0u);
    // The lock is taken because the handler thread writes messages.
    std::lock_guard lock(handled.mutex);
    EXPECT_EQ(handled.messages, inOrder);
}

TEST(HCWaveThread, AnExceptionFromTheHandlerEndsOnlyTheLoop)
{
    // The handler throws on every call. The loop must report that it ended by exception, and
    // Terminate must still return afterwards.
    THCWaveThread thread(nullptr, [](std::uint32_t, WaveHandle, WaveHeader*) { throw std::runtime_error("bad"); });
    thread.PushRecord(957, 1, nullptr);
    ASSERT_TRUE(Eventually([&] { return thread.EndedByException(); }));
    thread.Terminate();
}

}  // namespace
