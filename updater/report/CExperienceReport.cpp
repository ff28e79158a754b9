#include "CExperienceReport.h"
#include "updater/base/ServerSettings.h"
#include "updater/base/UpdateLog.h"
#include "updater/report/ReportRequest.h"
#include "updater/http/UrlEncode.h"

namespace quelo {

std::wstring CExperienceReport::BuildQuery(const ExperienceRecord& r)
{
    std::wstring q =
        L"ci=" + std::to_wstring(r.ci) + L"&r=" + UrlEncode(r.r) + L"&n=" + UrlEncode(r.n) + L"&sv=" + UrlEncode(r.sv);
    // From here on empty texts and zero numbers are left out, while r, n and sv above appear even
    // when empty.
    if (!r.tv.empty()) q += L"&tv=" + UrlEncode(r.tv);
    if (r.uid != 0) q += L"&uid=" + std::to_wstring(r.uid);
    if (r.um != 0) q += L"&um=" + std::to_wstring(r.um);
    if (!r.detail.empty()) q += L"&detail=" + UrlEncode(r.detail);
    return q;
}

bool CExperienceReport::Report()
{
    if (record.ci == EK_None) return false;
    const std::wstring url = L"http://" + defaultUpdateHost() + L"/ci/report?" + BuildQuery(record);
    WriteLog(L"CExperienceReport::Report, strRequestURL=%s", url.c_str());
    return sendReportRequest(url);
}

} // namespace quelo
