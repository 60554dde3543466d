#include "platform/GuardedFiles.h"

#include <cerrno>
#include <fcntl.h>
#include <io.h>
#include <vector>

#include "platform/FileSystem.h"
#include "platform/windows/AccessEntries.h"
#include "platform/windows/LastError.h"
#include "platform/windows/SystemFolders.h"
#include "platform/windows/Win32.h"
// After windows.h, which leaves these out with WIN32_LEAN_AND_MEAN.
#include <aclapi.h>
#include <ntsecapi.h>
#include <sddl.h>

// Windows has no descriptor-relative calls (openat, renameat): a folder is
// held open instead, not shared for deleting, so that nobody can rename or
// remove it meanwhile, and names inside it are reached through its current
// path (GetFinalPathNameByHandle). Links are reparse points here: opened as
// themselves (FILE_FLAG_OPEN_REPARSE_POINT) and refused.

namespace haulmark {

namespace {

HANDLE HandleOf(int descriptor) { return reinterpret_cast<HANDLE>(_get_osfhandle(descriptor)); }

int Fail(int error)
{
    errno = error;
    return -1;
}

// A descriptor over handle, which it then owns; -1 (handle closed) on failure.
int Adopt(HANDLE handle, int flags)
{
    const int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(handle), flags | _O_BINARY);
    if (descriptor < 0) {
        CloseHandle(handle);
        return Fail(EMFILE);
    }
    return descriptor;
}

bool InfoOf(HANDLE handle, BY_HANDLE_FILE_INFORMATION& info)
{
    return GetFileInformationByHandle(handle, &info) != 0;
}

bool IsReparsePoint(const BY_HANDLE_FILE_INFORMATION& info)
{
    return (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

bool IsFolderInfo(const BY_HANDLE_FILE_INFORMATION& info)
{
    return (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// A file on a disk (not a pipe, console or device), not a folder, not a link.
bool IsRegularFile(HANDLE handle, BY_HANDLE_FILE_INFORMATION& info)
{
    return GetFileType(handle) == FILE_TYPE_DISK && InfoOf(handle, info) && !IsFolderInfo(info) &&
           !IsReparsePoint(info);
}

// Folders are not shared for deleting: while held, they cannot be renamed
// or removed, so that their path keeps naming them.
int OpenFolderHandle(const std::string& path, bool refuseLink)
{
    const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (refuseLink ? FILE_FLAG_OPEN_REPARSE_POINT : 0);
    const HANDLE handle = CreateFileA(path.c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, flags, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        SetErrnoFromLastError();
        return -1;
    }
    BY_HANDLE_FILE_INFORMATION info;
    const bool known = InfoOf(handle, info);
    if (!known || !IsFolderInfo(info) || (refuseLink && IsReparsePoint(info))) {
        CloseHandle(handle);
        return Fail(known && IsFolderInfo(info) ? ELOOP : ENOTDIR);
    }
    return Adopt(handle, _O_RDONLY);
}

std::string PathIn(int folder, const std::string& name)
{
    const std::string base = DescriptorPath(folder);
    return base.empty() ? std::string() : base + "\\" + name;
}

bool RandomBytes(void* buffer, ULONG size) { return RtlGenRandom(buffer, size) != FALSE; }

// Replaces the six X's that end at end with random letters and digits.
bool FillUniquePart(std::string& pattern, size_t end)
{
    static const char kAlphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    unsigned char random[6];
    if (end < 6 || pattern.compare(end - 6, 6, "XXXXXX") != 0 || !RandomBytes(random, sizeof random))
        return false;
    for (size_t i = 0; i < 6; ++i)
        pattern[end - 6 + i] = kAlphabet[random[i] % (sizeof kAlphabet - 1)];
    return true;
}

// A security descriptor that gives the user of this process alone full
// control, shielded from what the folder above would pass on.
class PrivateSecurity {
public:
    PrivateSecurity()
    {
        HANDLE token = nullptr;
        if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
            return;
        DWORD size = 0;
        GetTokenInformation(token, TokenUser, nullptr, 0, &size);
        std::vector<unsigned char> user(size);
        char* sid = nullptr;
        if (size && GetTokenInformation(token, TokenUser, user.data(), size, &size) &&
            ConvertSidToStringSidA(reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid, &sid)) {
            const std::string text = std::string("D:P(A;OICI;FA;;;") + sid + ")";
            ConvertStringSecurityDescriptorToSecurityDescriptorA(text.c_str(), SDDL_REVISION_1, &descriptor_,
                                                                 nullptr);
            LocalFree(sid);
        }
        CloseHandle(token);
    }
    ~PrivateSecurity() { LocalFree(descriptor_); }
    PrivateSecurity(const PrivateSecurity&) = delete;
    PrivateSecurity& operator=(const PrivateSecurity&) = delete;

    SECURITY_ATTRIBUTES* Attributes()
    {
        if (!descriptor_)
            return nullptr;
        attributes_ = {sizeof attributes_, descriptor_, FALSE};
        return &attributes_;
    }

private:
    PSECURITY_DESCRIPTOR descriptor_ = nullptr;
    SECURITY_ATTRIBUTES attributes_{};
};

// Gives the open file the name to (a full path), replacing a file there.
bool RenameHandle(HANDLE handle, const std::string& to)
{
    const int wideLength = MultiByteToWideChar(CP_ACP, 0, to.c_str(), -1, nullptr, 0);
    if (wideLength <= 1)
        return false;
    const size_t nameBytes = size_t(wideLength) * sizeof(wchar_t);
    std::vector<unsigned char> buffer(sizeof(FILE_RENAME_INFO) + nameBytes);
    auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
    rename->ReplaceIfExists = TRUE;
    rename->RootDirectory = nullptr;
    rename->FileNameLength = DWORD(nameBytes - sizeof(wchar_t));
    MultiByteToWideChar(CP_ACP, 0, to.c_str(), -1, rename->FileName, wideLength);
    return SetFileInformationByHandle(handle, FileRenameInfo, rename, DWORD(buffer.size())) != 0;
}

}  // namespace

void CloseDescriptor(int descriptor) { _close(descriptor); }

bool MakeFolder(const std::string& path)
{
    if (CreateDirectoryA(path.c_str(), nullptr))
        return true;
    SetErrnoFromLastError();
    return false;
}

bool MakeFolderWithMode(const std::string& path, unsigned) { return MakeFolder(path); }

int OpenFolder(const std::string& path) { return OpenFolderHandle(path, false); }

int OpenFolderNoLink(const std::string& path) { return OpenFolderHandle(path, true); }

int OpenFolderNoLinkAt(int parent, const std::string& name)
{
    const std::string path = PathIn(parent, name);
    return path.empty() ? Fail(EBADF) : OpenFolderNoLink(path);
}

// CreateSharedFolderForUsers takes an existing folder as it is and refuses a
// file or a reparse point by its attributes; the open then refuses whatever
// was put there since.
int OpenSharedFolderAt(int parent, const std::string& name, unsigned)
{
    const std::string path = PathIn(parent, name);
    if (path.empty())
        return Fail(EBADF);
    if (!CreateSharedFolderForUsers(path))
        return Fail(EACCES);
    return OpenFolderNoLink(path);
}

// The folder in Users-modify shared folders would otherwise let every user
// put files, or a reparse point, inside it: it gets a protected access list
// of its maker alone.
bool MakePrivateFolderAt(int parent, const std::string& prefix, std::string& name)
{
    const std::string base = DescriptorPath(parent);
    if (base.empty())
        return false;
    PrivateSecurity security;
    if (!security.Attributes())
        return false;
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string candidate = prefix + "XXXXXX";
        if (!FillUniquePart(candidate, candidate.size()))
            return false;
        if (CreateDirectoryA((base + "\\" + candidate).c_str(), security.Attributes())) {
            name = candidate;
            return true;
        }
        if (GetLastError() != ERROR_ALREADY_EXISTS)
            break;
    }
    SetErrnoFromLastError();
    return false;
}

void RemoveFolderWithFilesAt(int parent, int folder, const std::string& name)
{
    const std::string path = DescriptorPath(folder);
    WIN32_FIND_DATAA found;
    const HANDLE search = path.empty() ? INVALID_HANDLE_VALUE : FindFirstFileA((path + "\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            // A reparse point goes as itself; a folder stays, as unlink leaves one.
            if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
                DeleteFileA((path + "\\" + found.cFileName).c_str());
        } while (FindNextFileA(search, &found));
        FindClose(search);
    }
    _close(folder);
    // The parent is still held: its path still leads to the folder.
    const std::string inParent = PathIn(parent, name);
    if (!inParent.empty())
        RemoveDirectoryA(inParent.c_str());
}

// The file is checked, opened to all and moved through one handle, so that
// what is moved is what was checked.
bool PublishFileAt(int from, const std::string& name, int to)
{
    const std::string source = PathIn(from, name), target = PathIn(to, name);
    if (source.empty() || target.empty()) {
        errno = EBADF;
        return false;
    }
    const HANDLE handle = CreateFileA(source.c_str(), DELETE | READ_CONTROL | WRITE_DAC | FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        SetErrnoFromLastError();
        return false;
    }
    BY_HANDLE_FILE_INFORMATION info;
    const bool published = IsRegularFile(handle, info) &&
                           GrantToGroup(handle, WellKnownGroup::Everyone, GENERIC_READ, NO_INHERITANCE) &&
                           RenameHandle(handle, target);
    if (!published)
        SetErrnoFromLastError();
    CloseHandle(handle);
    return published;
}

bool GrantEveryoneReadWrite(const std::string& path, bool executable)
{
    const HANDLE handle = CreateFileA(path.c_str(), READ_CONTROL | WRITE_DAC | FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        SetErrnoFromLastError();
        return false;
    }
    BY_HANDLE_FILE_INFORMATION info;
    const bool granted = InfoOf(handle, info) && !IsReparsePoint(info) &&
                         GrantToGroup(handle, WellKnownGroup::Everyone,
                                      GENERIC_READ | GENERIC_WRITE | (executable ? GENERIC_EXECUTE : 0), NO_INHERITANCE);
    CloseHandle(handle);
    return granted;
}

int CreateNewFile(const std::string& path)
{
    const HANDLE handle = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                      CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        SetErrnoFromLastError();
        return -1;
    }
    return Adopt(handle, _O_WRONLY);
}

int CreateUniqueFile(std::string& pattern, int suffixLength)
{
    if (suffixLength < 0 || size_t(suffixLength) > pattern.size())
        return Fail(EINVAL);
    const size_t end = pattern.size() - size_t(suffixLength);
    const std::string original = pattern;
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string candidate = original;
        if (!FillUniquePart(candidate, end))
            return Fail(EINVAL);
        const int descriptor = CreateNewFile(candidate);
        if (descriptor >= 0) {
            pattern = candidate;
            return descriptor;
        }
        if (errno != EEXIST)
            return -1;
    }
    return -1;
}

bool SetDescriptorMode(int descriptor, unsigned) { return HandleOf(descriptor) != INVALID_HANDLE_VALUE; }

int OpenPlainFileToRewrite(const std::string& path, unsigned)
{
    const HANDLE handle = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        SetErrnoFromLastError();
        return -1;
    }
    BY_HANDLE_FILE_INFORMATION info;
    if (!IsRegularFile(handle, info) || info.nNumberOfLinks != 1 || !SetEndOfFile(handle)) {
        CloseHandle(handle);
        return Fail(EACCES);
    }
    return Adopt(handle, _O_WRONLY);
}

bool RenameReplacing(const std::string& from, const std::string& to)
{
    if (MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return true;
    SetErrnoFromLastError();
    return false;
}

bool NameExists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

FILE* WriteStreamOn(int descriptor)
{
    FILE* stream = _fdopen(descriptor, "wb");
    if (!stream)
        _close(descriptor);
    return stream;
}

bool FlushToDisk(FILE* stream)
{
    bool ok = std::fflush(stream) == 0;
    return _commit(_fileno(stream)) == 0 && ok;
}

}  // namespace haulmark
