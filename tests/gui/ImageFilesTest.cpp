// BMP and JPEG files written and read back; damaged and unwritable files;
// image lists with a transparent colour.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "GuiTestSupport.h"
#include "platform/gui/Bitmap.h"
#include "platform/gui/ImageFiles.h"
#include "platform/gui/ImageList.h"

namespace kv::platform {
namespace {

using test::PixelAt;

std::vector<uint8_t> ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

uint32_t Le32(const std::vector<uint8_t>& b, std::size_t at)
{
    // Little-endian read; the top byte is widened to uint32_t first so a value of 0x80 or more
    // does not shift into int's sign bit.
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (uint32_t(b[at + 3]) << 24);
}

// A 5 × 3 picture whose every pixel differs (odd width: rows need padding).
QImage Pattern()
{
    QImage image(5, 3, QImage::Format_RGB32);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            image.setPixel(x, y, qRgb(x * 50, y * 100, 255 - x * 20 - y * 7));
    return image;
}

class ImageFilesTest : public ::testing::Test {
protected:
    std::string Path(const char* name) const { return dir.filePath(name).toStdString(); }
    QTemporaryDir dir;
};

TEST_F(ImageFilesTest, BmpIs24BitBottomUpAndReadsBackExactly)
{
    const std::string path = Path("p.bmp");
    SaveBmpFile(Pattern(), path);
    const auto bytes = ReadBytes(path);
    // A 14-byte file header and a 40-byte info header precede the three pixel rows.
    ASSERT_EQ(bytes.size(), 14u + 40u + 3u * 16u);  // rows of 15 bytes padded to 16
    EXPECT_EQ(bytes[0], 'B');
    EXPECT_EQ(bytes[1], 'M');
    // Offset 2 holds the file size, 10 the start of the pixels (14 + 40 = 54), 18 and 22 width and
    // height, 28 bits per pixel.
    EXPECT_EQ(Le32(bytes, 2), bytes.size());
    EXPECT_EQ(Le32(bytes, 10), 54u);
    EXPECT_EQ(Le32(bytes, 18), 5u);
    EXPECT_EQ(Le32(bytes, 22), 3u);  // positive height: bottom row first
    EXPECT_EQ(bytes[28], 24);
    // The first stored pixel is the bottom-left one, (0, 2) = qRgb(0, 200, 241), written blue,
    // green, red: 241, 200, 0.
    const QRgb bottomLeft = Pattern().pixel(0, 2);
    EXPECT_EQ(bytes[54], qBlue(bottomLeft));
    EXPECT_EQ(bytes[55], qGreen(bottomLeft));
    EXPECT_EQ(bytes[56], qRed(bottomLeft));

    const QImage back = LoadBmpFile(path);
    EXPECT_EQ(back, Pattern());
}

TEST_F(ImageFilesTest, BitmapSavesAndLoadsThroughItsFile)
{
    // Saved at 24 bits, then loaded into a bitmap set to 32 bits: size and colours come through,
    // including clRed at the one changed pixel.
    TBitmap bitmap(4, 2, pf24bit);
    bitmap.Canvas().Brush().SetColor(clOlive);
    bitmap.Canvas().FillRect(Rect(0, 0, 4, 2));
    bitmap.Canvas().SetPixel(3, 1, clRed);
    bitmap.SaveToFile(Path("b.bmp"));
    TBitmap loaded;
    loaded.SetPixelFormat(pf32bit);
    loaded.LoadFromFile(Path("b.bmp"));
    EXPECT_EQ(loaded.Width(), 4);
    EXPECT_EQ(loaded.Height(), 2);
    EXPECT_EQ(loaded.Canvas().GetPixel(0, 0), clOlive);
    EXPECT_EQ(loaded.Canvas().GetPixel(3, 1), clRed);
}

TEST_F(ImageFilesTest, JpegAtQuality90ReadsBackClose)
{
    QImage image(32, 16, QImage::Format_RGB32);
    image.fill(qRgb(200, 40, 90));
    // The left half is one colour and the right another; the samples at x = 4 and x = 27 lie away
    // from the edge at x = 16, where JPEG blurs most, so 6 levels per channel suffice.
    for (int x = 16; x < 32; ++x)
        for (int y = 0; y < 16; ++y)
            image.setPixel(x, y, qRgb(20, 180, 240));
    const std::string path = Path("p.jpg");
    SaveJpegFile(image, path);
    const auto bytes = ReadBytes(path);
    ASSERT_GE(bytes.size(), 4u);
    EXPECT_EQ(bytes[0], 0xFF);
    EXPECT_EQ(bytes[1], 0xD8);
    const QImage back = LoadJpegFile(path);
    ASSERT_EQ(back.size(), image.size());
    for (auto [x, y] : {std::pair{4, 8}, std::pair{27, 8}}) {
        const QRgb a = image.pixel(x, y), b = back.pixel(x, y);
        EXPECT_NEAR(qRed(a), qRed(b), 6);
        EXPECT_NEAR(qGreen(a), qGreen(b), 6);
        EXPECT_NEAR(qBlue(a), qBlue(b), 6);
    }
    // Quality 90 is finer than libjpeg's default of 75: a bigger file.
    SaveJpegFile(image, Path("q75.jpg"), 75);
    EXPECT_GT(bytes.size(), ReadBytes(Path("q75.jpg")).size());
}

TEST_F(ImageFilesTest, DamagedFilesRaiseInvalidGraphic)
{
    const std::string path = Path("p.bmp");
    SaveBmpFile(Pattern(), path);
    const auto good = ReadBytes(path);
    // Copies the good file and overwrites bytes from the given offset, so each case damages one
    // header field.
    auto patched = [&](std::size_t at, std::vector<uint8_t> value) {
        auto b = good;
        std::copy(value.begin(), value.end(), b.begin() + static_cast<std::ptrdiff_t>(at));
        return b;
    };
    // Offsets follow the header layout checked above: width 0x7FFFFFFF at 18, height INT32_MIN at
    // 22, which has no positive counterpart, 8 bits at 28, compression 1 at 30 and a pixel offset
    // far past the end at 10.
    const std::vector<std::pair<const char*, std::vector<uint8_t>>> cases = {
        {"empty", {}},
        {"truncated header", std::vector<uint8_t>(good.begin(), good.begin() + 30)},
        {"truncated pixels", std::vector<uint8_t>(good.begin(), good.end() - 1)},
        {"not BM", patched(0, {'X'})},
        {"huge width", patched(18, {0xFF, 0xFF, 0xFF, 0x7F})},
        {"most negative height", patched(22, {0, 0, 0, 0x80})},
        {"8 bits", patched(28, {8})},
        {"compressed", patched(30, {1})},
        {"offset past end", patched(10, {0xFF, 0xFF, 0xFF, 0xFF})},
    };
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        WriteBytes(path, bytes);
        EXPECT_THROW(LoadBmpFile(path), EInvalidGraphic);
    }
    // A JPEG start marker with a cut-off segment, and then a whole BMP file, must both be rejected
    // by the JPEG loader.
    WriteBytes(Path("bad.jpg"), {0xFF, 0xD8, 0xFF, 0xE0, 0x00});
    EXPECT_THROW(LoadJpegFile(Path("bad.jpg")), EInvalidGraphic);
    WriteBytes(Path("bad.jpg"), std::vector<uint8_t>(good.begin(), good.end()));
    EXPECT_THROW(LoadJpegFile(Path("bad.jpg")), EInvalidGraphic);
}

TEST_F(ImageFilesTest, UnwritableAndMissingFilesNameTheFile)
{
    const std::string unwritable = Path("no-such-dir/out.bmp");
    // The unary plus turns each captureless lambda into a function pointer, so both share one type
    // in the braced list.
    for (auto save : {+[](const std::string& p) { SaveBmpFile(Pattern(), p); },
                      +[](const std::string& p) { SaveJpegFile(Pattern(), p); }}) {
        try {
            save(unwritable);
            ADD_FAILURE() << "no error";
        } catch (const EFCreateError& e) {
            // rfind from position 0 checks only that the message starts with this text.
            EXPECT_EQ(std::string(e.what()).rfind("Cannot create file \"" + unwritable + "\". ", 0), 0u) << e.what();
        }
    }
    EXPECT_THROW(LoadBmpFile(Path("missing.bmp")), EFOpenError);
    EXPECT_THROW(LoadJpegFile(Path("missing.jpg")), EFOpenError);
    EXPECT_THROW(SaveJpegFile(QImage(), Path("empty.jpg")), EInvalidGraphic);
    EXPECT_FALSE(QFile::exists(QString::fromStdString(Path("empty.jpg"))));
}

TEST(ImageListTest, StripBecomesImagesWhoseMaskColourIsTransparent)
{
    // With 16 × 16 images the 40 columns give two and the last 8 are dropped; AddMasked returns
    // the index of the first one added.
    QImage strip(40, 16, QImage::Format_RGB32);  // two whole images and 8 spare columns
    strip.fill(qRgb(0, 0, 0));
    strip.setPixel(3, 4, qRgb(255, 255, 255));
    strip.setPixel(16 + 5, 6, qRgb(128, 128, 128));
    TImageList list;
    EXPECT_EQ(list.AddMasked(strip, clBlack), 0);
    ASSERT_EQ(list.Count(), 2);

    QImage target = test::WhiteImage(20, 20);
    target.fill(qRgb(10, 20, 30));
    {
        // The canvas lives in its own block so it has finished with the target before its pixels
        // are read.
        TCanvas canvas;
        ASSERT_TRUE(canvas.BeginDevice(&target));
        list.Draw(canvas, 2, 1, 0);
        list.Draw(canvas, 0, 0, 7);  // outside the list: nothing
    }
    // Image 0 is drawn at (2, 1), so its white pixel at (3, 4) lands at (5, 5); (2, 1) and (17,
    // 16) are its black corners (0, 0) and (15, 15).
    EXPECT_EQ(PixelAt(target, 5, 5), clWhite);
    EXPECT_EQ(PixelAt(target, 2, 1), RGB(10, 20, 30));  // black was the transparent colour
    EXPECT_EQ(PixelAt(target, 17, 16), RGB(10, 20, 30));

    QImage replacement(16, 16, QImage::Format_RGB32);
    replacement.fill(qRgb(255, 255, 254));
    replacement.setPixel(0, 0, qRgb(0, 255, 0));
    // 0xFEFFFF has red 0xFF in the low byte and blue 0xFE, matching qRgb(255, 255, 254), so every
    // pixel but the green one at (0, 0) becomes transparent.
    list.ReplaceMasked(1, replacement, static_cast<TColor>(0xFEFFFF));
    EXPECT_EQ(qAlpha(list.Image(1).pixel(0, 0)), 255);
    EXPECT_EQ(qAlpha(list.Image(1).pixel(1, 1)), 0);
    EXPECT_THROW(list.ReplaceMasked(2, replacement, clBlack), ERangeError);
}

}  // namespace
}  // namespace kv::platform
