#include "AtomicFile.h"
#include "Handle.h"
#include <windows.h>
#include <atomic>

namespace quelo {
namespace {

std::atomic<AtomicReplaceHook> g_hook{nullptr};

// A name beside the target that no other writer uses at the same time.
std::wstring temporaryPathFor(const std::wstring& path)
{
    static std::atomic<unsigned> counter{0};
    return path + L"." + std::to_wstring(::GetCurrentProcessId()) + L"-" + std::to_wstring(counter++) + L".tmp";
}

bool writeAndFlush(const std::wstring& path, const std::string& bytes)
{
    ScopedHandle file(
        ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return false;
    size_t done = 0;
    while (done < bytes.size()) {
        const DWORD chunk = static_cast<DWORD>(bytes.size() - done > 1u << 20 ? 1u << 20 : bytes.size() - done);
        DWORD written = 0;
        if (!::WriteFile(file.get(), bytes.data() + done, chunk, &written, nullptr) || written == 0) return false;
        done += written;
    }
    return ::FlushFileBuffers(file.get()) != 0;
}

// True while process `pid` runs (or cannot be looked at, which also means it exists).
bool processIsAlive(DWORD pid)
{
    ScopedHandle process(::OpenProcess(SYNCHRONIZE, FALSE, pid));
    if (!process) return ::GetLastError() == ERROR_ACCESS_DENIED;
    return ::WaitForSingleObject(process.get(), 0) == WAIT_TIMEOUT;
}

// The writer's process id when `name` is `target` + ".<pid>-<n>.tmp", else 0.
DWORD temporaryOwner(const std::wstring& name, const std::wstring& target)
{
    const std::wstring suffix = L".tmp";
    if (name.size() <= target.size() + 1 + suffix.size()) return 0;
    if (::CompareStringOrdinal(name.c_str(), static_cast<int>(target.size()), target.c_str(),
                               static_cast<int>(target.size()), TRUE) != CSTR_EQUAL)
        return 0;
    if (name[target.size()] != L'.' || name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) return 0;
    const std::wstring middle = name.substr(target.size() + 1, name.size() - target.size() - 1 - suffix.size());
    const size_t dash = middle.find(L'-');
    if (dash == 0 || dash == std::wstring::npos || dash + 1 == middle.size()) return 0;
    DWORD pid = 0;
    for (size_t i = 0; i < middle.size(); ++i) {
        if (i == dash) continue;
        if (middle[i] < L'0' || middle[i] > L'9') return 0;
        if (i < dash) pid = pid * 10 + static_cast<DWORD>(middle[i] - L'0');
    }
    return pid;
}

// A save that was cut short (the process ended between writing its temporary file and the
// rename) leaves that file behind; the next save removes the ones whose writer is gone. A
// temporary of a process that still runs may be a save in progress and stays.
void removeStaleTemporaries(const std::wstring& path)
{
    const size_t slash = path.find_last_of(L"\\/");
    const std::wstring folder = slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1);
    const std::wstring target = slash == std::wstring::npos ? path : path.substr(slash + 1);
    WIN32_FIND_DATAW found;
    ScopedFindHandle find(::FindFirstFileW((path + L".*.tmp").c_str(), &found));
    if (!find) return;
    const DWORD self = ::GetCurrentProcessId();
    do {
        if (found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) continue;
        const DWORD owner = temporaryOwner(found.cFileName, target);
        if (owner == 0 || owner == self || processIsAlive(owner)) continue;
        ::DeleteFileW((folder + found.cFileName).c_str());
    } while (::FindNextFileW(find.get(), &found));
}

// Another process may hold the target open for a moment (a reader that does not share
// deletion, a virus scanner, a second writer): the rename is retried for a bounded time.
bool renameOver(const std::wstring& from, const std::wstring& to)
{
    const DWORD began = ::GetTickCount();
    for (;;) {
        if (::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return true;
        const DWORD error = ::GetLastError();
        const bool transient =
            error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED || error == ERROR_LOCK_VIOLATION;
        if (!transient || ::GetTickCount() - began >= kReplaceRetryMs) {
            ::SetLastError(error);
            return false;
        }
        ::Sleep(25);
    }
}

} // namespace

void setAtomicReplaceHook(AtomicReplaceHook hook)
{
    g_hook.store(hook);
}

bool replaceFileAtomically(const std::wstring& path, const std::string& bytes)
{
    if (path.empty()) return false;
    // A folder, or a file marked read-only, is not ours to replace; waiting would not help.
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY))) {
        ::SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    removeStaleTemporaries(path);
    const std::wstring temporary = temporaryPathFor(path);
    if (!writeAndFlush(temporary, bytes)) {
        ::DeleteFileW(temporary.c_str());
        return false;
    }
    if (AtomicReplaceHook hook = g_hook.load()) hook(temporary);
    if (!renameOver(temporary, path)) {
        const DWORD error = ::GetLastError();
        ::DeleteFileW(temporary.c_str());
        ::SetLastError(error);
        return false;
    }
    return true;
}

} // namespace quelo
