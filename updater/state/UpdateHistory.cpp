/*
 * Stores the outcome of one update run in a small XML file and judges later whether it should hold
 * back a new check. Writing goes from composeHistoryText through an atomic replacement of the
 * file. Reading starts from an invalid record and fills in what it finds, so a damaged file leads
 * failedRecently to hold nothing back.
 */
#include "UpdateHistory.h"
#include "common/Path.h"
#include "common/DecimalText.h"
#include "common/AtomicFile.h"
#include "common/TextConvert.h"
#include "updater/base/UpdateStatus.h"
#include "xml/XML.h"
#include <windows.h>

namespace quelo {

std::uint64_t systemFileTimeNow()
{
    FILETIME ft{};
    ::GetSystemTimeAsFileTime(&ft);
    // FILETIME comes in two 32-bit halves; the high one is widened before the shift, which would
    // otherwise push its bits out.
    return (static_cast<std::uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}

std::wstring historyFilePath(const std::wstring& dataPath)
{
    return withTrailingBackslash(dataPath) + kHistoryFileName;
}

HistoryRecord readHistoryFile(const std::wstring& path)
{
    HistoryRecord record;
    XML doc;
    if (!doc.LoadFile(path) || !doc.FindElement(L"Update")) return record;
    if (doc.GetAttribute(L"DataVer") != kHistoryDataVer || !doc.FindChildElement(L"Summary")) return record;

    const std::wstring operate = doc.GetChildAttribute(L"LastOperate");
    // A missing value keeps the default of its field, and one such default is enough to make
    // valid() false.
    if (!operate.empty()) record.LastOperate = leadingDigitsU64(operate);
    const std::wstring result = doc.GetChildAttribute(L"LastResult");
    if (allDigits(result)) record.LastResult = static_cast<int>(leadingDecimal(result));
    const std::wstring status = doc.GetChildAttribute(L"LastStatus");
    if (!status.empty()) record.LastStatus = static_cast<int>(leadingDecimal(status));
    return record;
}

std::wstring composeHistoryText(const HistoryRecord& record)
{
    XML doc;
    doc.SetDoc(L"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n");
    doc.AddElement(L"Update");
    doc.SetAttribute(L"DataVer", kHistoryDataVer);
    // Steps inside "Update" so that "Summary" becomes its child, where readHistoryFile looks for
    // it.
    doc.IntoElement();
    doc.AddElement(L"Summary");
    doc.SetAttribute(L"ProductName", L"Quelo");
    doc.SetAttribute(L"LastOperate", std::to_wstring(record.LastOperate));
    doc.SetAttribute(L"LastResult", std::to_wstring(record.LastResult));
    doc.SetAttribute(L"LastStatus", std::to_wstring(record.LastStatus));
    return doc.GetDoc();
}

bool writeHistoryFile(const std::wstring& path, const HistoryRecord& record)
{
    return replaceFileAtomically(path, WideToUtf8(composeHistoryText(record)));
}

bool failedRecently(const HistoryRecord& record, std::uint64_t now)
{
    // A LastResult of 0 stands for a failure here, so any other value holds nothing back.
    if (!record.valid() || record.LastResult != 0) return false;
    if (!isEnvironmentFailure(static_cast<unsigned int>(record.LastStatus))) return false;
    // The first test keeps the unsigned subtraction from wrapping when the record lies in the
    // future. The limit is 86,400 seconds of 10,000,000 units, so a record exactly 24 hours old no
    // longer counts.
    return now > record.LastOperate && now - record.LastOperate < kHistoryBackOff;
}

} // namespace quelo
