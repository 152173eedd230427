// Reads arbitrary bytes as a form description. Reading either fails with a
// read error or yields a tree that writes out, reads back and writes out
// the same text; anything else (a crash, a sanitizer report, another
// exception, a different text, a pin left alive) is a finding. The classes
// are test fixtures (components with pins and pin lists, so stored pin
// links and state entries are read too) and the program's own: its
// controls, the waterfall, the audio components and the main window, on an
// off-screen display and silent sound devices.
#include <QApplication>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "app/Program.h"
#include "app/frmMain.h"
#include "framework/pins/KNPinEventHooks.h"
#include "framework/pins/KNPins.h"
#include "framework/pins/KNUnloadedPin.h"
#include "platform/FormDescription.h"
#include "platform/MainThreadDispatcher.h"
#include "platform/wave/WaveDevice.h"
#include "platform/wave/virtual/VirtualWaveBackend.h"
#include "tests/framework/FormFixtures.h"
#include "tests/framework/KNLinkFixtures.h"

using namespace kv::platform;

namespace {

// Once for the process: the program's setting (as its tests make it) and
// every class registered.
void Setup()
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static int argc = 1;  // QApplication keeps references to argc and argv
    static char name[] = "form_reader_fuzz";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    (void)app;
    static PlainMainThreadDispatcher dispatcher;
    SetMainThreadDispatcher(&dispatcher);
    InstallWaveBackend(CreateSilentWaveBackend());
    InitializeUnits();
    RegisterFmMain();
    RegisterFixtureClasses();
    kntest::RegisterLinkFixtureClasses();
}

// Runs the notices the components posted (those of freed ones are
// skipped), so they do not pile up; what they raise is not the reader's.
void Drain()
{
    if (auto* dispatcher = dynamic_cast<PlainMainThreadDispatcher*>(GetMainThreadDispatcher())) {
        try {
            dispatcher->ProcessPending();
        } catch (...) {
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const bool ready = (Setup(), true);
    (void)ready;
    TTestComponent::log.clear();
    struct DrainAtExit {
        ~DrainAtExit() { Drain(); }
    } drain;

    const std::string_view text(reinterpret_cast<const char*>(data), size);
    Owned<Component> root;
    try {
        root.reset(CreateComponent(text, nullptr));
    } catch (const EReadError&) {
        // Placeholders live until shut-down; end them here, so that each
        // input starts alone.
        KNFreeUnloadedPins();
        if (TTestComponent::live != 0 || KNLivePinCount() != 0)
            std::abort();  // a failed read left components or pins behind
        return 0;
    }
    const bool hasPins = KNLivePinCount() != 0;
    std::string written = WriteComponent(*root);
    // Each tree and its placeholders go before the text is read again, so
    // that the next reading links only what the text names.
    auto readAndWrite = [](const std::string& AText) {
        KNFreeUnloadedPins();
        Owned<Component> tree(CreateComponent(AText, nullptr));
        std::string text = WriteComponent(*tree);
        tree.reset();
        KNFreeUnloadedPins();
        return text;
    };
    root.reset();
    std::string rewritten = readAndWrite(written);
    // Stored links may name pins inconsistently (an ident name and a display
    // name of different pins, an after-pin that is no sink of the source);
    // the first writing settles them, so with pins the text must be stable
    // from the second writing on.
    if (rewritten != written && hasPins) {
        written = rewritten;
        rewritten = readAndWrite(written);
    }
    if (rewritten != written) {
        std::fprintf(stderr, "written:\n%s\nwritten again:\n%s\n", written.c_str(), rewritten.c_str());
        std::abort();
    }
    if (KNLivePinCount() != 0)
        std::abort();  // a pin outlived its component
    return 0;
}
