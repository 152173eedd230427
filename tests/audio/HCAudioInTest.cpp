// Sound-card capture on the virtual wave device (and ALSA's null PCM): the
// queue of 40 buffers, stopping, the pump negotiation, operations sent up
// by sinks, the device errors, Enabled both ways, records of an earlier
// opening, a failed open leaving the device closed, a device that fails
// while capturing, and the pool after a long run.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "AudioPinFixtures.h"
#include "audio/devices/HCAudioIn.h"
#include "framework/buffers/QDInternalStore.h"
#include "platform/MainThreadDispatcher.h"
#include "platform/wave/alsa/AlsaWaveBackend.h"
#include "platform/wave/virtual/VirtualWaveBackend.h"
#include "tests/framework/WaitSupport.h"

using namespace kv::platform;

namespace {

using audiotest::Sink;

class AudioIn : public ::testing::Test {
protected:
    static constexpr std::uint32_t kFrames = 1024;  // the default buffer size

    void SetUp() override { previous_ = InstallWaveBackend(backend_ = MakeBackend()); }
    static std::shared_ptr<VirtualWaveBackend> MakeBackend()
    {
        VirtualWaveBackend::Options o;
        VirtualSignal dc;
        dc.kind = VirtualSignal::Kind::Dc;
        dc.amplitude = 0.25;
        o.capture = {{"Line In", dc}, {"Mic", {}}, {"USB Mic", dc}};
        return std::make_shared<VirtualWaveBackend>(std::move(o));
    }
    void TearDown() override
    {
        in_.reset();
        EXPECT_EQ(WaveOpenDeviceCount(), 0u);
        InstallWaveBackend(previous_);
    }

    // Created by code, so it starts at once (Enabled is True by default).
    THCAudioIn* Create()
    {
        in_.reset(Construct<THCAudioIn>(nullptr));
        return in_.get();
    }
    std::size_t Listed()
    {
        std::lock_guard lock(*in_->Params());
        return in_->Params()->GetList().size();
    }
    std::vector<VirtualEvent::Kind> CaptureEvents()
    {
        std::vector<VirtualEvent::Kind> kinds;
        for (const VirtualEvent& e : backend_->Events())
            if (e.direction == WaveDirection::Capture)
                kinds.push_back(e.kind);
        return kinds;
    }

    std::shared_ptr<VirtualWaveBackend> backend_;
    std::shared_ptr<WaveBackend> previous_;
    Owned<THCAudioIn> in_;
};

using K = VirtualEvent::Kind;

TEST_F(AudioIn, QueuesFortyBuffersAndReplacesEachReturnedOneOnce)
{
    THCAudioIn* in = Create();
    Sink sink;
    ASSERT_TRUE(sink.Pin->Connect(in->GetOutputPin()));
    EXPECT_TRUE(in->Params()->GetIsPump());
    EXPECT_EQ(Listed(), 40u);
    // More buffers than were ever queued come back only if each is replaced.
    backend_->Step(WaveDirection::Capture, 0, 55 * kFrames);
    ASSERT_TRUE(Eventually([&] { return sink.BufferCount.load() == 55; }));
    ASSERT_TRUE(Eventually([&] { return Listed() == 40; }));
    std::lock_guard guard(sink.Section);
    for (const auto& b : sink.Buffers) {
        EXPECT_EQ(b->GetByteSize(), kFrames * 4);
        EXPECT_EQ(b->GetSample(0, 0), 8192);
        EXPECT_EQ(b->GetSample(kFrames - 1, 1), 8192);
    }
    ASSERT_EQ(sink.Starts.size(), 1u);
    EXPECT_EQ(sink.Starts[0].Format.nSamplesPerSec, 11025u);
}

TEST_F(AudioIn, StopReleasesEverythingAndSendsOneEndStop)
{
    THCAudioIn* in = Create();
    Sink sink;
    ASSERT_TRUE(sink.Pin->Connect(in->GetOutputPin()));
    backend_->Step(WaveDirection::Capture, 0, 3 * kFrames);
    ASSERT_TRUE(Eventually([&] { return sink.BufferCount.load() == 3; }));
    in->Stop();
    EXPECT_FALSE(in->GetEnabled());
    EXPECT_FALSE(in->GetEnablePin()->GetValue());
    EXPECT_EQ(Listed(), 0u);
    EXPECT_EQ(sink.EndStopCount(), 1);
    EXPECT_EQ(WaveOpenDeviceCount(), 0u);  // nothing can come back any more
    EXPECT_EQ(sink.BufferCount.load(), 3);
    in->Stop();  // disabled: nothing
    EXPECT_EQ(sink.EndStopCount(), 1);
    EXPECT_EQ(CaptureEvents(), (std::vector<K>{K::Open, K::Start, K::Reset, K::Reset, K::Close}));
}

TEST_F(AudioIn, ALostNegotiationOpensAndStartsButQueuesNothing)
{
    THCAudioIn* in = Create();
    in->SetEnabled(false);
    Sink sink;
    ASSERT_TRUE(sink.Pin->Connect(in->GetOutputPin()));
    sink.OnOperation = [&](IKNNotifyOperation* O) -> TKNNotifyResult {
        if (auto* request = O->Instance()->As<TKNPumpRequestOperation>())
            request->Pump = sink.Pin.get();
        return 0;
    };
    in->SetEnabled(true);
    EXPECT_TRUE(in->GetEnabled());
    EXPECT_FALSE(in->Params()->GetIsPump());
    EXPECT_TRUE(in->Params()->GetIsOpen());
    EXPECT_EQ(Listed(), 0u);
    EXPECT_EQ(CaptureEvents().back(), K::Start);
}

TEST_F(AudioIn, AStartWaveFromASinkStopsCaptureAndReopensTheDeviceUnstarted)
{
    THCAudioIn* in = Create();
    Sink sink;
    ASSERT_TRUE(sink.Pin->Connect(in->GetOutputPin()));
    THCWaveFormatExtensible mono;
    FillWaveFormat(mono, 8000, 16, 1, 4);
    sink.Pin->Notify(KNMakeOperation<TKNStartWaveOperation>(mono, false).get());
    EXPECT_FALSE(in->GetEnabled());
    EXPECT_EQ(sink.EndStopCount(), 1);
    EXPECT_TRUE(in->Params()->GetIsOpen());
    EXPECT_EQ(Listed(), 0u);
    EXPECT_EQ(CaptureEvents(), (std::vector<K>{K::Open, K::Start, K::Reset, K::Reset, K::Close, K::Open}));
    // The operation went on down to the sinks.
    ASSERT_EQ(sink.Starts.size(), 2u);
    EXPECT_EQ(sink.Starts[1].Format.nSamplesPerSec, 8000u);

    // Enabled again: the device opened by the sink is closed first, never left open.
    in->SetEnabled(true);
    EXPECT_EQ(WaveOpenDeviceCount(), 1u);
    EXPECT_EQ(Listed(), 40u);
    EXPECT_EQ(backend_->OpenStreams(), 1u);
}

TEST_F(AudioIn, AMasterPumpFromASinkGoesNoFurtherWhileOtherOperationsDo)
{
    THCAudioIn* in = Create();
    Sink a, b;
    ASSERT_TRUE(a.Pin->Connect(in->GetOutputPin()));
    ASSERT_TRUE(b.Pin->Connect(in->GetOutputPin()));
    a.Pin->Notify(KNMakeOperation<TKNMasterPumpOperation>(a.Pin.get()).get());
    EXPECT_EQ(b.MasterPumps, 0);
    EXPECT_EQ(a.MasterPumps, 0);
    a.Pin->Notify(KNMakeOperation<TKNStopOperation>().get());
    EXPECT_FALSE(in->GetEnabled());
    EXPECT_EQ(b.EndStopCount(), 1);
    EXPECT_EQ(b.Stops, 2);  // the end-stop, then the stop itself passed on
}

TEST_F(AudioIn, EnabledTogglesBothWaysAndThePinFollows)
{
    THCAudioIn* in = Create();
    EXPECT_TRUE(in->GetEnablePin()->GetValue());
    Sink sink;
    ASSERT_TRUE(sink.Pin->Connect(in->GetOutputPin()));
    in->SetEnabled(false);
    EXPECT_EQ(WaveOpenDeviceCount(), 0u);
    EXPECT_FALSE(in->GetEnablePin()->GetValue());
    in->SetEnabled(true);
    EXPECT_TRUE(in->GetEnabled());
    EXPECT_TRUE(in->GetEnablePin()->GetValue());
    EXPECT_EQ(Listed(), 40u);
    EXPECT_EQ(WaveOpenDeviceCount(), 1u);
    in->Start();  // already enabled: nothing
    EXPECT_EQ(WaveOpenDeviceCount(), 1u);
    in->SetEnabled(false);
    EXPECT_EQ(sink.EndStopCount(), 2);
    in->Start();
    EXPECT_TRUE(in->GetEnabled());
    EXPECT_EQ(Listed(), 40u);
}

TEST_F(AudioIn, RecordsOfAnEarlierOpeningAreDroppedWithoutTouchingTheirBuffers)
{
    THCAudioIn* in = Create();
    // Declared before the sink, whose handler on the capture thread uses them.
    std::atomic<bool> reopened{false};
    THCWaveFormatExtensible mono;
    FillWaveFormat(mono, 8000, 16, 1, 4);
    Sink sink;
    ASSERT_TRUE(sink.Pin->Connect(in->GetOutputPin()));
    // On the first buffer, with two more records waiting behind it, a sink
    // reopens the device from the capture thread itself.
    sink.OnOperation = [&](IKNNotifyOperation* O) -> TKNNotifyResult {
        if (reopened || !O->Instance()->Is<TKNSuppliedBufferOperation>())
            return 0;
        reopened = true;
        EXPECT_TRUE(Eventually([&] { return in->WaveThread()->PendingRecords() == 2; }));
        sink.Pin->Notify(KNMakeOperation<TKNStartWaveOperation>(mono, false).get());
        return 0;
    };
    backend_->Step(WaveDirection::Capture, 0, 3 * kFrames);
    ASSERT_TRUE(Eventually([&] { return reopened && in->WaveThread()->PendingRecords() == 0; }));
    EXPECT_EQ(sink.BufferCount.load(), 1);
    EXPECT_TRUE(in->Params()->GetIsOpen());
    EXPECT_EQ(Listed(), 0u);
}

TEST_F(AudioIn, DeviceErrorsGiveTheirTextsAndAHandledErrorRaisesNothing)
{
    const struct {
        const char* name;
        WaveCall call;
        int code;
        bool onStop;
        const char* message;
    } cases[] = {
        {"open", WaveCall::Open, -2, false, "Can't open audio device. - 4294967294 - FFFFFFFE"},
        {"bad format", WaveCall::Open, 32, false, "Can't open audio device. - 32 - 20"},
        {"start", WaveCall::Start, 3, false, "Can't start audio device. - 3 - 3"},
        {"reset", WaveCall::Reset, -5, true, "Can't restart audio device. - 4294967291 - FFFFFFFB"},
        {"close", WaveCall::Close, 7, true, "Can't close audio device. - 7 - 7"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (bool handled : {false, true}) {
            THCAudioIn* in = Create();
            in->SetEnabled(false);
            std::vector<std::string> reported;
            if (handled)
                in->SetOnError([&](Persistent*, const std::string& text, std::int32_t, bool& Handled) {
                    reported.push_back(text);
                    Handled = true;
                });
            backend_->InjectFailure(c.call, c.code, 1, WaveDirection::Capture);
            auto act = [&] { c.onStop ? in->SetEnabled(false) : in->SetEnabled(true); };
            if (c.onStop) {
                in->SetEnabled(true);
            }
            if (handled) {
                EXPECT_NO_THROW(act());
                EXPECT_EQ(reported.size(), 1u);
            } else {
                try {
                    act();
                    ADD_FAILURE() << "nothing raised";
                } catch (const EQDException& e) {
                    EXPECT_STREQ(e.what(), c.message);
                }
            }
            if (c.call == WaveCall::Open) {
                // A failed open leaves the device closed with nothing queued on it.
                EXPECT_FALSE(in->Params()->GetIsOpen());
                EXPECT_EQ(Listed(), 0u);
            }
            if (c.onStop) {
                // Stop goes on past a failed reset or close, the error raised
                // or not: the component ends disabled. A device that refused
                // its reset is closed all the same; one that refused its close
                // is closed again at the component's end.
                EXPECT_FALSE(in->GetEnabled());
                EXPECT_EQ(WaveOpenDeviceCount(), c.call == WaveCall::Close ? 1u : 0u);
            }
            in_.reset();
            EXPECT_EQ(WaveOpenDeviceCount(), 0u);
        }
    }
}

// A start that fails has begun a stream downstream: it ends it at once (a
// mixer would wait for that input for good), leaves no device open, and a
// later Start on a working device captures.
TEST_F(AudioIn, AStartThatFailsEndsItsStreamAndALaterStartCaptures)
{
    const struct {
        const char* name;
        WaveCall call;
        int code;
        bool handled;
    } cases[] = {
        {"the device does not open", WaveCall::Open, -16, false},
        {"the device does not open, the error handled", WaveCall::Open, -16, true},
        {"the device does not start", WaveCall::Start, -5, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        THCAudioIn* in = Create();
        Sink sink;
        ASSERT_TRUE(sink.Pin->Connect(in->GetOutputPin()));
        in->Stop();
        if (c.handled)
            in->SetOnError([](Persistent*, const std::string&, std::int32_t, bool& Handled) { Handled = true; });
        backend_->InjectFailure(c.call, c.code, 1, WaveDirection::Capture);
        if (c.handled)
            EXPECT_NO_THROW(in->Start());
        else
            EXPECT_THROW(in->Start(), EQDException);
        {
            std::lock_guard guard(sink.Section);
            EXPECT_EQ(sink.Starts.size(), 2u);
            EXPECT_EQ(sink.EndStops, 2) << "the failed start's stream was not ended";
        }
        EXPECT_EQ(WaveOpenDeviceCount(), 0u);
        if (c.handled)
            in->Stop();  // it went on as if started

        in->Start();
        EXPECT_TRUE(in->GetEnabled());
        EXPECT_EQ(Listed(), 40u);
        backend_->Step(WaveDirection::Capture, 0, 3 * kFrames);
        ASSERT_TRUE(Eventually([&] { return sink.Supplied.load() == 3; }));
        in_.reset();
        std::lock_guard guard(sink.Section);
        EXPECT_EQ(sink.Starts.size(), 3u);
        EXPECT_EQ(sink.EndStops, 3);  // the last one at the end
    }
}

TEST_F(AudioIn, DeviceNameChoosesTheDeviceAndACapabilityFailureIsOnlyAWarning)
{
    THCAudioIn* in = Create();
    in->SetEnabled(false);
    std::vector<std::int32_t> warnings;
    in->SetOnWarning([&](Persistent*, const std::string& text, std::int32_t code) {
        EXPECT_EQ(text, "Can't get device capabilities.");
        warnings.push_back(code);
    });
    in->GetDevice()->SetDeviceName("USB Mic");
    in->SetEnabled(true);
    EXPECT_EQ(backend_->Events().back().device, 2u);
    in->SetEnabled(false);
    backend_->InjectFailure(WaveCall::DeviceName, 9);
    in->SetEnabled(true);
    EXPECT_EQ(warnings, std::vector<std::int32_t>{9});
    EXPECT_EQ(backend_->Events().back().device, 0u);
}

TEST_F(AudioIn, AHundredThousandBuffersLeaveThePoolAsItWas)
{
    THCAudioIn* in = Create();
    in->SetEnabled(false);
    in->GetAudioFormat()->SetBufferSize(64);
    Sink sink;
    sink.KeepBuffers = false;  // every buffer's block goes back to the pool
    ASSERT_TRUE(sink.Pin->Connect(in->GetOutputPin()));
    auto& pool = TQDSmartBufferManager::Instance();
    const std::uint64_t before = pool.BytesInUse();
    const int buffers = 100000;
    in->SetEnabled(true);
    EXPECT_GE(pool.BytesInUse(), before + 40 * 64 * 4);  // the queued buffers' blocks
    backend_->Step(WaveDirection::Capture, 0, std::uint64_t(buffers) * 64);
    ASSERT_TRUE(Eventually([&] { return sink.Supplied.load() == buffers; }, std::chrono::seconds(120)));
    in->SetEnabled(false);
    EXPECT_EQ(TQDSmartBufferManager::Instance().BytesInUse(), before);
}

// A device that fails while capturing: the failure reaches the main thread
// through its dispatcher, which the test runs (RunMainThread).
class AudioInFailure : public AudioIn {
protected:
    void SetUp() override
    {
        SetMainThreadDispatcher(&dispatcher_);
        AudioIn::SetUp();
    }
    void TearDown() override
    {
        AudioIn::TearDown();
        EXPECT_EQ(RunMainThread(), std::vector<std::string>{});
        SetMainThreadDispatcher(nullptr);
    }
    // Runs the main thread's posted work, waiting (a bounded time) for more
    // until ACount raises came; the messages of what it raised (the program
    // reports them).
    std::vector<std::string> RunMainThread(std::size_t ACount = 0)
    {
        std::vector<std::string> raised;
        for (;;) {
            try {
                dispatcher_.RunUntil([&] { return raised.size() >= ACount; }, std::chrono::seconds(10));
                return raised;
            } catch (const std::exception& e) {
                raised.push_back(e.what());
            }
        }
    }
    // Connects ASink to a capture created disabled, injects the failure of
    // ACall (AAfter calls go well, ATimes later ones answer ACode) into a
    // device of its own (an injection lasts) and enables it.
    THCAudioIn* StartFailing(Sink& ASink, WaveCall ACall, int ACode, int AAfter, int ATimes = 1000000)
    {
        InstallWaveBackend(backend_ = MakeBackend());
        THCAudioIn* in = Create();
        in->SetEnabled(false);
        EXPECT_TRUE(ASink.Pin->Connect(in->GetOutputPin()));
        backend_->InjectFailure(ACall, ACode, ATimes, WaveDirection::Capture, AAfter);
        in->SetEnabled(true);
        return in;
    }

    PlainMainThreadDispatcher dispatcher_;
};

// The stream ends at once on the thread that finds the failure, before the
// main thread does anything; then the main thread stops the capture and
// reports the failure, once. Nothing of the failed opening follows the
// end-stop, though buffers queued before a refused one still come back.
TEST_F(AudioInFailure, ADeviceThatFailsEndsItsStreamAtOnceAndIsStoppedAndReportedOnce)
{
    const struct {
        const char* name;
        WaveCall call;
        int code;
        int after;
        int submitted;  // buffers before the end-stop
        const char* message;
    } cases[] = {
        {"its reads fail (unplugged)", WaveCall::Read, -19, 2, 2,
         "The audio input device stopped working; capture has stopped. - 4294967277 - FFFFFFED"},
        {"it refuses a buffer while capturing", WaveCall::Add, kWaveInvalidHandle, THCAudioIn::kQueuedBuffers + 2, 3,
         "The audio input device stopped working; capture has stopped. - 5 - 5"},
        {"it refuses the first buffer", WaveCall::Add, kWaveInvalidHandle, 0, 0,
         "The audio input device stopped working; capture has stopped. - 5 - 5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::atomic<int> atEndStop{-1};
        Sink sink;
        sink.OnOperation = [&](IKNNotifyOperation* O) -> TKNNotifyResult {
            if (O->Instance()->Is<TKNEndStopOperation>())
                atEndStop = sink.Supplied.load();
            return 0;
        };
        THCAudioIn* in = StartFailing(sink, c.call, c.code, c.after);
        backend_->Step(WaveDirection::Capture, 0, 5 * kFrames);
        ASSERT_TRUE(Eventually([&] { return atEndStop.load() >= 0; })) << "no end-stop without the main thread";
        EXPECT_EQ(atEndStop.load(), c.submitted);
        EXPECT_TRUE(in->GetEnabled()) << "the stop is the main thread's";

        EXPECT_EQ(RunMainThread(1), std::vector<std::string>{c.message});
        EXPECT_FALSE(in->GetEnabled());
        EXPECT_FALSE(in->GetEnablePin()->GetValue());
        EXPECT_EQ(Listed(), 0u);
        EXPECT_EQ(WaveOpenDeviceCount(), 0u);
        in_.reset();  // the capture thread is done with what came back
        EXPECT_EQ(RunMainThread(), std::vector<std::string>{}) << "reported once";
        EXPECT_EQ(sink.Supplied.load(), c.submitted);
        EXPECT_EQ(sink.EndStopCount(), 1);
    }
}

// A failed device refuses its reset too, as an unplugged one refuses the
// drop: it is closed all the same, and its buffers are released once it can
// no longer call back with them (when it refuses the close as well, at the
// next opening). The user is told of the failure itself, once; the capture
// ends disabled and a later Start captures afresh.
TEST_F(AudioInFailure, AFailedDeviceThatRefusesItsResetIsClosedAndALaterStartCaptures)
{
    const char* const message = "The audio input device stopped working; capture has stopped. - 4294967277 - FFFFFFED";
    for (bool closeRefused : {false, true}) {
        SCOPED_TRACE(closeRefused ? "the close is refused too" : "the close goes well");
        Sink sink;
        THCAudioIn* in = StartFailing(sink, WaveCall::Read, -19, 0, 1);
        backend_->InjectFailure(WaveCall::Reset, -5, 1, WaveDirection::Capture);
        if (closeRefused)
            backend_->InjectFailure(WaveCall::Close, -5, 1, WaveDirection::Capture);
        backend_->Step(WaveDirection::Capture, 0, kFrames);
        ASSERT_TRUE(Eventually([&] { return sink.EndStopCount() == 1; }));

        EXPECT_EQ(RunMainThread(1), std::vector<std::string>{message});
        EXPECT_FALSE(in->GetEnabled());
        EXPECT_EQ(WaveOpenDeviceCount(), closeRefused ? 1u : 0u);
        EXPECT_EQ(Listed(), closeRefused ? std::size_t(THCAudioIn::kQueuedBuffers) : 0u);

        in->Start();
        EXPECT_EQ(WaveOpenDeviceCount(), 1u);
        EXPECT_EQ(Listed(), std::size_t(THCAudioIn::kQueuedBuffers));
        backend_->Step(WaveDirection::Capture, 0, 3 * kFrames);
        ASSERT_TRUE(Eventually([&] { return sink.Supplied.load() == 3; }));
        in_.reset();
        EXPECT_EQ(RunMainThread(), std::vector<std::string>{}) << "reported once";
        std::lock_guard guard(sink.Section);
        EXPECT_EQ(sink.Starts.size(), 2u);
        EXPECT_EQ(sink.EndStops, 2);
    }
}

// The notice finds the failed opening gone: nothing is stopped twice,
// nothing is reported, and a freed capture's notice is skipped.
TEST_F(AudioInFailure, AFailureNoticeThatFindsTheCaptureStoppedReopenedOrFreedDoesNothing)
{
    THCWaveFormatExtensible mono;
    FillWaveFormat(mono, 8000, 16, 1, 4);
    const struct {
        const char* name;
        std::function<void(Sink&)> act;
    } cases[] = {
        {"stopped", [&](Sink&) { in_->SetEnabled(false); }},
        {"reopened by a sink",
         [&](Sink& ASink) { ASink.Pin->Notify(KNMakeOperation<TKNStartWaveOperation>(mono, false).get()); }},
        {"freed", [&](Sink&) { in_.reset(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Sink sink;
        StartFailing(sink, WaveCall::Read, -19, 0);
        backend_->Step(WaveDirection::Capture, 0, kFrames);
        ASSERT_TRUE(Eventually([&] { return sink.EndStopCount() == 1; }));
        c.act(sink);
        EXPECT_EQ(RunMainThread(), std::vector<std::string>{});
        EXPECT_EQ(sink.EndStopCount(), 1) << "the failure's end-stop ended the stream";
        in_.reset();
    }
}

// A raise downstream of the failure's end-stop has no caller on the thread
// that found the failure: the main thread raises it, after the report.
TEST_F(AudioInFailure, ARaiseOnTheFailuresEndStopReachesTheMainThread)
{
    Sink sink;
    sink.OnOperation = [](IKNNotifyOperation* O) -> TKNNotifyResult {
        if (O->Instance()->Is<TKNEndStopOperation>())
            throw EQDException("Can't close the file.");
        return 0;
    };
    StartFailing(sink, WaveCall::Read, -5, 0);
    backend_->Step(WaveDirection::Capture, 0, kFrames);
    ASSERT_TRUE(Eventually([&] { return sink.EndStopCount() == 1; }));
    const std::vector<std::string> raised{
        "The audio input device stopped working; capture has stopped. - 4294967291 - FFFFFFFB",
        "Can't close the file."};
    EXPECT_EQ(RunMainThread(2), raised);
}

TEST(AudioInRealTime, DestroyedWhileCapturingInRealTime)
{
    VirtualWaveBackend::Options o;
    o.capture = {{"Live", {VirtualSignal::Kind::SineOnBin, 0.5, 8, 256}}};
    o.pacing = VirtualPacing::RealTime;
    auto backend = std::make_shared<VirtualWaveBackend>(std::move(o));
    auto previous = InstallWaveBackend(backend);
    {
        Owned<THCAudioIn> in(Construct<THCAudioIn>(nullptr));
        in->SetEnabled(false);
        in->GetAudioFormat()->SetSampleRate(44100);
        in->GetAudioFormat()->SetBufferSize(256);  // 5.8 ms
        Sink sink;
        ASSERT_TRUE(sink.Pin->Connect(in->GetOutputPin()));
        in->SetEnabled(true);
        ASSERT_TRUE(Eventually([&] { return sink.BufferCount.load() >= 20; }));
    }
    EXPECT_EQ(WaveOpenDeviceCount(), 0u);
    InstallWaveBackend(previous);
}

TEST(AudioInAlsa, CapturesZerosFromNullAndReportsAMissingDefaultDevice)
{
    auto previous = InstallWaveBackend(CreateAlsaWaveBackend());
    WaveHandle probe = 0;
    const THCWaveFormatExtensible stereo = [] {
        THCWaveFormatExtensible f;
        FillWaveFormat(f, 11025, 16, 2, 3);
        return f;
    }();
    if (WaveOpen(WaveDirection::Capture, kWaveDefaultDevice, HCToWaveFormat(stereo), nullptr, nullptr, &probe) ==
        kWaveOk) {
        WaveClose(probe);
    } else {
        // Created by code, the component starts at once: the error leaves the construction.
        try {
            Owned<THCAudioIn> in(Construct<THCAudioIn>(nullptr));
            ADD_FAILURE() << "nothing raised";
        } catch (const EQDException& e) {
            EXPECT_STREQ(e.what(), "Can't open audio device. - 4294967294 - FFFFFFFE");
        }
    }
    {
        // Created (and started) on a virtual device, then moved to ALSA's null PCM.
        VirtualWaveBackend::Options o;
        o.capture = {{"Start", {}}};
        InstallWaveBackend(std::make_shared<VirtualWaveBackend>(std::move(o)));
        Owned<THCAudioIn> in(Construct<THCAudioIn>(nullptr));
        in->SetEnabled(false);
        InstallWaveBackend(CreateAlsaWaveBackend());
        in->GetDevice()->SetDeviceName("null");
        Sink sink;
        ASSERT_TRUE(sink.Pin->Connect(in->GetOutputPin()));
        in->SetEnabled(true);
        ASSERT_TRUE(Eventually([&] { return sink.BufferCount.load() >= 3; }));
        in->SetEnabled(false);
        std::lock_guard guard(sink.Section);
        for (const auto& b : sink.Buffers) {
            const std::uint8_t* data = b->GetReadData();
            EXPECT_TRUE(std::all_of(data, data + b->GetByteSize(), [](std::uint8_t x) { return x == 0; }));
        }
    }
    EXPECT_EQ(WaveOpenDeviceCount(), 0u);
    InstallWaveBackend(previous);
}

}  // namespace
