#pragma once
// The device list dialog: "None", "Default" and the installed devices of one
// direction, the entry named like the current device selected; and the top
// window of the calling thread, over which the dialog is centred.
//
// Main thread only.
#include <string>

#include "app/ControlClasses.h"

class QWidget;
class THCAudioDevice;

class TDSDeviceListForm : public TForm {
public:
    // The list holds "None" and "Default".
    explicit TDSDeviceListForm(kv::platform::Component* AOwner);
    // The list holds "None" when AUseNone and "Default" when AUseDefault.
    TDSDeviceListForm(kv::platform::Component* AOwner, bool AUseNone, bool AUseDefault);
    KV_DECLARE_CLASS()

    // Selects entry 0, then the first entry equal to ADeviceName ignoring
    // case; runs the dialog; true when it closed with OK.
    bool Execute(const std::string& ADeviceName);
    bool Execute(const std::string& ACaption, const std::string& ADeviceName);
    // The selected entry's text (empty when none is).
    std::string GetSelection() const;
    void ListBoxDblClick(kv::platform::Persistent* Sender);

    TListBox* ListBox = nullptr;
    TPanel* Panel1 = nullptr;
    TPanel* Panel2 = nullptr;
    TBitBtn* OKButton = nullptr;
    TBitBtn* CancelButton = nullptr;

private:
    void Init(bool AUseNone, bool AUseDefault);
};

// The first top-level window, front to back, that belongs to the thread of
// AWindow (the active window first); AWindow itself when no other does.
QWidget* FindThreadTopWindow(QWidget* AWindow);

// Lets the user pick the device of ADevice over the calling thread's top
// window; on OK its DeviceName becomes the chosen entry and the answer is true.
bool ShowDeviceSelctDialog(THCAudioDevice& ADevice);

// Registers the dialog's class and description (idempotent).
void RegisterDeviceListForm();
