// The real program on a display: `kestrovia` runs on the scripted 1 kHz
// capture, this program finds its window with xdotool, reads the screen with
// Qt on the same display, clicks through xdotool and ends the program with
// SIGTERM. Run under xvfb-run by under_xvfb.sh; the program's path is the
// first argument. Screenshots of a failed check are saved as
// exe_window_*.png in the working directory.
#include <gtest/gtest.h>
#include <signal.h>

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QScreen>
#include <QSet>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/gui/Canvas.h"
#include "platform/gui/Graphics.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

std::string gExecutable;

// Window geometry from the program's description (client coordinates).
constexpr int kClientWidth = 653, kClientHeight = 402;
constexpr int kWaterfallTop = 81, kWaterfallBottom = 366;  // alClient between the panels
const QRect kFrequencyLabel(184, 61, 77, 13);
const QPoint kWhiteNoiseButton(176 + 40, 20 + 8);  // the middle of rbWhiteNoise in Panel2 at (0, 0)
const QPoint kSetupButton(kClientWidth - 3 - 8, kWaterfallTop + 3 + 8);  // the toolbar's top-right cell
const QPoint kFileWaveButton(257 + 36, 20 + 8);                          // rbFileWave
const QPoint kFileNameField(336 + 100, 16 + 10);                         // edAudioFileName
// Captions: "Start" inside its button's frame, "On / Off" right of its box,
// and the enabled "Monitoring (vers sortie audio)" as the reference.
const QRect kStartCaption(592 + 6, 43 + 5, 49 - 12, 25 - 10);
const QRect kOnOffCaption(17 + 18, 20 + 2, 65 - 18, 17 - 4);
const QRect kMonitorCaption(17 + 18, 58 + 2, 161 - 18, 17 - 4);
constexpr int kXAxisRows = 4096;
constexpr double kRowsPerSecond = 44100.0 / 256.0;  // one spectrum per 256 samples

// Runs a command to its end (bounded) and answers its standard output.
std::optional<QString> RunTool(const QString& program, const QStringList& args, int timeoutMs = 20000)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(timeoutMs) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        p.kill();
        p.waitForFinished(1000);
        return std::nullopt;
    }
    return QString::fromLocal8Bit(p.readAllStandardOutput());
}

// Waits for pred, pumping Qt's queue between tries; false after `limit`.
bool PollUntil(const std::function<bool()>& pred, Clock::duration limit)
{
    const auto end = Clock::now() + limit;
    while (!pred()) {
        if (Clock::now() > end)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(50);
    }
    return true;
}

bool IsWhite(QRgb c) { return qRed(c) > 230 && qGreen(c) > 230 && qBlue(c) > 230; }
bool IsBlack(QRgb c) { return qRed(c) < 24 && qGreen(c) < 24 && qBlue(c) < 24; }

// The waterfall's data view, found by its axes: the X axis line is the row
// of the waterfall with the most white pixels and spans the view's width;
// the Y axis line left of it spans the view's height.
struct DataView {
    QRect rect;
    bool found = false;
};

DataView FindDataView(const QImage& client)
{
    DataView view;
    int bestRow = -1, bestCount = 0;
    for (int y = kWaterfallTop; y < kWaterfallBottom; ++y) {
        int count = 0;
        for (int x = 0; x < client.width(); ++x)
            count += IsWhite(client.pixel(x, y));
        if (count > bestCount)
            bestCount = count, bestRow = y;
    }
    if (bestCount < client.width() / 3)
        return view;
    int left = client.width(), right = -1;
    for (int x = 0; x < client.width(); ++x)
        if (IsWhite(client.pixel(x, bestRow)))
            left = std::min(left, x), right = std::max(right, x);
    int bestCol = -1, top = 0, bottom = 0, bestRun = 0;
    for (int x = std::max(0, left - 12); x <= left; ++x) {
        for (int y = kWaterfallTop, run = 0; y < bestRow; ++y) {
            run = IsWhite(client.pixel(x, y)) ? run + 1 : 0;
            if (run > bestRun)
                bestRun = run, bestCol = x, bottom = y, top = y - run + 1;
        }
    }
    if (bestCol < 0 || bestRun < 50)
        return view;
    // Inside the axes, with a pixel kept clear of each line.
    view.rect = QRect(QPoint(left + 1, top), QPoint(right, std::min(bottom, bestRow - 1) - 1));
    view.found = true;
    return view;
}

// Columns of the data view holding anything but black, and the rightmost.
struct Fill {
    int columns = 0;
    int newest = -1;
};

Fill FilledColumns(const QImage& client, const QRect& view)
{
    Fill f;
    for (int x = view.left(); x <= view.right(); ++x) {
        bool filled = false;
        for (int y = view.top(); y <= view.bottom() && !filled; ++y)
            filled = !IsBlack(client.pixel(x, y));
        if (filled)
            ++f.columns, f.newest = x;
    }
    return f;
}

// Distinct colours in the `width` newest filled columns.
int ColoursOfNewestColumns(const QImage& client, const QRect& view, int width)
{
    const Fill f = FilledColumns(client, view);
    QSet<QRgb> colours;
    for (int x = std::max(view.left(), f.newest - width + 1); x <= f.newest; ++x)
        for (int y = view.top(); y <= view.bottom(); ++y)
            colours.insert(client.pixel(x, y) & 0xFFFFFF);
    return static_cast<int>(colours.size());
}

// The label as the program draws it: aqua on black, centred at the top, in
// the form's font ("MS Sans Serif", 11 pixels).
QImage DrawLabel(const QString& text)
{
    QImage image(kFrequencyLabel.size(), QImage::Format_RGB32);
    image.fill(Qt::black);
    kv::platform::TFont font;
    font.SetName("MS Sans Serif");
    font.SetHeight(-11);
    QPainter painter(&image);
    painter.setFont(kv::platform::ToQFont(font));
    painter.setPen(QColor(0, 255, 255));
    painter.drawText(image.rect(), Qt::AlignHCenter | Qt::AlignTop, text);
    return image;
}

// How far the screen's label is from a drawn text: the smallest sum of
// channel differences over small shifts (the widget's margins may differ
// by a pixel or two).
int64_t LabelDistance(const QImage& client, const QImage& drawn)
{
    int64_t best = INT64_MAX;
    for (int dy = -2; dy <= 2; ++dy)
        for (int dx = -3; dx <= 3; ++dx) {
            int64_t sum = 0;
            for (int y = 0; y < drawn.height(); ++y)
                for (int x = 0; x < drawn.width(); ++x) {
                    const QPoint p = kFrequencyLabel.topLeft() + QPoint(x + dx, y + dy);
                    const QRgb a = client.valid(p) ? client.pixel(p) : 0, b = drawn.pixel(x, y);
                    sum +=
                        std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b));
                }
            best = std::min(best, sum);
        }
    return best;
}

// The darkest grey level inside `area`: a caption's ink.
int DarkestInk(const QImage& client, const QRect& area)
{
    int darkest = 255;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            darkest = std::min(darkest, qGray(client.pixel(x, y)));
    return darkest;
}

class ExecutableWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(gExecutable.empty()) << "usage: the program's path as the first argument";
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("KESTROVIA_AUDIO", "sine1k");
        env.insert("QT_QPA_PLATFORM", "xcb");
        program_.setProcessEnvironment(env);
        program_.setProcessChannelMode(QProcess::ForwardedChannels);
        program_.start(QString::fromStdString(gExecutable), {});
        ASSERT_TRUE(program_.waitForStarted(10000)) << "cannot start " << gExecutable;
    }

    void TearDown() override
    {
        if (program_.state() != QProcess::NotRunning) {
            program_.kill();
            program_.waitForFinished(5000);
        }
    }

    // The window of the program, waited for (bounded), and its client origin.
    bool FindWindow()
    {
        const QString pid = QString::number(program_.processId());
        const auto found =
            RunTool("xdotool", {"search", "--sync", "--onlyvisible", "--pid", pid, "--name", "^Kestrovia$"});
        if (!found || found->trimmed().isEmpty())
            return false;
        window_ = found->split('\n', Qt::SkipEmptyParts).first().trimmed();
        const auto shell = RunTool("xdotool", {"getwindowgeometry", "--shell", window_});
        if (!shell)
            return false;
        std::map<QString, int> values;
        for (const QString& line : shell->split('\n', Qt::SkipEmptyParts)) {
            const auto kv = line.split('=');
            if (kv.size() == 2)
                values[kv[0]] = kv[1].toInt();
        }
        origin_ = QPoint(values["X"], values["Y"]);
        size_ = QSize(values["WIDTH"], values["HEIGHT"]);
        shown_ = Clock::now();
        return true;
    }

    QImage Grab()
    {
        QImage shot = QGuiApplication::primaryScreen()
                          ->grabWindow(0, origin_.x(), origin_.y(), kClientWidth, kClientHeight)
                          .toImage()
                          .convertToFormat(QImage::Format_RGB32);
        return shot;
    }

    // A screenshot at `at` after the window was found, and the moment it was taken.
    std::pair<QImage, Clock::time_point> GrabAt(Clock::duration at)
    {
        std::this_thread::sleep_until(shown_ + at);  // a measurement point, not a synchronisation
        const auto before = Clock::now();
        QImage shot = Grab();
        return {shot, before + (Clock::now() - before) / 2};
    }

    bool ClickWhiteNoise() { return Click(window_, kWhiteNoiseButton); }

    static bool Click(const QString& window, QPoint at)
    {
        return RunTool("xdotool", {"mousemove", "--window", window, QString::number(at.x()), QString::number(at.y()),
                                   "click", "1"})
            .has_value();
    }

    static bool ClickScreen(QPoint at)
    {
        return RunTool("xdotool", {"mousemove", QString::number(at.x()), QString::number(at.y()), "click", "1"})
            .has_value();
    }

    // A visible window of the program by its title, waited for (bounded), and
    // its client rectangle on the screen.
    std::optional<std::pair<QString, QRect>> FindOtherWindow(const QString& title)
    {
        const QString pid = QString::number(program_.processId());
        const auto found = RunTool(
            "xdotool", {"search", "--sync", "--all", "--onlyvisible", "--pid", pid, "--name", "^" + title + "$"});
        if (!found || found->trimmed().isEmpty())
            return std::nullopt;
        const QString id = found->split('\n', Qt::SkipEmptyParts).first().trimmed();
        const auto shell = RunTool("xdotool", {"getwindowgeometry", "--shell", id});
        if (!shell)
            return std::nullopt;
        std::map<QString, int> values;
        for (const QString& line : shell->split('\n', Qt::SkipEmptyParts)) {
            const auto kv = line.split('=');
            if (kv.size() == 2)
                values[kv[0]] = kv[1].toInt();
        }
        return std::make_pair(id, QRect(values["X"], values["Y"], values["WIDTH"], values["HEIGHT"]));
    }

    static QImage GrabScreen(const QRect& area)
    {
        return QGuiApplication::primaryScreen()
            ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
            .toImage()
            .convertToFormat(QImage::Format_RGB32);
    }

    // SIGTERM closes the window the normal way: status 0 within a few seconds.
    void TerminateAndExpectStatus0()
    {
        ASSERT_EQ(::kill(static_cast<pid_t>(program_.processId()), SIGTERM), 0);
        ASSERT_TRUE(program_.waitForFinished(10000)) << "still running 10 s after SIGTERM";
        EXPECT_EQ(program_.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program_.exitCode(), 0);
    }

    // The program's resident memory in KiB (VmRSS), 0 when unreadable.
    long ResidentKiB() const
    {
        QFile status(QString("/proc/%1/status").arg(program_.processId()));
        if (!status.open(QIODevice::ReadOnly))
            return 0;
        for (const QByteArray& line : status.readAll().split('\n'))
            if (line.startsWith("VmRSS:"))
                return line.mid(6).trimmed().split(' ').first().toLong();
        return 0;
    }

    void Keep(const QImage& shot, const std::string& name)
    {
        if (HasFailure())
            shot.save(QString::fromStdString("exe_window_" + name + ".png"));
    }

    QProcess program_;
    Clock::time_point shown_;
    QString window_;
    QPoint origin_;
    QSize size_;
};

TEST_F(ExecutableWindow, LiveWaterfallFrequencyLabelNoiseInOneClickAndSigterm)
{
    ASSERT_TRUE(FindWindow()) << "no visible window \"Kestrovia\" of the program";
    EXPECT_EQ(size_, QSize(kClientWidth, kClientHeight));

    // The waterfall fills over time: about one second of rows between the shots.
    auto [first, firstAt] = GrabAt(3s);
    auto [second, secondAt] = GrabAt(4s);
    const DataView view = FindDataView(second);
    ASSERT_TRUE(view.found) << "no waterfall axes found";
    Keep(second, "axes");
    const Fill before = FilledColumns(first, view.rect), after = FilledColumns(second, view.rect);
    EXPECT_GT(before.columns, 0) << "the data view is blank at 3 s";
    const double seconds = std::chrono::duration<double>(secondAt - firstAt).count();
    const double expected = kRowsPerSecond * seconds * view.rect.width() / kXAxisRows;
    const int grown = after.columns - before.columns;
    EXPECT_NEAR(grown, expected, std::max(4.0, 0.35 * expected))
        << "data view " << view.rect.width() << " px wide for " << kXAxisRows << " rows, " << seconds << " s apart";
    std::printf("data view %dx%d at (%d, %d); filled %d then %d columns, %.3f s apart: grew %d, expected %.1f\n",
                view.rect.width(), view.rect.height(), view.rect.left(), view.rect.top(), before.columns, after.columns,
                seconds, grown, expected);
    Keep(first, "3s");
    Keep(second, "4s");

    // The label comes to show the 1 kHz bin's frequency.
    const QImage expectedLabel = DrawLabel("1033.59 Hz"), initialLabel = DrawLabel("--.- Hz");
    QImage labelShot;
    const bool labelShown = PollUntil(
        [&] {
            labelShot = Grab();
            return LabelDistance(labelShot, expectedLabel) < LabelDistance(labelShot, initialLabel);
        },
        10s);
    EXPECT_TRUE(labelShown) << "the label does not look like \"1033.59 Hz\"";
    std::printf("label distance: %lld from \"1033.59 Hz\", %lld from \"--.- Hz\"\n",
                static_cast<long long>(LabelDistance(labelShot, expectedLabel)),
                static_cast<long long>(LabelDistance(labelShot, initialLabel)));
    Keep(labelShot, "label");

    // One click on "Bruit blanc": the newest rows hold the noise's many
    // colours, distinct in at least half of their pixels (the sine's rows
    // repeat one gradient).
    constexpr int kNewest = 8;
    const int manyColoursAtLeast = kNewest * view.rect.height() / 2;
    const int sineColours = ColoursOfNewestColumns(second, view.rect, kNewest);
    EXPECT_LT(sineColours, manyColoursAtLeast);
    ASSERT_TRUE(ClickWhiteNoise());
    const auto clicked = Clock::now();
    QImage noise;
    int noiseColours = 0;
    const bool manyColours = PollUntil(
        [&] {
            noise = Grab();
            noiseColours = ColoursOfNewestColumns(noise, view.rect, kNewest);
            return Clock::now() - clicked >= 1s && noiseColours >= manyColoursAtLeast;
        },
        10s);
    EXPECT_TRUE(manyColours) << noiseColours << " colours in the newest columns after the click, " << sineColours
                             << " before";
    std::printf("colours of the newest columns: %d on the sine, %d on the noise\n", sineColours, noiseColours);
    Keep(noise, "noise");

    TerminateAndExpectStatus0();
}

// A file slower than the mix (700 Hz at 11,025 Hz) chosen and started in the
// window plays at its pitch: the label comes to read the tone's bin, and the
// newest waterfall columns are bright on the tone's row and dark where images
// of a stretch without a band limit lie (5,512 ± 700 and 11,025 ± 700 Hz).
TEST_F(ExecutableWindow, SlowFilePlaysAtItsPitch)
{
    constexpr int kRate = 11025, kSeconds = 8;
    const QString path =
        QString::fromStdString(::testing::TempDir()) + QString("exe_window_tone_%1.wav").arg(program_.processId());
    {
        QByteArray data;
        for (int i = 0; i < kRate * kSeconds; ++i) {
            const auto v = static_cast<int16_t>(std::lround(12000 * std::sin(2 * M_PI * 700.0 * i / kRate)));
            data.append(static_cast<char>(v & 0xFF)).append(static_cast<char>((v >> 8) & 0xFF));
        }
        auto le = [](QByteArray& b, uint32_t v, int n) {
            for (int k = 0; k < n; ++k)
                b.append(static_cast<char>((v >> (8 * k)) & 0xFF));
        };
        QByteArray wave("RIFF");
        le(wave, 36 + static_cast<uint32_t>(data.size()), 4);
        wave.append("WAVEfmt ");
        le(wave, 16, 4), le(wave, 1, 2), le(wave, 1, 2), le(wave, kRate, 4), le(wave, kRate * 2, 4), le(wave, 2, 2);
        le(wave, 16, 2);
        wave.append("data");
        le(wave, static_cast<uint32_t>(data.size()), 4);
        wave.append(data);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(file.write(wave), wave.size());
    }
    struct RemoveFile {
        QString path;
        ~RemoveFile() { QFile::remove(path); }
    } removeFile{path};

    ASSERT_TRUE(FindWindow()) << "no visible window \"Kestrovia\" of the program";
    ASSERT_TRUE(Click(window_, kFileWaveButton));
    ASSERT_TRUE(PollUntil([&] { return DarkestInk(Grab(), kStartCaption) < 220; }, 10s)) << "no Start";
    // The file's name typed into its field enables "Start".
    ASSERT_TRUE(Click(window_, kFileNameField));
    ASSERT_TRUE(RunTool("xdotool", {"type", "--window", window_, "--delay", "5", path}));
    ASSERT_TRUE(PollUntil([&] { return DarkestInk(Grab(), kStartCaption) < 80; }, 10s)) << "Start stays disabled";
    ASSERT_TRUE(Click(window_, kStartCaption.center()));
    const auto started = Clock::now();

    // 700 Hz lies nearest bin 4 of 256 points at 44,100 Hz.
    const QImage toneLabel = DrawLabel("689.06 Hz"), silentLabel = DrawLabel("0.00 Hz"),
                 captureLabel = DrawLabel("1033.59 Hz");
    QImage shot;
    const bool labelShown = PollUntil(
        [&] {
            shot = Grab();
            const int64_t tone = LabelDistance(shot, toneLabel);
            return Clock::now() - started >= 2s && tone < LabelDistance(shot, silentLabel) &&
                   tone < LabelDistance(shot, captureLabel);
        },
        10s);
    Keep(shot, "slow_label");
    EXPECT_TRUE(labelShown) << "the label does not look like \"689.06 Hz\"";

    const DataView view = FindDataView(shot);
    ASSERT_TRUE(view.found) << "no waterfall axes found";
    const Fill fill = FilledColumns(shot, view.rect);
    ASSERT_GT(fill.columns, 8) << "the waterfall does not run";
    // Rows from 0 Hz at the bottom to 22,050 Hz at the top; the newest
    // columns' mean brightness at a frequency, over a few rows around it.
    const auto brightness = [&](double AHz) {
        const int y = view.rect.bottom() - static_cast<int>(std::lround(AHz / 22050.0 * (view.rect.height() - 1)));
        int64_t sum = 0, n = 0;
        for (int x = fill.newest - 7; x <= fill.newest; ++x)
            for (int dy = -1; dy <= 1; ++dy, ++n)
                sum += qGray(shot.pixel(x, std::clamp(y + dy, view.rect.top(), view.rect.bottom())));
        return static_cast<double>(sum) / static_cast<double>(n);
    };
    const double tone = brightness(700), background = brightness(20000);
    const double images[] = {4812.5, 6212.5, 10325, 11725};
    std::printf("newest columns' brightness: tone %.1f, background %.1f, images", tone, background);
    for (const double hz : images)
        std::printf(" %.1f", brightness(hz));
    std::printf("\n");
    EXPECT_GT(tone, background + 60);
    for (const double hz : images)
        EXPECT_LT(brightness(hz), background + (tone - background) / 4) << "a line at " << hz << " Hz";
    Keep(shot, "slow_waterfall");
    TerminateAndExpectStatus0();
}

// The settings dialog from the waterfall's toolbar shows one page from its
// first show; with no file chosen the disabled "Start" and "On / Off" look
// disabled.
TEST_F(ExecutableWindow, SettingsShowOnePageAndDisabledCaptionsLookDisabled)
{
    ASSERT_TRUE(FindWindow()) << "no visible window \"Kestrovia\" of the program";

    // The toolbar shows while the mouse is over the waterfall.
    const QRect toolbarCell(kSetupButton - QPoint(8, 8), QSize(17, 17));
    const QImage bare = Grab().copy(toolbarCell);
    ASSERT_TRUE(RunTool("xdotool", {"mousemove", "--window", window_, QString::number(kSetupButton.x()),
                                    QString::number(kSetupButton.y())}));
    EXPECT_TRUE(PollUntil([&] { return Grab().copy(toolbarCell) != bare; }, 10s)) << "no toolbar";
    ASSERT_TRUE(Click(window_, kSetupButton));
    const auto settings = FindOtherWindow("Settings");
    ASSERT_TRUE(settings) << "no \"Settings\" window";
    const auto& [dialog, area] = *settings;
    // The sheet: below the tab row (24 pixels), above the button panel (41).
    const QRect sheet(area.x(), area.y() + 24, area.width(), area.height() - 24 - 41);
    QImage first, shot;
    EXPECT_TRUE(PollUntil(
        [&] {
            shot = GrabScreen(sheet);
            const bool steady = shot == first;
            first = shot;
            return steady;
        },
        10s));
    // Two tabs share the tab row: "Axes", then "Levels".
    ASSERT_TRUE(ClickScreen(area.topLeft() + QPoint(area.width() * 3 / 4, 12)));
    EXPECT_TRUE(PollUntil([&] { return (shot = GrabScreen(sheet)) != first; }, 10s)) << "the tab did not change";
    const QImage levels = shot;
    ASSERT_TRUE(ClickScreen(area.topLeft() + QPoint(area.width() / 4, 12)));
    const bool same = PollUntil([&] { return (shot = GrabScreen(sheet)) == first; }, 5s);
    EXPECT_TRUE(same) << "the first show differs from the same page after a change of tab";
    if (!same) {
        first.save("exe_window_settings_first.png");
        shot.save("exe_window_settings_again.png");
        levels.save("exe_window_settings_levels.png");
    }
    ASSERT_TRUE(ClickScreen(area.bottomRight() - QPoint(45, 23)));  // OK
    ASSERT_TRUE(PollUntil([&] { return !RunTool("xdotool", {"getwindowname", dialog}); }, 10s)) << "the dialog stays";

    // "Fichier wav" without a file: "Start" shows, disabled.
    ASSERT_TRUE(Click(window_, kFileWaveButton));
    QImage window;
    ASSERT_TRUE(PollUntil([&] { return DarkestInk(window = Grab(), kStartCaption) < 220; }, 10s)) << "no Start";
    const int enabledInk = DarkestInk(window, kMonitorCaption);
    const int startInk = DarkestInk(window, kStartCaption), onOffInk = DarkestInk(window, kOnOffCaption);
    std::printf("darkest caption ink: enabled %d, disabled Start %d, disabled On / Off %d\n", enabledInk, startInk,
                onOffInk);
    EXPECT_LT(enabledInk, 60);
    EXPECT_GT(startInk, enabledInk + 60);
    EXPECT_GT(onOffInk, enabledInk + 60);
    Keep(window, "disabled");

    TerminateAndExpectStatus0();
}

// Ten minutes of noise (KV_SOAK_SECONDS changes it): resident memory after the
// first minute stays within 2 MiB of where it was then. The waterfall keeps
// 4,096 rows, so it scrolls from about 24 s on.
TEST_F(ExecutableWindow, SoakResidentMemoryStaysFlatOnNoise)
{
    const char* setting = std::getenv("KV_SOAK_SECONDS");
    const int seconds = setting != nullptr ? std::max(90, std::atoi(setting)) : 600;
    constexpr long kToleranceKiB = 2048;
    ASSERT_TRUE(FindWindow()) << "no visible window \"Kestrovia\" of the program";
    ASSERT_TRUE(ClickWhiteNoise());
    const auto clicked = Clock::now();
    long atOneMinute = 0, highest = 0, last = 0;
    std::vector<std::pair<int, long>> samples;
    for (int t = 0; t <= seconds; t += 10) {
        std::this_thread::sleep_until(clicked + std::chrono::seconds(t));  // sampling interval
        ASSERT_EQ(program_.state(), QProcess::Running) << "the program ended after " << t << " s";
        last = ResidentKiB();
        ASSERT_GT(last, 0);
        samples.emplace_back(t, last);
        if (t == 60)
            atOneMinute = last;
        if (t >= 60)
            highest = std::max(highest, last);
    }
    std::printf("resident KiB by second:");
    for (const auto& [t, kib] : samples)
        std::printf(" %d:%ld", t, kib);
    std::printf("\nat 60 s %ld KiB, highest after %ld KiB, at %d s %ld KiB\n", atOneMinute, highest, seconds, last);
    EXPECT_LE(highest - atOneMinute, kToleranceKiB);
    const QImage shot = Grab();
    const DataView view = FindDataView(shot);
    ASSERT_TRUE(view.found);
    EXPECT_EQ(FilledColumns(shot, view.rect).columns, view.rect.width()) << "the waterfall is not full";
    Keep(shot, "soak");
    TerminateAndExpectStatus0();
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    if (argc > 1)
        gExecutable = argv[1];
    return RUN_ALL_TESTS();
}
