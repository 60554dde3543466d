/*
 * Finds the local and common application-data folders and creates folders, including shared ones.
 * On Windows the shell supplies the folders, with environment variables that override them first.
 * Elsewhere the folders come from XDG_DATA_HOME or HOME, and from an override or /var/lib. Nested
 * folders are created one level at a time, and an existing folder counts as success. A shared
 * folder is opened through a descriptor of its parent and closed again once it exists.
 */
#include "config/Folders.h"

#include <cerrno>
#include <cstdlib>

#include "platform/FileSystem.h"
#include "platform/GuardedFiles.h"
#include "platform/Paths.h"
#ifdef _WIN32
#include "platform/windows/SystemFolders.h"
#endif

namespace haulmark {

namespace {

// An unset variable and an empty one both give "", so callers treat both as unset.
std::string Environment(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

#ifdef _WIN32
// Paths joined with "/" by callers still work there.
constexpr const char* kSeparators = "\\/";
#else
constexpr const char* kSeparators = "/";
#endif

// Creates the folders above folder, as the user makes folders.
bool CreateParents(const std::string& folder)
{
    // An empty path is refused rather than treated as having no parents.
    if (folder.empty())
        return false;
    // Each separator found from FolderSearchStart(folder) onward ends a prefix that is created in
    // turn. If the search starts at 0, "a/b/c" creates "a" and then "a/b", leaving "c" to the
    // caller.
    for (size_t slash = folder.find_first_of(kSeparators, FolderSearchStart(folder));
         slash != std::string::npos; slash = folder.find_first_of(kSeparators, slash + 1)) {
        if (!CreateFolder(folder.substr(0, slash)))
            return false;
    }
    return true;
}

}  // namespace

#ifdef _WIN32

uint64_t GetShellVersion() { return Shell32Version(); }

std::string GetSpecialFolderPath(int folder)
{
    // Set for tests, which must keep out of the profile's folders.
    const char* overrideName = folder == kLocalAppDataFolder    ? "HAULMARK_LOCAL_APPDATA"
                               : folder == kCommonAppDataFolder ? "HAULMARK_COMMON_APPDATA"
                                                                : nullptr;
    // An empty override counts as unset, so the shell is asked.
    const std::string overridden = overrideName ? Environment(overrideName) : std::string();
    if (!overridden.empty())
        return overridden;
    // Shells before 5.0 know neither folder; the roaming one stands in.
    constexpr int kRoamingAppDataFolder = 26;
    // A shell such as 4.72 packs below PackShellVersion(5, 0, 0) and gets the roaming folder
    // instead.
    return ShellFolderPath(GetShellVersion() < PackShellVersion(5, 0, 0) ? kRoamingAppDataFolder : folder);
}

#else

uint64_t GetShellVersion() { return PackShellVersion(6, 0, 6000); }

std::string GetSpecialFolderPath(int folder)
{
    if (folder == kLocalAppDataFolder) {
        // XDG_DATA_HOME is returned as it stands, without any check that it exists.
        const std::string data = Environment("XDG_DATA_HOME");
        if (!data.empty())
            return data;
        const std::string home = Environment("HOME");
        return home.empty() ? std::string() : home + "/.local/share";
    }
    if (folder == kCommonAppDataFolder) {
        const std::string common = Environment("HAULMARK_COMMON_APPDATA");
        return common.empty() ? std::string("/var/lib") : common;
    }
    return std::string();
}

#endif

bool GrantEveryoneAccess(const std::string& path, bool executable)
{
    return GrantEveryoneReadWrite(path, executable);
}

bool CreateFolder(const std::string& folder)
{
    // A failure is still success when the name already exists and is a folder; a file under that
    // name gives false.
    return MakeFolder(folder) || (errno == EEXIST && IsFolder(folder));
}

bool CreateFolder(const std::string& folder, unsigned exactMode)
{
    if (MakeFolderWithMode(folder, exactMode))
        return true;
    return errno == EEXIST && IsFolder(folder);
}

bool CreateFolderPath(const std::string& folder)
{
    return CreateParents(folder) && CreateFolder(folder);
}

bool CreateFolderPath(const std::string& folder, unsigned exactMode)
{
    return CreateParents(folder) && CreateFolder(folder, exactMode);
}

int OpenSharedFolderAt(int parent, const std::string& name)
{
    return haulmark::OpenSharedFolderAt(parent, name, kSharedFolderMode);
}

bool CreateSharedFolder(const std::string& folder)
{
    const std::string parentPath = FolderOf(folder);
    // A path without a separator is made inside the current directory. For example, "/tmp/x" opens
    // "/tmp/" and makes "x" within it.
    const int parent = OpenFolder(parentPath.empty() ? "." : parentPath);
    if (parent < 0)
        return false;
    const int shared = OpenSharedFolderAt(parent, folder.substr(parentPath.size()));
    // The parent descriptor is closed whether or not the shared folder was made.
    CloseDescriptor(parent);
    if (shared < 0)
        return false;
    CloseDescriptor(shared);
    return true;
}

std::string FolderOf(const std::string& path)
{
    const size_t separator = path.find_last_of(kSeparators);
    // The separator is kept, so "a/b/c.txt" gives "a/b/" and "c.txt" gives "".
    return separator == std::string::npos ? std::string() : path.substr(0, separator + 1);
}

}  // namespace haulmark
