// Install runs ended by TerminateProcess at random moments never strand the product. Three
// kinds of update are killed: the cabinet update and the diff update of a version-folder
// installation, and the cabinet update that converts an old single-folder installation.
// After each kill:
// - the installation is whole: "Launcher.xml" names 4.0 exactly as installed or 5.1 exactly
//   as released (or, for the old layout, there is no file and the root holds the old files),
//   and the root programs are whole;
// - the first start of "Quelo.exe", as the user makes it, runs the product from a whole
//   version, once with the update server answering as a real one (a client at 5.1 gets 204,
//   4.0 is offered 5.1) and once, on a copy of the killed installation, with no server at all;
// - nothing outside the install root and the updater's data folder changed.
//
// QUELO_CRASH_POINTS sets the number of kill points (default 12, a sample; the script
// scripts/crash-consistency.sh runs 500), QUELO_CRASH_WORKERS how many installations are
// worked on at once (default 4), QUELO_CRASH_SEED the random seed (default: the time; the
// seed is printed so that a failure can be repeated).
#include "common/Md5.h"
#include "common/Handle.h"
#include "common/Path.h"
#include "testsupport/TestSupport.h"
#include "testsupport/UpdateServer.h"
#include "testsupport/e2e/InstallLayout.h"
#include "testsupport/e2e/ReleaseBuild.h"
#include "testsupport/standin/StandinClient.h"
#include "updater/control/CUpdateUtils.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <thread>

using namespace quelo;
using namespace quelo::test;

namespace {

int envInt(const wchar_t* name, int fallback)
{
    wchar_t buf[32] = {};
    const DWORD n = ::GetEnvironmentVariableW(name, buf, 32);
    return (n > 0 && n < 32) ? static_cast<int>(std::wcstol(buf, nullptr, 10)) : fallback;
}

bool endsWith(const std::wstring& s, const std::wstring& suffix)
{
    return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

using Digest = std::map<std::wstring, std::wstring>;

// Relative path -> MD5 and size of every file below folder (with a trailing backslash); the
// folders named in `skip` (relative, with a trailing backslash) are left out.
void digestTree(const std::wstring& folder, const std::wstring& prefix, Digest& out,
                const std::vector<std::wstring>& skip)
{
    WIN32_FIND_DATAW fd{};
    quelo::ScopedFindHandle h(::FindFirstFileW((folder + L"*").c_str(), &fd));
    if (!h) return;
    do {
        const std::wstring name = fd.cFileName;
        if (name == L"." || name == L"..") continue;
        if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            const std::wstring sub = prefix + name + L"\\";
            if (std::find(skip.begin(), skip.end(), sub) == skip.end())
                digestTree(folder + name + L"\\", sub, out, skip);
        } else {
            out[prefix + name] = Md5OfFile(folder + name) + L"/" + std::to_wstring(fd.nFileSizeLow);
        }
    } while (::FindNextFileW(h.get(), &fd));
    h.reset();
}

Digest digest(const std::wstring& folder, const std::vector<std::wstring>& skip = {})
{
    Digest out;
    digestTree(withTrailingBackslash(folder), L"", out, skip);
    return out;
}

// Copies a tree. (Not hard links: Wine counts a file as in use while any of its links is open,
// and the installations worked on at once would see each other's files in use.)
bool cloneTree(const std::wstring& from, const std::wstring& to)
{
    if (!createFolderTree(to)) return false;
    WIN32_FIND_DATAW fd{};
    quelo::ScopedFindHandle h(::FindFirstFileW((from + L"*").c_str(), &fd));
    if (!h) return ::GetLastError() == ERROR_FILE_NOT_FOUND;
    bool ok = true;
    do {
        const std::wstring name = fd.cFileName;
        if (name == L"." || name == L"..") continue;
        if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            ok = cloneTree(from + name + L"\\", to + name + L"\\") && ok;
        } else {
            ok = ::CopyFileW((from + name).c_str(), (to + name).c_str(), FALSE) && ok;
        }
    } while (::FindNextFileW(h.get(), &fd));
    h.reset();
    return ok;
}

enum class Kind { Cabinets, Diff, Conversion };
const char* kindName(Kind k)
{
    return k == Kind::Cabinets ? "cabinets" : k == Kind::Diff ? "diff package" : "conversion";
}

struct Package {
    std::wstring file; // in the release folder
    std::wstring name;
    std::wstring md5;
    std::wstring url;
};

// What the shared release gives every kill point.
struct Release {
    std::wstring folder;
    std::vector<Package> cabs;
    Package patch;
    Digest oldVersion;    // 4.0's files
    Digest legacyVersion; // the old single-folder root's files
    Digest newVersion;    // 5.1's files, as the release packs them
    std::wstring rootTemplate;
    std::wstring legacyTemplate;
    std::wstring updater; // the updater program every install run copies
    UpdateServer server;
    std::vector<std::wstring> online, offline; // environments of a first start
};

// Where a killed install run was, told by the last line it wrote into the update log (the
// progress lines the dialogs' stand-in writes between the steps say nothing, except the last
// one, which comes right before the switch).
std::string phaseOf(const std::wstring& line)
{
    const struct {
        const wchar_t* prefix;
        const char* phase;
    } phases[] = {
        {L"CInstaller::UnZipFiles, preinstall", "staging"},
        {L"CInstaller::UnZipFiles", "extraction"},
        {L"Extract file", "extraction"},
        {L"BinaryPatch::Prepare", "staging"},
        {L"CInstaller::doInstall", "staging"},
        {L"CInstaller::validDownload", "staging"},
        {L"CInstaller::KillAllProc", "staging"},
        {L"CNewInstaller", "staging"},
        {L"CInstaller::ApplyPatch", "patch"},
        {L"FilePatch", "patch"},
        {L"BinaryPatch::Apply", "patch"},
        {L"BinaryLog", "patch"},
        {L"VerifyTask", "verification"},
        {L"VerifyReader", "verification"},
        {L"UpdateUI::OnInstallProgress", "switch"},
        {L"CUpdateUtils", "switch"},
        {L"CUpdateCtrl::ShowInstallRlt", "switch"},
        {L"CUpdateCtrl::_moveFiles", "root moves"},
        {L"UpdateUI::OnInstallResult", "root moves"},
        {L"CUpdateCtrl::_doInstall, WaitForSingleObject", "root moves"},
        {L"CleanTask", "clean-up"},
        {L"uProcessDir", "clean-up"},
        {L"CUpdateCtrl::_doInstall, Leave", "clean-up"},
        {L"CUpdateCtrl::ProcessTaskOnFinish", "reports"},
        {L"CUpdateCore::markRemin", "reports"},
        {L"CUpdateCtrl::_startQuelo", "reports"},
        {L"CUpdateCtrl::_updateQueloGameShortcut", "reports"},
        {L"CUpdateCore::SetStatusCode", "reports"},
        {L"CUpdateCore::ReportRoutineTime", "reports"},
        {L"CUpdateCore::sendReport", "reports"},
        {L"CUpdateReport", "reports"},
        {L"CExperienceReport", "reports"},
        {L"GlobalUID", "reports"},
        {L"HttpSocket", "reports"},
    };
    for (const auto& p : phases)
        if (line.rfind(p.prefix, 0) == 0) return p.phase;
    return "start";
}

// A progress line of the install other than the last one ("UpdateUI::OnInstallProgress, n/t"
// with n below t).
bool isIntermediateProgress(const std::wstring& line)
{
    const std::wstring prefix = L"UpdateUI::OnInstallProgress, ";
    if (line.rfind(prefix, 0) != 0) return false;
    const size_t slash = line.find(L'/', prefix.size());
    if (slash == std::wstring::npos) return false;
    return line.substr(prefix.size(), slash - prefix.size()) != line.substr(slash + 1);
}

// The text of the last telling line that process `pid` wrote into the update log (the log's
// last 2 MiB are read; the install runs worked on at once write into the same log).
std::wstring lastLogLine(DWORD pid)
{
    const std::wstring path = updateFolder() + L"Update.log";
    quelo::ScopedHandle h(::CreateFileW(path.c_str(), GENERIC_READ,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                        0, nullptr));
    if (!h) return {};
    LARGE_INTEGER size{};
    ::GetFileSizeEx(h.get(), &size);
    const LONGLONG tail = std::min<LONGLONG>(size.QuadPart & ~1LL, 2 << 20);
    LARGE_INTEGER at;
    at.QuadPart = (size.QuadPart & ~1LL) - tail;
    ::SetFilePointerEx(h.get(), at, nullptr, FILE_BEGIN);
    std::wstring text(static_cast<size_t>(tail / 2), L'\0');
    DWORD got = 0;
    ::ReadFile(h.get(), &text[0], static_cast<DWORD>(tail), &got, nullptr);
    h.reset();
    text.resize(got / 2);
    const std::wstring tag = L"] [" + std::to_wstring(pid) + L":";
    for (size_t found = text.rfind(tag); found != std::wstring::npos && found > 0; found = text.rfind(tag, found - 1)) {
        const size_t begin = text.find(L"] ", found + tag.size());
        if (begin == std::wstring::npos) continue;
        const size_t end = text.find(L"\r\n", begin);
        const std::wstring line =
            text.substr(begin + 2, end == std::wstring::npos ? std::wstring::npos : end - begin - 2);
        if (!isIntermediateProgress(line)) return line;
    }
    return {};
}

class CrashConsistency : public ::testing::Test {
protected:
    static Release* release;
    static std::string releaseError;

    static void SetUpTestSuite()
    {
        release = new Release;
        const std::wstring work = makeTempFolder(L"crashrel");
        release->rootTemplate = work + L"Quelo\\";
        release->legacyTemplate = work + L"legacy\\Quelo\\";
        const std::wstring next = work + L"next\\5.1\\";
        release->folder = work + L"release\\";
        if (!e2e::layOutInstalledVersion(binFolder(), release->rootTemplate) ||
            !e2e::layOutNextVersion(binFolder(), next)) {
            releaseError = "layout failed";
            return;
        }
        // The old single-folder layout: 4.0's files directly in the root, the product launcher
        // as "Quelo.exe" beside them, no "Launcher.xml".
        const std::wstring old = release->rootTemplate + e2e::kOldDir + L"\\";
        if (!cloneTree(old, release->legacyTemplate) ||
            !::MoveFileW((release->legacyTemplate + L"Quelo4.exe").c_str(),
                         (release->legacyTemplate + L"Quelo.exe").c_str())) {
            releaseError = "legacy layout failed";
            return;
        }
        std::string output;
        if (!e2e::buildRelease(old, next, release->folder, work, true, output)) {
            releaseError = "release builder failed: " + output;
            return;
        }
        for (const auto& name : namesIn(release->folder + L"packs\\"))
            release->cabs.push_back({release->folder + L"packs\\" + name, name,
                                     Md5OfFile(release->folder + L"packs\\" + name), L"packs/" + name});
        for (const auto& name : namesIn(release->folder + L"patch\\"))
            release->patch = {release->folder + L"patch\\" + name, name, Md5OfFile(release->folder + L"patch\\" + name),
                              L"patch/" + name};
        release->oldVersion = digest(old);
        release->legacyVersion = digest(release->legacyTemplate);
        // The new version as it is installed: the release's own verification list included.
        const std::wstring unpacked = work + L"unpacked\\";
        createFolderTree(unpacked);
        for (const auto& cab : release->cabs) {
            const std::string rc = hostPathOf(work + L"gcab.rc");
            startHostProgram("/bin/sh", {"-c", "gcab -x -C '" + hostPathOf(unpacked) + "' '" + hostPathOf(cab.file) +
                                                   "'; echo $? >'" + rc + "'"});
            std::string code;
            waitFor([&] { return readFile(work + L"gcab.rc", code) && !code.empty(); }, 60000);
            ::DeleteFileW((work + L"gcab.rc").c_str());
        }
        release->newVersion = digest(unpacked);
        release->updater = work + L"quelolauncher.exe";
        ::CopyFileW(binPath(L"quelolauncher.exe").c_str(), release->updater.c_str(), FALSE);
        if (release->cabs.empty() || release->patch.name.empty() || release->newVersion.empty()) {
            releaseError = "the release lacks packages";
            return;
        }
        // The update server as a real one answers: nothing newer for 5.1, 5.1 for 4.0 (the
        // release builder's version file), installs allowed, reports taken.
        UpdateServer& server = release->server;
        if (!server.start()) {
            releaseError = "update server: " + server.error();
            return;
        }
        const std::string host = narrow(server.host());
        Route newest = Route::reply("/check4update", 204);
        newest.query = "sv=" + narrow(e2e::kNewUniqueVersion);
        server.setRoutes({
            newest,
            Route::reply("/check4update", 200, "updateV2.xml\r\nr=R100\r\nn=N200\r\ns=1\r\ncdnl=" + host + "\r\n"),
            Route::reply("/check4install", 200, ""),
            Route::reply("/report", 200, ""),
            Route::reply("/ci/report", 200, ""),
            Route::files("/", release->folder),
        });
        release->online = {L"QUELO_UPDATE_HOST=" + server.host(), L"QUELO_RULE_HOST=" + server.refusingHost(),
                           L"no_proxy=127.0.0.1,localhost"};
        release->offline = {L"QUELO_UPDATE_HOST=" + server.refusingHost(), L"QUELO_RULE_HOST=" + server.refusingHost(),
                            L"no_proxy=127.0.0.1,localhost"};
    }
    static void TearDownTestSuite()
    {
        delete release;
        release = nullptr;
    }
};

Release* CrashConsistency::release = nullptr;
std::string CrashConsistency::releaseError;

// One installation worked on by one kill point: `folder` holds the install root "Quelo" and
// a folder "outside" that nothing may touch.
class Installation {
public:
    // `program` is the updater copy the install runs start from, one per worker. (Not a hard
    // link shared by the workers: Wine may then name one image path for all of them.)
    Installation(const Release& r, const std::wstring& folder, Kind kind, const std::wstring& program)
        : r_(r), kind_(kind), program_(program), folder_(folder)
    {
        root_ = folder + L"Quelo\\";
        ok_ = cloneTree(kind == Kind::Conversion ? r.legacyTemplate : r.rootTemplate, root_);
        ok_ = ok_ && createFolderTree(folder + L"outside\\") && writeFile(folder + L"outside\\keep.txt", "keep me");
        data_ = updateDataFolder(root_);
        removeTree(data_);
        ok_ = ok_ && seedDownload();
    }
    // A copy of another installation as it was left (its root and its data folder) in `folder`.
    Installation(const Installation& from, const std::wstring& folder)
        : r_(from.r_), kind_(from.kind_), program_(from.program_), folder_(folder)
    {
        root_ = folder + L"Quelo\\";
        data_ = updateDataFolder(root_);
        removeTree(data_);
        ok_ = cloneTree(from.folder_, folder) && cloneTree(from.data_, data_);
    }
    ~Installation() { removeTree(data_); }
    bool ok() const { return ok_; }
    const std::wstring& root() const { return root_; }
    const std::wstring& data() const { return data_; }
    bool legacy() const { return kind_ == Kind::Conversion; }
    std::wstring newFolder() const { return root_ + e2e::kNewDir + L"\\"; }

    // A complete download of the release, as the downloader leaves it.
    bool seedDownload()
    {
        const std::wstring folder = data_ + L"updatefiles\\";
        if (!createFolderTree(folder)) return false;
        std::string text =
            "<?xml version=\"1.0\" ?>\n<version ver=\"5.1.0.0\" optional=\"1\" RID=\"R1\" SID=\"S1\" Silence=\"1\" "
            "Path=\"5.1\" sourceVer=\"04000100\" targetVer=\"05010000\" UID=\"0\" PatchMode=\"" +
            std::string(kind_ == Kind::Diff ? "1" : "2") + "\">\n";
        for (const auto& p : packages()) {
            if (!::CopyFileW(p.file.c_str(), (folder + p.name).c_str(), FALSE)) return false;
            text += "\t<pack name=\"" + narrow(p.name) + "\" ver=\"1\" PackMD5=\"" + narrow(p.md5) +
                    "\" FileMD5=\"\" url=\"" + narrow(p.url) + "\" type=\"0\"/>\n";
        }
        text += "<state flag=\"ok\"/>\n</version>";
        return writeFile(folder + L"dlstate.xml", text);
    }
    std::vector<Package> packages() const { return kind_ == Kind::Diff ? std::vector<Package>{r_.patch} : r_.cabs; }

    bool startInstall(Process& p) const
    {
        const std::wstring base = legacy() ? root_ : root_ + e2e::kOldDir + L"\\";
        const std::wstring text =
            L"-normalupdate|" + base + L"|" + data_ + L"|-reqid0|-serialid0" + (legacy() ? L"|-first" : L"");
        // Reports go nowhere: a port that refuses at once.
        return startProcess(program_, text, p, L"", r_.offline);
    }

    // The folder the product starts from: the current entry of "Launcher.xml", the root itself
    // while an old single-folder installation has no such file; empty (and `fault` set) when
    // neither holds.
    std::wstring currentFolder(std::string& fault) const
    {
        CUpdateUtils utils;
        if (!utils.loadConfig(root_.c_str())) {
            if (legacy() && !exists(root_ + L"Launcher.xml")) return root_;
            fault = "no readable Launcher.xml";
            return {};
        }
        std::wstring no, folder;
        if (!utils.GetCurrentVersion(no, folder)) {
            fault = "Launcher.xml names no existing folder";
            return {};
        }
        return folder;
    }

    // Empty when the installation is whole: the current folder is 4.0 (or the old root)
    // exactly as installed or 5.1 exactly as released (its three root programs possibly moved
    // out already), the root programs are whole, and nothing outside was touched.
    std::string check(std::wstring* current = nullptr) const
    {
        std::string fault;
        const std::wstring folder = currentFolder(fault);
        if (current) *current = folder;
        if (folder.empty()) return fault;
        // The root's own folders are no part of the old root's version.
        const std::wstring legacyFolder = L"_" + std::wstring(L"Quelo") + L"\\";
        auto files =
            folder == root_ ? digest(folder, {std::wstring(e2e::kNewDir) + L"\\", legacyFolder}) : digest(folder);
        for (auto it = files.begin(); it != files.end();) {
            const std::wstring& name = it->first;
            // What the stand-in client's programs write when they run (the product's start,
            // the game shortcut's "quelorun.exe -reg").
            if (endsWith(name, L".record.txt")) it = files.erase(it);
            // A save of "Launcher.xml" stopped before its rename leaves its complete temporary
            // file beside it (the next save removes it); the old root starts all the same.
            else if (folder == root_ && name.rfind(L"Launcher.xml.", 0) == 0 && endsWith(name, L".tmp"))
                it = files.erase(it);
            else
                ++it;
        }
        if (folder == root_ + e2e::kOldDir + L"\\") {
            if (files != r_.oldVersion) return "4.0 is current but not whole";
        } else if (folder == root_) {
            if (files != r_.legacyVersion) return "the old root is current but not whole";
        } else if (folder == newFolder()) {
            auto expected = r_.newVersion;
            for (const wchar_t* moved : {L"Quelo4.exe", L"quelolauncher.exe", L"Uninstall.exe"})
                if (!files.count(moved)) expected.erase(moved);
            if (files != expected) return "5.1 is current but not whole";
        } else {
            return "the current folder is " + narrow(folder);
        }
        const std::string launcher = readFileOrEmpty(binPath(L"Quelo4.exe"));
        if (readFileOrEmpty(root_ + L"Quelo.exe") != launcher) return "the root's Quelo.exe is not a whole launcher";
        if (readFileOrEmpty(root_ + L"quelolauncher.exe") != readFileOrEmpty(r_.updater))
            return "the root's updater is not whole";
        if (readFileOrEmpty(root_ + L"Uninstall.exe") != readFileOrEmpty(binPath(standin::kRecorderProgram)))
            return "the root's Uninstall.exe is not whole";
        if (namesIn(folder_) != std::set<std::wstring>{L"Quelo", L"outside"})
            return "something was written beside the install root";
        if (namesIn(folder_ + L"outside\\") != std::set<std::wstring>{L"keep.txt"} ||
            readFileOrEmpty(folder_ + L"outside\\keep.txt") != "keep me")
            return "the folder beside the install root changed";
        return {};
    }

    // The user starts "Quelo.exe" once. Empty when that start ran the product (the stand-in
    // main frame recorded its call) from the folder that is current afterwards, and the
    // installation is whole; `ended` gets the version folder it ran from.
    std::string firstStart(const std::vector<std::wstring>& env, std::wstring& ranFrom) const
    {
        const std::vector<std::wstring> candidates = {root_, root_ + e2e::kOldDir + L"\\", newFolder(),
                                                      root_ + L"_Quelo\\"};
        for (const auto& f : candidates) ::DeleteFileW(standin::recordPath(f, L"quelomainframe.dll").c_str());
        // Under Wine a process whose parent was ended while creating it may never run nor end
        // (the killed install run starting the product): such a one, there before this start,
        // does not count as one of its own.
        std::vector<unsigned long> before = e2e::processesUnder(root_);
        for (unsigned long pid : e2e::processesUnder(data_)) before.push_back(pid);
        const DWORD code = runProcess(root_ + L"Quelo.exe", L"", 60000, root_, env);
        // The updater it handed over to, the install run that one started and the product it
        // started end by themselves (the root once more: the install run starts the product
        // from it as it ends).
        auto ownLeft = [&] {
            std::vector<unsigned long> now = e2e::processesUnder(root_);
            for (unsigned long pid : e2e::processesUnder(data_)) now.push_back(pid);
            int own = 0;
            for (unsigned long pid : now)
                if (std::find(before.begin(), before.end(), pid) == before.end()) ++own;
            return own;
        };
        waitFor([&] { return ownLeft() == 0; }, 90000);
        const int left = ownLeft();
        e2e::endProcessesUnder(root_, 0);
        e2e::endProcessesUnder(data_, 0);
        if (code != 0 && code != 1) return "the product launcher ended with " + std::to_string(code);
        if (left) return "processes of the start did not end";
        std::string fault = check(&ranFrom);
        if (!fault.empty()) return "after the first start: " + fault;
        if (!standin::readRecord(standin::recordPath(ranFrom, L"quelomainframe.dll")).has(L"return")) {
            for (const auto& f : candidates)
                if (exists(standin::recordPath(f, L"quelomainframe.dll")))
                    return "the product ran from " + narrow(f) + ", which is not current";
            return std::string("no product ran (launcher exit ") + std::to_string(code) + ")";
        }
        return {};
    }

private:
    const Release& r_;
    Kind kind_;
    std::wstring program_;
    std::wstring folder_;
    bool ok_ = false;
    std::wstring root_;
    std::wstring data_;
};

TEST_F(CrashConsistency, KilledInstallRunsLeaveAWholeVersionThatTheFirstStartRuns)
{
    ASSERT_TRUE(releaseError.empty()) << releaseError;
    const int points = envInt(L"QUELO_CRASH_POINTS", 12);
    const int workers = std::max(1, envInt(L"QUELO_CRASH_WORKERS", 4));
    const unsigned seed = static_cast<unsigned>(envInt(L"QUELO_CRASH_SEED", static_cast<int>(::GetTickCount())));
    std::printf("crash points: %d, workers: %d, seed: %u\n", points, workers, seed);
    const Kind kinds[] = {Kind::Cabinets, Kind::Diff, Kind::Conversion};

    // How long a whole install run takes, per kind.
    DWORD duration[3] = {0, 0, 0};
    for (int k = 0; k < 3; ++k) {
        const std::wstring folder = makeTempFolder(L"crashcal");
        const std::wstring program = folder + L"start\\quelolauncher.exe";
        ASSERT_TRUE(copyFileTo(release->updater, program));
        {
            Installation inst(*release, folder + L"i\\", kinds[k], program);
            ASSERT_TRUE(inst.ok());
            const ULONGLONG t0 = ::GetTickCount64();
            Process p;
            ASSERT_TRUE(inst.startInstall(p));
            ASSERT_EQ(p.wait(60000), 0u);
            duration[k] = static_cast<DWORD>(::GetTickCount64() - t0);
            std::printf("%s: a whole install run takes %lu ms\n", kindName(kinds[k]),
                        static_cast<unsigned long>(duration[k]));
            std::wstring current;
            EXPECT_EQ(inst.check(&current), "");
            EXPECT_EQ(current, inst.newFolder()) << "an install run that is not stopped installs 5.1";
            e2e::endProcessesUnder(folder, 10000);
        }
        removeTree(folder);
    }

    std::atomic<int> next{0};
    std::mutex lock;
    std::vector<std::string> faults;
    std::map<std::string, int> phases; // where the kills fell
    int ended[3][2] = {};              // [kind][left on 5.1]
    int firstStarts = 0, brokenInstalls = 0, startsWithoutProduct = 0, startsLeavingProcesses = 0;
    int onlineOn51 = 0;
    auto worker = [&](int id) {
        std::mt19937 rng(seed + static_cast<unsigned>(id) * 7919u);
        // The install runs of this worker start from a copy of its own, as a hand-over's.
        const std::wstring start = makeTempFolder(L"crashw");
        const std::wstring program = start + L"quelolauncher.exe";
        copyFileTo(release->updater, program);
        for (int i; (i = next++) < points;) {
            const int k = i % 3;
            DWORD full;
            {
                std::lock_guard<std::mutex> g(lock);
                full = duration[k];
            }
            // A third of the points anywhere, a third in the second half, where the switch,
            // the moves, the reports and the clean-up are, and a third in the few
            // milliseconds after the staging folder appears (staging and extraction are short).
            std::uniform_int_distribution<DWORD> anywhere(0, full);
            std::uniform_int_distribution<DWORD> late(full / 2, full + full / 8);
            std::uniform_int_distribution<DWORD> soon(0, 15);
            const int timing = (i / 3) % 3;
            DWORD killAt = timing == 0 ? anywhere(rng) : timing == 1 ? late(rng) : soon(rng);
            const std::wstring folder = makeTempFolder(L"crash");
            std::vector<std::string> found;
            std::string phase = "setup";
            bool on51 = false, online51 = false;
            int starts = 0, broken = 0, noProduct = 0, hung = 0;
            {
                Installation inst(*release, folder + L"online\\", kinds[k], program);
                if (!inst.ok()) {
                    found.push_back("setup failed");
                } else {
                    Process p;
                    inst.startInstall(p);
                    const DWORD pid = p.pid;
                    if (timing == 2) {
                        const std::wstring staging = inst.data() + L"updatefiles\\preInstall";
                        const ULONGLONG t0 = ::GetTickCount64();
                        while (!exists(staging) && p.wait(1) == STILL_ACTIVE && ::GetTickCount64() - t0 < 60000) {}
                        const DWORD after = killAt;
                        killAt += static_cast<DWORD>(::GetTickCount64() - t0);
                        ::Sleep(after);
                    }
                    const DWORD code = p.wait(timing == 2 ? 0 : killAt);
                    if (code == STILL_ACTIVE) {
                        p.terminate();
                        p.wait(10000);
                        phase = phaseOf(lastLogLine(pid));
                    } else {
                        phase = "after the run ended";
                    }
                    // What the killed run had started (the product) ends first. (Under Wine a
                    // process whose parent is ended while creating it may never run: it is
                    // ended after the wait.)
                    e2e::endProcessesUnder(inst.root(), 5000);
                    e2e::endProcessesUnder(inst.data(), 5000);
                    std::wstring current;
                    std::string fault = inst.check(&current);
                    on51 = current == inst.newFolder();
                    if (!fault.empty()) {
                        found.push_back("after the kill: " + fault);
                        ++broken;
                    }
                    Installation copy(inst, folder + L"offline\\");
                    if (!copy.ok()) found.push_back("the copy for the offline start failed");
                    for (int online = 1; online >= 0 && copy.ok(); --online) {
                        const Installation& target = online ? inst : copy;
                        std::wstring ranFrom;
                        const std::string startFault =
                            target.firstStart(online ? release->online : release->offline, ranFrom);
                        ++starts;
                        if (!startFault.empty()) {
                            found.push_back(std::string(online ? "online" : "offline") + " first start: " + startFault);
                            if (startFault.rfind("after the first start", 0) == 0)
                                ++broken;
                            else if (startFault == "processes of the start did not end")
                                ++hung;
                            else
                                ++noProduct;
                        }
                        if (online) online51 = ranFrom == target.newFolder();
                    }
                }
            }
            // Whatever the runs left running from the test's folders ends with the point.
            e2e::endProcessesUnder(folder, 10000);
            std::lock_guard<std::mutex> g(lock);
            phases[std::string(kindName(kinds[k])) + ", " + phase]++;
            ended[k][on51 ? 1 : 0]++;
            firstStarts += starts;
            brokenInstalls += broken;
            startsWithoutProduct += noProduct;
            startsLeavingProcesses += hung;
            if (online51) ++onlineOn51;
            if (found.empty()) {
                removeTree(folder);
            } else {
                for (const auto& f : found)
                    faults.push_back("point " + std::to_string(i) + " (" + kindName(kinds[k]) + ", killed at " +
                                     std::to_string(killAt) + " ms, " + phase + "): " + f + " (left in " +
                                     narrow(folder) + ")");
            }
        }
        e2e::endProcessesUnder(start, 10000);
        removeTree(start);
    };
    std::vector<std::thread> threads;
    for (int w = 0; w < workers; ++w) threads.emplace_back(worker, w);
    for (auto& t : threads) t.join();

    std::printf("where the kills fell:\n");
    for (const auto& p : phases) std::printf("  %-40s %d\n", p.first.c_str(), p.second);
    for (int k = 0; k < 3; ++k)
        std::printf("%s: %d left on the old version, %d on 5.1\n", kindName(kinds[k]), ended[k][0], ended[k][1]);
    std::printf("online first starts that ran 5.1: %d of %d\n", onlineOn51, points);
    std::printf("crash consistency: %d kill points, %d first starts (online and offline), %d broken installs, %d "
                "starts that ran no product, %d starts whose processes did not end\n",
                points, firstStarts, brokenInstalls, startsWithoutProduct, startsLeavingProcesses);
    for (const auto& f : faults) ADD_FAILURE() << f;
    EXPECT_EQ(firstStarts, 2 * points);
}

} // namespace
