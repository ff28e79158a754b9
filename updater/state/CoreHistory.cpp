// The core's history decisions: the day of back-off after an environment failure and the
// switch to full packages after a failed binary diff.
#include "CUpdateCore.h"
#include "common/TextConvert.h"
#include "updater/base/UpdateLog.h"

namespace quelo {

void CUpdateCore::LoadHistory()
{
    WriteLog(L"CUpdateCore::LoadHistory, strRootPath=%s", m_param.strDataPath.c_str());
    m_history = readHistoryFile(historyFilePath(m_param.strDataPath));
}

// The status is taken from m_uStatusCode, so the caller must set that before saving.
void CUpdateCore::SaveHistory(int result)
{
    m_history.LastOperate = now();
    m_history.LastResult = result;
    m_history.LastStatus = static_cast<int>(m_uStatusCode);
    WriteLog(L"CUpdateCore::SaveHistory, ftCurrent=%I64u, nLastResult=%d, nLastStatus=%d",
             static_cast<unsigned long long>(m_history.LastOperate), m_history.LastResult, m_history.LastStatus);
    writeHistoryFile(historyFilePath(m_param.strDataPath), m_history);
}

// Judges the history held in memory, so the answer depends on what was last loaded or saved.
bool CUpdateCore::IsFailedRecently()
{
    const bool result = failedRecently(m_history, now());
    WriteLog(L"CUpdateCore::IsFailedRecently, bResult=%d", result ? 1 : 0);
    return result;
}

// Runs three checks in order and returns the reason for a switch, or PMR_None. The mode only ever
// changes to full, and once it has, the two later checks are skipped.
unsigned int CUpdateCore::AdjustPatchMode(const PatchOffer& offer)
{
    unsigned int reason = PMR_None;
    const std::wstring historyPath = historyFilePath(m_param.strDataPath);
    m_history = readHistoryFile(historyPath);
    // This pair is what onInstallError stores with SaveHistory(0) after a failed patch. The file
    // is deleted below so that one failure forces the full package once.
    if (m_history.valid() && m_history.LastResult == 0 && m_history.LastStatus == static_cast<int>(US_PatchApplyFail)) {
        m_param.uPatchMode = kPatchModeFull;
        ::DeleteFileW(historyPath.c_str());
        reason = PMR_DiffFailedBefore;
    }
    // A diff needs name, location and MD5 together; one empty field is enough to fall back.
    if (m_param.uPatchMode == kPatchModeDiff &&
        (offer.patchName.empty() || offer.patchLocation.empty() || offer.patchMd5.empty())) {
        m_param.uPatchMode = kPatchModeFull;
        reason = PMR_NoUsablePatch;
    }
    if (m_param.uPatchMode == kPatchModeDiff) {
        // A diff package cannot build a version into the folder of the version it patches.
        std::wstring base = m_param.strBaseVersionPath;
        while (!base.empty() && base.back() == L'\\') base.pop_back();
        const size_t slash = base.rfind(L'\\');
        if (slash != std::wstring::npos && EqualsNoCaseAscii(base.substr(slash + 1), offer.dir)) {
            m_param.uPatchMode = kPatchModeFull;
            reason = PMR_SameFolder;
        }
    }
    WriteLog(L"CUpdateCore::AdjustPatchMode, uPatchMode=%d, uReason=%d", static_cast<int>(m_param.uPatchMode),
             static_cast<int>(reason));
    return reason;
}

} // namespace quelo
