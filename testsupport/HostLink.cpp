#include "testsupport/HostLink.h"
#include "common/FileIdentity.h"
#include "common/TextConvert.h"
#include "testsupport/TestSupport.h"
#include "testsupport/UpdateServer.h"
#include <windows.h>

namespace quelo::test {
namespace {

// The host path of a link: its folder's host path and its own name (the link itself is not
// resolved).
std::string hostPathOfLink(std::wstring link)
{
    while (link.size() > 3 && link.back() == L'\\') link.pop_back();
    const size_t cut = link.find_last_of(L'\\');
    if (cut == std::wstring::npos) return std::string();
    const std::string parent = hostPathOf(link.substr(0, cut));
    if (parent.empty()) return std::string();
    return parent + "/" + WideToUtf8(link.substr(cut + 1));
}

bool shows(const std::wstring& path)
{
    return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// "ln -sn": where `link` already names a link to a folder, -n keeps ln from putting the new
// link inside that folder.
bool hostLn(const std::string& target, const std::string& link, const std::wstring& watched)
{
    if (target.empty() || link.empty()) return false;
    if (!startHostProgram("/bin/ln", {"-sn", target, link})) return false;
    // The handle Wine gives for a host program does not wait for it: wait for the link.
    return waitFor([&] { return shows(watched); }, 10000);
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

bool makeHostLink(const std::wstring& target, const std::wstring& link)
{
    return hostLn(hostPathOf(target), hostPathOfLink(link), link);
}

bool removeHostLink(const std::wstring& link)
{
    if (!isFolderLink(link)) return true;
    return removeHostPath(hostPathOfLink(link), link);
}

bool removeHostPath(const std::string& hostLink, const std::wstring& watched)
{
    if (hostLink.empty()) return false;
    if (!startHostProgram("/bin/rm", {"-f", hostLink})) return false;
    return waitFor([&] { return !shows(watched); }, 10000);
}

ScopedHostLink::~ScopedHostLink()
{
    if (!host_.empty()) removeHostPath(host_, link_);
}

bool ScopedHostLink::make(const std::wstring& target, const std::wstring& at)
{
    link_ = at;
    host_ = hostPathOfLink(at);
    return hostLn(hostPathOf(target), host_, at);
}

MappedDrive::~MappedDrive()
{
    if (!hostLink.empty()) removeHostPath(hostLink, root);
}

bool mapDrive(const std::wstring& folder, MappedDrive& out)
{
    const std::string target = hostPathOf(folder);
    std::string devices = hostPathOf(L"C:\\"); // ".../dosdevices/c:"
    if (target.empty() || devices.size() < 3) return false;
    devices.resize(devices.size() - 2);
    const DWORD used = ::GetLogicalDrives();
    for (wchar_t letter = L'P'; letter <= L'Y'; ++letter) {
        if (used & (1u << (letter - L'A'))) continue;
        const std::wstring root = std::wstring(1, letter) + L":\\";
        if (shows(root)) continue;
        const std::string link = devices + static_cast<char>(letter - L'A' + 'a') + ":";
        FileIdentity want, got;
        if (!hostLn(target, link, root) || !pathIdentity(folder, want) || !pathIdentity(root, got) ||
            !want.maySame(got))
            continue;
        out.root = root;
        out.hostLink = link;
        return true;
    }
    return false;
}

} // namespace quelo::test
