/*
 * Runs the guarded file functions on Windows against symbolic links, hard links, folders and
 * renames, and checks that each one either does its work or refuses without touching any other
 * file. Every test builds its own files in a TempDir, calls the function under test, then checks
 * the outcome with ReadFileBytes, NamesIn and test::EveryoneIsAllowed. Tests that need a symbolic
 * link are skipped when one cannot be made.
 */
#include <cerrno>
#include <functional>
#include <gtest/gtest.h>

#include "config/BrandingFolder.h"
#include "config/Folders.h"
#include "config/XmlFile.h"
#include "platform/FileSystem.h"
#include "platform/GuardedFiles.h"
#include "support/TempDir.h"
#include "WindowsTestSupport.h"

// The guarded opens and replaces against what Wine really does with links,
// hard links, folders and renames.

namespace haulmark {
namespace {

using test::NamesIn;
using test::ReadFileBytes;
using test::TempDir;
using test::WriteFileBytes;

// Each check is handed a link (a reparse point) to a file or to a folder
// that holds a file "inside"; none may reach through it.
TEST(GuardedFilesWindows, ReparsePointsAreRefusedNotFollowed)
{
    TempDir dir;
    const std::string file = dir.File("real-file"), folder = dir.File("real-folder");
    WriteFileBytes(file, "kept");
    ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr));
    WriteFileBytes(folder + "\\inside", "kept");
    std::string reason;
    // Either link may fail to be made; the cause lands in reason and the test is skipped rather
    // than failed.
    if (!test::MakeSymbolicLink(dir.File("file-link"), file, false, reason) ||
        !test::MakeSymbolicLink(dir.File("folder-link"), folder, true, reason))
        GTEST_SKIP() << "no reparse point to test with: " << reason;

    // The parent is opened without following links and is shared by the cases that work relative
    // to a folder descriptor.
    const int parent = OpenFolderNoLink(dir.path());
    ASSERT_GE(parent, 0);
    // Each case returns true when the call refused the link. The contents of both targets are
    // checked after every case, so any case that followed a link and wrote through it would show
    // at once.
    const struct {
        const char* name;
        std::function<bool()> refused;
    } cases[] = {
        {"folder opened", [&] { return OpenFolderNoLink(dir.File("folder-link")) < 0; }},
        {"folder opened in parent", [&] { return OpenFolderNoLinkAt(parent, "folder-link") < 0; }},
        {"shared folder taken", [&] { return !CreateSharedFolder(dir.File("folder-link")); }},
        {"file rewritten", [&] { return OpenPlainFileToRewrite(dir.File("file-link"), 0600) < 0; }},
        {"file read", [&] {
             std::string bytes;
             return !ReadSmallRegularFile(dir.File("file-link"), 100, bytes);
         }},
        {"file opened to everyone", [&] { return !GrantEveryoneAccess(dir.File("file-link"), false); }},
        {"link published", [&] { return !PublishFileAt(parent, "file-link", parent); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(c.refused());
        EXPECT_EQ(ReadFileBytes(file), "kept");
        EXPECT_EQ(ReadFileBytes(folder + "\\inside"), "kept");
    }
    // No grant reached the real file through its link, checked after every case has run.
    EXPECT_FALSE(test::EveryoneIsAllowed(file, GENERIC_WRITE));
    CloseDescriptor(parent);

    // A settings file that is a link is read as missing, and saving replaces
    // the link itself, never what it names.
    TiXmlDocument document;
    EXPECT_FALSE(LoadXmlFile(document, dir.File("file-link")));
    auto saved = NewXmlDocument("Settings", ElementWith("Host", "Name", "h"));
    // The save itself succeeds even though the name held a link.
    ASSERT_TRUE(SaveXmlFile(*saved, dir.File("file-link"), 0600));
    EXPECT_EQ(ReadFileBytes(file), "kept");
    // The name now holds a regular file in place of the link.
    EXPECT_FALSE(test::IsReparsePoint(dir.File("file-link")));
}

TEST(GuardedFilesWindows, RenameReplacesTheTargetInOneStep)
{
    TempDir dir;
    // The old content is longer than the new, so a partly overwritten target would keep a tail of
    // old bytes.
    WriteFileBytes(dir.File("target"), "old bytes, longer than the new");
    WriteFileBytes(dir.File("new"), "new");
    ASSERT_TRUE(RenameReplacing(dir.File("new"), dir.File("target")));
    EXPECT_EQ(ReadFileBytes(dir.File("target")), "new");
    // Only the target name is left; the source name was moved, not copied.
    EXPECT_EQ(NamesIn(dir.path()), std::vector<std::string>{"target"});

    // A missing source fails with ENOENT and leaves the target's content as it was.
    EXPECT_FALSE(RenameReplacing(dir.File("missing"), dir.File("target")));
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(ReadFileBytes(dir.File("target")), "new");
}

// Saving writes a temporary file beside the old one and moves it over it:
// the old file is replaced whole and nothing else stays in the folder,
// whatever was there before.
TEST(GuardedFilesWindows, SettingsAreSavedByReplacingTheFile)
{
    TempDir dir;
    const std::string path = dir.File("Settings.xml");
    const struct {
        const char* name;
        std::optional<std::string> before;
    } cases[] = {{"no file", std::nullopt}, {"an older file", std::string(5000, 'x')}, {"an empty file", ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.before)
            WriteFileBytes(path, *c.before);
        else
            DeleteFileA(path.c_str());
        // The attribute value holds a newline and the single byte 0xE9, to show how both are
        // written and read back.
        auto document = NewXmlDocument("Settings", ElementWith("Host", "Name", "a\nb \xE9"));
        ASSERT_TRUE(SaveXmlFile(*document, path, 0600));
        // Written byte for byte: no line ends turned into CR LF.
        EXPECT_EQ(ReadFileBytes(path),
                  "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<Settings>\n    <Host Name=\"a&#x0A;b \xE9\" />\n"
                  "</Settings>\n");
        // No temporary file is left beside the settings file after any case.
        EXPECT_EQ(NamesIn(dir.path()), std::vector<std::string>{"Settings.xml"});
        TiXmlDocument loaded;
        ASSERT_TRUE(LoadXmlFile(loaded, path));
        // Loading gives back the original newline and byte.
        EXPECT_STREQ(loaded.RootElement()->FirstChildElement("Host")->Attribute("Name"), "a\nb \xE9");
    }
}

TEST(GuardedFilesWindows, OnlyAPlainFileWithOneNameIsRewrittenInPlace)
{
    TempDir dir;
    WriteFileBytes(dir.File("plain"), "old");
    WriteFileBytes(dir.File("linked"), "old");
    // A second hard link gives "linked" two names, so writing in place would change what
    // "second-name" shows too.
    ASSERT_TRUE(CreateHardLinkA(dir.File("second-name").c_str(), dir.File("linked").c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryA(dir.File("folder").c_str(), nullptr));
    const struct {
        const char* name;
        bool taken;
    } cases[] = {{"plain", true}, {"linked", false}, {"folder", false}, {"missing", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int descriptor = OpenPlainFileToRewrite(dir.File(c.name), 0600);
        EXPECT_EQ(descriptor >= 0, c.taken);
        if (descriptor >= 0) {
            EXPECT_TRUE(WriteAllTo(descriptor, "new", 3));
            CloseDescriptor(descriptor);
        }
    }
    EXPECT_EQ(ReadFileBytes(dir.File("plain")), "new");
    // Both names of the hard-linked file still read "old", so the refused open wrote nothing.
    EXPECT_EQ(ReadFileBytes(dir.File("linked")), "old");
    EXPECT_EQ(ReadFileBytes(dir.File("second-name")), "old");
}

TEST(GuardedFilesWindows, SettingsFilesAreReadOnlyWhenSmallAndRegular)
{
    TempDir dir;
    const std::string small = "<Settings><Host Name=\"h\"/></Settings>";
    // The padding makes "at-limit" exactly kMaxSettingsFileSize bytes, and "over-limit" is one
    // byte more.
    const std::string padding(size_t(kMaxSettingsFileSize) - small.size(), ' ');
    WriteFileBytes(dir.File("at-limit"), small + padding);
    WriteFileBytes(dir.File("over-limit"), small + padding + " ");
    ASSERT_TRUE(CreateDirectoryA(dir.File("folder").c_str(), nullptr));
    const struct {
        const char* name;
        bool loaded;
    } cases[] = {{"at-limit", true}, {"over-limit", false}, {"folder", false}, {"missing", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TiXmlDocument document;
        EXPECT_EQ(LoadXmlFile(document, dir.File(c.name)), c.loaded);
    }
}

TEST(GuardedFilesWindows, NewAndUniqueFilesNeverTakeAnExistingName)
{
    TempDir dir;
    WriteFileBytes(dir.File("taken"), "kept");
    // An existing name makes the create fail with EEXIST, and the file's content is not truncated.
    EXPECT_LT(CreateNewFile(dir.File("taken")), 0);
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(ReadFileBytes(dir.File("taken")), "kept");

    // Both calls start from the same template; each string is rewritten in place with the name
    // that was actually made.
    std::string first = dir.File("probe.XXXXXX.tmp"), second = first;
    const int a = CreateUniqueFile(first, 4), b = CreateUniqueFile(second, 4);
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    CloseDescriptor(a);
    CloseDescriptor(b);
    // Two calls from one template must not produce the same name.
    EXPECT_NE(first, second);
    for (const std::string& made : {first, second}) {
        const std::string name = FileNameOf(made);
        // The placeholder is replaced in place: same length, same "probe." prefix and ".tmp"
        // suffix.
        EXPECT_EQ(name.size(), std::string("probe.XXXXXX.tmp").size()) << name;
        EXPECT_EQ(name.substr(0, 6), "probe.");
        EXPECT_EQ(name.substr(12), ".tmp");
        EXPECT_NE(name.find_first_not_of("X", 6), std::string::npos);
        EXPECT_TRUE(ExistsAsFile(made));
    }
    std::string noPlaceholder = dir.File("plain.tmp");
    // A template with no placeholder is refused.
    EXPECT_LT(CreateUniqueFile(noPlaceholder, 4), 0);
}

TEST(GuardedFilesWindows, GrantingEveryoneAccessAddsTheirEntry)
{
    TempDir dir;
    const struct {
        const char* name;
        bool executable;
        DWORD rights;
    } cases[] = {{"read-write", false, GENERIC_READ | GENERIC_WRITE},
                 {"with-execute", true, GENERIC_READ | GENERIC_WRITE | GENERIC_EXECUTE}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFileBytes(dir.File(c.name), "x");
        // A new file starts with no write access for Everyone, so the grant is what adds it.
        EXPECT_FALSE(test::EveryoneIsAllowed(dir.File(c.name), GENERIC_WRITE));
        ASSERT_TRUE(GrantEveryoneAccess(dir.File(c.name), c.executable));
        // Read and write are granted, plus execute when the executable flag is set.
        EXPECT_TRUE(test::EveryoneIsAllowed(dir.File(c.name), c.rights));
    }
    // A missing file cannot be granted anything and the call returns false.
    EXPECT_FALSE(GrantEveryoneAccess(dir.File("missing"), false));
}

// An offer's images are downloaded into a private folder and published into
// the offer's folder; the private folder goes with what is left in it.
TEST(GuardedFilesWindows, BrandingImagesArePublishedFromAPrivateFolder)
{
    TempDir dir;
    const std::string shared = dir.File("common\\Kestrova");
    std::string privateFolder;
    {
        // The branding object lives only in this block, so its destructor runs at the closing
        // brace; the checks after the block see what it cleaned up.
        BrandingFolder branding(shared, "offer-1");
        ASSERT_TRUE(branding.Ready());
        // The offer's folder is Resource under the shared folder, with a trailing separator.
        EXPECT_EQ(branding.Path(), shared + "\\Resource\\offer-1\\");
        const std::string download = branding.DownloadPath("banner.bmp");
        // The private folder is the download path cut at its last backslash.
        privateFolder = download.substr(0, download.rfind('\\'));
        // The private folder sits directly inside the offer's folder.
        ASSERT_EQ(FolderOf(privateFolder), branding.Path());
        EXPECT_EQ(FileNameOf(privateFolder).substr(0, 10), ".download-");
        // Its maker's alone: other users may neither list nor add to it.
        EXPECT_FALSE(test::EveryoneIsAllowed(privateFolder, FILE_LIST_DIRECTORY));
        EXPECT_FALSE(test::EveryoneIsAllowed(privateFolder, FILE_ADD_FILE));

        WriteFileBytes(download, "BM image");
        // A leftover file and a subfolder in the private folder test the cleanup and Publish's
        // refusal of folders.
        WriteFileBytes(branding.DownloadPath("partial.QZR"), "left behind");
        ASSERT_TRUE(CreateDirectoryA(branding.DownloadPath("a-folder").c_str(), nullptr));
        ASSERT_TRUE(branding.Publish("banner.bmp"));
        EXPECT_EQ(ReadFileBytes(branding.Path() + "banner.bmp"), "BM image");
        // The published image is readable by Everyone, unlike the private folder it came from.
        EXPECT_TRUE(test::EveryoneIsAllowed(branding.Path() + "banner.bmp", GENERIC_READ));
        EXPECT_FALSE(branding.Publish("banner.bmp"));  // already gone from the private folder
        EXPECT_FALSE(branding.Publish("missing.bmp"));
        EXPECT_FALSE(branding.Publish("a-folder"));
        // The subfolder is removed here so that only the leftover file is left for the destructor
        // to clean up.
        RemoveDirectoryA(branding.DownloadPath("a-folder").c_str());

        // Held open: the offer's folder cannot be renamed away meanwhile.
        EXPECT_FALSE(MoveFileA((shared + "\\Resource\\offer-1").c_str(), (shared + "\\Resource\\moved").c_str()));
    }
    // Destruction removed the private folder together with the partial file still in it.
    EXPECT_FALSE(FileExists(privateFolder));
    // Only the published image remains in the offer's folder.
    EXPECT_EQ(NamesIn(shared + "\\Resource\\offer-1"), std::vector<std::string>{"banner.bmp"});

    // A second offer beside the first, and the same offer again.
    BrandingFolder second(shared, "offer-2"), again(shared, "offer-1");
    // A second offer and an offer whose folder already exists both become ready.
    EXPECT_TRUE(second.Ready());
    EXPECT_TRUE(again.Ready());
}

TEST(GuardedFilesWindows, BrandingIsRefusedWhereAFileStandsForAFolder)
{
    TempDir dir;
    const std::string shared = dir.File("Kestrova");
    ASSERT_TRUE(CreateDirectoryA(shared.c_str(), nullptr));
    // A plain file named Resource blocks the offer's folder from being made.
    WriteFileBytes(shared + "\\Resource", "a file");
    BrandingFolder blocked(shared, "offer");
    // The object is not ready, and Publish refuses as well.
    EXPECT_FALSE(blocked.Ready());
    EXPECT_FALSE(blocked.Publish("x.bmp"));
    // The blocking file is left as it was, neither replaced nor removed.
    EXPECT_EQ(ReadFileBytes(shared + "\\Resource"), "a file");
}

}  // namespace
}  // namespace haulmark
