#pragma once

namespace haulmark {

// Sets errno for the last Win32 error (GetLastError) as the POSIX call would
// have set it, so that callers on both targets read one kind of error number
// (IsNoSpaceError, strerror).
void SetErrnoFromLastError();

}  // namespace haulmark
