/*
 * The functions here build the input of an installer run and read back its outcome. The cabinet
 * editors take the bytes by value, let one parser find the offsets and return an edited copy, or
 * an empty string when the member is not found. State files and verification lists are plain
 * formatted text with no XML escaping, so a test can also write values a reader must refuse. The
 * observer appends one text per report under a mutex and its readers hand out copies, so a test
 * can look at them while reports still arrive.
 */
#include "updater/install/tests/InstallFixture.h"
#include "common/FolderTree.h"
#include "common/Format.h"
#include "common/Md5.h"
#include "common/TextConvert.h"
#include "diffengine/DiffFormat.h"
#include "diffengine/Sha1.h"
#include "tools/diffpack/PackageWriter.h"
#include <algorithm>
#include <cstddef>
#include <cstring>

namespace quelo::test {

namespace {

// The fields may lie at odd offsets, so the bytes are copied rather than read through a cast
// pointer. Nothing checks the range: `at + 4` must lie within `b`. Byte order is the host's, which
// on Windows is the little-endian order cabinets use.
uint32_t get32(const std::string& b, size_t at)
{
    uint32_t v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}
uint16_t get16(const std::string& b, size_t at)
{
    uint16_t v;
    std::memcpy(&v, b.data() + at, 2);
    return v;
}
void put32(std::string& b, size_t at, uint32_t v)
{
    std::memcpy(&b[at], &v, 4);
}
void put16(std::string& b, size_t at, uint16_t v)
{
    std::memcpy(&b[at], &v, 2);
}

// Offsets of the cabinet's folder entries and of the stored name of member `name`.
struct CabLayout {
    std::vector<size_t> folders;
    size_t nameOffset = std::string::npos;
};

// Walks the header, the folder entries and then the file entries. The name is compared byte for
// byte, so letter case counts; if several members match, the last one wins, and with no match
// `nameOffset` stays `npos`.
CabLayout layoutOf(const std::string& cab, const std::string& name)
{
    CabLayout l;
    const uint16_t folders = get16(cab, 26), files = get16(cab, 28), flags = get16(cab, 30);
    // The fixed header is 36 bytes long. The optional parts that follow it have to be skipped in
    // this order (reserve sizes and area, previous names, next names), or the folder entries are
    // looked for in the wrong place.
    size_t at = 36;
    uint16_t headerReserve = 0;
    uint8_t folderReserve = 0;
    if (flags & 4) {
        headerReserve = get16(cab, 36);
        folderReserve = static_cast<uint8_t>(cab[38]);
        // Four bytes of reserve sizes come before the reserved area, so with a header reserve of
        // 20 the next part starts at 40 + 20 = 60.
        at = 40 + headerReserve;
    }
    // The inner search finds the end of the cabinet name, the outer one the end of the disk name;
    // the last + 1 steps past that second zero.
    if (flags & 1) at = cab.find('\0', cab.find('\0', at) + 1) + 1; // previous cabinet and disk
    if (flags & 2) at = cab.find('\0', cab.find('\0', at) + 1) + 1; // next cabinet and disk
    for (uint16_t i = 0; i < folders; ++i) {
        l.folders.push_back(at);
        // A folder entry is 8 bytes plus the per-folder reserve, which is 0 unless flag 4 is set.
        at += 8 + folderReserve;
    }
    at = get32(cab, 16);
    for (uint16_t i = 0; i < files; ++i) {
        // Each file entry has 16 fixed bytes and then its zero-terminated name, so the next entry
        // starts right after that zero.
        const size_t nameAt = at + 16;
        const size_t end = cab.find('\0', nameAt);
        if (cab.compare(nameAt, end - nameAt, name) == 0) l.nameOffset = nameAt;
        at = end + 1;
    }
    return l;
}

} // namespace

std::wstring cabinetPath(const std::string& name, bool mszip)
{
    return unixToWindowsPath((std::string(QUELO_INSTALL_TESTDATA) + "/" + name + (mszip ? ".z.cab" : ".cab")).c_str());
}

std::string cabinetBytes(const std::string& name, bool mszip)
{
    return readFileOrEmpty(cabinetPath(name, mszip));
}

std::string renameCabMember(std::string cab, const std::string& from, const std::string& to)
{
    const CabLayout l = layoutOf(cab, from);
    if (l.nameOffset == std::string::npos) return {};
    // Signed, because the new name may be shorter. Renaming "a.txt" to "..\a.txt" gives 8 - 5 = 3,
    // the other way round -3; added to an unsigned offset, a negative value wraps to the right
    // smaller number.
    const int delta = static_cast<int>(to.size()) - static_cast<int>(from.size());
    cab.replace(l.nameOffset, from.size(), to);
    put32(cab, 8, static_cast<uint32_t>(get32(cab, 8) + delta));
    // The folder entries lie before the file entries, so the offsets found before the replacement
    // still point at them. The data they refer to comes after the names and has moved by `delta`.
    for (size_t f : l.folders) put32(cab, f, static_cast<uint32_t>(get32(cab, f) + delta));
    return cab;
}

std::string setCabMemberAttributes(std::string cab, const std::string& name, unsigned short attributes)
{
    const CabLayout l = layoutOf(cab, name);
    if (l.nameOffset == std::string::npos) return {};
    // The attributes are the last two of the 16 fixed bytes, directly before the name.
    put16(cab, l.nameOffset - 2, attributes);
    return cab;
}

std::vector<std::wstring> filesUnder(const std::wstring& folder)
{
    std::vector<std::wstring> out;
    walkFolder(folder, [&](const FolderEntry& entry) {
        if (!entry.isFolder()) out.push_back(entry.relative);
        return WalkStep::Continue;
    });
    // Sorted, so that tests can compare the result with a fixed list whatever order the walk has.
    // Folders are left out, so an empty one does not show.
    std::sort(out.begin(), out.end());
    return out;
}

std::wstring StateFile::text() const
{
    std::wstring t = L"<?xml version=\"1.0\" ?>\n";
    t += FormatWide(
        4096,
        L"<version ver=\"%s\" optional=\"%d\" RID=\"%s\" SID=\"%s\" Silence=\"%d\" Path=\"%s\" sourceVer=\"%s\" "
        L"targetVer=\"%s\" UID=\"%d\" PatchMode=\"%d\">\n",
        ver.c_str(), 1, rid.c_str(), sid.c_str(), silence, path.c_str(), sourceVer.c_str(), targetVer.c_str(), uid,
        patchMode);
    for (const PackInfo& p : packs)
        t +=
            FormatWide(4096, L"\t<pack name=\"%s\" ver=\"%d\" PackMD5=\"%S\" FileMD5=\"%S\" url=\"%s\" type=\"%d\"/>\n",
                       p.name.c_str(), p.ver, p.packMD5.c_str(), p.fileMD5.c_str(), p.url.c_str(), p.type);
    // Without this line the text describes a download that has not finished.
    if (complete) t += L"<state flag=\"ok\"/>\n";
    t += L"</version>";
    return t;
}

PackInfo packFor(const std::wstring& file, const std::wstring& name)
{
    PackInfo p;
    p.name = name;
    p.url = L"/packs/" + name;
    p.ver = 3;
    // Hashes the file as it is on disk now, so it must have its final content before this call.
    p.packMD5 = WideToAnsi(Md5OfFile(file));
    p.fileMD5 = "0123456789abcdef0123456789abcdef";
    return p;
}

std::string verifyListText(const std::wstring& productVersion, const std::wstring& versionPath,
                           const std::vector<VerifyEntry>& items, const std::wstring& productName,
                           const std::wstring& method, const std::wstring& range)
{
    std::wstring t = L"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<Verify DataVer=\"1\">\r\n";
    t += L"  <Summary ProductName=\"" + productName + L"\" ProductVersion=\"" + productVersion + L"\" VersionPath=\"" +
         versionPath + L"\" VerifyRange=\"" + range + L"\" VerifyMethod=\"" + method +
         L"\" LastUpdate=\"2026-12-01\"/>\r\n  <FileList>\r\n";
    for (const auto& i : items)
        t += L"    <Item FileName=\"" + i.fileName + L"\" Path=\"" + i.path + L"\" MD5=\"" + i.md5 + L"\"/>\r\n";
    t += L"  </FileList>\r\n</Verify>\r\n";
    return WideToUtf8(t);
}

std::wstring makeDiffPackage(const std::wstring& oldDir, const std::wstring& newDir, const std::wstring& package)
{
    diffpack::WriterOptions options;
    options.workers = 1;
    std::wstring error;
    if (!diffpack::writePackage(oldDir, newDir, package, options, nullptr, error))
        return error.empty() ? L"failed" : error;
    return {};
}

bool rewritePackagePath(std::vector<uint8_t>& package, const std::wstring& from, const std::wstring& to)
{
    // Equal lengths let the path be overwritten in place, so that no offset in the package has to
    // change.
    if (from.size() != to.size() || package.size() < diffengine::kHeaderSize) return false;
    diffengine::PackageHeader header;
    std::memcpy(&header, package.data(), sizeof header);
    // Walk the string table: each entry is a 0-terminated UTF-16LE text.
    bool found = false;
    size_t at = header.stringTableOffset;
    for (uint32_t i = 0; i < header.stringCount && at + 2 <= package.size(); ++i) {
        // Stops at a unit whose two bytes are both 0, or at the end of the data. For "ab" at 100,
        // `end` becomes 104 and the next entry starts at 106.
        size_t end = at;
        while (end + 2 <= package.size() && (package[end] | package[end + 1]) != 0) end += 2;
        std::wstring text((end - at) / 2, L'\0');
        std::memcpy(&text[0], package.data() + at, end - at);
        // The backslash keeps the match to whole path parts: "res" matches "res" and
        // "res\skin.dat" but not "resources". Only the leading part is replaced.
        if (text == from || text.rfind(from + L"\\", 0) == 0) {
            std::memcpy(package.data() + at, to.data(), to.size() * 2);
            found = true;
        }
        at = end + 2;
    }
    // Must come after the edits, as the digest covers everything behind the header. The digest
    // itself lies in the header and so is not part of its own input. It is renewed even when no
    // path matched.
    diffengine::Sha1Digest digest;
    if (!diffengine::sha1(package.data() + diffengine::kHeaderSize, package.size() - diffengine::kHeaderSize, digest))
        return false;
    std::memcpy(package.data() + offsetof(diffengine::PackageHeader, bodySha1), digest.data(), diffengine::kSha1Size);
    return found;
}

InstallParams installParamsFor(InstallObserver& observer, const std::wstring& stateFile, const std::wstring& baseFolder,
                               const std::wstring& newFolder)
{
    InstallParams params;
    // Only the address is kept, so the observer must outlive the installation that uses these
    // parameters.
    params.observer = &observer;
    params.stateFile = stateFile;
    params.newVersionFolder = newFolder;
    params.baseVersionFolder = baseFolder;
    params.currentVersion = L"5.0.0.1";
    params.killFlag = 0;
    return params;
}

void RecordingObserver::OnVersionNote(const std::wstring& note)
{
    std::lock_guard<std::mutex> g(m_lock);
    // Keeps the latest note only; the event list records that one came, not its text.
    m_note = note;
    m_events.push_back("note");
}

void RecordingObserver::OnInstalled()
{
    std::lock_guard<std::mutex> g(m_lock);
    m_events.push_back("installed");
}

void RecordingObserver::OnProgress(int current, int total)
{
    std::lock_guard<std::mutex> g(m_lock);
    m_events.push_back("progress " + std::to_string(current) + "/" + std::to_string(total));
}

void RecordingObserver::OnError(unsigned int status)
{
    std::lock_guard<std::mutex> g(m_lock);
    m_events.push_back("error " + std::to_string(status));
}

std::vector<std::string> RecordingObserver::events() const
{
    std::lock_guard<std::mutex> g(m_lock);
    return m_events;
}

std::vector<std::string> RecordingObserver::progress() const
{
    std::vector<std::string> out;
    // `events()` takes the lock and returns a copy. Locking here as well would lock the same
    // non-recursive mutex twice.
    for (const auto& e : events())
        if (e.rfind("progress ", 0) == 0) out.push_back(e.substr(9));
    return out;
}

std::wstring RecordingObserver::note() const
{
    std::lock_guard<std::mutex> g(m_lock);
    return m_note;
}

std::string joinedEvents(const std::vector<std::string>& events)
{
    std::string s;
    // The separator is left out while `s` is empty, so "note" and "installed" give "note,
    // installed" and no events give an empty text.
    for (const auto& e : events) s += (s.empty() ? "" : ", ") + e;
    return s;
}

} // namespace quelo::test
