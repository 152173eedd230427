/*
 * Keeps the list of wave buffers queued at a device in step with the device. Listing wraps an
 * audio buffer's memory in a header, prepares it and files it. Unlisting finds the buffer again
 * through the header's user value and frees it. Each function holds the params' section for its
 * whole run.
 */
#include "audio/devices/HCAudioParams.h"

#include <algorithm>
#include <mutex>

using namespace kv::platform;

WaveHeader* HCListWaveBuffer(IHCAudioParams& AParams, WaveHandle AHandle, const Ref<THCAudioBuffer>& AData)
{
    std::lock_guard lock(AParams);
    auto buffer = std::make_unique<THCWaveBuffer>();
    // The device fills or plays the buffer's own memory: no other holder may write it.
    buffer->WaveHdr.data = AData->GetModifyData();
    buffer->WaveHdr.bufferLength = AData->GetByteSize();
    buffer->WaveHdr.user = reinterpret_cast<std::uintptr_t>(buffer.get());
    buffer->Data = Ref<IHCAudioBuffer>(AData.get());
    buffer->Params = &AParams;
    buffer->HWave = AHandle;
    WaveHeader* header = &buffer->WaveHdr;
    WavePrepareHeader(AHandle, header);
    // The header handed back stays valid after the push, because the vector holds pointers:
    // growing the list moves them, not the wave buffer they point to.
    AParams.GetList().push_back(std::move(buffer));
    return header;
}

void HCUnlistWaveBuffer(IHCAudioParams& AParams, WaveHandle AHandle, WaveHeader* AHeader)
{
    std::lock_guard lock(AParams);
    WaveUnprepareHeader(AHandle, AHeader);
    auto& list = AParams.GetList();
    // The header is unprepared before this lookup, so a header that is no longer listed is still
    // unprepared; only the erase is skipped.
    auto* buffer = reinterpret_cast<THCWaveBuffer*>(AHeader->user);
    auto it = std::find_if(list.begin(), list.end(), [&](const auto& b) { return b.get() == buffer; });
    if (it != list.end())
        list.erase(it);
}

void HCUnlistAllWaveBuffers(IHCAudioParams& AParams)
{
    std::lock_guard lock(AParams);
    for (auto& buffer : AParams.GetList())
        WaveUnprepareHeader(buffer->HWave, &buffer->WaveHdr);
    AParams.GetList().clear();
}
