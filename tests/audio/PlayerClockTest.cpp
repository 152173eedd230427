// Sources on their own threads, driven by the manual ticker, and results
// posted to the main thread. The file player on its own clock: the
// period is the buffer's exact duration, and the end of the stream, found
// on the clock thread, stops the player on the main thread.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "audio/analysis/HCSpectrum.h"
#include "audio/sources/HCWavePlayer.h"
#include "audio/streams/HCPumping.h"
#include "tests/audio/ChainTestSupport.h"
#include "tests/framework/WaitSupport.h"

using namespace chaintest;
using kv::platform::Construct;
using kv::platform::Owned;

namespace {

class PlayerClockTest : public TickedChainTest {
protected:
    // What the player's OnStop saw; outlives the rig, whose player may stop as it goes.
    std::atomic<int> stops_{0};
    std::thread::id stoppedOn_;
    PlayerRig rig_;
    THCWavePlayer* player_ = rig_.Player.get();
    Recorder& record_ = rig_.Record;

    // The player's questions for room are answered with room_ and counted.
    // While park_ is set, the next question is held (parked_ tells) until
    // Unpark.
    void AnswerRoom()
    {
        record_.OnOperation = [this](IKNNotifyOperation* AOperation) {
            if (auto* query = AOperation->Instance()->As<THCQueryRoomOperation>()) {
                query->Room = room_.load();
                ++asked_;
                if (park_.exchange(false)) {
                    parked_ = true;
                    unparked_.wait(false);
                }
            }
        };
    }
    void Unpark()
    {
        unparked_ = true;
        unparked_.notify_all();
    }
    // Seconds at 44,100 Hz whose frames count themselves.
    std::string RampFile(std::size_t ASeconds = 1)
    {
        std::vector<std::int16_t> ramp(44100 * ASeconds);
        for (std::size_t i = 0; i < ramp.size(); ++i)
            ramp[i] = static_cast<std::int16_t>(i % 30000);
        return Write(Pcm16Wave({ramp}));
    }
    std::atomic<bool> room_{false};
    std::atomic<int> asked_{0};
    std::atomic<bool> park_{false}, parked_{false}, unparked_{false};
};

}  // namespace

// 1,024 frames at 44,100 Hz last 232,200 units (23.22 ms): 430 buffers in
// 10 s, where a period of whole milliseconds (23 ms) would give 434.
TEST_F(PlayerClockTest, PeriodIsTheBufferDuration)
{
    player_->SetFileName(Write(Pcm16Wave({std::vector<std::int16_t>(441000, 3)})));
    ASSERT_TRUE(player_->IsPump());
    ASSERT_NE(player_->ClockGen(), nullptr);
    EXPECT_EQ(player_->FrameDelay(), 23);
    ticks_.Tick(10000);
    EXPECT_EQ(player_->ClockGen()->ReleaseCount(), 430);
    EXPECT_TRUE(Eventually([&] { return record_.BufferCount() == 430; }));
    player_->Stop();
    EXPECT_EQ(player_->ClockGen(), nullptr);
}

TEST_F(PlayerClockTest, EndOfStreamStopsOnTheMainThread)
{
    player_->FOnStop = [this](kv::platform::Persistent*) {
        stoppedOn_ = std::this_thread::get_id();
        ++stops_;
    };
    player_->SetFileName(Write(Pcm16Wave({std::vector<std::int16_t>(2500, 3)})));
    ticks_.Tick(100);  // 4 periods: three buffers, then the end
    ASSERT_TRUE(dispatcher_.RunUntil([&] { return stops_.load() > 0; }, std::chrono::seconds(10)));
    EXPECT_EQ(stoppedOn_, std::this_thread::get_id());
    EXPECT_EQ(record_.BufferCount(), 3u);
    EXPECT_EQ(record_.Count("endstop"), 1);
    EXPECT_EQ(player_->ClockGen(), nullptr);
    EXPECT_FALSE(player_->GetEnabled());
    ticks_.Tick(100);
    dispatcher_.ProcessPending();
    EXPECT_EQ(stops_.load(), 1);
}

// On its own clock the player reads only what downstream has room for:
// a tick without room waits, owed, and once there is room the owed reads
// are made up at once (each asking first), so no frame is lost and the
// file keeps its place in time. At most a second of periods is owed, and
// owed reads are forgotten a second of periods after the last tick that
// found no room for its own read.
TEST_F(PlayerClockTest, OnItsOwnClockItReadsOnlyWhatDownstreamHasRoomForAndMakesUpWhatItOwes)
{
    // Room answered by a script: false, or room for one buffer a period
    // (a mix at the file's own pace), or room for all.
    enum Room { None, OneAPeriod, All };
    std::atomic<Room> room{None};
    std::atomic<std::int64_t> releasesBefore{0};
    std::atomic<std::size_t> buffersBefore{0};
    record_.OnOperation = [&](IKNNotifyOperation* AOperation) {
        auto* query = AOperation->Instance()->As<THCQueryRoomOperation>();
        if (!query)
            return;
        switch (room.load()) {
            case None: query->Room = false; break;
            case All: query->Room = true; break;
            case OneAPeriod:
                query->Room = record_.BufferCount() - buffersBefore <
                              static_cast<std::size_t>(player_->ClockGen()->ReleaseCount() - releasesBefore);
                break;
        }
        ++asked_;  // counted once answered: the test moves on when it sees it
    };
    // APeriods more periods of the clock, their questions answered.
    const auto periods = [&](std::int64_t APeriods) {
        const std::int64_t target = player_->ClockGen()->ReleaseCount() + APeriods;
        while (player_->ClockGen()->ReleaseCount() < target)
            ticks_.Tick(1);
    };
    const auto expectInOrder = [&] {
        for (std::size_t b = 0; b < record_.BufferCount(); ++b)
            ASSERT_EQ(record_.Audio(b)->GetSample(0, 0), static_cast<std::int32_t>(b * 1024 % 30000)) << b;
    };
    // A second is 43 whole periods of 1,024 frames at 44,100 Hz.
    constexpr int kSecond = 43;
    // (periods without room, then periods of one read each, then one with
    // room for all: buffers read at that last one)
    const struct {
        int without, oneEach;
        std::size_t atLast;
    } cases[] = {{10, 0, 1 + 10}, {100, 0, 1 + kSecond}, {10, 30, 1 + 10}, {10, 60, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.without << " without room, " << c.oneEach << " with one each");
        room = None;
        player_->Stop();
        dispatcher_.ProcessPending();
        asked_ = 0;
        {
            std::lock_guard lock(record_.Mutex);
            record_.Buffers.clear();
            record_.Events.clear();
        }
        player_->SetFileName(RampFile(3));
        player_->Start();
        ASSERT_NE(player_->ClockGen(), nullptr);
        periods(c.without);
        ASSERT_TRUE(Eventually([&] { return asked_.load() == c.without; }));
        EXPECT_EQ(record_.BufferCount(), 0u);
        EXPECT_EQ(player_->GetPosition(), 0);
        buffersBefore = 0;
        releasesBefore = player_->ClockGen()->ReleaseCount();
        room = OneAPeriod;
        // Each such period asks for its own read and, while reads are owed,
        // for the first of them, which finds none: each waited for whole.
        int asked = c.without;
        for (int i = 0; i < c.oneEach; ++i) {
            periods(1);
            asked += i < kSecond ? 2 : 1;
            ASSERT_TRUE(Eventually([&] {
                return record_.BufferCount() == static_cast<std::size_t>(i + 1) && asked_.load() == asked;
            })) << i
                << ": " << record_.BufferCount() << " read, " << asked_.load() << " asked of " << asked;
        }
        const std::size_t before = record_.BufferCount();
        room = All;
        periods(1);
        ASSERT_TRUE(Eventually([&] {
            return asked_.load() == asked + static_cast<int>(c.atLast) && record_.BufferCount() == before + c.atLast;
        })) << record_.BufferCount() - before
            << " read, " << asked_.load() - asked << " asked";
        expectInOrder();
    }
    player_->Stop();
}

// Reads that downstream did not ask for (an external clock's pump, a
// resume's) ask for room first, as the player's own clock's do: without
// room nothing is read and nothing lost.
TEST_F(PlayerClockTest, ReadsThatDownstreamDidNotAskForAskForRoomFirst)
{
    AnswerRoom();
    player_->SetClockSource(TQDClockSource::csExternal);
    player_->SetFileName(RampFile());
    const auto pumpAndResume = [&] {
        player_->Pump();
        player_->SetPaused(true);
        player_->SetPaused(false);
    };
    pumpAndResume();
    EXPECT_EQ(asked_.load(), 2);
    EXPECT_EQ(record_.BufferCount(), 0u);
    EXPECT_EQ(player_->GetPosition(), 0);
    room_ = true;
    pumpAndResume();
    ASSERT_EQ(record_.BufferCount(), 2u);
    EXPECT_EQ(record_.Audio(0)->GetSample(0, 0), 0);
    EXPECT_EQ(record_.Audio(1)->GetSample(0, 0), 1024);
    player_->Stop();
}

// The player's lock is let go while a read asks for room: a close that
// comes meanwhile (here from the question itself) leaves nothing to read.
// The read is let go, the stream keeps its length, and its next play runs
// whole and ends without a read error.
TEST_F(PlayerClockTest, AStreamClosedWhileItsReadAsksForRoomIsNotReadAndLeavesNoError)
{
    std::atomic<int> errors{0};
    player_->SetOnError([&](kv::platform::Persistent*, const std::string&, std::int32_t, bool& AHandled) {
        ++errors;
        AHandled = true;
    });
    player_->FOnStop = [this](kv::platform::Persistent*) { ++stops_; };
    std::atomic<bool> closeOnQuestion{true};
    record_.OnOperation = [&](IKNNotifyOperation* AOperation) {
        if (AOperation->Instance()->Is<THCQueryRoomOperation>() && closeOnQuestion.exchange(false))
            player_->Close();
    };
    player_->SetFileName(Write(Pcm16Wave({std::vector<std::int16_t>(4096, 3)})));
    ticks_.Tick(24);  // one period: the question, and the close
    ASSERT_TRUE(Eventually([&] { return !closeOnQuestion.load() && !player_->IsOpen(); }));
    dispatcher_.ProcessPending();
    EXPECT_EQ(player_->Length(), 4096);
    EXPECT_EQ(record_.BufferCount(), 0u);

    player_->Start();
    ticks_.Tick(24 * 6);
    ASSERT_TRUE(dispatcher_.RunUntil([&] { return stops_.load() > 0; }, std::chrono::seconds(10)));
    EXPECT_EQ(record_.BufferCount(), 4u);
    EXPECT_EQ(errors.load(), 0);
}

// A new file that continues the stream (RestartOnNewFile off) closes the
// old one while ticks read on the clock's thread: each buffer read comes
// whole from one file, and nothing reports a read error.
TEST_F(PlayerClockTest, ChangingTheFileWhileTicksReadLeavesEachBufferWholeAndNoError)
{
    std::atomic<int> errors{0};
    player_->SetOnError([&](kv::platform::Persistent*, const std::string&, std::int32_t, bool& AHandled) {
        ++errors;
        AHandled = true;
    });
    const std::string files[] = {Write(Pcm16Wave({std::vector<std::int16_t>(441000, 1)}), "one.wav"),
                                 Write(Pcm16Wave({std::vector<std::int16_t>(441000, 2)}), "two.wav")};
    player_->SetRestartOnNewFile(false);
    player_->SetFileName(files[0]);
    std::atomic<bool> ticking{true};
    std::thread ticker([&] {
        while (ticking.load())
            ticks_.Tick(23);
    });
    // Until both have had their turns many times over.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (int changes = 1;
         (changes <= 200 || record_.BufferCount() < 100) && std::chrono::steady_clock::now() < deadline; ++changes) {
        player_->SetFileName(files[changes % 2]);
        dispatcher_.ProcessPending();
    }
    ticking = false;
    ticker.join();
    player_->Stop();
    dispatcher_.ProcessPending();
    EXPECT_EQ(errors.load(), 0);
    ASSERT_GT(record_.BufferCount(), 0u);
    for (std::size_t b = 0; b < record_.BufferCount(); ++b) {
        auto buffer = record_.Audio(b);
        const std::int32_t first = buffer->GetSample(0, 0);
        ASSERT_TRUE(first == 1 || first == 2) << "buffer " << b;
        for (std::uint32_t k = 0; k < buffer->GetSize(); ++k)
            ASSERT_EQ(buffer->GetSample(k, 0), first) << "buffer " << b << " frame " << k;
    }
}

// The stream's getters run on any thread (the window's, while a file plays)
// and take the section that reads hold, not the player's lock: a stop
// section lets that lock be passed. Here a read parked in its room question
// comes back while a stop from downstream holds its section (in OnStop),
// and reads its buffer, while another thread reads the stream throughout.
TEST_F(PlayerClockTest, TheStreamIsReadSafelyWhileAReadPassesAStop)
{
    park_ = true;
    room_ = true;
    AnswerRoom();
    player_->FOnStop = [this](kv::platform::Persistent*) {
        Unpark();
        EXPECT_TRUE(Eventually([&] { return record_.BufferCount() == 1; }));
    };
    player_->SetFileName(RampFile());
    std::atomic<bool> reading{true};
    std::atomic<int> reads{0}, wrong{0}, closedReads{0};
    std::thread reader([&] {
        while (reading.load()) {
            const std::int64_t position = player_->GetPosition();
            const std::int64_t time = player_->GetPositionTime();
            const std::uint32_t rate = player_->GetWaveFormat().Format.nSamplesPerSec;
            const std::int64_t duration = player_->Duration();
            // Closed, the stream answers no rate, and so no times.
            const bool fine = (position == 0 || position == 1024) && (time == 0 || time == 232199) &&
                              (rate == 44100 || rate == 0) && (duration == 10000000 || duration == 0) &&
                              player_->Length() == 44100 && player_->FrameDelay() == 23;
            if (!fine)
                ++wrong;
            if (!player_->IsOpen())
                ++closedReads;
            ++reads;
        }
    });
    const auto readsOn = [&] {
        const int now = reads.load();
        return Eventually([&] { return reads.load() > now + 10; });
    };
    EXPECT_TRUE(readsOn());
    ticks_.Tick(24);  // one period: its read asks for room and parks
    EXPECT_TRUE(Eventually([&] { return parked_.load(); }));
    EXPECT_TRUE(readsOn());
    // Its OnStop lets the parked read go on and waits for its buffer.
    auto stop = KNMakeOperation<TKNStopOperation>();
    rig_.Sink->Notify(stop.get());
    EXPECT_TRUE(readsOn());
    reading = false;
    reader.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_GT(closedReads.load(), 0);
    ASSERT_EQ(record_.BufferCount(), 1u);
    EXPECT_EQ(record_.Audio(0)->GetSample(0, 0), 0);
    EXPECT_FALSE(player_->IsOpen());
    EXPECT_EQ(player_->GetPosition(), 1024);
}

// Results computed on a worker thread reach the main thread as one notice
// per window and channel, each delivery reporting every channel.
TEST_F(TickedChainTest, AnalyserPostsOneNoticePerWindow)
{
    // Declared before the analyser, whose results they take.
    std::vector<std::int32_t> channels;
    std::thread::id deliveredOn;
    Owned<THCSpectrum> spectrum{Construct<THCSpectrum>(nullptr)};
    spectrum->SetOnFrequencyResult([&](kv::platform::Persistent*, std::int32_t c, double, double) {
        channels.push_back(c);
        deliveredOn = std::this_thread::get_id();
    });
    Owned<THCKNAudioSourcePin> source{Construct<THCKNAudioSourcePin>(nullptr, nullptr, nullptr)};
    ASSERT_TRUE(spectrum->GetInputPin()->Connect(source.get()));
    std::thread worker([&] {
        THCWaveFormatExtensible format{};
        FillWaveFormat(format, 44100, 16, 2, 0);
        auto start = KNMakeOperation<TKNStartWaveOperation>(format, false);
        source->Notify(start.get());
        const wavebytes::Bytes bytes = Interleave16({Tone(1000, 8000, 512), Tone(3000, 8000, 512)});
        auto buffer = THCAudioBuffer::CreateDataEx(bytes.data(), 44100, 16, 2, 512, 0);
        source->SubmitBuffer(*buffer);
    });
    worker.join();
    // Two windows on each of two channels: four notices of two events each.
    ASSERT_TRUE(dispatcher_.RunUntil([&] { return channels.size() >= 8; }, std::chrono::seconds(10)));
    dispatcher_.ProcessPending();
    EXPECT_EQ(channels, (std::vector<std::int32_t>{0, 1, 0, 1, 0, 1, 0, 1}));
    EXPECT_EQ(deliveredOn, std::this_thread::get_id());
}
