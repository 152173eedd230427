// The mixer across threads: its own clock, inputs fed from two threads while
// it ticks, channels removed while it delivers, and destruction while all of
// that runs.
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "AudioPinFixtures.h"
#include "audio/mixing/HCAudioMixer.h"
#include "framework/components/QDDeviceErrors.h"
#include "framework/pins/KNPinEventHooks.h"
#include "platform/MainThreadDispatcher.h"
#include "tests/framework/WaitSupport.h"

using kv::platform::Construct;
using kv::platform::Owned;
using kv::platform::Ref;
using namespace audiotest;

namespace {

// A running mixer (16-bit stereo, 1,024 frames at 44,100 Hz) that has made
// itself its chain's master, so its clock ticks.
struct ClockedMixer {
    explicit ClockedMixer(int AChannels) : Mixer(Construct<THCAudioMixer>(nullptr))
    {
        auto* format = Mixer->GetAudioFormat();
        format->SetEnabled(true);
        format->SetSampleRate(44100);
        format->SetBufferSize(1024);
        for (int i = 0; i < AChannels; ++i)
            Mixer->GetChannels()->Add();
        EXPECT_TRUE(Out.Pin->Connect(Mixer->GetOutputPin()));
    }
    THCKNQueuedAudioSinkPin* Input(int i) { return Mixer->GetChannels()->Items(i)->GetInputPin(); }
    void MakeMaster(Source& ASource, bool APaused = false)
    {
        ASource.Send<TKNPumpRequestOperation>(nullptr, TKNPumpType::ptSlave, 0, 0.0f);
        ASource.Start(APaused);  // the next start while running makes the clock
    }

    Sink Out;
    Owned<THCAudioMixer> Mixer;
};

TEST(AudioMixerThreads, TheClockMixesOnceTheMixerIsItsOwnMaster)
{
    EXPECT_EQ(THCAudioMixer::ClockPeriod(44100, 1024), 232200);
    EXPECT_EQ(THCAudioMixer::ClockPeriod(0, 1024), 0);
    ClockedMixer m(1);
    Source a(44100);
    ASSERT_TRUE(m.Input(0)->Connect(a.Pin.get()));
    a.Start(true);  // paused: each tick sends one silent buffer
    EXPECT_FALSE(m.Mixer->HasClock());
    m.MakeMaster(a, true);
    EXPECT_TRUE(m.Mixer->IsPump());
    EXPECT_TRUE(m.Mixer->HasClock());
    EXPECT_TRUE(Eventually([&] { return m.Out.BufferCount.load() >= 3; }));
    m.Mixer.reset();
}

TEST(AudioMixerThreads, FedFromTwoThreadsWhileTheClockTicksThenDestroyed)
{
    ClockedMixer m(2);
    Source a(44100), b(22050);
    ASSERT_TRUE(m.Input(0)->Connect(a.Pin.get()));
    ASSERT_TRUE(m.Input(1)->Connect(b.Pin.get()));
    a.Start();
    b.Start();
    m.MakeMaster(a);
    ASSERT_TRUE(m.Mixer->HasClock());

    std::atomic<bool> stop{false};
    auto feed = [&stop](Source& ASource, uint32_t AFrames) {
        while (!stop.load())
            ASource.SendFrames(AFrames, 1000);
    };
    std::thread first(feed, std::ref(a), 1024u), second(feed, std::ref(b), 512u);
    EXPECT_TRUE(Eventually([&] { return m.Out.BufferCount.load() >= 50; }));
    m.Mixer.reset();  // inputs still being fed, the clock still ticking
    stop.store(true);
    first.join();
    second.join();
    EXPECT_EQ(m.Out.Stops, 2);  // the output's stop, then the disconnect's
}

// The removal of a channel takes a stop section. Here it is wanted while the
// clock's thread delivers a mix (the mixer's lock released), and it is still
// held when that thread comes back: the thread's sections go on as passes.
// The output must go on once the removal is over.
struct RemovalDuringDelivery {
    // Each case removes channel 1 at least (of two, both fed by paused
    // sources, so every tick sends a silent buffer).
    struct Case {
        const char* Name;
        std::function<void(THCAudioMixer&)> Remove;
    };

    // The sink's next buffer is held until Release; its thread is then
    // watched until it has taken the mixer's lock back (or passed).
    std::atomic<bool> HoldNext{false}, InDelivery{false}, Release{false}, Back{false};
    std::atomic<std::thread::id> Deliverer{};
    std::atomic<const TKNLock*> MixerLock{nullptr};

    struct BackWatch : IKNLockTraceListener {
        explicit BackWatch(RemovalDuringDelivery& AOwner) : Owner(AOwner) {}
        void LockEvent(const TKNLock* ALock, const void*, TKNLockEvent AEvent, std::thread::id AThread) override
        {
            if (ALock == Owner.MixerLock.load() && AEvent == TKNLockEvent::UnlockDestroy &&
                AThread == Owner.Deliverer.load() && Owner.Release.load())
                Owner.Back.store(true);
        }
        RemovalDuringDelivery& Owner;
    };
    // In the removal's stop section (a removed input is disconnected there):
    // lets the held delivery end and waits until its thread is back.
    struct DisconnectHook : IKNPinEventHook {
        explicit DisconnectHook(RemovalDuringDelivery& AOwner) : Owner(AOwner) {}
        void PinDisconnected(TKNBasicPin* APin, TKNPinObject*) override
        {
            if (!Removed.count(APin) || Owner.Release.exchange(true))
                return;
            Fired = Eventually([&] { return Owner.Back.load(); });
        }
        RemovalDuringDelivery& Owner;
        std::set<TKNBasicPin*> Removed;
        bool Fired = false;
    };

    void Run(const Case& ACase)
    {
        SCOPED_TRACE(ACase.Name);
        HoldNext = InDelivery = Release = Back = false;
        Source a(44100), b(44100), spare(44100);
        ClockedMixer m(2);
        m.Out.KeepBuffers = false;
        m.Out.OnOperation = [this](IKNNotifyOperation* AOperation) -> TKNNotifyResult {
            if (AOperation->Instance()->Is<TKNSuppliedBufferOperation>() && HoldNext.exchange(false)) {
                Deliverer.store(std::this_thread::get_id());
                InDelivery.store(true);
                Eventually([&] { return Release.load(); });
            }
            return 0;
        };
        MixerLock.store(m.Mixer->Lock()->Instance());
        ASSERT_TRUE(m.Input(0)->Connect(a.Pin.get()));
        ASSERT_TRUE(m.Input(1)->Connect(b.Pin.get()));
        a.Start(true);
        b.Start(true);
        m.MakeMaster(a, true);
        ASSERT_TRUE(m.Mixer->HasClock());
        ASSERT_TRUE(Eventually([&] { return m.Out.Supplied.load() >= 2; }));

        Ref<BackWatch> watch(new BackWatch(*this));
        Ref<DisconnectHook> hook(new DisconnectHook(*this));
        for (int i = 0; i < 2; ++i)
            hook->Removed.insert(m.Input(i));
        KNAddLockTraceListener(watch);
        KNAddPinEventHook(hook);
        HoldNext = true;
        const bool held = Eventually([&] { return InDelivery.load(); });
        ACase.Remove(*m.Mixer);
        Release = true;
        KNRemovePinEventHook(hook);
        KNRemoveLockTraceListener(watch);
        EXPECT_TRUE(held);
        EXPECT_TRUE(hook->Fired) << "the delivering thread never came back during the removal";

        // A channel that replaced the removed ones is fed too.
        for (int i = 0; i < m.Mixer->GetChannels()->Count(); ++i)
            if (!m.Input(i)->IsConnected()) {
                ASSERT_TRUE(m.Input(i)->Connect(spare.Pin.get()));
                spare.Start(true);
            }
        const int before = m.Out.Supplied.load();
        EXPECT_TRUE(Eventually([&] { return m.Out.Supplied.load() >= before + 5; }))
            << "the output stopped after the removal";
        m.Mixer.reset();
    }
};

TEST(AudioMixerThreads, OutputGoesOnAfterAChannelIsRemovedDuringADelivery)
{
    Owned<THCAudioMixer> donor(Construct<THCAudioMixer>(nullptr));
    donor->GetChannels()->Add();
    const RemovalDuringDelivery::Case cases[] = {
        {"Delete", [](THCAudioMixer& AMixer) { AMixer.GetChannels()->Delete(1); }},
        {"Clear", [](THCAudioMixer& AMixer) { AMixer.GetChannels()->Clear(); }},
        {"SetChannels", [&](THCAudioMixer& AMixer) { AMixer.SetChannels(donor->GetChannels()); }},
    };
    RemovalDuringDelivery removal;
    for (const auto& c : cases)
        removal.Run(c);
}

// A mix reads the channels on the clock's thread while the main thread adds
// one and moves it to the front.
TEST(AudioMixerThreads, ChannelsAddedAndMovedWhileTheClockMixes)
{
    Source a(44100);
    ClockedMixer m(1);
    m.Out.KeepBuffers = false;
    ASSERT_TRUE(m.Input(0)->Connect(a.Pin.get()));
    a.Start(true);
    m.MakeMaster(a, true);
    const auto moreBuffers = [&m] {
        const int before = m.Out.Supplied.load();
        return Eventually([&] { return m.Out.Supplied.load() >= before + 3; });
    };
    ASSERT_TRUE(moreBuffers());
    THCAudioMixerChannelItem* added = m.Mixer->GetChannels()->Add();
    EXPECT_TRUE(moreBuffers());  // the new channel has no source: the first one's mix goes on
    added->SetIndex(0);
    EXPECT_TRUE(moreBuffers());
    EXPECT_EQ(m.Mixer->GetInputPins()->Pins(1), m.Input(1));
    m.Mixer.reset();
}

// Two sinks on the output of a mixer with one channel; the first holds the
// buffer of value HeldValue, on the thread that delivers it, until Release.
// Each sink records what reaches it: "start", "stop" or a buffer's value.
struct HeldOutput : ::testing::Test {
    struct Recorder {
        std::mutex Section;
        std::vector<std::string> Seen;
        void Record(IKNNotifyOperation* AOperation)
        {
            TKNNotifyOperation* op = AOperation->Instance();
            std::string what = "other";
            if (auto* supplied = op->As<TKNSuppliedBufferOperation>())
                what = std::to_string(ValueOf(*supplied));
            else if (op->Is<TKNStartWaveOperation>())
                what = "start";
            else if (op->Is<TKNStopOperation>())
                what = "stop";
            std::lock_guard guard(Section);
            Seen.push_back(what);
        }
        std::vector<std::string> Get()
        {
            std::lock_guard guard(Section);
            return Seen;
        }
    };
    static int32_t ValueOf(TKNSuppliedBufferOperation& ASupplied)
    {
        return THCAudioBuffer::CreateUniversal(*ASupplied.Buffer)->GetSample(0, 0);
    }

    HeldOutput()
    {
        auto* format = Mixer->GetAudioFormat();
        format->SetEnabled(true);
        format->SetSampleRate(44100);
        format->SetBufferSize(1024);
        Mixer->GetChannels()->Add();
        Slow.KeepBuffers = Other.KeepBuffers = false;
        Slow.OnOperation = [this](IKNNotifyOperation* AOperation) -> TKNNotifyResult {
            First.Record(AOperation);
            if (auto* supplied = AOperation->Instance()->As<TKNSuppliedBufferOperation>())
                if (ValueOf(*supplied) == HeldValue && !Held.exchange(true))
                    Eventually([this] { return Release.load(); });
            return 0;
        };
        Other.OnOperation = [this](IKNNotifyOperation* AOperation) -> TKNNotifyResult {
            Second.Record(AOperation);
            return 0;
        };
        EXPECT_TRUE(Slow.Pin->Connect(Mixer->GetOutputPin()));
        EXPECT_TRUE(Other.Pin->Connect(Mixer->GetOutputPin()));
        EXPECT_TRUE(Mixer->GetChannels()->Items(0)->GetInputPin()->Connect(A.Pin.get()));
    }
    void ExpectBothSaw(const std::vector<std::string>& AExpected)
    {
        EXPECT_EQ(First.Get(), AExpected) << "first sink";
        EXPECT_EQ(Second.Get(), AExpected) << "second sink";
    }

    Recorder First, Second;
    int32_t HeldValue = 1000;
    std::atomic<bool> Held{false}, Release{false};
    Owned<THCAudioMixer> Mixer{Construct<THCAudioMixer>(nullptr)};
    Sink Slow, Other;
    Source A{44100};
};

// Meanwhile another thread stops the stream, mixes its tail, stops the
// output and starts a new stream with one buffer, without waiting for the
// held delivery. Once released, each sink has seen the same operations in
// the order they were made: the tail before the stop, nothing of the old
// stream after it.
TEST_F(HeldOutput, EverySinkSeesTheStreamsInTheOrderTheyWereMade)
{
    A.Start();
    std::thread mixing([this] { A.SendFrames(1024, 1000); });
    const bool held = Eventually([this] { return Held.load(); });
    std::atomic<bool> done{false};
    std::thread restart([&] {
        A.SendFrames(600, 2000);
        A.Send<TKNStopOperation>();
        Mixer->CheckInputsReady();  // a tick: the stream's last, partial block
        Mixer->StopOutput();
        A.Start();
        A.SendFrames(1024, 3000);
        done.store(true);
    });
    const bool finished = Eventually([&] { return done.load(); });
    Release.store(true);
    mixing.join();
    restart.join();
    EXPECT_TRUE(held);
    EXPECT_TRUE(finished) << "the restart waited for the held delivery";
    ExpectBothSaw({"start", "1000", "2000", "stop", "start", "3000"});
    Mixer.reset();
}

// The mixer is freed while a thread that mixed on its own (not through an
// input, whose delivery the tear-down waits for) holds a delivery: the final
// stop is left to that thread, released once the destructor has begun, and
// the destructor waits until it is out, before the output pin goes (its
// disconnection's stop comes last).
TEST_F(HeldOutput, TheFinalStopIsLeftToAThreadStillDelivering)
{
    struct ReleaseInDestructor : IKNLockTraceListener {
        explicit ReleaseInDestructor(HeldOutput& AOwner, const TKNLock* ALock) : Owner(AOwner), Lock(ALock) {}
        void LockEvent(const TKNLock* ALock, const void*, TKNLockEvent AEvent, std::thread::id AThread) override
        {
            // The tear-down's stop sections on the main thread: the second is the destructor's.
            if (ALock == Lock && AEvent == TKNLockEvent::StopCreate && AThread == Main && ++StopSections == 2) {
                Released = true;
                Owner.Release.store(true);
            }
        }
        HeldOutput& Owner;
        const TKNLock* Lock;
        std::thread::id Main = std::this_thread::get_id();
        int StopSections = 0;
        bool Released = false;
    };
    HeldValue = 0;
    A.Start(true);  // paused: each mix is one silent buffer
    std::thread mixing([this] { Mixer->CheckInputsReady(); });
    ASSERT_TRUE(Eventually([this] { return Held.load(); }));
    Ref<ReleaseInDestructor> release(new ReleaseInDestructor(*this, Mixer->Lock()->Instance()));
    KNAddLockTraceListener(release);
    Mixer.reset();
    KNRemoveLockTraceListener(release);
    Release.store(true);  // (when the release never came)
    mixing.join();
    EXPECT_TRUE(release->Released);
    ExpectBothSaw({"start", "0", "stop", "stop"});
}

// The main thread stops the output while another thread holds a delivery:
// the stop is left to that thread, and a receiver's raise on it, which that
// thread has no caller to give, reaches the main thread.
TEST_F(HeldOutput, AReceiversRaiseOnAStopDeliveredForAnotherThreadReachesTheMainThread)
{
    kv::platform::PlainMainThreadDispatcher dispatcher;
    kv::platform::SetMainThreadDispatcher(&dispatcher);
    Other.OnOperation = [this](IKNNotifyOperation* AOperation) -> TKNNotifyResult {
        Second.Record(AOperation);
        if (AOperation->Instance()->Is<TKNStopOperation>())
            throw EQDException("Can't close audio device. - 7 - 7");
        return 0;
    };
    A.Start();
    std::thread mixing([this] { A.SendFrames(1024, 1000); });
    const bool held = Eventually([this] { return Held.load(); });
    EXPECT_NO_THROW(Mixer->StopOutput()) << "left to the delivering thread";
    Release.store(true);
    mixing.join();
    EXPECT_TRUE(held);
    ExpectBothSaw({"start", "1000", "stop"});
    std::vector<std::string> raised;
    try {
        dispatcher.ProcessPending();
    } catch (const EQDException& e) {
        raised.push_back(e.what());
    }
    EXPECT_EQ(raised, std::vector<std::string>{"Can't close audio device. - 7 - 7"});
    kv::platform::SetMainThreadDispatcher(nullptr);
    Other.OnOperation = nullptr;
    Mixer.reset();
}

}  // namespace
