#pragma once

// The Windows program's secondary dialogs, built from the templates of
// dialogs.rc (error 136, proxy settings 1089, "Please wait ..." 133) and the
// system's Save-As dialog. Each one writes the lines a person reads off it to
// the file that HAULMARK_UI_TRACE names, as the Linux front ends do.

#include <string>

#include "platform/windows/Win32.h"

#include "app/FrontEnd.h"

namespace haulmark::win32 {

// The error dialog, modal. True when the proxy box was shown, ticked and the
// dialog closed with OK; Escape and the close box leave without reading it.
bool RunErrorDialog(HWND owner, const ErrorReport& report);

// The proxy settings dialog, modal, filled from data. True when closed with
// Re-try: data then holds what was entered (with "Use Proxy" off, only
// useProxy changes). A field longer than its limit, or a port that is not
// all digits, is refused with a message and the dialog stays open.
bool RunProxyDialog(HWND owner, ProxyDialogData& data);

// The system's Save-As dialog, opened in the folder of options.initialPath
// with its file name; it asks before an existing file is replaced. True with
// the chosen full path.
bool RunSaveAs(HWND owner, const SaveAsOptions& options, std::string& path);

// The small "Please wait ..." window: shown, on top and drawn once
// constructed, gone when destroyed. It takes no input.
class PleaseWaitWindow {
public:
    explicit PleaseWaitWindow(HWND owner);
    ~PleaseWaitWindow();
    PleaseWaitWindow(const PleaseWaitWindow&) = delete;
    PleaseWaitWindow& operator=(const PleaseWaitWindow&) = delete;

    // The window; null when it could not be made.
    HWND Handle() const { return window_; }

private:
    HWND window_ = nullptr;
};

}  // namespace haulmark::win32
