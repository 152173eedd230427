// The white-noise generator: repeatable sequences, the clamps of its
// settings, the clock period on the manual ticker, the stop and the answers
// to sinks.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "audio/sources/QDGenerators.h"
#include "tests/audio/ChainTestSupport.h"
#include "tests/framework/WaitSupport.h"

using namespace chaintest;
using kv::platform::Construct;
using kv::platform::Owned;

namespace {

class GeneratorTest : public TickedChainTest {
protected:
    // A generator on the external clock, stopped, with a recording sink.
    Owned<TQDRandomGen> ExternalGen(Recorder& ARecord, Owned<TQDKNRealSinkPin>& ASink)
    {
        Owned<TQDRandomGen> gen{Construct<TQDRandomGen>(nullptr)};
        gen->Stop();
        gen->SetClockSource(TQDClockSource::csExternal);
        ASink.reset(Construct<TQDKNRealSinkPin>(nullptr, nullptr, ARecord.Handler()));
        EXPECT_TRUE(ASink->Connect(gen->GetOutputPinProperty()));
        return gen;
    }
};

// External clock ticks through the generator's clock input.
struct Ticker {
    Owned<TKNClockSourcePin> Source{Construct<TKNClockSourcePin>(nullptr, nullptr)};
    explicit Ticker(TQDCommonGen& AGen) { EXPECT_TRUE(AGen.GetClockPin()->Connect(Source.get())); }
    void Tick(int ACount)
    {
        for (int i = 0; i < ACount; ++i)
            Source->Clock();
    }
};

}  // namespace

TEST_F(GeneratorTest, EveryStartRepeatsTheSequence)
{
    Recorder record;
    Owned<TQDKNRealSinkPin> sink;
    auto gen = ExternalGen(record, sink);
    Ticker ticker(*gen);
    gen->Start();
    ticker.Tick(3);
    gen->Stop();
    gen->Start();
    ticker.Tick(3);
    ASSERT_EQ(record.BufferCount(), 6u);
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_EQ(record.Reals(i), record.Reals(i + 3));
    EXPECT_NE(record.Reals(0), record.Reals(1));
    const std::vector<double> first = record.Reals(0);
    ASSERT_EQ(first.size(), 1024u);
    for (double v : first) {
        EXPECT_GE(v, -20000.0);
        EXPECT_LT(v, 20000.0);
    }
}

TEST_F(GeneratorTest, SettersClamp)
{
    Owned<TQDRandomGen> gen{Construct<TQDRandomGen>(nullptr)};
    gen->Stop();
    gen->SetLow(30000);
    EXPECT_EQ(gen->GetHigh(), 30000.0);
    gen->SetHigh(-5);
    EXPECT_EQ(gen->GetLow(), -5.0);
    gen->SetSampleRate(0.2);
    EXPECT_EQ(gen->GetSampleRate(), 1.0);
    gen->SetSampleRate(-7);
    EXPECT_EQ(gen->GetSampleRate(), 1.0);
    gen->SetSampleRate(500);
    gen->SetSampleRate(std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(gen->GetSampleRate(), 500.0);
    gen->SetSampleRate(0.2);
    gen->SetBufferSize(0);
    EXPECT_EQ(gen->GetBufferSizeProperty(), 1);
    // The slowest clock these allow: one one-sample buffer per second.
    gen->Start();
    ASSERT_NE(gen->ClockGen(), nullptr);
    EXPECT_EQ(gen->BuffersPerGen(), 1);
    ticks_.Tick(1000);
    EXPECT_EQ(gen->ClockGen()->ReleaseCount(), 0);
    ticks_.Tick(1);
    EXPECT_EQ(gen->ClockGen()->ReleaseCount(), 1);
}

// 100,000 Hz in buffers of 1,024: one buffer per 102,400 units, the first on
// the 11th tick, 99 in 1,024 ticks and the 100th on the 1,025th.
TEST_F(GeneratorTest, ClockPeriodOnTheManualTicker)
{
    Recorder record;
    Owned<TQDRandomGen> gen{Construct<TQDRandomGen>(nullptr)};
    gen->Stop();
    Owned<TQDKNRealSinkPin> sink{Construct<TQDKNRealSinkPin>(nullptr, nullptr, record.Handler())};
    ASSERT_TRUE(sink->Connect(gen->GetOutputPinProperty()));
    gen->Start();
    ASSERT_TRUE(gen->IsPump());
    ASSERT_NE(gen->ClockGen(), nullptr);
    auto expectBuffers = [&](int ATicks, std::int64_t AReleases) {
        ticks_.Tick(ATicks);
        EXPECT_EQ(gen->ClockGen()->ReleaseCount(), AReleases);
        EXPECT_TRUE(Eventually([&] { return record.BufferCount() == static_cast<std::size_t>(AReleases); }));
    };
    expectBuffers(10, 0);
    expectBuffers(1, 1);
    expectBuffers(1024 - 11, 99);
    expectBuffers(1, 100);
    gen->Stop();
    EXPECT_EQ(record.Count("stop"), 1);
}

TEST_F(GeneratorTest, HighRatesPumpSeveralBuffersPerTick)
{
    Owned<TQDRandomGen> gen{Construct<TQDRandomGen>(nullptr)};
    gen->Stop();
    gen->SetSampleRate(10000000.0);
    gen->Start();
    EXPECT_EQ(gen->BuffersPerGen(), 10);
    ticks_.Tick(2);
    EXPECT_EQ(gen->ClockGen()->ReleaseCount(), 1);  // 10,240 units: released on the second tick
}

TEST_F(GeneratorTest, DisablingStopsOnceAndRaisesOnStopOnce)
{
    int stops = 0;  // outlives the generator, whose destruction stops it again
    Recorder record;
    Owned<TQDRandomGen> gen{Construct<TQDRandomGen>(nullptr)};
    Owned<TQDKNRealSinkPin> sink{Construct<TQDKNRealSinkPin>(nullptr, nullptr, record.Handler())};
    ASSERT_TRUE(sink->Connect(gen->GetOutputPinProperty()));
    gen->FOnStop = [&](kv::platform::Persistent*) { ++stops; };
    ASSERT_NE(gen->ClockGen(), nullptr);
    gen->SetEnabled(false);
    EXPECT_EQ(gen->ClockGen(), nullptr);
    EXPECT_EQ(record.Count("stop"), 1);
    EXPECT_EQ(stops, 1);
    gen->SetEnabled(false);
    EXPECT_EQ(stops, 1);
    gen->SetEnabled(true);
    EXPECT_NE(gen->ClockGen(), nullptr);
    EXPECT_EQ(record.Count("start"), 2);
}

// A stop sent up from a sink on another thread is carried out on the main thread.
TEST_F(GeneratorTest, StopFromAWorkerThreadRunsOnTheMainThread)
{
    std::thread::id stoppedOn;
    Recorder record;
    Owned<TQDRandomGen> gen{Construct<TQDRandomGen>(nullptr)};
    Owned<TQDKNRealSinkPin> sink{Construct<TQDKNRealSinkPin>(nullptr, nullptr, record.Handler())};
    ASSERT_TRUE(sink->Connect(gen->GetOutputPinProperty()));
    gen->FOnStop = [&](kv::platform::Persistent*) { stoppedOn = std::this_thread::get_id(); };
    std::thread worker([&] {
        auto stop = KNMakeOperation<TKNStopOperation>();
        sink->Notify(stop.get());
    });
    worker.join();
    ASSERT_TRUE(dispatcher_.RunUntil([&] { return !gen->GetEnabled(); }, std::chrono::seconds(10)));
    EXPECT_EQ(stoppedOn, std::this_thread::get_id());
    EXPECT_EQ(gen->ClockGen(), nullptr);
}

TEST_F(GeneratorTest, AnswersToSinks)
{
    Recorder record;
    Owned<TQDKNRealSinkPin> sink;
    auto gen = ExternalGen(record, sink);
    auto query = KNMakeOperation<TKNQueryStreamOperation>();
    sink->Notify(query.get());
    EXPECT_EQ(record.Count("ignore"), 1);  // disabled
    gen->Start();
    sink->Notify(query.get());
    EXPECT_EQ(record.Count("ignore"), 1);
    // The generator is its own pump master: a master pull of anyone else gives nothing.
    Owned<TZKComponent> stranger{Construct<TZKComponent>(nullptr)};
    auto pull = KNMakeOperation<TKNMasterPumpOperation>(stranger.get());
    sink->Notify(pull.get());
    EXPECT_EQ(record.BufferCount(), 0u);
}

// A sink that claims the pump makes the generator pull-driven: one buffer
// per master pull from that sink, none from others.
TEST_F(GeneratorTest, PullDrivenByTheRecordedMaster)
{
    Recorder record;
    Owned<TZKComponent> master{Construct<TZKComponent>(nullptr)};
    record.OnOperation = [&](IKNNotifyOperation* AOperation) {
        if (auto* request = AOperation->Instance()->As<TKNPumpRequestOperation>())
            request->Pump = master.get();
    };
    Owned<TQDRandomGen> gen{Construct<TQDRandomGen>(nullptr)};
    gen->Stop();
    Owned<TQDKNRealSinkPin> sink{Construct<TQDKNRealSinkPin>(nullptr, nullptr, record.Handler())};
    ASSERT_TRUE(sink->Connect(gen->GetOutputPinProperty()));
    gen->Start();
    EXPECT_FALSE(gen->IsPump());
    EXPECT_EQ(gen->ClockGen(), nullptr);
    EXPECT_EQ(record.Count("pumprequest"), 2);  // the request is sent twice per start
    EXPECT_EQ(record.Count("startpump"), 1);
    auto pull = KNMakeOperation<TKNMasterPumpOperation>(master.get());
    sink->Notify(pull.get());
    EXPECT_EQ(record.BufferCount(), 1u);
    auto other = KNMakeOperation<TKNMasterPumpOperation>(gen.get());
    sink->Notify(other.get());
    EXPECT_EQ(record.BufferCount(), 1u);
}
