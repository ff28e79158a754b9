// One RAII owner for every kind of Win32 resource, told apart by a traits type that says what
// "none" is and how the resource is released. Owners are move-only; reset() with the value held
// keeps it (a self-reset never closes what it keeps), and closing never changes the calling
// thread's last error, so a caller may release a resource between a failing call and its log
// line. Product code writes no release call of its own: scripts/check-releases.py keeps it so.
#pragma once
#include <windows.h>
#include <wincrypt.h>
#include <wininet.h>
#include <ole2.h>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>
#include <type_traits>
#include <utility>

namespace quelo {

template <typename Traits>
class UniqueResource {
public:
    using Value = typename Traits::Value;
    // Values are compared byte for byte, so that a resource of two parts (a window and its DC)
    // is "the same" exactly when both parts are.
    static_assert(std::has_unique_object_representations_v<Value>, "a resource value without padding");

    UniqueResource() noexcept = default;
    explicit UniqueResource(Value value) noexcept : value_(value) {}
    ~UniqueResource() { closeKeepingError(value_); }
    UniqueResource(const UniqueResource&) = delete;
    UniqueResource& operator=(const UniqueResource&) = delete;
    UniqueResource(UniqueResource&& other) noexcept : value_(other.release()) {}
    UniqueResource& operator=(UniqueResource&& other) noexcept
    {
        if (this != &other) reset(other.release());
        return *this;
    }

    const Value& get() const noexcept { return value_; }
    bool valid() const noexcept { return Traits::isValid(value_); }
    explicit operator bool() const noexcept { return valid(); }

    // Gives the resource up without closing it.
    Value release() noexcept
    {
        Value value = value_;
        value_ = Traits::none();
        return value;
    }

    // Takes `value` and closes what was held before (unless it is the same resource).
    void reset(Value value = Traits::none()) noexcept
    {
        if (std::memcmp(&value, &value_, sizeof(Value)) == 0) return;
        Value old = value_;
        value_ = value;
        closeKeepingError(old);
    }

    // Closes what is held now and says whether the release call succeeded (true when nothing
    // was held), leaving its last error for the caller: for a file whose last writes only show
    // their failure when it is closed.
    bool close() noexcept
    {
        const Value old = release();
        return !Traits::isValid(old) || Traits::close(old);
    }

    // For creators that return the resource through a pointer: closes what is held and
    // gives the address to fill.
    Value* receive() noexcept
    {
        reset();
        return &value_;
    }

private:
    static void closeKeepingError(const Value& value) noexcept
    {
        if (!Traits::isValid(value)) return;
        const DWORD error = ::GetLastError();
        Traits::close(value);
        ::SetLastError(error);
    }

    Value value_ = Traits::none();
};

// A kernel handle closed with CloseHandle (files, events, mutexes, processes, threads, pipes,
// mappings, snapshots). Both NULL and INVALID_HANDLE_VALUE mean "none", because CreateFile and
// most other creators disagree on which one they return for failure.
struct KernelHandleTraits {
    using Value = HANDLE;
    static Value none() { return nullptr; }
    static bool isValid(Value v) { return v != nullptr && v != INVALID_HANDLE_VALUE; }
    static bool close(Value v) { return ::CloseHandle(v) != FALSE; }
};

// Both handles CreateProcess returns; either may be missing.
struct ProcessInfoTraits {
    using Value = PROCESS_INFORMATION;
    static Value none() { return PROCESS_INFORMATION{}; }
    static bool isValid(const Value& v) { return v.hProcess != nullptr || v.hThread != nullptr; }
    static bool close(const Value& v)
    {
        const bool thread = v.hThread == nullptr || ::CloseHandle(v.hThread);
        const bool process = v.hProcess == nullptr || ::CloseHandle(v.hProcess);
        return thread && process;
    }
};

// A search handle from FindFirstFileW / FindFirstFileExW.
struct FindHandleTraits {
    using Value = HANDLE;
    static Value none() { return INVALID_HANDLE_VALUE; }
    static bool isValid(Value v) { return v != nullptr && v != INVALID_HANDLE_VALUE; }
    static bool close(Value v) { return ::FindClose(v) != FALSE; }
};

// A registry key from RegOpenKeyEx / RegCreateKeyEx (never one of the predefined roots).
struct RegKeyTraits {
    using Value = HKEY;
    static Value none() { return nullptr; }
    static bool isValid(Value v) { return v != nullptr; }
    static bool close(Value v) { return ::RegCloseKey(v) == ERROR_SUCCESS; }
};

// A module from LoadLibrary.
struct ModuleTraits {
    using Value = HMODULE;
    static Value none() { return nullptr; }
    static bool isValid(Value v) { return v != nullptr; }
    static bool close(Value v) { return ::FreeLibrary(v) != FALSE; }
};

// An icon from LoadImage or CreateIcon (not a shared one from LoadIcon).
struct IconTraits {
    using Value = HICON;
    static Value none() { return nullptr; }
    static bool isValid(Value v) { return v != nullptr; }
    static bool close(Value v) { return ::DestroyIcon(v) != FALSE; }
};

// A GDI object of type T (HFONT, HBITMAP, HBRUSH, HPEN, HRGN...) deleted with DeleteObject.
template <typename T>
struct GdiObjectTraits {
    using Value = T;
    static Value none() { return nullptr; }
    static bool isValid(Value v) { return v != nullptr; }
    static bool close(Value v) { return ::DeleteObject(v) != FALSE; }
};

// A DC of our own from CreateCompatibleDC / CreateDC, deleted with DeleteDC.
struct MemoryDCTraits {
    using Value = HDC;
    static Value none() { return nullptr; }
    static bool isValid(Value v) { return v != nullptr; }
    static bool close(Value v) { return ::DeleteDC(v) != FALSE; }
};

// A window's DC from GetDC (a null window: the screen's), given back with ReleaseDC.
struct WindowDC {
    HWND window;
    HDC dc;
};
struct WindowDCTraits {
    using Value = WindowDC;
    static Value none() { return WindowDC{}; }
    static bool isValid(const Value& v) { return v.dc != nullptr; }
    static bool close(const Value& v) { return ::ReleaseDC(v.window, v.dc) != 0; }
};

// A paint begun with BeginPaint into the caller's PAINTSTRUCT, ended with EndPaint.
struct PaintRef {
    HWND window;
    const PAINTSTRUCT* paint;
};
struct PaintTraits {
    using Value = PaintRef;
    static Value none() { return PaintRef{}; }
    static bool isValid(const Value& v) { return v.paint != nullptr; }
    static bool close(const Value& v) { return ::EndPaint(v.window, v.paint) != FALSE; }
};

// An object selected into a DC: the one it replaced is selected back.
struct Selection {
    HDC dc;
    HGDIOBJ previous;
};
struct SelectionTraits {
    using Value = Selection;
    static Value none() { return Selection{}; }
    static bool isValid(const Value& v) { return v.dc != nullptr && v.previous != nullptr; }
    static bool close(const Value& v) { return ::SelectObject(v.dc, v.previous) != nullptr; }
};

// A WinINet handle (session, connection or request).
struct InternetHandleTraits {
    using Value = HINTERNET;
    static Value none() { return nullptr; }
    static bool isValid(Value v) { return v != nullptr; }
    static bool close(Value v) { return ::InternetCloseHandle(v) != FALSE; }
};

// COM (or OLE) initialised on this thread: true when CoInitialize(Ex) / OleInitialize
// succeeded (S_FALSE included), so that exactly the successful calls are balanced.
struct ComInitTraits {
    using Value = bool;
    static Value none() { return false; }
    static bool isValid(Value v) { return v; }
    static bool close(Value)
    {
        ::CoUninitialize();
        return true;
    }
};
struct OleInitTraits {
    using Value = bool;
    static Value none() { return false; }
    static bool isValid(Value v) { return v; }
    static bool close(Value)
    {
        ::OleUninitialize();
        return true;
    }
};

// A buffer the system allocated with LocalAlloc for the caller (CommandLineToArgvW,
// FormatMessage with FORMAT_MESSAGE_ALLOCATE_BUFFER), or one from GlobalAlloc.
template <typename T>
struct LocalMemoryTraits {
    using Value = T;
    static Value none() { return nullptr; }
    static bool isValid(Value v) { return v != nullptr; }
    static bool close(Value v) { return ::LocalFree(reinterpret_cast<HLOCAL>(v)) == nullptr; }
};
struct GlobalMemoryTraits {
    using Value = HGLOBAL;
    static Value none() { return nullptr; }
    static bool isValid(Value v) { return v != nullptr; }
    static bool close(Value v) { return ::GlobalFree(v) == nullptr; }
};

// A C stream from _wfopen.
struct FileTraits {
    using Value = FILE*;
    static Value none() { return nullptr; }
    static bool isValid(Value v) { return v != nullptr; }
    static bool close(Value v) { return std::fclose(v) == 0; }
};

// A view from MapViewOfFile.
struct MappedViewTraits {
    using Value = const void*;
    static Value none() { return nullptr; }
    static bool isValid(Value v) { return v != nullptr; }
    static bool close(Value v) { return ::UnmapViewOfFile(v) != FALSE; }
};

// A cryptographic provider from CryptAcquireContext.
struct CryptContextTraits {
    using Value = HCRYPTPROV;
    static Value none() { return 0; }
    static bool isValid(Value v) { return v != 0; }
    static bool close(Value v) { return ::CryptReleaseContext(v, 0) != FALSE; }
};

using ScopedHandle = UniqueResource<KernelHandleTraits>;
using ScopedProcessInfo = UniqueResource<ProcessInfoTraits>;
using ScopedFindHandle = UniqueResource<FindHandleTraits>;
using ScopedRegKey = UniqueResource<RegKeyTraits>;
using ScopedModule = UniqueResource<ModuleTraits>;
using ScopedIcon = UniqueResource<IconTraits>;
template <typename T>
using ScopedGdiObject = UniqueResource<GdiObjectTraits<T>>;
using ScopedFont = ScopedGdiObject<HFONT>;
using ScopedBitmap = ScopedGdiObject<HBITMAP>;
using ScopedBrush = ScopedGdiObject<HBRUSH>;
using ScopedMemoryDC = UniqueResource<MemoryDCTraits>;
using ScopedWindowDC = UniqueResource<WindowDCTraits>;
using ScopedPaint = UniqueResource<PaintTraits>;
using ScopedSelection = UniqueResource<SelectionTraits>;
using ScopedInternetHandle = UniqueResource<InternetHandleTraits>;
using ScopedComInit = UniqueResource<ComInitTraits>;
using ScopedOleInit = UniqueResource<OleInitTraits>;
template <typename T>
using ScopedLocalMemory = UniqueResource<LocalMemoryTraits<T>>;
using ScopedGlobalMemory = UniqueResource<GlobalMemoryTraits>;
using ScopedFile = UniqueResource<FileTraits>;
using ScopedMappedView = UniqueResource<MappedViewTraits>;
using ScopedCryptContext = UniqueResource<CryptContextTraits>;

// GetDC(window) owned until the scope ends.
inline ScopedWindowDC windowDC(HWND window)
{
    return ScopedWindowDC(WindowDC{window, ::GetDC(window)});
}

// Selects `object` into `dc` and selects the one it replaced back when the scope ends.
inline ScopedSelection selectInto(HDC dc, HGDIOBJ object)
{
    return ScopedSelection(Selection{dc, ::SelectObject(dc, object)});
}

// A whole file mapped read-only. An empty file or one that cannot be opened gives an
// invalid view (data() is null, size() is 0).
class ReadOnlyFileView {
public:
    ReadOnlyFileView() = default;
    explicit ReadOnlyFileView(const std::wstring& path) { open(path); }
    ReadOnlyFileView(const ReadOnlyFileView&) = delete;
    ReadOnlyFileView& operator=(const ReadOnlyFileView&) = delete;
    ReadOnlyFileView(ReadOnlyFileView&&) noexcept = default;
    ReadOnlyFileView& operator=(ReadOnlyFileView&&) noexcept = default;

    bool open(const std::wstring& path);
    void close();
    bool valid() const { return view_.valid(); }
    const unsigned char* data() const { return static_cast<const unsigned char*>(view_.get()); }
    size_t size() const { return valid() ? size_ : 0; }

private:
    // Released in reverse order: the view, then the mapping, then the file.
    ScopedHandle file_;
    ScopedHandle mapping_;
    ScopedMappedView view_;
    size_t size_ = 0;
};

} // namespace quelo
