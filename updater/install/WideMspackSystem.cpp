#include "updater/install/WideMspackSystem.h"
#include "common/Handle.h"
#include "common/TextConvert.h"
#include <windows.h>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <new>
#include <mspack.h>

namespace quelo {

namespace {

// libmspack only passes its file objects back to this layer; here they are just a handle.
struct WideFile {
    ScopedHandle handle;
};

HANDLE handleOf(mspack_file* f)
{
    return reinterpret_cast<WideFile*>(f)->handle.get();
}

mspack_file* wideOpen(mspack_system*, const char* filename, int mode)
{
    if (!filename) return nullptr;
    const std::wstring path = Utf8ToWide(filename);
    DWORD access = GENERIC_READ;
    DWORD share = FILE_SHARE_READ;
    DWORD disposition = OPEN_EXISTING;
    switch (mode) {
    case MSPACK_SYS_OPEN_READ:
        break;
    case MSPACK_SYS_OPEN_WRITE:
        access = GENERIC_READ | GENERIC_WRITE;
        disposition = CREATE_ALWAYS;
        break;
    case MSPACK_SYS_OPEN_UPDATE:
    case MSPACK_SYS_OPEN_APPEND:
        access = GENERIC_READ | GENERIC_WRITE;
        break;
    default:
        return nullptr;
    }
    ScopedHandle h(::CreateFileW(path.c_str(), access, share, nullptr, disposition,
                                 FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!h) return nullptr;
    if (mode == MSPACK_SYS_OPEN_APPEND) {
        LARGE_INTEGER zero{};
        ::SetFilePointerEx(h.get(), zero, nullptr, FILE_END);
    }
    auto* f = new (std::nothrow) WideFile;
    if (!f) return nullptr;
    f->handle = std::move(h);
    return reinterpret_cast<mspack_file*>(f);
}

void wideClose(mspack_file* file)
{
    delete reinterpret_cast<WideFile*>(file);
}

int wideRead(mspack_file* file, void* buffer, int bytes)
{
    if (!file || bytes < 0) return -1;
    DWORD got = 0;
    // At the end of the file ReadFile succeeds with 0 bytes, so 0 means the end and -1 a failure.
    if (!::ReadFile(handleOf(file), buffer, static_cast<DWORD>(bytes), &got, nullptr)) return -1;
    return static_cast<int>(got);
}

int wideWrite(mspack_file* file, void* buffer, int bytes)
{
    if (!file || bytes < 0) return -1;
    DWORD put = 0;
    // Returns the count actually written, so the library can notice a short write.
    if (!::WriteFile(handleOf(file), buffer, static_cast<DWORD>(bytes), &put, nullptr)) return -1;
    return static_cast<int>(put);
}

int wideSeek(mspack_file* file, off_t offset, int mode)
{
    if (!file) return -1;
    DWORD method = FILE_BEGIN;
    if (mode == MSPACK_SYS_SEEK_CUR)
        method = FILE_CURRENT;
    else if (mode == MSPACK_SYS_SEEK_END)
        method = FILE_END;
    else if (mode != MSPACK_SYS_SEEK_START)
        return -1;
    LARGE_INTEGER distance;
    // The offset is signed: a negative value moves back from the current position or the end.
    distance.QuadPart = offset;
    return ::SetFilePointerEx(handleOf(file), distance, nullptr, method) ? 0 : -1;
}

off_t wideTell(mspack_file* file)
{
    if (!file) return -1;
    LARGE_INTEGER zero{}, now{};
    // A move by 0 from the current position changes nothing and reports where the file pointer is.
    if (!::SetFilePointerEx(handleOf(file), zero, &now, FILE_CURRENT)) return -1;
    return static_cast<off_t>(now.QuadPart);
}

// The library's warnings about damaged cabinets; the extraction reports its own failure.
void wideMessage(mspack_file*, const char*, ...)
{}

void* wideAlloc(mspack_system*, size_t bytes)
{
    return std::malloc(bytes);
}
void wideFree(void* p)
{
    std::free(p);
}
void wideCopy(void* src, void* dest, size_t bytes)
{
    // The library passes the source first, the reverse of memmove's order.
    std::memmove(dest, src, bytes);
}

// The initialiser is positional, so the functions must stay in the order of the library's struct;
// its last field has to be null.
mspack_system g_system = {wideOpen,    wideClose, wideRead, wideWrite, wideSeek, wideTell,
                          wideMessage, wideAlloc, wideFree, wideCopy,  nullptr};

} // namespace

mspack_system* wideMspackSystem()
{
    return &g_system;
}

} // namespace quelo
