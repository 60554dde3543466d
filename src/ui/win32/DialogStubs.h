// Stand-ins for the error, proxy, Save-As and "Please wait ..." dialogs,
// with their interface, until the dialogs themselves are built in.
#pragma once

#include <string>

#include "app/FrontEnd.h"
#include "ui/win32/Win32Api.h"

namespace haulmark::win32 {

bool RunErrorDialog(HWND owner, const ErrorReport& report);
bool RunProxyDialog(HWND owner, ProxyDialogData& data);
bool RunSaveAs(HWND owner, const SaveAsOptions& options, std::string& path);

class PleaseWaitWindow {
public:
    explicit PleaseWaitWindow(HWND owner);
    ~PleaseWaitWindow();
    PleaseWaitWindow(const PleaseWaitWindow&) = delete;
    PleaseWaitWindow& operator=(const PleaseWaitWindow&) = delete;
};

}  // namespace haulmark::win32
