// The main window, in process on the virtual devices: the graph its
// description builds, the description's round trip, the handlers (sources,
// file start and stop, frequency label, level range, hold) and the
// waterfall's toolbar output, and closing.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QFile>
#include <QFontMetrics>
#include <QImage>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "AppTestSupport.h"
#include "GuiTestSupport.h"
#include "app/AudioSelection.h"
#include "app/Program.h"
#include "app/frmMain.h"
#include "audio/devices/HCAudioIn.h"
#include "audio/mixing/HCAudioMixer.h"
#include "audio/devices/HCAudioOut.h"
#include "audio/analysis/HCSpectrum.h"
#include "audio/sources/HCWavePlayer.h"
#include "display/toolbar/QDScopeToolBar.h"
#include "display/waterfall/QDWaterfall.h"
#include "framework/pins/KNPins.h"
#include "framework/pins/KNUnloadedPin.h"
#include "framework/pins/KNPinEventHooks.h"
#include "platform/FormDescription.h"
#include "platform/gui/ImageFiles.h"
#include "platform/gui/Printer.h"
#include "platform/gui/Window.h"
#include "platform/qt/QtMainThreadDispatcher.h"
#include "platform/wave/virtual/VirtualWaveBackend.h"
#include "tests/platform/WaveBytes.h"

using kv::platform::Owned;
using kv::platform::test::PumpUntil;

namespace {

// A locale whose decimal separator is a comma, built into a temporary
// directory (glibc finds it through LOCPATH); empty when it cannot be built.
std::string MakeCommaLocale(const QTemporaryDir& ADir)
{
    const std::string dir = ADir.path().toStdString();
    const std::string command = "localedef -i fr_FR -f UTF-8 '" + dir + "/fr_FR.UTF-8' >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0)
        return {};
    return dir;
}

TEST(MainWindowText, FrequencyHasTwoDecimalsWithTiesAwayFromZeroInTheLocalesSeparator)
{
    struct Case {
        double value;
        const char* text;
    };
    const Case cases[] = {
        {1234.567, "1234.57"},   {1378.125, "1378.13"},                   // an exact tie: printf would give 1378.12
        {1033.59375, "1033.59"}, {0.0, "0.00"},         {0.005, "0.01"},  // 0.005 is stored a little above the tie
        {1.005, "1.00"},                                                  // ... and 1.005 a little below
        {999.999, "1000.00"},    {-2.5, "-2.50"},       {-0.001, "0.00"}, {22050.0, "22050.00"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormatFloat2(c.value), c.text) << c.value;

    // The program runs in the user's locale (Qt sets it from the environment).
    QTemporaryDir dir;
    const std::string path = MakeCommaLocale(dir);
    const std::string previous = std::setlocale(LC_NUMERIC, nullptr);
    ::setenv("LOCPATH", path.c_str(), 1);
    const bool comma = !path.empty() && std::setlocale(LC_NUMERIC, "fr_FR.UTF-8");
    ::unsetenv("LOCPATH");
    if (!comma)
        GTEST_SKIP() << "no locale with a decimal comma could be built";
    for (const Case& c : cases) {
        std::string text = c.text;
        text[text.find('.')] = ',';
        EXPECT_EQ(FormatFloat2(c.value), text) << c.value;
    }
    std::setlocale(LC_NUMERIC, previous.c_str());
}

// Every new connection between two pins, as "sink <- source" by full names.
// A link to a pin not created yet goes to a placeholder first, which hands
// it over when the pin appears: those are left out.
class ConnectionLog final : public IKNPinEventHook {
public:
    void PinConnected(TKNBasicPin* APin, TKNPinObject* AOther) override
    {
        auto* other = dynamic_cast<TKNBasicPin*>(AOther);
        if (other && !dynamic_cast<TKNUnloadedPin*>(other) && !dynamic_cast<TKNUnloadedPin*>(APin))
            links.push_back(APin->GetFullName(true) + " <- " + other->GetFullName(true));
    }
    std::vector<std::string> links;
};

// 16-bit stereo PCM at 44.1 kHz: a sine on one bin of the 256-point
// transform, both channels alike.
std::string ToneWave(int frames, int bin)
{
    wavebytes::Bytes data;
    for (int i = 0; i < frames; ++i) {
        const double v = 12000.0 * std::sin(2.0 * M_PI * bin * i / 256.0);
        const auto s = static_cast<std::uint32_t>(static_cast<std::int16_t>(std::lround(v)) & 0xFFFF);
        wavebytes::Put16(data, s);
        wavebytes::Put16(data, s);
    }
    return wavebytes::Wave(wavebytes::FmtBody({}), data);
}

// The program's setting around the window, as the program makes it: the Qt
// dispatcher, the reporter (recording here), the scripted 1 kHz capture,
// the units; the window comes from its compiled description.
class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        kv::platform::SetMainThreadDispatcher(&dispatcher_);
        kv::platform::SetWindowExceptionHandler(ReportException);
        SetExceptionReporter([this](const std::string& text) { reports.push_back(text); });
        kv::platform::SetDialogService(&dialogs);
        previousBackend_ = kv::platform::InstallWaveBackend(CreateScriptedWaveBackend("sine1k"));
        InitializeUnits();
        form.reset(TfmMain::Create(nullptr));
        form->Show();
        waterfall = form->QDWaterfall1;
    }
    void TearDown() override
    {
        form.reset();
        FinalizeUnits();
        kv::platform::InstallWaveBackend(previousBackend_);
        kv::platform::SetDialogService(nullptr);
        SetExceptionReporter(nullptr);
        kv::platform::SetWindowExceptionHandler(nullptr);
        kv::platform::SetMainThreadDispatcher(nullptr);
    }

    // A new window on scripted devices of its own (an injected failure
    // lasts), once the capture scrolls; no reports yet.
    std::shared_ptr<kv::platform::VirtualWaveBackend> ShowOnItsOwnDevices()
    {
        form.reset();
        reports.clear();
        auto backend = std::dynamic_pointer_cast<kv::platform::VirtualWaveBackend>(CreateScriptedWaveBackend("sine1k"));
        EXPECT_NE(backend, nullptr);
        kv::platform::InstallWaveBackend(backend);
        form.reset(TfmMain::Create(nullptr));
        form->Show();
        waterfall = form->QDWaterfall1;
        EXPECT_TRUE(PumpUntil([&] { return waterfall->RefreshCount() > 0; })) << "the capture scrolls";
        return backend;
    }

    std::string WriteFile(const std::string& name, const std::string& bytes)
    {
        const std::string path = dir_.filePath(QString::fromStdString(name)).toStdString();
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    // As the user: a click on the control's widget.
    static void ClickOn(TControl* AControl) { static_cast<QAbstractButton*>(AControl->Widget())->click(); }
    std::vector<double> Coefficients() const
    {
        std::vector<double> c;
        for (int i = 0; i < form->HCAudioMixer1->GetChannels()->Count(); ++i)
            c.push_back(form->HCAudioMixer1->GetChannels()->Items(i)->GetCoefficient());
        return c;
    }
    // A click on the waterfall's toolbar button with that glyph, as the mouse gives it.
    void ClickToolButton(int AImageIndex)
    {
        TQDDisplayToolBar& bar = *waterfall->GetToolBar();
        bar.UpdateStates();
        for (const auto& [button, rect] : bar.ButtonRects())
            if (button->FImageIndex == AImageIndex) {
                const QPoint at((rect.Left + rect.Right) / 2, (rect.Top + rect.Bottom) / 2);
                QTest::mouseMove(waterfall->Widget(), at);
                QTest::mouseClick(waterfall->Widget(), Qt::LeftButton, {}, at);
                return;
            }
        ADD_FAILURE() << "no button " << AImageIndex;
    }
    // A zoom drag with the mouse over the middle of the waterfall's data.
    void DragAcrossTheData()
    {
        const kv::platform::TRect r = waterfall->DataView()->GetDrawRect();
        const QPoint from(r.Left + r.Width() / 4, r.Top + r.Height() / 4);
        const QPoint to(r.Left + r.Width() / 2, r.Top + r.Height() / 2);
        QTest::mouseMove(waterfall->Widget(), from);
        QTest::mousePress(waterfall->Widget(), Qt::LeftButton, {}, from);
        QTest::mouseMove(waterfall->Widget(), to);
        QTest::mouseRelease(waterfall->Widget(), Qt::LeftButton, {}, to);
    }
    // Pumps until a playing tone file (ToneWave on bin 30: 5167.97 Hz) ends
    // and Start comes back; whether the label showed the tone meanwhile.
    struct FilePlay {
        bool ended, heard;
    };
    FilePlay PumpUntilTheFileEnds()
    {
        FilePlay play{false, false};
        play.ended = PumpUntil([&] {
            play.heard = play.heard || form->lblFreq->GetCaption() == FormatFloat2(5167.96875) + " Hz";
            return form->btnAudioFileStart->GetCaption() == "Start";
        });
        return play;
    }
    QImage FreshDraw()
    {
        kv::platform::TBitmap bitmap;
        waterfall->CopyToBitmap(bitmap);
        return bitmap.Image().convertToFormat(QImage::Format_RGB32);
    }

    kv::platform::QtMainThreadDispatcher dispatcher_{ReportException};
    std::shared_ptr<kv::platform::WaveBackend> previousBackend_;
    QTemporaryDir dir_;

protected:
    kv::app::test::AnsweringDialogs dialogs;
    std::vector<std::string> reports;
    Owned<TfmMain> form;
    TQDWaterfall* waterfall = nullptr;
};

TEST_F(MainWindowTest, TheDescriptionBuildsTheGraphInStoredOrderWithEightConnections)
{
    // The window read again, with the connections logged.
    form.reset();
    auto log = kv::platform::MakeRef<ConnectionLog>();
    KNAddPinEventHook(log);
    form.reset(TfmMain::Create(nullptr));
    KNRemovePinEventHook(log);
    waterfall = form->QDWaterfall1;

    std::vector<std::string> order;
    for (int i = 0; i < form->ComponentCount(); ++i)
        order.push_back(form->Components(i)->GetName());
    EXPECT_EQ(order,
              (std::vector<std::string>{"QDWaterfall1", "Panel2", "Panel1", "HCSpectrum1", "HCAudioOut1", "HCAudioIn1",
                                        "QDRandomGen1", "HCRealToAudioRandomGen1", "HCWavePlayer1", "HCAudioMixer1"}));
    EXPECT_EQ(form->GetName(), "fmMain");

    const std::multiset<std::string> expected = {
        "fmMain.HCSpectrum1.InputPin <- fmMain.HCAudioMixer1.OutputPin",
        "fmMain.HCAudioOut1.InputPin <- fmMain.HCAudioMixer1.OutputPin",
        "fmMain.QDWaterfall1.InputPin <- fmMain.HCSpectrum1.OutputPins.Pin [0]",
        "fmMain.HCAudioMixer1.InputPins.Pin [0] <- fmMain.HCAudioIn1.OutputPin",
        "fmMain.HCAudioMixer1.InputPins.Pin [1] <- fmMain.HCWavePlayer1.OutputPin",
        "fmMain.HCAudioMixer1.InputPins.Pin [2] <- fmMain.HCRealToAudioRandomGen1.OutputPin",
        "fmMain.HCRealToAudioRandomGen1.InputPins.Pin [0] <- fmMain.QDRandomGen1.OutputPin",
        "fmMain.HCRealToAudioRandomGen1.InputPins.Pin [1] <- fmMain.QDRandomGen1.OutputPin",
    };
    EXPECT_EQ(log->links.size(), 8u) << "each link stored on both sides is connected once";
    EXPECT_EQ(std::multiset<std::string>(log->links.begin(), log->links.end()), expected);

    // The stored settings that the handlers and the layout rely on.
    EXPECT_EQ(form->ClientWidth(), 653);
    EXPECT_EQ(form->ClientHeight(), 402);
    EXPECT_EQ(form->GetCaption(), "Kestrovia");
    EXPECT_EQ(waterfall->Width(), 653);
    EXPECT_EQ(waterfall->Height(), 285);
    EXPECT_FALSE(form->HCWavePlayer1->GetEnabled());
    EXPECT_EQ(form->tbWFLevelsRange->GetPositionRight(), 1000);
    // A French caption reaches its widget whole (UTF-8 through the description).
    EXPECT_EQ(static_cast<QAbstractButton*>(form->rbAudioIn->Widget())->text(), QString::fromUtf8("Entrée audio"));
}

TEST_F(MainWindowTest, ALinkStoredOnOneEndOnlyIsStillMade)
{
    const struct {
        const char* name;
        std::vector<const char*> dropped;  // lines left out of the description
    } rows[] = {
        {"without the mixer output's sinks",
         {"    OutputPin.SinkPins = (fmMain.HCAudioOut1.InputPin fmMain.HCSpectrum1.InputPin)\n"}},
        {"without the mixer's input list and its channels' sources",
         {"    InputPins.Pins = (fmMain.HCAudioIn1.OutputPin fmMain.HCWavePlayer1.OutputPin "
          "fmMain.HCRealToAudioRandomGen1.OutputPin)\n",
          "        InputPin.SourcePin = fmMain.HCAudioIn1.OutputPin\n",
          "        InputPin.SourcePin = fmMain.HCWavePlayer1.OutputPin\n",
          "        InputPin.SourcePin = fmMain.HCRealToAudioRandomGen1.OutputPin\n"}},
    };
    form.reset();
    std::multiset<std::string> both;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::string text = FmMainDescription();
        for (const char* line : row.dropped) {
            const auto at = text.find(line);
            ASSERT_NE(at, std::string::npos) << line;
            text.erase(at, std::string(line).size());
        }
        auto log = kv::platform::MakeRef<ConnectionLog>();
        KNAddPinEventHook(log);
        form.reset(dynamic_cast<TfmMain*>(kv::platform::CreateComponent(text, nullptr)));
        KNRemovePinEventHook(log);
        ASSERT_NE(form, nullptr);
        EXPECT_EQ(log->links.size(), 8u);
        EXPECT_EQ(KNUnloadedPinCount(), 0);
        const std::multiset<std::string> links(log->links.begin(), log->links.end());
        if (both.empty())
            both = links;
        EXPECT_EQ(links, both);
        form.reset();
    }
    form.reset(TfmMain::Create(nullptr));
    waterfall = form->QDWaterfall1;
}

TEST_F(MainWindowTest, WritingReadingAndWritingAgainGivesTheSameText)
{
    // The shown window: its place is its client area's, as stored, not its frame's.
    const std::string written = kv::platform::WriteComponent(*form);
    EXPECT_NE(written.find("\n  Left = 100\n  Top = 100\n"), std::string::npos) << written;
    form.reset();
    form.reset(dynamic_cast<TfmMain*>(kv::platform::CreateComponent(written, nullptr)));
    ASSERT_NE(form, nullptr);
    form->Show();
    waterfall = form->QDWaterfall1;
    EXPECT_EQ(kv::platform::WriteComponent(*form), written);
    // A writer that dropped the links would round-trip too.
    EXPECT_NE(written.find("InputPins.Pins = (fmMain.HCAudioIn1.OutputPin fmMain.HCWavePlayer1.OutputPin "
                           "fmMain.HCRealToAudioRandomGen1.OutputPin)"),
              std::string::npos)
        << written;
}

TEST_F(MainWindowTest, TheCheckedSourceSetsTheCoefficientsAndTheTitle)
{
    EXPECT_EQ(Coefficients(), (std::vector<double>{1.0, 0, 0})) << "the capture source at start";
    EXPECT_EQ(waterfall->GetTitle()->GetText(), "Entrée audio (temps réel)");
    EXPECT_FALSE(form->edAudioFileName->GetVisible());
    EXPECT_FALSE(form->btnAudioFileStart->GetVisible());

    struct Case {
        TRadioButton* button;
        std::vector<double> coefficients;
        const char* title;
    };
    const Case cases[] = {
        {form->rbWhiteNoise, {0, 0, 1.0}, "Bruit blanc (temps réel)"},
        {form->rbFileWave, {0, 1.0, 0}, "Fichier disque (différé)"},
        {form->rbAudioIn, {1.0, 0, 0}, "Entrée audio (temps réel)"},
    };
    for (const Case& c : cases) {
        ClickOn(c.button);
        EXPECT_TRUE(c.button->GetChecked());
        EXPECT_EQ(Coefficients(), c.coefficients) << c.title;
        EXPECT_EQ(waterfall->GetTitle()->GetText(), c.title);
        const bool file = c.button == form->rbFileWave;
        EXPECT_EQ(form->edAudioFileName->GetVisible(), file) << c.title;
        EXPECT_EQ(form->btnAudioFileStart->GetVisible(), file) << c.title;
        EXPECT_FALSE(form->btnAudioFileStart->GetEnabled()) << "no file yet";
    }
    EXPECT_TRUE(reports.empty());
}

TEST_F(MainWindowTest, StartPlaysTheFileAndItsEndPutsStartBack)
{
    // Half a second of a tone on bin 30 (5167.97 Hz), the only source mixed in.
    const std::string wav = WriteFile("tone.wav", ToneWave(22050, 30));
    ClickOn(form->rbFileWave);
    form->edAudioFileName->SetFileName(wav);
    EXPECT_EQ(form->HCWavePlayer1->GetFileName(), wav);
    EXPECT_TRUE(form->btnAudioFileStart->GetEnabled());

    ClickOn(form->btnAudioFileStart);
    EXPECT_EQ(form->btnAudioFileStart->GetCaption(), "Stop");
    EXPECT_TRUE(form->FilePlaying());
    EXPECT_FALSE(form->edAudioFileName->GetEnabled());
    EXPECT_TRUE(form->HCWavePlayer1->GetEnabled());

    const FilePlay play = PumpUntilTheFileEnds();
    EXPECT_TRUE(play.ended) << "the player's end raises its OnStop";
    EXPECT_TRUE(play.heard) << "the file reached the label through the mixer";
    EXPECT_FALSE(form->FilePlaying());
    EXPECT_TRUE(form->edAudioFileName->GetEnabled());
    EXPECT_FALSE(form->HCWavePlayer1->GetEnabled());

    // Start, then Stop by the button.
    ClickOn(form->btnAudioFileStart);
    ASSERT_EQ(form->btnAudioFileStart->GetCaption(), "Stop");
    ClickOn(form->btnAudioFileStart);
    EXPECT_EQ(form->btnAudioFileStart->GetCaption(), "Start");
    EXPECT_FALSE(form->FilePlaying());
    EXPECT_FALSE(form->HCWavePlayer1->GetEnabled());
    EXPECT_TRUE(form->edAudioFileName->GetEnabled());

    // Another source while playing stops the player; its OnStop restores the button.
    ClickOn(form->btnAudioFileStart);
    ClickOn(form->rbWhiteNoise);
    EXPECT_FALSE(form->HCWavePlayer1->GetEnabled());
    EXPECT_EQ(form->btnAudioFileStart->GetCaption(), "Start");
    EXPECT_FALSE(form->FilePlaying());
    EXPECT_TRUE(reports.empty());
}

// A file cut while it plays ends where it was cut, as at its end: Start
// comes back without a message, and the chain goes on.
TEST_F(MainWindowTest, AFileCutWhileItPlaysPutsStartBack)
{
    const int frames = 44100 * 20;
    const std::string wav = WriteFile("long.wav", ToneWave(frames, 30));
    ClickOn(form->rbFileWave);
    form->edAudioFileName->SetFileName(wav);
    ClickOn(form->btnAudioFileStart);
    ASSERT_EQ(form->btnAudioFileStart->GetCaption(), "Stop");
    ASSERT_TRUE(PumpUntil([&] { return form->HCWavePlayer1->GetPosition() > 0; }));
    // The data chunk cut a quarter of a second past where the player is.
    const std::int64_t cutAt = form->HCWavePlayer1->GetPosition() + 11025;
    ASSERT_LT(cutAt, frames);
    ASSERT_EQ(::truncate(wav.c_str(), static_cast<off_t>(44 + 4 * cutAt)), 0);

    EXPECT_TRUE(PumpUntil([&] { return form->btnAudioFileStart->GetCaption() == "Start"; }));
    EXPECT_FALSE(form->FilePlaying());
    EXPECT_TRUE(form->edAudioFileName->GetEnabled());
    EXPECT_FALSE(form->HCWavePlayer1->GetEnabled());
    EXPECT_LE(form->HCWavePlayer1->GetPosition(), cutAt);
    EXPECT_TRUE(reports.empty());
}

TEST_F(MainWindowTest, AMissingFileChangesNothingAndADamagedOneIsReported)
{
    const std::string good = WriteFile("good.wav", ToneWave(4410, 30));
    // A wave file with its format and no data chunk.
    const wavebytes::Bytes fmt = wavebytes::Chunk("fmt ", wavebytes::FmtBody({}));
    wavebytes::Bytes noData("RIFF", 4);
    wavebytes::Put32(noData, static_cast<std::uint32_t>(4 + fmt.size()));
    const std::string damaged = WriteFile("damaged.wav", noData + "WAVE" + fmt);
    const std::string missing = dir_.filePath("missing.wav").toStdString();
    ClickOn(form->rbFileWave);

    // A name that does not exist is not taken, and Start stays disabled.
    form->edAudioFileName->SetFileName(missing);
    EXPECT_EQ(form->HCWavePlayer1->GetFileName(), "");
    EXPECT_FALSE(form->btnAudioFileStart->GetEnabled());
    form->btnAudioFileStartClick(form->btnAudioFileStart);  // even when reached
    EXPECT_EQ(form->btnAudioFileStart->GetCaption(), "Start");
    EXPECT_FALSE(form->HCWavePlayer1->GetEnabled());

    form->edAudioFileName->SetFileName(good);
    form->edAudioFileName->SetFileName(missing);
    EXPECT_EQ(form->HCWavePlayer1->GetFileName(), good) << "the player keeps its file";
    EXPECT_TRUE(form->btnAudioFileStart->GetEnabled());
    form->btnAudioFileStartClick(form->btnAudioFileStart);
    EXPECT_EQ(form->btnAudioFileStart->GetCaption(), "Start") << "the edit names no file";
    EXPECT_FALSE(form->HCWavePlayer1->GetEnabled());

    // A file without audio: the message is reported and the window goes on.
    form->edAudioFileName->SetFileName(damaged);
    ClickOn(form->btnAudioFileStart);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].rfind("Can't open stream : " + damaged + " .", 0), 0u) << reports[0];
    EXPECT_EQ(form->btnAudioFileStart->GetCaption(), "Start");
    EXPECT_FALSE(form->FilePlaying());
    EXPECT_TRUE(form->edAudioFileName->GetEnabled());
    ClickOn(form->btnAudioFileStart);
    EXPECT_EQ(reports.size(), 2u) << "each try is reported";
    EXPECT_EQ(form->btnAudioFileStart->GetCaption(), "Start");

    // A good file afterwards plays.
    form->edAudioFileName->SetFileName(good);
    ClickOn(form->btnAudioFileStart);
    EXPECT_EQ(form->btnAudioFileStart->GetCaption(), "Stop");
    EXPECT_EQ(reports.size(), 2u);
}

// The capture device fails while the window runs (unplugged, its reads
// fail; or it refuses the buffers it is given): its message shows once,
// and the mix goes on without it: the noise scrolls and a file plays,
// heard, to its end.
TEST_F(MainWindowTest, ACaptureThatFailsIsReportedOnceAndTheNoiseAndAFileGoOn)
{
    const std::string wav = WriteFile("tone.wav", ToneWave(22050, 30));
    const struct {
        const char* name;
        kv::platform::WaveCall call;
        int code;
    } cases[] = {
        {"its reads fail", kv::platform::WaveCall::Read, -19},
        {"it refuses buffers", kv::platform::WaveCall::Add, kv::platform::kWaveError},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto backend = ShowOnItsOwnDevices();
        ASSERT_NE(backend, nullptr);

        backend->InjectFailure(c.call, c.code, 1000000, kv::platform::WaveDirection::Capture);
        EXPECT_TRUE(PumpUntil([&] { return !reports.empty(); }));
        EXPECT_EQ(reports, std::vector<std::string>{QDDeviceErrorMessage(kHCCaptureDeviceFailed, c.code)});
        EXPECT_FALSE(form->HCAudioIn1->GetEnabled());

        ClickOn(form->rbWhiteNoise);
        const int refreshed = waterfall->RefreshCount();
        EXPECT_TRUE(PumpUntil([&] { return waterfall->RefreshCount() >= refreshed + 3; })) << "the noise stands still";

        ClickOn(form->rbFileWave);
        form->edAudioFileName->SetFileName(wav);
        ClickOn(form->btnAudioFileStart);
        ASSERT_EQ(form->btnAudioFileStart->GetCaption(), "Stop");
        const FilePlay play = PumpUntilTheFileEnds();
        EXPECT_TRUE(play.ended) << "the file did not end";
        EXPECT_TRUE(play.heard) << "the file did not reach the label";
        EXPECT_EQ(reports.size(), 1u) << "reported once";
    }
}

// The monitoring's device fails while the window runs (unplugged: its
// writes fail), after the capture's did, so that nothing but the
// monitoring's clock paced the mix: each message shows once, the noise goes
// on scrolling, and unticking and ticking Monitoring tries the device again,
// which is reported again and freezes nothing.
TEST_F(MainWindowTest, AMonitoringDeviceThatFailsIsReportedOnceAndTickingItAgainTriesItAgain)
{
    const auto backend = ShowOnItsOwnDevices();
    ASSERT_NE(backend, nullptr);
    backend->InjectFailure(kv::platform::WaveCall::Read, -19, 1000000, kv::platform::WaveDirection::Capture);
    ASSERT_TRUE(PumpUntil([&] { return reports.size() == 1; }));
    ClickOn(form->rbWhiteNoise);

    const std::string failed = QDDeviceErrorMessage(kHCPlaybackDeviceFailed, -19);
    const auto scrolls = [&] {
        const int refreshed = waterfall->RefreshCount();
        return PumpUntil([&] { return waterfall->RefreshCount() >= refreshed + 3; });
    };
    backend->InjectFailure(kv::platform::WaveCall::Play, -19, 1000000, kv::platform::WaveDirection::Playback);
    EXPECT_TRUE(PumpUntil([&] { return reports.size() == 2; }));
    EXPECT_EQ(reports.back(), failed);
    EXPECT_TRUE(scrolls()) << "the noise stands still";
    EXPECT_TRUE(form->cbMonitor->GetChecked());

    ClickOn(form->cbMonitor);
    ClickOn(form->cbMonitor);
    EXPECT_TRUE(form->HCAudioOut1->GetEnabled());
    EXPECT_TRUE(PumpUntil([&] { return reports.size() == 3; })) << "tried again";
    EXPECT_EQ(reports.back(), failed);
    EXPECT_TRUE(scrolls()) << "the noise stands still";
    EXPECT_EQ(reports.size(), 3u);
}

TEST_F(MainWindowTest, TheLabelShowsChannelZerosFrequency)
{
    EXPECT_EQ(form->lblFreq->GetCaption(), "--.- Hz");
    // The scripted capture: 1 kHz, whose strongest bin of 256 at 44.1 kHz is bin 6.
    const std::string expected = FormatFloat2(1033.59375) + " Hz";
    EXPECT_TRUE(PumpUntil([&] { return form->lblFreq->GetCaption() == expected; })) << form->lblFreq->GetCaption();
    if (std::string(std::localeconv()->decimal_point) == ".") {
        EXPECT_EQ(expected, "1033.59 Hz");
    }

    form->HCSpectrum1FrequencyResult(form->HCSpectrum1, 1, 5000.0, 22050.0);
    EXPECT_EQ(form->lblFreq->GetCaption(), expected) << "channel 1 is ignored";
    form->HCSpectrum1FrequencyResult(form->HCSpectrum1, 0, 1234.567, 22050.0);
    EXPECT_EQ(form->lblFreq->GetCaption(), FormatFloat2(1234.567) + " Hz");
}

TEST_F(MainWindowTest, TheSliderHoldGreyScaleAndMonitoringReachTheirComponents)
{
    form->tbWFLevelsRange->SetPositionRight(800);
    form->tbWFLevelsRange->SetPositionLeft(200);
    EXPECT_EQ(waterfall->GetLevels()->GetLevelAxis()->GetMin(), 200);
    EXPECT_EQ(waterfall->GetLevels()->GetLevelAxis()->GetMax(), 800);
    form->tbWFLevelsRange->SetPositionRight(900);
    EXPECT_EQ(waterfall->GetLevels()->GetLevelAxis()->GetMin(), 200);
    EXPECT_EQ(waterfall->GetLevels()->GetLevelAxis()->GetMax(), 900);

    form->btnHold->Click();
    EXPECT_TRUE(waterfall->GetHold());
    form->btnHold->Click();
    EXPECT_FALSE(waterfall->GetHold());
    form->cbWFDispGray->Click();
    EXPECT_TRUE(waterfall->GetLevels()->GetGrayScale());
    ClickOn(form->cbMonitor);
    EXPECT_FALSE(form->HCAudioOut1->GetEnabled());
    ClickOn(form->cbMonitor);
    EXPECT_TRUE(form->HCAudioOut1->GetEnabled());
}

TEST_F(MainWindowTest, MaintienAndTheToolbarAlwaysShowTheHoldTheWaterfallHas)
{
    enum { kRun = 2, kHold = 3, kPrint = 7, kSave = 8 };  // the toolbar's glyphs
    dialogs.SaveFileName.clear();                         // both dialogs are cancelled
    dialogs.PrintAccepted = false;
    const auto* maintien = static_cast<QAbstractButton*>(form->btnHold->Widget());
    struct Step {
        const char* name;
        std::function<void()> act;
        bool held;
    };
    const Step steps[] = {
        {"cancelled Save", [&] { ClickToolButton(kSave); }, true},
        {"Maintien", [&] { ClickOn(form->btnHold); }, false},
        {"toolbar Hold", [&] { ClickToolButton(kHold); }, true},
        {"Maintien", [&] { ClickOn(form->btnHold); }, false},
        {"Maintien", [&] { ClickOn(form->btnHold); }, true},
        {"toolbar Run", [&] { ClickToolButton(kRun); }, false},
        {"cancelled Print", [&] { ClickToolButton(kPrint); }, true},
        {"toolbar Run", [&] { ClickToolButton(kRun); }, false},
        {"zoom drag", [&] { DragAcrossTheData(); }, true},  // a zoom holds
        {"Maintien", [&] { ClickOn(form->btnHold); }, false},
    };
    for (const Step& s : steps) {
        s.act();
        EXPECT_EQ(waterfall->GetHold(), s.held) << "after " << s.name;
        EXPECT_EQ(maintien->isChecked(), s.held) << "after " << s.name;
        EXPECT_EQ(form->btnHold->GetDown(), s.held) << "after " << s.name;
    }
    EXPECT_TRUE(reports.empty());
}

TEST_F(MainWindowTest, TabReachesTheControlsInTheirOrderAndTheKeysMoveTheLevelRange)
{
    QApplication::setActiveWindow(form->Widget());
    ASSERT_TRUE(PumpUntil([&] { return form->Widget()->isActiveWindow(); }));
    waterfall->Widget()->setFocus();
    // The waterfall, the upper panel (the check box that is off, the file's
    // edit and button, hidden, are passed over), the lower panel: its slider
    // once for each thumb.
    const std::vector<std::string> expected{"cbMonitor",       "rbWhiteNoise", "rbAudioIn",
                                            "rbFileWave",      "cbWFDispGray", "tbWFLevelsRange",
                                            "tbWFLevelsRange", "btnHold",      "QDWaterfall1"};
    std::vector<std::string> reached;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        reached.push_back(kv::app::test::FocusedName(*form));
    }
    EXPECT_EQ(reached, expected);

    // Back to the slider's left thumb, then its right one.
    form->cbWFDispGray->Widget()->setFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_PageDown);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_PageUp);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Left);
    EXPECT_EQ(waterfall->GetLevels()->GetLevelAxis()->GetMin(), 200);
    EXPECT_EQ(waterfall->GetLevels()->GetLevelAxis()->GetMax(), 799);
    EXPECT_TRUE(reports.empty());
}

TEST_F(MainWindowTest, TheWaterfallShowsItsFocusFrameExactlyWhileItHasTheFocus)
{
    QApplication::setActiveWindow(form->Widget());
    ASSERT_TRUE(PumpUntil([&] { return form->Widget()->isActiveWindow(); }));
    QTest::mouseMove(form->Panel1->Widget(), QPoint(2, 2));  // the toolbar stays hidden
    waterfall->Widget()->setFocus();
    waterfall->SetHold(true);  // the picture stands still
    const QImage bare = FreshDraw();
    kv::platform::TBitmap framed;
    waterfall->CopyToBitmap(framed);
    framed.Canvas().DrawFocusRect({0, 0, waterfall->Width(), waterfall->Height()});
    const auto shown = [&] { return waterfall->Widget()->grab().toImage().convertToFormat(QImage::Format_RGB32); };

    EXPECT_EQ(shown(), framed.Image().convertToFormat(QImage::Format_RGB32));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_EQ(kv::app::test::FocusedName(*form), "cbMonitor");
    EXPECT_EQ(shown(), bare) << "the frame goes with the focus";
    // The mouse passes over the waterfall, which draws itself afresh.
    QTest::mouseMove(waterfall->Widget(), QPoint(50, 50));
    QTest::mouseMove(form->Panel1->Widget(), QPoint(2, 2));
    EXPECT_EQ(shown(), bare);
    waterfall->Widget()->setFocus();
    EXPECT_EQ(shown(), framed.Image().convertToFormat(QImage::Format_RGB32)) << "and comes back with it";
    EXPECT_TRUE(reports.empty());
}

TEST_F(MainWindowTest, TheToolbarSavesCopiesAndPrintsTheWaterfall)
{
    ASSERT_TRUE(PumpUntil([&] { return form->lblFreq->GetCaption() != "--.- Hz"; })) << "rows are coming";
    enum { kPrint = 7, kSave = 8, kCopy = 9 };  // the toolbar's glyphs

    struct Save {
        const char* name;
        QImage (*load)(const std::string&);
    };
    for (const Save& s :
         {Save{"waterfall.bmp", kv::platform::LoadBmpFile}, Save{"waterfall.JPG", kv::platform::LoadJpegFile}}) {
        dialogs.SaveFileName = dir_.filePath(s.name).toStdString();
        ClickToolButton(kSave);
        const QImage image = s.load(dialogs.SaveFileName);
        ASSERT_EQ(image.size(), QSize(653, 285)) << s.name;
        std::set<QRgb> colours;
        for (int y = 0; y < image.height(); y += 5)
            for (int x = 0; x < image.width(); x += 5)
                colours.insert(image.pixel(x, y));
        EXPECT_GT(colours.size(), 10u) << s.name;
        EXPECT_FALSE(waterfall->GetHold()) << s.name;
    }

    waterfall->SetHold(true);  // rows keep coming: the two draws must see the same ones
    ClickToolButton(kCopy);
    EXPECT_EQ(kv::platform::ClipboardImage().convertToFormat(QImage::Format_RGB32), FreshDraw());
    waterfall->SetHold(false);

    for (bool held : {false, true}) {
        const std::string pdf = dir_.filePath(held ? "held.pdf" : "live.pdf").toStdString();
        kv::platform::Printer().SetOutputPdf(pdf, 300);
        waterfall->SetHold(held);
        ClickToolButton(kPrint);
        EXPECT_EQ(waterfall->GetHold(), held) << "hold restored";
        QFile file(QString::fromStdString(pdf));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << pdf;
        EXPECT_TRUE(file.read(5) == "%PDF-") << pdf;
    }
    EXPECT_TRUE(reports.empty());
}

TEST_F(MainWindowTest, ClosingStopsThePlayerAndEnds)
{
    const std::string wav = WriteFile("long.wav", ToneWave(44100 * 20, 30));
    ClickOn(form->rbFileWave);
    form->edAudioFileName->SetFileName(wav);
    ClickOn(form->btnAudioFileStart);
    ASSERT_TRUE(form->HCWavePlayer1->GetEnabled());

    bool closed = false;
    form->OnClosed = [&] { closed = true; };
    form->Close();
    EXPECT_TRUE(PumpUntil([&] { return closed; }));
    EXPECT_FALSE(form->HCWavePlayer1->GetEnabled());
    EXPECT_EQ(form->btnAudioFileStart->GetCaption(), "Start");
    form.reset();  // the components stop their devices and clocks
    EXPECT_TRUE(reports.empty());
}

TEST_F(MainWindowTest, CaptionsAndScaleLabelsShowWhole)
{
    // The radio buttons keep their stored bounds but show their whole caption,
    // short of the control to their right.
    struct Case {
        TRadioButton* button;
        int storedWidth;
        TControl* next;
    };
    ClickOn(form->rbFileWave);  // the file edit shows
    for (const Case& c : {Case{form->rbAudioIn, 81, form->rbWhiteNoise}, Case{form->rbWhiteNoise, 80, form->rbFileWave},
                          Case{form->rbFileWave, 73, form->edAudioFileName}}) {
        const QWidget* w = c.button->Widget();
        EXPECT_EQ(c.button->GetWidth(), c.storedWidth) << c.button->GetCaption();
        EXPECT_GE(w->width(), w->sizeHint().width()) << c.button->GetCaption();
        EXPECT_LE(w->geometry().right(), c.next->Widget()->geometry().left()) << c.button->GetCaption();
    }

    // The level scale's top label, centred on the data view's top, stays
    // below the title band and the toolbar drawn over it.
    ASSERT_TRUE(PumpUntil([&] { return form->lblFreq->GetCaption() != "--.- Hz"; }));
    TQDDisplayToolBar& bar = *waterfall->GetToolBar();
    bar.UpdateStates();
    const int halfLabel = QFontMetrics(kv::platform::ToQFont(*waterfall->GetLevels()->GetAxisFont())).height() / 2;
    const int dataTop = waterfall->GetDataView()->GetDrawRect().Top;
    EXPECT_GE(dataTop - halfLabel, waterfall->GetTitle()->GetDrawRect().Bottom);
    EXPECT_GE(dataTop - halfLabel, bar.GetRect().Bottom);
}

}  // namespace
