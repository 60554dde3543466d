#include "platform/GuardedFiles.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/FileSystem.h"

namespace haulmark {

void CloseDescriptor(int descriptor) { ::close(descriptor); }

bool MakeFolder(const std::string& path) { return ::mkdir(path.c_str(), 0777) == 0; }

bool MakeFolderWithMode(const std::string& path, unsigned mode)
{
    if (::mkdir(path.c_str(), mode) != 0)
        return false;
    // The umask took bits from the new folder that the mode asks for.
    return ::chmod(path.c_str(), mode) == 0;
}

int OpenFolder(const std::string& path) { return ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); }

int OpenFolderNoLink(const std::string& path)
{
    return ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

int OpenFolderNoLinkAt(int parent, const std::string& name)
{
    return ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

int OpenSharedFolderAt(int parent, const std::string& name, unsigned mode)
{
    const bool made = ::mkdirat(parent, name.c_str(), mode) == 0;
    if (!made && errno != EEXIST)
        return -1;
    // Whoever else may write in parent may have put a link or a file there.
    const int folder = OpenFolderNoLinkAt(parent, name);
    // The umask took bits from the new folder that every user needs.
    if (folder >= 0 && made && ::fchmod(folder, mode) != 0) {
        ::close(folder);
        return -1;
    }
    return folder;
}

bool MakePrivateFolderAt(int parent, const std::string& prefix, std::string& name)
{
    // mkdtemp makes it 0700; made through the open folder itself.
    std::string made = DescriptorPath(parent) + "/" + prefix + "XXXXXX";
    if (!::mkdtemp(made.data()))
        return false;
    name = FileNameOf(made);
    return true;
}

void RemoveFolderWithFilesAt(int parent, int folder, const std::string& name)
{
    const int listed = ::fcntl(folder, F_DUPFD_CLOEXEC, 0);
    if (DIR* entries = listed >= 0 ? ::fdopendir(listed) : nullptr) {
        while (const dirent* entry = ::readdir(entries)) {
            if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
                ::unlinkat(folder, entry->d_name, 0);
        }
        ::closedir(entries);
    } else if (listed >= 0) {
        ::close(listed);
    }
    ::unlinkat(parent, name.c_str(), AT_REMOVEDIR);
    ::close(folder);
}

bool PublishFileAt(int from, const std::string& name, int to)
{
    const int image = ::openat(from, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (image < 0)
        return false;
    struct stat info;
    const bool readable = ::fstat(image, &info) == 0 && S_ISREG(info.st_mode) &&
                          ::fchmod(image, (info.st_mode & 07777) | S_IRUSR | S_IRGRP | S_IROTH) == 0;
    ::close(image);
    // In a sticky folder the rename replaces no other user's name.
    return readable && ::renameat(from, name.c_str(), to, name.c_str()) == 0;
}

bool GrantEveryoneReadWrite(const std::string& path, bool executable)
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

int CreateNewFile(const std::string& path)
{
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
}

int CreateUniqueFile(std::string& pattern, int suffixLength)
{
    return ::mkostemps(pattern.data(), suffixLength, O_CLOEXEC);
}

bool SetDescriptorMode(int descriptor, unsigned mode) { return ::fchmod(descriptor, mode) == 0; }

int OpenPlainFileToRewrite(const std::string& path, unsigned mode)
{
    const int descriptor = ::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0)
        return -1;
    struct stat info;
    const bool plainFile = ::fstat(descriptor, &info) == 0 && S_ISREG(info.st_mode) && info.st_nlink == 1;
    if (!plainFile || !ClearNonBlocking(descriptor) || ::ftruncate(descriptor, 0) != 0) {
        ::close(descriptor);
        return -1;
    }
    // Another user's file keeps the mode its owner gave it.
    if (info.st_uid == ::geteuid())
        ::fchmod(descriptor, mode);
    return descriptor;
}

bool RenameReplacing(const std::string& from, const std::string& to)
{
    return ::rename(from.c_str(), to.c_str()) == 0;
}

bool NameExists(const std::string& path)
{
    struct stat info;
    return ::lstat(path.c_str(), &info) == 0;
}

FILE* WriteStreamOn(int descriptor)
{
    FILE* stream = ::fdopen(descriptor, "w");
    if (!stream)
        ::close(descriptor);
    return stream;
}

bool FlushToDisk(FILE* stream)
{
    bool ok = std::fflush(stream) == 0;
    return ::fsync(::fileno(stream)) == 0 && ok;
}

}  // namespace haulmark
