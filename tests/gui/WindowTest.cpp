// Windows on QWidget: painting without erasing, mouse, wheel steps, keys,
// focus, enter and leave, cursors, timers and the main-thread rule; the
// printer (to PDF), the clipboard and the dialog service.
#include <gtest/gtest.h>

#include <QDialog>
#include <QDir>
#include <QEnterEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QMessageBox>
#include <QPushButton>
#include <QFocusEvent>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>
#include <QWidget>

#include <fcntl.h>
#include <set>
#include <stdexcept>
#include <string>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "GuiTestSupport.h"
#include "platform/gui/Dialogs.h"
#include "platform/gui/Printer.h"
#include "platform/gui/Window.h"

namespace kv::platform {
namespace {

using test::PixelAt;

// ProbeWindow turns each callback into one string in log, so a test can compare the whole sequence
// of calls the window received against an expected list. The two flags turn on key swallowing and
// throwing only for the tests that need them.
class ProbeWindow : public TWindow {
public:
    std::vector<std::string> log;
    bool swallowKeyA = false;
    bool throwOnDown = false;

protected:
    // Fills only the 10×10 square at the origin (pixels 0 to 9), so every pixel outside it keeps
    // whatever was there before painting.
    void Paint(TCanvas& canvas, const TRect&, const QRegion&) override
    {
        log.push_back("paint");
        canvas.Brush().SetColor(clRed);
        canvas.FillRect(Rect(0, 0, 10, 10));
    }
    void MouseDown(TMouseButton b, TShiftState s, int x, int y) override
    {
        // The throw comes before logging, so a failed press leaves no "down" entry.
        if (throwOnDown)
            throw std::runtime_error("down failed");
        log.push_back(Format("down", b, s, x, y));
    }
    void MouseMove(TShiftState s, int x, int y) override { log.push_back(Format("move", 0, s, x, y)); }
    void MouseUp(TMouseButton b, TShiftState s, int x, int y) override { log.push_back(Format("up", b, s, x, y)); }
    void MouseWheelDown(TShiftState, TPoint p) override { log.push_back(Format("wheel-down", 0, 0, p.X, p.Y)); }
    void MouseWheelUp(TShiftState, TPoint p) override { log.push_back(Format("wheel-up", 0, 0, p.X, p.Y)); }
    void KeyDown(int& key, TShiftState) override
    {
        // Setting key to 0 here is what keeps the matching KeyPress from being called. Other keys
        // pass through unchanged.
        if (swallowKeyA && key == Qt::Key_A)
            key = 0;
    }
    // The cast keeps only the low byte, which is enough for the ASCII characters the tests type.
    void KeyPress(char16_t& key) override { log.push_back("char " + std::string(1, static_cast<char>(key))); }
    void FocusChanged(bool focused) override { log.push_back(focused ? "focus-in" : "focus-out"); }
    void MouseEnter() override { log.push_back("enter"); }
    void MouseLeave() override { log.push_back("leave"); }

private:
    // Builds "what button shift x,y", for example "up 0 0 6,7". Move and wheel entries pass 0 for
    // the fields they lack.
    static std::string Format(const char* what, int b, int s, int x, int y)
    {
        return std::string(what) + " " + std::to_string(b) + " " + std::to_string(s) + " " + std::to_string(x) + "," +
               std::to_string(y);
    }
};

class WindowTest : public ::testing::Test {
protected:
    // 40×30 matches the target image in the paint test, so render covers the whole client area.
    void SetUp() override { window.SetBounds(0, 0, 40, 30); }
    // Both hooks are process-wide. Resetting them stops a lambda that captured one test's locals
    // from being called by a later test after those locals are gone.
    void TearDown() override
    {
        SetWindowExceptionHandler(nullptr);
        SetCursorPosSource(nullptr);
    }
    void Wheel(int delta)
    {
        // The wheel event carries a vertical angle delta at client point (7,8). It is sent
        // straight to the widget, so the handlers run before sendEvent returns.
        QWheelEvent e(QPointF(7, 8), QPointF(7, 8), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(window.Widget(), &e);
    }
    ProbeWindow window;
};

TEST_F(WindowTest, PaintLeavesWhatItDoesNotCoverUnerased)
{
    QImage target(40, 30, QImage::Format_RGB32);
    // The target is filled blue beforehand. Paint covers only the red corner, so blue surviving at
    // (10,10) and (39,29) shows that the window does not clear its area before painting.
    target.fill(Qt::blue);
    window.Widget()->render(&target, QPoint(), QRegion(), QWidget::DrawChildren);
    EXPECT_EQ(window.log, std::vector<std::string>{"paint"});
    EXPECT_EQ(PixelAt(target, 9, 9), clRed);
    EXPECT_EQ(PixelAt(target, 10, 10), clBlue);
    EXPECT_EQ(PixelAt(target, 39, 29), clBlue);
}

TEST_F(WindowTest, MouseEventsArriveInClientPixelsWithButtonAndShift)
{
    QWidget* w = window.Widget();
    QTest::mousePress(w, Qt::LeftButton, Qt::ShiftModifier, QPoint(3, 4));
    QTest::mouseMove(w, QPoint(6, 7));
    QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, QPoint(6, 7));
    // The press carries ssLeft as well as ssShift because the left button is down at that moment.
    // The move keeps ssLeft because the button is still held. The release reports no state: the
    // button is up and no modifier is sent. The button field reads 0 for the left button.
    const std::vector<std::string> expected = {
        "down 0 " + std::to_string(ssShift | ssLeft) + " 3,4",
        "move 0 " + std::to_string(ssLeft) + " 6,7",
        "up 0 0 6,7",
    };
    EXPECT_EQ(window.log, expected);
}

TEST_F(WindowTest, WheelGivesOneStepPer120UnitsAccumulated)
{
    // Traced: 60 is below one step, so nothing is logged. The next 60 makes 120, giving one
    // wheel-up with 0 left over. Then -360 gives three wheel-downs, -100 is held, and -20 brings
    // the total to -120 for a fourth wheel-down. Five entries in all, each at (7,8).
    Wheel(60);
    EXPECT_TRUE(window.log.empty());
    Wheel(60);
    Wheel(-360);
    Wheel(-100);
    Wheel(-20);
    const std::vector<std::string> expected = {"wheel-up 0 0 7,8", "wheel-down 0 0 7,8", "wheel-down 0 0 7,8",
                                               "wheel-down 0 0 7,8", "wheel-down 0 0 7,8"};
    EXPECT_EQ(window.log, expected);
}

TEST_F(WindowTest, KeysArriveAsCharactersThatKeyDownMaySwallow)
{
    // KeyDown zeroes A, so only + and - reach KeyPress.
    window.swallowKeyA = true;
    QTest::keyClick(window.Widget(), Qt::Key_Plus, Qt::NoModifier);
    QTest::keyClick(window.Widget(), Qt::Key_A, Qt::NoModifier);
    QTest::keyClick(window.Widget(), Qt::Key_Minus, Qt::NoModifier);
    EXPECT_EQ(window.log, (std::vector<std::string>{"char +", "char -"}));
}

TEST_F(WindowTest, FocusEnterAndLeaveAreReported)
{
    // The events are sent directly instead of moving real focus or the real pointer, so the log
    // order is exactly the send order.
    QFocusEvent in(QEvent::FocusIn), out(QEvent::FocusOut);
    QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(window.Widget(), &in);
    QCoreApplication::sendEvent(window.Widget(), &enter);
    QCoreApplication::sendEvent(window.Widget(), &leave);
    QCoreApplication::sendEvent(window.Widget(), &out);
    EXPECT_EQ(window.log, (std::vector<std::string>{"focus-in", "enter", "leave", "focus-out"}));
}

TEST_F(WindowTest, CursorIsPerWindowAndTheCursorQueryMayFail)
{
    window.SetCursor(crHandPoint);
    EXPECT_EQ(window.Widget()->cursor().shape(), Qt::PointingHandCursor);
    EXPECT_EQ(window.Cursor(), crHandPoint);
    ProbeWindow other;
    // A fresh window lacks WA_SetCursor, showing that the hand cursor was set on one widget only
    // and not for the whole application.
    EXPECT_FALSE(other.Widget()->testAttribute(Qt::WA_SetCursor));
    window.SetCursor(crDefault);
    EXPECT_EQ(window.Widget()->cursor().shape(), Qt::ArrowCursor);

    TPoint p;
    // With no source installed, the real pointer query is expected to succeed.
    EXPECT_TRUE(GetCursorPos(p));
    // An installed source replaces the query. A source returning false makes GetCursorPos fail,
    // and a source that fills in the point hands its value through unchanged.
    SetCursorPosSource([](TPoint&) { return false; });
    EXPECT_FALSE(GetCursorPos(p));
    SetCursorPosSource([](TPoint& q) {
        q = {120, 80};
        return true;
    });
    ASSERT_TRUE(GetCursorPos(p));
    EXPECT_EQ(p, (TPoint{120, 80}));
}

TEST_F(WindowTest, ExceptionsFromHandlersGoToTheHandlerNotTheEventLoop)
{
    std::string caught;
    // The handler receives an exception_ptr; rethrowing it is the way to read the message.
    SetWindowExceptionHandler([&](std::exception_ptr e) {
        try {
            std::rethrow_exception(e);
        } catch (const std::exception& ex) {
            caught = ex.what();
        }
    });
    window.throwOnDown = true;
    // The press must return normally. The throw from MouseDown has to be caught around the handler
    // and passed to the installed handler, not carried into Qt's event dispatch.
    QTest::mousePress(window.Widget(), Qt::LeftButton, Qt::NoModifier, QPoint(1, 1));
    EXPECT_EQ(caught, "down failed");
}

TEST_F(WindowTest, TimerTicksUntilDisabled)
{
    TTimer timer;
    int ticks = 0;
    // The callback disables its own timer on the third tick. ticks staying at exactly 3 shows that
    // no further tick fires after SetEnabled(false).
    timer.OnTimer = [&] {
        if (++ticks == 3)
            timer.SetEnabled(false);
    };
    // A 1 ms interval keeps the test short. PumpUntil bounds the wait, so a timer that never fires
    // fails the test instead of hanging it.
    timer.SetInterval(1);
    EXPECT_TRUE(test::PumpUntil([&] { return ticks >= 3; }));
    EXPECT_FALSE(timer.Enabled());
    EXPECT_EQ(ticks, 3);
}

TEST(WindowDeathTest, WindowCallsOffTheMainThreadAbort)
{
    // The threadsafe style runs the death statement in a freshly started copy of the test program,
    // which matters because the statement creates a thread.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ProbeWindow window;
    // Invalidate called from a non-main thread is expected to abort with a message containing
    // "main thread".
    EXPECT_DEATH(
        {
            std::thread t([&] { window.Invalidate(); });
            t.join();
        },
        "main thread");
}

// ---- Printer, clipboard, dialogs ------------------------------------------------------

TEST(PrinterTest, PrintsToPdfAtItsResolution)
{
    // QTemporaryDir removes the directory and the PDF when the test ends.
    QTemporaryDir dir;
    const std::string path = dir.filePath("page.pdf").toStdString();
    TPrinter printer;
    printer.SetOutputPdf(path, 600);
    printer.SetTitle("Unknown");
    // EndDoc with no document in progress throws, and so does a second BeginDoc while one is open.
    EXPECT_THROW(printer.EndDoc(), EPrinter);
    printer.BeginDoc();
    EXPECT_THROW(printer.BeginDoc(), EPrinter);
    // The resolution passed to SetOutputPdf is what the printer reports on both axes.
    EXPECT_EQ(printer.PixelsPerInchX(), 600);
    EXPECT_EQ(printer.PixelsPerInchY(), 600);
    EXPECT_GT(printer.PageWidth(), 3000);  // a paper width at 600 dpi
    QImage picture(48, 32, QImage::Format_RGB32);
    picture.fill(Qt::darkGreen);
    // The 48×32 picture is stretched over the whole page, so the PDF gets real content and is
    // expected to exceed 200 bytes.
    printer.Canvas().StretchDraw(Rect(0, 0, printer.PageWidth(), printer.PageHeight()), picture);
    printer.EndDoc();
    EXPECT_FALSE(printer.Printing());
    QFile pdf(QString::fromStdString(path));
    ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
    // Every PDF file starts with the "%PDF" header.
    EXPECT_TRUE(pdf.read(5).startsWith("%PDF"));
    EXPECT_GT(pdf.size(), 200);
}

TEST(ClipboardTest, HoldsTheImageSetLast)
{
    QImage image(6, 4, QImage::Format_RGB32);
    image.fill(qRgb(1, 2, 3));
    // One differing pixel in the far corner lets the comparison also catch a flipped, cropped or
    // resized image.
    image.setPixel(5, 3, qRgb(200, 100, 50));
    ClipboardSetImage(image);
    // The clipboard may return the image in another pixel format, so it is converted back to the
    // original's format before comparing.
    EXPECT_EQ(ClipboardImage().convertToFormat(QImage::Format_RGB32), image);
}

// Answers every dialog without showing anything. File dialogs record the request they saw, then
// either cancel when answer is empty or return answer as the chosen name. The font and colour
// choices are fixed.
class AnsweringDialogs : public DialogService {
public:
    std::string answer;
    FileDialogRequest seen;
    // Opening goes through SaveFile, so both kinds of file request are recorded and answered the
    // same way.
    bool OpenFile(QWidget*, FileDialogRequest& r) override { return SaveFile(nullptr, r); }
    bool SaveFile(QWidget*, FileDialogRequest& r) override
    {
        seen = r;
        if (answer.empty())
            return false;
        r.FileName = answer;
        return true;
    }
    bool Print(QWidget*, TPrinter&) override { return false; }
    bool ChooseFont(QWidget*, TFont& font) override
    {
        font.SetSize(16);
        return true;
    }
    bool ChooseColor(QWidget*, TColor& color) override
    {
        color = clAqua;
        return true;
    }
    // Puts "typed" into the first line edit found in the form and reports Accepted without running
    // the dialog's own loop.
    int ExecModal(QDialog& dialog) override
    {
        if (auto* edit = dialog.findChild<QLineEdit*>())
            edit->setText("typed");
        return QDialog::Accepted;
    }
};

TEST(DialogsTest, TestsAnswerEveryDialogThroughTheService)
{
    AnsweringDialogs answers;
    // Dialogs() returns the service set last. After SetDialogService(nullptr) at the end, it is
    // expected to return a QtDialogService again.
    SetDialogService(&answers);
    FileDialogRequest request;
    request.Filter = "Bitmap (*.bmp)|*.bmp|JPEG File Interchange Format (*.jpg)|*.jpg";
    request.DefaultExt = "bmp";
    // answer is still empty, so the service cancels and the request gets no file name.
    EXPECT_FALSE(Dialogs().SaveFile(nullptr, request));
    answers.answer = "/tmp/picture.bmp";
    ASSERT_TRUE(Dialogs().SaveFile(nullptr, request));
    EXPECT_EQ(request.FileName, "/tmp/picture.bmp");
    EXPECT_EQ(answers.seen.Filter, request.Filter);
    TFont font;
    ASSERT_TRUE(Dialogs().ChooseFont(nullptr, font));
    // The service set size 16, and the test expects it to read back as height -21.
    EXPECT_EQ(font.GetHeight(), -21);
    TColor color = clBlack;
    ASSERT_TRUE(Dialogs().ChooseColor(nullptr, color));
    EXPECT_EQ(color, clAqua);
    QDialog form;
    // The form owns the edit as its Qt child and deletes it.
    auto* edit = new QLineEdit(&form);
    EXPECT_EQ(Dialogs().ExecModal(form), QDialog::Accepted);
    EXPECT_EQ(edit->text(), "typed");
    SetDialogService(nullptr);
    EXPECT_NE(dynamic_cast<QtDialogService*>(&Dialogs()), nullptr);
}

TEST(DialogsTest, FiltersAndDefaultExtensions)
{
    // Each description|pattern pair becomes one Qt filter, and the filters are joined by ";;". A
    // description that already shows its patterns in parentheses is kept as is. Otherwise the
    // patterns are appended in parentheses, with ';' turned into spaces, as in "Waves (*.wav
    // *.wave)".
    EXPECT_EQ(FilterToQt("Bitmap (*.bmp)|*.bmp|JPEG File Interchange Format (*.jpg)|*.jpg"),
              "Bitmap (*.bmp);;JPEG File Interchange Format (*.jpg)");
    EXPECT_EQ(FilterToQt("Waves|*.wav;*.wave|All|*.*"), "Waves (*.wav *.wave);;All (*.*)");
    EXPECT_EQ(FilterToQt(""), "");
    struct Case {
        const char* filter;
        int index;
        const char* defaultExt;
        const char* expected;
    };
    const char* const kImages = "Bitmap (*.bmp)|*.bmp|JPEG File Interchange Format (*.jpg)|*.jpg";
    // index counts pairs from 1. Index 2 of kImages yields "jpg". Index 0 or 3 is out of range and
    // falls back to the default. "*.*", " * " and "*.j?g" give no fixed extension and also fall
    // back. "*.tar.gz" yields "tar.gz". Only the first of several patterns counts, trimmed, so "
    // *.png ;*.gif" yields "png". An empty default adds nothing, even for jpg.
    const Case cases[] = {
        {kImages, 1, "bmp", "bmp"},
        {kImages, 2, "bmp", "jpg"},
        {kImages, 2, "", ""},  // no default extension: nothing is added
        {kImages, 0, "bmp", "bmp"},
        {kImages, 3, "bmp", "bmp"},
        {"Waves|*.wav;*.wave|All|*.*", 1, "wav", "wav"},
        {"Waves|*.wav;*.wave|All|*.*", 2, "wav", "wav"},
        {"Any| * |Pictures|*.j?g|Tar|*.tar.gz", 1, "x", "x"},
        {"Any| * |Pictures|*.j?g|Tar|*.tar.gz", 2, "x", "x"},
        {"Any| * |Pictures|*.j?g|Tar|*.tar.gz", 3, "x", "tar.gz"},
        {"Spaced| *.png ;*.gif", 1, "x", "png"},
        {"", 1, "bmp", "bmp"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ExtensionToAdd(c.filter, c.index, c.defaultExt), c.expected) << c.filter << " #" << c.index;
}

// The toolbar's save dialog, answered through Qt's own dialog as a user would.
class QtFileDialogTest : public ::testing::Test {
protected:
    // The directory is where each dialog starts (InitialDir) and where the chosen files land.
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    std::string Path(const char* name) const { return dir.filePath(name).toStdString(); }
    FileDialogRequest ImageRequest() const
    {
        FileDialogRequest request;
        request.Filter = "Bitmap (*.bmp)|*.bmp|JPEG File Interchange Format (*.jpg)|*.jpg";
        request.DefaultExt = "bmp";
        // OtherExts names an extension that counts as known although no filter lists it.
        request.OtherExts = {"jpeg"};
        request.InitialDir = dir.path().toStdString();
        return request;
    }

    QTemporaryDir dir;
};

TEST_F(QtFileDialogTest, ANameWithoutAKnownExtensionTakesTheChosenFiltersOne)
{
    // A folder whose name contains a dot shows that only the suffix of the last path component is
    // considered.
    ASSERT_TRUE(QDir(dir.path()).mkdir("sub.v2"));
    struct Case {
        int filter;
        const char* defaultExt;
        const char* typed;
        const char* chosen;
    };
    // A typed suffix is kept if it is any filter's extension or one of OtherExts, compared
    // ignoring case, so ".JPG" and ".Jpeg" stay under filter 1. Any other suffix, such as ".png"
    // or ".v2", counts as part of the name, and the chosen filter's extension is appended.
    const Case cases[] = {
        {2, "bmp", "out2", "out2.jpg"},
        {1, "bmp", "out2", "out2.bmp"},
        {2, "bmp", "out2.bmp", "out2.bmp"},
        {1, "bmp", "out2.JPG", "out2.JPG"},
        {1, "bmp", "out2.Jpeg", "out2.Jpeg"},  // one of the request's other extensions
        {2, "bmp", "sub.v2/out", "sub.v2/out.jpg"},
        // An extension that neither a filter nor the request names is part of the name.
        {2, "bmp", "shot.v2", "shot.v2.jpg"},
        {2, "bmp", "pic3.png", "pic3.png.jpg"},
        {1, "bmp", "pic3.png", "pic3.png.bmp"},
        {2, "bmp", "sub.v2/out.x", "sub.v2/out.x.jpg"},
        {2, "", "out2", "out2"},  // no default extension: the name stays as typed
        {2, "", "shot.v2", "shot.v2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        FileDialogRequest request = ImageRequest();
        request.DefaultExt = c.defaultExt;
        // The answer callback is registered before SaveFile opens the dialog and acts on the
        // dialog while it is open.
        test::AnswerFileDialog([&](QFileDialog& dialog) {
            // nameFilters() counts from 0, while the cases and FilterIndex count from 1, hence the
            // minus one.
            dialog.selectNameFilter(dialog.nameFilters().at(c.filter - 1));
            test::TypeFileName(dialog, c.typed);
            test::PressAccept(dialog);
        });
        ASSERT_TRUE(QtDialogService().SaveFile(nullptr, request));
        EXPECT_EQ(request.FileName, Path(c.chosen));
        // FilterIndex reports back, counting from 1, the filter left selected when the dialog was
        // accepted.
        EXPECT_EQ(request.FilterIndex, c.filter);
    }
}

TEST_F(QtFileDialogTest, OverwritingIsAskedAboutTheNameWithItsExtension)
{
    for (const char* typed : {"old", "old.v2"}) {
        SCOPED_TRACE(typed);
        // The existing file carries the appended extension, so typing "old" or "old.v2" must still
        // raise the overwrite question, and the question must name "old.jpg" or "old.v2.jpg".
        const QString written = QString(typed) + ".jpg";
        QFile existing(dir.filePath(written));
        ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
        existing.close();
        QString asked;
        test::AnswerFileDialog([&](QFileDialog& dialog) {
            dialog.selectNameFilter(dialog.nameFilters().at(1));
            test::TypeFileName(dialog, typed);
            // The box handler is set before accepting so it is waiting when the overwrite question
            // appears. Answering No keeps the chosen name from being returned.
            test::AnswerMessageBox([&](QMessageBox& box) {
                asked = box.text();
                box.button(QMessageBox::No)->click();
            });
            test::PressAccept(dialog);
            // Declined: the dialog stays open for another name.
            test::TypeFileName(dialog, "new");
            test::PressAccept(dialog);
        });
        FileDialogRequest request = ImageRequest();
        ASSERT_TRUE(QtDialogService().SaveFile(nullptr, request));
        EXPECT_TRUE(asked.contains(written)) << asked.toStdString();
        EXPECT_EQ(request.FileName, Path("new.jpg"));
    }
}

// The events of one folder's entries being opened or read (the folder's own
// opening for its listing is not counted).
class ReadWatch {
public:
    // IN_NONBLOCK lets EntriesRead drain the queued events and stop when read returns -1 on an
    // empty queue, instead of waiting.
    explicit ReadWatch(const QString& folder) : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        // Watching the folder reports IN_OPEN and IN_ACCESS both for the folder itself and for
        // entries inside it.
        inotify_add_watch(fd_, folder.toLocal8Bit().constData(), IN_OPEN | IN_ACCESS);
    }
    ~ReadWatch() { ::close(fd_); }
    bool Valid() const { return fd_ >= 0; }
    // Events about an entry carry its name (len > 0). Events about the watched folder have len 0
    // and are skipped, as are events flagged IN_ISDIR, so listing the folder does not count.
    std::set<std::string> EntriesRead() const
    {
        std::set<std::string> names;
        // The buffer is aligned for inotify_event so each record can be read in place through the
        // cast below.
        alignas(inotify_event) char buffer[4096];
        ssize_t n;
        while ((n = ::read(fd_, buffer, sizeof buffer)) > 0)
            for (ssize_t at = 0; at < n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
                if (e->len > 0 && !(e->mask & IN_ISDIR))
                    names.insert(e->name);
                // Each record is the fixed header plus len name bytes, so this steps to the next
                // record.
                at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
            }
        return names;
    }

private:
    int fd_;
};

TEST_F(QtFileDialogTest, AListedFolderIsNeverReadIntoAndTheDialogAnswers)
{
    // A FIFO, a text without extension (whose type only its content tells)
    // and a picture named for its type.
    const std::string fifo = Path("pipe");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Held open with bytes in it: a read of it would return at once and be
    // seen, instead of hanging the test.
    const int fifoFd = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(fifoFd, 0);
    ASSERT_EQ(::write(fifoFd, "data", 4), 4);
    for (const char* name : {"notes", "picture.bmp"}) {
        QFile file(dir.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("Some plain text, as a text file holds.\n");
    }
    // The watch starts after the files are written and the FIFO is opened, so those opens are not
    // counted.
    ReadWatch watch(dir.path());
    ASSERT_TRUE(watch.Valid());

    int listed = -1;
    QString notesType;
    test::AnswerFileDialog([&](QFileDialog& dialog) {
        auto* model = dialog.findChild<QFileSystemModel*>();
        const QModelIndex folder = model->index(dir.path());
        // rowCount counts what the model shows under the folder. The expected 2 are notes and
        // picture.bmp, with the FIFO left out.
        listed = model->rowCount(folder);
        // An extensionless file must still get a type description, without a read that the watch
        // would see.
        notesType = model->type(model->index(dir.filePath("notes")));
        test::TypeFileName(dialog, "saved");
        test::PressAccept(dialog);
    });
    FileDialogRequest request = ImageRequest();
    // "*" names no fixed extension, so the typed "saved" gets the default "bmp".
    request.Filter = "All files|*";
    ASSERT_TRUE(QtDialogService().SaveFile(nullptr, request));
    ::close(fifoFd);
    EXPECT_EQ(request.FileName, Path("saved.bmp"));
    EXPECT_EQ(listed, 2) << "the FIFO is listed but not shown";
    EXPECT_FALSE(notesType.isEmpty());
    // An empty set means that no entry of the folder, the FIFO included, was opened or read while
    // the dialog listed it.
    EXPECT_EQ(watch.EntriesRead(), std::set<std::string>{});
}

}  // namespace
}  // namespace kv::platform
