/*
 * Moves whole files between disk and memory in chunks, returning a Win32 error code instead of
 * throwing when memory runs out. Both readers share one template, so strings and byte vectors
 * follow the same rules.
 */
#include "WholeFile.h"
#include "Handle.h"
#include <algorithm>
#include <new>
#include <stdexcept>

namespace quelo {
namespace {

template <typename Bytes>
DWORD readInto(const std::wstring& path, Bytes& bytes)
{
    bytes.clear();
    ScopedHandle file(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return ::GetLastError();
    char buffer[65536];
    try {
        for (;;) {
            DWORD got = 0;
            if (!::ReadFile(file.get(), buffer, sizeof buffer, &got, nullptr)) {
                const DWORD error = ::GetLastError();
                // Drops the chunks already read, so a caller never sees part of a file as its
                // content.
                bytes.clear();
                return error;
            }
            // A successful read of zero bytes marks the end of the file.
            if (got == 0) return ERROR_SUCCESS;
            bytes.insert(bytes.end(), buffer, buffer + got);
        }
    } catch (const std::bad_alloc&) {
        // Swapping with an empty container frees the memory at once; clear() could keep the
        // capacity.
        Bytes().swap(bytes);
        return ERROR_NOT_ENOUGH_MEMORY;
    } catch (const std::length_error&) {
        Bytes().swap(bytes);
        return ERROR_NOT_ENOUGH_MEMORY;
    }
}

} // namespace

DWORD readWholeFile(const std::wstring& path, std::string& bytes)
{
    return readInto(path, bytes);
}

DWORD readWholeFile(const std::wstring& path, std::vector<uint8_t>& bytes)
{
    return readInto(path, bytes);
}

DWORD writeWholeFile(const std::wstring& path, const void* data, size_t size)
{
    ScopedHandle file(::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return ::GetLastError();
    const char* bytes = static_cast<const char*>(data);
    // With size 0 the loop is skipped and the file stays empty, as CREATE_ALWAYS left it.
    for (size_t done = 0; done < size;) {
        // WriteFile takes a 32-bit count, so data goes out in pieces of at most 16 MiB: 40 MiB is
        // written as 16, 16 and 8.
        const DWORD chunk = static_cast<DWORD>(std::min<size_t>(size - done, 1u << 24));
        DWORD written = 0;
        if (!::WriteFile(file.get(), bytes + done, chunk, &written, nullptr)) return ::GetLastError();
        if (written != chunk) return ERROR_DISK_FULL;
        done += chunk;
    }
    return ERROR_SUCCESS;
}

} // namespace quelo
