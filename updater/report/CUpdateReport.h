// The result report: one GET "report?..." to the default update server host with the final
// status code of an update and what it was about. Its answer is dropped.
#pragma once
#include <string>

namespace quelo {

struct UpdateReportRecord {
    int success = 0;
    unsigned int status = 0; // scode
    std::wstring r;
    std::wstring n;
    std::wstring detail; // cut to 1,024 characters
    std::wstring sv;
    std::wstring tv;
    std::wstring guid;
    std::wstring t;   // only for statuses 400..499
    std::wstring pid; // only for statuses 400..499
    int uid = 0;
    unsigned int um = 0; // patch mode
};

class CUpdateReport {
public:
    // "report?r=..&n=..&s=..&sv=.." and the optional values; every text value percent-encoded.
    static std::wstring BuildQuery(const UpdateReportRecord& record);
    // Sends the report ("http://" + default host + "/" + query) on a new socket; the request's
    // result (which changes nothing for the caller).
    static bool ReportRlt(const UpdateReportRecord& record);
};

} // namespace quelo
