#pragma once

#include "ui/win32/Win32Api.h"

namespace haulmark::win32 {

// The class the main window's template names: a dialog's window procedure
// and extra bytes, the button-face background and the arrow cursor.
constexpr const char* kMainWindowClass = "KESTROVA_HM_APP";

// Registers it once per process; a second call is harmless.
void RegisterMainWindowClass(HINSTANCE instance);

}  // namespace haulmark::win32
