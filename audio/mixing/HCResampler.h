#pragma once
// A band-limited stream resampler for one input of a multi-input: blocks of
// source frames become blocks of a fixed number of destination frames, at
// the rate ratio, with the filter's state kept from block to block so that
// the stream stays continuous across buffers.
//
// Threads: not locked; its owner's lock guards it.
#include <cstdint>
#include <vector>

struct soxr;

// The input frames that make one output buffer of AOutputBufferSize frames:
// Round(AInputRate × AOutputBufferSize / AOutputRate), half to even, in
// extended precision (exact for whole rates); 0 for no need at all (a rate
// of 0, a negative size, or a count past 32 bits).
uint32_t HCNeededInputFrames(long double AInputRate, int32_t AOutputBufferSize, float AOutputRate);

// The input frames that each output block of a stream takes at the ratio
// AInRate : AOutRate: block k takes N(k + 1) - N(k) of them, with
// N(k) = floor(k × ABlockFrames × AInRate / AOutRate), the fraction carried
// from block to block in integers. So the frames a stream has taken equal
// its output times the ratio, short of one input frame, however long it
// runs: a rounded share per block would play it slightly fast or slow, and
// a stream that paces the mix would drift against the output device.
class THCBlockShare {
public:
    // Takes nothing.
    THCBlockShare() = default;
    // A rate of 0, a block of 0 frames or a share past 32 bits takes nothing.
    THCBlockShare(uint64_t AInRate, uint64_t AOutRate, uint32_t ABlockFrames);
    // An input at AInputRate Hz into output buffers of AOutputBufferSize
    // frames at AOutputRate Hz. An output rate that is no whole number of Hz
    // keeps the rounded need of HCNeededInputFrames for every block.
    static THCBlockShare ForRates(uint32_t AInputRate, int32_t AOutputBufferSize, float AOutputRate);

    // The frames the next block takes (sometimes none, below one a block).
    uint32_t Next() const;
    // The most that any block takes; 0 when it takes nothing at all.
    uint32_t Most() const;
    // The next block has been taken.
    void Advance();
    // The same ratio from a stream's first block.
    THCBlockShare Restarted() const;
    // The input is at the output rate: its frames are copied.
    bool SameRate() const { return FBlock > 0 && FIn == FOut; }
    // The output frames that AInputFrames make.
    double OutputFrames(double AInputFrames) const;
    // The same ratio and block, wherever each stands.
    bool SameRatioAs(const THCBlockShare& AOther) const
    {
        return FIn == AOther.FIn && FOut == AOther.FOut && FBlock == AOther.FBlock;
    }
    uint64_t InRate() const { return FIn; }  // the ratio, in lowest terms
    uint64_t OutRate() const { return FOut; }
    uint32_t BlockFrames() const { return FBlock; }

private:
    uint64_t FIn = 0, FOut = 1;
    uint32_t FBlock = 0;
    uint64_t FRemainder = 0;  // of N(k), in 1/FOut frames
};

class THCStreamResampler {
public:
    THCStreamResampler() = default;
    THCStreamResampler(const THCStreamResampler&) = delete;
    THCStreamResampler& operator=(const THCStreamResampler&) = delete;
    // Takes over AOther's stream; AOther starts afresh.
    THCStreamResampler(THCStreamResampler&& AOther) noexcept;
    THCStreamResampler& operator=(THCStreamResampler&& AOther) noexcept;
    ~THCStreamResampler();

    // Resamples AInFrames interleaved frames of AChannels values into exactly
    // AOutFrames frames, at the rate ratio of ARatio: AInFrames is the share
    // of the block that ARatio hands out (blocks of AOutFrames), so the
    // output keeps pace with the input. A stream starts with silence as long
    // as the filter's output can lag behind its input. A change of the
    // ratio, the block or the channels starts a new stream.
    void Process(const double* AIn, uint32_t AInFrames, double* AOut, uint32_t AOutFrames, uint32_t AChannels,
                 const THCBlockShare& ARatio);
    // The same with every block AInFrames long: the two counts are the ratio.
    void Process(const double* AIn, uint32_t AInFrames, double* AOut, uint32_t AOutFrames, uint32_t AChannels);
    // The stream's last block: AInFrames (no more than a block's share,
    // maybe none) are resampled at the ratio of ARatio and the filter is
    // drained; at most AOutFrames frames are written, and their number is
    // returned. What does not fit is kept for the next calls (with no
    // input); once all is out, the next block starts a new stream. Input
    // given once the filter has been drained (to Finish or to Process)
    // cannot join its stream: it starts a new one, and what was still
    // pending is dropped.
    uint32_t Finish(const double* AIn, uint32_t AInFrames, double* AOut, uint32_t AOutFrames, uint32_t AChannels,
                    const THCBlockShare& ARatio);
    // The same at the ratio of ABlockInFrames to AOutFrames.
    uint32_t Finish(const double* AIn, uint32_t AInFrames, uint32_t ABlockInFrames, double* AOut, uint32_t AOutFrames,
                    uint32_t AChannels);
    // Forgets the stream: the next block starts from silence.
    void Reset();
    // A stream is under way: started and not yet finished to its last frame.
    bool IsStreaming() const { return FResampler != nullptr; }
    // Output frames the filter holds beyond what its input has given, and
    // whether a block started its stream (one that has not starts with the
    // filter's lag as silence).
    uint32_t HeldFrames() const;
    bool Started() const { return FStarted; }

private:
    void Prepare(const THCBlockShare& ARatio, uint32_t AOutFrames, uint32_t AChannels);
    // Runs the filter over AInFrames (nullptr: drains it) and queues what comes out.
    void Run(const double* AIn, uint32_t AInFrames);
    uint32_t Take(double* AOut, uint32_t AFrames);

    soxr* FResampler = nullptr;
    uint64_t FInRate = 0, FOutRate = 0;  // the ratio it was made for
    uint32_t FOutFrames = 0, FChannels = 0;
    uint32_t FLeadFrames = 0;  // silence a stream starts with: the filter's lag
    bool FStarted = false;
    bool FDrained = false;         // the filter was told that its input ended
    std::vector<double> FPending;  // resampled frames not yet handed out, interleaved
    std::vector<double> FScratch;
};
