#pragma once
// The backend that programs use unless they install another: ALSA through
// libasound. Device -1 is ALSA's "default" PCM; devices 0.. are the PCM
// names ALSA lists for the direction (its name hints, "null" among them).
// Results are ALSA's negative error numbers (-2 when "default" has no card).
// Formats map to U8, S16_LE, S24_3LE and S32_LE at the record's rate and
// channel count; a device that cannot take them refuses the opening.
#include <memory>

#include "platform/wave/WaveBackend.h"

namespace kv::platform {

std::shared_ptr<WaveBackend> CreateAlsaWaveBackend();

}  // namespace kv::platform
