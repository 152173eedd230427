// Stands in for the outside core library.
#include <cstdint>

extern "C" std::uint8_t ippGetCpuType() { return 0x42; }
