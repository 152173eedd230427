#pragma once
// Shared by the window tests (the application object and PumpUntil come
// from the gui tests' support): dialogs that answer as the test says, and
// which control holds the focus.
#include <QApplication>
#include <QDialog>

#include <functional>
#include <string>

#include "app/Controls.h"
#include "platform/gui/Dialogs.h"
#include "platform/gui/Window.h"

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

// The name of the control (or other layer's window) under ARoot that holds
// the focus; empty when none does.
inline std::string FocusedName(const kv::platform::Component& ARoot)
{
    const QWidget* focused = QApplication::focusWidget();
    for (int i = 0; focused && i < ARoot.ComponentCount(); ++i) {
        kv::platform::Component* c = ARoot.Components(i);
        const QWidget* w = nullptr;
        if (auto* control = dynamic_cast<TControl*>(c))
            w = control->Widget();
        else if (auto* window = dynamic_cast<kv::platform::TWindow*>(c))
            w = window->Widget();
        if (w == focused || (w && w->isAncestorOf(focused))) {
            const std::string inner = FocusedName(*c);
            return inner.empty() ? c->GetName() : inner;
        }
    }
    return {};
}

}  // namespace kv::app::test
