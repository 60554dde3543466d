#include <chrono>
#include <gtest/gtest.h>
#include <optional>
#include <thread>

#include "app/DownloadSession.h"
#include "app/InstallerLaunch.h"
#include "app/TargetSelection.h"
#include "config/Folders.h"
#include "platform/FileSystem.h"
#include "platform/windows/SystemInfo.h"
#include "support/TempDir.h"
#include "RecordingFrontEnd.h"
#include "WindowsTestSupport.h"

#ifndef HAULMARK_LAUNCH_MARKER
#error "HAULMARK_LAUNCH_MARKER must name the launch marker program"
#endif

// The target checks and the installer launch on Windows paths, with the
// system's own answers.

namespace haulmark {
namespace {

using test::NamesIn;
using test::ReadFileBytes;
using test::RecordingFrontEnd;
using test::TempDir;
using test::WriteFileBytes;

class ValidateTargetWindowsTest : public testing::Test {
protected:
    // Every case checks the same file name; only the target path and its folder change from call
    // to call.
    ValidateTargetWindowsTest() { session_.fileName = "setup.exe"; }

    bool Validate(const std::string& targetPath)
    {
        session_.targetPath = targetPath;
        // The folder is taken from the path here, so the two session fields always describe the
        // same target.
        session_.targetFolder = FolderPartOf(targetPath);
        return ValidateTarget(fe_, session_);
    }

    TempDir root_;
    RecordingFrontEnd fe_;
    DownloadSession session_;
};

TEST_F(ValidateTargetWindowsTest, MissingFoldersBelowTheDriveAreMade)
{
    // Makes sure the temporary root is a drive-letter path: in "C:\..." characters 1 and 2 are
    // ":\", so the folders made below hang under a drive.
    ASSERT_EQ(root_.path().substr(1, 2), ":\\");
    const std::string target = root_.File("a\\b\\c\\setup.exe");
    EXPECT_TRUE(Validate(target));
    EXPECT_TRUE(IsFolder(root_.File("a\\b\\c")));
    // Validation only makes the missing folders, asking nothing; the file itself is not created.
    EXPECT_FALSE(FileExists(target));
    EXPECT_EQ(session_.targetPath, target);
    EXPECT_TRUE(fe_.boxes.empty());
}

TEST_F(ValidateTargetWindowsTest, ExistingNamesAreReplacedOnlyWhenTheUserSaysSo)
{
    // A folder given an exe name, so the first case meets a directory where a file is expected.
    ASSERT_TRUE(CreateDirectoryA(root_.File("folder.exe").c_str(), nullptr));
    WriteFileBytes(root_.File("setup.exe"), "old");
    const struct {
        const char* name;
        std::vector<int> answers;
        bool accepted;
        const char* caption;
    } cases[] = {
        {"folder.exe", {}, false, "Directory exists."},
        {"setup.exe", {Answer::No}, false, "File exists."},
        {"setup.exe", {Answer::Yes}, true, "File exists."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fe_.boxes.clear();
        fe_.answers = c.answers;
        EXPECT_EQ(Validate(root_.File(c.name)), c.accepted);
        // Each case shows exactly one box, and its caption is the text before the first ':'. The
        // folder case has no queued answer and is refused without asking.
        ASSERT_EQ(fe_.boxes.size(), 1u);
        EXPECT_EQ(fe_.boxes[0].first.substr(0, fe_.boxes[0].first.find(':')), c.caption);
    }
    // The Yes case only accepts the name: validation itself never wrote over the old bytes.
    EXPECT_EQ(ReadFileBytes(root_.File("setup.exe")), "old");
}

// The probe writes and removes its own file; one of the user's under its
// name stays as it was.
TEST_F(ValidateTargetWindowsTest, TheWriteProbeLeavesNothingBehindAndAFileOfItsNameAlone)
{
    EXPECT_TRUE(Validate(root_.File("setup.exe")));
    EXPECT_TRUE(NamesIn(root_.path()).empty());
    WriteFileBytes(root_.File("KestrovaTest.tmp"), "the user's");
    EXPECT_TRUE(Validate(root_.File("setup.exe")));
    // The user's file is still the only entry and keeps its bytes.
    EXPECT_EQ(NamesIn(root_.path()), std::vector<std::string>{"KestrovaTest.tmp"});
    EXPECT_EQ(ReadFileBytes(root_.File("KestrovaTest.tmp")), "the user's");
}

// Shells from 6.0.6000 on name a Downloads folder; older ones (Wine's says
// 6.0.2900) leave the current directory.
TEST(DefaultDownloadFolderWindows, IsTheKnownFolderOnNewShellsElseTheCurrentDirectory)
{
    const std::string folder = DefaultDownloadFolder();
    EXPECT_TRUE(IsFolder(folder)) << folder;
    // Versions are compared packed; for example 6.0.2900 packs below 6.0.6000, so that shell must
    // leave the current directory.
    if (GetShellVersion() < PackShellVersion(6, 0, 6000))
        EXPECT_EQ(folder, CurrentDirectory());
    else
        EXPECT_NE(folder, CurrentDirectory());
}

// Polls every 10 ms for up to 3000 rounds, about 30 seconds, then returns the file's bytes, or
// nullopt if it never appeared.
std::optional<std::string> WaitForFile(const std::string& path)
{
    // A guard against hanging, not a speed check.
    for (int i = 0; i < 3000 && !FileExists(path); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return FileExists(path) ? std::optional<std::string>(ReadFileBytes(path)) : std::nullopt;
}

TEST(InstallerLaunchWindows, TheSystemAndTheAdministratorCheckAreTheSystemsOwn)
{
    int product = -1, system = -2;
    ASSERT_TRUE(QueryWindowsVersion(product));
    ASSERT_TRUE(QuerySystemProduct(system));
    EXPECT_EQ(product, system);
    bool administrator = false, member = true;
    ASSERT_TRUE(IsAdministrator(administrator));
    ASSERT_TRUE(IsUserAdministrator(member));
    EXPECT_EQ(administrator, member);
}

// An installer program is opened in its folder; on the systems that ask for
// elevation the "Please wait" window shows while it starts.
TEST(InstallerLaunchWindows, AnExeIsStartedInItsFolder)
{
    TempDir work;
    // The space in the name means the launch must cope with a path that has a space in it.
    const std::string installer = work.File("set up.exe");
    ASSERT_TRUE(CopyFileA(HAULMARK_LAUNCH_MARKER, installer.c_str(), FALSE));
    RecordingFrontEnd fe;
    EXPECT_TRUE(LaunchInstaller(fe, kInstallerExe, installer, work.path()));
    // The marker writes its working directory and then "end". Comparing the optional also fails
    // when no file appeared.
    EXPECT_EQ(WaitForFile(work.File("marker")), "cwd=" + work.path() + "\nend\n");
    int product = WindowsProduct::Other;
    QueryWindowsVersion(product);
    const bool asksForElevation = product == WindowsProduct::Vista || product == WindowsProduct::Server2008;
    const std::vector<bool> shown = asksForElevation ? std::vector<bool>{true, false} : std::vector<bool>();
    // pleaseWait records each show (true) and hide (false), so an elevating system expects one
    // show and then one hide.
    EXPECT_EQ(fe.pleaseWait, shown);
    EXPECT_TRUE(fe.boxes.empty());
    // A missing program, and a program launched as the wrong installer kind, both return false.
    EXPECT_FALSE(LaunchInstaller(fe, kInstallerExe, work.File("missing.exe"), work.path()));
    EXPECT_FALSE(LaunchInstaller(fe, kInstallerOther, installer, work.path()));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // let the program end before its folder goes
}

}  // namespace
}  // namespace haulmark
