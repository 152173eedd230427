#include "app/Program.h"

#include <QApplication>
#include <QThreadPool>
#include <QMessageBox>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

#include "app/AudioSelection.h"
#include "app/ControlClasses.h"
#include "app/DeviceListForm.h"
#include "audio/devices/HCAudioIn.h"
#include "audio/mixing/HCAudioMixer.h"
#include "audio/devices/HCAudioOut.h"
#include "audio/mixing/HCRealToAudio.h"
#include "audio/analysis/HCSpectrum.h"
#include "audio/sources/HCWavePlayer.h"
#include "audio/sources/QDGenerators.h"
#include "display/common/QDComponentCollection.h"
#include "display/waterfall/QDWaterfall.h"
#include "framework/clocks/QDClockGen.h"
#include "framework/buffers/QDInternalStore.h"
#include "platform/gui/Window.h"
#include "primitives/PrimitiveLibrary.h"
#include "platform/qt/QtMainThreadDispatcher.h"
#include "platform/wave/alsa/AlsaWaveBackend.h"

namespace {

std::function<void(const std::string&)>& Reporter()
{
    static std::function<void(const std::string&)> reporter;
    return reporter;
}

// The write end of the pipe that turns SIGINT/SIGTERM into a close on the main thread.
int gSignalPipe[2] = {-1, -1};

void SetTerminationHandler(void (*handler)(int))
{
    struct sigaction action = {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : {SIGINT, SIGTERM})
        ::sigaction(signal, &action, nullptr);
}

extern "C" void OnTerminationSignal(int)
{
    const char byte = 1;
    // Only async-signal-safe work here; a full pipe already holds a request.
    [[maybe_unused]] const ssize_t written = ::write(gSignalPipe[1], &byte, 1);
    // The close waits for a main thread that may never answer (stuck in a
    // read, say): the next signal ends the program at once.
    SetTerminationHandler(SIG_DFL);
}

// The last line of defence: a handler reached from an event that nobody guarded (a dialog's slot, say) must
// not unwind through Qt's event loop; it is reported and the loop goes on.
class GuardedApplication : public QApplication {
public:
    using QApplication::QApplication;

    bool notify(QObject* receiver, QEvent* event) override
    {
        try {
            return QApplication::notify(receiver, event);
        } catch (...) {
            ReportException(std::current_exception());
            return false;
        }
    }
};

}  // namespace

void InitializeUnits()
{
    StartPrimitiveLibrary();
    // The stream-type units registered their types at static initialisation.
    StartQDClockGen();
    StartQDInternalStore();
    QDComponentCollectionStartup();
    RegisterStandardControls();
    RegisterDeviceListForm();
    QDWaterfallRegisterClasses();
    for (const kv::platform::ClassInfo* info :
         {&THCSpectrum::StaticClassInfo(), &THCAudioIn::StaticClassInfo(), &THCAudioOut::StaticClassInfo(),
          &TQDRandomGen::StaticClassInfo(), &THCRealToAudio::StaticClassInfo(), &THCWavePlayer::StaticClassInfo(),
          &THCAudioMixer::StaticClassInfo()})
        kv::platform::RegisterClass(*info);
}

void FinalizeUnits()
{
    QDComponentCollectionShutdown();
    StopQDInternalStore();
    StopQDClockGen();
    StopPrimitiveLibrary();
}

std::string ExceptionText(std::exception_ptr e)
{
    try {
        std::rethrow_exception(e);
    } catch (const std::exception& ex) {
        return ex.what();
    } catch (...) {
        return "Unknown error.";
    }
}

void ReportException(std::exception_ptr e)
{
    const std::string text = ExceptionText(e);
    if (Reporter()) {
        Reporter()(text);
        return;
    }
    // Also on standard error: a message box may stand where nobody sees it.
    std::fprintf(stderr, "kestrovia: %s\n", text.c_str());
    if (qApp) {
        QMessageBox::critical(nullptr, QStringLiteral("Kestrovia"), QString::fromStdString(text));
    }
}

void SetExceptionReporter(std::function<void(const std::string&)> reporter) { Reporter() = std::move(reporter); }

int RunProgram(int argc, char** argv, const std::function<TForm*()>& createMainForm)
{
    // Tests run the program inside their own application object.
    std::unique_ptr<QApplication> app;
    if (!qApp) {
        app = std::make_unique<GuardedApplication>(argc, argv);
        // Qt splits some larger image work into parts for its pool (the
        // canvas draws the waterfall picture in bands that stay below that):
        // one worker takes them in turn where several would each wake.
        QThreadPool::globalInstance()->setMaxThreadCount(1);
    }
    kv::platform::QtMainThreadDispatcher dispatcher(ReportException);
    kv::platform::SetMainThreadDispatcher(&dispatcher);
    kv::platform::SetWindowExceptionHandler(ReportException);

    int status = 0;
    kv::platform::Owned<TForm> form;
    std::unique_ptr<QSocketNotifier> signalNotifier;
    try {
        const char* setting = std::getenv("KESTROVIA_AUDIO");
        kv::platform::InstallWaveBackend(
            ChooseWaveBackend(setting ? setting : "", kv::platform::CreateAlsaWaveBackend(),
                              [](const std::string& line) { std::fprintf(stderr, "kestrovia: %s\n", line.c_str()); }));
        InitializeUnits();
        form.reset(createMainForm());
    } catch (...) {
        ReportException(std::current_exception());
        status = 1;
    }
    if (form) {
        if (::pipe2(gSignalPipe, O_CLOEXEC | O_NONBLOCK) == 0) {
            signalNotifier = std::make_unique<QSocketNotifier>(gSignalPipe[0], QSocketNotifier::Read);
            QObject::connect(signalNotifier.get(), &QSocketNotifier::activated, [&form] {
                char buffer[16];
                while (::read(gSignalPipe[0], buffer, sizeof buffer) > 0) {
                }
                if (form)
                    form->Close();
            });
            SetTerminationHandler(OnTerminationSignal);
        }
        form->OnClosed = [] { QApplication::quit(); };
        form->Show();
        QApplication::exec();
        SetTerminationHandler(SIG_DFL);
        signalNotifier.reset();
    }
    // The components stop their devices and clocks before the units end.
    try {
        form.reset();
    } catch (...) {
        ReportException(std::current_exception());
        status = 1;
    }
    FinalizeUnits();
    kv::platform::SetWindowExceptionHandler(nullptr);
    kv::platform::SetMainThreadDispatcher(nullptr);
    if (gSignalPipe[0] >= 0) {
        ::close(gSignalPipe[0]);
        ::close(gSignalPipe[1]);
        gSignalPipe[0] = gSignalPipe[1] = -1;
    }
    return status;
}
