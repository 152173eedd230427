#pragma once
// Streams that tell their frames apart, for checking what a mixer makes of
// them: the left channel of frame f of a stream holds 1000 + f (its place),
// the right channel +8000 or -8000 (which stream: consecutive streams of a
// test differ). Out of a mixer at 44,100 Hz, every stream must come out
// whole, once, in order, at its own rate, and no output block (of 1,024
// frames) may hold frames of two streams.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace streamcheck {

constexpr int32_t kFirst = 1000;  // the left value of a stream's first frame
constexpr int32_t kMark = 8000;   // the right channel's level
constexpr uint32_t kOutputRate = 44100;

// What one stream brought to the mixer, in order (pauses included).
struct SentStream {
    uint32_t Rate = kOutputRate;
    int32_t Sign = 1;  // of the right channel
    std::vector<int32_t> Left;
    int Pauses = 0;  // a pause may start the filter again
};

// An output buffer's frames, interleaved left and right.
using Block = std::vector<int32_t>;

constexpr uint32_t kBlock = 1024;  // frames of an output buffer

// The frames of a stream at ARate that make one output buffer, on average
// (the mixer carries the fraction from buffer to buffer): the rate they
// come out at.
inline double NeededFrames(uint32_t ARate) { return static_cast<double>(ARate) * kBlock / kOutputRate; }

namespace detail {

struct Frame {
    int32_t Left;
    std::size_t Block;
};

// Consecutive streams of one sign (an empty stream between them was never
// seen) are checked together.
struct Expected {
    uint32_t Rate;
    int32_t Sign;
    std::vector<int32_t> Left;  // every frame, in order
    double Frames = 0;          // at the output rate
    int Streams = 0;
    int Pieces = 0;  // runs of the filter: each blurs its edges
};

inline std::vector<Expected> Group(const std::vector<SentStream>& ASent)
{
    std::vector<Expected> out;
    for (const SentStream& s : ASent) {
        if (s.Left.empty())
            continue;
        if (out.empty() || out.back().Sign != s.Sign || out.back().Rate != s.Rate)
            out.push_back({s.Rate, s.Sign, {}});
        Expected& e = out.back();
        e.Left.insert(e.Left.end(), s.Left.begin(), s.Left.end());
        e.Frames += static_cast<double>(s.Left.size()) * kBlock / NeededFrames(s.Rate);
        ++e.Streams;
        e.Pieces += 1 + s.Pauses;
    }
    return out;
}

}  // namespace detail

// Empty when every sent stream came out as it should; otherwise what did not.
inline std::string Check(const std::vector<SentStream>& ASent, const std::vector<Block>& AOutput)
{
    std::ostringstream fault;
    // The streams' frames (the right channel marked) in output order, in
    // runs of one sign.
    std::vector<std::vector<detail::Frame>> runs;
    int32_t sign = 0;
    for (std::size_t b = 0; b < AOutput.size(); ++b) {
        const Block& block = AOutput[b];
        int blockSign = 0;
        int32_t steady = 0;  // the place of the block's last frame clear of the filter's ringing
        for (std::size_t k = 0; k + 1 < block.size(); k += 2) {
            const int32_t left = block[k], right = block[k + 1];
            if (std::abs(right) <= kMark / 2)
                continue;
            const int s = right > 0 ? 1 : -1;
            // Of one sign, a stream that starts again at its first place
            // after a later place of another.
            if ((blockSign != 0 && s != blockSign) ||
                (std::abs(right) == kMark && steady > kFirst + 200 && left <= kFirst + 50)) {
                fault << "output block " << b << " holds frames of two streams";
                return fault.str();
            }
            blockSign = s;
            if (std::abs(right) == kMark)
                steady = left;
            if (s != sign)
                runs.emplace_back();
            sign = s;
            runs.back().push_back({left, b});
        }
    }
    const std::vector<detail::Expected> expected = detail::Group(ASent);
    for (std::size_t g = 0; g < expected.size(); ++g) {
        const detail::Expected& e = expected[g];
        if (g >= runs.size()) {
            fault << "stream " << g << " of " << expected.size() << " did not come out";
            return fault.str();
        }
        const std::vector<detail::Frame>& frames = runs[g];
        if (e.Rate == kOutputRate) {
            std::vector<int32_t> left;
            for (const detail::Frame& f : frames)
                left.push_back(f.Left);
            if (left != e.Left) {
                std::size_t i = 0;
                while (i < left.size() && i < e.Left.size() && left[i] == e.Left[i])
                    ++i;
                fault << "stream " << g << ": " << left.size() << " frames came out of " << e.Left.size()
                      << ", the first difference at frame " << i;
                return fault.str();
            }
            continue;
        }
        // Resampled: as many frames as the rates say, but for a few at the
        // edges of each run of the filter, which blurs them (half a source
        // frame before the first is cut off by the stream's start).
        const double edges = (kBlock / NeededFrames(e.Rate) + 2) * e.Pieces;
        if (std::abs(static_cast<double>(frames.size()) - e.Frames) > edges) {
            fault << "stream " << g << " at " << e.Rate << " Hz: " << frames.size() << " frames came out of "
                  << e.Frames;
            return fault.str();
        }
        // The middle frame of each whole block inside the stream (not the
        // two at either end, where the filter rings) rises block by block.
        if (e.Streams == 1) {
            std::vector<std::pair<int32_t, std::size_t>> middles;
            for (std::size_t i = 0; i < frames.size();) {
                std::size_t j = i;
                while (j < frames.size() && frames[j].Block == frames[i].Block)
                    ++j;
                if (j - i == AOutput[frames[i].Block].size() / 2)
                    middles.emplace_back(frames[(i + j) / 2].Left, frames[i].Block);
                i = j;
            }
            for (std::size_t m = 3; m + 2 < middles.size(); ++m)
                if (middles[m].first <= middles[m - 1].first) {
                    fault << "stream " << g << " at " << e.Rate << " Hz goes back in output block "
                          << middles[m].second;
                    return fault.str();
                }
        }
    }
    if (runs.size() > expected.size()) {
        fault << runs.size() - expected.size() << " more streams came out than were sent";
        return fault.str();
    }
    return {};
}

}  // namespace streamcheck
