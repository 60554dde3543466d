#pragma once

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/windows/Win32.h"
// After windows.h, which leaves it out with WIN32_LEAN_AND_MEAN.
#include <aclapi.h>

namespace haulmark::test {

// The names in folder, "." and ".." left out.
inline std::vector<std::string> NamesIn(const std::string& folder)
{
    std::vector<std::string> names;
    WIN32_FIND_DATAA found;
    const HANDLE search = FindFirstFileA((folder + "\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return names;
    do {
        const std::string name = found.cFileName;
        if (name != "." && name != "..")
            names.push_back(name);
    } while (FindNextFileA(search, &found));
    FindClose(search);
    return names;
}

inline DWORD AttributesOf(const std::string& path) { return GetFileAttributesA(path.c_str()); }

inline bool IsReparsePoint(const std::string& path)
{
    const DWORD attributes = AttributesOf(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

// Makes a symbolic link (a reparse point); false, with why in reason, when
// the system (Wine) makes none.
inline bool MakeSymbolicLink(const std::string& link, const std::string& target, bool folder, std::string& reason)
{
    const DWORD flags = (folder ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0) | 0x2;  // unprivileged create
    if (!CreateSymbolicLinkA(link.c_str(), target.c_str(), flags) &&
        !CreateSymbolicLinkA(link.c_str(), target.c_str(), flags & ~DWORD(0x2))) {
        reason = "CreateSymbolicLink failed with error " + std::to_string(GetLastError());
        return false;
    }
    if (!IsReparsePoint(link)) {
        reason = "CreateSymbolicLink reported success but made no reparse point";
        return false;
    }
    return true;
}

// Whether the file's access list holds an entry allowing Everyone all of
// the generic rights, kept as given or mapped to the file rights.
inline bool EveryoneIsAllowed(const std::string& path, DWORD genericRights)
{
    GENERIC_MAPPING mapping = {FILE_GENERIC_READ, FILE_GENERIC_WRITE, FILE_GENERIC_EXECUTE, FILE_ALL_ACCESS};
    DWORD wanted = genericRights;
    MapGenericMask(&wanted, &mapping);
    SID_IDENTIFIER_AUTHORITY world = SECURITY_WORLD_SID_AUTHORITY;
    PSID everyone = nullptr;
    AllocateAndInitializeSid(&world, 1, SECURITY_WORLD_RID, 0, 0, 0, 0, 0, 0, 0, &everyone);
    PACL acl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    std::string name = path;
    bool allowed = false;
    if (GetNamedSecurityInfoA(name.data(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &acl,
                              nullptr, &descriptor) == ERROR_SUCCESS && acl) {
        for (DWORD i = 0; i < acl->AceCount && !allowed; ++i) {
            void* entry = nullptr;
            if (!GetAce(acl, i, &entry) || static_cast<ACE_HEADER*>(entry)->AceType != ACCESS_ALLOWED_ACE_TYPE)
                continue;
            auto* ace = static_cast<ACCESS_ALLOWED_ACE*>(entry);
            DWORD mask = ace->Mask;
            MapGenericMask(&mask, &mapping);
            allowed = EqualSid(reinterpret_cast<PSID>(&ace->SidStart), everyone) && (mask & wanted) == wanted;
        }
    }
    LocalFree(descriptor);
    FreeSid(everyone);
    return allowed;
}

}  // namespace haulmark::test
