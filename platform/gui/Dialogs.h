#pragma once
// The standard dialogs (open and save file, print, font, colour) and modal
// forms behind one service, so that tests answer them instead of a user.
// The program uses the Qt service (the default); a test installs its own
// with SetDialogService and restores the default with nullptr.
//
// Main thread only.
#include <memory>
#include <string>
#include <vector>

#include "platform/gui/Graphics.h"

class QDialog;
class QWidget;

namespace kv::platform {

class TPrinter;

struct FileDialogRequest {
    std::string Title;
    // "Description|pattern|Description|pattern" (patterns separated by ';').
    std::string Filter;
    int FilterIndex = 1;  // 1-based; on return the filter chosen
    // Without the dot. When set, a name chosen without an extension takes the
    // chosen filter's (ExtensionToAdd); when empty, no extension is added.
    std::string DefaultExt;
    // Saving with DefaultExt set: the extensions (without the dot, any case)
    // that a name keeps besides those of the filters' patterns. Any other
    // extension is part of the name, and the chosen filter's is added after
    // it ("shot.v2" as "shot.v2.jpg").
    std::vector<std::string> OtherExts;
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

// The Qt dialogs. The file dialogs are Qt's own (never a desktop's), so
// they behave alike everywhere; they tell a listed file's icon and type by
// its name and kind and never read its content.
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
// The extension that a name chosen without one takes: that of the first
// pattern of filter number filterIndex (1-based; "*.jpg" gives "jpg"), or
// defaultExt when that pattern names none ("*.*", "*", out of range).
// Nothing when defaultExt is empty.
std::string ExtensionToAdd(const std::string& filter, int filterIndex, const std::string& defaultExt);

}  // namespace kv::platform
