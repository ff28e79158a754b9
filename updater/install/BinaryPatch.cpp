#include "updater/install/BinaryPatch.h"
#include "updater/install/InstallText.h"
#include "common/Path.h"
#include "updater/base/UpdateLog.h"
#include "updater/install/CInstaller.h"
#include "common/FolderTree.h"
#include <windows.h>
#include <cmath>

namespace quelo {

void BinaryLog::log(unsigned int uLevel, const wchar_t* strText)
{
    if (!strText) return;
    WriteLog(L"BinaryLog::log, uLevel=%d, strText=%s", static_cast<int>(uLevel), strText);
    if (uLevel != bsdwrapper::kLogError) return;
    // Two errors "a" and "b" are kept as "a;b", which Apply puts into its failure text.
    if (!m_text.empty()) m_text += L";";
    m_text += strText;
}

void PatchProgressAdapter::OnProgress(float percent, int)
{
    // Converting a float outside the range of int is undefined, so such values are dropped first.
    // The test is written as a negation because NaN fails every comparison and is then dropped
    // too.
    if (!(percent > -2147483648.0f && percent < 2147483647.0f)) return;
    const int n = static_cast<int>(percent);
    // 12.9 is passed on as 12, and a following 12.3 is not repeated. The start value of -1 lets 0
    // through.
    if (n <= m_last) return;
    m_last = n;
    if (m_sink) m_sink->OnPatchStep(n);
}

bool BinaryPatch::Prepare(CInstaller& installer, const std::vector<PackInfo>& packs, const std::wstring& stagingFolder)
{
    if (packs.empty()) {
        WriteLog(L"BinaryPatch::Prepare, PatchList Empty");
        return false;
    }
    installer.SetProgressTotals(100, 100);
    if (folderExists(stagingFolder)) {
        WriteLog(L"BinaryPatch::Prepare, RemoveFolder, strPatchPath=%s", stagingFolder.c_str());
        emptyFolder(stagingFolder);
    } else {
        createFolderTree(stagingFolder);
    }
    installer.ReportProgress(10, 100);
    const std::wstring from = installer.DownloadFolder() + packs.front().name;
    const std::wstring to = stagingFolder + packs.front().name;
    // A package held since its check (signed mode) is renamed through its own handle, which
    // stays open on it until the patch has been applied.
    HeldPackage* held = installer.heldPackage(packs.front().name);
    const BOOL moved = held ? (held->moveTo(to) ? TRUE : FALSE)
                            : ::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_COPY_ALLOWED | MOVEFILE_REPLACE_EXISTING);
    const DWORD error = ::GetLastError();
    WriteLog(L"BinaryPatch::Prepare, strExistFilePath=%s, strNewFilePath=%s, bResult=%d", from.c_str(), to.c_str(),
             moved ? 1 : 0);
    installer.ReportProgress(20, 100);
    if (!moved) {
        installer.ReportError(
            kBinaryStageFailed,
            FormatInstallText(L"BinaryPatch::Prepare, strExistFilePath=%s, strNewFilePath=%s, ErrorCode=%d",
                              from.c_str(), to.c_str(), static_cast<int>(error)));
        installer.RemoveDlStateCompleteFlag();
    }
    return moved != FALSE;
}

bool BinaryPatch::Apply()
{
    m_result = PatchResult{};
    if (!m_pContext || m_strPathFileName.empty()) {
        const std::wstring text = L"BinaryPatch::Apply, Parameter Error, m_pContext/m_strPathFileName invalid";
        WriteLog(L"%s", text.c_str());
        setResult(kBinaryApplyFailed, text);
        return false;
    }
    BinaryLog sink;
    bsdwrapper::EnableLog(1);
    bsdwrapper::SetLogLevel(2);
    // The engine now holds the address of a local object, so each way out below has to remove the
    // logger before returning.
    bsdwrapper::AddLogger(&sink);

    bsdwrapper::CPatch* patch = nullptr;
    if (!bsdwrapper::CreatePatch(&patch, 0) || !patch) {
        const DWORD error = ::GetLastError();
        setResult(kBinaryApplyFailed,
                  FormatInstallText(L"BinaryPatch::Apply, CreatePatch Failed, ErrorCode=%d", static_cast<int>(error)));
        WriteLog(L"%s", m_result.text.c_str());
        bsdwrapper::RemoveLogger(&sink);
        return false;
    }
    const std::wstring package = withTrailingBackslash(m_pContext->stagingFolder) + m_strPathFileName;
    WriteLog(L"BinaryPatch::Apply, strBaseVersionPath=%s, strNewVersionPath=%s, strPatchFilePath=%s",
             m_pContext->baseVersionFolder.c_str(), m_pContext->newVersionFolder.c_str(), package.c_str());
    PatchProgressAdapter progress(m_pSink);
    patch->m_pProgress = &progress;
    const int rc =
        patch->PatchDir(m_pContext->baseVersionFolder.c_str(), m_pContext->newVersionFolder.c_str(), package.c_str());
    patch->Release();
    bsdwrapper::RemoveLogger(&sink);

    if (rc != 0)
        setResult(kBinaryApplyFailed,
                  FormatInstallText(L"BinaryPatch::Apply, PatchDir Failed, strContext=[%s], nResultCode=%d",
                                    sink.collected().c_str(), rc));
    else
        setResult(kPatchStepOk, L"");
    WriteLog(L"BinaryPatch::Apply, nResultCode=%d, nStatusCode=%d", rc, static_cast<int>(m_result.code));
    return m_result.code == kPatchStepOk;
}

} // namespace quelo
