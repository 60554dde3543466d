#include "ui/win32/DialogStubs.h"

#include <cstdio>
#include <cstdlib>

#include "ui/ScreenLines.h"

namespace haulmark::win32 {

namespace {

// The dialogs write the lines a person reads off them to the trace themselves.
void TraceLines(const std::vector<std::string>& lines)
{
    const char* path = std::getenv("HAULMARK_UI_TRACE");
    if (!path || !*path)
        return;
    if (std::FILE* file = std::fopen(path, "ab")) {
        for (const std::string& line : lines)
            std::fprintf(file, "%s\n", line.c_str());
        std::fclose(file);
    }
}

}  // namespace

// The report as a plain message box; the proxy box cannot be ticked.
bool RunErrorDialog(HWND owner, const ErrorReport& report)
{
    TraceLines(ErrorDialogLines(report));
    const std::string text = report.headline + "\r\n\r\n" + report.body;
    MessageBoxA(owner, text.c_str(), report.caption.c_str(), MB_OK | MB_ICONSTOP);
    return false;
}

bool RunProxyDialog(HWND, ProxyDialogData& data)
{
    TraceLines(ProxyDialogLines(data));
    return false;
}

bool RunSaveAs(HWND, const SaveAsOptions& options, std::string&)
{
    TraceLines({"Save as: " + options.initialPath});
    return false;
}

PleaseWaitWindow::PleaseWaitWindow(HWND) {}
PleaseWaitWindow::~PleaseWaitWindow() = default;

}  // namespace haulmark::win32
