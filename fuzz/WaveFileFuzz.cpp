// Opens arbitrary bytes as a wave file and reads every frame, with seeks
// between reads. Opening either fails with one of the two open texts or
// gives a consistent format; reads never deliver more than asked, more than
// the stream's length, or write past the frames they report. Anything else
// (a crash, a sanitizer report, an exception) is a finding.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/wavefile/WaveFile.h"

using namespace kv::platform;

namespace {

void Check(bool ok)
{
    if (!ok)
        std::abort();
}

const std::string& ScratchPath()
{
    static const std::string path = [] {
        std::string p = "/tmp/wave_file_fuzzXXXXXX";
        const int fd = ::mkstemp(p.data());
        Check(fd >= 0);
        ::close(fd);
        std::atexit([] { ::unlink(ScratchPath().c_str()); });
        return p;
    }();
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string& path = ScratchPath();
    {
        FILE* f = std::fopen(path.c_str(), "wb");
        Check(f != nullptr);
        Check(std::fwrite(data, 1, size, f) == size);
        std::fclose(f);
    }
    WaveFileError error;
    auto file = WaveFile::Open(path, error);
    if (!file) {
        Check(error.text == "Can't open stream : " + path + " ." || error.text == "Can't open file : " + path + " .");
        return 0;
    }
    const WaveFormatEx& f = file->Format().Format;
    const unsigned bits = f.wBitsPerSample;
    Check(f.wFormatTag == kWaveFormatExtensibleTag && f.nChannels >= 1 && f.nChannels <= 32);
    Check(f.nSamplesPerSec >= 1 && (bits == 8 || bits == 16 || bits == 24 || bits == 32));
    Check(f.nBlockAlign == f.nChannels * bits / 8);
    Check(file->Format().wValidBitsPerSample >= 1 && file->Format().wValidBitsPerSample <= bits);
    Check(!file->Decoded() || bits == 16);
    const std::int64_t length = file->Info().lengthFrames;
    Check(length >= 0);

    // Compressed streams can expand a lot: read a bounded number of frames.
    constexpr std::int64_t kMaxFrames = 1 << 18;
    constexpr std::int64_t kChunk = 1000;
    constexpr unsigned char kGuard = 0xA5;
    std::vector<unsigned char> buffer(static_cast<std::size_t>(kChunk) * f.nBlockAlign + 16);
    std::int64_t total = 0;
    for (int pass = 0; pass < 2; ++pass) {
        while (total < kMaxFrames) {
            std::memset(buffer.data(), kGuard, buffer.size());
            const std::int64_t before = file->Position();
            const std::int64_t got = file->Read(buffer.data(), kChunk);
            Check(got >= -1 && got <= kChunk);
            if (got <= 0)
                break;
            Check(file->Position() == before + got && file->Position() <= length);
            for (std::size_t i = static_cast<std::size_t>(got) * f.nBlockAlign; i < buffer.size(); ++i)
                Check(buffer[i] == kGuard);
            total += got;
        }
        // Again from the middle.
        if (!file->Seek(length / 2))
            break;
        Check(file->Position() == length / 2);
    }
    // A length the decoder cannot tell is INT64_MAX: nothing lies past it.
    Check((length == INT64_MAX || !file->Seek(length + 1)) && !file->Seek(-1));
    return 0;
}
