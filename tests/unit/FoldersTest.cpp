#include <cstdlib>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "config/Folders.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"

namespace haulmark {
namespace {

using test::ScopedEnv;

TEST(Folders, LocalAndCommonApplicationData)
{
    {
        ScopedEnv data("XDG_DATA_HOME", "/x/data");
        EXPECT_EQ(GetSpecialFolderPath(kLocalAppDataFolder), "/x/data");
    }
    {
        ScopedEnv data("XDG_DATA_HOME", std::nullopt);
        ScopedEnv home("HOME", "/home/buyer");
        EXPECT_EQ(GetSpecialFolderPath(kLocalAppDataFolder), "/home/buyer/.local/share");
    }
    {
        ScopedEnv data("XDG_DATA_HOME", std::nullopt);
        ScopedEnv home("HOME", std::nullopt);
        EXPECT_EQ(GetSpecialFolderPath(kLocalAppDataFolder), "");
    }
    {
        ScopedEnv common("HAULMARK_COMMON_APPDATA", "/srv/common");
        EXPECT_EQ(GetSpecialFolderPath(kCommonAppDataFolder), "/srv/common");
    }
    {
        ScopedEnv common("HAULMARK_COMMON_APPDATA", std::nullopt);
        EXPECT_EQ(GetSpecialFolderPath(kCommonAppDataFolder), "/var/lib");
    }
    EXPECT_EQ(GetSpecialFolderPath(26), "");
    EXPECT_EQ(GetShellVersion(), PackShellVersion(6, 0, 6000));
    EXPECT_EQ(PackShellVersion(6, 0, 6000), 0x0006000017700000ull);
}

TEST(Folders, GrantEveryoneAccessAddsReadAndWrite)
{
    test::TempDir dir;
    const std::string file = dir.File("f");
    test::WriteFileBytes(file, "x");
    chmod(file.c_str(), 0600);
    ASSERT_TRUE(GrantEveryoneAccess(file, false));
    struct stat info;
    stat(file.c_str(), &info);
    EXPECT_EQ(info.st_mode & 0777, 0666u);
    ASSERT_TRUE(GrantEveryoneAccess(file, true));
    stat(file.c_str(), &info);
    EXPECT_EQ(info.st_mode & 0777, 0777u);
    EXPECT_FALSE(GrantEveryoneAccess(dir.File("missing"), false));
}

TEST(Folders, CreateFolderKeepsItsModeAndAcceptsAnExistingOne)
{
    test::TempDir dir;
    const mode_t old = umask(022);
    EXPECT_TRUE(CreateFolder(dir.File("shared"), 01777));
    umask(old);
    struct stat info;
    stat(dir.File("shared").c_str(), &info);
    EXPECT_EQ(info.st_mode & 07777, 01777u);
    EXPECT_TRUE(CreateFolder(dir.File("shared"), 0755));
    EXPECT_FALSE(CreateFolder(dir.File("missing/child"), 0755));
    EXPECT_TRUE(CreateFolderPath(dir.File("a/b/c"), 0700));
    test::WriteFileBytes(dir.File("plain"), "");
    EXPECT_FALSE(CreateFolder(dir.File("plain"), 0755));
    EXPECT_EQ(FolderOf("/a/b/file.exe"), "/a/b/");
    EXPECT_EQ(FolderOf("file.exe"), "");
}

}  // namespace
}  // namespace haulmark
