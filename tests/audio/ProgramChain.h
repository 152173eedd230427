#pragma once
// The program's audio chain without its window: the audio components of the
// window's description (app/frmMain.txt, embedded as kProgramFormText) read
// as the window reads them, so that their order, links (pin and sink order),
// formats and start-up at Loaded are the program's; on real-time virtual
// devices. The window's own parts are stood in for: a recorder takes the
// waterfall's place on the analyser's output pin 0, and the root answers
// the handlers the description names. With the file source chosen, the
// mixer's coefficients are the window's: capture 0, player 1, noise 0.
// Beside the program's sinks, a tap on the mixer's output (after its two
// sinks) and a recorder on the player's output (what it read).
//
// Threads: the capture, the noise generator and the monitoring run from
// construction on; the player from Start. A test's main thread is the
// fixture's dispatcher (ChainTest): the player's stop at a file's end and
// the analyser's results are carried out there.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <numeric>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "audio/analysis/HCSpectrum.h"
#include "audio/devices/HCAudioIn.h"
#include "audio/devices/HCAudioOut.h"
#include "audio/mixing/HCAudioMixer.h"
#include "audio/mixing/HCRealToAudio.h"
#include "audio/sources/HCWavePlayer.h"
#include "audio/sources/QDGenerators.h"
#include "framework/pins/KNUnloadedPin.h"
#include "framework/streams/QDStreamTypes.h"
#include "platform/FormDescription.h"
#include "platform/wave/virtual/VirtualWaveBackend.h"
#include "tests/audio/ChainTestSupport.h"

// The text of app/frmMain.txt (generated at build time).
extern const char* const kProgramFormText;

namespace chaintest {

// The root of the read components: it answers the window's handlers that
// the description names.
class TProgramChainForm : public kv::platform::Component {
public:
    using Component::Component;
    KV_DECLARE_CLASS()

    // The player's OnStop (main thread).
    void HCWavePlayer1Stop(kv::platform::Persistent*) { ++Stops; }
    // The analyser's OnFrequencyResult (main thread), as the window's label.
    void HCSpectrum1FrequencyResult(kv::platform::Persistent*, std::int32_t AChannel, double AFrequency, double)
    {
        if (AChannel == 0)
            Frequency = AFrequency;
    }

    Recorder* WaterfallRecord = nullptr;  // set before the description is read
    std::atomic<int> Stops{0};
    double Frequency = 0;
};

inline const kv::platform::ClassInfo& TProgramChainForm::StaticClassInfo()
{
    static const kv::platform::ClassInfo info =
        kv::platform::ClassBuilder<TProgramChainForm>("TProgramChainForm", Component::StaticClassInfo())
            .Method<void(kv::platform::Persistent*)>("HCWavePlayer1Stop", &TProgramChainForm::HCWavePlayer1Stop)
            .Method<void(kv::platform::Persistent*, std::int32_t, double, double)>(
                "HCSpectrum1FrequencyResult", &TProgramChainForm::HCSpectrum1FrequencyResult)
            .Build();
    return info;
}

// The waterfall's place: its input pin, of the waterfall's own class, hands
// every row to the root's recorder.
class TWaterfallStandIn : public TZKComponent {
public:
    explicit TWaterfallStandIn(kv::platform::Component* AOwner) : TZKComponent(AOwner)
    {
        auto* form = dynamic_cast<TProgramChainForm*>(AOwner);
        FRecord = form && form->WaterfallRecord ? form->WaterfallRecord->Handler() : TQDOperationEvent{};
        FInputPin.reset(kv::platform::Construct<TQDKNComboRealIntMatrixSinkPin>(
            this, FLock.get(),
            [this](TKNBasicPin* APin, PDataTypeID AType, IKNNotifyOperation* AOperation, TKNNotifyState AState) {
                return FRecord ? FRecord(APin, AType, AOperation, AState) : TKNNotifyResult(0);
            }));
    }
    ~TWaterfallStandIn() override
    {
        auto stop = FLock->StopLock();
        FInputPin.reset();
    }
    KV_DECLARE_CLASS()

    void BeforeDestruction() override
    {
        {
            auto stop = FLock->StopLock();
            FInputPin->Disconnect();
        }
        TZKComponent::BeforeDestruction();
    }
    TQDKNComboRealIntMatrixSinkPin* GetInputPin() const { return FInputPin.get(); }

private:
    TQDOperationEvent FRecord;
    kv::platform::Owned<TQDKNComboRealIntMatrixSinkPin> FInputPin;
};

inline const kv::platform::ClassInfo& TWaterfallStandIn::StaticClassInfo()
{
    static const kv::platform::ClassInfo info =
        kv::platform::ClassBuilder<TWaterfallStandIn>("TWaterfallStandIn", TZKComponent::StaticClassInfo())
            .Property("InputPin", &TWaterfallStandIn::GetInputPin, nullptr)
            .Build();
    return info;
}

// The description the fixture reads: the program's root (its name kept, as
// the stored links name it), the waterfall's input links on the stand-in,
// and every audio component's object as it stands in the window's.
inline std::string ProgramChainDescription()
{
    static const char* const kAudioClasses[] = {"THCSpectrum",    "THCAudioOut",   "THCAudioIn",   "TQDRandomGen",
                                                "THCRealToAudio", "THCWavePlayer", "THCAudioMixer"};
    std::istringstream in(kProgramFormText);
    std::string line, root;
    std::getline(in, line);
    // "object fmMain: TfmMain"
    const std::size_t colon = line.find(':');
    if (line.rfind("object ", 0) != 0 || colon == std::string::npos)
        throw std::runtime_error("the window's description starts with no object");
    root = line.substr(7, colon - 7);
    std::string text = "object " + root + ": TProgramChainForm\n";
    // Objects owned by the root start and end at an indent of two.
    std::string block, className;
    bool inObject = false, audio = false, waterfall = false;
    while (std::getline(in, line)) {
        if (!inObject) {
            if (line.rfind("  object ", 0) != 0)
                continue;
            const std::size_t c = line.find(':');
            const std::string name = line.substr(9, c - 9);
            className = line.substr(c + 2);
            inObject = true;
            audio = std::find(std::begin(kAudioClasses), std::end(kAudioClasses), className) != std::end(kAudioClasses);
            waterfall = className == "TQDWaterfall";
            block = audio ? line + "\n" : waterfall ? "  object " + name + ": TWaterfallStandIn\n" : "";
            continue;
        }
        if (line == "  end") {
            inObject = false;
            if (audio || waterfall)
                text += block + line + "\n";
            continue;
        }
        if (audio || (waterfall && line.rfind("    InputPin.", 0) == 0))
            block += line + "\n";
    }
    return text + "end\n";
}

inline void RegisterProgramChainClasses()
{
    static const bool once = [] {
        for (const kv::platform::ClassInfo* info :
             {&THCSpectrum::StaticClassInfo(), &THCAudioIn::StaticClassInfo(), &THCAudioOut::StaticClassInfo(),
              &TQDRandomGen::StaticClassInfo(), &THCRealToAudio::StaticClassInfo(), &THCWavePlayer::StaticClassInfo(),
              &THCAudioMixer::StaticClassInfo(), &TProgramChainForm::StaticClassInfo(),
              &TWaterfallStandIn::StaticClassInfo()})
            kv::platform::RegisterClass(*info);
        return true;
    }();
    (void)once;
}

// How the monitoring's device plays: each buffer as it takes it (no ring),
// or as a sound card through ALSA does, its ring of RingMs drained by its
// clock, with or without pause.
struct PlaybackKind {
    std::uint32_t RingMs = 0;
    bool CanPause = true;
};
inline constexpr PlaybackKind kSoundCard{200, true};
inline constexpr PlaybackKind kSoundCardWithoutPause{200, false};

// Real-time virtual devices, installed for the chain's life: a capture
// device with a tone (the mixer's coefficient 0 must silence it) and a
// playback device whose played buffers are counted, and kept with
// ARecordPlayed (what is heard).
struct ProgramDevices {
    explicit ProgramDevices(bool ARecordPlayed = false, PlaybackKind AKind = {})
    {
        kv::platform::VirtualWaveBackend::Options o;
        o.capture = {{"Line In", {kv::platform::VirtualSignal::Kind::SineOnBin, 0.5, 40, 1024}}};
        o.playback = {"Speakers"};
        o.pacing = kv::platform::VirtualPacing::RealTime;
        o.record = ARecordPlayed;
        o.ringMs = AKind.RingMs;
        o.canPause = AKind.CanPause;
        Backend = std::make_shared<kv::platform::VirtualWaveBackend>(std::move(o));
        Previous = kv::platform::InstallWaveBackend(Backend);
    }
    ~ProgramDevices() { kv::platform::InstallWaveBackend(Previous); }
    ProgramDevices(const ProgramDevices&) = delete;
    ProgramDevices& operator=(const ProgramDevices&) = delete;

    std::shared_ptr<kv::platform::VirtualWaveBackend> Backend;
    std::shared_ptr<kv::platform::WaveBackend> Previous;
};

struct ProgramChain {
    static constexpr std::uint32_t kRate = 44100;     // the mixer's
    static constexpr std::uint32_t kBlock = 1024;     // frames of a mixed buffer
    static constexpr std::uint32_t kPrefillMs = 300;  // the monitoring's

    // Declared before the components, whose threads deliver into them; the
    // devices go last.
    ProgramDevices Devices;
    Recorder Waterfall;  // rows of channel 0, as the waterfall takes them
    Recorder Out;        // the mixer's output
    Recorder Read;       // the player's output: what it read
    kv::platform::Owned<TProgramChainForm> Form{kv::platform::Construct<TProgramChainForm>(nullptr)};
    THCSpectrum* Spectrum = nullptr;
    THCAudioOut* Monitor = nullptr;
    THCAudioIn* In = nullptr;
    TQDRandomGen* Noise = nullptr;
    THCRealToAudio* NoiseToAudio = nullptr;
    THCWavePlayer* Player = nullptr;
    THCAudioMixer* Mixer = nullptr;
    kv::platform::Owned<THCKNAudioSinkPin> OutTap{
        kv::platform::Construct<THCKNAudioSinkPin>(nullptr, nullptr, Out.Handler())};
    kv::platform::Owned<THCKNAudioSinkPin> ReadTap{
        kv::platform::Construct<THCKNAudioSinkPin>(nullptr, nullptr, Read.Handler())};

    // AOnMix runs on the delivering thread after each operation the tap
    // records (no lock held). ABeforeRead runs before the description is
    // read, as the capture and the noise start then. ARecordPlayed keeps
    // what the monitoring's device plays (Heard); AKind is how it plays.
    explicit ProgramChain(const std::string& AFile, std::function<void(IKNNotifyOperation*)> AOnMix = {},
                          const std::function<void(ProgramDevices&)>& ABeforeRead = {}, bool ARecordPlayed = false,
                          PlaybackKind AKind = {})
        : Devices(ARecordPlayed, AKind)
    {
        RegisterProgramChainClasses();
        Out.OnOperation = std::move(AOnMix);
        Form->WaterfallRecord = &Waterfall;
        if (ABeforeRead)
            ABeforeRead(Devices);
        kv::platform::ReadComponent(ProgramChainDescription(), *Form);
        Spectrum = Find<THCSpectrum>("HCSpectrum1");
        Monitor = Find<THCAudioOut>("HCAudioOut1");
        In = Find<THCAudioIn>("HCAudioIn1");
        Noise = Find<TQDRandomGen>("QDRandomGen1");
        NoiseToAudio = Find<THCRealToAudio>("HCRealToAudioRandomGen1");
        Player = Find<THCWavePlayer>("HCWavePlayer1");
        Mixer = Find<THCAudioMixer>("HCAudioMixer1");
        // Every stored link found its pin.
        EXPECT_EQ(KNUnloadedPinCount(), 0);
        EXPECT_EQ(Mixer->GetChannels()->Count(), 3);
        EXPECT_TRUE(OutTap->Connect(Mixer->GetOutputPin()));
        EXPECT_TRUE(ReadTap->Connect(Player->GetOutputPin()));
        // The file source chosen, then the file.
        const double coefficients[] = {0, 1, 0};
        for (int i = 0; i < 3; ++i)
            Mixer->GetChannels()->Items(i)->SetCoefficient(coefficients[i]);
        Player->Stop();
        Player->SetFileName(AFile);
        // The capture and the noise were mixed in from their start until
        // the coefficients changed: the recorders keep only what came after.
        EXPECT_TRUE(ForgetUntilSilence()) << "no silent mix after the file source was chosen";
        if (ARecordPlayed) {
            EXPECT_TRUE(NoteWhereHeardBegins()) << "the monitoring did not play the mixes made before";
        }
    }
    ~ProgramChain()
    {
        Player->Stop();  // as the window does when it closes
        OutTap.reset();
        ReadTap.reset();
        Form.reset();
    }
    ProgramChain(const ProgramChain&) = delete;
    ProgramChain& operator=(const ProgramChain&) = delete;

    int Stops() const { return Form->Stops.load(); }
    THCKNQueuedAudioSinkPin* PlayerInput() const { return Mixer->GetChannels()->Items(1)->GetInputPin(); }

    // How late the monitoring plays: what its device says it holds, and
    // what waits in its list (every buffer of its input is one mixed
    // buffer), in milliseconds.
    double MonitorLatencyMs() const
    {
        return Monitor->HeldMs() + 1000.0 * Monitor->QueuedOperations() * kBlock / kRate;
    }

    // What the monitoring's device played, frame by frame (left, right), of
    // the mixes made after the file source was chosen, from the APlayed-th
    // of its played buffers on; only with ARecordPlayed. The mixer's output
    // is 16-bit stereo.
    std::vector<std::pair<std::int16_t, std::int16_t>> Heard(std::size_t APlayed = 0) const
    {
        std::vector<std::pair<std::int16_t, std::int16_t>> frames;
        const auto played = Devices.Backend->Played(0);
        for (std::size_t b = HeardFrom + APlayed; b < played.size(); ++b)
            for (std::size_t i = 0; i + 4 <= played[b].size(); i += 4) {
                const auto sample = [&](std::size_t k) {
                    return static_cast<std::int16_t>(played[b][k] | (played[b][k + 1] << 8));
                };
                frames.emplace_back(sample(i), sample(i + 2));
            }
        return frames;
    }
    double DryMs() const { return std::chrono::duration<double, std::milli>(Devices.Backend->DryTime(0)).count(); }

    // Channel AChannel of the mixed buffers from AFirst to ALast (or all
    // that came), appended to AValues; answers the end.
    std::size_t ReadFrom(std::size_t AFirst, std::uint32_t AChannel, std::vector<std::int32_t>& AValues,
                         std::size_t ALast = SIZE_MAX) const
    {
        const std::size_t count = std::min(ALast, Out.BufferCount());
        for (std::size_t i = AFirst; i < count; ++i) {
            auto buffer = Out.Audio(i);
            for (std::uint32_t k = 0; k < buffer->GetSize(); ++k)
                AValues.push_back(buffer->GetSample(k, AChannel));
        }
        return count;
    }

private:
    // Waits for a few silent mixes after the coefficients changed (mixes
    // made before them come out first), then forgets what the tap and the
    // waterfall took.
    bool ForgetUntilSilence()
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        int silentInARow = 0;
        for (std::size_t seen = Out.BufferCount(); std::chrono::steady_clock::now() < deadline;
             std::this_thread::yield()) {
            for (const std::size_t n = Out.BufferCount(); seen < n; ++seen) {
                auto buffer = Out.Audio(seen);
                bool silent = true;
                for (std::uint32_t k = 0; k < buffer->GetSize() && silent; ++k)
                    silent = buffer->GetSample(k, 0) == 0 && buffer->GetSample(k, 1) == 0;
                silentInARow = silent ? silentInARow + 1 : 0;
            }
            if (silentInARow >= 3) {
                // The analyser hands each mix to the waterfall before the tap
                // takes it.
                for (Recorder* record : {&Waterfall, &Out}) {
                    std::lock_guard lock(record->Mutex);
                    record->Events.clear();
                    record->Buffers.clear();
                }
                return true;
            }
        }
        return false;
    }
    // Once silent mixes came out of the tap (which takes each mix after the
    // monitoring), the monitoring has every mix made before the file source
    // was chosen: waiting, written to its device, or (a sound card's ring)
    // handed back but not played. When the device has played as many more
    // buffers, they were played (or dropped), and what it plays from there
    // on was mixed since; the player is not started yet, so that is silence
    // up to the file. Counted in this order (waiting, written, held by the
    // device, played), a buffer that moves on meanwhile is counted twice,
    // never missed: a silent mix more may be skipped.
    bool NoteWhereHeardBegins()
    {
        std::uint64_t held = static_cast<std::uint64_t>(Monitor->QueuedOperations());
        {
            IHCAudioParams* params = Monitor->Params();
            std::lock_guard lock(*params);
            held += params->GetList().size();
        }
        held += static_cast<std::uint64_t>(Monitor->HeldMs() * kRate / 1000 / kBlock) + 1;
        const std::uint64_t from = Devices.Backend->PlayedCount() + held;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (Devices.Backend->PlayedCount() < from) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        HeardFrom = static_cast<std::size_t>(from);
        return true;
    }
    std::size_t HeardFrom = 0;  // the first played buffer that Heard counts

    template <class T>
    T* Find(const char* AName)
    {
        auto* found = dynamic_cast<T*>(Form->FindComponent(AName));
        if (!found)
            throw std::runtime_error(std::string("the window's description has no ") + AName);
        return found;
    }
};

// A stereo file's frames that count themselves: frame i holds
// n % kCountSpan + 1 on the left and n / kCountSpan + 1 on the right, where
// n = AFirst + i (files counting from apart first frames tell each other's
// frames apart).
constexpr std::int32_t kCountSpan = 30000;

inline std::vector<std::vector<std::int16_t>> CountingChannels(std::int32_t AFrames, std::int32_t AFirst = 0)
{
    std::vector<std::int16_t> low(static_cast<std::size_t>(AFrames)), high(static_cast<std::size_t>(AFrames));
    for (std::int32_t i = 0; i < AFrames; ++i) {
        const std::int32_t n = AFirst + i;
        low[static_cast<std::size_t>(i)] = static_cast<std::int16_t>(n % kCountSpan + 1);
        high[static_cast<std::size_t>(i)] = static_cast<std::int16_t>(n / kCountSpan + 1);
    }
    return {low, high};
}

// Whether every frame of a stereo buffer is silent.
inline bool IsSilent(THCAudioBuffer& ABuffer)
{
    for (std::uint32_t k = 0; k < ABuffer.GetSize(); ++k)
        if (ABuffer.GetSample(k, 0) != 0 || ABuffer.GetSample(k, 1) != 0)
            return false;
    return true;
}

// The frame counted by (AL, AR) appended to AFrames; a silent one skipped,
// one neither silent nor counted added to AForeign.
inline void AddCountedFrame(std::int32_t AL, std::int32_t AR, std::vector<std::int32_t>& AFrames, int& AForeign)
{
    if (AL == 0 && AR == 0)
        return;
    if (AL < 1 || AL > kCountSpan || AR < 1)
        ++AForeign;
    else
        AFrames.push_back((AR - 1) * kCountSpan + AL - 1);
}

// The counted frames of a whole counted file of AFrames: 0 to AFrames - 1.
inline std::vector<std::int32_t> CountedFramesUpTo(std::int32_t AFrames)
{
    std::vector<std::int32_t> frames(static_cast<std::size_t>(std::max(AFrames, 0)));
    std::iota(frames.begin(), frames.end(), 0);
    return frames;
}

// The counted frames of ABuffers (silent frames skipped) appended to
// AFrames in order; frames neither silent nor counted add to AForeign.
inline void AddCountedFrames(const Recorder& ARecord, std::size_t AFirst, std::size_t ALast,
                             std::vector<std::int32_t>& AFrames, int& AForeign)
{
    for (std::size_t b = AFirst; b < ALast; ++b) {
        auto buffer = ARecord.Audio(b);
        for (std::uint32_t k = 0; k < buffer->GetSize(); ++k)
            AddCountedFrame(buffer->GetSample(k, 0), buffer->GetSample(k, 1), AFrames, AForeign);
    }
}

// The frames among AFrames that sound (ASounds), and the span from the
// first of them to the last.
template <class Frames, class Sounds>
std::pair<std::size_t, std::size_t> Sounding(const Frames& AFrames, Sounds ASounds)
{
    std::size_t sounding = 0, first = SIZE_MAX, last = 0;
    for (std::size_t i = 0; i < AFrames.size(); ++i)
        if (ASounds(AFrames[i])) {
            ++sounding;
            first = std::min(first, i);
            last = i;
        }
    return {sounding, sounding > 0 ? last - first + 1 : 0};
}

}  // namespace chaintest
