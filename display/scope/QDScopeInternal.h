#pragma once
// Internal to the display control's units.
#include "framework/locks/KNPinsLocks.h"

// True when the section holds the lock (nil: it passed through while another thread stops).
inline bool Granted(const TKNSection& ASection) { return ASection.get() != nullptr; }
