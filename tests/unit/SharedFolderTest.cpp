// What one local user can plant in the folder every user shares, and what
// another user's copy of the program then does: it reads nothing but a small
// regular file, writes through no name the other user holds, never crashes
// and never waits for ever.
#include <algorithm>
#include <dirent.h>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

#include "config/BrandingFolder.h"
#include "config/Folders.h"
#include "config/SharedSettingsStore.h"
#include "config/UserSettingsStore.h"
#include "download/PartialFile.h"
#include "platform/File.h"
#include "platform/FileSystem.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"
#include "OtherUser.h"

namespace haulmark {
namespace {

using test::kUserA;
using test::kUserB;
using test::LinkModeOf;
using test::ModeOf;
using test::ReadFileBytes;
using test::RunAsUser;
using test::ScopedEnv;
using test::TempDir;
using test::WriteFileBytes;

constexpr const char* kHost = "https://txn.example/";
const std::string kFreshSharedFile = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<Settings>\n"
                                     "    <Host Name=\"https://txn.example/\" />\n</Settings>\n";
const std::string kUserSecrets = "<USER_SETTINGS><PROXY><AUTHENTICATION UserName=\"b\" Password=\"c2VjcmV0\" />"
                                 "</PROXY></USER_SETTINGS>\n";

std::string Flag(bool value) { return value ? "1" : "0"; }

std::string NestedElements(size_t depth)
{
    std::string text;
    for (size_t i = 0; i < depth; ++i)
        text += "<a>";
    for (size_t i = 0; i < depth; ++i)
        text += "</a>";
    return text;
}

// Writes bytes as a file every user may write, whatever the umask.
bool PutOpenFile(const std::string& path, const std::string& bytes)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    const bool written = fd >= 0 && WriteAllTo(fd, bytes.data(), bytes.size()) && ::fchmod(fd, 0666) == 0;
    if (fd >= 0)
        ::close(fd);
    return written;
}

// What user A may leave under a name in a folder that A may write to.
struct Plant {
    const char* what;
    std::function<bool(const std::string& path, const std::string& victim)> make;
};

const Plant kLink{"a link to user B's settings",
                  [](const std::string& path, const std::string& victim) {
                      return ::symlink(victim.c_str(), path.c_str()) == 0;
                  }};
const Plant kFolder{"a folder", [](const std::string& path, const std::string&) {
                        return ::mkdir(path.c_str(), 0777) == 0;
                    }};
const Plant kPipe{"a pipe", [](const std::string& path, const std::string&) {
                      return ::mkfifo(path.c_str(), 0666) == 0 && ::chmod(path.c_str(), 0666) == 0;
                  }};
const Plant kHugeSparseFile{"a sparse file of 64 GiB", [](const std::string& path, const std::string&) {
                                return PutOpenFile(path, "") && ::truncate(path.c_str(), int64_t(1) << 36) == 0;
                            }};
const Plant kDeep60000{"a document 60,000 levels deep", [](const std::string& path, const std::string&) {
                           return PutOpenFile(path, NestedElements(60000));
                       }};
const Plant kDeep6000{"a document 6,000 levels deep", [](const std::string& path, const std::string&) {
                          return PutOpenFile(path, NestedElements(6000));
                      }};
const Plant kSecondName{"a second name of a file of user A's", [](const std::string& path, const std::string&) {
                            const std::string other = FolderOf(path) + "notes-of-a";
                            return PutOpenFile(other, "A's own notes") && ::link(other.c_str(), path.c_str()) == 0;
                        }};

// A folder every user shares (made by root, 1777) and user B's own settings
// folder, holding B's settings with the enciphered proxy password.
class SharedFolderTest : public testing::Test {
protected:
    void SetUp() override
    {
        test::OpenToOtherUsers(root_.path());
        ASSERT_EQ(::mkdir(Common().c_str(), 0755), 0);
        ASSERT_TRUE(CreateSharedFolder(SharedFolder()));
        ASSERT_EQ(::mkdir(root_.File("local").c_str(), 0700), 0);
        ASSERT_EQ(::mkdir(UserFolder().c_str(), 0700), 0);
        WriteFileBytes(UserFile(), kUserSecrets);
        ASSERT_EQ(::chmod(UserFile().c_str(), 0600), 0);
        for (const std::string& path : {root_.File("local"), UserFolder(), UserFile()})
            ASSERT_EQ(::chown(path.c_str(), kUserB, kUserB), 0);
    }

    std::string Common() const { return root_.File("common"); }
    std::string SharedFolder() const { return Common() + "/Kestrova"; }
    std::string SharedFile() const { return SharedFolder() + "/Shared_Settings.xml"; }
    std::string UserFolder() const { return root_.File("local/Kestrova"); }
    std::string UserFile() const { return UserFolder() + "/UserSettings.xml"; }

    // User A plants under path; user B's settings are the victim of a link.
    void PlantAsUserA(const Plant& plant, const std::string& path)
    {
        const std::string victim = UserFile();
        const test::ChildRun planted =
            RunAsUser(kUserA, [&] { return plant.make(path, victim) ? "planted" : "refused"; });
        ASSERT_EQ(planted.report, "planted") << plant.what;
    }

    // User B's settings are as they were: bytes and mode.
    void ExpectUserSettingsUntouched()
    {
        EXPECT_EQ(ReadFileBytes(UserFile()), kUserSecrets);
        EXPECT_EQ(LinkModeOf(UserFile()), S_IFREG | 0600u);
    }

    std::vector<std::string> SharedFolderEntries() const
    {
        std::vector<std::string> names;
        if (DIR* dir = ::opendir(SharedFolder().c_str())) {
            while (const dirent* entry = ::readdir(dir))
                if (entry->d_name[0] != '.')
                    names.push_back(entry->d_name);
            ::closedir(dir);
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    TempDir root_;
    ScopedEnv common_{"HAULMARK_COMMON_APPDATA", root_.File("common")};
    ScopedEnv local_{"XDG_DATA_HOME", root_.File("local")};
};

// User B's copy loads the shared settings, sets the host, saves, and loads
// them again.
std::string LoadSetSaveReload()
{
    SharedSettingsStore store;
    const std::string first = "loaded=" + Flag(store.IsLoaded()) + " host=" + store.GetHost();
    store.SetHost(kHost);
    const bool saved = store.Save();
    return first + " saved=" + Flag(saved) + " reread=" + SharedSettingsStore().GetHost();
}

TEST_F(SharedFolderTest, WhatAnotherUserPlantsAsTheSharedFileIsNeitherTrustedNorWrittenThrough)
{
    const std::string replaced = "loaded=0 host= saved=1 reread=" + std::string(kHost);
    const std::string leftAlone = "loaded=0 host= saved=0 reread=";
    const struct {
        const Plant& plant;
        std::string expected;  // B's copy: loaded, host, saved, host read again
        unsigned typeAfter;    // what stands under the name afterwards
    } cases[] = {
        {kLink, leftAlone, S_IFLNK},
        {kFolder, leftAlone, S_IFDIR},
        {kPipe, leftAlone, S_IFIFO},
        // Other users' regular files are written in place, as documented.
        {kHugeSparseFile, replaced, S_IFREG},
        {kDeep60000, replaced, S_IFREG},
        {kDeep6000, replaced, S_IFREG},
        {kSecondName, leftAlone, S_IFREG},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.plant.what);
        PlantAsUserA(c.plant, SharedFile());
        const test::ChildRun run = RunAsUser(kUserB, LoadSetSaveReload);
        ASSERT_TRUE(run.ended) << "hung";
        EXPECT_FALSE(run.crashed);
        EXPECT_EQ(run.report, c.expected);

        EXPECT_EQ(LinkModeOf(SharedFile()) & S_IFMT, c.typeAfter);
        ExpectUserSettingsUntouched();
        if (c.expected == replaced) {
            EXPECT_EQ(ReadFileBytes(SharedFile()), kFreshSharedFile);
            EXPECT_EQ(ModeOf(SharedFile()), 0666u);  // user A's, as A left it
        }
        if (&c.plant == &kSecondName) {
            EXPECT_EQ(ReadFileBytes(SharedFolder() + "/notes-of-a"), "A's own notes");
            std::filesystem::remove(SharedFolder() + "/notes-of-a");
        }
        // No temporary file of B's is left behind.
        EXPECT_EQ(SharedFolderEntries(), std::vector<std::string>{"Shared_Settings.xml"});
        std::filesystem::remove_all(SharedFile());
    }
}

TEST_F(SharedFolderTest, AnotherUsersRegularFileIsReadAndRewrittenInPlace)
{
    ASSERT_EQ(RunAsUser(kUserA, [&] { return Flag(PutOpenFile(SharedFile(), kFreshSharedFile)); }).report, "1");
    const test::ChildRun first = RunAsUser(kUserB, [] {
        SharedSettingsStore store;
        const std::string host = store.GetHost();
        store.SetHost("https://other.example/");
        return host + " saved=" + Flag(store.Save());
    });
    EXPECT_EQ(first.report, std::string(kHost) + " saved=1");
    struct stat info;
    ASSERT_EQ(::lstat(SharedFile().c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, kUserA);
    EXPECT_NE(ReadFileBytes(SharedFile()).find("https://other.example/"), std::string::npos);
}

// User B's own settings folder: a damaged file, or anything but a file,
// costs nothing but the settings it does not hold.
TEST_F(SharedFolderTest, AnythingButASmallRegularFileAsTheUserFileIsIgnoredAndReplaced)
{
    const std::string elsewhere = root_.File("local/elsewhere.xml");
    const struct {
        const Plant& plant;
        std::string expected;  // loaded, status, saved, status read again
    } cases[] = {
        {kLink, "loaded=0 status= saved=1 reread=Complete"},
        {kFolder, "loaded=0 status= saved=0 reread="},
        {kPipe, "loaded=0 status= saved=1 reread=Complete"},
        {kHugeSparseFile, "loaded=0 status= saved=1 reread=Complete"},
        {kDeep60000, "loaded=0 status= saved=1 reread=Complete"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.plant.what);
        // The link leads to a settings file of B's that holds a status.
        const std::string target = "<USER_SETTINGS><PRODUCT ID=\"K\"><DOWNLOAD Status=\"InProgress\" />"
                                   "</PRODUCT></USER_SETTINGS>";
        std::filesystem::remove(UserFile());
        const test::ChildRun run = RunAsUser(kUserB, [&] {
            if (!PutOpenFile(elsewhere, target) || !c.plant.make(UserFile(), elsewhere))
                return std::string("not planted");
            UserSettingsStore store;
            const std::string first = "loaded=" + Flag(store.IsLoaded()) + " status=" + store.GetStatus("K");
            store.SetStatus("K", kStatusComplete);
            const bool saved = store.Save();
            return first + " saved=" + Flag(saved) + " reread=" + UserSettingsStore().GetStatus("K");
        });
        ASSERT_TRUE(run.ended) << "hung";
        EXPECT_FALSE(run.crashed);
        EXPECT_EQ(run.report, c.expected);
        EXPECT_EQ(ReadFileBytes(elsewhere), target);
        if (c.expected.find("saved=1") != std::string::npos) {
            EXPECT_EQ(LinkModeOf(UserFile()), S_IFREG | 0600u);
        }
        std::filesystem::remove_all(UserFile());
        std::filesystem::remove(elsewhere);
    }
}

// ------------------------------------------------------------ branding images

// What the transfer engine does with a final path: a partial file beside it,
// opened as it opens one (links followed), then renamed to the final name.
bool DownloadLikeTheTransfer(const std::string& finalPath, const std::string& bytes)
{
    const std::string partial = DerivePartialPath(finalPath);
    File file;
    return file.Open(partial, File::Mode::OpenOrCreate) && file.WriteAll(bytes.data(), bytes.size()) &&
           MoveFile(partial, finalPath);
}

TEST_F(SharedFolderTest, BrandingImagesAreNeverWrittenThroughAnotherUsersNames)
{
    const std::string offer = SharedFolder() + "/Resource/offer-1/";
    // A made the folders first, and planted links under the names B's
    // downloads use: the partial files and one final name.
    const std::string victim = UserFile();
    ASSERT_EQ(RunAsUser(kUserA, [&] {
                  BrandingFolder made(SharedFolder(), "offer-1");
                  bool planted = made.Ready();
                  for (const char* name : {"banner.QZR", "mark.QZR", "banner.bmp"})
                      planted = ::symlink(victim.c_str(), (offer + name).c_str()) == 0 && planted;
                  return Flag(planted);
              }).report,
              "1");

    const test::ChildRun run = RunAsUser(kUserB, [&] {
        BrandingFolder folder(SharedFolder(), "offer-1");
        std::string report = "ready=" + Flag(folder.Ready()) + " path=" + Flag(folder.Path() == offer);
        for (const char* name : {"banner.bmp", "mark.bmp"}) {
            const bool downloaded = DownloadLikeTheTransfer(folder.DownloadPath(name), std::string(name) + " bytes");
            report += std::string(" ") + name + "=" + Flag(downloaded && folder.Publish(name));
        }
        return report;
    });
    EXPECT_FALSE(run.crashed);
    // The banner's name is A's: B leaves it; the watermark is published.
    EXPECT_EQ(run.report, "ready=1 path=1 banner.bmp=0 mark.bmp=1");
    ExpectUserSettingsUntouched();
    EXPECT_EQ(LinkModeOf(offer + "banner.bmp") & S_IFMT, unsigned(S_IFLNK));
    EXPECT_EQ(ReadFileBytes(offer + "mark.bmp"), "mark.bmp bytes");
    struct stat info;
    ASSERT_EQ(::lstat((offer + "mark.bmp").c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, kUserB);
    EXPECT_EQ(info.st_mode & 0444, 0444u);
    // Nothing of B's private download folder is left.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(offer))
        names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"banner.QZR", "banner.bmp", "mark.QZR", "mark.bmp"}));
}

TEST_F(SharedFolderTest, BrandingFolderRefusesALinkOrAFileOnTheWay)
{
    const std::string bFolder = root_.File("local/b-images");
    ASSERT_EQ(::mkdir(bFolder.c_str(), 0700), 0);
    ASSERT_EQ(::chown(bFolder.c_str(), kUserB, kUserB), 0);
    const struct {
        const char* what;
        std::string name;
        bool link;
    } cases[] = {
        {"Resource is a link to a folder of B's", "/Resource", true},
        {"the offer's folder is a link", "/Resource/offer-1", true},
        {"the offer's folder is a file", "/Resource/offer-1", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(SharedFolder() + "/Resource");
        const std::string path = SharedFolder() + c.name;
        ASSERT_EQ(RunAsUser(kUserA, [&] {
                      if (c.name != "/Resource" && !CreateSharedFolder(SharedFolder() + "/Resource"))
                          return std::string("0");
                      return Flag(c.link ? ::symlink(bFolder.c_str(), path.c_str()) == 0 : PutOpenFile(path, ""));
                  }).report,
                  "1");
        const test::ChildRun run = RunAsUser(kUserB, [&] {
            BrandingFolder folder(SharedFolder(), "offer-1");
            return Flag(folder.Ready()) + Flag(folder.Publish("banner.bmp"));
        });
        EXPECT_EQ(run.report, "00");
        EXPECT_TRUE(std::filesystem::is_empty(bFolder));
    }
}

TEST_F(SharedFolderTest, BrandingFoldersAndImagesAreOpenToEveryUserWhateverTheUmask)
{
    const test::ScopedUmask mask(077);
    BrandingFolder folder(SharedFolder(), "offer-1");
    ASSERT_TRUE(folder.Ready());
    ASSERT_TRUE(DownloadLikeTheTransfer(folder.DownloadPath("banner.bmp"), "banner"));
    ASSERT_TRUE(folder.Publish("banner.bmp"));
    EXPECT_EQ(ModeOf(SharedFolder() + "/Resource"), 01777u);
    EXPECT_EQ(ModeOf(folder.Path()), 01777u);
    EXPECT_EQ(ModeOf(folder.Path() + "banner.bmp"), 0644u);
    // Another user reads it.
    EXPECT_EQ(RunAsUser(kUserA, [&] { return ReadFileBytes(folder.Path() + "banner.bmp"); }).report, "banner");
}

}  // namespace
}  // namespace haulmark
