#include "platform/gui/Dialogs.h"

#include <QColorDialog>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDialog>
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

bool RunFileDialog(QWidget* parent, FileDialogRequest& request, QFileDialog::AcceptMode mode)
{
    AssertMainThread();
    QFileDialog dialog(parent, QString::fromStdString(request.Title), QString::fromStdString(request.InitialDir));
    dialog.setAcceptMode(mode);
    dialog.setFileMode(mode == QFileDialog::AcceptOpen ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    const QStringList filters = QtFilters(request.Filter);
    if (!filters.isEmpty()) {
        dialog.setNameFilters(filters);
        if (request.FilterIndex >= 1 && request.FilterIndex <= filters.size())
            dialog.selectNameFilter(filters[request.FilterIndex - 1]);
    }
    if (!request.FileName.empty())
        dialog.selectFile(QString::fromStdString(request.FileName));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return false;
    request.FilterIndex = static_cast<int>(filters.indexOf(dialog.selectedNameFilter())) + 1;
    request.FileName = AddDefaultExt(dialog.selectedFiles().front().toStdString(), request.DefaultExt);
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

std::string AddDefaultExt(const std::string& fileName, const std::string& ext)
{
    if (ext.empty() || fileName.empty())
        return fileName;
    const std::size_t slash = fileName.find_last_of('/');
    const std::size_t dot = fileName.find_last_of('.');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash))
        return fileName;
    return fileName + "." + ext;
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
