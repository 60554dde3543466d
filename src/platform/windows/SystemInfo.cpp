/*
 * Answers the installer launch's questions about the system: its product family, where the system
 * folder is, and whether the current token is an administrator's. Each call stands alone and keeps
 * no state.
 */
#include "platform/windows/SystemInfo.h"

#include "platform/windows/Win32.h"

namespace haulmark {

namespace {

// The codes the installer launch knows (app/InstallerLaunch.h).
constexpr int kVista = 0;
constexpr int kServer2008 = 1;
constexpr int kWin98 = 6;
constexpr int kWin95 = 7;
constexpr int kOther = 10;

}  // namespace

bool QuerySystemProduct(int& product)
{
    OSVERSIONINFOEXA version{};
    version.dwOSVersionInfoSize = sizeof version;
    // Passing the size of the extended structure asks for its extra fields, wProductType among
    // them.
    if (!GetVersionExA(reinterpret_cast<OSVERSIONINFOA*>(&version)))
        return false;
    // On the 9x line, minor 10 (98) and 90 (Me) both map to kWin98. Minor 0 (95) maps to kWin95.
    if (version.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS)
        product = version.dwMinorVersion >= 10 ? kWin98 : kWin95;
    else if (version.dwPlatformId == VER_PLATFORM_WIN32_NT && version.dwMajorVersion >= 6)
        // Every NT 6 and later has user account control: the later systems
        // start installers as Vista and Server 2008 do.
        product = version.wProductType == VER_NT_WORKSTATION ? kVista : kServer2008;
    else
        product = kOther;
    return true;
}

std::string SystemFolder()
{
    char folder[MAX_PATH];
    const UINT length = GetSystemDirectoryA(folder, MAX_PATH);
    // 0 means failure. A length of MAX_PATH or more is the size that was needed, so the folder did
    // not fit.
    if (length == 0 || length >= MAX_PATH)
        return std::string();
    std::string path(folder, length);
    if (path.back() == '\\')
        path.pop_back();
    return path;
}

bool IsUserAdministrator(bool& administrator)
{
    SID_IDENTIFIER_AUTHORITY ntAuthority = SECURITY_NT_AUTHORITY;
    PSID administrators = nullptr;
    // The BUILTIN domain followed by the Administrators alias: two sub-authorities.
    if (!AllocateAndInitializeSid(&ntAuthority, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0,
                                  0, 0, 0, &administrators))
        return false;
    BOOL member = FALSE;
    // A null token means the calling thread's effective token.
    const bool known = CheckTokenMembership(nullptr, administrators, &member) != 0;
    FreeSid(administrators);
    // administrator keeps its prior value when membership cannot be checked.
    if (known)
        administrator = member != FALSE;
    return known;
}

}  // namespace haulmark
