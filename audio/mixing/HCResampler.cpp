#include "audio/mixing/HCResampler.h"

#include <soxr.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>
#include <utility>

namespace {
// The filter hands out its output in blocks of its own: how far that falls
// behind the input is measured over this many blocks of silence. The blocks
// fall on the input differently later on, up to 128 frames deeper than
// measured here (186 frames into 1,024, 8,000 Hz into 44,100 Hz): one more
// block of output as headroom covers that with room to spare.
constexpr int kLagBlocks = 64;
}  // namespace

uint32_t HCNeededInputFrames(long double AInputRate, int32_t AOutputBufferSize, float AOutputRate)
{
    const long double frames = std::nearbyintl(AInputRate * AOutputBufferSize / AOutputRate);
    return std::isfinite(frames) && frames >= 0 && frames <= 0xFFFFFFFF ? static_cast<uint32_t>(frames) : 0;
}

THCStreamResampler::~THCStreamResampler() { Reset(); }

THCStreamResampler::THCStreamResampler(THCStreamResampler&& AOther) noexcept { *this = std::move(AOther); }

THCStreamResampler& THCStreamResampler::operator=(THCStreamResampler&& AOther) noexcept
{
    if (this == &AOther)
        return *this;
    Reset();
    FResampler = std::exchange(AOther.FResampler, nullptr);
    FInFrames = AOther.FInFrames;
    FOutFrames = AOther.FOutFrames;
    FChannels = AOther.FChannels;
    FLeadFrames = AOther.FLeadFrames;
    FStarted = AOther.FStarted;
    FDrained = AOther.FDrained;
    FPending = std::move(AOther.FPending);
    FScratch = std::move(AOther.FScratch);
    AOther.Reset();
    return *this;
}

void THCStreamResampler::Reset()
{
    if (FResampler)
        soxr_delete(FResampler);
    FResampler = nullptr;
    FInFrames = FOutFrames = FChannels = 0;
    FLeadFrames = 0;
    FStarted = false;
    FDrained = false;
    FPending.clear();
}

void THCStreamResampler::Prepare(uint32_t AInFrames, uint32_t AOutFrames, uint32_t AChannels)
{
    if (FResampler && AInFrames == FInFrames && AOutFrames == FOutFrames && AChannels == FChannels)
        return;
    Reset();
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT64_I, SOXR_FLOAT64_I);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    soxr_error_t error = nullptr;
    FResampler = soxr_create(AInFrames, AOutFrames, AChannels, &error, &io, &quality, nullptr);
    if (error || !FResampler) {
        FResampler = nullptr;
        throw std::runtime_error(std::string("Cannot create the resampler: ") + soxr_strerror(error));
    }
    FInFrames = AInFrames;
    FOutFrames = AOutFrames;
    FChannels = AChannels;
    // The stream starts that far behind, so that no block is ever short.
    const std::vector<double> silence(std::size_t{AInFrames} * AChannels, 0.0);
    int64_t behind = 0, lag = 0;
    for (int i = 0; i < kLagBlocks; ++i) {
        FPending.clear();
        Run(silence.data(), AInFrames);
        behind += int64_t{AOutFrames} - static_cast<int64_t>(FPending.size() / AChannels);
        lag = std::max(lag, behind);
    }
    FPending.clear();
    soxr_clear(FResampler);
    FLeadFrames = static_cast<uint32_t>(lag) + AOutFrames;
}

void THCStreamResampler::Run(const double* AIn, uint32_t AInFrames)
{
    // Room for a whole block's output and the filter's delay at once.
    const std::size_t room = std::size_t{FOutFrames} * 2 + 1024;
    FScratch.resize(room * FChannels);
    std::size_t offered = AIn ? AInFrames : 0;
    const double* in = AIn;
    do {
        std::size_t used = 0, produced = 0;
        const soxr_error_t error = soxr_process(FResampler, in, offered, &used, FScratch.data(), room, &produced);
        if (error)
            throw std::runtime_error(std::string("Resampling failed: ") + soxr_strerror(error));
        FPending.insert(FPending.end(), FScratch.begin(),
                        FScratch.begin() + static_cast<std::ptrdiff_t>(produced * FChannels));
        if (in) {
            in += used * FChannels;
            offered -= used;
            if (offered == 0 && produced < room)
                break;
        } else if (produced == 0) {
            break;  // drained
        }
    } while (true);
}

uint32_t THCStreamResampler::HeldFrames() const
{
    if (!FResampler || FChannels == 0)
        return 0;
    const double delay = std::max(0.0, soxr_delay(FResampler));
    return static_cast<uint32_t>(FPending.size() / FChannels) + static_cast<uint32_t>(std::ceil(delay));
}

uint32_t THCStreamResampler::Take(double* AOut, uint32_t AFrames)
{
    const uint32_t frames = std::min<uint32_t>(AFrames, static_cast<uint32_t>(FPending.size() / FChannels));
    const auto values = static_cast<std::ptrdiff_t>(std::size_t{frames} * FChannels);
    std::copy(FPending.begin(), FPending.begin() + values, AOut);
    FPending.erase(FPending.begin(), FPending.begin() + values);
    return frames;
}

void THCStreamResampler::Process(const double* AIn, uint32_t AInFrames, double* AOut, uint32_t AOutFrames,
                                 uint32_t AChannels)
{
    if (AInFrames == 0 || AOutFrames == 0 || AChannels == 0)
        return;
    if (FDrained)
        Reset();
    Prepare(AInFrames, AOutFrames, AChannels);
    Run(AIn, AInFrames);
    // The stream starts with the filter's lag as silence; from then on the
    // output keeps pace with the input. Should a block still come up short
    // (the headroom above makes sure it does not), silence fills the gap
    // rather than the timing giving way.
    if (!FStarted)
        FPending.insert(FPending.begin(), std::size_t{FLeadFrames} * FChannels, 0.0);
    FStarted = true;
    const std::size_t frames = FPending.size() / FChannels;
    if (frames < AOutFrames)
        FPending.insert(FPending.begin(), (AOutFrames - frames) * FChannels, 0.0);
    Take(AOut, AOutFrames);
}

uint32_t THCStreamResampler::Finish(const double* AIn, uint32_t AInFrames, uint32_t ABlockInFrames, double* AOut,
                                    uint32_t AOutFrames, uint32_t AChannels)
{
    uint32_t written = 0;
    if (ABlockInFrames > 0 && AOutFrames > 0 && AChannels > 0) {
        if (FDrained && AInFrames > 0)
            Reset();
        Prepare(ABlockInFrames, AOutFrames, AChannels);
        if (!FDrained) {
            if (AInFrames > 0)
                Run(AIn, AInFrames);
            Run(nullptr, 0);
            FDrained = true;
        }
        written = Take(AOut, AOutFrames);
    }
    if (FPending.empty())
        Reset();
    return written;
}
