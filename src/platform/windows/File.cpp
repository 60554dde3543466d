#include "platform/File.h"

#include <cerrno>
#include <fcntl.h>
#include <io.h>

#include "platform/windows/LastError.h"
#include "platform/windows/Win32.h"

// A File keeps a C runtime descriptor over its handle (_open_osfhandle), so
// that the interface stays that of the Linux layer; every operation works on
// the handle. A failed operation leaves errno as the Linux layer's would
// (a full disk is ENOSPC); ClassifyErrno takes Win32 error codes.

namespace haulmark {

namespace {

HANDLE HandleOf(int descriptor) { return reinterpret_cast<HANDLE>(_get_osfhandle(descriptor)); }

bool FailedWithLastError()
{
    SetErrnoFromLastError();
    return false;
}

DWORD Disposition(File::Mode mode)
{
    switch (mode) {
    case File::Mode::CreateAlways:
        return CREATE_ALWAYS;
    case File::Mode::OpenOrCreate:
        return OPEN_ALWAYS;
    case File::Mode::OpenExisting:
    case File::Mode::ReadOnly:
        break;
    }
    return OPEN_EXISTING;
}

}  // namespace

FileError ClassifyErrno(int error)
{
    switch (error) {
    case ERROR_SUCCESS:
        return FileError::None;
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT:
        return FileError::AccessDenied;
    case ERROR_ALREADY_EXISTS:
    case ERROR_FILE_EXISTS:
        return FileError::AlreadyExists;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        return FileError::NotFound;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
        return FileError::Busy;
    default:
        return FileError::Other;
    }
}

bool IsNoSpaceError(int error)
{
    return error == ENOSPC || error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL;
}

// exclusive opens the file not shared for writing: while it is open every
// other opener that would write, another transfer among them, is refused
// with a sharing violation, as the Linux layer's flock refuses another lock.
// Reading stays shared, as the lock leaves it on Linux: the owner reads the
// finished file while the transfer still holds it. Deleting and renaming
// stay shared too: the holder removes or moves the file it holds before
// letting it go, so that no other copy of the program takes it in between.
// Other opens share everything.
bool File::Open(const std::string& path, Mode mode, FileError* error, bool exclusive)
{
    Close();
    const DWORD access = mode == Mode::ReadOnly ? GENERIC_READ : GENERIC_READ | GENERIC_WRITE;
    const DWORD share = FILE_SHARE_DELETE | FILE_SHARE_READ | (exclusive ? 0 : FILE_SHARE_WRITE);
    // Not inherited by programs this one starts, like O_CLOEXEC.
    const HANDLE handle = CreateFileA(path.c_str(), access, share, nullptr, Disposition(mode),
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        if (error)
            *error = ClassifyErrno(static_cast<int>(GetLastError()));
        return false;
    }
    const int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_BINARY);
    if (descriptor < 0) {
        CloseHandle(handle);
        if (error)
            *error = FileError::Other;
        return false;
    }
    fd_ = descriptor;
    if (error)
        *error = FileError::None;
    return true;
}

void File::Close()
{
    if (fd_ >= 0) {
        _close(fd_);  // closes the handle too
        fd_ = -1;
    }
}

bool File::ReadExact(void* buffer, size_t size)
{
    auto* out = static_cast<char*>(buffer);
    while (size > 0) {
        DWORD read = 0;
        const DWORD chunk = size > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size);
        if (!ReadFile(HandleOf(fd_), out, chunk, &read, nullptr))
            return FailedWithLastError();
        if (read == 0)
            return false;
        out += read;
        size -= read;
    }
    return true;
}

bool WriteAllTo(int descriptor, const void* data, size_t size)
{
    const auto* in = static_cast<const char*>(data);
    const HANDLE handle = HandleOf(descriptor);
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    while (size > 0) {
        DWORD written = 0;
        const DWORD chunk = size > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size);
        if (!WriteFile(handle, in, chunk, &written, nullptr) || written == 0)
            return FailedWithLastError();
        in += written;
        size -= written;
    }
    return true;
}

bool File::Seek(int64_t offset)
{
    LARGE_INTEGER distance;
    distance.QuadPart = offset;
    if (offset < 0) {
        errno = EINVAL;
        return false;
    }
    return SetFilePointerEx(HandleOf(fd_), distance, nullptr, FILE_BEGIN) || FailedWithLastError();
}

int64_t File::Size() const
{
    LARGE_INTEGER size;
    return GetFileSizeEx(HandleOf(fd_), &size) ? size.QuadPart : -1;
}

// SetEndOfFile cuts or extends at the file pointer; the position is kept,
// as ftruncate keeps it.
bool File::Truncate(int64_t size)
{
    if (Size() == size)
        return true;
    const HANDLE handle = HandleOf(fd_);
    LARGE_INTEGER zero{}, position{}, end{};
    end.QuadPart = size;
    if (size < 0) {
        errno = EINVAL;
        return false;
    }
    return (SetFilePointerEx(handle, zero, &position, FILE_CURRENT) &&
            SetFilePointerEx(handle, end, nullptr, FILE_BEGIN) && SetEndOfFile(handle) &&
            SetFilePointerEx(handle, position, nullptr, FILE_BEGIN)) ||
           FailedWithLastError();
}

bool File::Sync() { return FlushFileBuffers(HandleOf(fd_)) || FailedWithLastError(); }

bool File::SyncData() { return Sync(); }

File OpenAgainForSync(int descriptor)
{
    File file;
    const HANDLE process = GetCurrentProcess();
    HANDLE duplicate = nullptr;
    if (!DuplicateHandle(process, HandleOf(descriptor), process, &duplicate, 0, FALSE, DUPLICATE_SAME_ACCESS))
        return file;
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(duplicate), 0);
    if (fd < 0)
        CloseHandle(duplicate);
    else
        file.Adopt(fd);
    return file;
}

// A file that was deleted while open keeps its name until the last handle
// closes; it is then pending deletion.
bool File::IsUnlinked() const
{
    FILE_STANDARD_INFO info{};
    return GetFileInformationByHandleEx(HandleOf(fd_), FileStandardInfo, &info, sizeof info) &&
           (info.DeletePending || info.NumberOfLinks == 0);
}

}  // namespace haulmark
