#include "ui/win32/MainWindowClass.h"

namespace haulmark::win32 {

void RegisterMainWindowClass(HINSTANCE instance)
{
    WNDCLASSA type{};
    type.style = CS_DBLCLKS | CS_SAVEBITS | CS_BYTEALIGNWINDOW;
    type.lpfnWndProc = DefDlgProcA;
    type.cbClsExtra = 0;
    type.cbWndExtra = DLGWINDOWEXTRA;
    type.hInstance = instance;
    // Icon 128 is none of ours: the class has no icon, the window sets its own.
    type.hIcon = LoadIconA(instance, MAKEINTRESOURCEA(128));
    type.hCursor = LoadCursorA(nullptr, MAKEINTRESOURCEA(32512));  // IDC_ARROW
    type.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
    type.lpszClassName = kMainWindowClass;
    // Already registered (a second front end in one process): the class stays.
    RegisterClassA(&type);
}

}  // namespace haulmark::win32
