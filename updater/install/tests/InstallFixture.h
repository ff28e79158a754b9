// Shared pieces of the installer's tests: the gcab-made cabinets and ways to rewrite their
// member entries, download state files, verification lists, diff packages made by our writer,
// and an observer that records what the installer reports.
#pragma once
#include "testsupport/TestSupport.h"
#include "updater/install/InstallObserver.h"
#include "updater/base/VersionInfo.h"
#include "updater/base/WorkerParams.h"
#include <windows.h>
#include <mutex>
#include <string>
#include <vector>

namespace quelo::test {

// A cabinet made at build time ("dotted", "hostile", "part1", "part2"), stored or MSZIP.
std::wstring cabinetPath(const std::string& name, bool mszip);
std::string cabinetBytes(const std::string& name, bool mszip);
// Rewrites the stored name of the member `from` into `to` (any length), keeping the cabinet
// readable: the header's size and the folders' data offsets move with the name.
std::string renameCabMember(std::string cab, const std::string& from, const std::string& to);
// Sets the stored attributes of member `name`.
std::string setCabMemberAttributes(std::string cab, const std::string& name, unsigned short attributes);

// Every file under `folder` (with a trailing backslash), as paths relative to it.
std::vector<std::wstring> filesUnder(const std::wstring& folder);

// A download state file as the downloader writes it.
struct StateFile {
    std::wstring ver = L"5.1.0.2";
    std::wstring path = L"5.1.0.2";
    std::wstring sourceVer = L"5.0.0.1";
    std::wstring targetVer = L"5.1.0.2";
    std::wstring rid = L"77", sid = L"88";
    int silence = 1, uid = 12345, patchMode = 2;
    bool complete = true;
    std::vector<PackInfo> packs;
    std::wstring text() const;
};
// A pack entry for `file`, with its MD5.
PackInfo packFor(const std::wstring& file, const std::wstring& name);

// "updateverify.xml" text for a version folder; `items` are (FileName, Path, MD5) triples.
struct VerifyEntry {
    std::wstring fileName, path, md5;
};
std::string verifyListText(const std::wstring& productVersion, const std::wstring& versionPath,
                           const std::vector<VerifyEntry>& items, const std::wstring& productName = L"Quelo",
                           const std::wstring& method = L"MD5", const std::wstring& range = L"1");

// A diff package from `oldDir` to `newDir` made by the package writer; empty text on success.
std::wstring makeDiffPackage(const std::wstring& oldDir, const std::wstring& newDir, const std::wstring& package);
// Rewrites the block paths equal to `from`, or beginning with `from` and a backslash, into
// `to` (same length) in a package's string table, and seals the package again with the right
// body digest. False when no path matched.
bool rewritePackagePath(std::vector<uint8_t>& package, const std::wstring& from, const std::wstring& to);

// Records the installer's reports as text lines, e.g. "progress 10/100", "error 307".
class RecordingObserver : public InstallObserver {
public:
    void OnVersionNote(const std::wstring& note) override;
    void OnInstalled() override;
    void OnProgress(int current, int total) override;
    void OnError(unsigned int status) override;
    std::vector<std::string> events() const;
    std::vector<std::string> progress() const; // the "progress" lines only
    std::wstring note() const;

private:
    mutable std::mutex m_lock;
    std::vector<std::string> m_events;
    std::wstring m_note;
};

// Records the steps a patch step passes on.
class RecordingPatchSteps : public PatchProgressSink {
public:
    void OnPatchStep(int n) override { steps.push_back(n); }
    std::vector<int> steps;
};

// Parameters for installing over the running version "5.0.0.1" in `baseFolder` into
// `newFolder` from the state file `stateFile`, reporting to `observer`, closing no processes.
InstallParams installParamsFor(InstallObserver& observer, const std::wstring& stateFile, const std::wstring& baseFolder,
                               const std::wstring& newFolder);

std::string joinedEvents(const std::vector<std::string>& events);

} // namespace quelo::test
