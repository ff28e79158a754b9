#include "updater/install/CabExtract.h"
#include "common/Handle.h"
#include "common/TextConvert.h"
#include "updater/install/WideMspackSystem.h"
#include "common/Path.h"
#include "common/PlainName.h"
#include <windows.h>
#include <mspack.h>
#include <vector>

namespace quelo {

namespace {

// Owns a cabinet decompressor and the cabinet opened with it.
class Decompressor {
public:
    Decompressor() : d_(mspack_create_cab_decompressor(wideMspackSystem())) {}
    ~Decompressor()
    {
        closeCabinet();
        if (d_) mspack_destroy_cab_decompressor(d_);
    }
    Decompressor(const Decompressor&) = delete;
    Decompressor& operator=(const Decompressor&) = delete;

    mscab_decompressor* get() const { return d_; }
    // The library keeps the name it was given (it opens the cabinet again for every
    // member), so the text lives as long as the cabinet.
    mscabd_cabinet* open(const std::string& utf8Path)
    {
        closeCabinet();
        name_ = utf8Path;
        cab_ = d_->open(d_, name_.c_str());
        return cab_;
    }

private:
    void closeCabinet()
    {
        if (cab_) d_->close(d_, cab_);
        cab_ = nullptr;
    }
    mscab_decompressor* d_;
    std::string name_;
    mscabd_cabinet* cab_ = nullptr;
};

// The stored name as text: UTF-8 when the member says so, else the ANSI code page.
std::wstring memberName(const mscabd_file* file)
{
    const std::string bytes = file->filename ? file->filename : "";
    if (file->attribs & MSCAB_ATTRIB_UTF_NAME) return Utf8ToWide(bytes);
    return AnsiToWide(bytes);
}

// Paths too long for the plain Win32 form are handed on in their "\\?\" form.
std::wstring systemForm(const std::wstring& path)
{
    if (path.size() < MAX_PATH - 12 || path.size() < 3 || path[1] != L':' || path[2] != L'\\') return path;
    return L"\\\\?\\" + path;
}

// Creates the folders along the folder part of `target`; a failure shows when the member's
// file cannot be created.
void createFoldersAlong(const std::wstring& target)
{
    const size_t at = target.rfind(L'\\');
    if (at != std::wstring::npos && at > 0) createFolderTree(systemForm(target.substr(0, at)));
}

// The member's stored time is local time; the file gets that moment as creation and
// last-write time. Failures are ignored: a member with a nonsense date keeps the time of its
// writing.
void applyMemberTime(const std::wstring& target, const mscabd_file* file)
{
    ScopedHandle h(::CreateFileW(target.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!h) return;
    const WORD dosDate = static_cast<WORD>(((file->date_y - 1980) << 9) | (file->date_m << 5) | file->date_d);
    const WORD dosTime = static_cast<WORD>((file->time_h << 11) | (file->time_m << 5) | (file->time_s / 2));
    FILETIME local{}, utc{};
    if (file->date_y >= 1980 && ::DosDateTimeToFileTime(dosDate, dosTime, &local) &&
        ::LocalFileTimeToFileTime(&local, &utc))
        ::SetFileTime(h.get(), &utc, nullptr, &utc);
}

constexpr DWORD kAppliedAttributes = 0x27; // read-only, hidden, system, archive

} // namespace

std::wstring StagedMemberPath(const std::wstring& stored)
{
    std::wstring path = stored;
    for (auto& c : path)
        if (c == L'/') c = L'\\';
    const size_t start = path.find_first_not_of(L".\\");
    if (start == std::wstring::npos) return {};
    path.erase(0, start);
    size_t begin = 0;
    for (;;) {
        const size_t end = path.find(L'\\', begin);
        const std::wstring component = path.substr(begin, end == std::wstring::npos ? std::wstring::npos : end - begin);
        if (!isPlainName(component)) return {};
        if (end == std::wstring::npos) break;
        begin = end + 1;
    }
    return path;
}

bool ExtractFiles(const std::wstring& cabinetPath, const wchar_t* destFolder, int* fileCount)
{
    std::wstring dest;
    if (destFolder) {
        dest = destFolder;
    } else {
        std::vector<wchar_t> buf(::GetCurrentDirectoryW(0, nullptr) + 1, L'\0');
        dest.assign(buf.data(), ::GetCurrentDirectoryW(static_cast<DWORD>(buf.size()), buf.data()));
    }
    if (dest.empty()) return false;
    for (auto& c : dest)
        if (c == L'/') c = L'\\';
    if (dest.back() != L'\\') dest.push_back(L'\\');

    int selftest = MSPACK_ERR_OK;
    MSPACK_SYS_SELFTEST(selftest);
    if (selftest != MSPACK_ERR_OK) return false;

    Decompressor cabd;
    if (!cabd.get()) return false;
    mscabd_cabinet* cab = cabd.open(WideToUtf8(cabinetPath));
    if (!cab) return false;

    int count = 0;
    for (mscabd_file* file = cab->files; file; file = file->next) {
        const std::wstring relative = StagedMemberPath(memberName(file));
        if (relative.empty()) return false;
        createFoldersAlong(dest + relative);
        const std::wstring target = systemForm(dest + relative);
        if (cabd.get()->extract(cabd.get(), file, WideToUtf8(target).c_str()) != MSPACK_ERR_OK) return false;
        applyMemberTime(target, file);
        const DWORD attributes = static_cast<DWORD>(file->attribs) & kAppliedAttributes;
        ::SetFileAttributesW(target.c_str(), attributes ? attributes : FILE_ATTRIBUTE_NORMAL);
        ++count;
    }
    if (fileCount) *fileCount = count;
    return true;
}

} // namespace quelo
