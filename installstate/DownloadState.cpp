#include "installstate/DownloadState.h"
#include <windows.h>
#include "common/AtomicFile.h"
#include "common/DecimalText.h"
#include "common/Format.h"
#include "common/Md5.h"
#include "common/Path.h"
#include "common/TextConvert.h"
#include "common/XmlEscape.h"
#include "common/PlainName.h"
#include "xml/XML.h"

namespace quelo {

namespace {

std::wstring esc(const std::wstring& v)
{
    return EscapeXmlAttribute(v);
}

std::wstring packLine(const PackInfo& p)
{
    return L"\t<pack name=\"" + esc(p.name) + L"\" ver=\"" + std::to_wstring(p.ver) + L"\" PackMD5=\"" +
           esc(Utf8ToWide(p.packMD5)) + L"\" FileMD5=\"" + esc(Utf8ToWide(p.fileMD5)) + L"\" url=\"" + esc(p.url) +
           L"\" type=\"" + std::to_wstring(p.type) + L"\"/>\n";
}

// The one writer: the whole text, as UTF-8, replacing the file in one rename. The text goes
// from UTF-16 to UTF-8 directly: a pass through the system code page on the way would turn
// every character outside that code page into "?".
bool writeStateText(const std::wstring& stateFile, const std::wstring& text)
{
    return replaceFileAtomically(stateFile, WideToUtf8(text));
}

int intOf(const std::wstring& s)
{
    return static_cast<int>(leadingDecimal(s));
}

} // namespace

bool ReadDownloadState(const std::wstring& stateFile, DownloadStateFile& out)
{
    out = DownloadStateFile();
    if (!fileExists(stateFile)) return false;
    XML x;
    // LoadFile decodes UTF-8, which is what the file holds.
    if (!x.LoadFile(stateFile) || !x.FindElement(L"version")) return false;
    out.hasRoot = true;
    DownloadStateRoot& r = out.root;
    r.ver = x.GetAttribute(L"ver");
    r.optional = intOf(x.GetAttribute(L"optional"));
    r.RID = x.GetAttribute(L"RID");
    r.SID = x.GetAttribute(L"SID");
    r.Silence = intOf(x.GetAttribute(L"Silence"));
    r.Path = x.GetAttribute(L"Path");
    r.sourceVer = x.GetAttribute(L"sourceVer");
    r.targetVer = x.GetAttribute(L"targetVer");
    r.UID = intOf(x.GetAttribute(L"UID"));
    r.PatchMode = static_cast<unsigned int>(intOf(x.GetAttribute(L"PatchMode")));
    if (x.FindChildElement(L"state")) out.stateFlag = x.GetChildAttribute(L"flag");
    // The pack lines: every "pack" child from the first, wherever the state element stands
    // (the child position is past it now). The text read above is parsed again from memory.
    const std::wstring text = x.GetDoc();
    x.SetDoc(text);
    x.FindElement(L"version");
    while (x.FindChildElement(L"pack")) {
        x.IntoElement();
        PackInfo p;
        p.name = x.GetAttribute(L"name");
        p.url = x.GetAttribute(L"url");
        p.packMD5 = WideToUtf8(x.GetAttribute(L"PackMD5"));
        p.fileMD5 = WideToUtf8(x.GetAttribute(L"FileMD5"));
        p.ver = intOf(x.GetAttribute(L"ver"));
        p.type = intOf(x.GetAttribute(L"type"));
        out.packs.push_back(p);
        x.OutOfElement();
    }
    return true;
}

bool WriteDownloadStateReset(const std::wstring& stateFile, const std::vector<PackInfo>& packs, DownloadStateFile* out)
{
    std::wstring text = L"<?xml version=\"1.0\"?>\n<version>\n";
    for (const auto& p : packs) text += packLine(p);
    text += L"<state flag=\"\"/>\n</version>";
    if (!writeStateText(stateFile, text)) return false;
    if (out) {
        DownloadStateFile written; // `packs` may be out->packs itself
        written.hasRoot = true;
        written.root.optional = 0; // a root without attributes reads every number as 0
        written.packs = packs;
        *out = std::move(written);
    }
    return true;
}

void DownloadState::setFile(const std::wstring& stateFile)
{
    m_file = stateFile;
    const size_t slash = stateFile.find_last_of(L'\\');
    m_folder = slash == std::wstring::npos ? std::wstring() : stateFile.substr(0, slash + 1);
}

std::wstring DownloadState::Compose(bool complete) const
{
    std::wstring text = L"<?xml version=\"1.0\" ?>\n";
    text += L"<version ver=\"" + esc(root.ver) + L"\" optional=\"" + std::to_wstring(root.optional) + L"\" RID=\"" +
            esc(root.RID) + L"\" SID=\"" + esc(root.SID) + L"\" Silence=\"" + std::to_wstring(root.Silence) +
            L"\" Path=\"" + esc(root.Path) + L"\" sourceVer=\"" + esc(root.sourceVer) + L"\" targetVer=\"" +
            esc(root.targetVer) + L"\" UID=\"" + std::to_wstring(root.UID) + L"\" PatchMode=\"" +
            std::to_wstring(root.PatchMode) + L"\">\n";
    for (const auto& p : completed) text += packLine(p);
    if (complete) text += L"<state flag=\"ok\"/>\n";
    text += L"</version>";
    return text;
}

bool DownloadState::Write(bool complete)
{
    if (m_file.empty()) return false;
    return writeStateText(m_file, Compose(complete));
}

void DownloadState::Load()
{
    completed.clear();
    if (!fileExists(m_file)) return;
    DownloadStateFile listed;
    ReadDownloadState(m_file, listed);
    for (const auto& entry : listed.packs) {
        // Names become paths in the download folder: anything but a plain name is not ours.
        if (!isPlainName(entry.name)) continue;
        const std::wstring path = m_folder + entry.name;
        if (!fileExists(path)) continue;
        const std::string actual = WideToAnsi(Md5OfFile(path));
        std::string wanted;
        for (const auto& t : targets)
            if (t.name == entry.name) {
                wanted = t.packMD5;
                break;
            }
        if (!actual.empty() && actual == entry.packMD5 && actual == wanted) completed.push_back(entry);
    }
}

void DownloadState::MarkDownloaded(const PackInfo& pack)
{
    bool replaced = false;
    for (auto& c : completed)
        if (c.name == pack.name) {
            c = pack;
            replaced = true;
            break;
        }
    if (!replaced) completed.push_back(pack);
    Write(false);
}

std::vector<PackInfo> DownloadState::PendingPacks(size_t* completedCount)
{
    std::vector<PackInfo> pending;
    for (const auto& t : targets) {
        const PackInfo* done = nullptr;
        for (const auto& c : completed)
            if (c.name == t.name) {
                done = &c;
                break;
            }
        if (!done || done->ver != t.ver || !isPlainName(t.name)) {
            pending.push_back(t);
            continue;
        }
        const std::wstring path = m_folder + t.name;
        if (!fileExists(path)) {
            pending.push_back(t);
            continue;
        }
        if (WideToAnsi(Md5OfFile(path)) != done->packMD5) {
            ::DeleteFileW(path.c_str());
            pending.push_back(t);
        }
    }
    if (completedCount) *completedCount = completed.size();
    return pending;
}

bool DownloadState::AllDone()
{
    if (targets.empty()) return false;
    if (completed.empty()) Load();
    return PendingPacks().empty();
}

} // namespace quelo
