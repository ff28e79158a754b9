// The experience report: the duration of a silent download or install (ci 2501), or the
// user's answer to the new-version reminder (ci 1001, 1002, 1003), sent as one GET
// "ci/report?..." to the default update server host on a thread of its own.
#pragma once
#include <string>
#include "common/WorkerThread.h"
#include "updater/base/ReportRecords.h"

namespace quelo {

class CExperienceReport : public WorkerThread {
public:
    ~CExperienceReport() override { stop(); }
    ExperienceRecord record;

    // "ci=..&r=..&n=..&sv=.." and the optional values, every text value percent-encoded.
    static std::wstring BuildQuery(const ExperienceRecord& record);
    // Sends the record; false when ci is 0 or the request failed.
    bool Report();

protected:
    DWORD run() override { return Report() ? 1 : 0; }
};

} // namespace quelo
