#include "audio/mixing/HCResampler.h"

#include <soxr.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <stdexcept>
#include <string>
#include <utility>

namespace {
// The filter hands out its output in blocks of its own: how far that falls
// behind the input is measured over this many blocks of silence, each the
// share the stream's blocks take. The blocks fall on the input differently
// later on, up to 192 frames deeper than measured here (4,000 Hz into 1,024
// frames at 44,100 Hz; 128 at 8,000 Hz): one more block of output as
// headroom covers that with room to spare.
constexpr int kLagBlocks = 64;
}  // namespace

uint32_t HCNeededInputFrames(long double AInputRate, int32_t AOutputBufferSize, float AOutputRate)
{
    const long double frames = std::nearbyintl(AInputRate * AOutputBufferSize / AOutputRate);
    return std::isfinite(frames) && frames >= 0 && frames <= 0xFFFFFFFF ? static_cast<uint32_t>(frames) : 0;
}

// ---- block share ----

THCBlockShare::THCBlockShare(uint64_t AInRate, uint64_t AOutRate, uint32_t ABlockFrames)
{
    if (AInRate == 0 || AOutRate == 0 || ABlockFrames == 0 || AInRate > 0xFFFFFFFF || AOutRate > 0xFFFFFFFF)
        return;
    const uint64_t common = std::gcd(AInRate, AOutRate);
    const uint64_t in = AInRate / common, out = AOutRate / common;
    // Both factors are below 2^32, so the products (and a remainder below
    // 2^32 added) stay below 2^64; a block's share must fit 32 bits.
    if ((uint64_t{ABlockFrames} * in + out - 1) / out > 0xFFFFFFFF)
        return;
    FIn = in;
    FOut = out;
    FBlock = ABlockFrames;
}

THCBlockShare THCBlockShare::ForRates(uint32_t AInputRate, int32_t AOutputBufferSize, float AOutputRate)
{
    if (AOutputBufferSize <= 0)
        return {};
    const auto block = static_cast<uint32_t>(AOutputBufferSize);
    if (AOutputRate >= 1 && AOutputRate < 4294967296.0f && std::floor(AOutputRate) == AOutputRate)
        return THCBlockShare(AInputRate, static_cast<uint64_t>(AOutputRate), block);
    return THCBlockShare(HCNeededInputFrames(AInputRate, AOutputBufferSize, AOutputRate), block, block);
}

uint32_t THCBlockShare::Next() const
{
    return FBlock == 0 ? 0 : static_cast<uint32_t>((FRemainder + uint64_t{FBlock} * FIn) / FOut);
}

uint32_t THCBlockShare::Most() const
{
    return FBlock == 0 ? 0 : static_cast<uint32_t>((uint64_t{FBlock} * FIn + FOut - 1) / FOut);
}

void THCBlockShare::Advance()
{
    if (FBlock > 0)
        FRemainder = (FRemainder + uint64_t{FBlock} * FIn) % FOut;
}

THCBlockShare THCBlockShare::Restarted() const
{
    THCBlockShare share = *this;
    share.FRemainder = 0;
    return share;
}

double THCBlockShare::OutputFrames(double AInputFrames) const
{
    return FBlock == 0 ? 0.0 : AInputFrames * static_cast<double>(FOut) / static_cast<double>(FIn);
}

// ---- stream resampler ----

THCStreamResampler::~THCStreamResampler() { Reset(); }

THCStreamResampler::THCStreamResampler(THCStreamResampler&& AOther) noexcept { *this = std::move(AOther); }

THCStreamResampler& THCStreamResampler::operator=(THCStreamResampler&& AOther) noexcept
{
    if (this == &AOther)
        return *this;
    Reset();
    FResampler = std::exchange(AOther.FResampler, nullptr);
    FInRate = AOther.FInRate;
    FOutRate = AOther.FOutRate;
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
    FInRate = FOutRate = 0;
    FOutFrames = FChannels = 0;
    FLeadFrames = 0;
    FStarted = false;
    FDrained = false;
    FPending.clear();
}

void THCStreamResampler::Prepare(const THCBlockShare& ARatio, uint32_t AOutFrames, uint32_t AChannels)
{
    if (FResampler && ARatio.InRate() == FInRate && ARatio.OutRate() == FOutRate && AOutFrames == FOutFrames &&
        AChannels == FChannels)
        return;
    Reset();
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT64_I, SOXR_FLOAT64_I);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    soxr_error_t error = nullptr;
    FResampler = soxr_create(static_cast<double>(ARatio.InRate()), static_cast<double>(ARatio.OutRate()), AChannels,
                             &error, &io, &quality, nullptr);
    if (error || !FResampler) {
        FResampler = nullptr;
        throw std::runtime_error(std::string("Cannot create the resampler: ") + soxr_strerror(error));
    }
    FInRate = ARatio.InRate();
    FOutRate = ARatio.OutRate();
    FOutFrames = AOutFrames;
    FChannels = AChannels;
    // The stream starts that far behind, so that no block is ever short.
    THCBlockShare share(FInRate, FOutRate, AOutFrames);
    const std::vector<double> silence(std::size_t{share.Most()} * AChannels, 0.0);
    int64_t behind = 0, lag = 0;
    for (int i = 0; i < kLagBlocks; ++i) {
        FPending.clear();
        if (share.Next() > 0)
            Run(silence.data(), share.Next());
        share.Advance();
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
                                 uint32_t AChannels, const THCBlockShare& ARatio)
{
    if (ARatio.Most() == 0 || AOutFrames == 0 || AChannels == 0)
        return;
    if (FDrained)
        Reset();
    Prepare(ARatio, AOutFrames, AChannels);
    // Below one input frame a block, some blocks take none.
    if (AInFrames > 0)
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

void THCStreamResampler::Process(const double* AIn, uint32_t AInFrames, double* AOut, uint32_t AOutFrames,
                                 uint32_t AChannels)
{
    if (AInFrames > 0)
        Process(AIn, AInFrames, AOut, AOutFrames, AChannels, THCBlockShare(AInFrames, AOutFrames, AOutFrames));
}

uint32_t THCStreamResampler::Finish(const double* AIn, uint32_t AInFrames, double* AOut, uint32_t AOutFrames,
                                    uint32_t AChannels, const THCBlockShare& ARatio)
{
    uint32_t written = 0;
    if (ARatio.Most() > 0 && AOutFrames > 0 && AChannels > 0) {
        if (FDrained && AInFrames > 0)
            Reset();
        Prepare(ARatio, AOutFrames, AChannels);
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

uint32_t THCStreamResampler::Finish(const double* AIn, uint32_t AInFrames, uint32_t ABlockInFrames, double* AOut,
                                    uint32_t AOutFrames, uint32_t AChannels)
{
    return Finish(AIn, AInFrames, AOut, AOutFrames, AChannels, THCBlockShare(ABlockInFrames, AOutFrames, AOutFrames));
}
