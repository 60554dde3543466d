#include "config/Folders.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/FileSystem.h"
#include "platform/Paths.h"

namespace haulmark {

namespace {

std::string Environment(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

// Creates the folders above folder, as the user makes folders.
bool CreateParents(const std::string& folder)
{
    if (folder.empty())
        return false;
    for (size_t slash = folder.find(kPathSeparator, 1); slash != std::string::npos;
         slash = folder.find(kPathSeparator, slash + 1)) {
        if (!CreateFolder(folder.substr(0, slash)))
            return false;
    }
    return true;
}

}  // namespace

uint64_t GetShellVersion() { return PackShellVersion(6, 0, 6000); }

std::string GetSpecialFolderPath(int folder)
{
    if (folder == kLocalAppDataFolder) {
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

bool GrantEveryoneAccess(const std::string& path, bool executable)
{
    // Opened as a place only: the file need not be readable, and a link is
    // refused rather than followed to whatever it names.
    const int descriptor = ::open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (descriptor < 0)
        return false;
    struct stat info;
    bool granted = ::fstat(descriptor, &info) == 0 && !S_ISLNK(info.st_mode);
    if (granted) {
        mode_t mode = info.st_mode | S_IRUSR | S_IWUSR | S_IRGRP | S_IWGRP | S_IROTH | S_IWOTH;
        if (executable)
            mode |= S_IXUSR | S_IXGRP | S_IXOTH;
        // fchmod refuses a place-only descriptor; its /proc name reaches the same file.
        granted = ::chmod(DescriptorPath(descriptor).c_str(), mode & 07777) == 0;
    }
    ::close(descriptor);
    return granted;
}

bool CreateFolder(const std::string& folder)
{
    return ::mkdir(folder.c_str(), 0777) == 0 || (errno == EEXIST && IsFolder(folder));
}

bool CreateFolder(const std::string& folder, unsigned exactMode)
{
    if (::mkdir(folder.c_str(), exactMode) != 0)
        return errno == EEXIST && IsFolder(folder);
    // The umask took bits from the new folder that the mode asks for.
    return ::chmod(folder.c_str(), exactMode) == 0;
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
    const bool made = ::mkdirat(parent, name.c_str(), kSharedFolderMode) == 0;
    if (!made && errno != EEXIST)
        return -1;
    // Whoever else may write in parent may have put a link or a file there.
    const int folder = ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // The umask took bits from the new folder that every user needs.
    if (folder >= 0 && made && ::fchmod(folder, kSharedFolderMode) != 0) {
        ::close(folder);
        return -1;
    }
    return folder;
}

bool CreateSharedFolder(const std::string& folder)
{
    const std::string parentPath = FolderOf(folder);
    const int parent = ::open(parentPath.empty() ? "." : parentPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parent < 0)
        return false;
    const int shared = OpenSharedFolderAt(parent, folder.substr(parentPath.size()));
    ::close(parent);
    if (shared < 0)
        return false;
    ::close(shared);
    return true;
}

std::string FolderOf(const std::string& path)
{
    const size_t separator = path.rfind(kPathSeparator);
    return separator == std::string::npos ? std::string() : path.substr(0, separator + 1);
}

}  // namespace haulmark
