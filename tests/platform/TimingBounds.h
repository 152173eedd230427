#pragma once
// Whether a test may hold the code to bounds on real time (a latency, a dry
// time, a lead in seconds). The release tree runs at full speed, and its
// bounds allow for a slow, loaded two-core machine. A sanitizer tree runs
// several times slower and its threads miss their deadlines on such a
// machine: there a test asserts only what does not depend on the speed (no
// race, every frame once and in order, nothing foreign, nothing lost).
inline constexpr bool kTimingBounds =
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    false;
#else
    true;
#endif
