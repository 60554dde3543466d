/*
 * Windows tests for the folder helpers under the settings stores and for the stores themselves.
 * GetSpecialFolderPath takes HAULMARK_LOCAL_APPDATA or HAULMARK_COMMON_APPDATA when set and
 * otherwise asks the shell. The folder helpers make paths level by level, single folders and
 * shared folders, and FolderOf cuts a path to its folder. The fixture points both variables at
 * fresh TempDirs, and the files written must equal the Linux golden files.
 */
#include <gtest/gtest.h>

#include "config/Folders.h"
#include "config/SharedSettingsStore.h"
#include "config/UserSettingsStore.h"
#include "platform/FileSystem.h"
#include "platform/windows/SystemFolders.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"
#include "GoldenUserSettings.h"
#include "WindowsTestSupport.h"

#ifndef HAULMARK_TEST_DATA_DIR
#error "HAULMARK_TEST_DATA_DIR must name tests/data"
#endif

// The settings folders and files on Windows: where they lie, how their
// folders are made, and that the files come out as on Linux.

namespace haulmark {
namespace {

using test::NamesIn;
using test::ReadFileBytes;
using test::ScopedEnv;
using test::TempDir;
using test::WriteFileBytes;

std::string Golden(const std::string& name)
{
    return ReadFileBytes(std::string(HAULMARK_TEST_DATA_DIR) + "/golden/" + name);
}

TEST(FoldersWindows, ApplicationDataComesFromTheOverrideElseTheShell)
{
    // The shell version reported must match the one read from shell32 and be at least 5.0.0.
    EXPECT_EQ(GetShellVersion(), Shell32Version());
    EXPECT_GE(GetShellVersion(), PackShellVersion(5, 0, 0));
    const struct {
        int folder;
        const char* variable;
    } cases[] = {{kLocalAppDataFolder, "HAULMARK_LOCAL_APPDATA"}, {kCommonAppDataFolder, "HAULMARK_COMMON_APPDATA"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.variable);
        {
            // The nested block limits how long the override is in place.
            ScopedEnv set(c.variable, "C:\\elsewhere");
            EXPECT_EQ(GetSpecialFolderPath(c.folder), "C:\\elsewhere");
        }
        // nullopt removes the variable, so the path comes from the shell, which must give a
        // non-empty folder.
        ScopedEnv unset(c.variable, std::nullopt);
        const std::string shell = GetSpecialFolderPath(c.folder);
        EXPECT_EQ(shell, ShellFolderPath(c.folder));
        EXPECT_FALSE(shell.empty());
    }
    // The local and common folders must resolve to different places.
    EXPECT_NE(GetSpecialFolderPath(kLocalAppDataFolder), GetSpecialFolderPath(kCommonAppDataFolder));
}

TEST(FoldersWindows, FolderPathsAreMadeLevelByLevelFromTheDrive)
{
    TempDir dir;
    // Callers join some names with "/": both separators split.
    EXPECT_TRUE(CreateFolderPath(dir.File("a\\b/c")));
    EXPECT_TRUE(IsFolder(dir.File("a\\b\\c")));
    EXPECT_TRUE(CreateFolderPath(dir.File("a\\b/c")));  // already there
    // CreateFolder makes one level and takes a mode. Its parent must exist, as the missing\\child
    // case shows.
    EXPECT_TRUE(CreateFolder(dir.File("a\\d"), 0755));
    EXPECT_TRUE(IsFolder(dir.File("a\\d")));
    EXPECT_FALSE(CreateFolder(dir.File("missing\\child")));

    WriteFileBytes(dir.File("plain"), "");
    // A plain file in the way makes each helper fail, including CreateSharedFolder, and blocks any
    // path below it.
    EXPECT_FALSE(CreateFolder(dir.File("plain")));
    EXPECT_FALSE(CreateFolderPath(dir.File("plain\\below")));
    EXPECT_FALSE(CreateSharedFolder(dir.File("plain")));

    EXPECT_TRUE(CreateSharedFolder(dir.File("shared")));
    // Making the shared folder a second time succeeds, so an existing folder is accepted.
    EXPECT_TRUE(CreateSharedFolder(dir.File("shared")));
    EXPECT_TRUE(IsFolder(dir.File("shared")));

    const struct {
        const char* path;
        const char* folder;
    } cases[] = {{"C:\\a\\b\\file.exe", "C:\\a\\b\\"}, {"C:\\a/file.exe", "C:\\a/"}, {"file.exe", ""}};
    for (const auto& c : cases)
        EXPECT_EQ(FolderOf(c.path), c.folder) << c.path;
}

class SettingsWindowsTest : public testing::Test {
protected:
    std::string SharedFile() const { return common_.File("Kestrova\\Shared_Settings.xml"); }
    std::string UserFile() const { return local_.File("Kestrova\\UserSettings.xml"); }

    TempDir common_, local_;
    // Declared after the TempDirs, so common_ and local_ already exist when their paths are read
    // here.
    ScopedEnv commonVariable_{"HAULMARK_COMMON_APPDATA", common_.path()};
    ScopedEnv localVariable_{"HAULMARK_LOCAL_APPDATA", local_.path()};
};

TEST_F(SettingsWindowsTest, SharedFileIsWrittenInTheSameLayoutAsOnLinux)
{
    SharedSettingsStore store;
    EXPECT_FALSE(store.IsLoaded());
    store.SetHost("https://old.example/");
    store.SetHost("https://txn.example/service/txn.aspx");
    // Same calls and values as the Linux test, so the Windows file must equal the same golden file
    // byte for byte.
    store.SetOffer("6f1c2b1e-0d7a-4a43-9a55-3f7a1c0e9b21", "0A1B2C3D", "an older offer");
    store.SetOffer("6f1c2b1e-0d7a-4a43-9a55-3f7a1c0e9b21", "0A1B2C3D", "2b7e1516-28ae-4d2a-abf7-158809cf4f3c");
    store.SetBrand("6f1c2b1e-0d7a-4a43-9a55-3f7a1c0e9b21", "0A1B2C3D", "");
    store.SetSupportRetailer("6f1c2b1e-0d7a-4a43-9a55-3f7a1c0e9b21", "0A1B2C3D", "Retail & Sons");
    store.SetSupportPhone("6f1c2b1e-0d7a-4a43-9a55-3f7a1c0e9b21", "0A1B2C3D", "+1 555 0100");
    store.SetSupportEmai("6f1c2b1e-0d7a-4a43-9a55-3f7a1c0e9b21", "0A1B2C3D", "help@retail.example");
    store.SetOffer("6f1c2b1e-0d7a-4a43-9a55-3f7a1c0e9b21", "99999999", "second-offer");
    store.SetWatermark("2b7e1516-28ae-4d2a-abf7-158809cf4f3c", "/c/Kestrova/Resource/o/mark.bmp");
    store.SetBanner("2b7e1516-28ae-4d2a-abf7-158809cf4f3c", "/c/Kestrova/Resource/o/banner.bmp");
    ASSERT_TRUE(store.Save());

    EXPECT_EQ(ReadFileBytes(SharedFile()), Golden("shared-settings-new.xml"));
    EXPECT_EQ(NamesIn(common_.File("Kestrova")), std::vector<std::string>{"Shared_Settings.xml"});
    SharedSettingsStore reread;
    EXPECT_TRUE(reread.IsLoaded());
    EXPECT_EQ(reread.GetHost(), "https://txn.example/service/txn.aspx");
}

TEST_F(SettingsWindowsTest, UserFileIsWrittenInTheSameLayoutAsOnLinux)
{
    UserSettingsStore store;
    // The path uses backslashes from the override folder down.
    EXPECT_EQ(store.Path(), local_.path() + "\\Kestrova\\UserSettings.xml");
    test::FillGoldenUserSettings(store);
    ASSERT_TRUE(store.Save());
    EXPECT_EQ(ReadFileBytes(UserFile()), Golden("user-settings-new.xml"));
    EXPECT_EQ(NamesIn(local_.File("Kestrova")), std::vector<std::string>{"UserSettings.xml"});

    UserSettingsStore reread;
    ASSERT_TRUE(reread.IsLoaded());
    EXPECT_EQ(reread.GetDir("0A1B2C3D"), "/home/buyer/Downloads/Setup Tool.exe");
    EXPECT_EQ(reread.GetCompleted("0A1B2C3D"), "42");
}

// Every byte but zero comes back as saved, line ends and bytes from 0x80 on
// too: the files are written and read as bytes, never as text.
TEST_F(SettingsWindowsTest, EveryValueSavesAndLoadsBackByteForByte)
{
    std::string everyByte;
    for (int byte = 1; byte <= 0xFF; ++byte)
        everyByte += char(byte);
    // Lone CR and lone LF test each half of the CR LF pair alone. Each value is saved by one store
    // and read back by a fresh one.
    const std::string values[] = {everyByte, "line\r\nend", "\n", "\r", "Jos\xE9 M\xFCller"};
    for (const std::string& value : values) {
        UserSettingsStore store;
        store.SetDir("0A1B2C3D", value);
        ASSERT_TRUE(store.Save());
        UserSettingsStore reread;
        ASSERT_TRUE(reread.IsLoaded());
        EXPECT_EQ(reread.GetDir("0A1B2C3D"), value);
    }
}

TEST_F(SettingsWindowsTest, UnparsableFileIsReplacedAndABlockedFolderFails)
{
    // Only the shared folder is made in advance. CreateDirectoryA returns nonzero on success.
    ASSERT_TRUE(CreateDirectoryA(common_.File("Kestrova").c_str(), nullptr));
    WriteFileBytes(SharedFile(), "<Settings><Host Name=\"x\"");
    SharedSettingsStore store;
    EXPECT_FALSE(store.IsLoaded());
    store.SetHost("https://h/");
    ASSERT_TRUE(store.Save());
    EXPECT_EQ(ReadFileBytes(SharedFile()),
              "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<Settings>\n    <Host Name=\"https://h/\" />\n</Settings>\n");

    // A plain file in place of the user folder makes Save fail and is left untouched.
    WriteFileBytes(local_.File("Kestrova"), "a file where the folder should be");
    UserSettingsStore blocked;
    blocked.SetDir("0A1B2C3D", "C:\\x.exe");
    EXPECT_FALSE(blocked.Save());
    EXPECT_EQ(ReadFileBytes(local_.File("Kestrova")), "a file where the folder should be");
}

}  // namespace
}  // namespace haulmark
