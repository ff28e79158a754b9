// guarded_process <access> <flag>
// A process that others may not look into: it replaces its own access list so that other
// processes get no access at all ("none") or only the right to end it and wait for it
// ("terminate"), then creates <flag> and sleeps for a minute. The test that starts it keeps
// the full-access handle from the start, with which it ends it.
#include <windows.h>
#include "common/Handle.h"
#include <aclapi.h>
#include <string>
#include <vector>

int wmain(int argc, wchar_t** argv)
{
    if (argc < 3) return 2;
    const std::wstring access = argv[1];
    std::vector<BYTE> buffer(1024);
    PACL acl = reinterpret_cast<PACL>(buffer.data());
    if (!::InitializeAcl(acl, static_cast<DWORD>(buffer.size()), ACL_REVISION)) return 3;
    if (access == L"terminate") {
        SID_IDENTIFIER_AUTHORITY world = SECURITY_WORLD_SID_AUTHORITY;
        PSID everyone = nullptr;
        if (!::AllocateAndInitializeSid(&world, 1, SECURITY_WORLD_RID, 0, 0, 0, 0, 0, 0, 0, &everyone)) return 3;
        const BOOL added = ::AddAccessAllowedAce(acl, ACL_REVISION, PROCESS_TERMINATE | SYNCHRONIZE, everyone);
        ::FreeSid(everyone);
        if (!added) return 3;
    }
    if (::SetSecurityInfo(::GetCurrentProcess(), SE_KERNEL_OBJECT,
                          DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr, nullptr, acl,
                          nullptr) != ERROR_SUCCESS)
        return 4;
    {
        // The flag: an empty file, created once the process is guarded.
        const quelo::ScopedHandle flag(
            ::CreateFileW(argv[2], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    }
    ::Sleep(60000);
    return 0;
}
