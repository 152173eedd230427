#pragma once
// Which wave-device backend the program uses: ALSA, with the virtual device
// for a direction whose default device does not exist (no card, no sound
// server), or the virtual device for both when KESTROVIA_AUDIO asks for it:
//   KESTROVIA_AUDIO=silent   silent capture, discarded playback
//   KESTROVIA_AUDIO=sine1k   capture of a 1 kHz sine (44.1 kHz), discarded playback
// The virtual devices run in real time.
//
// Called once on the main thread before any device opens.
#include <functional>
#include <memory>
#include <string>

#include "platform/wave/WaveBackend.h"

// The backend for each direction: `capture` for capture, `playback` for playback.
std::shared_ptr<kv::platform::WaveBackend> CombineWaveBackends(std::shared_ptr<kv::platform::WaveBackend> capture,
                                                               std::shared_ptr<kv::platform::WaveBackend> playback);

// The virtual backend of a KESTROVIA_AUDIO setting; null for an unknown one.
std::shared_ptr<kv::platform::WaveBackend> CreateScriptedWaveBackend(const std::string& setting);

// Chooses the backend from `setting` (KESTROVIA_AUDIO, may be empty) and
// `system` (ALSA in the program) by probing each direction's default device;
// each direction given the virtual device is told through `notice` (one
// line). An unknown setting raises std::invalid_argument.
std::shared_ptr<kv::platform::WaveBackend> ChooseWaveBackend(const std::string& setting,
                                                             std::shared_ptr<kv::platform::WaveBackend> system,
                                                             const std::function<void(const std::string&)>& notice);
