// The core's reports: the one result report of a run, the timing of the silent download and
// install, and the answer to the new-version reminder.
#include "CUpdateCore.h"
#include "common/Format.h"
#include "common/TextConvert.h"
#include "common/TimeStamp.h"
#include "updater/base/UpdateLog.h"

namespace quelo {

// Creates the reporter on first use. The attempt is remembered, so a missing factory or a failed
// creation is not tried again and callers must handle null.
ReporterPort* CUpdateCore::reporter()
{
    std::lock_guard<std::recursive_mutex> lock(m_workerLock);
    if (!m_reporter && !m_reporterTried) {
        m_reporterTried = true;
        if (m_factory.makeReporter) m_reporter = m_factory.makeReporter();
    }
    return m_reporter.get();
}

// Static, so every core object in the process shares the one flag.
volatile LONG CUpdateCore::s_reportFlag = 0;

DWORD CUpdateCore::startRoutine(const std::wstring& label)
{
    // Worker notifications end routines on their own threads while others start or read them, so
    // the map has its own lock.
    std::lock_guard<std::mutex> lock(m_routineLock);
    const DWORD tick = ::GetTickCount();
    m_routines[label] = {tick, 0};
    return tick;
}

// Without a reporter there is nothing to wait for, which counts as done.
bool CUpdateCore::waitExperienceReport(DWORD timeoutMs)
{
    ReporterPort* r = reporter();
    return r ? r->waitExperience(timeoutMs) : true;
}

void CUpdateCore::endRoutine(const std::wstring& label)
{
    std::lock_guard<std::mutex> lock(m_routineLock);
    auto it = m_routines.find(label);
    if (it != m_routines.end()) it->second.second = ::GetTickCount();
}

// Returns 0 for an unknown label, which ReportRoutineTime takes as not measured.
DWORD CUpdateCore::routineStart(const std::wstring& label) const
{
    std::lock_guard<std::mutex> lock(m_routineLock);
    auto it = m_routines.find(label);
    return it == m_routines.end() ? 0 : it->second.first;
}

// Returns 0 for an unknown label and also while the routine is still running.
DWORD CUpdateCore::routineEnd(const std::wstring& label) const
{
    std::lock_guard<std::mutex> lock(m_routineLock);
    auto it = m_routines.find(label);
    return it == m_routines.end() ? 0 : it->second.second;
}

// The key covers the returned pid and t, so the caller must send those same values. Without
// product info a version of eight zeros goes into the key; without a reporter the key is empty,
// though pid and t are still filled.
std::wstring CUpdateCore::GenerateVerifyKey(std::wstring& pid, std::wstring& t)
{
    pid = m_bProductInfoOk ? AsciiLower(m_productProxy.query(L"ProductName")) : std::wstring(L"quelo");
    t = localTimeStamp14();
    ReporterPort* r = reporter();
    return r ? r->VerifyKey(pid, m_bProductInfoOk ? m_sv : std::wstring(L"00000000"), t) : std::wstring();
}

void CUpdateCore::installerFields(unsigned int status, int& uid, unsigned int& um)
{
    // Under the worker lock: a worker's thread reports while the controller may be releasing
    // the workers.
    std::lock_guard<std::recursive_mutex> lock(m_workerLock);
    uid = m_param.uid;
    // The uid from the parameters wins; the installer is asked only when it is 0.
    if (uid == 0 && InitInstaller(false)) m_installer->GetUID(&uid);
    // Status 305, for example, takes the installer's patch mode, while 250 takes the one in the
    // parameters, as does an install status when no installer can be made.
    if ((status >= 300 && status <= 399) || status == US_InstallOk) {
        um = InitInstaller(false) ? static_cast<unsigned int>(m_installer->GetPatchMode()) : m_param.uPatchMode;
    } else {
        um = m_param.uPatchMode;
    }
}

void CUpdateCore::sendReport(int success)
{
    WriteLog(L"CUpdateCore::sendReport, bSuccess=%d, uStatusCode=%d", success, static_cast<int>(m_uStatusCode));
    // One result report per process: the first caller takes the flag, whatever it sends.
    if (::InterlockedExchange(&s_reportFlag, 1) != 0) return;
    const unsigned int status = m_uStatusCode;
    // The flag is already taken here, so these two statuses also silence any later report of the
    // process.
    if (status == US_CheckFail || status == US_DownloadCancel) return;

    ResultReportRecord rec;
    rec.success = success;
    rec.status = status;
    if (!isEnvironmentFailure(status)) {
        {
            // Keeps releaseWorkers from moving the checker away between the test and the two
            // calls.
            std::lock_guard<std::recursive_mutex> lock(m_workerLock);
            if (m_checker) {
                rec.r = m_checker->GetRequestID();
                rec.n = m_checker->GetSerialID();
            }
        }
        // One missing id replaces both, since GetRequestIds clears the pair before filling it;
        // request and serial id thus never come from different sources.
        if (rec.r.empty() || rec.n.empty()) GetRequestIds(rec.r, rec.n);
    } else {
        rec.r = L"999998";
        rec.n = GenerateVerifyKey(rec.pid, rec.t);
    }
    // Runs for environment failures as well, so it may create and initialise the installer just to
    // read the uid.
    installerFields(status, rec.uid, rec.um);
    rec.detail = m_strDetail;
    rec.sv = m_sv;
    rec.tv = m_tv;
    ReporterPort* r = reporter();
    if (r) {
        rec.guid = r->GlobalUID();
        r->ReportRlt(rec);
    } else {
        WriteLog(L"CUpdateCore::sendReport, no reporter.");
    }
    // Does not depend on the reporter: an early failure with a detail text starts the client even
    // when no report could be sent.
    if (!success && status < 300 && !m_strDetail.empty()) StartQueloUEC(m_strDetail);
}

void CUpdateCore::ReportRoutineTime(const std::wstring& label)
{
    WriteLog(L"CUpdateCore::ReportRoutineTime, uUpdateState=%d, bManual=%d, bForce=%d\xFF0C"
             L"bFirstUpdate=%d, "
             L"strRoutineLabel=%s",
             static_cast<int>(m_uUpdateState), m_param.bManual, m_param.bForce, m_param.bFirst, label.c_str());
    if (m_param.bManual || m_param.bForce || m_param.bFirst || label.empty()) return;
    const DWORD start = routineStart(label), end = routineEnd(label);
    // Either tick at 0 means the routine was not started or has not ended, and nothing is sent.
    if (start == 0 || end == 0) return;

    ExperienceRecord rec;
    rec.ci = 2501;
    // The unsigned difference survives a wrap of the tick counter: 0x100 minus 0xFFFFFF00 is 512
    // ms.
    rec.detail = FormatWide(256, L"{\"%s\":%d}", label.c_str(), static_cast<int>(end - start));
    GetRequestIds(rec.r, rec.n);
    rec.sv = m_sv;
    rec.tv = m_tv;
    installerFields(m_uStatusCode, rec.uid, rec.um);
    if (ReporterPort* r = reporter()) r->ReportExperience(rec);
}

void CUpdateCore::ReportUserChoice(int kind)
{
    ExperienceRecord rec;
    rec.ci = kind;
    GetRequestIds(rec.r, rec.n);
    if (m_bProductInfoOk) rec.sv = m_sv;
    DownloadedVersion v;
    // The target version stays empty when the installer has no version info to give.
    if (GetVersionInfo(v)) rec.tv = v.targetVer;
    if (ReporterPort* r = reporter()) r->ReportExperience(rec);
}

} // namespace quelo
