// The device list dialog: its entries, the entry selected at opening, OK by
// double click, and the selection written back to the device.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QListWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "AppTestSupport.h"
#include "app/DeviceListForm.h"
#include "audio/devices/HCAudioDevice.h"
#include "platform/gui/Dialogs.h"
#include "platform/wave/virtual/VirtualWaveBackend.h"

using kv::platform::Construct;
using kv::platform::Owned;

namespace {

// Serves as the device's owner and discards every device warning, so tests need no real owner
// window.
class TTestDeviceOwner : public TZKComponent, public IHCDeviceWarningOwner {
public:
    using TZKComponent::TZKComponent;
    void ReportDeviceWarning(const std::string&, std::int32_t) override {}
};

// What the dialog showed when it ran.
struct Shown {
    // title, selected and entries are copied from the dialog inside the Modal hook; selected is
    // empty when the list has no current item.
    std::string title, selected;
    QPoint pos;
    std::vector<std::string> entries;
};

// Each test runs against a virtual wave backend with two capture devices and a dialog service
// whose Modal hook records the dialog, then hands it to act.
class DeviceListFormTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        kv::platform::VirtualWaveBackend::Options o;
        o.capture = {{"Line In", {}}, {"Mic", {}}};
        // The backend in place before is kept so TearDown can put it back.
        previous_ = kv::platform::InstallWaveBackend(std::make_shared<kv::platform::VirtualWaveBackend>(std::move(o)));
        // The hook reads the dialog's first QListWidget; with act unset it answers Rejected, so a
        // test that sets no act cancels the dialog.
        dialogs.Modal = [this](QDialog& dialog) {
            auto* list = dialog.findChild<QListWidget*>();
            answer.title = dialog.windowTitle().toStdString();
            answer.pos = dialog.pos();
            answer.entries.clear();
            for (int i = 0; i < list->count(); ++i)
                answer.entries.push_back(list->item(i)->text().toStdString());
            answer.selected = list->currentItem() ? list->currentItem()->text().toStdString() : "";
            return act ? act(dialog, *list) : QDialog::Rejected;
        };
        kv::platform::SetDialogService(&dialogs);
    }
    // The test dialog service is removed before the earlier backend is restored, the reverse of
    // SetUp.
    void TearDown() override
    {
        kv::platform::SetDialogService(nullptr);
        kv::platform::InstallWaveBackend(previous_);
    }

    kv::app::test::AnsweringDialogs dialogs;
    Shown answer;
    std::function<int(QDialog&, QListWidget&)> act;
    Owned<TTestDeviceOwner> owner{Construct<TTestDeviceOwner>(nullptr)};
    // device takes owner.get(), so owner must be declared before it, because members are built in
    // declaration order.
    Owned<THCAudioCaptureDevice> device{Construct<THCAudioCaptureDevice>(owner.get())};
    std::shared_ptr<kv::platform::WaveBackend> previous_;
};

// The list is None, Default, then the backend's capture names in order; "mic" still selects "Mic",
// and a name that is not listed selects None.
TEST_F(DeviceListFormTest, ListsNoneDefaultAndTheDevicesWithTheMatchingEntrySelected)
{
    struct Case {
        std::string deviceName, selected;
    };
    for (const Case& c : {Case{"mic", "Mic"}, Case{"Default", "Default"}, Case{"Unknown card", "None"}}) {
        answer = {};
        device->SetDeviceName(c.deviceName);
        // act is unset, so the run is Rejected and the call answers false.
        EXPECT_FALSE(ShowDeviceSelctDialog(*device));
        EXPECT_EQ(answer.title, "Devices");
        EXPECT_EQ(answer.entries, (std::vector<std::string>{"None", "Default", "Line In", "Mic"}));
        EXPECT_EQ(answer.selected, c.selected) << c.deviceName;
        EXPECT_EQ(device->GetDeviceName(), c.deviceName) << "cancel keeps the name";
    }
}

TEST_F(DeviceListFormTest, OkOrADoubleClickTakesTheSelection)
{
    // Row 2 is "Line In"; the run answers Rejected, so only the double click can make the call
    // return true.
    act = [](QDialog&, QListWidget& list) {
        list.setCurrentRow(2);
        emit list.itemDoubleClicked(list.item(2));
        return QDialog::Rejected;  // what the run answers after the double click's accept is ignored
    };
    EXPECT_TRUE(ShowDeviceSelctDialog(*device));
    EXPECT_EQ(device->GetDeviceName(), "Line In");

    // Row 0 is "None", and accepting writes that entry back as the device name.
    act = [](QDialog& dialog, QListWidget& list) {
        list.setCurrentRow(0);
        dialog.accept();
        return QDialog::Accepted;
    };
    EXPECT_TRUE(ShowDeviceSelctDialog(*device));
    EXPECT_EQ(device->GetDeviceName(), "None");
}

TEST_F(DeviceListFormTest, CreateExLeavesOutNoneOrDefault)
{
    // With the flags (false, true), only "Default" is listed and no device entries appear; 249
    // list plus 41 panel gives the 290 height used below.
    Owned<TDSDeviceListForm> onlyDefault(Construct<TDSDeviceListForm>(nullptr, false, true));
    ASSERT_EQ(onlyDefault->ListBox->Count(), 1);
    EXPECT_EQ(onlyDefault->ListBox->Item(0), "Default");
    EXPECT_EQ(onlyDefault->GetWidth(), 346);
    EXPECT_EQ(onlyDefault->Panel1->GetHeight(), 41);
    EXPECT_EQ(onlyDefault->ListBox->GetHeight(), 249);
    EXPECT_EQ(onlyDefault->OKButton->GetCaption(), "OK");
    EXPECT_FALSE(onlyDefault->Execute("Titre", "x"));
    EXPECT_EQ(answer.title, "Titre");
    EXPECT_EQ(answer.selected, "Default");
}

TEST_F(DeviceListFormTest, TheDialogIsCentredOverTheTopWindow)
{
    QWidget main;
    main.setGeometry(200, 150, 600, 400);
    main.show();
    QApplication::setActiveWindow(&main);
    EXPECT_EQ(FindThreadTopWindow(&main), &main);
    ShowDeviceSelctDialog(*device);
    const QRect frame = main.frameGeometry();
    // Example: a frame 600 wide gives (600 - 346) / 2 = 127 pixels to the right of the frame's x.
    EXPECT_EQ(answer.pos.x(), frame.x() + (frame.width() - 346) / 2);
    EXPECT_EQ(answer.pos.y(), frame.y() + (frame.height() - 290) / 2);
}

}  // namespace
