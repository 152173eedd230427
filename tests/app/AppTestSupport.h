#pragma once
// Shared by the window tests (the application object and PumpUntil come
// from the gui tests' support): dialogs that answer as the test says.
#include <QDialog>

#include <functional>
#include <string>

#include "platform/gui/Dialogs.h"

namespace kv::app::test {

class AnsweringDialogs final : public kv::platform::DialogService {
public:
    // OpenFile: the name chosen (empty: the dialog is cancelled).
    std::string OpenFileName;
    int OpenCount = 0;
    // SaveFile: the name chosen (empty: the dialog is cancelled).
    std::string SaveFileName;
    // Print: the printer dialog's answer.
    bool PrintAccepted = true;
    // ExecModal: runs with the dialog and answers its result (none: rejected).
    std::function<int(QDialog&)> Modal;

    bool OpenFile(QWidget*, kv::platform::FileDialogRequest& request) override
    {
        ++OpenCount;
        if (OpenFileName.empty())
            return false;
        request.FileName = OpenFileName;
        return true;
    }
    bool SaveFile(QWidget*, kv::platform::FileDialogRequest& request) override
    {
        if (SaveFileName.empty())
            return false;
        request.FileName = SaveFileName;
        return true;
    }
    bool Print(QWidget*, kv::platform::TPrinter&) override { return PrintAccepted; }
    bool ChooseFont(QWidget*, kv::platform::TFont&) override { return false; }
    bool ChooseColor(QWidget*, kv::platform::TColor&) override { return false; }
    int ExecModal(QDialog& dialog) override { return Modal ? Modal(dialog) : QDialog::Rejected; }
};

}  // namespace kv::app::test
