/*
 * Tests the POSIX folder helpers: folder paths taken from environment variables with their
 * fallbacks, granting access to everyone, creating folders under different umasks, and refusing
 * links or files where a folder or plain file is expected. Each block of environment cases holds
 * its variables in a ScopedEnv, so no case sees another's settings. Folder tests work inside their
 * own TempDir and check results with stat, so the mode bits seen are the ones the helpers left.
 */
#include <cstdlib>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "config/Folders.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"
#include "OtherUser.h"

namespace haulmark {
namespace {

using test::ScopedEnv;

TEST(Folders, LocalAndCommonApplicationData)
{
    {
        // A set XDG_DATA_HOME is returned as it stands, with nothing appended.
        ScopedEnv data("XDG_DATA_HOME", "/x/data");
        EXPECT_EQ(GetSpecialFolderPath(kLocalAppDataFolder), "/x/data");
    }
    {
        // Without XDG_DATA_HOME the path falls back to HOME followed by "/.local/share".
        ScopedEnv data("XDG_DATA_HOME", std::nullopt);
        ScopedEnv home("HOME", "/home/buyer");
        EXPECT_EQ(GetSpecialFolderPath(kLocalAppDataFolder), "/home/buyer/.local/share");
    }
    {
        // With neither variable there is no fallback left, so the result is an empty string rather
        // than a guessed folder.
        ScopedEnv data("XDG_DATA_HOME", std::nullopt);
        ScopedEnv home("HOME", std::nullopt);
        EXPECT_EQ(GetSpecialFolderPath(kLocalAppDataFolder), "");
    }
    {
        ScopedEnv common("HAULMARK_COMMON_APPDATA", "/srv/common");
        EXPECT_EQ(GetSpecialFolderPath(kCommonAppDataFolder), "/srv/common");
    }
    {
        // Without the override the common folder falls back to the fixed "/var/lib".
        ScopedEnv common("HAULMARK_COMMON_APPDATA", std::nullopt);
        EXPECT_EQ(GetSpecialFolderPath(kCommonAppDataFolder), "/var/lib");
    }
    // A plain number is accepted as a folder id; 26 is expected to give an empty path.
    EXPECT_EQ(GetSpecialFolderPath(26), "");
    EXPECT_EQ(GetShellVersion(), PackShellVersion(6, 0, 6000));
    // The expected value puts 6, 0 and 6000 (0x1770) in successive 16-bit fields from the top,
    // leaving the lowest field zero.
    EXPECT_EQ(PackShellVersion(6, 0, 6000), 0x0006000017700000ull);
}

TEST(Folders, GrantEveryoneAccessAddsReadAndWrite)
{
    test::TempDir dir;
    const std::string file = dir.File("f");
    test::WriteFileBytes(file, "x");
    // The mode starts at a known 0600 whatever the umask gave, so the later checks see only what
    // the grant added.
    chmod(file.c_str(), 0600);
    ASSERT_TRUE(GrantEveryoneAccess(file, false));
    struct stat info;
    stat(file.c_str(), &info);
    // Read and write are added for group and others: 0600 becomes 0666.
    EXPECT_EQ(info.st_mode & 0777, 0666u);
    ASSERT_TRUE(GrantEveryoneAccess(file, true));
    stat(file.c_str(), &info);
    // With the executable flag, execute is added for all three classes as well: 0666 becomes 0777.
    EXPECT_EQ(info.st_mode & 0777, 0777u);
    EXPECT_FALSE(GrantEveryoneAccess(dir.File("missing"), false));
}

TEST(Folders, CreateFolderKeepsItsModeAndAcceptsAnExistingOne)
{
    test::TempDir dir;
    // Under umask 022 a plain mkdir of 01777 would lose group and other write; the folder must
    // still end up at 01777.
    const mode_t old = umask(022);
    EXPECT_TRUE(CreateFolder(dir.File("shared"), 01777));
    // The old umask is restored at once so later tests are not affected.
    umask(old);
    struct stat info;
    stat(dir.File("shared").c_str(), &info);
    EXPECT_EQ(info.st_mode & 07777, 01777u);
    // An existing folder counts as success even when the requested mode differs.
    EXPECT_TRUE(CreateFolder(dir.File("shared"), 0755));
    // CreateFolder makes one level only, so a missing parent makes it fail.
    EXPECT_FALSE(CreateFolder(dir.File("missing/child"), 0755));
    // CreateFolderPath makes the missing parents "a" and "a/b" as well.
    EXPECT_TRUE(CreateFolderPath(dir.File("a/b/c"), 0700));
    test::WriteFileBytes(dir.File("plain"), "");
    // A plain file standing at the name is not taken as a folder.
    EXPECT_FALSE(CreateFolder(dir.File("plain"), 0755));
    // FolderOf keeps the trailing slash; a name with no slash has an empty folder.
    EXPECT_EQ(FolderOf("/a/b/file.exe"), "/a/b/");
    EXPECT_EQ(FolderOf("file.exe"), "");
}

TEST(Folders, NewFoldersFollowTheUmaskButSharedOnesAreOpenToAll)
{
    const struct {
        mode_t umask;
        unsigned folder;
    } cases[] = {{022, 0755}, {077, 0700}, {002, 0775}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.umask);
        test::TempDir dir;
        const test::ScopedUmask mask(c.umask);
        ASSERT_TRUE(CreateFolderPath(dir.File("a/b")));
        ASSERT_TRUE(CreateFolder(dir.File("a/c")));
        ASSERT_TRUE(CreateSharedFolder(dir.File("a/shared")));
        for (const char* folder : {"a", "a/b", "a/c"})
            EXPECT_EQ(test::ModeOf(dir.File(folder)), c.folder) << folder;
        // The shared folder gets kSharedFolderMode whatever the umask is.
        EXPECT_EQ(test::ModeOf(dir.File("a/shared")), kSharedFolderMode);
    }
}

TEST(Folders, SharedFolderIsTakenOnlyWhereAFolderStands)
{
    test::TempDir dir;
    const std::string real = dir.File("real");
    ASSERT_EQ(mkdir(real.c_str(), 0700), 0);
    ASSERT_EQ(symlink(real.c_str(), dir.File("link").c_str()), 0);
    test::WriteFileBytes(dir.File("file"), "");

    EXPECT_TRUE(CreateSharedFolder(real));
    // An existing folder is accepted without its mode being changed to the shared mode.
    EXPECT_EQ(test::ModeOf(real), 0700u);  // taken as found
    // A symbolic link to a folder, a plain file, and a missing parent are all refused.
    EXPECT_FALSE(CreateSharedFolder(dir.File("link")));
    EXPECT_FALSE(CreateSharedFolder(dir.File("file")));
    EXPECT_FALSE(CreateSharedFolder(dir.File("missing/shared")));
    // The link is still a link afterwards; nothing was put in its place.
    EXPECT_EQ(test::LinkModeOf(dir.File("link")) & S_IFMT, unsigned(S_IFLNK));

    // The folder comes back open: the one standing there, not another.
    const int parent = open(dir.path().c_str(), O_RDONLY | O_DIRECTORY);
    const int opened = OpenSharedFolderAt(parent, "real");
    struct stat held, named;
    ASSERT_GE(opened, 0);
    ASSERT_EQ(fstat(opened, &held), 0);
    ASSERT_EQ(stat(real.c_str(), &named), 0);
    // Equal inode numbers show that the returned descriptor holds the very folder the name points
    // to.
    EXPECT_EQ(held.st_ino, named.st_ino);
    // Opening through the parent descriptor refuses the link name too, with -1.
    EXPECT_EQ(OpenSharedFolderAt(parent, "link"), -1);
    close(opened);
    close(parent);
}

TEST(Folders, GrantEveryoneAccessLeavesWhatALinkNamesAlone)
{
    test::TempDir dir;
    const std::string file = dir.File("f");
    test::WriteFileBytes(file, "x");
    chmod(file.c_str(), 0600);
    ASSERT_EQ(symlink(file.c_str(), dir.File("link").c_str()), 0);
    // Granting access through a link fails rather than following it.
    EXPECT_FALSE(GrantEveryoneAccess(dir.File("link"), false));
    // The file the link points to keeps its 0600 mode.
    EXPECT_EQ(test::ModeOf(file), 0600u);
}

}  // namespace
}  // namespace haulmark
