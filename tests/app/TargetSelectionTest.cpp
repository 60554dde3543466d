/*
 * Tests the target-path helpers and the three ways a download target is settled: ValidateTarget on
 * a typed or browsed path, DefaultDownloadFolder from the XDG user-dirs file, and BrowseForTarget
 * through the Save-As dialog. Each fixture works in a TempDir, with its own user settings file
 * where settings matter, and a ScriptedFrontEnd that records message boxes and focus and replays
 * queued answers. ValidateTarget is driven by first filling session_.targetPath and targetFolder.
 * A refusal is expected as exactly one stop box, with focus back in the Target control.
 */
#include <algorithm>
#include <dirent.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "AppTestSupport.h"
#include "app/TargetSelection.h"
#include "config/UserSettingsStore.h"
#include "support/ScriptedFrontEnd.h"

namespace haulmark {
namespace {

using test::OwnUserSettings;
using test::PathExists;
using test::ReadFileBytes;
using test::ScopedEnv;
using test::ScriptedFrontEnd;
using test::TempDir;
using test::WriteFileBytes;

// stat follows symbolic links, so a link to a folder counts as a folder; a missing path gives
// false.
bool IsFolder(const std::string& path)
{
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// path written with "/" between its parts, in this system's separators.
std::string Native(std::string path)
{
#ifdef _WIN32
    // Only on Windows are the separators replaced; elsewhere the path is returned as written.
    std::replace(path.begin(), path.end(), '/', '\\');
#endif
    return path;
}

// The error_code overload makes an existing folder or a failure return false instead of throwing;
// the fixtures ignore the result, and the tests assert it.
bool MakeFolder(const std::string& path)
{
    std::error_code error;
    return std::filesystem::create_directory(path, error);
}

// On failure, for example a path longer than the buffer, getcwd returns null and this returns "".
// The result is the expected fallback of DefaultDownloadFolder.
std::string CurrentFolder()
{
    char folder[4096];
    return getcwd(folder, sizeof folder) ? folder : "";
}

// The box type that every refusal of ValidateTarget is expected to use.
const unsigned kStop = Box::Ok | Box::IconStop;

TEST(TargetNames, ForbiddenCharactersAreRemoved)
{
    EXPECT_EQ(RemoveForbiddenCharacters("a\"b*c/d:e<f>g?h\\i|j.exe"), "abcdefghij.exe");
    // Blanks, parentheses, dots, the dash and non-ASCII letters are all kept.
    EXPECT_EQ(RemoveForbiddenCharacters("Setup (x64) v2.1 – é.exe"), "Setup (x64) v2.1 – é.exe");
    EXPECT_EQ(RemoveForbiddenCharacters("???"), "");
}

TEST(TargetNames, InstallerKindFromTheExtension)
{
    // Only the extension of the last path part counts, in any case, so "/d.exe/setup" and
    // "setup.exe.bak" are both other kinds.
    const struct {
        const char* path;
        int kind;
    } cases[] = {
        {"/d/setup.exe", kInstallerExe}, {"/d/SETUP.Exe", kInstallerExe}, {"/d/setup.msi", kInstallerMsi},
        {"/d/setup.MSI", kInstallerMsi}, {"/d/setup.zip", kInstallerOther}, {"/d/setup", kInstallerOther},
        {"/d.exe/setup", kInstallerOther}, {"setup.exe.bak", kInstallerOther}, {"", kInstallerOther},
    };
    for (const auto& c : cases)
        EXPECT_EQ(InstallerKindOfPath(c.path), c.kind) << c.path;
}

TEST(TargetNames, FolderPartStopsBeforeTheLastSeparator)
{
    EXPECT_EQ(FolderPartOf(Native("/home/u/Downloads/setup.exe")), Native("/home/u/Downloads"));
    // A trailing separator is dropped, and a file at the root or with no folder gives "" rather
    // than a separator.
    EXPECT_EQ(FolderPartOf(Native("/home/u/Downloads/")), Native("/home/u/Downloads"));
    EXPECT_EQ(FolderPartOf(Native("/setup.exe")), "");
    EXPECT_EQ(FolderPartOf("setup.exe"), "");
}

// ValidateTarget on a target typed into the box, in a temporary folder.
class ValidateTargetTest : public testing::Test {
protected:
    // The product's file name, which is used when a target names only a folder.
    ValidateTargetTest() { session_.fileName = "setup.exe"; }

    // Runs after every test of the fixture, so each validation, whether accepted or refused, is
    // checked to leave the settings file unwritten.
    void TearDown() override
    {
        // Checking writes nothing to the user settings, whatever its result.
        EXPECT_FALSE(PathExists(settings_.FilePath()));
    }

    // Sets the folder from the path as a typed target would; chosenByBrowse stays false unless a
    // test sets it.
    bool Validate(const std::string& targetPath)
    {
        session_.targetPath = targetPath;
        session_.targetFolder = FolderPartOf(targetPath);
        return ValidateTarget(fe_, session_);
    }

    // Exactly one box, recorded as "caption: text", of the stop type, with focus returned to the
    // Target box.
    void ExpectRefusal(const std::string& caption, const std::string& text)
    {
        const auto boxes = fe_.Boxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].first, caption + ": " + text);
        EXPECT_EQ(boxes[0].second, kStop);
        EXPECT_EQ(fe_.FocusedItem(), Control::Target);
    }

    OwnUserSettings settings_;
    TempDir root_;
    ScriptedFrontEnd fe_;
    DownloadSession session_;
};

TEST_F(ValidateTargetTest, MissingFoldersOfTheTargetAreCreated)
{
    // Three missing folder levels; all are made, but the target file itself is not created.
    const std::string target = root_.File(Native("a/b/c/setup.exe"));
    EXPECT_TRUE(Validate(target));
    EXPECT_TRUE(IsFolder(root_.File(Native("a/b/c"))));
    EXPECT_FALSE(PathExists(target));
    EXPECT_EQ(session_.targetPath, target);
    EXPECT_TRUE(fe_.Boxes().empty());
    // The extension is not the partial one, so partialPath stays empty.
    EXPECT_EQ(session_.request.partialPath, "");
}

// A path of the given number of characters in folder (plain ASCII), its
// file name made of filler, one character that may take several bytes.
std::string PathOfCharacters(const std::string& folder, size_t characters, const std::string& filler = "x")
{
    // Counts characters, not bytes: count starts at the folder's length (plain ASCII) plus the
    // separator, and filler is added until the ".exe" suffix brings the total to characters. For a
    // 10-character folder and 20 characters, count runs from 11 to 15, giving 5 fillers, 16
    // characters, then 20.
    std::string path = folder + Native("/");
    for (size_t count = path.size(); count + 4 < characters; ++count)
        path += filler;
    return path + ".exe";
}

TEST_F(ValidateTargetTest, PathsUpTo259CharactersAreAccepted)
{
    const std::string e = "\xC3\xA9";  // two bytes, one character
    const struct {
        const char* name;
        std::string path;
        bool accepted;
    } cases[] = {
        {"259", PathOfCharacters(root_.path(), 259), true},
        {"260", PathOfCharacters(root_.path(), 260), false},
        {"259 characters in more bytes", PathOfCharacters(root_.path(), 259, e), true},
        {"260 characters in more bytes", PathOfCharacters(root_.path(), 260, e), false},
    };
    // Only the ASCII cases can be checked in bytes; each two-byte filler makes the other paths
    // longer in bytes than in characters.
    ASSERT_EQ(cases[0].path.size(), 259u);
    ASSERT_EQ(cases[1].path.size(), 260u);
    // A fresh front end for each case, so Boxes holds only this case's box.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedFrontEnd fe;
        session_.targetPath = c.path;
        session_.targetFolder = root_.path();
        // The limit is 259 characters, so a path of 259 multi-byte characters passes even though
        // it has more bytes than that.
        EXPECT_EQ(ValidateTarget(fe, session_), c.accepted);
        if (c.accepted) {
            EXPECT_TRUE(fe.Boxes().empty());
            continue;
        }
        ASSERT_EQ(fe.Boxes().size(), 1u);
        EXPECT_EQ(fe.Boxes()[0].first,
                  "Path too long.: Path and filename can not exceed 259 charaters. Please select a new name.");
        EXPECT_EQ(fe.Boxes()[0].second, kStop);
        EXPECT_EQ(fe.FocusedItem(), Control::Target);
    }
}

TEST_F(ValidateTargetTest, AnExistingFolderOfThatNameIsRefused)
{
    // A folder carries the file's name, so the target cannot be written as a file.
    ASSERT_TRUE(MakeFolder(root_.File("taken.exe")));
    EXPECT_FALSE(Validate(root_.File("taken.exe")));
    ExpectRefusal("Directory exists.", "A directory exists with the same name. Please choose a new name.");
}

TEST_F(ValidateTargetTest, AnExistingFileIsReplacedOnlyWhenTheUserSaysYes)
{
    const std::string target = root_.File("setup.exe");
    WriteFileBytes(target, "the user's own file");
    // No is answered first and then Yes, against the same existing file.
    for (int answer : {Answer::No, Answer::Yes}) {
        SCOPED_TRACE(answer);
        ScriptedFrontEnd fe;
        fe.QueueAnswer(answer);
        session_.targetPath = target;
        session_.targetFolder = root_.path();
        EXPECT_EQ(ValidateTarget(fe, session_), answer == Answer::Yes);
        ASSERT_EQ(fe.Boxes().size(), 1u);
        EXPECT_EQ(fe.Boxes()[0].first, "File exists.: " + target + " already exists.\nDo you want to replace it?");
        EXPECT_EQ(fe.Boxes()[0].second, Box::YesNo | Box::IconExclamation);
        // Focus goes back to the Target box only on No; on Yes nothing is focused.
        EXPECT_EQ(fe.FocusedItem(), answer == Answer::No ? Control::Target : 0);
        // The check only asks; even after Yes, the user's file keeps its content.
        EXPECT_EQ(ReadFileBytes(target), "the user's own file");
    }
}

TEST_F(ValidateTargetTest, ForbiddenCharactersLeaveTheFileNameButNotTheFolders)
{
    // Forbidden characters are removed from the file name only; the folder keeps ":" and "?" and
    // is created under that name.
    EXPECT_TRUE(Validate(root_.File(Native("we:ird?dir/a:b?c.exe"))));
    EXPECT_EQ(session_.targetPath, root_.File(Native("we:ird?dir/abc.exe")));
    EXPECT_TRUE(IsFolder(root_.File("we:ird?dir")));
}

TEST_F(ValidateTargetTest, TheCleanedNameIsTheOneCheckedForAnExistingFile)
{
    // "a?b.exe" is cleaned to "ab.exe", which already exists, so the replace question names the
    // cleaned path.
    WriteFileBytes(root_.File("ab.exe"), "keep me");
    fe_.QueueAnswer(Answer::No);
    EXPECT_FALSE(Validate(root_.File("a?b.exe")));
    ASSERT_EQ(fe_.Boxes().size(), 1u);
    EXPECT_EQ(fe_.Boxes()[0].first,
              "File exists.: " + root_.File("ab.exe") + " already exists.\nDo you want to replace it?");
}

TEST_F(ValidateTargetTest, ATargetWithoutFileNameGetsTheProductsFileName)
{
    // A trailing separator means no file name was typed, so the session's fileName is appended and
    // the folder is made.
    EXPECT_TRUE(Validate(root_.File(Native("new/"))));
    EXPECT_EQ(session_.targetPath, root_.File(Native("new/setup.exe")));
    EXPECT_TRUE(IsFolder(root_.File("new")));
}

TEST_F(ValidateTargetTest, AFolderThatCannotBeMadeIsReported)
{
    // A file stands where a folder is needed; the message names the folder that failed, with its
    // trailing separator.
    WriteFileBytes(root_.File("plain"), "a file, not a folder");
    EXPECT_FALSE(Validate(root_.File(Native("plain/sub/setup.exe"))));
    ExpectRefusal("Directory Error.", "Could not create directory " + root_.File(Native("plain/")));
}

TEST_F(ValidateTargetTest, ATargetNamedLikeAPartialFileGetsAPartialPathOfItsOwn)
{
    // A target with the qzr extension, in any case, gets its own name plus "1" as the partial path
    // when partialPath was empty or equal to the target. A partial path elsewhere is kept, and
    // neither another extension nor a folder named with that extension changes anything.
    const std::string qzr = root_.File("product.qzr");
    const struct {
        const char* name;
        std::string target;
        std::string partialBefore;
        std::string partialAfter;
    } cases[] = {
        {"no partial path yet", qzr, "", qzr + "1"},
        {"any case", root_.File("product.QzR"), "", root_.File("product.QzR") + "1"},
        {"the partial path is the target", qzr, qzr, qzr + "1"},
        {"the partial path is elsewhere", qzr, root_.File("other.qzr"), root_.File("other.qzr")},
        {"another extension", root_.File("product.exe"), "", ""},
        {"the extension of a folder", root_.File(Native("d.qzr/product")), "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        session_.request.partialPath = c.partialBefore;
        EXPECT_TRUE(Validate(c.target));
        EXPECT_EQ(session_.request.partialPath, c.partialAfter);
    }
}

TEST_F(ValidateTargetTest, ATargetChosenWithBrowseSkipsTheChecksOfTheTypedPath)
{
    // After Browse, a 300-character path full of "?" in missing folders is accepted as it is, and
    // no folder is made.
    session_.chosenByBrowse = true;
    const std::string target = PathOfCharacters(root_.File(Native("not/made")), 300, "?");
    EXPECT_TRUE(Validate(target));
    EXPECT_TRUE(fe_.Boxes().empty());
    EXPECT_EQ(session_.targetPath, target);
    EXPECT_FALSE(PathExists(root_.File("not")));
}

TEST_F(ValidateTargetTest, TheWriteProbeLeavesNothingBehindAndAFileOfItsNameAlone)
{
    // The probe's file name is already taken by a user file, which must survive the check
    // untouched.
    WriteFileBytes(root_.File("KestrovaTest.tmp"), "the user's own");
    EXPECT_TRUE(Validate(root_.File("setup.exe")));
    EXPECT_EQ(ReadFileBytes(root_.File("KestrovaTest.tmp")), "the user's own");
    EXPECT_TRUE(Validate(root_.File(Native("sub/setup.exe"))));
    // Only the user's file and the folder made for the second target remain.
    int entries = 0;
    // Entries starting with "." are skipped, so the count covers only the user's file and the
    // "sub" folder, which shows that the probe removed its file from both folders.
    if (DIR* folder = opendir(root_.path().c_str())) {
        while (dirent* entry = readdir(folder))
            entries += entry->d_name[0] != '.';
        closedir(folder);
    }
    EXPECT_EQ(entries, 2);
    EXPECT_FALSE(PathExists(root_.File(Native("sub/KestrovaTest.tmp"))));
}

#ifndef _WIN32
// As root, file permissions never refuse a write: the check runs as nobody
// in a child process, on a folder only root may write to.
TEST_F(ValidateTargetTest, AFolderWithoutWriteAccessIsRefusedEvenAfterBrowse)
{
    // root_ is made searchable by everyone, and locked is writable by no one but root.
    ASSERT_EQ(chmod(root_.path().c_str(), 0755), 0);
    const std::string locked = root_.File("locked");
    ASSERT_EQ(mkdir(locked.c_str(), 0555), 0);
    for (bool chosenByBrowse : {false, true}) {
        SCOPED_TRACE(chosenByBrowse ? "chosen with Browse" : "typed");
        // Builds a string of the result, every box and the focus, so the same check can report
        // back from a child process.
        const auto check = [&] {
            ScriptedFrontEnd fe;
            DownloadSession session;
            session.targetPath = locked + "/setup.exe";
            session.targetFolder = locked;
            session.chosenByBrowse = chosenByBrowse;
            const bool accepted = ValidateTarget(fe, session);
            std::string result = accepted ? "accepted" : "refused";
            for (const auto& box : fe.Boxes())
                result += "|" + box.first + "|" + std::to_string(box.second);
            return result + "|focus " + std::to_string(fe.FocusedItem());
        };
        std::optional<std::string> result;
        // Root ignores permission bits, so as root the check runs as nobody in a child; the test
        // is skipped where that cannot be done.
        if (geteuid() == 0) {
            result = test::RunAsNobody(check);
            if (!result)
                GTEST_SKIP() << "cannot run a child process as nobody (uid 65534) here";
        } else {
            result = check();
        }
        // Both the typed and the browsed target are refused, so the write check is not among those
        // that Browse skips.
        EXPECT_EQ(*result,
                  "refused|Unable to save file.: You do not have the proper permissions to write to the chosen "
                  "directory. Please select a new directory.|" +
                      std::to_string(kStop) + "|focus " + std::to_string(Control::Target));
    }
}
#endif

// DefaultDownloadFolder with a home and a configuration folder of its own.
class DefaultDownloadFolderTest : public testing::Test {
protected:
    // HOME and XDG_CONFIG_HOME point into a temporary folder while the fixture lives. home_ is
    // declared before the two ScopedEnv members, so it exists before they are set and outlives
    // their restore.
    DefaultDownloadFolderTest()
        : homeEnv_("HOME", home_.path()), configEnv_("XDG_CONFIG_HOME", home_.File("config"))
    {
        MakeFolder(home_.File("config"));
    }

    TempDir home_;
    ScopedEnv homeEnv_;
    ScopedEnv configEnv_;
};

TEST_F(DefaultDownloadFolderTest, UserDirsFileNamesTheFolder)
{
    const std::string home = home_.path();
    // $HOME and ${HOME} are expanded, a trailing slash is dropped, and the last matching line
    // wins. A commented line, a relative path or another key gives the current folder, since the
    // temporary home has no Downloads folder.
    const struct {
        const char* file;
        std::string folder;
    } cases[] = {
        {"# the user's folders\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_DOWNLOAD_DIR=\"$HOME/Fetched\"\n",
         home + "/Fetched"},
        {"XDG_DOWNLOAD_DIR=\"/srv/downloads\"\n", "/srv/downloads"},
        {"  XDG_DOWNLOAD_DIR=\"${HOME}/With Blank/\"\n", home + "/With Blank"},
        {"XDG_DOWNLOAD_DIR=\"$HOME/First\"\nXDG_DOWNLOAD_DIR=\"$HOME/Second\"\n", home + "/Second"},
        {"#XDG_DOWNLOAD_DIR=\"/commented\"\n", CurrentFolder()},
        {"XDG_DOWNLOAD_DIR=\"relative/folder\"\n", CurrentFolder()},
        {"XDG_DOWNLOAD_DIRECTORY=\"/other\"\n", CurrentFolder()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        WriteFileBytes(home_.File("config/user-dirs.dirs"), c.file);
        EXPECT_EQ(DefaultDownloadFolder(), c.folder);
    }
}

TEST_F(DefaultDownloadFolderTest, WithoutConfigurationFolderTheHomesConfigIsRead)
{
    // With XDG_CONFIG_HOME unset, the file is read from .config under HOME.
    ScopedEnv noConfig("XDG_CONFIG_HOME", std::nullopt);
    MakeFolder(home_.File(".config"));
    WriteFileBytes(home_.File(".config/user-dirs.dirs"), "XDG_DOWNLOAD_DIR=\"$HOME/Dotted\"\n");
    EXPECT_EQ(DefaultDownloadFolder(), home_.File("Dotted"));
}

TEST_F(DefaultDownloadFolderTest, ElseTheHomesDownloadsFolderWhenItExists)
{
    // With no user-dirs file, the current folder is used until a Downloads folder exists in the
    // home.
    EXPECT_EQ(DefaultDownloadFolder(), CurrentFolder());
    ASSERT_TRUE(MakeFolder(home_.File("Downloads")));
    EXPECT_EQ(DefaultDownloadFolder(), home_.File("Downloads"));
}

// Browse with the Save-As dialog, with a user settings file of its own.
class BrowseTest : public testing::Test {
protected:
    // The product key under which a browsed choice is remembered, as checked through
    // UserSettingsStore.
    BrowseTest()
    {
        session_.productKey = "PK-1";
        session_.fileName = "setup.exe";
    }

    OwnUserSettings settings_;
    TempDir root_;
    ScriptedFrontEnd fe_;
    DownloadSession session_;
};

TEST_F(BrowseTest, TheFilterFollowsTheInstallerKind)
{
    // MSI installers get the msi filter; EXE and every other kind get the exe filter. The initial
    // path is the typed text in all cases.
    const struct {
        int kind;
        SaveAsOptions options;
    } cases[] = {
        {kInstallerMsi, {"/d/setup.msi", "msi", "MSI Files (*.msi)", "*.msi"}},
        {kInstallerExe, {"/d/setup.msi", "exe", "EXE Files (*.exe)", "*.exe"}},
        {kInstallerOther, {"/d/setup.msi", "exe", "EXE Files (*.exe)", "*.exe"}},
    };
    for (const auto& c : cases) {
        ScriptedFrontEnd fe;
        fe.Type(Control::Target, "/d/setup.msi");
        // A queued nullopt cancels the dialog, so only the options it was shown are checked.
        fe.QueueSaveAs(std::nullopt);
        session_.installerKind = c.kind;
        BrowseForTarget(fe, session_);
        ASSERT_EQ(fe.SaveAsShown().size(), 1u);
        const SaveAsOptions shown = fe.SaveAsShown()[0];
        EXPECT_EQ(shown.initialPath, c.options.initialPath);
        EXPECT_EQ(shown.defaultExtension, c.options.defaultExtension);
        EXPECT_EQ(shown.filterName, c.options.filterName);
        EXPECT_EQ(shown.filterPattern, c.options.filterPattern);
    }
}

TEST_F(BrowseTest, AFolderInTheBoxIsOfferedWithTheProductsFileName)
{
    // A folder with a trailing separator is offered together with the product's file name.
    fe_.Type(Control::Target, root_.path() + Native("/"));
    fe_.QueueSaveAs(std::nullopt);
    BrowseForTarget(fe_, session_);
    ASSERT_EQ(fe_.SaveAsShown().size(), 1u);
    EXPECT_EQ(fe_.SaveAsShown()[0].initialPath, root_.File("setup.exe"));
    EXPECT_EQ(session_.workingFolder, CurrentFolder());
}

TEST_F(BrowseTest, CancelChangesNothing)
{
    // Every field a choice would change is set first, so a cancel can be shown to change none of
    // them, nor the Target text or the settings file.
    session_.targetPath = "/before/setup.exe";
    session_.targetFolder = "/before";
    session_.request.finalPath = "/before/setup.exe";
    session_.workingFolder = "/work";
    fe_.Type(Control::Target, root_.File("typed.exe"));
    fe_.QueueSaveAs(std::nullopt);
    BrowseForTarget(fe_, session_);
    EXPECT_EQ(fe_.Text(Control::Target), root_.File("typed.exe"));
    EXPECT_EQ(session_.targetPath, "/before/setup.exe");
    EXPECT_EQ(session_.targetFolder, "/before");
    EXPECT_EQ(session_.request.finalPath, "/before/setup.exe");
    EXPECT_EQ(session_.workingFolder, "/work");
    EXPECT_FALSE(session_.chosenByBrowse);
    EXPECT_FALSE(PathExists(settings_.FilePath()));
}

TEST_F(BrowseTest, TheChoiceIsTakenAndRemembered)
{
    // The chosen folder does not exist; targetFolder is derived from the chosen path all the same.
    const std::string chosen = root_.File(Native("chosen/app.exe"));
    fe_.Type(Control::Target, root_.File("typed.exe"));
    fe_.QueueSaveAs(chosen);
    BrowseForTarget(fe_, session_);
    EXPECT_EQ(fe_.Text(Control::Target), chosen);
    EXPECT_EQ(session_.targetPath, chosen);
    EXPECT_EQ(session_.targetFolder, root_.File("chosen"));
    EXPECT_EQ(session_.request.finalPath, chosen);
    EXPECT_TRUE(session_.chosenByBrowse);
    // The choice is stored under the session's product key.
    EXPECT_EQ(UserSettingsStore().GetDir("PK-1"), chosen);
}

}  // namespace
}  // namespace haulmark
