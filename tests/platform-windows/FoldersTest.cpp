#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/FileSystem.h"
#include "platform/windows/SystemFolders.h"
#include "WindowsTestSupport.h"
#include <aclapi.h>

namespace haulmark {
namespace {

// The Unix path of a C: path inside the test's Wine prefix, seen through
// Wine's Z: drive (the whole Unix tree).
std::string InPrefixThroughZ(const std::string& path)
{
    const char* prefix = std::getenv("WINEPREFIX");
    if (!prefix || path.size() < 2 || (path[0] != 'C' && path[0] != 'c') || path[1] != ':')
        return std::string();
    std::string unixPath = std::string("Z:") + prefix + "\\drive_c" + path.substr(2);
    for (char& c : unixPath)
        if (c == '/')
            c = '\\';
    return unixPath;
}

TEST(WindowsFolders, ApplicationDataFoldersLieInTheTestPrefix)
{
    for (const int csidl : {28, 35}) {
        const std::string folder = ShellFolderPath(csidl);
        ASSERT_FALSE(folder.empty()) << csidl;
        EXPECT_TRUE(IsFolder(folder)) << folder;
        const std::string seen = InPrefixThroughZ(folder);
        ASSERT_FALSE(seen.empty()) << folder;
        EXPECT_TRUE(IsFolder(seen)) << seen;
    }
    EXPECT_TRUE(ShellFolderPath(-1).empty());
}

// Wine's shell32 says 6.0.2900, before the Downloads known folder: the
// caller then takes the shell folder. The call itself still answers here.
TEST(WindowsFolders, ShellVersionAndDownloadsFolderAnswer)
{
    const uint64_t version = Shell32Version();
    EXPECT_GE(version >> 48, 5u);
    std::string downloads;
    if (KnownDownloadsFolder(downloads)) {
        EXPECT_FALSE(downloads.empty());
        EXPECT_FALSE(InPrefixThroughZ(downloads).empty()) << downloads;
    }
}

// Whether the folder's DACL grants the local Users group the right to write.
bool UsersMayWrite(const std::string& folder)
{
    PACL acl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    std::string name = folder;
    if (GetNamedSecurityInfoA(name.data(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &acl,
                              nullptr, &descriptor) != ERROR_SUCCESS)
        return false;
    SID_IDENTIFIER_AUTHORITY ntAuthority = SECURITY_NT_AUTHORITY;
    PSID users = nullptr;
    AllocateAndInitializeSid(&ntAuthority, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_USERS, 0, 0, 0, 0, 0, 0,
                             &users);
    bool granted = false;
    for (DWORD i = 0; acl && i < acl->AceCount; ++i) {
        void* ace = nullptr;
        if (!GetAce(acl, i, &ace))
            continue;
        const auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
        if (allowed->Header.AceType == ACCESS_ALLOWED_ACE_TYPE &&
            EqualSid(users, const_cast<DWORD*>(&allowed->SidStart)) &&
            (allowed->Mask & FILE_GENERIC_WRITE) == FILE_GENERIC_WRITE &&
            (allowed->Header.AceFlags & (OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE)) ==
                (OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE))
            granted = true;
    }
    FreeSid(users);
    LocalFree(descriptor);
    return granted;
}

TEST(WindowsFolders, SharedFolderGrantsUsersModify)
{
    test::ScratchFolder parent;
    const std::string shared = parent.File("Kestrova");
    ASSERT_TRUE(CreateSharedFolderForUsers(shared));
    EXPECT_TRUE(IsFolder(shared));
    EXPECT_TRUE(CreateSharedFolderForUsers(shared));  // already there
    const std::string file = parent.File("a-file");
    ASSERT_TRUE(test::WriteWholeFile(file, "x"));
    EXPECT_FALSE(CreateSharedFolderForUsers(file));
    const bool granted = UsersMayWrite(shared);
    RemoveDirectoryA(shared.c_str());
    // Wine keeps a file's rights as Unix mode bits only and forgets the
    // Users entry: the grant is seen on Windows alone.
    if (!granted && std::getenv("WINEPREFIX"))
        GTEST_SKIP() << "Wine does not keep the folder's access list";
    EXPECT_TRUE(granted);
}

}  // namespace
}  // namespace haulmark
