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

File::~File() { Close(); }

File::File(File&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

File& File::operator=(File&& other) noexcept
{
    if (this != &other) {
        Close();
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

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

bool File::Open(const std::string& path, Mode mode, FileError* error, bool exclusive)
{
    Close();
    // A locked file is emptied only once the lock is ours: emptying it first
    // would destroy the file of the transfer that holds it.
    const bool emptyOnceLocked = exclusive && mode == Mode::CreateAlways;
    const int flags = emptyOnceLocked ? OpenFlags(Mode::OpenOrCreate) : OpenFlags(mode);
    int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0666);
    if (fd >= 0 && exclusive &&
        (::flock(fd, LOCK_EX | LOCK_NB) != 0 || (emptyOnceLocked && ::ftruncate(fd, 0) != 0))) {
        int lockError = errno;
        ::close(fd);
        fd = -1;
        errno = lockError;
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

void File::Adopt(int descriptor)
{
    Close();
    fd_ = descriptor;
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

bool File::WriteAll(const void* data, size_t size) { return WriteAllTo(fd_, data, size); }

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

bool File::IsUnlinked() const
{
    struct stat info;
    return ::fstat(fd_, &info) == 0 && info.st_nlink == 0;
}

}  // namespace haulmark
