// The experience report: the duration of a silent download or install (ci 2501), or the
// user's answer to the new-version reminder (ci 1001, 1002, 1003), sent as one GET
// "ci/report?..." to the default update server host on a thread of its own.
#pragma once
#include <string>
#include "common/WorkerThread.h"

namespace quelo {

// Report kinds.
enum ExperienceKind : int {
    EK_None = 0, // nothing to send
    EK_UpdateNow = 1001,
    EK_Later = 1002,
    EK_LaterSkipVersion = 1003,
    EK_RoutineTime = 2501,
};

struct ExperienceRecord {
    int ci = EK_None;
    std::wstring r;
    std::wstring n;
    std::wstring sv;
    std::wstring tv;
    int uid = 0;
    unsigned int um = 0;
    std::wstring detail; // timing reports: {"label":milliseconds}
};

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
