#pragma once
// 8-bit PCM samples are unsigned bytes: this one is silence, the signed 0
// that every other width writes as 0.
namespace kv::platform {
inline constexpr int kZeroLevel8 = 127;
}  // namespace kv::platform
