/*
 * Reads and writes uncompressed BMP and JPEG files as QImage pictures, raising the header's
 * exception types on failure. Both savers open the file through OpenForWriting, write everything,
 * then hand the handle to FinishWriting, which turns any stream error into EWriteError and deletes
 * the partial file. The BMP loader reads the whole file into memory and checks every header field
 * against the data size before touching pixels. The JPEG code sends libjpeg's fatal errors to a
 * setjmp placed in each call before libjpeg is used, and both loaders return opaque Format_RGB32
 * images.
 */
#include "platform/gui/ImageFiles.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include <jpeglib.h>
#include <jerror.h>

namespace kv::platform {

namespace {
struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

File OpenForWriting(const std::string& path)
{
    File f(std::fopen(path.c_str(), "wb"));
    if (!f)
        throw EFCreateError("Cannot create file \"" + path + "\". " + std::strerror(errno));
    return f;
}

File OpenForReading(const std::string& path)
{
    File f(std::fopen(path.c_str(), "rb"));
    if (!f)
        throw EFOpenError("Cannot open file \"" + path + "\". " + std::strerror(errno));
    return f;
}

// Closes the file and raises EWriteError (removing the partial file) when
// anything of it failed to reach the disk.
void FinishWriting(File f, const std::string& path)
{
    // fwrite results are not checked one by one; a failed write sets the stream's error flag,
    // which is read here before closing.
    const bool failed = std::ferror(f.get()) != 0;
    // release hands the stream over so the unique_ptr does not close it a second time; fclose can
    // itself fail while flushing buffered bytes.
    const bool closeFailed = std::fclose(f.release()) != 0;
    if (failed || closeFailed) {
        std::remove(path.c_str());
        throw EWriteError("Stream write error");
    }
}

void Put16(std::vector<uint8_t>& b, uint16_t v)
{
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}
void Put32(std::vector<uint8_t>& b, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
// The top byte is widened to uint32_t before the 24-bit shift, since a byte promoted to int and
// shifted into the sign bit would overflow.
uint32_t Get32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24); }
uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

[[noreturn]] void InvalidBitmap() { throw EInvalidGraphic("Bitmap image is not valid"); }

constexpr uint32_t kFileHeaderSize = 14, kInfoHeaderSize = 40;
// Pictures larger than this many pixels are refused as damaged rather than allocated.
constexpr int64_t kMaxPixels = int64_t{1} << 28;
}  // namespace

void SaveBmpFile(const QImage& image, const std::string& path)
{
    // BGR888 stores three bytes per pixel in blue, green, red order, the order a 24-bit BMP uses;
    // a null image becomes 0 × 0 and still gets a valid header.
    const QImage rgb = image.isNull() ? QImage() : image.convertToFormat(QImage::Format_BGR888);
    const uint32_t width = static_cast<uint32_t>(rgb.width()), height = static_cast<uint32_t>(rgb.height());
    // Rows are padded to a multiple of four bytes: width 5 needs 15 bytes, rounded up to 16.
    const uint32_t stride = (width * 3 + 3) & ~3u;
    const uint32_t imageSize = stride * height;

    std::vector<uint8_t> header;
    header.reserve(kFileHeaderSize + kInfoHeaderSize);
    header.push_back('B');
    header.push_back('M');
    Put32(header, kFileHeaderSize + kInfoHeaderSize + imageSize);
    Put32(header, 0);
    Put32(header, kFileHeaderSize + kInfoHeaderSize);
    Put32(header, kInfoHeaderSize);
    Put32(header, width);
    Put32(header, height);  // positive: rows bottom-up
    Put16(header, 1);
    Put16(header, 24);
    Put32(header, 0);  // uncompressed
    Put32(header, imageSize);
    // Horizontal and vertical resolution, colours used and important colours, all left zero.
    Put32(header, 0);
    Put32(header, 0);
    Put32(header, 0);
    Put32(header, 0);

    File f = OpenForWriting(path);
    std::fwrite(header.data(), 1, header.size(), f.get());
    // Zero-filled once; the memcpy only covers width * 3 bytes, so the padding written after each
    // row stays zero.
    std::vector<uint8_t> row(stride, 0);
    // Counts from height - 1 down to 0, writing the bottom row first; testing before the decrement
    // ends at zero without unsigned wraparound.
    for (uint32_t y = height; y-- > 0;) {
        std::memcpy(row.data(), rgb.constScanLine(static_cast<int>(y)), width * 3);
        std::fwrite(row.data(), 1, stride, f.get());
    }
    FinishWriting(std::move(f), path);
}

QImage LoadBmpFile(const std::string& path)
{
    File f = OpenForReading(path);
    std::vector<uint8_t> data;
    uint8_t buf[65536];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f.get())) > 0;) {
        data.insert(data.end(), buf, buf + n);
        if (data.size() > (std::size_t{1} << 31))
            InvalidBitmap();
    }
    // 54 bytes covers the file header and the 40-byte info header, so every fixed offset read
    // below is in range.
    if (data.size() < kFileHeaderSize + kInfoHeaderSize || data[0] != 'B' || data[1] != 'M')
        InvalidBitmap();
    const uint8_t* info = data.data() + kFileHeaderSize;
    const uint64_t offBits = Get32(data.data() + 10);
    const uint32_t infoSize = Get32(info);
    const int32_t width = static_cast<int32_t>(Get32(info + 4));
    const int32_t rawHeight = static_cast<int32_t>(Get32(info + 8));
    const uint16_t planes = Get16(info + 12), bits = Get16(info + 14);
    const uint32_t compression = Get32(info + 16);
    // Only one plane, 24 or 32 bits and no compression are accepted; a zero height is refused, and
    // INT32_MIN too, since its magnitude does not fit the int row count.
    if (infoSize < kInfoHeaderSize || planes != 1 || (bits != 24 && bits != 32) || compression != 0 || width <= 0 ||
        rawHeight == 0 || rawHeight == INT32_MIN)
        InvalidBitmap();
    const bool bottomUp = rawHeight > 0;
    const int64_t height = bottomUp ? rawHeight : -int64_t{rawHeight};
    // Both factors stay below 2^31 and are multiplied in 64 bits, so the product cannot overflow;
    // 2^28 pixels is the limit.
    if (int64_t{width} * height > kMaxPixels)
        InvalidBitmap();
    const uint64_t bytesPerPixel = bits / 8;
    const uint64_t stride = (uint64_t(width) * bytesPerPixel + 3) & ~uint64_t{3};
    // Pixels must start after both headers and every row must lie inside the file, so the copy
    // loop below never reads past data.
    if (offBits < kFileHeaderSize + infoSize || offBits + stride * uint64_t(height) > data.size())
        InvalidBitmap();

    QImage image(width, static_cast<int>(height), QImage::Format_RGB32);
    if (image.isNull())
        throw EOutOfMemory();
    for (int64_t y = 0; y < height; ++y) {
        // In a bottom-up file, image row 0 comes from the last stored row.
        const uint8_t* src = data.data() + offBits + stride * uint64_t(bottomUp ? height - 1 - y : y);
        auto* dst = reinterpret_cast<uint32_t*>(image.scanLine(static_cast<int>(y)));
        // Source bytes are blue, green, red; the fourth byte of a 32-bit pixel is skipped and
        // alpha is forced to 0xFF.
        for (int32_t x = 0; x < width; ++x, src += bytesPerPixel)
            dst[x] = 0xFF000000u | (uint32_t(src[2]) << 16) | (uint32_t(src[1]) << 8) | src[0];
    }
    return image;
}

// ---- JPEG ----------------------------------------------------------------------------

namespace {
// libjpeg reports errors through error_exit, which must not return: it jumps
// back to the setjmp of the call in progress, which then raises.
struct JpegErrorManager {
    // Must stay the first member: libjpeg only holds a pointer to mgr, and JpegErrorExit casts
    // that pointer back to the whole struct.
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
    int code;
};

extern "C" void JpegErrorExit(j_common_ptr cinfo)
{
    auto* err = reinterpret_cast<JpegErrorManager*>(cinfo->err);
    err->code = err->mgr.msg_code;
    // Jumps to the setjmp of SaveJpegFile or LoadJpegFile, with code saved just before so the
    // catcher can report it.
    std::longjmp(err->jump, 1);
}

extern "C" void JpegSilence(j_common_ptr) {}

std::string JpegErrorText(int code) { return "JPEG error #" + std::to_string(code); }

// Errors jump back to err.jump; warnings are dropped.
jpeg_error_mgr* InitErrors(JpegErrorManager& err)
{
    jpeg_std_error(&err.mgr);
    err.mgr.error_exit = JpegErrorExit;
    err.mgr.output_message = JpegSilence;
    return &err.mgr;
}
}  // namespace

void SaveJpegFile(const QImage& image, const std::string& path, int quality)
{
    // Checked before the file is opened, so an empty image leaves no file behind.
    if (image.isNull())
        throw EInvalidGraphic(JpegErrorText(JERR_EMPTY_IMAGE));
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    File f = OpenForWriting(path);

    jpeg_compress_struct cinfo;
    JpegErrorManager err;
    cinfo.err = InitErrors(err);
    // Reached again when libjpeg fails: the stream is closed by f.reset() before the partial file
    // is removed.
    if (setjmp(err.jump)) {
        jpeg_destroy_compress(&cinfo);
        f.reset();
        std::remove(path.c_str());
        throw EInvalidGraphic(JpegErrorText(err.code));
    }
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, f.get());
    cinfo.image_width = static_cast<JDIMENSION>(rgb.width());
    cinfo.image_height = static_cast<JDIMENSION>(rgb.height());
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    // jpeg_set_defaults reads in_color_space, so the colour space must be set first; TRUE in the
    // quality call below forces baseline tables.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        // libjpeg takes non-const rows but only reads them while compressing.
        JSAMPROW row = const_cast<JSAMPROW>(rgb.constScanLine(static_cast<int>(cinfo.next_scanline)));
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    FinishWriting(std::move(f), path);
}

QImage LoadJpegFile(const std::string& path)
{
    File f = OpenForReading(path);
    // Declared before setjmp: a jump back must not pass over its construction.
    QImage rgb;

    jpeg_decompress_struct cinfo;
    JpegErrorManager err;
    cinfo.err = InitErrors(err);
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        throw EInvalidGraphic(JpegErrorText(err.code));
    }
    jpeg_create_decompress(&cinfo);
    jpeg_stdio_src(&cinfo, f.get());
    jpeg_read_header(&cinfo, TRUE);
    // Asks libjpeg to convert grayscale or other stored colour spaces to RGB while decoding.
    cinfo.out_color_space = JCS_RGB;
    // Checked on the header alone, before jpeg_start_decompress allocates anything for the
    // picture.
    if (int64_t{cinfo.image_width} * cinfo.image_height > kMaxPixels) {
        jpeg_destroy_decompress(&cinfo);
        throw EInvalidGraphic(JpegErrorText(JERR_IMAGE_TOO_BIG));
    }
    jpeg_start_decompress(&cinfo);
    rgb = QImage(static_cast<int>(cinfo.output_width), static_cast<int>(cinfo.output_height), QImage::Format_RGB888);
    // A null image means the allocation failed; any count of components other than three cannot
    // fill RGB888 rows.
    if (rgb.isNull() || cinfo.output_components != 3) {
        jpeg_destroy_decompress(&cinfo);
        throw EInvalidGraphic(JpegErrorText(JERR_CONVERSION_NOTIMPL));
    }
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = rgb.scanLine(static_cast<int>(cinfo.output_scanline));
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return rgb.convertToFormat(QImage::Format_RGB32);
}

}  // namespace kv::platform
