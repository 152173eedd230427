#include "platform/gui/Dialogs.h"

#include <QColorDialog>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QFontDialog>
#include <QMimeDatabase>
#include <QPrintDialog>
#include <QStringList>

#include "platform/gui/Canvas.h"
#include "platform/gui/Printer.h"
#include "platform/gui/Window.h"

namespace kv::platform {

namespace {
DialogService*& Installed()
{
    static DialogService* service = nullptr;
    return service;
}

std::vector<std::string> Split(const std::string& s, char sep)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= s.size(); ++i)
        if (i == s.size() || s[i] == sep) {
            parts.push_back(s.substr(start, i - start));
            start = i + 1;
        }
    return parts;
}

QStringList QtFilters(const std::string& filter)
{
    if (filter.empty())
        return {};
    return QString::fromStdString(FilterToQt(filter)).split(QStringLiteral(";;"));
}

// Qt's own provider tells a file's type, and on some desktops its icon, by
// reading its content when the name is not enough. On the main thread, a
// read that never returns (/proc/kmsg, a FIFO, a hung network share) would
// freeze the dialog for good: here the name and the kind of entry decide.
class NameOnlyIconProvider final : public QFileIconProvider {
public:
    using QFileIconProvider::icon;
    QIcon icon(const QFileInfo& info) const override { return icon(info.isDir() ? Folder : File); }
    QString type(const QFileInfo& info) const override
    {
        if (info.isDir())
            return QStringLiteral("Folder");
        if (!info.isFile())
            return QStringLiteral("Unknown");
        const QMimeType mime = mimeTypes_.mimeTypeForFile(info.fileName(), QMimeDatabase::MatchExtension);
        return mime.comment().isEmpty() ? mime.name() : mime.comment();
    }

private:
    QMimeDatabase mimeTypes_;
};

class FileDialog final : public QFileDialog {
public:
    // The provider must outlive the dialog: Qt's model keeps asking it until it is gone.
    FileDialog(QWidget* parent, const FileDialogRequest& request, QAbstractFileIconProvider& icons)
        : QFileDialog(parent, QString::fromStdString(request.Title), QString::fromStdString(request.InitialDir)),
          request_(request),
          filters_(QtFilters(request.Filter))
    {
        setOption(DontUseNativeDialog);
        setIconProvider(&icons);
    }

    const QStringList& Filters() const { return filters_; }
    int ChosenFilterIndex() const { return static_cast<int>(filters_.indexOf(selectedNameFilter())) + 1; }

    // The chosen filter's extension goes on before Qt completes the name, so
    // that the question about overwriting names the file that is written.
    void accept() override
    {
        setDefaultSuffix(
            QString::fromStdString(ExtensionToAdd(request_.Filter, ChosenFilterIndex(), request_.DefaultExt)));
        QFileDialog::accept();
    }

private:
    const FileDialogRequest& request_;
    QStringList filters_;
};

bool RunFileDialog(QWidget* parent, FileDialogRequest& request, QFileDialog::AcceptMode mode)
{
    AssertMainThread();
    NameOnlyIconProvider icons;
    FileDialog dialog(parent, request, icons);
    dialog.setAcceptMode(mode);
    dialog.setFileMode(mode == QFileDialog::AcceptOpen ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    const QStringList& filters = dialog.Filters();
    if (!filters.isEmpty()) {
        dialog.setNameFilters(filters);
        if (request.FilterIndex >= 1 && request.FilterIndex <= filters.size())
            dialog.selectNameFilter(filters[request.FilterIndex - 1]);
    }
    if (!request.FileName.empty())
        dialog.selectFile(QString::fromStdString(request.FileName));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return false;
    request.FilterIndex = dialog.ChosenFilterIndex();
    request.FileName = dialog.selectedFiles().front().toStdString();
    return true;
}
}  // namespace

std::string FilterToQt(const std::string& filter)
{
    // Pairs of description and patterns; Qt reads the patterns from the
    // parentheses of one text, so a description without them gets them.
    const auto parts = Split(filter, '|');
    std::string out;
    for (std::size_t i = 0; i + 1 < parts.size(); i += 2) {
        std::string patterns = parts[i + 1];
        for (char& c : patterns)
            if (c == ';')
                c = ' ';
        std::string entry = parts[i];
        if (entry.find('(') == std::string::npos)
            entry += " (" + patterns + ")";
        if (!out.empty())
            out += ";;";
        out += entry;
    }
    return out;
}

std::string ExtensionToAdd(const std::string& filter, int filterIndex, const std::string& defaultExt)
{
    if (defaultExt.empty())
        return {};
    const auto parts = Split(filter, '|');
    const auto patterns = static_cast<std::size_t>(filterIndex) * 2 - 1;
    if (filterIndex < 1 || patterns >= parts.size())
        return defaultExt;
    std::string first = Split(parts[patterns], ';').front();
    const std::size_t start = first.find_first_not_of(' ');
    first = start == std::string::npos ? std::string() : first.substr(start, first.find_last_not_of(' ') - start + 1);
    if (first.size() < 3 || first.compare(0, 2, "*.") != 0)
        return defaultExt;
    const std::string ext = first.substr(2);
    return ext.find_first_of("*?[") == std::string::npos ? ext : defaultExt;
}

DialogService& Dialogs()
{
    static QtDialogService qt;
    DialogService* installed = Installed();
    return installed ? *installed : qt;
}

void SetDialogService(DialogService* service) { Installed() = service; }

bool QtDialogService::OpenFile(QWidget* parent, FileDialogRequest& request)
{
    return RunFileDialog(parent, request, QFileDialog::AcceptOpen);
}

bool QtDialogService::SaveFile(QWidget* parent, FileDialogRequest& request)
{
    return RunFileDialog(parent, request, QFileDialog::AcceptSave);
}

bool QtDialogService::Print(QWidget* parent, TPrinter& printer)
{
    AssertMainThread();
    QPrintDialog dialog(&printer.Device(), parent);
    return dialog.exec() == QDialog::Accepted;
}

bool QtDialogService::ChooseFont(QWidget* parent, TFont& font)
{
    AssertMainThread();
    bool ok = false;
    // Scalable fonts only, with the effects (underline, strike-out); the
    // colour is not offered and stays as it was.
    const QFont chosen = QFontDialog::getFont(&ok, ToQFont(font), parent, QString(), QFontDialog::ScalableFonts);
    if (!ok)
        return false;
    font.SetName(chosen.family().toStdString());
    if (chosen.pixelSize() > 0)
        font.SetHeight(-chosen.pixelSize());
    else
        font.SetSize(static_cast<int32_t>(chosen.pointSize()));
    TFontStyles style = 0;
    if (chosen.bold())
        style |= fsBold;
    if (chosen.italic())
        style |= fsItalic;
    if (chosen.underline())
        style |= fsUnderline;
    if (chosen.strikeOut())
        style |= fsStrikeOut;
    font.SetStyle(style);
    return true;
}

bool QtDialogService::ChooseColor(QWidget* parent, TColor& color)
{
    AssertMainThread();
    const QColor chosen = QColorDialog::getColor(ToQColor(color), parent);
    if (!chosen.isValid())
        return false;
    color = RGB(static_cast<uint8_t>(chosen.red()), static_cast<uint8_t>(chosen.green()),
                static_cast<uint8_t>(chosen.blue()));
    return true;
}

int QtDialogService::ExecModal(QDialog& dialog)
{
    AssertMainThread();
    return dialog.exec();
}

}  // namespace kv::platform
