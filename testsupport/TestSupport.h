// Helpers for tests that run under Wine: private temporary folders, the built programs,
// starting real processes and reading back what they wrote.
#pragma once
#include "common/Handle.h"
#include <windows.h>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace quelo::test {

// A new, empty, uniquely named folder under the temporary folder, which nothing removes (path
// with a trailing backslash); empty when it cannot be created.
std::wstring makeTempFolder(const std::wstring& tag = L"t");

// A fresh folder under the temporary folder, removed with its content on destruction.
// path() ends with a backslash.
class TempFolder {
public:
    explicit TempFolder(const std::wstring& tag = L"t");
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::wstring& path() const { return path_; }
    std::wstring operator/(const std::wstring& relative) const { return path_ + relative; }

private:
    std::wstring path_;
};

// A Unix path as Wine's Z: drive sees it ("/a/b" gives "Z:\a\b").
std::wstring unixToWindowsPath(const char* unixPath);
// The folder holding every built program and module (with a trailing backslash), and one
// program in it by file name.
std::wstring binFolder();
std::wstring binPath(const std::wstring& fileName);

// Files as bytes.
bool writeFile(const std::wstring& path, const std::string& bytes);
bool writeFile(const std::wstring& path, const std::vector<uint8_t>& bytes);
bool readFile(const std::wstring& path, std::string& bytes);
bool readFile(const std::wstring& path, std::vector<uint8_t>& bytes);
std::string readFileOrEmpty(const std::wstring& path);
// A UTF-16LE file's text without its byte order mark.
std::wstring readUtf16File(const std::wstring& path);
// Copies a file, creating the target's folders.
bool copyFileTo(const std::wstring& from, const std::wstring& to);
// Deletes a folder tree (test clean-up only; never a drive root), links as links.
void removeTree(const std::wstring& folder);
// True when a file or folder of this name exists.
bool exists(const std::wstring& path);
// The names of the files and folders in `folder` (with a trailing backslash), without "." and "..".
std::set<std::wstring> namesIn(const std::wstring& folder);

// UTF-8 text of a wide string: for failure messages and for comparing with what a program wrote.
std::string narrow(const std::wstring& s);
// One command-line argument, quoted so that the program's argument parsing gives back `arg`
// (backslashes before a quote, inner or closing, are doubled).
std::wstring quoted(const std::wstring& arg);

// A started process. Move-only: the one owner closes the handle once.
struct Process {
    ScopedHandle handle;
    DWORD pid = 0;
    Process() = default;
    ~Process();
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;
    Process(Process&& other) noexcept;
    Process& operator=(Process&& other) noexcept;
    // Closes the handle (the process goes on); startProcess into this object closes it too.
    void close();
    // Waits up to timeoutMs; the exit code, or STILL_ACTIVE (259) when it did not end.
    DWORD wait(DWORD timeoutMs = 30000);
    void terminate();
};

// Ends a started process when the test leaves its scope, whatever the outcome.
struct EndOnExit {
    Process& process;
    ~EndOnExit() { process.terminate(); }
};

// Starts `exe` with the given argument text (the program path is quoted in front of it),
// in `workDir` when given, with `extraEnv` ("NAME=value" entries) added to the environment.
bool startProcess(const std::wstring& exe, const std::wstring& args, Process& out, const std::wstring& workDir = L"",
                  const std::vector<std::wstring>& extraEnv = {});
// Takes one tree of a link pool that the host-side script common/tests/make-link-pool.sh made
// in `poolFolder` (a program under Wine can neither make a link nor move one): tree n holds
// a.txt, sub\b.txt and sub\folderlink, a link to targets\folder<n> (sentinel.txt and
// inner\deep.txt). The claim is a rename of the tree's real top folder into claimed\, so two
// test processes never share a tree. `tree` gets the claimed folder with a trailing backslash,
// `target` the link's target without one; false (with the last error in `error`) when the pool
// is empty.
bool claimLinkTree(const std::wstring& poolFolder, std::wstring& tree, std::wstring& target, DWORD& error);

// Starts the test program file_holder: another process that opens `path` for reading with the
// share mode `share` ("none", "r", "rw" or "rwd": read, write, delete sharing) and keeps it
// open for `holdMs` milliseconds (-1: until it is ended). True once the file is open.
bool holdFileOpen(const std::wstring& path, const std::wstring& share, long holdMs, Process& out);
// Starts, waits and returns the exit code (STILL_ACTIVE after a time-out, which also ends it).
DWORD runProcess(const std::wstring& exe, const std::wstring& args, DWORD timeoutMs = 30000,
                 const std::wstring& workDir = L"", const std::vector<std::wstring>& extraEnv = {});

// What a program wrote to its standard output and standard error (bytes as written), and its
// exit code (-1 when it could not be started).
struct CapturedRun {
    int exitCode = -1;
    std::string out;
    std::string err;
};
// Runs `exe` with the arguments (each quoted), without a console window, reading its standard
// output and error until it ends.
CapturedRun runCapturing(const std::wstring& exe, const std::vector<std::wstring>& args);

// Checks a built program: a 32-bit GUI image with the icon group `iconId`, a manifest and a
// version resource, importing only system DLLs (no mingw runtime DLL). Empty when all hold,
// else what is wrong.
std::string checkGuiProgramImage(const std::wstring& exe, int iconId);

// Polls `condition` every 10 ms until it holds or timeoutMs passes.
template <typename F>
bool waitFor(F condition, DWORD timeoutMs = 10000)
{
    const ULONGLONG end = ::GetTickCount64() + timeoutMs;
    for (;;) {
        if (condition()) return true;
        if (::GetTickCount64() > end) return false;
        ::Sleep(10);
    }
}

} // namespace quelo::test
