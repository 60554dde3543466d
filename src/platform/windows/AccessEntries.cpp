/*
 * Adds one allow entry, for Everyone or the built-in Users group, to the access list of an open
 * file or folder handle. GrantToGroup builds the group's SID, reads the current list with
 * GetSecurityInfo and merges the new entry into a copy with SetEntriesInAclA. It then writes that
 * copy back with SetSecurityInfo. Each step runs only if the one before it succeeded.
 */
#include "platform/windows/AccessEntries.h"

#include <aclapi.h>


namespace haulmark {

namespace {

PSID AllocateGroupSid(WellKnownGroup group)
{
    PSID sid = nullptr;
    if (group == WellKnownGroup::Everyone) {
        SID_IDENTIFIER_AUTHORITY world = SECURITY_WORLD_SID_AUTHORITY;
        if (!AllocateAndInitializeSid(&world, 1, SECURITY_WORLD_RID, 0, 0, 0, 0, 0, 0, 0, &sid))
            return nullptr;
    } else {
        SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
        // There are two sub-authorities: the built-in domain, then its Users alias.
        if (!AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_USERS, 0, 0, 0, 0, 0, 0,
                                      &sid))
            return nullptr;
    }
    return sid;
}

}  // namespace

bool GrantToGroup(HANDLE handle, WellKnownGroup group, DWORD rights, DWORD inheritance)
{
    PSID sid = AllocateGroupSid(group);
    if (!sid)
        return false;
    PACL present = nullptr, updated = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    DWORD result = GetSecurityInfo(handle, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &present,
                                   nullptr, &descriptor);
    if (result == ERROR_SUCCESS) {
        EXPLICIT_ACCESSA access{};
        access.grfAccessPermissions = rights;
        access.grfAccessMode = GRANT_ACCESS;
        access.grfInheritance = inheritance;
        access.Trustee.TrusteeForm = TRUSTEE_IS_SID;
        access.Trustee.TrusteeType = TRUSTEE_IS_WELL_KNOWN_GROUP;
        access.Trustee.ptstrName = static_cast<LPSTR>(sid);
        // present may be null when the object has no list. GRANT_ACCESS combines the rights with
        // any allow entry already held by this group.
        result = SetEntriesInAclA(1, &access, present, &updated);
    }
    if (result == ERROR_SUCCESS)
        result = SetSecurityInfo(handle, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, updated,
                                 nullptr);
    // updated and descriptor stay null when their step never ran.
    LocalFree(updated);
    LocalFree(descriptor);
    FreeSid(sid);
    return result == ERROR_SUCCESS;
}

}  // namespace haulmark
