// The core's state, its parameters and the worker records.
#include "CUpdateCore.h"
#include "common/Path.h"
#include "common/TextConvert.h"
#include "updater/base/PublisherKey.h"
#include "updater/base/ServerSettings.h"
#include "updater/base/UpdateLog.h"

namespace quelo {

CUpdateCore::CUpdateCore(std::wstring programFolder) : m_events(std::move(programFolder))
{}

CUpdateCore::~CUpdateCore()
{
    m_productProxy.release();
}

void CUpdateCore::SetParam(const UpdateParam& param)
{
    // The folders are completed first, because the log path and the product module below are taken
    // from the completed members and not from the argument.
    m_param = param;
    m_param.strBaseVersionPath = withTrailingBackslash(m_param.strBaseVersionPath);
    m_param.strNewVersionPath = withTrailingBackslash(m_param.strNewVersionPath);
    m_param.strDataPath = withTrailingBackslash(m_param.strDataPath);

    SetLogPath(m_param.strDataPath);
    loadIgnoreFile();

    m_bProductInfoOk = m_productProxy.init(m_param.strBaseVersionPath);
    if (m_bProductInfoOk) {
        m_sv = m_productProxy.query(L"UniqueVersion");
    } else {
        // The same fallback version that the Make methods below put into their records when the
        // module did not load.
        m_sv = L"00000000";
        WriteLog(L"queloversion.dll init fail.");
    }
    WriteLog(L"CUpdateCore::SetParam, strProductVersion=[%s, %s], strBaseVersionPath=%s",
             m_productProxy.query(L"FullProductVersion").c_str(),
             m_productProxy.query(L"ProductVersionForStat").c_str(), m_param.strBaseVersionPath.c_str());
}

CheckParams CUpdateCore::MakeCheckParams()
{
    CheckParams p;
    p.f = m_param.bForce ? 1 : (m_param.bManual ? 2 : 0);
    p.uid = m_param.uid;
    p.cid = m_param.sid;
    p.pid = m_bProductInfoOk ? AsciiLower(m_productProxy.query(L"ProductName")) : std::wstring(L"quelo");
    p.sv = m_bProductInfoOk ? m_productProxy.query(L"UniqueVersion") : std::wstring(L"00000000");
    p.dataRoot = m_param.strDataPath;
    p.updateHosts = defaultUpdateHost() + L"|" + ruleServerHost();
    p.publisherKey = publisherKey();
    p.downloadFolder = downloadFolderOf(m_param.strDataPath);
    m_pid = p.pid;
    return p;
}

InstallParams CUpdateCore::MakeInstallParams() const
{
    InstallParams p;
    p.stateFile = downloadStateFileOf(m_param.strDataPath);
    p.newVersionFolder = m_param.strNewVersionPath;
    p.baseVersionFolder = m_param.strBaseVersionPath;
    p.currentVersion = m_bProductInfoOk ? m_productProxy.query(L"UniqueVersion") : std::wstring(L"00000000");
    p.killFlag = 1;
    p.closeProcesses = m_closeProcesses;
    p.publisherKey = publisherKey();
    return p;
}

DownloadParams CUpdateCore::MakeDownloadParams() const
{
    DownloadParams p;
    p.stateFile = downloadStateFileOf(m_param.strDataPath);
    p.UID = m_param.uid;
    p.PatchMode = m_param.uPatchMode;
    // Queried anew rather than taken from m_sv, with the same fallback.
    p.sourceVer = m_bProductInfoOk ? m_productProxy.query(L"UniqueVersion") : std::wstring(L"00000000");
    return p;
}

void CUpdateCore::SetStatusCode(unsigned int code)
{
    m_uStatusCode = code;
    // The cast matches the signed %d of the format.
    WriteLog(L"CUpdateCore::SetStatusCode, uStatusCode=%d", static_cast<int>(code));
}

} // namespace quelo
