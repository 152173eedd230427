#pragma once
// The standard dialogs (open and save file, print, font, colour) and modal
// forms behind one service, so that tests answer them instead of a user.
// The program uses the Qt service (the default); a test installs its own
// with SetDialogService and restores the default with nullptr.
//
// Main thread only.
#include <memory>
#include <string>

#include "platform/gui/Graphics.h"

class QDialog;
class QWidget;

namespace kv::platform {

class TPrinter;

struct FileDialogRequest {
    std::string Title;
    // "Description|pattern|Description|pattern" (patterns separated by ';').
    std::string Filter;
    int FilterIndex = 1;     // 1-based; on return the filter chosen
    std::string DefaultExt;  // without the dot; added to a name chosen without extension
    std::string InitialDir;
    std::string FileName;  // proposed; on return the choice
};

class DialogService {
public:
    virtual ~DialogService() = default;
    // Each answers true when the user accepted, having updated its argument.
    virtual bool OpenFile(QWidget* parent, FileDialogRequest& request) = 0;
    virtual bool SaveFile(QWidget* parent, FileDialogRequest& request) = 0;
    virtual bool Print(QWidget* parent, TPrinter& printer) = 0;
    virtual bool ChooseFont(QWidget* parent, TFont& font) = 0;
    virtual bool ChooseColor(QWidget* parent, TColor& color) = 0;
    // Runs a modal form; answers its result (QDialog::Accepted or Rejected).
    virtual int ExecModal(QDialog& dialog) = 0;
};

// The service in place: the installed one, or the Qt dialogs.
DialogService& Dialogs();
void SetDialogService(DialogService* service);

// The Qt dialogs.
class QtDialogService final : public DialogService {
public:
    bool OpenFile(QWidget* parent, FileDialogRequest& request) override;
    bool SaveFile(QWidget* parent, FileDialogRequest& request) override;
    bool Print(QWidget* parent, TPrinter& printer) override;
    bool ChooseFont(QWidget* parent, TFont& font) override;
    bool ChooseColor(QWidget* parent, TColor& color) override;
    int ExecModal(QDialog& dialog) override;
};

// "Bitmap (*.bmp)|*.bmp|All|*.*" as Qt's "Bitmap (*.bmp);;All (*.*)".
std::string FilterToQt(const std::string& filter);
// The name with ".ext" added when it has no extension and ext is not empty.
std::string AddDefaultExt(const std::string& fileName, const std::string& ext);

}  // namespace kv::platform
