/*
 * Fills the 40-byte wave format header and clones audio blocks so that the header always travels
 * with a copy, with or without its samples.
 */
#include "audio/buffers/HCInternalStore.h"

#include <cstring>

// The container width is derived first; for example, 20 bits, 2 channels and 48000 Hz give 24-bit
// containers, a block align of 6 and 288000 bytes per second.
void FillWaveFormat(THCWaveFormatExtensible& AFormat, uint32_t ASampleRate, uint32_t ABits, uint32_t AChannels,
                    THCSpeakers AChannelMask)
{
    const uint32_t width = ContainerBits(ABits);
    AFormat.Format.wFormatTag = kWaveFormatExtensible;
    AFormat.Format.nChannels = static_cast<uint16_t>(AChannels);
    AFormat.Format.wBitsPerSample = static_cast<uint16_t>(width);
    AFormat.Format.nSamplesPerSec = ASampleRate;
    AFormat.Format.nBlockAlign = static_cast<uint16_t>(width / 8 * AChannels);
    AFormat.Format.nAvgBytesPerSec = AFormat.Format.nBlockAlign * ASampleRate;
    AFormat.Format.cbSize = kWaveFormatExtensibleSize;
    AFormat.wValidBitsPerSample = static_cast<uint16_t>(ABits);
    AFormat.dwChannelMask = AChannelMask;
    AFormat.SubFormat = kPCMSubFormat;
}

TQDSmartBuffer* THCSmartAudioBuffer::Clone(bool ACopyData)
{
    auto* block = static_cast<THCSmartAudioBuffer*>(TYTSmartMediaBuffer::Clone(ACopyData));
    // A clone without data gets no samples from the base class, so the header is copied into the
    // new block by hand.
    if (!ACopyData)
        std::memcpy(block->Header(), Header(), kHCHeaderSize);
    return block;
}
