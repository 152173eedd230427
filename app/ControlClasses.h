#pragma once
// Every control class of the program's window, and their registration.
#include "app/AdvControls.h"
#include "app/Controls.h"
#include "app/StdControls.h"

// Registers the control classes with the class registry (idempotent).
void RegisterStandardControls();
