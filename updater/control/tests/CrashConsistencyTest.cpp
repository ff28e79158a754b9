// Install runs ended by TerminateProcess at random moments (extraction, file moves, the diff
// application, the switch of "Launcher.xml", the root program moves, the cleanup) never leave
// a broken installation: afterwards the product launcher starts the old or the new version,
// and the next updater run finishes the update or, when the download was withdrawn, a fresh
// download of the same release does.
//
// QUELO_CRASH_POINTS sets the number of kill points (default 100), QUELO_CRASH_WORKERS how
// many installations are worked on at once (default 4), QUELO_CRASH_SEED the random seed
// (default: the time; the seed is printed so that a failure can be repeated).
#include "common/Md5.h"
#include "common/Path.h"
#include "testsupport/TestSupport.h"
#include "testsupport/UpdateServer.h"
#include "testsupport/e2e/InstallLayout.h"
#include "testsupport/e2e/ReleaseBuild.h"
#include "testsupport/standin/StandinClient.h"
#include "updater/control/CUpdateUtils.h"
#include <gtest/gtest.h>
#include <atomic>
#include <map>
#include <mutex>
#include <random>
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

// Relative path -> MD5 of every file below folder (with a trailing backslash).
void digestTree(const std::wstring& folder, const std::wstring& prefix, std::map<std::wstring, std::wstring>& out)
{
    WIN32_FIND_DATAW fd{};
    HANDLE h = ::FindFirstFileW((folder + L"*").c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE) return;
    do {
        const std::wstring name = fd.cFileName;
        if (name == L"." || name == L"..") continue;
        if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            digestTree(folder + name + L"\\", prefix + name + L"\\", out);
        else
            out[prefix + name] = Md5OfFile(folder + name) + L"/" + std::to_wstring(fd.nFileSizeLow);
    } while (::FindNextFileW(h, &fd));
    ::FindClose(h);
}

std::map<std::wstring, std::wstring> digest(const std::wstring& folder)
{
    std::map<std::wstring, std::wstring> out;
    digestTree(withTrailingBackslash(folder), L"", out);
    return out;
}

// Copies a tree. (Not hard links: Wine counts a file as in use while any of its links is open,
// and the installations worked on at once would see each other's files in use.)
bool cloneTree(const std::wstring& from, const std::wstring& to)
{
    if (!createFolderTree(to)) return false;
    WIN32_FIND_DATAW fd{};
    HANDLE h = ::FindFirstFileW((from + L"*").c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE) return false;
    bool ok = true;
    do {
        const std::wstring name = fd.cFileName;
        if (name == L"." || name == L"..") continue;
        if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            ok = ok && cloneTree(from + name + L"\\", to + name + L"\\");
        } else {
            ok = ok && ::CopyFileW((from + name).c_str(), (to + name).c_str(), FALSE);
        }
    } while (::FindNextFileW(h, &fd));
    ::FindClose(h);
    return ok;
}

std::wstring currentFolder(const std::wstring& root)
{
    CUpdateUtils utils;
    if (!utils.loadConfig(root.c_str())) return L"<no Launcher.xml>";
    std::wstring no, folder;
    if (!utils.GetCurrentVersion(no, folder)) return L"<no current folder>";
    return folder;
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
    std::map<std::wstring, std::wstring> oldVersion; // 4.0's files
    std::map<std::wstring, std::wstring> newVersion; // 5.1's files, as the release packs them
    std::wstring rootTemplate;
    std::wstring updater; // the updater program every install run copies
};

class CrashConsistency : public ::testing::Test {
protected:
    static Release* release;
    static std::string releaseError;

    static void SetUpTestSuite()
    {
        release = new Release;
        const std::wstring work = makeTempFolder(L"crashrel");
        release->rootTemplate = work + L"Quelo\\";
        const std::wstring next = work + L"next\\5.1\\";
        release->folder = work + L"release\\";
        if (!e2e::layOutInstalledVersion(binFolder(), release->rootTemplate) ||
            !e2e::layOutNextVersion(binFolder(), next)) {
            releaseError = "layout failed";
            return;
        }
        std::string output;
        if (!e2e::buildRelease(release->rootTemplate + e2e::kOldDir, next, release->folder, work, true, output)) {
            releaseError = "release builder failed: " + output;
            return;
        }
        for (const auto& name : namesIn(release->folder + L"packs\\"))
            release->cabs.push_back({release->folder + L"packs\\" + name, name,
                                     Md5OfFile(release->folder + L"packs\\" + name), L"packs/" + name});
        for (const auto& name : namesIn(release->folder + L"patch\\"))
            release->patch = {release->folder + L"patch\\" + name, name, Md5OfFile(release->folder + L"patch\\" + name),
                              L"patch/" + name};
        release->oldVersion = digest(release->rootTemplate + e2e::kOldDir);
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
        if (release->cabs.empty() || release->patch.name.empty() || release->newVersion.empty())
            releaseError = "the release lacks packages";
    }
    static void TearDownTestSuite()
    {
        delete release;
        release = nullptr;
    }
};

Release* CrashConsistency::release = nullptr;
std::string CrashConsistency::releaseError;

// One installation worked on by one kill point.
class Installation {
public:
    // `program` is the updater copy the install runs start from, one per worker. (Not a hard
    // link shared by the workers: Wine may then name one image path for all of them.)
    Installation(const Release& r, const std::wstring& folder, bool binary, const std::wstring& program)
        : r_(r), binary_(binary), program_(program)
    {
        root_ = folder + L"Quelo\\";
        ok_ = cloneTree(r.rootTemplate, root_);
        data_ = updateDataFolder(root_);
        ok_ = ok_ && seedDownload();
    }
    ~Installation() { removeTree(data_); }
    bool ok() const { return ok_; }
    const std::wstring& root() const { return root_; }

    // A complete download of the release, as the downloader leaves it.
    bool seedDownload()
    {
        const std::wstring folder = data_ + L"updatefiles\\";
        if (!createFolderTree(folder)) return false;
        std::string text =
            "<?xml version=\"1.0\" ?>\n<version ver=\"5.1.0.0\" optional=\"1\" RID=\"R1\" SID=\"S1\" Silence=\"1\" "
            "Path=\"5.1\" sourceVer=\"04000100\" targetVer=\"05010000\" UID=\"0\" PatchMode=\"" +
            std::string(binary_ ? "1" : "2") + "\">\n";
        std::vector<Package> packs = binary_ ? std::vector<Package>{r_.patch} : r_.cabs;
        for (const auto& p : packs) {
            if (!::CopyFileW(p.file.c_str(), (folder + p.name).c_str(), FALSE)) return false;
            text += "\t<pack name=\"" + narrow(p.name) + "\" ver=\"1\" PackMD5=\"" + narrow(p.md5) +
                    "\" FileMD5=\"\" url=\"" + narrow(p.url) + "\" type=\"0\"/>\n";
        }
        text += "<state flag=\"ok\"/>\n</version>";
        return writeFile(folder + L"dlstate.xml", text);
    }
    // The download state says complete and every package is there: an install run takes it.
    bool downloadComplete() const
    {
        const std::string state = readFileOrEmpty(data_ + L"updatefiles\\dlstate.xml");
        if (state.find("<state flag=\"ok\"/>") == std::string::npos) return false;
        for (const auto& p : binary_ ? std::vector<Package>{r_.patch} : r_.cabs)
            if (!exists(data_ + L"updatefiles\\" + p.name)) return false;
        return true;
    }

    bool startInstall(Process& p) const
    {
        const std::wstring text = L"-normalupdate|" + root_ + e2e::kOldDir + L"\\|" + data_ + L"|-reqid0|-serialid0";
        // Reports go nowhere: a port that refuses at once.
        return startProcess(program_, text, p, L"", {L"QUELO_UPDATE_HOST=127.0.0.1:1", L"QUELO_RULE_HOST=127.0.0.1:1"});
    }
    // Runs an install run to its end; the time it took, or 0 when it failed (exitCode tells).
    DWORD installToEnd(DWORD* exitCode = nullptr) const
    {
        const ULONGLONG t0 = ::GetTickCount64();
        Process p;
        const DWORD code = startInstall(p) ? p.wait(60000) : 0xFFFFFFFFu;
        if (exitCode) *exitCode = code;
        if (code != 0) return 0;
        return static_cast<DWORD>(std::max<ULONGLONG>(1, ::GetTickCount64() - t0));
    }

    // Empty when the installation is whole: the current folder is 4.0 exactly as installed or
    // 5.1 exactly as released (its three root programs possibly moved out already), and the
    // root programs are whole.
    std::string check(std::wstring* current = nullptr) const
    {
        const std::wstring folder = currentFolder(root_);
        if (current) *current = folder;
        auto files = digest(folder);
        // What the stand-in client's programs write when they run (the product's start, the
        // game shortcut's "quelorun.exe -reg").
        for (auto it = files.begin(); it != files.end();) {
            const std::wstring& name = it->first;
            const std::wstring suffix = L".record.txt";
            if (name.size() >= suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
                it = files.erase(it);
            else
                ++it;
        }
        if (folder == root_ + e2e::kOldDir + L"\\") {
            if (files != r_.oldVersion) return "4.0 is current but not whole";
        } else if (folder == root_ + e2e::kNewDir + L"\\") {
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
        return {};
    }

    // The product launcher starts the current version: its main-frame module records the call.
    std::string launch(const std::wstring& folder) const
    {
        const std::wstring record = standin::recordPath(folder, L"quelomainframe.dll");
        ::DeleteFileW(record.c_str());
        const DWORD code = runProcess(root_ + L"Quelo.exe", L"-skipupdate", 30000, root_);
        if (code != 0) return "the product launcher ended with " + std::to_string(code);
        if (!standin::readRecord(record).has(L"return")) return "the product was not started from " + narrow(folder);
        return {};
    }

private:
    const Release& r_;
    bool binary_;
    std::wstring program_;
    bool ok_ = false;
    std::wstring root_;
    std::wstring data_;
};

TEST_F(CrashConsistency, KilledInstallRunsLeaveTheOldOrTheNewVersionAndTheNextRunFinishes)
{
    ASSERT_TRUE(releaseError.empty()) << releaseError;
    const int points = envInt(L"QUELO_CRASH_POINTS", 100);
    const int workers = std::max(1, envInt(L"QUELO_CRASH_WORKERS", 4));
    const unsigned seed = static_cast<unsigned>(envInt(L"QUELO_CRASH_SEED", static_cast<int>(::GetTickCount())));
    std::printf("crash points: %d, workers: %d, seed: %u\n", points, workers, seed);

    // How long a whole install run takes, per mode.
    DWORD duration[2] = {0, 0};
    for (int binary = 0; binary < 2; ++binary) {
        const std::wstring folder = makeTempFolder(L"crashcal");
        const std::wstring program = folder + L"start\\quelolauncher.exe";
        ASSERT_TRUE(copyFileTo(release->updater, program));
        Installation inst(*release, folder, binary != 0, program);
        ASSERT_TRUE(inst.ok());
        const ULONGLONG t0 = ::GetTickCount64();
        Process p;
        ASSERT_TRUE(inst.startInstall(p));
        // When the new version becomes current, and when the run ends.
        ULONGLONG switched = 0;
        while (p.wait(5) == STILL_ACTIVE)
            if (!switched && currentFolder(inst.root()) == inst.root() + e2e::kNewDir + L"\\")
                switched = ::GetTickCount64();
        duration[binary] = static_cast<DWORD>(::GetTickCount64() - t0);
        std::printf("%s: switched after %lu ms, ended after %lu ms\n", binary ? "diff package" : "cabinets",
                    static_cast<unsigned long>(switched ? switched - t0 : 0),
                    static_cast<unsigned long>(duration[binary]));
        std::wstring current;
        EXPECT_EQ(inst.check(&current), "");
        EXPECT_EQ(current, inst.root() + e2e::kNewDir + L"\\") << "an install run that is not stopped installs 5.1";
        e2e::endProcessesUnder(folder, 10000);
        removeTree(folder);
    }
    std::printf("whole install run: %lu ms (cabinets), %lu ms (diff package)\n", duration[0], duration[1]);

    std::atomic<int> next{0};
    std::mutex lock;
    std::vector<std::string> faults;
    int endedOld = 0, endedNew = 0, finishedByRerun = 0, finishedByNewDownload = 0;
    // Where the kills fell, told by what they left: no new folder yet; a new folder being built
    // (extraction and moves, or the diff application); switched with the root programs still
    // in the new folder; switched and moved.
    int beforeBuild = 0, duringBuild = 0, switchedNotMoved = 0, switchedAndMoved = 0;
    auto worker = [&](int id) {
        std::mt19937 rng(seed + static_cast<unsigned>(id) * 7919u);
        // The install runs of this worker start from a copy of its own, as a hand-over's.
        const std::wstring start = makeTempFolder(L"crashw");
        const std::wstring program = start + L"quelolauncher.exe";
        copyFileTo(release->updater, program);
        for (int i; (i = next++) < points;) {
            const bool binary = (i % 2) == 1;
            DWORD full;
            {
                std::lock_guard<std::mutex> g(lock);
                full = duration[binary ? 1 : 0];
            }
            // Half the points anywhere, half in the second half, where the switch and the moves are.
            std::uniform_int_distribution<DWORD> anywhere(0, full);
            std::uniform_int_distribution<DWORD> late(full / 2, full);
            const DWORD killAt = (i % 4 < 2) ? anywhere(rng) : late(rng);
            const std::wstring folder = makeTempFolder(L"crash");
            std::string fault;
            {
                Installation inst(*release, folder, binary, program);
                if (!inst.ok()) {
                    fault = "setup failed";
                } else {
                    Process p;
                    inst.startInstall(p);
                    ::Sleep(killAt);
                    p.terminate();
                    p.wait(10000);
                    std::wstring current;
                    fault = inst.check(&current);
                    const bool onNew = current == inst.root() + e2e::kNewDir + L"\\";
                    {
                        const std::wstring fresh = inst.root() + e2e::kNewDir + L"\\";
                        std::lock_guard<std::mutex> g(lock);
                        if (!onNew)
                            (exists(fresh) ? duringBuild : beforeBuild)++;
                        else
                            (exists(fresh + L"Quelo4.exe") ? switchedNotMoved : switchedAndMoved)++;
                    }
                    if (fault.empty()) fault = inst.launch(current);
                    bool rerun = false, redownload = false;
                    if (fault.empty() && !onNew) {
                        // The next run: the install again while the download is complete;
                        // otherwise the update is offered again and downloaded afresh.
                        if (inst.downloadComplete()) {
                            rerun = true;
                            // Whole runs under the same load as the killed ones set the time scale.
                            DWORD code = 0;
                            const DWORD took = inst.installToEnd(&code);
                            if (code != 0) fault = "the next install run ended with exit code " + std::to_string(code);
                            if (took) {
                                std::lock_guard<std::mutex> g(lock);
                                DWORD& d = duration[binary ? 1 : 0];
                                d = (d * 3 + took) / 4;
                            }
                        }
                        if (currentFolder(inst.root()) != inst.root() + e2e::kNewDir + L"\\") {
                            if (fault.empty() && inst.downloadComplete())
                                fault = "a complete download is left that the next run did not install";
                            redownload = true;
                            inst.seedDownload();
                            inst.installToEnd();
                        }
                        if (fault.empty()) fault = inst.check(&current);
                        if (fault.empty() && current != inst.root() + e2e::kNewDir + L"\\")
                            fault = "5.1 was not installed by the next runs";
                        if (fault.empty()) fault = inst.launch(current);
                    }
                    std::lock_guard<std::mutex> g(lock);
                    (onNew ? endedNew : endedOld)++;
                    if (rerun && !redownload) finishedByRerun++;
                    if (redownload) finishedByNewDownload++;
                }
            }
            // The product the install runs started ends before its folders go.
            e2e::endProcessesUnder(folder, 10000);
            if (fault.empty()) {
                removeTree(folder);
            } else {
                std::lock_guard<std::mutex> g(lock);
                faults.push_back("point " + std::to_string(i) + (binary ? " (diff)" : " (cabinets)") + " killed at " +
                                 std::to_string(killAt) + " ms: " + fault + " (left in " + narrow(folder) + ")");
            }
        }
        e2e::endProcessesUnder(start, 10000);
        removeTree(start);
    };
    std::vector<std::thread> threads;
    for (int w = 0; w < workers; ++w) threads.emplace_back(worker, w);
    for (auto& t : threads) t.join();

    std::printf("after the kill: %d on 4.0, %d on 5.1; finished by the next install run: %d, by a new download: %d\n",
                endedOld, endedNew, finishedByRerun, finishedByNewDownload);
    std::printf("kills fell: %d before the new folder, %d while it was built, %d after the switch before the root "
                "moves were done, %d after both\n",
                beforeBuild, duringBuild, switchedNotMoved, switchedAndMoved);
    for (const auto& f : faults) ADD_FAILURE() << f;
    EXPECT_EQ(endedOld + endedNew, points);
}

} // namespace
