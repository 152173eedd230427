// The program's file chain without a window (ProgramChain.h): the
// wave-file player on its own clock into the mixer beside the live capture
// and the noise, the mixer into the monitoring and the analyser, with real
// clocks. Every frame of a file comes out once and in order, whatever the
// user does and however the mixes are held back; a file at another rate
// plays through to its end at its own pitch, with no silence inside it.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <mutex>
#include <random>
#include <thread>

#include "primitives/SpectrumKernels.h"
#include "tests/audio/AudioTestSupport.h"
#include "tests/audio/ChainTestSupport.h"
#include "tests/audio/ProgramChain.h"
#include "tests/audio/StreamCheck.h"
#include "tests/platform/TimingBounds.h"

using namespace chaintest;

namespace {

class FileThroughMixer : public ChainTest {
protected:
    bool PlayedToItsEnd(ProgramChain& AChain)
    {
        return Until([&] { return AChain.Stops() > 0; }, std::chrono::seconds(30));
    }
};

// A file whose length is no whole number of the player's buffers, so its
// last one is partial.
TEST_F(FileThroughMixer, EveryFrameOfAFileComesOutOnceInOrder)
{
    constexpr std::int32_t kFrames = 88533;
    const std::string path = Write(Pcm16Wave(CountingChannels(kFrames), 44100));
    std::vector<std::int32_t> frames;  // counted frames, in order of output
    int foreign = 0;                   // frames neither silent nor counted
    {
        ProgramChain chain(path);
        chain.Player->Start();
        EXPECT_TRUE(PlayedToItsEnd(chain)) << "the file did not play to its end";
        std::size_t read = 0;
        EXPECT_TRUE(Until([&] {
            const std::size_t was = read;
            read = chain.Out.BufferCount();
            AddCountedFrames(chain.Out, was, read, frames, foreign);
            return frames.size() >= kFrames || (!frames.empty() && frames.back() == kFrames - 1);
        })) << "the file's last frame did not come out";
    }
    dispatcher_.ProcessPending();
    EXPECT_EQ(foreign, 0);
    ASSERT_EQ(frames.size(), static_cast<std::size_t>(kFrames));
    for (std::int32_t i = 0; i < kFrames; ++i)
        ASSERT_EQ(frames[static_cast<std::size_t>(i)], i) << "frame " << i << " out of order";
}

struct RateFile {
    const char* Name;
    std::uint32_t Rate, Frames;
};

class RatesThroughMixer : public FileThroughMixer, public ::testing::WithParamInterface<RateFile> {};

// A 700 Hz tone: every window of 256 output frames between the tone's first
// and last holds the tone (none 40 dB below its median level), the tone
// lasts as long as the file, and the analyser finds its pitch.
TEST_P(RatesThroughMixer, PlaysToItsEndAtItsPitchWithNoSilenceInside)
{
    // 700 Hz lies nearest bin 4 of 256 points at 44,100 Hz.
    constexpr double kTone = 4 * 44100.0 / 256;
    constexpr std::size_t kWindow = 256;
    const std::uint32_t rate = GetParam().Rate, frames = GetParam().Frames;
    const std::string path = Write(Pcm16Wave({Tone(700, 12000, frames, rate)}, rate));
    const double framesOut = static_cast<double>(frames) * 44100 / rate;
    // The windows the file lasts at 44,100 Hz, but one at an edge.
    const int windows = static_cast<int>(framesOut / kWindow) - 1;

    std::vector<double> level;  // RMS of each window of channel 0
    {
        ProgramChain chain(path);
        chain.Player->Start();
        EXPECT_TRUE(PlayedToItsEnd(chain)) << "the file did not play to its end";
        // The windows of channel 0 by their peak's frequency, as the
        // waterfall's rows show them.
        std::map<double, int> peaks;
        std::size_t rows = 0;
        const auto countPeaks = [&] {
            for (const std::size_t n = chain.Waterfall.BufferCount(); rows < n; ++rows) {
                const std::vector<double> row = chain.Waterfall.Reals(rows);
                const auto half = static_cast<std::uint32_t>(row.size());
                ++peaks[kv::primitives::PeakBin(row.data(), half) * (44100.0 / 2) / half];
            }
        };
        // The mixer hands out the file's last frames after the player's stop.
        EXPECT_TRUE(Until([&] {
            countPeaks();
            return peaks[kTone] >= windows;
        })) << "the end of the file is missing";
        // And then silence: the tone's end and the filter's tail are out.
        std::vector<std::int32_t> left;
        EXPECT_TRUE(Until([&] {
            left.clear();
            chain.ReadFrom(0, 0, left);
            const std::size_t n = left.size();
            return n > 4096 && std::all_of(left.end() - 4096, left.end(), [](std::int32_t v) { return v == 0; }) &&
                   std::any_of(left.begin(), left.end(), [](std::int32_t v) { return v != 0; });
        }));
        for (std::size_t w = 0; w + kWindow <= left.size(); w += kWindow) {
            double sum = 0;
            for (std::size_t k = w; k < w + kWindow; ++k)
                sum += static_cast<double>(left[k]) * left[k];
            level.push_back(std::sqrt(sum / kWindow));
        }
        countPeaks();
        // Besides the tone: the stream's start (the filter's lag) and the silence after its end.
        for (const auto& [f, n] : peaks)
            if (f != kTone) {
                EXPECT_EQ(f, 0.0) << n << " windows peak elsewhere";
            }
    }
    dispatcher_.ProcessPending();
    const double loudest = *std::max_element(level.begin(), level.end());
    const auto loud = [&](double l) { return l > loudest / 10; };
    const auto first = std::find_if(level.begin(), level.end(), loud);
    const auto last = std::find_if(level.rbegin(), level.rend(), loud).base();
    ASSERT_LT(first, last);
    std::vector<double> tone(first, last);
    std::nth_element(tone.begin(), tone.begin() + static_cast<std::ptrdiff_t>(tone.size() / 2), tone.end());
    const double median = tone[tone.size() / 2];
    for (auto it = first; it != last; ++it)
        EXPECT_GE(*it, median / 100) << "window " << (it - level.begin()) << " of " << level.size() << " is silent";
    // Edges fall inside a window each, and the filter rings a little there.
    EXPECT_NEAR(static_cast<double>(last - first) * kWindow, framesOut, 2.0 * kWindow);
}

class HoldUpThroughMixer : public FileThroughMixer, public ::testing::WithParamInterface<RateFile> {};

// The capture held up for 1.5 s while a file plays (as a sound server's
// hiccup does): the file waits, and from then on stays no further ahead of
// what the mixer put out than before the hold-up, give or take one of its
// buffers. So its stop stops the picture within that lead (a quarter of a
// second at the mixer's rate), every frame it read still comes out, the
// next file (started at once, at 44,100 Hz) comes out whole, and the
// player's stop at that file's end comes within the lead of its last frame
// (the two leads, in seconds, where the tree is held to real time). The
// first file's right channel marks its frames (resampled at other rates);
// the second one's frames count themselves.
TEST_P(HoldUpThroughMixer, AfterACaptureHoldUpAFileStaysAShortLeadAheadAndTheNextShowsWhole)
{
    const std::uint32_t rate = GetParam().Rate;
    constexpr std::int16_t kMarkA = 8000;
    constexpr std::int32_t kFirstB = 300000;  // the second file's count starts there
    const std::int32_t framesB = 2 * 44100;
    const std::string first = Write(Pcm16Wave({std::vector<std::int16_t>(GetParam().Frames, 5000),
                                               std::vector<std::int16_t>(GetParam().Frames, kMarkA)},
                                              rate),
                                    "first.wav");
    const std::string second = Write(Pcm16Wave(CountingChannels(framesB, kFirstB), 44100), "second.wav");
    // Seconds of the first file read, and put out; the second file's frames put out.
    double readA = 0, outA = 0;
    std::vector<std::int32_t> outB;
    int foreign = 0;
    std::size_t outSeen = 0, readSeen = 0;
    ProgramChain chain(first);
    const auto collect = [&] {
        for (const std::size_t n = chain.Read.BufferCount(); readSeen < n; ++readSeen) {
            auto buffer = chain.Read.Audio(readSeen);
            if (buffer->GetSample(0, 1) == kMarkA)
                readA += static_cast<double>(buffer->GetSize()) / rate;
        }
        for (const std::size_t n = chain.Out.BufferCount(); outSeen < n; ++outSeen) {
            auto buffer = chain.Out.Audio(outSeen);
            for (std::uint32_t k = 0; k < buffer->GetSize(); ++k) {
                const std::int32_t l = buffer->GetSample(k, 0), r = buffer->GetSample(k, 1);
                const std::int32_t counted = (r - 1) * kCountSpan + l - 1;
                // The second file comes out in blocks of its own, after the
                // first one's (and its filter's ringing at its edges).
                if (r > kMarkA / 2)
                    outA += 1.0 / 44100;
                else if (l >= 1 && l <= kCountSpan && r >= 1 && (!outB.empty() || counted == kFirstB))
                    outB.push_back(counted);
                else if (l != 0 || r != 0)
                    ++foreign;
            }
        }
    };
    constexpr double kLead = 0.25;
    chain.Player->Start();
    ASSERT_TRUE(Until([&] {
        collect();
        return readA >= 1;
    }));
    const double leadBefore = readA - outA;
    {
        std::lock_guard producer(*chain.In->Params());
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    }
    const double released = readA;
    ASSERT_TRUE(Until([&] {
        collect();
        return readA >= released + 1;
    })) << "the file did not go on after the hold-up";
    chain.Player->Stop();  // nothing is read after it
    collect();
    // Both just after a read; at other rates the filter's delay is in both.
    // What was mixed but not yet delivered counts as ahead too, and a slow
    // sanitizer tree delivers late; there the input's own bound on what it
    // holds (checked as the player starts and stops at random, hold-ups
    // included) stands for the lead.
    if (kTimingBounds) {
        EXPECT_LE(readA - outA, leadBefore + 1024.0 / rate)
            << "ahead of the picture at the stop, in seconds (a second in: " << leadBefore << ")";
    }
    const double readAtStop = readA;
    chain.Player->SetFileName(second);
    chain.Player->Start();
    ASSERT_TRUE(Until(
        [&] {
            collect();
            return chain.Stops() >= 2;
        },
        std::chrono::seconds(30)))
        << "the second file did not play to its end";
    if (kTimingBounds) {
        EXPECT_LE(static_cast<double>(framesB) - static_cast<double>(outB.size()), kLead * 44100)
            << "frames of the second file still to come out at its stop";
    }
    EXPECT_TRUE(Until([&] {
        collect();
        return !outB.empty() && outB.back() == kFirstB + framesB - 1;
    })) << "the second file's last frame did not come out";
    dispatcher_.ProcessPending();
    EXPECT_EQ(readA, readAtStop);
    // Every frame of the first file read came out (its edges ring a little
    // through the filter at other rates).
    EXPECT_NEAR(outA, readA, 2.0 * 1024 / 44100);
    EXPECT_LE(foreign, rate == 44100 ? 0 : 4 * 1024);
    ASSERT_EQ(outB.size(), static_cast<std::size_t>(framesB));
    for (std::int32_t i = 0; i < framesB; ++i)
        ASSERT_EQ(outB[static_cast<std::size_t>(i)], kFirstB + i) << "frame " << i << " of the second file";
}

INSTANTIATE_TEST_SUITE_P(Files, HoldUpThroughMixer,
                         ::testing::Values(RateFile{"At8000", 8000, 6 * 8000}, RateFile{"At44100", 44100, 6 * 44100}),
                         [](const auto& AInfo) { return std::string(AInfo.param.Name); });

struct StopStartCase {
    const char* Name;
    std::uint32_t RateA, RateB;
    unsigned Seed;
};

// Holds the thread that delivers a mix, now and then, for 0 to 100 ms (a
// loaded machine's scheduler would): meanwhile the capture's buffers and
// the player's frames pile up and then come in bursts.
class MixHold {
public:
    explicit MixHold(unsigned ASeed) : random_(ASeed) {}
    void operator()(IKNNotifyOperation* AOperation)
    {
        if (!AOperation->Instance()->Is<TKNSuppliedBufferOperation>())
            return;
        int hold = 0;
        {
            std::lock_guard lock(mutex_);
            if (std::uniform_int_distribution<int>(0, 15)(random_) == 0)
                hold = std::uniform_int_distribution<int>(0, 100)(random_);
        }
        if (hold > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(hold));
    }

private:
    std::mutex mutex_;
    std::mt19937 random_;
};

constexpr std::int32_t kCountingFrames = 31000;  // the place stays within 16 bits

class StopStartThroughMixer : public FileThroughMixer, public ::testing::WithParamInterface<StopStartCase> {
protected:
    // The main thread's work goes on meanwhile (the player's stop at a
    // file's end is carried out there); what the player's mixer input
    // holds is sampled every few milliseconds.
    void RunFor(ProgramChain& AChain, std::chrono::milliseconds ATime)
    {
        const auto end = std::chrono::steady_clock::now() + ATime;
        do {
            SampleHeld(AChain);
            dispatcher_.RunUntil([] { return false; }, std::chrono::milliseconds(5));
        } while (std::chrono::steady_clock::now() < end);
    }
    void SampleHeld(ProgramChain& AChain)
    {
        THCKNQueuedAudioSinkPin* input = AChain.PlayerInput();
        const double held = input->HeldBlocks(), bound = input->BlockBound();
        if (bound > 0 && held - bound > excess_) {
            excess_ = held - bound;
            excessHeld_ = held;
            excessBound_ = bound;
        }
        highest_ = std::max(highest_, held);
    }
    // A file whose frames tell their place and which file they are from.
    std::string CountingFile(std::uint32_t ARate, std::int32_t ASign, const std::string& AName)
    {
        std::vector<std::int16_t> left(kCountingFrames), right(kCountingFrames);
        for (std::int32_t i = 0; i < kCountingFrames; ++i) {
            left[i] = static_cast<std::int16_t>(streamcheck::kFirst + i);
            right[i] = static_cast<std::int16_t>(ASign * streamcheck::kMark);
        }
        return Write(Pcm16Wave({left, right}, ARate), AName);
    }

    // The highest sample of what the player's input held over its bound
    // (in output buffers), and the held and bound then; the highest held.
    double excess_ = -1e9, excessHeld_ = 0, excessBound_ = 0, highest_ = 0;
};

// The player's streams as they left it: each start begins one; frames
// that follow a stop belong to the stream that stopped. Every buffer of a
// stream carries its file's mark: the first one that carries another
// reached the recorder out of its stream's place, and is named in
// AOutOfPlace.
std::vector<streamcheck::SentStream> SentStreams(const Recorder& ARecord, std::string& AOutOfPlace)
{
    std::vector<std::string> events;
    {
        std::lock_guard guard(ARecord.Mutex);
        events = ARecord.Events;
    }
    std::vector<streamcheck::SentStream> sent;
    std::size_t buffer = 0;
    for (const std::string& event : events) {
        if (event == "startwave") {
            sent.emplace_back();
        } else if (event == "pause" && !sent.empty()) {
            ++sent.back().Pauses;
        } else if (event == "buffer") {
            auto audio = ARecord.Audio(buffer++);
            if (sent.empty() || audio->GetSize() == 0)
                continue;
            streamcheck::SentStream& stream = sent.back();
            const std::int32_t sign = audio->GetSample(0, 1) > 0 ? 1 : -1;
            if (stream.Left.empty())
                stream.Sign = sign;
            else if (sign != stream.Sign && AOutOfPlace.empty())
                AOutOfPlace = "buffer " + std::to_string(buffer - 1) + " (stream " + std::to_string(sent.size() - 1) +
                              ") is marked for another stream";
            stream.Rate = audio->GetSampleRate();
            for (std::uint32_t i = 0; i < audio->GetSize(); ++i)
                stream.Left.push_back(audio->GetSample(i, 0));
        }
    }
    return sent;
}

// The player's buffer that was on its way when its stop went past it: the
// frames that would have followed its last one of the stream, in that
// stream's format; none when the stream brought no frames or reached the
// file's end.
kv::platform::Ref<THCAudioBuffer> BufferOnItsWay(const Recorder& ARead)
{
    std::vector<std::string> events;
    {
        std::lock_guard guard(ARead.Mutex);
        events = ARead.Events;
    }
    std::size_t count = 0, last = SIZE_MAX;
    for (const std::string& event : events) {
        if (event == "startwave")
            last = SIZE_MAX;
        else if (event == "buffer")
            last = count++;
    }
    if (last == SIZE_MAX)
        return {};
    auto before = ARead.Audio(last);
    if (before->GetSize() == 0)
        return {};
    const std::int32_t next = before->GetSample(before->GetSize() - 1, 0) + 1;
    const std::int32_t frames = std::min<std::int32_t>(static_cast<std::int32_t>(before->GetSize()),
                                                       streamcheck::kFirst + kCountingFrames - next);
    if (frames <= 0)
        return {};
    auto buffer =
        THCAudioBuffer::CreateSizeEx(before->GetSampleRate(), before->GetBitsPerSample(), before->GetChannels(),
                                     static_cast<std::uint32_t>(frames), before->GetChannelMask());
    const std::int32_t mark = before->GetSample(0, 1);
    for (std::int32_t i = 0; i < frames; ++i) {
        buffer->SetSample(static_cast<std::uint32_t>(i), 0, next + i);
        buffer->SetSample(static_cast<std::uint32_t>(i), 1, mark);
    }
    return buffer;
}

// The user starts and stops the player over and over, at random, now and
// then pausing and resuming it, alternating two files, while the mixes are
// held back now and then and the capture is held up; after some stops the
// player's buffer that was on its way arrives. Every frame the player read
// comes out of the mixer once, in order, at its rate, and no output block
// holds frames of two streams; the player's input holds no more than its
// bound, and the player stays within the short lead.
TEST_P(StopStartThroughMixer, EveryFrameReadComesOutOnceWhateverTheTimings)
{
    const StopStartCase c = GetParam();
    const std::string files[2] = {CountingFile(c.RateA, 1, "a.wav"), CountingFile(c.RateB, -1, "b.wav")};
    std::mt19937 random(c.Seed);
    const auto between = [&](int ALow, int AHigh) {
        return std::chrono::milliseconds(std::uniform_int_distribution<int>(ALow, AHigh)(random));
    };
    MixHold hold(c.Seed * 7919u);
    std::string fault, outOfPlace;
    int late = 0;
    {
        ProgramChain chain(files[0], [&hold](IKNNotifyOperation* AOperation) { hold(AOperation); });
        for (int cycle = 0; cycle < 16; ++cycle) {
            chain.Player->SetFileName(files[cycle % 2]);
            chain.Player->Start();
            // Now and then (always on every fourth cycle, a first file's) the
            // capture is held up, as a sound server's hiccup does: the file
            // waits meanwhile, then stays no more than a short lead ahead.
            if (cycle % 4 == 0 || std::uniform_int_distribution<int>(0, 5)(random) == 0) {
                RunFor(chain, between(0, 150));
                std::lock_guard producer(*chain.In->Params());
                std::this_thread::sleep_for(between(200, 800));
            }
            if (std::uniform_int_distribution<int>(0, 2)(random) == 0) {
                RunFor(chain, between(0, 150));
                chain.Player->SetPaused(true);
                RunFor(chain, between(0, 60));
                chain.Player->SetPaused(false);
                RunFor(chain, between(0, 150));
            } else {
                RunFor(chain, between(0, 300));
            }
            chain.Player->Stop();
            if (std::uniform_int_distribution<int>(0, 1)(random) == 0)
                if (auto buffer = BufferOnItsWay(chain.Read)) {
                    chain.Player->GetOutputPin()->SubmitBuffer(*buffer);
                    ++late;
                    SampleHeld(chain);
                }
            RunFor(chain, between(0, 60));
        }
        // The last stream's end, and the filter's tail, come out later;
        // once 64 mixes in a row (a second and a half of them) have brought
        // none of the streams' frames, nothing more will. Counted in mixes,
        // not in time: a loaded machine's sanitizer tree may deliver no mix
        // for seconds and then every one it owes.
        const std::vector<streamcheck::SentStream> sent = SentStreams(chain.Read, outOfPlace);
        std::vector<streamcheck::Block> blocks;
        std::size_t quiet = 0;
        const auto check = [&] {
            const std::size_t count = chain.Out.BufferCount();
            for (std::size_t i = blocks.size(); i < count; ++i) {
                blocks.push_back(SamplesOf(*chain.Out.Audio(i)));
                const streamcheck::Block& block = blocks.back();
                bool marked = false;
                for (std::size_t k = 1; k < block.size() && !marked; k += 2)
                    marked = std::abs(block[k]) > streamcheck::kMark / 2;
                quiet = marked ? 0 : quiet + 1;
            }
            fault = streamcheck::Check(sent, blocks);
            return fault.empty() || quiet > 64;
        };
        Until(check, std::chrono::seconds(60));
    }
    dispatcher_.ProcessPending();
    EXPECT_EQ(outOfPlace, "");
    EXPECT_EQ(fault, "") << "with " << late << " buffers after their stream's stop";
    // The bound is kept as the source's buffers arrive, and the one just
    // pushed is never dropped: the input may hold up to one of them over
    // the bound, at the slowest rate the most output buffers (1,024 frames
    // at 8,000 Hz are 5.5 of them).
    const double slack = 1024 / streamcheck::NeededFrames(std::min(c.RateA, c.RateB));
    EXPECT_LE(excess_, slack + 1e-9) << "the player's input held " << excessHeld_ << " output buffers, its bound "
                                     << excessBound_ << " (the most it held: " << highest_ << ")";
    // And the player stays within the short lead, hold-ups or not: the
    // lead (for a slow file, one less than it and one of its buffers), the
    // buffer it was told it had room for, a buffer that came after its
    // stream's stop, and, for a stream that ended at another rate, what its
    // filter still held (up to 6.6 output buffers at 8,000 Hz) and its
    // padded last block.
    const double filter = c.RateA == 44100 && c.RateB == 44100 ? 0 : 8;
    const double lead =
        std::max(THCKNQueuedAudioSinkPin::kLeadBlocks, THCKNQueuedAudioSinkPin::kLeadBlocks - 1 + slack);
    EXPECT_LE(highest_, lead + 2 * slack + filter + 1);
}

// One rate, and two alternating, from 8,000 to 96,000 Hz.
INSTANTIATE_TEST_SUITE_P(Files, StopStartThroughMixer,
                         ::testing::Values(StopStartCase{"At44100", 44100, 44100, 1},
                                           StopStartCase{"At22050", 22050, 22050, 2},
                                           StopStartCase{"At8000", 8000, 8000, 3},
                                           StopStartCase{"At96000", 96000, 96000, 4},
                                           StopStartCase{"At44100And22050", 44100, 22050, 5},
                                           StopStartCase{"At8000And48000", 8000, 48000, 6},
                                           StopStartCase{"At11025And96000", 11025, 96000, 7},
                                           StopStartCase{"At8000And44100", 8000, 44100, 8},
                                           StopStartCase{"At11025And44100", 11025, 44100, 9}),
                         [](const auto& AInfo) { return std::string(AInfo.param.Name); });

// Two seconds at rates below and above the mixer's, and one buffer of the
// player (shorter than the resampler's lag at the start).
INSTANTIATE_TEST_SUITE_P(Files, RatesThroughMixer,
                         ::testing::Values(RateFile{"At8000", 8000, 16000}, RateFile{"At11025", 11025, 22050},
                                           RateFile{"At22050", 22050, 44100}, RateFile{"At48000", 48000, 96000},
                                           RateFile{"At96000", 96000, 192000},
                                           RateFile{"OneBufferAt11025", 11025, 1024}),
                         [](const auto& AInfo) { return std::string(AInfo.param.Name); });

}  // namespace
