/*
 * Turns the XML list into a summary and a vector of checked items. Load clears both members, then
 * walks one cursor from Verify through Summary to FileList, and each Item must pass valid() before
 * it is kept. A false result can still leave a partly filled summary or some items behind, so the
 * accessors are to be read with that result in mind.
 */
#include "updater/install/VerifyReader.h"
#include "common/DecimalText.h"
#include "updater/base/UpdateLog.h"
#include "xml/XML.h"

namespace quelo {

namespace {

// An MD5 is 16 bytes at two digits each, so any other length is refused before the digits are
// looked at.
bool isHex32(const std::wstring& s)
{
    if (s.size() != 32) return false;
    for (wchar_t c : s)
        if (!((c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'f') || (c >= L'A' && c <= L'F'))) return false;
    return true;
}

// An absent or empty attribute leaves the field as it was, here the empty default that complete()
// refuses.
void takeIfSet(std::wstring& field, const std::wstring& value)
{
    if (!value.empty()) field = value;
}

} // namespace

bool VerifySummary::complete() const
{
    return !ProductName.empty() && !ProductVersion.empty() && !VersionPath.empty() && !VerifyMethod.empty() &&
           VerifyRange != 0;
}

bool VerifyItem::valid() const
{
    return !FileName.empty() && !Path.empty() && isHex32(MD5);
}

bool VerifyReader::Load(const std::wstring& filePath)
{
    WriteLog(L"VerifyReader::Load, strFilePath=%s", filePath.c_str());
    // Cleared before parsing, so a reader used twice doesn't mix two lists and a failed parse
    // leaves nothing of the earlier one.
    m_summary = VerifySummary{};
    m_items.clear();

    XML doc;
    if (!doc.LoadFile(filePath)) {
        WriteLog(L"VerifyReader::Load, Leave, XML Parse Failed");
        return false;
    }
    if (!doc.FindElement(L"Verify") || doc.GetAttribute(L"DataVer") != L"1") return false;
    doc.IntoElement();
    if (!doc.FindElement(L"Summary")) return false;

    takeIfSet(m_summary.ProductName, doc.GetAttribute(L"ProductName"));
    takeIfSet(m_summary.ProductVersion, doc.GetAttribute(L"ProductVersion"));
    takeIfSet(m_summary.VersionPath, doc.GetAttribute(L"VersionPath"));
    const std::wstring range = doc.GetAttribute(L"VerifyRange");
    // Without the attribute the range stays 0, which complete() counts as not set.
    if (!range.empty()) m_summary.VerifyRange = static_cast<int>(leadingDecimal(range));
    takeIfSet(m_summary.VerifyMethod, doc.GetAttribute(L"VerifyMethod"));
    takeIfSet(m_summary.LastUpdate, doc.GetAttribute(L"LastUpdate"));
    WriteLog(L"VerifyReader::ParseSummaryNode, Leave, strProductName=%s, strProductVersion=%s, strVersionFolder=%s, "
             L"nVerifyRange=%d, strVerifyMethod=%s, strLastUpdate=%s",
             m_summary.ProductName.c_str(), m_summary.ProductVersion.c_str(), m_summary.VersionPath.c_str(),
             m_summary.VerifyRange, m_summary.VerifyMethod.c_str(), m_summary.LastUpdate.c_str());

    // Back out of Summary and in again at the same level: the search for FileList goes on
    // after Summary.
    doc.OutOfElement();
    doc.IntoElement();
    if (!doc.FindElement(L"FileList")) return false;

    // The cursor enters an item to read its attributes and must step out again before the next
    // search, which looks among the children of FileList.
    while (doc.FindChildElement(L"Item")) {
        doc.IntoElement();
        VerifyItem item;
        item.FileName = doc.GetAttribute(L"FileName");
        item.Path = doc.GetAttribute(L"Path");
        item.MD5 = doc.GetAttribute(L"MD5");
        doc.OutOfElement();
        // A rejected item doesn't fail the load by itself; the load fails when no item at all is
        // left.
        if (item.valid())
            m_items.push_back(item);
        else
            WriteLog(L"VerifyReader::ParseDetailNode, Invalid, strFileName=%s, strPath=%s, strMD5=%s",
                     item.FileName.c_str(), item.Path.c_str(), item.MD5.c_str());
    }
    WriteLog(L"VerifyReader::ParseDetailNode, Leave, ListSize=%d", static_cast<int>(m_items.size()));
    return m_summary.complete() && !m_items.empty();
}

} // namespace quelo
