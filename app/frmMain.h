#pragma once
// The program's window: its stored description holds the whole processing
// graph (capture, file player, noise generator and converter, mixer,
// monitoring output, analyser, waterfall) with every setting and pin link,
// plus two panels of controls. The handlers switch sources, start and stop
// the file player, switch monitoring and pass the display choices on.
//
// Threads: everything here runs on the main thread (the analyser delivers
// OnFrequencyResult there).
#include <cstdint>
#include <string>

#include "app/ControlClasses.h"

class THCSpectrum;
class THCAudioOut;
class TQDWaterfall;
class THCAudioIn;
class TQDRandomGen;
class THCRealToAudio;
class THCWavePlayer;
class THCAudioMixer;

class TfmMain : public TForm {
public:
    explicit TfmMain(kv::platform::Component* AOwner);
    KV_DECLARE_CLASS()

    // Creates the window from its description (owned by AOwner): the graph
    // is built and connected, the loaded steps run, then FormCreate.
    static TfmMain* Create(kv::platform::Component* AOwner);
    void Loaded() override;

    THCSpectrum* HCSpectrum1 = nullptr;
    THCAudioOut* HCAudioOut1 = nullptr;
    TQDWaterfall* QDWaterfall1 = nullptr;
    THCAudioIn* HCAudioIn1 = nullptr;
    TPanel* Panel2 = nullptr;
    TCheckBox* cbEnabled = nullptr;
    TCheckBox* cbMonitor = nullptr;
    TQDRandomGen* QDRandomGen1 = nullptr;
    TRadioButton* rbWhiteNoise = nullptr;
    TRadioButton* rbAudioIn = nullptr;
    TRadioButton* rbFileWave = nullptr;
    THCRealToAudio* HCRealToAudioRandomGen1 = nullptr;
    THCWavePlayer* HCWavePlayer1 = nullptr;
    THCAudioMixer* HCAudioMixer1 = nullptr;
    TLabel* lblFreq = nullptr;
    TLabel* Label1 = nullptr;
    TLabel* Label2 = nullptr;
    TAdvFileNameEdit* edAudioFileName = nullptr;
    TButton* btnAudioFileStart = nullptr;
    TPanel* Panel1 = nullptr;
    TCheckBox* cbWFDispGray = nullptr;
    TAdvRangeSlider* tbWFLevelsRange = nullptr;
    TAdvGlowButton* btnHold = nullptr;

    void FormCreate(kv::platform::Persistent* Sender);
    void rbWhiteNoiseClick(kv::platform::Persistent* Sender);
    void btnAudioFileStartClick(kv::platform::Persistent* Sender);
    void edAudioFileNameChange(kv::platform::Persistent* Sender);
    void HCWavePlayer1Stop(kv::platform::Persistent* Sender);
    void cbMonitorClick(kv::platform::Persistent* Sender);
    void cbEnabledClick(kv::platform::Persistent* Sender);
    void btnHoldClick(kv::platform::Persistent* Sender);
    void cbWFDispGrayClick(kv::platform::Persistent* Sender);
    void tbWFLevelsRangeChange(kv::platform::Persistent* Sender);
    void HCSpectrum1FrequencyResult(kv::platform::Persistent* Sender, std::int32_t AChannel, double Frequency,
                                    double MaxFrequency);
    void FormCloseQuery(kv::platform::Persistent* Sender, bool& CanClose);

    // The window believes the file player is playing.
    bool FilePlaying() const { return FFilePlaying; }

private:
    void BindFields();
    bool FFilePlaying = false;
};

// The window's stored description.
const std::string& FmMainDescription();

// Value with two decimals, a decimal tie rounded away from zero, and the
// locale's decimal separator (1234.567 -> "1234.57", 1378.125 -> "1378.13").
std::string FormatFloat2(double AValue);

// Registers the window's class and description (idempotent).
void RegisterFmMain();
