#pragma once
// Image files: Windows bitmap files (written 24-bit bottom-up; read 24- and
// 32-bit uncompressed, either row order) and JPEG files through libjpeg.
// Pictures come back as Format_RGB32 images. Every header field is checked
// before use: a damaged file raises EInvalidGraphic, never a crash.
#include <QImage>

#include <string>

#include "platform/Errors.h"

namespace kv::platform {

// "Cannot create file "<name>". <reason>"
class EFCreateError : public Exception {
public:
    using Exception::Exception;
};
// "Cannot open file "<name>". <reason>"
class EFOpenError : public Exception {
public:
    using Exception::Exception;
};
// "Stream write error" (the disk filled or the file went away while writing).
class EWriteError : public Exception {
public:
    using Exception::Exception;
};
// A file that is not a picture we can read ("Bitmap image is not valid",
// "JPEG error #<code>").
class EInvalidGraphic : public Exception {
public:
    using Exception::Exception;
};

// A partly written file is removed when writing fails.
void SaveBmpFile(const QImage& image, const std::string& path);
QImage LoadBmpFile(const std::string& path);

constexpr int kDefaultJpegQuality = 90;
void SaveJpegFile(const QImage& image, const std::string& path, int quality = kDefaultJpegQuality);
QImage LoadJpegFile(const std::string& path);

}  // namespace kv::platform
