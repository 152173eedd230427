// The monitoring output on the virtual wave device: the prefill, stop
// against end-stop, a start-wave waiting behind an open stream (and the
// held start sent twice), flushing, Enabled, the master-pump probe, the
// device errors, the obsolete stored properties, and reopening handed to
// the main thread.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <numeric>
#include <string>
#include <utility>
#include <vector>

#include "AudioPinFixtures.h"
#include "audio/devices/HCAudioOut.h"
#include "platform/MainThreadDispatcher.h"
#include "platform/wave/virtual/VirtualWaveBackend.h"
#include "tests/framework/WaitSupport.h"

using namespace kv::platform;
using audiotest::Source;

namespace {

using K = VirtualEvent::Kind;

class AudioOut : public ::testing::Test {
protected:
    static constexpr std::uint32_t kFrames = 1024;

    void SetUp() override
    {
        VirtualWaveBackend::Options o;
        o.playback = {"Speakers", "Headphones"};
        backend_ = std::make_shared<VirtualWaveBackend>(std::move(o));
        previous_ = InstallWaveBackend(backend_);
        SetMainThreadDispatcher(&dispatcher_);
        out_.reset(Construct<THCAudioOut>(nullptr));
        ASSERT_TRUE(out_->GetInputPin()->Connect(source_.Pin.get()));
    }
    void TearDown() override
    {
        out_.reset();
        EXPECT_EQ(WaveOpenDeviceCount(), 0u);
        SetMainThreadDispatcher(nullptr);
        InstallWaveBackend(previous_);
    }

    // Playback events of device 0, in order.
    std::vector<K> Kinds()
    {
        std::vector<K> kinds;
        for (const VirtualEvent& e : backend_->Events())
            if (e.direction == WaveDirection::Playback)
                kinds.push_back(e.kind);
        return kinds;
    }
    int Count(K AKind)
    {
        int n = 0;
        for (K k : Kinds())
            n += k == AKind;
        return n;
    }
    // The device closed and the notify thread done with it: operations
    // that arrive while it closes pass by unhandled.
    bool Closed() { return WaveOpenDeviceCount() == 0 && out_->Lock()->Instance()->GetCounts().InStopCount == 0; }
    std::size_t Written()
    {
        std::lock_guard lock(*out_->Params());
        return out_->Params()->GetList().size();
    }
    void Buffers(int ACount, int32_t AValue = 100)
    {
        for (int i = 0; i < ACount; ++i)
            source_.SendFrames(kFrames, AValue + i);
    }
    // Lets the device play ACount buffers.
    void Play(int ACount) { backend_->Step(WaveDirection::Playback, 0, std::uint64_t{kFrames} * ACount); }
    void CollectErrors()
    {
        out_->SetOnError([this](Persistent*, const std::string& AText, std::int32_t ACode, bool& AHandled) {
            std::lock_guard lock(errorsSection_);
            errors_.emplace_back(AText, ACode);
            AHandled = true;
        });
    }
    std::vector<std::pair<std::string, std::int32_t>> Errors()
    {
        std::lock_guard lock(errorsSection_);
        return errors_;
    }

    std::shared_ptr<VirtualWaveBackend> backend_;
    std::shared_ptr<WaveBackend> previous_;
    PlainMainThreadDispatcher dispatcher_;
    Source source_{44100};
    Owned<THCAudioOut> out_;
    std::mutex errorsSection_;
    std::vector<std::pair<std::string, std::int32_t>> errors_;
};

TEST_F(AudioOut, ThirteenBuffersLeaveTheDevicePausedAndTheFourteenthRestartsIt)
{
    source_.Start();
    Buffers(13);
    EXPECT_TRUE(out_->IsPaused());
    EXPECT_EQ(Kinds(), (std::vector<K>{K::Open, K::Pause}));
    EXPECT_EQ(Written(), 13u);
    Buffers(1);
    EXPECT_FALSE(out_->IsPaused());
    EXPECT_EQ(Kinds(), (std::vector<K>{K::Open, K::Pause, K::Restart}));

    // Played in order, each buffer's own samples.
    Play(14);
    ASSERT_TRUE(Eventually([&] { return backend_->PlayedCount() == 14 && Written() == 0; }));
    const auto played = backend_->Played(0);
    auto expected = THCAudioBuffer::CreateWaveFormat(source_.Format, kFrames);
    expected->SetValue(105);
    ASSERT_EQ(played.size(), 14u);
    EXPECT_EQ(played[5],
              std::vector<std::uint8_t>(expected->GetReadData(), expected->GetReadData() + expected->GetByteSize()));
}

TEST_F(AudioOut, AStopClosesAtOnceAndAnEndStopLetsTheWrittenBuffersPlayOut)
{
    for (bool endStop : {false, true}) {
        SCOPED_TRACE(endStop ? "end-stop" : "stop");
        source_.Start();
        Buffers(10);  // all written while prefilling, the device paused
        ASSERT_EQ(Written(), 10u);
        const std::uint64_t playedBefore = backend_->PlayedCount();
        if (endStop) {
            source_.Pin->EndStop();
            EXPECT_EQ(WaveOpenDeviceCount(), 1u);
            Play(9);
            ASSERT_TRUE(Eventually([&] { return backend_->PlayedCount() - playedBefore == 9; }));
            EXPECT_EQ(WaveOpenDeviceCount(), 1u);
            Play(1);
            ASSERT_TRUE(Eventually([&] { return Closed(); }));
            EXPECT_EQ(backend_->PlayedCount() - playedBefore, 10u);
        } else {
            source_.Send<TKNStopOperation>();
            ASSERT_TRUE(Eventually([&] { return Closed(); }));
            EXPECT_EQ(backend_->PlayedCount(), playedBefore);
        }
        EXPECT_EQ(Written(), 0u);
    }
}

TEST_F(AudioOut, WhileRunningOnlyTheNextBufferIsWrittenAndThePlaybackThreadWritesTheRest)
{
    out_->SetPrefillInterval(0);
    source_.Start();
    Buffers(6);
    EXPECT_EQ(Written(), 2u);
    EXPECT_EQ(out_->QueuedOperations(), 4);
    Play(6);
    ASSERT_TRUE(Eventually([&] { return backend_->PlayedCount() == 6; }));
    EXPECT_EQ(out_->QueuedOperations(), 0);
}

// More played buffers coming back at once than the playback thread's
// wake-ups can count (it is held up meanwhile): every one is taken back,
// and playback goes on.
TEST_F(AudioOut, ABurstOfMoreReturnedBuffersThanTheWakeUpCapStillPlaysEveryOne)
{
    constexpr int kBurst = THCWaveThread::kMaxPendingRecords + 500;
    // A prefill longer than the burst: every buffer is written at once.
    out_->SetPrefillInterval(1000000);
    source_.Start();
    Buffers(kBurst + 2);
    ASSERT_EQ(Written(), kBurst + 2u);
    source_.Send<TKNQDResumeOperation>();
    {
        // The playback thread waits in the first returned buffer's step.
        std::lock_guard lock(*out_->Params());
        Play(kBurst + 2);
        ASSERT_TRUE(Eventually([&] { return backend_->PlayedCount() == kBurst + 2u; }));
    }
    ASSERT_TRUE(Eventually([&] { return Written() == 0; }));
    Buffers(1);
    Play(1);
    EXPECT_TRUE(Eventually([&] { return backend_->PlayedCount() == kBurst + 3u && Written() == 0; }));
}

// A stalled process hands the output a burst of buffers at once while the
// device goes on playing (the analysis keeps every frame). The monitoring
// bounds its own latency: the oldest waiting audio is dropped, as a sound
// card drops it after an overrun, and the device is not fed beyond about
// the prefill. What plays stays in order and goes on with the newest audio;
// the end-stop behind the burst still closes the device after it.
TEST_F(AudioOut, ABurstAfterAStallDropsTheOldestWaitingAudioAndTheLatencyComesBack)
{
    struct Case {
        std::uint32_t rate;
        std::uint32_t prefill;
        std::size_t running;  // buffers the device holds once running
    };
    const Case cases[] = {{44100, 300, 14}, {8000, 300, 3}, {44100, 0, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, prefill " << c.prefill);
        Source source(c.rate);
        out_.reset(Construct<THCAudioOut>(nullptr));
        out_->SetPrefillInterval(c.prefill);
        ASSERT_TRUE(out_->GetInputPin()->Connect(source.Pin.get()));
        const std::size_t playedBefore = backend_->Played(0).size();
        const double bufferMs = kFrames * 1000.0 / c.rate;
        // About the prefill plus a little: two buffers and 200 ms.
        const double bound = c.prefill + 2 * bufferMs + 200;
        auto heldMs = [&] { return (Written() + out_->QueuedOperations()) * bufferMs; };

        int value = 0;
        source.Start();
        for (std::size_t i = 0; i < c.running; ++i)
            source.SendFrames(kFrames, value++);
        ASSERT_EQ(Written(), c.running);
        ASSERT_FALSE(out_->IsPaused());

        // The burst: 25 buffers for each one played, 225 in all, then the
        // steady pace again.
        std::uint64_t played = 0;
        for (int round = 0; round < 9 + 20; ++round) {
            for (int i = 0; i < (round < 9 ? 25 : 1); ++i)
                source.SendFrames(kFrames, value++);
            EXPECT_LE(heldMs(), bound);
            const int queued = out_->QueuedOperations();
            ASSERT_GT(queued, 0);
            Play(1);
            ++played;
            // The returned buffer's place at the device is taken by the
            // oldest waiting one, and by no more.
            ASSERT_TRUE(Eventually([&] {
                return backend_->PlayedCount() - playedBefore == played && out_->QueuedOperations() == queued - 1 &&
                       Written() == c.running;
            })) << Written()
                << " written, " << out_->QueuedOperations() << " waiting";
        }
        EXPECT_LE(heldMs(), bound);

        source.Pin->EndStop();
        Play(100);
        ASSERT_TRUE(Eventually([&] { return Closed(); }));
        EXPECT_EQ(Written(), 0u);
        EXPECT_EQ(out_->QueuedOperations(), 0);
        // In order, the first buffers whole, the newest last.
        std::vector<int> values;
        const auto all = backend_->Played(0);
        for (std::size_t i = playedBefore; i < all.size(); ++i) {
            std::int16_t sample;
            std::memcpy(&sample, all[i].data(), sizeof sample);
            values.push_back(sample);
        }
        ASSERT_GE(values.size(), c.running + 20);
        for (std::size_t i = 0; i < c.running; ++i)
            EXPECT_EQ(values[i], static_cast<int>(i));
        EXPECT_TRUE(std::is_sorted(values.begin(), values.end()) &&
                    std::adjacent_find(values.begin(), values.end()) == values.end());
        EXPECT_EQ(values.back(), value - 1);
        EXPECT_LT(values.size(), static_cast<std::size_t>(value));  // some were dropped
    }
}

// Running past its prefill, the device has played down to 3 buffers (69 ms)
// when a burst arrives: it has room for all of it, so every buffer is
// written at once by the delivering thread and played in order, none
// dropped; a burst never waits for played buffers to come back.
TEST_F(AudioOut, ABurstThatFitsTheRunningDeviceIsWrittenAtOnceAndPlayedWhole)
{
    for (int burst : {5, 8}) {
        SCOPED_TRACE(testing::Message() << "a burst of " << burst);
        Source source(44100);
        out_.reset(Construct<THCAudioOut>(nullptr));
        ASSERT_TRUE(out_->GetInputPin()->Connect(source.Pin.get()));
        const std::size_t playedBefore = backend_->Played(0).size();

        int value = 0;
        source.Start();
        for (; value < 14; ++value)
            source.SendFrames(kFrames, value);
        ASSERT_FALSE(out_->IsPaused());
        Play(11);
        ASSERT_TRUE(Eventually([&] { return backend_->Played(0).size() - playedBefore == 11 && Written() == 3; }));

        for (int i = 0; i < burst; ++i)
            source.SendFrames(kFrames, value++);
        EXPECT_EQ(Written(), 3u + burst);
        EXPECT_EQ(out_->QueuedOperations(), 0);
        EXPECT_EQ(out_->DroppedBuffers(), 0);

        source.Pin->EndStop();
        Play(100);
        ASSERT_TRUE(Eventually([&] { return Closed(); }));
        std::vector<int> values;
        const auto all = backend_->Played(0);
        for (std::size_t i = playedBefore + 11; i < all.size(); ++i) {
            std::int16_t sample;
            std::memcpy(&sample, all[i].data(), sizeof sample);
            values.push_back(sample);
        }
        std::vector<int> expected(3 + burst);
        std::iota(expected.begin(), expected.end(), 11);
        EXPECT_EQ(values, expected);
    }
}

TEST_F(AudioOut, AnEndStopOfAStreamShorterThanThePrefillPlaysItOut)
{
    source_.Start();
    Buffers(3);
    source_.Pin->EndStop();
    Play(3);
    ASSERT_TRUE(Eventually([&] { return WaveOpenDeviceCount() == 0; }));
    EXPECT_EQ(backend_->PlayedCount(), 3u);
}

TEST_F(AudioOut, ANewStartWaitsFirstInTheListUntilAFlushEmptiesIt)
{
    source_.Start();
    Buffers(2);
    source_.Start();  // a new stream while the first was never stopped
    Buffers(3);
    source_.Send<TKNQDPauseOperation>();
    EXPECT_EQ(Written(), 2u);
    EXPECT_EQ(out_->QueuedOperations(), 5);
    EXPECT_EQ(Count(K::Open), 1);

    // Behind it only the newest 100 buffers wait; the pause stays.
    Buffers(120);
    EXPECT_EQ(out_->QueuedOperations(), 1 + 1 + 100);
    EXPECT_EQ(out_->DroppedBuffers(), 3 + 120 - 100);
    EXPECT_EQ(Written(), 2u);

    source_.Send<TKNFlushStreamOperation>();
    EXPECT_EQ(out_->QueuedOperations(), 0);
    EXPECT_TRUE(Eventually([&] { return Written() == 0; }));  // the reset handed them back
    EXPECT_EQ(Kinds().back(), K::Pause);
    Buffers(1);
    EXPECT_EQ(Written(), 1u);
    EXPECT_TRUE(out_->IsPaused());  // prefilling again
}

TEST_F(AudioOut, TheHeldStartSentTwiceToASinkConnectedFromTheSourceSideIsSkipped)
{
    out_->GetInputPin()->Disconnect();
    Source other(44100);
    other.Start();  // held by the pin, sent to sinks connected later
    ASSERT_TRUE(other.Pin->Connect(out_->GetInputPin()));
    for (int i = 0; i < 14; ++i)
        other.SendFrames(kFrames, i);
    EXPECT_EQ(out_->QueuedOperations(), 0);
    EXPECT_EQ(Count(K::Open), 1);
    EXPECT_EQ(Count(K::Restart), 1);
    out_->GetInputPin()->Disconnect();
}

TEST_F(AudioOut, DisabledItKeepsOnlyTheFormatAndReopensWithItWhenEnabled)
{
    out_->SetEnabled(false);
    EXPECT_FALSE(out_->GetEnablePin()->GetValue());
    source_.Start();
    Buffers(3);
    EXPECT_EQ(WaveOpenDeviceCount(), 0u);
    EXPECT_EQ(out_->QueuedOperations(), 0);
    ASSERT_TRUE(out_->GetWaveFormat().has_value());
    EXPECT_EQ(out_->GetWaveFormat()->Format.nSamplesPerSec, 44100u);
    source_.Send<TKNStopOperation>();
    EXPECT_FALSE(out_->GetWaveFormat().has_value());

    source_.Start();
    out_->SetEnabled(true);
    EXPECT_TRUE(out_->GetEnablePin()->GetValue());
    EXPECT_EQ(Kinds(), (std::vector<K>{K::Open, K::Pause}));
    Buffers(14);
    EXPECT_EQ(Count(K::Restart), 1);

    // Disabled while playing: nothing more is written, the device runs dry.
    out_->SetEnabled(false);
    Buffers(5);
    EXPECT_EQ(Written(), 14u);
    EXPECT_EQ(WaveOpenDeviceCount(), 1u);
    out_->SetEnabled(true);
    EXPECT_EQ(Count(K::Open), 2);
    EXPECT_TRUE(out_->IsPaused());
    EXPECT_EQ(Written(), 0u);
}

TEST_F(AudioOut, MasterPumpingAnswersARequestOnlyWhenEnabledItWinsAndTheProbeOpens)
{
    struct Case {
        const char* name;
        bool enabled;
        TKNPumpType type;
        std::int32_t priority;
        bool probeFails;
        bool answered;
    };
    const Case cases[] = {
        {"off by default", false, TKNPumpType::ptMaster, 0, false, false},
        {"capture keeps its claim", true, TKNPumpType::ptHardware, 0, false, false},
        {"a lower hardware claim", true, TKNPumpType::ptHardware, -1, false, true},
        {"a mixer's claim", true, TKNPumpType::ptMaster, 5, false, true},
        {"the probe fails", true, TKNPumpType::ptMaster, 0, true, false},
    };
    Owned<Component> requester(Construct<Component>(nullptr));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        out_->GetMasterPumping()->SetEnabled(c.enabled);
        const int opensBefore = Count(K::Open);
        if (c.probeFails)
            backend_->InjectFailure(WaveCall::Open, kWaveBadDeviceId);
        auto op = KNMakeOperation<TKNPumpRequestOperation>(requester.get(), c.type, c.priority, 1.0f);
        source_.Pin->Notify(op.get());
        auto* request = op->Instance()->As<TKNPumpRequestOperation>();
        EXPECT_EQ(request->Pump == out_.get(), c.answered);
        EXPECT_EQ(out_->Params()->GetIsPump(), c.answered);
        if (c.answered) {
            EXPECT_EQ(request->PumpType, TKNPumpType::ptHardware);
            EXPECT_EQ(request->PumpPriority, 0);
        }
        // The probe is opened and closed at once; none is made when disabled.
        EXPECT_EQ(Count(K::Open) - opensBefore, c.answered ? 1 : 0);
        EXPECT_EQ(WaveOpenDeviceCount(), 0u);
    }
}

TEST(AudioOutProbe, TheProbeFormatIsMonoSixteenBitsAt11025Hz)
{
    const THCWaveFormatExtensible f = THCAudioOut::ProbeFormat();
    EXPECT_EQ(f.Format.wFormatTag, 0xFFFE);
    EXPECT_EQ(f.Format.nChannels, 1);
    EXPECT_EQ(f.Format.nSamplesPerSec, 11025u);
    EXPECT_EQ(f.Format.nAvgBytesPerSec, 22050u);
    EXPECT_EQ(f.Format.nBlockAlign, 2);
    EXPECT_EQ(f.Format.wBitsPerSample, 16);
    EXPECT_EQ(f.Format.cbSize, 22);
    EXPECT_EQ(f.wValidBitsPerSample, 16);
    EXPECT_EQ(f.dwChannelMask, 1u);
    EXPECT_EQ(CheckWaveFormat(HCToWaveFormat(f)), kWaveOk);
    const kv::platform::WaveFormat w = HCToWaveFormat(f);
    EXPECT_EQ(std::memcmp(w.subFormat, kWavePcmSubFormat, 16), 0);
}

TEST_F(AudioOut, AsPumpItPullsOnceForEachStartPumpAndEachBufferWhilePrefilling)
{
    out_->GetMasterPumping()->SetEnabled(true);
    source_.Start();
    auto op = KNMakeOperation<TKNPumpRequestOperation>(nullptr, TKNPumpType::ptMaster, 0, 1.0f);
    source_.Pin->Notify(op.get());
    ASSERT_TRUE(out_->Params()->GetIsPump());
    source_.Send<TKNStartPumpOperation>();
    EXPECT_EQ(source_.MasterPumps, 2);
    Buffers(3);
    EXPECT_EQ(source_.MasterPumps, 5);
}

TEST_F(AudioOut, DeviceErrorsGiveTheirTextsAndAFailedOpenLeavesTheDeviceClosed)
{
    struct Case {
        WaveCall call;
        const char* text;
    };
    const Case cases[] = {
        {WaveCall::Open, "Can't open audio device."},       {WaveCall::Pause, "Can't pause audio device."},
        {WaveCall::Restart, "Can't restart audio device."}, {WaveCall::Reset, "Can't restart audio device."},
        {WaveCall::Close, "Can't close audio device."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // A source of its own: a held start would open the device at connection.
        Source source(44100);
        out_.reset(Construct<THCAudioOut>(nullptr));
        ASSERT_TRUE(out_->GetInputPin()->Connect(source.Pin.get()));
        errors_.clear();
        CollectErrors();
        backend_->InjectFailure(c.call, -5, 1, WaveDirection::Playback);
        source.Start();
        for (int i = 0; i < 14; ++i)
            source.SendFrames(kFrames, i);
        if (c.call == WaveCall::Open) {
            EXPECT_EQ(Written(), 0u);
        }
        out_.reset();  // closes the device
        const auto errors = Errors();
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0].first, c.text);
        EXPECT_EQ(errors[0].second, -5);
        // A device left open by a failed reset or close goes with the output.
        EXPECT_EQ(WaveOpenDeviceCount(), 0u);
    }
}

TEST_F(AudioOut, AnUnhandledDeviceErrorRaisesItsMessageToTheSender)
{
    backend_->InjectFailure(WaveCall::Open, 32, 1, WaveDirection::Playback);
    try {
        source_.Start();
        FAIL() << "no exception";
    } catch (const EQDException& e) {
        EXPECT_STREQ(e.what(), "Can't open audio device. - 32 - 20");
    }
}

TEST_F(AudioOut, ReopeningForANewStreamIsHandedToTheMainThreadFromThePlaybackThread)
{
    out_->SetPrefillInterval(0);
    source_.Start();
    Buffers(4);
    const WaveHandle first = out_->GetHOut();
    source_.Pin->EndStop();
    source_.Start();
    Buffers(2);
    EXPECT_EQ(out_->QueuedOperations(), 2 + 1 + 1 + 2);
    Play(4);
    // The playback thread meets the new start after the end-stop and
    // leaves the reopening to the main thread.
    ASSERT_TRUE(dispatcher_.RunUntil([&] { return Count(K::Open) == 2; }, std::chrono::seconds(10)));
    EXPECT_NE(out_->GetHOut(), first);
    EXPECT_EQ(WaveOpenDeviceCount(), 1u);
    EXPECT_EQ(out_->QueuedOperations(), 0);
    EXPECT_EQ(Written(), 2u);
}

TEST(AudioOutStorage, ObsoletePumpEntriesAreReadIntoMasterPumpingAndNeverWritten)
{
    RegisterClass(THCAudioOut::StaticClassInfo());
    Owned<THCAudioOut> out{Construct<THCAudioOut>(nullptr)};
    out->SetName("AudioOut1");
    const std::string text = WriteComponent(*out);
    for (const char* name : {"PumpPriority", "EnableMasterPumping", "PreFillEnabled"})
        EXPECT_EQ(text.find(name), std::string::npos) << text;

    std::string withObsolete = text;
    withObsolete.insert(withObsolete.find('\n') + 1,
                        "  PumpPriority = 7\n  EnableMasterPumping = True\n  PreFillEnabled = False\n");
    Owned<THCAudioOut> copy{Construct<THCAudioOut>(nullptr)};
    ReadComponent(withObsolete, *copy);
    EXPECT_EQ(copy->GetMasterPumping()->GetPriority(), 7);
    EXPECT_TRUE(copy->GetMasterPumping()->GetEnabled());
    EXPECT_EQ(copy->GetPrefillInterval(), 300u);
}

}  // namespace
