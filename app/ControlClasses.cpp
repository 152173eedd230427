/*
 * Registers each listed control class with the class registry, at most once per process.
 */
#include "app/ControlClasses.h"

using kv::platform::ClassInfo;

// ---- Registration ---------------------------------------------------------------------------------------

void RegisterStandardControls()
{
    // Function-local static initialization runs the lambda only on the first call, so later calls
    // register nothing again.
    static const bool once = [] {
        for (const ClassInfo* info :
             {&TForm::StaticClassInfo(), &TPanel::StaticClassInfo(), &TLabel::StaticClassInfo(),
              &TCheckBox::StaticClassInfo(), &TRadioButton::StaticClassInfo(), &TButton::StaticClassInfo(),
              &TBitBtn::StaticClassInfo(), &TListBox::StaticClassInfo(), &TAdvFileNameEdit::StaticClassInfo(),
              &TAdvRangeSlider::StaticClassInfo(), &TAdvGlowButton::StaticClassInfo()})
            kv::platform::RegisterClass(*info);
        return true;
    }();
    (void)once;
}
