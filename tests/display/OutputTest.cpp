/*
 * Tests how a display hands its picture out: bitmap and JPEG files, the clipboard, a printer
 * writing PDF, another bitmap and a caller's pixel buffer. PictureDisplay gives each test the same
 * 120 × 80 picture, a one pixel red column and a green row over blue, so a pixel's colour tells
 * which part of the display landed there. FreshDraw's result is the reference that saved and
 * copied images are compared with. The failure paths are checked as well: an empty area, an
 * unwritable path, a draw that throws and another thread's stop section must leave no file, no
 * printer job and a display that can draw again.
 */
#include <QFile>
#include <QTemporaryDir>

#include <future>
#include <string>
#include <thread>

#include "DisplayTestSupport.h"
#include "platform/gui/ImageFiles.h"
#include "platform/gui/Printer.h"

namespace kv::display::test {
namespace {

// A picture with a red column at x = 10 and a green row at y = 5 over blue.
Owned<TTestDisplay> PictureDisplay()
{
    // 120 × 80 is the size that the file and buffer checks below assume.
    Owned<TTestDisplay> d = ShownDisplay(120, 80);
    d->SetColor(clBlue);
    d->ExtraDraw = [](TCanvas& c) {
        c.Brush().SetStyle(bsSolid);
        c.Brush().SetColor(clRed);
        // One pixel wide: the buffer test finds column 10 red and column 11 blue.
        c.FillRect(TRect{10, 0, 11, 80});
        c.Brush().SetColor(clLime);
        c.FillRect(TRect{0, 5, 120, 6});
    };
    return d;
}

QImage FreshDraw(TTestDisplay& d)
{
    TBitmap bitmap;
    d.CopyToBitmap(bitmap);
    // Both sides of every comparison are converted to RGB32, so only pixel values count, not the
    // storage format.
    return bitmap.Image().convertToFormat(QImage::Format_RGB32);
}

TEST(DisplayOutput, FilesAndClipboardHoldAFreshDraw)
{
    Owned<TTestDisplay> d = PictureDisplay();
    const QImage fresh = FreshDraw(*d);
    ASSERT_EQ(fresh.size(), QSize(120, 80));
    // CopyToBitmap draws in printing mode.
    EXPECT_TRUE(d->LastDrawPrinting);
    EXPECT_EQ(PixelAt(fresh, 10, 40), clRed);

    QTemporaryDir dir;
    const std::string bmp = dir.filePath("out.bmp").toStdString();
    d->SaveToBitmap(bmp);
    // BMP keeps every pixel, so the loaded file equals the fresh draw exactly.
    EXPECT_EQ(LoadBmpFile(bmp).convertToFormat(QImage::Format_RGB32), fresh);

    const std::string jpg = dir.filePath("out.jpg").toStdString();
    d->SaveToJpeg(jpg);
    const QImage jpeg = LoadJpegFile(jpg);
    ASSERT_EQ(jpeg.size(), fresh.size());
    // JPEG is lossy: only a point away from both lines, (60, 40), is checked to stay mostly blue.
    EXPECT_GT(qBlue(jpeg.pixel(60, 40)), 200);

    d->CopyToClipboard();
    EXPECT_EQ(ClipboardImage().convertToFormat(QImage::Format_RGB32), fresh);

    // The parent folder does not exist, so the save fails with EFCreateError whose message names
    // the path.
    const std::string bad = dir.filePath("missing/out.bmp").toStdString();
    try {
        d->SaveToBitmap(bad);
        FAIL() << "no error";
    } catch (const EFCreateError& e) {
        EXPECT_NE(std::string(e.what()).find(bad), std::string::npos) << e.what();
    }
}

TEST(DisplayOutput, ADisplayWithoutAreaRefusesToSaveAndWritesNoFile)
{
    QTemporaryDir dir;
    // Each degenerate size gets a new display and is tried with both file types.
    for (const TSize size : {TSize{0, 80}, TSize{120, 0}, TSize{0, 0}}) {
        SCOPED_TRACE(testing::Message() << size.cx << " x " << size.cy);
        Owned<TTestDisplay> d = PictureDisplay();
        d->SetBounds(0, 0, size.cx, size.cy);
        for (const char* name : {"empty.bmp", "empty.jpg"}) {
            const std::string file = dir.filePath(name).toStdString();
            try {
                // QDIsJpegFileName picks the writer from the extension.
                if (QDIsJpegFileName(file))
                    d->SaveToJpeg(file);
                else
                    d->SaveToBitmap(file);
                ADD_FAILURE() << name << " saved";
            } catch (const Exception& e) {
                EXPECT_STREQ(e.what(), SQDDisplayEmpty) << name;
            }
            // Nothing may be written before the size check fails.
            EXPECT_FALSE(QFile::exists(QString::fromStdString(file))) << name;
        }
    }
}

TEST(DisplayOutput, PrintLaysOutAtScreenScaleAndRestoresTheWindowPicture)
{
    Owned<TTestDisplay> d = PictureDisplay();
    QTemporaryDir dir;
    const std::string pdf = dir.filePath("print.pdf").toStdString();
    // A PDF printer at 600 dots per inch; the page size in its pixels is read after this.
    Printer().SetOutputPdf(pdf, 600);
    const int pageW = Printer().PageWidth(), pageH = Printer().PageHeight();
    d->Print();
    // The page is laid out at 96 per inch: a page 4800 printer pixels wide is drawn 4800 × 96 /
    // 600 = 768 wide.
    EXPECT_EQ(d->LastDrawSize, (TSize{pageW * 96 / 600, pageH * 96 / 600}));
    EXPECT_TRUE(d->LastDrawPrinting);
    EXPECT_GT(QFile(QString::fromStdString(pdf)).size(), 0);
    // After printing the display asks for a recalculation, and the next Update draws at window
    // size again, rebuilding the 120 pixel background bitmap.
    EXPECT_TRUE(d->NeedsRecalc());
    EXPECT_FALSE(d->Printing());
    d->Update();
    EXPECT_EQ(d->LastDrawSize, (TSize{120, 80}));
    EXPECT_FALSE(d->LastDrawPrinting);
    EXPECT_EQ(d->BkgBitmap().Width(), 120);
}

TEST(DisplayOutput, AFailedPrintEndsTheJobAndRestoresTheDisplay)
{
    Owned<TTestDisplay> d = PictureDisplay();
    QTemporaryDir dir;
    Printer().SetOutputPdf(dir.filePath("failed.pdf").toStdString(), 300);
    // ThrowInDrawAll makes the draw inside Print throw.
    d->ThrowInDrawAll = true;
    EXPECT_THROW(d->Print(), Exception);
    // The printer job is ended even though the print failed.
    EXPECT_FALSE(Printer().Printing());
    EXPECT_FALSE(d->Printing());
    EXPECT_TRUE(d->NeedsRecalc());
    d->ThrowInDrawAll = false;
    d->Update();
    EXPECT_EQ(d->LastDrawSize, (TSize{120, 80}));
}

TEST(DisplayOutput, DrawToBufferClipsAndCompositesOver)
{
    Owned<TTestDisplay> d = PictureDisplay();
    // A 50 × 30 buffer of 32-bit pixels, all opaque black; the checks read them as 0xAARRGGBB, red
    // being 0xFFFF0000.
    std::vector<std::uint32_t> buffer(50 * 30, 0xFF000000);
    // An origin of -10 puts display column 10 at buffer column 0; display column 30 of row 5 lands
    // at index 5 × 50 + 20.
    d->DrawToBuffer(-10, 0, 120, 80, reinterpret_cast<std::uint8_t*>(buffer.data()), 50, 30);
    EXPECT_EQ(buffer[0], 0xFFFF0000u) << "column 10 of the display at the buffer's left edge";
    EXPECT_EQ(buffer[1], 0xFF0000FFu);
    EXPECT_EQ(buffer[5 * 50 + 20], 0xFF00FF00u);
    std::vector<std::uint32_t> shifted(50 * 30, 0xFF000000);
    // At origin (45, 28) only a 5 × 2 corner of the display fits: buffer column 44 keeps its
    // black, column 45 gets the blue display pixel (0, 0).
    d->DrawToBuffer(45, 28, 120, 80, reinterpret_cast<std::uint8_t*>(shifted.data()), 50, 30);
    EXPECT_EQ(shifted[28 * 50 + 44], 0xFF000000u);
    EXPECT_EQ(shifted[28 * 50 + 45], 0xFF0000FFu);
}

TEST(DisplayOutput, APendingStopSectionMakesEveryOutputFailWithNothingWritten)
{
    Owned<TTestDisplay> d = PictureDisplay();
    QTemporaryDir dir;
    const std::string bmp = dir.filePath("busy.bmp").toStdString();
    const std::string jpg = dir.filePath("busy.jpg").toStdString();
    const std::string pdf = dir.filePath("busy.pdf").toStdString();
    Printer().SetOutputPdf(pdf, 300);
    QImage marker(4, 4, QImage::Format_RGB32);
    marker.fill(Qt::magenta);
    ClipboardSetImage(marker);

    // held tells the main thread that the stop section is taken; done lets the worker leave it.
    std::promise<void> held, done;
    std::thread stopper([&] {
        auto section = d->Lock()->StopLock();
        held.set_value();
        done.get_future().wait();
    });
    held.get_future().wait();
    // No output attempt may run a full draw while the section is held.
    const int draws = d->DrawAllCount;
    TBitmap bitmap(3, 3);
    bitmap.Fill(clYellow);
    EXPECT_THROW(d->SaveToBitmap(bmp), Exception);
    EXPECT_THROW(d->SaveToJpeg(jpg), Exception);
    EXPECT_THROW(d->CopyToClipboard(), Exception);
    EXPECT_THROW(d->CopyToBitmap(bitmap), Exception);
    EXPECT_THROW(d->Print(), Exception);
    TCanvas& canvas = bitmap.Canvas();
    d->DrawToCanvas(canvas);  // passes through: the target keeps what it held
    done.set_value();
    stopper.join();

    EXPECT_EQ(d->DrawAllCount, draws);
    EXPECT_FALSE(QFile::exists(QString::fromStdString(bmp)));
    EXPECT_FALSE(QFile::exists(QString::fromStdString(jpg)));
    EXPECT_FALSE(QFile::exists(QString::fromStdString(pdf)));
    EXPECT_FALSE(Printer().Printing());
    // The clipboard still holds the image placed before the attempts.
    EXPECT_EQ(ClipboardImage().convertToFormat(QImage::Format_RGB32), marker);
    // The target bitmap keeps its size and its fill.
    EXPECT_EQ(bitmap.Width(), 3);
    EXPECT_EQ(PixelAt(bitmap.Image(), 1, 1), clYellow);
}

}  // namespace
}  // namespace kv::display::test
