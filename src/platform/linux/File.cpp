#include "platform/File.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace haulmark {

FileError ClassifyErrno(int error)
{
    switch (error) {
    case 0:
        return FileError::None;
    case EACCES:
    case EPERM:
    case EROFS:
        return FileError::AccessDenied;
    case EEXIST:
        return FileError::AlreadyExists;
    case ENOENT:
    case ENOTDIR:
        return FileError::NotFound;
    case EWOULDBLOCK:
        return FileError::Busy;
    default:
        return FileError::Other;
    }
}

bool IsNoSpaceError(int error) { return error == ENOSPC || error == EDQUOT || error == EFBIG; }

static int OpenFlags(File::Mode mode)
{
    switch (mode) {
    case File::Mode::CreateAlways:
        return O_RDWR | O_CREAT | O_TRUNC;
    case File::Mode::OpenOrCreate:
        return O_RDWR | O_CREAT;
    case File::Mode::OpenExisting:
        return O_RDWR;
    case File::Mode::ReadOnly:
        break;
    }
    return O_RDONLY;
}

// Whether path still names the file open on fd.
static bool StillNamedBy(int fd, const std::string& path)
{
    struct stat open, named;
    return ::fstat(fd, &open) == 0 && ::stat(path.c_str(), &named) == 0 && open.st_dev == named.st_dev &&
           open.st_ino == named.st_ino;
}

// Opens and locks; -1 with errno set on failure, -2 when the file lost its
// name between the open and the lock.
static int OpenLocked(const std::string& path, int flags, bool emptyOnceLocked)
{
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0666);
    if (fd < 0)
        return -1;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int failure = errno;
        ::close(fd);
        errno = failure;
        return -1;
    }
    if (!StillNamedBy(fd, path)) {
        ::close(fd);
        return -2;
    }
    if (emptyOnceLocked && ::ftruncate(fd, 0) != 0) {
        const int failure = errno;
        ::close(fd);
        errno = failure;
        return -1;
    }
    return fd;
}

bool File::Open(const std::string& path, Mode mode, FileError* error, bool exclusive)
{
    Close();
    // A locked file is emptied only once the lock is ours: emptying it first
    // would destroy the file of the transfer that holds it.
    const bool emptyOnceLocked = exclusive && mode == Mode::CreateAlways;
    const int flags = emptyOnceLocked ? OpenFlags(Mode::OpenOrCreate) : OpenFlags(mode);
    int fd = -1;
    if (!exclusive) {
        fd = ::open(path.c_str(), flags | O_CLOEXEC, 0666);
    } else {
        // The transfer that held the file may have removed it between our
        // open and our lock: the lock is then on a file without a name, and
        // the name is opened anew.
        fd = -2;
        for (int attempt = 0; attempt < 3 && fd == -2; ++attempt)
            fd = OpenLocked(path, flags, emptyOnceLocked);
        if (fd == -2)
            errno = EWOULDBLOCK;
    }
    if (fd < 0) {
        if (error)
            *error = ClassifyErrno(errno);
        return false;
    }
    fd_ = fd;
    if (error)
        *error = FileError::None;
    return true;
}

void File::Close()
{
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

bool File::ReadExact(void* buffer, size_t size)
{
    auto* out = static_cast<char*>(buffer);
    while (size > 0) {
        ssize_t n = ::read(fd_, out, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        out += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool WriteAllTo(int descriptor, const void* data, size_t size)
{
    const auto* in = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t n = ::write(descriptor, in, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        in += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool File::Seek(int64_t offset)
{
    return offset >= 0 && ::lseek(fd_, offset, SEEK_SET) == offset;
}

int64_t File::Size() const
{
    struct stat info;
    if (::fstat(fd_, &info) != 0)
        return -1;
    return info.st_size;
}

bool File::Truncate(int64_t size) { return Size() == size || ::ftruncate(fd_, size) == 0; }

bool File::Sync() { return ::fsync(fd_) == 0; }

bool File::SyncData() { return ::fdatasync(fd_) == 0; }

File OpenAgainForSync(int descriptor)
{
    File file;
    const int fd = ::open(("/proc/self/fd/" + std::to_string(descriptor)).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0)
        file.Adopt(fd);
    return file;
}

bool File::IsUnlinked() const
{
    struct stat info;
    return ::fstat(fd_, &info) == 0 && info.st_nlink == 0;
}

}  // namespace haulmark
