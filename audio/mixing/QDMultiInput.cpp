/*
 * Implements the queued real pin's state: starting and stopping a rate, the input frames one
 * output buffer needs, whether the pin holds a start back or counts as active, and loading one
 * output buffer from the queue, through the pin's resampler when the counts differ.
 */
#include "audio/mixing/QDMultiInput.h"

#include <cmath>

#include "framework/pins/KNPinsInternal.h"

using namespace kv::platform;

void TQDKNQueuedPinImpl::StartRate(double ARate)
{
    FRate = ARate;
    Running = true;
    FPin->ResetResampler();  // a new stream starts from silence
}

void TQDKNQueuedPinImpl::Stop()
{
    // Stop keeps Running and the rate; StopFull also clears Running.
    FDelayed = true;
    FIgnored = true;
    FStreaming = false;
}

void TQDKNQueuedPinImpl::StopFull()
{
    Stop();
    Running = false;
}

void TQDKNQueuedPinImpl::CalculateSampleCount(int32_t AOutputBufferSize, float AOutputRate)
{
    FNeddedSamples = HCNeededInputFrames(FRate, AOutputBufferSize, AOutputRate);
}

bool TQDKNQueuedPinImpl::IsStartReady()
{
    if (Running)
        return true;
    // An unconnected or disabled pin never holds a start back.
    if (!FPin->IsConnected() || !FEnabled)
        return true;
    // Cleared first, so true comes only from something setting FIgnored while the query is
    // handled.
    FIgnored = false;
    auto query = KNMakeOperation<TKNQueryStreamOperation>();
    FPin->Notify(query.get());
    return FIgnored;
}

bool TQDKNQueuedPinImpl::IsActive() { return FIgnored || (FPin->IsConnected() && FStreaming); }

TQDKNQueuedRealSinkPin::TQDKNQueuedRealSinkPin(Component* AOwner, IKNLock* ALock, TQDOperationEvent AOnOperation)
    : TQDKNRealSinkPin(AOwner, ALock, std::move(AOnOperation)), FQueue(new TQDKNQueuedPinImpl(this))
{
}

KV_SIMPLE_CLASS(TQDKNQueuedRealSinkPin, TQDKNRealSinkPin)

void TQDKNQueuedRealSinkPin::StretchLoadBuffer(TQDRealBuffer& ADest)
{
    const uint32_t n = FQueue->FNeddedSamples, size = ADest.GetSize();
    // With no need (a rate of 0, for one) ADest is left as it was; equal counts take the queued
    // buffer as it is, past the filter.
    if (n == 0)
        return;
    if (size == n) {
        if (!FQueue->FBufferQueue.Pop(ADest))
            ADest.Zero();
        return;
    }
    // Every block takes n frames into size frames, so the ratio is n : size, e.g. 441 into 480 for
    // 44,100 Hz against 48,000 Hz.
    auto source = TQDRealBuffer::CreateSize(n);
    if (!FQueue->FBufferQueue.Pop(*source)) {
        ADest.Zero();
        return;
    }
    // Band-limited, with the filter's state carried from buffer to buffer.
    FResampler.Process(source->Read(), n, ADest.Write(), size, 1);
}
