// Waits until the window in front holds every one of the given controls:
// the end-to-end tests use it to know which window takes the keys they press
// next (under Wine's virtual desktop the dialogs are no X windows of their own).
//
//   foreground.exe TIMEOUT_MS CONTROL_ID...
//
// Exit status 0 once the front window has them all: its title is printed,
// then a line "ID TEXT" for each of the controls, so that a test can compare
// the screen with the trace. 1 when the time ran out (the title of the front
// window then is printed), 2 on bad arguments.

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

bool HoldsAll(HWND window, const std::vector<int>& controls)
{
    if (!window)
        return false;
    for (int id : controls)
        if (!GetDlgItem(window, id))
            return false;
    return true;
}

void PrintTitle(HWND window)
{
    char title[512] = "";
    if (window)
        GetWindowTextA(window, title, sizeof title);
    std::printf("%s\n", title);
}

void PrintTexts(HWND window, const std::vector<int>& controls)
{
    for (int id : controls) {
        char text[1024] = "";
        GetDlgItemTextA(window, id, text, sizeof text);
        std::printf("%d %s\n", id, text);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
        return 2;
    const DWORD timeout = DWORD(std::strtoul(argv[1], nullptr, 10));
    std::vector<int> controls;
    for (int i = 2; i < argc; ++i)
        controls.push_back(std::atoi(argv[i]));
    const DWORD started = GetTickCount();
    for (;;) {
        HWND front = GetForegroundWindow();
        if (HoldsAll(front, controls)) {
            PrintTitle(front);
            PrintTexts(front, controls);
            return 0;
        }
        if (GetTickCount() - started > timeout) {
            PrintTitle(front);
            return 1;
        }
        Sleep(50);
    }
}
