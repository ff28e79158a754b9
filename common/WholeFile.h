// Reading and writing a file as a whole. Both return ERROR_SUCCESS or the Win32 error of the
// step that failed, so that a caller can log why. A state file that readers must never see
// half-written goes through replaceFileAtomically (AtomicFile.h) instead.
#pragma once
#include <windows.h>
#include <cstdint>
#include <string>
#include <vector>

namespace quelo {

// Replaces `bytes` with the whole content of `path`, read to its end (the file may be open in
// other processes for reading, writing or deleting). On failure `bytes` is empty; a file too
// large for memory gives ERROR_NOT_ENOUGH_MEMORY.
DWORD readWholeFile(const std::wstring& path, std::string& bytes);
DWORD readWholeFile(const std::wstring& path, std::vector<uint8_t>& bytes);

// Creates or truncates `path` and writes `size` bytes to it. A write that stops short without
// an error (a full disk) gives ERROR_DISK_FULL. A failed write may leave a partial file.
DWORD writeWholeFile(const std::wstring& path, const void* data, size_t size);
inline DWORD writeWholeFile(const std::wstring& path, const std::string& bytes)
{
    return writeWholeFile(path, bytes.data(), bytes.size());
}

} // namespace quelo
