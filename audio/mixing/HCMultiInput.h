#pragma once
// The base of components that combine several audio streams into one: one
// audio output and any number of queued audio inputs. Each input queues the
// buffers that arrive on it; when every running input holds enough frames
// for one output buffer, the descendant's MixChannels builds it, on the
// thread that delivered the last missing data (or on a tick of the
// descendant's clock).
//
// Threads: every handler, Start, StopOutput, CheckInputsReady and the mix run
// under the component's write lock on the delivering thread; an operation
// that arrives while the lock cannot be taken (the component is being
// destroyed) is dropped with the empty result. The queues and the pins'
// flags are touched only under that lock. The component itself is created,
// connected and freed on the main thread.
#include <atomic>
#include <deque>
#include <memory>
#include <vector>

#include "audio/mixing/HCResampler.h"
#include "audio/streams/HCAudioFormat.h"
#include "audio/streams/HCStreamTypes.h"
#include "framework/components/ZKComponent.h"
#include "framework/pins/KNPinList.h"

// The buffers queued at one audio input; frames are taken out across buffer
// boundaries, converted to the format of the buffer they are copied into.
// Not locked: its owner's lock guards it.
class THCVariantQueue {
public:
    // Without a known need, at most this many buffers are kept.
    static constexpr std::size_t kUnknownNeedBufferLimit = 100;
    // With a need of n frames per output buffer, at most this many times n,
    // or times the buffer pushed when that is longer: about 0.74 s at
    // 44,100 Hz, so that only a stall longer than a loaded machine's (or a
    // source drifting ahead for hours) costs frames.
    static constexpr uint32_t kNeededBuffersLimit = 32;

    // Appends ABuffer; beyond the bound the oldest buffers are dropped
    // (costing only their frames not yet taken), never the one just pushed.
    void Push(const kv::platform::Ref<THCAudioBuffer>& ABuffer);
    // Fills all of ADest with the next ADest.GetSize() frames; false, with
    // nothing taken, when fewer are queued.
    bool Pop(THCAudioBuffer& ADest);
    void Clear();
    // The need in frames that sets the bound (0: unknown).
    void SetNeededFrames(uint32_t AFrames) { FNeededFrames = AFrames; }

    // The bound in needs (output buffers): the frames it keeps over the need;
    // 0 while the need is unknown. With AIncoming, as it will be once a
    // buffer of that many frames is pushed.
    double BlockBound(uint32_t AIncoming = 0) const;
    // The frames queued over the need (0 while it is unknown).
    double Blocks() const;
    // Drops the oldest buffer (only its frames not yet taken are lost).
    void DropFirst();
    // Drops the oldest AFrames frames (all, when fewer are queued).
    void Skip(uint32_t AFrames);

    uint32_t CollectedSamples() const { return FCollectedSamples; }
    uint32_t ExtractOffset() const { return FExtractOffset; }
    std::size_t Count() const { return FList.size(); }
    uint32_t LongestBuffer() const { return FList.empty() ? 0 : FLongestBuffer; }

private:
    std::deque<kv::platform::Ref<THCAudioBuffer>> FList;  // oldest first
    uint32_t FCollectedSamples = 0;                       // frames queued and not yet taken
    uint32_t FExtractOffset = 0;                          // frames already taken from the first buffer
    uint32_t FNeededFrames = 0;
    uint32_t FLongestBuffer = 0;  // of those pushed since the queue was last empty
};

class THCMultiInput;

// A queued audio input of a multi-input component. Its flags are the
// owner's to read and write under the owner's lock.
class THCKNQueuedAudioSinkPin : public THCKNAudioSinkPin {
public:
    THCKNQueuedAudioSinkPin(THCMultiInput* AOwner, IKNLock* ALock, TQDOperationEvent AOnOperation);
    KV_DECLARE_CLASS()

    void StartRate(const THCWaveFormatExtensible& AWaveFormat);
    void Stop();
    void StopFull();
    // Queues ABuffer with the current stream, or, between a stop and the
    // next start, with the stream that stopped (a buffer that was on its way
    // when the stop went past it).
    void AddBuffer(const kv::platform::Ref<THCAudioBuffer>& ABuffer);
    // A source that can wait (a file) is told it has room while the input
    // holds no more than this many output buffers across its streams, or
    // one less than that plus its own buffer when that is more: it stays
    // about one of its own buffers ahead of the mix, whatever stalled.
    static constexpr double kLeadBlocks = 2;
    // Whether AFrames more frames of the current stream may come now: the
    // input holds no more than that lead, and they fit within its bound,
    // so what a source that waits is told it has room for is never dropped.
    bool HasRoomFor(uint32_t AFrames) const;
    // Whether the next mix waits for this input's source: it holds less
    // than a mix takes (a source's owed read is taken at once then).
    bool WaitsFor() const;
    // Told at each mix whether this input's share of it is heard (not when
    // its coefficient is 0 or its channel disabled). While silent, the input
    // keeps what it holds: it still holds a mix up when it has nothing, and a
    // backlog covers a late delivery. Once heard again, a backlog it gathered
    // meanwhile (a capture left behind by a hold-up, which cannot wait as a
    // file does) would be heard as latency for as long as it runs: its
    // oldest frames go, ended streams first, down to the short lead, or to
    // its longest buffer and one output buffer more when that is more, so
    // that a source whose buffers span several output buffers still holds
    // enough for the mixes until its next one.
    void MixedAs(bool AHeard);
    uint32_t GetCollectedSamples() const { return FBufferQueue.CollectedSamples(); }
    // This input's share of each output buffer, at the exact ratio of its
    // rate to AOutputRate (THCBlockShare): FNeddedSamples is the next
    // buffer's. Asked again with the same ratio, the stream keeps its place.
    void CalculateSampleCount(int32_t AOutputBufferSize, float AOutputRate);
    bool GetEnabled() const { return FEnabled; }
    // Recomputes the need while the owner runs.
    void SetEnabled(bool AValue);
    bool IsReady();
    bool IsStartReady();
    bool IsActive();
    // Owes upstream rate / AOutputRate pumps per master pump; sends the whole ones.
    void MasterPump(IKNNotifyOperation* AOperation, double AOutputRate);
    // Loads FNeddedSamples frames into ADest, resampled to its length by a
    // band-limited filter that carries its state from buffer to buffer (the
    // need of the next buffer follows, so that the stream keeps its rate);
    // false, with nothing loaded, when too few frames are queued and the
    // input is not ignored. An input at the destination's rate is copied.
    bool StretchLoadBuffer(THCAudioBuffer& ADest);
    // Streams that have ended and whose last frames (queued, or still inside
    // their filter) have not all come out. They come out first, oldest
    // first, each in whole blocks and then one padded with silence (and its
    // filter's tail), never in one block with another stream's frames; an
    // input with one pending is ready.
    bool IsEnding() const { return !FEnded.empty(); }
    // What the input holds across its current and ended streams, in output
    // buffers (the current stream's frames over its need; an ended stream
    // as the buffers it will still put out), and the most it may hold; both
    // under the owner's lock, for tests and diagnostics.
    double HeldBlocks();
    double BlockBound();

    uint32_t FNeddedSamples = 0;
    bool Running = false;
    bool Streaming = false;
    THCWaveFormatExtensible FWaveFormat{};
    bool FServed = false;
    bool FIgnored = false;
    bool FResumed = false;
    bool FDelayed = false;
    double MasterPumpCounter = 0;
    // Its source asks for room before it sends (it can wait: a file, a
    // generator); read without the owner's lock.
    std::atomic<bool> FSourceWaits{false};

private:
    // An ended stream: its frames not yet taken, its share of each output
    // buffer (where it stands) and its filter.
    struct TEndedStream {
        THCVariantQueue Queue;
        THCBlockShare Share;
        THCStreamResampler Resampler;
        bool Finishing = false;  // its last frames went into the filter: it takes no more
        bool Done = false;       // all out
    };

    // The current stream's queued frames and filter become an ended stream;
    // false when it left nothing to come out.
    bool EndStream();
    // The output buffers AStream will still put out, one at least: its
    // frames in whole needs, the last padded, with what its filter holds
    // (or the lag it starts with) at another rate.
    static double EndedBlocks(const TEndedStream& AStream);
    // Across the current and the ended streams, the input holds no more than
    // the largest of their bounds: the oldest ended streams' frames go first,
    // and a stream whose frames all went goes with its filter.
    void KeepWithinBound();
    // The oldest ended streams' frames dropped while the input holds more
    // than AKeep output buffers.
    void DropEndedOver(double AKeep);
    double HeldBlocksUnlocked() const;
    double BlockBoundUnlocked(uint32_t AIncoming = 0) const;
    // One block of AStream into ADest; false when nothing can come out of it.
    bool LoadEnded(TEndedStream& AStream, THCAudioBuffer& ADest);
    void ReadQueued(THCVariantQueue& AQueue, uint32_t AFrames, THCAudioBuffer& ADest);
    // Drops the oldest frames down to the lead (MixedAs).
    void DropBacklog();
    // The current stream's share and the need (and queue bound) it gives.
    void SetShare(const THCBlockShare& AShare);

    THCMultiInput* FMultiInput;
    THCVariantQueue FBufferQueue;     // the current stream's frames
    THCBlockShare FShare;             // its share of each output buffer, where it stands
    std::deque<TEndedStream> FEnded;  // oldest first
    bool FEnabled = true;
    bool FSilent = false;                           // its share of the last mix was not heard
    bool FStopped = false;                          // a stream stopped and no start came since
    bool FStoppedHasEnded = false;                  // and the newest ended stream is that one
    THCStreamResampler FResampler;                  // the current stream's filter
    std::vector<double> FResampleIn, FResampleOut;  // interleaved frames of a stretch
};

class THCMultiInput : public TZKComponent {
public:
    explicit THCMultiInput(kv::platform::Component* AOwner);
    ~THCMultiInput() override;
    KV_DECLARE_CLASS()

    void BeforeDestruction() override;

    THCKNAudioSourcePin* GetOutputPin() const { return FOutputPin.get(); }
    THCOptionalAudioFormat* GetAudioFormat() const { return FAudioFormat.get(); }
    void SetAudioFormat(THCOptionalAudioFormat* AValue);
    int InputCount();
    THCKNQueuedAudioSinkPin* InputPin(int AIndex);
    bool IsRunning() const { return FRunning; }
    double CalculatedRate() const { return FCalculatedRate; }

    virtual TKNNotifyResult ProcessInputOperation(TKNBasicPin* Sender, PDataTypeID DataTypeID,
                                                  IKNNotifyOperation* Operation, TKNNotifyState State);
    virtual TKNNotifyResult ProcessOutputOperation(TKNBasicPin* Sender, PDataTypeID DataTypeID,
                                                   IKNNotifyOperation* Operation, TKNNotifyState State);
    virtual bool IsFullStop() { return true; }
    virtual bool CanMix() { return true; }
    virtual bool UpdateOutputSuppression() { return false; }
    virtual bool ForwardsPumpRequests() { return false; }
    virtual void Start();
    virtual void CheckInputsReady();
    virtual void ArbitratePump(TKNPumpRequestOperation&) {}
    virtual void MixChannels() {}
    virtual void StopOutput();
    virtual THCKNQueuedAudioSinkPin* AddInput();
    virtual void RemoveInput(THCKNQueuedAudioSinkPin* APin);
    void AudioFormatChanged();

protected:
    // The input handler; with AMixOnData false a buffer is queued and no
    // mix is tried (a clock of the descendant's mixes it later).
    TKNNotifyResult HandleInputOperation(TKNBasicPin* Sender, IKNNotifyOperation* Operation, bool AMixOnData);
    // Sends one operation of the output stream (its start-wave, a mixed
    // buffer, its stop) through the output pin; a descendant may deliver
    // them later, in the order they were made. Under the write lock.
    virtual void SendOutput(const TKNOperationRef& AOperation);
    bool CalculateRate();
    void UpdateNeededSamples();
    TQDOperationEvent InputHandler();

    kv::platform::Owned<THCKNAudioSourcePin> FOutputPin;
    kv::platform::Owned<TKNPinList> FAllInputPins;
    bool FRunning = false;
    bool FPumpStarted = false;
    bool FRateCalculated = false;
    int32_t FWaveResumeCounter = 0;
    kv::platform::Owned<THCOptionalAudioFormat> FAudioFormat;
    kv::platform::Owned<THCAudioFormat> FRunningAudioFormat;
    double FCalculatedRate = 0;
    bool FInCalculateRate = false;
};
