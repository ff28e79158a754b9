#include "testsupport/HostLink.h"
#include "common/TextConvert.h"
#include "testsupport/TestSupport.h"
#include "testsupport/UpdateServer.h"
#include <windows.h>

namespace quelo::test {
namespace {

// The host path of a link: its folder's host path and its own name (the link itself is not
// resolved).
std::string hostPathOfLink(const std::wstring& link)
{
    const size_t cut = link.find_last_of(L'\\');
    return hostPathOf(link.substr(0, cut)) + "/" + WideToUtf8(link.substr(cut + 1));
}

} // namespace

bool isFolderLink(const std::wstring& path)
{
    const DWORD a = ::GetFileAttributesW(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_REPARSE_POINT);
}

bool makeHostFolderLink(const std::wstring& link, const std::wstring& target)
{
    if (!startHostProgram("/bin/ln", {"-s", hostPathOf(target), hostPathOfLink(link)})) return false;
    return waitFor([&] { return isFolderLink(link); }, 10000);
}

bool removeHostLink(const std::wstring& link)
{
    if (!isFolderLink(link)) return true;
    if (!startHostProgram("/bin/rm", {"-f", hostPathOfLink(link)})) return false;
    return waitFor([&] { return !isFolderLink(link); }, 10000);
}

} // namespace quelo::test
