#include "platform/FileSystem.h"

#include <fcntl.h>
#include <io.h>
#include <vector>

#include "platform/GuardedFiles.h"
#include "platform/windows/LastError.h"
#include "platform/windows/Win32.h"

namespace haulmark {

namespace {

DWORD AttributesOf(const std::string& path) { return GetFileAttributesA(path.c_str()); }

HANDLE HandleOf(int descriptor) { return reinterpret_cast<HANDLE>(_get_osfhandle(descriptor)); }

void Report(FileError* error, FileError value)
{
    if (error)
        *error = value;
}

}  // namespace

bool FileExists(const std::string& path) { return AttributesOf(path) != INVALID_FILE_ATTRIBUTES; }

bool IsFolder(const std::string& path)
{
    const DWORD attributes = AttributesOf(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool ExistsAsFile(const std::string& path)
{
    const DWORD attributes = AttributesOf(path);
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Both slashes separate here: the program builds paths with "\", and names
// from URLs come with "/".
std::string FileNameOf(const std::string& path)
{
    const size_t separator = path.find_last_of("/\\");
    return separator == std::string::npos ? path : path.substr(separator + 1);
}

bool DeleteFile(const std::string& path)
{
    if (DeleteFileA(path.c_str()))
        return true;
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

bool FreeDiskSpace(const std::string& path, uint64_t& bytes)
{
    ULARGE_INTEGER available;
    if (!GetDiskFreeSpaceExA(path.c_str(), &available, nullptr, nullptr))
        return false;
    bytes = available.QuadPart;
    return true;
}

std::string CurrentDirectory()
{
    const DWORD size = GetCurrentDirectoryA(0, nullptr);
    if (size == 0)
        return std::string();
    std::string folder(size, '\0');
    const DWORD length = GetCurrentDirectoryA(size, folder.data());
    if (length == 0 || length >= size)
        return std::string();
    folder.resize(length);
    return folder;
}

// MoveFileEx with MOVEFILE_COPY_ALLOWED copies and deletes across volumes
// itself; the write-through flag returns only once the copy is on the disk.
bool MoveFile(const std::string& from, const std::string& to, FileError* error)
{
    if (MoveFileExA(from.c_str(), to.c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED | MOVEFILE_WRITE_THROUGH)) {
        Report(error, FileError::None);
        return true;
    }
    Report(error, ClassifyErrno(static_cast<int>(GetLastError())));
    SetErrnoFromLastError();
    return false;
}

bool WriteFileAtomically(const std::string& path, const std::string& bytes, bool sync)
{
    // A fresh name no one could have made beforehand, created new: a file
    // or link planted under a name known in advance is never written.
    std::string temporary = path + ".XXXXXX";
    const int descriptor = CreateUniqueFile(temporary, 0);
    if (descriptor < 0)
        return false;
    File file;
    file.Adopt(descriptor);
    bool ok = file.WriteAll(bytes.data(), bytes.size()) && (!sync || file.Sync());
    file.Close();
    const DWORD flags = MOVEFILE_REPLACE_EXISTING | (sync ? MOVEFILE_WRITE_THROUGH : 0);
    ok = ok && MoveFileExA(temporary.c_str(), path.c_str(), flags);
    if (!ok)
        DeleteFileA(temporary.c_str());
    return ok;
}

// Windows has no non-blocking file opens to undo.
bool ClearNonBlocking(int descriptor) { return HandleOf(descriptor) != INVALID_HANDLE_VALUE; }

bool ReadSmallRegularFile(const std::string& path, int64_t maxSize, std::string& bytes)
{
    // A reparse point (a link) is opened as itself and then refused.
    const HANDLE handle = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    const int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_BINARY | _O_RDONLY);
    if (descriptor < 0) {
        CloseHandle(handle);
        return false;
    }
    File file;
    file.Adopt(descriptor);
    BY_HANDLE_FILE_INFORMATION info;
    if (GetFileType(handle) != FILE_TYPE_DISK || !GetFileInformationByHandle(handle, &info) ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)))
        return false;
    const int64_t size = file.Size();
    if (size < 0 || size > maxSize)
        return false;
    std::string read(size_t(size), '\0');
    if (!file.ReadExact(read.data(), read.size()))
        return false;
    bytes = std::move(read);
    return true;
}

// The file's current full path. The "\\?\" prefix is dropped: the program's
// own path handling knows drive letters, not device paths.
std::string DescriptorPath(int descriptor)
{
    char buffer[MAX_PATH + 8];
    const DWORD length = GetFinalPathNameByHandleA(HandleOf(descriptor), buffer, sizeof buffer, FILE_NAME_NORMALIZED);
    if (length == 0 || length >= sizeof buffer)
        return std::string();
    std::string path(buffer, length);
    if (path.compare(0, 4, "\\\\?\\") == 0 && path.compare(4, 4, "UNC\\") != 0)
        path.erase(0, 4);
    return path;
}

// Never through a link: a reparse point is opened as itself and refused.
FILE* OpenPrivateFileToAppend(const std::string& path)
{
    const HANDLE handle = CreateFileA(path.c_str(), FILE_APPEND_DATA | FILE_READ_ATTRIBUTES, FILE_SHARE_READ,
                                      nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT,
                                      nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return nullptr;
    BY_HANDLE_FILE_INFORMATION info;
    const bool plainFile = GetFileType(handle) == FILE_TYPE_DISK && GetFileInformationByHandle(handle, &info) &&
                           !(info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT));
    const int descriptor = plainFile ? _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_APPEND) : -1;
    if (descriptor < 0) {
        CloseHandle(handle);
        return nullptr;
    }
    FILE* file = _fdopen(descriptor, "a");
    if (!file)
        _close(descriptor);
    return file;
}

// The write-through renames and FlushFileBuffers already put entries on the
// disk; a folder cannot be flushed on its own.
void SyncFolder(const std::string&) {}

}  // namespace haulmark
