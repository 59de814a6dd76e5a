/*
 * Answers whether the current user has administrator rights. A function installed through
 * SetAdministratorCheck takes precedence. Without one, the thread's token, or else the process's,
 * is checked against a descriptor built here whose single entry grants the Administrators group
 * one access bit. The override is a function-local static, so it exists from its first use.
 */
#include "Administrator.h"

#include "ScopedWin.h"

#include <windows.h>

#include <vector>

namespace {

// One function for the whole process, made on first call. While it is empty, the system check
// runs.
std::function<bool()>& Override() {
    static std::function<bool()> check;
    return check;
}

// An access check of the token against a descriptor that allows the Administrators group only.
bool SystemCheck() {
    HANDLE raw = nullptr;
    // The thread's token comes first, opened with the process's own rights (TRUE), so an
    // impersonating thread is judged as the user it impersonates. Only when the thread has no
    // token is the process's token used.
    if (!::OpenThreadToken(::GetCurrentThread(), TOKEN_DUPLICATE | TOKEN_QUERY, TRUE, &raw)) {
        if (::GetLastError() != ERROR_NO_TOKEN) return true;
        if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_DUPLICATE | TOKEN_QUERY, &raw)) return false;
    }
    ScopedHandle token(raw);
    HANDLE rawImpersonation = nullptr;
    // AccessCheck needs an impersonation token. The primary token from OpenProcessToken would be
    // refused, so a duplicate at SecurityImpersonation level is checked in every case.
    if (!::DuplicateToken(token.get(), SecurityImpersonation, &rawImpersonation)) return false;
    ScopedHandle impersonation(rawImpersonation);

    SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
    PSID admins = nullptr;
    if (!::AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0,
                                    &admins))
        return false;
    bool result = false;
    // One allow entry: sizeof(ACCESS_ALLOWED_ACE) already counts the SidStart DWORD, so only the
    // rest of the SID's length is added.
    DWORD aclSize = sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + ::GetLengthSid(admins) - sizeof(DWORD);
    std::vector<BYTE> aclBuffer(aclSize);
    PACL acl = reinterpret_cast<PACL>(aclBuffer.data());
    SECURITY_DESCRIPTOR sd{};
    const DWORD kAccess = 1;
    // Every generic right maps to the one bit, so the check asks for exactly that bit.
    GENERIC_MAPPING mapping = {kAccess, kAccess, kAccess, kAccess};
    if (::InitializeAcl(acl, aclSize, ACL_REVISION) && ::AddAccessAllowedAce(acl, ACL_REVISION, kAccess, admins) &&
        ::InitializeSecurityDescriptor(&sd, SECURITY_DESCRIPTOR_REVISION) &&
        ::SetSecurityDescriptorDacl(&sd, TRUE, acl, FALSE)) {
        ::SetSecurityDescriptorGroup(&sd, admins, FALSE);
        ::SetSecurityDescriptorOwner(&sd, admins, FALSE);
        PRIVILEGE_SET privileges{};
        DWORD privilegesSize = sizeof privileges, granted = 0;
        BOOL status = FALSE;
        // status tells whether access was granted. If the call itself fails, result stays false.
        if (::AccessCheck(&sd, impersonation.get(), kAccess, &mapping, &privileges, &privilegesSize, &granted, &status))
            result = status != FALSE;
    }
    ::FreeSid(admins);
    return result;
}

}  // namespace

bool IsAdministrator() { return Override() ? Override()() : SystemCheck(); }

void SetAdministratorCheck(std::function<bool()> check) { Override() = std::move(check); }
