#pragma once
// Operations of the signal streams: the start of a sampled stream (and of
// a stream of spectra), pause and resume.
#include "framework/KNStdTypes.h"

class TKNStartSampleRateOperation : public TKNStartRateOperation {
public:
    // Rate carries the same rate as a 32-bit float.
    explicit TKNStartSampleRateOperation(double ASampleRate)
        : TKNStartRateOperation(static_cast<float>(ASampleRate)), SampleRate(ASampleRate)
    {
    }
    const double SampleRate;  // samples per second
};

// A stream of magnitude spectra; SampleRate is the rate of the analysed signal.
class TKNStartSpectrumOperation : public TKNStartSampleRateOperation {
public:
    using TKNStartSampleRateOperation::TKNStartSampleRateOperation;
};

class TKNQDPauseOperation : public TKNNotifyOperation {};
class TKNQDResumeOperation : public TKNNotifyOperation {};
