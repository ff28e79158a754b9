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
    ScopedHandle file(::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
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

} // namespace

void setAtomicReplaceHook(AtomicReplaceHook hook) { g_hook.store(hook); }

bool replaceFileAtomically(const std::wstring& path, const std::string& bytes)
{
    if (path.empty()) return false;
    const std::wstring temporary = temporaryPathFor(path);
    if (!writeAndFlush(temporary, bytes)) {
        ::DeleteFileW(temporary.c_str());
        return false;
    }
    if (AtomicReplaceHook hook = g_hook.load()) hook(temporary);
    if (!::MoveFileExW(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        ::DeleteFileW(temporary.c_str());
        return false;
    }
    return true;
}

} // namespace quelo
