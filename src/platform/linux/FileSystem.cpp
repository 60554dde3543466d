/*
 * File and folder helpers on POSIX calls: existence and type tests, a move that falls back to
 * copy-and-delete across file systems, replacement of a file through a temporary and a rename, and
 * opens that refuse links and anything but the caller's own regular file. Failures come back as
 * false, null or an empty string, and ClassifyErrno turns errno into a FileError where the caller
 * passes one.
 */
#include "platform/FileSystem.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <vector>

namespace haulmark {

bool FileExists(const std::string& path)
{
    struct stat info;
    return ::stat(path.c_str(), &info) == 0;
}

bool IsFolder(const std::string& path)
{
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool ExistsAsFile(const std::string& path)
{
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

std::string FileNameOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool DeleteFile(const std::string& path)
{
    // A name that is already gone counts as deleted.
    return ::unlink(path.c_str()) == 0 || errno == ENOENT;
}

// Copies from into to and fsyncs the result; on a failed read, write or sync the partial target is
// closed and unlinked.
static bool CopyContents(const std::string& from, const std::string& to, FileError* error)
{
    File source, target;
    if (!source.Open(from, File::Mode::ReadOnly, error))
        return false;
    if (!target.Open(to, File::Mode::CreateAlways, error))
        return false;
    // One mebibyte per read.
    std::vector<char> buffer(1 << 20);
    for (;;) {
        ssize_t n = ::read(source.Descriptor(), buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR)
            continue;
        // errno is classified here, before Close and unlink can overwrite it.
        if (n < 0 || (n > 0 && !target.WriteAll(buffer.data(), static_cast<size_t>(n)))) {
            if (error)
                *error = ClassifyErrno(errno);
            target.Close();
            ::unlink(to.c_str());
            return false;
        }
        // A read of zero is the end of the source.
        if (n == 0)
            break;
    }
    if (!target.Sync()) {
        if (error)
            *error = ClassifyErrno(errno);
        target.Close();
        ::unlink(to.c_str());
        return false;
    }
    return true;
}

bool FreeDiskSpace(const std::string& path, uint64_t& bytes)
{
    struct statvfs info;
    if (::statvfs(path.c_str(), &info) != 0)
        return false;
    // f_bavail counts the blocks free to an unprivileged user, in units of f_frsize.
    bytes = uint64_t(info.f_bavail) * info.f_frsize;
    return true;
}

std::string CurrentDirectory()
{
    char buffer[4096];
    // A path that does not fit 4096 bytes makes getcwd fail, which gives an empty string.
    return ::getcwd(buffer, sizeof buffer) ? std::string(buffer) : std::string();
}

bool MoveFile(const std::string& from, const std::string& to, FileError* error)
{
    if (::rename(from.c_str(), to.c_str()) == 0) {
        if (error)
            *error = FileError::None;
        return true;
    }
    // EXDEV means the names are on different file systems, which rename cannot cross, so the
    // contents are copied and the source unlinked.
    if (errno != EXDEV) {
        if (error)
            *error = ClassifyErrno(errno);
        return false;
    }
    if (!CopyContents(from, to, error))
        return false;
    ::unlink(from.c_str());
    return true;
}

void SyncFolder(const std::string& folder)
{
    const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

bool WriteFileAtomically(const std::string& path, const std::string& bytes, bool sync)
{
    const size_t slash = path.rfind('/');
    // Examples: "/a/b" gives "/a", "/b" gives "/" (slash 0 keeps the root), "b" gives ".".
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
    // mkostemp replaces the XXXXXX; the temporary sits beside path, so the rename stays on one
    // file system.
    std::string temporary = path + ".XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        return false;
    bool ok = WriteAllTo(fd, bytes.data(), bytes.size()) && (!sync || ::fsync(fd) == 0);
    // A failed close can report a write that was lost, so it counts too.
    ok = ::close(fd) == 0 && ok;
    ok = ok && ::rename(temporary.c_str(), path.c_str()) == 0;
    if (!ok) {
        ::unlink(temporary.c_str());
        return false;
    }
    // The folder is synced so that the rename itself survives a crash.
    if (sync)
        SyncFolder(folder);
    return true;
}

std::string DescriptorPath(int descriptor) { return "/proc/self/fd/" + std::to_string(descriptor); }

bool ClearNonBlocking(int descriptor)
{
    const int flags = ::fcntl(descriptor, F_GETFL);
    return flags >= 0 && ::fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK) == 0;
}

FILE* OpenPrivateFileToAppend(const std::string& path)
{
    // O_NOFOLLOW refuses a link as the last part of the path, and O_NONBLOCK keeps the open from
    // hanging on a FIFO.
    const int descriptor =
        ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (descriptor < 0)
        return nullptr;
    struct stat info;
    // Only a regular file owned by the effective user is kept; fchmod then drops the group and
    // other bits.
    const bool ours = ::fstat(descriptor, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid();
    if (!ours || !ClearNonBlocking(descriptor) || ::fchmod(descriptor, info.st_mode & S_IRWXU) != 0) {
        ::close(descriptor);
        return nullptr;
    }
    FILE* file = ::fdopen(descriptor, "a");
    if (!file)
        ::close(descriptor);
    return file;
}

bool ReadSmallRegularFile(const std::string& path, int64_t maxSize, std::string& bytes)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return false;
    File file;
    file.Adopt(fd);
    struct stat info;
    // A file larger than maxSize is refused before anything is read; one that shrank after fstat
    // makes ReadExact fail.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > maxSize || !ClearNonBlocking(fd))
        return false;
    std::string read(size_t(info.st_size), '\0');
    if (!file.ReadExact(read.data(), read.size()))
        return false;
    bytes = std::move(read);
    return true;
}

}  // namespace haulmark
