/*
 * Turns the calling thread's last Win32 error into an errno value: several Win32 codes fold into
 * each POSIX code, and any code not listed becomes EIO.
 */
#include "platform/windows/LastError.h"

#include <cerrno>

#include "platform/windows/Win32.h"

namespace haulmark {

void SetErrnoFromLastError()
{
    // GetLastError is read here, so this must be called right after the failing Win32 call, before
    // another call can replace the code.
    switch (GetLastError()) {
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        errno = EEXIST;
        break;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
        errno = ENOENT;
        break;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
        errno = EACCES;
        break;
    case ERROR_WRITE_PROTECT:
        errno = EROFS;
        break;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        errno = ENOSPC;
        break;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
        errno = ENOMEM;
        break;
    default:
        errno = EIO;
        break;
    }
}

}  // namespace haulmark
