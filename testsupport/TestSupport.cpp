/*
 * Gives tests private folders, whole-file access, command-line quoting, real child processes and a
 * check of a built program's image. Child processes mostly go through startProcess, which fills a
 * Process that the caller waits on, ends or lets go; runProcess and holdFileOpen build on it,
 * while runCapturing makes its own call because it needs inherited pipes. Failures come back as
 * false, an empty string or a special exit code, but TempFolder's constructor throws instead.
 * Folder names stay apart between test processes through the process id, and within one through
 * atomic counters that its threads share.
 */
#include "TestSupport.h"
#include "common/FolderTree.h"
#include "common/Path.h"
#include "common/WholeFile.h"
#include "common/TextConvert.h"
#include <shlobj.h>
#include <algorithm>
#include <atomic>
#include <stdexcept>
#include <thread>

namespace quelo::test {

std::wstring makeTempFolder(const std::wstring& tag)
{
    static std::atomic<unsigned> counter{0};
    wchar_t tmp[MAX_PATH + 1];
    const DWORD n = ::GetTempPathW(MAX_PATH + 1, tmp);
    // A result above MAX_PATH is the size that would have been needed, not a length, so tmp holds
    // no usable path then.
    if (n == 0 || n > MAX_PATH) return L"";
    std::wstring base(tmp, n);
    if (base.back() != L'\\') base.push_back(L'\\');
    for (int attempt = 0; attempt < 1000; ++attempt) {
        // With tag "t", process 1234, tick remainder 56789 and counter 0 the name is
        // quelo-t-1234-56789-0. The counter moves on with each attempt, so a retry never asks for
        // the same name again.
        std::wstring candidate = base + L"quelo-" + tag + L"-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
                                 std::to_wstring(::GetTickCount64() % 100000) + L"-" + std::to_wstring(counter++);
        if (::CreateDirectoryW(candidate.c_str(), nullptr)) return candidate + L"\\";
        // Only a name collision is worth another try; a missing or read-only temporary folder
        // would fail all 1000 times.
        if (::GetLastError() != ERROR_ALREADY_EXISTS) break;
    }
    return L"";
}

TempFolder::TempFolder(const std::wstring& tag) : path_(makeTempFolder(tag))
{
    // Throwing here means that no TempFolder exists with an empty path, which operator/ would turn
    // into a path relative to the current folder.
    if (path_.empty()) throw std::runtime_error("cannot create a temporary folder");
}

TempFolder::~TempFolder()
{
    removeTree(path_);
}

std::wstring unixToWindowsPath(const char* unixPath)
{
    std::wstring w = L"Z:";
    for (const char* p = unixPath; *p; ++p)
        w.push_back(*p == '/' ? L'\\' : static_cast<wchar_t>(static_cast<unsigned char>(*p)));
    return w;
}

std::wstring binFolder()
{
#ifdef QUELO_BIN_DIR
    return unixToWindowsPath(QUELO_BIN_DIR) + L"\\";
#else
    // Beside the running test program.
    wchar_t buf[MAX_PATH];
    DWORD n = ::GetModuleFileNameW(nullptr, buf, MAX_PATH);
    std::wstring s(buf, n);
    return s.substr(0, s.find_last_of(L'\\') + 1);
#endif
}

std::wstring binPath(const std::wstring& fileName)
{
    return binFolder() + fileName;
}

bool writeFile(const std::wstring& path, const std::string& bytes)
{
    return quelo::writeWholeFile(path, bytes) == ERROR_SUCCESS;
}

bool writeFile(const std::wstring& path, const std::vector<uint8_t>& bytes)
{
    return quelo::writeWholeFile(path, bytes.data(), bytes.size()) == ERROR_SUCCESS;
}

bool readFile(const std::wstring& path, std::string& bytes)
{
    return quelo::readWholeFile(path, bytes) == ERROR_SUCCESS;
}

bool readFile(const std::wstring& path, std::vector<uint8_t>& bytes)
{
    return quelo::readWholeFile(path, bytes) == ERROR_SUCCESS;
}

std::string readFileOrEmpty(const std::wstring& path)
{
    std::string s;
    readFile(path, s);
    return s;
}

std::wstring readUtf16File(const std::wstring& path)
{
    std::string bytes = readFileOrEmpty(path);
    // The mark is skipped only when both bytes are there, so a file without one is read from its
    // first byte. FF FE 41 00 gives "A".
    size_t start = (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
                    static_cast<unsigned char>(bytes[1]) == 0xFE)
                       ? 2
                       : 0;
    std::wstring w;
    // The low byte comes first. The test on i + 1 drops a last odd byte instead of reading past
    // the end.
    for (size_t i = start; i + 1 < bytes.size(); i += 2)
        w.push_back(static_cast<wchar_t>(static_cast<unsigned char>(bytes[i]) |
                                         (static_cast<unsigned char>(bytes[i + 1]) << 8)));
    return w;
}

bool copyFileTo(const std::wstring& from, const std::wstring& to)
{
    size_t slash = to.find_last_of(L'\\');
    // The result is not looked at: if the folders could not be made, the copy below fails and
    // reports it. An existing target file is overwritten.
    if (slash != std::wstring::npos) quelo::createFolderTree(to.substr(0, slash));
    return ::CopyFileW(from.c_str(), to.c_str(), FALSE) != 0;
}

void removeTree(const std::wstring& folder)
{
    std::wstring f = folder;
    while (!f.empty() && f.back() == L'\\') f.pop_back();
    // Without its trailing backslashes a drive root is two characters, as in "C:"; the shortest
    // drive path below a root, "C:\a", has four.
    if (f.size() < 4) return; // never a drive root
    quelo::removeTree(f);
}

bool exists(const std::wstring& path)
{
    return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::set<std::wstring> namesIn(const std::wstring& folder)
{
    std::set<std::wstring> names;
    quelo::WalkOptions options;
    // Only the folder's own entries are wanted, so the walk does not go down into subfolders.
    options.recursive = false;
    quelo::walkFolder(
        folder,
        [&](const quelo::FolderEntry& entry) {
            names.insert(entry.name);
            return quelo::WalkStep::Continue;
        },
        options);
    return names;
}

std::string narrow(const std::wstring& s)
{
    return quelo::WideToUtf8(s);
}

// Backslashes are counted and held back until the next character shows whether they stand before a
// quote. One backslash before an inner quote comes out as three and then the quote: two that parse
// to one backslash, and one that escapes the quote. Before any other character the count stays as
// it was. An empty argument gives a pair of quotes, so it still counts as an argument.
std::wstring quoted(const std::wstring& arg)
{
    std::wstring q = L"\"";
    size_t slashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++slashes;
            continue;
        }
        q.append(c == L'"' ? slashes * 2 + 1 : slashes, L'\\');
        slashes = 0;
        q += c;
    }
    // Backslashes at the end stand before the closing quote, so they are doubled; otherwise the
    // last one would escape that quote and the argument would run into the next.
    q.append(slashes * 2, L'\\');
    return q + L"\"";
}

Process::~Process()
{
    close();
}

Process::Process(Process&& other) noexcept : handle(std::move(other.handle)), pid(other.pid)
{
    // The pid goes with the handle, so the object moved from no longer names a process it does not
    // own.
    other.pid = 0;
}

Process& Process::operator=(Process&& other) noexcept
{
    if (this != &other) {
        handle = std::move(other.handle);
        pid = other.pid;
        other.pid = 0;
    }
    return *this;
}

void Process::close()
{
    handle.reset();
}

// STILL_ACTIVE covers three cases: no handle, a time-out or failed wait, and a program that itself
// exits with 259. The caller cannot tell them apart.
DWORD Process::wait(DWORD timeoutMs)
{
    if (!handle) return STILL_ACTIVE;
    if (::WaitForSingleObject(handle.get(), timeoutMs) != WAIT_OBJECT_0) return STILL_ACTIVE;
    DWORD code = STILL_ACTIVE;
    ::GetExitCodeProcess(handle.get(), &code);
    return code;
}

// TerminateProcess only asks for the end, so up to 5 s are spent waiting for it; files the process
// held can then be deleted by the test. Without a handle nothing happens.
void Process::terminate()
{
    if (handle) {
        ::TerminateProcess(handle.get(), 1);
        ::WaitForSingleObject(handle.get(), 5000);
    }
}

// `args` is appended as it stands, so the caller quotes each argument that needs it. On failure
// `out` is left untouched; on success the handle it held before is replaced.
bool startProcess(const std::wstring& exe, const std::wstring& args, Process& out, const std::wstring& workDir,
                  const std::vector<std::wstring>& extraEnv)
{
    std::wstring cmd = L"\"" + exe + L"\"";
    if (!args.empty()) cmd += L" " + args;
    // Left empty when there are no extra entries; the child then gets a null block and so inherits
    // this process's environment.
    std::vector<wchar_t> env;
    if (!extraEnv.empty()) {
        wchar_t* block = ::GetEnvironmentStringsW();
        // The block is a run of null-terminated strings closed by an empty one. Each is copied
        // with its terminator, and the closing null is added only after the extra entries, since
        // anything behind it would not be seen.
        for (const wchar_t* p = block; *p; p += wcslen(p) + 1) env.insert(env.end(), p, p + wcslen(p) + 1);
        ::FreeEnvironmentStringsW(block);
        for (const auto& e : extraEnv) env.insert(env.end(), e.c_str(), e.c_str() + e.size() + 1);
        env.push_back(L'\0');
    }
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    // CreateProcessW may write into the command line, so it gets a buffer of its own.
    std::vector<wchar_t> cmdBuf(cmd.begin(), cmd.end());
    cmdBuf.push_back(L'\0');
    if (!::CreateProcessW(exe.c_str(), cmdBuf.data(), nullptr, nullptr, FALSE,
                          extraEnv.empty() ? 0 : CREATE_UNICODE_ENVIRONMENT, extraEnv.empty() ? nullptr : env.data(),
                          workDir.empty() ? nullptr : workDir.c_str(), &si, &pi))
        return false;
    const ScopedHandle thread(pi.hThread); // not needed
    out.handle.reset(pi.hProcess);         // kept for waiting
    out.pid = pi.dwProcessId;
    return true;
}

// Tries tree numbers 0 to 255 in turn. `error` keeps the last failed rename, so it can be nonzero
// even on success: if trees 0 and 1 are taken and 2 is free, the call returns true with the error
// from 1. On false, `tree` names a folder that was not claimed.
bool claimLinkTree(const std::wstring& poolFolder, std::wstring& tree, std::wstring& target, DWORD& error)
{
    static std::atomic<int> serial{0};
    const std::wstring pool = poolFolder.empty() || poolFolder.back() == L'\\' ? poolFolder : poolFolder + L"\\";
    // Process id and serial make the destination unique, so if it exists, this call put it there.
    tree = pool + L"claimed\\" + std::to_wstring(::GetCurrentProcessId()) + L"-" + std::to_wstring(serial++);
    target.clear();
    error = 0;
    for (int i = 0; i < 256; ++i) {
        const std::wstring candidate = pool + L"trees\\" + std::to_wstring(i);
        // The rename is the claim: of two runs only one can take a tree.
        const BOOL moved = ::MoveFileW(candidate.c_str(), tree.c_str());
        if (!moved) error = ::GetLastError();
        // A rename reported as failed still counts when its effect is visible: the destination is
        // there and the source is gone.
        if (moved || (exists(tree) && !exists(candidate))) {
            target = pool + L"targets\\folder" + std::to_wstring(i);
            tree += L"\\";
            return true;
        }
    }
    return false;
}

// The holder gets the path of a flag file, and its appearance within 10 s is the sign that the
// file is open. When the start fails, the wait is skipped. When the flag stays away, `out` still
// owns the started process, and the caller has to end it.
bool holdFileOpen(const std::wstring& path, const std::wstring& share, long holdMs, Process& out)
{
    const std::wstring flagFolder = makeTempFolder(L"hold");
    if (flagFolder.empty()) return false;
    const std::wstring flag = flagFolder + L"open";
    bool open = startProcess(binPath(L"file_holder.exe"),
                             quoted(path) + L" " + share + L" " + std::to_wstring(holdMs) + L" " + quoted(flag), out) &&
                waitFor([&] { return exists(flag); }, 10000);
    ::DeleteFileW(flag.c_str());
    ::RemoveDirectoryW(flagFolder.c_str());
    return open;
}

// Returns DWORD -1 when the program cannot be started. A program that exits with 259 by itself
// looks like a time-out here.
DWORD runProcess(const std::wstring& exe, const std::wstring& args, DWORD timeoutMs, const std::wstring& workDir,
                 const std::vector<std::wstring>& extraEnv)
{
    Process p;
    if (!startProcess(exe, args, p, workDir, extraEnv)) return static_cast<DWORD>(-1);
    DWORD code = p.wait(timeoutMs);
    if (code == STILL_ACTIVE) p.terminate();
    return code;
}

namespace {

void drain(HANDLE h, std::string& out)
{
    char buf[4096];
    DWORD got = 0;
    while (::ReadFile(h, buf, sizeof buf, &got, nullptr) && got > 0) out.append(buf, got);
}

} // namespace

CapturedRun runCapturing(const std::wstring& exe, const std::vector<std::wstring>& args)
{
    CapturedRun result;
    // Makes all four pipe ends inheritable; the two read ends are then taken out again, so that
    // the child receives only the ends it writes to.
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    ScopedHandle outRead, outWrite, errRead, errWrite;
    if (!::CreatePipe(outRead.receive(), outWrite.receive(), &sa, 0)) return result;
    if (!::CreatePipe(errRead.receive(), errWrite.receive(), &sa, 0)) return result;
    ::SetHandleInformation(outRead.get(), HANDLE_FLAG_INHERIT, 0);
    ::SetHandleInformation(errRead.get(), HANDLE_FLAG_INHERIT, 0);
    std::wstring cmd = quoted(exe);
    for (const auto& a : args) cmd += L" " + quoted(a);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
    si.hStdOutput = outWrite.get();
    si.hStdError = errWrite.get();
    ScopedProcessInfo pi;
    const BOOL started = ::CreateProcessW(exe.c_str(), &cmd[0], nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                                          nullptr, &si, pi.receive());
    // Our copies of the write ends go at once, so that the reads end when the program does.
    outWrite.reset();
    errWrite.reset();
    if (started) {
        // Both pipes at once, so that a program filling one while the other is read cannot stall.
        std::thread errReader([&] { drain(errRead.get(), result.err); });
        drain(outRead.get(), result.out);
        errReader.join();
        ::WaitForSingleObject(pi.get().hProcess, INFINITE);
        DWORD code = 0;
        ::GetExitCodeProcess(pi.get().hProcess, &code);
        result.exitCode = static_cast<int>(code);
    }
    return result;
}

// Loads the file twice, since each way of loading serves another check: as data for the resources,
// then mapped as an image for headers and imports. Problems are collected, so one call can report
// several; only a failed load ends it early.
std::string checkGuiProgramImage(const std::wstring& exe, int iconId)
{
    std::string problems;
    {
        const ScopedModule data(::LoadLibraryExW(exe.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE));
        if (!data) return "cannot be loaded";
        if (!::FindResourceW(data.get(), MAKEINTRESOURCEW(iconId), RT_GROUP_ICON)) problems += "no icon group; ";
        if (!::FindResourceW(data.get(), MAKEINTRESOURCEW(1), RT_MANIFEST)) problems += "no manifest; ";
        if (!::FindResourceW(data.get(), MAKEINTRESOURCEW(1), RT_VERSION)) problems += "no version resource; ";
    }

    // Mapped with its sections at their virtual addresses, so that an address from the headers can
    // be added to `base` directly. No imported DLL is loaded for it.
    const ScopedModule image(::LoadLibraryExW(exe.c_str(), nullptr, DONT_RESOLVE_DLL_REFERENCES));
    if (!image) return problems + "cannot be mapped as an image";
    const auto* base = reinterpret_cast<const unsigned char*>(image.get());
    const auto* nt =
        reinterpret_cast<const IMAGE_NT_HEADERS32*>(base + reinterpret_cast<const IMAGE_DOS_HEADER*>(base)->e_lfanew);
    if (nt->FileHeader.Machine != IMAGE_FILE_MACHINE_I386) problems += "not 32-bit; ";
    if (nt->OptionalHeader.Subsystem != IMAGE_SUBSYSTEM_WINDOWS_GUI) problems += "not a GUI program; ";
    const auto& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (dir.VirtualAddress == 0)
        problems += "no imports; ";
    else
        for (auto* d = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + dir.VirtualAddress); d->Name; ++d) {
            std::string lower;
            for (const char* c = reinterpret_cast<const char*>(base + d->Name); *c; ++c)
                lower.push_back(static_cast<char>(tolower(static_cast<unsigned char>(*c))));
            // The runtime DLLs are known by their prefix, as in libstdc++-6.dll. Names are lowered
            // first because import tables may spell them in any case.
            if (lower.rfind("lib", 0) == 0) problems += "imports the runtime DLL " + lower + "; ";
        }
    return problems;
}

} // namespace quelo::test
