// Signal pins under threads: a worker delivers buffers while its handler
// disconnects its own input, and while the main thread frees a sink.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "framework/streams/QDStreamTypes.h"
#include "tests/framework/KNPinsFixtures.h"
#include "tests/framework/WaitSupport.h"

namespace {

// What reached one sink, in order; safe to read from another thread.
struct Log {
    // Events is guarded because the handler appends on the producer thread while the test thread
    // takes snapshots.
    std::mutex Section;
    std::vector<std::string> Events;
    // After is called outside the lock, so a callback that calls back into the pins, as the first
    // test's Disconnect does, never holds Section while doing so.
    std::function<void(const std::string&)> After;
    TQDOperationEvent Handler()
    {
        return [this](TKNBasicPin*, PDataTypeID, IKNNotifyOperation* op, TKNNotifyState) {
            TKNNotifyOperation* o = op->Instance();
            // Anything that is neither a stop nor a start operation is recorded as "buffer".
            const std::string kind = o->Is<TKNStopOperation>()    ? "stop"
                                     : o->Is<TKNStartOperation>() ? "start"
                                                                  : "buffer";
            {
                std::lock_guard guard(Section);
                Events.push_back(kind);
            }
            if (After)
                After(kind);
            return TKNNotifyResult(0);
        };
    }
    // Returns a copy taken under the lock, so the caller can inspect it while deliveries keep
    // appending.
    std::vector<std::string> Snapshot()
    {
        std::lock_guard guard(Section);
        return Events;
    }
};

// Submits buffers on its own thread until told to end.
struct Producer {
    // Thread is declared after End and Sent, so both are initialized before the worker starts
    // reading them.
    explicit Producer(TQDKNSourcePin& ASource)
        : Thread([this, &ASource] {
              // One 16-element buffer is reused for every submission.
              auto buffer = TQDRealBuffer::CreateSize(16);
              while (!End.load()) {
                  ASource.SubmitBuffer(*buffer);
                  ++Sent;
              }
          })
    {
    }
    // Setting End and then joining lets the current SubmitBuffer finish before the destructor
    // returns, so pins and logs outlive every delivery made in the scope.
    ~Producer()
    {
        End = true;
        Thread.join();
    }
    std::atomic<bool> End{false};
    std::atomic<int> Sent{0};
    std::thread Thread;
};

// Nothing after the one stop.
void ExpectEndsWithOneStop(const std::vector<std::string>& AEvents)
{
    // ASSERT leaves the helper on an empty log, so back() is never called on an empty vector.
    ASSERT_FALSE(AEvents.empty());
    EXPECT_EQ(AEvents.back(), "stop");
    // Together with the back() check, a single stop means no event follows it.
    EXPECT_EQ(std::count(AEvents.begin(), AEvents.end(), "stop"), 1);
}

}  // namespace

TEST(QDSignalPinThreads, AWorkersHandlerDisconnectsItsOwnInput)
{
    Log own, other;
    std::atomic<int> buffers{0};  // counted by the input's handler, so it outlives the pins
    PIN(TQDKNRealSourcePin, source, nullptr, nullptr, nullptr);
    PIN(TQDKNRealSinkPin, input, nullptr, nullptr, own.Handler());
    PIN(TQDKNRealSinkPin, bystander, nullptr, nullptr, other.Handler());
    ASSERT_TRUE(input.Connect(&source) && bystander.Connect(&source));
    // The fifth buffer makes input disconnect itself from inside its own handler, on the producer
    // thread.
    own.After = [&](const std::string& kind) {
        if (kind == "buffer" && ++buffers == 5)
            input.Disconnect();
    };
    {
        Producer producer(source);
        // Waits for the five buffers plus the stop and more than 10 submissions, so the producer
        // is still sending after the disconnect; leaving the block joins it.
        ASSERT_TRUE(Eventually([&] { return own.Snapshot().size() >= 6 && producer.Sent.load() > 10; }));
    }
    ExpectEndsWithOneStop(own.Snapshot());
    // Exactly 5 shows that no buffer reached input after it disconnected itself.
    EXPECT_EQ(buffers.load(), 5);
    EXPECT_FALSE(input.IsConnected());
    // Only bystander remains attached to the source.
    EXPECT_EQ(source.GetSinkCount(), 1);
}

TEST(QDSignalPinThreads, TheMainThreadFreesASinkWhileAWorkerDelivers)
{
    Log first, second;
    PIN(TQDKNRealSourcePin, source, nullptr, nullptr, nullptr);
    // Built with Construct rather than PIN so the test can free it midway while the producer runs.
    auto* leaving = kv::platform::Construct<TQDKNRealSinkPin>(nullptr, nullptr, first.Handler());
    PIN(TQDKNRealSinkPin, staying, nullptr, nullptr, second.Handler());
    ASSERT_TRUE(leaving->Connect(&source) && staying.Connect(&source));
    {
        Producer producer(source);
        ASSERT_TRUE(Eventually([&] { return first.Snapshot().size() >= 3; }));
        // Free runs on the main thread while deliveries continue; first must still end with a
        // single stop.
        leaving->Free();
        const std::size_t after = second.Snapshot().size();
        // Waits for more than three further events on staying, showing delivery to the remaining
        // sink goes on after the free.
        ASSERT_TRUE(Eventually([&] { return second.Snapshot().size() > after + 3; }));
    }
    ExpectEndsWithOneStop(first.Snapshot());
    EXPECT_EQ(source.GetSinkCount(), 1);
}
