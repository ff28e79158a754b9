/*
 * Runs the patch engine for the tests and records what it did. patchDir and patchFile each take a
 * patch object through one run, LogCapture and ProgressRecorder collect what the engine reports
 * meanwhile, and readTree turns the resulting folder into a map that can be compared as a whole.
 */
#include "EngineFixture.h"
#include "common/FolderTree.h"
#include <windows.h>

namespace difftest {

Bytes randomBytes(size_t n, uint32_t seed)
{
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) {
        // Unsigned arithmetic wraps at 2^32, so a seed gives the same bytes everywhere. The top
        // byte is used because the low bits of such a generator repeat quickly.
        seed = seed * 1664525u + 1013904223u;
        b[i] = static_cast<uint8_t>(seed >> 24);
    }
    return b;
}

std::string str(const Bytes& b)
{
    return std::string(b.begin(), b.end());
}

LogCapture::LogCapture()
{
    bsdwrapper::EnableLog(1);
    bsdwrapper::SetLogLevel(0);
    bsdwrapper::AddLogger(this);
}

LogCapture::~LogCapture()
{
    // The engine was handed this object's address, so it must be withdrawn before the object dies.
    bsdwrapper::RemoveLogger(this);
}

void LogCapture::log(unsigned int uLevel, const wchar_t* strText)
{
    // The text is copied, so the engine's buffer need not outlive the call.
    entries.push_back({uLevel, strText});
}

std::vector<std::wstring> LogCapture::texts(unsigned int level) const
{
    std::vector<std::wstring> out;
    for (const LogEntry& e : entries)
        if (e.level == level) out.push_back(e.text);
    return out;
}

bool LogCapture::contains(const std::wstring& text, unsigned int level) const
{
    for (const LogEntry& e : entries)
        if (e.level == level && e.text == text) return true;
    return false;
}

void ProgressRecorder::OnProgress(float percent, int r)
{
    percents.push_back(percent);
    reserved.push_back(r);
}

namespace {
// Folders are marked, links are marked and never entered.
void readInto(const std::wstring& folder, Tree& out)
{
    quelo::walkFolder(folder, [&](const quelo::FolderEntry& entry) {
        // Tested before isFolder(), since a link to a folder may count as both.
        if (entry.isLink()) {
            out[entry.relative + L"\\"] = std::string(1, '\x02');
        } else if (entry.isFolder()) {
            out[entry.relative + L"\\"] = std::string(1, '\x01');
        } else {
            // The entry is created before the read, so an unreadable file still appears in the
            // tree.
            quelo::test::readFile(entry.path, out[entry.relative]);
        }
        return quelo::WalkStep::Continue;
    });
}
} // namespace

Tree readTree(const std::wstring& folder)
{
    Tree t;
    std::wstring f = folder;
    if (!f.empty() && f.back() != L'\\') f.push_back(L'\\');
    readInto(f, t);
    return t;
}

int patchDir(const std::wstring& base, const std::wstring& newDir, const std::wstring& package,
             bsdwrapper::IPatchProgress* progress)
{
    bsdwrapper::CPatch* p = nullptr;
    // -1 means that no patch object was made and nothing ran.
    if (!bsdwrapper::CreatePatch(&p, 0)) return -1;
    // Set before the run; the caller keeps ownership.
    p->m_pProgress = progress;
    int rc = p->PatchDir(base.c_str(), newDir.c_str(), package.c_str());
    p->Release();
    return rc;
}

int patchFile(const std::wstring& base, const std::wstring& newFile, const std::wstring& package,
              bsdwrapper::IPatchProgress* progress)
{
    bsdwrapper::CPatch* p = nullptr;
    if (!bsdwrapper::CreatePatch(&p, 0)) return -1;
    p->m_pProgress = progress;
    int rc = p->PatchFile(base.c_str(), newFile.c_str(), package.c_str());
    p->Release();
    return rc;
}

std::wstring hexOf(const diffengine::Sha1Digest& d)
{
    return diffengine::digestHex(d);
}

} // namespace difftest
