/*
 * Keeps a list of entries and one number in memory and mirrors them in an XML file. load replaces
 * the whole state, while add and setRemain change memory alone. A change reaches the disk when
 * save writes the text that compose builds, so unsaved changes are lost at the next load.
 */
#include "IgnoreList.h"
#include "common/DecimalText.h"
#include "common/AtomicFile.h"
#include "common/TextConvert.h"
#include "common/XmlEscape.h"
#include "xml/XML.h"
#include <algorithm>

namespace quelo {

void IgnoreList::load()
{
    // Resetting before the file is opened means the early return below leaves the defaults and not
    // the former state.
    entries_.clear();
    remain_ = 1;
    XML doc;
    if (!doc.LoadFile(path_) || !doc.FindElement(L"ignoreVersion")) return;
    remain_ = static_cast<int>(leadingDecimal(doc.GetAttribute(L"Remain")));
    doc.IntoElement();
    while (doc.FindElement(L"version")) entries_.push_back(doc.GetAttribute(L"no"));
    doc.OutOfElement();
}

std::wstring IgnoreList::compose() const
{
    std::wstring text = L"<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n";
    text += L"<ignoreVersion Remain=\"" + std::to_wstring(remain_) + L"\">\n";
    // A quote or an ampersand in an entry would otherwise make the file unreadable for the next
    // load.
    for (const auto& entry : entries_) text += L"<version no=\"" + EscapeXmlAttribute(entry) + L"\"/>\n";
    text += L"</ignoreVersion>";
    return text;
}

bool IgnoreList::save() const
{
    if (path_.empty()) return false;
    return replaceFileAtomically(path_, WideToUtf8(compose()));
}

bool IgnoreList::contains(const std::wstring& entry) const
{
    return std::find(entries_.begin(), entries_.end(), entry) != entries_.end();
}

bool IgnoreList::add(const std::wstring& entry)
{
    if (contains(entry)) return false;
    entries_.push_back(entry);
    return true;
}

} // namespace quelo
