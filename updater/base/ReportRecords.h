// The records of the two reports to the update server, as the update core fills them and the
// report room sends them: the result report (one per update, with its final status code) and
// the experience report (a routine's duration or the user's answer to the reminder).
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

// Experience report kinds.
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

} // namespace quelo
