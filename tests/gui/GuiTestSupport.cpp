/*
 * Sets up one QApplication for the whole test program and answers Qt's modal dialogs from inside
 * their own event loops. FirstShown filters the application's events until the first Show of a
 * dialog of the wanted type. It then removes and deletes itself, arms a 20-second reject that
 * fails the test, and calls its handler. AnswerFileDialog then waits for the dialog's file model
 * to list its folder, while AnswerMessageBox waits one turn of the loop; TypeFileName and
 * PressAccept act on a file dialog as a user would.
 */
#include "GuiTestSupport.h"

#include <gtest/gtest.h>

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <memory>

namespace kv::platform::test {

namespace {
class QtApplicationEnvironment : public ::testing::Environment {
public:
    void SetUp() override { app_ = std::make_unique<QApplication>(argc_, argv_); }
    void TearDown() override { app_.reset(); }

private:
    int argc_ = 1;  // QApplication keeps references to argc and argv
    // A writable array, since argv holds char pointers that QApplication may use for as long as it
    // lives.
    char name_[16] = "gui_tests";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<QApplication> app_;
};

// Registered during static initialisation, before the tests run; GoogleTest takes ownership of the
// environment and calls SetUp and TearDown around the whole run.
[[maybe_unused]] const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment);
// Watches every widget that shows and hands the first dialog of type T to
// `shown`, once, from the Show event (before its event loop runs anything).
template <class T>
class FirstShown final : public QObject {
public:
    explicit FirstShown(std::function<void(T&)> shown) : shown_(std::move(shown)) { qApp->installEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        T* dialog = event->type() == QEvent::Show ? qobject_cast<T*>(watched) : nullptr;
        // done_ keeps a second Show, arriving before deleteLater takes effect, from answering
        // twice.
        if (dialog && !done_) {
            done_ = true;
            qApp->removeEventFilter(this);
            deleteLater();
            // The dialog is the timer's context, so the reject is dropped if the dialog is
            // destroyed first.
            QTimer::singleShot(std::chrono::seconds(20), dialog, [dialog] {
                ADD_FAILURE() << "a dialog was left unanswered";
                dialog->reject();
            });
            shown_(*dialog);
        }
        return false;
    }

private:
    std::function<void(T&)> shown_;
    bool done_ = false;
};

}  // namespace

void AnswerFileDialog(std::function<void(QFileDialog&)> answer)
{
    new FirstShown<QFileDialog>([answer = std::move(answer)](QFileDialog& dialog) {
        auto* model = dialog.findChild<QFileSystemModel*>();
        // A QFileSystemModel child exists only in Qt's own widget-based dialog; a failed ASSERT
        // here returns from this lambda only.
        ASSERT_NE(model, nullptr) << "Qt's own dialog";
        const QString folder = dialog.directory().absolutePath();
        // Shared so every copy of the slot sees one flag: directoryLoaded can fire for other
        // folders and again for this one, and the answer must run once.
        auto answered = std::make_shared<bool>(false);
        QObject::connect(model, &QFileSystemModel::directoryLoaded, &dialog,
                         [&dialog, folder, answered, answer](const QString& path) {
                             if (path != folder || *answered)
                                 return;
                             *answered = true;
                             answer(dialog);
                         });
    });
}

void AnswerMessageBox(std::function<void(QMessageBox&)> answer)
{
    new FirstShown<QMessageBox>([answer = std::move(answer)](QMessageBox& box) {
        // After the box's own show has finished.
        QTimer::singleShot(0, &box, [&box, answer] { answer(box); });
    });
}

void TypeFileName(QFileDialog& dialog, const QString& name)
{
    // Into the name field itself: selectFile leaves the field alone while it has the focus.
    auto* field = dialog.findChild<QLineEdit*>("fileNameEdit");
    ASSERT_NE(field, nullptr) << "Qt's own dialog";
    field->setText(name);
}

void PressAccept(QFileDialog& dialog)
{
    for (QAbstractButton* button : dialog.findChild<QDialogButtonBox*>()->buttons())
        if (dialog.findChild<QDialogButtonBox*>()->buttonRole(button) == QDialogButtonBox::AcceptRole) {
            button->click();
            return;
        }
    ADD_FAILURE() << "no accepting button";
}

QImage WhiteImage(int width, int height, QImage::Format format)
{
    QImage image(width, height, format);
    image.fill(Qt::white);
    return image;
}

TColor PixelAt(const QImage& image, int x, int y) { return PixelToColor(image.pixel(x, y)); }

}  // namespace kv::platform::test
