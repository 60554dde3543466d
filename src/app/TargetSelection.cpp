#include "app/TargetSelection.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <fstream>

#include "app/Strings.h"
#include "config/Folders.h"
#include "config/UserSettingsStore.h"
#include "platform/FileSystem.h"
#include "platform/GuardedFiles.h"
#include "platform/Paths.h"
#ifdef _WIN32
#include "platform/windows/SystemFolders.h"
#endif

namespace haulmark {

namespace {

constexpr size_t kMaxPathLength = 259;
constexpr const char* kWriteProbeName = "KestrovaTest.tmp";
constexpr const char* kPartialFileExtension = ".QZR";

std::string CurrentFolder()
{
    const std::string folder = CurrentDirectory();
    return folder.empty() ? "." : folder;
}

#ifndef _WIN32

std::string Environment(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

std::string WithoutTrailingSeparators(std::string folder)
{
    while (folder.size() > 1 && folder.back() == kPathSeparator)
        folder.pop_back();
    return folder;
}

// The value of a user-dirs.dirs assignment: a double-quoted shell word
// (backslash escapes) or a bare one.
std::string UnquotedValue(const std::string& text)
{
    if (text.empty() || text[0] != '"')
        return text.substr(0, text.find_first_of(" \t#"));
    std::string value;
    for (size_t i = 1; i < text.size() && text[i] != '"'; ++i) {
        if (text[i] == '\\' && i + 1 < text.size())
            ++i;
        value += text[i];
    }
    return value;
}

// "$HOME/..." or "${HOME}/..." with the home folder put in; empty when the
// value is neither that nor an absolute path.
std::string ExpandHome(const std::string& value, const std::string& home)
{
    for (const char* variable : {"$HOME", "${HOME}"}) {
        const std::string name(variable);
        const bool startsWithName = value.compare(0, name.size(), name) == 0;
        if (startsWithName && (value.size() == name.size() || value[name.size()] == kPathSeparator))
            return home.empty() ? std::string() : home + value.substr(name.size());
    }
    return !value.empty() && value[0] == kPathSeparator ? value : std::string();
}

// XDG_DOWNLOAD_DIR as set in user-dirs.dirs (the last assignment counts, as
// when the file is sourced); empty when not set.
std::string XdgDownloadFolder(const std::string& home)
{
    std::string config = Environment("XDG_CONFIG_HOME");
    if (config.empty() || config[0] != kPathSeparator)
        config = home.empty() ? std::string() : home + "/.config";
    if (config.empty())
        return std::string();
    std::ifstream file(config + "/user-dirs.dirs");
    const std::string name = "XDG_DOWNLOAD_DIR";
    std::string found;
    for (std::string line; std::getline(file, line);) {
        const size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos || line.compare(start, name.size(), name) != 0)
            continue;
        const size_t equals = line.find_first_not_of(" \t", start + name.size());
        if (equals == std::string::npos || line[equals] != '=')
            continue;
        const std::string value = ExpandHome(UnquotedValue(line.substr(equals + 1)), home);
        if (!value.empty())
            found = WithoutTrailingSeparators(value);
    }
    return found;
}

#endif

bool IsForbiddenInFileName(char c)
{
    switch (c) {
    case '"': case '*': case '/': case ':': case '<': case '>': case '?': case '\\': case '|':
        return true;
    default:
        return false;
    }
}

std::string UpperCase(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// Creates a file in folder and removes it again; 0 when that worked, else
// the errno. A file the user already has under the probe's name is left
// alone: the probe then uses a name of its own.
int ProbeWrite(const std::string& folder)
{
    std::string probe = folder + kPathSeparator + kWriteProbeName;
    int descriptor = CreateNewFile(probe);
    if (descriptor < 0 && errno == EEXIST) {
        probe = folder + kPathSeparator + "KestrovaTest.XXXXXX.tmp";
        descriptor = CreateUniqueFile(probe, 4);
    }
    if (descriptor < 0)
        return errno;
    CloseDescriptor(descriptor);
    DeleteFile(probe);
    return 0;
}

bool Exists(const std::string& path)
{
    return NameExists(path);  // a dangling link would still be written through
}

// In characters, not bytes, as the user counts them.
size_t CharacterCount(const std::string& utf8)
{
    size_t count = 0;
    for (unsigned char c : utf8)
        count += (c & 0xC0) != 0x80;
    return count;
}

bool IsPermissionError(int error) { return error == EACCES || error == EPERM || error == EROFS; }

// Creates each folder of folderPart ("/a/b/": "/a/", "/a/b/"); an existing
// one is fine. On failure, failedPrefix names the folder that could not be made.
bool CreateFolders(const std::string& folderPart, std::string& failedPrefix)
{
    for (size_t slash = folderPart.find(kPathSeparator, FolderSearchStart(folderPart)); slash != std::string::npos;
         slash = folderPart.find(kPathSeparator, slash + 1)) {
        const std::string prefix = folderPart.substr(0, slash + 1);
        if (!MakeFolder(prefix) && !(errno == EEXIST && IsFolder(prefix))) {
            failedPrefix = prefix;
            return false;
        }
    }
    return true;
}

// targetPath with the forbidden characters removed from its file name (not
// from its folders). A path without a file name ("folder/", "folder/??")
// gets the product's own file name, as Browse does.
std::string CleanTargetPath(const std::string& targetPath, const std::string& productFileName)
{
    const size_t slash = targetPath.rfind(kPathSeparator);
    const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    std::string name = RemoveForbiddenCharacters(targetPath.substr(nameStart));
    if (name.empty())
        name = RemoveForbiddenCharacters(productFileName);
    return targetPath.substr(0, nameStart) + name;
}

// A target named like a partial file must not share its path with the
// partial file of its own download.
void KeepPartialApartFromTarget(DownloadRequest& request, const std::string& targetPath)
{
    const size_t nameStart = targetPath.rfind(kPathSeparator) + 1;  // 0 without a separator
    const size_t dot = targetPath.rfind('.');
    if (dot == std::string::npos || dot < nameStart || UpperCase(targetPath.substr(dot)) != kPartialFileExtension)
        return;
    if (request.partialPath.empty())
        request.partialPath = targetPath + "1";
    else if (request.partialPath == targetPath)
        request.partialPath += "1";
}

// For an existing target: false (after telling the user) for a folder or a
// file the user does not want replaced.
bool MayReplace(FrontEnd& fe, const std::string& targetPath)
{
    if (IsFolder(targetPath))
        return RefuseTarget(fe, "A directory exists with the same name. Please choose a new name.",
                            "Directory exists.");
    const int answer = fe.MessageBox(targetPath + " already exists.\nDo you want to replace it?", "File exists.",
                                     Box::YesNo | Box::IconExclamation);
    if (answer == Answer::Yes)
        return true;
    fe.FocusAndSelectAll(Control::Target);
    return false;
}

SaveAsOptions SaveAsOptionsFor(int installerKind, const std::string& initialPath)
{
    if (installerKind == kInstallerMsi)
        return {initialPath, "msi", "MSI Files (*.msi)", "*.msi"};
    return {initialPath, "exe", "EXE Files (*.exe)", "*.exe"};
}

}  // namespace

#ifdef _WIN32

// The Downloads known folder on shells from 6.0.6000 (Vista) on, which have it.
std::string DefaultDownloadFolder()
{
    std::string folder;
    if (GetShellVersion() >= PackShellVersion(6, 0, 6000) && KnownDownloadsFolder(folder))
        return folder;
    return CurrentFolder();
}

#else

std::string DefaultDownloadFolder()
{
    const std::string home = Environment("HOME");
    const std::string configured = XdgDownloadFolder(home);
    if (!configured.empty())
        return configured;
    if (!home.empty() && IsFolder(home + "/Downloads"))
        return home + "/Downloads";
    return CurrentFolder();
}

#endif

std::string RemoveForbiddenCharacters(const std::string& fileName)
{
    std::string cleaned;
    for (char c : fileName)
        if (!IsForbiddenInFileName(c))
            cleaned += c;
    return cleaned;
}

int InstallerKindOfPath(const std::string& path)
{
    const size_t dot = path.rfind('.');
    if (dot == std::string::npos)
        return kInstallerOther;
    const std::string extension = UpperCase(path.substr(dot + 1));
    if (extension == "EXE")
        return kInstallerExe;
    if (extension == "MSI")
        return kInstallerMsi;
    return kInstallerOther;
}

std::string FolderPartOf(const std::string& path)
{
    const size_t slash = path.rfind(kPathSeparator);
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

bool RefuseTarget(FrontEnd& fe, const std::string& text, const std::string& caption)
{
    fe.MessageBox(text, caption, Box::Ok | Box::IconStop);
    fe.FocusAndSelectAll(Control::Target);
    return false;
}

void BrowseForTarget(FrontEnd& fe, DownloadSession& session)
{
    // The path is offered as typed; the session takes it over only on OK.
    std::string initialPath = fe.ItemText(Control::Target);
    if (session.workingFolder.empty())
        session.workingFolder = CurrentFolder();
    if (!initialPath.empty() && initialPath.back() == kPathSeparator)
        initialPath += session.fileName;

    std::string chosen;
    if (!fe.ChooseSaveAs(SaveAsOptionsFor(session.installerKind, initialPath), chosen))
        return;
    session.request.finalPath = chosen;
    session.targetPath = chosen;
    session.targetFolder = FolderPartOf(chosen);
    UserSettingsStore settings;
    settings.SetDir(session.productKey, chosen);
    settings.Save();
    fe.SetItemText(Control::Target, chosen);
    session.chosenByBrowse = true;
}

bool ValidateTarget(FrontEnd& fe, DownloadSession& session)
{
    // Only a refusal counts here; a folder that does not exist yet is made below.
    if (IsPermissionError(ProbeWrite(session.targetFolder)))
        return RefuseTarget(fe, Strings::NoPermission, Strings::NoPermissionCaption);
    if (session.chosenByBrowse)
        return true;  // the Save-As dialog has checked the rest

    // The checks apply to the path that will be written: with the name
    // cleaned first, a cleaned name cannot replace an existing file unasked.
    const std::string targetPath = CleanTargetPath(session.targetPath, session.fileName);
    if (CharacterCount(targetPath) > kMaxPathLength)
        return RefuseTarget(fe, "Path and filename can not exceed 259 charaters. Please select a new name.",
                      "Path too long.");
    if (Exists(targetPath) && !MayReplace(fe, targetPath))
        return false;
    session.targetPath = targetPath;

    std::string failedFolder;
    if (!CreateFolders(FolderOf(targetPath), failedFolder))
        return RefuseTarget(fe, "Could not create directory " + failedFolder, "Directory Error.");
    KeepPartialApartFromTarget(session.request, targetPath);
    return true;
}

}  // namespace haulmark
