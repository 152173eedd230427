#pragma once
// A backend for machines that may have no sound card: everything is served
// by `primary` (ALSA in the program), except that an opening of the default
// device which `primary` refuses is served by the default device of
// `fallback` (a silent, real-time paced virtual device), announced with one
// line on standard error the first time for each direction.
//
// Threads: any thread, like every backend.
#include <memory>

#include "platform/wave/WaveBackend.h"

namespace kv::platform {

std::shared_ptr<WaveBackend> CreateFallbackWaveBackend(std::shared_ptr<WaveBackend> primary,
                                                       std::shared_ptr<WaveBackend> fallback);

}  // namespace kv::platform
