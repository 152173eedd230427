#pragma once
// Compressed audio files that the tests write themselves through the
// decoder library (FLAC, Ogg Vorbis), and the ways a test damages a file.
#include <sndfile.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace sndfiles {

// AFrames frames of AChannels channels in AFormat (an SF_FORMAT_* major
// and subtype), sample i of the interleaved run being AValue(i) as a 32-bit
// left-aligned integer; false when the library cannot write it.
template <class Value>
bool WriteFile(const std::string& APath, int AFormat, int AChannels, int ARate, std::int64_t AFrames, Value AValue)
{
    SF_INFO info{};
    info.samplerate = ARate;
    info.channels = AChannels;
    info.format = AFormat;
    SNDFILE* file = sf_open(APath.c_str(), SFM_WRITE, &info);
    if (file == nullptr)
        return false;
    std::vector<int> samples(static_cast<std::size_t>(AFrames * AChannels));
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = AValue(i);
    const bool ok = sf_writef_int(file, samples.data(), AFrames) == AFrames;
    return sf_close(file) == 0 && ok;
}

inline std::string ReadBytes(const std::string& APath)
{
    std::ifstream in(APath, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Cuts the file to ASize bytes.
inline bool Cut(const std::string& APath, std::size_t ASize) { return ::truncate(APath.c_str(), ASize) == 0; }

// Cuts an Ogg file in the middle of its last page: the decoder can no longer
// tell the stream's length.
inline bool CutLastOggPage(const std::string& APath)
{
    const std::string bytes = ReadBytes(APath);
    const std::size_t last = bytes.rfind("OggS");
    return last != std::string::npos && last > 0 && Cut(APath, last + (bytes.size() - last) / 2);
}

}  // namespace sndfiles
