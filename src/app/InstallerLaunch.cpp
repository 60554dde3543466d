#include "app/InstallerLaunch.h"

#include <optional>

#include "app/DownloadSession.h"
#include "app/VistaWarningDlg.h"
#include "platform/Shell.h"
#ifdef _WIN32
#include "platform/windows/SystemInfo.h"
#endif

namespace haulmark {

namespace {

#ifdef _WIN32
// The system's own msiexec, by its full path: a bare name would also find a
// program of that name in the working folder, the one the package was
// downloaded into, and start it elevated.
std::string MsiProgram()
{
    const std::string system = SystemFolder();
    return (system.empty() ? std::string("c:\\windows\\system32") : system) + "\\msiexec.exe";
}
#else
std::string MsiProgram() { return "msiexec"; }  // found on PATH
#endif

bool AsksForElevation(int product) { return product == WindowsProduct::Vista || product == WindowsProduct::Server2008; }
bool IsWin9x(int product) { return product == WindowsProduct::Win95 || product == WindowsProduct::Win98; }

// Access denied after "runas" means the user declined to elevate: no failure
// to report. After "open" it is a real one (a file on a noexec mount, say).
bool ShellStarted(const char* verb, const std::string& file, const std::string& parameters,
                  const std::string& folder)
{
    const int result = ShellExecute(verb, file, parameters, folder);
    return result > kShellSuccessAbove || (std::string(verb) == "runas" && result == ShellResult::AccessDenied);
}

bool LaunchExe(int product, const std::string& targetPath, const std::string& targetFolder)
{
    if (!IsWin9x(product))
        return ShellStarted("open", targetPath, "", targetFolder);
    int error = 0;
    if (CreateProcess(targetPath, targetFolder, error))
        return true;
    return error == kElevationRequired && ShellStarted("runas", targetPath, "", targetFolder);
}

bool LaunchMsi(FrontEnd& fe, int product, const std::string& targetPath, const std::string& targetFolder)
{
    if (AsksForElevation(product))
        return ShellStarted("runas", MsiProgram(), "/i " + QuoteShellWord(targetPath), targetFolder);
    bool administrator = false;
    if (!IsAdministrator(administrator) || !administrator) {
        // The user now knows what to do; the launch is not reported as failed.
        fe.MessageBox("You need administrators privilege to run the installation", "Warning",
                      Box::Ok | Box::IconStop);
        return true;
    }
    return ShellStarted("open", targetPath, "", targetFolder);
}

}  // namespace

#ifdef _WIN32

bool QueryWindowsVersion(int& product) { return QuerySystemProduct(product); }

bool IsAdministrator(bool& flag) { return IsUserAdministrator(flag); }

#else

bool QueryWindowsVersion(int& product)
{
    product = WindowsProduct::Other;
    return true;
}

// An Other system has no administrator account this program could use.
bool IsAdministrator(bool& flag)
{
    flag = false;
    return true;
}

#endif

bool LaunchInstaller(FrontEnd& fe, int kind, const std::string& targetPath, const std::string& targetFolder)
{
    int product = WindowsProduct::Other;
    QueryWindowsVersion(product);
    std::optional<VistaWarningDlg> pleaseWait;
    if (AsksForElevation(product))
        pleaseWait.emplace(fe);
    switch (kind) {
    case kInstallerExe:
        return LaunchExe(product, targetPath, targetFolder);
    case kInstallerMsi:
        return LaunchMsi(fe, product, targetPath, targetFolder);
    default:
        return false;
    }
}

}  // namespace haulmark
