// The wave-file player on the external clock (each Pump reads one buffer on
// the test thread): the format record it announces, buffers and the end of
// the stream, Loop, Stop, the segment, a new file that continues the
// stream, master pulls, positions and the open errors.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <numeric>
#include <thread>

#include "audio/sources/HCWavePlayer.h"
#include "tests/audio/AudioTestSupport.h"
#include "tests/audio/ChainTestSupport.h"
#include "tests/platform/SndFiles.h"

using namespace chaintest;
using namespace wavebytes;
using kv::platform::Construct;
using kv::platform::Owned;

namespace {

// Mono 16-bit frames whose value is their index.
Bytes Counting16(std::size_t AFrames, std::uint32_t ARate = 44100)
{
    std::vector<std::int16_t> v(AFrames);
    for (std::size_t i = 0; i < AFrames; ++i)
        v[i] = static_cast<std::int16_t>(i);
    return Pcm16Wave({v}, ARate);
}

class PlayerTest : public ChainTest {
protected:
    void SetUp() override
    {
        ChainTest::SetUp();
        player_->SetClockSource(TQDClockSource::csExternal);
        player_->FOnStop = [this](kv::platform::Persistent*) { ++stops_; };
    }
    std::vector<std::uint32_t> Sizes()
    {
        std::vector<std::uint32_t> sizes;
        for (std::size_t i = 0; i < record_.BufferCount(); ++i)
            sizes.push_back(record_.Audio(i)->GetSize());
        return sizes;
    }
    std::vector<std::int32_t> Channel0(std::size_t AIndex) { return ChannelOf(*record_.Audio(AIndex), 0); }

    int stops_ = 0;  // outlives the rig, whose player may stop as it goes
    PlayerRig rig_;
    THCWavePlayer* player_ = rig_.Player.get();
    Recorder& record_ = rig_.Record;
    THCKNAudioSinkPin* sink_ = rig_.Sink.get();
};

}  // namespace

TEST_F(PlayerTest, StereoPcmIsAnnouncedExtensible)
{
    player_->SetFileName(Write(Pcm16Wave({Tone(440, 1000, 300), Tone(880, 1000, 300)})));
    ASSERT_TRUE(player_->IsOpen());
    const THCWaveFormatExtensible f = player_->GetWaveFormat();
    EXPECT_EQ(f.Format.wFormatTag, 0xFFFE);
    EXPECT_EQ(f.Format.nChannels, 2);
    EXPECT_EQ(f.dwChannelMask, 3u);
    EXPECT_EQ(f.wValidBitsPerSample, 16);
    EXPECT_EQ(f.SubFormat, kPCMSubFormat);
    EXPECT_EQ(player_->Length(), 300);
    EXPECT_EQ(player_->FrameDelay(), 23);
    EXPECT_EQ(record_.Count("startwave"), 1);
}

TEST_F(PlayerTest, BuffersUpToTheEndThenTheStop)
{
    player_->SetFileName(Write(Counting16(2500)));
    for (int i = 0; i < 5; ++i)
        player_->Pump();
    EXPECT_EQ(Sizes(), (std::vector<std::uint32_t>{1024, 1024, 452}));
    EXPECT_EQ(Channel0(2).front(), 2048);
    EXPECT_EQ(Channel0(2).back(), 2499);
    // The end's stop ran on the main thread (this one): an end-stop, OnStop once.
    EXPECT_EQ(record_.Count("endstop"), 1);
    EXPECT_EQ(stops_, 1);
    EXPECT_FALSE(player_->GetEnabled());
    EXPECT_FALSE(player_->IsOpen());
}

TEST_F(PlayerTest, LoopReturnsToTheStart)
{
    player_->SetLoop(true);
    player_->SetFileName(Write(Counting16(2500)));
    for (int i = 0; i < 4; ++i)
        player_->Pump();
    EXPECT_EQ(Sizes(), (std::vector<std::uint32_t>{1024, 1024, 452, 1024}));
    EXPECT_EQ(Channel0(3).front(), 0);
    EXPECT_EQ(record_.Count("stop") + record_.Count("endstop"), 0);
    EXPECT_EQ(stops_, 0);
}

TEST_F(PlayerTest, StopRaisesOnStopOnce)
{
    player_->Stop();
    EXPECT_EQ(stops_, 0);  // nothing open
    player_->SetFileName(Write(Counting16(2500)));
    player_->Start();
    player_->Stop();
    EXPECT_EQ(stops_, 1);
    EXPECT_EQ(record_.Count("endstop"), 1);  // RestartOnNewFile: the stop is an end-stop
    player_->Stop();
    EXPECT_EQ(stops_, 1);
}

// A segment of 1,000 frames in buffers of 1,024 gives exactly those frames.
TEST_F(PlayerTest, SegmentEndsAtItsStop)
{
    THCAudioPlayerSegment* segment = player_->GetPlaySegment();
    segment->SetStartSample(1000);
    segment->SetStopSample(1999);
    segment->SetEnabled(true);
    player_->SetFileName(Write(Counting16(5000)));
    for (int i = 0; i < 3; ++i)
        player_->Pump();
    ASSERT_EQ(Sizes(), (std::vector<std::uint32_t>{1000}));
    EXPECT_EQ(Channel0(0).front(), 1000);
    EXPECT_EQ(Channel0(0).back(), 1999);
    EXPECT_EQ(stops_, 1);
}

TEST_F(PlayerTest, PauseHoldsAndResumeSendsOneBuffer)
{
    player_->SetFileName(Write(Counting16(5000)));
    player_->SetPaused(true);
    EXPECT_EQ(record_.Count("pause"), 1);
    player_->Pump();
    EXPECT_EQ(record_.BufferCount(), 0u);
    player_->SetPaused(false);
    EXPECT_EQ(record_.Count("resume"), 1);
    ASSERT_EQ(record_.BufferCount(), 1u);
    EXPECT_EQ(Channel0(0).front(), 0);
    player_->Pump();
    EXPECT_EQ(Channel0(1).front(), 1024);
}

TEST_F(PlayerTest, SettersClamp)
{
    THCAudioPlayerSegment* segment = player_->GetPlaySegment();
    segment->SetStartSample(-5);
    EXPECT_EQ(segment->GetStartSample(), 0);
    segment->SetStartSample(500);
    EXPECT_EQ(segment->GetStopSample(), 500);
    segment->SetStopSample(200);
    EXPECT_EQ(segment->GetStartSample(), 200);
    player_->SetBufferSize(0);
    EXPECT_EQ(player_->GetBufferSize(), 1);
}

TEST_F(PlayerTest, NewFileContinuesTheStreamWithoutRestart)
{
    player_->SetRestartOnNewFile(false);
    player_->SetFileName(Write(Counting16(2500), "a.wav"));
    player_->Pump();
    std::vector<std::int16_t> other(3000, 7);
    player_->SetFileName(Write(Pcm16Wave({other}), "b.wav"));
    player_->Pump();
    EXPECT_EQ(record_.Count("startwave"), 1);
    EXPECT_EQ(record_.Count("stop") + record_.Count("endstop"), 0);
    ASSERT_EQ(record_.BufferCount(), 2u);
    EXPECT_EQ(Channel0(1).front(), 7);
    EXPECT_EQ(player_->Length(), 3000);
}

// A master pull reaching the player twice with one serial number gives one buffer.
TEST_F(PlayerTest, OneBufferPerMasterPumpSerial)
{
    Owned<TZKComponent> master{Construct<TZKComponent>(nullptr)};
    record_.OnOperation = [&](IKNNotifyOperation* AOperation) {
        if (auto* request = AOperation->Instance()->As<TKNPumpRequestOperation>())
            request->Pump = master.get();
    };
    player_->SetClockSource(TQDClockSource::csInternal);
    player_->SetFileName(Write(Counting16(5000)));
    EXPECT_FALSE(player_->IsPump());
    EXPECT_EQ(player_->ClockGen(), nullptr);
    auto pull = KNMakeOperation<TKNMasterPumpOperation>(master.get());
    sink_->Notify(pull.get());
    sink_->Notify(pull.get());
    EXPECT_EQ(record_.BufferCount(), 1u);
    auto next = KNMakeOperation<TKNMasterPumpOperation>(master.get());
    sink_->Notify(next.get());
    EXPECT_EQ(record_.BufferCount(), 2u);
    auto stranger = KNMakeOperation<TKNMasterPumpOperation>(player_);
    sink_->Notify(stranger.get());
    EXPECT_EQ(record_.BufferCount(), 2u);
}

TEST_F(PlayerTest, PositionFlushesPositionTimeDoesNot)
{
    player_->SetFileName(Write(Counting16(44100)));
    player_->SetPositionTime(5000000);  // half a second
    EXPECT_EQ(player_->GetPosition(), 22050);
    EXPECT_EQ(record_.Count("flush"), 0);
    player_->Pump();
    EXPECT_EQ(Channel0(0).front(), static_cast<std::int16_t>(22050));
    player_->SetPosition(100);
    EXPECT_EQ(record_.Count("flush"), 1);
    EXPECT_EQ(player_->GetPositionTime(), 100 * 10000000LL / 44100);
    player_->Pump();
    EXPECT_EQ(Channel0(1).front(), 100);
    EXPECT_EQ(player_->Duration(), 10000000);
}

// The end of a play found off the main thread reaches it as a notice. A play
// started before the notice runs (stopped and started again, or on a new
// file) is not the one that ended: the notice leaves it playing, and it
// plays its whole file and stops at its own end.
TEST_F(PlayerTest, AnEndNoticeLeavesAPlayStartedSinceAlone)
{
    const std::string first = Write(Counting16(2500), "first.wav");
    const std::string second = Write(Counting16(3000), "second.wav");
    const struct {
        const char* name;
        bool restartOnNewFile;
        std::function<void(THCWavePlayer*)> playAgain;
        std::size_t frames;  // of the new play
    } cases[] = {
        {"stopped and started again", true,
         [](THCWavePlayer* APlayer) {
             APlayer->Stop();
             APlayer->Start();
         },
         2500},
        {"a new file, restarting", true, [&](THCWavePlayer* APlayer) { APlayer->SetFileName(second); }, 3000},
        {"a new file continuing the stream", false, [&](THCWavePlayer* APlayer) { APlayer->SetFileName(second); },
         3000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int stops = 0;
        PlayerRig rig;
        THCWavePlayer* player = rig.Player.get();
        Recorder& record = rig.Record;
        player->SetClockSource(TQDClockSource::csExternal);
        player->SetRestartOnNewFile(c.restartOnNewFile);
        player->FOnStop = [&](kv::platform::Persistent*) { ++stops; };
        player->SetFileName(first);
        // Read to its end on another thread: the end's notice waits here.
        std::thread([&] {
            for (int i = 0; i < 3; ++i)
                player->Pump();
        }).join();
        ASSERT_EQ(record.BufferCount(), 3u);
        ASSERT_TRUE(player->IsOpen());
        c.playAgain(player);
        ASSERT_EQ(stops, 1);  // the first play's
        const std::size_t firstBuffers = record.BufferCount();

        dispatcher_.ProcessPending();
        EXPECT_TRUE(player->GetEnabled());
        EXPECT_TRUE(player->IsOpen());
        EXPECT_EQ(stops, 1);
        // Pumped on the main thread, the new play stops as it ends.
        for (int i = 0; i < 10 && player->IsOpen(); ++i)
            player->Pump();
        std::vector<std::int32_t> frames;
        for (std::size_t b = firstBuffers; b < record.BufferCount(); ++b)
            for (std::int32_t v : ChannelOf(*record.Audio(b), 0))
                frames.push_back(v);
        std::vector<std::int32_t> whole(c.frames);
        std::iota(whole.begin(), whole.end(), 0);
        EXPECT_EQ(frames.size(), c.frames);
        EXPECT_TRUE(frames == whole);
        EXPECT_EQ(stops, 2);
        EXPECT_FALSE(player->GetEnabled());
        EXPECT_FALSE(player->IsOpen());
    }
}

// Frames come out as stored at their container width: 8 and 24 bits, 24
// valid bits in 32, and 12 bits in a 16-bit layout.
TEST_F(PlayerTest, PcmWidthsAreDeliveredAsStored)
{
    const struct {
        const char* name;
        std::uint16_t bits, container, validBits;
        bool extensible;
    } rows[] = {{"8", 8, 8, 8, false},
                {"24", 24, 24, 24, false},
                {"24 in 32", 32, 32, 24, true},
                {"12 in 16", 12, 16, 12, false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Fmt f;
        f.channels = 2;
        f.bits = row.bits;
        f.blockAlign = static_cast<std::uint16_t>(2 * row.container / 8);
        if (row.extensible) {
            f.tag = 0xFFFE;
            f.cbSize = 22;
            f.validBits = row.validBits;
            f.mask = 3;
        }
        Bytes data;
        for (std::size_t i = 0; i < 100u * f.blockAlign; ++i)
            data += static_cast<char>((i * 37 + 11) & 0xFF);
        PlayerRig rig;
        THCWavePlayer* player = rig.Player.get();
        Recorder& record = rig.Record;
        player->SetClockSource(TQDClockSource::csExternal);
        player->SetFileName(Write(Wave(FmtBody(f), data), std::string(row.name) + ".wav"));
        const THCWaveFormatExtensible format = player->GetWaveFormat();
        EXPECT_EQ(format.Format.wBitsPerSample, row.container);
        EXPECT_EQ(format.wValidBitsPerSample, row.validBits);
        player->Pump();
        ASSERT_EQ(record.BufferCount(), 1u);
        auto buffer = record.Audio(0);
        EXPECT_EQ(buffer->GetSize(), 100u);
        ASSERT_EQ(buffer->GetByteSize(), data.size());
        EXPECT_EQ(std::memcmp(buffer->GetReadData(), data.data(), data.size()), 0);
    }
}

TEST_F(PlayerTest, DecodedStreamIsAnnouncedAs16BitPcm)
{
    Fmt f;
    f.tag = 7;  // mu-law
    f.channels = 1;
    f.rate = 22050;
    f.bits = 8;
    f.blockAlign = 1;
    f.cbSize = 0;
    player_->SetFileName(Write(Wave(FmtBody(f), Bytes(500, '\x7F'))));
    const THCWaveFormatExtensible format = player_->GetWaveFormat();
    EXPECT_EQ(format.Format.wBitsPerSample, 16);
    EXPECT_EQ(format.Format.nChannels, 1);
    EXPECT_EQ(format.Format.nSamplesPerSec, 22050u);
    EXPECT_EQ(format.Format.nBlockAlign, 2);
    player_->Pump();
    ASSERT_EQ(record_.BufferCount(), 1u);
    EXPECT_EQ(record_.Audio(0)->GetSize(), 500u);
}

TEST_F(PlayerTest, OpenErrorsGiveTheirTexts)
{
    std::vector<std::string> errors;
    player_->SetOnError([&](kv::platform::Persistent*, const std::string& text, std::int32_t, bool& handled) {
        errors.push_back(text);
        handled = true;
    });
    const std::string missing = dir_ + "/missing.wav";
    player_->SetFileName(missing);
    const std::string text = Write("just some text, no audio at all", "t.txt");
    player_->SetFileName(text);
    Fmt damaged;
    damaged.blockAlign = 3;  // not channels x container bytes
    const std::string bad = Write(Wave(FmtBody(damaged), Bytes(64, '\0')), "bad.wav");
    player_->SetFileName(bad);
    ASSERT_EQ(errors.size(), 3u);
    EXPECT_EQ(errors[0], "Can't open file : " + missing + " .");
    EXPECT_EQ(errors[1], "Can't open stream : " + text + " .");
    EXPECT_EQ(errors[2], "Can't open stream : " + bad + " .");
    EXPECT_FALSE(player_->IsOpen());
    player_->Pump();
    player_->Stop();
    EXPECT_EQ(record_.BufferCount(), 0u);
    EXPECT_EQ(stops_, 0);
}

TEST_F(PlayerTest, UnhandledOpenErrorRaises)
{
    const std::string missing = dir_ + "/missing.wav";
    EXPECT_THROW(player_->SetFileName(missing), EQDException);
    EXPECT_FALSE(player_->IsOpen());
}

TEST_F(PlayerTest, EmptyFileNameDoesNothing)
{
    player_->Stop();
    player_->Start();
    player_->Pump();
    EXPECT_FALSE(player_->IsOpen());
    EXPECT_EQ(record_.Count("startwave"), 0);
    EXPECT_EQ(record_.BufferCount(), 0u);
}

// A stream that gives out before its stated length ends where it gave out,
// as at its end: the frames there are delivered, then the end-stop and
// OnStop, and the player is disabled; a failed read is reported too and
// never loops, nor does a stream that gave nothing. Files are cut or damaged
// by the test: a WAV cut while it plays, a FLAC cut before it opens (its
// decoder fails at the cut), an Ogg whose last page is cut (its length
// unknown, it delivers nothing).
TEST_F(PlayerTest, AStreamThatEndsEarlyStopsAsAtItsEnd)
{
    const auto value = [](std::size_t i) { return static_cast<std::int16_t>(i * 7); };
    const auto left = [&](std::size_t i) { return int{value(i)} * 65536; };
    enum Kind { Wav, Flac, Ogg };
    const struct {
        const char* name;
        Kind kind;
        bool loop;
        std::size_t frames;  // delivered before the stop
        bool readFails;
    } cases[] = {
        {"WAV cut while it plays", Wav, false, 2500, false},
        {"FLAC cut", Flac, false, 4096, true},
        {"FLAC cut, looping", Flac, true, 4096, true},
        {"Ogg with its last page cut", Ogg, false, 0, false},
        {"Ogg with its last page cut, looping", Ogg, true, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path;
        if (c.kind == Wav) {
            std::vector<std::int16_t> v(5000);
            for (std::size_t i = 0; i < v.size(); ++i)
                v[i] = value(i);
            path = Write(Pcm16Wave({v}), "cut.wav");
        } else {
            path = dir_ + (c.kind == Flac ? "/cut.flac" : "/cut.ogg");
            written_.push_back(path);
            const int format = c.kind == Flac ? SF_FORMAT_FLAC | SF_FORMAT_PCM_16 : SF_FORMAT_OGG | SF_FORMAT_VORBIS;
            ASSERT_TRUE(sndfiles::WriteFile(path, format, 1, 44100, 11025, left));
            if (c.kind == Flac)
                ASSERT_TRUE(sndfiles::Cut(path, sndfiles::ReadBytes(path).size() * 2 / 5));
            else
                ASSERT_TRUE(sndfiles::CutLastOggPage(path));
        }
        PlayerRig rig;
        THCWavePlayer* player = rig.Player.get();
        Recorder& record = rig.Record;
        int stops = 0;
        std::vector<std::string> errors;
        player->SetClockSource(TQDClockSource::csExternal);
        player->SetLoop(c.loop);
        player->FOnStop = [&](kv::platform::Persistent*) { ++stops; };
        player->SetOnError([&](kv::platform::Persistent*, const std::string& text, std::int32_t, bool& handled) {
            errors.push_back(text);
            handled = true;
        });
        player->SetFileName(path);
        ASSERT_TRUE(player->IsOpen());
        player->Pump();
        if (c.kind == Wav) {
            ASSERT_TRUE(sndfiles::Cut(path, 44 + 2 * 2500));
        }
        for (int i = 0; i < 30 && player->IsOpen(); ++i)
            player->Pump();

        EXPECT_FALSE(player->IsOpen());
        EXPECT_FALSE(player->GetEnabled());
        EXPECT_EQ(stops, 1);
        EXPECT_EQ(record.Count("endstop"), 1);
        std::vector<std::int32_t> frames;
        for (std::size_t i = 0; i < record.BufferCount(); ++i)
            for (std::int32_t v : ChannelOf(*record.Audio(i), 0))
                frames.push_back(v);
        ASSERT_EQ(frames.size(), c.frames);
        for (std::size_t i = 0; i < frames.size(); ++i)
            ASSERT_EQ(frames[i], value(i)) << i;
        if (c.readFails) {
            ASSERT_EQ(errors.size(), 1u);
            EXPECT_EQ(errors[0], "Can't read file : " + path + " .");
        } else {
            EXPECT_TRUE(errors.empty());
        }
    }
}

// Looping goes round what is left of a stream cut while it plays.
TEST_F(PlayerTest, LoopGoesRoundWhatIsLeftOfACutStream)
{
    player_->SetLoop(true);
    const std::string path = Write(Counting16(5000));
    player_->SetFileName(path);
    player_->Pump();
    ASSERT_TRUE(sndfiles::Cut(path, 44 + 2 * 1500));
    for (int i = 0; i < 3; ++i)
        player_->Pump();
    EXPECT_EQ(Sizes(), (std::vector<std::uint32_t>{1024, 476, 1024, 476}));
    EXPECT_EQ(Channel0(2).front(), 0);
    EXPECT_TRUE(player_->IsOpen());
    EXPECT_EQ(stops_, 0);
}

// Without a handler the read error is raised where the stop completes, after it.
TEST_F(PlayerTest, AnUnhandledReadErrorRaisesAfterTheStop)
{
    const std::string path = dir_ + "/cut.flac";
    written_.push_back(path);
    ASSERT_TRUE(sndfiles::WriteFile(path, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 1, 44100, 11025,
                                    [](std::size_t i) { return static_cast<int>(i) << 16; }));
    ASSERT_TRUE(sndfiles::Cut(path, sndfiles::ReadBytes(path).size() / 3));
    player_->SetFileName(path);
    bool raised = false;
    for (int i = 0; i < 30 && player_->IsOpen(); ++i) {
        try {
            player_->Pump();
        } catch (const EQDException& e) {
            raised = true;
            EXPECT_EQ(std::string(e.what()).rfind("Can't read file : " + path + " .", 0), 0u) << e.what();
            EXPECT_FALSE(player_->IsOpen());
        }
    }
    EXPECT_TRUE(raised);
    EXPECT_EQ(stops_, 1);
    EXPECT_EQ(record_.Count("endstop"), 1);
}
