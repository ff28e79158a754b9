// The result report: one GET "report?..." to the default update server host with the final
// status code of an update and what it was about. Its answer is dropped.
#pragma once
#include <string>
#include "updater/base/ReportRecords.h"

namespace quelo {

class CUpdateReport {
public:
    // "report?r=..&n=..&s=..&sv=.." and the optional values; every text value percent-encoded.
    static std::wstring BuildQuery(const UpdateReportRecord& record);
    // Sends the report ("http://" + default host + "/" + query) on a new socket; the request's
    // result (which changes nothing for the caller).
    static bool ReportRlt(const UpdateReportRecord& record);
};

} // namespace quelo
