#pragma once
// Shared by the tests of the analyser, the generators and the file player:
// a recording sink, 16-bit test signals, wave files in a temporary folder,
// and a fixture that installs the plain main-thread dispatcher.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <functional>
#include <mutex>
#include <numbers>
#include <string>
#include <vector>

#include "audio/streams/HCStreamTypes.h"
#include "audio/sources/HCWavePlayer.h"
#include "framework/clocks/QDClockGen.h"
#include "framework/streams/QDStreamTypes.h"
#include "platform/MainThreadDispatcher.h"
#include "platform/TickSource.h"
#include "tests/platform/WaveBytes.h"

namespace chaintest {

inline std::string KindOf(IKNNotifyOperation* AOperation)
{
    TKNNotifyOperation* op = AOperation->Instance();
    if (op->Is<TKNEndStopOperation>())
        return "endstop";
    if (op->Is<TKNStopOperation>())
        return "stop";
    if (op->Is<TKNStartWaveOperation>())
        return "startwave";
    if (op->Is<TKNStartOperation>())
        return "start";
    if (op->Is<TKNSuppliedBufferOperation>())
        return "buffer";
    if (op->Is<TKNIgnoreStreamOperation>())
        return "ignore";
    if (op->Is<TKNFlushStreamOperation>())
        return "flush";
    if (op->Is<TKNStartPumpOperation>())
        return "startpump";
    if (op->Is<TKNPumpRequestOperation>())
        return "pumprequest";
    if (op->Is<TKNQDPauseOperation>())
        return "pause";
    if (op->Is<TKNQDResumeOperation>())
        return "resume";
    return "other";
}

// What reached a sink, in order; any thread may deliver.
struct Recorder {
    mutable std::mutex Mutex;
    std::vector<std::string> Events;
    std::vector<kv::platform::Ref<IQDData>> Buffers;
    // Runs for each operation after it was recorded (with no lock held).
    std::function<void(IKNNotifyOperation*)> OnOperation;

    TQDOperationEvent Handler()
    {
        return [this](TKNBasicPin*, PDataTypeID, IKNNotifyOperation* AOperation, TKNNotifyState) {
            {
                std::lock_guard lock(Mutex);
                Events.push_back(KindOf(AOperation));
                if (auto* supplied = AOperation->Instance()->As<TKNSuppliedBufferOperation>())
                    Buffers.push_back(supplied->Buffer);
            }
            if (OnOperation)
                OnOperation(AOperation);
            return TKNNotifyResult(0);
        };
    }
    int Count(const std::string& AKind) const
    {
        std::lock_guard lock(Mutex);
        return static_cast<int>(std::count(Events.begin(), Events.end(), AKind));
    }
    std::size_t BufferCount() const
    {
        std::lock_guard lock(Mutex);
        return Buffers.size();
    }
    std::vector<double> Reals(std::size_t AIndex) const
    {
        std::lock_guard lock(Mutex);
        auto reals = TQDRealBuffer::CreateUniversal(*Buffers.at(AIndex));
        return std::vector<double>(reals->Read(), reals->Read() + reals->GetSize());
    }
    kv::platform::Ref<THCAudioBuffer> Audio(std::size_t AIndex) const
    {
        std::lock_guard lock(Mutex);
        return THCAudioBuffer::CreateUniversal(*Buffers.at(AIndex));
    }
};

// A sine of AFrequency (Hz) at ARate, as rounded 16-bit values from AFirst on.
inline std::vector<std::int16_t> Tone(double AFrequency, double AAmplitude, std::size_t ACount, double ARate = 44100,
                                      std::size_t AFirst = 0)
{
    std::vector<std::int16_t> v(ACount);
    for (std::size_t i = 0; i < ACount; ++i)
        v[i] = static_cast<std::int16_t>(std::nearbyint(
            AAmplitude * std::sin(2 * std::numbers::pi * AFrequency * static_cast<double>(AFirst + i) / ARate)));
    return v;
}

// Interleaves equally long channels into 16-bit PCM bytes.
inline wavebytes::Bytes Interleave16(const std::vector<std::vector<std::int16_t>>& AChannels)
{
    wavebytes::Bytes b;
    for (std::size_t i = 0; i < AChannels.at(0).size(); ++i)
        for (const auto& channel : AChannels)
            wavebytes::Put16(b, static_cast<std::uint16_t>(channel[i]));
    return b;
}

// A 16-bit PCM wave file of the given channels.
inline wavebytes::Bytes Pcm16Wave(const std::vector<std::vector<std::int16_t>>& AChannels, std::uint32_t ARate = 44100)
{
    wavebytes::Fmt f;
    f.channels = static_cast<std::uint16_t>(AChannels.size());
    f.rate = ARate;
    f.bits = 16;
    f.blockAlign = static_cast<std::uint16_t>(2 * AChannels.size());
    return wavebytes::Wave(wavebytes::FmtBody(f), Interleave16(AChannels));
}

// Installs the plain dispatcher (the test thread is the main thread) and
// gives each test a temporary folder for its files.
class ChainTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        kv::platform::SetMainThreadDispatcher(&dispatcher_);
        std::string tmpl = ::testing::TempDir() + "chainXXXXXX";
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override
    {
        dispatcher_.ProcessPending();
        kv::platform::SetMainThreadDispatcher(nullptr);
        for (const auto& p : written_)
            ::unlink(p.c_str());
        ::rmdir(dir_.c_str());
    }
    std::string Write(const wavebytes::Bytes& ABytes, const std::string& AName = "t.wav")
    {
        const std::string path = dir_ + "/" + AName;
        std::ofstream(path, std::ios::binary | std::ios::trunc)
            .write(ABytes.data(), static_cast<std::streamsize>(ABytes.size()));
        written_.push_back(path);
        return path;
    }
    // Runs the main thread's work (a player's stop at a file's end, an
    // analyser's results) until APredicate holds, looking every few
    // milliseconds, since what it watches may change on other threads
    // without posting any; false once ALimit passed.
    template <class Predicate>
    bool Until(Predicate APredicate, std::chrono::milliseconds ALimit = std::chrono::seconds(20))
    {
        const auto deadline = std::chrono::steady_clock::now() + ALimit;
        while (!APredicate()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            dispatcher_.RunUntil([] { return false; }, std::chrono::milliseconds(5));
        }
        return true;
    }

    kv::platform::PlainMainThreadDispatcher dispatcher_;
    std::string dir_;
    std::vector<std::string> written_;
};

// A ChainTest whose clocks take their ticks from a manual ticker.
class TickedChainTest : public ChainTest {
protected:
    void SetUp() override
    {
        ChainTest::SetUp();
        SetMasterClockTickSourceFactory(ticks_.Factory());
    }
    void TearDown() override
    {
        ChainTest::TearDown();
        SetMasterClockTickSourceFactory(nullptr);
    }

    kv::platform::ManualTickDriver ticks_;
};

// A wave-file player whose output a recorder takes; the sink goes first.
struct PlayerRig {
    kv::platform::Owned<THCWavePlayer> Player{kv::platform::Construct<THCWavePlayer>(nullptr)};
    Recorder Record;
    kv::platform::Owned<THCKNAudioSinkPin> Sink{
        kv::platform::Construct<THCKNAudioSinkPin>(nullptr, nullptr, Record.Handler())};

    PlayerRig() { EXPECT_TRUE(Sink->Connect(Player->GetOutputPin())); }
};

}  // namespace chaintest
