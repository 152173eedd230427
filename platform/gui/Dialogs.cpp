#include "platform/gui/Dialogs.h"

#include <QColorDialog>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QFontDialog>
#include <QLineEdit>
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

// The extension that a "*.ext" pattern names ("jpg", "tar.gz"); empty for a
// pattern that names none ("*", "*.*", "*.j?g").
std::string PatternExtension(std::string pattern)
{
    const std::size_t start = pattern.find_first_not_of(' ');
    pattern =
        start == std::string::npos ? std::string() : pattern.substr(start, pattern.find_last_not_of(' ') - start + 1);
    if (pattern.size() < 3 || pattern.compare(0, 2, "*.") != 0)
        return {};
    const std::string ext = pattern.substr(2);
    return ext.find_first_of("*?[") == std::string::npos ? ext : std::string();
}

// The name ends, in any case, in the extension that the dialog adds or in
// one that one of the filters' patterns or OtherExts names.
bool KeepsExtension(const QString& fileName, const FileDialogRequest& request, const QString& added)
{
    std::vector<std::string> known = request.OtherExts;
    known.push_back(added.toStdString());
    const auto parts = Split(request.Filter, '|');
    for (std::size_t i = 1; i < parts.size(); i += 2)
        for (const std::string& pattern : Split(parts[i], ';'))
            known.push_back(PatternExtension(pattern));
    for (const std::string& ext : known)
        if (!ext.empty() && fileName.endsWith('.' + QString::fromStdString(ext), Qt::CaseInsensitive))
            return true;
    return false;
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
        const QString ext =
            QString::fromStdString(ExtensionToAdd(request_.Filter, ChosenFilterIndex(), request_.DefaultExt));
        setDefaultSuffix(ext);
        if (acceptMode() == AcceptSave && !ext.isEmpty())
            AddExtensionToUnknownOne(ext);
        QFileDialog::accept();
    }

private:
    // Qt adds its suffix only to a name without a dot: a name whose
    // extension is not one the request keeps gets it in the name field, from
    // which Qt takes the name.
    void AddExtensionToUnknownOne(const QString& ext)
    {
        auto* field = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        const QStringList files = selectedFiles();
        if (!field || field->text().isEmpty() || field->text().contains('"') || files.size() != 1)
            return;
        const QFileInfo chosen(files.front());
        if (chosen.isDir() || !chosen.fileName().contains('.') || KeepsExtension(chosen.fileName(), request_, ext))
            return;
        const QString named = chosen.filePath() + '.' + ext;
        selectFile(named);      // drops a selection in the list, which Qt would take before the field
        field->setText(named);  // selectFile leaves the field alone while it has the focus
    }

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
    const std::string ext = PatternExtension(Split(parts[patterns], ';').front());
    return ext.empty() ? defaultExt : ext;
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
