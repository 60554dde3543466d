/*
 * Checks LaunchInstaller for each kind of installer in a LaunchFixture work folder: a runnable
 * .exe is started there, an .exe for another system goes to xdg-open, an .msi is refused with a
 * stop box for a user who is no administrator, and other kinds, missing files and unreadable files
 * are not launched. HasChildren confirms that nothing was started where none should be.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "LaunchFixture.h"
#include "app/DownloadSession.h"
#include "app/InstallerLaunch.h"
#include "app/VistaWarningDlg.h"
#include "support/ScriptedFrontEnd.h"

namespace haulmark {
namespace {

using test::HasChildren;
using test::LaunchFixture;
using test::ScriptedFrontEnd;

class InstallerLaunchTest : public LaunchFixture {
protected:
    std::string Target(const std::string& name) const { return Work() + "/" + name; }
    ScriptedFrontEnd fe_;
};

TEST_F(InstallerLaunchTest, TheSystemIsOtherWithoutAdministrator)
{
    // Both queries succeed here: the system reads as Other and the user as no administrator.
    int product = -1;
    EXPECT_TRUE(QueryWindowsVersion(product));
    EXPECT_EQ(product, WindowsProduct::Other);
    bool administrator = true;
    EXPECT_TRUE(IsAdministrator(administrator));
    EXPECT_FALSE(administrator);
}

TEST_F(InstallerLaunchTest, AnExeIsOpenedInItsFolder)
{
    WriteScript(Target("setup.exe"));
    EXPECT_TRUE(LaunchInstaller(fe_, kInstallerExe, Target("setup.exe"), Work()));
    EXPECT_EQ(MarkerIn(Work()), MarkerFor(Work()));
    EXPECT_TRUE(fe_.Boxes().empty());
    EXPECT_EQ(fe_.PleaseWaitShownCount(), 0);
}

TEST_F(InstallerLaunchTest, AnExeForAnotherSystemGoesToXdgOpen)
{
    // The file starts with the MZ bytes of a Windows executable, so the launch hands it to
    // xdg-open with the path as its only argument.
    WritePlain(Target("setup.exe"), "MZ\x90");
    EXPECT_TRUE(LaunchInstaller(fe_, kInstallerExe, Target("setup.exe"), Work()));
    EXPECT_EQ(Recorded("xdg-open"), "arg=" + Target("setup.exe") + "\nend\n");
}

TEST_F(InstallerLaunchTest, AnMsiNeedsAnAdministratorTheUserIsToldSo)
{
    WritePlain(Target("setup.msi"), "an installer database");
    EXPECT_TRUE(LaunchInstaller(fe_, kInstallerMsi, Target("setup.msi"), Work()));
    const auto boxes = fe_.Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    // LaunchInstaller returns true though nothing runs: the user sees one stop box with OK
    // instead.
    EXPECT_EQ(boxes[0].first, "Warning: You need administrators privilege to run the installation");
    EXPECT_EQ(boxes[0].second, Box::Ok | Box::IconStop);
    EXPECT_FALSE(HasChildren());  // nothing was started
}

TEST_F(InstallerLaunchTest, NothingElseIsLaunched)
{
    WriteScript(Target("setup.zip"));
    EXPECT_FALSE(LaunchInstaller(fe_, kInstallerOther, Target("setup.zip"), Work()));
    // An unsupported kind and a missing file both return false without any box.
    EXPECT_FALSE(LaunchInstaller(fe_, kInstallerExe, Target("missing.exe"), Work()));
    EXPECT_TRUE(fe_.Boxes().empty());
    EXPECT_FALSE(HasChildren());
}

// Access denied is a failure to report, not a start: the user would
// otherwise see nothing happen. As root every file is readable, so the
// launch runs as nobody in a child process.
TEST_F(InstallerLaunchTest, AnExeThatCannotBeReadIsNotLaunched)
{
    // root_ is opened to others so that, run as nobody, only the target's own mode 0 stops the
    // read.
    ASSERT_EQ(chmod(root_.path().c_str(), 0755), 0);
    const std::string target = Target("setup.exe");
    WriteScript(target);
    ASSERT_EQ(chmod(target.c_str(), 0), 0);
    const auto launch = [&] {
        ScriptedFrontEnd fe;
        return LaunchInstaller(fe, kInstallerExe, target, Work()) ? std::string("launched") : "not launched";
    };
    std::optional<std::string> result;
    if (geteuid() == 0) {
        result = test::RunAsNobody(launch);
        // A system that cannot switch to nobody skips the test rather than failing it.
        if (!result)
            GTEST_SKIP() << "cannot run a child process as nobody (uid 65534) here";
    } else {
        result = launch();
    }
    EXPECT_EQ(*result, "not launched");
}

TEST(VistaWarningDlg, ShowsPleaseWaitWhileItLives)
{
    ScriptedFrontEnd fe;
    {
        // The please-wait notice is shown while pleaseWait lives, hidden when it is destroyed, and
        // shown exactly once.
        VistaWarningDlg pleaseWait(fe);
        EXPECT_TRUE(fe.PleaseWaitShown());
    }
    EXPECT_FALSE(fe.PleaseWaitShown());
    EXPECT_EQ(fe.PleaseWaitShownCount(), 1);
}

}  // namespace
}  // namespace haulmark
