#pragma once
// Shared by the audio tests: the primitive tables started once per program,
// and small builders of audio buffers with known samples.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "audio/buffers/HCSimpleAudioBuffer.h"
#include "platform/Errors.h"

// A buffer whose samples, frame by frame and channel by channel, are AValues.
inline kv::platform::Ref<THCAudioBuffer> MakeBuffer(uint32_t ABits, uint32_t AChannels,
                                                    std::initializer_list<int32_t> AValues, THCSpeakers AMask = 0,
                                                    uint32_t ARate = 44100)
{
    const auto frames = static_cast<uint32_t>(AValues.size() / AChannels);
    auto buffer = THCAudioBuffer::CreateSizeEx(ARate, ABits, AChannels, frames, AMask);
    uint32_t i = 0;
    for (int32_t v : AValues) {
        buffer->SetSample(i / AChannels, i % AChannels, v);
        ++i;
    }
    return buffer;
}

// Every sample of one channel.
inline std::vector<int32_t> ChannelOf(IHCAudioBuffer& ABuffer, uint32_t AChannel)
{
    std::vector<int32_t> values;
    for (uint32_t i = 0; i < ABuffer.GetSize(); ++i)
        values.push_back(ABuffer.GetSample(i, AChannel));
    return values;
}

// Every sample, frame by frame.
inline std::vector<int32_t> SamplesOf(IHCAudioBuffer& ABuffer)
{
    std::vector<int32_t> values;
    for (uint32_t i = 0; i < ABuffer.GetSize(); ++i)
        for (uint32_t c = 0; c < ABuffer.GetChannels(); ++c)
            values.push_back(ABuffer.GetSample(i, c));
    return values;
}

// The text of the range error that f raises.
template <class F>
std::string RangeErrorText(F f)
{
    try {
        f();
    } catch (const kv::platform::ERangeError& e) {
        return e.what();
    }
    return "(no range error)";
}
