// The version description file "updateV2.xml" and its release note.
#include <windows.h>
#include "CUpdateChecker.h"
#include "common/DecimalText.h"
#include "common/Handle.h"
#include "common/TextConvert.h"
#include "common/WholeFile.h"
#include "updater/base/HostList.h"
#include "updater/base/UpdateLog.h"
#include "xml/XML.h"

namespace quelo {

namespace {

// Values above the int maximum are held there, so "3" gives 3 and "4294967296" gives 2147483647
// instead of wrapping to 0.
int fileVer(const std::wstring& text)
{
    const std::uint64_t v = leadingDigitsU64(text);
    return v > 0x7fffffffULL ? 0x7fffffff : static_cast<int>(v);
}

std::string narrowAnsi(const std::wstring& s)
{
    return WideToAnsi(s);
}

} // namespace

// Tries the hosts in order and stops at the first that delivers the note. If none does,
// record.note stays as it was and the version is still listed, as nothing is reported to the
// caller.
void CUpdateChecker::fetchNote(VersionInfo& record, const std::wstring& location,
                               const std::vector<std::wstring>& hosts)
{
    for (const auto& host : hosts) {
        const bool scheme = host.compare(0, 5, L"http:") == 0 || host.compare(0, 6, L"https:") == 0;
        const std::wstring url = scheme ? host + L"/" + location : L"http://" + host + L"/" + location;
        MemoryBuffer buffer;
        // The member socket is used, not a local one, so that Cancel can abort a note download.
        m_noteSocket.Close();
        if (!m_noteSocket.Download2Mem(url.c_str(), &buffer)) continue;
        std::wstring folder = m_params.dataRoot;
        // An empty data folder gets no backslash, which leaves a path relative to the current
        // directory and not to the drive's root.
        if (!folder.empty() && folder.back() != L'\\') folder.push_back(L'\\');
        // The file gets the bytes as received; only the copy in the record is decoded from UTF-8.
        writeWholeFile(folder + L"VersionNote.txt", buffer.data(), buffer.size());
        record.note = Utf8ToWide(
            buffer.size() ? std::string(reinterpret_cast<const char*>(buffer.data()), buffer.size()) : std::string());
        return;
    }
}

bool CUpdateChecker::GetVerInfo(const std::wstring& text)
{
    XML x;
    if (!x.SetDoc(text)) {
        WriteLog(L"CUpdateChecker::GetVerInfo, XML::SetDoc fail. XML: %s.\n", text.c_str());
        return false;
    }
    if (!x.FindElement(L"Product")) {
        WriteLog(L"CUpdateChecker::GetVerInfo, Root Node Product not find.\n");
        return false;
    }
    m_title = x.GetAttribute(L"Title");
    m_product = x.GetAttribute(L"Product");
    const bool signedMode = !m_params.publisherKey.empty();
    if (signedMode) m_signedAt = x.GetAttribute(L"Signed");
    const auto hosts = splitHostList(m_params.downloadHosts);

    while (x.FindChildElement(L"Version")) {
        x.IntoElement();
        VersionInfo v;
        v.domain = x.GetAttribute(L"Domain");
        v.verNo = x.GetAttribute(L"VerNo");
        v.uniVer = x.GetAttribute(L"UniVer");
        v.silence = m_silence;
        v.optional = 1;
        m_installDir = x.GetAttribute(L"Dir");
        WriteLog(L"CUpdateChecker::GetVerInfo, Install Directory [Dir] is %s", m_installDir.c_str());
        v.dir = m_installDir.empty() ? v.verNo : m_installDir;
        const std::wstring note = x.GetAttribute(L"VersionNote");
        if (!note.empty() && !hosts.empty()) fetchNote(v, note, hosts);
        while (x.FindChildElement(L"Pack")) {
            x.IntoElement();
            PackInfo p;
            p.name = x.GetAttribute(L"Name");
            p.url = x.GetAttribute(L"FileUrl");
            p.ver = fileVer(x.GetAttribute(L"FileVer"));
            p.fileMD5 = narrowAnsi(x.GetAttribute(L"FileMD5"));
            p.packMD5 = narrowAnsi(x.GetAttribute(L"PackMD5"));
            if (signedMode) p.packSHA256 = narrowAnsi(x.GetAttribute(L"PackSHA256"));
            v.packs.push_back(p);
            x.OutOfElement();
        }
        // The Patch comes after the last Pack: the child search goes on from there.
        if (x.FindChildElement(L"Patch")) {
            v.patch.name = x.GetChildAttribute(L"Name");
            v.patch.url = x.GetChildAttribute(L"FileUrl");
            v.patch.ver = fileVer(x.GetChildAttribute(L"FileVer"));
            v.patch.packMD5 = narrowAnsi(x.GetChildAttribute(L"PackMD5"));
            if (signedMode) v.patch.packSHA256 = narrowAnsi(x.GetChildAttribute(L"PackSHA256"));
        }
        m_versions.push_back(v);
        x.OutOfElement();
    }
    return true;
}

// Takes the first record in list order and compares no version numbers. `found` is left untouched
// when the list is empty.
bool CUpdateChecker::FindVersion(const std::wstring& /*sourceVersion*/, VersionInfo& found)
{
    if (m_versions.empty()) {
        WriteLog(L"CUpdateChecker::FindVersion. Version list is empty.\n");
        return false;
    }
    found = m_versions.front();
    return true;
}

} // namespace quelo
