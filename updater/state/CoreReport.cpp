// The core's reports: the one result report of the process, the routine timers and the
// experience reports.
#include <windows.h>
#include <atomic>
#include "CUpdateCore.h"
#include "common/Format.h"
#include "common/TextConvert.h"
#include "common/TimeStamp.h"
#include "updater/check/CUpdateChecker.h"
#include "updater/check/VerifyKey.h"
#include "updater/base/UpdateLog.h"
#include "updater/download/DownloadState.h"
#include "updater/report/CUpdateReport.h"
#include "updater/report/GlobalUID.h"

namespace quelo {

namespace {

// 0 means the report is still free, 1 that a caller has claimed it.
volatile LONG g_reportClaimed = 0;

// For these statuses the patch mode is read from the download state file instead of the current
// parameters.
bool isInstallStatus(unsigned int s) { return (s >= 300 && s <= 399) || s == US_InstallOk; }

} // namespace

// Frees the claim, so the next sendReport can send again.
void CUpdateCore::resetReportClaim() { ::InterlockedExchange(&g_reportClaimed, 0); }

// The key in n is computed from exactly the pid and t returned here, so the three values must be
// sent together. Without product info the fixed product name stands in for the queried one.
void CUpdateCore::GenerateVerifyKey(std::wstring& pid, std::wstring& t, std::wstring& n) const
{
    pid = m_bProductInfoOk ? AsciiLower(m_productProxy.query(L"ProductName"))
                           : std::wstring(L"quelo");
    t = localTimeStamp14();
    n = MakeVerifyKey(pid, m_sv, t);
}

void CUpdateCore::sendReport(int success)
{
    WriteLog(L"CUpdateCore::sendReport, bSuccess=%d, uStatusCode=%d", success, static_cast<int>(m_uStatusCode));
    // The claim is taken before the status is looked at: a process sends at most one report.
    if (::InterlockedExchange(&g_reportClaimed, 1) != 0) return;
    const unsigned int status = m_uStatusCode;
    // These two statuses send nothing, yet the claim is already taken, so later calls stay silent
    // too.
    if (status == US_CheckFail || status == US_DownloadCancel) return;

    DownloadStateFile state;
    ReadDownloadState(downloadStateFileOf(m_param.strDataPath), state);

    UpdateReportRecord r;
    // An environment failure is sent with a fixed request id and a generated key; other statuses
    // use the ids of the check.
    if (isEnvironmentFailure(status)) {
        r.r = L"999998";
        GenerateVerifyKey(r.pid, r.t, r.n);
    } else {
        r.r = checker().GetRequestID();
        r.n = checker().GetSerialID();
        // If either id is missing both are replaced, so that the pair always comes from one
        // source.
        if (r.r.empty() || r.n.empty()) {
            r.r = state.root.RID;
            r.n = state.root.SID;
        }
    }
    // A uid of 0 means none was given, and the one in the state file is used.
    r.uid = m_param.uid != 0 ? m_param.uid : state.root.UID;
    r.um = isInstallStatus(status) ? state.root.PatchMode : m_param.uPatchMode;
    r.success = success;
    r.status = status;
    r.detail = m_strDetail;
    r.sv = m_sv;
    r.tv = m_tv;
    r.guid = GlobalUID::Fetch();
    CUpdateReport::ReportRlt(r);

    // Reached only by the call that won the claim and passed the status filter, so the client is
    // started at most once per claim.
    if (!success && status < 300 && !m_strDetail.empty()) StartQueloUEC(m_strDetail);
}

// An end tick of 0 marks the routine as still running; starting a label again discards its earlier
// times.
DWORD CUpdateCore::startRoutine(const std::wstring& label)
{
    const DWORD tick = ::GetTickCount();
    m_routines[label] = {tick, 0};
    return tick;
}

// A label that was never started is ignored.
void CUpdateCore::endRoutine(const std::wstring& label)
{
    auto it = m_routines.find(label);
    if (it != m_routines.end()) it->second.second = ::GetTickCount();
}

void CUpdateCore::startExperienceReport(const ExperienceRecord& record)
{
    // At most one experience report is in flight; a report that cannot wait is dropped.
    if (!m_experience.wait(20000)) return;
    // The record is shared with the running report, so it is overwritten only after the wait has
    // succeeded.
    m_experience.record = record;
    m_experience.start();
}

void CUpdateCore::ReportRoutineTime(const std::wstring& label)
{
    WriteLog(L"CUpdateCore::ReportRoutineTime, uUpdateState=%d, bManual=%d, bForce=%d\xFF0C" L"bFirstUpdate=%d, "
             L"strRoutineLabel=%s",
             static_cast<int>(m_uUpdateState), m_param.bManual, m_param.bForce, m_param.bFirst, label.c_str());
    // Only silent runs are timed: a manual, forced or first update sends nothing.
    if (m_param.bManual || m_param.bForce || m_param.bFirst || label.empty()) return;
    auto it = m_routines.find(label);
    if (it == m_routines.end() || it->second.second == 0) return;
    // Unsigned subtraction stays right when the tick counter wraps: start 0xFFFFFF00 and end 0x100
    // give 512 ms.
    const DWORD duration = it->second.second - it->second.first;

    DownloadStateFile state;
    ReadDownloadState(downloadStateFileOf(m_param.strDataPath), state);
    ExperienceRecord e;
    e.ci = EK_RoutineTime;
    // For the label download and 1500 ms the detail is {"download":1500}.
    e.detail = FormatWide(512, L"{\"%s\":%d}", label.c_str(), static_cast<int>(duration));
    e.r = state.root.RID;
    e.n = state.root.SID;
    e.sv = m_sv;
    e.tv = m_tv;
    e.uid = m_param.uid != 0 ? m_param.uid : state.root.UID;
    e.um = isInstallStatus(m_uStatusCode) ? state.root.PatchMode : m_param.uPatchMode;
    startExperienceReport(e);
}

// The ids and the target version come from the state file on disk, so the report also works in a
// process that ran no check itself.
void CUpdateCore::ReportUserChoice(int kind)
{
    DownloadStateFile state;
    ReadDownloadState(downloadStateFileOf(m_param.strDataPath), state);
    ExperienceRecord e;
    e.ci = kind;
    e.r = state.root.RID;
    e.n = state.root.SID;
    e.sv = m_bProductInfoOk ? m_sv : std::wstring();
    e.tv = state.root.targetVer;
    startExperienceReport(e);
}

} // namespace quelo
