/*
 * Offers a modal list for picking an audio device by name. ShowDeviceSelctDialog builds a
 * TDSDeviceListForm from the stored description below and fills it with "None", "Default" and the
 * device's own list. It preselects the current name and writes the chosen name back on OK. Init
 * must run before Execute or GetSelection, because it binds the ListBox field they use.
 * RegisterDeviceListForm registers the class and its description once, and InitFromResource needs
 * both to find the form.
 */
#include "app/DeviceListForm.h"

#include <QApplication>
#include <QWidget>

#include <vector>

#include "audio/devices/HCAudioDevice.h"

using kv::platform::ClassBuilder;
using kv::platform::ClassInfo;
using kv::platform::Component;
using kv::platform::Construct;
using kv::platform::Owned;
using kv::platform::Persistent;

namespace {

// Read by InitFromResource: the list fills the client area above a 41-pixel bottom strip, whose
// right-hand panel holds the OK and Cancel buttons; OnDblClick names the method registered in
// StaticClassInfo.
const char* const kDeviceListForm = R"(object DSDeviceListForm: TDSDeviceListForm
  Left = 0
  Top = 0
  Width = 346
  Height = 290
  Caption = 'Devices'
  Color = clBtnFace
  Constraints.MinHeight = 160
  Constraints.MinWidth = 200
  Font.Color = clWindowText
  Font.Height = -11
  Font.Name = 'MS Sans Serif'
  OldCreateOrder = False
  PixelsPerInch = 96
  Position = poOwnerFormCenter
  TextHeight = 13
  object ListBox: TListBox
    Left = 0
    Top = 0
    Width = 346
    Height = 249
    Align = alClient
    ItemHeight = 13
    TabOrder = 0
    OnDblClick = ListBoxDblClick
  end
  object Panel1: TPanel
    Left = 0
    Top = 249
    Width = 346
    Height = 41
    Align = alBottom
    BevelOuter = bvNone
    TabOrder = 1
    object Panel2: TPanel
      Left = 161
      Top = 0
      Width = 185
      Height = 41
      Align = alRight
      BevelOuter = bvNone
      TabOrder = 0
      object OKButton: TBitBtn
        Left = 8
        Top = 8
        Width = 75
        Height = 25
        TabOrder = 0
        Kind = bkOK
      end
      object CancelButton: TBitBtn
        Left = 96
        Top = 8
        Width = 75
        Height = 25
        TabOrder = 1
        Kind = bkCancel
      end
    end
  end
end
)";

}  // namespace

// Reads no description and binds no fields; only the three-argument constructor calls Init.
TDSDeviceListForm::TDSDeviceListForm(Component* AOwner) : TForm(AOwner) {}

TDSDeviceListForm::TDSDeviceListForm(Component* AOwner, bool AUseNone, bool AUseDefault) : TForm(AOwner)
{
    Init(AUseNone, AUseDefault);
}

const ClassInfo& TDSDeviceListForm::StaticClassInfo()
{
    // Registering ListBoxDblClick by name lets the description's OnDblClick = ListBoxDblClick
    // reach it while the form is read.
    static const ClassInfo info = ClassBuilder<TDSDeviceListForm>("TDSDeviceListForm", TForm::StaticClassInfo())
                                      .Method<void(Persistent*)>("ListBoxDblClick", &TDSDeviceListForm::ListBoxDblClick)
                                      .Build();
    return info;
}

void TDSDeviceListForm::Init(bool AUseNone, bool AUseDefault)
{
    // Registration comes first, since InitFromResource looks the description up under
    // TDSDEVICELISTFORM.
    RegisterDeviceListForm();
    InitFromResource();
    // Each lookup throws EReadError when the description has no component of that name and class.
    ListBox = FindField<TListBox>(*this, "ListBox");
    Panel1 = FindField<TPanel>(*this, "Panel1");
    Panel2 = FindField<TPanel>(*this, "Panel2");
    OKButton = FindField<TBitBtn>(*this, "OKButton");
    CancelButton = FindField<TBitBtn>(*this, "CancelButton");
    // The optional entries lead the list; callers append device names after them.
    ListBox->Clear();
    if (AUseNone)
        ListBox->Add("None");
    if (AUseDefault)
        ListBox->Add("Default");
}

bool TDSDeviceListForm::Execute(const std::string& ADeviceName)
{
    // Item 0 stays selected when no entry matches; the match ignores case, so with entries None,
    // Default, Mic and the name "mic", index 2 is chosen.
    ListBox->SetItemIndex(0);
    for (int i = 0; i < ListBox->Count(); ++i)
        if (kv::platform::SameText(ListBox->Item(i), ADeviceName)) {
            ListBox->SetItemIndex(i);
            break;
        }
    // True only when the run ends with mrOk, as a double-click does; a dismissal gives mrCancel.
    return ShowModal() == mrOk;
}

bool TDSDeviceListForm::Execute(const std::string& ACaption, const std::string& ADeviceName)
{
    SetCaption(ACaption);
    return Execute(ADeviceName);
}

std::string TDSDeviceListForm::GetSelection() const
{
    const int index = ListBox->GetItemIndex();
    // A negative index means nothing is selected and gives an empty name.
    return index < 0 ? std::string() : ListBox->Item(index);
}

void TDSDeviceListForm::ListBoxDblClick(Persistent*) { SetModalResult(mrOk); }

QWidget* FindThreadTopWindow(QWidget* AWindow)
{
    if (!AWindow)
        return nullptr;
    // True when any widget from w up its parent chain lives in AWindow's thread.
    auto ownsChain = [&](QWidget* w) {
        for (; w; w = w->parentWidget())
            if (w->thread() == AWindow->thread())
                return true;
        return false;
    };
    // Qt gives no stacking order of top-level windows: the active one is in front.
    if (QWidget* active = QApplication::activeWindow(); active && ownsChain(active))
        return active;
    // Otherwise the first visible top-level window of that thread other than AWindow; AWindow
    // itself when there is none.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w != AWindow && w->isVisible() && ownsChain(w))
            return w;
    return AWindow;
}

bool ShowDeviceSelctDialog(THCAudioDevice& ADevice)
{
    RegisterStandardControls();
    // An unowned form whose bounds copy the frame of the window in front; it becomes the owner of
    // the dialog, whose Position is poOwnerFormCenter.
    Owned<TForm> placement(Construct<TForm>(nullptr));
    QWidget* top = FindThreadTopWindow(placement->Widget());
    const QRect r = top->frameGeometry();
    placement->SetBounds(r.x(), r.y(), r.width(), r.height());
    Owned<TDSDeviceListForm> dialog(Construct<TDSDeviceListForm>(placement.get(), true, true));
    std::vector<std::string> devices;
    ADevice.GetDeviceList(devices);
    for (const std::string& name : devices)
        dialog->ListBox->Add(name);
    // On cancel the device keeps its name; choosing None or Default stores that text as the name.
    if (!dialog->Execute(ADevice.GetDeviceName()))
        return false;
    ADevice.SetDeviceName(dialog->GetSelection());
    return true;
}

void RegisterDeviceListForm()
{
    // A function-local static runs its initializer once, so later calls register nothing again.
    static const bool once = [] {
        RegisterStandardControls();
        kv::platform::RegisterClass(TDSDeviceListForm::StaticClassInfo());
        RegisterFormResource("TDSDEVICELISTFORM", kDeviceListForm);
        return true;
    }();
    (void)once;
}
