/*
 * Wraps the shell and security calls behind the folder helpers: CSIDL and known-folder paths,
 * shell32's version, and rights for the local Users group. DllGetVersion and SHGetKnownFolderPath
 * are looked up at run time, so a shell32 without them gives 0 or false.
 * CreateSharedFolderForUsers makes a folder and passes it to GrantUsersModify, which hands the
 * open handle to GrantToGroup.
 */
#include "platform/windows/SystemFolders.h"

#include "platform/windows/AccessEntries.h"
#include "platform/windows/Win32.h"
// After windows.h, which leaves these out with WIN32_LEAN_AND_MEAN.
#include <aclapi.h>
#include <objbase.h>
#include <shlobj.h>
#include <shlwapi.h>

namespace haulmark {

namespace {

// FOLDERID_Downloads, {374DE290-123F-4565-9164-39C4925E467B}.
const GUID kDownloadsFolderId = {0x374de290, 0x123f, 0x4565, {0x91, 0x64, 0x39, 0xc4, 0x92, 0x5e, 0x46, 0x7b}};

using KnownFolderPathCall = HRESULT(WINAPI*)(REFGUID, DWORD, HANDLE, PWSTR*);

// The wide path in the ANSI code page; empty when a character has no form there.
std::string ToAnsi(const wchar_t* wide)
{
    BOOL lossy = FALSE;
    // This first call only measures. With -1 the count includes the terminator, so 1 means an
    // empty string. lossy reports a character replaced by the default one.
    const int size = WideCharToMultiByte(CP_ACP, 0, wide, -1, nullptr, 0, nullptr, &lossy);
    if (size <= 1 || lossy)
        return std::string();
    std::string text(size_t(size), '\0');
    WideCharToMultiByte(CP_ACP, 0, wide, -1, text.data(), size, nullptr, nullptr);
    // Drops the terminator the conversion wrote: for "abcd" the size is 5, which leaves 4
    // characters.
    text.resize(size_t(size - 1));
    return text;
}

}  // namespace

std::string ShellFolderPath(int csidl)
{
    // SHGetFolderPathA writes at most MAX_PATH characters, terminator included.
    char path[MAX_PATH];
    if (FAILED(SHGetFolderPathA(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path)))
        return std::string();
    return path;
}

uint64_t Shell32Version()
{
    const HMODULE shell32 = GetModuleHandleA("shell32.dll");
    const auto getVersion =
        shell32 ? reinterpret_cast<DLLGETVERSIONPROC>(reinterpret_cast<void*>(GetProcAddress(shell32, "DllGetVersion")))
                : nullptr;
    DLLVERSIONINFO info{};
    info.cbSize = sizeof info;
    if (!getVersion || FAILED(getVersion(&info)))
        return 0;
    // For example, 6.0.2900 packs as 6 << 48 | 0 << 32 | 2900 << 16. While each part stays under
    // 65536, packed values compare as versions do. The low 16 bits stay zero.
    return uint64_t{info.dwMajorVersion} << 48 | uint64_t{info.dwMinorVersion} << 32 |
           uint64_t{info.dwBuildNumber} << 16;
}

bool KnownDownloadsFolder(std::string& folder)
{
    const HMODULE shell32 = GetModuleHandleA("shell32.dll");
    const auto getPath = shell32 ? reinterpret_cast<KnownFolderPathCall>(
                                       reinterpret_cast<void*>(GetProcAddress(shell32, "SHGetKnownFolderPath")))
                                 : nullptr;
    PWSTR wide = nullptr;
    if (!getPath || FAILED(getPath(kDownloadsFolderId, 0, nullptr, &wide)))
        return false;
    folder = ToAnsi(wide);
    // The buffer the shell returned is freed whatever the conversion gave.
    CoTaskMemFree(wide);
    return !folder.empty();
}

bool GrantUsersModify(const std::string& path)
{
    // READ_CONTROL and WRITE_DAC let the access list be read and rewritten. Backup semantics
    // allows a folder to be opened. Opening the reparse point itself means a link is changed, not
    // its target.
    const HANDLE handle = CreateFileA(path.c_str(), READ_CONTROL | WRITE_DAC,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    const bool granted =
        GrantToGroup(handle, WellKnownGroup::Users, FILE_GENERIC_READ | FILE_GENERIC_WRITE | FILE_GENERIC_EXECUTE | DELETE,
                     SUB_CONTAINERS_AND_OBJECTS_INHERIT);
    CloseHandle(handle);
    return granted;
}

bool CreateSharedFolderForUsers(const std::string& folder)
{
    // A failed create still succeeds when the name is already a real folder. A link or junction
    // under that name does not count. An existing folder's rights are left untouched.
    if (!CreateDirectoryA(folder.c_str(), nullptr)) {
        const DWORD error = GetLastError();
        const DWORD attributes = GetFileAttributesA(folder.c_str());
        return error == ERROR_ALREADY_EXISTS && attributes != INVALID_FILE_ATTRIBUTES &&
               (attributes & FILE_ATTRIBUTE_DIRECTORY) && !(attributes & FILE_ATTRIBUTE_REPARSE_POINT);
    }
    return GrantUsersModify(folder);
}

}  // namespace haulmark
