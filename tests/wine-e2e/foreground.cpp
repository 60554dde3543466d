// Waits until the window in front holds every one of the given controls:
// the end-to-end tests use it to know which window takes the keys they press
// next (under Wine's virtual desktop the dialogs are no X windows of their own).
//
//   foreground.exe TIMEOUT_MS CONTROL_ID...
//
// Exit status 0 once the front window has them all: its title is printed,
// then a line "ID TEXT" for each of the controls, so that a test can compare
// the screen with the trace. The texts are read as the window holds them
// (UTF-16) and printed in UTF-8, whatever the helper's ANSI code page. 1 when
// the time ran out (the title of the front window then is printed), 2 on bad
// arguments.

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::string Utf8(const wchar_t* text)
{
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 1)
        return {};
    std::string utf8(size_t(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8.data(), size, nullptr, nullptr);
    utf8.resize(size_t(size - 1));
    return utf8;
}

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
    wchar_t title[512] = L"";
    if (window)
        GetWindowTextW(window, title, 512);
    std::printf("%s\n", Utf8(title).c_str());
}

void PrintTexts(HWND window, const std::vector<int>& controls)
{
    for (int id : controls) {
        wchar_t text[1024] = L"";
        GetDlgItemTextW(window, id, text, 1024);
        std::printf("%d %s\n", id, Utf8(text).c_str());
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
