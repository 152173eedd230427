#pragma once
// Audio sources and sinks for the component tests: a source pin that
// records what comes upstream (and may answer it), and a sink that keeps
// every buffer and counts the other operations.
#include <atomic>
#include <functional>
#include <mutex>
#include <vector>

#include "AudioTestSupport.h"
#include "audio/streams/HCStreamTypes.h"
#include "platform/Classes.h"

namespace audiotest {

// The header of a stream: rate, valid bits, channels, lowest speakers.
inline THCWaveFormatExtensible WaveFormat(uint32_t ARate, uint32_t ABits = 16, uint32_t AChannels = 2)
{
    THCWaveFormatExtensible f;
    FillWaveFormat(f, ARate, ABits, AChannels, (1u << AChannels) - 1);
    return f;
}

// A source pin feeding one input; records the upstream operations.
struct Source {
    explicit Source(uint32_t ARate, uint32_t ABits = 16, uint32_t AChannels = 2)
        : Format(WaveFormat(ARate, ABits, AChannels)),
          Pin(kv::platform::Construct<THCKNAudioSourcePin>(
              nullptr, nullptr,
              [this](TKNBasicPin*, PDataTypeID, IKNNotifyOperation* O, TKNNotifyState) { return Upstream(O); }))
    {
    }

    void Start(bool APaused = false)
    {
        auto op = KNMakeOperation<TKNStartWaveOperation>(Format, APaused);
        Pin->Notify(op.get());
    }
    template <class Op, class... Args>
    void Send(Args&&... args)
    {
        auto op = KNMakeOperation<Op>(std::forward<Args>(args)...);
        Pin->Notify(op.get());
    }
    // AFrames frames, every sample AValue (8 bits: AValue + 127).
    void SendFrames(uint32_t AFrames, int32_t AValue)
    {
        auto b = THCAudioBuffer::CreateWaveFormat(Format, AFrames);
        b->SetValue(AValue);
        Pin->SubmitBuffer(*b);
    }
    void SendBuffer(THCAudioBuffer& ABuffer) { Pin->SubmitBuffer(ABuffer); }

    TKNNotifyResult Upstream(IKNNotifyOperation* AOperation)
    {
        TKNNotifyOperation* op = AOperation->Instance();
        if (op->Is<TKNMasterPumpOperation>())
            ++MasterPumps;
        if (op->Is<TKNQueryStreamOperation>()) {
            ++Queries;
            if (AnswerIgnore)
                Send<TKNIgnoreStreamOperation>();
        }
        return 0;
    }

    THCWaveFormatExtensible Format;
    int MasterPumps = 0;
    int Queries = 0;
    bool AnswerIgnore = false;
    kv::platform::Owned<THCKNAudioSourcePin> Pin;
};

// An audio input that keeps what reaches it (unless KeepBuffers is off).
// OnOperation, called with no lock of the sink held (so it may send
// upstream, or be reached again), may answer.
struct Sink {
    Sink()
        : Pin(kv::platform::Construct<THCKNAudioSinkPin>(
              nullptr, nullptr,
              [this](TKNBasicPin*, PDataTypeID, IKNNotifyOperation* O, TKNNotifyState) { return Receive(O); }))
    {
    }

    TKNNotifyResult Receive(IKNNotifyOperation* AOperation)
    {
        TKNNotifyOperation* op = AOperation->Instance();
        {
            std::lock_guard guard(Section);
            if (auto* supplied = op->As<TKNSuppliedBufferOperation>()) {
                ++Supplied;
                if (KeepBuffers)
                    Buffers.push_back(THCAudioBuffer::CreateUniversal(*supplied->Buffer));
            } else if (auto* wave = op->As<TKNStartWaveOperation>()) {
                Starts.push_back(wave->WaveFormat);
            } else if (op->Is<TKNStopOperation>()) {
                ++Stops;
                if (op->Is<TKNEndStopOperation>())
                    ++EndStops;
            } else if (op->Is<TKNQDResumeOperation>()) {
                ++Resumes;
            } else if (op->Is<TKNMasterPumpOperation>()) {
                ++MasterPumps;
            }
            BufferCount.store(static_cast<int>(Buffers.size()));
        }
        if (OnOperation)
            return OnOperation(AOperation);
        return 0;
    }
    int EndStopCount()
    {
        std::lock_guard guard(Section);
        return EndStops;
    }

    std::mutex Section;
    std::vector<kv::platform::Ref<THCAudioBuffer>> Buffers;
    std::vector<THCWaveFormatExtensible> Starts;
    std::atomic<int> BufferCount{0};
    std::atomic<int> Supplied{0};  // buffers received, kept or not
    int Stops = 0;                 // every stop, end-stops included
    int EndStops = 0;
    int Resumes = 0;
    int MasterPumps = 0;
    bool KeepBuffers = true;
    std::function<TKNNotifyResult(IKNNotifyOperation*)> OnOperation;
    kv::platform::Owned<THCKNAudioSinkPin> Pin;
};

}  // namespace audiotest
