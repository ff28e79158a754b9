#include "CUpdateReport.h"
#include "common/Format.h"
#include "updater/base/ServerSettings.h"
#include "updater/base/UpdateLog.h"
#include "updater/report/ReportRequest.h"
#include "updater/http/UrlEncode.h"

namespace quelo {

namespace {
constexpr size_t kDetailCut = 1024;
}

std::wstring CUpdateReport::BuildQuery(const UpdateReportRecord& r)
{
    // Values are percent-encoded: the detail holds spaces, "&", "=" and text from servers.
    std::wstring q = L"report?r=" + UrlEncode(r.r) + L"&n=" + UrlEncode(r.n) + L"&s=" + std::to_wstring(r.success) +
                     L"&sv=" + UrlEncode(r.sv);
    if (!r.tv.empty()) q += L"&tv=" + UrlEncode(r.tv);
    if (!r.guid.empty()) q += L"&guid=" + UrlEncode(r.guid);
    if (!r.pid.empty()) q += L"&pid=" + UrlEncode(r.pid);
    if (!r.t.empty()) q += L"&t=" + UrlEncode(r.t);
    if (r.uid != 0) q += L"&uid=" + std::to_wstring(r.uid);
    if (r.um != 0) q += L"&um=" + std::to_wstring(r.um);
    // Written even when it is 0, like s above and unlike uid and um.
    q += L"&scode=" + std::to_wstring(r.status);
    // The cut counts characters before encoding, so the encoded value can be longer: 1024 spaces
    // become 3072 characters. Cutting afterwards could split a "%XX" group.
    if (!r.detail.empty()) q += L"&detail=" + UrlEncode(r.detail.substr(0, kDetailCut));
    return q;
}

bool CUpdateReport::ReportRlt(const UpdateReportRecord& record)
{
    const std::wstring url = L"http://" + defaultUpdateHost() + L"/" + BuildQuery(record);
    WriteLog(L"CUpdateReport::ReportRlt, URL: %s", url.c_str());
    return sendReportRequest(url);
}

} // namespace quelo
