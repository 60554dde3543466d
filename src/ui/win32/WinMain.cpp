// haulmark.exe: the buyer's program on Windows. Prepares the common controls
// and the main window's class, then runs the download window on the Win32
// front end.
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "app/DownloadApp.h"
#include "platform/TerminationSignals.h"
#include "ui/win32/MainWindowClass.h"
#include "ui/win32/Win32FrontEnd.h"

namespace haulmark::win32 {
namespace {

// The arguments after the program's name, as the C runtime split them.
std::vector<std::string> Arguments()
{
    std::vector<std::string> arguments;
    for (int i = 1; i < __argc && __argv; ++i)
        arguments.emplace_back(__argv[i] ? __argv[i] : "");
    return arguments;
}

// 0 when the window closed with OK, 1 with Cancel, 2 when something went
// wrong that the program could not handle.
int RunProgram(HINSTANCE instance)
{
    InitCommonControls();
    RegisterMainWindowClass(instance);
    Win32FrontEnd frontEnd(instance);
    // Closing the console a program was started from, logging off and
    // shutting down leave as Cancel answered with Yes does.
    TerminationSignals signals;
    const int result = RunDownloadApp(frontEnd, ParseSwitches(Arguments()), &signals);
    return result == Answer::Ok ? 0 : result == kAppFailed ? 2 : 1;
}

void ReportFailure(const std::string& what)
{
    MessageBoxA(nullptr, ("The program ended unexpectedly: " + what).c_str(), "Haul Mark", MB_OK | MB_ICONSTOP);
}

}  // namespace
}  // namespace haulmark::win32

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int)
{
    // Whatever the window could not report ends here, with one message.
    try {
        return haulmark::win32::RunProgram(instance);
    } catch (const std::exception& error) {
        haulmark::win32::ReportFailure(error.what());
    } catch (...) {
        haulmark::win32::ReportFailure("an unknown error");
    }
    return 2;
}
