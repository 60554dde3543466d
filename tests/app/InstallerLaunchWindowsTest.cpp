// The installer launch under Wine, which reports itself as a system that asks
// for elevation ("runas" starts the program there without elevating).

#include <chrono>
#include <gtest/gtest.h>
#include <thread>

#include "app/DownloadSession.h"
#include "app/InstallerLaunch.h"
#include "support/ScriptedFrontEnd.h"
#include "support/TempDir.h"

namespace haulmark::test {
namespace {

bool AsksForElevation()
{
    int product = WindowsProduct::Other;
    return QueryWindowsVersion(product) &&
           (product == WindowsProduct::Vista || product == WindowsProduct::Server2008);
}

// A guard against hanging, not a speed check.
bool AppearsWithin(const std::string& path, std::chrono::milliseconds wait)
{
    const auto deadline = std::chrono::steady_clock::now() + wait;
    while (!PathExists(path) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return PathExists(path);
}

// A package is installed by the system's msiexec, never by a program of that
// name that lies beside the package, in the folder it was downloaded into;
// the "Please wait" window shows while the request is made.
TEST(InstallerLaunchWindows, APackageGoesToTheSystemsMsiexecNotToOneBesideIt)
{
    if (!AsksForElevation())
        GTEST_SKIP() << "the system does not start packages through an elevation request";
    TempDir downloads;
    CopyExecutable(HAULMARK_LAUNCH_MARKER, downloads.File("msiexec.exe"));
    const std::string package = downloads.File("set up.msi");
    WriteFileBytes(package, "not a package: the system's msiexec refuses it and ends");
    ScriptedFrontEnd fe;
    EXPECT_TRUE(LaunchInstaller(fe, kInstallerMsi, package, downloads.path()));
    EXPECT_EQ(fe.PleaseWaitShownCount(), 1);
    EXPECT_FALSE(fe.PleaseWaitShown());
    EXPECT_TRUE(fe.Boxes().empty());
    // The planted program writes its marker at once when started.
    EXPECT_FALSE(AppearsWithin(downloads.File("marker"), std::chrono::seconds(5)));
}

}  // namespace
}  // namespace haulmark::test
