#include "config/Folders.h"

#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>

#include "platform/Paths.h"

namespace haulmark {

namespace {

std::string Environment(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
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
    struct stat info;
    if (::stat(path.c_str(), &info) != 0)
        return false;
    mode_t mode = info.st_mode | S_IRUSR | S_IWUSR | S_IRGRP | S_IWGRP | S_IROTH | S_IWOTH;
    if (executable)
        mode |= S_IXUSR | S_IXGRP | S_IXOTH;
    return ::chmod(path.c_str(), mode & 07777) == 0;
}

bool CreateFolder(const std::string& folder, unsigned mode)
{
    if (::mkdir(folder.c_str(), mode) == 0) {
        // The mode must hold whatever the umask says (the shared folder is 1777).
        return ::chmod(folder.c_str(), mode) == 0;
    }
    struct stat info;
    return errno == EEXIST && ::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool CreateFolderPath(const std::string& folder, unsigned mode)
{
    if (folder.empty())
        return false;
    for (size_t slash = folder.find(kPathSeparator, 1); slash != std::string::npos;
         slash = folder.find(kPathSeparator, slash + 1)) {
        if (!CreateFolder(folder.substr(0, slash), 0755))
            return false;
    }
    return CreateFolder(folder, mode);
}

std::string FolderOf(const std::string& path)
{
    const size_t separator = path.rfind(kPathSeparator);
    return separator == std::string::npos ? std::string() : path.substr(0, separator + 1);
}

}  // namespace haulmark
