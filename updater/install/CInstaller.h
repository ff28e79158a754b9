// The installer: turns a complete download into a new version folder. It checks every
// downloaded package against its MD5, ends the programs running from the folders it is about
// to change, stages the packages in "preInstall" under the download folder (cabinets
// extracted, or the diff package moved there), builds the new version folder (staged files
// moved, or the diff package applied to the running version's folder), and checks the result
// against the new version's verification list. It reports to an InstallObserver on its own
// worker thread.
//
// Typical use by the update core: Init(params); if (NeedInstall()) { GetVersionInfo(...);
// Start(); } then OnInstalled or OnError(code) arrives on the worker thread.
//
// The new version folder is deleted and rebuilt, so the download state's Path (the folder's
// name, which comes from the update server) must be one plain folder name; anything else is
// refused with 301 before anything is touched.
#pragma once
#include "common/WorkerThread.h"
#include "installstate/DownloadState.h"
#include "updater/install/HeldPackage.h"
#include "updater/install/InstallObserver.h"
#include "updater/install/PatchStep.h"
#include "updater/base/VersionInfo.h"
#include "updater/base/WorkerParams.h"
#include <map>
#include <string>
#include <vector>

namespace quelo {

class CInstaller : public WorkerThread, public PatchProgressSink {
public:
    CInstaller() = default;
    // Sets the stop flag and waits for a running install to end.
    ~CInstaller() override;

    // --- The installer interface ---------------------------------------------------------

    // Copies the params, takes the download folder from the state file's path and reads the
    // state file, once: its root attributes (kept as they were when it cannot be read), its
    // mark and its pack list. Every other operation answers from that record (the installer's
    // own rewrites of the file keep it up to date); the core calls Init before each use.
    void Init(const InstallParams& params);
    // True when a complete download for the running version waits. A complete download made
    // for another version is dropped (the state file is deleted).
    bool NeedInstall();
    // The state file's Silence as Init read it; 0 when it could not be read.
    unsigned short GetSilence();
    // Stores UID; true when it is not 0.
    bool GetUID(int* uid);
    // 1: binary diff mode; anything else: cabinet mode. 1 before any state file was read.
    unsigned short GetPatchMode();
    // Starts the install on the worker thread; true when the thread started.
    bool Start();
    // Sets the stop flag; a running install does not look at it and runs to its end.
    void Stop();
    // ver, targetVer, Path and optional of the state file as Init read it; true when it was read.
    bool GetVersionInfo(std::wstring& ver, std::wstring& targetVer, std::wstring& path, int* optional = nullptr);
    // RID and SID of the state file (taken from Init's record again when either is empty).
    void GetRequestIds(std::wstring& rid, std::wstring& sid);
    // The text of the last failure (or the patch step's result text after a success).
    std::wstring GetErrorText() const { return m_errorText; }
    std::wstring GetNewVersionPath() const { return m_tParams.newVersionFolder; }

    // --- Steps of an install (public so that each can be driven on its own) ---------------

    // The state file is complete ("ok"), lists packages and every package file exists. Also
    // refreshes RID, SID and PatchMode.
    bool IsDownloadOK();
    // The pack list of the state file; empty (and logged) when it could not be opened.
    std::vector<PackInfo> GetCompleted();
    // Rewrites the state file in its reset form (no completion mark) with `packs`, or with
    // its own pack list when `packs` is null.
    void RemoveDlStateCompleteFlag(const std::vector<PackInfo>* packs = nullptr);
    // The worker thread's run: validDownload, then doInstall.
    void Execute();
    // Every listed package exists and matches its PackMD5. A mismatching file is deleted and
    // its pack dropped from the state file, which is then written in its reset form. With a
    // publisher key the kept signed version file must verify again, and every package must
    // match the SHA-256 that file gives it (the data folder is writable by the user while the
    // install run may be elevated); the reason goes into the 307 text. In that mode each
    // package is opened once, sharing reading only, its digests are taken from that open file,
    // and it stays held until Execute ends, so no one can write, delete or rename it before
    // it has been extracted or applied.
    bool validDownload();
    void doInstall();
    // Extracts every cabinet of `packs` into the emptied staging folder (304 on failure).
    bool UnZipFiles(const std::vector<PackInfo>& packs, const std::wstring& stagingFolder);
    // Checks the new version folder against its "updateverify.xml"; a list that cannot be
    // used at all is skipped.
    bool VerifyUpdatedFile();
    // The names of the programs in `folder` (with a trailing backslash; no recursion): files
    // "*.exe" with the archive attribute set.
    static std::vector<std::wstring> GetExeFiles(const std::wstring& folder);
    // Ends the programs `names` running from `folder` through the record's closeProcesses
    // (without one, only logs them).
    void KillAllProc(const std::vector<std::wstring>& names, const std::wstring& folder);
    // Both folders written with "\" only, doubled separators collapsed, a trailing backslash,
    // compared ignoring case.
    static bool IsPathEqual(const std::wstring& a, const std::wstring& b);

    // PatchProgressSink: n items of the patch step are done.
    void OnPatchStep(int n) override;

    // --- What the binary staging step works on --------------------------------------------

    void SetProgressTotals(int total, int stagedItems);
    // With an observer: OnProgress(current, total).
    void ReportProgress(int current, int total);
    // With an observer: sets the error text and reports OnError(code).
    void ReportError(unsigned int code, const std::wstring& text);
    // The package `name` held open since its check (signed mode), or null.
    HeldPackage* heldPackage(const std::wstring& name);

#if QUELO_TEST_SEAMS
    // Test builds only: called on the worker thread after the packages were checked and
    // before the first is used, with the download folder.
    using CheckedHook = void (*)(const std::wstring& downloadFolder);
    static void SetCheckedHook(CheckedHook hook);
#endif

    // The download folder (with its trailing backslash).
    const std::wstring& DownloadFolder() const { return sFileDir; }

protected:
    DWORD run() override;

private:
    bool ApplyPatch(const std::vector<PackInfo>& packs, PatchResult& result);
    void reportVersionNote();
    // The package digests of the kept signed version file for the state file's target
    // version; false (and the reason in m_invalidText) when the pair does not verify.
    bool signedDigests(std::map<std::wstring, std::string>& digests);

    std::wstring RID, SID;
    std::wstring sFileDir;
    std::wstring sourceVer;
    int Silence = 0;
    std::wstring targetVer;
    std::wstring Path;
    InstallParams m_tParams;
    int m_progressTotal = 0;
    int m_stagedItemCount = 0;
    std::wstring m_errorText;
    std::wstring m_invalidText; // why validDownload refused, for the 307 text
    int UID = 0;
    int PatchMode = 1;
    DownloadStateFile m_state; // the state file as Init read it, kept up to date by our rewrites
    PatchContext m_context;
    std::map<std::wstring, HeldPackage> m_held; // by pack name, from validDownload to the end of Execute
};

} // namespace quelo
