/*
 * Reads a state file whole, decodes it and copies the attributes of each pack element into a
 * record, in file order and without checking them.
 */
#include "updater/install/pending/PackList.h"
#include "common/DecimalText.h"
#include "common/TextConvert.h"
#include "xml/XML.h"
#include <windows.h>

namespace quelo {

bool ReadPackList(const std::wstring& stateFile, std::vector<PackInfo>& packs)
{
    // Cleared before the file is opened, so a false return leaves no old packs.
    packs.clear();
    // Write sharing lets the file be read while another handle has it open for writing.
    HANDLE h = ::CreateFileW(stateFile.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    std::string bytes;
    char buf[4096];
    DWORD got = 0;
    while (::ReadFile(h, buf, sizeof buf, &got, nullptr) && got > 0) bytes.append(buf, got);
    ::CloseHandle(h);

    // Decoding waits until all blocks are joined, because a multi-byte character could lie across
    // a 4096-byte boundary.
    XML doc;
    if (!doc.SetDoc(AnsiToWide(bytes)) || !doc.FindElement(L"version")) return true;
    while (doc.FindChildElement(L"pack")) {
        doc.IntoElement();
        PackInfo p;
        p.name = doc.GetAttribute(L"name");
        p.url = doc.GetAttribute(L"url");
        p.packMD5 = WideToAnsi(doc.GetAttribute(L"PackMD5"));
        p.fileMD5 = WideToAnsi(doc.GetAttribute(L"FileMD5"));
        p.ver = static_cast<int>(leadingDecimal(doc.GetAttribute(L"ver")));
        p.type = static_cast<int>(leadingDecimal(doc.GetAttribute(L"type")));
        doc.OutOfElement();
        packs.push_back(p);
    }
    return true;
}

} // namespace quelo
