/*
 * Runs the main window: after loading it binds its component fields by name and mirrors the
 * waterfall's hold onto a toolbar button, and its event methods, registered under the names the
 * description uses, route the mixer to one of three sources (audio input, wave file, white noise).
 * FFilePlaying, the Start/Stop caption and the file edit's enabled state are kept in step by the
 * Start/Stop handler, the player's OnStop handler and the source switch. FormatFloat2 renders the
 * peak frequency for its label. Create registers the class and description before constructing, so
 * the resource can be found.
 */
#include "app/frmMain.h"

#include <charconv>
#include <clocale>
#include <cmath>
#include <filesystem>
#include <system_error>

#include "audio/devices/HCAudioIn.h"
#include "audio/mixing/HCAudioMixer.h"
#include "audio/devices/HCAudioOut.h"
#include "audio/mixing/HCRealToAudio.h"
#include "audio/analysis/HCSpectrum.h"
#include "audio/sources/HCWavePlayer.h"
#include "audio/sources/QDGenerators.h"
#include "display/waterfall/QDWaterfall.h"
#include "platform/FormDescription.h"

using kv::platform::ClassBuilder;
using kv::platform::ClassInfo;
using kv::platform::Component;
using kv::platform::Persistent;

// Generated from frmMain.txt.
extern const char* const kFmMainDescriptionText;

namespace {

// A file of that name exists (a directory is no file).
bool FileExists(const std::string& AName)
{
    std::error_code ec;
    // An empty name answers false at once; the error_code overload makes a missing or unreadable
    // path answer false instead of throwing.
    return !AName.empty() && std::filesystem::is_regular_file(AName, ec);
}

}  // namespace

std::string FormatFloat2(double AValue)
{
    if (std::isnan(AValue))
        return "NAN";
    if (std::isinf(AValue))
        return AValue < 0 ? "-INF" : "INF";
    // The exact decimal expansion of the double, then rounding on its digits.
    // to_chars, unlike printf, writes '.' whatever the locale.
    char exact[400];
    // 60 fixed digits are enough for the exact expansion; the largest double has 309 integer
    // digits, so 309 + 1 + 60 = 370 characters fit in 400. The sign is dropped here and added back
    // at the end.
    const auto written = std::to_chars(exact, exact + sizeof exact, std::fabs(AValue), std::chars_format::fixed, 60);
    std::string digits(exact, written.ptr);
    const std::size_t point = digits.find('.');
    std::string whole = digits.substr(0, point);
    std::string frac = digits.substr(point + 1);
    std::string kept = whole + frac.substr(0, 2);
    // Half-up on the exact third digit: 2.675 is stored as 2.67499999..., whose third digit is 4,
    // so it becomes 2.67, not 2.68.
    if (frac[2] >= '5') {
        int i = static_cast<int>(kept.size()) - 1;
        // The carry runs leftwards through nines: 9.996 keeps "999", which becomes "000", then a
        // leading 1 gives "1000", that is 10.00.
        for (; i >= 0 && kept[static_cast<std::size_t>(i)] == '9'; --i)
            kept[static_cast<std::size_t>(i)] = '0';
        if (i < 0)
            kept.insert(kept.begin(), '1');
        else
            ++kept[static_cast<std::size_t>(i)];
    }
    const std::string intPart = kept.substr(0, kept.size() - 2);
    const std::string fracPart = kept.substr(kept.size() - 2);
    // A value that rounds to all zeros prints without a minus: -0.001 gives 0.00.
    const bool zero = kept.find_first_not_of('0') == std::string::npos;
    const char* separator = std::localeconv()->decimal_point;
    // The separator follows the current C locale, for example a comma under a French locale, and
    // is a point when that is empty.
    return (AValue < 0 && !zero ? "-" : "") + intPart + (separator && *separator ? separator : ".") + fracPart;
}

TfmMain::TfmMain(Component* AOwner) : TForm(AOwner) {}

const ClassInfo& TfmMain::StaticClassInfo()
{
    static const ClassInfo info = [] {
        using Notify = void(Persistent*);
        return ClassBuilder<TfmMain>("TfmMain", TForm::StaticClassInfo())
            .Method<Notify>("FormCreate", &TfmMain::FormCreate)
            .Method<Notify>("rbWhiteNoiseClick", &TfmMain::rbWhiteNoiseClick)
            .Method<Notify>("btnAudioFileStartClick", &TfmMain::btnAudioFileStartClick)
            .Method<Notify>("edAudioFileNameChange", &TfmMain::edAudioFileNameChange)
            .Method<Notify>("HCWavePlayer1Stop", &TfmMain::HCWavePlayer1Stop)
            .Method<Notify>("cbMonitorClick", &TfmMain::cbMonitorClick)
            .Method<Notify>("cbEnabledClick", &TfmMain::cbEnabledClick)
            .Method<Notify>("btnHoldClick", &TfmMain::btnHoldClick)
            .Method<Notify>("cbWFDispGrayClick", &TfmMain::cbWFDispGrayClick)
            .Method<Notify>("tbWFLevelsRangeChange", &TfmMain::tbWFLevelsRangeChange)
            .Method<void(Persistent*, std::int32_t, double, double)>("HCSpectrum1FrequencyResult",
                                                                     &TfmMain::HCSpectrum1FrequencyResult)
            .Method<void(Persistent*, bool&)>("FormCloseQuery", &TfmMain::FormCloseQuery)
            .Build();
    }();
    return info;
}

TfmMain* TfmMain::Create(Component* AOwner)
{
    RegisterFmMain();
    kv::platform::Owned<TfmMain> form(kv::platform::Construct<TfmMain>(AOwner));
    // Owned deletes the form if InitFromResource throws; on success ownership passes to the
    // caller.
    form->InitFromResource();
    return form.release();
}

void TfmMain::Loaded()
{
    TForm::Loaded();
    // Every component of the description exists now; OnCreate runs after this.
    BindFields();
    // "Maintien" shows the waterfall's hold whoever changes it: its own
    // toolbar, a print or save that keeps it, a zoom.
    QDWaterfall1->OnHoldChanged = [this](Persistent*) { btnHold->SetDown(QDWaterfall1->GetHold()); };
}

void TfmMain::BindFields()
{
    HCSpectrum1 = FindField<THCSpectrum>(*this, "HCSpectrum1");
    HCAudioOut1 = FindField<THCAudioOut>(*this, "HCAudioOut1");
    QDWaterfall1 = FindField<TQDWaterfall>(*this, "QDWaterfall1");
    HCAudioIn1 = FindField<THCAudioIn>(*this, "HCAudioIn1");
    Panel2 = FindField<TPanel>(*this, "Panel2");
    cbEnabled = FindField<TCheckBox>(*this, "cbEnabled");
    cbMonitor = FindField<TCheckBox>(*this, "cbMonitor");
    QDRandomGen1 = FindField<TQDRandomGen>(*this, "QDRandomGen1");
    rbWhiteNoise = FindField<TRadioButton>(*this, "rbWhiteNoise");
    rbAudioIn = FindField<TRadioButton>(*this, "rbAudioIn");
    rbFileWave = FindField<TRadioButton>(*this, "rbFileWave");
    HCRealToAudioRandomGen1 = FindField<THCRealToAudio>(*this, "HCRealToAudioRandomGen1");
    HCWavePlayer1 = FindField<THCWavePlayer>(*this, "HCWavePlayer1");
    HCAudioMixer1 = FindField<THCAudioMixer>(*this, "HCAudioMixer1");
    lblFreq = FindField<TLabel>(*this, "lblFreq");
    Label1 = FindField<TLabel>(*this, "Label1");
    Label2 = FindField<TLabel>(*this, "Label2");
    edAudioFileName = FindField<TAdvFileNameEdit>(*this, "edAudioFileName");
    btnAudioFileStart = FindField<TButton>(*this, "btnAudioFileStart");
    Panel1 = FindField<TPanel>(*this, "Panel1");
    cbWFDispGray = FindField<TCheckBox>(*this, "cbWFDispGray");
    tbWFLevelsRange = FindField<TAdvRangeSlider>(*this, "tbWFLevelsRange");
    btnHold = FindField<TAdvGlowButton>(*this, "btnHold");
}

// The startup state comes from running the source switch once; its sender is ignored.
void TfmMain::FormCreate(Persistent*) { rbWhiteNoiseClick(rbAudioIn); }

void TfmMain::rbWhiteNoiseClick(Persistent*)
{
    edAudioFileName->SetVisible(rbFileWave->GetChecked());
    btnAudioFileStart->SetVisible(rbFileWave->GetChecked());
    btnAudioFileStart->SetEnabled(FileExists(HCWavePlayer1->GetFileName()));
    // Switching sources stops any file in progress first.
    if (FFilePlaying)
        HCWavePlayer1->Stop();  // its OnStop clears the flag
    struct Source {
        TRadioButton* button;
        double coefficients[3];
        const char* title;
    };
    const Source sources[] = {
        {rbAudioIn, {1.0, 0, 0}, "Entrée audio (temps réel)"},
        {rbFileWave, {0, 1.0, 0}, "Fichier disque (différé)"},
        {rbWhiteNoise, {0, 0, 1.0}, "Bruit blanc (temps réel)"},
    };
    // The first checked source wins; its mixer channel gets 1.0 and the others 0, so only it is
    // heard. With no radio checked, the mixer and title stay as they were.
    for (const Source& s : sources) {
        if (!s.button->GetChecked())
            continue;
        for (int i = 0; i < 3; ++i)
            HCAudioMixer1->GetChannels()->Items(i)->SetCoefficient(s.coefficients[i]);
        QDWaterfall1->GetTitle()->SetText(s.title);
        break;
    }
}

void TfmMain::btnAudioFileStartClick(Persistent*)
{
    const std::string caption = btnAudioFileStart->GetCaption();
    // The caption is the state: "Start" means idle and "Stop" means playing.
    if (caption == "Start") {
        if (!FileExists(edAudioFileName->GetFileName()))
            return;
        HCWavePlayer1->Start();  // a file without audio raises here: the rest does not run
        edAudioFileName->SetEnabled(false);
        FFilePlaying = true;
        btnAudioFileStart->SetCaption("Stop");
    } else if (caption == "Stop") {
        // The controls are reset before Stop; the player's OnStop handler sets the same values
        // again.
        btnAudioFileStart->SetCaption("Start");
        FFilePlaying = false;
        edAudioFileName->SetEnabled(true);
        HCWavePlayer1->Stop();
    }
}

void TfmMain::edAudioFileNameChange(Persistent*)
{
    const std::string name = edAudioFileName->GetFileName();
    if (FileExists(name)) {
        // Only the name of an existing file reaches the player, after stopping it; the button's
        // enabled state follows the player's file, not the edit's text.
        HCWavePlayer1->Stop();
        HCWavePlayer1->SetFileName(name);
    }
    btnAudioFileStart->SetEnabled(FileExists(HCWavePlayer1->GetFileName()));
}

void TfmMain::HCWavePlayer1Stop(Persistent*)
{
    btnAudioFileStart->SetCaption("Start");
    edAudioFileName->SetEnabled(true);
    FFilePlaying = false;
}

void TfmMain::cbMonitorClick(Persistent*) { HCAudioOut1->SetEnabled(cbMonitor->GetChecked()); }

void TfmMain::cbEnabledClick(Persistent*) {}

// The button's down state drives the hold; the OnHoldChanged link set in Loaded reflects it back.
void TfmMain::btnHoldClick(Persistent*) { QDWaterfall1->SetHold(btnHold->GetDown()); }

void TfmMain::cbWFDispGrayClick(Persistent*) { QDWaterfall1->GetLevels()->SetGrayScale(cbWFDispGray->GetChecked()); }

void TfmMain::tbWFLevelsRangeChange(Persistent*)
{
    // The slider's left and right positions become the level axis's minimum and maximum.
    QDWaterfall1->GetLevels()->GetLevelAxis()->SetMin(tbWFLevelsRange->GetPositionLeft());
    QDWaterfall1->GetLevels()->GetLevelAxis()->SetMax(tbWFLevelsRange->GetPositionRight());
}

void TfmMain::HCSpectrum1FrequencyResult(Persistent*, std::int32_t AChannel, double Frequency, double)
{
    // Only channel 0 is shown; the fourth argument is not used.
    if (AChannel != 0)
        return;
    lblFreq->SetCaption(FormatFloat2(Frequency) + " Hz");
}

// The player is stopped on every close query, and the close is never refused.
void TfmMain::FormCloseQuery(Persistent*, bool&) { HCWavePlayer1->Stop(); }

const std::string& FmMainDescription()
{
    static const std::string text = kFmMainDescriptionText;
    return text;
}

void RegisterFmMain()
{
    // The function-local static runs its initialiser once, so later calls, such as each Create, do
    // nothing.
    static const bool once = [] {
        RegisterStandardControls();
        kv::platform::RegisterClass(TfmMain::StaticClassInfo());
        RegisterFormResource("TFMMAIN", FmMainDescription());
        return true;
    }();
    (void)once;
}
