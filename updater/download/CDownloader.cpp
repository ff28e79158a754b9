#include "CDownloader.h"
#include "common/Format.h"
#include "common/Path.h"
#include "common/FolderTree.h"
#include "common/TextConvert.h"
#include "updater/base/HostList.h"
#include "updater/base/UpdateLog.h"
#include "common/PlainName.h"
#include "updater/base/UpdateStatus.h"
#include "updater/download/internal/PackageCheck.h"
#include "updater/download/internal/PackageFile.h"

namespace quelo {

CDownloader& CDownloader::instance()
{
    // A local static is initialised once even when several threads come here first. As the object
    // is not deleted, its destructor does not run at process exit.
    static CDownloader* downloader = new CDownloader(); // lives until the process ends
    return *downloader;
}

CDownloader::~CDownloader()
{
    // Cancel first ends a pause and breaks off the transfer, so the worker can finish when stop()
    // is called.
    Cancel();
    stop();
}

void CDownloader::Init(const DownloadParams& params)
{
    m_params = params;
    m_record.setFile(params.stateFile);
    m_folder = m_record.folder();
    // The patch branch appends, so targets left from an earlier Init would otherwise be downloaded
    // again.
    m_record.targets.clear();
    if (params.PatchMode == 1) {
        // A version without a diff package gives no target (rather than one empty record
        // that would be skipped and reported as a complete download).
        if (!params.version.patch.name.empty() || !params.version.patch.url.empty())
            m_record.targets.push_back(params.version.patch);
    } else
        m_record.targets = params.version.packs;
    DownloadStateRoot& r = m_record.root;
    r.ver = params.version.verNo;
    r.optional = params.version.optional;
    r.Silence = params.version.silence;
    r.Path = params.version.dir;
    r.sourceVer = params.sourceVer;
    r.targetVer = params.version.uniVer;
    r.RID = params.RID;
    r.SID = params.SID;
    r.UID = params.UID;
    r.PatchMode = params.PatchMode;
}

bool CDownloader::Start()
{
    return start(nullptr, false);
}

void CDownloader::Cancel()
{
    m_paused.store(0);
    // Requested before the socket is closed: when the broken transfer fails, DownloadUpdateFile
    // must already see the stop, or it would go on to the next host.
    requestStop();
    m_socket.Close();
}

DWORD CDownloader::run()
{
    _doDownload();
    return 0;
}

void CDownloader::_doDownload()
{
    DownloadObserver* observer = m_params.observer;
    if (m_record.AllDone()) {
        WriteLog(L"CDownloader::_doDownload, all cabs are downloaded.");
        m_record.Write(true);
        if (observer) {
            observer->OnProgress(1, 1);
            observer->OnFinished(false);
        }
        return;
    }
    size_t done = 0;
    const std::vector<PackInfo> pending = m_record.PendingPacks(&done);
    const int c = static_cast<int>(done);
    m_totalSteps = static_cast<int>(pending.size()) + c + 3;
    if (pending.empty()) {
        if (!observer) return;
        m_status = US_UpToDate;
        m_error = L"[UE_UpToDate] CDownloader::_doDownload, Update Packs is Empty";
        observer->OnError(US_UpToDate);
        return;
    }
    if (observer) observer->OnProgress(c, m_totalSteps);
    createFolderTree(m_folder);
    WriteLog(L"CDownloader::_doDownload, download directory is %s", m_folder.c_str());
    if (observer) observer->OnProgress(c + 1, m_totalSteps);
    if (!folderExists(m_folder)) {
        if (!observer) return;
        m_status = US_FolderCreate;
        m_error = FormatWide(
            4096, L"[UE_FolderCreate] CDownloader::_doDownload, CreateAllDirectory Failed, FilePath=%s, ErrorCode=%d",
            m_folder.c_str(), static_cast<int>(::GetLastError()));
        observer->OnError(US_FolderCreate);
        WriteLog(L"CDownloader::_doDownload, CreateAllDirectory Failed, FilePath=%s", m_folder.c_str());
        return;
    }
    std::vector<std::wstring> hosts = splitHostList(m_params.downloadHosts);
    for (auto& h : hosts)
        if (!hasHttpScheme(h)) h = L"http://" + h;
    if (observer) observer->OnProgress(c + 2, m_totalSteps);

    int step = c + 3;
    for (const auto& pack : pending) {
        if (pack.url.empty()) continue;
        if (!isPlainName(pack.name)) {
            // The name comes from the server and becomes a path: refuse it before any request.
            if (!observer) return;
            m_status = US_FileOperate;
            m_error = FormatWide(
                4096, L"[UE_FileOperate] CDownloader::_downloadFile, File Create Failed, DestFile=%s, ErrorCode=%d",
                (m_folder + pack.name).c_str(), static_cast<int>(ERROR_INVALID_NAME));
            observer->OnError(US_FileOperate);
            WriteLog(L"CDownloader::DoDownload, Download cab file: %s fail.\n", pack.name.c_str());
            return;
        }
        const std::wstring local = m_folder + pack.name;
        std::vector<std::wstring> urls;
        for (const auto& h : hosts)
            urls.push_back(!pack.url.empty() && pack.url[0] == L'/' ? h + pack.url : h + L"/" + pack.url);
        if (!DownloadUpdateFile(urls, local, pack)) {
            if (!observer) return;
            const DWORD lastError = ::GetLastError();
            if (m_status == 0) {
                m_status = US_CabDownload;
                m_error = FormatWide(
                    4096,
                    L"[UE_CabDownload] CDownloader::_doDownload, DownloadUpdateFile Failed, FileURL=%s, ErrorCode=%d)",
                    pack.url.c_str(), static_cast<int>(lastError));
            }
            observer->OnError(m_status);
            WriteLog(L"CDownloader::DoDownload, Download cab file: %s fail.\n", pack.name.c_str());
            return;
        }
        if (observer) observer->OnProgress(step, m_totalSteps);
        ++step;
        m_record.MarkDownloaded(pack);
        m_status = 0;
        m_error.clear();
        while (m_paused.load() && !stopRequested()) ::Sleep(10);
        if (stopRequested()) {
            WriteLog(L"CDownloader::DoDownload, User canceled.\n");
            return;
        }
    }
    m_record.Write(true);
    if (observer) {
        observer->OnProgress(m_totalSteps, m_totalSteps);
        observer->OnFinished(true);
    }
}

bool CDownloader::DownloadUpdateFile(const std::vector<std::wstring>& urls, const std::wstring& localPath,
                                     const PackInfo& pack)
{
    removeTree(localPath); // a file, a folder or a link there: gone, a link's target untouched
    for (int pass = 0; pass < 3; ++pass) {
        for (const auto& url : urls) {
            if (_downloadFile(url, localPath, pack)) {
                WriteLog(L"CDownloader::DownloadUpdateFile, strURL=%s, strFilePath=%s, SUCCESS", url.c_str(),
                         localPath.c_str());
                return true;
            }
            WriteLog(L"CDownloader::DownloadUpdateFile, strURL=%s, strFilePath=%s, FAIL", url.c_str(),
                     localPath.c_str());
            if (stopRequested()) {
                m_status = US_DownloadCancel;
                m_error.clear();
                WriteLog(L"CDownloader::DownloadUpdateFile, %s, download error\n", localPath.c_str());
                return false;
            }
        }
    }
    WriteLog(L"CDownloader::DownloadUpdateFile, %s, download error\n", localPath.c_str());
    return false;
}

bool CDownloader::_fileCreateFailed(const std::wstring& localPath, unsigned long error)
{
    m_status = US_FileOperate;
    m_error = FormatWide(4096,
                         L"[UE_FileOperate] CDownloader::_downloadFile, File Create Failed, DestFile=%s, ErrorCode=%d",
                         localPath.c_str(), static_cast<int>(error));
    WriteLog(L"CDownloader::DownloadFile, write data to file %s fail: %d.\n", localPath.c_str(),
             static_cast<int>(error));
    return false;
}

bool CDownloader::_downloadFile(const std::wstring& url, const std::wstring& localPath, const PackInfo& pack)
{
    m_socket.Close();
    PackageCheck check(pack);
    PackageFile file(m_folder, check); // removed when it is not committed below
    if (!file.open()) return _fileCreateFailed(localPath, file.error());
    if (!m_socket.Download(url.c_str(), file)) {
        if (file.writeFailed()) {
            m_status = US_FileOperate;
            m_error = FormatWide(4096,
                                 L"[UE_FileOperate] CDownloader::_downloadFile, File Write Failed, DestFile=%s, "
                                 L"FileSize=%d, WrittenByte=%d, ErrorCode=%d",
                                 localPath.c_str(), static_cast<int>(m_socket.contentLength()),
                                 static_cast<int>(file.written()), static_cast<int>(file.error()));
            WriteLog(L"CDownloader::DownloadFile, write data to file %s fail: %d.\n", localPath.c_str(),
                     static_cast<int>(file.error()));
            return false;
        }
        m_status = US_HttpSocket;
        m_error = FormatWide(
            4096, L"[UE_HttpSocket] CDownloader::_downloadFile, Download2Mem Failed, WebUrl=%s, NetErrorCode=%d",
            url.c_str(), static_cast<int>(m_socket.lastError()));
        WriteLog(L"CDownloader::DownloadFile, Download %s to Memroy Stream fail.\n", url.c_str());
        return false;
    }
    unsigned short status = 0;
    std::wstring error;
    if (!check.verdict(url, status, error)) {
        m_status = status;
        m_error = error;
        const std::wstring detail = FetchURLDetail(url);
        if (!detail.empty()) m_error += L", " + detail;
        return false;
    }
    if (!file.commit(localPath)) return _fileCreateFailed(localPath, file.error());
    return true;
}

} // namespace quelo
