#pragma once

#include <string>

#include "app/FrontEnd.h"

namespace haulmark {

// The system families the installer is started differently on.
namespace WindowsProduct {
constexpr int Vista = 0;
constexpr int Server2008 = 1;
constexpr int Win98 = 6;
constexpr int Win95 = 7;
constexpr int Other = 10;
}  // namespace WindowsProduct

// The system family: the running Windows's, always Other on Linux.
bool QueryWindowsVersion(int& product);
// True when it could tell; flag: whether the user may install for the
// whole machine (an enabled Administrators group on Windows; never on Linux).
bool IsAdministrator(bool& flag);

// Starts the downloaded installer of kind kInstallerExe or kInstallerMsi.
// False when it could not be started; true when it was, and also when the
// user was told that installing needs an administrator.
bool LaunchInstaller(FrontEnd& fe, int kind, const std::string& targetPath, const std::string& targetFolder);

}  // namespace haulmark
