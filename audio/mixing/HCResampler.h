#pragma once
// A band-limited stream resampler for one input of a multi-input: blocks of
// a fixed number of source frames become blocks of a fixed number of
// destination frames, with the filter's state kept from block to block so
// that the stream stays continuous across buffers.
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
    // AOutFrames frames; the ratio of the two counts is the rate ratio. A
    // stream starts with silence as long as the filter's output can lag
    // behind its input. A change of the counts or the channels starts a new
    // stream.
    void Process(const double* AIn, uint32_t AInFrames, double* AOut, uint32_t AOutFrames, uint32_t AChannels);
    // The stream's last block: AInFrames (fewer than a whole block, maybe
    // none) are resampled at the ratio of ABlockInFrames to AOutFrames and
    // the filter is drained; at most AOutFrames frames are written, and their
    // number is returned. What does not fit is kept for the next calls (with
    // no input); once all is out, the next block starts a new stream. Input
    // given once the filter has been drained (to Finish or to Process)
    // cannot join its stream: it starts a new one, and what was still
    // pending is dropped.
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
    void Prepare(uint32_t AInFrames, uint32_t AOutFrames, uint32_t AChannels);
    // Runs the filter over AInFrames (nullptr: drains it) and queues what comes out.
    void Run(const double* AIn, uint32_t AInFrames);
    uint32_t Take(double* AOut, uint32_t AFrames);

    soxr* FResampler = nullptr;
    uint32_t FInFrames = 0, FOutFrames = 0, FChannels = 0;
    uint32_t FLeadFrames = 0;  // silence a stream starts with: the filter's lag
    bool FStarted = false;
    bool FDrained = false;         // the filter was told that its input ended
    std::vector<double> FPending;  // resampled frames not yet handed out, interleaved
    std::vector<double> FScratch;
};
