// A stall of the whole process (a loaded or suspended machine stops it all,
// sound devices' threads included) while a file plays through the
// program's chain, beside the live capture or after the capture failed
// (then nothing clocked by a device but the monitoring paces the mix). The
// stall is real: the test runs its own program again as a child, which
// plays the file and tells the parent over a pipe when it is 1 s in; the
// parent stops it (SIGSTOP) for 150 ms, 4 or 10 s and lets it go on; the child then
// reports what came out of the mixer, what the monitoring's device played
// and how late the monitoring plays, and the parent judges.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <ostream>
#include <utility>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/audio/ChainTestSupport.h"
#include "tests/audio/ProgramChain.h"
#include "tests/platform/TimingBounds.h"

extern char** environ;

using namespace chaintest;
using Clock = std::chrono::steady_clock;

namespace {

// Set in the child's environment: its ends of the two pipes, "read,write".
constexpr const char* kChildVariable = "KV_PROGRAM_STALL_CHILD";
constexpr std::int32_t kFileSeconds = 6;
// Played buffers of the monitoring's device after the stall before its
// latency is read: 3 s of mixed buffers.
constexpr std::uint64_t kPlayedAfter = (3 * ProgramChain::kRate + ProgramChain::kBlock - 1) / ProgramChain::kBlock;
constexpr std::size_t kLatencyReadings = 15;

// Lines over a pipe, each read within a time limit.
class LineReader {
public:
    explicit LineReader(int AFd) : fd_(AFd) {}
    // The next line (without its end); false on end of file, an error or
    // when ALimit passes first.
    bool Next(std::string& ALine, Clock::duration ALimit)
    {
        const auto deadline = Clock::now() + ALimit;
        for (;;) {
            const std::size_t end = pending_.find('\n');
            if (end != std::string::npos) {
                ALine = pending_.substr(0, end);
                pending_.erase(0, end + 1);
                return true;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0)
                return false;
            pollfd p{fd_, POLLIN, 0};
            const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready <= 0)
                return false;
            char chunk[512];
            const ssize_t n = ::read(fd_, chunk, sizeof chunk);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            pending_.append(chunk, static_cast<std::size_t>(n));
        }
    }

private:
    int fd_;
    std::string pending_;
};

void WriteLine(int AFd, const std::string& ALine)
{
    const std::string text = ALine + "\n";
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(AFd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        done += static_cast<std::size_t>(n);
    }
}

// A write to a pipe whose reader is gone fails instead of ending the
// process (the other side's end is reported, not this one's).
class IgnoreBrokenPipes {
public:
    IgnoreBrokenPipes()
    {
        struct sigaction ignore = {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        ::sigaction(SIGPIPE, &ignore, &previous_);
    }
    ~IgnoreBrokenPipes() { ::sigaction(SIGPIPE, &previous_, nullptr); }
    IgnoreBrokenPipes(const IgnoreBrokenPipes&) = delete;
    IgnoreBrokenPipes& operator=(const IgnoreBrokenPipes&) = delete;

private:
    struct sigaction previous_ = {};
};

// The child process, killed and reaped unless it ended by itself.
class Child {
public:
    ~Child()
    {
        if (pid_ > 0 && !exited_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        for (int fd : {toChild_, fromChild_})
            if (fd >= 0)
                ::close(fd);
    }

    // Runs this program's test ATest again with the child's variable set.
    bool Spawn(const std::string& ATest)
    {
        int down[2], up[2];  // parent to child, child to parent
        if (::pipe(down) != 0)
            return false;
        if (::pipe(up) != 0) {
            ::close(down[0]);
            ::close(down[1]);
            return false;
        }
        // The parent's ends stay with the parent.
        ::fcntl(down[1], F_SETFD, FD_CLOEXEC);
        ::fcntl(up[0], F_SETFD, FD_CLOEXEC);
        toChild_ = down[1];
        fromChild_ = up[0];
        // The child runs this one test; none of the parent's test settings
        // (an output file, shards) go with it.
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e)
            if (std::strncmp(*e, "GTEST_", 6) != 0 &&
                std::strncmp(*e, kChildVariable, std::strlen(kChildVariable)) != 0)
                env.emplace_back(*e);
        env.push_back(std::string(kChildVariable) + "=" + std::to_string(down[0]) + "," + std::to_string(up[1]));
        std::vector<char*> envp;
        for (std::string& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        std::string exe = "/proc/self/exe", filter = "--gtest_filter=" + ATest;
        char* argv[] = {exe.data(), filter.data(), nullptr};
        const int spawned = ::posix_spawn(&pid_, exe.c_str(), nullptr, nullptr, argv, envp.data());
        ::close(down[0]);
        ::close(up[1]);
        if (spawned != 0)
            pid_ = -1;
        return spawned == 0;
    }
    // Stops the child (SIGSTOP) and waits until it is stopped; false when
    // it ended instead.
    bool Stop()
    {
        if (::kill(pid_, SIGSTOP) != 0)
            return false;
        for (;;) {
            int status = 0;
            const pid_t done = ::waitpid(pid_, &status, WUNTRACED);
            if (done < 0 && errno == EINTR)
                continue;
            if (done == pid_ && WIFSTOPPED(status))
                return true;
            exited_ = done == pid_;  // reaped: its id may go to another process
            return false;
        }
    }
    bool Continue() { return ::kill(pid_, SIGCONT) == 0; }
    int ToChild() const { return toChild_; }
    int FromChild() const { return fromChild_; }
    // Waits for the child's end within ALimit (then kills it); its status.
    std::string WaitForEnd(Clock::duration ALimit)
    {
        const auto deadline = Clock::now() + ALimit;
        int status = 0;
        for (;;) {
            const pid_t done = ::waitpid(pid_, &status, WNOHANG);
            if (done == pid_)
                break;
            if (done < 0 && errno != EINTR) {
                exited_ = true;  // reaped already: nothing of ours to kill
                return "lost";
            }
            if (Clock::now() > deadline) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, nullptr, 0);
                exited_ = true;
                return "did not end in time, killed";
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        exited_ = true;
        if (WIFEXITED(status))
            return WEXITSTATUS(status) == 0 ? "" : "exited with " + std::to_string(WEXITSTATUS(status));
        return WIFSIGNALED(status) ? "ended by signal " + std::to_string(WTERMSIG(status)) : "ended";
    }

private:
    pid_t pid_ = -1;
    bool exited_ = false;
    int toChild_ = -1, fromChild_ = -1;
};

struct StallCase {
    const char* Name;
    std::uint32_t Rate;  // the file's
    bool CaptureFails;   // its reads fail from the start
    std::chrono::milliseconds Stall;
    PlaybackKind Kind = {};  // the monitoring's device
};

void PrintTo(const StallCase& ACase, std::ostream* AOut) { *AOut << ACase.Name; }

// Left and right levels of a file at another rate than the mixer's, whose
// frames do not keep their values through the resampler.
constexpr std::int16_t kLeft = 5000, kRight = 8000;

class ProgramStall : public ChainTest, public ::testing::WithParamInterface<StallCase> {
protected:
    // The child: plays the file, reports to AUp, hears from ADown.
    void RunChild(int ADown, int AUp);
};

void ProgramStall::RunChild(int ADown, int AUp)
{
    // A last resort should the parent be gone and the chain hang.
    ::alarm(300);
    LineReader parent(ADown);
    const auto fail = [&](const std::string& AWhat) {
        WriteLine(AUp, "error " + AWhat);
        WriteLine(AUp, "end");
    };
    const StallCase c = GetParam();
    const bool counted = c.Rate == ProgramChain::kRate;
    const std::int32_t fileFrames = kFileSeconds * static_cast<std::int32_t>(c.Rate);
    const std::string path =
        Write(counted ? Pcm16Wave(CountingChannels(fileFrames), c.Rate)
                      : Pcm16Wave({std::vector<std::int16_t>(static_cast<std::size_t>(fileFrames), kLeft),
                                   std::vector<std::int16_t>(static_cast<std::size_t>(fileFrames), kRight)},
                                  c.Rate));
    {
        const auto failCapture = [&](ProgramDevices& ADevices) {
            if (c.CaptureFails)
                ADevices.Backend->InjectFailure(kv::platform::WaveCall::Read, -19, 1000000,
                                                kv::platform::WaveDirection::Capture);
        };
        int captureErrors = 0;  // reported on this, the main thread
        ProgramChain chain(path, {}, failCapture, true, c.Kind);
        chain.In->SetOnError([&](kv::platform::Persistent*, const std::string&, std::int32_t, bool& AHandled) {
            ++captureErrors;
            AHandled = true;
        });
        std::ostringstream report;
        chain.Player->Start();
        const auto framesRead = [&] {
            std::size_t frames = 0;
            for (std::size_t i = 0, n = chain.Read.BufferCount(); i < n; ++i)
                frames += chain.Read.Audio(i)->GetSize();
            return frames;
        };
        if (!Until([&] { return framesRead() >= c.Rate && captureErrors == (c.CaptureFails ? 1 : 0); },
                   std::chrono::seconds(60)))
            return fail("the player did not read its first second, or the capture did not fail as it should");
        // How often, and how long, the device ran dry across the stall.
        const auto dryCount = [&] {
            kv::platform::WavePlayback playback;
            kv::platform::WaveGetPlayback(chain.Monitor->GetHOut(), &playback);
            return playback.dryCount;
        };
        const std::uint64_t dryCountBefore = dryCount();
        const double dryBefore = chain.DryMs();
        WriteLine(AUp, "playing");
        std::string line;
        if (!parent.Next(line, std::chrono::seconds(60)) || line != "continued")
            return fail("the parent did not say it let the child go on");
        // Counted in played buffers, not in time: what the device played
        // since it could play again.
        const std::uint64_t played = chain.Devices.Backend->PlayedCount();
        if (!Until([&] { return chain.Devices.Backend->PlayedCount() >= played + kPlayedAfter; },
                   std::chrono::seconds(60)))
            return fail("the monitoring did not play 3 s after the stall");
        report << "gaps=" << dryCount() - dryCountBefore << "\ndry_ms=" << chain.DryMs() - dryBefore << "\n";
        // One reading as each of the next buffers is played; their median
        // (a loaded machine's late or bunched mixes move single readings).
        std::vector<double> latency;
        for (std::uint64_t next = chain.Devices.Backend->PlayedCount() + 1; latency.size() < kLatencyReadings; ++next) {
            if (!Until([&] { return chain.Devices.Backend->PlayedCount() >= next; }, std::chrono::seconds(10)))
                return fail("the monitoring stopped playing after the stall");
            latency.push_back(chain.MonitorLatencyMs());
        }
        std::sort(latency.begin(), latency.end());
        report << "latency_ms=" << latency[latency.size() / 2] << "\nlatency_least_ms=" << latency.front()
               << "\nlatency_most_ms=" << latency.back() << "\n";
        // Then the file's end, its last frames out of the mixer (followed by
        // silent mixes), and out of the monitoring's device.
        std::size_t silentAfter = 0, seen = 0;
        bool sounded = false;
        const bool whole = Until(
            [&] {
                for (const std::size_t n = chain.Out.BufferCount(); seen < n; ++seen) {
                    const bool quiet = IsSilent(*chain.Out.Audio(seen));
                    silentAfter = quiet ? silentAfter + 1 : 0;
                    sounded = sounded || !quiet;
                }
                return chain.Stops() > 0 && sounded && silentAfter >= 8;
            },
            std::chrono::seconds(30));
        // What the mixer put out up to now is played within the prefill
        // and what may wait behind it: 20 buffers more (0.46 s).
        const std::uint64_t mixed = chain.Devices.Backend->PlayedCount() + 20;
        const bool heardWhole =
            Until([&] { return chain.Devices.Backend->PlayedCount() >= mixed; }, std::chrono::seconds(30));
        const auto heard = chain.Heard();
        report << "file=" << fileFrames << "\nlast_out=" << (whole ? 1 : 0) << "\nheard_whole=" << heardWhole
               << "\ncapture_errors=" << captureErrors << "\ndropped=" << chain.Monitor->DroppedBuffers() << "\n";
        std::vector<std::int32_t> read;
        int unread = 0;
        AddCountedFrames(chain.Read, 0, chain.Read.BufferCount(), read, unread);
        if (counted) {
            std::vector<std::int32_t> out, heardFrames;
            int foreign = 0, heardForeign = 0;
            AddCountedFrames(chain.Out, 0, seen, out, foreign);
            for (const auto& [l, r] : heard)
                AddCountedFrame(l, r, heardFrames, heardForeign);
            const auto sameFromStart = [&](const std::vector<std::int32_t>& AFrames) {
                std::size_t same = 0;
                while (same < read.size() && same < AFrames.size() && read[same] == AFrames[same])
                    ++same;
                return same;
            };
            std::size_t inOrder = 0;
            for (std::size_t i = 0; i < read.size(); ++i)
                inOrder += read[i] == static_cast<std::int32_t>(i);
            report << "read=" << read.size() << "\nread_in_order=" << inOrder << "\nout=" << out.size()
                   << "\nsame_from_start=" << sameFromStart(out) << "\nforeign=" << foreign
                   << "\nheard=" << heardFrames.size() << "\nheard_same_from_start=" << sameFromStart(heardFrames)
                   << "\nheard_foreign=" << heardForeign << "\n";
        } else {
            std::vector<std::pair<std::int16_t, std::int16_t>> out;
            for (std::size_t b = 0; b < seen; ++b) {
                auto buffer = chain.Out.Audio(b);
                for (std::uint32_t k = 0; k < buffer->GetSize(); ++k)
                    out.emplace_back(buffer->GetSample(k, 0), buffer->GetSample(k, 1));
            }
            // Resampled, the levels ring at the file's edges; inside they hold.
            const auto sounds = [](const std::pair<std::int16_t, std::int16_t>& AFrame) {
                return AFrame.second > kRight / 2;
            };
            const auto [outSounding, outSpan] = Sounding(out, sounds);
            const auto [heardSounding, heardSpan] = Sounding(heard, sounds);
            report << "read=" << read.size() << "\nout_sounding=" << outSounding << "\nout_span=" << outSpan
                   << "\nheard_sounding=" << heardSounding << "\nheard_span=" << heardSpan << "\n";
        }
        // Reported before the chain is taken down: a child that then hangs
        // or fails shows in how it ends.
        std::istringstream lines(report.str());
        for (std::string line; std::getline(lines, line);)
            WriteLine(AUp, line);
        WriteLine(AUp, "end");
    }
    dispatcher_.ProcessPending();
}

// A 6 s file, stopped 1 s in with the whole process: every frame the
// player read comes out of the mixer once and in order, and is heard once
// and in order (the monitoring paces the mix when no capture does: ticks
// that it has no room for are not owed), and 3 s after the stall the
// monitoring plays about its prefill late (where the tree is held to real
// time). At another rate than the mixer's, the file's frames come out, and
// are heard, as many as the resampling makes, with no silence inside. On a
// device that plays as a sound card through ALSA does, a stop of 150 ms,
// which its ring and the cushion cover, leaves no silence at all.
TEST_P(ProgramStall, AStopOfTheProcessLosesNoFrameOfAFileOutOfTheMixerOrHeard)
{
    IgnoreBrokenPipes ignore;
    if (const char* fds = std::getenv(kChildVariable)) {
        int down = -1, up = -1;
        ASSERT_EQ(std::sscanf(fds, "%d,%d", &down, &up), 2);
        RunChild(down, up);
        ::close(down);
        ::close(up);
        return;
    }
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    Child child;
    ASSERT_TRUE(child.Spawn(std::string(test->test_suite_name()) + "." + test->name()));
    LineReader reader(child.FromChild());
    std::string line;
    ASSERT_TRUE(reader.Next(line, std::chrono::seconds(90))) << "the child did not start playing";
    ASSERT_EQ(line, "playing") << "the child failed";
    ASSERT_TRUE(child.Stop()) << "the child ended";
    std::this_thread::sleep_for(GetParam().Stall);  // the stall is the scenario
    ASSERT_TRUE(child.Continue());
    WriteLine(child.ToChild(), "continued");

    std::map<std::string, std::string> found;
    std::string error;
    bool ended = false;
    while (reader.Next(line, std::chrono::seconds(120))) {
        if (line == "end") {
            ended = true;
            break;
        }
        if (line.rfind("error ", 0) == 0) {
            error = line.substr(6);
            continue;
        }
        const std::size_t eq = line.find('=');
        if (eq != std::string::npos)
            found[line.substr(0, eq)] = line.substr(eq + 1);
    }
    const std::string end = child.WaitForEnd(std::chrono::seconds(60));
    ASSERT_TRUE(ended) << "the child reported nothing in time (its end: " << (end.empty() ? "normal" : end) << ")";
    ASSERT_EQ(error, "");
    EXPECT_EQ(end, "") << "the child's own run failed (its output is above)";
    const auto number = [&](const char* AKey) { return found.count(AKey) ? std::stod(found[AKey]) : -1.0; };
    std::string all;
    for (const auto& [key, value] : found)
        all += " " + key + "=" + value;
    SCOPED_TRACE("the child found:" + all);

    const StallCase c = GetParam();
    const double fileFrames = kFileSeconds * static_cast<double>(c.Rate);
    const double read = number("read");
    EXPECT_EQ(read, fileFrames) << "frames the player read";
    EXPECT_EQ(number("last_out"), 1) << "the file's end did not come out";
    EXPECT_EQ(number("heard_whole"), 1) << "the monitoring did not play what was mixed";
    EXPECT_EQ(number("capture_errors"), c.CaptureFails ? 1 : 0);
    // At another rate than the mixer's the levels hold: a dropped stretch
    // shows only here.
    EXPECT_EQ(number("dropped"), 0) << "buffers the monitoring dropped";
    if (c.Rate == ProgramChain::kRate) {
        EXPECT_EQ(number("read_in_order"), fileFrames);
        const double out = number("out"), same = number("same_from_start");
        EXPECT_EQ(number("foreign"), 0);
        EXPECT_TRUE(out == read && same == read)
            << read - out << " frames (" << (read - out) / 44100 << " s) of the " << read
            << " read never came out: " << out << " came out, the first " << same << " as read";
        const double heard = number("heard"), heardSame = number("heard_same_from_start");
        EXPECT_EQ(number("heard_foreign"), 0);
        EXPECT_TRUE(heard == read && heardSame == read)
            << read - heard << " frames (" << (read - heard) / 44100 << " s) of the " << read
            << " read were never heard: " << heard << " were, the first " << heardSame << " as read";
    } else {
        // The frames read at the mixer's rate, give or take the filter's
        // ringing at the file's two edges.
        const double resampled = fileFrames * ProgramChain::kRate / c.Rate;
        for (const char* what : {"out", "heard"}) {
            SCOPED_TRACE(std::string("the file's frames ") + what);
            const double sounding = number((std::string(what) + "_sounding").c_str());
            EXPECT_NEAR(sounding, resampled, 2.0 * ProgramChain::kBlock);
            EXPECT_LE(number((std::string(what) + "_span").c_str()) - sounding, 32) << "silence inside the file";
        }
    }
    // About the prefill: not less than a buffer under it (the device would
    // run with less than it has room for), not more than it with one buffer
    // written beyond it and what may wait in the list before the monitoring
    // counts an overrun (two buffers in a normal run, more on a loaded
    // machine). A sanitizer tree's mixes come too late on a loaded machine
    // for the cushion to stay whole, though every frame is heard in order.
    const double latency = number("latency_ms");
    constexpr double kBlockMs = 1000.0 * ProgramChain::kBlock / ProgramChain::kRate;
    if (kTimingBounds && c.Kind.RingMs > 0) {
        // A stop that a sound card's ring and the cushion cover: no gap.
        EXPECT_EQ(number("gaps"), 0) << "the device ran dry";
        EXPECT_LE(number("dry_ms"), 10) << "ms of silence";
    }
    if (kTimingBounds) {
        EXPECT_GE(latency, ProgramChain::kPrefillMs - kBlockMs)
            << "the monitoring plays " << latency << " ms late 3 s after the stall, short of its prefill";
        EXPECT_LE(latency, ProgramChain::kPrefillMs + kBlockMs + THCAudioOut::kMaxWaitingAudioMs)
            << "the monitoring plays " << latency << " ms late 3 s after the stall";
    }
}

INSTANTIATE_TEST_SUITE_P(Stalls, ProgramStall,
                         ::testing::Values(StallCase{"CaptureLive4s", 44100, false, std::chrono::seconds(4)},
                                           StallCase{"CaptureFailed4s", 44100, true, std::chrono::seconds(4)},
                                           StallCase{"CaptureFailed10s", 44100, true, std::chrono::seconds(10)},
                                           StallCase{"CaptureFailed4sAt8000", 8000, true, std::chrono::seconds(4)},
                                           StallCase{"CaptureFailed4sAt96000", 96000, true, std::chrono::seconds(4)},
                                           StallCase{"CardStopped150ms", 44100, false, std::chrono::milliseconds(150),
                                                     kSoundCard},
                                           StallCase{"CardWithoutPauseStopped150msCaptureFailed", 44100, true,
                                                     std::chrono::milliseconds(150), kSoundCardWithoutPause}),
                         [](const auto& AInfo) { return std::string(AInfo.param.Name); });

}  // namespace
