// windows.h as the platform layer includes it (without the macros that would
// rename names of ours, FrontEnd::MessageBox among them), plus the common
// controls. Call the A functions by name: the texts are narrow strings
// passed byte for byte.
#pragma once

#include "platform/windows/Win32.h"

#include <commctrl.h>

#include "platform/windows/UndoMacros.h"
